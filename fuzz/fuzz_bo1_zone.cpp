// Loads arbitrary bytes as a Black Ops zone with the game's record readers,
// once whole and once in the maps-only mode, and checks what both keep:
// every index names an asset of the zone, every view lies inside the zone,
// and the maps-only read is the whole read cut at its stop.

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
