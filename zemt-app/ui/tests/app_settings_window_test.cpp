// The Settings window in the headless harness: typing and dragging saved
// frame by frame, the clamps, the game blocks by status and by importer,
// the folder buttons through a stand-in zenity, the library column, the
// games scan's spinner, the About row with and without per-user folders, the
// diagnostics copy through its seam, and the folder openers through a
// stand-in xdg-open.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/settings_window.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/table.hpp"

namespace fs = std::filesystem;
namespace games = zemt::bake::games;
using namespace zemt::app;
using testui::UiHarness;
using ui::FolderRequest;

namespace {

using Clock = std::chrono::steady_clock;

const games::GameInfo& game(std::string_view id) {
    const games::GameInfo* g = games::game_by_id(id);
    EXPECT_TRUE(g) << id;
    return *g;
}

// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

struct SettingsFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    // Tall enough that every game block lies inside the scroll area.
    UiHarness h{1600, 3400};
    std::unique_ptr<App> app;
    int library_scans = 0;
    int games_scans = 0;
    // The games scan the App runs: the test sends its result.
    std::shared_ptr<platform::Channel<std::vector<games::SteamLibrary>>> scan;
    std::string report_text = "report: none";
    bool with_report = true;

    void SetUp() override {
        env.isolate();
        env.set("HOME", home().string());
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "zenity");
        // A zenity that prints the folder the test put in "out".
        write_script(dir / "bin" / "zenity", "cat \"$ZEMT_ZENITY_DIR/out\"\nexit 0\n");
        // An xdg-open that records its words, one a line.
        write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$@\" > \"$ZEMT_OPENED.partial\"\n"
                                               "mv \"$ZEMT_OPENED.partial\" \"$ZEMT_OPENED\"\n");
        env.set("ZEMT_ZENITY_DIR", (dir / "zenity").string());
        env.set("ZEMT_OPENED", (dir / "opened").string());
        const char* path = std::getenv("PATH");
        env.set("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    fs::path home() const { return dir / "home"; }
    fs::path config() const { return home() / ".config" / "zemt"; }
    fs::path settings_file() const { return config() / "settings.toml"; }
    Settings saved() const { return load_settings_from(config()); }

    AppHooks hooks() {
        AppHooks hk;
        hk.spawn_library_scan = [this](App&, Toolkit&) { ++library_scans; };
        hk.spawn_games_scan = [this](App& a, Toolkit&) {
            ++games_scans;
            scan = std::make_shared<platform::Channel<std::vector<games::SteamLibrary>>>(0);
            a.games_scan = TaskReceiver<std::vector<games::SteamLibrary>>(scan);
        };
        hk.tool_window_content = [this](App& a, Toolkit& tk, ToolWindow w, bool& close) {
            ui::SettingsContext context;
            if (with_report) context.diagnostics_report = [this](const App& x) {
                return fmt::format("{} ({} games)", report_text, x.game_statuses.size());
            };
            if (w == ToolWindow::Settings) ui::settings_tool_body(a, tk, close, context);
        };
        return hk;
    }
    // The first run opens Settings; the scan ends with no Steam library.
    void start(bool finish_scan = true) {
        app = create_app({&h.toolkit(), false}, hooks());
        ASSERT_EQ(app->open_tool, ToolWindow::Settings);
        if (finish_scan) scan->send({});
        h.frames(*app, 2);
        ASSERT_TRUE(h.find("window", "Settings")) << h.dump();
    }

    std::vector<const ui::Item*> all(std::string_view kind, std::string_view label) const {
        std::vector<const ui::Item*> out;
        for (const ui::Item& it : h.items())
            if (it.kind == kind && it.label == label) out.push_back(&it);
        return out;
    }
    // The items of a game's block: from its strong name to the next game's.
    std::vector<ui::Item> block(std::string_view id) const {
        std::set<std::string> names;
        for (const games::GameInfo& g : games::games_table()) names.insert(std::string(g.name));
        std::vector<ui::Item> out;
        bool in = false;
        for (const ui::Item& it : h.items()) {
            if (it.kind == "strong" && names.count(it.label)) in = it.label == game(id).name;
            if (in) out.push_back(it);
        }
        return out;
    }
    static const ui::Item* in_block(const std::vector<ui::Item>& b, std::string_view kind, std::string_view label) {
        for (const ui::Item& it : b)
            if (it.kind == kind && it.label == label) return &it;
        return nullptr;
    }
    static std::vector<std::string> labels_of(const std::vector<ui::Item>& b) {
        std::vector<std::string> out;
        for (const ui::Item& it : b) out.push_back(it.kind + ":" + it.label);
        return out;
    }
    void click_item(const ui::Item& it) {
        const ImVec2 at = it.rect.GetCenter();
        h.click_at(*app, at);
    }
    void click_in_block(std::string_view id, std::string_view kind, std::string_view label) {
        const auto b = block(id);
        const ui::Item* it = in_block(b, kind, label);
        ASSERT_TRUE(it) << id << " " << label << "\n" << h.dump();
        const ui::Item copy = *it;
        click_item(copy);
    }
    // Pumps until every dialog has ended and its message has been applied.
    void settle_dialogs() {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (app->dialogs.open_count() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(app->dialogs.open_count(), 0u);
        h.frames(*app, 2);
    }
    void choose(const std::string& folder) { std::ofstream(dir / "zenity" / "out") << folder << "\n"; }

    // Whether settings.toml was written since the last call: each write
    // renames a new file into place, and a hard link keeps the old one's
    // inode number from coming back.
    bool settings_rewritten() {
        return testenv::file_rewritten(settings_file(), dir / "settings.watch");
    }
};

TEST_F(SettingsFixture, AuthorTypedOverThreeFramesIsSavedThreeTimes) {
    start();
    const ui::Item* author = h.find("field", "Author");
    ASSERT_TRUE(author) << h.dump();
    click_item(*author);
    (void)settings_rewritten();
    h.frame(*app);
    EXPECT_FALSE(settings_rewritten()) << "a frame without an edit writes nothing";
    std::string typed;
    for (const char* c : {"Q", "u", "é"}) {
        SCOPED_TRACE(c);
        app->new_bake.output_dir = "/somewhere/else";
        typed += c;
        h.type_text(c);
        h.frame(*app);
        EXPECT_TRUE(settings_rewritten());
        EXPECT_EQ(app->settings.author, typed);
        EXPECT_EQ(saved().author, typed);
        EXPECT_EQ(app->new_bake.output_dir, app->settings.output_dir);
    }
    h.frames(*app, 2);
    EXPECT_FALSE(settings_rewritten());
    EXPECT_EQ(saved().author, "Qué");
}

TEST_F(SettingsFixture, AFailedSaveSetsTheNoticeAndTheNextChangeTriesAgain) {
    start();
    const ui::Item author = *h.find("field", "Author");
    click_item(author);
    // settings.toml cannot be replaced while a folder stands in its place.
    fs::remove(settings_file());
    fs::create_directories(settings_file());
    h.type_text("A");
    h.frame(*app);
    ASSERT_TRUE(app->notice);
    EXPECT_TRUE(app->notice->starts_with("The settings were not saved: ")) << *app->notice;
    EXPECT_EQ(app->settings.author, "A") << "the edit stays in memory";
    fs::remove(settings_file());
    app->notice.reset();
    h.type_text("b");
    h.frame(*app);
    EXPECT_FALSE(app->notice);
    ASSERT_TRUE(fs::is_regular_file(settings_file()));
    EXPECT_EQ(saved().author, "Ab");
}

TEST_F(SettingsFixture, ThreadsAndMemoryAreClampedWhenDraggedOrTyped) {
    start();
    struct Case {
        const char* label;
        std::uint64_t from;
        float drag;               // points of pointer movement; 0: typed instead
        const char* typed;
        std::uint64_t want;
    };
    const std::vector<Case> cases = {
        {"Threads", 0, 3000, "", 256},       {"Threads", 40, -3000, "", 0},
        {"Memory, GiB", 0, 6000, "", 1024},  {"Memory, GiB", 9, -3000, "", 0},
        {"Threads", 0, 0, "100000", 256},    {"Memory, GiB", 0, 0, "70000", 1024},
        {"Threads", 7, 0, "12", 12},         {"Threads", 7, 0, "-5", 0},
        {"Memory, GiB", 7, 0, "-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} from {} by {} {}", c.label, c.from, c.drag, c.typed));
        const bool threads = std::string_view(c.label) == "Threads";
        if (threads)
            app->settings.jobs = c.from;
        else
            app->settings.memory_gib = static_cast<std::uint32_t>(c.from);
        // Well over the double-click time since the last case's clicks.
        h.frames(*app, 30);
        const ui::Item* field = h.find("drag", c.label);
        ASSERT_TRUE(field) << h.dump();
        const ImVec2 at = field->rect.GetCenter();
        if (c.drag != 0) {
            h.move_mouse(at);
            h.frame(*app);
            h.set_mouse_down(true);
            h.frame(*app);
            for (int i = 1; i <= 30; ++i) {
                h.move_mouse(ImVec2(at.x + c.drag * static_cast<float>(i) / 30, at.y));
                h.frame(*app);
            }
            h.set_mouse_down(false);
            h.frame(*app);
        } else {
            // A double click turns the field into a text field.
            h.click_at(*app, at);
            h.click_at(*app, at);
            h.frame(*app);
            h.type_text(c.typed);
            h.frame(*app);
            h.press_key(Key::Enter);
            h.frames(*app, 3);
        }
        h.move_mouse(ImVec2(-1000, -1000));
        h.frames(*app, 2);
        const std::uint64_t now = threads ? app->settings.jobs : app->settings.memory_gib;
        EXPECT_EQ(now, c.want);
        const Settings file = saved();
        EXPECT_EQ(threads ? file.jobs : file.memory_gib, c.want);
    }
}

