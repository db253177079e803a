// The file dialogs with a stand-in `zenity` first on PATH (a script that
// records its words and prints what the test put in its folder), their
// messages applied by the pump, and the dialogs' processes killed and
// reaped with the App.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/pump.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt/tests/container_testlevel.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using Paths = std::vector<fs::path>;

namespace {

TEST(DialogChoice, ExitZeroIsAChoiceAnythingElseACancel) {
    struct Case {
        const char* name;
        int code;
        std::string out;
        bool multiple;
        std::optional<Paths> want;
    };
    const std::vector<Case> cases = {
        {"one file", 0, "/maps/a.zemt\n", false, Paths{"/maps/a.zemt"}},
        {"no last line feed", 0, "/maps/a.zemt", false, Paths{"/maps/a.zemt"}},
        {"only the last line feed goes", 0, "/maps/a.zemt\n\n", false, Paths{"/maps/a.zemt\n"}},
        {"bytes kept", 0, "/maps/\xff b\r\n", false, Paths{"/maps/\xff b\r"}},
        {"cancelled", 1, "", false, std::nullopt},
        {"an error with output", 255, "/maps/a.zemt\n", false, std::nullopt},
        {"killed", -9, "/maps/a.zemt\n", false, std::nullopt},
        {"nothing picked", 0, "\n", false, std::nullopt},
        {"three stores", 0, "/s/a.vusk\n/s/b.vusk\n/s/c.vusk\n", true, Paths{"/s/a.vusk", "/s/b.vusk", "/s/c.vusk"}},
        {"an empty list", 0, "", true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog_choice(c.code, c.out, c.multiple), c.want) << c.name;
}

struct DialogFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    FakeToolkit tk;
    std::unique_ptr<App> app;
    int library_scans = 0;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "zenity");
        const fs::path script = dir / "bin" / "zenity";
        // Records its words (one a line) under its process id, waits for a
        // "go" file when there is a "hold" one, prints "out", exits "code".
        std::ofstream(script) << "#!/bin/sh\n"
                                 "d=\"$ZEMT_ZENITY_DIR\"\n"
                                 "printf '%s\\n' \"$@\" > \"$d/args.$$\"\n"
                                 "if [ -e \"$d/hold\" ]; then while [ ! -e \"$d/go\" ]; do sleep 0.01; done; fi\n"
                                 "cat \"$d/out\"\n"
                                 "exit $(cat \"$d/code\")\n";
        fs::permissions(script, fs::perms::owner_all);
        env.set("ZEMT_ZENITY_DIR", (dir / "zenity").string());
        const char* path = std::getenv("PATH");
        env.set("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        reply(1, "");
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.spawn_library_scan = [this](App&, Toolkit&) { ++library_scans; };
        app = create_app({&tk, false}, std::move(hooks));
        app->open_tool.reset();
        app->notice.reset();
    }
    void reply(int code, const std::string& out) {
        std::ofstream(dir / "zenity" / "out", std::ios::binary) << out;
        std::ofstream(dir / "zenity" / "code") << code << "\n";
    }
    // Pumps until every dialog has ended and its message, if any, was sent.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (app->dialogs.open_count() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(app->dialogs.open_count(), 0u);
        pump_jobs(*app, tk);
    }
    // The words of each zenity started so far.
    std::vector<std::vector<std::string>> words() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& e : fs::directory_iterator(dir / "zenity")) {
            if (!e.path().filename().string().starts_with("args.")) continue;
            std::vector<std::string> one;
            std::ifstream f(e.path());
            std::string line, pending;
            // A word may hold a line feed (the separator): "--separator=" is
            // followed by an empty line.
            while (std::getline(f, line)) {
                if (line == "--separator=") {
                    std::getline(f, pending);
                    one.push_back("--separator=\n" + pending);
                } else {
                    one.push_back(line);
                }
            }
            all.push_back(one);
        }
        return all;
    }
    fs::path config() const { return dir / "home" / ".config" / "zemt"; }
};

TEST_F(DialogFixture, TheOpenDialogOpensWhatWasPickedAndACancelNothing) {
    const fs::path a = dir / "a.zemt";
    zemt::testlevel::write_level(a, {{"zemt.meta", zemt::testlevel::bytes_of("a")}});
    reply(0, a.string() + "\n");
    open_level_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->inspector.level_path, a);
    EXPECT_EQ(app->settings.recent, (std::vector<std::string>{a.string()}));
    EXPECT_EQ(words(), (std::vector<std::vector<std::string>>{
                           {"--file-selection", "--file-filter=Levels and blob files | *.zemt *.vusk"}}));
    EXPECT_GE(tk.repaints_from_threads(), 1);

    reply(1, "");
    open_level_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->inspector.level_path, a);
    EXPECT_FALSE(app->notice.has_value());
}

TEST_F(DialogFixture, StoresPickedForCheckingAndForTheCache) {
    reply(0, "/s/a.vusk\n/s/b.vusk\n/s/c.vusk\n");
    check_files_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->blob_files.check, (Paths{"/s/a.vusk", "/s/b.vusk", "/s/c.vusk"}));
    cache_file_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->blob_files.cache_file, fs::path("/s/a.vusk"));
    for (const auto& w : words())
        EXPECT_EQ(w, (std::vector<std::string>{"--file-selection", "--file-filter=Blob files | *.vusk", "--multiple",
                                               "--separator=\n"}));
}

