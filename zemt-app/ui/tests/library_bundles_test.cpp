// The Bundles window: the request built from the form and the chosen
// levels, the report's texts and levels table read from generic JSON, the
// body headless (modes, clamps, enabled rules, report), "Open the Library",
// a stand-in worker's report and the real worker's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/bundles.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-proto/read.hpp"

namespace zemt::app::ui {
namespace {

namespace fs = std::filesystem;
using testui::UiHarness;

proto::JsonValue json(std::string_view text) {
    auto c = proto::parse_content(text);
    EXPECT_TRUE(c) << text;
    return c ? proto::value_from_content(*c) : proto::JsonValue{};
}

const proto::request::Bundle& as_bundle(const proto::Request& r) { return std::get<proto::request::Bundle>(r); }

TEST(LibraryBundles, StemsAreTheTextBeforeTheLastDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"/l/a.zemt", "a"}, {"/l/a..b.zemt", "a..b"}, {"/l/.zemt", ".zemt"}, {"/l/plain", "plain"},
        {"/l/..", ".."},    {"/l/x.y.z", "x.y"},      {"/", ""},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(level_stem(path), stem) << path;
}

TEST(LibraryBundles, TheRequestCarriesTheFormAndOnlyTheMarkedLevelsStillChosen) {
    BundlesState form;
    form.output_dir = "/srv/out";
    form.min_maps = 3;
    form.part_mib = 64;
    form.fat = {"/a/same.zemt", "/b/same.zemt", "/c/unchosen.zemt"};
    const std::set<fs::path> chosen{"/a/same.zemt", "/b/same.zemt", "/d/other.zemt"};
    auto preview = bundle_request(form, chosen, true);
    ASSERT_TRUE(preview) << preview.error().to_string();
    const auto& b = as_bundle(*preview);
    EXPECT_EQ(b.levels, (std::vector<std::string>{"/a/same.zemt", "/b/same.zemt", "/d/other.zemt"}));
    EXPECT_EQ(b.options.mode, proto::BundleMode::Shared);
    EXPECT_EQ(b.options.out, fs::path("/srv/out"));
    EXPECT_EQ(b.options.min_maps, 3u);
    EXPECT_EQ(b.options.part_bytes, 67108864u);
    EXPECT_EQ(b.options.fat, (std::vector<std::string>{"same", "same"}));  // the same stem twice, in set order
    EXPECT_TRUE(b.options.dry_run);
    // Write differs only in dry_run.
    auto write = bundle_request(form, chosen, false);
    ASSERT_TRUE(write);
    proto::request::Bundle w = as_bundle(*write);
    EXPECT_FALSE(w.options.dry_run);
    w.options.dry_run = true;
    EXPECT_EQ(w, b);
}

TEST(LibraryBundles, ALevelPathThatIsNotUtf8IsRefusedNamingIt) {
    BundlesState form;
    form.output_dir = "/srv/out";
    const fs::path bad(std::string("/l/bad\xff.zemt"));
    auto r = bundle_request(form, {bad, "/l/good.zemt"}, false);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("/l/bad\xef\xbf\xbd.zemt"), std::string::npos) << r.error().to_string();
}

