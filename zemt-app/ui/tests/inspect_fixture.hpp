#pragma once
// Levels with stills and a minimap for the inspector's tests, and an App in
// the headless harness with the properties panel and its loader hooked in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/inspect_loader.hpp"
#include "zemt-app/ui/properties.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::app::inspecttest {

namespace fs = std::filesystem;

// A PNG of one flat colour.
inline Image flat_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    bake::RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = 255;
    }
    auto png = bake::encode_png_with_libpng(img);
    EXPECT_TRUE(png) << (png ? "" : png.error().to_string());
    return png ? *png : Image{};
}

inline Shot still(ShotPreset preset, Image image) {
    Shot s;
    s.name = "still";
    s.preset = preset;
    s.pos = {1, 2, 3};
    s.fov_x = 90;
    s.image = std::move(image);
    return s;
}

inline void add_stills(Level& l, const std::vector<Shot>& shots) {
    const auto bytes = codecs::encode_shots_section(shots);
    l.extensions.push_back(ExtensionSection{"zemt.shots", Bytes(bytes.begin(), bytes.end()), 0, false});
}

inline void write_level(const fs::path& p, const Level& l) {
    auto r = write_level_file(p, l);
    ASSERT_TRUE(r) << r.error().to_string();
}

// Frames until `done` holds, up to two minutes.
inline bool frames_until(testui::UiHarness& ui, App& app, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        ui.frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The harness, a home of its own and an App whose properties panel is the
// real one (its probe worker `probe_program`) and whose loader is the
// inspector's.
struct PanelFixture : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    testui::UiHarness ui{1600, 960};
    std::unique_ptr<App> app;
    ui::PropertiesOptions options;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir / "home").string());
        AppHooks hooks;
        hooks.spawn_games_scan = [](App&, Toolkit&) {};
        hooks.properties_panel = [this](App& a, Toolkit& tk) { ui::properties_panel(a, tk, options); };
        hooks.level_tab_loader = &ui::inspect_loader;
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
    }
    void TearDown() override { app.reset(); }
    void open(const fs::path& p) { open_path(*app, p, ui.toolkit().repaint_handle()); }
    // Frames until the loader has answered and one more frame drew it.
    void read() {
        ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.load_rx; })) << "the loader never answered";
        ui.frame(*app);
    }
    bool shows(std::string_view kind, std::string_view label) const { return ui.find(kind, label) != nullptr; }
};

}  // namespace zemt::app::inspecttest
