// The lighting section codec: profiles with their post-processing values,
// lights, the light grid and sky visibility, probes, punctual lights, fog
// volumes and light styles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "zemt/codecs/lighting.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using codecs::decode_lighting_section;
using codecs::encode_lighting_section;
using codecs_test::Bytes;
using codecs_test::message_of;
using Builder = flatbuffers::FlatBufferBuilder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

Image small_image(std::uint8_t seed) {
    return codecs_test::image(2, 1, ImageEncoding::Rgba8,
                              Bytes(8, static_cast<std::byte>(seed)), 1, 1, ColorSpace::Linear);
}

Lighting rich_lighting() {
    Lighting l;
    LightingProfile day;
    day.name = "day";
    day.lightmap = 0;
    day.sky = 2;
    day.lightmap_scale = {1, 1, 1};
    day.ambient = {0.1f, 0.2f, 0.3f};
    day.sun = Sun{{0, 1, 0}, {1, 0.9f, 0.8f}, 3};
    day.light_scale = 1.5f;
    day.fog_color = {0.5f, 0.5f, 0.5f};
    day.fog_density = 0.01f;
    std::array<Vec3, 9> sh;
    for (int k = 0; k < 9; ++k) sh[static_cast<std::size_t>(k)] = {float(3 * k), float(3 * k + 1), float(3 * k + 2)};
    day.sky_ambient = sh;
    PostProcess post;
    post.tonemap = 3;
    post.exposure_min = 0.0f;
    post.exposure_max = 4.0f;
    post.gamma = 0.0f;
    post.lut = 0;
    post.bleach = {0.1f, 0.2f, 0.3f};
    post.curve_toe_denominator = 7;
    day.post = post;
    day.fog_start = 0.0f;
    day.fog_end = 2048;
    day.fog_mode = FogMode::None;
    day.fog_height_falloff = 0.5f;
    day.sun_units = SunUnits::T5;
    day.sun_shadow_channel = 0;
    day.sun_baked = true;
    day.fog_height_bottom = -10;
    day.fog_height_top = 100;
    day.variants = 0;
    l.profiles.push_back(day);
    l.profiles.push_back(LightingProfile{});
    LightingProfile night = default_lighting_profile();
    night.post = PostProcess{};
    l.profiles.push_back(night);

    l.lights.push_back(Light{{1, 2, 3}, {0, 1, 0}, {1, 1, 1}, 300, 48, 16, 5});
    l.lights.push_back(Light{});

    LightGrid grid;
    grid.origin = {-512, -64, -512};
    grid.step = {64, 128, 64};
    grid.dims = {16, 4, 16};
    grid.ambient = small_image(1);
    grid.directional = small_image(2);
    grid.direction = small_image(3);
    grid.kind = LightGridKind::Sh2;
    grid.faces = std::array<Image, 6>{small_image(4), small_image(5), small_image(6),
                                      small_image(7), small_image(8), small_image(9)};
    grid.sun_visibility = small_image(10);
    grid.encoding = LightmapEncoding::Gamma8;
    grid.gain = 2;
    l.light_grid = grid;
    l.sky_vis = SkyVis{{0, 0, 0}, 32, {8, 8, 8}, small_image(11)};

    l.probes.push_back(Probe{{1, 1, 1}, Aabb{{0, 0, 0}, {2, 2, 2}}, ProbeBox{{-1, -1, -1}, {3, 3, 3}}, 4, -2, 8, 1});
    l.probes.push_back(Probe{{}, {}, ProbeSphere{0}, 0, 0, 0, 0});
    l.probes.push_back(Probe{});

    PunctualLight spot;
    spot.pos = {10, 20, 30};
    spot.color = {1, 0, 0};
    spot.intensity = 200;
    spot.radius = 300;
    spot.shape = SpotLight{{0, -1, 0}, 0.9f, 0.7f};
    spot.baked = true;
    spot.shadow_channel = 0;
    spot.falloff = SourceQuadratic{1, 0.5f, 0.25f, 100, 200};
    spot.variants = 0;
    spot.variants_not = 3;
    l.punctual_lights.push_back(spot);
    PunctualLight point;
    point.falloff = Iw3{512};
    l.punctual_lights.push_back(point);
    l.punctual_lights.push_back(PunctualLight{});

    l.fog_volumes.push_back(FogVolume{Aabb{{0, 0, 0}, {64, 64, 64}}, {0.2f, 0.3f, 0.4f}, 128, 0, 1});
    l.fog_volumes.push_back(FogVolume{});
    l.light_styles = {"m", "mmnmmommommnonmmonqnmmo", ""};
    return l;
}

