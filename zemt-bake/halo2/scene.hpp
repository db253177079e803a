#pragma once
// The Halo 2 scene builder: one map's cache opened with its shared caches,
// its scenario and the scenario's first structure BSP found, then in a fixed
// order the materials, the clusters and the instanced geometry with their
// lightmap pages, the collision, the gameplay objects and kill volumes, the
// placed scenery, the sky with its lights and fog, the sun, the light grid
// and the textures. The scene is handed over with the sky cube it rendered.
//
// Meshes, collider hulls and the bounds stay in game axes (Z up) at the
// bake's Halo 2 scale S; an instance or a placement is moved by a 3 x 4
// transform that holds S. Only a cache that cannot be opened, a missing
// scenario or structure BSP, an unreadable structure BSP, its collision or
// a scenario block read whole, and a texture-encoding failure end a build;
// everything else is a note, a count or a fallback.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/geometry.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

struct Halo2Scene {
    IrScene scene;
    std::optional<CubeFaces> sky;  // none: no sky was rendered
};

// The fog density the scene carries: the sky's fog block gives none, and
// this is what assembly takes without one.
inline constexpr float kHalo2FogDensity = 0.0035f;
// The sky face size bounds.
inline constexpr std::uint32_t kHalo2SkyMin = 64;
inline constexpr std::uint32_t kHalo2SkyMax = 512;

// The map Options::map of the maps folder, baked. `fit` stands in for the
// texture encoder's fitting (empty: the real one).
platform::Result<Halo2Scene> build_halo2_scene(const std::filesystem::path& maps, const Options& options,
                                               BakeStats& stats, StageProgress& progress, const TextureFit& fit = {});

// The same over caches already opened.
platform::Result<Halo2Scene> build_halo2_scene_from_caches(const Halo2Caches& caches, const Options& options,
                                                           BakeStats& stats, StageProgress& progress,
                                                           const TextureFit& fit = {});

// Rz(yaw) Ry(pitch) Rx(roll), radians, as three rows with a zero translation.
Transform34 rotation_from_yaw_pitch_roll(float yaw, float pitch, float roll);

// An instance's transform: model point p to S (P + s (F p.x + L p.y + U p.z)),
// the instance scale s as stored (zero and negative too).
Transform34 instance_transform(const InstanceRecord& instance, float scale);
// The same for hulls already at scale S: the factors at s alone, the
// translation at S.
Transform34 instance_collision_transform(const InstanceRecord& instance, float scale);
// A placement's transform: k R with k = s S (S when s is not above 0), the
// translation P S.
Transform34 placement_transform(const ObjectPlacement& placement, float scale);

// Per axis (a - b) x 0.25 + 1: the padded box's margin when a is the upper
// corner and b the lower.
Vec3f halo2_cell_counts(const Vec3f& a, const Vec3f& b);
// The bounds grown on each side by their margin.
std::array<Vec3f, 2> padded_box(const std::array<Vec3f, 2>& bounds);

// The box of every face vertex and hull point of the model, coordinates
// that are not numbers passed over; the structure BSP's world bounds x S
// when there is none.
std::array<Vec3f, 2> scene_bounds(const IrModel& world, const StructureBsp& bsp, float scale);

// The hull's points moved by the transform, everything else kept.
IrMeshHull transform_hull(const IrMeshHull& hull, const Transform34& transform);
// Every hull moved by the factor columns of `factors` and the translation
// column of `translation`, in order.
std::vector<IrMeshHull> transform_halo2_parts(std::span<const IrMeshHull> hulls, const Transform34& factors,
                                              const Transform34& translation);

// The bitmap index of each element of a lightmap's render-info block, -1
// for one that cannot be read.
std::vector<std::int16_t> lightmap_bitmap_indices(const TagBlock& render_info);

// Options::sky_max clamped to [64, 512].
std::uint32_t halo2_sky_size(std::uint32_t sky_max);

// The scene's name: the scenario path after its last backslash or slash.
std::string_view halo2_scene_name(std::string_view scenario_path);

// The sky tag's first fog element, start and end at scale S, the maximum
// at most 1; none without an element, a density above 0 or an end past the
// start.
struct Halo2Fog {
    Vec3f colour{};
    float start = 0.0f;
    float end = 0.0f;
    float max = 0.0f;
    bool operator==(const Halo2Fog&) const = default;
};
std::optional<Halo2Fog> read_sky_fog(TagView sky, float scale);

}  // namespace zemt::bake::halo2
