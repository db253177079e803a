#pragma once
// The records that cross between the window and its workers: the request a
// worker gets, the messages it sends back, the progress events of a bake and
// the rows they carry. Tagged records are std::variants whose alternatives
// stand in declaration order, so index() is the variant number.
//
// Every record owns its texts and lists. Their JSON forms are written and
// read by zemt-proto/protocol.hpp.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zemt-proto/json.hpp"
#include "zemt/level/cameras.hpp"

namespace zemt::proto {

using zemt::BakedCamera;
using zemt::CameraPurpose;

// ---------------------------------------------------------------- bake jobs

// The starting point of a job's bake options.
enum class BakePreset : std::uint8_t { Fast = 0, Default = 1 };

// The bake options a job changes: every field optional, absent keeps what the
// preset gave. Fields in the order the request carries them.
struct OptionsPatch {
    std::optional<std::string> game;
    std::optional<std::uint32_t> overbright;
    std::optional<std::uint32_t> textures_max;
    std::optional<std::uint32_t> normal_max;
    std::optional<std::uint32_t> orm_max;
    std::optional<std::uint32_t> emissive_max;
    std::optional<bool> textures_legacy;
    std::optional<std::uint32_t> sky_max;
    std::optional<std::string> sky_out;
    std::optional<std::uint32_t> lightmap_max;
    std::optional<std::uint32_t> lightmap_atlas;
    std::optional<std::uint32_t> probe_size;
    std::optional<std::uint32_t> probe_samples;
    std::optional<float> source_exposure;
    std::optional<std::uint64_t> prop_lod;
    std::optional<std::uint64_t> prop_budget;
    std::optional<float> halo2_scale;
    std::optional<float> swbf2_scale;
    std::optional<std::string> swbf2_mode;
    std::optional<bool> reflex_props;
    std::optional<std::uint64_t> reflex_prop_tris;
    std::optional<bool> ground_cover;
    std::optional<bool> no_post;
    std::optional<bool> no_common;
    std::optional<std::array<double, 3>> region;
    std::optional<std::array<float, 3>> player_half;
    std::optional<float> player_eye;
    std::optional<float> skin;
    std::optional<float> gravity;
    std::optional<float> collision_merge_angle;
    std::optional<float> collision_spread;
    std::optional<std::uint32_t> minimap;            // the minimap resolution
    std::optional<std::vector<std::string>> shots;   // still preset names
    std::optional<std::array<float, 6>> shots_pose;  // x, y, z, yaw, pitch, fov
    bool operator==(const OptionsPatch&) const = default;
};
inline constexpr std::size_t kOptionsPatchFields = 34;

using TagPair = std::pair<std::string, std::string>;

// Metadata values a bake or an edit sets on a level; absent leaves the
// level's own value.
struct MetaPatch {
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::optional<std::uint32_t> version;
    std::optional<std::vector<TagPair>> tags;  // replaces the whole tag list
    bool operator==(const MetaPatch&) const = default;
};

// One map of a bake request. Every field has a default.
struct BakeJob {
    std::string map;
    std::string out;
    BakePreset preset = BakePreset::Default;
    OptionsPatch options;
    MetaPatch meta;
    std::optional<std::vector<BakedCamera>> cameras;  // present: exactly these
    bool symbols = false;
    bool operator==(const BakeJob&) const = default;
};

// ------------------------------------------------------------------ sources

// Where a list or bake request takes its game files from.
namespace source {
struct Pk3 {
    std::vector<std::string> paths;
    bool operator==(const Pk3&) const = default;
};
struct Source1 {
    std::vector<std::string> paths;
    bool operator==(const Source1&) const = default;
};
struct Source2 {
    std::vector<std::string> paths;
    bool steam = false;
    bool operator==(const Source2&) const = default;
};
struct Valorant {
    std::string path;
    std::optional<std::string> usmap;
    bool operator==(const Valorant&) const = default;
};
struct Ow2 {
    std::string path;
    bool operator==(const Ow2&) const = default;
};
struct Apex {
    std::string path;
    bool operator==(const Apex&) const = default;
};
struct Cod4 {
    std::string path;
    bool operator==(const Cod4&) const = default;
};
struct Bo1 {
    std::string path;
    bool operator==(const Bo1&) const = default;
};
struct Bo3 {
    std::string path;
    bool operator==(const Bo3&) const = default;
};
struct Halo2 {
    std::string path;
    bool operator==(const Halo2&) const = default;
};
struct Mw2 {
    std::string path;
    bool operator==(const Mw2&) const = default;
};
struct Reflex {
    std::vector<std::string> paths;
    bool operator==(const Reflex&) const = default;
};
struct Swbf2 {
    std::string path;
    bool operator==(const Swbf2&) const = default;
};
}  // namespace source

using Source = std::variant<source::Pk3, source::Source1, source::Source2, source::Valorant, source::Ow2,
                            source::Apex, source::Cod4, source::Bo1, source::Bo3, source::Halo2, source::Mw2,
                            source::Reflex, source::Swbf2>;

// ----------------------------------------------------------------- requests

enum class BundleMode : std::uint8_t { Shared = 0, Fat = 1, Thin = 2 };

// How a bundle request writes its folder. Every field has a default.
struct BundleOptions {
    BundleMode mode = BundleMode::Shared;
    std::filesystem::path out;
    std::uint64_t min_maps = 2;
    std::uint64_t part_bytes = 268435456;
    std::vector<std::string> fat;
    bool dry_run = false;
    bool operator==(const BundleOptions&) const = default;
};

namespace request {
struct List {
    Source source;
    bool operator==(const List&) const = default;
};
struct Bake {
    Source source;
    std::vector<BakeJob> jobs;
    bool operator==(const Bake&) const = default;
};
struct Probe {
    std::string path;
    bool problems = false;
    bool operator==(const Probe&) const = default;
};
struct Shots {
    std::string path;
    std::vector<std::string> shots;
    std::optional<std::array<float, 6>> pose;  // x, y, z, yaw, pitch, fov
    bool operator==(const Shots&) const = default;
};
struct Bundle {
    std::vector<std::string> levels;
    BundleOptions options;
    bool operator==(const Bundle&) const = default;
};
// The store commands: "verify", "gc" or "compact".
struct Vusk {
    std::string verb;
    std::vector<std::string> paths;
    std::vector<std::string> maps;
    bool dry_run = false;
    bool operator==(const Vusk&) const = default;
};
struct Edit {
    std::string path;
    std::string out;
    MetaPatch meta;
    bool origin = false;
    bool operator==(const Edit&) const = default;
};
}  // namespace request

// The one thing a worker is asked to do.
using Request = std::variant<request::List, request::Bake, request::Probe, request::Shots, request::Bundle,
                             request::Vusk, request::Edit>;

// --------------------------------------------------------------------- rows

// One section of a written level file.
struct SectionRow {
    std::string name;
    std::uint16_t version = 0;
    std::uint64_t packed = 0;
    std::uint64_t raw = 0;
    std::string digest;  // 32 lowercase hexadecimal digits
    bool in_identity = false;
    bool operator==(const SectionRow&) const = default;
};

// Time spent under one stage label; cpu absent when a processor-time
// reading failed.
struct Phase {
    std::string name;
    float wall = 0.0f;
    std::optional<float> cpu;
    bool operator==(const Phase&) const = default;
};

struct Timings {
    std::vector<Phase> phases;  // longest wall time first
    float total = 0.0f;
    std::optional<std::uint64_t> peak_bytes;
    bool operator==(const Timings&) const = default;
};

// One still stored in a level.
struct ShotRow {
    std::string preset;  // "thumb", "wide", "uhd" ("other" for none)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    bool operator==(const ShotRow&) const = default;
};

// ------------------------------------------------------------------- events

// One step of the bake of one map; times are seconds since its job began.
namespace event {
struct Stage {
    std::string name;
    float at = 0.0f;
    bool operator==(const Stage&) const = default;
};
struct Progress {
    std::string name;
    float f = 0.0f;
    float at = 0.0f;
    bool operator==(const Progress&) const = default;
};
struct Cameras {
    std::uint64_t count = 0;
    std::optional<std::string> thumbnail;
    bool operator==(const Cameras&) const = default;
};
struct Symbols {
    std::string path;
    std::uint64_t sources = 0;
    std::uint64_t runs = 0;
    std::uint64_t bytes = 0;
    bool operator==(const Symbols&) const = default;
};
struct Shots {
    std::array<float, 3> pos{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float fov_x = 0.0f;
    std::int32_t camera = -1;
    std::vector<ShotRow> shots;
    bool operator==(const Shots&) const = default;
};
struct Report {
    std::vector<std::string> lines;
    bool operator==(const Report&) const = default;
};
struct Plan {
    std::string path;
    std::array<std::int32_t, 4> bounds{};
    bool operator==(const Plan&) const = default;
};
struct Sections {
    std::vector<SectionRow> sections;
    bool operator==(const Sections&) const = default;
};
struct Wrote {
    std::string path;
    std::uint64_t bytes = 0;
    float secs = 0.0f;
    std::uint64_t identity = 0;
    bool operator==(const Wrote&) const = default;
};
}  // namespace event

// The timings variant is the Timings record itself.
using Event = std::variant<event::Stage, event::Progress, event::Cameras, event::Symbols, event::Shots,
                           event::Report, event::Plan, event::Sections, Timings, event::Wrote>;

// ----------------------------------------------------------------- messages

enum class FailureKind : std::uint8_t { Refused = 0, Panic = 1 };

// An error on its way from a worker to the window.
struct Failure {
    FailureKind kind = FailureKind::Refused;
    std::string message;             // the whole text, parts joined by ": "
    std::vector<std::string> chain;  // each part, outermost first
    bool operator==(const Failure&) const = default;
};

// What an edit wrote.
struct Edited {
    std::string out;
    std::uint64_t before = 0;
    std::uint64_t identity = 0;
    bool operator==(const Edited&) const = default;
};

namespace wire {
struct Hello {
    std::uint32_t protocol = 1;
    std::string version;
    std::vector<std::string> engines;
    std::uint64_t threads = 0;
    std::uint64_t memory = 0;
    bool operator==(const Hello&) const = default;
};
struct Log {
    std::string level;  // "error", "warn" or "info"
    std::string message;
    bool operator==(const Log&) const = default;
};
struct Mounted {
    std::uint64_t maps = 0;
    float secs = 0.0f;
    bool operator==(const Mounted&) const = default;
};
struct List {
    std::vector<std::string> maps;
    bool operator==(const List&) const = default;
};
struct JobStart {
    std::uint64_t index = 0;
    std::uint64_t of = 0;
    std::string map;
    std::string out;
    bool operator==(const JobStart&) const = default;
};
struct Bake {
    std::uint64_t index = 0;
    Event event;
    bool operator==(const Bake&) const = default;
};
struct JobDone {
    std::uint64_t index = 0;
    std::optional<Failure> failure;  // none when the level was written
    bool operator==(const JobDone&) const = default;
};
struct Failed {
    Failure failure;
    bool operator==(const Failed&) const = default;
};
struct Probed {
    bool failed = false;
    bool operator==(const Probed&) const = default;
};
struct Bundled {
    JsonValue report;
    bool operator==(const Bundled&) const = default;
};
struct Rendered {
    std::vector<ShotRow> shots;
    std::int32_t camera = -1;
    std::uint64_t identity = 0;
    bool operator==(const Rendered&) const = default;
};
struct Bye {
    bool operator==(const Bye&) const = default;
};
}  // namespace wire

// One line a worker writes on its standard error. The edited variant is the
// Edited record itself.
using Wire = std::variant<wire::Hello, wire::Log, wire::Mounted, wire::List, wire::JobStart, wire::Bake,
                          wire::JobDone, wire::Failed, wire::Probed, wire::Bundled, Edited, wire::Rendered,
                          wire::Bye>;

}  // namespace zemt::proto
