#pragma once
// The App: the one object behind the window. It owns the user's settings,
// the stage times, the bake run, the level open in the view and in the
// properties panel, the library, the open tool window and the notice.
// Only the window thread touches it; background threads reach it through
// channels it polls once per frame.

#include <array>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/channel.hpp"
#include "zemt-app/clients.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/settings_progress.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/viewport.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/games/steam.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt/level/meta.hpp"

namespace zemt::app {

class Toolkit;

// The tool windows, shown one at a time as a modal dialog.
enum class ToolWindow : std::uint8_t {
    NewBake,
    Settings,
    Bundles,
    BlobFiles,
    EditMetadata,
    Diagnostics,
    KeyboardShortcuts,
    About,
    ConfirmQuit,
    ConfirmCancel,
    ConfirmStills,
};
inline constexpr std::size_t kToolWindowCount = 11;
// "New bake", "Settings", ..., "Cancel the bake?".
std::string_view tool_window_title(ToolWindow w);

// Everything the user can do from the menus or the keyboard, in the
// commands table's order.
enum class Command : std::uint8_t {
    Open,
    CloseLevel,
    ShowInFolder,
    Quit,
    NewBake,
    Queue,
    SkipMap,
    CancelBake,
    BakeAgain,
    Library,
    Properties,
    StatusBar,
    FullScreen,
    ResetCamera,
    SettingsWindow,
    Bundles,
    BlobFiles,
    EditMetadata,
    RenderStillsHere,
    AddCameraHere,
    CopyPose,
    RunChecksAgain,
    Problems,
    FrameSelection,
    ClearSelection,
    XRay,
    Collision,
    FrameTime,
    ProbeSpawns,
    KeyboardShortcuts,
    Diagnostics,
    OpenLogFolder,
    About,
};
inline constexpr std::size_t kCommandCount = 33;

// ---- the records of the view, the inspector and the library, with the
// fields the shell reads; their own windows grow them ----

// The GPU render state the view draws with: the window's `Gpu` (its
// context, capabilities and error watch), labelled with its adapter.
struct GpuRenderState {
    std::string adapter;
    render::Gpu gpu;
};
// The level loaded for drawing and what its loading job sends (the view's).
struct ViewScene;
struct ViewUpload;

struct Camera {
    double x = 0, y = 0, z = 0, yaw = 0, pitch = 0, roll = 0, fov_x = 90;
    double vx = 0, vy = 0, vz = 0;
    double speed = 1;
};

// What tells that a file on disk was written again: its time of last
// change and its length, or that there is no file.
struct FileStamp {
    bool missing = true;
    std::int64_t changed_ns = 0;
    std::uint64_t bytes = 0;
    bool operator==(const FileStamp&) const = default;
};

struct ViewState {
    DebugView options;                         // the live view options
    std::optional<std::uint32_t> viewport_id;  // the viewport's widget id, recorded each frame
    std::optional<std::filesystem::path> level_path;
    // The level file as it was when `open_path` opened it (none otherwise).
    std::optional<FileStamp> level_stamp;
    std::shared_ptr<ViewScene> loaded;  // present while the view shows a level
    std::optional<TaskReceiver<std::shared_ptr<ViewUpload>>> load_rx;
    std::optional<std::string> load_error;  // a failed load, or the GPU notice
    std::optional<GpuRenderState> gpu;
    Camera camera;
    // The view's own (zemt-app/view/): the index and checks channels, the
    // shared index and findings, the fly camera and its frame clock, the
    // selection and the picks, the viewport's focus, texture and transform.
    std::optional<TaskReceiver<ViewIndexMessage>> index_rx;
    std::optional<TaskReceiver<std::shared_ptr<const diag::Findings>>> checks_rx;
    std::shared_ptr<const view::LevelIndex> index;
    std::shared_ptr<const diag::Findings> checks;
    std::optional<std::string> index_error;
    render::Camera fly;
    std::optional<std::int64_t> last_frame_ns;
    view::Selection selection;
    std::optional<view::PickHit> last_click;
    std::optional<view::PickHit> hover;
    std::optional<std::array<float, 2>> hover_pointer;
    std::optional<view::ViewTransform> last_transform;
    bool viewport_focus = false;
    std::vector<std::uint8_t> collider_visibility;  // one byte per collider, non-zero where shown
    view::ViewportTexture viewport_texture;
    std::uint64_t overlay_vertices = 0;
    float build_ms = 0;
    // The frame's overlay lists (kept for their storage), the collider
    // display's flags, cell cache and build, the markers' per-level notices.
    render::Overlay overlay;
    view::ColliderView collider_view;
    view::MarkerMemo marker_memo;
    // For the status bar (the panel copies the fly camera here every frame).
    double wheel_factor = 1;
    float frame_secs = 0;
    std::uint64_t draws = 0, triangles = 0;
    std::optional<std::string> under_pointer;  // the label of the item under the pointer
    // The frame-time corner: the last 180 sampled frame times in ms (oldest
    // first) and their exponential average in seconds (0 before the first).
    std::deque<float> frame_times;
    float frame_time_avg = 0;
    std::size_t goto_index = 0;  // the toolbar's last chosen go-to target
    // What the view's camera menu asked for this frame, for the application
    // to carry out after the frame (`apply_view_action`).
    std::optional<ViewAction> action;
    std::optional<std::size_t> goto_place;     // the place last chosen through Go to
};

namespace ui {
struct Picture;  // zemt-app/ui/picture.hpp
}

// What the Level tab's loader found in a file: a store, or a level with its
// identity and section count. The inspector's own panel grows it.
struct LevelSummary {
    std::filesystem::path path;
    bool store = false;
    std::uint64_t identity = 0;
    std::size_t sections = 0;
    // The inspection the Level tab shows, when the inspector's loader made
    // it: a level's summary with its pictures (stills in stored order, then
    // the minimap), or a store's summary.
    std::optional<bake::LevelSummary> level_info;
    std::vector<std::shared_ptr<ui::Picture>> pictures;
    std::optional<bake::StoreSummary> store_info;
    LevelMeta meta;  // a level's title, author, description, version and tags
};
// The loader's one message: the summary, or the text of its failure.
using LevelTabLoad = std::variant<LevelSummary, std::string>;
// The Edit metadata form, as typed: filled from the open level's summary
// when the window opens, sent as the worker's "edit" request.
struct MetadataForm {
    std::string title;
    std::string author;
    std::string description;
    std::string tags;  // "key = value", one a line
    std::string out;   // "Write to"
    std::uint32_t version = 0;
    bool origin = false;  // record the open level as the one the copy came from
};

struct InspectorState {
    std::optional<std::filesystem::path> level_path;  // the file open for inspection
    std::optional<LevelSummary> summary;
    std::optional<TaskReceiver<LevelTabLoad>> load_rx;
    std::optional<std::string> load_error;
    // The probe run, the stills run and the metadata-edit run, in this order.
    std::array<std::optional<WorkerRun>, 3> runs;
    std::vector<std::string> probe_lines;
    std::optional<bool> probe_failed;
    std::optional<std::string> stills_status;
    bool stills_done = false;
    std::optional<MetadataForm> edit_form;
    std::optional<std::string> edit_status;
    int tab = 0;  // 0 Level, 1 Selection, 2 Problems, 3 Outliner, 4 Probe
};
inline constexpr std::size_t kProbeRun = 0, kStillsRun = 1, kEditRun = 2;

struct NewBakeMemo;  // zemt-app/ui/new_bake.cpp
// What the New bake form keeps for a game while another is chosen: its maps
// filter and its map identity values but the title.
struct NewBakeGameFields {
    std::string filter, author, description, tags_text;
    std::uint32_t version = 0;
};
// The New bake window's map listing and output folder.
struct NewBakeState {
    std::optional<WorkerRun> list_run;
    std::vector<std::string> maps;
    std::optional<std::string> list_error;
    std::string output_dir;
    // The rest of the New bake form (zemt-app/ui/new_bake.hpp), kept for the
    // whole run of the program; the cameras are `App::next_bake_cameras`.
    std::optional<std::string> chosen_game;  // the game picked in the game row
    std::optional<std::string> listed_game;  // the game `maps` was listed for
    std::string filter;
    std::set<std::string> selected_maps;     // ordered by their bytes
    proto::OptionsPatch overrides;           // the options the user switched on
    BakePreset preset = BakePreset::Default;
    std::vector<std::string> stills;
    // The chosen game's identity values (the filter above is its too); the
    // other games' wait in `other_games`, by id, until they are chosen again.
    std::string author, description, tags_text;
    std::uint32_t version = 0;
    std::map<std::string, NewBakeGameFields> other_games;
    // Each map's title, by game id and map name ("<id>\n<map>"): typed for
    // one map, it goes to that map's job only.
    std::map<std::string, std::string> titles;
    // The maps list's filter result, kept between frames (the window's own).
    std::shared_ptr<NewBakeMemo> memo;
};
using NewBakeForm = NewBakeState;
// The Bundles window's worker and its outcome.
struct BundlesState {
    std::optional<WorkerRun> run;
    std::optional<proto::JsonValue> report;
    std::optional<std::string> error;
    std::string output_dir;
    // The form: how images travel, how
    // many levels must name an image before it is shared, the largest shared
    // part in MiB, the levels that keep their own images, whether the last
    // run started was a preview.
    proto::BundleMode mode = proto::BundleMode::Shared;
    std::uint64_t min_maps = 2;
    std::uint64_t part_mib = 256;
    std::set<std::filesystem::path> fat;
    bool last_dry_run = false;
};
// The Blob files window's worker, its lines, and what it is asked about.
struct BlobFilesState {
    std::optional<WorkerRun> run;
    std::vector<std::string> lines;
    std::optional<std::string> error;
    std::vector<std::filesystem::path> check;          // the stores to check
    std::optional<std::filesystem::path> cache_file;   // the store kept small
    std::vector<std::filesystem::path> cache_folders;  // whose levels' images it keeps
};

// Where a game is installed and whether it can be read from there.
using GameStatus = bake::games::GameFolderCheck;

struct LibraryEntry {
    std::filesystem::path path;
    // The level's name (the file stem, made valid UTF-8, until its meta is
    // read), title and engine text; the card's picture (its texture made on
    // the first draw); why the level could not be read; the file's length.
    std::string name;
    std::string title;
    std::string engine;
    std::shared_ptr<ui::Picture> thumbnail;
    std::optional<std::string> error;
    std::uint64_t bytes = 0;
};
struct LibraryState {
    bool scan_started = false;
    std::optional<TaskReceiver<std::vector<LibraryEntry>>> scan_rx;
    std::vector<LibraryEntry> levels;
    std::string filter;
    std::set<std::filesystem::path> chosen;
};

// The window panels' sizes in points: the side panels' widths, the queue's
// height, and the queue's jobs and log columns (a log of 0 takes 45 % of
// the queue's width). Read from the settings at start; a drag changes them
// and the delayed save of the view settings keeps them.
struct PanelSizes {
    float library = 300, properties = 400, queue = 280, jobs = 220, log = 0;
    // Whether the user set the side panels' widths (a drag, or a width kept
    // from an earlier run): a set width is kept as it is, while a default
    // one gives way so that the 3D view keeps its share.
    bool library_set = false, properties_set = false;
};

// The Problems and Outliner tabs' own state (zemt-app/ui/), for the life of
// the window and never saved. The Outliner keeps the rows that passed its
// filter with what they were made from: the filter text, the serial number
// of the level index, the kind and whether findings were present.
struct OutlinerEntry {
    std::string name;
    std::string detail;
    view::Target target;
};
struct OutlinerKey {
    std::string filter;
    std::uint64_t index_serial = 0;
    std::uint8_t kind = 0;
    bool findings = false;
    bool operator==(const OutlinerKey&) const = default;
};
struct InspectorTabs {
    std::string problems_filter;
    std::array<bool, 3> problems_shown{true, true, false};  // ERROR, WARN, INFO
    bool problems_selected_only = false;
    std::uint8_t outliner_kind = 0;  // Colliders
    std::string outliner_filter;
    std::vector<OutlinerEntry> outliner_entries;
    std::optional<OutlinerKey> outliner_key;
};

struct App;

// The drawers of later windows, called where the frame needs them; each
// does nothing until its window is built. Tests plug their own.
struct AppHooks {
    // The layout step's first step, before any widget sees the keys.
    std::function<void(App&, Toolkit&)> consume_shortcuts;
    std::function<void(App&, Toolkit&)> menu_bar;
    std::function<void(App&, Toolkit&)> properties_panel;
    std::function<void(App&, Toolkit&)> queue_run_rows;    // with the run's progress
    std::function<void(App&, Toolkit&)> queue_job_areas;
    std::function<void(App&, Toolkit&)> library_body;      // filter, bundle bar and cards
    std::function<void(App&, Toolkit&)> show_view;         // the 3D view in the central area
    // A tool window's body; sets the flag to ask the dialog to close.
    std::function<void(App&, Toolkit&, ToolWindow, bool& close)> tool_window_content;
    std::function<void(App&, Toolkit&, Command)> run_command;
    std::function<void(App&, Toolkit&, const std::filesystem::path&)> open_path;
    std::function<void(App&, Toolkit&)> spawn_library_scan;
    std::function<void(App&, Toolkit&)> spawn_games_scan;
    // The bake run's messages, from the pump (the queue's).
    std::function<void(App&, Toolkit&)> handle_bake_run;
    // Starts the view's loading thread for a level (the view's); called only
    // while the view has a GPU render state.
    std::function<void(App&, const std::filesystem::path&, const RepaintHandle&)> start_view_load;
    // The Level tab loader's body, on its own thread (the inspector's); none:
    // the shell's own, which tells a store from a level and opens the level.
    std::function<LevelTabLoad(const std::filesystem::path&)> level_tab_loader;
    // The running job's share of its bake (0 until the queue knows better).
    std::function<float(const QueuedJob&, std::int64_t now_ns)> estimate_map_progress;
};

struct App {
    // Joins the background tasks still running (`join_background_tasks`):
    // their results are dropped with the App, and none of them is left
    // running pool work while the process exits.
    ~App();

