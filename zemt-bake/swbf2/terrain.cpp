#include "zemt-bake/swbf2/terrain.hpp"

#include <algorithm>
#include <cmath>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/name_list.hpp"

namespace zemt::bake::swbf2 {

namespace {

constexpr std::uint64_t kTerrainVertexBytes = 28;

// The patch's first vertex buffer of 28-byte vertices.
std::optional<UcfbChunk> terrain_vertices(Bytes patch) {
    for (const UcfbChunk& c : ucfb_children(patch))
        if (c.id == fourcc("VBUF") && c.data.size() >= 8 && u32_at(c.data, 4) == kTerrainVertexBytes) return c;
    return std::nullopt;
}

// The grid column or row of a coordinate in grid units: the nearest integer
// (halves away from zero) when within 0.01 of it and 0 to 8; none for a
// coordinate that is not finite.
std::optional<std::size_t> grid_index(float g) {
    if (!std::isfinite(g)) return std::nullopt;
    const float c = std::round(g);
    if (std::fabs(g - c) > 0.01f || c < 0.0f || c > float(kPatchSide - 1)) return std::nullopt;
    return platform::saturating_cast<std::size_t>(c);
}

TerrainPatch read_patch(Bytes patch, float unit) {
    TerrainPatch p;
    const auto vertices = terrain_vertices(patch);
    if (!vertices) return p;
    const Bytes v = vertices->data;
    const std::uint64_t count = u32_at(v, 0);
    std::array<TerrainCell, kPatchCells> cells{};
    std::bitset<kPatchCells> present;
    for (std::uint64_t i = 0, at = 12; i < count && at + kTerrainVertexBytes <= v.size(); ++i, at += kTerrainVertexBytes) {
        const auto column = grid_index(f32_at(v, at) / unit);
        const auto row = grid_index(f32_at(v, at + 8) / unit);
        if (!column || !row) continue;
        const std::size_t index = *row * kPatchSide + *column;
        if (present.test(index)) continue;
        TerrainCell& cell = cells.at(index);
        cell.height = f32_at(v, at + 4);
        cell.normal = {f32_at(v, at + 12), f32_at(v, at + 16), f32_at(v, at + 20)};
        const auto byte = [&](std::uint64_t k) { return std::to_integer<std::uint8_t>(v[at + k]); };
        cell.colour = {byte(26), byte(25), byte(24), 255};
        present.set(index);
    }
    // A patch that places nothing stays empty, so the patches after it keep their places.
    if (present.none()) return p;
    p.cell_count = std::uint8_t(present.count());
    p.grid = std::make_unique<PatchCells>();
    p.grid->present = present;
    p.grid->filled.reserve(p.cell_count);
    for (std::size_t i = 0; i < kPatchCells; ++i)
        if (present.test(i)) p.grid->filled.push_back(cells.at(i));
    if (const auto info = first_child(patch, fourcc("INFO")); info && !info->data.empty()) {
        const std::size_t n = std::min<std::size_t>(std::to_integer<std::uint8_t>(info->data[0]), 3);
        if (info->data.size() >= 1 + n) {
            for (std::size_t k = 0; k < n; ++k) p.layer_indices.at(k) = std::to_integer<std::uint8_t>(info->data[1 + k]);
            p.layer_count = std::uint8_t(n);
        }
    }
    return p;
}

}  // namespace

const TerrainCell& TerrainPatch::cell(std::size_t i) const {
    static const TerrainCell kEmpty{};
    if (!present(i)) return kEmpty;
    // Its place among the filled cells: how many filled points come before it.
    const std::size_t rank = (grid->present << (kPatchCells - i)).count();
    return grid->filled.at(rank);
}

std::optional<Swbf2Terrain> read_swbf2_terrain(Bytes payload) {
    const auto info = first_child(payload, fourcc("INFO"));
    if (!info || info->data.size() < 24) return std::nullopt;
    Swbf2Terrain t;
    t.unit = f32_at(info->data, 0);
    t.grid_size = u16_at(info->data, 16);
    const std::uint16_t layer_count = u16_at(info->data, 22);
    if (!(t.unit > 0) || t.grid_size == 0) return std::nullopt;
    const auto patches = first_child(payload, fourcc("PCHS"));
    if (!patches) return std::nullopt;
    for (const UcfbChunk& c : ucfb_children(patches->data))
        if (c.id == fourcc("PTCH")) t.patches.push_back(read_patch(c.data, t.unit));
    if (t.patches.empty()) return std::nullopt;
    for (const TerrainPatch& p : t.patches)
        if (p.layer_count > 0) t.extra_layer_count += p.layer_count - 1u;
    t.name = chunk_name(payload).value_or(std::string());
    if (const auto ltex = first_child(payload, fourcc("LTEX"))) {
        NameListCursor cursor;
        while (auto layer = ucfb_name_list(ltex->data, layer_count, cursor)) t.layers.push_back(std::move(*layer));
    }
    if (const auto detail = first_child(payload, fourcc("DTLX"))) {
        std::string name = lowercase_cstr(detail->data);
        if (!name.empty()) t.detail_texture = std::move(name);
    }
    return t;
}

}  // namespace zemt::bake::swbf2
