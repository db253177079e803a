#include "zemt-app/ui/commands.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/process.hpp"
#include "platform/user_dirs.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/selection_menu.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-app/view/view_dump.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

constexpr Shortcut ctrl(Key k) { return Shortcut{k, false, false, false, false, true}; }
constexpr Shortcut ctrl_shift(Key k) { return Shortcut{k, false, false, true, false, true}; }
constexpr Shortcut plain(Key k) { return Shortcut{k}; }

constexpr auto B = ItemKind::Button;
constexpr auto X = ItemKind::CheckBox;

}  // namespace

const std::array<CommandInfo, kCommandCount> COMMANDS = {{
    {"Open\u2026", Command::Open, ctrl(Key::O), B},
    {"Close level", Command::CloseLevel, ctrl(Key::W), B},
    {"Show in folder", Command::ShowInFolder, std::nullopt, B},
    {"Quit", Command::Quit, ctrl(Key::Q), B},
    {"New bake\u2026", Command::NewBake, ctrl(Key::B), B},
    {"Queue", Command::Queue, ctrl(Key::J), X},
    {"Skip this map", Command::SkipMap, std::nullopt, B},
    {"Cancel the bake", Command::CancelBake, std::nullopt, B},
    {"Bake again", Command::BakeAgain, std::nullopt, B},
    {"Library", Command::Library, ctrl(Key::L), X},
    {"Properties", Command::Properties, ctrl(Key::P), X},
    {"Status bar", Command::StatusBar, std::nullopt, X},
    {"Full screen", Command::FullScreen, plain(Key::F11), B},
    {"Reset camera", Command::ResetCamera, plain(Key::Home), B},
    {"Settings\u2026", Command::SettingsWindow, ctrl(Key::Comma), B},
    {"Bundles\u2026", Command::Bundles, std::nullopt, B},
    {"Blob files\u2026", Command::BlobFiles, std::nullopt, B},
    {"Edit metadata\u2026", Command::EditMetadata, std::nullopt, B},
    {"Render stills from here", Command::RenderStillsHere, std::nullopt, B},
    {"Add a camera here", Command::AddCameraHere, std::nullopt, B},
    {"Copy pose", Command::CopyPose, ctrl_shift(Key::C), B},
    {"Run the checks again", Command::RunChecksAgain, std::nullopt, B},
    {"Problems", Command::Problems, ctrl_shift(Key::P), B},
    {"Frame the selection", Command::FrameSelection, plain(Key::F), B},
    {"Clear the selection", Command::ClearSelection, plain(Key::Escape), B},
    {"X-ray", Command::XRay, plain(Key::X), X},
    {"Collision: off, edges, both", Command::Collision, plain(Key::C), B},
    {"Frame time", Command::FrameTime, plain(Key::Backtick), X},
    {"Probe the spawns", Command::ProbeSpawns, std::nullopt, B},
    {"Keyboard shortcuts\u2026", Command::KeyboardShortcuts, plain(Key::F1), B},
    {"Diagnostics\u2026", Command::Diagnostics, std::nullopt, B},
    {"Open the log folder", Command::OpenLogFolder, std::nullopt, B},
    {"About zemt", Command::About, std::nullopt, B},
}};

const CommandInfo& command_info(Command c) {
    const auto i = static_cast<std::size_t>(c);
    return COMMANDS[i < COMMANDS.size() ? i : 0];
}

std::string_view key_name(Key k) {
    const int v = static_cast<int>(k);
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (v >= static_cast<int>(Key::A) && v <= static_cast<int>(Key::Z))
        return kLetters.substr(static_cast<std::size_t>(v - static_cast<int>(Key::A)), 1);
    switch (k) {
        case Key::F1: return "F1";
        case Key::F11: return "F11";
        case Key::Home: return "Home";
        case Key::Escape: return "Escape";
        case Key::Comma: return "Comma";
        case Key::Backtick: return "Backtick";
        default: return "";
    }
}

std::string shortcut_text(const Shortcut& s) {
    std::string out;
    if (s.ctrl || s.command) out += "Ctrl+";
    if (s.alt) out += "Alt+";
    if (s.shift) out += "Shift+";
    out += key_name(s.key);
    return out;
}

namespace {

bool is_letter(Key k) { return static_cast<int>(k) >= static_cast<int>(Key::A) && static_cast<int>(k) <= static_cast<int>(Key::Z); }

}  // namespace

