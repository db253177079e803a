// The Halo 2 sky: reading a sky model's parts from tags the cache writer
// lays out (part types, the triangle limit, shader kinds and their layers,
// packed positions, the notes), and rendering parts into a cube: the face
// and tile rules, the ray test's tolerances, sampling, blending and decoding,
// and three layered domes against a plain render over the per-tile lists of
// every face, on one thread and on all.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <chrono>

#include "platform/cpu_time.hpp"
#include "platform/testing.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/image/sky_sources.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace halo2_sky_test {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::error_of;
using halo2test::Record;
using halo2test::SkySection;
using h2::SkyVec2;
using h2::SkyVec3;

// ---- Reading ----

// Bitmaps of one colour each (2 x 2), templates, and shaders over them.
struct SkyCache {
    halo2test::CacheBuilder c;
    std::int16_t red = 0, green = 0, blue = 0, utility = 0;

    SkyCache() {
        red = bitmap("sky\\bitmaps\\red", 255, 0, 0);
        green = bitmap("sky\\bitmaps\\green", 0, 255, 0);
        blue = bitmap("sky\\bitmaps\\blue", 0, 0, 255);
        utility = bitmap("shaders\\default_bitmaps\\bitmaps\\gray", 128, 128, 128);
    }
    std::int16_t bitmap(const char* name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return static_cast<std::int16_t>(halo2test::add_cache_bitmap(c, name, {2, 2, halo2test::kA8R8G8B8},
                                                                     halo2test::bgra_texels(2, 2, r, g, b, 255)));
    }
    // A shader on a template of the name.
    std::int16_t shader(const std::string& name, const std::string& stem, std::vector<std::int16_t> bitmaps,
                        std::vector<std::array<float, 4>> constants = {}) {
        const auto t = static_cast<std::int16_t>(halo2test::add_template_tag(c, stem));
        return static_cast<std::int16_t>(halo2test::add_shader_tag(
            c, name, {.template_tag = t, .bitmaps = std::move(bitmaps), .constants = std::move(constants)}));
    }
    h2::Halo2Caches caches() const {
        auto map = h2::read_tag_index("sky.map", halo2test::whole_cache(c.body()).file);
        if (!map) throw std::runtime_error(map.error().to_string());
        h2::Halo2Caches out;
        out.map = std::move(*map);
        return out;
    }
};

// A triangle straight above the origin (game axes, Z up) with texture coordinates.
SkySection above(std::uint16_t type = 6, std::uint16_t material = 0) {
    SkySection s;
    s.positions = {{-10, -10, 50}, {10, -10, 50}, {0, 10, 50}};
    s.texcoords = {{0, 0}, {1, 0}, {0, 1}};
    s.indices = {0, 1, 2};
    s.triangle_count = 1;
    s.parts = {{type, material, 0, 3}};
    return s;
}

// The colour of a part's colour layer at its first texel.
std::array<std::uint8_t, 3> colour_of(const h2::SkyLayer& layer) {
    return {(*layer.pixels)[0], (*layer.pixels)[1], (*layer.pixels)[2]};
}

TEST(Halo2Sky, SkyTagRendersIntoACube) {
    SkyCache s;
    const std::int16_t clouds = s.shader("sky\\shaders\\clouds", "shaders\\sky\\two_alpha_clouds", {s.red, s.blue});
    const auto model = static_cast<std::int16_t>(halo2test::add_sky_model(s.c, "sky\\dome", {halo2test::sky_dome(500, 6, 12, 2)}, {clouds}));
    const std::uint32_t sky = halo2test::add_sky_tag(s.c, "sky\\sky", model);
    const std::uint32_t bare = halo2test::add_sky_tag(s.c, "sky\\bare", -1);
    const h2::Halo2Caches caches = s.caches();
    zemt::bake::BakeStats report;
    const auto cube = h2::render_halo2_sky(caches, sky, 64, report);
    ASSERT_TRUE(cube) << error_of(cube);
    EXPECT_EQ(cube->size, 64u);
    EXPECT_EQ(report.sky_shaders, (std::vector<std::string>{"sky/shaders/clouds"}));
    EXPECT_TRUE(report.notes.empty());
    // Straight up the dome is red (the blue mask is opaque); straight down
    // it does not reach.
    const std::size_t centre = 3 * (32 * 64 + 32);
    EXPECT_GT(cube->faces[2][centre], 0.9f);
    EXPECT_EQ(cube->faces[2][centre + 2], 0.0f);
    EXPECT_EQ(cube->faces[3][centre], 0.0f);
    // The stored-cube sky source hands it back halved to a smaller limit.
    zemt::bake::RenderedSkySource source(*cube);
    const auto half = source.load_sky("sky", 32);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size, 32u);
    EXPECT_EQ(source.load_sky("sky", 0)->size, 64u);
    EXPECT_EQ(error_of(zemt::bake::RenderedSkySource(std::nullopt).load_sky("sky", 32)),
              "sky: no sky was rendered for this map");

    EXPECT_EQ(error_of(h2::render_halo2_sky(caches, bare, 64, report)), "the sky tag names no render model");
    EXPECT_EQ(error_of(h2::render_halo2_sky(caches, 9999, 64, report)), "tag 9999 is not in sky");
}

