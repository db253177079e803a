// The view's controls in the headless harness, clicked by their labels: the
// toolbar's menus and combo boxes on the view options, the selection menu of
// a right click and the camera menu, the frame-time corner, and the view
// settings written a little over a second after the last change.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/view/panel.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-app/view/view_dump.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testui::UiHarness;

struct ViewControls : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    std::shared_ptr<platform::Channel<std::shared_ptr<ViewUpload>>> upload;
    std::shared_ptr<platform::Channel<ViewIndexMessage>> index;
    fs::path level;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        hooks.show_view = [](App& a, Toolkit& tk) { show_view(a, tk); };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();  // the first run's Settings window
        app->settings.ui.library = false;
        app->settings.ui.properties = false;
    }
    // Opens the level in the view through channels the test feeds, and
    // frames until its index and checks are there.
    void open(const Level& l, bool with_index = true) {
        level = dir.path() / "level.zemt";
        ASSERT_TRUE(write_level_file(level, l));
        ViewState& v = app->view;
        v.level_path = level;
        v.load_error.reset();
        upload = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
        index = std::make_shared<platform::Channel<ViewIndexMessage>>(0);
        v.load_rx.emplace(upload);
        v.index_rx.emplace(index);
        auto file = LevelFile::open(level);
        ASSERT_TRUE(file);
        auto prepared = render::prepare_scene(render::GpuCaps{}, *file);
        ASSERT_TRUE(prepared) << prepared.error().to_string();
        auto m = std::make_shared<ViewUpload>();
        m->prepared.emplace(std::move(*prepared));
        ASSERT_TRUE(upload->send(std::move(m)));
        ui.frame(*app);
        ASSERT_TRUE(app->view.loaded);
        if (!with_index) return;
        auto ix = index_level(level, *file);
        ASSERT_TRUE(ix);
        ViewIndexMessage im;
        im.index = std::make_shared<const LevelIndex>(std::move(*ix));
        ASSERT_TRUE(index->send(std::move(im)));
        const auto end = std::chrono::steady_clock::now() + 60s;
        ui.frame(*app);
        while (app->view.checks_rx && std::chrono::steady_clock::now() < end) {
            ui.frame(*app);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(app->view.index);
        ASSERT_FALSE(app->view.checks_rx);
    }
    DebugView& options() { return app->view.options; }
    bool shows(std::string_view kind, std::string_view label) const { return ui.find(kind, label) != nullptr; }
    bool enabled(std::string_view kind, std::string_view label) const {
        const ui::Item* it = ui.find(kind, label);
        return it && it->enabled;
    }
    // A click somewhere else: every open menu closes.
    void close_menus() {
        const ui::Item* vp = ui.find("viewport", "viewport");
        ASSERT_TRUE(vp);
        app->view.fly.pitch = 89;  // into the sky: the click picks nothing
        ui.click_at(*app, {vp->rect.Max.x - 30, vp->rect.Max.y - 30});
        ui.frame(*app);
    }
    // A right click on the viewport (press in one frame, release in the
    // next), looking into the sky so that the pick keeps the selection.
    void right_click() {
        const ui::Item* vp = ui.find("viewport", "viewport");
        ASSERT_TRUE(vp);
        app->view.fly.pitch = 89;
        ui.move_mouse({vp->rect.GetCenter().x, vp->rect.Max.y - 60});
        ui.frame(*app);
        ImGui::GetIO().MouseDown[1] = true;
        ui.frame(*app);
        ImGui::GetIO().MouseDown[1] = false;
        ui.frame(*app);
        ui.frame(*app);
    }
    // A combo's list appears positioned in the frame after the click.
    bool open_combo(std::string_view id) {
        if (!ui.click(*app, id, "combo")) return false;
        ui.frame(*app);
        return true;
    }
    std::string clipboard() const {
        const char* t = ImGui::GetClipboardText();
        return t ? t : "";
    }
};

