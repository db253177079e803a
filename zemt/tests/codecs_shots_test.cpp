// The stills section ("zemt.shots").

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt/codecs/shots.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using namespace codecs_test;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

Shot sample_shot(std::string name) {
    Shot s;
    s.name = std::move(name);
    s.preset = ShotPreset::Thumb;
    s.purpose = CameraPurpose::Overview;
    s.camera = 0;
    s.pos = Vec3{1, 2, 3};
    s.yaw = 90;
    s.pitch = -15;
    s.roll = 0;
    s.fov_x = 100;
    s.image = image(1920, 816, ImageEncoding::Jpeg, bytes_from({0xFF, 0xD8, 0xFF}));  // size not compared
    return s;
}

struct RawShot {
    std::string name;
    std::optional<RawImage> image = RawImage{};
    std::optional<std::int32_t> camera;
    std::uint8_t preset = 0;
    float roll = 0.0f;
};

Bytes raw_shots(const std::vector<RawShot>& shots) {
    FlatBufferBuilder b;
    std::vector<Offset<fb::Shot>> t;
    for (const RawShot& s : shots) {
        const auto name = b.CreateString(s.name);
        Offset<fb::Image> image;
        if (s.image) image = add_raw_image(b, *s.image);
        const auto start = b.StartTable();
        b.AddOffset(fb::Shot::VT_NAME, name);
        b.AddOffset(fb::Shot::VT_IMAGE, image);
        if (s.camera) b.AddElement<std::int32_t>(fb::Shot::VT_CAMERA, *s.camera);
        b.AddElement<float>(fb::Shot::VT_ROLL, s.roll, 0.0f);
        b.AddElement<std::uint8_t>(fb::Shot::VT_PRESET, s.preset, 0);
        t.push_back(Offset<fb::Shot>(b.EndTable(start)));
    }
    const auto v = b.CreateVector(t);
    b.Finish(fb::CreateShots(b, v));
    return bytes_of(b);
}

TEST(CodecsShots, RoundTripAndStoredFields) {
    std::vector<Shot> shots = {sample_shot("overview"), sample_shot("")};
    shots[1].camera = -1;
    shots[1].preset = ShotPreset::Other;
    shots[1].purpose = CameraPurpose::Other;
    shots[1].pitch = -0.0f;
    shots[1].image = image(2, 2, ImageEncoding::Png, {});
    const Bytes bytes = codecs::encode_shots_section(shots);
    EXPECT_EQ(codecs::encode_shots_section(shots), bytes);
    auto back = codecs::decode_shots_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, shots);
    EXPECT_FALSE(std::signbit((*back)[1].pitch));

    const auto* root = flatbuffers::GetRoot<fb::Shots>(bytes.data());
    const auto* s0 = reinterpret_cast<const flatbuffers::Table*>(root->shots()->Get(0));
    const auto* s1 = reinterpret_cast<const flatbuffers::Table*>(root->shots()->Get(1));
    EXPECT_NE(s0->GetAddressOf(fb::Shot::VT_CAMERA), nullptr);  // camera 0 is stored
    EXPECT_EQ(s1->GetAddressOf(fb::Shot::VT_CAMERA), nullptr);
    EXPECT_EQ(s1->GetAddressOf(fb::Shot::VT_PITCH), nullptr);
    EXPECT_EQ(s1->GetAddressOf(fb::Shot::VT_PRESET), nullptr);
    EXPECT_NE(s1->GetAddressOf(fb::Shot::VT_NAME), nullptr);
    EXPECT_NE(s1->GetAddressOf(fb::Shot::VT_POS), nullptr);
}

TEST(CodecsShots, ReadRules) {
    auto r = codecs::decode_shots_section(
        raw_shots({RawShot{.name = "a"}, RawShot{.camera = 57, .preset = 5}}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)[0].camera, -1);
    EXPECT_EQ((*r)[1].camera, 57);
    EXPECT_EQ((*r)[1].preset, ShotPreset::Other);
    // Written again, the preset is left out.
    const Bytes again = codecs::encode_shots_section(*r);
    const auto* s1 = reinterpret_cast<const flatbuffers::Table*>(
        flatbuffers::GetRoot<fb::Shots>(again.data())->shots()->Get(1));
    EXPECT_EQ(s1->GetAddressOf(fb::Shot::VT_PRESET), nullptr);

    // Empty lists.
    FlatBufferBuilder b;
    b.Finish(fb::CreateShots(b));
    EXPECT_TRUE(codecs::decode_shots_section(span_of(b))->empty());
    EXPECT_TRUE(codecs::decode_shots_section(codecs::encode_shots_section({}))->empty());
}

TEST(CodecsShots, RefusalsInOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<RawShot> shots;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{RawShot{.name = std::string(256, 'n')}}, "ok"},
        {{RawShot{.name = std::string(257, 'n'), .image = {}, .roll = inf}}, "a shot name of 257 bytes"},
        {{RawShot{.name = "sky \"cam\"", .image = {}, .roll = inf}},
         "shot \"sky \\\"cam\\\"\" has a non-finite value"},
        {{RawShot{.name = "n", .roll = std::nanf("")}}, "shot \"n\" has a non-finite value"},
        {{RawShot{.name = "ok"}, RawShot{.name = "x", .image = {}}}, "shot \"x\" has no image"},
        {{RawShot{.image = RawImage{.blob = blob_ref(1, 1)}}},
         "an image names a blob in a section that carries its bytes"},
        {{RawShot{.image = RawImage{.width = 0}}}, "an image is 0x4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(codecs::decode_shots_section(raw_shots(c.shots))), c.message);
    }
}

}  // namespace
