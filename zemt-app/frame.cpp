#include "zemt-app/frame.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "zemt-app/open_level.hpp"
#include "zemt-app/pump.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app {

namespace fs = std::filesystem;

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// A panel: an undecorated window over its rectangle with the frame's inner
// margin and fill. Always paired with end_panel.
bool begin_panel(PanelId id, const PanelRect& r, ImVec2 margin, std::optional<ImU32> fill) {
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGuiWindowFlags flags = kPanelFlags;
    if (fill)
        ImGui::PushStyleColor(ImGuiCol_WindowBg, *fill);
    else
        flags |= ImGuiWindowFlags_NoBackground;
    const bool open = ImGui::Begin(panel_name(id), nullptr, flags);
    if (fill) ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    ui::record("panel", panel_name(id), ImRect(r.x, r.y, r.x + r.w, r.y + r.h));
    return open;
}

// The drag edge of a resizable panel: `edge` is the x (vertical edges) or y
// (the queue's top edge) of the panel's inner side; dragging moves it.
void drag_edge(PanelId id, const PanelRect& r, float& size, bool on_top, float limit, bool* set = nullptr,
               const std::function<void()>& pin_other = {}) {
    const float shown = id == PanelId::Queue ? r.h : r.w;
    const bool vertical = id != PanelId::Queue;
    constexpr float kGrip = 6.0f;
    ImRect grip;
    if (id == PanelId::Library)
        grip = ImRect(r.x + r.w - kGrip / 2, r.y, r.x + r.w + kGrip / 2, r.y + r.h);
    else if (id == PanelId::Properties)
        grip = ImRect(r.x - kGrip / 2, r.y, r.x + kGrip / 2, r.y + r.h);
    else
        grip = ImRect(r.x, r.y - kGrip / 2, r.x + r.w, r.y + kGrip / 2);
    const std::string name = fmt::format("##edge-{}", panel_name(id));
    ImGui::SetNextWindowPos(grip.Min);
    ImGui::SetNextWindowSize(grip.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // Not NoBringToFrontOnFocus like the panels: ImGui puts a new window of
    // that kind behind every other, and the panels would take the pointer.
    // The edges lie over the panels, under an open popup or tool window.
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    if (on_top) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::InvisibleButton("##grip", grip.GetSize());
    ui::record("edge", panel_name(id), grip);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (ImGui::IsItemActive()) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        const float delta = id == PanelId::Library ? d.x : id == PanelId::Properties ? -d.x : -d.y;
        // From the size shown, so the edge follows the pointer, up to where
        // the central view would lose its share (then the edge stops).
        if (delta < 0) size = clamp_panel_size(id, shown + delta);
        if (delta > 0) size = clamp_panel_size(id, std::min(shown + delta, std::max(limit, shown)));
        // The one edge moves: this width is the user's now, and the panel
        // across the view keeps the width it shows.
        if (delta != 0) {
            if (set) *set = true;
            if (pin_other) pin_other();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

float bar_height() { return std::max(20.0f, ImGui::GetFrameHeight() + 6.0f); }

// The library panel's body.
void library_body(App& app, Toolkit& tk) {
    bool close = false;
    ui::window_header("Library", close);
    if (close) {
        app.settings.ui.library = false;
        save_settings(app);
        return;
    }
    LibraryState& lib = app.library;
    if (!lib.scan_started) {
        lib.scan_started = true;
        if (app.hooks.spawn_library_scan) app.hooks.spawn_library_scan(app, tk);
    }
    if (app.hooks.library_body) app.hooks.library_body(app, tk);
    ImGui::Separator();
    if (lib.levels.empty() && !lib.scan_rx) {
        ImGui::PushTextWrapPos(0.0f);
        ui::text("No levels here yet. Bake one, or add a folder of levels in Settings.");
        ImGui::PopTextWrapPos();
    }
}

void queue_body(App& app, Toolkit& tk) {
    bool close = false;
    ui::window_header("Queue", close);
    if (close) {
        app.settings.ui.queue = false;
        save_settings(app);
        return;
    }
    if (!app.run) {
        ui::wrapped_text("Nothing has been baked yet. Bake, New bake\u2026 sets one up.");
        return;
    }
    if (!app.run->ended) tk.request_repaint_after(std::chrono::milliseconds(100));
    if (app.hooks.queue_run_rows) app.hooks.queue_run_rows(app, tk);
    ImGui::Separator();
    if (app.hooks.queue_job_areas) app.hooks.queue_job_areas(app, tk);
}

// The fixed body of the larger tool windows: min(max(fw × W, 560), W − 24)
// by min(max(fh × H, 360), H − 24); none for the windows sized by content.
std::optional<ImVec2> tool_body_size(ToolWindow w, float W, float H) {
    float fw = 0, fh = 0;
    switch (w) {
        case ToolWindow::NewBake: fw = 0.86f, fh = 0.86f; break;
        case ToolWindow::Settings:
        case ToolWindow::Bundles:
        case ToolWindow::BlobFiles: fw = 0.6f, fh = 0.8f; break;
        case ToolWindow::Diagnostics: fw = 0.6f, fh = 0.7f; break;
        default: return std::nullopt;
    }
    return ImVec2(std::min(std::max(fw * W, 560.0f), W - 24), std::min(std::max(fh * H, 360.0f), H - 24));
}

// The open tool window: a backdrop of black at alpha 100 over everything,
// then one dialog window per kind, centred. It closes on its header's close
// button, on its content's request, on a click on the backdrop and on
// Escape while no popup lies over it.
void tool_window_host(App& app, Toolkit& tk) {
    if (!app.open_tool) return;
    const ToolWindow shown = *app.open_tool;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::Begin("##backdrop", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    // A popup open over the dialog (a combo's list) stays in front of it.
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (!popup_open) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const bool backdrop_clicked = ImGui::InvisibleButton("##backdrop-button", vp->Size);
    ui::record("backdrop", "", ImRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)));
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    const std::string id = fmt::format("##tool-{}", static_cast<int>(shown));
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The dialog is opaque: the theme's window fill is slightly see-through,
    // and what lies behind (the start page's buttons) showed in its fields.
    ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    fill.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::Begin(id.c_str(), nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    if (!popup_open) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
    ui::record("window", tool_window_title(shown),
               ImRect(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                    ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    bool close = false;
    const auto body = tool_body_size(shown, tk.width(), tk.height());
    if (body) ImGui::Dummy(ImVec2(body->x, 0));
    ui::window_header(tool_window_title(shown), close);
    ImGui::Separator();
    bool content_close = false;
    if (body) {
        ImGui::BeginChild("##body", *body, false);
        if (app.hooks.tool_window_content) app.hooks.tool_window_content(app, tk, shown, content_close);
        ImGui::EndChild();
    } else if (app.hooks.tool_window_content) {
        app.hooks.tool_window_content(app, tk, shown, content_close);
    }
    const bool topmost = !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool escape = topmost && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    ImGui::End();
    if ((close || content_close || backdrop_clicked || escape) && app.open_tool == shown) app.open_tool.reset();
}

void central_body(App& app, Toolkit& tk, const PanelRect& area) {
    const ViewState& v = app.view;
    if (v.loaded || v.load_rx || (v.level_path && v.load_error)) {
        if (app.hooks.show_view) app.hooks.show_view(app, tk);
        return;
    }
    const float top = std::max(0.0f, std::round(area.h * 0.32f * 32.0f) / 32.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + top);
    constexpr float kMargin = 16.0f, kColumn = 360.0f;
    const float left = std::max(0.0f, (area.w - kColumn - 2 * kMargin) * 0.5f);
    ImGui::SetCursorPosX(left + kMargin);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kMargin);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    StartPageResult result;
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kColumn);
    show_start_page(app.settings.recent, app.settings.ui.library, result);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImRect page(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    dl->ChannelsSetCurrent(0);
    const ImRect frame(page.Min.x - kMargin, page.Min.y - kMargin, page.Max.x + kMargin, page.Max.y + kMargin);
    dl->AddRectFilled(frame.Min, frame.Max, ui::bar_colour(), ImGui::GetStyle().FrameRounding);
    dl->ChannelsMerge();
    ui::record("frame", "start page", frame);
    if (result.command && app.hooks.run_command) app.hooks.run_command(app, tk, *result.command);
    if (result.open) {
        if (app.hooks.open_path)
            app.hooks.open_path(app, tk, *result.open);
        else
            open_path(app, *result.open, tk.repaint_handle());
    }
}

}  // namespace

const char* panel_name(PanelId id) {
    static constexpr const char* kNames[kPanelCount] = {"menu", "status", "library", "properties", "queue", "central"};
    const auto i = static_cast<std::size_t>(id);
    return i < kPanelCount ? kNames[i] : "";
}

SizeRange panel_size_range(PanelId id) {
    switch (id) {
        case PanelId::Library: return {220, 640};
        case PanelId::Properties: return {280, 900};
        case PanelId::Queue: return {120, 900};
        default: return {20, 1e9f};
    }
}

float clamp_panel_size(PanelId id, float size) {
    const SizeRange r = panel_size_range(id);
    if (!(size == size)) return r.min;
    return std::clamp(size, r.min, r.max);
}

std::pair<float, float> side_panel_widths(float w, const PanelsShown& shown, const PanelSizes& sizes) {
    const SizeRange lr = panel_size_range(PanelId::Library), pr = panel_size_range(PanelId::Properties);
    float lw = shown.library ? clamp_panel_size(PanelId::Library, sizes.library) : 0.0f;
    float pw = shown.properties ? clamp_panel_size(PanelId::Properties, sizes.properties) : 0.0f;
    const float lmin = shown.library ? lr.min : 0.0f, pmin = shown.properties ? pr.min : 0.0f;
    // Brings the two into `room` in proportion to their sizes, neither below
    // its least (the other takes the rest, down to its own least).
    const auto fit = [&](float room, bool library, bool properties) {
        const float fixed = (library ? 0.0f : lw) + (properties ? 0.0f : pw);
        const float moving = (library ? lw : 0.0f) + (properties ? pw : 0.0f);
        if (fixed + moving <= room || moving <= 0) return;
        const float k = std::max(room - fixed, 0.0f) / moving;
        if (library) lw = std::max(std::floor(lw * k), lmin);
        if (properties) pw = std::max(std::floor(pw * k), pmin);
        if (library && properties && lw + pw > room) {
            if (lw == lmin) pw = std::max(std::floor(room - lw), pmin);
            else if (pw == pmin) lw = std::max(std::floor(room - pw), lmin);
        }
    };
    // Widths left at their defaults give way first, so that the central view
    // keeps its share; widths the user set stay. Past the view's least share
    // both give way, never below their least: then the view does.
    fit((1.0f - kCentralShare) * w, shown.library && !sizes.library_set, shown.properties && !sizes.properties_set);
    fit((1.0f - kCentralLeast) * w, shown.library, shown.properties);
    return {lw, pw};
}

std::array<std::optional<PanelRect>, kPanelCount> layout_panels(float w, float h, float menu_h, float status_h,
                                                                const PanelsShown& shown, const PanelSizes& sizes) {
    std::array<std::optional<PanelRect>, kPanelCount> out;
    float top = 0, bottom = std::max(h, 0.0f), left = 0, right = std::max(w, 0.0f);
    auto take = [](float want, float room) { return std::clamp(want, 0.0f, std::max(room, 0.0f)); };
    const float mh = take(std::max(menu_h, 20.0f), bottom - top);
    out[0] = PanelRect{0, top, right, mh};
    top += mh;
    if (shown.status) {
        const float sh = take(std::max(status_h, 20.0f), bottom - top);
        out[1] = PanelRect{0, bottom - sh, right, sh};
        bottom -= sh;
    }
    const auto [lw, pw] = side_panel_widths(right - left, shown, sizes);
    if (shown.library) {
        const float l = take(lw, right - left);
        out[2] = PanelRect{left, top, l, bottom - top};
        left += l;
    }
    if (shown.properties) {
        const float p = take(pw, right - left);
        out[3] = PanelRect{right - p, top, p, bottom - top};
        right -= p;
    }
    if (shown.queue) {
        // The same for the queue and the height above the status bar.
        const float room = (1.0f - kCentralShare) * (bottom - top);
        const float qh = take(std::max(std::min(clamp_panel_size(PanelId::Queue, sizes.queue), std::floor(room)),
                                       panel_size_range(PanelId::Queue).min),
                              bottom - top);
        out[4] = PanelRect{left, bottom - qh, right - left, qh};
        bottom -= qh;
    }
    out[5] = PanelRect{left, top, right - left, bottom - top};
    return out;
}

void logic_step(App& app, Toolkit& tk) {
    pump_jobs(app, tk);
    if (!(app.view.options == app.settings.ui.view)) {
        app.settings.ui.view = app.view.options;
        app.view_changed_at = tk.now_ns();
    }
    // The panels' sizes and the window's place go with the view settings,
    // saved once a drag has been still for a second.
    if (store_panel_sizes(app.panel_sizes, app.settings.ui)) app.view_changed_at = tk.now_ns();
    if (const auto place = tk.window_place(); place && store_window_place(*place, app.settings.ui))
        app.view_changed_at = tk.now_ns();
    if (!app.view_changed_at) return;
    const std::int64_t since = std::max<std::int64_t>(tk.now_ns() - *app.view_changed_at, 0);
    if (static_cast<float>(static_cast<double>(since) / 1e9) > 1.0f) {
        app.view_changed_at.reset();
        save_settings(app);
    } else {
        tk.request_repaint_after(std::chrono::milliseconds(1100));
    }
}

void shortcut_pass(App& app, Toolkit& tk) {
    if (tk.input().mouse_pressed) return;
    if (app.hooks.consume_shortcuts) app.hooks.consume_shortcuts(app, tk);
}

std::vector<KeyEvent> feed_key_events(const std::vector<KeyEvent>& keys, bool hold_all,
                                      const std::function<void(const KeyEvent&)>& apply) {
    if (hold_all) return keys;
    std::vector<Key> pressed;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyEvent& e = keys[i];
        if (!e.pressed && std::find(pressed.begin(), pressed.end(), e.key) != pressed.end())
            return {keys.begin() + static_cast<std::ptrdiff_t>(i), keys.end()};
        if (e.pressed) pressed.push_back(e.key);
        apply(e);
    }
    return {};
}

ImVec4 clear_colour() { return ImVec4(8.0f / 255, 8.0f / 255, 8.0f / 255, 180.0f / 255); }

void layout_step(App& app, Toolkit& tk) {
    const UiPrefs& ui_prefs = app.settings.ui;
    PanelsShown shown;
    shown.status = ui_prefs.status;
    shown.library = ui_prefs.library;
    shown.properties = ui_prefs.properties && app.inspector.level_path.has_value();
    shown.queue = ui_prefs.queue;
    const float bh = bar_height();
    const auto rects = layout_panels(tk.width(), tk.height(), bh, bh, shown, app.panel_sizes);
    const ImVec2 bar_margin(8, 3), side_margin(8, 8);

    if (begin_panel(PanelId::Menu, *rects[0], bar_margin, ui::bar_colour()) && app.hooks.menu_bar)
        app.hooks.menu_bar(app, tk);
    ImGui::End();
    if (rects[1]) {
        if (begin_panel(PanelId::Status, *rects[1], bar_margin, ui::bar_colour())) show_status_bar(app, tk);
        ImGui::End();
    }
    if (rects[2]) {
        if (begin_panel(PanelId::Library, *rects[2], side_margin, ui::side_colour())) library_body(app, tk);
        ImGui::End();
    }
    if (rects[3]) {
        if (begin_panel(PanelId::Properties, *rects[3], side_margin, ui::side_colour()) &&
            app.hooks.properties_panel)
            app.hooks.properties_panel(app, tk);
        ImGui::End();
    }
    if (rects[4]) {
        if (begin_panel(PanelId::Queue, *rects[4], side_margin, ui::side_colour())) queue_body(app, tk);
        ImGui::End();
    }
    if (begin_panel(PanelId::Central, *rects[5], ImVec2(0, 0), std::nullopt)) central_body(app, tk, *rects[5]);
    ImGui::End();
    // The drag edges after the panels, so they lie over them.
    const bool edges_on_top =
        !app.open_tool && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // How far each edge may go: the side panels together leave the central
    // view its least share, and the queue its share of the height.
    const float sides = std::floor((1.0f - kCentralLeast) * rects[0]->w);
    const float library_w = rects[2] ? rects[2]->w : 0.0f, properties_w = rects[3] ? rects[3]->w : 0.0f;
    const float queue_h = rects[4] ? rects[4]->h : 0.0f;
    PanelSizes& ps = app.panel_sizes;
    if (rects[2])
        drag_edge(PanelId::Library, *rects[2], ps.library, edges_on_top, sides - properties_w, &ps.library_set, [&] {
            if (rects[3]) ps.properties = properties_w, ps.properties_set = true;
        });
    if (rects[3])
        drag_edge(PanelId::Properties, *rects[3], ps.properties, edges_on_top, sides - library_w, &ps.properties_set,
                  [&] {
                      if (rects[2]) ps.library = library_w, ps.library_set = true;
                  });
    if (rects[4])
        drag_edge(PanelId::Queue, *rects[4], app.panel_sizes.queue, edges_on_top,
                  std::floor((1.0f - kCentralShare) * (rects[5]->h + queue_h)));

    tool_window_host(app, tk);
}

// ---- start page ----

std::vector<fs::path> recent_files_shown(const std::vector<std::string>& recent) {
    std::vector<fs::path> out;
    for (const std::string& r : recent) {
        if (out.size() == 8) break;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(fs::path(r), ec);
        if (ec || !fs::exists(st) || fs::is_directory(st) || fs::is_symlink(st)) continue;
        out.emplace_back(r);
    }
    return out;
}

void show_start_page(const std::vector<std::string>& recent, bool library_shown, StartPageResult& result) {
    ImGui::Dummy(ImVec2(360, 0));
    ui::heading("zemt");
    ui::weak_text("Bake maps into levels, and look inside them.");
    ImGui::Dummy(ImVec2(0, 12));
    if (ui::button("Open a level\u2026")) result.command = Command::Open;
    ImGui::SameLine();
    if (ui::button("New bake\u2026")) result.command = Command::NewBake;
    if (!library_shown) {
        ImGui::SameLine();
        if (ui::button("Library")) result.command = Command::Library;
    }
    const auto shown = recent_files_shown(recent);
    if (!shown.empty()) {
        ImGui::Dummy(ImVec2(0, 12));
        ui::weak_text("Recent");
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const fs::path& p = shown[i];
            const std::string name = p.has_filename() ? path_text(p.filename()) : path_text(p);
            if (ui::text_button(name, fmt::format("recent-{}", i))) result.open = p;
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                const std::string whole = path_text(p);
                ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
                ImGui::EndTooltip();
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 12));
    ui::weak_text("Or drop a .zemt or .vusk file on the window.");
}

// ---- status bar ----

std::string triangle_count_text(std::uint64_t n) {
    if (n <= 999) return fmt::format("{} tris", n);
    if (n > 999'999) return fmt::format("{:.2f}M tris", static_cast<double>(n) / 1e6);
    return fmt::format("{:.1f}k tris", static_cast<double>(n) / 1e3);
}

std::string view_status_line(const ViewLine& v) {
    std::string s = fmt::format("{:.0f} {:.0f} {:.0f}", static_cast<float>(v.x), static_cast<float>(v.y),
                                static_cast<float>(v.z));
    s += fmt::format("  yaw {:.1f} pitch {:.1f}", v.yaw, v.pitch);
    s += fmt::format("  \u00d7{:.2f}", v.wheel_factor);
    if (v.frame_secs > 0) s += fmt::format("  {:.0f} fps {:.1f} ms", 1.0f / v.frame_secs, v.frame_secs * 1000.0f);
    s += fmt::format("  {} draws ", v.draws);
    s += triangle_count_text(v.triangles);
    if (v.under_pointer) s += "   under the pointer: " + *v.under_pointer;
    return s;
}

namespace {

bool job_finished(JobState s) { return s == JobState::Done || s == JobState::Failed || s == JobState::Skipped; }

std::string short_map_name(std::string_view map) {
    const auto cut = map.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? map : map.substr(cut + 1));
}

}  // namespace

std::string run_status_text(const BakeRun& run) {
    if (run.ended && run.failure) return "bake failed";
    const auto count = [&](JobState s) {
        return std::count_if(run.queue.begin(), run.queue.end(), [s](const QueuedJob& j) { return j.state == s; });
    };
    // The maps baked of all, then the ones that ended otherwise, each apart:
    // a failed or skipped map is not a baked one.
    std::string counts = fmt::format("{}/{}", count(JobState::Done), run.queue.size());
    for (const auto& [state, word] : {std::pair{JobState::Failed, "failed"}, std::pair{JobState::Skipped, "skipped"},
                                      std::pair{JobState::Cancelled, "cancelled"}})
        if (const auto n = count(state)) counts += fmt::format(", {} {}", n, word);
    if (run.ended) return "baked " + counts;
    std::string running;
    for (const QueuedJob& j : run.queue)
        if (j.state == JobState::Running) {
            running = short_map_name(j.job.map);
            break;
        }
    return fmt::format("baking {} \u00b7 {}", running, counts);
}

float run_progress(const App& app, const BakeRun& run, std::int64_t now_ns) {
    if (run.queue.empty()) return 0.0f;
    double sum = 0;
    for (const QueuedJob& j : run.queue) {
        if (job_finished(j.state))
            sum += 1;
        else if (j.state == JobState::Running && app.hooks.estimate_map_progress)
            sum += app.hooks.estimate_map_progress(j, now_ns);
    }
    return std::clamp(static_cast<float>(sum / static_cast<double>(run.queue.size())), 0.0f, 1.0f);
}

void show_status_bar(App& app, Toolkit& tk) {
    const float row_y = ImGui::GetCursorPosY();
    if (app.notice) {
        const std::string text = *app.notice;
        if (ui::close_button("notice-close")) app.notice.reset();
        ImGui::SameLine();
        ui::coloured_text(text, ui::warning_colour());
    } else if (!app.view.loaded) {
        ui::weak_text(kStatusHint);
    } else {
        const ViewState& v = app.view;
        ViewLine line{v.camera.x, v.camera.y, v.camera.z, v.camera.yaw, v.camera.pitch, v.wheel_factor,
                      v.frame_secs, v.draws, v.triangles, v.under_pointer};
        if (ui::fonts().mono) ImGui::PushFont(ui::fonts().mono);
        ui::text(view_status_line(line));
        if (ui::fonts().mono) ImGui::PopFont();
    }
    if (!app.run) return;
    const BakeRun& run = *app.run;
    const std::string text = run_status_text(run);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float bw = ImGui::CalcTextSize(text.c_str()).x + style.FramePadding.x * 2;
    float x = right - bw;
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(x, row_y));
    if (ui::text_button(text, "run-status")) {
        app.settings.ui.queue = true;
        save_settings(app);
    }
    ui::hover_text("Show the queue");
    if (run.ended) return;
    const float fh = ImGui::GetFrameHeight();
    x -= style.ItemSpacing.x + 120;
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(x, row_y + (fh - 10) * 0.5f));
    ui::progress_bar(run_progress(app, run, tk.now_ns()), ImVec2(120, 10));
    const float sh = ImGui::GetTextLineHeight();
    x -= style.ItemSpacing.x + sh;
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(x, row_y + (fh - sh) * 0.5f));
    ui::spinner();
}

}  // namespace zemt::app
