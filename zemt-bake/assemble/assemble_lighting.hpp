#pragma once
// The lighting stages of level assembly: reflection probes ("probes"), the
// lightmap atlas into the level's lightmap ("lightmap encode") and skies,
// light grid and lighting profiles ("skies"). Each stage takes the scene, the
// level, the options, the report and the progress reporter.
//
// Probes are rendered on the probe worker (assemble_probes.hpp), the atlas
// encoded by lightmap_encode.hpp, skies loaded through the importer's
// SkySource on the calling thread. Nothing that fails in the probes or
// skies stage ends assembly: it becomes a note of the report.

#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/bake/atlas.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// The fog colour of a level without a sky.
inline constexpr Vec3 kSkylessFogColor{0.55f, 0.65f, 0.8f};

// "probes": the scene's probes rendered into cube images on the probe
// worker while "probes" is reported every 100 ms, then appended in order to
// the level's probes and cubemaps ("probe {i}: {error}" for one that
// fails); the probe and punctual-light counters. A fault on the worker is
// the internal fault "probe worker: ...".
platform::Status probes_stage(IrScene& scene, Level& level, const Options& options, BakeStats& stats,
                              StageProgress& progress);
// "lightmap encode": the atlas into the level's lightmap, its report row and
// note.
platform::Status lightmap_encode_stage(const std::optional<LightmapAtlas>& atlas, Level& level,
                                       BakeStats& stats, StageProgress& progress);
// "skies": the map's sky (with the strip picture when the options name a
// path) and its counterpart, the light grid, and the main and counterpart
// lighting profiles.
platform::Status skies_stage(IrScene& scene, SkySource& sky, bool has_atlas, Level& level, const Options& options,
                             BakeStats& stats, StageProgress& progress);

// The main profile of the level from the default profile and the scene's
// lighting values, with the fog colour c of the sky (or kSkylessFogColor)
// and the sky ambient light already chosen.
LightingProfile main_lighting_profile(const IrScene& scene, bool has_atlas, bool has_sky, Vec3 sky_color,
                                      std::optional<std::array<Vec3, 9>> sky_ambient);

// Whether the other time of day is "day": the map looks like night by its
// sky name (holding "nite" or "night") or by its sun (bluish and dim).
bool counterpart_is_day(const std::optional<Sun>& sun, std::optional<std::string_view> sky_name);

// The profile for the other time of day: "day" for a map that looks like
// night (by its sky name or its sun), else "night".
LightingProfile counterpart_profile(const LightingProfile& base, std::optional<std::string_view> sky_name);

}  // namespace zemt::bake
