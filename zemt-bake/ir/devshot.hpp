#pragma once
// Development screenshot cameras (point_devshot_camera entities of Source
// and Source 2 maps) as the level's cameras, and the light probe volume
// entities of Source 2 maps.

#include <array>
#include <cstdint>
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

// A light probe volume entity: probe counts per axis (none zero), where its
// probes start in the probe texture (texel x, y within a slice, first
// slice z), the lowest corner (origin + box_mins, game axes), the probe
// spacing (above 0) and the box's volume.
struct LightProbeVolume {
    std::array<std::uint64_t, 3> counts{};
    std::array<std::uint64_t, 3> atlas{};
    Vec3f min{};
    float voxel_size = 0.0f;
    float volume = 0.0f;  // (counts.x * voxel) * (counts.y * voxel) * (counts.z * voxel)
    std::int32_t indoor_outdoor_level = 0;
    bool operator==(const LightProbeVolume&) const = default;
};

// The next entity from the cursor on whose classname ends in
// "light_probe_volume" and whose origin, box_mins, voxel_size, probe sizes
// and atlas offsets make a volume; counts and offsets truncated and
// saturated, indoor_outdoor_level 0 unless a 32-bit integer. Others are
// passed over; the cursor stands after the answered entity.
std::optional<LightProbeVolume> next_light_probe_volume(EntityCursor& cursor);

}  // namespace zemt::bake
