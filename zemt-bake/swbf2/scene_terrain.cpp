// The "terrain" stage: the height-field terrain's patches laid out on the
// map's grid, one part per drawn patch with its first texture layer, the
// cells whose corners the game marks absent cut away, and one collision
// quad per kept cell that is not degenerate.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/swbf2/scene_build.hpp"
#include "zemt-bake/swbf2/terrain.hpp"

namespace zemt::bake::swbf2 {

namespace {

// Appends an item with its source index, the parallel list padded with -1
// up to the item list's length first.
template <typename T>
void push_with_terrain_source(std::vector<T>& items, std::vector<std::int32_t>& sources, T item, std::int32_t source) {
    if (sources.size() < items.size()) sources.resize(items.size(), -1);
    items.push_back(std::move(item));
    sources.push_back(source);
}

float corner_distance(const Vec3f& a, const Vec3f& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void swbf2_terrain_stage(Swbf2Build& b, const std::optional<std::string>& terrain_name) {
    if (!terrain_name) return;
    const auto chunk = find_chunk(b.level, fourcc("tern"), *terrain_name, b.mode);
    if (!chunk) {
        b.report.unresolved.push_back(fmt::format("terrain {}: not in this map's files", *terrain_name));
        return;
    }
    const std::optional<Swbf2Terrain> terrain = read_swbf2_terrain(chunk->data);
    if (!terrain) {
        b.report.notes.push_back(fmt::format("terrain {} is empty, as an interior map's is", *terrain_name));
        return;
    }
    if (terrain->layers.empty()) {
        b.report.notes.emplace_back("the terrain names no texture layer, so it is not drawn");
        return;
    }
    std::vector<std::uint32_t> layer_materials;
    layer_materials.reserve(terrain->layers.size());
    for (const std::string& layer : terrain->layers)
        layer_materials.push_back(swbf2_default_material(b.materials, layer, b.report).material);

    const float S = b.scale;
    const float unit = terrain->unit;
    const std::uint64_t p = std::max<std::uint64_t>(terrain->grid_size / 8, 1);
    const float origin = static_cast<float>(terrain->grid_size) * -0.5f * unit;
    const float patch_size = 8.0f * unit;
    const bool fills_grid = terrain->patches.size() == p * p;

    std::uint64_t empty = 0, kept = 0, cut = 0;
    for (std::size_t k = 0; k < terrain->patches.size(); ++k) {
        const TerrainPatch& patch = terrain->patches[k];
        if (!fills_grid || patch.cell_count == 0) {
            ++empty;
            continue;
        }
        const float x0 = origin + static_cast<float>(k % p) * patch_size;
        const float z0 = origin + static_cast<float>(k / p) * patch_size;
        const std::size_t layer =
            patch.layer_count == 0 ? 0 : std::min<std::size_t>(patch.layer_indices[0], terrain->layers.size() - 1);
        const std::uint32_t material = layer_materials[layer];

        IrFace face;
        face.lightmap_mode = kLightmapFullbright;
        face.material = material;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        face.vertices.resize(kPatchCells);
        for (std::size_t i = 0; i < kPatchSide; ++i) {
            for (std::size_t j = 0; j < kPatchSide; ++j) {
                const TerrainCell& cell = patch.cell(kPatchSide * i + j);
                IrVertex& v = face.vertices[kPatchSide * i + j];
                v.position = {(x0 + static_cast<float>(j) * unit) * S, (z0 + static_cast<float>(i) * unit) * S,
                              cell.height * S};
                v.normal = {cell.normal[0], cell.normal[2], cell.normal[1]};
                v.uv = {static_cast<float>(j) * 0.25f, static_cast<float>(i) * 0.25f};
                v.color = cell.colour;
            }
        }
        face.indices.reserve(8 * 8 * 6);
        std::vector<IrPatchQuad> quads;
        for (std::uint32_t i = 0; i + 1 < kPatchSide; ++i) {
            for (std::uint32_t j = 0; j + 1 < kPatchSide; ++j) {
                const std::uint32_t a = std::uint32_t(kPatchSide) * i + j;
                if (!(patch.present(a) && patch.present(a + 1) && patch.present(a + 9) && patch.present(a + 10))) {
                    ++cut;
                    continue;
                }
                ++kept;
                face.indices.insert(face.indices.end(), {a, a + 10, a + 1, a, a + 9, a + 10});
                const std::vector<IrVertex>& vs = face.vertices;
                if (corner_distance(vs[a].position, vs[a + 10].position) > 1.0f) {
                    IrPatchQuad q;
                    q.corners = {vs[a].position, vs[a + 9].position, vs[a + 10].position, vs[a + 1].position};
                    q.normals = {vs[a].normal, vs[a + 9].normal, vs[a + 10].normal, vs[a + 1].normal};
                    quads.push_back(q);
                }
            }
        }
        const std::int32_t source = swbf2_record_source(b, symbols::SourceKind::Patch, std::uint32_t(k), 0, material);
        push_with_terrain_source(b.geometry.faces, b.geometry.face_sources, std::move(face), source);
        for (IrPatchQuad& q : quads) {
            const std::int32_t qs = swbf2_record_source(b, symbols::SourceKind::Patch, std::uint32_t(k), 1, material);
            push_with_terrain_source(b.geometry.patch_quads, b.geometry.patch_sources, std::move(q), qs);
        }
    }
    const std::uint64_t drawn = terrain->patches.size() - empty;
    b.report.notes.push_back(fmt::format(
        "terrain {}: {} patches, {} cells, {} texture layers, drawn one layer per patch ({} further layer uses not blended)",
        terrain->name, drawn, kept, terrain->layers.size(), terrain->extra_layer_count));
    if (empty != 0 || cut != 0)
        b.report.notes.push_back(
            fmt::format("{} terrain patches are empty and {} cells were cut away under buildings", empty, cut));
}

}  // namespace zemt::bake::swbf2
