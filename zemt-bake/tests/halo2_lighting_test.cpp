// Halo 2 lightmaps and the sun: pages made once per bitmap index, incident
// light gathered per vertex and painted per page (in bands of rows on the
// pool, as painting whole triangles in order gives), the pages' directional
// planes and rescaled colours with their worked texels, the sky tag's
// lights and the sun chosen from them or from the estimate.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Record;
using zemt::bake::IrLightmapPage;
using zemt::bake::IrVertex;
using zemt::bake::Rgbf;
using zemt::bake::Vec3f;

TEST(Halo2Lighting, TexelDirectionWorkedValues) {
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Rgbf colour;
        Vec3f d;
        std::array<std::uint8_t, 3> encoded;
        std::optional<float> scale;
    };
    const Case cases[] = {
        // K = 1, L = 1, s = min(2, 1) = 1, N = 1, K - L = 0 so O = 1.
        {{0.5f, 0.5f, 0.5f}, {0, 0, 1}, {128, 128, 255}, 1.0f},
        // K = 0.6, L = 0: s = min(5, 2.5), N = 2.5, O = min(0.6 / 0.6, 1) = 1.
        {{0.2f, 0.1f, 0.1f}, {0.6f, 0, 0}, {204, 128, 128}, 2.5f},
        // Longer than 1: made unit, then O = (1 - 1 / 2) / 1 = 0.5.
        {{0.5f, 0.5f, 0.5f}, {0, -3, 0}, {128, 64, 128}, 2.0f},
        // No colour, or no direction: neutral, colour kept.
        {{0, 0, 0}, {0, 0, 1}, {128, 128, 128}, std::nullopt},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, {128, 128, 128}, std::nullopt},
        // A component that is not finite: no direction either (an infinite
        // one made unit is NaN, whose byte the rounding leaves unspecified).
        {{0.5f, 0.5f, 0.5f}, {inf, 0, 0}, {128, 128, 128}, std::nullopt},
        {{0.5f, 0.5f, 0.5f}, {0, -inf, 0.5f}, {128, 128, 128}, std::nullopt},
        {{0.5f, 0.5f, 0.5f}, {nan, 0, 1}, {128, 128, 128}, std::nullopt},
    };
    for (const Case& c : cases) {
        const h2::TexelDirection t = h2::texel_direction(c.colour, c.d);
        EXPECT_EQ(t.encoded, c.encoded) << c.d[0] << " " << c.d[1] << " " << c.d[2];
        ASSERT_EQ(t.scale.has_value(), c.scale.has_value());
        if (c.scale) {
            EXPECT_FLOAT_EQ(*t.scale, *c.scale);
        }
    }
}

IrLightmapPage page(std::size_t w, std::size_t h, Rgbf colour) {
    IrLightmapPage p;
    p.width = w, p.height = h;
    p.texels.assign(w * h, colour);
    return p;
}

IrVertex vertex(float u, float v) {
    IrVertex x;
    x.normal = {0, 0, 1};
    x.lightmap_uv = {u, v};
    return x;
}

