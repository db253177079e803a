// The whole Source scene builder over arbitrary bytes served as maps/f.bsp:
// the map read, the pakfile, the texture data (with materials converted from
// the empty search path's stand-ins), the entity and brush-entity passes,
// the world's faces, lightmap tiles, displacements and colliders, the sun,
// the prop placers, overlays and infodecals, the texture stage (each
// texture kept as its size, without encoding), spawns, sites, light styles,
// fog, exposure, places, probes, the light grid, map text and cameras, with
// the fast preset's options.

#include <cstddef>
#include <cstdint>

#include "fuzz/quiet_logs.hpp"
#include "fuzz/scratch_file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    namespace zb = zemt::bake;
    zemt::fuzz::quiet_logs();
    const auto path = zemt::fuzz::write_scratch("source_scene", ".bsp", data, size);
    if (!path) return 0;
    src::SourceVfs vfs{{src::file_mount("maps/f.bsp", *path)}};
    zb::Options options = zb::options_default();
    zb::apply_preset(options, zb::BakePreset::Fast);
    options.map = "f";
    zb::BakeStats report{"f"};
    zb::NoProgress progress;
    (void)src::build_source_scene(vfs, options, report, progress, zb::testing::sizes_only_fit());
    return 0;
}
