#pragma once
// The 33 commands: their table (labels and shortcuts), when each is enabled,
// what each does, how a menu shows one, and the shortcut pass that turns the
// frame's key presses into commands before any widget sees them.
//
// A command does the same from a menu, from the keyboard and from the start
// page: all three end in `run_command` (through the App's hook when one is
// set), which refuses a disabled command.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/clients.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// A shortcut: a logical key and five modifier flags (Alt, Ctrl, Shift, the
// Mac command key, the platform command modifier). Ctrl is written as the
// command modifier; none uses Alt.
struct Shortcut {
    Key key = Key::Escape;
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    // Ctrl or the command modifier, Alt and Shift named.
    int modifier_count() const { return (ctrl || command || mac_cmd ? 1 : 0) + (alt ? 1 : 0) + (shift ? 1 : 0); }
};

enum class ItemKind : std::uint8_t { Button, CheckBox };

struct CommandInfo {
    std::string_view label;
    Command command;
    std::optional<Shortcut> shortcut;
    ItemKind item = ItemKind::Button;
};

extern const std::array<CommandInfo, kCommandCount> COMMANDS;

// The command's row.
const CommandInfo& command_info(Command c);

// "Ctrl+Shift+C", "F11", "Comma" as "Ctrl+Comma", "Backtick": the modifiers
// in the order Ctrl, Alt, Shift, then the key's name.
std::string shortcut_text(const Shortcut& s);
// "A".."Z", "F1", "F11", "Home", "Escape", "Comma", "Backtick"; "" for others.
std::string_view key_name(Key k);

// Whether a key event matches a shortcut: a key-down of its key (a letter by
// the layout's character when `layout_name` gives one, other keys by code),
// Alt and Shift held at least as named, Ctrl exactly as named.
bool key_matches(const KeyEvent& e, const Shortcut& s, const char* layout_name);

// The flag a check box command shows: Queue, Library, Properties, Status bar,
// X-ray, Frame time; none for a button command.
std::optional<bool> command_checked(const App& app, Command c);

bool command_enabled(const App& app, Command c);

// The effects of other windows the commands start, each a seam filled where
// the program composes its hooks. An empty one does nothing.
struct CommandSeams {
    std::function<void(App&, Toolkit&)> skip_map;           // the queue's
    std::function<void(App&, Toolkit&)> start_queued_runs;  // the queue's (Bake again)
    std::function<void(App&)> fill_metadata_form;           // the Edit metadata window's
    // Render stills from here, Add a camera here: the pose handed over.
    std::function<void(App&, Toolkit&, const ViewAction&)> view_action;
    // Opens a folder with the desktop's handler; none: `open_folder`.
    std::function<void(const std::filesystem::path&)> open_folder;
};

// The seams as the program has them today: the view action through the
// worker clients (stills from here wait for their confirmation: the pose in
// `pending_stills` and the "Render the stills again?" window open; a camera
// kept in `next_bake_cameras` under the shown level's name, the clients'
// text as the notice), the folder through xdg-open.
CommandSeams default_command_seams(const WorkerProgram& program = {});

// The confirmed stills render from a pose: the stills run of `program` (by
// default this program) in the inspector's stills slot, its first text in
// `stills_status`, the properties panel shown.
void render_stills_from(App& app, Toolkit& tk, const ViewAction& action, const WorkerProgram& program);

// Carries out the command, unless it is disabled.
void run_command(App& app, Toolkit& tk, Command c, const CommandSeams& seams);
void run_command(App& app, Toolkit& tk, Command c);
// Through the App's hook when it has one, else `run_command` itself.
void dispatch_command(App& app, Toolkit& tk, Command c);

// Runs xdg-open (found on PATH) with `target` (a path or an address) as its
// only argument, no shell; the child is reaped whenever it ends and its
// outcome ignored.
void xdg_open(const std::string& target);
// xdg_open with the folder's absolute path; nothing when it has none.
void open_folder(const std::filesystem::path& folder);
// The log's folder (the user data folder, made first when it is missing)
// given to `open`; nothing without user folders.
void open_log_folder(const std::function<void(const std::filesystem::path&)>& open = open_folder);

// One menu item for the command (in the menu being built): a check box on a
// copy of its flag, or a button with its shortcut text dimmed at the right;
// greyed while disabled; a click runs the command and closes the menu.
void menu_command_item(App& app, Toolkit& tk, Command c);

// The shortcut pass over the frame's key queue. `text_input` tells whether a
// text field held the keyboard in the last frame (ImGui's WantTextInput).
void consume_shortcuts(App& app, Toolkit& tk, bool text_input);
void consume_shortcuts(App& app, Toolkit& tk);

// The order the shortcut pass tries the rows in: more modifiers first, then
// table order. Indices into COMMANDS.
const std::array<std::uint8_t, 18>& shortcut_order();

}  // namespace zemt::app::ui
