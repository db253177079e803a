#pragma once
// The 3D skybox room: the small scaled room a "sky_camera" marks, found
// through the BSP areas and checked before the scene culls it: it must be an
// area of its own with leaves, hold no player spawn and hold at most half of
// the world's faces. The reason it stays in the map otherwise is an error.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source/vbsp.hpp"

namespace zemt::bake::source {

struct SkyboxRoom {
    std::int16_t area = 0;
    std::vector<std::uint8_t> leaf_mask;   // one flag per leaf
    std::vector<std::uint8_t> face_mask;   // one flag per face of source_face_list
    std::vector<std::uint8_t> brush_mask;  // one flag per brush
    Vec3f mins{}, maxs{};                  // the room's leaves' bounds, Source axes
};

// The faces the map is drawn with: the HDR faces when the map has HDR
// lighting and HDR faces, else the plain ones.
const std::vector<BspFace>& source_face_list(const Vbsp& map);

// None when the map has no "sky_camera"; else the room, or why it stays.
platform::Result<std::optional<SkyboxRoom>> find_skybox_room(const Vbsp& map, std::span<const IrEntity> entities);

}  // namespace zemt::bake::source
