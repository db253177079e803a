#include "zemt-app/ui/tool_windows.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/app_log.hpp"
#include "zemt-app/clients.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/ui/blob_files.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/diagnostics_report.hpp"
#include "zemt-app/ui/edit_metadata.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/widgets.hpp"

#ifndef ZEMT_WEB_ADDRESS
#define ZEMT_WEB_ADDRESS "zemt.dev"
#endif

namespace zemt::app::ui {

std::string_view web_address() { return ZEMT_WEB_ADDRESS; }

namespace {

// The content area of the kind, for the tests and the items file.
void record_area(ToolWindow kind, ImVec2 min, ImVec2 max) { record("area", tool_window_title(kind), ImRect(min, max)); }

void diagnostics_window(App& app, Toolkit& tk) {
    const std::string report = diagnostics_report(app);
    text(kDiagnosticsRow);
    ImGui::SameLine();
    if (button("Copy")) tk.set_clipboard(report);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginChild("diagnostics-text", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
    mono_text(report);
    ImGui::EndChild();
}

void about_window() {
    heading(kAboutHeading);
    text(kAboutText);
    ImGui::Dummy(ImVec2(0, 6));
    const std::string_view address = web_address();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
    ImGui::TextUnformatted(address.data(), address.data() + address.size());
    ImGui::PopStyleColor();
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    record("link", address, rect);
    // A text item takes no clicks of its own: the link is its rectangle.
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.Min.x, rect.Max.y), rect.Max,
                                            ImGui::GetColorU32(ImGuiCol_ButtonHovered));
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) xdg_open("https://" + std::string(address));
    }
}

void quit_confirmation(App& app, Toolkit& tk, bool& close) {
    text(kQuitText);
    ImGui::Dummy(ImVec2(0, 8));
    if (button("Quit anyway")) {
        app.quit_confirmed = true;
        // The worker is killed and reaped and its partial level removed
        // before the window closes; the log says so, since its pipes end
        // unread.
        std::optional<std::pair<int, std::string>> worker;
        if (app.run && app.run->worker) worker.emplace(app.run->worker->child.pid(), app.run->worker->op);
        cancel_queued_run(app, tk);
        if (worker) log_line(fmt::format("worker {} ({}) stopped: the window quit during the bake", worker->first,
                                         worker->second));
        tk.close();
        close = true;
    }
    ImGui::SameLine();
    if (button("Keep baking")) close = true;
}

void cancel_confirmation(App& app, Toolkit& tk, bool& close) {
    text(kCancelText);
    ImGui::Dummy(ImVec2(0, 8));
    if (button("Cancel the bake")) {
        cancel_queued_run(app, tk);
        close = true;
    }
    ImGui::SameLine();
    if (button("Keep baking")) close = true;
}

// "Render the stills again?": the file the render rewrites, then the render
// (with the pose the view handed over) or nothing.
void stills_confirmation(App& app, Toolkit& tk, bool& close, const ToolHub& hub) {
    const std::string file = app.inspector.level_path ? path_text(*app.inspector.level_path) : std::string();
    text(fmt::format(kStillsText, file));
    ImGui::Dummy(ImVec2(0, 8));
    if (button("Render the stills")) {
        if (app.pending_stills && app.inspector.level_path) render_stills_from(app, tk, *app.pending_stills, hub.worker);
        app.pending_stills.reset();
        close = true;
    }
    ImGui::SameLine();
    if (button("Keep them")) {
        app.pending_stills.reset();
        close = true;
    }
}

// Starts the store command of a button: the state's lines and error are
// emptied first; a refused path or a failed start leaves its text as the
// error and starts nothing.
void start_blob_action(App& app, Toolkit& tk, BlobAction action, const ToolHub& hub) {
    BlobFilesState& s = app.blob_files;
    auto request = blob_request(s, action);
    if (!request) {
        s.lines.clear();
        s.error = request.error().to_string();
        return;
    }
    BlobFilesTool tool;
    start_blob_run(tool, app.settings.jobs, app.settings.memory_gib, std::move(*request), tk.repaint_handle(),
                   hub.worker);
    s.lines = std::move(tool.lines);
    s.error = std::move(tool.error);
    if (tool.worker) s.run = std::move(tool.worker);
}

