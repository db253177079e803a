#pragma once
// The sun of a Black Ops map, from the first of its three statements that
// is usable: the world's sun block, the world's sun light, then the
// worldspawn entity's keys.

#include <string_view>

#include "zemt-bake/bo1/zone/map_records.hpp"
#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::bo1 {

struct Bo1Sun {
    bool present = false;  // when false the other fields carry nothing
    Vec3f direction{};     // unit length, in the map's own axes
    Vec3f colour{};        // linear, not limited to 1
    bool operator==(const Bo1Sun&) const = default;
};

// 1. The world's sun block (`sun_params`): when its brightness (+116) is
//    above 0 and its pitch (+76) and yaw (+80) give a direction, that
//    direction and its colour (+104, +108, +112) times the brightness.
// 2. The world's sun light, when its direction is longer than 0.5: that
//    direction made unit and its colour as stored.
// 3. The first entity whose "classname" is exactly "worldspawn": its
//    "sundirection" pitch and yaw, and a colour of "suncolor" (default
//    1 1 1) over its largest component (at least 0.001), times "sunlight"
//    (1) less "ambient" (0), at least 0.05, times 1 less "diffusefraction"
//    (0.5, limited to 0..1). Without "sundirection" there is no sun.
// Never fails: with none of the three usable the result is not present.
Bo1Sun derive_bo1_sun(const zone::raw::GfxWorld& world, std::string_view entity_text);

}  // namespace zemt::bake::bo1
