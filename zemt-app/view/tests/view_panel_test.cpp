// The view panel in the headless harness (no GPU render state: no image,
// everything else works), fed by channels the test holds; and the viewport
// texture on the windowless GPU.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/view/panel.hpp"
#include "zemt-app/view/toolbar.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

using namespace std::chrono_literals;
using testui::UiHarness;

struct ViewPanel : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    std::shared_ptr<platform::Channel<std::shared_ptr<ViewUpload>>> upload;
    std::shared_ptr<platform::Channel<ViewIndexMessage>> index;
    std::filesystem::path level;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        hooks.show_view = [](App& a, Toolkit& tk) { show_view(a, tk); };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();  // the first run's Settings window
        level = dir.path() / "small.zemt";
        ASSERT_TRUE(write_level_file(level, testing::small_level()));
        // What opening a level does, with channels the test feeds.
        ViewState& v = app->view;
        v.level_path = level;
        v.load_error.reset();
        upload = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
        index = std::make_shared<platform::Channel<ViewIndexMessage>>(0);
        v.load_rx.emplace(upload);
        v.index_rx.emplace(index);
    }
    void send_upload() {
        auto file = LevelFile::open(level);
        ASSERT_TRUE(file);
        auto prepared = render::prepare_scene(render::GpuCaps{}, *file);
        ASSERT_TRUE(prepared) << prepared.error().to_string();
        auto m = std::make_shared<ViewUpload>();
        m->prepared.emplace(std::move(*prepared));
        ASSERT_TRUE(upload->send(std::move(m)));
    }
    void send_index() {
        auto file = LevelFile::open(level);
        ASSERT_TRUE(file);
        auto ix = index_level(level, *file);
        ASSERT_TRUE(ix);
        ViewIndexMessage m;
        m.index = std::make_shared<const LevelIndex>(std::move(*ix));
        ASSERT_TRUE(index->send(std::move(m)));
    }
    bool shows(std::string_view text) const { return ui.find("", text) != nullptr; }
    // Frames until the checks' findings arrive (their own thread sends them).
    void until_checked() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (app->view.checks_rx && std::chrono::steady_clock::now() < end) {
            ui.frame(*app);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(app->view.checks_rx);
        ASSERT_TRUE(app->view.checks);
    }
};

TEST_F(ViewPanel, LoadingThenAFailedOpenShowsItsTextAndNeverIndexing) {
    ui.frame(*app);
    EXPECT_TRUE(shows(kPuttingOnGpu)) << ui.dump();
    EXPECT_TRUE(ui.find("spinner", ""));
    auto m = std::make_shared<ViewUpload>();
    m->error = "open /nowhere.zemt: no such file";
    ASSERT_TRUE(upload->send(m));
    ui.frame(*app);
    EXPECT_TRUE(shows("open /nowhere.zemt: no such file")) << ui.dump();
    // Its glyphs in the error colour, (255, 63, 63) (the status bar's notice
    // is in the warning colour).
    const auto painted = zemt::app::testui::painted_vertices;
    EXPECT_GE(painted(IM_COL32(255, 63, 63, 255)), 4u * 20) << "four corners a glyph";
    EXPECT_FALSE(app->view.index_rx) << "no index follows a failed open";
    EXPECT_FALSE(index->try_recv());
    EXPECT_TRUE(index->closed());
    for (int i = 0; i < 3; ++i) {
        ui.frame(*app);
        EXPECT_FALSE(shows(kIndexingLevel));
        EXPECT_FALSE(shows(kPuttingOnGpu));
    }
    // A load error without a level path draws nothing.
    app->view.level_path.reset();
    ui.frame(*app);
    EXPECT_FALSE(shows("open /nowhere.zemt: no such file"));
    EXPECT_FALSE(ui.find("viewport", "viewport"));
}

TEST_F(ViewPanel, TheStatesFollowTheMessagesOnePerChannelPerFrame) {
    send_upload();
    send_index();
    const auto old = std::make_shared<const diag::Findings>();
    app->view.checks = old;  // a run of an earlier index
    ui.frame(*app);
    // The upload and the index came in the same frame; the checks start at
    // once and the old findings go (the new run may even have ended already).
    EXPECT_TRUE(app->view.loaded);
    EXPECT_TRUE(app->view.index);
    EXPECT_TRUE(app->view.checks_rx || app->view.checks);
    EXPECT_NE(app->view.checks, old);
    EXPECT_TRUE(ui.find("viewport", "viewport")) << ui.dump();
    // The camera of a level without cameras starts at its first spawn, 50 up.
    EXPECT_EQ(app->view.fly.pos, (std::array<double, 3>{0, 50, 0}));
    EXPECT_EQ(app->view.fly.yaw, 90);
    until_checked();
    ui.frame(*app);
    EXPECT_FALSE(shows(kRunningChecks));
    EXPECT_FALSE(shows(kIndexingLevel));
}

