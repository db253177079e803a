#pragma once
// Black Ops zone materials as the scene's materials: the IW classification
// (`iw::classify_zone_material`) with the game flag set, over
// the T5 material record seen through the shared view.

#include <cstdint>
#include <optional>

#include "zemt-bake/bo1/scene_records.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/mw2/classify.hpp"

namespace zemt::bake::bo1 {

// A zone material seen as the shared helpers read it, with the storage the
// view's spans point at (the record Modern Warfare 2's view fills too).
using Bo1MaterialView = mw2::Mw2MaterialView;
Bo1MaterialView bo1_material_view(const zone::raw::Material& m, const zone::Bo1Zone& zone, Bo1RecordViews& views);

// The binding of the zone material at `asset`, or none when it is not
// drawn; each asset is classified once (the table keeps the answer). An
// asset that is no material is "shadow caster" or "in another zone", the
// latter listed as unresolved.
std::optional<iw::MaterialBinding> classify_bo1_material(iw::IwMaterialTable& table, const zone::Bo1Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Bo1RecordViews& views, BakeStats& report);

}  // namespace zemt::bake::bo1
