#pragma once
// Modern Warfare 2 zone materials as the scene's materials. Each zone
// material is classified once per scene, by its asset index, into a binding
// (its interned material, lit or not, blend, footstep class, vertex colour
// use and symbol record) or "not drawn" with its reason, from its technique
// set's name, its material name, the state bits its technique draws with
// and its texture table. The steps after the asset check read the material
// through the shared IW view (iw/classify.hpp's `classify_zone_material`),
// with the game flag of the table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/iw/image_views.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2 {

// An image record as the shared texture code reads it: its map type is the
// first of its type bytes; no bytes without a load definition.
iw::IwImageRecord mw2_image_record(const zone::raw::GfxImage& image);

// The zone's image records as the shared texture code sees them.
using Mw2ImageViews = iw::ZoneImageViews<zone::Mw2Zone, zone::raw::GfxImage, &mw2_image_record, &zone::asset_name>;

// The game-free steps after the asset check, shared with the other IW games.
using iw::classify_zone_material;
using iw::material_not_drawn;
using iw::pick_normal_image;
using iw::ZoneMaterialFacts;

// A zone material seen as the shared helpers read it, with the storage the
// view's spans point at.
using Mw2MaterialView = iw::IwMaterialViewStore;
Mw2MaterialView mw2_material_view(const zone::raw::Material& m, const zone::Mw2Zone& zone, Mw2ImageViews& images);

// The technique set name lowered (ASCII) with every leading "sm2/" removed.
inline std::string mw2_technique_name(std::string_view technique_set) { return iw::zone_technique_name(technique_set); }

// The binding of the zone material at `asset`, or none when it is not drawn;
// each asset is classified once (the table keeps the answer). An asset that
// is no material (a placeholder of another zone) is "shadow caster" or "in
// another zone", the latter listed as unresolved.
std::optional<iw::MaterialBinding> classify_mw2_material(iw::IwMaterialTable& table, const zone::Mw2Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Mw2ImageViews& images, BakeStats& report);

}  // namespace zemt::bake::mw2