    Settings settings;
    std::optional<std::int64_t> view_changed_at;  // monotonic ns; a view-settings save waits
    ProgressFile progress;
    platform::Sender<AppMessage> messages_tx;
    std::shared_ptr<platform::Channel<AppMessage>> messages_rx;
    std::optional<BakeRun> run;
    InspectorState inspector;
    InspectorTabs tabs;
    ViewState view;
    LibraryState library;
    NewBakeState new_bake;
    BundlesState bundles;
    BlobFilesState blob_files;
    std::optional<ToolWindow> open_tool;
    bool quit_confirmed = false;
    // "Render stills from here" waiting for its confirmation: the pose.
    std::optional<ViewAction> pending_stills;
    std::optional<std::string> notice;
    // Cameras added from the view for each map's next bake, in the order added.
    std::map<std::string, std::vector<proto::BakedCamera>> next_bake_cameras;
    // The games scan: its receiver while it runs, the Steam libraries of the
    // last one, and every game's status from the last merge.
    std::optional<TaskReceiver<std::vector<bake::games::SteamLibrary>>> games_scan;
    std::vector<bake::games::SteamLibrary> steam_library_list;
    std::map<std::string, GameStatus> game_statuses;
    // The file dialogs still open; they are killed and reaped with the App.
    DialogProcesses dialogs;