bool key_matches(const KeyEvent& e, const Shortcut& s, const char* layout_name) {
    if (!e.pressed) return false;
    if (is_letter(s.key)) {
        // The layout's character for the key pressed; its code when the
        // layout gives no single letter.
        if (layout_name && layout_name[0] != '\0' && layout_name[1] == '\0') {
            char c = layout_name[0];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != static_cast<char>(static_cast<int>(s.key))) return false;
        } else if (e.key != s.key) {
            return false;
        }
    } else if (e.key != s.key) {
        return false;
    }
    const bool alt = (e.mods & Mods::Alt) != 0, shift = (e.mods & Mods::Shift) != 0;
    const bool ctrl_held = (e.mods & Mods::Control) != 0;
    if (s.alt && !alt) return false;
    if (s.shift && !shift) return false;
    const bool wants_ctrl = s.ctrl || s.command;
    return wants_ctrl == ctrl_held;
}

std::optional<bool> command_checked(const App& app, Command c) {
    const UiPrefs& ui = app.settings.ui;
    switch (c) {
        case Command::Queue: return ui.queue;
        case Command::Library: return ui.library;
        case Command::Properties: return ui.properties;
        case Command::StatusBar: return ui.status;
        case Command::XRay: return app.view.options.xray;
        case Command::FrameTime: return app.view.options.hud;
        default: return std::nullopt;
    }
}

bool command_enabled(const App& app, Command c) {
    const bool summary = app.inspector.summary.has_value();
    const bool scene = app.view.loaded != nullptr;
    const bool worker = app.run && app.run->worker.has_value();
    switch (c) {
        case Command::Open:
        case Command::Quit:
        case Command::NewBake:
        case Command::Queue:
        case Command::Library:
        case Command::Properties:
        case Command::StatusBar:
        case Command::FullScreen:
        case Command::SettingsWindow:
        case Command::Bundles:
        case Command::BlobFiles:
        case Command::KeyboardShortcuts:
        case Command::Diagnostics:
        case Command::OpenLogFolder:
        case Command::About: return true;
        case Command::CloseLevel:
        case Command::ShowInFolder:
        case Command::EditMetadata:
        case Command::RunChecksAgain:
        case Command::Problems:
        case Command::ProbeSpawns: return summary;
        case Command::ResetCamera:
        case Command::RenderStillsHere:
        case Command::AddCameraHere:
        case Command::CopyPose:
        case Command::XRay:
        case Command::Collision:
        case Command::FrameTime: return scene;
        case Command::FrameSelection:
        case Command::ClearSelection: return !app.view.selection.empty();
        case Command::SkipMap: return worker && app.run->queue.size() >= 2;
        case Command::CancelBake: return worker;
        case Command::BakeAgain: return app.run && !app.run->worker;
    }
    return false;
}

void xdg_open(const std::string& target) {
    const auto program = platform::find_on_path("xdg-open");
    if (!program) return;
    platform::SpawnOptions options;
    options.args = {target};
    auto child = platform::spawn(*program, options);
    if (child) child->release();
}

void open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(folder, ec);
    if (ec) return;
    xdg_open(abs.string());
}

void open_log_folder(const std::function<void(const std::filesystem::path&)>& open) {
    const auto dirs = platform::user_dirs();
    if (!dirs) return;
    std::error_code ec;
    std::filesystem::create_directories(dirs->data, ec);
    open(dirs->data);
}

namespace {

void flip_and_save(App& app, bool& flag) {
    flag = !flag;
    save_settings(app);
}

// The view's actions through the worker clients: stills from here wait for
// their confirmation (they rewrite the level's stills); a camera joins the
// shown level's list for its next bake, and the clients' text becomes the
// notice.
void client_view_action(App& app, Toolkit& tk, const ViewAction& action, const WorkerProgram& program) {
    if (action.kind == ViewAction::Kind::RenderStills) {
        if (!app.inspector.level_path) return;
        app.pending_stills = action;
        app.open_tool = ToolWindow::ConfirmStills;
        return;
    }
    ClientApp client;
    client.settings = app.settings;
    client.level_path = app.inspector.level_path;
    if (action.kind == ViewAction::Kind::AddCamera) {
        if (app.view.loaded) client.map_name = app.view.loaded->facts.name;
        client.cameras = std::move(app.next_bake_cameras);
        apply_view_action(client, action, tk.repaint_handle(), program);
        app.next_bake_cameras = std::move(client.cameras);
        if (!client.status.empty()) app.notice = std::move(client.status);
        return;
    }
    apply_view_action(client, action, tk.repaint_handle(), program);
}

}  // namespace

