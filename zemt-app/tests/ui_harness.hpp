#pragma once
// The headless window for the App's tests: an ImGui context with no
// platform back end and no renderer (the frame's draw data is made and
// dropped), a display of 1600 × 960 points, the embedded fonts, the
// FakeToolkit for the clock, repaints and window commands, and synthetic
// input: the mouse moved to an item found by its label, clicks, key presses
// through the toolkit's key queue (so the shortcut pass sees them first),
// typed text.
//
//   UiHarness ui;                          // before the App: it owns ImGui's context
//   auto app = zemt::app::create_app({&ui.toolkit()});
//   ui.frame(*app);
//   ASSERT_TRUE(ui.find("text", "..."));
//   ui.click(*app, "New bake…");          // three frames: hover, press, release
//
// Each frame advances the fake clock by `frame_step` (16 ms by default).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/widgets.hpp"

struct ImGuiContext;

namespace zemt::app::testui {

class UiHarness {
public:
    explicit UiHarness(float width = 1600, float height = 960);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    FakeToolkit& toolkit() { return toolkit_; }

    // One frame of the App as the window runs it: logic step, shortcut
    // pass, the keys left to ImGui, the layout step, then Render. With no
    // App, an empty ImGui frame.
    void frame(App& app);
    void empty_frame();
    void frames(App& app, int n);

    // The items the last frame drew.
    const std::vector<ui::Item>& items() const { return items_; }
    // The first item of the kind ("" for any kind) whose label is `label`.
    const ui::Item* find(std::string_view kind, std::string_view label) const;
    // Every label of a kind, in drawing order.
    std::vector<std::string> labels(std::string_view kind) const;
    // The text of the last frame's items, for failure messages.
    std::string dump() const;

    // Moves the pointer over the item and clicks it (press in one frame,
    // release in the next); false when no such item was drawn.
    bool click(App& app, std::string_view label, std::string_view kind = "button");
    void click_at(App& app, ImVec2 point);
    void move_mouse(ImVec2 point) { mouse_ = point; }
    // Holds the left button down (or lets it go) from the next frame on: drags.
    void set_mouse_down(bool down) { mouse_down_ = down; }
    // A press and a release of a key, queued for the next frame.
    void press_key(Key key, int mods = 0);
    void type_text(std::string_view text);

    std::chrono::nanoseconds frame_step{std::chrono::milliseconds(16)};

private:
    void run_frame(App* app);

    FakeToolkit toolkit_;
    ImGuiContext* context_ = nullptr;
    std::vector<ui::Item> items_;
    std::vector<KeyEvent> deferred_;
    ImVec2 mouse_{-1000, -1000};
    bool mouse_down_ = false;
    std::string typed_;
};

// How many vertices of the last frame's draw data have `colour`.
inline std::size_t painted_vertices(ImU32 colour) {
    std::size_t n = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& vert : dd->CmdLists[l]->VtxBuffer) n += vert.col == colour;
    return n;
}

}  // namespace zemt::app::testui