TEST_F(SettingsFixture, EveryGameBlockByItsStatus) {
    start();
    EXPECT_TRUE(h.find("weak", "No Steam library was found.")) << h.dump();
    EXPECT_FALSE(h.find("spinner", ""));
    EXPECT_TRUE(h.find("button", "Look again"));
    // Nothing found on a machine without Steam.
    for (const games::GameInfo& g : games::games_table()) {
        SCOPED_TRACE(g.id);
        const auto b = block(g.id);
        ASSERT_GE(b.size(), 2u) << h.dump();
        const auto reason = games::game_unavailable_reason(g);
        std::string want;
        if (reason)
            want = "not yet: " + *reason;
        else
            want = g.steam_app_ids.empty() ? "not on Steam: choose its folder" : "not found";
        EXPECT_EQ(b[1].kind + ":" + b[1].label, "weak:" + want);
        if (reason) {
            EXPECT_EQ(b.size(), 2u) << "a game that cannot be baked has only its status row";
        }
    }
    // The Part's own texts.
    EXPECT_EQ(labels_of(block("quakelive")),
              (std::vector<std::string>{"strong:Quake Live",
                                        "weak:not yet: its pk3 files are scrambled and there is no reader for them yet"}));
    EXPECT_EQ(block("q3")[1].label, "not found");
    EXPECT_EQ(block("urt")[1].label, "not on Steam: choose its folder");
    for (const char* id : {"bo3", "valorant", "ow2"}) EXPECT_EQ(block(id).size(), 2u) << id;

    // Urban Terror: no "From Steam", its folder field always; Quake III
    // shows the field only once "This folder" is chosen.
    const auto urt = block("urt");
    EXPECT_FALSE(in_block(urt, "radio", "From Steam"));
    EXPECT_TRUE(in_block(urt, "radio", "This folder"));
    EXPECT_TRUE(in_block(urt, "field", "Urban Terror"));
    const auto q3 = block("q3");
    EXPECT_TRUE(in_block(q3, "radio", "From Steam"));
    EXPECT_FALSE(in_block(q3, "field", "Quake III Arena"));
    (void)settings_rewritten();
    click_in_block("q3", "radio", "This folder");
    EXPECT_TRUE(settings_rewritten());
    EXPECT_TRUE(in_block(block("q3"), "field", "Quake III Arena")) << h.dump();
    EXPECT_EQ(saved().games.at("q3").mode, GameMode::Manual);
    click_in_block("q3", "radio", "This folder");
    EXPECT_FALSE(settings_rewritten()) << "choosing the mode already chosen changes nothing";
    click_in_block("q3", "radio", "From Steam");
    EXPECT_TRUE(settings_rewritten());
    EXPECT_EQ(saved().games.at("q3").mode, GameMode::Auto);
    EXPECT_FALSE(in_block(block("q3"), "field", "Quake III Arena"));
}

