#pragma once
// The New bake window: the body the tool hub draws while New bake is open.
// It offers the found games, lists the chosen game's maps through a "list"
// worker, edits the form (options, stills, the map's identity, the cameras
// kept for each level, the output folder) and, on the Bake button, turns the
// selected maps into one "bake" request, one worker and one `BakeRun` the
// queue shows. The form (`App::new_bake`, a `NewBakeForm`) outlives the
// window; the cameras are `App::next_bake_cameras`, keyed by level name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-bake/games/table.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

using CameraTable = std::map<std::string, std::vector<proto::BakedCamera>>;

// ---- the rules, without widgets ----

// The map's text after its last "/" or "\" (all of it without either),
// less a final ".bsp" when that part is at least four bytes long; the
// comparison counts case, so "x.BSP" stays.
std::string level_name(std::string_view map);
// The engine word of a source's kind: "q3", "source", "source2", ...
std::string_view engine_name(const proto::Source& source);
// "Choose a map", "Bake 1 map", "Bake N maps".
std::string bake_button_text(std::size_t selected);
// At least one map selected, no bake running, an output folder.
bool bake_enabled(const NewBakeForm& form, bool running);
// The games offered: table rows without a reason whose status is Found, in
// table order.
std::vector<const bake::games::GameInfo*> found_games(const std::map<std::string, GameStatus>& statuses);
// The maps that pass the filter (lower-cased substring), as indices into
// `form.maps` in list order; kept in the form's memo between frames.
const std::vector<std::size_t>& shown_maps(NewBakeForm& form);
// "All": every listed map passing the filter joins the selection.
void select_all_shown(NewBakeForm& form);
// The level names of the selected maps that have kept cameras, one per
// selected map, in selection order.
std::vector<std::string> selected_levels_with_cameras(const NewBakeForm& form, const CameraTable& cameras);
// The stills row's change of a key: every copy removed, then appended when
// now ticked.
void set_still(std::vector<std::string>& stills, std::string_view key, bool ticked);

// The key of a map's title in the form: the game id, a line feed, the map.
std::string map_title_key(std::string_view game, std::string_view map);
// The title the Title field edits: the one chosen map's, of the chosen game;
// none unless exactly one map is chosen.
std::string* selected_map_title(NewBakeForm& form);
// When the chosen game changes: the filter and the identity values of the
// game listed until now are put by (under its id), and those kept for the
// chosen game come back; a game chosen for the first time starts with an
// empty filter and the settings' author.
void switch_game_fields(NewBakeForm& form, std::string_view settings_author);

// The values a bake under the preset uses for the options whose value the
// Fast preset lowers: what their rows show while they are left to it.
struct PresetShown {
    std::uint32_t textures_max, minimap, normal_max, sky_max, lightmap_max, probe_size, probe_samples, orm_max,
        emissive_max, lightmap_atlas;
    bool no_post;
};
PresetShown preset_shown(BakePreset preset);

// The options every job of the bake carries: the overrides, `shots` from
// the stills under Default and empty under Fast, `game` from the row's
// origin when the user set none.
proto::OptionsPatch common_bake_options(const NewBakeForm& form, const bake::games::GameInfo& game);
// One job per selected map in byte order, each with the title kept for it.
// Refused with "two maps would write {}: {} and {}" when two maps share a
// level name (one `out`).
std::expected<std::vector<proto::BakeJob>, std::string> build_bake_jobs(const NewBakeForm& form,
                                                                         const bake::games::GameInfo& game,
                                                                         const CameraTable& cameras,
                                                                         const std::filesystem::path& folder,
                                                                         bool symbols);

// ---- levels already at the outputs ----

