// The textures, skies, lightmaps and minimap sections.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt/codecs/images.hpp"
#include "zemt/codecs/lightmaps.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using namespace codecs_test;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

KeyedImage keyed(std::uint32_t w, std::optional<BlobRef> blob, ImageEncoding e = ImageEncoding::Png) {
    return KeyedImage{w, w, e, ColorSpace::Srgb, 1, 1, blob};
}

// --- textures ----------------------------------------------------------------

TEST(CodecsTextures, RoundTripKeepsPositionsAndIsDeterministic) {
    const std::vector<KeyedImage> list = {
        keyed(8, blob_ref(1, 100), ImageEncoding::Bc7),
        keyed(4, std::nullopt),  // stays at texture number 1
        KeyedImage{16, 2, ImageEncoding::Bc5, ColorSpace::Linear, 5, 1, blob_ref(9, 1 << 20)},
    };
    const Bytes bytes = codecs::encode_textures_section(list);
    EXPECT_EQ(codecs::encode_textures_section(list), bytes);
    auto back = codecs::decode_textures_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, list);

    // The blob-less texture is a table with neither blob nor bytes.
    const auto* root = flatbuffers::GetRoot<fb::ImageList>(bytes.data());
    const auto* t = reinterpret_cast<const flatbuffers::Table*>(root->items()->Get(1));
    EXPECT_EQ(t->GetAddressOf(fb::Image::VT_BLOB), nullptr);
    EXPECT_EQ(t->GetAddressOf(fb::Image::VT_BYTES), nullptr);

    auto empty = codecs::decode_textures_section(codecs::encode_textures_section({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(CodecsTextures, SecondImageWithPixelsFailsWholeSection) {
    const auto r = codecs::decode_textures_section(
        raw_image_list({RawImage{.blob = blob_ref(1, 1)}, RawImage{.bytes = bytes_from({1})}}));
    EXPECT_EQ(message_of(r), "an image carries its bytes where a thin level names a blob");
}

// --- skies -------------------------------------------------------------------

Bytes raw_skies(const std::vector<std::optional<RawImage>>& cubes, float cloud = 0.0f) {
    FlatBufferBuilder b;
    std::vector<Offset<fb::Sky>> skies;
    for (const auto& c : cubes) {
        Offset<fb::Image> cube;
        if (c) cube = add_raw_image(b, *c);
        skies.push_back(fb::CreateSky(b, 0, cube, cloud));
    }
    const auto items = b.CreateVector(skies);
    b.Finish(fb::CreateSkies(b, items));
    return bytes_of(b);
}

TEST(CodecsSkies, ThinRoundTripAndDefaults) {
    const std::vector<KeyedSky> skies = {
        KeyedSky{"day", KeyedImage{512, 512, ImageEncoding::Bc6h, ColorSpace::Linear, 10, 6,
                                   blob_ref(3, 999)},
                 128.5f},
        KeyedSky{"", keyed(4, std::nullopt), 0.0f},
    };
    const Bytes bytes = codecs::encode_skies_section(skies);
    EXPECT_EQ(codecs::encode_skies_section(skies), bytes);
    auto back = codecs::decode_skies_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, skies);

    // A sky with only a cube: empty name, cloud height 0.
    auto bare = codecs::decode_skies_section(raw_skies({RawImage{.blob = blob_ref(1, 2)}}));
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ((*bare)[0].name, "");
    EXPECT_EQ((*bare)[0].cloud_height, 0.0f);

    // Empty lists: an empty root and an empty items vector.
    FlatBufferBuilder b;
    b.Finish(fb::CreateSkies(b));
    auto none = codecs::decode_skies_section(span_of(b));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const Bytes empty = codecs::encode_skies_section({});
    ASSERT_NE(flatbuffers::GetRoot<fb::Skies>(empty.data())->items(), nullptr);
    EXPECT_TRUE(codecs::decode_skies_section(empty)->empty());
}

TEST(CodecsSkies, FormsAndMissingCube) {
    EXPECT_EQ(message_of(codecs::decode_skies_section(raw_skies({RawImage{.bytes = bytes_from({1})}}))),
              "an image carries its bytes where a thin level names a blob");
    EXPECT_EQ(message_of(codecs::decode_skies_section_inline(
                  raw_skies({RawImage{.blob = blob_ref(1, 1)}}))),
              "an image names a blob in a section that carries its bytes");
    EXPECT_EQ(message_of(codecs::decode_skies_section(raw_skies({RawImage{}, std::nullopt}))),
              "a sky without its cube");
    EXPECT_EQ(message_of(codecs::decode_skies_section_inline(raw_skies({RawImage{}, std::nullopt}))),
              "a sky without its cube");

    auto inline_sky = codecs::decode_skies_section_inline(
        raw_skies({RawImage{.encoding = 2, .layers = 6, .bytes = bytes_from({1, 2, 3})}}, 7.0f));
    ASSERT_TRUE(inline_sky) << inline_sky.error().message();
    EXPECT_EQ((*inline_sky)[0].cube.bytes, bytes_from({1, 2, 3}));
    EXPECT_EQ((*inline_sky)[0].cube.layers, 6);
    EXPECT_EQ((*inline_sky)[0].cloud_height, 7.0f);
}

// --- lightmaps ---------------------------------------------------------------

std::array<Image, 3> basis(int seed) {
    return {image(2, 2, ImageEncoding::Rgba8, bytes_from({seed})),
            image(2, 2, ImageEncoding::Rgba8, bytes_from({seed + 1})),
            image(2, 2, ImageEncoding::Rgba8, bytes_from({seed + 2}))};
}

TEST(CodecsLightmaps, RoundTripWithEveryMember) {
    std::vector<Lightmap> pages(3);
    pages[0].color = image(128, 64, ImageEncoding::Bc6h, bytes_from({1, 2}), 1, 1, ColorSpace::Linear);
    pages[0].gain = 1.0f;
    pages[0].l1 = basis(10);
    pages[0].bump = basis(20);
    pages[0].sun_visibility = image(128, 64, ImageEncoding::Bc4, bytes_from({5}));
    pages[0].styles = {LightmapStyle{image(128, 64, ImageEncoding::Png, bytes_from({6})), 0},
                       LightmapStyle{image(128, 64, ImageEncoding::Png, bytes_from({7})), 3}};
    pages[0].encoding = LightmapEncoding::Gamma8;
    pages[1].color = image(1, 1, ImageEncoding::Png, {});
    pages[2].color = image(4, 4, ImageEncoding::Bc1, bytes_from({8}));
    pages[2].gain = -0.0f;

    const Bytes bytes = codecs::encode_lightmaps_section(pages);
    EXPECT_EQ(codecs::encode_lightmaps_section(pages), bytes);
    auto back = codecs::decode_lightmaps_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    pages[2].gain = 0.0f;  // a gain equal to 0 is left out
    EXPECT_EQ(*back, pages);

    const auto* root = flatbuffers::GetRoot<fb::Lightmaps>(bytes.data());
    const auto* p0 = reinterpret_cast<const flatbuffers::Table*>(root->items()->Get(0));
    const auto* p1 = reinterpret_cast<const flatbuffers::Table*>(root->items()->Get(1));
    EXPECT_NE(p0->GetAddressOf(fb::Lightmap::VT_GAIN), nullptr);
    EXPECT_EQ(p1->GetAddressOf(fb::Lightmap::VT_GAIN), nullptr);
    EXPECT_EQ(p1->GetAddressOf(fb::Lightmap::VT_STYLES), nullptr);
    EXPECT_EQ(p1->GetAddressOf(fb::Lightmap::VT_ENCODING), nullptr);
    const auto* style0 = reinterpret_cast<const flatbuffers::Table*>(root->items()->Get(0)->styles()->Get(0));
    EXPECT_EQ(style0->GetAddressOf(fb::LightmapStyle::VT_STYLE), nullptr);

    FlatBufferBuilder b;
    b.Finish(fb::CreateLightmaps(b));
    auto none = codecs::decode_lightmaps_section(span_of(b));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// A lightmaps buffer built by hand, one page per call of `page`.
template <typename Page>
Bytes raw_lightmaps(std::size_t count, Page page) {
    FlatBufferBuilder b;
    std::vector<Offset<fb::Lightmap>> pages;
    for (std::size_t i = 0; i < count; ++i) pages.push_back(page(b, i));
    const auto items = b.CreateVector(pages);
    b.Finish(fb::CreateLightmaps(b, items));
    return bytes_of(b);
}

Offset<codecs::ImageVector> raw_basis(FlatBufferBuilder& b, std::size_t n) {
    std::vector<Offset<fb::Image>> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(add_raw_image(b, RawImage{}));
    return b.CreateVector(t);
}

TEST(CodecsLightmaps, RefusalsInOrder) {
    auto decode = [](const Bytes& buf) { return message_of(codecs::decode_lightmaps_section(buf)); };
    // No colour, even with styles.
    EXPECT_EQ(decode(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
                  const auto style = fb::CreateLightmapStyle(b, 1, add_raw_image(b, RawImage{}));
                  const auto styles = b.CreateVector(&style, 1);
                  return fb::CreateLightmap(b, 0, 0, 0, 0.0f, 0, 0, styles);
              })),
              "a lightmap without its colour image");
    EXPECT_EQ(decode(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
                  const auto style = fb::CreateLightmapStyle(b, 1);
                  const auto styles = b.CreateVector(&style, 1);
                  return fb::CreateLightmap(b, add_raw_image(b, RawImage{}), 0, 0, 0.0f, 0, 0, styles);
              })),
              "a styled lightmap layer without its colour image");
    EXPECT_EQ(decode(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
                  const auto l1 = raw_basis(b, 2);
                  return fb::CreateLightmap(b, add_raw_image(b, RawImage{}), l1);
              })),
              "a lightmap's L1 needs exactly three images");
    EXPECT_EQ(decode(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
                  const auto bump = raw_basis(b, 4);
                  return fb::CreateLightmap(b, add_raw_image(b, RawImage{}), 0, 0, 0.0f, 2, bump);
              })),
              "unknown lightmap encoding 2");
    EXPECT_EQ(decode(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
                  const auto bump = raw_basis(b, 4);
                  return fb::CreateLightmap(b, add_raw_image(b, RawImage{}), 0, 0, 0.0f, 1, bump);
              })),
              "a lightmap's bump basis needs exactly three images");
    EXPECT_EQ(decode(raw_lightmaps(2, [](FlatBufferBuilder& b, std::size_t i) {
                  return fb::CreateLightmap(b, add_raw_image(b, RawImage{.mips = std::uint8_t(i * 40)}));
              })),
              "an image claims 0 mips");
    // A present but empty bump vector counts as absent.
    auto ok = codecs::decode_lightmaps_section(raw_lightmaps(1, [](FlatBufferBuilder& b, std::size_t) {
        const auto bump = raw_basis(b, 0);
        return fb::CreateLightmap(b, add_raw_image(b, RawImage{}), 0, 0, 0.0f, 0, bump);
    }));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_FALSE((*ok)[0].bump.has_value());
    EXPECT_EQ((*ok)[0].encoding, LightmapEncoding::LinearHdr);
}

