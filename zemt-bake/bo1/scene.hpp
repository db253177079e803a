#pragma once
// The Black Ops scene builder: the common zone the map's name asks for
// ("mp_" common_mp, "zombie" common_zombie, else common) read in maps-only
// mode unless `no_common`, the map's zone on top of it in strict mode, the
// world, collision map and entities found and seen through the record
// views, the exposure note, and the stages the IW games share run over
// Black Ops' seam, each reporting its label and fraction: "read" 0, "world"
// 0.05, "lightmaps" 0.2, "models" 0.3, "collision" 0.5, "entities" 0.7,
// "textures" 0.75. Only a map fastfile that does not open, a map zone that
// does not load, a zone without a world and a texture encoding that fails
// end it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/bo1/scene_stages.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/image_source.hpp"

namespace zemt::bake::iw {
struct IwInstall;
}  // namespace zemt::bake::iw

namespace zemt::bake::bo1 {

using Bo1Build = SceneBuild<Bo1Game>;

// Reads the fastfile of a name into its zone bytes (the install's
// `open_bo1_fastfile`, or a test's files).
using FastfileReader = std::function<platform::Result<std::vector<std::uint8_t>>(std::string_view name)>;

// "common_mp" for a map name beginning "mp_", "common_zombie" for one
// beginning "zombie", else "common"; compared as bytes.
std::string_view bo1_common_zone_name(std::string_view map);

// The common zone (a reader failure drops it silently; a load failure or a
// maps-only stop is noted), then the map zone on top of it; the map's
// fastfile or zone failing ends the opening with its error, the zone's
// below its fastfile's name (`iw::zone_file_name` of `zone_dir`).
platform::Result<zone::Bo1Zone> open_bo1_zones(const FastfileReader& read, const Options& options, BakeStats& report,
                                               const std::filesystem::path& zone_dir = {});

// The record views the stages read, kept while the build lives.
struct Bo1Records {
    Bo1World world;
    std::optional<Bo1ClipMap> clip;
};

// The first world of the zone as a view, the first clip map too, or
// "{map}: the zone holds no gfxworld; is it a map?".
platform::Result<Bo1Records> find_bo1_records(const zone::Bo1Zone& zone, std::string_view map);

// The rest of the state: the entities, every unresolved model of the map
// zone's list (type xmodel, from its start; each name once), the overbright
// shift; then the exposure note.
void start_bo1_build(Bo1Build& b, const Bo1Records& records);

// The stages so far, in their order: world, lightmaps, models, collision,
// entities.
void run_bo1_stages(Bo1Build& b);

// What the stages made as a scene (`iw::stages::hand_over_scene`): sun units T5,
// map kind Black Ops.
IrScene hand_over_bo1_scene(Bo1Build& b);

// The whole builder over a loaded zone and its image source: the stages,
// then the textures stage; `fit` encodes the textures (the encoder's own
// when empty).
platform::Result<IrScene> build_bo1_scene_from_zone(zone::Bo1Zone& zone, iw::IwImageSource& images,
                                                    const Options& options, BakeStats& report, StageProgress& progress,
                                                    const TextureFit& fit = {});

// The whole builder: "read" reported, the zones opened and loaded, then the
// stages.
platform::Result<IrScene> build_bo1_scene_with(const FastfileReader& read, iw::IwImageSource& images,
                                               const Options& options, BakeStats& report, StageProgress& progress,
                                               const TextureFit& fit = {}, const std::filesystem::path& zone_dir = {});

// The builder over a mounted install: its fastfiles through
// `open_bo1_fastfile`, its images through `Bo1ImageSource` (bo1/vfs.hpp).
using Bo1Install = iw::IwInstall;
platform::Result<IrScene> build_bo1_scene(const Bo1Install& install, const Options& options, BakeStats& report,
                                          StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::bo1