TEST(LibraryBundles, TheLevelsTableReadsCountsTextsAndFlagsStrictly) {
    using Row = std::array<std::string, 6>;
    const Row header{"level", "images", "inside", "shared", "runs", ""};
    struct Case {
        const char* json;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {R"({})", {header}},
        {R"({"levels": 7})", {header}},
        {R"({"levels": [{}]})", {header, {"", "0", "0 (0.0 MB)", "0", "0", ""}}},
        {R"({"levels": [3]})", {header, {"", "0", "0 (0.0 MB)", "0", "0", ""}}},
        {R"({"levels": [{"name": "dm1", "images": -3, "embedded": 2.5, "shared": 4, "shared_runs": 1, "fat": "yes"}]})",
         {header, {"dm1", "0", "0 (0.0 MB)", "4", "1", ""}}},
        {R"({"levels": [{"name": 5, "images": 12, "embedded": 12, "embedded_raw": 3670016, "fat": true, "renamed": true}]})",
         {header, {"", "12", "12 (3.5 MB)", "0", "0", "keeps its own, renamed: it was baked before keys"}}},
        {R"({"levels": [{"embedded_raw": 104857}, {"embedded_raw": 52428}, {"renamed": true}]})",
         {header,
          {"", "0", "0 (0.1 MB)", "0", "0", ""},
          {"", "0", "0 (0.0 MB)", "0", "0", ""},
          {"", "0", "0 (0.0 MB)", "0", "0", "renamed: it was baked before keys"}}},
        {R"({"levels": [{"images": 2e3}]})", {header, {"", "0", "0 (0.0 MB)", "0", "0", ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(share_levels_cells(json(c.json)), c.rows) << c.json;
}

// The body alone in a window of the harness.
struct Body : ::testing::Test {
    UiHarness ui{1600, 960};
    BundlesState form;
    std::vector<LibraryEntry> entries;
    std::set<fs::path> chosen{"/l/a.zemt", "/l/b.zemt"};
    bool busy = false;
    BundleAsk ask;
    std::vector<fs::path> folders_opened;
    std::unique_ptr<App> app;
    testenv::EnvGuard env;
    platform::testutil::TempDir dir;
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        LibraryEntry e;
        e.path = "/l/a.zemt";
        e.bytes = 1572864;
        entries.push_back(e);
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.spawn_library_scan = [](App&, Toolkit&) {};
        hooks.tool_window_content = [this](App&, Toolkit&, ToolWindow, bool&) {
            OpenFolder open = [this](const fs::path& p) { folders_opened.push_back(p); };
            bundles_window(form, entries, chosen, busy, ask, &open);
        };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool = ToolWindow::Bundles;
    }
    void TearDown() override { app.reset(); }
    void draw() {
        ask = {};
        ui.frame(*app);
    }
    bool shows(std::string_view kind, std::string_view label) const { return ui.find(kind, label) != nullptr; }
};

TEST_F(Body, TheLevelsGridModesAndTheButtonsEnabledRules) {
    draw();
    EXPECT_TRUE(shows("strong", "2 levels")) << ui.dump();
    EXPECT_TRUE(shows("text", "a.zemt"));
    EXPECT_TRUE(shows("weak", "1.5 MB"));
    EXPECT_TRUE(shows("check", "keeps its own images"));
    EXPECT_TRUE(shows("radio-on", "Share images between levels"));
    // An empty or blank folder: both buttons disabled.
    for (const char* out : {"", "  \t "}) {
        form.output_dir = out;
        draw();
        EXPECT_FALSE(toolstest::enabled(ui, "Preview")) << "[" << out << "]";
        EXPECT_FALSE(toolstest::enabled(ui, "Write the bundle")) << "[" << out << "]";
    }
    form.output_dir = "/srv/b";
    draw();
    EXPECT_TRUE(toolstest::enabled(ui, "Preview"));
    EXPECT_TRUE(toolstest::enabled(ui, "Write the bundle"));
    ASSERT_TRUE(ui.click(*app, "Preview"));
    // The ask of the click's frame was taken by the frame that followed;
    // click again and look at the ask of the release frame.
    const ui::Item* preview = ui.find("button", "Preview");
    ASSERT_TRUE(preview);
    bool asked_preview = false, asked_write = false;
    for (const char* b : {"Preview", "Write the bundle"}) {
        const ImVec2 at = ui.find("button", b)->rect.GetCenter();
        ui.move_mouse(at);
        draw();
        ui.set_mouse_down(true);
        draw();
        ui.set_mouse_down(false);
        draw();
        if (ask.action && *ask.action) asked_preview = true;
        if (ask.action && !*ask.action) asked_write = true;
    }
    EXPECT_TRUE(asked_preview);
    EXPECT_TRUE(asked_write);
    // Busy: disabled, and the busy line by the last run's kind.
    busy = true;
    for (const bool dry : {true, false}) {
        form.last_dry_run = dry;
        draw();
        EXPECT_FALSE(toolstest::enabled(ui, "Write the bundle"));
        EXPECT_TRUE(shows("text", dry ? "Working it out\u2026" : "Writing\u2026")) << ui.dump();
        EXPECT_TRUE(shows("spinner", ""));
    }
    busy = false;
    // Fat and Thin: no Preview, no shared row, no check boxes.
    for (const auto mode : {proto::BundleMode::Fat, proto::BundleMode::Thin}) {
        form.mode = mode;
        draw();
        EXPECT_FALSE(shows("button", "Preview"));
        EXPECT_FALSE(shows("text", "Shared when"));
        EXPECT_FALSE(shows("check", "keeps its own images"));
        EXPECT_TRUE(toolstest::enabled(ui, "Write the bundle"));
    }
}

TEST_F(Body, TheSharedRowClampsBothNumbers) {
    struct Case {
        std::uint64_t min_maps, part, want_min, want_part;
    };
    for (const Case c : {Case{1, 5000, 2, 4096}, Case{0, 0, 2, 16}, Case{5000, 64, 1000, 64}, Case{7, 16, 7, 16}}) {
        form.min_maps = c.min_maps;
        form.part_mib = c.part;
        draw();
        EXPECT_EQ(form.min_maps, c.want_min);
        EXPECT_EQ(form.part_mib, c.want_part);
    }
    EXPECT_TRUE(shows("text", "or more levels name an image; parts of at most"));
}

TEST_F(Body, ReportsPreviewAndWritten) {
    form.report = json(R"({"dry_run": true, "out": "/srv/b", "share": {"shared": {"blobs": 12, "raw": 3145728, "bytes": 99, "carried": 0},
        "levels": [{"name": "dm1", "images": 3}]}, "files": [], "bytes": 0})");
    draw();
    EXPECT_TRUE(shows("strong", "What it would do")) << ui.dump();
    EXPECT_TRUE(shows("text", "Shared: 12 images, 3.0 MB unpacked"));
    EXPECT_TRUE(shows("text", "dm1"));
    EXPECT_FALSE(shows("button", "Open the folder"));
    form.report = json(R"({"dry_run": false, "out": "/srv/b", "share": {"shared": {"blobs": 1, "raw": 1048576, "bytes": 524288, "carried": 2}, "levels": []},
        "files": [{}], "bytes": 1572864})");
    draw();
    EXPECT_TRUE(shows("strong", "What it wrote"));
    EXPECT_TRUE(shows("text", "Shared: 1 images, 0.5 MB on disk (1.0 MB unpacked), 2 carried over")) << ui.dump();
    EXPECT_TRUE(shows("text", "1 files, 1.5 MB in all, in /srv/b"));
    form.report = json(R"({"dry_run": false, "out": "/srv/c", "share": null,
        "embed": [{"out": "/srv/c/a.zemt", "embedded": 4, "embedded_bytes": 2097152}], "strip": [["/srv/c/b.zemt", "x"]],
        "files": [{}, {}, {}], "bytes": 3145728})");
    draw();
    EXPECT_FALSE(shows("text", "Shared: 0 images, 0.0 MB on disk (0.0 MB unpacked)"));
    EXPECT_TRUE(shows("text", "/srv/c/a.zemt: 4 images inside, 2.0 MB"));
    EXPECT_TRUE(shows("text", "/srv/c/b.zemt: no images inside"));
    EXPECT_TRUE(shows("text", "3 files, 3.0 MB in all, in /srv/c"));
    ASSERT_TRUE(ui.click(*app, "Open the folder"));
    EXPECT_EQ(folders_opened, (std::vector<fs::path>{"/srv/c"}));
    form.report.reset();
    form.error = "it broke";
    draw();
    EXPECT_TRUE(shows("text", "it broke")) << ui.dump();
}

