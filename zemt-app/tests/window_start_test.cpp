// The built zemt's window under Xvfb: the first start on a clean home, the
// start page after Escape, the library's close button kept at the next
// start, WM_DELETE_WINDOW, the arguments that open the window, no display,
// and a driver without OpenGL 4.5 (the zenity box). Skipped without Xvfb.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"

namespace fs = std::filesystem;
using zemt::app::testfiles::slurp;
using namespace zemt::app::testx;

namespace {

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

struct WindowFixture : ::testing::Test {
    std::optional<Xvfb> x;
    platform::testutil::TempDir dir;
    void SetUp() override {
        auto started = Xvfb::start();
        ZEMT_REQUIRE_XVFB(started);
        x.emplace(std::move(*started));
    }
    fs::path home() const { return dir / "home"; }
    fs::path settings_file() const { return home() / ".config" / "zemt" / "settings.toml"; }
};

bool settled(const Items& f) { return f.frame >= 2; }

// A settings file less what the first start may have written into it again
// by the time the test reads it (the games the scan found and the window's
// place, saved once each is known: on a slow machine before the test looks).
std::string without_scan_and_place(const std::string& toml) {
    std::istringstream in(toml);
    std::string line, out;
    bool in_games = false;
    while (std::getline(in, line)) {
        if (line.starts_with("[")) in_games = line.starts_with("[games");
        if (in_games || line.starts_with("window_")) continue;
        out += line + "\n";
    }
    return out;
}

const UiItem* library_close(const Items& f) {
    return f.find_if("close", [](const UiItem& it) { return it.x < 300 && it.y < 80; });
}

TEST_F(WindowFixture, FirstStartThenEscapeThenTheLibraryClosedForGood) {
    ZemtWindow w(*x, home());
    ASSERT_TRUE(w.started());
    auto f = w.wait_for([](const Items& i) { return i.has("window", "Settings"); });
    ASSERT_TRUE(f) << "no Settings window; stderr: " << w.stderr_text();
    const std::string id = w.window_id();
    ASSERT_FALSE(id.empty());

    const std::string info = run_x_tool(x->display(), {"xwininfo", "-id", id}).out;
    EXPECT_NE(info.find("Width: 1600"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 960"), std::string::npos) << info;
    const std::string props = run_x_tool(x->display(), {"xprop", "-id", id, "WM_CLASS", "WM_NORMAL_HINTS"}).out;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"zemt\", \"zemt\""), std::string::npos) << props;
    EXPECT_NE(props.find("program specified minimum size: 860 by 520"), std::string::npos) << props;
    const std::string icon = run_x_tool(x->display(), {"xprop", "-id", id, "-len", "8", "_NET_WM_ICON"}).out;
    EXPECT_NE(icon.find("Icon (256 x 256)"), std::string::npos) << icon;

    // The Settings dialog over darkened panels, the welcome text in the
    // status bar below.
    const UiItem* status = f->find("panel", "status");
    const UiItem* welcome = f->find_if("text", [](const UiItem& it) { return it.label.starts_with("Welcome. "); });
    ASSERT_TRUE(status && welcome);
    EXPECT_GE(welcome->y, status->y);
    const Screenshot dark = w.screenshot();
    ASSERT_EQ(dark.width, 1600);
    ASSERT_EQ(dark.height, 960);
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home().string());
        auto want = zemt::app::write_settings_toml(zemt::app::settings_default());
        ASSERT_TRUE(want);
        EXPECT_EQ(without_scan_and_place(slurp(settings_file())), without_scan_and_place(*want));
    }

    // Escape closes the dialog: the start page in its bar-coloured frame from
    // 32 % of the central area's height, the panels no longer darkened.
    w.key("Escape");
    f = w.wait_for([](const Items& i) { return !i.has("window", "Settings") && i.has("frame", "start page"); });
    ASSERT_TRUE(f);
    const UiItem* central = f->find("panel", "central");
    const UiItem* page = f->find("frame", "start page");
    ASSERT_TRUE(central && page);
    EXPECT_NEAR(page->y, central->y + std::round(central->h * 0.32f * 32) / 32, 0.6f);
    const UiItem* lib = f->find("panel", "library");
    ASSERT_TRUE(lib);
    const Screenshot light = w.screenshot();
    ASSERT_EQ(light.width, 1600);
    const int px = static_cast<int>(lib->x + lib->w / 2), py = static_cast<int>(lib->y + lib->h - 40);
    const auto lum = [](std::uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    EXPECT_LT(lum(dark.at(px, py)), lum(light.at(px, py))) << std::hex << dark.at(px, py) << " " << light.at(px, py);
    // The frame is the bar colour, which differs from the clear colour around it.
    const int fx = static_cast<int>(page->x + 4), fy = static_cast<int>(page->y + 4);
    EXPECT_NE(light.at(fx, fy), light.at(fx, static_cast<int>(page->y) - 8));

    // The library's close button hides it, and the next start keeps it hidden.
    const UiItem* close = library_close(*f);
    ASSERT_TRUE(close);
    w.click(*close);
    f = w.wait_for([](const Items& i) { return !i.has("header", "Library"); });
    ASSERT_TRUE(f);
    EXPECT_NE(slurp(settings_file()).find("library = false"), std::string::npos);
    w.close();
    EXPECT_EQ(w.wait_exit(), 0);

    ZemtWindow again(*x, home());
    f = again.wait_for(settled);
    ASSERT_TRUE(f) << again.stderr_text();
    EXPECT_FALSE(f->has("window", "Settings"));
    EXPECT_FALSE(f->has("header", "Library"));
    EXPECT_TRUE(f->has("button", "Library"));
    // Idle: no frame in two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t idle = again.items()->frame;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(again.items()->frame, idle);
    again.close();
    EXPECT_EQ(again.wait_exit(), 0);
}