void render_stills_from(App& app, Toolkit& tk, const ViewAction& action, const WorkerProgram& program) {
    ClientApp client;
    client.settings = app.settings;
    client.level_path = app.inspector.level_path;
    apply_view_action(client, action, tk.repaint_handle(), program);
    app.settings.ui.properties = client.settings.ui.properties;
    if (client.stills_worker) app.inspector.runs[kStillsRun] = std::move(client.stills_worker);
    if (!client.stills_message.empty()) app.inspector.stills_status = std::move(client.stills_message);
}

CommandSeams default_command_seams(const WorkerProgram& program) {
    CommandSeams s;
    s.view_action = [program](App& app, Toolkit& tk, const ViewAction& a) { client_view_action(app, tk, a, program); };
    return s;
}

void run_command(App& app, Toolkit& tk, Command c) { run_command(app, tk, c, default_command_seams()); }

void run_command(App& app, Toolkit& tk, Command c, const CommandSeams& seams) {
    if (!command_enabled(app, c)) return;
    ViewState& v = app.view;
    UiPrefs& ui = app.settings.ui;
    auto show_folder = [&](const std::filesystem::path& p) {
        if (seams.open_folder)
            seams.open_folder(p);
        else
            open_folder(p);
    };
    switch (c) {
        case Command::Open: open_level_dialog(app, tk.repaint_handle()); return;
        case Command::CloseLevel: close_level(app); return;
        case Command::ShowInFolder: {
            if (!app.inspector.level_path) return;
            const std::filesystem::path& p = *app.inspector.level_path;
            if (!p.has_parent_path() || !p.has_relative_path() || p.parent_path() == p) return;
            show_folder(p.parent_path());
            return;
        }
        case Command::Quit: tk.close(); return;
        case Command::NewBake: app.open_tool = ToolWindow::NewBake; return;
        case Command::SettingsWindow: app.open_tool = ToolWindow::Settings; return;
        case Command::Bundles: app.open_tool = ToolWindow::Bundles; return;
        case Command::BlobFiles: app.open_tool = ToolWindow::BlobFiles; return;
        case Command::KeyboardShortcuts: app.open_tool = ToolWindow::KeyboardShortcuts; return;
        case Command::Diagnostics: app.open_tool = ToolWindow::Diagnostics; return;
        case Command::About: app.open_tool = ToolWindow::About; return;
        case Command::EditMetadata:
            if (seams.fill_metadata_form) seams.fill_metadata_form(app);
            app.open_tool = ToolWindow::EditMetadata;
            return;
        case Command::CancelBake: app.open_tool = ToolWindow::ConfirmCancel; return;
        case Command::SkipMap:
            if (seams.skip_map) seams.skip_map(app, tk);
            return;
        case Command::BakeAgain:
            if (seams.start_queued_runs) seams.start_queued_runs(app, tk);
            ui.queue = true;
            return;
        case Command::Queue: flip_and_save(app, ui.queue); return;
        case Command::Library: flip_and_save(app, ui.library); return;
        case Command::Properties: flip_and_save(app, ui.properties); return;
        case Command::StatusBar: flip_and_save(app, ui.status); return;
        case Command::FullScreen: tk.set_full_screen(!tk.full_screen()); return;
        case Command::ResetCamera: {
            const render::SceneFacts& f = v.loaded->facts;
            view::reset_camera(v.fly, f.camera_poses, f.spawn_points, f.bounds);
            v.wheel_factor = v.fly.speed;
            return;
        }
        case Command::RenderStillsHere:
        case Command::AddCameraHere:
            if (seams.view_action)
                seams.view_action(app, tk,
                                  view::pose_action(v.fly, c == Command::RenderStillsHere
                                                               ? ViewAction::Kind::RenderStills
                                                               : ViewAction::Kind::AddCamera));
            return;
        case Command::CopyPose:
            tk.set_clipboard(view::pose_text(v.fly));
            return;
        case Command::RunChecksAgain:
            if (v.index) v.checks_rx = view::spawn_checks_job(v.index, tk.repaint_handle());
            app.inspector.tab = 2;
            ui.properties = true;
            return;
        case Command::Problems:
            app.inspector.tab = 2;
            ui.properties = true;
            return;
        case Command::ProbeSpawns:
            app.inspector.tab = 4;
            ui.properties = true;
            return;
        case Command::FrameSelection:
            if (v.index) view::frame_selection(v.fly, *v.index, v.checks.get(), v.selection);
            return;
        case Command::ClearSelection:
            v.selection.clear();
            v.last_click.reset();
            return;
        case Command::XRay: v.options.xray = !v.options.xray; return;
        case Command::FrameTime: v.options.hud = !v.options.hud; return;
        case Command::Collision:
            switch (v.options.colliders) {
                case CollisionMode::Off: v.options.colliders = CollisionMode::Edges; break;
                case CollisionMode::Edges: v.options.colliders = CollisionMode::Both; break;
                case CollisionMode::Both:
                case CollisionMode::Solids: v.options.colliders = CollisionMode::Off; break;
            }
            return;
        case Command::OpenLogFolder: open_log_folder(show_folder); return;
    }
}