// What a job whose output holds a level of another game does: writes over
// it, writes its own level beside it (`keep_both_path`), or is left out.
enum class OutputChoice : std::uint8_t { Replace, KeepBoth, Skip };
// Whether a level of this kind (`map_kind_name`) is one the game bakes: the
// kind is the game's id, or the kind its importer gives it (Quake Live's
// "q3", Counter-Strike 2's and Deadlock's "source2").
bool level_of_game(std::string_view kind, const bake::games::GameInfo& game);
// The name of the game a level kind belongs to: the games table's name of
// that id, else the kind itself.
std::string kind_game_name(std::string_view kind);
// "aggressor.zemt holds the Quake III Arena level “Aggressor”", then
// ": a bake of this game replaces it" or ": you are asked before it is
// replaced" (the title part left out when the level has none).
std::string existing_level_text(std::string_view file, const LevelOnDisk& level, bool same_game);
// The output of a job that keeps another game's level: its name before
// ".zemt", a point, the game's id, ".zemt" ("mp_box.zemt" of bo1 becomes
// "mp_box.bo1.zemt"), in the same folder.
std::string keep_both_path(std::string_view out, const bake::games::GameInfo& game);
// A job whose output holds a level of another game, and what the user chose.
struct OutputClash {
    std::string map, out;
    LevelOnDisk level;
    OutputChoice choice = OutputChoice::KeepBoth;
};
// The jobs, in order, whose output holds a level that another game baked.
std::vector<OutputClash> output_clashes(std::span<const proto::BakeJob> jobs, const bake::games::GameInfo& game);
// The jobs as the choices (by map) leave them: Replace keeps a job as it
// is, KeepBoth moves its output (and its sky picture's) to the name of
// `keep_both_path`, Skip leaves it out; a job without a choice stays.
void apply_output_choices(std::vector<proto::BakeJob>& jobs, const std::map<std::string, OutputChoice>& by_map,
                          const bake::games::GameInfo& game);

// ---- the actions ----

// The chosen game's maps listed again: `listed_game` set first, the maps,
// the selection and the error emptied, one "list" worker started (a failure
// becomes `list_error`).
void list_maps(App& app, const proto::Source& source, const RepaintHandle& repaint, const WorkerProgram& program);
// The Bake button's click: the folder made, the jobs built (and changed by
// the choices about other games' levels), one "bake" worker, the run, the
// settings. Each queued job notes the level its output holds. True when the
// bake started; a start that is left with no map says `kNothingBaked` in the
// status bar, a notice the next bake that starts takes away.
bool start_new_bake(App& app, const proto::Source& source, const bake::games::GameInfo& game,
                    const RepaintHandle& repaint, const WorkerProgram& program,
                    const std::map<std::string, OutputChoice>& choices = {});

// ---- the widgets ----

void looking_for_games_row();
// The "Game" row; a pick changes `chosen_game`.
void game_combo(NewBakeForm& form, std::span<const bake::games::GameInfo* const> games);
// The bottom strip; true when the Bake button was clicked.
bool bake_button_strip(const NewBakeForm& form, bool running);
// The maps column: heading, list error, filter row and the "maps" area
// (only the rows in view laid out).
void maps_column(NewBakeForm& form);
// The setup column: options, stills, the map's identity, cameras, output.
// True when "Browse…" was clicked.
bool bake_setup_column(NewBakeForm& form, const bake::games::GameInfo& game, CameraTable& cameras);

// Draws the body for one frame and carries out what it asked for.
void show_new_bake(App& app, Toolkit& toolkit, bool& close, const WorkerProgram& program = {});
// The body as the hub's `new_bake` entry.
std::function<void(App&, Toolkit&, bool&)> new_bake_body(WorkerProgram program = {});

inline constexpr std::string_view kLookingForGames = "Looking for games\u2026";
inline constexpr std::string_view kNoGames = "No games were found. Point the application at one in Settings.";
inline constexpr std::string_view kGameGone = "That game is no longer where it was. Check Settings.";
inline constexpr std::string_view kBakeRunning = "A bake is running; see the queue.";
inline constexpr std::string_view kNothingBaked = "Nothing was baked: every map was left out.";
inline constexpr std::string_view kNoneInFast = "none in a fast bake";
inline constexpr std::string_view kEachMapKeepsItsOwn = "each map keeps its own";
inline constexpr std::string_view kTitleNeedsAMap = "the title of the one map chosen";
inline constexpr std::string_view kIdentityNote =
    "These are part of the map's identity: changing them later makes a different map.";
inline constexpr std::string_view kOtherGameQuestion = "Levels of another game";
inline constexpr std::string_view kOtherGameNote =
    "These outputs hold a level another game baked. Replace it, keep both (the new level gets the game's id in "
    "its name), or leave the map out of this bake.";
inline constexpr std::string_view kCamerasNote =
    "A thumbnail camera frames the stills. Cameras are part of the map's identity.";

}  // namespace zemt::app::ui