TEST(Halo2Sky, PartTypesMaterialsAndNotes) {
    SkyCache s;
    const std::int16_t plain = s.shader("sky\\shaders\\plain", "shaders\\sky\\sky_plain", {s.red});
    const std::int16_t only_utility = s.shader("sky\\shaders\\gray", "shaders\\sky\\sky_plain", {s.utility});
    SkySection parts = above();
    // Types 0, 1 and 5 never appear; a material of -1 is material 0; one past
    // the materials names no shader; a shader of only utility bitmaps has no
    // colour map.
    parts.parts = {{0, 0, 0, 3}, {1, 0, 0, 3}, {5, 0, 0, 3}, {6, 0xFFFF, 0, 3}, {6, 7, 0, 3}, {6, 1, 0, 3}, {2, 0, 0, 3}};
    SkySection no_stream = above();
    no_stream.texcoords.clear();
    const auto model = halo2test::add_sky_model(s.c, "sky\\model", {parts, no_stream}, {plain, only_utility});
    const h2::Halo2Caches caches = s.caches();
    zemt::bake::BakeStats report;
    const auto read = h2::read_sky_parts(caches, model, report);
    ASSERT_TRUE(read) << error_of(read);
    ASSERT_EQ(read->size(), 3u);  // -1, type 2, and the section without texture coordinates
    for (const h2::SkyPart& p : *read) {
        EXPECT_EQ(colour_of(p.colour), (std::array<std::uint8_t, 3>{255, 0, 0}));
        EXPECT_FALSE(p.additive);
        EXPECT_EQ(p.triangles, (std::vector<std::uint32_t>{0, 1, 2}));
    }
    EXPECT_EQ((*read)[0].positions[0], (SkyVec3{-10, 50, 10}));  // (x, z, -y)
    EXPECT_EQ((*read)[0].texcoords[1], (SkyVec2{1, 0}));
    EXPECT_EQ((*read)[2].texcoords, (std::vector<SkyVec2>(3, SkyVec2{0, 0})));
    EXPECT_EQ(report.notes, (std::vector<std::string>{"a sky part names no shader; left out",
                                                      "sky shader sky/shaders/gray has no readable colour map; left out"}));
    EXPECT_EQ(report.sky_shaders, std::vector<std::string>(3, "sky/shaders/plain"));

    // A section whose streams cannot be read is noted and skipped; with no
    // part left the read fails.
    SkyCache t;
    const std::int16_t tp = t.shader("sky\\shaders\\plain", "shaders\\sky\\sky_plain", {t.red});
    SkySection bad = above();
    bad.positions.pop_back();
    bad.texcoords.pop_back();
    Record section = halo2test::sky_section_record(t.c, bad);
    section.u16(4, 3);  // three vertices, two in the streams
    Record m(104);
    m.block(36, 1, t.c.place_block({section})).block(96, 1, t.c.place_block({Record(32).ref(8, "shad", tp)}));
    const std::uint32_t bad_model = t.c.add_tag("mode", "sky\\bad", m);
    zemt::bake::BakeStats bad_report;
    EXPECT_EQ(error_of(h2::read_sky_parts(t.caches(), bad_model, bad_report)), "the sky model has no drawn part");
    EXPECT_EQ(bad_report.notes, (std::vector<std::string>{"a sky section: stream 0 holds 24 bytes, 3 vertices of 12 need 36"}));
}

TEST(Halo2Sky, PartsHoldTheVerticesTheyUse) {
    SkyCache s;
    const std::int16_t plain = s.shader("sky\\shaders\\plain", "shaders\\sky\\sky_plain", {s.red});
    // 1000 vertices at (i, 0, 100); a plain list of three triangles, the
    // last naming a vertex past them; two parts over it.
    SkySection section;
    for (int i = 0; i < 1000; ++i) {
        section.positions.push_back({static_cast<float>(i), 0, 100});
        section.texcoords.push_back({static_cast<float>(i) / 1000, 0});
    }
    section.indices = {500, 7, 999, 7, 3, 500, 3, 7, 1200};
    section.triangle_count = 3;
    section.parts = {{6, 0, 0, 6}, {6, 0, 3, 6}};
    const auto model = halo2test::add_sky_model(s.c, "sky\\model", {section}, {plain});
    zemt::bake::BakeStats report;
    const auto read = h2::read_sky_parts(s.caches(), model, report);
    ASSERT_TRUE(read) << error_of(read);
    ASSERT_EQ(read->size(), 2u);
    // Numbered in the order first used, each part on its own.
    EXPECT_EQ((*read)[0].triangles, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 0}));
    EXPECT_EQ((*read)[0].positions, (std::vector<SkyVec3>{{500, 100, 0}, {7, 100, 0}, {999, 100, 0}, {3, 100, 0}}));
    EXPECT_EQ((*read)[0].texcoords[2], (SkyVec2{0.999f, 0}));
    EXPECT_EQ((*read)[1].triangles, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 0xFFFFFFFF}));
    EXPECT_EQ((*read)[1].positions, (std::vector<SkyVec3>{{7, 100, 0}, {3, 100, 0}, {500, 100, 0}}));
    EXPECT_EQ((*read)[1].texcoords.size(), 3u);
}

// Three vertices and a strip of n + 2 indices: n triangles.
SkySection strip_of(std::uint32_t n, std::vector<halo2test::SkySectionPart> parts) {
    SkySection s = above();
    s.indices.clear();
    for (std::uint32_t i = 0; i < n + 2; ++i) s.indices.push_back(static_cast<std::uint16_t>(i % 3));
    s.triangle_count = 0;  // a strip
    s.parts = std::move(parts);
    return s;
}

