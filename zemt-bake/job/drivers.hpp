#pragma once
// The bake drivers turn one map of a mounted game into a finished level: an
// empty BakeStats, the importer's scene builder, level assembly, then
// finish_level, which stamps the symbols record with what was baked, when
// and how. Also the map list of a mounted Quake III file set.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/bo1/vfs.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/mw2/vfs.hpp"
#include "zemt-bake/source/vfs.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/reflex/install.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt/level/level.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

// The generator stamp of every bake.
inline constexpr std::string_view kBakeGenerator = "zemt-bake 0.12.0";

// Whole seconds since 1970 of a wall-clock reading in nanoseconds; 0 for a
// reading before 1970.
std::uint64_t unix_seconds(std::int64_t unix_ns);

// Stamps the symbols record assembly made (generator, the options text and
// its hash, the creation time from the system's wall clock, the level's map
// kind), replaces its report part with the statistics' lists and moves it
// into the statistics. The level's metadata gets the same generator and
// creation time. Cannot fail.
void finish_level(BakeStats& stats, const Options& options, Level& level, symbols::Symbols symbols);
// As above with the wall-clock reading given (nanoseconds since 1970).
void finish_level(BakeStats& stats, const Options& options, Level& level, symbols::Symbols symbols,
                  std::int64_t unix_ns);

// One map of a Quake III file set (Options::map) baked into a level: the
// scene builder, assembly with the file set as the sky source, then
// finish_level. The builder's and assembly's errors come back unchanged.
platform::Result<BakedLevel> bake_q3(const Pk3Vfs& vfs, const Options& options, StageProgress& progress);
// One Apex Legends map (Options::map) of the install at `path` (its paks
// folder found again): the map's pak, then its "_client_perm" and
// "_client_temp" paks when present, opened under the worker's memory budget;
// the scene builder, assembly with the Apex sky source, then finish_level.
platform::Result<BakedLevel> bake_apex(const std::filesystem::path& path, const Options& options,
                                       StageProgress& progress);

// One map of a Source game (Options::map) baked into a level: the scene
// builder over the search path, assembly with the game's skies as the sky
// source, then finish_level.
platform::Result<BakedLevel> bake_source(const source::SourceVfs& vfs, const Options& options,
                                         StageProgress& progress);

// One map of a Call of Duty 4 install (Options::map) baked into a level: the
// scene builder, assembly with the install's images as the sky source, then
// finish_level.
platform::Result<BakedLevel> bake_cod4(const cod4::Cod4Vfs& vfs, const Options& options, StageProgress& progress);

// One map of a Modern Warfare 2 install (Options::map) baked into a level:
// the scene builder, assembly with the install's images as the sky source,
// then finish_level.
platform::Result<BakedLevel> bake_mw2(const mw2::Mw2Install& install, const Options& options, StageProgress& progress);

// One map of a Black Ops install (Options::map) baked into a level: the
// scene builder, assembly with the install's images as the sky source, then
// finish_level.
platform::Result<BakedLevel> bake_bo1(const bo1::Bo1Install& install, const Options& options, StageProgress& progress);

// One map of a mounted Source 2 game (Options::map) baked into a level: the
// scene builder, assembly with the mount's skies at the bake's
// source_exposure as the sky source, then finish_level.
platform::Result<BakedLevel> bake_source2(const source2::Source2Vfs& vfs, const Options& options,
                                          StageProgress& progress);

// One map of a Reflex source (Options::map) baked into a level: the scene
// builder, assembly with the sky cube the builder rendered as the sky
// source, then finish_level.
platform::Result<BakedLevel> bake_reflex(const reflex::ReflexInstall& install, const Options& options,
                                         StageProgress& progress);

// One map of a Halo 2 maps folder (Options::map) baked into a level: the
// scene builder, assembly with the sky cube the builder rendered as the sky
// source, then finish_level.
platform::Result<BakedLevel> bake_halo2(const std::filesystem::path& maps, const Options& options,
                                        StageProgress& progress);

// One map of a Star Wars Battlefront II install (Options::map) baked into a
// level: the scene builder, assembly with the map's one sky (the cube the
// builder rendered) as the sky source, then finish_level.
platform::Result<BakedLevel> bake_swbf2(const swbf2::Swbf2Install& install, const Options& options,
                                        StageProgress& progress);

// The maps of a Quake III file set: every key "maps/<name>.bsp" of every
// layer, in byte order, each once. A .bsp key anywhere else (a subfolder of
// maps/, an empty name, another folder) is not offered and logs one warning
// under "zemt_bake::bake".
std::vector<std::string> list_q3_maps(const Pk3Vfs& vfs);

}  // namespace zemt::bake
