// The minimap pass on small hand-made levels: triangle selection, the view
// and its trim, supersampling and chunks, the raster's depth, alpha, texture
// and light rules, coverage, the grade and darkening, site overlays, the
// size bound, thread-count independence and a fault in a chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/tests/minimap_levels.hpp"
#include "zemt-bake/tests/decoded_images.hpp"

namespace zb = zemt::bake;
using zemt::Vec3;

namespace {

// A level built batch by batch: each quad or triangle is one batch.
struct Builder {
    zemt::Level level;
    std::vector<zb::RgbaImage> previews;

    // A material of one texture (a 1 x 1 preview of the colour) unless the
    // kind says otherwise.
    std::uint32_t material(std::array<std::uint8_t, 4> texel, zemt::MaterialKind kind = {}) {
        zb::RgbaImage img;
        img.width = img.height = 1;
        img.pixels.assign(texel.begin(), texel.end());
        return material_of(img, kind);
    }
    std::uint32_t material_of(const zb::RgbaImage& img, zemt::MaterialKind kind = {}) {
        return minimaptest::add_material(level, previews, img, kind);
    }
    zemt::Vertex vertex(Vec3 p, Vec3 n, std::array<float, 2> uv, std::array<float, 2> lm, std::uint8_t color) {
        zemt::Vertex v{};
        v.pos = p;
        v.normal = n;
        v.uv = {uv[0], uv[1]};
        v.lm_uv = {lm[0], lm[1]};
        v.color = {color, color, color, 255};
        return v;
    }
    void triangle(std::uint32_t mat, Vec3 a, Vec3 b, Vec3 c, Vec3 n = {0, 1, 0}) {
        auto& g = level.geometry;
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (const Vec3& p : {a, b, c}) {
            g.indices.push_back(static_cast<std::uint32_t>(g.vertices.size()));
            g.vertices.push_back(vertex(p, n, {0.5f, 0.5f}, {0.5f, 0.5f}, 255));
        }
        g.batches.push_back(zemt::Batch{mat, first, 3});
    }
    // A flat quad at height y over [x0, x1] x [z0, z1], normals up, one uv
    // and one lightmap uv for all four corners.
    void quad(std::uint32_t mat, float x0, float z0, float x1, float z1, float y, std::array<float, 2> uv = {0.5f, 0.5f},
              std::array<float, 2> lm = {0.5f, 0.5f}, std::uint8_t color = 255) {
        auto& g = level.geometry;
        const auto base = static_cast<std::uint32_t>(g.vertices.size());
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (const Vec3& p : {Vec3{x0, y, z0}, Vec3{x1, y, z0}, Vec3{x1, y, z1}, Vec3{x0, y, z1}})
            g.vertices.push_back(vertex(p, {0, 1, 0}, uv, lm, color));
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + k);
        g.batches.push_back(zemt::Batch{mat, first, 6});
    }
    void spawn(float x, float z) {
        zemt::Spawn s;
        s.pos = {x, 0, z};
        level.sim.spawns.push_back(s);
    }
};

zb::MinimapOptions opts(std::uint32_t resolution, std::uint32_t ss = 3) { return {resolution, ss}; }

std::optional<zb::MinimapOutcome> run(const Builder& b, zb::MinimapOptions o) {
    auto r = zb::raster_minimap(b.level, b.previews, o, [](float) {});
    if (!r) {
        ADD_FAILURE() << r.error().to_string();
        return std::nullopt;
    }
    return *r;
}

zb::RgbaImage picture(const zb::MinimapOutcome& out) {
    auto px = imgtest::png_pixels(out.minimap.image);
    if (!px) {
        ADD_FAILURE() << "the picture is not a PNG of its size";
        return {};
    }
    return *px;
}

