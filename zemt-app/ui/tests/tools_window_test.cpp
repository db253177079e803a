// The tool windows in the real window under Xvfb: each opened from its
// command in the menus, one click doing what the window is for, with the
// window's items read from ZEMT_UI_ITEMS and clicks sent by xdotool.
// Diagnostics' "Copy" fills the clipboard, About runs the `xdg-open` put
// first on PATH, Blob files' "Verify" (its files from the `zenity` put
// first on PATH) ends in "done", Edit metadata writes its copy of a level
// dropped on the window. The screenshots show the darkened backdrop and the
// title row (ZEMT_TOOLS_SHOTS=<folder> keeps them as PPM files). Skipped
// without Xvfb, and while the build has no menus.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt/tests/stores_util.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app::testx;
using zemt::app::toolstest::wait_until;
using zemt::app::toolstest::write_file;
using zemt::app::toolstest::write_script;

std::uint32_t brightness(std::uint32_t rgb) { return ((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255); }

struct ToolWindowX : ::testing::Test {
    platform::testutil::TempDir dir;
    std::optional<Xvfb> x;
    std::optional<ZemtWindow> w;
    std::optional<Screenshot> before;

    // Starts the window (not a first start: no Settings window) with the
    // stand-in programs' folder first on PATH.
    void SetUp() override {
        auto started = Xvfb::start();
        ZEMT_REQUIRE_XVFB(started);
        x.emplace(std::move(*started));
        const fs::path home = dir / "home";
        {
            zemt::app::testenv::EnvGuard env;
            env.isolate();
            env.set("HOME", home.string());
            auto s = zemt::app::settings_default();
            s.output_dir = (dir / "out").string();
            adjust(s);
            ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
        }
        fs::create_directories(dir / "bin");
        const char* path = std::getenv("PATH");
        w.emplace(*x, home, std::vector<std::string>{},
                  std::vector<std::pair<std::string, std::string>>{
                      {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}});
        ASSERT_TRUE(w->started());
        auto f = w->wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); });
        ASSERT_TRUE(f) << w->stderr_text();
        before = w->screenshot();
    }

    // A test's own settings before the window starts.
    virtual void adjust(zemt::app::Settings&) {}

    void TearDown() override {
        if (!w || !w->started()) return;
        w->close();
        EXPECT_EQ(w->wait_exit(), 0) << w->stderr_text();
    }

    // Opens a tool window from its menu item and waits for its frame.
    std::optional<Items> open(std::string_view menu, std::string_view item, std::string_view title) {
        auto f = w->items();
        if (!f || !f->find("", menu)) return std::nullopt;
        w->click(*f->find("", menu));
        f = w->wait_idle([&](const Items& i) { return i.find("", item) && i.find("", item)->enabled; });
        if (!f) return std::nullopt;
        w->click(*f->find("", item));
        if (!w->wait_for([&](const Items& i) { return i.has("header", title) && i.has("backdrop", ""); }))
            return std::nullopt;
        return w->settled();
    }

    // The backdrop darkens what lies outside the window, and the title row
    // holds the title's bright text.
    void expect_backdrop_and_title(const Items& f, std::string_view title) {
        const Screenshot s = w->screenshot();
        ASSERT_TRUE(before);
        const UiItem* win = f.find("window", title);
        const UiItem* head = f.find("header", title);
        ASSERT_TRUE(win && head);
        // A point of the library panel, left of the dialog.
        const UiItem* lib = f.find("panel", "library");
        ASSERT_TRUE(lib);
        const int px = static_cast<int>(lib->x + 6);
        const int py = static_cast<int>(lib->y + lib->h - 20);
        EXPECT_LT(brightness(s.at(px, py)), brightness(before->at(px, py)));
        std::uint32_t brightest = 0;
        for (int y = static_cast<int>(head->y); y < static_cast<int>(head->y + head->h); ++y)
            for (int xx = static_cast<int>(head->x); xx < static_cast<int>(head->x + head->w); ++xx)
                brightest = std::max(brightest, brightness(s.at(xx, y)));
        EXPECT_GT(brightest, 3u * 180);
        if (const char* keep = std::getenv("ZEMT_TOOLS_SHOTS")) {
            std::ofstream out(fs::path(keep) / (std::string(title) + ".ppm"), std::ios::binary);
            out << "P6\n" << s.width << " " << s.height << "\n255\n";
            for (std::uint32_t p : s.rgb) out << char(p >> 16) << char((p >> 8) & 255) << char(p & 255);
        }
    }
};

// The menus are part of the window: a menu item that cannot be chosen fails.
#define OPEN_OR_SKIP(f, menu, item, title)                                                   \
    auto f = open(menu, item, title);                                                        \
    ASSERT_TRUE(f) << menu " > " item " did not open " title "; stderr: " << w->stderr_text()

