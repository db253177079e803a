// Image tables in both forms, the shared header rule, image lists, and the
// hull and mesh tables.

#include <cstring>

#include <gtest/gtest.h>

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/codecs/shapes.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/schema/tables.hpp"
#include "zemt/schema/verify.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using namespace codecs_test;

TEST(CodecsImages, HeaderRuleInOrder) {
    struct Case {
        std::uint32_t w, h, mips, layers;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "an image is 0x0"},
        {0, 5, 1, 1, "an image is 0x5"},
        {16384, 16384, 1, 1, "ok"},
        {16385, 1, 1, 1, "an image is 16385x1, over the 16384 cap on a side"},
        {1, 16385, 0, 0, "an image is 1x16385, over the 16384 cap on a side"},
        {4, 4, 0, 1, "an image claims 0 mips"},
        {4, 4, 32, 1, "ok"},
        {4, 4, 33, 0, "an image claims 33 mips"},
        {4, 4, 255, 1, "an image claims 255 mips"},
        {4, 4, 1, 0, "an image claims no layers"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(codecs::check_image_layers(c.w, c.h, c.mips, c.layers)), c.message)
            << c.w << "x" << c.h << " mips " << c.mips << " layers " << c.layers;
    }
}

// Decodes the first image of a raw list in both forms.
std::string fat_message(const RawImage& r) {
    return message_of(codecs::decode_image_list_section(raw_image_list({r})));
}
std::string thin_message(const RawImage& r) {
    return message_of(codecs::decode_textures_section(raw_image_list({r})));
}

TEST(CodecsImages, ValueChecksOfBothForms) {
    struct Case {
        RawImage image;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({RawImage{.width = {}, .height = {}, .mips = {}, .layers = {}}, "an image is 0x0"});
    cases.push_back({RawImage{.encoding = 8, .color = 1}, "ok"});
    cases.push_back({RawImage{.encoding = 9}, "unknown image encoding 9"});
    cases.push_back({RawImage{.color = 2}, "unknown colour space 2"});
    cases.push_back({RawImage{.encoding = 9, .color = 2}, "unknown image encoding 9"});
    cases.push_back({RawImage{.encoding = 9, .mips = 33}, "an image claims 33 mips"});
    cases.push_back({RawImage{.layers = 0}, "an image claims no layers"});
    for (const Case& c : cases) {
        EXPECT_EQ(fat_message(c.image), c.message);
        EXPECT_EQ(thin_message(c.image), c.message);
    }
}

TEST(CodecsImages, EachFormRefusesTheOther) {
    const Bytes one{std::byte{7}};
    // A thin image with bytes, also one that is 0x0: the bytes message wins.
    EXPECT_EQ(thin_message(RawImage{.bytes = one}),
              "an image carries its bytes where a thin level names a blob");
    EXPECT_EQ(thin_message(RawImage{.width = {}, .height = {}, .bytes = one}),
              "an image carries its bytes where a thin level names a blob");
    // An empty bytes vector is no pixel data.
    auto thin = codecs::decode_textures_section(raw_image_list({RawImage{.bytes = Bytes{}}}));
    ASSERT_TRUE(thin) << thin.error().message();
    ASSERT_EQ(thin->size(), 1u);
    EXPECT_FALSE((*thin)[0].blob.has_value());
    // A fat image naming a blob fails at once, even with bytes and a bad header.
    const char* blob_msg = "an image names a blob in a section that carries its bytes";
    EXPECT_EQ(fat_message(RawImage{.bytes = one, .blob = blob_ref(1, 1)}), blob_msg);
    EXPECT_EQ(fat_message(RawImage{.width = 0, .blob = blob_ref(1, 1)}), blob_msg);
    // A fat image without bytes has an empty byte vector.
    auto fat = codecs::decode_image_list_section(raw_image_list({RawImage{}}));
    ASSERT_TRUE(fat);
    EXPECT_TRUE((*fat)[0].bytes.empty());
}

TEST(CodecsImages, ThinImageReadsItsBlob) {
    const BlobRef ref = blob_ref(0x41, 0x0102030405060708ull);
    auto r = codecs::decode_textures_section(
        raw_image_list({RawImage{.encoding = 3, .color = 1, .mips = 5, .layers = 6, .blob = ref}}));
    ASSERT_TRUE(r) << r.error().message();
    const KeyedImage& k = (*r)[0];
    EXPECT_EQ(k.blob, ref);
    EXPECT_EQ(k.encoding, ImageEncoding::Bc1);
    EXPECT_EQ(k.color, ColorSpace::Linear);
    EXPECT_EQ(k.mips, 5);
    EXPECT_EQ(k.layers, 6);
}

TEST(CodecsImages, FirstBadElementEndsTheList) {
    const std::vector<RawImage> list = {RawImage{}, RawImage{}, RawImage{.color = 5}};
    EXPECT_EQ(message_of(codecs::decode_image_list_section(raw_image_list(list))),
              "unknown colour space 5");
    EXPECT_EQ(message_of(codecs::decode_textures_section(raw_image_list(list))),
              "unknown colour space 5");
}

TEST(CodecsImages, EncodeImageStoresDefaultsAsAbsentAndReadsBack) {
    const Image img = image(3, 2, ImageEncoding::Png, {});
    flatbuffers::FlatBufferBuilder b;
    const auto t = codecs::encode_image(b, img);
    b.Finish(t);
    const auto* stored = flatbuffers::GetRoot<fb::Image>(b.GetBufferPointer());
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(stored);
    EXPECT_EQ(table->GetAddressOf(fb::Image::VT_ENCODING), nullptr);
    EXPECT_EQ(table->GetAddressOf(fb::Image::VT_COLOR), nullptr);
    EXPECT_EQ(table->GetAddressOf(fb::Image::VT_BLOB), nullptr);
    ASSERT_NE(stored->bytes(), nullptr);  // an empty vector, still stored
    EXPECT_EQ(stored->bytes()->size(), 0u);
    auto back = codecs::decode_image(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, img);
}

TEST(CodecsImages, CubemapsRoundTripAndEmptyList) {
    const std::vector<Image> cubes = {
        image(64, 64, ImageEncoding::Bc6h, bytes_from({1, 2, 3, 4}), 7, 6, ColorSpace::Linear),
        image(1, 1, ImageEncoding::Rgba8, bytes_from({9, 9, 9, 255}))};
    const Bytes bytes = codecs::encode_cubemaps_section(cubes);
    auto back = codecs::decode_image_list_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, cubes);
    EXPECT_EQ(codecs::encode_cubemaps_section(cubes), bytes);

    const Bytes empty = codecs::encode_cubemaps_section({});
    const auto* root = flatbuffers::GetRoot<fb::ImageList>(empty.data());
    ASSERT_NE(root->items(), nullptr);
    EXPECT_EQ(root->items()->size(), 0u);
    auto none = codecs::decode_image_list_section(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // A root without items decodes to an empty list too.
    flatbuffers::FlatBufferBuilder b;
    b.Finish(fb::CreateImageList(b));
    auto bare = codecs::decode_image_list_section(span_of(b));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->empty());
}

