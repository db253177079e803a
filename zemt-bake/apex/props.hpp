#pragma once
// The props of an Apex map: the static prop lump inside the game lump
// (lump 35), and the prop models every static or dynamic prop names, each
// read once on the pool, their materials built once each and added to the
// scene's material set.

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/entities.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint32_t kMaxGameLumpEntries = 64;
inline constexpr std::uint32_t kMaxStaticPropModels = 1048576;
inline constexpr std::size_t kMaxPropModelFailureNotes = 8;

struct GameLumpEntry {
    std::uint32_t id = 0;
    std::int32_t file_offset = 0;
    std::int32_t length = 0;
    std::uint16_t flags = 0;
    std::uint16_t version = 0;
    bool operator==(const GameLumpEntry&) const = default;
};

// "{map} has no lump {:#04x}".
platform::Error missing_lump(std::string_view map, std::uint8_t lump);
platform::Result<std::vector<GameLumpEntry>> read_game_lump_directory(const RbspHeader& header);
// The id reads "sprp" from its most significant byte down.
bool is_static_prop_entry(const GameLumpEntry& entry);

struct StaticPropRecord {
    Vec3f origin{};
    Vec3f angles{};  // pitch, yaw, roll in degrees
    float scale = 0.0f;
    std::uint16_t model = 0;
    std::uint8_t solid = 0;
    bool operator==(const StaticPropRecord&) const = default;
};

struct StaticPropLump {
    std::vector<std::string> model_names;
    std::vector<StaticPropRecord> props;
    std::uint32_t header_word_1 = 0, header_word_2 = 0, trailing_word = 0;
};

// None when lump 35 is absent or has no static prop entry.
platform::Result<std::optional<StaticPropLump>> read_static_prop_lump(const RbspHeader& header);

struct PropModel {
    ApexModel model;
    std::vector<std::uint32_t> material_indices;  // into the material set, one per model material
};
// A model, or the text of its read failure.
using PropModelSlot = std::variant<PropModel, std::string>;

struct LoadedProps {
    std::vector<StaticPropRecord> props;
    std::vector<PropModelSlot> models;
    std::vector<DynamicProp> dynamic_props;
    std::vector<std::uint32_t> dynamic_models;  // the model slot of each dynamic prop
};

platform::Result<ApexModel> load_prop_model_task(ApexVfs& vfs, const std::string& name);
ApexMaterial prop_material_for_guid(const ApexVfs& vfs, std::uint64_t guid);

platform::Result<LoadedProps> load_prop_models(ApexVfs& vfs, const RbspHeader& header,
                                               std::vector<DynamicProp> dynamic_props, ApexMaterialSet& set,
                                               std::vector<std::string>& notes);

// ---- Placement ------------------------------------------------------------

// The rotation of pitch, yaw and roll in degrees: the images of the model's
// x, y and z axes (forward, left, up), in the game's axes.
std::array<Vec3f, 3> prop_rotation(const Vec3f& angles);

struct PlacementKey {
    std::uint64_t model = 0;
    std::array<std::uint32_t, 7> bits{};  // position, angles, scale as raw f32 patterns
    bool operator==(const PlacementKey&) const = default;
};
PlacementKey placement_key(std::uint64_t model, const Vec3f& origin, const Vec3f& angles, float scale);

// A door model: the meshes of its detail level, the eight corners of its
// collision box (none without collision) and their hull's faces.
struct DoorModel {
    std::vector<IrSurface> meshes;
    std::vector<Vec3f> corners;
    std::vector<std::vector<std::uint32_t>> hull_faces;
    std::uint32_t flags = 0;
};

// The detail level a door is drawn at, from the triangle counts of the
// model's kept levels: the coarsest of at least 200, else the coarsest with
// any, else level 0.
std::size_t door_detail_level(std::span<const std::uint64_t> triangles);

struct PlacedProps {
    std::vector<IrPropModel> models;
    std::vector<IrProp> props;
    std::vector<IrCollisionModel> collision_models;
    std::vector<IrModel> door_models;
    std::vector<Door> doors;
};

struct PropCounters {
    std::uint64_t props = 0;
    std::uint64_t prop_models = 0;
};

// Never fails: every problem is a count in the notes.
PlacedProps place_props(LoadedProps loaded, std::span<const std::uint32_t> material_map,
                        std::vector<std::string>& notes, PropCounters& counters, bool keep_ground_cover);

}  // namespace zemt::bake::apex
