// Loads arbitrary bytes as a Modern Warfare 2 zone with the game's record
// readers (the world side, the collision map, models, materials and
// techniques, effects, physics, animations, menus, weapons and the rest).
// The first byte chooses the mode (its lowest bit set: maps-only, as the
// common zone is read); the rest is the zone. Every view a record keeps
// must lie in the zone, every asset it names in the list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace mz = zemt::bake::mw2::zone;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool maps_only = (data[0] & 1) != 0;
    auto zone = std::make_shared<const std::vector<std::uint8_t>>(data + 1, data + size);
    std::uint64_t calls = 0;
    auto r = iw::load_zone<mz::Iw4Game>(zone, std::nullopt, maps_only, [&](std::uint64_t, const auto&) { ++calls; });
    if (!r) return 0;
    if (calls != r->entries.size()) __builtin_trap();
    if (!r->stream.block_stack.empty() || !r->stream.path.empty() || r->stream.cursor > zone->size()) __builtin_trap();
    const std::size_t n = r->assets.size();
    auto in_list = [&](mz::AssetRef i) { return !i || *i < n; };
    for (const auto& [type, index] : r->entries)
        if (index >= n) __builtin_trap();
    // Every view a record keeps lies inside the zone, every asset it names inside the list.
    auto inside = [&](iw::Bytes b) {
        return b.empty() || (b.data() >= zone->data() && b.data() + b.size() <= zone->data() + zone->size());
    };
    for (const auto& a : r->assets) {
        const auto* rec = std::get_if<mz::Record>(&a);
        if (!rec) continue;
        if (const auto* img = std::get_if<mz::raw::GfxImage>(rec); img && img->data && !inside(*img->data)) __builtin_trap();
        if (const auto* f = std::get_if<mz::raw::RawFile>(rec)) {
            if (!inside(f->stored)) __builtin_trap();
            if (f->inflated.size() > zone->size() * std::uint64_t{1032} + 1) __builtin_trap();
        }
        if (const auto* m = std::get_if<mz::raw::MapEnts>(rec)) {
            const auto text = std::span(reinterpret_cast<const std::uint8_t*>(m->entity_string.data()), m->entity_string.size());
            if (!inside(text) || !inside(m->trigger_models) || !inside(m->trigger_hulls)) __builtin_trap();
        }
        if (const auto* fx = std::get_if<mz::raw::FxWorld>(rec)) {
            if (!inside(fx->init_piece_states) || !inside(fx->init_geo_data)) __builtin_trap();
            for (const auto& d : fx->glass_defs)
                if (!in_list(d.material) || !in_list(d.shattered_material)) __builtin_trap();
        }
        if (const auto* w = std::get_if<mz::raw::GfxWorld>(rec)) {
            for (iw::Bytes b : {w->vertices, w->indices, w->static_model_insts, w->light_grid.row_starts,
                                w->light_grid.row_data, w->light_grid.entries, w->light_grid.colors})
                if (!inside(b)) __builtin_trap();
            for (const auto& s : w->surfaces)
                if (!in_list(s.material)) __builtin_trap();
            for (const auto& m : w->static_models)
                if (!in_list(m.model)) __builtin_trap();
            for (const auto& p : w->reflection_probes)
                if (!in_list(p.image)) __builtin_trap();
            for (const auto& s : w->skies)
                if (!in_list(s.image)) __builtin_trap();
            for (const auto& l : w->lightmaps)
                if (!in_list(l.primary) || !in_list(l.secondary)) __builtin_trap();
            if (!in_list(w->outdoor_image)) __builtin_trap();
        }
        if (const auto* c = std::get_if<mz::raw::ClipMap>(rec)) {
            for (iw::Bytes b : {c->planes, c->verts, c->tri_indices, c->tri_edge_is_walkable, c->partitions, c->aabb_trees})
                if (!inside(b)) __builtin_trap();
            for (const auto& m : c->static_models)
                if (!in_list(m.model)) __builtin_trap();
            for (const auto& list : c->dyn_ents)
                for (const auto& d : list)
                    if (!in_list(d.model)) __builtin_trap();
            // The brushes' sides are consecutive runs in brush order.
            std::uint64_t first = 0;
            for (const auto& b : c->brushes) {
                if (b.first_side != first) __builtin_trap();
                first += b.side_count;
            }
            if (!in_list(c->map_ents)) __builtin_trap();
        }
        const auto surfaces_inside = [&](const std::vector<mz::raw::ModelSurface>& surfaces) {
            for (const auto& f : surfaces)
                if (!inside(f.vertices) || !inside(f.triangles)) return false;
            return true;
        };
        if (const auto* s = std::get_if<mz::raw::XModelSurfs>(rec); s && !surfaces_inside(s->surfaces)) __builtin_trap();
        if (const auto* m = std::get_if<mz::raw::XModel>(rec)) {
            if (!surfaces_inside(m->surfaces) || !inside(m->base_mats) || m->lods.size() > 4) __builtin_trap();
            // Each LOD addresses its own run of the model's surfaces, one after the other.
            std::uint64_t next = 0;
            for (const auto& lod : m->lods) {
                if (lod.first_surf != next || !in_list(lod.surfs)) __builtin_trap();
                next += lod.surf_count;
            }
            if (next != m->surfaces.size()) __builtin_trap();
            for (const auto& material : m->materials)
                if (!in_list(material)) __builtin_trap();
            for (const auto& c : m->coll_surfs)
                if (!inside(c.tris)) __builtin_trap();
            if (!in_list(m->phys_preset)) __builtin_trap();
        }
        if (const auto* m = std::get_if<mz::raw::Material>(rec)) {
            if (!in_list(m->techset) || m->techset_name.has_value() != m->techset.has_value()) __builtin_trap();
            for (const auto& t : m->textures)
                if (!in_list(t.image)) __builtin_trap();
            for (const auto& c : m->constants)
                if (c.name.size() > 36) __builtin_trap();  // 12 bytes, each at most a 3-byte replacement
        }
    }
    return 0;
}