    PanelSizes panel_sizes;
    AppHooks hooks;
};

// The sizes the settings keep (their defaults where they hold 0), and the
// settings' copy of the sizes, rounded to whole points; the latter says
// whether it changed anything.
PanelSizes panel_sizes_from(const UiPrefs& ui);
bool store_panel_sizes(const PanelSizes& sizes, UiPrefs& ui);
// The window's place into the settings: the maximized flag, and the
// position and size while it is neither maximized nor full screen; whether
// it changed anything.
bool store_window_place(const Toolkit::Place& place, UiPrefs& ui);

// What the window toolkit hands to create_app.
struct CreationContext {
    Toolkit* toolkit = nullptr;
    // The window's OpenGL context is current on this thread: the renderer's
    // error watch goes on it, and the view draws on it unless the renderer
    // refuses it. Without one (the headless tests) the view has the notice.
    bool gl_context = false;
};

// Whether the renderer draws on a context of this version and profile: at
// least the version `render::context_request()` asks for, core profile.
bool renderer_accepts_context(int major, int minor, bool core);

inline constexpr std::string_view kGpuNotice = "This window's GPU cannot draw a level.";
inline constexpr std::string_view kWelcomeNotice =
    "Welcome. Check where levels go and which games were found; a game Steam does not know needs its folder.";

// Builds the App: settings and stage times read, the renderer's error watch
// on the window's context and the view's GPU render state (the GPU notice
// when there is no context or the renderer refuses it), the message channel, the first run (welcome notice,
// Settings window, settings saved at once), the games scan. Never fails.
std::unique_ptr<App> create_app(const CreationContext& context, AppHooks hooks = {});

// Saves the settings whole; a failure sets the notice.
void save_settings(App& app);

}  // namespace zemt::app