TEST(CodecsLightmaps, CountGuardText) {
    // Every element offset takes 4 bytes of the buffer, so a verified vector
    // never claims more than n / 4 entries; the guard stands before the
    // allocation all the same. Its texts for the lists of these codecs:
    EXPECT_EQ(message_of(schema::check_claimed_count("a lightmaps section", 101, 400)),
              "a lightmaps section claims 101 entries in a 400 B section");
    EXPECT_EQ(message_of(schema::check_claimed_count("a lightmap's styles", 100, 400)), "ok");
    // 3000 empty pages sharing one vtable stay within the guard and decode
    // up to the first page's missing colour image.
    const Bytes buf = raw_lightmaps(3000, [](FlatBufferBuilder& b, std::size_t) {
        return fb::CreateLightmap(b);
    });
    EXPECT_LE(3000u * 4, buf.size());
    EXPECT_EQ(message_of(codecs::decode_lightmaps_section(buf)), "a lightmap without its colour image");
}

// --- minimap -----------------------------------------------------------------

Minimap sample_minimap() {
    Minimap m;
    m.bounds = Rect{-100.5f, -64.0f, 300.0f, 512.25f};
    m.image = image(64, 32, ImageEncoding::Jpeg, bytes_from({0xFF, 0xD8}));
    m.overlays = {MinimapOverlay{{0, 3}, image(8, 8, ImageEncoding::Png, bytes_from({1})), 0, 0},
                  MinimapOverlay{{1}, image(4, 2, ImageEncoding::Png, bytes_from({2})), 60, 30}};
    return m;
}

