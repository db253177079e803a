#include "zemt-app/ui/hooks.hpp"

#include "zemt-app/view/panel.hpp"

namespace zemt::app::ui {

AppHooks window_hooks() {
    AppHooks hooks;
    // The 3D view in the central area and its loading thread.
    hooks.show_view = &view::show_view;
    hooks.start_view_load = &view::start_view_load;
    return hooks;
}

}  // namespace zemt::app::ui
