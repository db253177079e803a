#pragma once
// The symbols of a level: where each piece of the baked level came from (the
// game materials with their shaders and textures, the source brushes, faces,
// patches, props and hulls of every collider and triangle) and a report of
// what the bake skipped, dropped or left unresolved.
//
// They travel as one FlatBuffer (schema "zemt/symbols/symbols.fbs") inside the
// `.qelt` sidecar beside the level ("zemt/symbols/sidecar.hpp"). This header
// holds the in-memory model, the decoder, the encoder, the validation every
// value passes after decoding and before encoding, and the one-line texts that
// name the source of a collider part or a triangle.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/meta.hpp"  // MapKind

namespace zemt::symbols {

// An index member that names nothing.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The highest map kind code a bake can carry (native 0 ... bo3 19).
inline constexpr std::uint8_t kMaxMapKind = kMapKindCount - 1;

enum class SourceKind : std::uint8_t {
    Unknown = 0,
    Brush = 1,
    Face = 2,
    Patch = 3,
    Displacement = 4,
    Prop = 5,
    MeshHull = 6,
    PhysHull = 7,
    PhysMesh = 8,
    Overlay = 9,
    Block = 10,
    Synthetic = 11,
};

// "unknown", "brush", "face", ... "synthetic".
std::string_view source_kind_name(SourceKind kind);
// A stored kind byte: 0 to 11 as themselves, anything else Unknown.
SourceKind source_kind_from_byte(std::uint8_t code);

// Counts of the level the symbols were baked with.
struct SymbolsLevel {
    std::string name;
    std::uint32_t colliders = 0;
    std::uint32_t triangles = 0;
    std::uint32_t batches = 0;
    std::uint32_t materials = 0;  // materials of the level's geometry
    bool operator==(const SymbolsLevel&) const = default;
};

// How the bake ran.
struct SymbolsBake {
    std::string generator;     // the baking tool as it names itself
    MapKind kind = MapKind::Native;
    std::string options;       // the bake options as text
    std::uint64_t options_hash = 0;
    std::uint64_t created_unix = 0;  // seconds since 1970-01-01 00:00 UTC
    bool operator==(const SymbolsBake&) const = default;
};

// One game material.
struct SymbolMaterial {
    std::string name;
    std::string shader;
    std::string script;
    std::string albedo;
    std::string normal;
    std::string orm;
    std::string emissive;
    std::string albedo_b;
    std::string props;
    std::uint16_t surface_parms = 0;
    std::uint32_t surface_flags = 0;
    std::uint32_t contents_flags = 0;
    std::string flags_label;
    std::optional<std::uint32_t> baked;  // the level material it became, if any
    std::string skipped;
    bool operator==(const SymbolMaterial&) const = default;
};

// One source piece (brush, face, prop ...). Index members may be kNone.
struct SymbolSource {
    SourceKind kind = SourceKind::Unknown;
    std::uint32_t model = kNone;
    std::uint32_t index = kNone;
    std::uint32_t sub = kNone;
    std::uint32_t entity = kNone;
    std::uint32_t material = kNone;        // into Symbols::materials
    std::uint32_t surface_flags = 0;       // as the game stores them
    std::uint32_t contents_flags = 0;
    std::uint32_t name = kNone;            // into Symbols::strings
    std::uint32_t label = kNone;           // into Symbols::strings
    bool operator==(const SymbolSource&) const = default;
};

// Where collider i of the level came from.
struct ColliderPart {
    std::uint32_t source = kNone;  // into Symbols::sources
    std::uint32_t part = 0;
    bool operator==(const ColliderPart&) const = default;
};

// Triangles [first, first + count) of the level came from one source.
struct TriRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t source = kNone;
    bool operator==(const TriRun&) const = default;
};

// The bake report. Maps are ordered by the keys' bytes.
struct SymbolsReport {
    std::map<std::string, std::uint32_t> skipped_faces;
    std::map<std::string, std::vector<std::string>> skipped_shaders;
    std::map<std::string, std::uint32_t> dropped_entities;
    std::vector<std::string> unresolved;
    std::vector<std::string> unresolved_models;
    std::vector<std::string> notes;
    bool operator==(const SymbolsReport&) const = default;
};

struct Symbols {
    SymbolsLevel level;
    SymbolsBake bake;
    std::vector<std::string> strings;  // the shared text table
    std::vector<SymbolMaterial> materials;
    std::vector<SymbolSource> sources;
    std::vector<ColliderPart> colliders;
    std::vector<TriRun> tri_runs;
    SymbolsReport report;
    // The identity of the level the symbols belong to. It never stands in the
    // FlatBuffer: the sidecar header carries it.
    std::uint64_t identity = 0;
    bool operator==(const Symbols&) const = default;
};

// Limits every value is held to.
inline constexpr std::size_t kMaxStrings = 1048576;
inline constexpr std::size_t kMaxStringBytes = 4096;
inline constexpr std::size_t kMaxListEntries = 16777216;
// The largest symbols FlatBuffer that is written or read.
inline constexpr std::uint64_t kMaxSymbolsBytes = 1073741824;

// The cross-reference and size checks; the first violation is the error.
platform::Status validate_symbols(const Symbols& s);

// Verifies one symbols FlatBuffer and converts it; identity is 0 in the result.
platform::Result<Symbols> decode_symbols(std::span<const std::byte> buffer);

// An upper bound of the length encode_symbols gives for s.
std::uint64_t symbols_size_bound(const Symbols& s);
// Refuses a value whose encoding could pass `limit` bytes, before anything is built.
platform::Status check_symbols_size(const Symbols& s, std::uint64_t limit);

// Encodes s in the fixed field order: equal values give identical bytes. Fails
// only when the value could not fit in a FlatBuffer (2 GiB), tested before
// building. Does not validate.
platform::Result<std::vector<std::byte>> encode_symbols(const Symbols& s);

// One line naming a source: kind, numbers, name and label.
std::string describe_source(const Symbols& s, const SymbolSource& src);
// The text of collider part i with its part number, or "-".
std::string describe_collider_part(const Symbols& s, std::uint32_t part);
// The text of the source that made triangle t, or "-".
std::string describe_triangle_source(const Symbols& s, std::uint32_t triangle);

}  // namespace zemt::symbols