// A Lighting root with one profile table made by `add` (children first via `children`).
Bytes lighting_with_profile(const std::function<void(Builder&)>& add,
                            const std::function<void(Builder&)>& children = {}) {
    Builder b;
    if (children) children(b);
    const auto start = b.StartTable();
    add(b);
    const auto profile = flatbuffers::Offset<fb::LightingProfile>(b.EndTable(start));
    const auto profiles = b.CreateVector(std::vector{profile});
    b.Finish(fb::CreateLighting(b, profiles));
    const auto* p = reinterpret_cast<const std::byte*>(b.GetBufferPointer());
    return Bytes(p, p + b.GetSize());
}

Bytes finished(Builder& b) { return codecs_test::bytes_of(b); }

// ---------------------------------------------------------------------------
// The section frame

TEST(CodecsLighting, RoundTripKeepsEveryRecordAndPresence) {
    const Lighting l = rich_lighting();
    const Bytes bytes = encode_lighting_section(l);
    auto back = decode_lighting_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, l);
    EXPECT_EQ(encode_lighting_section(*back), bytes);
}

TEST(CodecsLighting, EmptyLightingStoresEmptyVectorsAndNoVolumes) {
    EXPECT_FALSE(lighting_holds_anything(Lighting{}));
    const Bytes bytes = encode_lighting_section(Lighting{});
    const auto* root = flatbuffers::GetRoot<fb::Lighting>(bytes.data());
    for (auto slot : {fb::Lighting::VT_PROFILES, fb::Lighting::VT_LIGHTS, fb::Lighting::VT_PROBES,
                      fb::Lighting::VT_PUNCTUAL_LIGHTS, fb::Lighting::VT_FOG_VOLUMES,
                      fb::Lighting::VT_LIGHT_STYLES}) {
        EXPECT_TRUE(has(root, slot)) << slot;
    }
    EXPECT_FALSE(has(root, fb::Lighting::VT_LIGHT_GRID));
    EXPECT_FALSE(has(root, fb::Lighting::VT_SKY_VIS));
    EXPECT_EQ(root->profiles()->size(), 0u);

    // A root without any field decodes to empty lighting, without a profile.
    Builder b;
    b.Finish(flatbuffers::Offset<fb::Lighting>(b.EndTable(b.StartTable())));
    auto empty = decode_lighting_section(finished(b));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(*empty, Lighting{});
}

TEST(CodecsLighting, ShortBuffersFail) {
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(message_of(decode_lighting_section(Bytes(n))), "Range [0, 4) is out of bounds.\n\n");
    }
}

TEST(CodecsLighting, DamagedBuffersEndInAValueOrAnError) {
    codecs_test::survives_damage(encode_lighting_section(rich_lighting()),
                                 [](std::span<const std::byte> b) { return decode_lighting_section(b); });
}

TEST(CodecsLighting, BoundCoversTheEncodedSize) {
    Lighting big = rich_lighting();
    for (int i = 0; i < 100; ++i) {
        big.profiles.push_back(big.profiles[0]);
        big.probes.push_back(big.probes[0]);
        big.punctual_lights.push_back(big.punctual_lights[0]);
        big.fog_volumes.push_back(big.fog_volumes[0]);
    }
    for (const Lighting& l : {Lighting{}, rich_lighting(), big}) {
        const std::uint64_t size = encode_lighting_section(l).size();
        EXPECT_GE(codecs::lighting_section_bound(l), size);
        EXPECT_LE(codecs::lighting_section_bound(l), size * 4 + 4096);
    }
}

