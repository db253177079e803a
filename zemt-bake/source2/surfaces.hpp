#pragma once
// The install's surface property table ("surfaceproperties/
// surfaceproperties.vsurf"): surface names and their parents by name hash,
// and the collider surface bits of a physics shape's surface hash, through
// the Source surface name rules. Without the file, surfaces are known by
// their names in built-in lists alone.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

struct SurfaceProperty {
    std::string name;                 // lower case
    std::uint32_t base_name_hash = 0;  // 0: no parent
    bool operator==(const SurfaceProperty&) const = default;
};

struct SurfaceProperties {
    std::unordered_map<std::uint32_t, SurfaceProperty> entries;
    std::optional<std::string> note;  // why the table is empty, when the file was not read
};

inline constexpr std::string_view kSurfacePropertiesPath = "surfaceproperties/surfaceproperties.vsurf";

// Never fails: a missing or unreadable file gives an empty table and a note.
SurfaceProperties load_surface_properties(const Source2Vfs& vfs);

// The entries of the file's DATA root; the last of a hash wins.
std::unordered_map<std::uint32_t, SurfaceProperty> read_surface_properties(const Kv3Value& root);

// The collider surface bits of a surface hash: its name's bits, else its
// parents' (at most 16 names); 0 when no name in the chain is known.
std::uint32_t surface_flags_for_hash(const SurfaceProperties& table, std::uint32_t hash);

}  // namespace zemt::bake::source2
