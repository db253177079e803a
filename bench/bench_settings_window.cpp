// A frame with the Settings window open, laid out headless:
//   SettingsFrame     the App's whole frame (logic step, panels under the
//                     backdrop, the modal Settings window) with 19 game
//                     blocks, 10 library folders and 3 extra folders per game
//                     (shown in the blocks that list them)
//   AppFrameClosed    the same App frame with no tool window open
//   SettingsBody      one ImGui frame holding only the Settings window's
//                     body (its content and requests) in a window of the
//                     tool window's body size
//   PlainItemsFrame   the reference: one ImGui frame laying out as many
//                     plain texts and buttons as SettingsBody draws, with the
//                     same labels, in a window of the same size
// Target: SettingsBody within 1.5 × PlainItemsFrame.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "bench/bench_home.hpp"
#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/settings_window.hpp"
#include "zemt-bake/games/table.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;

namespace {

struct Bench {
    platform::testutil::TempDir home;
    std::unique_ptr<testui::UiHarness> harness;
    std::unique_ptr<App> app;
    std::vector<std::string> texts;    // the frame's text items, as drawn
    std::vector<std::string> buttons;  // its other items: buttons, fields, drags, radios, ...
};
Bench* g = nullptr;

bool is_text(const std::string& kind) {
    return kind == "text" || kind == "weak" || kind == "strong" || kind == "heading" || kind == "header";
}

void settings_frame(benchmark::State& state) {
    for (auto _ : state) g->harness->frame(*g->app);
    state.counters["items"] = static_cast<double>(g->harness->items().size());
}

void app_frame_closed(benchmark::State& state) {
    g->app->open_tool.reset();
    for (auto _ : state) g->harness->frame(*g->app);
    g->app->open_tool = ToolWindow::Settings;
}

ImVec2 body_size() {
    const ImGuiIO& io = ImGui::GetIO();
    return ImVec2(std::min(std::max(0.6f * io.DisplaySize.x, 560.0f), io.DisplaySize.x - 24),
                  std::min(std::max(0.8f * io.DisplaySize.y, 360.0f), io.DisplaySize.y - 24));
}

// One ImGui frame with one window of the body's size around `body`.
template <typename Body>
void one_window_frame(const char* name, Body&& body) {
    ImGui::GetIO().DeltaTime = 0.016f;
    ImGui::NewFrame();
    ui::begin_frame(&g->harness->toolkit());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(body_size());
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

void settings_body() {
    bool close = false;
    ui::settings_tool_body(*g->app, g->harness->toolkit(), close, ui::SettingsContext{});
}

void settings_body_frame(benchmark::State& state) {
    for (auto _ : state) one_window_frame("settings", settings_body);
    state.counters["items"] = static_cast<double>(ui::frame_items().size());
}

void plain_items() {
    for (const std::string& t : g->texts) ImGui::TextUnformatted(t.data(), t.data() + t.size());
    for (std::size_t i = 0; i < g->buttons.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::Button(g->buttons[i].c_str());
        ImGui::PopID();
    }
}

void plain_items_frame(benchmark::State& state) {
    for (auto _ : state) one_window_frame("plain", plain_items);
    state.counters["items"] = static_cast<double>(g->texts.size() + g->buttons.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench b;
    benchhome::use_home(b.home.path());
    // A display tall enough that every item of either frame is drawn, none
    // clipped away by its window.
    b.harness = std::make_unique<testui::UiHarness>(1600, 4000);
    AppHooks hooks = ui::window_hooks();
    hooks.spawn_games_scan = [](App&, Toolkit&) {};
    b.app = create_app({&b.harness->toolkit(), false}, std::move(hooks));
    App& app = *b.app;
    app.open_tool = ToolWindow::Settings;
    for (int i = 0; i < 10; ++i) app.settings.library.push_back(fmt::format("/srv/levels/folder {:02}", i));
    for (const auto& game : zemt::bake::games::games_table()) {
        GameSetting& s = game_setting_entry(app.settings.games, game.id);
        for (int i = 0; i < 3; ++i) s.extra.push_back(fmt::format("/srv/maps/{}/extra {}", game.id, i));
    }
    merge_games(app);
    b.harness->frames(app, 3);
    fmt::print(stderr, "bench_settings_window: {} items in the App's frame\n", b.harness->items().size());
    g = &b;
    for (int i = 0; i < 3; ++i) one_window_frame("settings", settings_body);
    for (const ui::Item& it : ui::frame_items())
        (is_text(it.kind) ? b.texts : b.buttons).push_back(it.label.empty() ? it.kind : it.label);
    fmt::print(stderr, "bench_settings_window: {} items in the body, {} texts and {} others\n",
               ui::frame_items().size(), b.texts.size(), b.buttons.size());
    benchmark::RegisterBenchmark("SettingsFrame", settings_frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AppFrameClosed", app_frame_closed)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SettingsBody", settings_body_frame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainItemsFrame", plain_items_frame)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    b.app.reset();
    b.harness.reset();
    return 0;
}