TEST(CodecsImages, ShortPayloadFailsVerification) {
    const Bytes three = bytes_from({0, 0, 0});
    EXPECT_FALSE(codecs::decode_image_list_section(three));
    EXPECT_FALSE(codecs::decode_textures_section(three));
}

TEST(CodecsImages, BasisCounts) {
    auto basis = [](std::size_t n) {
        flatbuffers::FlatBufferBuilder b;
        std::vector<flatbuffers::Offset<fb::Image>> t;
        for (std::size_t i = 0; i < n; ++i) {
            t.push_back(codecs::encode_image(b, image(2, 2, ImageEncoding::Rgba8, bytes_from({int(i)}))));
        }
        b.Finish(b.CreateVector(t));
        return bytes_of(b);
    };
    auto run = [](const Bytes& buf, const char* label) {
        const auto* v = flatbuffers::GetRoot<codecs::ImageVector>(buf.data());
        return codecs::decode_basis_images(v, label);
    };
    auto none = codecs::decode_basis_images(nullptr, "L1");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto empty = run(basis(0), "L1");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
    EXPECT_EQ(message_of(run(basis(2), "L1")), "a lightmap's L1 needs exactly three images");
    EXPECT_EQ(message_of(run(basis(4), "bump basis")),
              "a lightmap's bump basis needs exactly three images");
    auto three = run(basis(3), "L1");
    ASSERT_TRUE(three);
    ASSERT_TRUE(three->has_value());
    EXPECT_EQ((**three)[2].bytes, bytes_from({2}));
}

// --- hull and mesh tables ----------------------------------------------------

template <typename Make, typename Read>
auto shape_round_trip(Make make, Read read) {
    flatbuffers::FlatBufferBuilder b;
    b.Finish(make(b));
    return std::make_pair(bytes_of(b), read(b.GetBufferPointer()));
}