TEST(Halo2Lighting, IncidentLightPaintedAndFinished) {
    std::vector<IrLightmapPage> pages{page(4, 4, {0.2f, 0.1f, 0.1f}), page(1, 2, {0.2f, 0.1f, 0.1f})};
    h2::IncidentLightStore store;
    // One triangle over the whole page; every corner's light arrives along
    // its tangent (+x) at 0.6, so each texel's direction is (0.6, 0, 0).
    std::vector<IrVertex> vertices{vertex(0, 0), vertex(2, 0), vertex(0, 2)};
    for (IrVertex& v : vertices) v.tangent = zemt::bake::IrTangent{1, 0, 0, 1};
    const std::vector<Vec3f> incident(3, Vec3f{0.6f, 0, 0});
    h2::accumulate_incident_light(store, 0, pages, vertices, incident, std::vector<h2::Triangle>{{0, 1, 2}});
    // Without tangents the frame's fallback tangent for an upward normal is
    // +y, so the same light lies along -bitangent on page 1.
    const std::vector<IrVertex> bare{vertex(0, 0), vertex(2, 0), vertex(0, 2)};
    h2::accumulate_incident_light(store, 1, pages, bare, incident, std::vector<h2::Triangle>{{0, 1, 2}});
    EXPECT_EQ(store.vertices, 6u);
    EXPECT_TRUE(store.samples.empty());  // 0.6 is too short for a sample
    // A part whose section has no incident stream counts its corners; a page past the list is ignored.
    h2::accumulate_incident_light(store, 0, pages, vertices, {}, std::vector<h2::Triangle>{{0, 1, 2}, {0, 2, 1}});
    h2::accumulate_incident_light(store, 2, pages, vertices, incident, std::vector<h2::Triangle>{{0, 1, 2}});
    EXPECT_EQ(store.corners_without_stream, 6u);
    ASSERT_EQ(store.maps.size(), 2u);

    zemt::bake::BakeStats report;
    h2::finish_lightmap_pages(store, pages, report);
    ASSERT_TRUE(pages[0].l1);
    ASSERT_EQ(pages[0].l1->size(), 16u);
    EXPECT_EQ((*pages[0].l1)[0], (std::array<std::uint8_t, 9>{204, 128, 128, 204, 128, 128, 204, 128, 128}));
    EXPECT_FLOAT_EQ(pages[0].texels[0][0], 0.5f);
    EXPECT_FLOAT_EQ(pages[0].texels[0][1], 0.25f);
    EXPECT_FLOAT_EQ(pages[0].texels[0][2], 0.25f);
    ASSERT_TRUE(pages[1].l1);
    ASSERT_EQ(pages[1].l1->size(), 2u);
    EXPECT_EQ((*pages[1].l1)[1], (std::array<std::uint8_t, 9>{128, 52, 128, 128, 52, 128, 128, 52, 128}));
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0],
              "lightmap incident direction: 18 of 18 texels on 2 pages, from 6 vertices (6 without the stream)");
    EXPECT_TRUE(store.maps.empty());
}

TEST(Halo2Lighting, PagesPaintedInBandsAsPaintingEachTriangleWholeInOrder) {
    // Overlapping triangles of every size, some reaching past the page's
    // edges, some without area, one with a corner not a number: 120 on a
    // 50 x 70 page (bands of 16 rows and a last one of 6), and 700 nearly as
    // tall as a 6 x 2,048 page (so many band entries the page is painted
    // whole in one job). Then the 120 again with every 9th reaching from the
    // page to rows far past its last or before its first, further than any
    // count of bands an integer holds.
    struct Case {
        const char* what;
        std::size_t width, height;
        int triangles;
        float small, big;  // corner spreads, big every 30th (tall: v across)
        bool tall;
        bool far = false;
    };
    const Case cases[] = {{"bands", 50, 70, 120, 0.05f, 0.4f, false},
                          {"whole", 6, 2048, 700, 0.3f, 0.3f, true},
                          {"far rows", 50, 70, 120, 0.05f, 0.4f, false, true}};
    for (const Case& c : cases) {
        std::uint32_t seed = 777;
        const auto next = [&seed](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + static_cast<float>(seed >> 8) / 16777216.0f * (hi - lo);
        };
        h2::IncidentPage pending{c.width, c.height, {}};
        for (int t = 0; t < c.triangles; ++t) {
            h2::IncidentTriangle tri;
            const float u = next(-0.1f, 1.1f), v = next(-0.1f, 1.1f), size = t % 30 == 0 ? c.big : c.small;
            tri.uv = {{{u, v}, {u + next(-size, size), v + next(-size, size)}, {u + next(-size, size), v + next(-size, size)}}};
            if (c.tall) tri.uv[0][1] = -0.05f, tri.uv[1][1] = 1.05f;
            if (t % 37 == 0) tri.uv[2] = tri.uv[1];
            if (t == 50) tri.uv[1][1] = std::numeric_limits<float>::quiet_NaN();
            if (c.far && t % 9 == 0) tri.uv[2][1] = t % 18 == 0 ? 1.6e21f : -1.6e21f;
            for (Rgbf& value : tri.values) value = {next(-1, 1), next(-1, 1), next(0, 1)};
            pending.triangles.push_back(tri);
        }
        const std::size_t texels = c.width * c.height;
        const IrLightmapPage original = page(c.width, c.height, {0.3f, 0.2f, 0.1f});

        // Painted whole, in order, then grown and turned into the plane.
        zemt::bake::LightmapRaster whole(c.width, c.height);
        for (const h2::IncidentTriangle& tri : pending.triangles)
            zemt::bake::rasterize_lightmap_triangle(whole, tri.uv, tri.values);
        zemt::bake::dilate_lightmap(whole, 2);
        IrLightmapPage expected = original;
        expected.l1.emplace(texels);
        std::size_t painted = 0;
        for (std::size_t i = 0; i < texels; ++i) {
            (*expected.l1)[i].fill(128);
            if (whole.covered[i] != 1) continue;
            ++painted;
            const h2::TexelDirection f = h2::texel_direction(expected.texels[i], whole.texels[i]);
            if (f.scale)
                for (float& v : expected.texels[i]) v = std::min(v * *f.scale, 1.0f);
            for (std::size_t k = 0; k < 9; ++k) (*expected.l1)[i][k] = f.encoded[k % 3];
        }
        ASSERT_GT(painted, texels / 3) << c.what;
        if (!c.tall) {
            ASSERT_LT(painted, texels) << c.what;
        }

        for (const unsigned threads : {1u, 8u}) {
            h2::IncidentLightStore store;
            store.maps.emplace(0, pending);
            std::vector<IrLightmapPage> pages{original};
            zemt::bake::BakeStats report;
            platform::pool::with_threads(threads, [&] { h2::finish_lightmap_pages(store, pages, report); });
            EXPECT_TRUE(pages[0] == expected) << c.what << ", " << threads << " threads";
        }
    }
}