// The pixel under a world point.
std::array<std::uint8_t, 4> at(const zb::MinimapOutcome& out, const zb::RgbaImage& img, float x, float z) {
    const auto& b = out.minimap.bounds;
    const float ppu = static_cast<float>(img.width) / (b.hi_x - b.lo_x);
    return imgtest::texel(img, static_cast<std::uint32_t>((x - b.lo_x) * ppu), static_cast<std::uint32_t>((z - b.lo_z) * ppu));
}

}  // namespace

TEST(MinimapRaster, NothingToDraw) {
    Builder floor;
    floor.quad(floor.material({100, 100, 100, 255}), 0, 0, 100, 100, 0);
    auto off = zb::raster_minimap(floor.level, floor.previews, opts(0), [](float) { FAIL(); });
    ASSERT_TRUE(off);
    EXPECT_FALSE(*off);

    Builder down;  // a ceiling: its normal points down
    const auto m = down.material({1, 1, 1, 255});
    down.triangle(m, {0, 0, 0}, {0, 0, 100}, {100, 0, 0}, {0, -1, 0});
    Builder blended;  // blended without depth writes
    zemt::MaterialKind glass;
    glass.blend = zemt::BlendMode::Alpha;
    glass.depth_write = false;
    blended.quad(blended.material({1, 1, 1, 255}, glass), 0, 0, 100, 100, 0);
    Builder walls;  // no area seen from above
    const auto w = walls.material({1, 1, 1, 255});
    walls.triangle(w, {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 1});
    walls.triangle(w, {0, 0, 0}, {0, 0, 100}, {0, 100, 0}, {1, 0, 0});
    Builder bad_ranges;  // a batch past the indices, a vertex index past the vertices, a material past the list
    const auto q = bad_ranges.material({1, 1, 1, 255});
    for (int i = 0; i < 3; ++i) bad_ranges.quad(q, 0, 0, 100, 100, 0);
    bad_ranges.level.geometry.batches[0].index_count = 100;
    bad_ranges.level.geometry.indices[7] = 999;
    bad_ranges.level.geometry.batches[1].index_count = 3;
    bad_ranges.level.geometry.batches[2].material = 5;
    for (const Builder* b : {&down, &blended, &walls, &bad_ranges}) {
        EXPECT_TRUE(zb::minimap_triangles(b->level).empty());
        auto r = zb::raster_minimap(b->level, b->previews, opts(64), [](float) {});
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r);
    }
}

TEST(MinimapRaster, TrianglesAreSortedHighestFirst) {
    Builder b;
    const auto m = b.material({1, 1, 1, 255});
    b.quad(m, 0, 0, 10, 10, 5);
    b.quad(m, 0, 0, 10, 10, 20);
    b.quad(m, 0, 0, 10, 10, 5);
    // Slightly downward (-0.1) is kept, clearly downward (-0.5) is not.
    b.triangle(m, {0, 1, 0}, {10, 1, 0}, {0, 1, 10}, {0, -0.1f, 1});
    b.triangle(m, {0, 1, 0}, {10, 1, 0}, {0, 1, 10}, {0, -0.5f, 0.866f});
    // Normals that cancel: the face normal (up for this winding) is used.
    b.triangle(m, {0, 2, 0}, {0, 2, 10}, {10, 2, 0}, {0, 0, 0});
    const auto t = zb::minimap_triangles(b.level);
    ASSERT_EQ(t.size(), 8u);
    const float tops[8] = {20, 20, 5, 5, 5, 5, 2, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i].top_y, tops[i]) << i;
    // Equal tops keep batch order: the first quad at 5 before the second.
    EXPECT_EQ(t[2].i0, 0u);
    EXPECT_EQ(t[4].i0, 8u);
    EXPECT_FLOAT_EQ(t[6].normal_y, 1.0f);
    EXPECT_NEAR(t[7].normal_y, -0.0995f, 1e-3f);
}

