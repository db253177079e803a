#pragma once
// The Modern Warfare 2 scene builder: the shared zone common_mp read in
// maps-only mode (unless `no_common`), the map's zone on top of it in strict
// mode, the map's world, collision map and entities found, the state the
// stages share set up, and the stages run in their order, each reporting its
// label and fraction: "read" 0, "world" 0.05, "lightmaps" 0.2, "models" 0.3,
// "collision" 0.5, "entities" 0.7, "textures" 0.75. Problems that do not
// stop the bake are counted and noted in the report; only a map fastfile
// that does not open, a map zone that does not load, a zone without a world
// and a texture encoding that fails end it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/image_source.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/mw2/vfs.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2 {

using Mw2Build = SceneBuild<Mw2Game>;

// Reads the fastfile of a name into its zone bytes (the install's
// `open_mw2_fastfile`, or a test's files).
using FastfileReader = std::function<platform::Result<std::vector<std::uint8_t>>(std::string_view name)>;

// An unresolved reference: (asset type, name).
using PendingReference = std::pair<std::uint8_t, std::string>;

// The map zone over the common zone, and the references the common zone
// left unresolved.
struct Mw2Zones {
    zone::Mw2Zone zone;
    std::set<PendingReference> common_pending;
};

// The common zone (a reader failure drops it silently; a load failure or a
// maps-only stop is noted), then the map zone on top of it; the map's
// fastfile or zone failing ends the opening with its error, the zone's
// below its fastfile's name (`iw::zone_file_name` of `zone_dir`).
platform::Result<Mw2Zones> open_mw2_zones(const FastfileReader& read, const Options& options, BakeStats& report,
                                          const std::filesystem::path& zone_dir = {});

// The first world of the zone, or "{map}: the zone holds no gfxworld; is it
// a map?".
platform::Result<const zone::raw::GfxWorld*> find_mw2_world(const zone::Mw2Zone& zone, std::string_view map);

// The rest of the state: the clip map and the entities (the first of each),
// the unresolved models of the map's own references (those of type xmodel
// that did not stand in the common zone's list; each name once), the
// overbright shift.
void start_mw2_build(Mw2Build& b, const std::set<PendingReference>& common_pending);

// The stages before the textures, in their order: world, lightmaps,
// models, collision, entities.
void run_mw2_stages(Mw2Build& b);

// What the stages made as a scene (`hand_over_scene`, stages_late.hpp):
// sun units Iw3, map kind Mw2.
IrScene hand_over_mw2_scene(Mw2Build& b);

// The whole builder over a loaded zone and its image source; `fit` encodes
// the textures (the encoder's own when empty).
platform::Result<IrScene> build_mw2_scene_from_zone(zone::Mw2Zone& zone, const std::set<PendingReference>& common_pending,
                                                    iw::IwImageSource& images, const Options& options, BakeStats& report,
                                                    StageProgress& progress, const TextureFit& fit = {});

// The whole builder: "read" reported, the zones opened and loaded, then the
// stages.
platform::Result<IrScene> build_mw2_scene_with(const FastfileReader& read, iw::IwImageSource& images,
                                               const Options& options, BakeStats& report, StageProgress& progress,
                                               const TextureFit& fit = {}, const std::filesystem::path& zone_dir = {});

// The builder over a mounted install: its fastfiles through
// `open_mw2_fastfile`, its images through `Mw2ImageSource`.
platform::Result<IrScene> build_mw2_scene(const Mw2Install& install, const Options& options, BakeStats& report,
                                          StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::mw2
