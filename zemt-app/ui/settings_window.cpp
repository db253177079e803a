#include "zemt-app/ui/settings_window.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "platform/user_dirs.hpp"
#include "zemt-app/games_scan.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/widgets.hpp"
#include "zemt-app/worker/worker.hpp"
#include "zemt-bake/games/detect.hpp"

namespace zemt::app::ui {

namespace games = bake::games;
namespace check = bake::games::check;

namespace {

constexpr ImU32 kFoundColour = IM_COL32(90, 170, 90, 255);
constexpr std::uint64_t kJobsMax = 256;
constexpr std::uint32_t kMemoryMax = 1024;

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A one-line text field bound to `value`; true when this frame edited it.
bool text_field(const char* id, std::string_view label, std::string& value, float width) {
    ImGui::SetNextItemWidth(width);
    const bool edited = ImGui::InputText(id, &value);
    record_last("field", label);
    return edited;
}

// A drag field for a whole number within [0, max]; typed values are clamped
// too, and a value dragged past either end stops there. The field edits a
// signed 64-bit copy, so that a typed "-5" clamps to 0 instead of being read
// as a huge unsigned number and clamped to the top.
template <typename T>
bool whole_number_drag(const char* id, std::string_view label, T& value, T max) {
    static_assert(std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>);
    constexpr std::uint64_t kTop = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::int64_t shown = static_cast<std::int64_t>(std::min<std::uint64_t>(value, kTop));
    const std::int64_t min = 0, top = static_cast<std::int64_t>(max);
    ImGui::SetNextItemWidth(90);
    const bool edited = ImGui::DragScalar(id, ImGuiDataType_S64, &shown, 1.0f, &min, &top, "%lld",
                                          ImGuiSliderFlags_AlwaysClamp);
    record_last("drag", label);
    if (!edited) return false;
    const T now = static_cast<T>(std::clamp<std::int64_t>(shown, 0, top));
    if (now == value) return false;
    value = now;
    return true;
}

// A radio button that selects `mode`; true when the click changed it.
bool mode_radio(const char* label, GameMode& mode, GameMode value) {
    const bool clicked = ImGui::RadioButton(label, mode == value);
    record_last("radio", label);
    if (!clicked || mode == value) return false;
    mode = value;
    return true;
}

// One row per folder (a leading weak "+" when asked), each with "Remove";
// the clicked folder goes after the column has been drawn.
bool folder_column(std::vector<std::string>& folders, bool plus) {
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (plus) {
            weak_text("+");
            ImGui::SameLine();
        }
        mono_text(folders[i]);
        ImGui::SameLine();
        if (button("Remove")) remove = i;
        ImGui::PopID();
    }
    if (!remove) return false;
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(*remove));
    return true;
}

std::string join_libraries(const std::vector<games::SteamLibrary>& libraries) {
    std::string out = "Steam libraries: ";
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        if (i) out += ", ";
        out += path_text(libraries[i].path);
    }
    return out;
}

void label_cell(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text(label);
    ImGui::TableNextColumn();
}

// A. 2: the grid of the bake settings.
void baking_grid(Settings& s, SettingsRequests& r) {
    if (!ImGui::BeginTable("baking", 2, ImGuiTableFlags_SizingFixedFit)) return;
    label_cell("Levels go to");
    r.changed |= text_field("##output_dir", "Levels go to", s.output_dir, 360);
    ImGui::SameLine();
    if (button("Browse…")) r.folder = FolderRequest{FolderRequest::Target::Output, {}};

    label_cell("Author");
    r.changed |= text_field("##author", "Author", s.author, 360);
    hover_text("Filled in for you on every new bake");

    label_cell("Threads");
    r.changed |= whole_number_drag("##jobs", "Threads", s.jobs, kJobsMax);
    ImGui::SameLine();
    weak_text("0 uses every core but two");

    label_cell("Memory, GiB");
    r.changed |= whole_number_drag("##memory_gib", "Memory, GiB", s.memory_gib, kMemoryMax);
    ImGui::SameLine();
    weak_text("0 plans for two thirds of what is free");

    label_cell("Library");
    ImGui::BeginGroup();
    ImGui::PushID("library");
    r.changed |= folder_column(s.library, false);
    ImGui::PopID();
    if (button("Add a folder of levels…")) r.folder = FolderRequest{FolderRequest::Target::Library, {}};
    hover_text("Shown in the library beside the output folder");
    ImGui::EndGroup();

    label_cell("Symbols");
    r.changed |= ImGui::Checkbox("Write a .qelt beside each level", &s.symbols);
    record_last("checkbox", "Write a .qelt beside each level");
    hover_text("What each piece of the level came from; a debug view reads it");
    ImGui::EndTable();
}

