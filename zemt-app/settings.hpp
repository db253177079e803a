#pragma once
// The user's choices (settings.toml) and the view settings inside them: the
// records with their defaults, the strict reader, the byte-exact writer, and
// loading and saving in the per-user configuration folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

// ---- enumerations: an 8-bit value in memory, a lower-case word in the file ----

// The preset a bake job starts from is the protocol's own.
using proto::BakePreset;
enum class GameMode : std::uint8_t { Auto = 0, Manual = 1 };
enum class CollisionMode : std::uint8_t { Off = 0, Edges = 1, Solids = 2, Both = 3 };
enum class ColorBy : std::uint8_t { Flags = 0, Owner = 1, Kind = 2, Source = 3, Size = 4 };
enum class DrawRadius : std::uint8_t { Auto = 0, All = 1, Near = 2, Mid = 3, Far = 4 };
enum class PickMode : std::uint8_t { Auto = 0, Colliders = 1, Surfaces = 2, Props = 3, Markers = 4 };

std::string_view word_of(BakePreset v);
std::string_view word_of(GameMode v);
std::string_view word_of(CollisionMode v);
std::string_view word_of(ColorBy v);
std::string_view word_of(DrawRadius v);
std::string_view word_of(PickMode v);

// How the view's menus offer each value ("Edges and solids", "Within 1024", ...).
std::string_view label_of(CollisionMode v);
std::string_view label_of(ColorBy v);
std::string_view label_of(DrawRadius v);
std::string_view label_of(PickMode v);

// The distance limit of the collider display for a level with this many
// colliders; none means no limit.
std::optional<float> draw_radius_limit(DrawRadius v, std::uint64_t collider_count);

// The marker kinds the view draws: one bit per kind. Bits this build does not
// know (above 0x40000) are kept as they are.
struct MarkerKinds {
    static constexpr std::uint32_t Spawns = 0x1;
    static constexpr std::uint32_t Triggers = 0x2;
    static constexpr std::uint32_t TeleportDestinations = 0x4;
    static constexpr std::uint32_t Doors = 0x8;
    static constexpr std::uint32_t Breakables = 0x10;
    static constexpr std::uint32_t HurtVolumes = 0x20;
    static constexpr std::uint32_t Ladders = 0x40;
    static constexpr std::uint32_t UseVolumes = 0x80;
    static constexpr std::uint32_t RidesAndMovers = 0x100;
    static constexpr std::uint32_t Sites = 0x200;
    static constexpr std::uint32_t Entities = 0x400;
    static constexpr std::uint32_t Lights = 0x800;
    static constexpr std::uint32_t ReflectionProbes = 0x1000;
    static constexpr std::uint32_t LightGrid = 0x2000;
    static constexpr std::uint32_t SoundGraph = 0x4000;
    static constexpr std::uint32_t PropBounds = 0x8000;
    static constexpr std::uint32_t Cameras = 0x10000;
    static constexpr std::uint32_t Problems = 0x20000;
    static constexpr std::uint32_t BoundsAndKillHeight = 0x40000;

    std::uint32_t bits = Spawns;

    bool has(std::uint32_t kind) const { return (bits & kind) != 0; }
    // Ticking a kind flips its bit and nothing else.
    void flip(std::uint32_t kind) { bits ^= kind; }
    bool operator==(const MarkerKinds&) const = default;
};

// One kind as the view's menu lists it.
struct MarkerKindRow {
    std::string_view group;
    std::string_view label;
    std::uint32_t bit;
};
// The nineteen kinds in menu order ("Play", "Level", "Light and sound").
extern const MarkerKindRow kMarkerKindRows[19];

// ---- records ----

// The 3D view's settings (the table ui.view).
struct DebugView {
    std::uint32_t mode = 0;
    float exposure = 1.0f;
    bool surfaces = true;
    bool props = true;
    bool translucent = true;
    bool sky = true;
    bool wire = false;
    CollisionMode colliders = CollisionMode::Off;
    ColorBy color_by = ColorBy::Flags;
    bool xray = false;
    bool isolate = false;
    bool hide_sky = true;
    DrawRadius radius = DrawRadius::Auto;
    std::string filter;
    MarkerKinds show;
    bool labels = true;
    PickMode pick = PickMode::Auto;
    bool hud = false;

