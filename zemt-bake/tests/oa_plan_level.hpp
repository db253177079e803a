#pragma once
// A level for the minimap from a real OpenArena map: the planar and mesh
// faces of the map (patches left out) turned from z up to y up by
// (x, y, z) -> (x, z, -y), one material per shader whose texture is the
// shader's image found in the archives (none when there is none), a minimap
// preview per texture made as the texture stage makes it, the spawns of the
// test world. Sky and nodraw surfaces are left out. Shared by the minimap
// tests and benchmark.

#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake::testworld {

struct OaPlanLevel {
    Level level;
    std::vector<RgbaImage> previews;
};

inline std::optional<OaPlanLevel> oa_plan_level(const std::string& map) {
    const auto archives = testing::openarena_archives();
    auto vfs = pk3_vfs_mount(archives);
    if (!vfs) return std::nullopt;
    auto file = pk3_vfs_read(*vfs, "maps/" + map + ".bsp");
    if (!file) return std::nullopt;
    auto bsp = q3::read_ibsp(*file);
    if (!bsp) return std::nullopt;
    OaPlanLevel out;
    Level& level = out.level;
    const auto y_up = [](const q3::Vec3f& v) { return Vec3{v[0], v[2], -v[1]}; };
    // One material per shader; its texture when the image decodes.
    std::vector<bool> drawn(bsp->shaders.size(), true);
    for (std::size_t s = 0; s < bsp->shaders.size(); ++s) {
        const auto& shader = bsp->shaders[s];
        drawn[s] = (shader.surface_flags & (0x4 | 0x80)) == 0;  // sky, nodraw
        Material m;
        m.name = shader.name;
        m.texture = 0xFFFFFFFFu;
        if (auto found = q3::find_q3_image(*vfs, shader.name)) {
            if (auto img = zemt::bake::decode_named_image(found->key, found->bytes)) {
                m.texture = static_cast<std::uint32_t>(level.textures.size());
                level.textures.push_back(Image{img->width, img->height, ImageEncoding::Rgba8, ColorSpace::Srgb, 1, 1, {}});
                const auto [pw, ph] = preview_size(img->width, img->height);
                out.previews.push_back(pw == img->width && ph == img->height ? *img : resize_triangle(*img, pw, ph));
            }
        }
        level.geometry.materials.push_back(m);
    }
    auto& g = level.geometry;
    for (const auto& f : bsp->faces) {
        if (f.kind != 1 && f.kind != 3) continue;
        if (f.shader < 0 || static_cast<std::size_t>(f.shader) >= drawn.size() || !drawn[f.shader]) continue;
        if (f.first_vertex < 0 || f.num_vertices < 0 || f.first_mesh_vertex < 0 || f.num_mesh_vertices < 0) continue;
        if (static_cast<std::size_t>(f.first_vertex) + f.num_vertices > bsp->vertices.size()) continue;
        if (static_cast<std::size_t>(f.first_mesh_vertex) + f.num_mesh_vertices > bsp->mesh_vertices.size()) continue;
        const auto base = static_cast<std::uint32_t>(g.vertices.size());
        for (std::int32_t k = 0; k < f.num_vertices; ++k) {
            const auto& v = bsp->vertices[static_cast<std::size_t>(f.first_vertex + k)];
            Vertex out_v{};
            out_v.pos = y_up(v.position);
            out_v.normal = y_up(v.normal);
            out_v.uv = {v.tex_coord[0], v.tex_coord[1]};
            out_v.lm_uv = {v.lightmap_coord[0], v.lightmap_coord[1]};
            out_v.color = v.color;
            g.vertices.push_back(out_v);
        }
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (std::int32_t k = 0; k < f.num_mesh_vertices; ++k) {
            const std::int32_t m = bsp->mesh_vertices[static_cast<std::size_t>(f.first_mesh_vertex + k)];
            g.indices.push_back(m >= 0 && m < f.num_vertices ? base + static_cast<std::uint32_t>(m) : 0xFFFFFFFFu);
        }
        g.batches.push_back(Batch{static_cast<std::uint32_t>(f.shader), first,
                                  static_cast<std::uint32_t>(f.num_mesh_vertices)});
    }
    level.sim.spawns = oa_world_from_ibsp(map, *bsp).sim.spawns;
    return out;
}

}  // namespace zemt::bake::testworld
