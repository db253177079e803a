// The menu bar headless (an ImGui context without a back end, the window's
// fonts), one frame at a time with the View menu held open:
//   PlainMenuBarViewOpen  ImGui's own menu bar: six menus, the open one
//                         holding as many plain MenuItems as the View menu
//                         draws items (reference)
//   AppMenuBarViewOpen    the App's menu bar with a level in the view: the
//                         command items (enabled rule, check marks, shortcut
//                         texts, the widget record) and the greyed group
//   ShortcutPassNoKeys    the shortcut pass with no key event; the counter
//                         "allocs" counts operator new calls per pass (0)
//   ShortcutPassOneKey    the same with one press that matches nothing

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "bench/bench_home.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/menu_bar.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/widgets.hpp"

namespace {
std::atomic<std::uint64_t> g_news{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts every allocation of the program; the storage is malloc's.
void* operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }  // NOLINT
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zemt::app;

namespace {

struct Bench {
    platform::testutil::TempDir home;
    FakeToolkit tk;
    std::unique_ptr<App> app;
    int view_items = 0;  // items the View menu draws
    ImVec2 view_title{120, 12};  // the View menu's title, where the pointer rests
};
Bench* g = nullptr;

// One frame: the bar's window at the top of the display, `body` inside.
template <class Body>
void frame(Body&& body, bool click_view) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = g->view_title;
    io.MouseDown[0] = click_view;
    ImGui::NewFrame();
    ui::begin_frame(&g->tk);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 27));
    ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

// Opens the menu whose title lies under the pointer: a press, a release,
// and frames for the popup to settle.
template <class Body>
void open_view(Body&& body) {
    frame(body, false);
    frame(body, false);
    frame(body, true);
    for (int i = 0; i < 4; ++i) frame(body, false);
}

// A context of its own for each benchmark, with the window's theme and fonts.
struct Context {
    ImGuiContext* ctx;
    Context() : ctx(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 960);
        ui::load_theme();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Context() {
        ImGui::DestroyContext(ctx);
        ui::fonts() = ui::Fonts{};
    }
};

void plain_bar() {
    ImGui::BeginChild("##bar", ImVec2(0, 0), false, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBackground);
    if (ImGui::BeginMenuBar()) {
        static const char* kTitles[] = {"File", "Bake", "View", "Level", "Tools", "Help"};
        for (const char* t : kTitles)
            if (ImGui::BeginMenu(t)) {
                for (int i = 0; i < g->view_items; ++i) {
                    ImGui::PushID(i);
                    ImGui::MenuItem("Collision: off, edges, both", i % 3 == 0 ? "Ctrl+L" : nullptr);
                    ImGui::PopID();
                }
                ImGui::EndMenu();
            }
        ImGui::EndMenuBar();
    }
    ImGui::EndChild();
}

void app_bar() { ui::menu_bar(*g->app, g->tk); }

void plain_view_open(benchmark::State& state) {
    Context c;
    open_view(plain_bar);
    if (GImGui->OpenPopupStack.Size != 1) state.SkipWithError("the menu is not open");
    for (auto _ : state) frame(plain_bar, false);
}

void app_view_open(benchmark::State& state) {
    Context c;
    open_view(app_bar);
    if (GImGui->OpenPopupStack.Size != 1 || ui::frame_items().size() < 20)
        state.SkipWithError(fmt::format("the View menu is not open ({} popups, {} items)", GImGui->OpenPopupStack.Size,
                                        ui::frame_items().size()).c_str());
    for (auto _ : state) frame(app_bar, false);
    state.counters["items"] = static_cast<double>(ui::frame_items().size());
}

void shortcut_pass(benchmark::State& state) {
    const bool one_key = state.range(0) != 0;
    std::uint64_t news = 0, passes = 0;
    for (auto _ : state) {
        if (one_key) g->tk.input().keys.push_back(KeyEvent{Key::K, true, false, 0});
        const std::uint64_t before = g_news.load(std::memory_order_relaxed);
        ui::consume_shortcuts(*g->app, g->tk, false);
        news += g_news.load(std::memory_order_relaxed) - before;
        ++passes;
        g->tk.input().keys.clear();
    }
    state.counters["allocs"] = static_cast<double>(news) / static_cast<double>(passes ? passes : 1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench b;
    g = &b;
    benchhome::use_home(b.home.path());
    b.app = create_app({&b.tk, false});
    b.app->open_tool.reset();
    // A level in the view: three spawns, so Go to is enabled.
    b.app->view.loaded = std::make_shared<ViewScene>();
    b.app->view.loaded->facts.spawn_points = {{{0, 0, 0}, 0}, {{1, 1, 1}, 90}, {{2, 2, 2}, 180}};
    b.app->inspector.level_path = b.home / "maps" / "q3dm17.zemt";
    b.app->inspector.summary = LevelSummary{};
    // Where the View title lies, then the View menu's item count, for the
    // reference.
    int n = 0;
    {
        Context c;
        frame(app_bar, false);
        for (const auto& it : ui::frame_items())
            if (it.kind == "menu" && it.label == "View") b.view_title = it.rect.GetCenter();
        open_view(app_bar);
        for (const auto& it : ui::frame_items())
            if (it.kind == "menuitem" || it.kind == "check" || it.kind == "check-on" || it.kind == "menu") ++n;
    }
    b.view_items = n - 6;  // less the bar's own titles
    if (b.view_items < 10) {
        fmt::print(stderr, "bench_menus: the View menu did not open ({} items)\n", n);
        return 1;
    }
    benchmark::RegisterBenchmark("PlainMenuBarViewOpen", plain_view_open)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AppMenuBarViewOpen", app_view_open)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ShortcutPassNoKeys", shortcut_pass)->Arg(0);
    benchmark::RegisterBenchmark("ShortcutPassOneKey", shortcut_pass)->Arg(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.app.reset();
    return 0;
}