TEST(MinimapRaster, ViewTrimAndSpawns) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 6>> tris;  // x, z of three corners, at height 0
        std::vector<std::array<float, 2>> spawns;
        float lo_x, lo_z, extent;  // the kept rectangle before the margin (square cases)
        bool trimmed;
    };
    const Case cases[] = {
        // Two triangles of a 512 square: centroid bins 170 and 341 keep [170, 342).
        {"square floor", {{0, 0, 512, 0, 512, 512}, {0, 0, 512, 512, 0, 512}}, {}, 170, 170, 172, true},
        // One triangle keeps the one bin of its centroid.
        {"one triangle", {{0, 0, 512, 0, 0, 512}}, {}, 170, 170, 1, true},
        // A spawn pulls the view out to 96 units around it.
        {"a spawn", {{0, 0, 512, 0, 512, 512}, {0, 0, 512, 512, 0, 512}}, {{256, 256}}, 160, 160, 192, true},
    };
    for (const auto& c : cases) {
        Builder b;
        const auto m = b.material({1, 1, 1, 255});
        for (const auto& t : c.tris) b.triangle(m, {t[0], 0, t[1]}, {t[2], 0, t[3]}, {t[4], 0, t[5]});
        for (const auto& s : c.spawns) b.spawn(s[0], s[1]);
        const auto tris = zb::minimap_triangles(b.level);
        auto view = zb::choose_minimap_view(b.level, tris, 512);
        ASSERT_TRUE(view && *view) << c.name;
        const float margin = 0.01f * c.extent;
        EXPECT_NEAR((*view)->bounds.lo_x, c.lo_x - margin, 1e-3f) << c.name;
        EXPECT_NEAR((*view)->bounds.lo_z, c.lo_z - margin, 1e-3f) << c.name;
        EXPECT_EQ((*view)->trimmed, c.trimmed) << c.name;
        // The longer side has the resolution (one more when rounding lifts it).
        EXPECT_GE((*view)->width, 512u) << c.name;
        EXPECT_LE((*view)->width, 513u) << c.name;
        EXPECT_NEAR((*view)->pixels_per_unit, 512.0f / (c.extent + 2 * margin), 1e-4f * (*view)->pixels_per_unit)
            << c.name;
        // Square pixels over the whole rectangle.
        EXPECT_NEAR(((*view)->bounds.hi_x - (*view)->bounds.lo_x) * (*view)->pixels_per_unit,
                    static_cast<float>((*view)->width), 1e-2f);
    }
    // A stray triangle far out holds under 0.25 % of the area: it is cut off.
    Builder stray;
    const auto m = stray.material({1, 1, 1, 255});
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            stray.quad(m, static_cast<float>(i) * 64, static_cast<float>(j) * 64, static_cast<float>(i + 1) * 64,
                       static_cast<float>(j + 1) * 64, 0);
    stray.triangle(m, {20000, 0, 0}, {20010, 0, 0}, {20000, 0, 10});
    auto view = zb::choose_minimap_view(stray.level, zb::minimap_triangles(stray.level), 256);
    ASSERT_TRUE(view && *view);
    EXPECT_TRUE((*view)->trimmed);
    EXPECT_LT((*view)->bounds.hi_x, 1100.0f);
    EXPECT_LT((*view)->bounds.lo_x, 50.0f);
    // Without the stray the grid keeps nearly all of itself.
    stray.level.geometry.batches.pop_back();
    auto full = zb::choose_minimap_view(stray.level, zb::minimap_triangles(stray.level), 256);
    ASSERT_TRUE(full && *full);
    EXPECT_FALSE((*full)->trimmed);
    // A view over 16384 pixels a side fails the pass.
    auto big = zb::raster_minimap(stray.level, stray.previews, opts(16385), [](float) {});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message().rfind("a minimap of 1638", 0), 0u) << big.error().message();
}