TEST(Halo2Lighting, SamplesOncePerVertexAndCall) {
    std::vector<IrLightmapPage> pages{page(2, 2, {0.5f, 0.3f, 0.1f})};
    pages[0].texels[3] = {0.19f, 0.1f, 0.0f};  // the texel at (1, 1)
    struct Case {
        Vec3f m;
        std::array<float, 2> uv;
        std::size_t samples;
    };
    const Case cases[] = {
        {{0, 0, 0.8f}, {0.1f, 0.1f}, 0},    // too short
        {{0, 0, 0.9f}, {0.9f, 0.9f}, 0},    // over a texel of brightness 0.19
        {{0, 0, 0.9f}, {0.1f, 0.1f}, 1},    // one sample for the vertex of two triangles
        {{0, 0, 0.9f}, {-5.0f, 0.1f}, 1},   // coordinates clamped into the page
        // coordinates that are not finite name no texel
        {{0, 0, 0.9f}, {std::numeric_limits<float>::quiet_NaN(), 0.1f}, 0},
        {{0, 0, 0.9f}, {0.1f, -std::numeric_limits<float>::quiet_NaN()}, 0},
        {{0, 0, 0.9f}, {std::numeric_limits<float>::infinity(), 0.1f}, 0},
        {{0, 0, 0.9f}, {0.1f, -std::numeric_limits<float>::infinity()}, 0},
    };
    for (const Case& c : cases) {
        h2::IncidentLightStore store;
        std::vector<IrVertex> vertices{vertex(c.uv[0], c.uv[1]), vertex(0.5f, 0.5f), vertex(0.5f, 0.6f)};
        const std::vector<Vec3f> incident{c.m, {0, 0, 0}, {0, 0, 0}};
        const std::vector<h2::Triangle> tris{{0, 1, 2}, {0, 2, 1}};
        h2::accumulate_incident_light(store, 0, pages, vertices, incident, tris);
        ASSERT_EQ(store.samples.size(), c.samples);
        if (c.samples) {
            EXPECT_EQ(store.samples[0].direction, (Vec3f{0, 0, 1}));
            EXPECT_FLOAT_EQ(store.samples[0].brightness, 0.5f);
            // Another call (another part) samples the vertex again.
            h2::accumulate_incident_light(store, 0, pages, vertices, incident, tris);
            EXPECT_EQ(store.samples.size(), 2u);
        }
    }
}