TEST(CodecsMinimap, RoundTripAndStoredForm) {
    Minimap m = sample_minimap();
    m.bounds.hi_z = std::numeric_limits<float>::quiet_NaN();  // carried bit for bit
    m.bounds.lo_x = 1000.0f;                                 // inverted: accepted
    const Bytes bytes = codecs::encode_minimap_section(m);
    EXPECT_EQ(codecs::encode_minimap_section(m), bytes);
    auto back = codecs::decode_minimap_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(std::memcmp(&back->bounds, &m.bounds, sizeof(Rect)), 0);
    EXPECT_EQ(back->image, m.image);
    EXPECT_EQ(back->overlays, m.overlays);

    const auto* root = flatbuffers::GetRoot<fb::Minimap>(bytes.data());
    const auto* o0 = reinterpret_cast<const flatbuffers::Table*>(root->overlays()->Get(0));
    EXPECT_EQ(o0->GetAddressOf(fb::MinimapOverlay::VT_X), nullptr);
    EXPECT_EQ(o0->GetAddressOf(fb::MinimapOverlay::VT_Y), nullptr);

    Minimap plain = sample_minimap();
    plain.overlays.clear();
    const Bytes pb = codecs::encode_minimap_section(plain);
    ASSERT_NE(flatbuffers::GetRoot<fb::Minimap>(pb.data())->overlays(), nullptr);
    auto pback = codecs::decode_minimap_section(pb);
    ASSERT_TRUE(pback);
    EXPECT_EQ(*pback, plain);
}