TEST(CodecsShapes, HullAndMeshRoundTripWithEmptyVectors) {
    const Hull hull{{Vec3{1, 2, 3}, Vec3{-0.0f, 5, 6}}, {}, {}};
    auto [hb, hull_back] = shape_round_trip(
        [&](auto& b) { return codecs::encode_hull_shape(b, hull); },
        [](const std::uint8_t* p) { return codecs::decode_hull_shape(flatbuffers::GetRoot<fb::Hull>(p)); });
    EXPECT_EQ(hull_back, hull);
    EXPECT_TRUE(std::signbit(hull_back.points[1].x));
    const auto* ht = flatbuffers::GetRoot<fb::Hull>(hb.data());
    ASSERT_NE(ht->loops(), nullptr);
    ASSERT_NE(ht->sizes(), nullptr);
    EXPECT_TRUE(schema::verify_buffer(hb, schema::kHull));

    const Mesh mesh;
    auto [mb, mesh_back] = shape_round_trip(
        [&](auto& b) { return codecs::encode_mesh_shape(b, mesh); },
        [](const std::uint8_t* p) { return codecs::decode_mesh_shape(flatbuffers::GetRoot<fb::Mesh>(p)); });
    EXPECT_EQ(mesh_back, mesh);
    const auto* mt = flatbuffers::GetRoot<fb::Mesh>(mb.data());
    ASSERT_NE(mt->vertices(), nullptr);
    ASSERT_NE(mt->indices(), nullptr);

    const Mesh tri{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}}, {0, 1, 2, 7}};
    auto [tb, tri_back] = shape_round_trip(
        [&](auto& b) { return codecs::encode_mesh_shape(b, tri); },
        [](const std::uint8_t* p) { return codecs::decode_mesh_shape(flatbuffers::GetRoot<fb::Mesh>(p)); });
    EXPECT_EQ(tri_back, tri);
}

// The decoders copy each list in one block: every element comes back, odd
// counts of two-byte ones included, and a source that is not aligned for the
// element gives the same list as one that is.
TEST(CodecsShapes, ListsCopiedInOneBlockAreTheStoredElements) {
    const Hull hull{{Vec3{1, 2, 3}, Vec3{4, -5, 6}, Vec3{7, 8, -0.5f}}, {0, 3, 5, 65535, 1}, {3, 2, 7}};
    auto [hb, hull_back] = shape_round_trip(
        [&](auto& b) { return codecs::encode_hull_shape(b, hull); },
        [](const std::uint8_t* p) { return codecs::decode_hull_shape(flatbuffers::GetRoot<fb::Hull>(p)); });
    EXPECT_EQ(hull_back, hull);
    EXPECT_TRUE(schema::verify_buffer(hb, schema::kHull));

    Mesh mesh;
    for (std::uint32_t i = 0; i < 1001; ++i) {
        mesh.vertices.push_back(Vec3{static_cast<float>(i), -static_cast<float>(i) * 0.5f, 3.25f});
        mesh.indices.push_back(i * 2654435761u);
    }
    auto [mb, mesh_back] = shape_round_trip(
        [&](auto& b) { return codecs::encode_mesh_shape(b, mesh); },
        [](const std::uint8_t* p) { return codecs::decode_mesh_shape(flatbuffers::GetRoot<fb::Mesh>(p)); });
    EXPECT_EQ(mesh_back, mesh);

    const std::vector<std::uint32_t> values{1, 0x80000000u, 0xDEADBEEFu, 7, 0};
    for (std::size_t shift : {0, 1, 2, 3}) {
        std::vector<std::uint8_t> stored(shift + values.size() * 4 + 4);
        std::memcpy(stored.data() + shift, values.data(), values.size() * 4);
        std::vector<std::uint32_t> out{9, 9};
        codecs::copy_block(out, stored.data() + shift, values.size());
        EXPECT_EQ(out, values) << "source shifted by " << shift;
    }
}

TEST(CodecsShapes, HullWithoutLoopsAndSizesReadsEmptyLists) {
    flatbuffers::FlatBufferBuilder b;
    const fb::Vec3 pts[] = {fb::Vec3(1, 1, 1)};
    const auto points = b.CreateVectorOfStructs(pts, 1);
    b.Finish(fb::CreateHull(b, points));
    const Hull h = codecs::decode_hull_shape(flatbuffers::GetRoot<fb::Hull>(b.GetBufferPointer()));
    EXPECT_EQ(h.points, (std::vector<Vec3>{Vec3{1, 1, 1}}));
    EXPECT_TRUE(h.loops.empty());
    EXPECT_TRUE(h.sizes.empty());
}

}  // namespace