TEST(MinimapRaster, SupersampleAndChunks) {
    struct Ss {
        std::uint32_t option, w, h, ss;
    };
    for (const Ss c : {Ss{3, 512, 512, 3}, Ss{20, 512, 512, 8}, Ss{2, 2048, 2048, 2}, Ss{2, 2048, 2049, 1},
                       Ss{3, 2000, 2000, 2}, Ss{1, 10, 10, 1}, Ss{0, 10, 10, 1}})
        EXPECT_EQ(zb::minimap_supersample(c.option, c.w, c.h), c.ss) << c.option << " " << c.w << "x" << c.h;
    EXPECT_EQ(zb::minimap_chunk_rows(1536, 8), 48u);
    EXPECT_EQ(zb::minimap_chunk_rows(20, 8), 8u);
    EXPECT_EQ(zb::minimap_chunk_rows(100, 0), 25u);
    Builder b;
    b.quad(b.material({90, 90, 90, 255}), 0, 0, 512, 512, 0);
    auto out = run(b, opts(512, 20));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stats.supersample, 8u);
    EXPECT_EQ(out->stats.triangles, 2u);
    EXPECT_TRUE(out->stats.trimmed);
    EXPECT_EQ(out->stats.png_bytes, out->minimap.image.bytes.size());
    EXPECT_EQ(out->minimap.image.width, out->stats.width);
}

TEST(MinimapRaster, DepthAlphaTextureAndLightRules) {
    // Strips side by side over a blue floor at height 0, each 40 units wide.
    Builder b;
    b.spawn(-60, 20);
    b.spawn(260, 20);
    const auto floor = b.material({0, 0, 200, 255});
    b.quad(floor, -50, -50, 250, 90, 0);
    const auto strip = [&](int i) { return static_cast<float>(i) * 40; };
    zemt::MaterialKind test_ge;
    test_ge.alpha_test = zemt::AlphaTest::Ge128;
    zemt::MaterialKind test_gt;
    test_gt.alpha_test = zemt::AlphaTest::Gt0;
    zemt::MaterialKind blend;
    blend.blend = zemt::BlendMode::Alpha;
    zemt::MaterialKind additive;
    additive.blend = zemt::BlendMode::Additive;
    zemt::MaterialKind env;
    env.env_map = true;
    zemt::MaterialKind decal;
    decal.polygon_offset = true;
    // 0: alpha 102 under a >= 128 test: dropped. 1: under a > 0 test: drawn.
    b.quad(b.material({200, 0, 0, 102}, test_ge), strip(0), 0, strip(0) + 30, 40, 10);
    b.quad(b.material({200, 0, 0, 102}, test_gt), strip(1), 0, strip(1) + 30, 40, 10);
    // 2: blended, alpha 102 (0.4, at least 0.125): drawn. 3: alpha 25: dropped.
    b.quad(b.material({200, 0, 0, 102}, blend), strip(2), 0, strip(2) + 30, 40, 10);
    b.quad(b.material({200, 0, 0, 25}, blend), strip(3), 0, strip(3) + 30, 40, 10);
    // 4: additive but writing depth: drawn as opaque.
    b.quad(b.material({200, 0, 0, 255}, additive), strip(4), 0, strip(4) + 30, 40, 10);
    // 5: an environment-mapped red surface draws the grey default texel.
    b.quad(b.material({200, 0, 0, 255}, env), strip(5), 0, strip(5) + 30, 40, 10);
    // A red decal lies on the blue floor at its height: its bias wins.
    b.quad(b.material({200, 0, 0, 255}, decal), -40, 60, 200, 80, 0);
    // Two coplanar quads at 30: the earlier batch keeps the samples.
    b.quad(b.material({0, 200, 0, 255}), 250, 0, 290, 40, 30);
    b.quad(b.material({200, 0, 0, 255}), 250, 0, 290, 40, 30);
    // A texture index past the list draws the default grey.
    const auto lost = b.material({200, 0, 0, 255});
    b.level.geometry.materials[lost].texture = 999;
    b.quad(lost, -40, 0, -10, 40, 10);
    auto out = run(b, opts(256));
    ASSERT_TRUE(out);
    const auto img = picture(*out);
    const auto red = [](std::array<std::uint8_t, 4> p) { return p[0] > 2 * p[2] + 10; };
    const auto blue = [](std::array<std::uint8_t, 4> p) { return p[2] > 2 * p[0] + 10; };
    const auto grey = [](std::array<std::uint8_t, 4> p) { return p[0] == p[1] && p[1] == p[2] && p[0] > 20; };
    EXPECT_TRUE(blue(at(*out, img, strip(0) + 15, 20)));
    EXPECT_TRUE(red(at(*out, img, strip(1) + 15, 20)));
    EXPECT_TRUE(red(at(*out, img, strip(2) + 15, 20)));
    EXPECT_TRUE(blue(at(*out, img, strip(3) + 15, 20)));
    EXPECT_TRUE(red(at(*out, img, strip(4) + 15, 20)));
    EXPECT_TRUE(grey(at(*out, img, strip(5) + 15, 20)));
    EXPECT_TRUE(red(at(*out, img, 100, 70)));
    const auto green = at(*out, img, 270, 20);
    EXPECT_GT(green[1], green[0] + 60);
    EXPECT_GT(green[1], green[2] + 60);
    EXPECT_TRUE(grey(at(*out, img, -25, 20)));
    EXPECT_EQ(at(*out, img, 100, 20)[3], 255);
}

