// The library in the real window under Xvfb: two written levels whose stills
// are flat colours show two cards whose boxes sample those colours; a
// Ctrl-click strokes the card's edge and counts "· 1 chosen"; "Bundle…"
// opens Bundles listing the chosen level; a plain click opens the
// properties panel on the other level.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app::testx;

int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 255); }

// The colour at the middle of an item is near (r, g, b).
::testing::AssertionResult near_colour(const Screenshot& s, const UiItem& it, int r, int g, int b) {
    const std::uint32_t c = s.at(static_cast<int>(it.cx()), static_cast<int>(it.cy()));
    if (std::abs(channel(c, 16) - r) <= 12 && std::abs(channel(c, 8) - g) <= 12 && std::abs(channel(c, 0) - b) <= 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << it.label << ": " << channel(c, 16) << "," << channel(c, 8) << ","
                                         << channel(c, 0);
}

TEST(LibraryWindow, CardsPicturesChoiceBundleAndOpen) {
    platform::testutil::TempDir dir;
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    const fs::path home = dir / "home", out = dir / "out";
    fs::create_directories(out);
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        auto s = zemt::app::settings_default();
        s.output_dir = out.string();
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    using namespace zemt;
    struct Flat {
        const char* name;
        int r, g, b;
    };
    const Flat flats[] = {{"crimson", 220, 30, 40}, {"azure", 30, 90, 220}};
    for (const Flat& f : flats) {
        Level l = leveltest::minimal_level();
        l.sim.name = f.name;
        l.sim.meta.title = "";
        app::inspecttest::add_stills(
            l, {app::inspecttest::still(ShotPreset::Thumb,
                                        app::inspecttest::flat_png(512, 288, static_cast<std::uint8_t>(f.r),
                                                                   static_cast<std::uint8_t>(f.g),
                                                                   static_cast<std::uint8_t>(f.b)))});
        app::inspecttest::write_level(out / (std::string(f.name) + ".zemt"), l);
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_for([](const Items& i) {
        return i.has("card", "crimson") && i.has("card", "azure") && i.has("thumbnail", "crimson") &&
               i.has("thumbnail", "azure");
    });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    ASSERT_TRUE(f);
    const Screenshot before = w.screenshot();
    for (const Flat& fl : flats) {
        const UiItem* box = f->find("thumbnail", fl.name);
        ASSERT_TRUE(box);
        EXPECT_TRUE(near_colour(before, *box, fl.r, fl.g, fl.b));
    }
    EXPECT_TRUE(f->has("button", "\u27f3"));
    // Ctrl-click the first card: the stroke on its edge and the count.
    const UiItem crimson = *f->find("card", "crimson");
    run_x_tool(x.display(), {"xdotool", "windowfocus", "--sync", w.window_id()});
    run_x_tool(x.display(), {"xdotool", "keydown", "ctrl"});
    w.click_at(crimson.cx(), crimson.cy());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run_x_tool(x.display(), {"xdotool", "keyup", "ctrl"});
    f = w.wait_for([](const Items& i) { return i.has("chosen", "crimson") && i.has("weak", "\u00b7 1 chosen"); });
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->has("panel", "properties"));  // a Ctrl-click opens nothing
    // The pointer away over the status bar, so no hover fill: the stroke
    // differs from the plain edge.
    const UiItem status = *f->find("panel", "status");
    run_x_tool(x.display(), {"xdotool", "mousemove", "--window", w.window_id(), std::to_string(int(status.cx())),
                             std::to_string(int(status.cy()))});
    ASSERT_TRUE(w.wait_for([](const Items& i) {
        const UiItem* c = i.find("card", "crimson");
        return c && !c->hovered;
    }));
    w.settled();
    const Screenshot stroked = w.screenshot();
    // The stroke lies on the chosen card's edge: pixels around its top and
    // left edges differ from the same pixels of the other card (the choice
    // bar's button moved the cards: their places are read again).
    f = w.items();
    ASSERT_TRUE(f && f->find("card", "crimson") && f->find("card", "azure"));
    const UiItem chosen = *f->find("card", "crimson"), plain = *f->find("card", "azure");
    int top = 0, left = 0;
    for (int d = -2; d <= 3; ++d) {
        const int cx = static_cast<int>(chosen.cx());
        top += stroked.at(cx, static_cast<int>(chosen.y) + d) != stroked.at(cx, static_cast<int>(plain.y) + d);
        const int my = static_cast<int>(chosen.y + 40), py = static_cast<int>(plain.y + 40);
        left += stroked.at(static_cast<int>(chosen.x) + d, my) != stroked.at(static_cast<int>(plain.x) + d, py);
    }
    EXPECT_GT(top, 0);
    EXPECT_GT(left, 0);
    // "Bundle…" opens Bundles with the chosen level.
    f = w.wait_idle([](const Items& i) { return i.has("button", "Bundle\u2026"); });
    ASSERT_TRUE(f);
    w.click(*f->find("button", "Bundle\u2026"));
    f = w.wait_for([](const Items& i) { return i.has("header", "Bundles") && i.has("text", "crimson.zemt"); }, std::chrono::seconds(30));
    if (!f) {
        std::string seen;
        if (auto now = w.items())
            for (const UiItem& it : now->items) seen += it.kind + ":" + it.label + "\n";
        FAIL() << seen;
    }
    EXPECT_TRUE(f->has("strong", "1 levels"));
    w.key("Escape");
    ASSERT_TRUE(w.wait_for([](const Items& i) { return !i.has("header", "Bundles"); }));
    // A plain click on the other card opens it in the properties panel.
    f = w.items();
    ASSERT_TRUE(f && f->find("card", "azure"));
    w.click(*f->find("card", "azure"));
    f = w.wait_for([](const Items& i) { return i.has("panel", "properties") && i.has("open", "azure"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

// Two baked levels chosen with Ctrl-clicks, "Bundle…", a folder typed into
// the form and "Write the bundle" in the default shared mode: the real
// worker's report shows, with a row per level in its grid.
TEST(LibraryWindow, BundleTwoBakedLevelsSharedShowsTheWorkersReport) {
    auto levels = platform::testutil::baked_test_levels(2);
    if (levels.size() < 2) ZEMT_NEEDS_INSTALL("fewer than two baked levels in ZEMT_TEST_LEVELS");
    levels.resize(2);
    platform::testutil::TempDir dir;
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    const fs::path home = dir / "home", out = dir / "out", bundle = dir / "bundle";
    fs::create_directories(out);
    {
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        auto s = zemt::app::settings_default();
        s.output_dir = out.string();
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
    }
    std::vector<std::string> stems;
    for (const fs::path& l : levels) {
        fs::copy_file(l, out / l.filename());
        stems.push_back(l.stem().string());
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    // The cards of the two levels (the first of each name: the library may
    // list a level's folder beside the output folder).
    auto f = w.wait_for([&](const Items& i) { return i.has("card", stems[0]) && i.has("card", stems[1]); });
    if (!f) {
        std::string seen;
        if (auto now = w.items())
            for (const UiItem& it : now->items) seen += it.kind + ":" + it.label + "\n";
        FAIL() << seen << w.stderr_text();
    }
    ASSERT_TRUE(w.settled());
    run_x_tool(x.display(), {"xdotool", "windowfocus", "--sync", w.window_id()});
    for (std::size_t c = 0; c < stems.size(); ++c) {
        f = w.items();
        ASSERT_TRUE(f);
        const UiItem* card = f->find("card", stems[c]);
        ASSERT_TRUE(card);
        run_x_tool(x.display(), {"xdotool", "keydown", "ctrl"});
        w.click_at(card->cx(), card->cy());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        run_x_tool(x.display(), {"xdotool", "keyup", "ctrl"});
        const std::string count = "\u00b7 " + std::to_string(c + 1) + " chosen";
        if (!w.wait_for([&](const Items& i) { return i.has("weak", count); })) {
            std::string seen;
            if (auto now = w.items())
                for (const UiItem& it : now->items)
                    if (it.kind != "card-detail" && it.kind != "card-title") seen += it.kind + ":" + it.label + "\n";
            FAIL() << "[" << count << "] " << c << "\n" << seen;
        }
    }
    f = w.wait_idle([](const Items& i) { return i.has("button", "Bundle\u2026"); });
    ASSERT_TRUE(f);
    w.click(*f->find("button", "Bundle\u2026"));
    // The page lays itself out over its first frames: the field's place is
    // read from a frame drawn once the window has stopped drawing.
    f = w.wait_idle([](const Items& i) { return i.has("header", "Bundles") && i.has("edit", "a new, empty folder"); },
                    std::chrono::seconds(60));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->has("strong", "2 levels"));
    w.click(*f->find("edit", "a new, empty folder"));
    ASSERT_TRUE(w.wait_for([](const Items& i) {
        const UiItem* it = i.find("edit", "a new, empty folder");
        return it && it->hovered;
    }));
    w.type(bundle.string());
    w.key("Return");
    f = w.settled();
    ASSERT_TRUE(f && f->find("button", "Write the bundle"));
    w.click(*f->find("button", "Write the bundle"));
    f = w.wait_for([](const Items& i) { return i.has("strong", "What it wrote"); }, std::chrono::seconds(240));
    if (!f) {
        std::string seen;
        if (auto now = w.items())
            for (const UiItem& it : now->items) seen += it.kind + ":" + it.label + "\n";
        FAIL() << seen << w.stderr_text();
    }
    EXPECT_TRUE(f->find_if("text", [](const UiItem& it) { return it.label.starts_with("Shared: "); }));
    for (const std::string& stem : stems) EXPECT_TRUE(f->has("text", stem)) << stem;
    EXPECT_TRUE(fs::exists(bundle / "index.json"));
    EXPECT_TRUE(fs::exists(bundle / "shared.json"));
    for (const fs::path& l : levels) EXPECT_TRUE(fs::exists(bundle / l.filename())) << l;
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