struct RawOverlay {
    std::optional<std::vector<std::uint32_t>> sites = std::vector<std::uint32_t>{0};
    std::optional<RawImage> mask = RawImage{.width = 4, .height = 4};
    std::uint32_t x = 0, y = 0;
};

Bytes raw_minimap(bool bounds, std::optional<RawImage> plan, const std::vector<RawOverlay>& overlays) {
    FlatBufferBuilder b;
    Offset<fb::Image> image;
    if (plan) image = add_raw_image(b, *plan);
    std::vector<Offset<fb::MinimapOverlay>> t;
    for (const RawOverlay& o : overlays) {
        Offset<flatbuffers::Vector<std::uint32_t>> sites;
        if (o.sites) sites = b.CreateVector(*o.sites);
        Offset<fb::Image> mask;
        if (o.mask) mask = add_raw_image(b, *o.mask);
        t.push_back(fb::CreateMinimapOverlay(b, sites, o.x, o.y, mask));
    }
    const auto vec = b.CreateVector(t);
    const fb::Rect rect(fb::Vec2(0, 0), fb::Vec2(1, 1));
    b.Finish(fb::CreateMinimap(b, bounds ? &rect : nullptr, image, vec));
    return bytes_of(b);
}

TEST(CodecsMinimap, RefusalsInOrder) {
    const RawImage plan{.width = 16, .height = 8};
    auto decode = [](const Bytes& buf) { return message_of(codecs::decode_minimap_section(buf)); };
    struct Case {
        Bytes buffer;
        const char* message;
    };
    const Case cases[] = {
        {raw_minimap(false, std::nullopt, {}), "a minimap without bounds"},
        {raw_minimap(true, std::nullopt, {}), "a minimap without its image"},
        {raw_minimap(true, RawImage{.blob = blob_ref(1, 1)}, {RawOverlay{.sites = {}}}),
         "an image names a blob in a section that carries its bytes"},
        {raw_minimap(true, plan, {RawOverlay{}, RawOverlay{.sites = {}}}), "minimap overlay 1 names no site"},
        {raw_minimap(true, plan, {RawOverlay{.sites = std::vector<std::uint32_t>{}}}),
         "minimap overlay 0 names no site"},
        {raw_minimap(true, plan, {RawOverlay{}, RawOverlay{.mask = {}}}), "minimap overlay 1 without its mask"},
        {raw_minimap(true, plan, {RawOverlay{.mask = RawImage{.encoding = 1}}}), "minimap overlay 0 is not a PNG"},
        {raw_minimap(true, RawImage{.width = 16, .height = 8, .encoding = 1},
                     {RawOverlay{.x = 12, .y = 4}}),
         "ok"},  // ends exactly at the plan's right and bottom edges
        {raw_minimap(true, plan, {RawOverlay{.x = 13, .y = 4}}), "minimap overlay 0 runs past the plan"},
        {raw_minimap(true, plan, {RawOverlay{.x = 12, .y = 5}}), "minimap overlay 0 runs past the plan"},
        {raw_minimap(true, plan,
                     {RawOverlay{.mask = RawImage{.width = 1, .height = 1}, .x = 4294967295u}}),
         "minimap overlay 0 runs past the plan"},
        {raw_minimap(true, RawImage{.width = 16384, .height = 16384},
                     {RawOverlay{.mask = RawImage{.width = 1, .height = 1}, .y = 4294967295u}}),
         "minimap overlay 0 runs past the plan"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.buffer), c.message);
    // Without overlays at all.
    auto bare = codecs::decode_minimap_section(raw_minimap(true, plan, {}));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->overlays.empty());
}

}  // namespace