// The status text of each game that cannot be baked ("not yet: " and its
// reason), by table row; none for a game that can. The table and the
// importers of the build never change, so it is worked out once.
const std::vector<std::optional<std::string>>& not_yet_texts() {
    static const std::vector<std::optional<std::string>> texts = [] {
        std::vector<std::optional<std::string>> out;
        for (const games::GameInfo& game : games::games_table()) {
            const std::optional<std::string> reason = games::game_unavailable_reason(game);
            out.push_back(reason ? std::optional<std::string>("not yet: " + *reason) : std::nullopt);
        }
        return out;
    }();
    return texts;
}

// B: one game's block (`row` its index in the table).
void game_block(App& app, const games::GameInfo& game, std::size_t row, SettingsRequests& r) {
    ImGui::Separator();
    const std::optional<std::string>& not_yet = not_yet_texts()[row];
    strong_text(game.name);
    ImGui::SameLine();
    if (not_yet) {
        weak_text(*not_yet);
        return;
    }
    const auto it = app.game_statuses.find(std::string(game.id));
    const GameStatus* status = it == app.game_statuses.end() ? nullptr : &it->second;
    const std::filesystem::path* folder = nullptr;
    if (const auto* found = status ? std::get_if<check::Found>(status) : nullptr) {
        coloured_text("found", kFoundColour);
        folder = &found->folder;
        if (found->steam_find) {
            if (found->steam_find->complete == false) {
                ImGui::SameLine();
                coloured_text("Steam is still updating it", warning_colour());
            } else if (!found->steam_find->build_id.empty()) {
                ImGui::SameLine();
                weak_text("Steam build " + found->steam_find->build_id);
            }
        }
    } else if (const auto* problem = status ? std::get_if<check::Missing>(status) : nullptr) {
        coloured_text(problem->reason, error_colour());
        folder = &problem->folder;
    } else {
        weak_text(game.steam_app_ids.empty() ? "not on Steam: choose its folder" : "not found");
    }
    if (folder) mono_text(path_text(*folder));

    GameSetting& entry = game_setting_entry(app.settings.games, game.id);
    const bool steam = !game.steam_app_ids.empty();
    if (steam) {
        r.changed |= mode_radio("From Steam", entry.mode, GameMode::Auto);
        ImGui::SameLine();
    }
    r.changed |= mode_radio("This folder", entry.mode, GameMode::Manual);
    if (!steam || entry.mode == GameMode::Manual) {
        ImGui::SameLine();
        r.changed |= text_field("##path", game.name, entry.path, 320);
    }
    ImGui::SameLine();
    if (button("Browse…")) r.folder = FolderRequest{FolderRequest::Target::Game, std::string(game.id)};

    if (!game_has_extra_folders(game)) return;
    ImGui::PushID("extra");
    r.changed |= folder_column(entry.extra, true);
    ImGui::PopID();
    if (button("Add a folder of maps…")) r.folder = FolderRequest{FolderRequest::Target::Extra, std::string(game.id)};
    hover_text("Layered over the game's own files; the last one wins");
}

}  // namespace

