#pragma once
// The game-free part of an IW zone material's classification: once a game
// has found the material record and seen it through the shared view, the
// sky, the skip rules, the draw kind (multiply, then water), the textures,
// the shading, the interned material and its symbol record follow the same
// steps for Call of Duty 4, Modern Warfare 2 and Black Ops; the table's
// family is the game flag. Also what a classification is going to load, so
// that a world's images can be fetched and decoded ahead on the pool.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"
#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::iw {

// What the classification reads of a zone material besides the view: the
// technique set name lowered (before "sm2/" is removed, the symbol's
// shader) and the three bytes of its notes and camera test.
struct ZoneMaterialFacts {
    std::string_view shader;
    std::uint8_t game_flags = 0;
    std::uint8_t sort_key = 0;
    std::uint8_t camera_region = 0;
};

// The technique set name lowered (ASCII) with every leading "sm2/" removed.
std::string zone_technique_name(std::string_view technique_set);

// The normal map when there is one; else, for water, the image of the first
// water-map texture (semantic 11) when it has one; else none.
std::optional<ImageRef> pick_normal_image(const std::optional<ImageRef>& normal, const IwMaterialView& material,
                                          bool water);

// The not-drawn answer for `asset`: counted, "not drawn ({reason})" entered in
// the skipped faces with 0 when new, the symbol record pushed with that text,
// none cached.
std::optional<MaterialBinding> material_not_drawn(IwMaterialTable& table, std::uint32_t asset, BakeStats& report,
                                                  std::string_view reason, symbols::SymbolMaterial symbol);

// The answer for a material asset whose record this zone does not hold (a
// placeholder naming it): a shadow caster ("…/shadowcaster") is not drawn as
// one; any other is listed unresolved and not drawn as "in another zone".
std::optional<MaterialBinding> material_without_record(IwMaterialTable& table, std::uint32_t asset,
                                                       std::string name, BakeStats& report);

// The steps after the asset check for a zone material already known to be
// one: sky, skip rules, draw kind, multiply and water, textures, shading,
// the interned material and its symbol record; cached under `asset`.
// With Black Ops' game flag (1) wc_tools techniques are not drawn, an
// "envMapParms" constant gives its note and the environment pair, a "_b1c1"
// technique's second colour map is the two-layer albedo_b, a loaded
// specular map gives mode 4 and the power 2^(13 (1 - mean alpha)), and a
// tree canopy is marked.
std::optional<MaterialBinding> classify_zone_material(IwMaterialTable& table, std::uint32_t asset,
                                                      const IwMaterialView& view, const ZoneMaterialFacts& facts,
                                                      IwTextureContext& ctx, BakeStats& report);

// The images classify_zone_material loads for a material: its colour map
// (as RGBA8 when the material multiplies, else as a texture); then, when
// the colour map answered or the material draws opaque without a cut-out,
// its specular map (lit materials: as a texture and as RGBA8 for its mean)
// and its normal map's source (as RGBA8). None for a sky or a material the
// skip rules refuse.
struct IwMaterialLoads {
    std::optional<ImageRef> colour;
    bool colour_rgba = false;
    bool opaque = false;
    std::optional<ImageRef> specular;
    std::optional<ImageRef> normal;
};
std::optional<IwMaterialLoads> zone_material_loads(std::uint8_t family, const IwMaterialView& view,
                                                   const ZoneMaterialFacts& facts);

// A zone material record's lists and the view over them: the shader is its
// technique set name lowered, the technique that name as
// zone_technique_name gives it; its constants; the state bit pairs given;
// its textures, each with `semantic(texture)` and, when it names one, the
// image `ref(asset)`; the view with its name, state bits entry, lit
// technique slot and surface type bits.
template <class M, class Semantic, class Ref>
IwMaterialViewStore zone_material_view(const M& m, std::string_view technique_set, std::vector<IwStateBits> state_bits,
                                       const Semantic& semantic, const Ref& ref) {
    IwMaterialViewStore out;
    out.shader = ascii_lower(technique_set);
    out.technique = zone_technique_name(technique_set);
    for (const auto& c : m.constants) out.constants.push_back({c.name, c.value});
    out.state_bits = std::move(state_bits);
    for (const auto& t : m.textures) {
        IwMaterialTexture tex{semantic(t), std::nullopt};
        if (t.image) tex.image = ref(*t.image);
        out.textures.push_back(tex);
    }
    out.point_view(m.name, m.state_bits_entry, m.lit_technique_slot, m.surface_type_bits);
    return out;
}

// The binding of the zone material at `asset`, or none when it is not
// drawn; each asset is classified once (the table keeps the answer). One
// past the zone's list is "in another zone"; an asset that holds no
// material record of type M (a placeholder of another zone) is
// material_without_record's with its name (`name_of()`); a record is
// classified through its view (`view_of(record)`) with its game flags, sort
// key and camera region.
template <class M, class G, class ViewOf, class NameOf>
std::optional<MaterialBinding> classify_zone_record(IwMaterialTable& table, const Zone<G>& zone, std::uint32_t asset,
                                                    IwTextureContext& ctx, BakeStats& report, const ViewOf& view_of,
                                                    const NameOf& name_of) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    // The zone hands out indices of its own list only; one past it is a
    // material no zone holds.
    if (asset >= zone.assets.size()) return material_not_drawn(table, asset, report, "in another zone", {});
    const M* m = zone_record<M>(zone, asset);
    if (!m) return material_without_record(table, asset, std::string(name_of()), report);
    const IwMaterialViewStore mv = view_of(*m);
    return classify_zone_material(table, asset, mv.view, {mv.shader, m->game_flags, m->sort_key, m->camera_region}, ctx,
                                  report);
}

// The images classify_zone_record loads for the zone material at `asset`;
// none when the asset holds no material record of type M or it loads none.
template <class M, class G, class ViewOf>
std::optional<IwMaterialLoads> zone_record_loads(std::uint8_t family, const Zone<G>& zone, std::uint32_t asset,
                                                 const ViewOf& view_of) {
    const M* m = zone_record<M>(zone, asset);
    if (!m) return std::nullopt;
    const IwMaterialViewStore mv = view_of(*m);
    return zone_material_loads(family, mv.view, {mv.shader, m->game_flags, m->sort_key, m->camera_region});
}

// Fetches and decodes ahead, on the pool, the images of the materials in
// two rounds (make_images_ahead): the colour maps, then the specular and
// normal maps of the materials that go on to load them. The classification
// then takes them in its own order, so nothing it answers changes.
void make_material_images_ahead(IwTextureContext& ctx, std::span<const IwMaterialLoads> materials);

}  // namespace zemt::bake::iw
