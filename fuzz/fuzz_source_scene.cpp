// The Source scene's stages up to the texture encoding over arbitrary bytes
// served as maps/f.bsp: the map read, the pakfile, the texture data (with
// materials converted from the empty search path's stand-ins), the entity
// and brush-entity passes, the world's faces, lightmap tiles, displacements
// and colliders, with the fast preset's options.

#include <cstddef>
#include <cstdint>

#include "fuzz/scratch_file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/source/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    static const bool quiet = [] {
        platform::log::set_sink([](platform::log::Level, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const auto path = zemt::fuzz::write_scratch("source_scene", ".bsp", data, size);
    if (!path) return 0;
    src::SourceVfs vfs{{src::file_mount("maps/f.bsp", *path)}};
    zemt::bake::Options options = zemt::bake::options_default();
    zemt::bake::apply_preset(options, zemt::bake::BakePreset::Fast);
    options.map = "f";
    zemt::bake::BakeStats report{"f"};
    zemt::bake::NoProgress progress;
    (void)src::build_source_scene_world(vfs, options, report, progress);
    return 0;
}
