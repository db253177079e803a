#include "zemt-app/app.hpp"

#include "zemt-app/toolkit.hpp"

namespace zemt::app {

std::string_view tool_window_title(ToolWindow w) {
    static constexpr std::array<std::string_view, kToolWindowCount> kTitles{
        "New bake",    "Settings",           "Bundles",    "Blob files",        "Edit metadata",
        "Diagnostics", "Keyboard shortcuts", "About zemt", "A bake is running", "Cancel the bake?"};
    const auto i = static_cast<std::size_t>(w);
    return i < kTitles.size() ? kTitles[i] : std::string_view();
}

void save_settings(App& app) {
    if (auto saved = save_settings_file(app.settings); !saved) app.notice = save_notice(saved.error());
}

std::unique_ptr<App> create_app(const CreationContext& context, AppHooks hooks) {
    auto app = std::make_unique<App>();
    app->hooks = std::move(hooks);
    // 1, 2: the user's choices and the stage times, defaults on any failure.
    app->settings = load_settings();
    app->progress = load_progress();
    // 3: the view draws only on a GPU render state the renderer accepted.
    app->view.gpu = context.gpu;
    if (!app->view.gpu) app->view.load_error = std::string(kGpuNotice);
    // 4: the records start empty; the live view options follow the settings.
    app->view.options = app->settings.ui.view;
    // 5: the message channel.
    app->messages_rx = std::make_shared<platform::Channel<AppMessage>>(0);
    app->messages_tx = platform::Sender<AppMessage>::of(app->messages_rx);
    // 7: the first run.
    if (first_run_needed()) {
        app->notice = std::string(kWelcomeNotice);
        app->open_tool = ToolWindow::Settings;
        save_settings(*app);
    }
    // 8: the games scan.
    if (app->hooks.spawn_games_scan && context.toolkit) app->hooks.spawn_games_scan(*app, *context.toolkit);
    return app;
}

}  // namespace zemt::app