TEST(MinimapRaster, TexelAddressingAndLightmap) {
    // A 64 x 1 texture: u = (5 + 0.5) / 64 reads texel 5 alone; u = 0 blends
    // the last and the first column half and half (wrapped).
    zb::RgbaImage row;
    row.width = 64;
    row.height = 1;
    for (int i = 0; i < 64; ++i) {
        // Texel 5 red, its neighbours green, 63 red and 0 blue.
        const std::uint8_t r = (i == 5 || i == 63) ? 200 : 0, g = (i == 4 || i == 6) ? 200 : 0, b = i == 0 ? 200 : 0;
        row.pixels.insert(row.pixels.end(), {r, g, b, 255});
    }
    Builder b;
    b.spawn(0, 0);
    const auto m = b.material_of(row);
    b.quad(m, -80, -80, 0, 0, 0, {5.5f / 64, 0.5f});
    b.quad(m, 0, 0, 80, 80, 0, {0.0f, 0.5f});
    auto out = run(b, opts(128));
    ASSERT_TRUE(out);
    const auto img = picture(*out);
    const auto five = at(*out, img, -40, -40);
    EXPECT_GT(five[0], five[1] + 100);
    EXPECT_EQ(five[1], five[2]);  // no green of texels 4 and 6
    const auto seam = at(*out, img, 40, 40);
    EXPECT_EQ(seam[0], seam[2]);  // half of (200, 0, 0) and half of (0, 0, 200)
    EXPECT_GT(seam[0], 50);

    // Lightmap coordinates clamp to the edge texels: a 2 x 1 atlas, white then black.
    Builder lit;
    lit.spawn(0, 0);
    const auto w = lit.material({200, 200, 200, 255});
    lit.quad(w, -80, -80, 0, 0, 0, {0.5f, 0.5f}, {-5.0f, 0.5f});
    lit.quad(w, 0, 0, 80, 80, 0, {0.5f, 0.5f}, {5.0f, 0.5f});
    zemt::Lightmap lm;
    lm.color = zemt::Image{2, 1, zemt::ImageEncoding::Rgba8, zemt::ColorSpace::Linear, 1, 1, {}};
    for (std::uint8_t v : {255, 255, 255, 255, 0, 0, 0, 255}) lm.color.bytes.push_back(std::byte{v});
    lit.level.lightmaps = {lm};
    auto lit_out = run(lit, opts(128));
    ASSERT_TRUE(lit_out);
    const auto lit_img = picture(*lit_out);
    EXPECT_GT(at(*lit_out, lit_img, -40, -40)[0], 100);
    EXPECT_EQ(at(*lit_out, lit_img, 40, 40)[0], 0);
}