// ---------------------------------------------------------------------------
// Profiles

TEST(CodecsLighting, SkyAmbientHoldsNoneOrTwentySevenFloats) {
    auto with_floats = [](std::size_t n, std::uint8_t fog_mode) {
        flatbuffers::Offset<flatbuffers::Vector<float>> v;
        return lighting_with_profile(
            [&](Builder& b) {
                b.AddOffset(fb::LightingProfile::VT_SKY_AMBIENT, v);
                b.AddElement<std::uint8_t>(fb::LightingProfile::VT_FOG_MODE, fog_mode);
            },
            [&](Builder& b) {
                std::vector<float> f(n);
                for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<float>(i);
                v = b.CreateVector(f);
            });
    };
    auto none = decode_lighting_section(with_floats(0, 0));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->profiles.at(0).sky_ambient);
    auto full = decode_lighting_section(with_floats(27, 0));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->profiles.at(0).sky_ambient->at(8), (Vec3{24, 25, 26}));
    EXPECT_EQ(message_of(decode_lighting_section(with_floats(26, 0))),
              "a profile's sky ambient holds 26 floats, not 27");
    // The sky ambient is judged before the fog mode.
    EXPECT_EQ(message_of(decode_lighting_section(with_floats(28, 9))),
              "a profile's sky ambient holds 28 floats, not 27");
}

TEST(CodecsLighting, FogModeAndSunUnitsReadAtTheirBoundAndRefuseOneAbove) {
    auto profile = [](std::uint8_t fog_mode, std::uint8_t sun_units) {
        return lighting_with_profile([=](Builder& b) {
            b.AddElement<std::uint8_t>(fb::LightingProfile::VT_SUN_UNITS, sun_units);
            b.AddElement<std::uint8_t>(fb::LightingProfile::VT_FOG_MODE, fog_mode);
        });
    };
    auto ok = decode_lighting_section(profile(5, 6));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->profiles[0].fog_mode, FogMode::None);
    EXPECT_EQ(ok->profiles[0].sun_units, SunUnits::T5);
    EXPECT_EQ(message_of(decode_lighting_section(profile(6, 0))), "unknown fog mode 6");
    EXPECT_EQ(message_of(decode_lighting_section(profile(0, 7))), "unknown sun units 7");
    EXPECT_EQ(message_of(decode_lighting_section(profile(6, 7))), "unknown fog mode 6");
}

TEST(CodecsLighting, ProfileScalarsFollowThePresenceAndDefaultRules) {
    Lighting l;
    LightingProfile p;
    p.light_scale = -0.0f;
    p.fog_density = kNaN;
    p.fog_start = 0.0f;
    p.sun_shadow_channel = 0;
    p.variants = 0;
    l.profiles.push_back(p);
    l.profiles.push_back(LightingProfile{});
    const Bytes bytes = encode_lighting_section(l);
    const auto* stored = flatbuffers::GetRoot<fb::Lighting>(bytes.data())->profiles();
    const auto* first = stored->Get(0);
    EXPECT_FALSE(has(first, fb::LightingProfile::VT_LIGHT_SCALE));
    EXPECT_TRUE(has(first, fb::LightingProfile::VT_FOG_DENSITY));
    EXPECT_TRUE(has(first, fb::LightingProfile::VT_NAME));
    for (auto slot : {fb::LightingProfile::VT_FOG_START, fb::LightingProfile::VT_SUN_SHADOW_CHANNEL,
                      fb::LightingProfile::VT_VARIANTS, fb::LightingProfile::VT_LIGHTMAP_SCALE,
                      fb::LightingProfile::VT_AMBIENT, fb::LightingProfile::VT_FOG_COLOR}) {
        EXPECT_TRUE(has(first, slot)) << slot;
    }
    for (auto slot : {fb::LightingProfile::VT_FOG_END, fb::LightingProfile::VT_LIGHTMAP,
                      fb::LightingProfile::VT_SUN, fb::LightingProfile::VT_POST,
                      fb::LightingProfile::VT_SKY_AMBIENT, fb::LightingProfile::VT_FOG_MODE,
                      fb::LightingProfile::VT_SUN_BAKED}) {
        EXPECT_FALSE(has(stored->Get(1), slot)) << slot;
    }
    auto back = decode_lighting_section(bytes);
    ASSERT_TRUE(back);
    const LightingProfile& r = back->profiles[0];
    EXPECT_FALSE(std::signbit(r.light_scale));
    EXPECT_TRUE(std::isnan(r.fog_density));
    EXPECT_EQ(r.fog_start, std::optional<float>(0.0f));
    EXPECT_EQ(r.sun_shadow_channel, std::optional<std::uint8_t>(0));
    EXPECT_EQ(r.variants, std::optional<std::uint32_t>(0));
    EXPECT_FALSE(r.fog_end);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(back->profiles[1], LightingProfile{});
}