TEST_F(ToolWindowX, DiagnosticsCopiesItsText) {
    OPEN_OR_SKIP(f, "Help", "Diagnostics\u2026", "Diagnostics");
    expect_backdrop_and_title(*f, "Diagnostics");
    ASSERT_TRUE(f->has("text", "The version, the GPU, where the games are and the end of the log, for a bug report."));
    w->click(*f->find("button", "Copy"));
    std::string clip;
    EXPECT_TRUE(wait_until([&] {
        clip = w->clipboard();
        return !clip.empty();
    }));
    EXPECT_TRUE(clip.starts_with("zemt-app 0.12.0 on linux x86_64\nGPU: ")) << clip;
    EXPECT_NE(clip.find("\nlog:"), std::string::npos) << clip;
}

TEST_F(ToolWindowX, AboutOpensItsLink) {
    const fs::path args = dir / "xdg-open-args";
    write_script(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() + ".part' && mv '" +
                                               args.string() + ".part' '" + args.string() + "'\n");
    OPEN_OR_SKIP(f, "Help", "About zemt", "About zemt");
    expect_backdrop_and_title(*f, "About zemt");
    ASSERT_TRUE(f->has("heading", "zemt 0.12.0"));
    const UiItem* link = f->find_if("link", [](const UiItem&) { return true; });
    ASSERT_TRUE(link);
    w->click(*link);
    ASSERT_TRUE(wait_until([&] { return fs::exists(args); }));
    std::ifstream in(args);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "https://" + link->label + "\n");
}

TEST_F(ToolWindowX, BlobFilesVerifyEndsInDone) {
    using namespace stores_test;
    const fs::path store = dir / "a.vusk";
    write_store(store, make_blobs(3, 200, 7));
    write_script(dir / "bin" / "zenity", "#!/bin/sh\necho '" + store.string() + "'\n");
    OPEN_OR_SKIP(f, "Tools", "Blob files\u2026", "Blob files");
    expect_backdrop_and_title(*f, "Blob files");
    w->click(*f->find("button", "Choose files\u2026"));
    f = w->wait_for([](const Items& i) { return i.find("button", "Verify") && i.find("button", "Verify")->enabled; });
    ASSERT_TRUE(f) << w->stderr_text();
    f = w->settled();
    EXPECT_TRUE(f->has("mono", store.string()));
    w->click(*f->find("button", "Verify"));
    f = w->wait_for([](const Items& i) { return i.has("mono", "done"); });
    ASSERT_TRUE(f) << w->stderr_text();
    EXPECT_TRUE(f->has("mono", store.string() + ": 3 blobs match their keys"));
}

TEST_F(ToolWindowX, EditMetadataWritesItsCopy) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels in ZEMT_TEST_LEVELS");
    const fs::path level = dir / "maps" / levels.front().filename();
    fs::create_directories(level.parent_path());
    fs::copy_file(levels.front(), level);
    Ran dropped = run_x_tool(x->display(), {ZEMT_X_DROP, w->window_id(), level.string()});
    ASSERT_EQ(dropped.code, 0) << dropped.out;
    ASSERT_TRUE(w->wait_for([](const Items& i) { return i.has("panel", "properties"); })) << w->stderr_text();
    OPEN_OR_SKIP(f, "Level", "Edit metadata\u2026", "Edit metadata");
    expect_backdrop_and_title(*f, "Edit metadata");
    ASSERT_TRUE(f->has("field", "Write to"));
    w->click(*f->find("button", "Write the copy"));
    f = w->wait_for([](const Items& i) {
        return i.find_if("text", [](const UiItem& t) {
                   return t.label.starts_with("Wrote ") || t.label.starts_with("Not written") ||
                          t.label.starts_with("start the");
               }) != nullptr;
    });
    if (!f) {
        if (auto last = w->items())
            for (const auto& it : last->items) ADD_FAILURE() << it.kind << " " << it.label << " " << it.enabled;
    }
    ASSERT_TRUE(f) << w->stderr_text();
    for (const auto& it : f->items)
        if (it.kind == "text" && it.label.starts_with("Not written")) ADD_FAILURE() << it.label;
    const UiItem* wrote = f->find_if("text", [](const UiItem& t) { return t.label.starts_with("Wrote "); });
    ASSERT_TRUE(wrote);
    EXPECT_TRUE(f->has("button", "Close"));
    EXPECT_FALSE(f->has("button", "Write the copy"));
    // "Wrote <path>, identity <16 hex>.": the copy is at the path, beside the
    // level, and the level itself is left as it was.
    const std::string& text = wrote->label;
    const std::size_t comma = text.rfind(", identity ");
    ASSERT_NE(comma, std::string::npos) << text;
    const fs::path written = text.substr(6, comma - 6);
    const std::string identity = text.substr(comma + 11);
    ASSERT_EQ(identity.size(), 17u) << text;
    EXPECT_EQ(identity.back(), '.') << text;
    EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), 16u) << text;
    EXPECT_TRUE(fs::is_regular_file(written)) << text;
    EXPECT_EQ(written.parent_path(), level.parent_path()) << text;
    EXPECT_NE(written, level);
    EXPECT_NE(written.filename().string().find("-v"), std::string::npos) << text;
    EXPECT_EQ(fs::file_size(level), fs::file_size(levels.front()));
}

