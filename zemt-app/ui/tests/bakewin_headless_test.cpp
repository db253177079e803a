// The New bake window in the headless window over a scripted stand-in
// worker: the games offered and the rows before them, one listing per change
// of game, a failed listing, the form's widgets, the bake started in the
// click's frame (its request, the run, the settings) and no second worker
// while a run lives.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/tests/tools_testing.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using namespace zemt::app::toolstest;
namespace proto = zemt::proto;

struct NewBakeHeadless : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    fs::path worker;

    // The stand-in: it appends its request to "requests"; a list request
    // waits while "hold" exists, answers with the maps of "maps" (or the
    // failure of "fail") and ends; a
    // bake request waits for its standard input to close.
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        worker = dir / "worker";
        const std::string d = dir.path().string();
        write_script(worker, "#!/bin/sh\n"
                             "IFS= read -r request\n"
                             "printf '%s\\n' \"$request\" >> '" + d + "/requests'\n"
                             "case \"$request\" in\n"
                             "*'\"list\"'*)\n"
                             "  while [ -f '" + d + "/hold' ]; do sleep 0.05; done\n"
                             "  if [ -f '" + d + "/fail' ]; then cat '" + d + "/fail' >&2; else cat '" + d + "/maps' >&2; fi\n"
                             "  exit 0;;\n"
                             "esac\n"
                             "while IFS= read -r more; do :; done\n"
                             "exit 0\n");
        set_maps({"maps/q3dm17.bsp", "q3dm6", "Z1"});
        AppHooks hooks;
        ToolHub hub;
        hub.bodies.new_bake = new_bake_body(worker);
        hooks.tool_window_content = tool_hub(std::move(hub));
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->games_scan; }));
        app->open_tool = ToolWindow::NewBake;
    }

    // A stand-in the app let go may still append to "requests" as it ends:
    // the folder goes only once none runs (a minute at most).
    void TearDown() override {
        app.reset();
        const std::string script = worker.string();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (stand_in_running(script) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static bool stand_in_running(const std::string& script) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(e.path() / "cmdline", std::ios::binary);
            const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find(script) != std::string::npos) return true;
        }
        return false;
    }

    void set_maps(const std::vector<std::string>& maps) {
        write_file(dir / "maps", proto::write_wire_json(proto::wire::List{maps}) + "\n");
    }

    // Makes the q3 and urt installs the games scan finds at their folders.
    void install_games() {
        write_file(dir / "q3" / "baseq3" / "pak0.pk3", "");
        fs::create_directories(dir / "urt" / "q3ut4");
        auto& q3 = app->settings.games["q3"];
        q3.mode = GameMode::Manual;
        q3.path = (dir / "q3").string();
        auto& urt = app->settings.games["urt"];
        urt.mode = GameMode::Manual;
        urt.path = (dir / "urt").string();
        merge_games(*app);
    }

    std::vector<proto::Request> requests() const {
        std::vector<proto::Request> out;
        std::ifstream in(dir / "requests");
        for (std::string line; std::getline(in, line);) {
            auto r = proto::read_request_json(line);
            EXPECT_TRUE(r) << line;
            if (r) out.push_back(std::move(*r));
        }
        return out;
    }
    std::size_t list_requests() const {
        std::size_t n = 0;
        for (const auto& r : requests()) n += std::holds_alternative<proto::request::List>(r);
        return n;
    }

    // Opens the game combo and clicks a game in it.
    bool pick(std::string_view game) {
        // A dialog sized by its content settles over its first frames.
        ui.frames(*app, 3);
        if (!ui.click(*app, "game", "combo")) {
            ADD_FAILURE() << "no game combo\n" << ui.dump();
            return false;
        }
        ui.frame(*app);
        if (!ui.click(*app, game, "selectable")) {
            ADD_FAILURE() << "no " << game << " in the combo\n" << ui.dump();
            return false;
        }
        return true;
    }
    bool listed() {
        const bool done = frames_until(ui, *app, [&] { return !app->new_bake.list_run && app->new_bake.listed_game; });
        if (!done) {
            std::ifstream in(dir / "requests");
            ADD_FAILURE() << "still listing; requests:\n" << std::string((std::istreambuf_iterator<char>(in)), {})
                          << "\nerror: " << app->new_bake.list_error.value_or("none") << "\nchosen: " << app->new_bake.chosen_game.value_or("none") << "\n" << ui.dump();
        }
        return done;
    }
};

