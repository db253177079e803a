#include "zemt-app/app.hpp"

#include <cmath>

#include "zemt-app/frame.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-render/gl.hpp"

namespace zemt::app {

std::string_view tool_window_title(ToolWindow w) {
    static constexpr std::array<std::string_view, kToolWindowCount> kTitles{
        "New bake",    "Settings",           "Bundles",    "Blob files",        "Edit metadata",
        "Diagnostics", "Keyboard shortcuts", "About zemt", "A bake is running", "Cancel the bake?",
        "Render the stills again?"};
    const auto i = static_cast<std::size_t>(w);
    return i < kTitles.size() ? kTitles[i] : std::string_view();
}

bool renderer_accepts_context(int major, int minor, bool core) {
    const render::ContextRequest want = render::context_request();
    return core && (major > want.major || (major == want.major && minor >= want.minor));
}

App::~App() { join_background_tasks(); }

PanelSizes panel_sizes_from(const UiPrefs& ui) {
    PanelSizes p;
    // A width kept in the settings is a set one, brought into its range.
    if (ui.library_width) {
        p.library = clamp_panel_size(PanelId::Library, static_cast<float>(ui.library_width));
        p.library_set = true;
    }
    if (ui.properties_width) {
        p.properties = clamp_panel_size(PanelId::Properties, static_cast<float>(ui.properties_width));
        p.properties_set = true;
    }
    if (ui.queue_height) p.queue = static_cast<float>(ui.queue_height);
    if (ui.jobs_width) p.jobs = static_cast<float>(ui.jobs_width);
    if (ui.log_width) p.log = static_cast<float>(ui.log_width);
    return p;
}

bool store_window_place(const Toolkit::Place& place, UiPrefs& ui) {
    UiPrefs was = ui;
    ui.window_maximized = place.maximized;
    if (place.restored && (*place.restored)[2] > 0 && (*place.restored)[3] > 0) {
        const auto& r = *place.restored;
        ui.window_x = r[0];
        ui.window_y = r[1];
        ui.window_width = static_cast<std::uint32_t>(r[2]);
        ui.window_height = static_cast<std::uint32_t>(r[3]);
    }
    return !(ui == was);
}

bool store_panel_sizes(const PanelSizes& sizes, UiPrefs& ui) {
    const PanelSizes defaults;
    // A size of its default is stored as 0; a size is kept in whole points.
    auto stored = [](float size, float def) -> std::uint32_t {
        if (!(size >= 1.0f) || size == def) return 0;
        return static_cast<std::uint32_t>(std::min(std::lround(size), 1L << 20));
    };
    bool changed = false;
    auto put = [&](std::uint32_t& field, float size, float def) {
        const std::uint32_t v = stored(size, def);
        if (field != v) field = v, changed = true;
    };
    // A set side width is kept even at its default: it is no longer one
    // that gives way.
    put(ui.library_width, sizes.library, sizes.library_set ? -1.0f : defaults.library);
    put(ui.properties_width, sizes.properties, sizes.properties_set ? -1.0f : defaults.properties);
    put(ui.queue_height, sizes.queue, defaults.queue);
    put(ui.jobs_width, sizes.jobs, defaults.jobs);
    put(ui.log_width, sizes.log, defaults.log);
    return changed;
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
    // 3: OpenGL is the one back end, so the error watch always goes on the
    // window's context; the view draws on it unless the renderer refuses it.
    if (context.gl_context) {
        render::Gpu gpu = render::watch_gpu_errors();
        GLint major = 0, minor = 0, profile = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        if (renderer_accepts_context(major, minor, (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0)) {
            std::string adapter = gpu.adapter_name;
            app->view.gpu = GpuRenderState{std::move(adapter), std::move(gpu)};
        }
    }
    if (!app->view.gpu) app->view.load_error = std::string(kGpuNotice);
    // 4: the records start empty; the live view options follow the settings.
    app->view.options = app->settings.ui.view;
    app->panel_sizes = panel_sizes_from(app->settings.ui);
    // The New bake form starts from the settings' choices.
    app->new_bake.output_dir = app->settings.output_dir;
    app->new_bake.author = app->settings.author;
    app->new_bake.preset = app->settings.preset;
    app->new_bake.stills = app->settings.stills;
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
    if (app->hooks.spawn_games_scan) {
        if (context.toolkit) app->hooks.spawn_games_scan(*app, *context.toolkit);
    } else {
        spawn_games_scan(*app);
    }
    return app;
}

}  // namespace zemt::app