// F1 is always bound. Its key goes once the window is idle and again each
// round until the window shows: while a tool window is open F1 is no shortcut
// (the window keeps it), so a press sent again cannot close what the first
// opened. Escape likewise, until the window has gone.
TEST_F(ToolWindowX, KeyboardShortcutsFromF1) {
    const auto shown = [](const Items& i) { return i.has("header", "Keyboard shortcuts"); };
    auto f = w->key_until("F1", shown);
    ASSERT_TRUE(f) << "F1 opened nothing; stderr: " << w->stderr_text() << item_list(w->items());
    // Sized by its content, the dialog settles over its first frames.
    f = w->settled();
    ASSERT_TRUE(f);
    expect_backdrop_and_title(*f, "Keyboard shortcuts");
    const UiItem* area = f->find("area", "Keyboard shortcuts");
    ASSERT_TRUE(area);
    EXPECT_FLOAT_EQ(area->w, 520);
    EXPECT_TRUE(w->key_until("Escape", [&](const Items& i) { return !shown(i); })) << item_list(w->items());
}

// A bake started from the New bake window: OpenArena's archives as Quake
// III's baseq3 (pak0.pk3 one of them), every map at the full preset.
struct KeepBakingX : ToolWindowX {
    void SetUp() override {
        const fs::path baseoa = zemt::bake::testing::baseoa_folder();
        if (zemt::bake::testing::openarena_archives(baseoa).empty() || !fs::exists(baseoa / "pak4-textures.pk3"))
            ZEMT_NEEDS_INSTALL("no OpenArena archives under " << baseoa.string());
        zemt::app::testing::openarena_as_q3(dir / "oa");
        ToolWindowX::SetUp();
    }
    // The item once it stays put over two frames (the queue keeps drawing
    // while a bake runs, so the window never settles).
    std::optional<UiItem> steady(std::string_view kind, std::string_view label) {
        std::optional<UiItem> last;
        std::uint64_t frame = 0;
        for (int i = 0; i < 900; ++i) {
            if (auto f = w->items()) {
                if (const UiItem* it = f->find(kind, label); it && f->frame != frame) {
                    if (last && last->x == it->x && last->y == it->y && last->w == it->w) return *it;
                    last = *it;
                    frame = f->frame;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }
    void adjust(zemt::app::Settings& s) override {
        auto& q3 = s.games["q3"];
        q3.mode = zemt::app::GameMode::Manual;
        q3.path = (dir / "oa").string();
    }
};

TEST_F(KeepBakingX, KeepBakingLeavesTheBakeRunning) {
    if (!w) return;
    auto f = w->items();
    ASSERT_TRUE(f && f->find("button", "New bake\u2026"));
    w->click(*f->find("button", "New bake\u2026"));
    ASSERT_TRUE(w->wait_for([](const Items& i) { return i.has("combo", "game"); })) << w->stderr_text();
    f = w->settled();
    w->click(*f->find("combo", "game"));
    ASSERT_TRUE(w->wait_for([](const Items& i) { return i.has("selectable", "Quake III Arena"); }));
    f = w->settled();
    w->click(*f->find("selectable", "Quake III Arena"));
    ASSERT_TRUE(w->wait_for([](const Items& i) { return i.has("weak", "0 of 85"); })) << w->stderr_text();
    // Every map at the full preset: the run outlasts the test.
    f = w->settled();
    w->click(*f->find("button", "All"));
    ASSERT_TRUE(w->wait_for([](const Items& i) { return i.has("button", "Bake 85 maps"); }));
    f = w->settled();
    w->click(*f->find("button", "Bake 85 maps"));
    const auto running = [](const Items& i) {
        return i.find_if("selectable", [](const UiItem& it) { return it.label.starts_with("\u25b6 "); }) != nullptr;
    };
    ASSERT_TRUE(w->wait_for(running)) << w->stderr_text();
    // Closing asks; "Keep baking" keeps the bake and the window.
    w->close();
    auto keep = steady("button", "Keep baking");
    ASSERT_TRUE(keep) << w->stderr_text();
    w->click(*keep);
    f = w->wait_for([](const Items& i) { return !i.has("header", "A bake is running"); });
    ASSERT_TRUE(f);
    EXPECT_FALSE(w->wait_exit(std::chrono::milliseconds(500)));
    EXPECT_TRUE(w->wait_for(running, std::chrono::seconds(60)));
    // A second close asks again; "Quit anyway" ends the window.
    w->close();
    auto quit = steady("button", "Quit anyway");
    ASSERT_TRUE(quit) << w->stderr_text();
    w->click(*quit);
    EXPECT_EQ(w->wait_exit(), 0) << w->stderr_text();
    w.reset();
}

}  // namespace