TEST_F(SettingsFixture, FoundAndProblemStatuses) {
    start();
    using games::SteamFind;
    struct Case {
        const char* name;
        GameStatus status;
        std::vector<std::string> want;  // the block's items up to the first radio button
    };
    const std::vector<Case> cases = {
        {"found by Steam", games::check::Found{"/games/q3", {}, SteamFind{"8471", true}},
         {"strong:Quake III Arena", "text:found", "weak:Steam build 8471", "mono:/games/q3"}},
        {"Steam is updating", games::check::Found{"/games/q3", {}, SteamFind{"8471", false}},
         {"strong:Quake III Arena", "text:found", "text:Steam is still updating it", "mono:/games/q3"}},
        {"found by folder name", games::check::Found{"/games/q3", {}, SteamFind{"", std::nullopt}},
         {"strong:Quake III Arena", "text:found", "mono:/games/q3"}},
        {"found at a folder", games::check::Found{"/games/q3", {}, std::nullopt},
         {"strong:Quake III Arena", "text:found", "mono:/games/q3"}},
        {"a problem", games::check::Missing{"/games/q3", "there is no such folder"},
         {"strong:Quake III Arena", "text:there is no such folder", "mono:/games/q3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->game_statuses["q3"] = c.status;
        h.frame(*app);
        std::vector<std::string> got;
        for (const ui::Item& it : block("q3")) {
            if (it.kind == "radio") break;
            got.push_back(it.kind + ":" + it.label);
        }
        EXPECT_EQ(got, c.want);
    }
    // "found" in (90, 170, 90): its glyphs' vertices carry the colour.
    app->game_statuses["q3"] = games::check::Found{"/games/q3", {}, std::nullopt};
    h.frame(*app);
    const auto b = block("q3");
    const ui::Item* found = in_block(b, "text", "found");
    ASSERT_TRUE(found);
    const ImDrawData* draw = ImGui::GetDrawData();
    ASSERT_TRUE(draw);
    int green = 0;
    for (int l = 0; l < draw->CmdListsCount; ++l)
        for (const ImDrawVert& v : draw->CmdLists[l]->VtxBuffer)
            if (found->rect.Contains(v.pos) && v.col == IM_COL32(90, 170, 90, 255)) ++green;
    EXPECT_GT(green, 0);
}

TEST_F(SettingsFixture, BrowseOnASteamGameSwitchesItToThisFolder) {
    start();
    ASSERT_EQ(game_setting_entry(app->settings.games, "q3").mode, GameMode::Auto);
    choose("/games/quake3");
    click_in_block("q3", "button", "Browse…");
    settle_dialogs();
    const Settings file = saved();
    ASSERT_TRUE(file.games.count("q3"));
    EXPECT_EQ(file.games.at("q3").mode, GameMode::Manual);
    EXPECT_EQ(file.games.at("q3").path, "/games/quake3");
    EXPECT_EQ(app->settings.games.at("q3"), file.games.at("q3"));
    // The block now shows the chosen folder in its field, and the status
    // of that folder.
    EXPECT_TRUE(in_block(block("q3"), "field", "Quake III Arena"));
    EXPECT_TRUE(in_block(block("q3"), "mono", "/games/quake3")) << h.dump();
}

TEST_F(SettingsFixture, EachFolderButtonSendsItsOwnMessage) {
    start();
    struct Case {
        const char* game;  // "" for the Baking grid
        const char* button;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases = {
        {"", "Browse…",
         [](const Settings& s) { EXPECT_EQ(s.output_dir, "/out/levels"); }},
        {"urt", "Browse…",
         [](const Settings& s) {
             EXPECT_EQ(s.games.at("urt").mode, GameMode::Manual);
             EXPECT_EQ(s.games.at("urt").path, "/out/levels");
         }},
        {"urt", "Add a folder of maps…",
         [](const Settings& s) { EXPECT_EQ(s.games.at("urt").extra, std::vector<std::string>{"/out/levels"}); }},
        {"q3", "Add a folder of maps…",
         [](const Settings& s) { EXPECT_EQ(s.games.at("q3").extra, std::vector<std::string>{"/out/levels"}); }},
    };
    choose("/out/levels");
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.game, c.button));
        if (*c.game) {
            click_in_block(c.game, "button", c.button);
        } else {
            const ui::Item copy = *h.find("button", c.button);
            click_item(copy);
        }
        settle_dialogs();
        c.check(saved());
        if (!*c.game) {
            EXPECT_EQ(app->new_bake.output_dir, "/out/levels");
        }
    }
    // The urt row's folder is untouched by q3's extra folder.
    EXPECT_EQ(saved().games.at("q3").path, "");
}

