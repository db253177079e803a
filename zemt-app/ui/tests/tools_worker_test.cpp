// The Blob files and Edit metadata windows over the real worker (the built
// `zemt --worker`): "Verify" of a store the store writer made, "Compact" and
// "Let unused images go" of a cache, and "Write the copy" of a baked level,
// from the button to the message line; and Level, Edit metadata of a level
// opened as the window opens it, its form as the level has it, the copy
// keeping every value that was not edited.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"
#include "zemt/vusk/cache.hpp"
#include "zemt/tests/stores_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using testui::UiHarness;
using namespace zemt::app::toolstest;
using zemt::app::testfiles::slurp;

struct RealWorker : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        ToolHub hub;
        hub.worker = fs::path(ZEMT_PROGRAM);
        AppHooks hooks;
        hooks.tool_window_content = tool_hub(std::move(hub));
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
    }
    // Clicks the button and frames until the window's run has ended.
    void run(const char* button, const std::optional<WorkerRun>& slot) {
        ASSERT_TRUE(ui.click(*app, button)) << ui.dump();
        ASSERT_TRUE(slot.has_value()) << button;
        ASSERT_TRUE(frames_until(ui, *app, [&] { return !slot; })) << button;
        ui.frame(*app);
    }
};

TEST_F(RealWorker, VerifyListsEachStoreThenDone) {
    using namespace stores_test;
    write_store(dir / "a.vusk", make_blobs(5, 300, 1));
    write_store(dir / "shared.vusk", make_blobs(2, 100, 2));
    app->blob_files.check = {dir / "a.vusk", dir / "shared.vusk"};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    run("Verify", app->blob_files.run);
    EXPECT_FALSE(app->blob_files.error) << *app->blob_files.error;
    const std::vector<std::string> want = {(dir / "a.vusk").string() + ": 5 blobs match their keys",
                                           (dir / "shared.vusk").string() + ": 2 blobs match their keys", "done"};
    std::vector<std::string> got;
    for (const auto& l : app->blob_files.lines)
        if (l.find("blobs match") != std::string::npos || l == "done") got.push_back(l);
    EXPECT_EQ(got, want) << ::testing::PrintToString(app->blob_files.lines);
    for (const auto& l : want) EXPECT_TRUE(ui.find("mono", l)) << l << ui.dump();
}

TEST_F(RealWorker, VerifyOfADamagedStoreIsTheStatus) {
    using namespace stores_test;
    write_store(dir / "bad.vusk", make_blobs(3, 500, 3));
    auto store = open_store_file(dir / "bad.vusk");
    ASSERT_TRUE(store);
    flip_byte(dir / "bad.vusk", (*store)->entries()[1].offset + 10);
    app->blob_files.check = {dir / "bad.vusk"};
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    run("Verify", app->blob_files.run);
    ASSERT_TRUE(app->blob_files.error);
    EXPECT_NE(app->blob_files.error->find("does not match its key"), std::string::npos) << *app->blob_files.error;
    EXPECT_TRUE(app->blob_files.lines.empty() || app->blob_files.lines.back() != "done");
    EXPECT_TRUE(ui.find("text", *app->blob_files.error)) << ui.dump();
}

TEST_F(RealWorker, CompactACacheEndsWithDone) {
    using namespace stores_test;
    const fs::path path = dir / "cache.vusk";
    {
        auto cache = BlobCache::open(path);
        ASSERT_TRUE(cache);
        auto write = (*cache)->begin_write();
        ASSERT_TRUE(write);
        for (const auto& b : make_blobs(4, 1000, 5))
            ASSERT_TRUE(write->add_blob(b.key, b.stored, b.bytes.size(), kBlobKindImage, BlobMeta{}));
    }
    app->blob_files.cache_file = path;
    app->blob_files.cache_folders = {dir / "levels"};  // listed, but Compact sends none
    app->open_tool = ToolWindow::BlobFiles;
    ui.frames(*app, 2);
    run("Compact", app->blob_files.run);
    EXPECT_FALSE(app->blob_files.error) << *app->blob_files.error;
    ASSERT_GE(app->blob_files.lines.size(), 2u);
    EXPECT_EQ(app->blob_files.lines.back(), "done");
    bool reported = false;
    for (const auto& l : app->blob_files.lines) reported |= l.starts_with(path.string());
    EXPECT_TRUE(reported) << ::testing::PrintToString(app->blob_files.lines);
    // "Let unused images go" with no levels in the folder: nothing is named,
    // and the worker's report line comes back before "done".
    run("Let unused images go", app->blob_files.run);
    EXPECT_FALSE(app->blob_files.error) << *app->blob_files.error;
    ASSERT_FALSE(app->blob_files.lines.empty());
    EXPECT_EQ(app->blob_files.lines.back(), "done");
    bool gc_reported = false;
    for (const auto& l : app->blob_files.lines)
        gc_reported |= l.starts_with(path.string() + ": 0 levels name 0 images; 0 kept, ");
    EXPECT_TRUE(gc_reported) << ::testing::PrintToString(app->blob_files.lines);
}