TEST(CodecsLighting, SunBakedByteOfTwoReadsTrueAndIsWrittenAsOne) {
    auto back = decode_lighting_section(lighting_with_profile(
        [](Builder& b) { b.AddElement<std::uint8_t>(fb::LightingProfile::VT_SUN_BAKED, 2); }));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->profiles[0].sun_baked);
    const Bytes again = encode_lighting_section(*back);
    const auto* t = reinterpret_cast<const flatbuffers::Table*>(
        flatbuffers::GetRoot<fb::Lighting>(again.data())->profiles()->Get(0));
    EXPECT_EQ(t->GetField<std::uint8_t>(fb::LightingProfile::VT_SUN_BAKED, 0), 1);
}

TEST(CodecsLighting, AnOlderWritersShortProfileTakesDefaults) {
    // The vtable ends at sun_units: fog_height_top and the fields after it are absent.
    auto back = decode_lighting_section(lighting_with_profile([](Builder& b) {
        b.AddElement<std::uint8_t>(fb::LightingProfile::VT_SUN_UNITS, 2);
        b.AddElement<float>(fb::LightingProfile::VT_FOG_START, 5.0f);
    }));
    ASSERT_TRUE(back) << back.error().message();
    const LightingProfile& p = back->profiles.at(0);
    EXPECT_EQ(p.sun_units, SunUnits::Source2);
    EXPECT_EQ(p.fog_start, std::optional<float>(5.0f));
    EXPECT_FALSE(p.fog_height_top);
    EXPECT_FALSE(p.variants);
    EXPECT_FALSE(p.sun_baked);
}

// ---------------------------------------------------------------------------
// Post-processing values

TEST(CodecsLighting, AnEmptyPostTableReadsItsDefaults) {
    const auto bytes = lighting_with_profile(
        [](Builder& b) { b.AddElement<float>(fb::LightingProfile::VT_LIGHT_SCALE, 1.0f); });
    Builder b;
    const auto post = flatbuffers::Offset<fb::PostProcess>(b.EndTable(b.StartTable()));
    const auto profile = fb::CreateLightingProfile(b, 0, flatbuffers::nullopt, flatbuffers::nullopt,
                                                   nullptr, nullptr, nullptr, 0, nullptr, 0, 0, post);
    b.Finish(fb::CreateLighting(b, b.CreateVector(std::vector{profile})));
    auto back = decode_lighting_section(finished(b));
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_TRUE(back->profiles.at(0).post);
    const PostProcess& p = *back->profiles[0].post;
    EXPECT_EQ(p, PostProcess{});
    EXPECT_EQ(p.exposure, 1.0f);
    EXPECT_EQ(p.exposure_rate, 1.0f);
    EXPECT_EQ(p.film_contrast, 1.0f);
    EXPECT_EQ(p.gamma, 2.2f);
    EXPECT_EQ(p.mid_end, 1.0f);
    EXPECT_EQ(p.mid_tint, (Vec3{1, 1, 1}));
    EXPECT_EQ(p.color_temp, (Vec3{1, 1, 1}));
    EXPECT_EQ(p.bleach, (Vec3{0, 0, 0}));
    EXPECT_FALSE(p.exposure_min || p.exposure_max || p.lut);
    auto without_post = decode_lighting_section(bytes);
    ASSERT_TRUE(without_post);
    EXPECT_FALSE(without_post->profiles.at(0).post);
}