TEST(Halo2Sky, TriangleLimit) {
    const auto read = [](std::vector<halo2test::SkySectionPart> parts, std::uint32_t n, zemt::bake::BakeStats& report) {
        SkyCache s;
        const std::int16_t plain = s.shader("sky\\shaders\\plain", "shaders\\sky\\sky_plain", {s.red});
        const auto model = halo2test::add_sky_model(s.c, "sky\\model", {strip_of(n, std::move(parts))}, {plain});
        return h2::read_sky_parts(s.caches(), model, report);
    };
    const std::string over = "the sky model is over 60000 triangles; the rest is left out";
    {
        zemt::bake::BakeStats report;
        const auto parts = read({{6, 0, 0, 60003}}, 60001, report);
        ASSERT_TRUE(parts) << error_of(parts);
        EXPECT_TRUE(parts->empty());
        EXPECT_EQ(report.notes, std::vector<std::string>{over});
        EXPECT_EQ(error_of(h2::render_sky_cube(*parts, 8)), "the sky model holds no drawn geometry");
    }
    {
        zemt::bake::BakeStats report;
        const auto parts = read({{6, 0, 0, 60002}}, 60000, report);
        ASSERT_TRUE(parts) << error_of(parts);
        ASSERT_EQ(parts->size(), 1u);
        EXPECT_EQ((*parts)[0].triangles.size(), 3u * 60000);
        EXPECT_TRUE(report.notes.empty());
    }
    {
        // A part left out for its shader still counts; types 0, 1 and 5 do not.
        zemt::bake::BakeStats report;
        const auto parts = read({{0, 0, 0, 60002}, {6, 9, 0, 60001}, {6, 0, 0, 3}, {5, 0, 0, 60002}, {6, 0, 0, 3}},
                                60000, report);
        ASSERT_TRUE(parts) << error_of(parts);
        EXPECT_EQ(parts->size(), 1u);
        EXPECT_EQ(report.notes, (std::vector<std::string>{"a sky part names no shader; left out", over}));
    }
}

TEST(Halo2Sky, ShaderKindsChooseTheLayers) {
    SkyCache s;
    struct Case {
        std::int16_t shader;
        std::array<std::uint8_t, 3> colour;
        std::optional<std::array<std::uint8_t, 3>> detail, mask;
        SkyVec2 colour_scale, detail_scale;
        SkyVec3 tint;
        bool additive;
    };
    const SkyVec2 one{1, 1};
    const SkyVec3 white{1, 1, 1};
    const std::array<std::uint8_t, 3> r{255, 0, 0}, g{0, 255, 0}, b{0, 0, 255};
    const std::vector<Case> cases = {
        // Two_Plus_Two in mixed case behind backslashes, and with "add" too:
        // bitmaps A and B give B as colour and A as mask; A alone is the colour.
        {s.shader("s\\a", "Shaders\\Sky\\Two_Plus_Two", {s.red, s.green}), g, {}, r, one, one, white, true},
        {s.shader("s\\b", "shaders\\sky\\two_plus_two_add", {s.red}), r, {}, {}, one, one, white, true},
        // Clouds: colour, mask, and the cloud scale (0.5, 1) from (0.5, 1).
        {s.shader("s\\c", "shaders\\sky\\two_alpha_clouds", {s.utility, s.blue, s.red}, {{0.5f, 1, 0, 0}}), b, {}, r,
         {0.5f, 1}, one, white, false},
        // Its split form: (2, 0), (0, 3).
        {s.shader("s\\d", "shaders\\sky\\two_alpha_clouds", {s.blue}, {{2, 0, 0, 0}, {0, 3, 0, 0}}), b, {}, {}, {2, 3},
         one, white, false},
        // Detail: the scale (2, 3) from (2, 0), (0, 3); (0.5, 1) alone gives (1, 1).
        {s.shader("s\\e", "shaders\\sky\\add_illum_detail", {s.red, s.green},
                  {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.25f, 1, 0}}),
         r, g, {}, one, {2, 3}, {0.5f, 0.25f, 1}, true},
        {s.shader("s\\f", "shaders\\sky\\add_illum_detail", {s.red, s.green},
                  {{0.5f, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0, 1, 0}}),
         r, g, {}, one, one, white, true},
        // "add": the base when usable (a utility bitmap is not), else bitmap 0.
        {s.shader("s\\g", "shaders\\sky\\sky_add", {s.utility, s.green}), g, {}, {}, one, one, white, true},
        {s.shader("s\\h", "shaders\\sky\\plain", {s.blue, s.red}), b, {}, {}, one, one, white, false},
    };
    std::vector<halo2test::SkySectionPart> parts;
    std::vector<std::int16_t> shaders;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        parts.push_back({6, static_cast<std::uint16_t>(i), 0, 3});
        shaders.push_back(cases[i].shader);
    }
    SkySection section = above();
    section.parts = parts;
    const auto model = halo2test::add_sky_model(s.c, "sky\\model", {section}, shaders);
    zemt::bake::BakeStats report;
    const auto read = h2::read_sky_parts(s.caches(), model, report);
    ASSERT_TRUE(read) << error_of(read);
    ASSERT_EQ(read->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const h2::SkyPart& p = (*read)[i];
        const Case& c = cases[i];
        EXPECT_EQ(colour_of(p.colour), c.colour) << i;
        EXPECT_EQ(p.colour.scale, c.colour_scale) << i;
        EXPECT_EQ(p.detail.has_value(), c.detail.has_value()) << i;
        if (p.detail && c.detail) {
            EXPECT_EQ(colour_of(*p.detail), *c.detail) << i;
            EXPECT_EQ(p.detail->scale, c.detail_scale) << i;
        }
        EXPECT_EQ(p.mask.has_value(), c.mask.has_value()) << i;
        if (p.mask && c.mask) {
            EXPECT_EQ(colour_of(*p.mask), *c.mask) << i;
            EXPECT_EQ(p.mask->scale, one) << i;
        }
        EXPECT_EQ(p.tint, c.tint) << i;
        EXPECT_EQ(p.additive, c.additive) << i;
    }
    // A bitmap the layers share is held once.
    EXPECT_EQ((*read)[0].mask->pixels, (*read)[1].colour.pixels);
}