void blob_files_window(App& app, Toolkit& tk, const ToolHub& hub) {
    BlobFilesAsk ask;
    blob_files_body(app.blob_files, ask);
    switch (ask.chooser) {
        case BlobChooser::Files: check_files_dialog(app, tk.repaint_handle()); break;
        case BlobChooser::Cache: cache_file_dialog(app, tk.repaint_handle()); break;
        case BlobChooser::Folder: cache_folder_dialog(app, tk.repaint_handle()); break;
        case BlobChooser::None: break;
    }
    if (ask.action != BlobAction::None) start_blob_action(app, tk, ask.action, hub);
}

void edit_metadata_window(App& app, Toolkit& tk, bool& close, const ToolHub& hub) {
    InspectorState& in = app.inspector;
    // Only a level that has been read: not a store, not one still loading
    // or one whose load failed.
    const bool ready = in.level_path && in.summary && !in.summary->store && !in.load_rx;
    if (!ready) {
        text(kOpenALevelFirst);
        return;
    }
    if (!edit_metadata_body(in, close)) return;
    auto request = edit_request(*in.edit_form, *in.level_path, in.summary->meta);
    if (!request) {
        in.edit_status = request.error().to_string();
        return;
    }
    auto launched = launch_worker(*request, app.settings.jobs, app.settings.memory_gib, tk.repaint_handle(),
                                  hub.worker);
    if (!launched) {
        in.edit_status = launched.error().to_string();
        return;
    }
    // An older run still held is let go first.
    in.runs[kEditRun].reset();
    in.runs[kEditRun] = std::move(*launched);
}

void call(const std::function<void(App&, Toolkit&, bool&)>& body, App& app, Toolkit& tk, bool& close) {
    if (body) body(app, tk, close);
}

}  // namespace

void draw_tool_window(App& app, Toolkit& tk, ToolWindow kind, bool& close, const ToolHub& hub) {
    const bool narrow = kind == ToolWindow::EditMetadata || kind == ToolWindow::KeyboardShortcuts ||
                        kind == ToolWindow::About || kind == ToolWindow::ConfirmQuit ||
                        kind == ToolWindow::ConfirmCancel || kind == ToolWindow::ConfirmStills;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (narrow) {
        // The narrow kinds are laid out 520 points wide; their texts wrap there.
        ImGui::Dummy(ImVec2(kNarrowWidth, 0));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNarrowWidth);
    }
    switch (kind) {
        case ToolWindow::NewBake: call(hub.bodies.new_bake, app, tk, close); break;
        case ToolWindow::Settings:
            ImGui::BeginChild("settings-scroll", ImVec2(0, 0), false);
            call(hub.bodies.settings, app, tk, close);
            ImGui::EndChild();
            break;
        case ToolWindow::Bundles: call(hub.bodies.bundles, app, tk, close); break;
        case ToolWindow::BlobFiles: blob_files_window(app, tk, hub); break;
        case ToolWindow::EditMetadata: edit_metadata_window(app, tk, close, hub); break;
        case ToolWindow::Diagnostics: diagnostics_window(app, tk); break;
        case ToolWindow::KeyboardShortcuts:
            if (ImGui::BeginTable("shortcuts", 2, ImGuiTableFlags_RowBg)) {
                if (hub.bodies.shortcut_rows) hub.bodies.shortcut_rows(app, tk);
                ImGui::EndTable();
            }
            break;
        case ToolWindow::About: about_window(); break;
        case ToolWindow::ConfirmQuit: quit_confirmation(app, tk, close); break;
        case ToolWindow::ConfirmCancel: cancel_confirmation(app, tk, close); break;
        case ToolWindow::ConfirmStills: stills_confirmation(app, tk, close, hub); break;
    }
    if (narrow) {
        ImGui::PopTextWrapPos();
        record_area(kind, start, ImVec2(start.x + kNarrowWidth, ImGui::GetCursorScreenPos().y));
    } else {
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        record_area(kind, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
}

std::function<void(App&, Toolkit&, ToolWindow, bool&)> tool_hub(ToolHub hub) {
    return [hub = std::move(hub)](App& app, Toolkit& tk, ToolWindow kind, bool& close) {
        draw_tool_window(app, tk, kind, close, hub);
    };
}

}  // namespace zemt::app::ui
