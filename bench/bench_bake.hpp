#pragma once
// One whole bake inside a benchmark's timed loop: the source mounted with
// the options, then baked as a job bakes it; a failure of either ends the
// benchmark with its message (the caller leaves its loop on false).

#include <benchmark/benchmark.h>

#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"

namespace benchbake {

inline bool bake_once(benchmark::State& state, const zemt::proto::Source& source, zemt::bake::Options& options) {
    auto mount = zemt::bake::mount_source(source, options, {});
    if (!mount) {
        state.SkipWithError(mount.error().to_string().c_str());
        return false;
    }
    zemt::bake::NoProgress progress;
    auto baked = zemt::bake::bake_mount(*mount, options, progress);
    if (!baked) {
        state.SkipWithError(baked.error().to_string().c_str());
        return false;
    }
    benchmark::DoNotOptimize(baked->level.geometry.batches.data());
    return true;
}

}  // namespace benchbake