void dispatch_command(App& app, Toolkit& tk, Command c) {
    if (app.hooks.run_command)
        app.hooks.run_command(app, tk, c);
    else
        run_command(app, tk, c);
}

void menu_command_item(App& app, Toolkit& tk, Command c) {
    const CommandInfo& row = command_info(c);
    const bool enabled = command_enabled(app, c);
    ImGui::BeginDisabled(!enabled);
    bool clicked = false;
    const std::string label(row.label);
    if (const auto checked = command_checked(app, c)) {
        bool copy = *checked;
        clicked = ImGui::MenuItem(label.c_str(), nullptr, &copy, true);
        record(*checked ? "check-on" : "check", row.label,
               ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), enabled);
    } else {
        std::string shortcut;
        if (row.shortcut) shortcut = shortcut_text(*row.shortcut);
        clicked = ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, true);
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        record("menuitem", row.label, r, enabled);
        if (!shortcut.empty()) record("shortcut", shortcut, r, enabled);
    }
    ImGui::EndDisabled();
    // MenuItem closes the menu on a click (it is a selectable in a popup).
    if (clicked && enabled) dispatch_command(app, tk, c);
}

const std::array<std::uint8_t, 18>& shortcut_order() {
    static const std::array<std::uint8_t, 18> order = [] {
        std::array<std::uint8_t, 18> out{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < COMMANDS.size(); ++i)
            if (COMMANDS[i].shortcut && n < out.size()) out[n++] = static_cast<std::uint8_t>(i);
        std::stable_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint8_t a, std::uint8_t b) {
            return COMMANDS[a].shortcut->modifier_count() > COMMANDS[b].shortcut->modifier_count();
        });
        return out;
    }();
    return order;
}

void consume_shortcuts(App& app, Toolkit& tk) {
    // Whether a text field held the focus when the last frame was laid out.
    // `io.WantTextInput` is only brought up to date by the next NewFrame, so
    // between frames it still tells of the frame before the last: a key
    // typed right after the click that focused a field would be taken as a
    // shortcut.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    consume_shortcuts(app, tk, g != nullptr && g->WantTextInputNextFrame == 1);
}

void consume_shortcuts(App& app, Toolkit& tk, bool text_input) {
    std::vector<KeyEvent>& keys = tk.input().keys;
    if (keys.empty()) return;
    const bool focus_ok = !text_input;
    for (const std::uint8_t i : shortcut_order()) {
        const CommandInfo& row = COMMANDS[i];
        const Shortcut& s = *row.shortcut;
        if (s.modifier_count() == 0 && s.key != Key::F11 && !focus_ok) continue;
        if (app.open_tool) {
            if (row.command != Command::Quit && row.command != Command::FullScreen) continue;
        } else if (!command_enabled(app, row.command)) {
            continue;
        }
        const auto before = keys.size();
        std::erase_if(keys, [&](const KeyEvent& e) { return key_matches(e, s, tk.layout_key_name(e.key)); });
        if (keys.size() != before) dispatch_command(app, tk, row.command);
        if (keys.empty()) return;
    }
}

}  // namespace zemt::app::ui
