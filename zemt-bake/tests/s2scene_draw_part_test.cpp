// Source 2 draw calls as mesh parts: the tint and alpha bytes, probe light as
// a byte and then a factor, lightmapped parts never probe-lit, transformed
// normals and tangents, the winding turned against the vertex normals and the
// mixed-winding flag, and the parallel pass in instance order.

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/source2/draw_part.hpp"

namespace zemt::bake::source2 {
namespace {

// One triangle at z = 0 with normals +z, white, opaque; the indices wind it
// counter-clockwise seen from +z, so it is turned once.
Source2DrawCall dp_triangle() {
    Source2DrawCall d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    d.uvs = {{0, 0}, {1, 0}, {0, 1}};
    d.colors = {{255, 255, 255, 200}, {10, 20, 30, 255}, {255, 255, 255, 255}};
    d.indices = {0, 1, 2};
    return d;
}

// Probe volumes whose every probe (and the default cube) is one light value:
// one volume of 2 x 2 x 2 probes at [0, 16]^3.
ProbeVolumes dp_probes(float light, float outside) {
    ProbeVolumes pv;
    pv.width = 2;
    pv.height = 2;
    pv.depth_per_face = 2;
    for (int s = 0; s < 12; ++s) pv.slices.push_back(ProbeRgbSlice{2, 2, std::vector<float>(12, light)});
    LightProbeVolume v;
    v.counts = {2, 2, 2};
    v.min = {0, 0, 0};
    v.voxel_size = 8;
    v.volume = 16 * 16 * 16;
    pv.volumes.push_back(v);
    for (auto& face : pv.default_cube) face = {outside, outside, outside};
    return pv;
}

TEST(Source2DrawPart, TintAndAlphaBytes) {
    const DrawPartContext ctx;
    Source2DrawCall d = dp_triangle();
    d.alpha = 0.5f;
    // Tint (8, 1, 0.5): red capped at 4 -> 4^0.45454544 = 1.8778617 -> 255,
    // green 1 -> 255, blue 0.5^0.45454544 = 0.72974 -> trunc(186.08) = 186.
    auto part = source2_draw_to_part(ctx, d, std::nullopt, {8, 1, 0.5f}, 7, true);
    ASSERT_TRUE(part);
    EXPECT_FLOAT_EQ(std::pow(4.0f, kDrawColourExponent), 1.8778617f);
    const auto& v0 = part->face.vertices[0];
    EXPECT_EQ(v0.color, (std::array<std::uint8_t, 4>{255, 255, 186, 127}));  // alpha min(200, 127)
    // Without paint the vertex colour's RGB is not used, its alpha is.
    EXPECT_EQ(part->face.vertices[1].color, (std::array<std::uint8_t, 4>{255, 255, 186, 127}));
    EXPECT_EQ(part->face.material, 7u);

    // A white vertex, no paint, no probes, tint 1: 255 255 255 and its own alpha.
    d.alpha = 1.0f;
    part = source2_draw_to_part(ctx, d, std::nullopt, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.vertices[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 200}));
    // With paint: 20/255 x 255 -> 20 (float product truncated).
    d.has_vertex_paint = true;
    part = source2_draw_to_part(ctx, d, std::nullopt, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.vertices[1].color, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));

