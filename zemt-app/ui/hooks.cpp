#include "zemt-app/ui/hooks.hpp"

#include "zemt-app/ui/inspect_loader.hpp"
#include "zemt-app/ui/properties.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/menu_bar.hpp"
#include "zemt-app/ui/settings_window.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "zemt-app/ui/queue_panel.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/diagnostics_report.hpp"
#include "zemt-app/ui/job_detail.hpp"
#include "zemt-app/ui/bundles.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/library_panel.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-app/ui/new_bake.hpp"
#include "zemt-app/ui/outliner_tab.hpp"
#include "zemt-app/ui/problems_tab.hpp"
#include "zemt-app/ui/section_rows.hpp"
#include "zemt-app/ui/selection_tab.hpp"
#include "zemt-app/ui/shortcuts_grid.hpp"
#include "zemt-app/view/hover_text.hpp"
#include "zemt-app/view/view_dump.hpp"
#include "zemt-app/view/view_menus.hpp"
#include "zemt-app/view/panel.hpp"

namespace zemt::app::ui {

namespace {

// The properties panel's tab bodies of other windows, filled as they come.
PropertiesOptions properties_options() {
    PropertiesOptions options;
    options.bodies.selection = [](App& app, Toolkit& tk) -> SelectionAction {
        const ViewState& v = app.view;
        if (!v.index) return {};
        return selection_tab_body(tk, *v.index, v.checks.get(), v.selection, v.last_click ? &*v.last_click : nullptr);
    };
    options.bodies.problems = &problems_tab;
    options.bodies.outliner = &outliner_tab;
    options.bodies.selection_dump = [](const App& app) {
        std::string out;
        if (app.view.index) view::selection_dump_text(out, app.view.selection, app.view.fly, app.view.checks.get(), *app.view.index);
        return out;
    };
    return options;
}

}  // namespace

AppHooks window_hooks() {
    AppHooks hooks;
    // The 3D view in the central area and its loading thread.
    hooks.start_view_load = &view::start_view_load;
    // The properties panel and the Level tab's loader.
    hooks.properties_panel = [options = properties_options()](App& app, Toolkit& tk) {
        properties_panel(app, tk, options);
    };
    hooks.level_tab_loader = &inspect_loader;
    // Commands, their shortcuts and the menu bar. The seams: the queue's
    // skip_map and start_queued_runs, the Edit metadata form, and the View
    // menu's Draw, Collision and Markers bodies.
    CommandSeams seams = default_command_seams();
    // The view's camera menu leaves its action (stills from here, a camera
    // here) for after the frame.
    hooks.show_view = [view_action = seams.view_action](App& app, Toolkit& tk) {
        view::show_view(app, tk);
        if (!app.view.action) return;
        const ViewAction action = *app.view.action;
        app.view.action.reset();
        if (view_action) view_action(app, tk, action);
    };
    seams.skip_map = [](App& app, Toolkit& tk) { skip_map(app, tk); };
    seams.start_queued_runs = [](App& app, Toolkit& tk) { start_queued_runs(app, tk); };
    seams.fill_metadata_form = [](App& app) { fill_metadata_form(app.inspector); };
    hooks.run_command = [seams](App& app, Toolkit& tk, Command c) { run_command(app, tk, c, seams); };
    hooks.consume_shortcuts = [](App& app, Toolkit& tk) { consume_shortcuts(app, tk); };
    ViewMenuBodies bodies;
    bodies.draw = [](DebugView& options, bool gpu_lines) { view::draw_menu(options, gpu_lines); };
    bodies.collision = [](App& app) { view::collision_menu(app.view); };
    bodies.markers = [](DebugView& options) { view::markers_menu(options); };
    hooks.menu_bar = [bodies](App& app, Toolkit& tk) { menu_bar(app, tk, bodies); };
    // The tool windows: the hub draws Blob files, Edit metadata,
    // Diagnostics, About and the bake confirmations itself; the bodies of
    // New bake, Settings, Bundles and the Keyboard shortcuts rows come from
    // their own windows.
    ToolHub tools;
    tools.bodies.new_bake = new_bake_body();
    tools.bodies.settings = [context = settings_context()](App& app, Toolkit& tk, bool& close) {
        settings_tool_body(app, tk, close, context);
    };
    tools.bodies.bundles = [](App& app, Toolkit& tk, bool& close) { bundles_tool_body(app, tk, close); };
    tools.bodies.shortcut_rows = &shortcut_rows;
    hooks.tool_window_content = tool_hub(std::move(tools));
    // The bake queue: the run's messages, the running map's estimate, the
    // panel's run row and its three areas. The job detail's sections table
    // is the properties panel's `section_rows_table`, set in queue_seams().
    hooks.handle_bake_run = &handle_bake_run;
    hooks.estimate_map_progress = &estimate_map_progress_at;
    hooks.queue_run_rows = &queue_run_rows;
    hooks.queue_job_areas = &queue_job_areas;
    queue_seams().section_rows_table = &section_rows_table;
    // The library: its scan and the panel's filter row, choice bar and cards.
    hooks.spawn_library_scan = &spawn_library_scan;
    hooks.library_body = [](App& app, Toolkit& tk) { library_panel_body(app, tk); };
    // Block titles and rows name targets as the view labels them.
    target_label_seam() = [](const view::LevelIndex& index, const view::Target& t, const diag::Findings* findings) {
        return view::target_label(index, findings, t);
    };
    return hooks;
}

SettingsContext settings_context() {
    SettingsContext context;
    context.diagnostics_report = &diagnostics_report;
    return context;
}

}  // namespace zemt::app::ui
