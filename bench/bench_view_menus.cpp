// The view's toolbar and menus in the headless harness at 1600 x 960
// (ImGui frame with no back end: layout and draw lists, no GPU), against an
// empty ImGui frame in the same run:
//   EmptyFrame        NewFrame and Render with nothing in it
//   ViewToolbar       the App's frame with a level in the view and its toolbar
//   ViewMenu/<name>   the same with one menu open: Draw, Markers, Collision,
//                     the selection menu (five colliders selected), Camera
// What a menu adds is its row's time less ViewToolbar's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/view/panel.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt/level_write.hpp"

using namespace zemt;
using namespace zemt::app;

namespace {

struct Bench {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    std::unique_ptr<testui::UiHarness> ui;
    std::unique_ptr<App> app;
};
Bench* g = nullptr;

bool open_level(Bench& b) {
    Level level = view::testing::small_level();
    level.sim.colliders.clear();
    for (int i = 0; i < 64; ++i) {
        const float x = -256.0f + 8.0f * static_cast<float>(i);
        level.sim.colliders.push_back(view::testing::box_brush({x, 0, -20}, {x + 4, 32, 20}));
    }
    const auto path = b.dir.path() / "bench.zemt";
    if (!write_level_file(path, level)) return false;
    auto file = LevelFile::open(path);
    if (!file) return false;
    auto prepared = render::prepare_scene(render::GpuCaps{}, *file);
    auto ix = view::index_level(path, *file);
    if (!prepared || !ix) return false;
    ViewState& v = b.app->view;
    v.level_path = path;
    v.load_error.reset();
    auto up = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
    auto in = std::make_shared<platform::Channel<ViewIndexMessage>>(0);
    v.load_rx.emplace(up);
    v.index_rx.emplace(in);
    auto m = std::make_shared<ViewUpload>();
    m->prepared.emplace(std::move(*prepared));
    (void)up->send(std::move(m));
    ViewIndexMessage im;
    im.index = std::make_shared<const view::LevelIndex>(std::move(*ix));
    (void)in->send(std::move(im));
    for (int i = 0; i < 2000 && (v.index_rx || v.load_rx || v.checks_rx || !v.index); ++i) b.ui->frame(*b.app);
    return v.loaded && v.index && !v.checks_rx;
}

// Closes whatever menu is open: a click on the viewport's lower corner,
// looking into the sky.
void close_menus() {
    const ui::Item* vp = g->ui->find("viewport", "viewport");
    if (!vp) return;
    g->app->view.fly.pitch = 89;
    g->ui->click_at(*g->app, {vp->rect.Max.x - 30, vp->rect.Max.y - 30});
    g->ui->frame(*g->app);
}

bool open_menu(const char* which) {
    close_menus();
    if (std::string_view(which) == "selection") {
        auto& sel = g->app->view.selection;  // the closing click emptied it
        sel.clear();
        for (std::uint32_t i = 0; i < 5; ++i) sel.push_back(view::Target(view::target_tag::kCollider, i));
        const ui::Item* vp = g->ui->find("viewport", "viewport");
        if (!vp) return false;
        g->ui->move_mouse({vp->rect.GetCenter().x, vp->rect.Max.y - 60});
        g->ui->frame(*g->app);
        ImGui::GetIO().MouseDown[1] = true;
        g->ui->frame(*g->app);
        ImGui::GetIO().MouseDown[1] = false;
        g->ui->frames(*g->app, 2);
        return g->ui->find("item", "Frame it") != nullptr;
    }
    if (!g->ui->click(*g->app, which, "menu")) return false;
    g->ui->frame(*g->app);
    // One control of each menu, to know it is open.
    const std::string_view w(which);
    if (w == "Draw") return g->ui->find("check", "Surfaces") != nullptr;
    if (w == "Markers") return g->ui->find("check", "Spawns") != nullptr;
    if (w == "Collision") return g->ui->find("selectable", "Edges") != nullptr;
    return g->ui->find("item", "Copy pose") != nullptr;
}

void empty_frame(benchmark::State& state) {
    for (auto _ : state) g->ui->empty_frame();
}

void toolbar_frame(benchmark::State& state) {
    close_menus();
    for (auto _ : state) g->ui->frame(*g->app);
}

void menu_frame(benchmark::State& state, const char* which) {
    if (!open_menu(which)) {
        state.SkipWithError("the menu did not open");
        return;
    }
    for (auto _ : state) g->ui->frame(*g->app);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench b;
    b.env.isolate();
    b.env.set("HOME", (b.dir.path() / "home").string());
    b.ui = std::make_unique<testui::UiHarness>(1600.0f, 960.0f);
    AppHooks hooks;
    hooks.show_view = [](App& a, Toolkit& tk) { view::show_view(a, tk); };
    b.app = create_app({&b.ui->toolkit(), false}, std::move(hooks));
    b.app->open_tool.reset();
    if (!open_level(b)) {
        fmt::print(stderr, "bench_view_menus: the level did not open; nothing measured\n");
        return 1;
    }
    DebugView& o = b.app->view.options;
    o.colliders = CollisionMode::Edges;
    o.show.bits = 0x7FFFF;
    g = &b;
    benchmark::RegisterBenchmark("EmptyFrame", empty_frame);
    benchmark::RegisterBenchmark("ViewToolbar", toolbar_frame);
    for (const char* m : {"Draw", "Markers", "Collision", "selection", "Camera"})
        benchmark::RegisterBenchmark(fmt::format("ViewMenu/{}", m).c_str(), menu_frame, m);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
