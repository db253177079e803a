#pragma once
// The window toolkit as the App sees it: what came in for this frame (key
// presses as events, held keys, the wheel, focus, dropped paths, the close
// request), repaint requests from any thread, now or after a delay, and
// the window commands (close, cancel a close, full screen, clipboard).
//
// Two implementations: the GLFW window (glfw_window.hpp) and FakeToolkit
// (below), which the headless tests and the benchmark drive by hand.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/launch.hpp"

namespace zemt::app {

// Logical keys, numbered as GLFW numbers them (and so as ImGui 1.86's GLFW
// back end indexes its key table).
enum class Key : int {
    Space = 32,
    Comma = 44,
    Num0 = 48,
    A = 65,
    B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Backtick = 96,
    Escape = 256,
    Enter = 257,
    Tab = 258,
    Backspace = 259,
    Delete = 261,
    Right = 262,
    Left = 263,
    Down = 264,
    Up = 265,
    Home = 268,
    End = 269,
    F1 = 290,
    F11 = 300,
    LeftShift = 340,
    LeftControl = 341,
    LeftAlt = 342,
    LeftSuper = 343,
    RightShift = 344,
    RightControl = 345,
    RightAlt = 346,
    RightSuper = 347,
};

// Modifier flags of a key event, as GLFW gives them.
struct Mods {
    static constexpr int Shift = 0x1;
    static constexpr int Control = 0x2;
    static constexpr int Alt = 0x4;
    static constexpr int Super = 0x8;
};

struct KeyEvent {
    Key key = Key::Escape;
    bool pressed = true;  // false: released
    bool repeat = false;  // a press the keyboard repeated
    int mods = 0;         // Mods flags held with it
    bool operator==(const KeyEvent&) const = default;
};

// What came in since the last frame.
struct FrameInput {
    // Key presses and releases in arrival order. The shortcut pass removes
    // the presses it takes; the widgets get what is left.
    std::vector<KeyEvent> keys;
    float wheel_x = 0, wheel_y = 0;
    bool focused = true;  // the window has the keyboard focus
    std::vector<std::filesystem::path> dropped;
    // A mouse button went down since the last frame. The widgets learn
    // where the click lands (which field it focuses) only in this frame's
    // layout, so the frame's keys wait for the next one.
    bool mouse_pressed = false;
    // The user (or close()) asked the window to close; the window closes
    // after this frame unless cancel_close() is called during it.
    bool close_requested = false;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // The handle background threads keep; asks for a frame now, from any
    // thread, and does nothing once the window is gone.
    virtual RepaintHandle repaint_handle() = 0;
    // Asks for a frame after `delay` (0: as soon as possible); any thread.
    // The earliest pending request wins.
    virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;
    void request_repaint() { request_repaint_after(std::chrono::nanoseconds(0)); }

    // This frame's input.
    virtual FrameInput& input() = 0;
    virtual bool key_held(Key key) const = 0;

    virtual void close() = 0;
    virtual void cancel_close() = 0;
    virtual void set_full_screen(bool on) = 0;
    virtual bool full_screen() const = 0;
    virtual void set_clipboard(std::string_view text) = 0;
    // The character the keyboard layout puts on a key (GLFW's key name),
    // none where the toolkit does not know one.
    virtual const char* layout_key_name(Key) const { return nullptr; }

    // Where the window is on the screen: its position and inner size in
    // screen coordinates while it is neither maximized nor full screen
    // (none otherwise), and whether it is maximized; none at all from a
    // toolkit without a window of its own.
    struct Place {
        std::optional<std::array<int, 4>> restored;  // x, y, width, height
        bool maximized = false;
        bool operator==(const Place&) const = default;
    };
    virtual std::optional<Place> window_place() const { return std::nullopt; }

    // The frame clock (monotonic nanoseconds) and the window's inner size
    // in points.
    virtual std::int64_t now_ns() const = 0;
    virtual float width() const = 0;
    virtual float height() const = 0;
};

// A toolkit without a window: the test or benchmark sets the clock, the
// size and the input of each frame and reads what the App asked for.
class FakeToolkit final : public Toolkit {
public:
    FakeToolkit();

    RepaintHandle repaint_handle() override;
    void request_repaint_after(std::chrono::nanoseconds delay) override;
    FrameInput& input() override { return input_; }
    bool key_held(Key key) const override;
    void close() override { close_asked_ = true; }
    void cancel_close() override { close_cancelled_ = true; }
    void set_full_screen(bool on) override { full_screen_ = on; }
    bool full_screen() const override { return full_screen_; }
    void set_clipboard(std::string_view text) override { clipboard_ = std::string(text); }
    std::int64_t now_ns() const override { return now_ns_; }
    float width() const override { return width_; }
    float height() const override { return height_; }
    std::optional<Place> window_place() const override { return place_; }

    // ---- the test's side ----
    void set_window_place(std::optional<Place> place) { place_ = place; }
    void set_now_ns(std::int64_t t) { now_ns_ = t; }
    void advance(std::chrono::nanoseconds d) { now_ns_ += d.count(); }
    void set_size(float w, float h) { width_ = w, height_ = h; }
    void hold(Key key, bool down);
    // Clears the input for the next frame (held keys stay).
    void next_frame();
    // The earliest repaint asked for since the last take, as a delay from
    // the clock at the time of the request; none when none was asked.
    std::optional<std::int64_t> take_repaint_deadline();
    int repaints_from_threads() const;
    bool close_asked() const { return close_asked_; }
    bool close_cancelled() const { return close_cancelled_; }
    const std::string& clipboard() const { return clipboard_; }

private:
    FrameInput input_;
    std::vector<Key> held_;
    std::int64_t now_ns_ = 1'000'000'000;
    float width_ = 1600, height_ = 960;
    std::optional<Place> place_;
    bool full_screen_ = false, close_asked_ = false, close_cancelled_ = false;
    std::string clipboard_;
    mutable std::mutex mu_;
    std::optional<std::int64_t> deadline_;
    std::shared_ptr<std::atomic<int>> thread_repaints_;
};

}  // namespace zemt::app