TEST(CodecsLighting, DefaultPostValuesStoreOnlyTheSevenVectors) {
    Lighting l;
    LightingProfile with_defaults;
    with_defaults.post = PostProcess{};
    l.profiles = {LightingProfile{}, with_defaults};
    const Bytes bytes = encode_lighting_section(l);
    const auto* profiles = flatbuffers::GetRoot<fb::Lighting>(bytes.data())->profiles();
    EXPECT_FALSE(has(profiles->Get(0), fb::LightingProfile::VT_POST));
    const fb::PostProcess* post = profiles->Get(1)->post();
    ASSERT_NE(post, nullptr);
    std::vector<flatbuffers::voffset_t> stored;
    for (flatbuffers::voffset_t slot = 4; slot <= 76; slot += 2) {
        if (has(post, slot)) stored.push_back(slot);
    }
    EXPECT_EQ(stored, (std::vector<flatbuffers::voffset_t>{fb::PostProcess::VT_LIGHT_TINT,
                                                           fb::PostProcess::VT_DARK_TINT,
                                                           fb::PostProcess::VT_MID_TINT,
                                                           fb::PostProcess::VT_CONTRAST,
                                                           fb::PostProcess::VT_SATURATION,
                                                           fb::PostProcess::VT_COLOR_TEMP,
                                                           fb::PostProcess::VT_BLEACH}));
    auto back = decode_lighting_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->profiles, l.profiles);
}

TEST(CodecsLighting, PostValuesAtAndAwayFromTheirDefaults) {
    Lighting l;
    LightingProfile p;
    PostProcess post;
    post.exposure_min = 0.0f;
    post.lut = 0;
    post.tonemap = 255;
    post.gamma = 0.0f;
    p.post = post;
    LightingProfile q;
    q.post = PostProcess{};
    q.post->gamma = 2.2f;
    l.profiles = {p, q};
    const Bytes bytes = encode_lighting_section(l);
    const auto* profiles = flatbuffers::GetRoot<fb::Lighting>(bytes.data())->profiles();
    const fb::PostProcess* a = profiles->Get(0)->post();
    EXPECT_TRUE(has(a, fb::PostProcess::VT_EXPOSURE_MIN));
    EXPECT_TRUE(has(a, fb::PostProcess::VT_LUT));
    EXPECT_TRUE(has(a, fb::PostProcess::VT_GAMMA));
    EXPECT_FALSE(has(a, fb::PostProcess::VT_EXPOSURE_MAX));
    EXPECT_FALSE(has(profiles->Get(1)->post(), fb::PostProcess::VT_GAMMA));
    auto back = decode_lighting_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->profiles, l.profiles);
    EXPECT_EQ(back->profiles[0].post->tonemap, 255);
    EXPECT_EQ(back->profiles[1].post->gamma, 2.2f);
}

// ---------------------------------------------------------------------------
// Light grid and sky visibility

struct GridFields {
    bool dims = true;
    bool ambient = true;
    bool directional = true;
    bool direction = true;
    std::optional<std::vector<codecs_test::RawImage>> faces;
    std::optional<std::uint8_t> kind;
    std::optional<std::uint8_t> encoding;
    std::optional<float> gain;
};