Level level_with_colliders(int n) {
    Level l = testing::small_level();
    l.sim.colliders.clear();
    for (int i = 0; i < n; ++i) {
        const float x = -200.0f + 64.0f * static_cast<float>(i);
        l.sim.colliders.push_back(testing::box_brush({x, 0, -20}, {x + 32, 32, 20}));
    }
    return l;
}

// Control, field, before and after, through the toolbar's menus.
TEST_F(ViewControls, EachControlEditsItsOneField) {
    open(testing::small_level());
    struct Case {
        const char* menu;
        const char* kind;
        const char* label;
        std::function<void(DebugView&)> before;
        std::function<void(const DebugView&)> after;
    };
    const Case cases[] = {
        {"Markers", "check", "Spawns", [](DebugView& o) { o.show.bits = 0x80401; },
         [](const DebugView& o) { EXPECT_EQ(o.show.bits, 0x80400u); }},
        {"Markers", "check", "Problems", [](DebugView& o) { o.show.bits = 0x80000; },
         [](const DebugView& o) { EXPECT_EQ(o.show.bits, 0xA0000u); }},
        {"Markers", "check", "Lights", [](DebugView& o) { o.show.bits = 0xFFF80001; },
         [](const DebugView& o) { EXPECT_EQ(o.show.bits, 0xFFF80801u); }},
        {"Markers", "check", "Bounds and kill height", [](DebugView& o) { o.show.bits = 0x40001; },
         [](const DebugView& o) { EXPECT_EQ(o.show.bits, 0x1u); }},
        {"Markers", "check", "Names beside markers", [](DebugView& o) { o.labels = true; },
         [](const DebugView& o) { EXPECT_FALSE(o.labels); }},
        {"Markers", "check", "Frame time in the corner", [](DebugView& o) { o.hud = false; },
         [](const DebugView& o) { EXPECT_TRUE(o.hud); }},
        {"Draw", "check", "Surfaces", [](DebugView& o) { o.surfaces = true; },
         [](const DebugView& o) { EXPECT_FALSE(o.surfaces); }},
        {"Draw", "check", "Props", [](DebugView& o) { o.props = true; },
         [](const DebugView& o) { EXPECT_FALSE(o.props); }},
        {"Draw", "check", "Blended surfaces", [](DebugView& o) { o.translucent = false; },
         [](const DebugView& o) { EXPECT_TRUE(o.translucent); }},
        {"Draw", "check", "Sky", [](DebugView& o) { o.sky = true; }, [](const DebugView& o) { EXPECT_FALSE(o.sky); }},
        // No GPU here: "Wireframe" is greyed and a stored true stays true.
        {"Draw", "check", "Wireframe", [](DebugView& o) { o.wire = true; },
         [](const DebugView& o) { EXPECT_TRUE(o.wire); }},
        {"Collision", "selectable", "Edges", [](DebugView& o) { o.colliders = CollisionMode::Off; },
         [](const DebugView& o) { EXPECT_EQ(o.colliders, CollisionMode::Edges); }},
        {"Collision", "selectable", "Edges and solids", [](DebugView& o) { o.colliders = CollisionMode::Edges; },
         [](const DebugView& o) { EXPECT_EQ(o.colliders, CollisionMode::Both); }},
        {"Collision", "selectable", "Off", [](DebugView& o) { o.colliders = CollisionMode::Solids; },
         [](const DebugView& o) { EXPECT_EQ(o.colliders, CollisionMode::Off); }},
        {"Collision", "check", "X-ray: see through the level",
         [](DebugView& o) {
             o.colliders = CollisionMode::Edges;
             o.xray = false;
         },
         [](const DebugView& o) { EXPECT_TRUE(o.xray); }},
        {"Collision", "check", "X-ray: see through the level",
         [](DebugView& o) {
             o.colliders = CollisionMode::Off;
             o.xray = false;
         },
         [](const DebugView& o) { EXPECT_FALSE(o.xray) << "greyed while collision is Off"; }},
        {"Collision", "check", "Leave out sky",
         [](DebugView& o) {
             o.colliders = CollisionMode::Solids;
             o.hide_sky = true;
         },
         [](const DebugView& o) { EXPECT_FALSE(o.hide_sky); }},
        {"Collision", "check", "Only the selected",
         [](DebugView& o) {
             o.colliders = CollisionMode::Both;
             o.isolate = false;
         },
         [](const DebugView& o) { EXPECT_TRUE(o.isolate); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " / " + c.label);
        c.before(options());
        DebugView expected_rest = options();
        ui.frame(*app);
        ASSERT_TRUE(ui.click(*app, c.menu, "menu")) << ui.dump();
        ASSERT_TRUE(ui.click(*app, c.label, c.kind)) << ui.dump();
        c.after(options());
        close_menus();
        // Nothing but the field changed: put it back and compare the rest.
        DebugView now = options();
        now.show = expected_rest.show;
        now.labels = expected_rest.labels;
        now.hud = expected_rest.hud;
        now.surfaces = expected_rest.surfaces;
        now.props = expected_rest.props;
        now.translucent = expected_rest.translucent;
        now.sky = expected_rest.sky;
        now.colliders = expected_rest.colliders;
        now.xray = expected_rest.xray;
        now.hide_sky = expected_rest.hide_sky;
        now.isolate = expected_rest.isolate;
        EXPECT_TRUE(now == expected_rest) << "another field changed";
    }
}

TEST_F(ViewControls, ComboBoxesChooseFromTheirTables) {
    open(testing::small_level());
    options().colliders = CollisionMode::Edges;
    struct Case {
        const char* menu;  // "" for the toolbar itself
        const char* combo;
        const char* row;
        std::function<void(const DebugView&)> after;
    };
    const Case cases[] = {
        {"", "viewport-mode", "Normals", [](const DebugView& o) { EXPECT_EQ(o.mode, 3u); }},
        {"", "viewport-mode", "UV checker", [](const DebugView& o) { EXPECT_EQ(o.mode, 11u); }},
        {"Collision", "color-by", "Kind", [](const DebugView& o) { EXPECT_EQ(o.color_by, ColorBy::Kind); }},
        {"Collision", "radius", "Within 2048", [](const DebugView& o) { EXPECT_EQ(o.radius, DrawRadius::Mid); }},
        {"Markers", "pick", "Props", [](const DebugView& o) { EXPECT_EQ(o.pick, PickMode::Props); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.combo) + " / " + c.row);
        ui.frame(*app);
        if (*c.menu) {
            ASSERT_TRUE(ui.click(*app, c.menu, "menu")) << ui.dump();
        }
        ASSERT_TRUE(open_combo(c.combo)) << ui.dump();
        ASSERT_TRUE(ui.click(*app, c.row, "selectable")) << ui.dump();
        c.after(options());
        ui.frame(*app);
        ASSERT_TRUE(shows("combo-text", c.row)) << "the combo shows the chosen row";
        close_menus();
    }
    // Values out of the tables: "?" for the render mode, the last label for the others.
    options().mode = 12;
    options().pick = static_cast<PickMode>(9);
    ui.frame(*app);
    EXPECT_TRUE(shows("combo-text", "?")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Markers", "menu"));
    EXPECT_TRUE(shows("combo-text", "Markers")) << ui.dump();
    close_menus();
    EXPECT_EQ(options().mode, 12u) << "shown as ? until a mode is chosen";
}

TEST_F(ViewControls, CollisionMenuGreysItsOptionsWhileOff) {
    open(level_with_colliders(3));
    options().colliders = CollisionMode::Off;
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Collision", "menu"));
    EXPECT_TRUE(shows("weak", "Collision is not drawn.")) << ui.dump();
    EXPECT_TRUE(shows("check", "X-ray: see through the level"));
    EXPECT_FALSE(enabled("check", "X-ray: see through the level"));
    EXPECT_FALSE(enabled("combo", "color-by"));
    EXPECT_TRUE(shows("hint", "clip -ladder")) << "the hint shows while the filter is empty";
    EXPECT_TRUE(shows("text", "3 of 3 colliders"));

    // "Edges": the options are editable in the frame of the click.
    ASSERT_TRUE(ui.click(*app, "Edges", "selectable"));
    EXPECT_EQ(options().colliders, CollisionMode::Edges);
    EXPECT_TRUE(enabled("check", "X-ray: see through the level")) << ui.dump();
    EXPECT_TRUE(enabled("combo", "color-by"));
    EXPECT_FALSE(shows("weak", "Collision is not drawn."));
    EXPECT_TRUE(shows("menu", "Collision"));

    // Typing into the filter replaces the hint.
    ASSERT_TRUE(ui.click(*app, "filter", "input")) << ui.dump();
    ui.type_text("clip");
    ui.frames(*app, 2);
    EXPECT_EQ(options().filter, "clip");
    EXPECT_FALSE(shows("hint", "clip -ladder"));

    // What the collider display shows is what the count says.
    app->view.collider_visibility = {1, 0, 1};
    ui.frame(*app);
    EXPECT_TRUE(shows("text", "2 of 3 colliders")) << ui.dump();
}

TEST_F(ViewControls, LevelsWithoutCollidersOrPlacesLeaveTheirControlsOut) {
    Level bare = testing::small_level();
    bare.sim.colliders.clear();
    bare.sim.spawns.clear();
    open(bare);
    ui.frame(*app);
    EXPECT_FALSE(shows("combo", "viewport-pose")) << "no cameras, no spawns";
    EXPECT_TRUE(shows("combo", "viewport-mode"));
    EXPECT_TRUE(shows("menu", "Camera"));
    ASSERT_TRUE(ui.click(*app, "Collision", "menu"));
    EXPECT_TRUE(shows("hint", "clip -ladder")) << ui.dump();
    for (const ui::Item& it : ui.items())
        EXPECT_EQ(it.label.find("colliders"), std::string::npos) << "no count without colliders: " << it.label;
}

TEST_F(ViewControls, GoToMovesTheCameraToTheChosenPlace) {
    Level l = testing::small_level();
    Spawn second;
    second.pos = {100, 8, -40};
    second.yaw = 45;
    l.sim.spawns.push_back(second);
    open(l);
    ui.frame(*app);
    ASSERT_TRUE(shows("combo", "viewport-pose")) << ui.dump();
    EXPECT_TRUE(shows("combo-text", "spawn 0"));
    ASSERT_TRUE(open_combo("viewport-pose"));
    ASSERT_TRUE(ui.click(*app, "spawn 1", "selectable")) << ui.dump();
    const render::Camera& c = app->view.fly;
    EXPECT_EQ(c.pos, (std::array<double, 3>{100, 58, -40})) << "at eye height";
    EXPECT_EQ(c.yaw, 45);
    EXPECT_EQ(c.fov_x, 100);
    EXPECT_EQ(app->view.goto_index, 1u);
    ui.frame(*app);
    EXPECT_TRUE(shows("combo-text", "spawn 1"));
    // A remembered index past a shorter list shows the last target.
    app->view.goto_index = 7;
    ui.frame(*app);
    EXPECT_TRUE(shows("combo-text", "spawn 1"));
}

// A letter held with Ctrl (Ctrl+Q, Ctrl+D) is a shortcut: the camera stays;
// the same letter alone flies.
TEST_F(ViewControls, KeysHeldWithCtrlAreShortcutsNotFlyKeys) {
    open(testing::small_level());
    ui.frame(*app);
    const ui::Item* viewport = ui.find("viewport", "viewport");
    ASSERT_TRUE(viewport) << ui.dump();
    ui.move_mouse(viewport->rect.GetCenter());
    ui.frame(*app);
    const std::array<double, 3> start = app->view.fly.pos;
    for (const Key ctrl : {Key::LeftControl, Key::RightControl, Key::LeftAlt, Key::LeftSuper}) {
        for (const Key letter : {Key::Q, Key::D, Key::W}) {
            ui.toolkit().hold(ctrl, true);
            ui.toolkit().hold(letter, true);
            ui.frames(*app, 20);
            ui.toolkit().hold(letter, false);
            ui.toolkit().hold(ctrl, false);
            EXPECT_EQ(app->view.fly.pos, start) << static_cast<int>(ctrl) << " " << static_cast<int>(letter);
        }
    }
    ui.toolkit().hold(Key::Q, true);
    ui.frames(*app, 20);
    ui.toolkit().hold(Key::Q, false);
    EXPECT_LT(app->view.fly.pos[1], start[1]) << "Q alone flies down";
}

TEST_F(ViewControls, TheWireframeBoxSaysWhyItIsGreyed) {
    open(testing::small_level());
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Draw", "menu"));
    const ui::Item* wire = ui.find("check", "Wireframe");
    ASSERT_TRUE(wire);
    EXPECT_FALSE(wire->enabled);
    ui.move_mouse(wire->rect.GetCenter());
    ui.frames(*app, 2);
    EXPECT_TRUE(shows("tooltip", "This GPU cannot draw polygons as lines")) << ui.dump();
    ui.press_key(Key::Escape);
    ui.frames(*app, 2);
    EXPECT_FALSE(shows("check", "Wireframe")) << "Escape closes the menu";
}

TEST_F(ViewControls, TheSelectionMenuActsOnWhatIsSelected) {
    open(level_with_colliders(5));
    ViewState& v = app->view;
    for (std::uint32_t i = 0; i < 5; ++i) v.selection.push_back(Target(target_tag::kCollider, i));
    options().colliders = CollisionMode::Off;
    options().isolate = false;
    right_click();
    EXPECT_EQ(v.selection.size(), 5u) << "a right click on nothing keeps the selection";
    EXPECT_TRUE(shows("text", "C0 C1 C2 C3 selected")) << ui.dump();
    ASSERT_TRUE(shows("item", "Show only these colliders"));
    EXPECT_FALSE(shows("item", "Show every collider"));
    ASSERT_TRUE(ui.click(*app, "Show only these colliders", "item"));
    EXPECT_TRUE(options().isolate);
    EXPECT_EQ(options().colliders, CollisionMode::Edges) << "isolation from Off turns collision drawing on";
    ui.frame(*app);
    EXPECT_FALSE(shows("item", "Frame it")) << "the item closed the menu";

    right_click();
    ASSERT_TRUE(shows("item", "Show every collider")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Show every collider", "item"));
    EXPECT_FALSE(options().isolate);
    EXPECT_EQ(options().colliders, CollisionMode::Edges);

    // The dump of what it is and of what is near.
    right_click();
    ASSERT_TRUE(ui.click(*app, "Copy what it is", "item"));
    std::string want;
    selection_dump_text(want, v.selection, v.fly, v.checks.get(), *v.index);
    EXPECT_EQ(clipboard(), want);
    right_click();
    ASSERT_TRUE(ui.click(*app, "Copy what is near", "item"));
    want.clear();
    dump_for_view(want, v.fly, v.checks.get(), *v.index, near_camera_scope(v.fly));
    EXPECT_EQ(clipboard(), want);

    // Framing points the camera at the selection.
    right_click();
    const auto before = v.fly.pos;
    ASSERT_TRUE(ui.click(*app, "Frame it", "item"));
    EXPECT_NE(v.fly.pos, before);

    // The point of the last click, then clearing.
    PickHit hit;
    hit.target = Target(target_tag::kCollider, 0);
    hit.point = {1.25f, -2.0f, 300.04f};
    v.last_click = hit;
    right_click();
    ASSERT_TRUE(ui.click(*app, "Copy the point", "item")) << ui.dump();
    EXPECT_EQ(clipboard(), "1.2 -2.0 300.0");
    right_click();
    ASSERT_TRUE(ui.click(*app, "Clear the selection", "item"));
    EXPECT_TRUE(v.selection.empty());
    EXPECT_FALSE(v.last_click);
    right_click();
    EXPECT_TRUE(shows("text", "Nothing is selected.")) << ui.dump();
    EXPECT_FALSE(shows("item", "Copy the point"));
    EXPECT_FALSE(shows("item", "Copy what it is"));
    EXPECT_TRUE(shows("item", "Copy what is near"));
}

TEST_F(ViewControls, OneSpawnOffersNoIsolationAndNoIndexOnlySaysSo) {
    open(testing::small_level(), false);
    right_click();
    EXPECT_TRUE(shows("text", "Still indexing the level.")) << ui.dump();
    EXPECT_FALSE(shows("item", "Copy what is near"));
    close_menus();

    ViewIndexMessage im;
    auto file = LevelFile::open(level);
    ASSERT_TRUE(file);
    im.index = std::make_shared<const LevelIndex>(std::move(*index_level(level, *file)));
    ASSERT_TRUE(index->send(std::move(im)));
    ui.frame(*app);
    ASSERT_TRUE(app->view.index);
    app->view.selection = {Target(target_tag::kSpawn, 0)};
    right_click();
    EXPECT_TRUE(shows("text", "W0 selected")) << ui.dump();
    EXPECT_FALSE(shows("item", "Show only these colliders"));
    EXPECT_FALSE(shows("item", "Show every collider"));
    EXPECT_TRUE(shows("item", "Frame it"));
    ui.press_key(Key::Escape);
    ui.frames(*app, 2);
    EXPECT_FALSE(shows("item", "Frame it")) << "Escape closes the menu";
    EXPECT_EQ(app->view.selection.size(), 1u);
}

TEST_F(ViewControls, TheCameraMenuCopiesThePoseAndAsksForTheRest) {
    open(testing::small_level());
    render::Camera& c = app->view.fly;
    c.pos = {1.3, 64, -3.5};
    c.yaw = 90;
    c.pitch = -12.345;
    c.roll = 2;
    c.fov_x = 100;
    c.velocity = {0, 0, 0};
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Camera", "menu"));
    const ui::Item* copy = ui.find("item", "Copy pose");
    ASSERT_TRUE(copy);
    ui.move_mouse(copy->rect.GetCenter());
    ui.frames(*app, 2);
    EXPECT_TRUE(shows("tooltip", "x,y,z,yaw,pitch,fov, as --shots-pose takes it")) << ui.dump();
    ASSERT_TRUE(ui.click(*app, "Copy pose", "item"));
    EXPECT_EQ(clipboard(), "1.3,64.0,-3.5,90.00,-12.35,100");
    EXPECT_FALSE(app->view.action) << "copying is the menu's own";

    c.fov_x = 99.6;
    ASSERT_TRUE(ui.click(*app, "Camera", "menu"));
    ASSERT_TRUE(ui.click(*app, "Copy pose", "item"));
    EXPECT_EQ(clipboard(), "1.3,64.0,-3.5,90.00,-12.35,100");

    const struct {
        const char* item;
        ViewAction::Kind kind;
    } actions[] = {{"Add a camera here", ViewAction::Kind::AddCamera},
                   {"Render stills from here", ViewAction::Kind::RenderStills}};
    for (const auto& a : actions) {
        app->view.action.reset();
        ASSERT_TRUE(ui.click(*app, "Camera", "menu"));
        ASSERT_TRUE(ui.click(*app, a.item, "item")) << ui.dump();
        ASSERT_TRUE(app->view.action) << a.item;
        EXPECT_EQ(app->view.action->kind, a.kind);
        EXPECT_EQ(app->view.action->pose,
                  (std::array<float, 7>{1.3f, 64.0f, -3.5f, 90.0f, -12.345f, 2.0f, 99.6f}));
    }
}

TEST_F(ViewControls, TheCornerShowsWhileItsOptionIsOn) {
    open(level_with_colliders(2));
    ui.frame(*app);
    EXPECT_FALSE(shows("corner", "idle"));
    options().hud = true;
    options().colliders = CollisionMode::Solids;
    ui.frame(*app);
    EXPECT_TRUE(shows("corner", "idle")) << ui.dump();
    EXPECT_TRUE(shows("corner", "2/2 colliders"));
    EXPECT_FALSE(shows("graph", "")) << "no graph before two samples";
    // Frames of flying: samples, an average, the graph.
    const ui::Item* vp = ui.find("viewport", "viewport");
    ASSERT_TRUE(vp);
    const ImRect viewport = vp->rect;  // the items go with the next frame
    ui.move_mouse(viewport.GetCenter());
    ui.frame(*app);
    ui.toolkit().hold(Key::W, true);
    ui.frames(*app, 4);
    ui.toolkit().hold(Key::W, false);
    EXPECT_GE(app->view.frame_times.size(), 2u);
    EXPECT_GT(app->view.frame_time_avg, 0.0f);
    EXPECT_TRUE(shows("corner", "62 fps  16.00 ms")) << ui.dump();
    EXPECT_TRUE(ui.find("graph", std::to_string(app->view.frame_times.size()))) << ui.dump();
    // The lines stack upwards from the bottom right, right-aligned.
    const ui::Item* fps = ui.find("corner", "62 fps  16.00 ms");
    const ui::Item* last = ui.find("corner", "2/2 colliders");
    ASSERT_TRUE(fps && last);
    EXPECT_LT(fps->rect.Max.y, last->rect.Min.y);
    EXPECT_FLOAT_EQ(fps->rect.Max.x, last->rect.Max.x);
    EXPECT_FLOAT_EQ(last->rect.Max.x, viewport.Max.x - 6);
}

// The shell's frame writes the view settings once, a little over a second
// after the last change.
TEST_F(ViewControls, ViewSettingsAreWrittenOnceAfterASecond) {
    open(testing::small_level());
    options().show.bits = MarkerKinds::Spawns;
    options().colliders = CollisionMode::Edges;
    options().color_by = ColorBy::Flags;
    ui.frame_step = 2s;
    ui.frames(*app, 2);  // those settle and are saved
    ui.frame_step = 16ms;
    const fs::path config = dir.path() / "home" / ".config" / "zemt";
    const fs::path file = config / "settings.toml";
    const fs::path keep = dir.path() / "settings.keep";
    ASSERT_TRUE(testenv::file_rewritten(file, keep));  // kept: its inode number cannot come back
    int writes = 0;
    const auto count_writes = [&] {
        ASSERT_TRUE(fs::exists(file));
        if (testenv::file_rewritten(file, keep)) ++writes;
    };

    ASSERT_TRUE(ui.click(*app, "Markers", "menu"));
    ASSERT_TRUE(ui.click(*app, "Lights", "check"));
    count_writes();
    close_menus();
    ASSERT_TRUE(ui.click(*app, "Collision", "menu"));
    ASSERT_TRUE(open_combo("color-by"));
    ASSERT_TRUE(ui.click(*app, "Kind", "selectable"));
    count_writes();
    ASSERT_EQ(options().show.bits, 0x801u);
    ASSERT_EQ(options().color_by, ColorBy::Kind);
    ui.frame(*app);  // the frame that sees the last change: 0 s
    count_writes();
    EXPECT_EQ(writes, 0);
    ui.frame_step = 500ms;
    ui.frame(*app);  // 0.5 s
    count_writes();
    EXPECT_EQ(writes, 0) << "not before a second has passed";
    ui.frame_step = 550ms;
    ui.frame(*app);  // 1.05 s
    count_writes();
    EXPECT_EQ(writes, 1);
    ui.frames(*app, 3);
    count_writes();
    EXPECT_EQ(writes, 1) << "written once";

    std::string text;
    {
        auto bytes = platform::read_file(file, 1 << 20);
        ASSERT_TRUE(bytes);
        text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    EXPECT_NE(text.find("show = 2049\n"), std::string::npos) << text;
    EXPECT_NE(text.find("color_by = \"kind\"\n"), std::string::npos) << text;
    EXPECT_TRUE(load_settings_from(config).ui.view == options()) << "it reads back to the same view settings";
}

}  // namespace
}  // namespace zemt::app::view
