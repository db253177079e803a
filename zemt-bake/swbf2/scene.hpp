#pragma once
// The Star Wars Battlefront II scene builder: one map's level files read,
// one game-mode layer chosen, then in a fixed order the terrain, the world
// objects (entities, capture and flag sites with their team spawns, placed
// models with their colliders), the lights, the sky and the textures, and
// the scene handed over with the sky source that holds the map's one sky.
//
// Frames: geometry (vertices, collider points, prop positions) goes into
// the scene as (x S, z S, y S) and normals as (x, z, y), S the swbf2_scale
// option; what the level places as records (sites, spawns, punctual lights,
// fog distances) as (x S, y S, -z S); entities keep the file's positions.
// Only a map whose level files cannot be read and a texture-encoding
// failure end a build; every other shortfall is a report line or count.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/image/sky_sources.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/world.hpp"

namespace zemt::bake::swbf2 {

struct Swbf2Scene {
    IrScene scene;
    Swbf2SkySource sky;
};

// The face size of the sky cube the builder renders.
inline constexpr std::uint32_t kSwbf2SkyFace = 256;
// Classes without a model listed in unresolved_models, at most.
inline constexpr std::size_t kMissingClassesListed = 40;

// The map Options::map of the install, baked. `fit` stands in for the
// texture encoder's fitting (empty: the real one).
platform::Result<Swbf2Scene> build_swbf2_scene(const Swbf2Install& install, const Options& options, BakeStats& stats,
                                               StageProgress& progress, const TextureFit& fit = {});
// The same over level files already read and indexed; `sky_face` stands in
// for the sky cube's face size (the fuzz program's smaller cube).
platform::Result<Swbf2Scene> build_swbf2_scene_from_level(const UcfbLevel& level, const Options& options,
                                                          BakeStats& stats, StageProgress& progress,
                                                          const TextureFit& fit = {},
                                                          std::uint32_t sky_face = kSwbf2SkyFace);

// The mode layer a bake uses: the requested mode (ASCII lowercased), else
// the first mode the map ships (with the fallback note), else none; the
// chosen layer's note and the unnamed sublevels' note follow.
std::optional<std::uint32_t> choose_swbf2_mode(const UcfbLevel& level, const Options& options, BakeStats& stats);

// The team of an object: its first "Team" property, trimmed, as a decimal
// number of 32 bits other than 0 (a leading "+" allowed), written back
// without sign or leading zeros; none otherwise.
std::optional<std::string> swbf2_team_text(const WorldObject& object);

// The heading of a path node in degrees: atan2(-f.x, f.z) of its turned
// (0, 0, 1) axis f.
float swbf2_node_heading(const PathNode& node);

// A point of an object's model space placed by the object and turned into
// the geometry frame: R^T p + t, then (x S, z S, y S).
Vec3f swbf2_placed_point(const WorldObject& object, const std::array<float, 3>& p, float scale);

// The object's rotation as a prop's: R with rows 1 and 2 and then columns 1
// and 2 exchanged; each row of that is one axis image of IrProp::rotation.
std::array<Vec3f, 3> swbf2_prop_rotation(const Mat3& rotation);

}  // namespace zemt::bake::swbf2