TEST_F(NewBakeHeadless, RowsBeforeTheGameRow) {
    // No game found: the text and "Open Settings", which switches windows.
    ui.frames(*app, 3);
    ASSERT_TRUE(ui.find("text", kNoGames)) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Open Settings"));
    ui.frame(*app);
    EXPECT_EQ(app->open_tool, ToolWindow::Settings);
    // While the scan runs only the waiting row shows, even with a game chosen.
    app->open_tool = ToolWindow::NewBake;
    install_games();
    app->new_bake.chosen_game = "q3";
    spawn_games_scan(*app);
    ui.frame(*app);
    if (app->games_scan) {
        EXPECT_TRUE(ui.find("text", kLookingForGames)) << ui.dump();
        EXPECT_TRUE(ui.find("spinner", ""));
        EXPECT_FALSE(ui.find("combo", "game"));
    }
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->games_scan; }));
    install_games();
    // A chosen game the table no longer offers: "Choose a game"; one gone from
    // its folder: the gone label and no Bake button.
    app->new_bake.chosen_game = "nonesuch";
    ui.frame(*app);
    EXPECT_TRUE(ui.find("combo-text", "Choose a game")) << ui.dump();
    EXPECT_FALSE(ui.find("button", "Choose a map"));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->new_bake.list_run; }));
    const std::size_t lists = list_requests();
    app->new_bake.chosen_game = "urt";
    fs::remove_all(dir / "urt");
    merge_games(*app);
    ui.frame(*app);
    EXPECT_TRUE(ui.find("combo-text", "Urban Terror")) << ui.dump();
    EXPECT_TRUE(ui.find("text", kGameGone));
    EXPECT_FALSE(ui.find("button", "Choose a map"));
    EXPECT_EQ(list_requests(), lists);
    // Offered: only Found games without a reason, in table order.
    ASSERT_TRUE(ui.click(*app, "game", "combo"));
    ui.frame(*app);
    EXPECT_EQ(ui.labels("selectable"), (std::vector<std::string>{"Quake III Arena"})) << ui.dump();
}

TEST_F(NewBakeHeadless, OneListingPerChangeOfGame) {
    install_games();
    ui.frame(*app);
    ASSERT_TRUE(ui.find("combo-text", "Choose a game")) << ui.dump();
    struct Step {
        std::string game;
        std::size_t lists;
    };
    const Step steps[] = {{"Quake III Arena", 1}, {"Urban Terror", 2}, {"Quake III Arena", 3}, {"Quake III Arena", 3}};
    for (const Step& s : steps) {
        ASSERT_TRUE(pick(s.game)) << ui.dump();
        ASSERT_TRUE(listed());
        EXPECT_EQ(list_requests(), s.lists) << s.game;
        ui.frame(*app);
        EXPECT_TRUE(ui.find("combo-text", s.game));
    }
    // While a listing runs the heading has a spinner in place of the count.
    write_file(dir / "hold", "");
    ASSERT_TRUE(pick("Urban Terror"));
    ui.frame(*app);
    EXPECT_TRUE(app->new_bake.list_run);
    EXPECT_TRUE(ui.find("spinner", "")) << ui.dump();
    EXPECT_FALSE(ui.find("weak", "0 of 3"));
    fs::remove(dir / "hold");
    ASSERT_TRUE(listed());
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    EXPECT_EQ(list_requests(), 5u);
    // The last listing's maps, exactly as listed, none selected.
    ui.frame(*app);
    EXPECT_TRUE(ui.find("weak", "0 of 3")) << ui.dump();
    EXPECT_EQ(ui.labels("check").size() >= 3, true);
    EXPECT_TRUE(ui.find("check", "maps/q3dm17.bsp"));
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(std::get<proto::request::List>(reqs[1]).source,
              proto::Source(proto::source::Pk3{{(dir / "urt" / "q3ut4").string()}}));
}