TEST(MinimapRaster, CoverageGradeAndDarkening) {
    // The view is the spawn's square (+-96, then the 1 % margin): the floor's
    // corner is put between sample centres so that its pixel has 2 x 2 of its
    // 3 x 3 samples covered.
    Builder probe;
    probe.spawn(0, 0);
    probe.quad(probe.material({51, 51, 51, 255}), -50, -50, 0, 0, 0);
    auto view = zb::choose_minimap_view(probe.level, zb::minimap_triangles(probe.level), 64);
    ASSERT_TRUE(view && *view);
    const float S = (*view)->pixels_per_unit * 3;
    const float corner_x = (*view)->bounds.lo_x + (3 * 32 + 2) / S;
    const float corner_z = (*view)->bounds.lo_z + (3 * 32 + 2) / S;
    Builder b;
    b.spawn(0, 0);
    b.quad(b.material({51, 51, 51, 255}), corner_x - 50, corner_z - 50, corner_x, corner_z, 0);
    // A platform 64 units up on the floor's far side, whose edge lies on a pixel line.
    auto view2 = zb::choose_minimap_view(b.level, zb::minimap_triangles(b.level), 64);
    ASSERT_TRUE(view2 && *view2);
    EXPECT_EQ(**view2, **view);
    auto out = run(b, opts(64));
    ASSERT_TRUE(out);
    const auto img = picture(*out);
    // 4 of 9 samples: alpha 113 (4 / 9 x 255 = 113.3).
    EXPECT_EQ(imgtest::texel(img, 32, 32)[3], 113);
    // Grey 51 (0.2) gets the gain 1.8 to 0.36; grade and shading give 92.
    const auto inner = imgtest::texel(img, 20, 20);
    EXPECT_EQ(inner[0], 92);
    EXPECT_EQ(inner[3], 255);
    // At the outline (an uncovered neighbour in the row) e = 1: 42; the
    // crossed column has 6 of its 9 samples covered.
    EXPECT_EQ(imgtest::texel(img, 32, 20)[0], 42);
    EXPECT_EQ(imgtest::texel(img, 32, 20)[3], 170);
    EXPECT_EQ(imgtest::texel(img, 31, 20)[0], 92);
    // Bleeding: the uncovered pixel next to the outline takes its colour, alpha 0.
    const auto bled = imgtest::texel(img, 33, 20);
    EXPECT_EQ(bled[3], 0);
    EXPECT_GT(bled[0], 0);

    // The gain's limits: 184 (0.72) is lifted to 0.6, 25 (0.1) lowered to 2.5.
    struct Gain {
        std::uint8_t grey, byte;
    };
    for (const Gain g : {Gain{184, 114}, Gain{25, 56}, Gain{51, 92}}) {
        Builder f;
        f.spawn(0, 0);
        f.quad(f.material({g.grey, g.grey, g.grey, 255}), -60, -60, 60, 60, 0);
        auto r = run(f, opts(64));
        ASSERT_TRUE(r);
        EXPECT_EQ(imgtest::texel(picture(*r), 32, 32)[0], g.byte) << int(g.grey);
    }

    // A floor pixel whose neighbour straight above (smaller z) is 64 units
    // higher gets e = 1; one with only a diagonal neighbour that high, 0.7.
    Builder step;
    step.spawn(0, 0);
    const auto m = step.material({51, 51, 51, 255});
    auto sview = *zb::choose_minimap_view(probe.level, zb::minimap_triangles(probe.level), 64);
    const float ppu = sview->pixels_per_unit, ox = sview->bounds.lo_x, oz = sview->bounds.lo_z;
    const auto wx = [&](float px) { return ox + px / ppu; };
    step.quad(m, wx(10), wx(10) - ox + oz, wx(50), oz + 50 / ppu, 0);     // floor, pixels 10..49
    step.quad(m, wx(20), oz + 10 / ppu, wx(30), oz + 30 / ppu, 64);       // platform, columns 20..29, rows 10..29
    auto sout = run(step, opts(64));
    ASSERT_TRUE(sout);
    EXPECT_EQ(**zb::choose_minimap_view(step.level, zb::minimap_triangles(step.level), 64), *sview);
    const auto simg = picture(*sout);
    EXPECT_EQ(imgtest::texel(simg, 25, 30)[0], 42);  // below the platform's last row
    EXPECT_EQ(imgtest::texel(simg, 30, 30)[0], 57);  // diagonal only
    EXPECT_EQ(imgtest::texel(simg, 40, 40)[0], 92);  // flat floor
}

