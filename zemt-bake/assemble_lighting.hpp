#pragma once
// The lighting stages of level assembly: reflection probes ("probes"), the
// lightmap atlas into the level's lightmap ("lightmap encode") and skies,
// light grid and lighting profiles ("skies"). Each stage takes the scene, the
// level, the options, the report and the progress reporter.
//
// The lightmap atlas is encoded (lightmap_encode.hpp). This build renders no
// probe cubes and loads no sky: a scene that needs either is refused by the
// stage with an error that names it. A scene without them passes each stage
// as the full stage would: counters, notes, light grid and the two lighting
// profiles.

#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/ir.hpp"
#include "zemt-bake/ir_sky.hpp"
#include "zemt-bake/job_options.hpp"
#include "zemt-bake/job_progress.hpp"
#include "zemt-bake/job_stats.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// The fog colour of a level without a sky.
inline constexpr Vec3 kSkylessFogColor{0.55f, 0.65f, 0.8f};

// "probes": takes the scene's probes into the level's probes and cubemaps;
// the probe and punctual-light counters.
platform::Status probes_stage(IrScene& scene, Level& level, const Options& options, BakeStats& stats,
                              StageProgress& progress);
// "lightmap encode": the atlas into the level's lightmap, its report row and
// note.
platform::Status lightmap_encode_stage(const std::optional<LightmapAtlas>& atlas, Level& level,
                                       BakeStats& stats, StageProgress& progress);
// "skies": the map's sky and its counterpart, the light grid, and the main
// and counterpart lighting profiles.
platform::Status skies_stage(IrScene& scene, SkySource& sky, bool has_atlas, Level& level, const Options& options,
                             BakeStats& stats, StageProgress& progress);

// The main profile of the level from the default profile and the scene's
// lighting values, with the fog colour c of the sky (or kSkylessFogColor)
// and the sky ambient light already chosen.
LightingProfile main_lighting_profile(const IrScene& scene, bool has_atlas, bool has_sky, Vec3 sky_color,
                                      std::optional<std::array<Vec3, 9>> sky_ambient);

// The profile for the other time of day: "day" for a map that looks like
// night (by its sky name or its sun), else "night".
LightingProfile counterpart_profile(const LightingProfile& base, std::optional<std::string_view> sky_name);

}  // namespace zemt::bake
