#pragma once
// The Source prop placers, run one after another on the scene builder's
// thread, each with a model cache of its own and one summary note: static
// props of the "sprp" lump under the vertex budget, detail models and sprite
// cards of the "dprp" lump, model doors (swinging in a group of their own,
// or baked where they stand), physics props (shared prop models and placed
// instances) and rope spans hung as cables. Positions are Source map
// coordinates (z up) unless a record is in level axes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/prop_models.hpp"
#include "zemt-bake/source/round_logic.hpp"

namespace zemt::bake::source {

// ---- static props ----

struct StaticPropScore {
    float score = 0;
    std::uint64_t prop = 0;
    bool operator==(const StaticPropScore&) const = default;
};
// Per prop not excluded by a marked leaf and whose model loaded: its hull
// box volume over its vertex count (over 1 without vertices), in lump order.
std::vector<StaticPropScore> static_prop_scores(const StaticProps& lump, const std::vector<std::uint8_t>* exclusion,
                                                const PropModelCache& models);
// Highest score first in the total order of floats, ties by lower index.
void sort_static_prop_scores(std::vector<StaticPropScore>& scores);

// With a share, the placed hulls' points and faces are counted in it as they
// are made; a placement whose hull the memory plan refuses is placed without
// it, and a note counts them.
void place_source_static_props(const Vbsp& map, const SourceVfs& vfs, SourceMaterials& materials,
                               SourceTextures& textures, IrModel& world, const SkyboxRoom* room,
                               const SourceSun& sun, const Options& options, BakeStats& report,
                               StageProgress& progress, IrSymbols& symbols,
                               platform::MemoryReservation* hull_share = nullptr);

// ---- detail props ----

// "detailmaterial" of the first worldspawn, trimmed and lowercased, else
// "detail/detailsprites".
std::string detail_sprite_material(std::span<const IrEntity> entities);
// A detail object's lighting bytes as a vertex colour.
std::array<std::uint8_t, 4> detail_sprite_colour(const Rgbe& lighting);

void place_source_detail_props(const Vbsp& map, const SourceVfs& vfs, std::span<const IrEntity> entities,
                               SourceMaterials& materials, SourceTextures& textures, IrModel& world,
                               const SkyboxRoom* room, const SourceSun& sun, std::optional<std::uint64_t> prop_lod,
                               BakeStats& report, IrSymbols& symbols);

// ---- entity placers ----

// What the scene builder hands every entity placer.
struct EntityPropInputs {
    std::span<const IrEntity> entities;
    std::span<const RoundLogicFate> fates;  // past its end an entity's fate is 0
    const SkyboxRoom* room = nullptr;
    SourceSun sun;
    const Vbsp* map = nullptr;
    const SourceVfs* vfs = nullptr;
    SourceMaterials* materials = nullptr;
    SourceTextures* textures = nullptr;
    std::optional<std::uint64_t> prop_lod;
    BakeStats* report = nullptr;
    IrSymbols* symbols = nullptr;
};

// A model door that swings: its group in door-local space (map axes, the
// hinge at the origin), the door record and where the group is placed
// (level axes). The scene builder files the group and links the door to it.
struct PropDoorEntry {
    IrModel group;
    Door door;
    Vec3 position;
};
std::vector<PropDoorEntry> place_source_doors(const EntityPropInputs& in, IrModel& world);

// A brush entity the scene builder keeps as a group of its own, by its
// lowercased "targetname": a door (with the door's index) or another brush
// entity, its group (the index of its BSP model) and its origin (map axes).
struct BrushParent {
    std::uint32_t kind = 0;  // 1 a door, 0 another brush entity
    std::uint32_t door = 0;  // the door's index when kind is 1
    std::uint32_t group = 0;
    Vec3f origin{};
    bool operator==(const BrushParent&) const = default;
};
using BrushParentTable = std::map<std::string, BrushParent, std::less<>>;

// Dynamic props baked static: into the world, or into the group of the
// brush entity they are parented to or that a door's SetAnimation output
// names them from, placed relative to its origin.
void place_source_dynamic_props(const EntityPropInputs& in, std::span<IrModel> groups,
                                const BrushParentTable& parents);

struct PhysicsProps {
    std::vector<IrPropModel> models;  // one per (model name, skin)
    std::vector<IrProp> props;        // entity order
};
PhysicsProps place_source_physics_props(const EntityPropInputs& in, IrModel& world);

// The rope key values of one rope entity with their defaults.
struct RopeKeys {
    std::string material = "cable/cable";
    float width = 2;
    float slack = 25;
    std::uint32_t segments = 12;
    float texture_scale = 1;
};
RopeKeys rope_keys(const IrEntity& entity);

// Every rope link with both ends as a lit tube mesh in the world group.
void build_source_ropes(const EntityPropInputs& in, IrModel& world);

}  // namespace zemt::bake::source