TEST_F(ViewPanel, IndexingShowsUntilTheIndexThenTheChecksRun) {
    send_upload();
    ui.frame(*app);
    ASSERT_TRUE(app->view.loaded);
    ui.frame(*app);
    EXPECT_TRUE(shows(kIndexingLevel)) << ui.dump();
    // Clicks before the index only take the focus.
    ASSERT_TRUE(ui.click(*app, "viewport", "viewport"));
    EXPECT_TRUE(app->view.viewport_focus);
    EXPECT_TRUE(app->view.selection.empty());
    EXPECT_FALSE(app->view.last_click);
    send_index();
    ui.frame(*app);
    ASSERT_TRUE(app->view.index);
    EXPECT_TRUE(app->view.checks_rx || app->view.checks) << "the checks start in the index's frame";
    ui.frame(*app);
    if (app->view.checks_rx) {
        EXPECT_TRUE(shows(kRunningChecks)) << ui.dump();
    }
    EXPECT_FALSE(shows(kIndexingLevel));
    until_checked();
    // A run that the test holds: the status stays until its findings come.
    auto run = std::make_shared<platform::Channel<std::shared_ptr<const diag::Findings>>>(0);
    app->view.checks_rx.emplace(run);
    ui.frame(*app);
    EXPECT_TRUE(shows(kRunningChecks)) << ui.dump();
    auto findings = std::make_shared<const diag::Findings>();
    ASSERT_TRUE(run->send(findings));
    ui.frame(*app);
    EXPECT_FALSE(app->view.checks_rx);
    EXPECT_EQ(app->view.checks, findings);
    EXPECT_FALSE(shows(kRunningChecks));
}