    // Field by field, the exposure compared as a float and the filter byte by
    // byte; allocates nothing (the frame update compares every frame).
    bool operator==(const DebugView& o) const noexcept;
};

// The panels shown and the view settings (the table ui).
struct UiPrefs {
    bool library = true;
    bool properties = true;
    bool queue = false;
    bool status = true;
    // The panels' sizes in points as the user left them by dragging their
    // edges; 0 is the panel's default. Written only when not 0.
    std::uint32_t library_width = 0, properties_width = 0, queue_height = 0, jobs_width = 0, log_width = 0;
    // The window as the user left it: its position and inner size in screen
    // coordinates when not maximized, and whether it was maximized. A width
    // of 0: never stored, the window opens at its defaults. Written only
    // when the width is not 0.
    std::int32_t window_x = 0, window_y = 0;
    std::uint32_t window_width = 0, window_height = 0;
    bool window_maximized = false;
    DebugView view;
    bool operator==(const UiPrefs&) const = default;
};

struct GameSetting {
    GameMode mode = GameMode::Auto;
    std::string path;
    std::vector<std::string> extra;
    bool operator==(const GameSetting&) const = default;
};

struct Settings {
    std::uint32_t version = 1;
    std::string output_dir;
    std::string author;
    BakePreset preset = BakePreset::Default;
    std::uint64_t jobs = 0;
    std::uint32_t memory_gib = 0;
    bool symbols = true;
    std::vector<std::string> stills{"thumb", "wide", "uhd"};
    std::vector<std::string> library;
    std::map<std::string, GameSetting> games;  // ordered by the ids' bytes
    std::vector<std::string> recent;           // most recent first, at most 10
    UiPrefs ui;
    bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kRecentLimit = 10;

// ---- file names and folders ----

inline constexpr std::string_view kSettingsFile = "settings.toml";
inline constexpr std::string_view kSettingsPartial = "settings.toml.partial";
inline constexpr std::string_view kSettingsUnread = "settings.toml.unread";
// A settings file is a few kilobytes; anything past this is not read.
inline constexpr std::uint64_t kMaxSettingsBytes = 64ull << 20;

// The per-user configuration folder, or none when there are no per-user folders.
std::optional<std::filesystem::path> config_folder();

// A path as text: every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// ---- reading, writing ----

// The defaults, with the default output folder worked out now.
Settings settings_default();

// Reads the text of a settings file: unknown keys skipped, missing keys at
// their defaults; a syntax error, a wrong type, an integer out of range or an
// enumeration word not matched exactly fails the whole read.
platform::Result<Settings> read_settings_toml(std::string_view text);

// The file text: the root lines, [games] (or one table per game), [ui] and
// [ui.view]. Fails only on a text that is not valid UTF-8.
platform::Result<std::string> write_settings_toml(const Settings& s);

// The record to start with from the settings.toml in `folder`: the defaults when
// it is missing or cannot be read; a file that does not parse, holds a bad
// value, a version other than 1 or is not UTF-8 is renamed settings.toml.unread
// first. Never fails.
Settings load_settings_from(const std::filesystem::path& folder);
// The same in the configuration folder; defaults when there is none.
Settings load_settings();

// Writes the whole record to settings.toml in `folder` through
// settings.toml.partial (flushed, then renamed over the old file).
platform::Status save_settings_to(const std::filesystem::path& folder, const Settings& s);
// The same in the configuration folder; fails with "this platform names no
// config folder" when there is none.
platform::Status save_settings_file(const Settings& s);

// The status-bar notice of a failed save: "The settings were not saved: "
// and the error, causes after ": ".
std::string save_notice(const platform::Error& e);

// Whether the first-run step applies: no configuration folder, or no
// settings.toml file in it.
bool first_run_needed();

// Records an opened level: moved (or added) to the front, the list cut to 10.
void push_recent(Settings& s, std::string path);

}  // namespace zemt::app