TEST(Halo2Lighting, PagesByBitmapIndex) {
    halo2test::CacheBuilder b;
    const Record good = halo2test::bitmap_element({2, 1, halo2test::kA8R8G8B8, 0, halo2test::kFlat,
                                                   halo2test::place_pixels(b, halo2test::Bytes{0, 0, 255, 9, 255, 0, 0, 9}), 8});
    // Four bytes where a 2 x 1 level 0 wants eight.
    const Record short_pixels = halo2test::bitmap_element({2, 1, halo2test::kA8R8G8B8, 0, halo2test::kFlat,
                                                           halo2test::place_pixels(b, halo2test::Bytes{1, 2, 3, 4}), 4});
    Record tag(76);
    tag.block(68, 2, b.place_block({good, short_pixels}));
    const std::uint32_t bitmap = b.add_tag("bitm", "levels\\lightmap", tag);
    h2::Halo2Caches caches;
    auto map = h2::read_tag_index("lm.map", halo2test::whole_cache(b.body()).file);
    ASSERT_TRUE(map);
    caches.map = std::move(*map);

    zemt::bake::BakeStats report;
    h2::LightmapContext none;
    EXPECT_EQ(h2::lightmap_page_for_bitmap(none, caches, 0, report), (std::pair<bool, std::uint32_t>{false, 0}));

    h2::LightmapContext ctx;
    ctx.bitmap = bitmap;
    EXPECT_EQ(h2::lightmap_page_for_bitmap(ctx, caches, -1, report), (std::pair<bool, std::uint32_t>{false, 0}));
    EXPECT_TRUE(ctx.memo.empty());
    EXPECT_EQ(h2::lightmap_page_for_bitmap(ctx, caches, 0, report), (std::pair<bool, std::uint32_t>{true, 0}));
    EXPECT_EQ(h2::lightmap_page_for_bitmap(ctx, caches, 0, report), (std::pair<bool, std::uint32_t>{true, 0}));
    ASSERT_EQ(ctx.pages.size(), 1u);
    EXPECT_EQ(ctx.pages[0].width, 2u);
    EXPECT_EQ(ctx.pages[0].texels[0], (Rgbf{1, 0, 0}));  // stored b, g, r, a; alpha dropped
    EXPECT_EQ(ctx.pages[0].texels[1], (Rgbf{0, 0, 1}));
    EXPECT_FALSE(ctx.pages[0].l1);
    EXPECT_EQ(h2::lightmap_page_for_bitmap(ctx, caches, 2, report), (std::pair<bool, std::uint32_t>{false, 0}));
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(h2::lightmap_page_for_bitmap(ctx, caches, 1, report), (std::pair<bool, std::uint32_t>{false, 0}));
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_TRUE(report.notes[0].starts_with("lightmap page 1: ")) << report.notes[0];
    EXPECT_EQ(ctx.memo.size(), 3u);

    // Read ahead (in another order, with repeats and a negative index) on
    // one thread or eight, then asked for: the same outcomes, pages in the
    // order asked and the note when its page is asked for, not before.
    for (const unsigned threads : {1u, 8u}) {
        h2::LightmapContext ahead;
        ahead.bitmap = bitmap;
        zemt::bake::BakeStats later;
        const std::vector<std::int16_t> indices{1, 2, -1, 0, 1};
        platform::pool::with_threads(threads, [&] { h2::read_lightmap_pages_ahead(ahead, caches, indices); });
        EXPECT_EQ(ahead.read_ahead.size(), 3u);
        EXPECT_TRUE(later.notes.empty());
        for (const std::int16_t i : {-1, 0, 0, 2}) h2::lightmap_page_for_bitmap(ahead, caches, i, later);
        EXPECT_TRUE(later.notes.empty());
        EXPECT_EQ(h2::lightmap_page_for_bitmap(ahead, caches, 1, later), (std::pair<bool, std::uint32_t>{false, 0}));
        EXPECT_EQ(later.notes, report.notes) << threads;
        EXPECT_EQ(ahead.pages, ctx.pages) << threads;
        EXPECT_EQ(ahead.memo, ctx.memo) << threads;
        EXPECT_TRUE(ahead.read_ahead.empty());
    }
}

