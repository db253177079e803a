#include "zemt-bake/ir/devshot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

namespace {

float field_of_view(const IrEntity& e) {
    auto fov = entity_f32(e, "FOV");
    if (!fov) fov = entity_f32(e, "fov");
    if (fov && std::isfinite(*fov) && *fov >= 1.0f && *fov <= 179.0f) return *fov;
    return 75.0f;
}

std::string camera_name(const IrEntity& e) {
    auto value = entity_get(e, "cameraname");
    if (!value) value = entity_get(e, "targetname");
    const std::string_view name = value ? trim_unicode_space(*value) : std::string_view{};
    return name.empty() ? std::string("devshot") : std::string(name);
}

}  // namespace

std::optional<BakedCamera> devshot_camera(EntityCursor& cursor) {
    while (cursor.next < cursor.entities.size()) {
        const IrEntity& e = cursor.entities[cursor.next++];
        if (entity_get(e, "classname") != std::optional<std::string_view>("point_devshot_camera")) continue;
        const auto origin = entity_vec3(e, "origin");
        if (!origin) continue;
        const Vec3f angles = entity_vec3(e, "angles").value_or(Vec3f{0, 0, 0});
        const float fov = field_of_view(e);
        std::string name = camera_name(e);
        const bool finite = std::ranges::all_of(*origin, [](float v) { return std::isfinite(v); }) &&
                            std::ranges::all_of(angles, [](float v) { return std::isfinite(v); });
        if (!finite) continue;
        BakedCamera cam;
        cam.name = std::move(name);
        cam.purpose = CameraPurpose::Other;
        cam.pos = Vec3{(*origin)[0], (*origin)[2], -(*origin)[1]};
        cam.yaw = angles[1] - 90.0f;
        cam.pitch = -angles[0];
        cam.roll = angles[2];
        cam.fov_x = fov;
        return cam;
    }
    return std::nullopt;
}

std::vector<BakedCamera> devshot_cameras(std::span<const IrEntity> entities) {
    std::vector<BakedCamera> cameras;
    EntityCursor cursor{entities, 0};
    while (auto cam = devshot_camera(cursor)) cameras.push_back(std::move(*cam));
    std::ranges::stable_sort(cameras, {}, &BakedCamera::name);
    if (!cameras.empty()) cameras.front().purpose = CameraPurpose::Thumbnail;
    return cameras;
}

namespace {

// A probe count or atlas offset: raised to 0 (NaN as 0), truncated toward
// zero, saturating.
std::uint64_t probe_volume_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}


}  // namespace

std::optional<LightProbeVolume> next_light_probe_volume(EntityCursor& cursor) {
    while (cursor.next < cursor.entities.size()) {
        const IrEntity& e = cursor.entities[cursor.next++];
        if (!entity_get(e, "classname").value_or("").ends_with("light_probe_volume")) continue;
        const auto origin = entity_vec3(e, "origin"), mins = entity_vec3(e, "box_mins");
        if (!origin || !mins) continue;
        const auto voxel = entity_f32(e, "voxel_size");
        if (!voxel || !(*voxel > 0.0f)) continue;
        const std::optional<float> sizes[3] = {entity_f32(e, "light_probe_size_x"), entity_f32(e, "light_probe_size_y"),
                                               entity_f32(e, "light_probe_size_z")};
        const std::optional<float> atlas[3] = {entity_f32(e, "light_probe_atlas_x"), entity_f32(e, "light_probe_atlas_y"),
                                               entity_f32(e, "light_probe_atlas_z")};
        if (!sizes[0] || !sizes[1] || !sizes[2] || !atlas[0] || !atlas[1] || !atlas[2]) continue;
        LightProbeVolume v;
        for (int a = 0; a < 3; ++a) {
            v.counts[a] = probe_volume_count(*sizes[a]);
            v.atlas[a] = probe_volume_count(*atlas[a]);
        }
        if (v.counts[0] == 0 || v.counts[1] == 0 || v.counts[2] == 0) continue;
        for (int a = 0; a < 3; ++a) v.min[a] = (*origin)[a] + (*mins)[a];
        v.voxel_size = *voxel;
        v.volume = (static_cast<float>(v.counts[0]) * *voxel) * (static_cast<float>(v.counts[1]) * *voxel) *
                   (static_cast<float>(v.counts[2]) * *voxel);
        if (auto level = entity_get(e, "indoor_outdoor_level"))
            v.indoor_outdoor_level = parse_trimmed_i32(*level).value_or(0);
        return v;
    }
    return std::nullopt;
}

}  // namespace zemt::bake
