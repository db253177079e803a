#pragma once
// Modern Warfare 2 zone materials as the scene's materials. Each zone
// material is classified once per scene, by its asset index, into a binding
// (its interned material, lit or not, blend, footstep class, vertex colour
// use and symbol record) or "not drawn" with its reason, from its technique
// set's name, its material name, the state bits its technique draws with
// and its texture table. The steps after the asset check read the material
// through the shared IW view (`classify_zone_material`), so that another
// game of the family classifies its own records with its game flag.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2 {

// The zone's image records as the shared texture code sees them, made once
// per asset index; the addresses stay valid while the set lives.
class Mw2ImageViews {
public:
    // An image record of the zone as a record; any other asset by its name.
    iw::ImageRef ref(const zone::Mw2Zone& zone, std::uint32_t asset);
    const iw::IwImageRecord* record(const zone::Mw2Zone& zone, std::uint32_t asset);

private:
    std::deque<iw::IwImageRecord> records_;
    std::unordered_map<std::uint32_t, const iw::IwImageRecord*> by_asset_;
};

// What the classification reads of a zone material besides the view: the
// technique set name lowered (before "sm2/" is removed, the symbol's
// shader) and the three bytes of its notes and camera test.
struct ZoneMaterialFacts {
    std::string_view shader;
    std::uint8_t game_flags = 0;
    std::uint8_t sort_key = 0;
    std::uint8_t camera_region = 0;
};

// A zone material seen as the shared helpers read it, with the storage the
// view's spans point at.
struct Mw2MaterialView {
    std::string shader;     // lowered
    std::string technique;  // lowered, every leading "sm2/" removed
    std::vector<iw::IwMaterialConstant> constants;
    std::vector<iw::IwStateBits> state_bits;
    std::vector<iw::IwMaterialTexture> textures;
    iw::IwMaterialView view;
};
Mw2MaterialView mw2_material_view(const zone::raw::Material& m, const zone::Mw2Zone& zone, Mw2ImageViews& images);

// The technique set name lowered (ASCII) with every leading "sm2/" removed.
std::string mw2_technique_name(std::string_view technique_set);

// The normal map when there is one; else, for water, the image of the first
// water-map texture (semantic 11) when it has one; else none.
std::optional<iw::ImageRef> pick_normal_image(const std::optional<iw::ImageRef>& normal,
                                              const iw::IwMaterialView& material, bool water);

// The not-drawn answer for `asset`: counted, "not drawn ({reason})" entered in
// the skipped faces with 0 when new, the symbol record pushed with that text,
// none cached.
std::optional<iw::MaterialBinding> material_not_drawn(iw::IwMaterialTable& table, std::uint32_t asset,
                                                      BakeStats& report, std::string_view reason,
                                                      symbols::SymbolMaterial symbol);

// Steps 4 on for a zone material already known to be one: sky, skip rules,
// draw kind, multiply and water, textures, shading, the interned material
// and its symbol record; cached under `asset`. The table's family is the
// game flag.
std::optional<iw::MaterialBinding> classify_zone_material(iw::IwMaterialTable& table, std::uint32_t asset,
                                                          const iw::IwMaterialView& view,
                                                          const ZoneMaterialFacts& facts, iw::IwTextureContext& ctx,
                                                          BakeStats& report);

// The binding of the zone material at `asset`, or none when it is not drawn;
// each asset is classified once (the table keeps the answer). An asset that
// is no material (a placeholder of another zone) is "shadow caster" or "in
// another zone", the latter listed as unresolved.
std::optional<iw::MaterialBinding> classify_mw2_material(iw::IwMaterialTable& table, const zone::Mw2Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Mw2ImageViews& images, BakeStats& report);

}  // namespace zemt::bake::mw2
