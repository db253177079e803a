// Reads arbitrary bytes as a Reflex asset file; the first byte picks the
// reader of the rest: 0 an effect, 1 a material, 2 a mesh, 3 a light file,
// 4 a texture set, whose every record is then cut and decoded as the
// material lookups do. What a reader returns is checked against what the
// file could hold: a result larger than the input allows is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/reflex/effect.hpp"
#include "zemt-bake/reflex/light.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/reflex/textureset.hpp"

namespace rx = zemt::bake::reflex;

namespace {

void texture_set(std::span<const std::byte> file) {
    auto set = rx::parse_texture_set(file);
    if (!set) return;
    if (set->records.size() > file.size() / rx::kTextureSetRecordBytes) std::abort();
    for (std::size_t j = 0; j < set->records.size(); ++j) {
        auto texture = rx::texture_from_set(file, *set, j);
        if (texture && texture->pixels.pixels.size() != std::size_t{texture->pixels.width} * texture->pixels.height * 4)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    if (size == 0) return 0;
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: {
            auto e = rx::parse_reflex_effect(file);
            if (e && e->mesh_nodes.size() + e->point_lights.size() + e->spot_lights.size() > file.size()) std::abort();
            break;
        }
        case 1: {
            auto m = rx::parse_reflex_material(file);
            if (m && m->params.size() > file.size() / rx::kMaterialParamBytes) std::abort();
            if (m)
                for (const rx::MaterialParam& p : m->params) (void)rx::shader_has_word(m->name, p.name);
            break;
        }
        case 2: {
            auto m = rx::read_reflex_mesh(file);
            if (!m) break;
            std::size_t vertices = 0;
            for (const auto& level : m->lods)
                for (const auto& block : level) vertices += block.vertices.size();
            if (vertices > file.size() / 12 || m->bones.size() > file.size()) std::abort();
            break;
        }
        case 3: {
            auto l = rx::read_light_file(file);
            if (l && l->coefficients.size() != l->cell_bytes.size() * rx::kLightCoefficients) std::abort();
            break;
        }
        default: texture_set(file); break;
    }
    return 0;
}