TEST_F(NewBakeHeadless, AFailedListingShowsItsMessage) {
    install_games();
    proto::wire::Failed failed;
    failed.failure.message = "no maps folder";
    write_file(dir / "fail", proto::write_wire_json(failed) + "\n");
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    ui.frame(*app);
    EXPECT_TRUE(ui.find("text", "no maps folder")) << ui.dump();
    EXPECT_TRUE(ui.find("weak", "0 of 0"));
    ASSERT_TRUE(ui.find("button", "Choose a map"));
    EXPECT_FALSE(ui.find("button", "Choose a map")->enabled);
    // A worker that cannot start: its error with the context, not retried.
    app->new_bake.listed_game.reset();
    app->new_bake.chosen_game = "urt";
    fs::remove(worker);
    ui.frame(*app);
    ui.frame(*app);
    ASSERT_TRUE(app->new_bake.list_error);
    EXPECT_TRUE(app->new_bake.list_error->starts_with("start the bake worker: ")) << *app->new_bake.list_error;
    EXPECT_TRUE(ui.find("text", *app->new_bake.list_error));
    EXPECT_EQ(app->new_bake.listed_game, "urt");
    EXPECT_EQ(list_requests(), 1u);
}

TEST_F(NewBakeHeadless, FormWidgets) {
    install_games();
    set_maps({"de_dust2", "cs_office", "maps/a##b.bsp"});
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    ui.frame(*app);
    // Quake III's own row, the closed Advanced section, the greyed value.
    EXPECT_TRUE(ui.find("check", "Overbright bits")) << ui.dump();
    EXPECT_FALSE(ui.find("check", "Exposure"));
    EXPECT_FALSE(ui.find("check", "Normal map size"));
    ASSERT_TRUE(ui.find("drag", "Texture size"));
    EXPECT_FALSE(ui.find("drag", "Texture size")->enabled);
    ASSERT_TRUE(ui.click(*app, "Texture size", "check"));
    EXPECT_EQ(app->new_bake.overrides.textures_max, 1024u);
    ui.frame(*app);
    EXPECT_TRUE(ui.find("drag", "Texture size")->enabled);
    ASSERT_TRUE(ui.click(*app, "Advanced", "collapsing"));
    ui.frame(*app);
    EXPECT_TRUE(ui.find("check", "Normal map size"));
    EXPECT_TRUE(ui.find("check", "Sky strip"));
    EXPECT_FALSE(ui.find("check", "Merge angle"));
    // A name with "##" in it is shown and selected as listed.
    ASSERT_TRUE(ui.click(*app, "maps/a##b.bsp", "check")) << ui.dump();
    EXPECT_EQ(app->new_bake.selected_maps, (std::set<std::string>{"maps/a##b.bsp"}));
    ui.frame(*app);
    EXPECT_TRUE(ui.find("button", "Bake 1 map")->enabled);
    // The filter, "All" and "None".
    ASSERT_TRUE(ui.click(*app, "Filter", "field"));
    ui.type_text("DUST");
    ui.frame(*app);
    ui.frame(*app);
    EXPECT_EQ(app->new_bake.filter, "DUST");
    EXPECT_TRUE(ui.find("check", "de_dust2")) << ui.dump();
    EXPECT_FALSE(ui.find("check", "cs_office"));
    ASSERT_TRUE(ui.click(*app, "All"));
    EXPECT_EQ(app->new_bake.selected_maps, (std::set<std::string>{"de_dust2", "maps/a##b.bsp"}));
    ui.frame(*app);
    EXPECT_TRUE(ui.find("button", "Bake 2 maps"));
    EXPECT_FALSE(ui.find("field", "Title")->enabled);
    EXPECT_TRUE(ui.find("hint", kEachMapKeepsItsOwn));
    ASSERT_TRUE(ui.click(*app, "None"));
    EXPECT_TRUE(app->new_bake.selected_maps.empty());
    // Fast greys the stills and says so; their ticks stay.
    ASSERT_TRUE(ui.click(*app, "Fast", "selectable"));
    ui.frame(*app);
    EXPECT_EQ(app->new_bake.preset, proto::BakePreset::Fast);
    EXPECT_TRUE(ui.find("weak", kNoneInFast));
    ASSERT_TRUE(ui.find("check", "Wide"));
    EXPECT_FALSE(ui.find("check", "Wide")->enabled);
    EXPECT_EQ(app->new_bake.stills, (std::vector<std::string>{"thumb", "wide", "uhd"}));
}

