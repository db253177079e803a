// The Settings window of the built zemt under Xvfb: the first start opens
// it, the GPU line names the renderer, typing in Author lands in
// settings.toml, a game folder typed in shows "found" in green, and Escape
// closes it; on a later start Ctrl+Comma opens it, Author typed there is
// saved, and Escape closes it. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing.hpp"
#include "zemt-app/glfw_window.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/test_files.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-render/gl.hpp"

namespace fs = std::filesystem;
using zemt::app::testfiles::slurp;
using namespace zemt::app::testx;

namespace {

// GL_RENDERER of a window's context on the display, opened in this process.
std::string renderer_on(const Xvfb& x, const fs::path& home) {
    zemt::app::testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", home.string());
    env.set("DISPLAY", x.display());
    zemt::app::WindowOptions options;
    options.maximized = false;
    auto window = zemt::app::GlfwWindow::open(options);
    if (!window) return {};
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string out = name ? name : "";
    window->reset();
    return out;
}

// Waits until the file holds `text`.
bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::is_regular_file(file, ec) && slurp(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(WindowSettings, TypedValuesAreSavedAndEscapeCloses) {
    auto x = Xvfb::start();
    ZEMT_REQUIRE_XVFB(x);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path settings_file = home / ".config" / "zemt" / "settings.toml";
    // An Urban Terror install: a folder holding q3ut4.
    const fs::path urt = dir / "games" / "urt";
    fs::create_directories(urt / "q3ut4");

    ZemtWindow w(*x, home);
    ASSERT_TRUE(w.started());
    // A few frames first: the dialog takes its size and place in them.
    auto f = w.wait_for(
        [](const Items& i) { return i.frame >= 2 && i.has("window", "Settings") && i.has("field", "Author"); });
    ASSERT_TRUE(f) << "no Settings window; stderr: " << w.stderr_text();

    // The window's context draws levels: its renderer after "Drawing with ".
    const std::string renderer = renderer_on(*x, dir / "gl-home");
    ASSERT_FALSE(renderer.empty());
    EXPECT_TRUE(f->has("weak", "Drawing with " + renderer)) << renderer;

    // Author, typed: each frame's text is saved.
    w.click(*f->find("field", "Author"));
    ASSERT_TRUE(w.wait_for([](const Items& i) {
        const UiItem* it = i.find("field", "Author");
        return it && it->hovered;
    })) << slurp(w.items_file());
    w.type("Ada Q");
    EXPECT_TRUE(wait_for_text(settings_file, "author = \"Ada Q\"", std::chrono::seconds(60))) << slurp(settings_file);

    // Urban Terror's folder, typed: found, in green.
    f = w.wait_for([](const Items& i) { return i.has("field", "Urban Terror"); });
    ASSERT_TRUE(f) << slurp(w.items_file());
    w.click(*f->find("field", "Urban Terror"));
    w.type(urt.string());
    f = w.wait_for([](const Items& i) { return i.has("text", "found"); });
    ASSERT_TRUE(f) << "Urban Terror was not found at " << urt;
    EXPECT_TRUE(f->has("mono", urt.string()));
    EXPECT_TRUE(wait_for_text(settings_file, urt.string(), std::chrono::seconds(30)));
    const UiItem found = *f->find("text", "found");
    const Screenshot shot = w.screenshot();
    int green = 0;
    for (int y = static_cast<int>(found.y); y < static_cast<int>(found.y + found.h); ++y)
        for (int x0 = static_cast<int>(found.x); x0 < static_cast<int>(found.x + found.w); ++x0) {
            const std::uint32_t c = shot.at(x0, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // (90, 170, 90) over the dark window at any coverage: red and
            // blue alike, green well above them.
            if (g - r > 50 && std::abs(r - b) <= 10) ++green;
        }
    EXPECT_GT(green, 0) << "no green pixel in \"found\"";

    // Escape closes the window.
    w.key("Escape");
    ASSERT_TRUE(w.wait_for([](const Items& i) { return !i.has("window", "Settings"); }));
    w.close();
    EXPECT_EQ(w.wait_exit(), 0);
}

TEST(WindowSettings, CtrlCommaOpensItAndAuthorIsSaved) {
    auto x = Xvfb::start();
    ZEMT_REQUIRE_XVFB(x);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path settings_file = home / ".config" / "zemt" / "settings.toml";
    {
        // Not a first start: the window opens on the start page alone.
        zemt::app::testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", zemt::app::settings_default()));
    }
    ASSERT_EQ(slurp(settings_file).find("Grace H"), std::string::npos);

    ZemtWindow w(*x, home);
    ASSERT_TRUE(w.started());
    auto f = w.wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); });
    ASSERT_TRUE(f) << w.stderr_text();
    EXPECT_FALSE(f->has("window", "Settings"));

    w.key("ctrl+comma");
    f = w.wait_for([](const Items& i) { return i.frame >= 2 && i.has("window", "Settings") && i.has("field", "Author"); });
    ASSERT_TRUE(f) << "Ctrl+Comma opened no Settings window; stderr: " << w.stderr_text();
    // The dialog takes its place over its first frames: read it once the
    // window has stopped drawing.
    f = w.wait_idle([](const Items& i) { return i.has("field", "Author"); });
    ASSERT_TRUE(f);

    w.click(*f->find("field", "Author"));
    ASSERT_TRUE(w.wait_for([](const Items& i) {
        const UiItem* it = i.find("field", "Author");
        return it && it->hovered;
    })) << slurp(w.items_file());
    w.type("Grace H");
    EXPECT_TRUE(wait_for_text(settings_file, "author = \"Grace H\"", std::chrono::seconds(60))) << slurp(settings_file);
    // Return ends the edit (Escape in a field still being edited cancels the
    // edit, as every field does); then Escape closes the window.
    const auto before_return = w.items();
    ASSERT_TRUE(before_return);
    w.key("Return");
    ASSERT_TRUE(w.wait_for([&](const Items& i) { return i.frame > before_return->frame; }));
    EXPECT_TRUE(w.wait_for([](const Items& i) { return i.has("window", "Settings"); }));

    w.key("Escape");
    ASSERT_TRUE(w.wait_for([](const Items& i) { return !i.has("window", "Settings"); }));
    // What was typed stays saved after the window closed.
    EXPECT_NE(slurp(settings_file).find("author = \"Grace H\""), std::string::npos) << slurp(settings_file);
    w.key("ctrl+q");
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
