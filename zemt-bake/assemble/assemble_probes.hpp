#pragma once
// Reflection probe cubes: every probe of the scene becomes a cube image of
// one face size for all probes, with its prefiltered mip chain. The probe
// worker of assembly runs bake_probe_cubes over the probes on the
// data-parallel pool while the bake thread reads the shared counter.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/lighting.hpp"

namespace zemt::bake {

// A probe ready for the level: its record (cubemap index not yet given)
// and its cube image.
struct ProbeCube {
    Probe probe;
    Image cube;
};

// The face size of every probe cube: the options' probe_size, or the
// largest size a probe wants when that is smaller (0 without probes),
// raised to 1 when it is 0.
std::uint32_t probe_face_size(std::span<const IrProbe> probes, std::uint32_t probe_size);

// One result per probe, in probe order: the probe's six faces as a cube
// ("a cube face has {} floats, not {}" when a face has another length),
// resampled to face_size when its own size differs, made into a cube image
// with `samples`; or the error that stopped it. done is raised by one for
// every probe, also for those that end in an error. Probes run in parallel
// on the pool; each task takes its probe's faces.
std::vector<platform::Result<ProbeCube>> bake_probe_cubes(std::vector<IrProbe> probes, std::uint32_t face_size,
                                                          std::uint32_t samples, std::atomic<std::uint64_t>& done);

}  // namespace zemt::bake
