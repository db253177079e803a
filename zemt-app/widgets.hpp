#pragma once
// The widget layer over ImGui 1.86. Every widget drawn through it records
// its kind, its label and its rectangle for the frame (`frame_items`), so
// the tests find a button by its label, click it, and read what a frame
// showed, headless or in the real window (ZEMT_UI_ITEMS). A label that
// comes from data (a file name, a map name) is drawn as it is and takes an
// explicit id: "##" inside it cuts no text and changes no identity.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace zemt::app {

class Toolkit;

namespace ui {

// One widget of the frame.
struct Item {
    std::string kind;   // "button", "text", "weak", "heading", "close", "header", "progress", "spinner", "window"
    std::string label;  // the text shown (a close button: "Close"; a window: its title or id)
    ImRect rect;        // in points, window coordinates
    bool hovered = false;
    bool enabled = true;
};

// The fonts of the window (from fonts.hpp), none before they are loaded.
struct Fonts {
    ImFont* body = nullptr;     // DejaVu Sans
    ImFont* strong = nullptr;   // DejaVu Sans Bold
    ImFont* heading = nullptr;  // DejaVu Sans Bold, larger
    ImFont* mono = nullptr;     // DejaVu Sans Mono at 11 points
};
Fonts& fonts();
// Sets the current ImGui context's theme: the dark colours, the embedded
// DejaVu fonts (with "…", U+FFFD, the arrows and shapes the windows
// use and the queue's marks ✔ ✖) filled into fonts(). The atlas is built
// by the renderer back end.
void load_theme();

// Starts a frame's record; the toolkit is the one spinners ask for frames.
void begin_frame(Toolkit* toolkit);
// The items recorded since begin_frame, in drawing order.
const std::vector<Item>& frame_items();
// The items as text, one a line: kind, x, y, width, height, hovered and
// the label (line breaks and backslashes escaped), separated by tabs.
std::string items_text(const std::vector<Item>& items);
// Records an item drawn by other code (ImGui's own widgets).
void record(std::string_view kind, std::string_view label, const ImRect& rect, bool enabled = true);
// Records ImGui's last item (a field, a checkbox, a menu item, ...) under
// `label`: its rectangle, whether it is hovered and whether it is enabled.
void record_last(std::string_view kind, std::string_view label);

// ---- widgets ----

// A button whose label is a constant of the program ("##" rules apply).
bool button(const char* label);
// A button showing `text` exactly, identified by `id` within the window.
bool text_button(std::string_view text, std::string_view id);
// Plain, dimmed ("weak"), strong and heading text, drawn as it is.
void text(std::string_view s);
void weak_text(std::string_view s);
void strong_text(std::string_view s);
void heading(std::string_view s);
// Text in a colour.
void coloured_text(std::string_view s, ImU32 colour);
// Text in a font and a colour (none: the current ones), recorded as `kind`.
void styled_text(std::string_view s, ImFont* font, std::optional<ImU32> colour, std::string_view kind);
// Text in the monospace font, recorded as kind "mono". Every line counts
// for its width, those outside the view too, so a scroll area reaches a
// long line below the view.
void mono_text(std::string_view s);

// The lines a text takes in `width` points, as byte ranges: breaks only at
// blanks (the blanks at a break are dropped), so "384..640" or "1.5,2" are
// never split as ImGui's own wrapping splits after a point or a comma; a
// word wider than the whole width alone is cut where it must be (at a
// character's start). `measure` gives a piece's width.
std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                         const std::function<float(std::string_view)>& measure);
// The text in lines of the room left on the row (the cell of a table), in
// the current colour, as one item: the rectangle of all its lines, kind
// `kind`; ImGui's item queries (hovered, clicked) then see the whole text.
// `line_rects`, when given, receives each line's rectangle.
void wrapped_text(std::string_view s, std::string_view kind = "text", std::vector<ImRect>* line_rects = nullptr);
// `wrapped_text` in the weak colour (recorded as "weak") and in the mono
// font (recorded as "mono"): texts that would run past a panel's edge.
void weak_wrapped_text(std::string_view s);
void mono_wrapped_text(std::string_view s);
// A tooltip for the last item while it is hovered, without line wrapping.
void hover_text(std::string_view s);

// The small painted close button: 16 × 16 points, its two diagonals shrunk
// by 4 and stroked 1.5 wide in the text colour of its state, hover text
// "Close". True in the frame it was clicked.
bool close_button(std::string_view id = "close");
// A title row: the title in strong text and, at the row's right end, the
// close button. Sets `close` when it was clicked this frame.
void window_header(std::string_view title, bool& close);

// The toolkit's spinner: a turning arc of the text height; asks the toolkit
// for a frame 100 milliseconds on while it is drawn.
void spinner();
// A progress bar of a given size, fraction clamped to 0..1.
void progress_bar(float fraction, ImVec2 size);

// The colours the layout uses: the panels' fill, the bars' fill (menu,
// status and the start page's frame), the warning text colour and the
// error text colour, opaque (255, 63, 63), the colour of failures
// everywhere and of the ERROR severity.
ImU32 side_colour();
ImU32 bar_colour();
ImU32 warning_colour();
ImU32 error_colour();
// Each of four 8-bit channels times 0.93, rounded (value × 0.93 + 0.5,
// truncated), kept within 0..255.
ImU32 scaled_colour(ImU32 colour, float factor);

}  // namespace ui
}  // namespace zemt::app