TEST_F(RealWorker, WriteTheCopyOfABakedLevel) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels in ZEMT_TEST_LEVELS");
    const fs::path level = dir / "maps" / levels.front().filename();
    fs::create_directories(level.parent_path());
    fs::copy_file(levels.front(), level);
    auto loaded = load_level_tab(level);
    ASSERT_TRUE(std::holds_alternative<LevelSummary>(loaded)) << std::get<std::string>(loaded);
    app->inspector.level_path = level;
    app->inspector.summary = std::get<LevelSummary>(loaded);
    const std::uint32_t version = app->inspector.summary->meta.version;
    fill_metadata_form(app->inspector);
    ASSERT_TRUE(app->inspector.edit_form);
    const fs::path copy = level.parent_path() / (level.stem().string() + "-v" + std::to_string(version + 1) + ".zemt");
    EXPECT_EQ(app->inspector.edit_form->out, copy.string());
    app->open_tool = ToolWindow::EditMetadata;

    // A copy over the open level is refused by the worker.
    app->inspector.edit_form->out = " " + level.string() + " ";
    ui.frames(*app, 2);
    run("Write the copy", app->inspector.runs[kEditRun]);
    EXPECT_EQ(app->inspector.edit_status,
              "Not written: an edited level is a different map: write it to a new file");
    ASSERT_TRUE(app->inspector.edit_form);

    app->inspector.edit_form->out = copy.string();
    app->inspector.edit_form->title = "  Edited title ";
    app->inspector.edit_form->tags = "mode = ctf\nmaker = someone = else";
    ui.frame(*app);
    run("Write the copy", app->inspector.runs[kEditRun]);
    ASSERT_TRUE(app->inspector.edit_status);
    const std::string& status = *app->inspector.edit_status;
    const std::string head = "Wrote " + copy.string() + ", identity ";
    ASSERT_TRUE(status.starts_with(head)) << status;
    const std::string hex = status.substr(head.size());
    ASSERT_EQ(hex.size(), 17u) << status;
    EXPECT_EQ(hex.back(), '.');
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), 16u) << status;
    EXPECT_FALSE(app->inspector.edit_form);
    EXPECT_TRUE(ui.find("button", "Close"));
    EXPECT_FALSE(ui.find("button", "Write the copy"));
    // The copy holds the new metadata; the open file is unchanged.
    auto written = load_level_tab(copy);
    ASSERT_TRUE(std::holds_alternative<LevelSummary>(written)) << std::get<std::string>(written);
    const auto& meta = std::get<LevelSummary>(written).meta;
    EXPECT_EQ(meta.title, "Edited title");
    EXPECT_EQ(meta.version, version + 1);
    EXPECT_EQ(meta.tags, (std::vector<zemt::KeyValue>{{"mode", "ctf"}, {"maker", "someone = else"}}));
    EXPECT_EQ(fmt::format("{:016x}", std::get<LevelSummary>(written).identity), hex.substr(0, 16));
    EXPECT_EQ(slurp(levels.front()), slurp(level));
}

// The level is opened as the window opens one (the inspector's loader on its
// thread), the command fills the form, one field is typed into, and the copy
// keeps the author and the other values the form left alone.
TEST(EditMetadataWindow, TheFormStartsFromTheLevelAndTheCopyKeepsWhatWasNotEdited) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    zemt::Level model = zemt::leveltest::minimal_level();
    model.meta().title = "Dust";
    model.meta().author = "Ann O'Neil";
    model.meta().description = "the old one";
    model.meta().version = 3;
    model.meta().tags = {{"mode", "ctf"}};
    const fs::path level = dir / "maps" / "dust.zemt";
    fs::create_directories(level.parent_path());
    ASSERT_TRUE(zemt::write_level_file(level, model));

    UiHarness ui;
    AppHooks hooks = window_hooks();
    ToolHub hub;
    hub.worker = fs::path(ZEMT_PROGRAM);
    hooks.tool_window_content = tool_hub(std::move(hub));
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();
    open_path(*app, level, ui.toolkit().repaint_handle());
    ASSERT_TRUE(frames_until(ui, *app, [&] { return app->inspector.summary && !app->inspector.load_rx; }));
    app->hooks.run_command(*app, ui.toolkit(), Command::EditMetadata);
    ui.frames(*app, 2);
    ASSERT_EQ(app->open_tool, ToolWindow::EditMetadata);
    ASSERT_TRUE(app->inspector.edit_form);
    const MetadataForm& form = *app->inspector.edit_form;
    EXPECT_EQ(form.title, "Dust");
    EXPECT_EQ(form.author, "Ann O'Neil");
    EXPECT_EQ(form.description, "the old one");
    EXPECT_EQ(form.tags, "mode = ctf");
    EXPECT_EQ(form.version, 4u);
    const fs::path copy = dir / "maps" / "dust-v4.zemt";
    EXPECT_EQ(form.out, copy.string());

    ASSERT_TRUE(ui.click(*app, "Title", "field")) << ui.dump();
    ui.type_text(" at night");
    ui.frames(*app, 2);
    EXPECT_EQ(app->inspector.edit_form->title, "Dust at night");
    ASSERT_TRUE(ui.click(*app, "Write the copy")) << ui.dump();
    ASSERT_TRUE(app->inspector.runs[kEditRun]);
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.runs[kEditRun]; }));
    ui.frame(*app);
    ASSERT_TRUE(app->inspector.edit_status && app->inspector.edit_status->starts_with("Wrote "))
        << app->inspector.edit_status.value_or("no status");

    auto file = zemt::LevelFile::open(copy);
    ASSERT_TRUE(file) << file.error().to_string();
    auto meta = zemt::read_meta_and_sim(*file);
    ASSERT_TRUE(meta) << meta.error().to_string();
    EXPECT_EQ(meta->second.title, "Dust at night");
    EXPECT_EQ(meta->second.author, "Ann O'Neil");
    EXPECT_EQ(meta->second.description, "the old one");
    EXPECT_EQ(meta->second.version, 4u);
    EXPECT_EQ(meta->second.tags, (std::vector<zemt::KeyValue>{{"mode", "ctf"}}));
}

}  // namespace
