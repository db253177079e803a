// The tool windows' hub in the headless window: the frame's content sizes,
// the closing rule with bodies that switch windows, Escape with a worker
// still running, the close guard during a bake, the Blob files window's
// choosers and buttons, Edit metadata's guard and form, Diagnostics and the
// confirmations over a scripted stand-in worker.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/diagnostics_report.hpp"
#include "zemt-app/ui/tool_windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::ui;
using testui::UiHarness;

struct HubFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
    }
    std::unique_ptr<App> start(UiHarness& ui, ToolHub hub = {}) {
        AppHooks hooks;
        hooks.tool_window_content = tool_hub(std::move(hub));
        auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();  // the first start's Settings window
        return app;
    }
};

const ui::Item* area(const UiHarness& ui) {
    for (const auto& it : ui.items())
        if (it.kind == "area") return &it;
    return nullptr;
}

TEST_F(HubFixture, FrameSizes) {
    struct Case {
        float W, H;
        ToolWindow kind;
        float w, h;  // h 0: laid out by content
    };
    const std::vector<Case> cases = {
        {1000, 700, ToolWindow::Settings, 600, 560},
        {700, 500, ToolWindow::Settings, 560, 400},
        {560, 380, ToolWindow::Settings, 536, 356},
        {1000, 700, ToolWindow::NewBake, 860, 602},
        {1000, 700, ToolWindow::Bundles, 600, 560},
        {1000, 700, ToolWindow::BlobFiles, 600, 560},
        {1000, 700, ToolWindow::Diagnostics, 600, 490},
        {1000, 700, ToolWindow::EditMetadata, 520, 0},
        {1000, 700, ToolWindow::KeyboardShortcuts, 520, 0},
        {1000, 700, ToolWindow::About, 520, 0},
        {1000, 700, ToolWindow::ConfirmQuit, 520, 0},
        {1000, 700, ToolWindow::ConfirmCancel, 520, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " " << tool_window_title(c.kind));
        UiHarness ui(c.W, c.H);
        auto app = start(ui);
        app->open_tool = c.kind;
        ui.frames(*app, 3);
        ASSERT_TRUE(ui.find("window", tool_window_title(c.kind))) << ui.dump();
        ASSERT_TRUE(ui.find("header", tool_window_title(c.kind))) << ui.dump();
        const ui::Item* a = area(ui);
        ASSERT_TRUE(a) << ui.dump();
        EXPECT_FLOAT_EQ(a->rect.GetWidth(), c.w);
        if (c.h > 0) EXPECT_FLOAT_EQ(a->rect.GetHeight(), c.h);
    }
}

}  // namespace
