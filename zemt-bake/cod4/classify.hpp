#pragma once
// Call of Duty 4 zone materials as the scene's materials: each zone material
// is classified once into a binding (its interned material, lit or not, its
// blend, footstep class and symbol record) or "not drawn" with its reason,
// from its technique set's name, textures, constants, state bits and surface
// type, through the steps the IW games share (iw/classify.hpp). The zone's
// images are seen through the views the shared IW texture code reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/classify.hpp"
#include "zemt-bake/iw/image_views.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"

namespace zemt::bake::cod4 {

// An image record as the shared texture code reads it: its map type is its
// kind byte.
iw::IwImageRecord cod4_image_record(const zone::raw::GfxImage& image);

// The zone's image records as the shared texture code sees them.
using Cod4ImageViews = iw::ZoneImageViews<zone::Cod4Zone, zone::raw::GfxImage, &cod4_image_record, &zone::asset_name>;

// A zone material seen as the shared helpers read it, with the storage the
// view's spans point at.
using Cod4MaterialView = iw::IwMaterialViewStore;
Cod4MaterialView cod4_material_view(const zone::raw::Material& m, const zone::Cod4Zone& zone, Cod4ImageViews& images);

// The images classify_cod4_material loads for the zone material at `asset`
// (iw::zone_material_loads); none when it loads none of them (not a zone
// material, a sky, refused).
std::optional<iw::IwMaterialLoads> cod4_material_loads(const zone::Cod4Zone& zone, std::uint32_t asset,
                                                       Cod4ImageViews& images);

// The binding of the zone material at `asset`, or none when it is not drawn.
std::optional<iw::MaterialBinding> classify_cod4_material(iw::IwMaterialTable& table, const zone::Cod4Zone& zone,
                                                          std::uint32_t asset, iw::IwTextureContext& ctx,
                                                          Cod4ImageViews& images, BakeStats& report);

}  // namespace zemt::bake::cod4