// The checks held at their start, so that they still run when the App goes
// however fast the machine: once armed, the gate opens when the App's end has
// taken their thread to join it (no task thread is kept any more), or when
// the test lets go (its end, or the hang stop of two minutes).
struct ChecksHold {
    std::atomic<int> reached{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> let_go{false};
    std::atomic<bool> opened_by_the_join{false};
};
ChecksHold g_hold;

void hold_the_checks() {
    ++g_hold.reached;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!g_hold.let_go && std::chrono::steady_clock::now() < end) {
        if (g_hold.armed && kept_task_threads() == 0) {
            g_hold.opened_by_the_join = true;
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Installs the gate for one test; lets the held checks go and removes it at
// the test's end, however it ends.
struct HeldChecks {
    HeldChecks() {
        g_hold.reached = 0;
        g_hold.armed = false;
        g_hold.let_go = false;
        g_hold.opened_by_the_join = false;
        detail::set_checks_gate(hold_the_checks);
    }
    ~HeldChecks() {
        detail::set_checks_gate(nullptr);
        g_hold.let_go = true;
    }
};

// The App that goes while the checks it started in the index's frame still
// run waits for them: once it is gone, nothing holds the index any more (the
// checks' thread let go of its share as it ended), and no check is left
// running pool work while the process exits. The checks are held until the
// App's end waits for them.
TEST_F(ViewPanel, TheAppsEndWaitsForTheChecksOfItsIndex) {
    HeldChecks held;
    send_upload();
    send_index();
    ui.frame(*app);
    ASSERT_TRUE(app->view.index);
    ASSERT_TRUE(app->view.checks_rx) << "the checks start in the index's frame";
    const std::weak_ptr<const LevelIndex> index_seen = app->view.index;
    g_hold.armed = true;
    app.reset();
    EXPECT_TRUE(index_seen.expired()) << "the checks still hold the index";
    EXPECT_EQ(g_hold.reached, 1) << "one run of the checks, held";
    EXPECT_TRUE(g_hold.opened_by_the_join) << "the checks were let go before the App's end waited for them";
}

TEST_F(ViewPanel, AClickPicksAndAPlainClickOnNothingClears) {
    send_upload();
    send_index();
    ui.frame(*app);
    until_checked();
    // Look straight down on the floor from above its middle.
    app->view.fly.pos = {100, 300, 100};
    app->view.fly.yaw = 0;
    app->view.fly.pitch = -89;
    app->inspector.tab = 0;
    ASSERT_TRUE(ui.click(*app, "viewport", "viewport"));
    ASSERT_EQ(app->view.selection.size(), 1u) << ui.dump();
    EXPECT_EQ(app->view.selection[0].tag(), target_tag::kSurface);
    ASSERT_TRUE(app->view.last_click);
    EXPECT_EQ(app->inspector.tab, 1) << "a click that picks shows the Selection tab";
    // The hover pick looks at markers and colliders only: none are drawn yet.
    EXPECT_TRUE(app->view.hover_pointer);
    EXPECT_FALSE(app->view.hover);
    app->view.options.colliders = CollisionMode::Edges;
    const ui::Item* vp = ui.find("viewport", "viewport");
    ASSERT_TRUE(vp);
    ui.move_mouse({vp->rect.GetCenter().x + 1, vp->rect.GetCenter().y});  // the pointer moves: a hover pick is due
    ui.frame(*app);
    ASSERT_TRUE(app->view.hover);
    EXPECT_EQ(app->view.hover->target, Target(target_tag::kCollider, 0));
    EXPECT_EQ(app->view.under_pointer, "C0  collider \u00b7 brush concrete") << "the status bar names it with its label";
    app->view.options.colliders = CollisionMode::Off;
    // Up into the empty sky: the selection empties.
    app->view.fly.pitch = 89;
    ASSERT_TRUE(ui.click(*app, "viewport", "viewport"));
    EXPECT_TRUE(app->view.selection.empty());
    EXPECT_FALSE(app->view.last_click);
}

TEST_F(ViewPanel, JobsThatEndWithoutAMessageAreNotWaitedForEver) {
    send_upload();
    ui.frame(*app);
    ASSERT_TRUE(app->view.loaded);
    index->close();  // the thread faulted: its sender went without a send
    ui.frame(*app);
    EXPECT_FALSE(app->view.index_rx);
    EXPECT_EQ(app->view.index_error, std::string(kIndexingBroke));
    EXPECT_FALSE(shows(kIndexingLevel));

    app->view.load_rx.emplace(std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0));
    app->view.loaded.reset();
    ui.frame(*app);
    EXPECT_TRUE(shows(kPuttingOnGpu));
    app->view.load_rx.reset();
    auto faulted = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
    faulted->close();
    app->view.load_rx.emplace(faulted);
    ui.frame(*app);
    EXPECT_EQ(app->view.load_error, std::string(kLoadBroke));
    EXPECT_TRUE(shows(kLoadBroke)) << ui.dump();
}

// In the narrowest window, with both side panels at their least, every
// toolbar menu is drawn inside the view (the toolbar takes more rows), and
// the mode combo is as wide as its longest mode name.
TEST_F(ViewPanel, TheToolbarKeepsEveryMenuInANarrowView) {
    ui.toolkit().set_size(860, 520);
    ImGui::GetIO().DisplaySize = ImVec2(860, 520);
    app->settings.ui.library = true;
    app->inspector.level_path = level;
    app->panel_sizes.library = 220;
    app->panel_sizes.properties = 280;
    app->library.scan_started = true;
    send_upload();
    ui.frames(*app, 3);
    ASSERT_TRUE(app->view.loaded);
    const ui::Item* view = ui.find("viewport", "viewport");
    ASSERT_TRUE(view) << ui.dump();
    for (const char* menu : {"Draw", "Collision", "Markers", "Camera"}) {
        const ui::Item* m = ui.find("menu", menu);
        ASSERT_TRUE(m) << menu << "\n" << ui.dump();
        EXPECT_GE(m->rect.Min.x, view->rect.Min.x) << menu;
        EXPECT_LE(m->rect.Max.x, view->rect.Max.x) << menu;
        EXPECT_LE(m->rect.Max.y, view->rect.Max.y) << menu;
    }
    const ui::Item* combo = ui.find("combo", "viewport-mode");
    ASSERT_TRUE(combo);
    const float text = ImGui::CalcTextSize("Lightmap texels").x;
    EXPECT_GE(combo->rect.GetWidth(), text + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().FramePadding.x);
}

TEST(ViewToolbar, ItemsFlowIntoRowsOfTheRoom) {
    const std::vector<float> w = {120, 50, 70, 60, 96, 60};
    struct Case {
        float room;
        std::vector<std::size_t> starts;
    };
    for (const Case& c : {Case{1000, {0}}, Case{120 + 8 + 50 + 8 + 70, {0, 3}}, Case{130, {0, 1, 3, 4, 5}},
                          Case{10, {0, 1, 2, 3, 4, 5}}}) {
        EXPECT_EQ(flow_rows(w, c.room, 8), c.starts) << c.room;
    }
    EXPECT_EQ(flow_rows({}, 100, 8), std::vector<std::size_t>{0});
}

TEST(ViewViewport, TheTextureAsksAtLeastOnePixelAndKeepsItsIdOnResize) {
    const struct {
        double points, ppp;
        std::uint32_t want;
    } sizes[] = {{0, 1, 1}, {0.2, 1, 1}, {-5, 1, 1}, {100.4, 1, 100}, {100.5, 2, 201}, {1e12, 1, 4294967295u}};
    for (const auto& s : sizes) EXPECT_EQ(viewport_pixels(s.points, s.ppp), s.want) << s.points << " x " << s.ppp;

    const auto& gpu = render::shared_gpu();
    if (!gpu) ZEMT_NEEDS_INSTALL("no windowless GPU: " << gpu.error());
    ViewportTexture t;
    fit_viewport_texture(*gpu, t, 64, 32);
    const auto id = t.id();
    ASSERT_TRUE(id);
    fit_viewport_texture(*gpu, t, 65, 32);
    EXPECT_EQ(t.id(), id);
    EXPECT_EQ(t.width, 65u);
    GLint w = 0, h = 0, format = 0;
    {
        auto scope = gpu->use();
        glGetTextureLevelParameteriv(*id, 0, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(*id, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTextureLevelParameteriv(*id, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    }
    EXPECT_EQ(w, 65);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(format, GL_RGBA8);
    // Nothing loaded: nothing rendered, the texture kept at the size.
    EXPECT_FALSE(render_view_frame(*gpu, t, 70, 40, {}));
    EXPECT_EQ(t.id(), id);
    EXPECT_EQ(t.width, 70u);
}

}  // namespace
}  // namespace zemt::app::view