// The tool window as the program has it, with the worker a stand-in or the
// real one.
struct Tool : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui{1600, 960};
    std::unique_ptr<App> app;
    WorkerProgram worker;
    void start() {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        ToolHub hub;
        hub.bodies.bundles = [this](App& a, Toolkit& tk, bool& close) { bundles_tool_body(a, tk, close, worker); };
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.spawn_library_scan = [](App&, Toolkit&) {};
        hooks.tool_window_content = tool_hub(std::move(hub));
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool = ToolWindow::Bundles;
    }
    void TearDown() override { app.reset(); }
};

TEST_F(Tool, WithNothingChosenOpenTheLibraryShowsItAndCloses) {
    start();
    app->settings.ui.library = false;
    ui.frames(*app, 3);
    EXPECT_TRUE(ui.find("text", kBundlesDescription)) << ui.dump();
    EXPECT_TRUE(ui.find("text", kBundlesNoChoice));
    EXPECT_FALSE(ui.find("button", "Write the bundle"));
    ASSERT_TRUE(ui.click(*app, "Open the Library"));
    EXPECT_TRUE(app->settings.ui.library);
    EXPECT_FALSE(app->open_tool);
}

TEST_F(Tool, AStandInWorkersReportReachesTheWindowAndTheRequestItGot) {
    const fs::path script = dir.path() / "worker.sh";
    const fs::path got = dir.path() / "request.json";
    toolstest::write_script(
        script, "#!/bin/sh\nIFS= read -r request\nprintf '%s\\n' \"$request\" > '" + got.string() +
                    "'\nprintf '%s\\n' '{\"ev\":\"bundled\",\"report\":{\"dry_run\":true,\"out\":\"/srv/x\","
                    "\"share\":{\"shared\":{\"blobs\":12,\"raw\":3145728,\"carried\":0},\"levels\":[]}}}' >&2\n");
    worker = script;
    start();
    app->library.chosen = {"/l/a.zemt", "/l/b.zemt"};
    app->bundles.output_dir = "/srv/x";
    app->bundles.part_mib = 64;
    app->bundles.fat = {"/l/b.zemt"};
    app->bundles.error = "old";
    ui.frames(*app, 3);
    ASSERT_TRUE(ui.click(*app, "Preview")) << ui.dump();
    EXPECT_TRUE(app->bundles.last_dry_run);
    ASSERT_TRUE(toolstest::frames_until(ui, *app, [&] { return !app->bundles.run; }));
    ui.frame(*app);
    EXPECT_FALSE(app->bundles.error) << *app->bundles.error;
    ASSERT_TRUE(app->bundles.report);
    EXPECT_TRUE(ui.find("text", "Shared: 12 images, 3.0 MB unpacked")) << ui.dump();
    std::ifstream in(got);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("67108864"), std::string::npos) << line;
    EXPECT_NE(line.find("\"b\""), std::string::npos) << line;
    EXPECT_NE(line.find("/l/a.zemt"), std::string::npos) << line;
}

