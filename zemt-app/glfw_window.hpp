#pragma once
// The native window: GLFW 3.3 with an OpenGL 4.5 core context, ImGui 1.86
// through its GLFW and OpenGL3 back ends (no imgui.ini), the embedded fonts
// and icon. It is the App's Toolkit: it queues key events itself (ImGui
// 1.86 reads keys as state, and gets what the shortcut pass leaves), waits
// for events up to the nearest repaint deadline (an idle window draws
// nothing) and, with ZEMT_UI_ITEMS set, writes the frame's items to that
// file after every frame.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

struct GLFWwindow;

namespace zemt::app {

struct WindowOptions {
    std::string title = "zemt";
    int width = 1600, height = 960;          // the inner size when restored
    int min_width = 860, min_height = 520;   // times the content scale
    bool maximized = true;
    // Where the window goes; none: where the window system puts it. A place
    // on no monitor is not taken.
    std::optional<std::array<int, 2>> position;
    bool visible = true;
    // Swap interval: none leaves the driver's default.
    std::optional<int> swap_interval;
    // Where the frame's items go after each frame (ZEMT_UI_ITEMS); empty: nowhere.
    std::string items_file;
};

// "zemt could not open its window: " + error + the advice.
std::string window_failure_message(std::string_view error);

class GlfwWindow final : public Toolkit {
public:
    // Creates the window, its context and ImGui; fails with GLFW's own text.
    static platform::Result<std::unique_ptr<GlfwWindow>> open(const WindowOptions& options);
    ~GlfwWindow() override;
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    // Frames until the window closes: one when input arrives (and one more,
    // for ImGui to settle), when a repaint is due, or when the close is
    // asked; none otherwise.
    void run(App& app);
    // One frame now, without waiting: the App's (logic, shortcuts, layout)
    // or, with none, an empty ImGui frame; then drawn and swapped.
    void frame(App* app);
    // Frames drawn so far.
    std::uint64_t frames() const { return frames_; }
    // Whether the window ends after the frame just drawn: the close was
    // asked before that frame began (so its pump saw it) and nothing in the
    // frame held it back. A close asked during the frame itself (Quit from
    // a shortcut, a menu or a dialog's button) is taken by the next frame.
    bool closing() const { return closing_; }
    GLFWwindow* handle() const { return window_; }

    // ---- Toolkit ----
    RepaintHandle repaint_handle() override;
    void request_repaint_after(std::chrono::nanoseconds delay) override;
    FrameInput& input() override { return input_; }
    bool key_held(Key key) const override;
    void close() override;
    void cancel_close() override;
    void set_full_screen(bool on) override;
    bool full_screen() const override;
    void set_clipboard(std::string_view text) override;
    const char* layout_key_name(Key key) const override;
    std::int64_t now_ns() const override;
    float width() const override;
    float height() const override;
    std::optional<Place> window_place() const override;

private:
    struct Events;
    GlfwWindow() = default;
    void wait_for_work();
    bool take_due_repaint();
    void apply_keys_to_imgui();
    // Whether the frame just drawn saw a mouse button go down or up.
    static bool mouse_edge_seen();
    void write_items(bool idle = false);
    bool repaint_pending();

    GLFWwindow* window_ = nullptr;
    WindowOptions options_;
    FrameInput input_;
    std::unique_ptr<Events> events_;
    std::vector<KeyEvent> deferred_keys_;
    std::uint64_t frames_ = 0;
    bool closing_ = false;
    int restore_x_ = 0, restore_y_ = 0, restore_w_ = 0, restore_h_ = 0;

    mutable std::mutex repaint_mu_;
    std::optional<std::int64_t> repaint_at_;  // monotonic ns
    struct Target;
    std::shared_ptr<Target> target_;
};

// The window process (every first argument but the worker's and the shell
// front's): the log, the window, the App; 0 when the window closed, 1 when
// none could be opened (the message logged, on standard error and in a
// zenity box).
int run_window_process(AppHooks hooks = {});

}  // namespace zemt::app