TEST(Halo2Lighting, SkyLightsRead) {
    halo2test::CacheBuilder b;
    const std::uint32_t own = b.place_block({Record(40).u32(0, 7).f32(4, 0.5f).f32(8, 0.25f).f32(12, 1).f32(16, 2)});
    const float quarter = 1.5707964f;
    const std::uint32_t lights =
        b.place_block({Record(52).f32(12, 0).f32(16, quarter).block(44, 1, own), Record(52).f32(12, quarter)});
    const std::uint32_t sky = b.add_tag("sky ", "sky\\a", Record(128).block(120, 2, lights));
    auto map = h2::read_tag_index("sky.map", halo2test::whole_cache(b.body()).file);
    ASSERT_TRUE(map);
    const auto l = h2::read_sky_lights({&*map, map->entries[sky].address - halo2test::kAddressBase});
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NEAR(l[0].direction[2], 1.0f, 1e-6f);
    EXPECT_EQ(l[0].colour, (Vec3f{0.5f, 0.25f, 1}));
    EXPECT_EQ(l[0].power, 2.0f);
    EXPECT_EQ(l[0].flags, 7u);
    // Without its own block: white, no power.
    EXPECT_NEAR(l[1].direction[1], 1.0f, 1e-6f);
    EXPECT_EQ(l[1].colour, (Vec3f{1, 1, 1}));
    EXPECT_EQ(l[1].power, 0.0f);
}

TEST(Halo2Lighting, SunFromSkyOrEstimate) {
    const h2::SkyLight down{{0, 0, -1}, {0.5f, 1, 0.5f}, 2, 0};
    const h2::SkyLight up{{0.6f, 0, 0.8f}, {1, 1, 1}, 1, 0};
    const h2::SkyLight dark{{0, 0, 1}, {0, 0, 0}, 0.05f, 0};
    struct Case {
        std::vector<h2::SkyLight> lights;
        std::optional<Vec3f> estimate;
        std::optional<zemt::Vec3> dir;
        zemt::Vec3 colour;
        float intensity;
        std::string note;
    };
    const Case cases[] = {
        {{down, up}, std::nullopt, zemt::Vec3{0.6f, 0.8f, 0}, {1, 1, 1}, 100, "sun from the sky tag, power 1.00"},
        {{up}, Vec3f{0.6f, 0, 0.8f}, zemt::Vec3{0.6f, 0.8f, 0}, {1, 1, 1}, 100,
         "sun from the sky tag, power 1.00, 0.0 degrees from the lightmap's incident light"},
        {{down}, Vec3f{0, 1, 0}, zemt::Vec3{0, 0, -1}, {0.5f, 1, 0.5f}, 200,
         "the sky light points below the horizon (z -1.00); the sun direction comes from the lightmap's incident light"},
        {{}, Vec3f{1, 0, 0}, zemt::Vec3{1, 0, 0}, {1, 0.98f, 0.92f}, 30,
         "the sky has no light; the sun direction comes from the lightmap's incident light"},
        {{dark}, std::nullopt, zemt::Vec3{0, 1, 0}, {0, 0, 0}, 10, "sun from the sky tag, power 0.05"},
        {{down}, std::nullopt, std::nullopt, {}, 0, ""},
    };
    for (const Case& c : cases) {
        zemt::bake::BakeStats report;
        const auto sun = h2::derive_halo2_sun(c.lights, c.estimate, report);
        ASSERT_EQ(sun.has_value(), c.dir.has_value()) << c.note;
        if (!sun) {
            EXPECT_TRUE(report.notes.empty());
            continue;
        }
        EXPECT_NEAR(sun->dir.x, c.dir->x, 1e-6f) << c.note;
        EXPECT_NEAR(sun->dir.y, c.dir->y, 1e-6f) << c.note;
        EXPECT_NEAR(sun->dir.z, c.dir->z, 1e-6f) << c.note;
        EXPECT_NEAR(sun->color.x, c.colour.x, 1e-6f);
        EXPECT_NEAR(sun->color.y, c.colour.y, 1e-6f);
        EXPECT_NEAR(sun->color.z, c.colour.z, 1e-6f);
        EXPECT_FLOAT_EQ(sun->intensity, c.intensity);
        EXPECT_EQ(report.notes, std::vector<std::string>{c.note});
    }
}

}  // namespace
