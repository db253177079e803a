#pragma once
// The real window under Xvfb, for the window tests of every window issue:
//
//   auto x = Xvfb::start();                      // a free display number of its own
//   ZEMT_REQUIRE_XVFB(x);                         // Xvfb or a tool of the driver missing, or no server
//   ZemtWindow w(*x, home);                      // the built zemt, HOME=home, ZEMT_UI_ITEMS set
//   auto items = w.wait_for([](const Items& f) { return f.has("window", "Settings"); });
//   w.click(*items->find("button", "Library"));  // xdotool, with the X focus set first
//   w.key("Escape");
//   Screenshot s = w.screenshot();               // xwd of the window, pixels readable
//   w.close();                                   // WM_DELETE_WINDOW from a small Xlib program
//   EXPECT_EQ(w.wait_exit(), 0);
//
// There is no window manager: the driver sets the X input focus itself
// before it types, and the window stays at its asked size (not maximized).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "platform/testing_skip.hpp"

namespace zemt::app::testx {

// Output of a helper program run to its end.
struct Ran {
    int code = -1;
    std::string out;
};
// Runs a program (found on PATH) with `display` as DISPLAY; waits for it.
Ran run_x_tool(const std::string& display, const std::vector<std::string>& argv);
// Starts one the same way and leaves it running (its output is piped and not
// read: for tools that write little); none when it cannot be started.
std::optional<platform::Child> start_x_tool(const std::string& display, const std::vector<std::string>& argv);

// The programs the driver runs that are not on PATH, each with its package
// ("xdotool (package xdotool), xwd (package x11-apps)"); empty when all are.
std::string missing_x_tools();

class Xvfb {
public:
    // Starts Xvfb 1920 × 1080 × 24 on the first free display from :91 and
    // waits until it takes connections; the error says why it could not.
    static std::expected<Xvfb, std::string> start();
    Xvfb(Xvfb&&) noexcept = default;
    Xvfb& operator=(Xvfb&&) noexcept = default;
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    Xvfb() = default;
    platform::Child server_;
    std::string display_;
};

// One frame's items as the window wrote them (ZEMT_UI_ITEMS).
struct UiItem {
    std::string kind, label;
    float x = 0, y = 0, w = 0, h = 0;
    bool hovered = false, enabled = true;
    float cx() const { return x + w / 2; }
    float cy() const { return y + h / 2; }
};
struct Items {
    std::uint64_t frame = 0;
    // The window drew this frame and has nothing more to draw until the next
    // input or repaint ("frame N idle"): its items stay where they are.
    bool idle = false;
    // The mouse button presses the window has taken ("presses K").
    std::uint64_t presses = 0;
    std::vector<UiItem> items;
    const UiItem* find(std::string_view kind, std::string_view label) const;
    bool has(std::string_view kind, std::string_view label) const { return find(kind, label) != nullptr; }
    // The first item of a kind that passes `pred`.
    const UiItem* find_if(std::string_view kind, const std::function<bool(const UiItem&)>& pred) const;
};
std::optional<Items> parse_items(std::string_view text);
// A frame's items one to a line (kind, label, position, size, "(greyed)"
// when disabled), for a failed assertion's message; empty without a frame.
std::string item_list(const std::optional<Items>& f);

// An xwd picture of a window, 24-bit colour.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows top first
    std::uint32_t at(int x, int y) const { return rgb.at(static_cast<std::size_t>(y) * width + x); }
};
std::optional<Screenshot> parse_xwd(std::string_view bytes);

class ZemtWindow {
public:
    // Starts `program` (the built zemt by default) with HOME = home, every
    // XDG variable removed, DISPLAY and ZEMT_UI_ITEMS set, plus `env`.
    ZemtWindow(const Xvfb& x, const std::filesystem::path& home, std::vector<std::string> args = {},
               std::vector<std::pair<std::string, std::string>> env = {});
    ~ZemtWindow();

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    const std::filesystem::path& items_file() const { return items_file_; }

    // The newest items, waiting until `pred` holds (or the time is up).
    std::optional<Items> wait_for(const std::function<bool(const Items&)>& pred,
                                  std::chrono::milliseconds limit = std::chrono::seconds(90));
    std::optional<Items> items() const;
    // The first idle frame, drawn after every click this driver sent, whose
    // items pass `pred`: the place to read positions from before a click or
    // a screenshot, whatever the load.
    std::optional<Items> wait_idle(const std::function<bool(const Items&)>& pred,
                                   std::chrono::milliseconds limit = std::chrono::seconds(90));
    // The first idle frame: the window has stopped drawing (a dialog sized by
    // its content settles over its first frames). The newest frame read when
    // none comes within `limit`.
    std::optional<Items> settled(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The window's X id (found by its process id), waiting for it to be mapped.
    std::string window_id();

    void click(const UiItem& item) { click_at(item.cx(), item.cy()); }
    void click_at(float x, float y);
    // xdotool key names: "Escape", "Return", "ctrl+o".
    void key(const std::string& keys);
    // Sends `keys` once the window is idle, and again each round of 5 s until
    // the newest items pass `pred`: for keys that a second press cannot undo
    // (one that opens a window the open window then ignores, Escape that
    // closes it). The frame, or none when `pred` never held within `limit`.
    std::optional<Items> key_until(const std::string& keys, const std::function<bool(const Items&)>& pred,
                                   std::chrono::milliseconds limit = std::chrono::seconds(150));
    void type(const std::string& text);
    Screenshot screenshot();
    // The clipboard's text, as xclip reads it.
    std::string clipboard();
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void close();
    // The exit code (-signal for a signal), none while it still runs at the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(90));
    // What the process wrote on standard error (after it has ended).
    std::string stderr_text();

private:
    std::string display_;
    std::filesystem::path items_file_;
    platform::Child child_;
    int pid_ = -1;
    std::string window_;
    std::optional<int> exit_;
    std::uint64_t clicks_sent_ = 0;
};

// The built zemt, the WM_DELETE_WINDOW sender.
std::filesystem::path zemt_program();
std::filesystem::path x_close_program();

}  // namespace zemt::app::testx

// Ends the test when `started` (what Xvfb::start gave) holds no server: a
// program of the driver that is not installed is a missing part of the
// install (ZEMT_NEEDS_INSTALL), any other reason a failure.
#define ZEMT_REQUIRE_XVFB(started)                                                                        \
    do {                                                                                                  \
        if (started) break;                                                                               \
        if (const std::string zemt_missing_x_tools_ = ::zemt::app::testx::missing_x_tools();              \
            !zemt_missing_x_tools_.empty())                                                               \
            ZEMT_NEEDS_INSTALL(zemt_missing_x_tools_);                                                    \
        GTEST_FAIL() << (started).error();                                                                \
    } while (false)
