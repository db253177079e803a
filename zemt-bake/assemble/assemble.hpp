#pragma once
// Level assembly: one intermediate scene becomes the level model, stage by
// stage, each reporting its label and fractions: "atlas" (the lightmap
// atlas), prop models, props and collision models, "assemble" (faces, patch
// and hull colliders), "colliders" (brush, mesh and prop colliders, flag
// rules), batches, entities and bounds, "probes", "lightmap encode" and
// "skies", then, unless the options say no_post, the post passes
// (assemble_post.hpp). The scene is consumed: each stage takes its lists out
// of it.
//
// Errors end assembly: the lightmap atlas's and its encoding's and "the map
// has no world model". Internal faults (platform::Fault) stop the bake as a
// panic.

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/level.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

struct AssembledLevel {
    // The level; its meta holds the scene's title, description and kind, the
    // rest is the bake's to stamp.
    Level level;
    // Provenance: the scene's tables, one part per collider, the triangle
    // runs and the level's counts.
    symbols::Symbols symbols;
};

// The note of a bake without post passes.
inline constexpr std::string_view kNoPostNote =
    "--no-post: no lights, spawn fixups, free-for-all spawns, sky visibility, sun visibility, acoustics or minimap";

platform::Result<AssembledLevel> assemble(IrScene scene, SkySource& sky, const Options& options, BakeStats& stats,
                                          StageProgress& progress);

}  // namespace zemt::bake
