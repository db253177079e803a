#pragma once
// World layers ("wrld" chunks): the layer's name, terrain and sky, and its
// placed objects (instances, regions, barriers and hints) with their
// transforms and hashed properties; an object as an entity of text keys;
// the classes and layers the scene builder treats apart; and the map's
// paths, read from the config form of "path" chunks. Nothing here fails:
// what cannot be read is absent.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"

namespace zemt::bake::swbf2 {

using Vec3 = std::array<float, 3>;
// Rows of three.
using Mat3 = std::array<Vec3, 3>;
inline constexpr Mat3 kIdentity3 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

struct WorldObject {
    std::string class_name;  // "TYPE" of its "INFO", case kept
    std::string name;        // "NAME" of its "INFO", case kept
    std::vector<std::pair<std::uint32_t, std::string>> properties;  // its "PROP" children, in order
    std::string layer;       // the world's name
    std::optional<Vec3> size;
    Mat3 rotation = kIdentity3;  // rotation[r][c] = stored m(3c + r)
    Vec3 position{};
    bool operator==(const WorldObject&) const = default;
};

struct Swbf2World {
    std::string name;
    std::vector<WorldObject> instances;  // "inst"
    std::vector<WorldObject> regions;    // "regn"
    std::vector<WorldObject> barriers;   // "BARR"
    std::vector<WorldObject> hints;      // "Hint"
    std::optional<std::string> terrain_name;  // lowercase, never empty
    std::optional<std::string> sky_name;      // lowercase, never empty
    bool operator==(const Swbf2World&) const = default;
};

// A "wrld" chunk's payload.
Swbf2World read_swbf2_world(Bytes payload);
// One object chunk's payload; none without an "INFO" or without an "XFRM"
// of twelve floats in it.
std::optional<WorldObject> read_world_object(Bytes payload, std::string_view world_name);

// The property names known by hash, lowercase: AmbientSound, CaptureRegion,
// ClassLabel, ClassParent, GeometryName, Label, Layer, MaxHealth, Name,
// Radius, SpawnPath and Team.
std::map<std::uint32_t, std::string> world_property_names();

// The object's keys: "classname", "targetname", "layer", "origin" and
// "size" (the stored values as the shortest plain decimals), then each
// property under its known name or "prop_{hash:08x}". A key met again keeps
// its first value; the later one goes to `repeated`.
IrEntity world_object_entity(const WorldObject& object, const std::map<std::uint32_t, std::string>& names);

enum class Swbf2ClassKind : std::uint8_t { Other = 0, ControlZone = 1, Flag = 2, Pickup = 3, SoundOrEffect = 4 };
// From a class name beginning "com_" (ASCII case folded): "controlzone";
// "flag" or "ctfbase"; "recharge" or "item_"; "snd", "sound" or "effect".
Swbf2ClassKind swbf2_class_kind(std::string_view class_name);

// Whether a world of this name places no models or colliders: its lowercase
// name ends with sound, soundregions, soundspaces, soundemitters,
// soundtriggers, rumble, reflections or shadows.
bool is_layer_without_geometry(std::string_view world_name);

// One node of a path, in the level's frame: rotation (x, y, z, w) and position.
struct PathNode {
    std::array<float, 4> rotation{0, 0, 0, 1};
    Vec3 position{};
    bool operator==(const PathNode&) const = default;
};
using PathMap = std::map<std::string, std::vector<PathNode>>;

// Adds the paths under a "path" chunk's root entry (read_config_root) to
// the map, by lowercase name; a name already there keeps its first path.
void read_swbf2_paths(const ConfigEntry& root, PathMap& paths);

}  // namespace zemt::bake::swbf2
