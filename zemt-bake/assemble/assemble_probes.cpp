#include "zemt-bake/assemble/assemble_probes.hpp"

#include <algorithm>
#include <utility>

#include "platform/pool.hpp"
#include "zemt-bake/image/cubemap.hpp"

namespace zemt::bake {

namespace {

platform::Result<ProbeCube> bake_one(IrProbe& p, std::uint32_t face_size, std::uint32_t samples) {
    ProbeCube out;
    out.probe.pos = p.pos;
    out.probe.influence = p.influence;
    out.probe.parallax = p.parallax;
    out.probe.priority = p.priority;
    out.probe.fade = p.fade;
    out.probe.intensity = p.intensity;
    ZEMT_TRY(CubeFaces cube, cube_from_float_faces(std::move(p.faces), p.size));
    p.faces = {};
    if (cube.size != face_size) cube = render_cube(cube, face_size);
    ZEMT_TRY(out.cube, cube_mip_images(cube, samples));
    return out;
}

}  // namespace

std::uint32_t probe_face_size(std::span<const IrProbe> probes, std::uint32_t probe_size) {
    std::uint32_t largest = 0;
    for (const IrProbe& p : probes) largest = std::max(largest, p.size);
    return std::max<std::uint32_t>(std::min(probe_size, largest), 1);
}

std::vector<platform::Result<ProbeCube>> bake_probe_cubes(std::vector<IrProbe> probes, std::uint32_t face_size,
                                                          std::uint32_t samples, std::atomic<std::uint64_t>& done) {
    return platform::pool::map<platform::Result<ProbeCube>>(probes.size(), [&](std::size_t i) {
        auto r = bake_one(probes[i], face_size, samples);
        probes[i] = {};
        done.fetch_add(1, std::memory_order_relaxed);
        return r;
    });
}

}  // namespace zemt::bake