Bytes grid_buffer(const GridFields& f) {
    Builder b;
    const codecs_test::RawImage good{};
    const auto ambient = codecs_test::add_raw_image(b, good);
    const auto directional = codecs_test::add_raw_image(b, good);
    const auto direction = codecs_test::add_raw_image(b, good);
    flatbuffers::Offset<codecs::ImageVector> faces;
    if (f.faces) {
        std::vector<flatbuffers::Offset<fb::Image>> t;
        for (const auto& r : *f.faces) t.push_back(codecs_test::add_raw_image(b, r));
        faces = b.CreateVector(t);
    }
    const auto start = b.StartTable();
    if (f.gain) b.AddElement<float>(fb::LightGrid::VT_GAIN, *f.gain);
    if (f.faces) b.AddOffset(fb::LightGrid::VT_FACES, faces);
    if (f.direction) b.AddOffset(fb::LightGrid::VT_DIRECTION, direction);
    if (f.directional) b.AddOffset(fb::LightGrid::VT_DIRECTIONAL, directional);
    if (f.ambient) b.AddOffset(fb::LightGrid::VT_AMBIENT, ambient);
    const fb::GridDims dims(2, 2, 2);
    if (f.dims) b.AddStruct(fb::LightGrid::VT_DIMS, &dims);
    if (f.encoding) b.AddElement<std::uint8_t>(fb::LightGrid::VT_ENCODING, *f.encoding);
    if (f.kind) b.AddElement<std::uint8_t>(fb::LightGrid::VT_KIND, *f.kind);
    const auto grid = flatbuffers::Offset<fb::LightGrid>(b.EndTable(start));
    b.Finish(fb::CreateLighting(b, 0, 0, grid));
    return finished(b);
}

TEST(CodecsLighting, LightGridRequiredFieldsAreCheckedInOrder) {
    const std::vector<codecs_test::RawImage> five(5), six(6);
    std::vector<codecs_test::RawImage> five_one_bad(5);
    five_one_bad[3].encoding = 9;
    struct Case {
        GridFields fields;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {GridFields{.dims = false, .ambient = false}, "a light grid without dims"},
        {GridFields{.ambient = false, .faces = five}, "a light grid's faces need exactly six images"},
        {GridFields{.faces = five_one_bad}, "unknown image encoding 9"},
        {GridFields{.ambient = false, .faces = six}, "a light grid without ambient"},
        {GridFields{.directional = false, .direction = false}, "a light grid without directional"},
        {GridFields{.direction = false, .kind = 3}, "a light grid without direction"},
        {GridFields{.kind = 3, .encoding = 2}, "unknown light grid kind 3"},
        {GridFields{.encoding = 2}, "unknown lightmap encoding 2"},
        {GridFields{.kind = 2, .encoding = 1}, "ok"},
        {GridFields{.faces = std::vector<codecs_test::RawImage>{}}, "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(decode_lighting_section(grid_buffer(c.fields))), c.expected);
    }
    auto no_faces = decode_lighting_section(grid_buffer(GridFields{.faces = std::vector<codecs_test::RawImage>{}}));
    ASSERT_TRUE(no_faces);
    EXPECT_FALSE(no_faces->light_grid->faces);
    EXPECT_EQ(no_faces->light_grid->gain, 1.0f);
    EXPECT_EQ(no_faces->light_grid->kind, LightGridKind::AmbientDirectional);
    // Written back: no faces field, no gain, no kind, no encoding.
    const Bytes again = encode_lighting_section(*no_faces);
    const auto* grid = flatbuffers::GetRoot<fb::Lighting>(again.data())->light_grid();
    for (auto slot : {fb::LightGrid::VT_FACES, fb::LightGrid::VT_GAIN, fb::LightGrid::VT_KIND,
                      fb::LightGrid::VT_ENCODING, fb::LightGrid::VT_SUN_VISIBILITY}) {
        EXPECT_FALSE(has(grid, slot)) << slot;
    }
    EXPECT_TRUE(has(grid, fb::LightGrid::VT_ORIGIN));
    EXPECT_TRUE(has(grid, fb::LightGrid::VT_STEP));
}

TEST(CodecsLighting, SkyVisibilityNeedsDimsAndItsImage) {
    auto vis = [](bool dims, bool image, std::optional<float> step) {
        Builder b;
        const auto img = codecs_test::add_raw_image(b, codecs_test::RawImage{});
        const auto start = b.StartTable();
        if (image) b.AddOffset(fb::SkyVis::VT_IMAGE, img);
        const fb::GridDims d(1, 2, 3);
        if (dims) b.AddStruct(fb::SkyVis::VT_DIMS, &d);
        if (step) b.AddElement<float>(fb::SkyVis::VT_STEP, *step);
        const auto v = flatbuffers::Offset<fb::SkyVis>(b.EndTable(start));
        b.Finish(fb::CreateLighting(b, 0, 0, 0, v));
        return finished(b);
    };
    EXPECT_EQ(message_of(decode_lighting_section(vis(false, false, {}))), "sky visibility without dims");
    EXPECT_EQ(message_of(decode_lighting_section(vis(true, false, {}))), "sky visibility without its image");
    auto ok = decode_lighting_section(vis(true, true, -0.0f));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->sky_vis->dims, (GridDims{1, 2, 3}));
    const Bytes again = encode_lighting_section(*ok);
    EXPECT_FALSE(has(flatbuffers::GetRoot<fb::Lighting>(again.data())->sky_vis(), fb::SkyVis::VT_STEP));
    auto back = decode_lighting_section(again);
    ASSERT_TRUE(back);
    EXPECT_FALSE(std::signbit(back->sky_vis->step));
}