TEST_F(Tool, TheRealWorkerRefusesASharedBundleOfOneLevel) {
    worker = fs::path(ZEMT_PROGRAM);
    start();
    app->library.chosen = {"/l/a.zemt"};
    app->bundles.output_dir = (dir.path() / "bundle").string();
    ui.frames(*app, 3);
    ASSERT_TRUE(ui.click(*app, "Write the bundle")) << ui.dump();
    EXPECT_FALSE(app->bundles.last_dry_run);
    ASSERT_TRUE(toolstest::frames_until(ui, *app, [&] { return !app->bundles.run; }));
    ui.frame(*app);
    EXPECT_EQ(app->bundles.error, "sharing images needs two levels or more");
    EXPECT_FALSE(app->bundles.report);
    EXPECT_FALSE(fs::exists(dir.path() / "bundle"));
}

TEST_F(Tool, TheRealWorkerWritesASharedBundleOfTwoBakedLevels) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.size() < 2) ZEMT_NEEDS_INSTALL("fewer than two baked levels in ZEMT_TEST_LEVELS");
    worker = fs::path(ZEMT_PROGRAM);
    start();
    app->library.chosen = {levels[0].string(), levels[1].string()};
    app->bundles.output_dir = (dir.path() / "bundle").string();
    ui.frames(*app, 3);
    ASSERT_TRUE(ui.click(*app, "Write the bundle")) << ui.dump();
    ASSERT_TRUE(toolstest::frames_until(ui, *app, [&] { return !app->bundles.run; }));
    ui.frame(*app);
    EXPECT_FALSE(app->bundles.error) << *app->bundles.error;
    ASSERT_TRUE(app->bundles.report);
    EXPECT_TRUE(fs::exists(dir.path() / "bundle" / "index.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "bundle" / "shared.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "bundle" / levels[0].filename()));

    // The levels grid of the real report: a header, then one row per level
    // naming it, its images all shared or inside it, and each row drawn.
    const proto::JsonValue* share = json_member(&*app->bundles.report, "share");
    ASSERT_TRUE(share && !share->is_null());
    const auto rows = share_levels_cells(*share);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ((std::set<std::string>{rows[1][0], rows[2][0]}),
              (std::set<std::string>{level_stem(levels[0]), level_stem(levels[1])}));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::uint64_t images = std::stoull(rows[r][1]);
        const std::uint64_t inside = std::stoull(rows[r][2].substr(0, rows[r][2].find(' ')));
        EXPECT_GT(images, 0u) << rows[r][0];
        EXPECT_EQ(inside + std::stoull(rows[r][3]), images) << rows[r][0];
        EXPECT_TRUE(ui.find("text", rows[r][0])) << ui.dump();
        EXPECT_TRUE(ui.find("text", rows[r][1])) << ui.dump();
    }
}

}  // namespace
}  // namespace zemt::app::ui