TEST_F(NewBakeHeadless, CamerasRowsAndRemoval) {
    install_games();
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    proto::BakedCamera c;
    c.name = "one";
    c.pos = {100.4f, -3.6f, 7.0f};
    app->next_bake_cameras["q3dm17"] = {c};
    app->next_bake_cameras["other"] = {c};
    ui.frame(*app);
    EXPECT_FALSE(ui.find("strong", "Cameras"));
    app->new_bake.selected_maps = {"maps/q3dm17.bsp"};
    ui.frame(*app);
    EXPECT_TRUE(ui.find("strong", "Cameras")) << ui.dump();
    EXPECT_TRUE(ui.find("weak", "100 -4 7"));
    EXPECT_TRUE(ui.find("combo", "purpose-q3dm17-0"));
    ASSERT_TRUE(ui.click(*app, "Remove"));
    EXPECT_TRUE(app->next_bake_cameras.at("q3dm17").empty());
    ui.frame(*app);
    EXPECT_TRUE(ui.find("strong", "Cameras"));
    EXPECT_TRUE(ui.find("weak", kCamerasNote));
    EXPECT_FALSE(ui.find("button", "Remove"));
}

// A title typed for one map of one game goes with that map only; the filter
// and the author are each game's; the settings' author is not the form's.
TEST_F(NewBakeHeadless, TheTitleFilterAndAuthorStayWithTheirGameAndMap) {
    app->settings.author = "Settings Person";
    app->new_bake.author = "Settings Person";
    app->new_bake.output_dir = (dir / "out").string();
    install_games();
    ASSERT_TRUE(pick("Urban Terror"));
    ASSERT_TRUE(listed());
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "q3dm6", "check")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Title", "field")) << ui.dump();
    ui.type_text("Urban night");
    ASSERT_TRUE(ui.click(*app, "Author", "field"));
    ui.type_text(" and friends");
    ASSERT_TRUE(ui.click(*app, "Filter", "field"));
    ui.type_text("6");
    ui.frames(*app, 2);
    EXPECT_EQ(app->new_bake.author, "Settings Person and friends");
    EXPECT_FALSE(ui.find("check", "Z1")) << "the filter hides it";

    // Another game: its maps all shown, its own author, no title for its map.
    set_maps({"oa_dm1", "oa_dm2"});
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    ui.frame(*app);
    EXPECT_EQ(app->new_bake.filter, "");
    EXPECT_TRUE(ui.find("check", "oa_dm1")) << ui.dump();
    EXPECT_TRUE(ui.find("check", "oa_dm2"));
    EXPECT_EQ(app->new_bake.author, "Settings Person");
    EXPECT_TRUE(ui.find("hint", kTitleNeedsAMap)) << "no map chosen: no title to edit";
    ASSERT_TRUE(ui.click(*app, "oa_dm1", "check"));
    ui.frame(*app);
    EXPECT_FALSE(ui.find("hint", kTitleNeedsAMap));
    ASSERT_NE(selected_map_title(app->new_bake), nullptr);
    EXPECT_EQ(*selected_map_title(app->new_bake), "");
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    ASSERT_TRUE(app->run);
    ASSERT_TRUE(wait_until([&] { return std::holds_alternative<proto::request::Bake>(requests().back()); }));
    const auto bake = std::get<proto::request::Bake>(requests().back());
    ASSERT_EQ(bake.jobs.size(), 1u);
    EXPECT_EQ(bake.jobs[0].map, "oa_dm1");
    EXPECT_FALSE(bake.jobs[0].meta.title) << "the other game's title stays with its map";
    EXPECT_EQ(bake.jobs[0].meta.author, "Settings Person");
    EXPECT_EQ(app->settings.author, "Settings Person");

    // Back to the first game: its filter, its author and its map's title.
    cancel_bake_run(*app->run);
    app->open_tool = ToolWindow::NewBake;
    set_maps({"maps/q3dm17.bsp", "q3dm6", "Z1"});
    ASSERT_TRUE(pick("Urban Terror"));
    ASSERT_TRUE(listed());
    ui.frame(*app);
    EXPECT_EQ(app->new_bake.filter, "6");
    EXPECT_EQ(app->new_bake.author, "Settings Person and friends");
    ASSERT_TRUE(ui.click(*app, "q3dm6", "check"));
    ASSERT_NE(selected_map_title(app->new_bake), nullptr);
    EXPECT_EQ(*selected_map_title(app->new_bake), "Urban night");
}

