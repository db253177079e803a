// The small shared widgets in the headless harness: the three-state override
// box, the library folder row and the header's close button, drawn in the
// library panel's body.

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/view/small_widgets.hpp"

namespace zemt::app::view {
namespace {

using testui::UiHarness;

struct ViewWidgets : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    std::function<void()> body;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        hooks.library_body = [this](App&, Toolkit&) {
            if (body) body();
        };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->settings.ui.library = true;
    }
};

TEST_F(ViewWidgets, TheOverrideBoxFollowsThePresetWhenBroughtBack) {
    const struct {
        std::uint8_t start;
        bool preset;
        std::uint8_t after_one, after_two;
    } cases[] = {
        {2, true, 0, 2},   // ticked by the preset; unticking stores 0; ticking again follows it
        {1, false, 2, 1},  // on over an off preset: unticking follows the preset
        {2, false, 1, 2},
        {0, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.start) << " preset " << c.preset);
        std::uint8_t byte = c.start;
        int changes = 0;
        body = [&] { changes += override_checkbox("Light grid", byte, c.preset, "Bake a light grid") ? 1 : 0; };
        ui.frame(*app);
        ASSERT_TRUE(ui.click(*app, "Light grid", "check")) << ui.dump();
        EXPECT_EQ(int(byte), int(c.after_one));
        ASSERT_TRUE(ui.click(*app, "Light grid", "check"));
        EXPECT_EQ(int(byte), int(c.after_two));
        EXPECT_EQ(changes, 2);
        ui.frame(*app);
        EXPECT_TRUE(ui.find("tooltip", "Bake a light grid")) << "the pointer still rests on it";
        ui.move_mouse({-100, -100});
        ui.frame(*app);
    }
}

TEST_F(ViewWidgets, AFolderRowRecordsItsIndexAndRemovesNothing) {
    const std::vector<std::string> folders = {"/levels/a", "/levels/b", "/levels/c"};
    std::optional<std::size_t> removal;
    body = [&] {
        for (std::size_t i = 0; i < folders.size(); ++i) library_folder_row(folders[i], i, removal);
    };
    ui.frame(*app);
    EXPECT_FALSE(removal) << "a frame without a click leaves the record empty";
    std::vector<const ui::Item*> removes;
    for (const ui::Item& it : ui.items())
        if (it.kind == "button" && it.label == "Remove") removes.push_back(&it);
    ASSERT_EQ(removes.size(), 3u) << ui.dump();
    EXPECT_TRUE(ui.find("mono", "/levels/b"));
    ui.click_at(*app, removes[2]->rect.GetCenter());
    EXPECT_EQ(removal, 2u);
    ui.frames(*app, 2);
    EXPECT_EQ(removal, 2u) << "kept until the caller acts on it";
    removal = 0;
    ui.frames(*app, 2);
    EXPECT_EQ(removal, 0u);
}

TEST_F(ViewWidgets, TheHeaderCloseFlagIsTrueInTheFrameOfTheClickOnly) {
    std::vector<bool> flags;
    body = [&] {
        bool close = true;  // whatever the caller left in it
        ui::text("our header");
        ImGui::PushID("our header");  // the panel's own header row has one too
        header_close_button(close);
        ImGui::PopID();
        flags.push_back(close);
    };
    ui.frame(*app);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[0]);
    const ui::Item* close = nullptr;
    bool ours = false;
    for (const ui::Item& it : ui.items()) {
        if (ours && it.kind == "close" && !close) close = &it;
        ours = ours || it.label == "our header";
    }
    ASSERT_TRUE(close) << ui.dump();
    EXPECT_FLOAT_EQ(close->rect.GetWidth(), 16.0f);
    flags.clear();
    ui.click_at(*app, close->rect.GetCenter());
    ui.frame(*app);
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true, false}));
}

}  // namespace
}  // namespace zemt::app::view