TEST(CodecsLighting, ImagesThatNameBlobsAreRefused) {
    codecs_test::RawImage named;
    named.blob = codecs_test::blob_ref(1, 16);
    GridFields f;
    f.faces = std::vector<codecs_test::RawImage>(5);
    f.faces->push_back(named);
    EXPECT_EQ(message_of(decode_lighting_section(grid_buffer(f))),
              "an image names a blob in a section that carries its bytes");
}

TEST(CodecsLighting, LightsAreCopiedBitForBit) {
    Lighting l;
    Light nan_light{{kNaN, 1, 2}, {0, 1, 0}, {kNaN, kNaN, kNaN}, kNaN, -0.0f, 1, 0xffffffffu};
    l.lights = {nan_light};
    auto back = decode_lighting_section(encode_lighting_section(l));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->lights.size(), 1u);
    EXPECT_EQ(std::memcmp(&back->lights[0], &nan_light, sizeof(Light)), 0);
}

// ---------------------------------------------------------------------------
// Probes and punctual lights

TEST(CodecsLighting, UnionVariantsOfProbesAndPunctualLights) {
    auto probe = [](std::uint8_t type) {
        Builder b;
        const auto body = fb::CreateProbeSphere(b, 1);
        const auto p = fb::CreateProbe(b, nullptr, nullptr, static_cast<fb::ProbeShape>(type), body.Union());
        b.Finish(fb::CreateLighting(b, 0, 0, 0, 0, b.CreateVector(std::vector{p})));
        return finished(b);
    };
    EXPECT_EQ(message_of(decode_lighting_section(probe(3))), "unknown probe shape 3");
    auto sphere = decode_lighting_section(probe(2));
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->probes[0].parallax, std::optional<ProbeShape>(ProbeSphere{1}));

    auto light = [](std::optional<std::uint8_t> shape, std::optional<std::uint8_t> falloff) {
        Builder b;
        const auto body = fb::CreateSpotLight(b);
        const auto fbody = fb::CreateIw3Falloff(b, 5);
        const auto start = b.StartTable();
        if (falloff) b.AddOffset(fb::PunctualLight::VT_FALLOFF, fbody.Union());
        if (shape) b.AddOffset(fb::PunctualLight::VT_SHAPE, body.Union());
        if (falloff) b.AddElement<std::uint8_t>(fb::PunctualLight::VT_FALLOFF_TYPE, *falloff);
        if (shape) b.AddElement<std::uint8_t>(fb::PunctualLight::VT_SHAPE_TYPE, *shape);
        const auto l = flatbuffers::Offset<fb::PunctualLight>(b.EndTable(start));
        b.Finish(fb::CreateLighting(b, 0, 0, 0, 0, 0, b.CreateVector(std::vector{l})));
        return finished(b);
    };
    EXPECT_EQ(message_of(decode_lighting_section(light(std::nullopt, std::nullopt))), "unknown light shape 0");
    EXPECT_EQ(message_of(decode_lighting_section(light(0, 3))), "unknown light shape 0");
    EXPECT_EQ(message_of(decode_lighting_section(light(3, 4))), "unknown light shape 3");
    EXPECT_EQ(message_of(decode_lighting_section(light(2, 4))), "unknown light falloff 4");
    auto smooth = decode_lighting_section(light(1, std::nullopt));
    ASSERT_TRUE(smooth) << smooth.error().message();
    EXPECT_EQ(smooth->punctual_lights[0].shape, LightShape{PointLight{}});
    EXPECT_EQ(smooth->punctual_lights[0].falloff, Falloff{Smooth{}});
    auto zero = decode_lighting_section(light(2, 0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->punctual_lights[0].falloff, Falloff{Smooth{}});
    EXPECT_EQ(zero->punctual_lights[0].shape, LightShape{SpotLight{}});
    // A smooth falloff is written as type 1 with an empty table.
    const Bytes again = encode_lighting_section(*smooth);
    const auto* stored = flatbuffers::GetRoot<fb::Lighting>(again.data())->punctual_lights()->Get(0);
    EXPECT_EQ(stored->falloff_type(), fb::Falloff::SmoothFalloff);
    ASSERT_NE(stored->falloff(), nullptr);
    EXPECT_EQ(stored->shape_type(), fb::LightShape::PointLight);
    ASSERT_NE(stored->shape(), nullptr);
}

