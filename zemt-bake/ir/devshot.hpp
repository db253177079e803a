#pragma once
// Development screenshot cameras (point_devshot_camera entities of Source
// and Source 2 maps) as the level's cameras.

#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/entities.hpp"
#include "zemt/level/cameras.hpp"

namespace zemt::bake {

// The next camera entity from the cursor on, read as a camera of purpose
// Other; entities that are not cameras, lack an origin or hold a non-finite
// origin or angle are passed over. The cursor stands after the answered
// entity (at the end when none is left).
//   pos = (x, z, -y), yaw = angles[1] - 90, pitch = -angles[0],
//   roll = angles[2]; field of view "FOV", else "fov", within 1 to 179 or 75;
//   name "cameraname", only without it "targetname", trimmed, or "devshot".
std::optional<BakedCamera> devshot_camera(EntityCursor& cursor);

// Every camera of the entities, sorted by name in byte order (equal names in
// entity order); the first is the thumbnail camera.
std::vector<BakedCamera> devshot_cameras(std::span<const IrEntity> entities);

}  // namespace zemt::bake