TEST(Halo2Sky, PackedPositionsAndTexcoords) {
    SkyCache s;
    const std::int16_t plain = s.shader("sky\\shaders\\plain", "shaders\\sky\\sky_plain", {s.red});
    SkySection packed = above();
    packed.positions = {{-1, 1, 0}, {1, -1, 1}, {0, 0, -1}};
    packed.texcoords = {{-1, 1}, {1, -1}, {0, 0}};
    packed.compression_flags = 3;
    SkySection loose = packed;
    loose.compression_flags = 0;
    // x in [10, 20], y in [-4, 4], z in [100, 200]; u in [0, 2], v in [1, 3].
    const auto model = halo2test::add_sky_model(s.c, "sky\\model", {packed, loose}, {plain},
                                                {10, 20, -4, 4, 100, 200, 0, 2, 1, 3});
    zemt::bake::BakeStats report;
    const auto read = h2::read_sky_parts(s.caches(), model, report);
    ASSERT_TRUE(read) << error_of(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].positions,
              (std::vector<SkyVec3>{{10, 150, -4}, {20, 200, 4}, {15, 100, 0}}));
    EXPECT_EQ((*read)[0].texcoords, (std::vector<SkyVec2>{{0, 3}, {2, 1}, {1, 2}}));
    EXPECT_EQ((*read)[1].positions, (std::vector<SkyVec3>{{-1, 0, -1}, {1, 1, 1}, {0, -1, 0}}));
}

// ---- Rendering ----

std::shared_ptr<const std::vector<std::uint8_t>> texels(std::vector<std::uint8_t> rgba) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
}
h2::SkyLayer solid(float r, float g, float b, float a) {
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {texels({byte(r), byte(g), byte(b), byte(a)}), 1, 1, {1, 1}};
}

// A part of the given triangles over the points (level axes), every texture coordinate (0, 0).
h2::SkyPart part_of(std::vector<SkyVec3> points, std::vector<std::uint32_t> triangles, h2::SkyLayer colour,
                    bool additive = false) {
    h2::SkyPart p;
    p.texcoords.assign(points.size(), SkyVec2{0, 0});
    p.positions = std::move(points);
    p.triangles = std::move(triangles);
    p.colour = std::move(colour);
    p.additive = additive;
    return p;
}

platform::Result<zemt::bake::CubeFaces> render(const std::vector<h2::SkyPart>& parts, std::uint32_t size) {
    return h2::render_sky_cube(parts, size);
}

// A large square at height 10 above the origin, seen by the whole +Y face.
h2::SkyPart ceiling(h2::SkyLayer colour, bool additive = false) {
    return part_of({{-100, 10, -100}, {100, 10, -100}, {100, 10, 100}, {-100, 10, 100}}, {0, 1, 2, 0, 2, 3},
                   std::move(colour), additive);
}

TEST(Halo2Sky, FaceTileAndRayRules) {
    // The face coordinates of a point in front of each face.
    struct FaceCase {
        std::uint32_t face;
        SkyVec3 p;
        bool front;
        float s, t;
    };
    const FaceCase faces[] = {
        {0, {2, 1, -1}, true, 0.5f, -0.5f}, {1, {-2, 1, -1}, true, -0.5f, -0.5f}, {2, {1, 2, -1}, true, 0.5f, -0.5f},
        {3, {1, -2, -1}, true, 0.5f, 0.5f}, {4, {1, 1, 2}, true, 0.5f, -0.5f},   {5, {1, 1, -2}, true, -0.5f, -0.5f},
        {0, {0.04f, 1, 0}, false, 0, 0},    {2, {0, 0, 0}, false, 0, 0},
    };
    for (const FaceCase& c : faces) {
        const h2::SkyFacePoint p = h2::sky_face_point(c.face, c.p);
        EXPECT_EQ(p.in_front, c.front) << c.face;
        // A point in front projects back along its face's ray.
        if (c.front) {
            EXPECT_EQ(p.s, c.s) << c.face;
            EXPECT_EQ(p.t, c.t) << c.face;
            const h2::SkyVec3 d = zemt::bake::cube_face_direction(c.face, p.s, p.t);
            const float k = c.p[0] / d[0];
            EXPECT_NEAR(d[1] * k, c.p[1], 1e-5f) << c.face;
            EXPECT_NEAR(d[2] * k, c.p[2], 1e-5f) << c.face;
        }
    }
    struct TileCase {
        float x;
        std::uint32_t tile;
    };
    for (const TileCase& c : {TileCase{-1, 0}, {-5, 0}, {-0.9375f, 1}, {0, 16}, {0.99f, 31}, {1, 31}, {7, 31},
                              {std::nanf(""), 0}})
        EXPECT_EQ(h2::sky_tile(c.x), c.tile) << c.x;
    EXPECT_EQ(h2::sky_tile_number(-1, 1), 31u * 32);
    const h2::SkyTexelRay ray = h2::sky_texel_ray(2, 4, 3, 0);
    EXPECT_EQ(ray.s, 0.75f);
    EXPECT_EQ(ray.t, -0.75f);
    EXPECT_NEAR(ray.direction[1], 1 / std::sqrt(2.125f), 1e-6f);

    // A ray on a triangle's edge still hits; through its plane's origin it never does.
    const SkyVec3 up{0, 1, 0};
    const auto edge = h2::sky_ray_triangle(up, {0, 5, 0}, {1, 5, 0}, {0, 5, 1});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->distance, 5.0f);
    EXPECT_EQ(edge->u, 0.0f);
    EXPECT_EQ(edge->v, 0.0f);
    EXPECT_TRUE(h2::sky_ray_triangle(up, {-0.5f, 5, 0}, {0.5f, 5, 0}, {-0.5f, 5, 1}));  // on the edge pa-pb
    EXPECT_FALSE(h2::sky_ray_triangle(up, {-1, 5, 0.01f}, {1, 5, 0.01f}, {0, 5, 1}));
    EXPECT_FALSE(h2::sky_ray_triangle(up, {-1, -1, 0}, {1, 1, 0}, {0, 0, 1}));  // its plane holds the origin
    EXPECT_FALSE(h2::sky_ray_triangle(up, {-1, -5, -1}, {1, -5, -1}, {0, -5, 1}));  // behind
}