TEST(MinimapRaster, SiteOverlays) {
    Builder b;
    b.spawn(0, 0);
    b.quad(b.material({90, 90, 90, 255}), -100, -100, 100, 100, 0);
    b.quad(b.material({90, 90, 90, 255}), 200, -100, 300, 100, 0);
    const auto site = [&](zemt::SiteKind kind, const char* name, std::optional<std::string> team, Vec3 lo, Vec3 hi) {
        zemt::Site s;
        s.kind = kind;
        s.name = name;
        s.team = std::move(team);
        s.lo = lo;
        s.hi = hi;
        b.level.sites.push_back(s);
    };
    using K = zemt::SiteKind;
    site(K::Bombsite, "A", std::nullopt, {-80, -10, -80}, {-40, 60, -40});  // 0
    site(K::Place, "mid", std::nullopt, {-10, -10, -10}, {10, 60, 10});     // 1: never an overlay
    site(K::Bombsite, "A", std::nullopt, {40, -10, 40}, {80, 60, 80});      // 2: joins 0
    site(K::Flag, "f", std::string("red"), {-80, -10, 40}, {-40, 60, 80});  // 3
    site(K::Flag, "f", std::string("blue"), {40, -10, -80}, {80, 60, -40}); // 4: another team
    site(K::Other, "dot", std::nullopt, {1, 0, 1}, {3, 10, 3});             // 5: small: a disc
    site(K::Other, "far", std::nullopt, {5000, 0, 5000}, {5010, 10, 5010}); // 6: outside the picture
    // 7: high above the floor (more than 24 units): the fallback fills its plan,
    // also where there is no floor below.
    site(K::Other, "high", std::nullopt, {80, 100, -20}, {140, 150, 20});
    // 8: low, the floor pass keeps only the part over the floor (x up to 100).
    site(K::Other, "low", std::nullopt, {80, -10, -20}, {140, 50, 20});
    // 9: so far out that its pixel rectangle saturates the integers: none.
    site(K::Other, "huge", std::nullopt, {1e30f, 0, 1e30f}, {2e30f, 10, 2e30f});
    auto out = run(b, opts(256));
    ASSERT_TRUE(out);
    const auto& overlays = out->minimap.overlays;
    ASSERT_EQ(overlays.size(), 6u);
    EXPECT_EQ(out->stats.overlays, 6u);
    const std::vector<std::vector<std::uint32_t>> sites = {{0, 2}, {3}, {4}, {5}, {7}, {8}};
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        EXPECT_EQ(overlays[i].sites, sites[i]) << i;
        EXPECT_EQ(overlays[i].mask.encoding, zemt::ImageEncoding::Png);
        EXPECT_LE(overlays[i].x + overlays[i].mask.width, out->stats.width) << i;
        EXPECT_LE(overlays[i].y + overlays[i].mask.height, out->stats.height) << i;
        const auto mask = imgtest::png_pixels(overlays[i].mask);
        ASSERT_TRUE(mask) << i;
        EXPECT_EQ(imgtest::texel(*mask, 0, 0)[0], 255);
    }
    // The disc: radius 4.5 pixels around the centre, fully on within 3.5.
    const auto disc = *imgtest::png_pixels(overlays[3].mask);
    EXPECT_EQ(disc.width, 9u);
    EXPECT_EQ(disc.height, 9u);
    EXPECT_EQ(imgtest::texel(disc, 4, 4)[3], 255);
    EXPECT_EQ(imgtest::texel(disc, 0, 0)[3], 0);
    // The floor pass stops at the floor's edge (x = 100); the fallback does not.
    const float ppu = out->stats.width / (out->minimap.bounds.hi_x - out->minimap.bounds.lo_x);
    EXPECT_NEAR(overlays[4].mask.width, 60 * ppu, 2.0f);
    EXPECT_NEAR(overlays[5].mask.width, 20 * ppu, 2.0f);
    // The groups are made on the pool: the same overlays, in group order, on
    // one thread and on eight.
    platform::pool::set_threads(1);
    const auto one = run(b, opts(256));
    platform::pool::set_threads(8);
    const auto eight = run(b, opts(256));
    platform::pool::set_threads(0);
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(one->minimap, out->minimap);
    EXPECT_EQ(eight->minimap, out->minimap);
}