TEST_F(NewBakeHeadless, BakeStartsInTheClickFrameAndOnlyOnce) {
    install_games();
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    app->new_bake.output_dir = (dir / "out" / "deep").string();
    app->new_bake.author = " me ";
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Z1", "check"));
    ASSERT_TRUE(ui.click(*app, "q3dm6", "check"));
    ASSERT_TRUE(ui.click(*app, "Fast", "selectable"));
    ASSERT_TRUE(ui.click(*app, "Bake 2 maps"));
    // The click's frame started it and closed the window.
    ASSERT_TRUE(app->run);
    EXPECT_FALSE(app->open_tool);
    EXPECT_TRUE(app->settings.ui.queue);
    EXPECT_TRUE(fs::is_directory(dir / "out" / "deep"));
    ASSERT_EQ(app->run->queue.size(), 2u);
    EXPECT_EQ(app->run->queue[0].job.map, "Z1");
    EXPECT_EQ(app->run->engine, "q3");
    EXPECT_EQ(app->settings.author, "") << "the form's author is not the settings'";
    EXPECT_EQ(app->settings.preset, proto::BakePreset::Fast);
    EXPECT_EQ(app->settings.output_dir, app->new_bake.output_dir);
    // Saved: the file holds the fast preset and the folder.
    const Settings saved = load_settings();
    EXPECT_EQ(saved.preset, proto::BakePreset::Fast);
    EXPECT_EQ(saved.output_dir, app->new_bake.output_dir);
    ASSERT_TRUE(wait_until([&] { return requests().size() == 2; }));
    const auto bake = std::get<proto::request::Bake>(requests()[1]);
    ASSERT_EQ(bake.jobs.size(), 2u);
    EXPECT_EQ(bake.jobs[0].out, (dir / "out" / "deep" / "Z1.zemt").string());
    EXPECT_EQ(bake.jobs[1].options.game, "q3");
    EXPECT_EQ(bake.jobs[1].options.shots, std::vector<std::string>{});
    EXPECT_EQ(bake.jobs[1].meta.author, "me");
    // While the run lives the button stays disabled and says why.
    app->open_tool = ToolWindow::NewBake;
    ui.frame(*app);
    ASSERT_TRUE(ui.find("button", "Bake 2 maps")) << ui.dump();
    EXPECT_FALSE(ui.find("button", "Bake 2 maps")->enabled);
    EXPECT_TRUE(ui.find("text", kBakeRunning));
    ui.click(*app, "Bake 2 maps");
    ui.frames(*app, 3);
    EXPECT_EQ(requests().size(), 2u);
    // The form keeps its choices.
    EXPECT_EQ(app->new_bake.selected_maps, (std::set<std::string>{"Z1", "q3dm6"}));
}

TEST_F(NewBakeHeadless, ABakeReplacesAFinishedRun) {
    install_games();
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    BakeRun old;
    proto::BakeJob job;
    job.map = "old";
    old.queue.push_back(new_queued_job(job, "q3", app->progress));
    old.queue.back().state = JobState::Done;
    old.ended = true;
    app->run = std::move(old);
    app->new_bake.output_dir = (dir / "out").string();
    app->new_bake.selected_maps = {"q3dm6"};
    ui.frame(*app);
    ASSERT_TRUE(enabled(ui, "Bake 1 map")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Bake 1 map"));
    ASSERT_TRUE(app->run);
    ASSERT_EQ(app->run->queue.size(), 1u);
    EXPECT_EQ(app->run->queue[0].job.map, "q3dm6");
    EXPECT_EQ(app->run->queue[0].state, JobState::Waiting);
    EXPECT_TRUE(app->run->worker);
}

TEST_F(NewBakeHeadless, BrowsePicksTheOutputFolder) {
    install_games();
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    // A stand-in zenity first on PATH: it answers with the text of "answer"
    // and exits with the code of "code" (1: cancelled).
    const std::string d = dir.path().string();
    write_script(dir / "bin" / "zenity", "#!/bin/sh\n"
                                         "[ -f '" + d + "/answer' ] && cat '" + d + "/answer'\n"
                                         "n=$(cat '" + d + "/code')\n"
                                         "echo done >> '" + d + "/dialogs'\n"
                                         "exit $n\n");
    const char* path = std::getenv("PATH");
    env.set("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    const std::string before = app->new_bake.output_dir;
    const auto dialogs = [&] {
        std::ifstream in(dir / "dialogs");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    // Cancelled: the folder stays.
    write_file(dir / "code", "1\n");
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Browse\u2026")) << ui.dump();
    ASSERT_TRUE(frames_until(ui, *app, [&] { return dialogs() == 1; }));
    ui.frames(*app, 3);
    EXPECT_EQ(app->new_bake.output_dir, before);
    // Chosen: the form's and the settings' folder, saved.
    const fs::path picked = dir / "picked";
    fs::create_directories(picked);
    write_file(dir / "answer", picked.string() + "\n");
    write_file(dir / "code", "0\n");
    ASSERT_TRUE(ui.click(*app, "Browse\u2026"));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return app->new_bake.output_dir == picked.string(); })) << ui.dump();
    EXPECT_EQ(app->settings.output_dir, picked.string());
    EXPECT_EQ(load_settings().output_dir, picked.string());
}