TEST(Halo2Sky, SamplingWrapsAndInterpolates) {
    // Four texels in a row: red 0, 85, 170, 255.
    const h2::SkyLayer row{texels({0, 0, 0, 255, 85, 0, 0, 255, 170, 0, 0, 255, 255, 0, 0, 255}), 4, 1, {1, 1}};
    const auto red = [&](float u) { return h2::sample_sky_layer(row, u, 0.5f)[0]; };
    EXPECT_EQ(red(1.25f), red(0.25f));
    EXPECT_EQ(red(-0.25f), red(0.75f));
    // f = 0: px = -0.5, the columns 3 and 0 with weight 0.5.
    EXPECT_EQ(red(0.0f), 0.5f);
    EXPECT_EQ(red(0.125f), 0.0f);  // the centre of texel 0
    EXPECT_NEAR(red(0.25f), 0.5f * (1 / 3.0f), 1e-6f);
    // The scale multiplies the coordinate first.
    const h2::SkyLayer scaled{row.pixels, 4, 1, {2, 1}};
    EXPECT_EQ(h2::sample_sky_layer(scaled, 0.0625f, 0)[0], red(0.125f));
    // A layer without its texels is transparent black.
    EXPECT_EQ(h2::sample_sky_layer({texels({1, 2, 3}), 1, 1, {1, 1}}, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(h2::sample_sky_layer({nullptr, 0, 0, {1, 1}}, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));

    // Detail 0.5 leaves the colour, 1.0 doubles it up to 1; the mask multiplies the alpha.
    h2::SkyPart p = ceiling(solid(0.4f, 0.6f, 0.2f, 1));
    p.detail = solid(128 / 255.0f, 1, 1, 0);
    p.mask = solid(0, 0, 0, 0.2f);
    p.tint = {1, 1, 0.5f};
    const h2::SkySample s = h2::shade_sky_part(p, {0, 0});
    EXPECT_NEAR(s.colour[0], 2 * 0.4f * (128 / 255.0f), 1e-6f);
    EXPECT_EQ(s.colour[1], 1.0f);
    EXPECT_NEAR(s.colour[2], 2 * 0.1f, 1e-6f);
    EXPECT_NEAR(s.alpha, 0.2f, 1e-6f);
}

TEST(Halo2Sky, BlendsAndDecoding) {
    const h2::SkyLayer half = solid(1, 1, 1, 128 / 255.0f);
    const float a = 128 / 255.0f;
    const auto up_value = [](const std::vector<h2::SkyPart>& parts) {
        const auto cube = h2::render_sky_cube(parts, 2);
        EXPECT_TRUE(cube) << error_of(cube);
        return cube ? cube->faces[2][0] : -1.0f;
    };
    // 0.5 alpha over nothing: about 0.214, blended or added.
    const float once = h2::sky_srgb_to_linear(a);
    EXPECT_NEAR(h2::sky_srgb_to_linear(0.5f), 0.214f, 1e-4f);
    EXPECT_EQ(up_value({ceiling(half)}), once);
    EXPECT_EQ(up_value({ceiling(half, true)}), once);
    EXPECT_EQ(up_value({ceiling(half), ceiling(half)}), h2::sky_srgb_to_linear(a + (1 - a) * a));
    EXPECT_EQ(up_value({ceiling(half, true), ceiling(half, true)}), 1.0f);
    zemt::bake::halo2::SkyVec3 acc{0.5f, 0.5f, 0.5f};
    h2::blend_sky_sample(acc, {{1, 1, 1}, 0.5f}, false);
    EXPECT_EQ(acc[0], 0.75f);
    h2::blend_sky_sample(acc, {{1, 1, 1}, 0.5f}, true);
    EXPECT_EQ(acc[0], 1.0f);
    EXPECT_EQ(h2::sky_srgb_to_linear(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(h2::sky_srgb_to_linear(-3), 0.0f);
    EXPECT_EQ(h2::sky_srgb_to_linear(7), 1.0f);
    EXPECT_EQ(h2::sky_srgb_to_linear(std::nanf("")), 0.0f);
}

TEST(Halo2Sky, WhatTheRaysSee) {
    // A small triangle straight above: only texels of +Y inside it.
    const auto cube = render({part_of({{-1, 10, -1}, {1, 10, -1}, {0, 10, 1}}, {0, 1, 2}, solid(1, 1, 1, 1))}, 32);
    ASSERT_TRUE(cube) << error_of(cube);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < 32; ++r)
            for (std::uint32_t c = 0; c < 32; ++c) {
                const float s = 2 * (c + 0.5f) / 32 - 1, t = 2 * (r + 0.5f) / 32 - 1;
                // Inside the projection (x, z) / 10 of the triangle, well clear of its edges.
                const bool inside = f == 2 && t > -0.09f && t < 0.09f && std::fabs(s) < (0.1f - (t + 0.1f) / 2) * 0.9f;
                const float v = cube->faces[f][3 * (r * 32 + c)];
                if (inside) {
                    EXPECT_EQ(v, 1.0f) << f << " " << r << " " << c;
                }
                if (f != 2) {
                    EXPECT_EQ(v, 0.0f) << f << " " << r << " " << c;
                }
            }
    // Alpha 0 wherever it is hit still renders, black.
    const auto clear = render({ceiling(solid(1, 1, 1, 0))}, 4);
    ASSERT_TRUE(clear) << error_of(clear);
    for (const auto& face : clear->faces)
        for (float v : face) EXPECT_EQ(v, 0.0f);
    // A triangle whose plane holds the origin, and one whose indices pass
    // its points, cover nothing.
    EXPECT_EQ(error_of(render({part_of({{-1, -1, 5}, {1, 1, 5}, {0, 0, 9}}, {0, 1, 2}, solid(1, 1, 1, 1)),
                                            part_of({{-1, 10, -1}, {1, 10, -1}}, {0, 1, 2}, solid(1, 1, 1, 1))},
                                           8)),
              "the sky model covers no direction from the level's centre");
    EXPECT_EQ(error_of(render({}, 8)), "the sky model holds no drawn geometry");
}

TEST(Halo2Sky, TrianglesOutsideAFaceAreNotListedThere) {
    // In front of +X but projected to s > 1: in no tile of face 0; +Z sees it.
    const h2::SkyPart p = part_of({{1, 0, -3}, {1, 0.5f, -4}, {1, -0.5f, -4}}, {0, 1, 2}, solid(1, 1, 1, 1));
    const h2::SkyBins bins = h2::bin_sky_parts(std::span<const h2::SkyPart>(&p, 1));
    for (std::uint32_t tile = 0; tile < h2::kSkyTilesPerFace; ++tile) EXPECT_TRUE(bins.listed(0, 0, tile).empty());
    EXPECT_EQ(bins.listed(0, 5, h2::sky_tile_number(-0.3f, 0)), (std::vector<std::uint32_t>{0}));
    // A triangle behind every face's plane but the one it crosses stays out of
    // them; one that crosses +Y's plane is in all of +Y's tiles.
    const h2::SkyPart q = part_of({{5, -1, 0}, {5, 1, 0}, {6, 0, 1}}, {0, 1, 2}, solid(1, 1, 1, 1));
    const h2::SkyBins qb = h2::bin_sky_parts(std::span<const h2::SkyPart>(&q, 1));
    EXPECT_EQ(qb.listed(0, 1, 0), std::vector<std::uint32_t>{});   // -X: every point well behind
    EXPECT_EQ(qb.listed(0, 2, 0), std::vector<std::uint32_t>{0});  // +Y: crosses, all tiles
    EXPECT_EQ(qb.listed(0, 2, 1023), std::vector<std::uint32_t>{0});
    // +X sees it whole, over 4 x 8 tiles (held once for each of the 8 rows);
    // it crosses the planes of +Y, -Y, +Z and -Z, and is held once in each.
    EXPECT_EQ(qb.entries(), 8u + 4);
    for (std::uint32_t t = 0; t < 1024; ++t) {
        const bool inside = t / 32 >= 12 && t / 32 <= 19 && t % 32 >= 13 && t % 32 <= 16;
        EXPECT_EQ(qb.listed(0, 0, t), inside ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}) << t;
    }
}

// ---- Three layered domes against a plain render ----

// A dome in level axes: the writer's game-axis dome turned to (x, z, -y).
void dome_vertices(float r, std::uint16_t rings, std::uint16_t segments, std::uint16_t below, h2::SkyPart& part) {
    const SkySection s = halo2test::sky_dome(r, rings, segments, below);
    for (const auto& p : s.positions) part.positions.push_back({p[0], p[2], -p[1]});
    for (const auto& t : s.texcoords) part.texcoords.push_back({t[0], t[1]});
    part.triangles.assign(s.indices.begin(), s.indices.end());
}

// A w x h layer of a pattern.
h2::SkyLayer pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed, SkyVec2 scale) {
    std::vector<std::uint8_t> px(4 * w * h);
    std::uint32_t x = seed;
    for (std::uint8_t& b : px) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return {texels(std::move(px)), w, h, scale};
}

std::vector<h2::SkyPart> three_domes(std::uint16_t rings, std::uint16_t segments) {
    std::vector<h2::SkyPart> parts(3);
    dome_vertices(300, rings, segments, static_cast<std::uint16_t>(rings / 2), parts[0]);  // clouds over the horizon
    parts[0].colour = pattern(16, 8, 1, {2, 1});
    parts[0].mask = pattern(8, 8, 2, {1, 1});
    dome_vertices(250, rings, segments, 0, parts[1]);  // additive
    parts[1].colour = pattern(8, 16, 3, {1, 1});
    parts[1].tint = {0.5f, 0.25f, 1};
    parts[1].additive = true;
    parts[1].detail = pattern(4, 4, 4, {3, 2});
    dome_vertices(200, rings, static_cast<std::uint16_t>(segments / 2), static_cast<std::uint16_t>(rings / 12), parts[2]);
    parts[2].colour = pattern(32, 4, 5, {1, 1});  // two plus two, with a mask
    parts[2].mask = pattern(4, 32, 6, {1, 1});
    parts[2].additive = true;
    // An index past the positions: never binned or hit.
    parts[2].triangles.insert(parts[2].triangles.end(), {0, 1, 999999});
    return parts;
}

// The per-tile lists as the rule states them: 1024 a face, a triangle that
// reaches behind a face's plane put into every list of that face.
using TileLists = std::vector<std::array<std::vector<std::vector<std::uint32_t>>, 6>>;
TileLists plain_bins(const std::vector<h2::SkyPart>& parts) {
    TileLists out(parts.size());
    for (std::size_t pi = 0; pi < parts.size(); ++pi) {
        const auto& pos = parts[pi].positions;
        for (std::uint32_t f = 0; f < 6; ++f) {
            out[pi][f].resize(1024);
            const SkyVec3 axis = zemt::bake::cube_face_direction(f, 0, 0);
            for (std::uint32_t k = 0; k < parts[pi].triangles.size() / 3; ++k) {
                const std::uint32_t* i = &parts[pi].triangles[3 * k];
                if (i[0] >= pos.size() || i[1] >= pos.size() || i[2] >= pos.size()) continue;
                h2::SkyFacePoint fp[3];
                bool front = true;
                for (int j = 0; j < 3; ++j) front &= (fp[j] = h2::sky_face_point(f, pos[i[j]])).in_front;
                if (front) {
                    const float s0 = std::min({fp[0].s, fp[1].s, fp[2].s}), s1 = std::max({fp[0].s, fp[1].s, fp[2].s});
                    const float t0 = std::min({fp[0].t, fp[1].t, fp[2].t}), t1 = std::max({fp[0].t, fp[1].t, fp[2].t});
                    if (s0 > 1 || t0 > 1 || s1 < -1 || t1 < -1) continue;
                    for (std::uint32_t t = h2::sky_tile(t0); t <= h2::sky_tile(t1); ++t)
                        for (std::uint32_t s = h2::sky_tile(s0); s <= h2::sky_tile(s1); ++s) out[pi][f][t * 32 + s].push_back(k);
                    continue;
                }
                bool behind = true;
                for (int j = 0; j < 3; ++j) {
                    const SkyVec3& p = pos[i[j]];
                    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                    const float along = len > 0 && std::isfinite(len) ? (p[0] / len) * axis[0] + (p[1] / len) * axis[1] + (p[2] / len) * axis[2] : 0;
                    behind = behind && along <= -0.2f;
                }
                if (!behind)
                    for (auto& list : out[pi][f]) list.push_back(k);
            }
        }
    }
    return out;
}

std::array<std::vector<float>, 6> plain_render(const std::vector<h2::SkyPart>& parts, const TileLists& bins,
                                               std::uint32_t size) {
    std::array<std::vector<float>, 6> faces;
    for (std::uint32_t f = 0; f < 6; ++f) {
        faces[f].assign(std::size_t{size} * size * 3, 0.0f);
        for (std::uint32_t r = 0; r < size; ++r)
            for (std::uint32_t c = 0; c < size; ++c) {
                const h2::SkyTexelRay ray = h2::sky_texel_ray(f, size, c, r);
                SkyVec3 acc{0, 0, 0};
                bool hit = false;
                for (std::size_t pi = 0; pi < parts.size(); ++pi) {
                    const auto& pos = parts[pi].positions;
                    const auto& uvs = parts[pi].texcoords;
                    std::optional<h2::SkyHit> held;
                    std::uint32_t held_k = 0;
                    for (std::uint32_t k : bins[pi][f][h2::sky_tile_number(ray.s, ray.t)]) {
                        const std::uint32_t* i = &parts[pi].triangles[3 * k];
                        const auto h = h2::sky_ray_triangle(ray.direction, pos[i[0]], pos[i[1]], pos[i[2]]);
                        if (!h || (held && !(h->distance < held->distance))) continue;
                        if (i[0] >= uvs.size() || i[1] >= uvs.size() || i[2] >= uvs.size()) continue;
                        held = h, held_k = k;
                    }
                    if (!held) continue;
                    const std::uint32_t* i = &parts[pi].triangles[3 * held_k];
                    const float w = 1 - held->u - held->v;
                    const SkyVec2 uv{uvs[i[0]][0] * w + uvs[i[1]][0] * held->u + uvs[i[2]][0] * held->v,
                                     uvs[i[0]][1] * w + uvs[i[1]][1] * held->u + uvs[i[2]][1] * held->v};
                    h2::blend_sky_sample(acc, h2::shade_sky_part(parts[pi], uv), parts[pi].additive);
                    hit = true;
                }
                if (hit)
                    for (int ch = 0; ch < 3; ++ch) faces[f][3 * (r * size + c) + ch] = h2::sky_srgb_to_linear(acc[ch]);
            }
    }
    return faces;
}

TEST(Halo2Sky, LayeredDomesMatchAPlainRender) {
    const std::vector<h2::SkyPart> parts = three_domes(12, 24);
    const TileLists lists = plain_bins(parts);
    const h2::SkyBins bins = h2::bin_sky_parts(parts);
    std::uint64_t plain_entries = 0;
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t t = 0; t < 1024; ++t) {
                plain_entries += lists[p][f][t].size();
                ASSERT_EQ(bins.listed(p, f, t), lists[p][f][t]) << p << " " << f << " " << t;
            }
    EXPECT_LT(bins.entries() * 20, plain_entries);  // the every-tile triangles held once

    const auto want = plain_render(parts, lists, 64);
    std::optional<zemt::bake::CubeFaces> one;
    platform::pool::with_threads(1, [&] {
        auto r = h2::render_sky_cube(parts, 64);
        ASSERT_TRUE(r) << error_of(r);
        one = std::move(*r);
    });
    const auto all = h2::render_sky_cube(parts, 64);
    ASSERT_TRUE(all) << error_of(all);
    ASSERT_TRUE(one);
    for (std::uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(all->faces[f], want[f]) << "face " << f;
        EXPECT_EQ(one->faces[f], want[f]) << "face " << f;
    }
    // Every face sees something of the domes but -Y's middle.
    for (std::uint32_t f = 0; f < 6; ++f)
        EXPECT_TRUE(std::any_of(want[f].begin(), want[f].end(), [](float v) { return v > 0; })) << f;
    EXPECT_EQ(want[3][3 * (32 * 64 + 32)], 0.0f);
}

