// The 3D view in the real window under Xvfb, with aggressor from the baked
// test levels opened through Ctrl+O and a zenity on PATH. Poses are read
// back by Copy pose (Ctrl+Shift+C) from the clipboard:
// - View > Go to > spawn 0 puts the camera at the spawn;
// - a click on the wall ahead, then F (Frame the selection), frames the
//   target that trace_pick names in-process for that pose and pixel; with
//   pick = "colliders" the wall's collider;
// - a horizontal drag of dx points turns yaw by 0.25 dx (within the drag
//   threshold) and leaves pitch and position;
// - the wheel down over the view takes the flying speed to its floor, one
//   step a frame, as the status bar shows it; W held then moves along the
//   camera's forward direction only, short of the first surface ahead;
// - the clicked target's gold fill tints the clicked pixel (a screenshot
//   before and after the click, the pointer away from the view for the
//   first);
// - with colliders = "edges" and a filter typed in the Collision menu that
//   hides the wall's collider, the click goes through it to the next shown
//   collider, as trace_pick names it in-process for the same shown flags.
// Skipped without Xvfb or the level.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/collider_filter.hpp"
#include "zemt-app/view/highlights.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/panel.hpp"
#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-app/view/view_menus.hpp"
#include "zemt-render/scene.hpp"
#include "zemt/file.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::testx;
namespace diag = zemt::diag;
namespace render = zemt::render;

