#include "zemt/codecs/cameras.hpp"

#include <cmath>

#include "zemt/level/limits.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_camera_name(const BakedCamera& c) {
    if (c.name.size() > kCameraNameCap) return platform::failf("a camera name of {} bytes", c.name.size());
    return {};
}

}  // namespace

platform::Status check_camera(const BakedCamera& c) {
    ZEMT_TRY_VOID(check_camera_name(c));
    for (float f : {c.pos.x, c.pos.y, c.pos.z, c.yaw, c.pitch, c.roll, c.fov_x}) {
        if (!std::isfinite(f)) {
            return platform::failf("camera {} has a non-finite value", schema::quoted(c.name));
        }
    }
    return {};
}

platform::Result<std::vector<BakedCamera>> decode_cameras_section(
    std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kCameras));
    const auto* root = schema::root_of<fb::Cameras>(payload);
    std::vector<BakedCamera> out;
    const auto* cams = root->cameras();
    if (!cams) return out;
    out.reserve(cams->size());
    for (const fb::BakedCamera* t : *cams) {
        BakedCamera c;
        c.name = schema::copy_string(t->name());
        ZEMT_TRY_VOID(check_camera_name(c));  // before the other fields are read
        c.pos = schema::from_fb(t->pos());
        c.yaw = t->yaw();
        c.pitch = t->pitch();
        c.roll = t->roll();
        c.fov_x = t->fov_x();
        ZEMT_TRY_VOID(check_camera(c));
        c.purpose = camera_purpose_from_byte(t->purpose());
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::byte> encode_cameras_section(std::span<const BakedCamera> cameras) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(cameras_section_bound(cameras)));
    std::vector<flatbuffers::Offset<fb::BakedCamera>> tables;
    tables.reserve(cameras.size());
    for (const BakedCamera& c : cameras) {
        auto name = b.CreateString(c.name);
        const fb::Vec3 pos = schema::to_fb(c.pos);
        tables.push_back(fb::CreateBakedCamera(b, name, static_cast<std::uint8_t>(c.purpose), &pos,
                                               c.yaw, c.pitch, c.roll, c.fov_x));
    }
    auto v = b.CreateVector(tables);
    return schema::finish(b, fb::CreateCameras(b, v));
}

std::uint64_t cameras_section_bound(std::span<const BakedCamera> cameras) {
    using namespace schema;
    std::uint64_t n = kBufferOverhead + table_bound(1) + vector_bound(cameras.size(), 4);
    for (const BakedCamera& c : cameras) n += table_bound(7) + 12 + string_bound(c.name.size());
    return n;
}

}  // namespace zemt::codecs