TEST(Halo2Sky, BinsOfALargeSkyStaySmall) {
    // Three domes of some 60,000 triangles together: the bins hold fewer
    // numbers than the parts hold indices and vertex values, where lists of
    // 1024 a face would hold millions.
    const std::vector<h2::SkyPart> parts = three_domes(84, 120);
    std::uint64_t triangles = 0, own = 0;
    for (const h2::SkyPart& p : parts) {
        triangles += p.triangles.size() / 3;
        own += p.triangles.size() + 5 * p.positions.size();
    }
    EXPECT_GT(triangles, 60000u);
    const h2::SkyBins bins = h2::bin_sky_parts(parts);
    EXPECT_LT(bins.entries(), own);

    // 20,000 triangles above the origin, each seen by +Y over 32 x 30 tiles
    // (rows 1 to 30): held once a row there, not once a tile; they cross the
    // planes of the four side faces (held once each) and lie behind -Y's.
    std::vector<SkyVec3> points;
    std::vector<std::uint32_t> tris;
    for (std::uint32_t k = 0; k < 20000; ++k) {
        const float y = 10 + 0.001f * static_cast<float>(k);
        points.insert(points.end(), {{-0.95f * y, y, -0.93f * y}, {0.95f * y, y, -0.93f * y}, {0, y, 0.93f * y}});
        tris.insert(tris.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    const h2::SkyPart wide = part_of(std::move(points), std::move(tris), solid(1, 1, 1, 1));
    const h2::SkyBins wide_bins = h2::bin_sky_parts(std::span<const h2::SkyPart>(&wide, 1));
    EXPECT_EQ(wide_bins.entries(), 20000u * (30 + 4));
    EXPECT_EQ(wide_bins.listed(0, 2, 5 * 32 + 31).size(), 20000u);
    EXPECT_EQ(wide_bins.listed(0, 2, 31 * 32 + 7).size(), 0u);
}

// A sky model's render costs its texels times the triangles their tiles list:
// 40,000 triangles over one another above the origin, listed by every tile of
// every face, would take 40,000 tests a texel (63 billion at 512 texels a
// side: some 3 minutes on 13 threads, 64 times the 2.5 s of a draw at 64).
// They are drawn at 64, the largest size within the
// limit, with a note; 60,000 are too many even at 64, and the sky is left out
// with the reason. Three domes like a real sky keep the size asked for. Under
// the sanitizers the 40,000 are sized, not drawn (the draw alone takes minutes
// there).
TEST(Halo2Sky, LayeredModelsAreDrawnSmaller) {
    const std::vector<h2::SkyPart> domes = three_domes(12, 24);
    const h2::SkyBins bins = h2::bin_sky_parts(domes);
    std::uint64_t listed = 0;
    for (std::size_t p = 0; p < domes.size(); ++p)
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t t = 0; t < 1024; ++t) {
                ASSERT_EQ(bins.listed_count(p, f, t), bins.listed(p, f, t).size()) << p << " " << f << " " << t;
                listed += bins.listed_count(p, f, t);
            }
    EXPECT_EQ(h2::sky_render_tests(bins, domes.size(), 512), listed * 256);
    EXPECT_EQ(h2::sky_render_tests(bins, domes.size(), 16), listed);  // a tile holds at least one texel
    zemt::bake::BakeStats plain;
    EXPECT_LT(h2::sky_render_tests(bins, domes.size(), 512), h2::kSkyRenderTests);
    const auto kept = h2::render_sky_within(domes, 64, plain);
    ASSERT_TRUE(kept) << error_of(kept);
    EXPECT_EQ(kept->size, 64u);
    EXPECT_EQ(*kept, *h2::render_sky_cube(domes, 64));
    EXPECT_TRUE(plain.notes.empty());

    auto stacked = [&](std::uint32_t count) {
        std::vector<SkyVec3> points;
        std::vector<std::uint32_t> tris;
        for (std::uint32_t k = 0; k < count; ++k) {
            const float y = 10 + 0.0001f * static_cast<float>(k);
            points.insert(points.end(), {{-3 * y, y, -3 * y}, {9 * y, y, -3 * y}, {-3 * y, y, 9 * y}});
            tris.insert(tris.end(), {3 * k, 3 * k + 1, 3 * k + 2});
        }
        return std::vector<h2::SkyPart>{part_of(std::move(points), std::move(tris), solid(1, 0.5f, 0.25f, 1))};
    };
    const std::vector<h2::SkyPart> layered = stacked(40000);
    const h2::SkyBins layered_bins = h2::bin_sky_parts(layered);
    EXPECT_LE(h2::sky_render_tests(layered_bins, 1, 64), h2::kSkyRenderTests);
    EXPECT_GT(h2::sky_render_tests(layered_bins, 1, 128), h2::kSkyRenderTests);
    zemt::bake::BakeStats over;
    const auto refused = h2::render_sky_within(stacked(60000), 512, over);
    EXPECT_EQ(error_of(refused), "the sky model's triangles lie over one another so much that drawing it at 64 texels "
                                 "a side takes 1474560000 triangle tests, past the 1073741824 a sky may take");
    EXPECT_TRUE(over.notes.empty());
    if (platform::testutil::kSanitizedBuild) return;
    zemt::bake::BakeStats report;
    // The processor time of the draw, every thread's: the load of the
    // machine does not change it.
    const double cpu0 = platform::process_cpu_seconds().value();
    const auto drawn = h2::render_sky_within(layered, 512, report);
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 20.0);
    ASSERT_TRUE(drawn) << error_of(drawn);
    EXPECT_EQ(drawn->size, 64u);
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_TRUE(report.notes[0].starts_with("sky: drawn at 64 texels a side, not 512: its triangles lie over one "
                                            "another so much that 512 would take "))
        << report.notes[0];
    EXPECT_EQ(drawn->faces[2][0], h2::sky_srgb_to_linear(1.0f));  // +Y sees the nearest, lit
}

}  // namespace halo2_sky_test
