// Loads arbitrary bytes as a Call of Duty 4 zone with the game's record
// readers. Input that starts as an unsigned fastfile is inflated first, to
// at most 64 MiB.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;

constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> bytes;
    if (size >= 8 && std::memcmp(data, "IWffu100", 8) == 0) {
        auto zone = zemt::bake::cod4::read_iw3_fastfile(std::span<const std::uint8_t>(data, size), kLimit);
        if (!zone) return 0;
        if (zone->size() > kLimit) __builtin_trap();
        bytes = std::move(*zone);
    } else {
        bytes.assign(data, data + size);
    }
    auto zone = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::uint64_t calls = 0;
    auto r = iw::load_zone<z4::Iw3Game>(zone, std::nullopt, false, [&](std::uint64_t, const auto&) { ++calls; });
    if (!r) return 0;
    if (calls != r->entries.size()) __builtin_trap();
    for (const auto& [type, index] : r->entries)
        if (index >= r->assets.size()) __builtin_trap();
    if (!r->stream.block_stack.empty() || r->stream.cursor > zone->size()) __builtin_trap();
    // Every view a record keeps lies inside the zone.
    auto inside = [&](iw::Bytes b) {
        return b.empty() || (b.data() >= zone->data() && b.data() + b.size() <= zone->data() + zone->size());
    };
    for (const auto& a : r->assets) {
        const auto* rec = std::get_if<z4::Record>(&a);
        if (!rec) continue;
        if (const auto* img = std::get_if<z4::raw::GfxImage>(rec); img && !inside(img->data)) __builtin_trap();
        if (const auto* raw = std::get_if<z4::raw::RawFile>(rec); raw && !inside(raw->contents)) __builtin_trap();
        if (const auto* w = std::get_if<z4::raw::GfxWorld>(rec)) {
            for (iw::Bytes b : {w->indices, w->vertices, w->static_model_info, w->light_grid.row_starts,
                                w->light_grid.row_data, w->light_grid.entries, w->light_grid.colors})
                if (!inside(b)) __builtin_trap();
            for (const auto& s : w->surfaces)
                if (s.material && *s.material >= r->assets.size()) __builtin_trap();
        }
        if (const auto* c = std::get_if<z4::raw::ClipMap>(rec)) {
            for (iw::Bytes b : {c->planes, c->leafs, c->verts, c->tri_indices, c->tri_edge_is_walkable, c->borders,
                                c->aabb_trees, c->cmodels})
                if (!inside(b)) __builtin_trap();
            // The side array, inline sides and sides read in place each fit the zone.
            if (c->brush_sides.size() > 3 * (zone->size() / 12) + 1) __builtin_trap();
        }
        if (const auto* m = std::get_if<z4::raw::XModel>(rec)) {
            if (!inside(m->bone_matrices) || m->lods.size() > 4) __builtin_trap();
            for (const auto& s : m->surfaces)
                if (!inside(s.vertices) || !inside(s.triangles)) __builtin_trap();
            for (const auto& cs : m->collision_surfaces)
                if (!inside(cs.triangles)) __builtin_trap();
        }
    }
    return 0;
}