namespace {

struct Pose {
    double x = 0, y = 0, z = 0, yaw = 0, pitch = 0, fov = 0;
    std::string text;
};

std::optional<Pose> parse_pose(const std::string& s) {
    Pose p;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf%c", &p.x, &p.y, &p.z, &p.yaw, &p.pitch, &p.fov, &tail) < 6)
        return std::nullopt;
    p.text = s;
    return p;
}

// The status bar's line about the view: "x y z  yaw Y pitch P  ×F ...",
// the position in whole units.
struct StatusView {
    double x = 0, y = 0, z = 0, yaw = 0, pitch = 0, factor = 0;
};
std::optional<StatusView> status_view(const Items& items) {
    const UiItem* line = items.find_if("text", [](const UiItem& i) {
        return i.label.find("  yaw ") != std::string::npos && i.label.find(" pitch ") != std::string::npos;
    });
    if (!line) return std::nullopt;
    StatusView v;
    int used = 0;
    if (std::sscanf(line->label.c_str(), "%lf %lf %lf  yaw %lf pitch %lf%n", &v.x, &v.y, &v.z, &v.yaw, &v.pitch,
                    &used) < 5)
        return std::nullopt;
    const std::string_view times = "  \u00d7";
    const std::string_view rest = std::string_view(line->label).substr(static_cast<std::size_t>(used));
    if (!rest.starts_with(times) || std::sscanf(std::string(rest.substr(times.size())).c_str(), "%lf", &v.factor) != 1)
        return std::nullopt;
    return v;
}

double yaw_diff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// In-process: the level's index and findings, as the window builds them.
struct Reference {
    view::LevelIndex index;
    diag::Findings findings;
    std::vector<std::uint8_t> visibility;
};

class ViewWindow {
public:
    ViewWindow(const Xvfb& x, const fs::path& dir, const fs::path& level, PickMode pick)
        : ViewWindow(x, dir, level, [&] {
              DebugView v;
              v.pick = pick;
              return v;
          }()) {}
    ViewWindow(const Xvfb& x, const fs::path& dir, const fs::path& level, const DebugView& view) : x_(x) {
        const fs::path config = dir / "config";
        Settings s = settings_default();
        s.output_dir = (dir / "out").string();
        s.ui.library = false;
        s.ui.view = view;
        EXPECT_TRUE(save_settings_to(config / "zemt", s));
        fs::create_directories(dir / "bin");
        {
            std::ofstream f(dir / "bin" / "zenity");
            f << "#!/bin/sh\nprintf '%s\\n' '" << level.string() << "'\n";
        }
        fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        w_.emplace(x, dir / "home", std::vector<std::string>{},
                   std::vector<std::pair<std::string, std::string>>{
                       {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                       {"XDG_CONFIG_HOME", config.string()}});
    }
    ZemtWindow& w() { return *w_; }

    // Opens the level and waits until it is drawn, indexed and checked.
    std::optional<Items> open_level() {
        if (!w_->wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); })) return {};
        w_->key("ctrl+o");
        return w_->wait_for(
            [](const Items& i) {
                return i.has("viewport", "viewport") && !i.has("text", view::kIndexingLevel) &&
                       !i.has("text", view::kRunningChecks) && !i.has("text", view::kPuttingOnGpu);
            },
            std::chrono::seconds(240));
    }
    // Copy pose, read back; waits for a text other than `unlike`.
    std::optional<Pose> pose(const std::string& unlike = "") {
        for (int i = 0; i < 200; ++i) {
            if (i % 20 == 0) w_->key("ctrl+shift+c");
            std::string text = w_->clipboard();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (auto p = parse_pose(text); p && text != unlike) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    // View > Go to > spawn 0, then the pose once the camera is at rest.
    std::optional<Pose> go_to_spawn0() { return go_to("spawn 0"); }
    std::optional<Pose> go_to(const std::string& place) {
        w_->click(*w_->items()->find("menu", "View"));
        auto f = w_->wait_for([](const Items& i) { return i.has("menu", "Go to"); });
        if (!f || !f->find("menu", "Go to")->enabled) return std::nullopt;
        const UiItem go = *f->find("menu", "Go to");
        move_to(static_cast<int>(go.cx()), static_cast<int>(go.cy()));
        f = w_->wait_for([&](const Items& i) { return i.has("menuitem", place); });
        if (!f) return std::nullopt;
        const std::string unlike = w_->clipboard();
        w_->click(*f->find("menuitem", place));
        if (!w_->wait_for([&](const Items& i) { return !i.has("menuitem", place); })) return std::nullopt;
        settle();
        return pose(unlike);
    }
    // The pointer on the status bar, away from the view: nothing hovered.
    void pointer_away() {
        const auto f = w_->items();
        const UiItem* status = f ? f->find("panel", "status") : nullptr;
        if (status) move_to(static_cast<int>(status->cx()), static_cast<int>(status->cy()));
    }
    void move_to(int px, int py) {
        run_x_tool(x_.display(), {"xdotool", "mousemove", "--window", w_->window_id(), std::to_string(px),
                                  std::to_string(py)});
    }
    void x_tool(std::vector<std::string> argv) { run_x_tool(x_.display(), argv); }
    // Waits until the window has drawn a frame after `frame`.
    std::uint64_t frame_after(std::uint64_t frame) {
        auto f = w_->wait_for([&](const Items& i) { return i.frame > frame; }, std::chrono::seconds(30));
        return f ? f->frame : frame;
    }
    // Waits until the window has stopped drawing (the camera at rest).
    void settle() { w_->settled(); }

private:
    const Xvfb& x_;
    std::optional<ZemtWindow> w_;
};

// The view's transform for a pose read back by Copy pose.
view::ViewTransform transform_of(const Pose& p, const UiItem& vp, render::Camera& cam) {
    cam.pos = {p.x, p.y, p.z};
    cam.yaw = p.yaw;
    cam.pitch = p.pitch;
    cam.fov_x = p.fov;
    view::ViewTransform t;
    t.view_proj = cam.view_proj(double(vp.w) / std::max(double(vp.h), 1.0));
    t.inverse = render::mat4_inverse(t.view_proj);
    t.rect = {vp.x, vp.y, vp.x + vp.w, vp.y + vp.h};
    t.eye = {static_cast<float>(cam.pos[0]), static_cast<float>(cam.pos[1]), static_cast<float>(cam.pos[2])};
    return t;
}

int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The selection's gold over `before` at coverage `alpha`, as the blend makes it.
std::array<double, 3> gold_over(std::uint32_t before, float alpha) {
    const render::Rgba& g = view::kSelectionColour;
    std::array<double, 3> out{};
    for (int k = 0; k < 3; ++k)
        out[k] = channel(before, 16 - 8 * k) * (1.0 - alpha) + 255.0 * g[k] * alpha;
    return out;
}

struct PickCase {
    const char* name;
    PickMode pick;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << "pick " << c.name; }

class ViewWindowTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(ViewWindowTest, GoToClickFrameDragAndFly) {
    const char* levels = std::getenv("ZEMT_TEST_LEVELS");
    const fs::path level = fs::path(levels ? levels : "") / "aggressor.zemt";
    if (!levels || !fs::is_regular_file(level)) ZEMT_NEEDS_INSTALL("no aggressor.zemt in ZEMT_TEST_LEVELS");
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;

    // The reference index, built while the window loads.
    auto file = zemt::LevelFile::open(level);
    ASSERT_TRUE(file) << file.error().to_string();
    ViewWindow vw(x, dir.path(), level, GetParam().pick);
    ZemtWindow& w = vw.w();
    ASSERT_TRUE(w.started());
    auto ix = view::index_level(level, *file);
    ASSERT_TRUE(ix) << ix.error().to_string();
    Reference ref{std::move(*ix), {}, {}};
    ref.findings = view::checks_job(ref.index);
    ref.visibility.assign(ref.index.diag.colliders.size(), 1);

    auto f = vw.open_level();
    ASSERT_TRUE(f) << "the level was not shown: " << w.stderr_text();
    const UiItem vp = *f->find("viewport", "viewport");
    ASSERT_GT(vp.w, 100);
    ASSERT_GT(vp.h, 100);

    // View > Go to > spawn 0.
    const auto p0 = vw.go_to_spawn0();
    ASSERT_TRUE(p0) << "Go to > spawn 0 did not move the camera";
    EXPECT_EQ(p0->pitch, 0);
    EXPECT_EQ(p0->fov, 100);

    // A click on what lies ahead, then F until the camera is framed.
    const int cx = static_cast<int>(vp.x + vp.w / 2), cy = static_cast<int>(vp.y + vp.h / 2);
    render::Camera cam;
    const view::ViewTransform t = transform_of(*p0, vp, cam);
    const view::Ray ray = view::pointer_ray(t, static_cast<float>(cx), static_cast<float>(cy));
    DebugView options;
    options.pick = GetParam().pick;
    const auto hit =
        view::trace_pick(ref.index, options, ref.visibility, &ref.findings, ray.origin, ray.dir, false);
    ASSERT_TRUE(hit) << "nothing ahead of spawn 0";
    if (GetParam().pick == PickMode::Colliders) {
        EXPECT_EQ(hit->target.tag(), view::target_tag::kCollider) << view::target_short_name(hit->target);
    }
    render::Camera framed = cam;
    ASSERT_TRUE(view::frame_selection(framed, ref.index, &ref.findings, {hit->target}));

    // The clicked pixel before the click, nothing hovered, and after it: the
    // gold fill of the target over it (a collider's faces at 0.18, a
    // surface's clicked triangle at 0.45; markers are outlined only).
    vw.pointer_away();
    vw.settle();
    const Screenshot before = w.screenshot();
    const std::uint64_t unclicked = w.items()->frame;
    w.click_at(static_cast<float>(cx), static_cast<float>(cy));
    ASSERT_TRUE(w.wait_for([&](const Items& i) { return i.frame > unclicked; }));
    vw.settle();
    const Screenshot after = w.screenshot();
    std::optional<float> alpha;
    if (hit->target.tag() == view::target_tag::kCollider) alpha = 0.18f;
    if (hit->target.tag() == view::target_tag::kSurface && hit->triangle) alpha = 0.45f;
    if (GetParam().pick == PickMode::Colliders) {
        ASSERT_TRUE(alpha);
    }
    if (alpha) {
        const std::uint32_t b = before.at(cx, cy), a = after.at(cx, cy);
        const auto want = gold_over(b, *alpha);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(channel(a, 16 - 8 * k), want[k], 3.0)
                << "channel " << k << " at the clicked pixel: " << std::hex << b << " -> " << a << std::dec
                << ", " << view::target_short_name(hit->target);
        // Gold: red up from blue by more than before.
        EXPECT_GT(channel(a, 16) - channel(a, 0), channel(b, 16) - channel(b, 0));
    }
    std::optional<Pose> p1;
    for (int i = 0; i < 20 && !p1; ++i) {
        w.key("f");
        vw.settle();
        w.key("ctrl+shift+c");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto p = parse_pose(w.clipboard());
        if (p && p->text != p0->text) p1 = p;
    }
    ASSERT_TRUE(p1) << "F framed nothing after the click on " << view::target_short_name(hit->target);
    EXPECT_NEAR(p1->x, framed.pos[0], 0.1) << view::target_short_name(hit->target);
    EXPECT_NEAR(p1->y, framed.pos[1], 0.1);
    EXPECT_NEAR(p1->z, framed.pos[2], 0.1);
    EXPECT_EQ(p1->yaw, p0->yaw);
    EXPECT_EQ(p1->pitch, p0->pitch);

    // A drag of 80 points to the right, in steps the window draws one by one.
    // ImGui reads the pointer once a frame, so the first step waits for a
    // frame that has taken the press: a press and a move taken in one frame
    // would start the drag at the moved pointer and lose the move's points.
    // It starts half its length left of the click. The pointer is still
    // where it clicked, and a move to where it already is makes no event, so
    // no frame would come to wait for. Of the frames a move makes (two at
    // least), the second after the one last written began after the move.
    constexpr int kDx = 80;
    const int x0 = cx - kDx / 2;
    std::uint64_t frame = w.items()->frame;
    vw.move_to(x0, cy);
    frame = vw.frame_after(frame + 1);
    const std::uint64_t presses = w.items()->presses;
    vw.x_tool({"xdotool", "mousedown", "1"});
    if (const auto down = w.wait_for([&](const Items& i) { return i.presses > presses; }, std::chrono::seconds(30)))
        frame = down->frame;
    // Each step waits for a frame begun after the move: the frame being drawn
    // when the move lands may have read the pointer before it, and a release
    // sent after that frame alone would drop the last step's points.
    for (int step = 1; step <= kDx / 10; ++step) {
        vw.move_to(x0 + step * 10, cy);
        const auto drawn = w.items();
        frame = vw.frame_after(std::max(frame, drawn ? drawn->frame : frame) + 1);
    }
    vw.x_tool({"xdotool", "mouseup", "1"});
    vw.frame_after(frame);
    vw.settle();
    const auto p2 = vw.pose(p1->text);
    ASSERT_TRUE(p2);
    const double threshold = 6;  // ImGui's drag threshold in points
    EXPECT_NEAR(yaw_diff(p2->yaw, p1->yaw), -0.25 * kDx, 0.25 * threshold + 0.01) << p1->text << " -> " << p2->text;
    EXPECT_EQ(p2->pitch, p1->pitch);
    EXPECT_EQ(p2->x, p1->x);
    EXPECT_EQ(p2->y, p1->y);
    EXPECT_EQ(p2->z, p1->z);

    // W held, then released; the glide ends at rest, along the forward
    // direction only and short of the first surface ahead. The fly motion
    // integrates the frames' real times, so how far W goes depends on the
    // load; a camera flown out through the wall would draw the level from
    // outside, where a software renderer's frames take minutes. Two things
    // keep the flight short, whatever the frame times:
    // - the wheel first takes the flying speed to its floor, 0.125: 87.5
    //   units a second, and a glide of at most 87.5 / 14 = 6.25 units;
    // - W is held for a set time by one xdotool run, so the test's own
    //   delays never lengthen it: a hold of h seconds flies at most
    //   87.5 × (h + 0.1) + 6.25 units (the first frame's step may take in up
    //   to 0.1 s from before the press). A hold no frame saw (both events
    //   taken in one frame) flies nothing and is made again, longer.
    const double yaw = p2->yaw * M_PI / 180, pitch = p2->pitch * M_PI / 180;
    const double fwd[3] = {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    const auto along_of = [&](double x, double y, double z) {
        return (x - p2->x) * fwd[0] + (y - p2->y) * fwd[1] + (z - p2->z) * fwd[2];
    };
    // The free way ahead: the nearest surface on the forward ray (the eye may
    // be inside a collider: F frames from outside the target's box).
    DebugView surfaces;
    surfaces.pick = PickMode::Surfaces;
    const auto ahead = view::trace_pick(
        ref.index, surfaces, ref.visibility, nullptr,
        {static_cast<float>(p2->x), static_cast<float>(p2->y), static_cast<float>(p2->z)},
        {static_cast<float>(fwd[0]), static_cast<float>(fwd[1]), static_cast<float>(fwd[2])}, false);
    ASSERT_TRUE(ahead && ahead->target.tag() == view::target_tag::kSurface) << "no surface ahead of " << p2->text;
    const double free_way = ahead->distance;
    // The farthest the holds below can fly: short of 8 before the last one,
    // which flies 87.5 × (0.5 + 0.1) + 6.25 at most; 66.75 in all.
    ASSERT_GT(free_way, 67.0) << "the surface ahead of " << p2->text << " is too near for the flight";

    // Ten notches down, one a frame: the factor falls by 1.25 a notch and
    // stops at 0.125, shown as "×0.12" (0.8^10, 0.107, would show as "×0.11").
    // The status bar shows the factor of the frame before, which the second
    // frame the window draws for an input has.
    const auto shows = [](double factor) { return std::stod(fmt::format("{:.2f}", factor)); };
    double factor = 1.0;
    {
        const auto shown = status_view(*w.items());
        ASSERT_TRUE(shown) << "no view line in the status bar";
        EXPECT_EQ(shown->factor, shows(factor));
    }
    for (int notch = 1; notch <= 10; ++notch) {
        factor = std::max(factor / 1.25, view::kMinSpeed);
        vw.x_tool({"xdotool", "click", "5"});
        const auto stepped = w.wait_idle([&](const Items& i) {
            const auto s = status_view(i);
            return s && s->factor == shows(factor);
        });
        ASSERT_TRUE(stepped) << "notch " << notch << ": the status bar does not show the factor " << factor;
    }

    // Holds of 0.2 s, then longer up to 0.5 s, until the camera has come
    // 7 units ahead as the status bar shows it (whole units there, so 0.87
    // at most off along any direction: 6 flown at least). The key events
    // make two frames at least; the window's rest after them is read.
    w.key("ctrl+shift+c");  // the keyboard focus on the window
    double shown_along = 0;
    for (int hold = 0; hold < 12 && shown_along < 7.0; ++hold) {
        const std::uint64_t sent = w.items()->frame;
        vw.x_tool({"xdotool", "keydown", "w", "sleep", fmt::format("{:.1f}", std::min(0.2 + 0.1 * hold, 0.5)),
                   "keyup", "w"});
        const auto rest = w.wait_idle([&](const Items& i) { return i.frame > sent + 1 && status_view(i); });
        ASSERT_TRUE(rest) << "the window did not come to rest after W";
        const auto s = status_view(*rest);
        shown_along = along_of(s->x, s->y, s->z);
    }
    ASSERT_GE(shown_along, 7.0) << "W held did not move the camera from " << p2->text;
    // After the flight the status bar carries the frame's figures: a rate
    // and a time that agree, and the draw calls and triangles of the level
    // drawn (not "0 draws 0 tris").
    {
        const auto rest = w.items();
        ASSERT_TRUE(rest);
        const UiItem* line = rest->find_if("text", [](const UiItem& i) { return i.label.find(" fps ") != std::string::npos; });
        ASSERT_TRUE(line) << "no frame figures in the status bar";
        const std::string_view text = line->label;
        const auto times = text.find("  \u00d7");
        ASSERT_NE(times, std::string_view::npos) << text;
        double factor = 0, fps = 0, ms = 0, tris = 0;
        unsigned long long draws = 0;
        char unit[8] = {};
        ASSERT_EQ(std::sscanf(std::string(text.substr(times + 4)).c_str(), "%lf  %lf fps %lf ms  %llu draws %lf%7s",
                              &factor, &fps, &ms, &draws, &tris, unit),
                  6)
            << text;
        EXPECT_GT(ms, 0.0) << text;
        EXPECT_NEAR(fps, 1000.0 / ms, 1.0 + 0.01 * fps) << text;
        EXPECT_GT(draws, 0u) << text;
        EXPECT_GT(tris, 0.0) << text;
        EXPECT_TRUE(std::string_view(unit) == "tris" || std::string_view(unit) == "k" || unit[0] == 'k' ||
                    unit[0] == 'M')
            << text;
    }
    vw.settle();
    const auto p3 = vw.pose(p2->text);
    ASSERT_TRUE(p3);
    EXPECT_EQ(p3->yaw, p2->yaw);
    EXPECT_EQ(p3->pitch, p2->pitch);
    const double d[3] = {p3->x - p2->x, p3->y - p2->y, p3->z - p2->z};
    const double along = along_of(p3->x, p3->y, p3->z);
    double off = 0;
    for (int i = 0; i < 3; ++i) off += (d[i] - along * fwd[i]) * (d[i] - along * fwd[i]);
    EXPECT_GT(along, 5.0) << p2->text << " -> " << p3->text;
    EXPECT_LT(along, free_way) << p2->text << " -> " << p3->text << ": flown through the wall";
    EXPECT_LT(std::sqrt(off), 0.2) << p2->text << " -> " << p3->text;

    w.key("ctrl+q");
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

// A click through a hidden collider: colliders drawn as edges, the pick on
// colliders, and a filter (typed in the Collision menu) that hides the
// collider the click would take without it.
TEST(ViewWindowFilter, AHiddenWallLetsTheClickThroughToTheNextCollider) {
    const char* levels = std::getenv("ZEMT_TEST_LEVELS");
    const fs::path level = fs::path(levels ? levels : "") / "aggressor.zemt";
    if (!levels || !fs::is_regular_file(level)) ZEMT_NEEDS_INSTALL("no aggressor.zemt in ZEMT_TEST_LEVELS");
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;

    DebugView options;
    options.colliders = CollisionMode::Edges;
    options.pick = PickMode::Colliders;
    auto file = zemt::LevelFile::open(level);
    ASSERT_TRUE(file) << file.error().to_string();
    ViewWindow vw(x, dir.path(), level, options);
    ZemtWindow& w = vw.w();
    ASSERT_TRUE(w.started());
    auto ix = view::index_level(level, *file);
    ASSERT_TRUE(ix) << ix.error().to_string();
    const view::LevelIndex& index = *ix;
    const diag::Findings findings = view::checks_job(index);

    auto prepared = render::prepare_scene(render::GpuCaps{}, *file);
    ASSERT_TRUE(prepared) << prepared.error().to_string();
    const auto places = view::goto_targets(prepared->facts.camera_poses, prepared->facts.spawn_points);

    auto f = vw.open_level();
    ASSERT_TRUE(f) << "the level was not shown: " << w.stderr_text();
    const UiItem vp = *f->find("viewport", "viewport");

    // In-process: a place, a pixel and a filter word whose negation hides
    // the collider under that pixel while the pick goes on to a shown one
    // behind it (through at most seven hidden traces, so a thin collider).
    const std::vector<std::uint8_t> all(index.diag.colliders.size(), 1);
    std::map<std::string, std::vector<std::uint8_t>> flags_of;
    const auto flags_for = [&](const std::string& filter) -> const std::vector<std::uint8_t>& {
        auto it = flags_of.find(filter);
        if (it == flags_of.end()) {
            DebugView o = options;
            o.filter = filter;
            it = flags_of.emplace(filter, view::collider_shown_flags(o, {}, view::filter_words(filter), index)).first;
        }
        return it->second;
    };
    struct Choice {
        std::string place;
        int px = 0, py = 0;
        std::string filter;
        std::uint32_t hidden = 0, reached = 0;
    };
    // The filter words: each word of the colliders' search texts, negated.
    // A trace passes one hidden collider whole, so any wall with a shown
    // collider behind it (within eight hidden ones) will do.
    std::set<std::string> words;
    for (std::uint32_t c = 0; c < index.diag.colliders.size(); ++c)
        for (std::string& word : view::filter_words(view::collider_search_text(index, c))) words.insert("-" + word);
    const auto search = [&](const std::string& place, const view::ViewTransform& t) -> std::optional<Choice> {
        for (int row = 4; row <= 20; ++row)
            for (int col = 1; col <= 23; ++col) {
                const int px = static_cast<int>(vp.x + vp.w * col / 24), py = static_cast<int>(vp.y + vp.h * row / 24);
                const view::Ray ray = view::pointer_ray(t, static_cast<float>(px), static_cast<float>(py));
                const auto plain = view::trace_pick(index, options, all, &findings, ray.origin, ray.dir, false);
                if (!plain || plain->target.tag() != view::target_tag::kCollider) continue;
                const std::uint32_t wall = plain->target.index();
                for (const std::string& filter : words) {
                    const auto& flags = flags_for(filter);
                    if (flags[wall] != 0 || view::colliders_shown(flags) == 0) continue;
                    const auto through = view::trace_pick(index, options, flags, &findings, ray.origin, ray.dir, false);
                    if (!through || through->target.tag() != view::target_tag::kCollider) continue;
                    const std::uint32_t next = through->target.index();
                    if (next == wall || flags[next] != 1 || !(through->distance > plain->distance)) continue;
                    return Choice{place, px, py, filter, wall, next};
                }
            }
        return std::nullopt;
    };
    std::optional<Choice> choice;
    for (const view::GotoTarget& g : places) {
        render::Camera at;
        Pose p{g.x, g.y, g.z, g.yaw, g.pitch, g.fov, {}};
        if ((choice = search(g.name, transform_of(p, vp, at)))) break;
    }
    ASSERT_TRUE(choice) << "no place and pixel of the view has a hidden collider with a shown one behind it";
    // There, as Copy pose gives it: the same choice for the pose the window has.
    const auto p0 = vw.go_to(choice->place);
    ASSERT_TRUE(p0) << "Go to > " << choice->place << " did not move the camera";
    render::Camera cam;
    const view::ViewTransform t = transform_of(*p0, vp, cam);
    {
        const auto again = search(choice->place, t);
        ASSERT_TRUE(again) << p0->text;
        choice = again;
    }
    const auto& flags = flags_for(choice->filter);
    SCOPED_TRACE(fmt::format("{} at {} {}: {} hides collider {} before collider {}", choice->place, choice->px,
                             choice->py, choice->filter, choice->hidden, choice->reached));
    render::Camera framed = cam;
    ASSERT_TRUE(view::frame_selection(framed, index, &findings, {view::Target(view::target_tag::kCollider, choice->reached)}));
    render::Camera wall_framed = cam;
    ASSERT_TRUE(view::frame_selection(wall_framed, index, &findings, {view::Target(view::target_tag::kCollider, choice->hidden)}));

    // The filter, typed in the Collision menu; the menu counts the shown colliders.
    // The field is clicked where the settled menu shows it, and typed into
    // once that click is drawn: a key the window takes before the field
    // takes text is a shortcut, and a filter's "c"s would switch the
    // colliders' drawing (edges, both, off); drawn off, they no longer hide
    // anything from the pick, while the menu's count stays the filter's.
    w.click(*f->find("menu", "Collision"));
    f = w.wait_idle([](const Items& i) { return i.has("input", "filter"); });
    ASSERT_TRUE(f) << "the Collision menu did not open";
    w.click(*f->find("input", "filter"));
    ASSERT_TRUE(w.wait_idle([](const Items& i) { return i.has("input", "filter"); }));
    w.type(choice->filter);
    const std::string count = fmt::format("{} of {} colliders", view::colliders_shown(flags), flags.size());
    f = w.wait_for([&](const Items& i) { return i.has("text", count); });
    ASSERT_TRUE(f) << "the menu does not show \"" << count << "\" for " << choice->filter;
    // The typed keys went to the field alone: the colliders are still drawn.
    EXPECT_FALSE(f->has("weak", view::kCollisionNotDrawn)) << "typing " << choice->filter;
    // A click outside closes the menu; the filter stays.
    vw.pointer_away();
    const auto away = w.items();
    ASSERT_TRUE(away);
    w.click(*away->find("panel", "status"));
    ASSERT_TRUE(w.wait_for([](const Items& i) { return !i.has("input", "filter"); }));
    vw.settle();

    // The click goes through the hidden wall; F frames what it took.
    w.click_at(static_cast<float>(choice->px), static_cast<float>(choice->py));
    std::optional<Pose> p1;
    for (int i = 0; i < 20 && !p1; ++i) {
        w.key("f");
        vw.settle();
        w.key("ctrl+shift+c");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto p = parse_pose(w.clipboard());
        if (p && p->text != p0->text) p1 = p;
    }
    ASSERT_TRUE(p1) << "F framed nothing after the click through " << choice->filter;
    EXPECT_NEAR(p1->x, framed.pos[0], 0.1) << "collider " << choice->reached << " behind " << choice->hidden;
    EXPECT_NEAR(p1->y, framed.pos[1], 0.1);
    EXPECT_NEAR(p1->z, framed.pos[2], 0.1);
    const double off_wall = std::abs(p1->x - wall_framed.pos[0]) + std::abs(p1->y - wall_framed.pos[1]) +
                            std::abs(p1->z - wall_framed.pos[2]);
    if (std::abs(framed.pos[0] - wall_framed.pos[0]) + std::abs(framed.pos[1] - wall_framed.pos[1]) +
            std::abs(framed.pos[2] - wall_framed.pos[2]) > 1.0) {
        EXPECT_GT(off_wall, 0.5) << "the hidden collider was picked";
    }

    w.key("ctrl+q");
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Picks, ViewWindowTest,
                         ::testing::Values(PickCase{"auto", PickMode::Auto}, PickCase{"colliders", PickMode::Colliders}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
