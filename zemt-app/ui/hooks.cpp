#include "zemt-app/ui/hooks.hpp"

#include "zemt-app/ui/inspect_loader.hpp"
#include "zemt-app/ui/properties.hpp"
#include "zemt-app/view/panel.hpp"

namespace zemt::app::ui {

namespace {

// The properties panel's tab bodies of other windows, filled as they come.
PropertiesOptions properties_options() {
    PropertiesOptions options;
    return options;
}

}  // namespace

AppHooks window_hooks() {
    AppHooks hooks;
    // The 3D view in the central area and its loading thread.
    hooks.show_view = &view::show_view;
    hooks.start_view_load = &view::start_view_load;
    // The properties panel and the Level tab's loader.
    hooks.properties_panel = [options = properties_options()](App& app, Toolkit& tk) {
        properties_panel(app, tk, options);
    };
    hooks.level_tab_loader = &inspect_loader;
    return hooks;
}

}  // namespace zemt::app::ui