TEST(MinimapRaster, ThreadsAndFaults) {
    Builder b;
    b.spawn(0, 0);
    for (int i = 0; i < 12; ++i) {
        const float x = static_cast<float>(i) * 30 - 180;
        b.quad(b.material({static_cast<std::uint8_t>(20 * i), 90, 200, 255}), x, -150, x + 25, 150,
               static_cast<float>(i % 4) * 20);
    }
    // The raster runs on a thread of its own, which takes the process's pool:
    // its size is set for the process.
    std::optional<zb::MinimapOutcome> one, eight;
    platform::pool::set_threads(1);
    one = run(b, opts(300));
    platform::pool::set_threads(8);
    eight = run(b, opts(300));
    platform::pool::set_threads(0);
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(one->minimap, eight->minimap);
    EXPECT_EQ(one->stats, eight->stats);
    // Progress rises from 0.05 to 1.
    std::vector<float> seen;
    auto r = zb::raster_minimap(b.level, b.previews, opts(300), [&](float f) { seen.push_back(f); });
    ASSERT_TRUE(r && *r);
    ASSERT_GE(seen.size(), 7u);
    EXPECT_FLOAT_EQ(seen.front(), 0.05f);
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A chunk that throws ends the pass in the internal fault "minimap raster".
    zb::testing::set_minimap_chunk_hook([](std::size_t k) {
        if (k == 1) throw std::runtime_error("chunk broke");
    });
    try {
        (void)zb::raster_minimap(b.level, b.previews, opts(300), [](float) {});
        ADD_FAILURE() << "no fault";
    } catch (const platform::Fault& f) {
        EXPECT_EQ(f.text(), "minimap raster");
    }
    zb::testing::set_minimap_chunk_hook({});
}

// Texture coordinates that overflow with the texture's side (finite in the
// level, infinite once scaled) give a colour of not-a-number; the picture
// takes it as 0 (black, still covered), the same in every build.
TEST(MinimapRaster, CoordinatesThatOverflowDrawBlack) {
    zb::RgbaImage row;
    row.width = 64;
    row.height = 1;
    for (int i = 0; i < 64; ++i) row.pixels.insert(row.pixels.end(), {200, 180, 160, 255});
    Builder b;
    b.spawn(0, 0);
    const auto m = b.material_of(row);
    b.quad(m, -80, -80, 0, 0, 0, {3e38f, 0.5f});
    b.quad(m, 0, 0, 80, 80, 0, {0.5f, 0.5f});
    auto out = run(b, opts(128));
    ASSERT_TRUE(out);
    const auto img = picture(*out);
    EXPECT_EQ(at(*out, img, -40, -40), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    const auto plain = at(*out, img, 40, 40);
    EXPECT_GT(plain[0], 100);
    EXPECT_EQ(plain[3], 255);
}