TEST_F(NewBakeHeadless, RefusalsStartNothing) {
    install_games();
    set_maps({"dm1", "maps/dm1.bsp"});
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    const fs::path out = dir / "refused";
    app->new_bake.output_dir = out.string();
    app->new_bake.selected_maps = {"dm1", "maps/dm1.bsp"};
    const Settings before = app->settings;
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Bake 2 maps"));
    EXPECT_EQ(app->notice, "two maps would write " + (out / "dm1.zemt").string() + ": dm1 and maps/dm1.bsp");
    EXPECT_FALSE(app->run);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(app->open_tool, ToolWindow::NewBake);
    // A folder that cannot be made: the folder and the reason.
    write_file(dir / "file", "x");
    app->new_bake.output_dir = (dir / "file" / "sub").string();
    app->new_bake.selected_maps = {"dm1"};
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Bake 1 map"));
    ASSERT_TRUE(app->notice);
    EXPECT_TRUE(app->notice->starts_with(app->new_bake.output_dir + ": ")) << *app->notice;
    EXPECT_FALSE(app->run);
    EXPECT_EQ(app->settings, before);
    EXPECT_EQ(list_requests(), requests().size());
}

// A New bake whose every map is left out says so in the status bar, and the
// next bake that starts takes that line away: it spoke of a run that never
// was, not of the one the queue shows.
TEST_F(NewBakeHeadless, TheNothingBakedLineGivesWayToTheNextBake) {
    install_games();
    ASSERT_TRUE(pick("Quake III Arena"));
    ASSERT_TRUE(listed());
    const fs::path out = dir / "out";
    app->new_bake.output_dir = out.string();
    app->new_bake.selected_maps = {"q3dm6"};
    // The map's output holds a Call of Duty 4 level: the click asks, and
    // "Skip" leaves the one map out.
    zemt::Level other = zemt::leveltest::minimal_level();
    other.sim.meta.kind = zemt::MapKind::Cod4;
    fs::create_directories(out);
    const auto written = zemt::write_level_file(out / "q3dm6.zemt", other);
    ASSERT_TRUE(written) << written.error().to_string();
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    ui.frames(*app, 2);
    ASSERT_TRUE(ui.click(*app, "Skip", "radio")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Bake")) << ui.dump();
    EXPECT_FALSE(app->run);
    EXPECT_EQ(app->notice, kNothingBaked);
    ui.frame(*app);
    EXPECT_TRUE(ui.find("text", kNothingBaked)) << ui.dump();

    // The next bake, of a map whose output holds nothing, starts at once.
    app->open_tool = ToolWindow::NewBake;
    app->new_bake.selected_maps = {"Z1"};
    ui.frames(*app, 3);
    ASSERT_TRUE(ui.click(*app, "Bake 1 map")) << ui.dump();
    ASSERT_TRUE(app->run);
    ui.frame(*app);
    EXPECT_FALSE(app->notice) << *app->notice;
    EXPECT_FALSE(ui.find("text", kNothingBaked)) << ui.dump();
    EXPECT_TRUE(ui.find("button", "baking  \u00b7 0/1")) << ui.dump();
}

}  // namespace