TEST(CodecsLighting, InconsistentUnionsAreRefusedByTheVerifier) {
    Builder b;
    const auto start = b.StartTable();
    b.AddElement<std::uint8_t>(fb::Probe::VT_PARALLAX_TYPE, 1);
    const auto p = flatbuffers::Offset<fb::Probe>(b.EndTable(start));
    b.Finish(fb::CreateLighting(b, 0, 0, 0, 0, b.CreateVector(std::vector{p})));
    const std::string text = message_of(decode_lighting_section(finished(b)));
    EXPECT_EQ(text.rfind("Exactly one of union discriminant (`parallax_type`) and value (`parallax`) are present.\n"
                         "\twhile verifying vector element 0 at position ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\twhile verifying table field `probes` at position "), std::string::npos);
}

TEST(CodecsLighting, ZeroBodiesAreStoredAsTablesWithoutFields) {
    Lighting l;
    l.probes.push_back(Probe{{}, {}, ProbeSphere{0}, 0, 0, 0, 0});
    PunctualLight spot;
    spot.shape = SpotLight{{0, 0, 1}, 0, 0};
    l.punctual_lights.push_back(spot);
    const Bytes bytes = encode_lighting_section(l);
    const auto* root = flatbuffers::GetRoot<fb::Lighting>(bytes.data());
    const auto* probe = root->probes()->Get(0);
    EXPECT_EQ(probe->parallax_type(), fb::ProbeShape::ProbeSphere);
    EXPECT_FALSE(has(probe->parallax_as_ProbeSphere(), fb::ProbeSphere::VT_RADIUS));
    for (auto slot : {fb::Probe::VT_CUBEMAP, fb::Probe::VT_PRIORITY, fb::Probe::VT_FADE}) {
        EXPECT_FALSE(has(probe, slot));
    }
    const auto* s = root->punctual_lights()->Get(0)->shape_as_SpotLight();
    EXPECT_TRUE(has(s, fb::SpotLight::VT_DIR));
    EXPECT_FALSE(has(s, fb::SpotLight::VT_INNER_COS));
    EXPECT_FALSE(has(s, fb::SpotLight::VT_OUTER_COS));
    auto back = decode_lighting_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, l);
}

}  // namespace
