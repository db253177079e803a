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

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"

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

// Fetches and decodes ahead, on the pool, the images of the materials in
// two rounds (make_images_ahead): the colour maps, then the specular and
// normal maps of the materials that go on to load them. The classification
// then takes them in its own order, so nothing it answers changes.
void make_material_images_ahead(IwTextureContext& ctx, std::span<const IwMaterialLoads> materials);

}  // namespace zemt::bake::iw
