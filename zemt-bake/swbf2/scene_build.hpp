#pragma once
// The working state of one Star Wars Battlefront II scene build and its
// stages, shared by the builder's own files (scene.cpp, scene_terrain.cpp,
// scene_objects.cpp); nothing outside the builder includes it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/material.hpp"
#include "zemt-bake/swbf2/world.hpp"

namespace zemt::bake::swbf2 {

struct Swbf2Build {
    const UcfbLevel& level;
    std::optional<std::uint32_t> mode;
    const Options& options;
    BakeStats& report;
    StageProgress& progress;
    float scale = 32.0f;

    Swbf2MaterialSet materials;
    IrModel geometry;  // the scene's one model
    IrSymbols symbols;
    std::vector<IrPropModel> prop_models;
    std::vector<IrProp> props;
    std::vector<IrEntity> entities;
    std::vector<Spawn> spawns;
    std::vector<IrSite> sites;

    std::map<std::string, std::uint64_t> class_counts;  // by lowercase class
    std::unordered_map<std::string, std::optional<std::uint32_t>> model_cache;  // lowercase class -> prop model
    std::set<std::string> missing_models;  // lowercase classes without a model
    std::uint64_t solids = 0;              // convex colliders made for props

    Swbf2Build(const UcfbLevel& lvl, std::optional<std::uint32_t> chosen, const Options& opts, BakeStats& stats,
               StageProgress& prog)
        : level(lvl), mode(chosen), options(opts), report(stats), progress(prog), scale(opts.swbf2_scale),
          materials(lvl, chosen) {}
};

// Records one source of the scene's geometry (surface and contents 0, named
// "solid") and gives its index.
std::int32_t swbf2_record_source(Swbf2Build& b, symbols::SourceKind kind, std::uint32_t index, std::int64_t part,
                                 std::int64_t material);

// The "terrain" stage's work for the terrain the world list names.
void swbf2_terrain_stage(Swbf2Build& b, const std::optional<std::string>& terrain_name);

// The "instances" stage's walk over every world: entities, sites, spawns,
// dropped counts and placements; then the missing-model lines.
void swbf2_objects_stage(Swbf2Build& b, std::span<const Swbf2World> worlds);

}  // namespace zemt::bake::swbf2
