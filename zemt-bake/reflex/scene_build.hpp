#pragma once
// The working state of one Reflex scene build and its brush and entity
// stages, shared by the builder's own files (scene.cpp, scene_brushes.cpp,
// scene_entities.cpp); nothing outside the builder and its tests includes it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/reflex/sky.hpp"

namespace zemt::bake::reflex {

struct ReflexBuild {
    const Options& options;
    BakeStats& report;

    ReflexMaterialSet materials;
    MaterialDescriptor fallback;  // of faces without a texture name
    // By the ASCII-lowercased texture name of a face.
    std::unordered_map<std::string, MaterialDescriptor> face_descriptors;

    IrModel geometry;  // the scene's one model
    IrSymbols symbols;
    std::vector<HurtVolume> hurt_volumes;
    std::uint64_t hurt_hulls_reduced = 0;  // made from their support points past the hull build's bound
    std::vector<IrSite> sites;
    std::vector<Spawn> spawns;
    std::vector<TeleportDest> teleport_dests;
    std::vector<Trigger> triggers;
    std::vector<PunctualLight> lights;
    std::vector<IrEntity> entities;
    std::vector<const PlacedReflexEntity*> effects;  // in entity order

    // The material set over the paks; the fallback descriptor resolved first.
    ReflexBuild(const Options& opts, BakeStats& stats, const Pk3Vfs& paks);
};

// World brush i: its drawn faces, collider and hurt volume (or, for an
// editor volume, only its count).
void add_reflex_brush(ReflexBuild& b, const ReflexBrush& brush, std::uint32_t i);

// Every placed entity in order, after the Target entities are indexed.
void add_reflex_entities(ReflexBuild& b, std::span<const PlacedReflexEntity> entities);

// The "props" stage: every Effect entity's meshes flattened into world
// faces (a triangle budget met by lowering whole meshes' levels of detail,
// then by leaving out the instances past it), its lights or its overrides
// appended to the point lights, the summary note.
void place_reflex_effects(ReflexBuild& b, std::span<const PlacedReflexEntity* const> effects, const Pk3Vfs& paks,
                          StageProgress& progress);

// One light of an entity's override properties at the map point p: none
// when intensity or far is 0 or less; a spot along the rotation's third
// column with cones of the inner and outer angles (degrees, whole cones).
struct ReflexSpot {
    ReflexMatrix rotation;
    float inner = 0.0f;
    float outer = 0.0f;
};
void push_reflex_light(std::vector<PunctualLight>& lights, const Vec3f& p, const Vec3f& colour, float intensity,
                       float near, float far, const std::optional<ReflexSpot>& spot);

// The item name of a "pickupType" number; "unknown" for a number not in the table.
std::string_view reflex_item_name(std::int64_t item);

// The launch velocity that carries a player from the centre of the pad box
// to the target under gravity g (all in the placed frame); none without a
// solution.
std::optional<Vec3f> reflex_jump_velocity(const Vec3f& target, const Vec3f& lo, const Vec3f& hi, float gravity);

}  // namespace zemt::bake::reflex