AppMessage FolderRequest::message(std::filesystem::path folder) const {
    switch (target) {
        case Target::Output: return OutputFolder{std::move(folder)};
        case Target::Library: return LibraryFolder{std::move(folder)};
        case Target::Game: return GameFolder{game, std::move(folder)};
        case Target::Extra: break;
    }
    return ExtraFolder{game, std::move(folder)};
}

bool game_has_extra_folders(const games::GameInfo& game) {
    static constexpr std::array<std::string_view, 4> kImporters{"q3", "source", "source2", "reflex"};
    return std::find(kImporters.begin(), kImporters.end(), game.importer) != kImporters.end();
}

void settings_window(App& app, SettingsRequests& r) {
    Settings& s = app.settings;
    // A. 1, 2: the bake settings.
    space(4);
    strong_text("Baking");
    baking_grid(s, r);

    // 3: the GPU.
    space(4);
    if (app.view.gpu)
        weak_text("Drawing with " + app.view.gpu->adapter);
    else
        weak_text("This window's GPU cannot draw levels; the 3D view is off");

    // 4, 5: About and its buttons.
    space(12);
    strong_text("About");
    static const std::string kProduct = fmt::format("zemt {}", worker::kVersion);
    text(kProduct);
    if (const auto dirs = platform::user_dirs()) {
        if (button("Open the settings folder")) open_folder(dirs->config);
        ImGui::SameLine();
        if (button("Open the log folder")) open_log_folder();
        hover_text("zemt-app.log, what the application did");
        ImGui::SameLine();
    }
    if (button("Copy diagnostics")) r.copy_diagnostics = true;
    hover_text("The version, the GPU, where the games are and the end of the log, for a bug report");

    // 6, 7: the games scan.
    space(12);
    strong_text("Games");
    ImGui::SameLine();
    if (app.games_scan) {
        spinner();
    } else if (button("Look again")) {
        r.look_again = true;
    }
    if (app.steam_library_list.empty())
        weak_text("No Steam library was found.");
    else
        weak_text(join_libraries(app.steam_library_list));

    // 8: one block per game.
    space(4);
    const auto table = games::games_table();
    for (std::size_t row = 0; row < table.size(); ++row) {
        const games::GameInfo& game = table[row];
        ImGui::PushID(game.id.data(), game.id.data() + game.id.size());
        game_block(app, game, row, r);
        ImGui::PopID();
    }
}

void apply_settings_requests(App& app, Toolkit& toolkit, const SettingsRequests& r, const SettingsContext& context) {
    // C. 1: the diagnostics on the clipboard.
    if (r.copy_diagnostics && context.diagnostics_report) {
        toolkit.set_clipboard(context.diagnostics_report(app));
        app.notice = std::string(kDiagnosticsCopiedNotice);
    }
    // 2: the folder dialog, on its own thread.
    if (r.folder) {
        folder_dialog_with(app, toolkit.repaint_handle(),
                           [request = *r.folder](std::filesystem::path folder) { return request.message(std::move(folder)); });
    }
    // 3: the games scan again (one still running is abandoned).
    if (r.look_again) {
        if (app.hooks.spawn_games_scan)
            app.hooks.spawn_games_scan(app, toolkit);
        else
            spawn_games_scan(app);
    }
    // 4: one save for the frame's changes.
    if (r.changed) {
        app.new_bake.output_dir = app.settings.output_dir;
        save_settings(app);
        merge_games(app);
    }
}

void settings_tool_body(App& app, Toolkit& toolkit, bool& close, const SettingsContext& context) {
    (void)close;
    SettingsRequests requests;
    ImGui::BeginChild("##settings", ImVec2(0, 0), false);
    settings_window(app, requests);
    ImGui::EndChild();
    apply_settings_requests(app, toolkit, requests, context);
}

void settings_tool_body(App& app, Toolkit& toolkit, bool& close) {
    settings_tool_body(app, toolkit, close, settings_context());
}

}  // namespace zemt::app::ui