    // Negative, NaN tints and alpha give 0 bytes, never undefined casts.
    d.has_vertex_paint = false;
    d.alpha = std::nanf("");
    part = source2_draw_to_part(ctx, d, std::nullopt, {-1, std::nanf(""), 0}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.vertices[0].color, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Source2DrawPart, ProbeLightAndLightmaps) {
    const ProbeVolumes probes = dp_probes(0.25f, 1.0f);
    DrawPartContext ctx;
    ctx.probes = &probes;
    Source2DrawCall d = dp_triangle();
    // Inside the volume: 0.25 -> byte round(255 x 0.25^0.45454544 = 135.79) =
    // 136 -> factor (136/255)^0.45454544.
    const float factor = std::pow(136.0f / 255.0f, kDrawColourExponent);
    const auto expect = static_cast<std::uint8_t>(std::trunc(factor * 255.0f));
    auto part = source2_draw_to_part(ctx, d, Matrix3x4{1, 0, 0, 4, 0, 1, 0, 4, 0, 0, 1, 4}, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->probe_inside, 3u);
    EXPECT_EQ(part->probe_outside, 0u);
    EXPECT_EQ(part->face.vertices[0].color[0], expect);
    EXPECT_EQ(std::round(255.0f * std::pow(0.25f, kDrawColourExponent)), 136.0f);
    EXPECT_EQ(expect, 191);  // 0.75155 x 255 = 191.6
    EXPECT_EQ(part->face.lightmap_mode, kLightmapFullbright);

    // Outside every volume: the default cube, 1.0 -> byte 255 -> factor 1.
    part = source2_draw_to_part(ctx, d, Matrix3x4{1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->probe_inside, 0u);
    EXPECT_EQ(part->probe_outside, 3u);
    EXPECT_EQ(part->face.vertices[0].color[0], 255);

    // With lightmap UVs and lightmapped: never sampled, the page and the
    // scaled UVs; the same call not lightmapped is probe-lit again.
    d.lightmap_uvs = std::vector<std::array<float, 2>>{{0.5f, 0.25f}, {1, 1}, {0, 0}};
    ctx.lightmap_page = 0;
    ctx.lightmap_uv_scale = {0.5f, 2.0f};
    part = source2_draw_to_part(ctx, d, std::nullopt, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->probe_inside + part->probe_outside, 0u);
    EXPECT_EQ(part->face.lightmap_mode, kLightmapPage);
    EXPECT_EQ(part->face.lightmap_page, 0u);
    EXPECT_EQ(part->face.vertices[0].lightmap_uv, (Vec2f{0.25f, 0.5f}));
    EXPECT_EQ(part->face.vertices[0].color[0], 255);
    part = source2_draw_to_part(ctx, d, std::nullopt, {1, 1, 1}, 0, false);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->probe_inside, 3u);
    EXPECT_EQ(part->face.lightmap_mode, kLightmapFullbright);
    EXPECT_EQ(part->face.vertices[0].lightmap_uv, (Vec2f{0, 0}));
    // Lightmapped without a loaded page: no page, no probes, UVs kept.
    ctx.lightmap_page.reset();
    part = source2_draw_to_part(ctx, d, std::nullopt, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.lightmap_mode, kLightmapFullbright);
    EXPECT_EQ(part->probe_inside + part->probe_outside, 0u);
}

TEST(Source2DrawPart, TransformsAndFields) {
    const DrawPartContext ctx;
    Source2DrawCall d = dp_triangle();
    d.tangents = {{1, 0, 0, -1}, {0, 0, 0, 1}};
    d.blend_params = {{9, 1, 2, 3}};
    // Scale 2 and a move: positions scaled, normals still unit length.
    auto part = source2_draw_to_part(ctx, d, Matrix3x4{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    const auto& v = part->face.vertices;
    EXPECT_EQ(v[1].position, (Vec3f{3, 2, 3}));
    EXPECT_EQ(v[0].normal, (Vec3f{0, 0, 1}));
    ASSERT_TRUE(v[0].tangent);
    EXPECT_EQ(*v[0].tangent, (IrTangent{1, 0, 0, -1}));
    ASSERT_TRUE(v[1].tangent);  // zero length: kept as stored
    EXPECT_EQ(*v[1].tangent, (IrTangent{0, 0, 0, 1}));
    EXPECT_FALSE(v[2].tangent);
    EXPECT_EQ(v[0].alpha_cut, 9);
    EXPECT_EQ(v[1].alpha_cut, 0);
    EXPECT_EQ(v[1].uv, (Vec2f{1, 0}));
    EXPECT_EQ(part->face.normal_hint, (Vec3f{0, 0, 1}));
    EXPECT_EQ(part->face.keep_vertex_color, 1);
    EXPECT_EQ(part->face.has_normal_hint, 0);
    // A transform collapsing z keeps the stored normal.
    part = source2_draw_to_part(ctx, d, Matrix3x4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.vertices[0].normal, (Vec3f{0, 0, 1}));

    // Too few indices, or no vertex: nothing.
    Source2DrawCall none = d;
    none.indices = {0, 1};
    EXPECT_FALSE(source2_draw_to_part(ctx, none, std::nullopt, {1, 1, 1}, 0, true));
    none = Source2DrawCall{};
    none.indices = {0, 0, 0};
    EXPECT_FALSE(source2_draw_to_part(ctx, none, std::nullopt, {1, 1, 1}, 0, true));
}

// n triangles over four vertices of a quad at z = 0 (normals +z), the first
// `ccw` wound counter-clockwise (flipped), the rest clockwise, two trailing
// indices that make no triangle.
Source2DrawCall dp_quads(std::size_t n, std::size_t ccw) {
    Source2DrawCall d = dp_triangle();
    d.positions.push_back({1, 1, 0});
    d.normals.push_back({0, 0, 1});
    d.uvs.push_back({1, 1});
    d.colors.push_back({255, 255, 255, 255});
    d.indices.clear();
    for (std::size_t k = 0; k < n; ++k) {
        if (k < ccw)
            d.indices.insert(d.indices.end(), {0, 1, 2});
        else
            d.indices.insert(d.indices.end(), {0, 2, 1});
    }
    d.indices.insert(d.indices.end(), {3, 1});
    return d;
}

TEST(Source2DrawPart, Winding) {
    const DrawPartContext ctx;
    // A quad wound one each way: the counter-clockwise one is turned.
    Source2DrawCall quad = dp_triangle();
    quad.positions.push_back({1, 1, 0});
    quad.normals.push_back({0, 0, 1});
    quad.uvs.push_back({1, 1});
    quad.colors.push_back({255, 255, 255, 255});
    quad.indices = {0, 1, 2, 1, 2, 3};  // second: (1,0)->(0,1)->(1,1) clockwise
    auto part = source2_draw_to_part(ctx, quad, std::nullopt, {1, 1, 1}, 0, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->face.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_FALSE(part->mixed_winding);

    struct Case {
        std::size_t triangles, ccw;
        bool mixed;
    };
    const Case cases[] = {
        {12, 3, true},   // 4 x 3 >= 12
        {12, 9, true},   // min(9, 3) = 3
        {12, 2, false},  // 8 < 12
        {11, 3, false},  // 33 + 2 indices: not above 35
        {11, 5, false},
        {12, 0, false},
    };
    for (const Case& c : cases) {
        part = source2_draw_to_part(ctx, dp_quads(c.triangles, c.ccw), std::nullopt, {1, 1, 1}, 0, true);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->mixed_winding, c.mixed) << c.triangles << " " << c.ccw;
        // The trailing pair is copied unchanged; every whole triangle now
        // runs clockwise seen from +z.
        const auto& ix = part->face.indices;
        ASSERT_EQ(ix.size(), 3 * c.triangles + 2);
        EXPECT_EQ(ix[ix.size() - 2], 3u);
        EXPECT_EQ(ix.back(), 1u);
        for (std::size_t k = 0; k < c.triangles; ++k) EXPECT_EQ(ix[3 * k + 1], 2u);
    }
}

TEST(Source2DrawPart, ParallelPassKeepsInstanceOrder) {
    auto model = std::make_shared<Source2Model>();
    model->draw_calls.push_back(dp_triangle());
    Source2DrawCall empty;
    model->draw_calls.push_back(empty);
    const std::vector<std::shared_ptr<const Source2Model>> models{model};
    std::vector<DrawInstance> instances;
    for (std::uint32_t i = 0; i < 200; ++i) {
        DrawInstance inst;
        inst.model = i % 7 == 3 ? 5 : 0;  // a model that is not listed
        inst.draw = i % 5 == 1 ? 1 : (i % 11 == 2 ? 9 : 0);
        inst.transform = Matrix3x4{1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, 0};
        inst.material = i;
        instances.push_back(inst);
    }
    const DrawPartContext ctx;
    std::vector<std::optional<DrawPart>> one, eight;
    platform::pool::with_threads(1, [&] { one = build_source2_draw_parts_par(instances, models, ctx); });
    platform::pool::with_threads(8, [&] { eight = build_source2_draw_parts_par(instances, models, ctx); });
    ASSERT_EQ(one.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        const bool drawn = i % 7 != 3 && i % 5 != 1 && i % 11 != 2;
        ASSERT_EQ(one[i].has_value(), drawn) << i;
        ASSERT_EQ(eight[i].has_value(), drawn) << i;
        if (!drawn) continue;
        EXPECT_EQ(one[i]->face.material, i);
        EXPECT_EQ(one[i]->face.vertices[0].position[0], float(i));
        EXPECT_EQ(one[i]->face, eight[i]->face);
    }
}

}  // namespace
}  // namespace zemt::bake::source2
