// The real window under Xvfb opens a written level whose still is one flat
// colour: the Level tab is headed by its title and the still's region of the
// screenshot holds that colour; the Probe tab's button shows the probe's
// lines and verdict; the first frame of a level shows every key of its
// overview whole. Skipped without Xvfb.

#include <cstdlib>

#include <fmt/format.h>

#include "zemt-app/settings.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"

namespace zemt::app::inspecttest {
namespace {

using namespace testx;

bool near(std::uint32_t rgb, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto ch = [&](int shift, std::uint8_t want) {
        return std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>(want)) <= 2;
    };
    return ch(16, r) && ch(8, g) && ch(0, b);
}

TEST(InspectWindow, ALevelWithAFlatStillShowsItsTitleItsColourAndProbes) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path level = dir / "flat.zemt";
    constexpr std::uint8_t R = 30, G = 160, B = 90;
    {
        Level l = leveltest::minimal_level();
        l.sim.meta.title = "Flat Colour Arena";
        add_stills(l, {still(ShotPreset::Thumb, flat_png(512, 288, R, G, B))});
        write_level(level, l);
        // Not a first start, and the level in the start page's recent list.
        testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        Settings s = settings_default();
        s.recent = {level.string()};
        ASSERT_TRUE(save_settings_to(home / ".config" / "zemt", s));
    }

    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_for([](const Items& i) { return i.has("button", "flat.zemt"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "flat.zemt"));
    f = w.wait_for([](const Items& i) { return i.has("heading", "Flat Colour Arena") && i.has("image", "thumb still"); });
    ASSERT_TRUE(f) << w.stderr_text();
    // The view has the level on the GPU: the cost rows stand above the picture.
    f = w.wait_for([](const Items& i) { return i.has("collapsing", "What it costs to draw"); });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_TRUE(f->has("selectable", "Level"));
    EXPECT_TRUE(f->has("weak", "thumb still \u00b7 512\u00d7288"));

    // The picture's region on screen: its centre and points inset from its
    // corners, read where the latest frame put it (the cost rows above it
    // come once the view has the level on the GPU, moving it down), and
    // only when the frames before and after the screenshot agree on it.
    bool flat = false;
    std::string seen;
    const auto same_place = [](const UiItem& a, const UiItem& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    for (int attempt = 0; attempt < 20 && !flat; ++attempt) {
        const auto before = w.items();
        const Screenshot s = w.screenshot();
        const auto after = w.items();
        const UiItem* p0 = before ? before->find("image", "thumb still") : nullptr;
        const UiItem* p1 = after ? after->find("image", "thumb still") : nullptr;
        if (!p0 || !p1 || !same_place(*p0, *p1) || p1->w < 100 || p1->h < 50) continue;
        flat = true;
        seen.clear();
        for (auto [fx, fy] : {std::pair{0.5f, 0.5f}, std::pair{0.1f, 0.1f}, std::pair{0.9f, 0.9f},
                              std::pair{0.1f, 0.9f}, std::pair{0.9f, 0.1f}}) {
            const std::uint32_t rgb =
                s.at(static_cast<int>(p1->x + p1->w * fx), static_cast<int>(p1->y + p1->h * fy));
            seen += fmt::format(" {:06x}", rgb);
            flat = flat && near(rgb, R, G, B);
        }
        if (!flat) w.wait_for([&](const Items& i) { return i.frame > after->frame; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(flat) << "the picture's region holds" << seen;

    // The Probe tab: the real worker probes the level; it has no spawns, so
    // none is stuck.
    w.click(*f->find("selectable", "Probe"));
    f = w.wait_for([](const Items& i) { return i.has("button", "Probe the spawns"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "Probe the spawns"));
    const std::string counts = level.string() + ": 0 spawns, 1 colliders, 0 batches, 1 triangles";
    f = w.wait_for([&](const Items& i) {
        return i.has("mono", counts) && i.has("mono", "  0 spawns: 0 fall, 0 start inside solid (0 of them team spawns)") &&
               i.has("text", "every spawn stands and moves");
    });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_TRUE(f->has("button", "Copy"));

    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

// The first level opened after the start: the frame the window shows once
// the level tab has its summary (a repaint draws that one frame, after the
// click's) lays out every key of the overview whole, left of its value.
TEST(InspectWindow, TheFirstFrameOfALevelShowsItsKeysWhole) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path level = dir / "keys.zemt";
    {
        Level l = leveltest::minimal_level();
        l.sim.meta.title = "Keys Arena";
        l.sim.meta.author = "someone";
        l.sim.meta.description = "a level to read the keys of";
        // A large still: its decoding keeps the summary from arriving within
        // the frames the click draws, so it comes with a repaint of its own.
        add_stills(l, {still(ShotPreset::Thumb, flat_png(3840, 2160, 10, 20, 30))});
        write_level(level, l);
        testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        Settings s = settings_default();
        s.recent = {level.string()};
        ASSERT_TRUE(save_settings_to(home / ".config" / "zemt", s));
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_idle([](const Items& i) { return i.has("button", "keys.zemt"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "keys.zemt"));
    // Every frame seen that shows the level, from the first on, until the
    // window has nothing more to draw.
    const auto cut_keys = [](const Items& i) {
        std::string cut;
        for (const char* key : {"name", "engine", "identity", "size", "author", "description", "sim", "symbols"}) {
            const UiItem* k = i.find("weak", key);
            if (!k) {
                cut += fmt::format(" {} missing;", key);
                continue;
            }
            // The value on the key's row: the first item to its right at its top.
            const UiItem* value =
                i.find_if("", [&](const UiItem& it) { return &it != k && it.y == k->y && it.x > k->x; });
            if (!value || k->x + k->w > value->x || !(k->w > 0))
                cut += fmt::format(" {} cut by {};", key, value ? value->label : "nothing");
        }
        return cut;
    };
    f = w.wait_for([&](const Items& i) {
        if (!i.has("heading", "Keys Arena")) return false;
        const std::string cut = cut_keys(i);
        EXPECT_EQ(cut, "") << "frame " << i.frame;
        return i.idle || !cut.empty();
    });
    ASSERT_TRUE(f) << w.stderr_text();
    w.close();
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
}  // namespace zemt::app::inspecttest
