// The Keyboard shortcuts window: the commands' shortcuts in table order,
// then the view's controls, drawn in the hub's grid.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/shortcuts_grid.hpp"
#include "zemt-app/ui/tool_windows.hpp"
#include "platform/testing.hpp"

using namespace zemt::app;
using namespace zemt::app::ui;

TEST(ShortcutsGrid, CommandsInTableOrderThenTheViewControls) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Open", "Ctrl+O"},
        {"Close level", "Ctrl+W"},
        {"Quit", "Ctrl+Q"},
        {"New bake", "Ctrl+B"},
        {"Queue", "Ctrl+J"},
        {"Library", "Ctrl+L"},
        {"Properties", "Ctrl+P"},
        {"Full screen", "F11"},
        {"Reset camera", "Home"},
        {"Settings", "Ctrl+Comma"},
        {"Copy pose", "Ctrl+Shift+C"},
        {"Problems", "Ctrl+Shift+P"},
        {"Frame the selection", "F"},
        {"Clear the selection", "Escape"},
        {"X-ray", "X"},
        {"Collision: off, edges, both", "C"},
        {"Frame time", "Backtick"},
        {"Keyboard shortcuts", "F1"},
        {"Look", "drag"},
        {"Fly", "W A S D"},
        {"Down, up", "Q  E"},
        {"Faster", "Shift"},
        {"Flying speed", "wheel"},
        {"Pick", "click"},
        {"Add to the selection", "Shift+click"},
        {"Take from the selection", "Ctrl+click"},
        {"What to do with it", "right click"},
    };
    EXPECT_EQ(shortcut_rows_text(), expected);
}

TEST(ShortcutsGrid, TheHubDrawsTheRows) {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir / "home").string());
    testui::UiHarness ui;
    ToolHub hub;
    hub.bodies.shortcut_rows = &shortcut_rows;
    AppHooks hooks;
    hooks.tool_window_content = tool_hub(std::move(hub));
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool = ToolWindow::KeyboardShortcuts;
    ui.frames(*app, 2);
    for (const auto& [action, input] : shortcut_rows_text()) {
        EXPECT_TRUE(ui.find("text", action)) << action << "\n" << ui.dump();
        EXPECT_TRUE(ui.find("mono", input)) << input;
    }
}
