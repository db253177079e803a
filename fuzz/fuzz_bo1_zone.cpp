// Loads arbitrary bytes as a Black Ops zone with the game's record readers,
// once whole and once in the maps-only mode, and checks what both keep:
// every index names an asset of the zone, every view lies inside the zone,
// the lists the map records build stay within what the zone's bytes could
// hold, and the maps-only read is the whole read cut at its stop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/bo1/zone/mod.hpp"

namespace {

namespace iw = zemt::bake::iw;
namespace bz = zemt::bake::bo1::zone;

void check(const bz::Bo1Zone& z, const iw::ZoneBuffer& zone, std::uint64_t calls) {
    if (calls != z.entries.size()) __builtin_trap();
    const std::size_t assets = z.assets.size();
    for (const auto& [type, index] : z.entries)
        if (index >= assets) __builtin_trap();
    if (!z.stream.block_stack.empty() || z.stream.cursor > zone->size()) __builtin_trap();
    auto inside = [&](iw::Bytes b) {
        return b.empty() || (b.data() >= zone->data() && b.data() + b.size() <= zone->data() + zone->size());
    };
    auto named = [&](const std::optional<std::uint32_t>& i) { return !i || *i < assets; };
    for (const auto& a : z.assets) {
        const auto* rec = std::get_if<bz::Record>(&a);
        if (!rec) continue;
        if (const auto* img = std::get_if<bz::raw::GfxImage>(rec); img && img->data && !inside(*img->data))
            __builtin_trap();
        if (const auto* f = std::get_if<bz::raw::RawFile>(rec); f && !inside(f->contents)) __builtin_trap();
        if (const auto* e = std::get_if<bz::raw::MapEnts>(rec)) {
            const iw::Bytes text(reinterpret_cast<const std::uint8_t*>(e->entity_text.data()), e->entity_text.size());
            if (!inside(text)) __builtin_trap();
        }
        if (const auto* w = std::get_if<bz::raw::ComWorld>(rec); w && w->primary_lights.size() > zone->size() / 220)
            __builtin_trap();
        if (const auto* m = std::get_if<bz::raw::Material>(rec)) {
            if (!named(m->techset) || m->techset.has_value() != m->techset_name.has_value()) __builtin_trap();
            for (const auto& t : m->textures)
                if (!named(t.image)) __builtin_trap();
        }
        if (const auto* m = std::get_if<bz::raw::XModel>(rec)) {
            if (!inside(m->base_mats) || !named(m->phys_preset) || m->bone_names.size() > 255 ||
                m->surfaces.size() > 255 || m->materials.size() > 255 || m->lods.size() > 4)
                __builtin_trap();
            for (const auto& x : m->materials)
                if (!named(x)) __builtin_trap();
            for (const auto& f : m->surfaces)
                if (!inside(f.verts) || !inside(f.tris) || f.vert_lists.size() > 255) __builtin_trap();
            for (const auto& c : m->coll_surfs)
                if (!inside(c.tris)) __builtin_trap();
        }
        if (const auto* w = std::get_if<bz::raw::GfxWorld>(rec)) {
            const auto& g = w->light_grid;
            for (iw::Bytes b : {w->vertices, w->indices, g.row_starts, g.raw_rows, g.entries, g.colours, w->static_model_records})
                if (!inside(b)) __builtin_trap();
            if (!named(w->sky_image) || !named(w->outdoor_image) || (w->sun_light && !named(w->sun_light->def)))
                __builtin_trap();
            if (w->reflection_probes.size() > zone->size() / 24 || w->lightmaps.size() > zone->size() / 12 ||
                w->surfaces.size() > zone->size() / 80 || w->static_models.size() > zone->size() / 76 ||
                w->brush_models.size() > zone->size() / 60 || w->sky_surfaces.size() > zone->size() / 4)
                __builtin_trap();
            for (const auto& p : w->reflection_probes)
                if (!named(p.image)) __builtin_trap();
            for (const auto& l : w->lightmaps)
                for (const auto& i : l.images)
                    if (!named(i)) __builtin_trap();
            for (const auto& f : w->surfaces)
                if (!named(f.material) || f.first_vertex < 0 || f.base_index < 0) __builtin_trap();
            for (const auto& m : w->static_models)
                if (!named(m.model)) __builtin_trap();
        }
        if (const auto* c = std::get_if<bz::raw::ClipMap>(rec)) {
            for (iw::Bytes b : {c->planes, c->leafs, c->verts, c->tri_indices, c->walkable_bits, c->borders,
                                c->aabb_trees, c->submodels})
                if (!inside(b)) __builtin_trap();
            // The side array's sides and inline ones take 12 zone bytes each;
            // those read in place are bounded by the zone's length / 12.
            if (!named(c->map_ents) || c->sides.size() > 2 * (zone->size() / 12) || c->brushes.size() > zone->size() / 96 ||
                c->static_models.size() > zone->size() / 80 || c->leaf_brush_nodes.size() > zone->size() / 20)
                __builtin_trap();
            for (const auto& m : c->static_models)
                if (!named(m.model)) __builtin_trap();
            for (const auto& list : c->dyn_ent_defs)
                for (const auto& d : list)
                    if (!named(d.model)) __builtin_trap();
        }
        if (const auto* s = std::get_if<bz::raw::MaterialTechniqueSet>(rec)) {
            std::uint64_t last = 0;
            for (std::size_t k = 0; k < s->techniques.size(); ++k) {
                const auto& t = s->techniques[k];
                // Kept in slot order, each slot once.
                if (t.slot >= bz::raw::BO1_TECHNIQUE_SLOTS || (k > 0 && t.slot <= last)) __builtin_trap();
                last = t.slot;
                for (const auto& p : t.passes)
                    for (const auto* sh : {&p.vertex_shader, &p.pixel_shader})
                        if (*sh && !inside((*sh)->program)) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    auto zone = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    std::uint64_t calls = 0;
    auto whole = iw::load_zone<bz::Bo1Game>(zone, std::nullopt, false, [&](std::uint64_t, const auto&) { ++calls; });
    if (whole) check(*whole, zone, calls);
    calls = 0;
    auto maps = iw::load_zone<bz::Bo1Game>(zone, std::nullopt, true, [&](std::uint64_t, const auto&) { ++calls; });
    if (maps) check(*maps, zone, calls);
    // The maps-only read is the whole read up to its stop: it fails only
    // where the whole read fails before that stop.
    if (whole) {
        if (!maps) __builtin_trap();
        if (maps->entries.size() > whole->entries.size() ||
            !std::equal(maps->entries.begin(), maps->entries.end(), whole->entries.begin()))
            __builtin_trap();
        if (!maps->truncated && maps->entries.size() != whole->entries.size()) __builtin_trap();
    }
    if (maps && !maps->truncated && !whole) __builtin_trap();
    return 0;
}
