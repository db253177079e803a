#include "zemt/codecs/shots.hpp"

#include <cmath>

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/level/limits.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_shot_name(const Shot& s) {
    if (s.name.size() > kShotNameCap) return platform::failf("a shot name of {} bytes", s.name.size());
    return {};
}

}  // namespace

platform::Status check_shot_pose(const Shot& s) {
    ZEMT_TRY_VOID(check_shot_name(s));
    for (float v : {s.pos.x, s.pos.y, s.pos.z, s.yaw, s.pitch, s.roll, s.fov_x}) {
        if (!std::isfinite(v)) {
            return platform::failf("shot {} has a non-finite value", schema::quoted(s.name));
        }
    }
    return {};
}

platform::Status check_shot(const Shot& s) {
    ZEMT_TRY_VOID(check_shot_pose(s));
    return check_image(s.image);
}

platform::Result<std::vector<Shot>> decode_shots_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kShots));
    const auto* root = schema::root_of<fb::Shots>(payload);
    std::vector<Shot> out;
    const auto* shots = root->shots();
    if (!shots) return out;
    out.reserve(shots->size());
    for (flatbuffers::uoffset_t i = 0; i < shots->size(); ++i) {
        const fb::Shot* t = shots->Get(i);
        Shot s;
        s.name = schema::copy_string(t->name());
        ZEMT_TRY_VOID(check_shot_name(s));  // before the other fields are read
        s.pos = struct_at<Vec3>(t, fb::Shot::VT_POS).value_or(Vec3{});
        s.yaw = t->yaw();
        s.pitch = t->pitch();
        s.roll = t->roll();
        s.fov_x = t->fov_x();
        ZEMT_TRY_VOID(check_shot_pose(s));
        if (!t->image()) return platform::failf("shot {} has no image", schema::quoted(s.name));
        ZEMT_TRY(auto image, decode_image(t->image()));
        s.image = std::move(image);
        s.preset = shot_preset_from_byte(t->preset());
        s.purpose = camera_purpose_from_byte(t->purpose());
        s.camera = t->camera();
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::byte> encode_shots_section(std::span<const Shot> shots) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(shots_section_bound(shots)));
    std::vector<flatbuffers::Offset<fb::Shot>> tables;
    tables.reserve(shots.size());
    for (const Shot& s : shots) {
        const auto name = b.CreateString(s.name);
        const auto image = encode_image(b, s.image);
        const fb::Vec3 pos(s.pos.x, s.pos.y, s.pos.z);
        const auto start = b.StartTable();
        b.AddOffset(fb::Shot::VT_IMAGE, image);
        b.AddElement<float>(fb::Shot::VT_FOV_X, s.fov_x, 0.0f);
        b.AddElement<float>(fb::Shot::VT_ROLL, s.roll, 0.0f);
        b.AddElement<float>(fb::Shot::VT_PITCH, s.pitch, 0.0f);
        b.AddElement<float>(fb::Shot::VT_YAW, s.yaw, 0.0f);
        b.AddStruct(fb::Shot::VT_POS, &pos);
        b.AddElement<std::int32_t>(fb::Shot::VT_CAMERA, s.camera, -1);
        b.AddOffset(fb::Shot::VT_NAME, name);
        b.AddElement<std::uint8_t>(fb::Shot::VT_PURPOSE, static_cast<std::uint8_t>(s.purpose), 0);
        b.AddElement<std::uint8_t>(fb::Shot::VT_PRESET, static_cast<std::uint8_t>(s.preset), 0);
        tables.push_back(flatbuffers::Offset<fb::Shot>(b.EndTable(start)));
    }
    const auto vec = b.CreateVector(tables);
    const auto start = b.StartTable();
    b.AddOffset(fb::Shots::VT_SHOTS, vec);
    return schema::finish(b, flatbuffers::Offset<fb::Shots>(b.EndTable(start)));
}

std::uint64_t shots_section_bound(std::span<const Shot> shots) {
    std::uint64_t n = bound::kFinish + bound::table(1) + bound::vector(shots.size(), 4);
    for (const Shot& s : shots) {
        n += bound::string(s.name.size()) + image_bound(s.image) + bound::table(10) +
             bound::struct_field(12);
    }
    return n;
}

}  // namespace zemt::codecs