TEST_F(SettingsFixture, TheLibraryColumn) {
    start();
    const int scans0 = library_scans;
    choose("/levels/more");
    for (int i = 0; i < 2; ++i) {
        const ui::Item copy = *h.find("button", "Add a folder of levels…");
        click_item(copy);
        settle_dialogs();
    }
    EXPECT_EQ(saved().library, std::vector<std::string>{"/levels/more"});
    EXPECT_EQ(library_scans, scans0 + 2) << "each choice scans the library again";

    // Removing saves at once and scans nothing; the folders after it move up.
    app->settings.library = {"/a", "/b", "/c"};
    h.frame(*app);
    auto removes = all("button", "Remove");
    ASSERT_EQ(removes.size(), 3u) << h.dump();
    (void)settings_rewritten();
    const ui::Item second = *removes[1];
    click_item(second);
    EXPECT_TRUE(settings_rewritten());
    EXPECT_EQ(saved().library, (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(library_scans, scans0 + 2);
    EXPECT_EQ(all("mono", "/b").size(), 1u) << "the frame of the click still drew the whole column";
    h.frame(*app);
    EXPECT_EQ(all("mono", "/b").size(), 0u);
    EXPECT_EQ(all("mono", "/c").size(), 1u);

    // The same in a game's extra folders.
    game_setting_entry(app->settings.games, "urt").extra = {"/x", "/y"};
    h.frame(*app);
    const auto urt = block("urt");
    EXPECT_TRUE(in_block(urt, "weak", "+"));
    click_in_block("urt", "button", "Remove");
    EXPECT_TRUE(settings_rewritten());
    EXPECT_EQ(saved().games.at("urt").extra, std::vector<std::string>{"/y"});
    EXPECT_EQ(saved().library, (std::vector<std::string>{"/a", "/c"}));
}

TEST_F(SettingsFixture, ExtraFoldersOnlyForTheFourImporters) {
    const std::set<std::string> ten = {"q3",  "urt", "quakelive", "css",      "tf2",
                                       "hl2", "csgo", "cs2",      "deadlock", "reflex"};
    for (const games::GameInfo& g : games::games_table())
        EXPECT_EQ(ui::game_has_extra_folders(g), ten.count(std::string(g.id)) == 1) << g.id;
    start();
    std::set<std::string> shown;
    for (const games::GameInfo& g : games::games_table())
        if (in_block(block(g.id), "button", "Add a folder of maps…")) shown.insert(std::string(g.id));
    std::set<std::string> want;
    for (const games::GameInfo& g : games::games_table())
        if (ten.count(std::string(g.id)) && !games::game_unavailable_reason(g)) want.insert(std::string(g.id));
    EXPECT_EQ(shown, want);
    EXPECT_TRUE(shown.count("q3") && shown.count("urt"));
    EXPECT_FALSE(shown.count("quakelive")) << "its block ends after the reason";
}

TEST_F(SettingsFixture, ASpinnerWhileTheScanRuns) {
    start(false);
    EXPECT_TRUE(h.find("spinner", "")) << h.dump();
    EXPECT_FALSE(h.find("button", "Look again"));
    EXPECT_EQ(games_scans, 1);
    scan->send({games::SteamLibrary{"/steam/one", {}}, games::SteamLibrary{"/steam/two", {2200}}});
    h.frame(*app);
    EXPECT_FALSE(h.find("spinner", ""));
    EXPECT_TRUE(h.find("weak", "Steam libraries: /steam/one, /steam/two")) << h.dump();
    const ui::Item look = *h.find("button", "Look again");
    click_item(look);
    EXPECT_EQ(games_scans, 2);
    h.frame(*app);
    EXPECT_TRUE(h.find("spinner", ""));
    scan->send({});
    h.frame(*app);
    EXPECT_TRUE(h.find("weak", "No Steam library was found."));
}

TEST_F(SettingsFixture, OneSaveFillsGamesWithEveryGameThatCanBeBaked) {
    start();
    EXPECT_TRUE(saved().games.empty()) << "the first run's save came before the window";
    const ui::Item box = *h.find("checkbox", "Write a .qelt beside each level");
    click_item(box);
    const Settings file = saved();
    EXPECT_FALSE(file.symbols);
    std::set<std::string> want, got;
    for (const games::GameInfo& g : games::games_table())
        if (!games::game_unavailable_reason(g)) want.insert(std::string(g.id));
    for (const auto& [id, setting] : file.games) {
        got.insert(id);
        EXPECT_EQ(setting, GameSetting{}) << id;
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(got.count("q3") && got.count("urt"));
}

TEST_F(SettingsFixture, TheGpuLine) {
    start();
    EXPECT_TRUE(h.find("weak", "This window's GPU cannot draw levels; the 3D view is off")) << h.dump();
    app->view.gpu = GpuRenderState{"llvmpipe (LLVM 15.0.6, 256 bits)", {}};
    h.frame(*app);
    EXPECT_TRUE(h.find("weak", "Drawing with llvmpipe (LLVM 15.0.6, 256 bits)")) << h.dump();
    EXPECT_TRUE(h.find("text", "zemt 0.12.0"));
}

TEST_F(SettingsFixture, CopyDiagnosticsThroughItsSeam) {
    start();
    report_text = "zemt-app under test";
    const ui::Item copy = *h.find("button", "Copy diagnostics");
    click_item(copy);
    EXPECT_EQ(h.toolkit().clipboard(), "zemt-app under test (19 games)");
    EXPECT_EQ(app->notice, std::string(ui::kDiagnosticsCopiedNotice));
    // Without a report to copy, nothing is copied and no notice is set.
    with_report = false;
    app->notice.reset();
    report_text = "changed";
    click_item(copy);
    EXPECT_EQ(h.toolkit().clipboard(), "zemt-app under test (19 games)");
    EXPECT_FALSE(app->notice);
}

// The About row's buttons: from "zemt 0.12.0" up to the "Games" heading.
std::vector<std::string> about_buttons(const UiHarness& h) {
    std::vector<std::string> out;
    bool in = false;
    for (const ui::Item& it : h.items()) {
        if (it.kind == "text" && it.label == "zemt 0.12.0") in = true;
        if (it.kind == "strong" && it.label == "Games") break;
        if (in && it.kind == "button") out.push_back(it.label);
    }
    return out;
}

TEST_F(SettingsFixture, TheAboutRowWithAndWithoutPerUserFolders) {
    start();
    EXPECT_EQ(about_buttons(h),
              (std::vector<std::string>{"Open the settings folder", "Open the log folder", "Copy diagnostics"}));
    env.unset("HOME");
    h.frame(*app);
    EXPECT_EQ(about_buttons(h), std::vector<std::string>{"Copy diagnostics"});
    env.set("HOME", "");
    h.frame(*app);
    EXPECT_EQ(about_buttons(h), std::vector<std::string>{"Copy diagnostics"});
}

TEST_F(SettingsFixture, TheFolderButtonsOpenTheFoldersWithXdgOpen) {
    start();
    const fs::path data = home() / ".local" / "state" / "zemt";
    struct Case {
        const char* button;
        fs::path want;
    };
    const std::vector<Case> cases = {{"Open the settings folder", config()}, {"Open the log folder", data}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        std::error_code ec;
        fs::remove(dir / "opened", ec);
        if (c.want == data) {
            fs::remove_all(data, ec);
            ASSERT_FALSE(fs::exists(data));
        }
        const ui::Item b = *h.find("button", c.button);
        click_item(b);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dir / "opened") && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(testfiles::slurp(dir / "opened"), c.want.string() + "\n") << "one word, the absolute folder";
        EXPECT_TRUE(fs::is_directory(c.want));
    }
}

// Step by step: the copy sees the statuses before the merge, the scan
// starts after the dialog and before the save.
TEST_F(SettingsFixture, TheRequestsInTheirOrder) {
    start();
    std::vector<std::string> steps;
    app->game_statuses.clear();
    app->settings.author = "Ordered";
    app->new_bake.output_dir = "/elsewhere";
    app->hooks.spawn_games_scan = [&](App& a, Toolkit&) {
        steps.push_back(fmt::format("scan: {} dialog(s), author saved: {}", a.dialogs.open_count(),
                                    saved().author == "Ordered"));
    };
    ui::SettingsContext context;
    context.diagnostics_report = [&](const App& a) {
        steps.push_back(fmt::format("copy: {} statuses", a.game_statuses.size()));
        return std::string("text");
    };
    // A dialog that waits until the test lets it go.
    write_script(dir / "bin" / "zenity", "while [ ! -e \"$ZEMT_ZENITY_DIR/go\" ]; do sleep 0.01; done\nexit 1\n");
    ui::SettingsRequests r;
    r.changed = true;
    r.copy_diagnostics = true;
    r.look_again = true;
    r.folder = FolderRequest{FolderRequest::Target::Library, ""};
    (void)settings_rewritten();
    ui::apply_settings_requests(*app, h.toolkit(), r, context);
    EXPECT_EQ(steps, (std::vector<std::string>{"copy: 0 statuses", "scan: 1 dialog(s), author saved: false"}));
    EXPECT_TRUE(settings_rewritten());
    EXPECT_EQ(saved().author, "Ordered");
    EXPECT_EQ(app->game_statuses.size(), games::games_table().size()) << "the games merged after the save";
    EXPECT_EQ(app->new_bake.output_dir, app->settings.output_dir);
    EXPECT_EQ(h.toolkit().clipboard(), "text");
    std::ofstream(dir / "zenity" / "go") << "";
    settle_dialogs();
    EXPECT_EQ(saved().library, std::vector<std::string>{}) << "a cancelled dialog changes nothing";
}

TEST(FolderRequestMessage, EachTargetItsMessage) {
    using T = FolderRequest::Target;
    const fs::path p = "/chosen";
    EXPECT_EQ(std::get<OutputFolder>(FolderRequest{T::Output, ""}.message(p)).path, p);
    EXPECT_EQ(std::get<LibraryFolder>(FolderRequest{T::Library, ""}.message(p)).path, p);
    const auto g = std::get<GameFolder>(FolderRequest{T::Game, "urt"}.message(p));
    EXPECT_EQ(g.game, "urt");
    EXPECT_EQ(g.path, p);
    const auto e = std::get<ExtraFolder>(FolderRequest{T::Extra, "tf2"}.message(p));
    EXPECT_EQ(e.game, "tf2");
    EXPECT_EQ(e.path, p);
}

// The program's hooks draw Settings through the window's own body.
TEST(SettingsHooks, TheProgramsHooksShowTheSettingsWindow) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    UiHarness h;
    AppHooks hooks = ui::window_hooks();
    hooks.spawn_games_scan = [](App&, Toolkit&) {};
    auto app = create_app({&h.toolkit(), false}, std::move(hooks));
    h.frames(*app, 2);
    EXPECT_TRUE(h.find("strong", "Baking")) << h.dump();
    EXPECT_TRUE(h.find("field", "Author"));
    app->open_tool = ToolWindow::About;
    h.frame(*app);
    EXPECT_FALSE(h.find("strong", "Baking")) << "only Settings has this body";
}

}  // namespace