// A click whose motion, press and release the window takes in one batch (the
// process is stopped while they are sent) still shows what it changed.
TEST_F(WindowFixture, AClickTakenInOneBatchIsDrawn) {
    ZemtWindow w(*x, home());
    ASSERT_TRUE(w.started());
    ASSERT_TRUE(w.wait_for([](const Items& i) { return i.has("window", "Settings"); })) << w.stderr_text();
    w.key("Escape");
    auto f = w.wait_for([](const Items& i) { return !i.has("window", "Settings") && i.has("header", "Library"); });
    ASSERT_TRUE(f);
    const UiItem* close = library_close(*f);
    ASSERT_TRUE(close);
    (void)w.window_id();
    ASSERT_EQ(::kill(w.pid(), SIGSTOP), 0);
    w.click(*close);
    ASSERT_EQ(::kill(w.pid(), SIGCONT), 0);
    f = w.wait_for([](const Items& i) { return !i.has("header", "Library"); }, std::chrono::seconds(30));
    ASSERT_TRUE(f) << "the click's frame was not followed by one that draws its result";
    w.close();
    EXPECT_EQ(w.wait_exit(), 0);
}

// Only a first argument of exactly --worker makes the worker; any other
// option opens the window (a plain word is a command: see the shell tests).
TEST_F(WindowFixture, ArgumentsThatOpenTheWindow) {
    const std::vector<std::vector<std::string>> cases = {{"--Worker"}, {"--worker-x"}, {"-w"}, {"--foo", "--worker"}};
    int n = 0;
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        ZemtWindow w(*x, dir / fmt::format("home{}", n++), args);
        ASSERT_TRUE(w.wait_for(settled)) << w.stderr_text();
        w.close();
        EXPECT_EQ(w.wait_exit(), 0);
    }
}

// No display: exit 1, the message on standard error and as the log's last line.
TEST_F(WindowFixture, NoDisplay) {
    ZemtWindow w(*x, home(), {}, {{"DISPLAY", ""}});
    EXPECT_EQ(w.wait_exit(), 1);
    const std::string err = w.stderr_text();
    const std::string head = "zemt could not open its window: ";
    const std::string advice =
        "\n\nIt needs a display and a graphics driver with OpenGL 4.5. Updating the graphics driver usually fixes this.";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_NE(err.find(advice), std::string::npos) << err;
    const std::string log = slurp(home() / ".local" / "state" / "zemt" / "zemt-app.log");
    EXPECT_NE(log.find(" zemt-app 0.12.0 on linux x86_64\n"), std::string::npos) << log;
    EXPECT_EQ(last_line(log), advice.substr(2)) << log;
    EXPECT_NE(log.find(" " + head), std::string::npos);
}

// A driver that offers no OpenGL 4.5: a zenity box titled "zemt"; Return
// dismisses it and the program ends with 1. zemt's start, its failure and
// the box take what the machine's load makes them, and the box takes keys
// only once it is ready, which no event tells: the box is awaited up to a
// hang stop, and Return goes again each round until the program has ended.
TEST_F(WindowFixture, NoOpenGl45ShowsTheBox) {
    if (run_x_tool(x->display(), {"zenity", "--version"}).code != 0) ZEMT_NEEDS_INSTALL("zenity (package zenity)");
    // No session bus: the box's settings stay in memory.
    ZemtWindow w(*x, home(), {}, {{"MESA_GL_VERSION_OVERRIDE", "3.3"}, {"GSETTINGS_BACKEND", "memory"}});
    ASSERT_TRUE(w.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    const auto past = [&] { return std::chrono::steady_clock::now() > deadline; };
    const auto find_box = [&] {
        const Ran r = run_x_tool(x->display(), {"xdotool", "search", "--onlyvisible", "--name", "^zemt$"});
        std::istringstream in(r.out);
        std::string first;
        std::getline(in, first);
        return first;
    };
    std::string box;
    std::optional<int> code;
    // A box left up holds zemt's standard error open (zenity has it too), and
    // the window's reader reads it to its end: a failing end closes the box.
    struct CloseTheBox {
        const std::string& display;
        const std::string& box;
        const std::optional<int>& code;
        ~CloseTheBox() {
            if (!box.empty() && !code) run_x_tool(display, {"xdotool", "windowkill", box});
        }
    } close_the_box{x->display(), box, code};
    // A program that ended shows no box any more.
    while ((box = find_box()).empty() && !past() && !w.wait_exit(std::chrono::milliseconds(25))) {
    }
    ASSERT_FALSE(box.empty()) << "no box; stderr: " << w.stderr_text();
    EXPECT_FALSE(w.wait_exit(std::chrono::milliseconds(300))) << "the program waits for the box";
    const std::string cls = run_x_tool(x->display(), {"xprop", "-id", box, "WM_CLASS"}).out;
    EXPECT_NE(cls.find("enity"), std::string::npos) << cls;
    while (!code && !past()) {
        if (const std::string now = find_box(); !now.empty()) {
            run_x_tool(x->display(), {"xdotool", "windowfocus", "--sync", now});
            run_x_tool(x->display(), {"xdotool", "key", "Return"});
        }
        code = w.wait_exit(std::chrono::seconds(5));
    }
    ASSERT_TRUE(code) << "Return did not dismiss the box; stderr: " << w.stderr_text();
    EXPECT_EQ(*code, 1);
    EXPECT_NE(w.stderr_text().find("zemt could not open its window: "), std::string::npos) << w.stderr_text();
}

}  // namespace