TEST_F(DialogFixture, FoldersPickedInTheFolderDialogs) {
    // The cache folders compare by components; letter case counts.
    for (const char* folder : {"/levels/", "/levels", "/Levels"}) {
        reply(0, std::string(folder) + "\n");
        cache_folder_dialog(*app, tk.repaint_handle());
        settle();
    }
    EXPECT_EQ(app->blob_files.cache_folders, (Paths{"/levels/", "/Levels"}));
    reply(0, "/out/bundles\n");
    bundle_folder_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->bundles.output_dir, "/out/bundles");
    reply(0, "/out/levels\n");
    output_folder_dialog(*app, tk.repaint_handle());
    settle();
    EXPECT_EQ(app->settings.output_dir, "/out/levels");
    EXPECT_EQ(app->new_bake.output_dir, "/out/levels");
    EXPECT_EQ(load_settings_from(config()).output_dir, "/out/levels");
    EXPECT_EQ(app->game_statuses.size(), 19u);  // the games merged again
    for (const auto& w : words()) EXPECT_EQ(w, (std::vector<std::string>{"--file-selection", "--directory"}));

    // The Settings window's callbacks: the same library folder twice is kept
    // once and scans each time; an extra folder already there still writes.
    reply(0, "/games/q3\n");
    for (int i = 0; i < 2; ++i) {
        folder_dialog_with(*app, tk.repaint_handle(), [](fs::path p) { return AppMessage(LibraryFolder{p}); });
        settle();
    }
    EXPECT_EQ(app->settings.library, (std::vector<std::string>{"/games/q3"}));
    EXPECT_EQ(library_scans, 2);
    for (int i = 0; i < 2; ++i) {
        fs::remove(config() / "settings.toml");
        folder_dialog_with(*app, tk.repaint_handle(), [](fs::path p) { return AppMessage(ExtraFolder{"q3", p}); });
        settle();
        EXPECT_TRUE(fs::exists(config() / "settings.toml"));
    }
    EXPECT_EQ(app->settings.games.at("q3").extra, (std::vector<std::string>{"/games/q3"}));
}

TEST_F(DialogFixture, AFolderWhoseNameIsNotUtf8IsNotKept) {
    app->settings.output_dir = "/out";
    const fs::path odd = "/data/\xff\xfe";
    const std::string shown = "The folder was not kept: its name is not valid UTF-8: /data/\uFFFD\uFFFD";
    for (AppMessage m : {AppMessage(OutputFolder{odd}), AppMessage(GameFolder{"q3", odd}),
                         AppMessage(ExtraFolder{"q3", odd}), AppMessage(LibraryFolder{odd}),
                         AppMessage(BundleFolder{odd})}) {
        app->notice.reset();
        fs::remove(config() / "settings.toml");
        apply_app_message(*app, tk, std::move(m));
        EXPECT_EQ(app->notice, shown);
        EXPECT_FALSE(fs::exists(config() / "settings.toml"));  // nothing written
    }
    EXPECT_EQ(app->settings.output_dir, "/out");
    EXPECT_TRUE(app->settings.games.empty());
    EXPECT_TRUE(app->settings.library.empty());
    EXPECT_TRUE(app->bundles.output_dir.empty());
    EXPECT_EQ(library_scans, 0);
    // A path that is kept as a path (not as text) is kept as it is.
    apply_app_message(*app, tk, CacheFolder{odd});
    EXPECT_EQ(app->blob_files.cache_folders, (Paths{odd}));
}

TEST_F(DialogFixture, WithoutZenityTheNoticeSaysSo) {
    env.set("PATH", (dir / "nothing-here").string());
    open_level_dialog(*app, tk.repaint_handle());
    ASSERT_TRUE(app->notice.has_value());
    EXPECT_EQ(*app->notice, std::string(kDialogNotice) + "there is no zenity on PATH");
    EXPECT_EQ(app->dialogs.open_count(), 0u);
}

TEST_F(DialogFixture, TwoDialogsOpenAtOnceBothDeliver) {
    std::ofstream(dir / "zenity" / "hold").close();
    reply(0, "/s/a.vusk\n");
    cache_file_dialog(*app, tk.repaint_handle());
    bundle_folder_dialog(*app, tk.repaint_handle());
    EXPECT_EQ(app->dialogs.open_count(), 2u);
    pump_jobs(*app, tk);
    EXPECT_FALSE(app->blob_files.cache_file.has_value());
    std::ofstream(dir / "zenity" / "go").close();
    settle();
    EXPECT_EQ(app->blob_files.cache_file, fs::path("/s/a.vusk"));
    EXPECT_EQ(app->bundles.output_dir, "/s/a.vusk");
}

TEST_F(DialogFixture, DialogsStillOpenGoWithTheApp) {
    std::ofstream(dir / "zenity" / "hold").close();
    open_level_dialog(*app, tk.repaint_handle());
    output_folder_dialog(*app, tk.repaint_handle());
    // Their process ids, once each has recorded its words.
    std::vector<int> pids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pids.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        pids.clear();
        for (const auto& e : fs::directory_iterator(dir / "zenity"))
            if (e.path().filename().string().starts_with("args."))
                pids.push_back(std::stoi(e.path().extension().string().substr(1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(pids.size(), 2u);
    app.reset();
    for (int pid : pids) EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(pid))) << pid;
}

}  // namespace
