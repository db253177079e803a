// The Halo 2 light grid: the lattice's step and counts, the floor index and
// its samples (the 24-unit allowance, the higher floor, the first of equal
// heights, the directional weighting of a texel), and whole grids decoded
// again: the fill from one found point, the sun's colour, direction and
// traced visibility, the outcomes without a grid and their notes.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/halo2/grid.hpp"
#include "zemt-bake/tests/decoded_images.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using zemt::bake::BakeStats;
using zemt::bake::IrFace;
using zemt::bake::IrLightmapPage;
using zemt::bake::IrMeshHull;
using zemt::bake::IrVertex;
using zemt::bake::Rgbf;
using zemt::bake::Vec3f;
using Px = std::array<std::uint8_t, 4>;

IrVertex vertex(float x, float y, float z, float u = 0.5f, float v = 0.5f) {
    IrVertex out;
    out.position = {x, y, z};
    out.lightmap_uv = {u, v};
    return out;
}

// A face of the triangles given, three corners each, lightmapped on `page`.
IrFace face(const std::vector<IrVertex>& corners, std::uint32_t page = 0, bool lightmapped = true) {
    IrFace f;
    f.vertices = corners;
    for (std::uint32_t i = 0; i < corners.size(); ++i) f.indices.push_back(i);
    f.lightmap_mode = lightmapped ? zemt::bake::kLightmapPage : zemt::bake::kLightmapFullbright;
    f.lightmap_page = page;
    return f;
}

// A flat floor over [x0, x1] x [y0, y1] at height z: two triangles.
IrFace floor_quad(float x0, float y0, float x1, float y1, float z, std::uint32_t page = 0) {
    return face({vertex(x0, y0, z), vertex(x1, y0, z), vertex(x1, y1, z), vertex(x0, y0, z), vertex(x1, y1, z),
                 vertex(x0, y1, z)},
                page);
}

IrLightmapPage page_of(Rgbf colour, std::size_t w = 2, std::size_t h = 2) {
    IrLightmapPage p;
    p.width = w, p.height = h;
    p.texels.assign(w * h, colour);
    return p;
}

// A box hull (game axes), each face wound counter-clockwise seen from outside.
IrMeshHull box_hull(Vec3f lo, Vec3f hi) {
    IrMeshHull h;
    for (std::uint32_t i = 0; i < 8; ++i)
        h.points.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    h.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return h;
}

zemt::bake::RgbaImage decoded(const zemt::Image& img) {
    auto px = imgtest::png_pixels(img);
    EXPECT_TRUE(px.has_value()) << "not a PNG of its stated size";
    return px.value_or(zemt::bake::RgbaImage{});
}

TEST(Halo2Grid, LatticeStepAndCounts) {
    struct Case {
        Vec3f extent;
        float step;
        std::array<std::uint32_t, 3> dims;
    };
    // 40,000 x 40,000 x 4,000 is over the limits at 128 (313 x 313 x 32),
    // 192 (209 x 209 x 21) and 288 (139 x 139 x 14), and settles on 432.
    const Case cases[] = {
        {{1000, 500, 300}, 128, {8, 4, 3}},
        {{40000, 40000, 4000}, 432, {93, 93, 10}},
        {{127, 127, 127}, 128, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const h2::GridLattice l = h2::choose_grid_lattice(c.extent);
        EXPECT_EQ(l.step, c.step) << c.extent[0];
        EXPECT_EQ(l.dims, c.dims) << c.extent[0];
    }
    // An extent near the largest float only grows the step until the counts fit.
    const h2::GridLattice huge = h2::choose_grid_lattice({3e38f, 3e38f, 3e38f});
    EXPECT_TRUE(std::isfinite(huge.step));
    EXPECT_LE(std::uint64_t{huge.dims[0]} * huge.dims[1] * huge.dims[2], h2::kGridMaxPoints);
    EXPECT_GE(huge.dims[0], 1u);
}

TEST(Halo2Grid, TexelWeightedByItsDirection) {
    struct Case {
        std::array<std::uint8_t, 3> bytes;
        float factor;
    };
    // d = (b - 128) / 127 per byte; the factor is max(d.z, 0) + 1 - |d|.
    const Case cases[] = {
        {{128, 128, 255}, 1.0f},  // along the normal: 1 + 1 - 1
        {{128, 128, 1}, 0.0f},    // against it: 0 + 1 - 1
        {{128, 128, 128}, 1.0f},  // no direction
        {{255, 128, 128}, 0.0f},  // in the surface: 0 + 1 - 1
    };
    for (const Case& c : cases) {
        IrLightmapPage p = page_of({0.4f, 0.6f, 0.8f}, 1, 1);
        p.l1 = std::vector<std::array<std::uint8_t, 9>>{{c.bytes[0], c.bytes[1], c.bytes[2], 0, 0, 0, 0, 0, 0}};
        const Rgbf got = h2::lightmap_texel_weighted(p, 0, 0);
        EXPECT_FLOAT_EQ(got[0], 0.4f * c.factor) << int(c.bytes[0]) << " " << int(c.bytes[2]);
        EXPECT_FLOAT_EQ(got[2], 0.8f * c.factor);
    }
    // Without the plane the colour is as stored; coordinates are clamped
    // into the page; a texel past the colour list is black, one past the
    // plane weighs 1.
    IrLightmapPage p = page_of({0.1f, 0.2f, 0.3f}, 2, 1);
    p.texels[1] = {0.7f, 0.7f, 0.7f};
    EXPECT_EQ(h2::lightmap_texel_weighted(p, -5, 9), (Rgbf{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(h2::lightmap_texel_weighted(p, 7, 0), (Rgbf{0.7f, 0.7f, 0.7f}));
    p.texels.resize(1);
    p.l1 = std::vector<std::array<std::uint8_t, 9>>{};
    EXPECT_EQ(h2::lightmap_texel_weighted(p, 1, 0), (Rgbf{0, 0, 0}));
    EXPECT_EQ(h2::lightmap_texel_weighted(p, 0, 0), (Rgbf{0.1f, 0.2f, 0.3f}));
}

TEST(Halo2Grid, BilinearSample) {
    IrLightmapPage p = page_of({0, 0, 0}, 2, 1);
    p.texels[1] = {1, 1, 1};
    // u = 0.5 lies between the two texel centres (0.25 and 0.75).
    EXPECT_FLOAT_EQ(h2::sample_lightmap_bilinear(p, 0.5f, 0.5f)[0], 0.5f);
    EXPECT_FLOAT_EQ(h2::sample_lightmap_bilinear(p, 0.625f, 0.0f)[0], 0.75f);
    // Clamped to [0, 1] first, so past the edge the edge texel stays.
    EXPECT_FLOAT_EQ(h2::sample_lightmap_bilinear(p, 7.0f, -3.0f)[0], 1.0f);
    EXPECT_FLOAT_EQ(h2::sample_lightmap_bilinear(p, -1.0f, 0.5f)[0], 0.0f);
    EXPECT_EQ(h2::sample_lightmap_bilinear(IrLightmapPage{}, 0.5f, 0.5f), (Rgbf{0, 0, 0}));
}

TEST(Halo2Grid, FloorIndexTakesLightmappedWholeTriangles) {
    std::vector<IrFace> faces;
    faces.push_back(floor_quad(0, 0, 100, 100, 0));
    faces.push_back(face({vertex(0, 0, 5), vertex(10, 0, 5), vertex(0, 10, 5)}, 0, false));  // not lightmapped
    IrFace trailing = face({vertex(0, 0, 1), vertex(10, 0, 1), vertex(0, 10, 1), vertex(5, 5, 1)});
    faces.push_back(trailing);  // three whole indices and one left over
    constexpr float inf = std::numeric_limits<float>::infinity();
    faces.push_back(face({vertex(0, 0, 0), vertex(inf, 0, 0), vertex(0, 10, 0)}));
    // 8,193 units across: 65 x 1 cells, within the limit; 8,193 square: 65 x 65, past it.
    faces.push_back(face({vertex(0, 0, 2), vertex(8193, 0, 2), vertex(0, 1, 2)}, 1));
    faces.push_back(face({vertex(0, 0, 3), vertex(8193, 0, 3), vertex(0, 8193, 3)}));
    const h2::FloorIndex index = h2::build_floor_index(faces);
    ASSERT_EQ(index.triangles.size(), 4u);
    EXPECT_EQ(index.triangles[2].position[2], (Vec3f{0, 10, 1}));
    EXPECT_EQ(index.triangles[3].page, 1u);
    // The floor quad lies in cell (0, 0) only; the long sliver in 65 cells.
    const auto listed = [&](std::int32_t x, std::int32_t y) {
        const auto cell = index.cell(x, y);
        return std::vector<std::uint32_t>(cell.begin(), cell.end());
    };
    EXPECT_EQ(listed(0, 0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(listed(64, 0), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(index.touched_cells(), 65u);
    EXPECT_TRUE(index.dense());
    // A floor far away leaves the rectangle of touched cells mostly empty:
    // the cells go by key, their lists the same.
    faces.push_back(floor_quad(1e7f, 1e7f, 1e7f + 100, 1e7f + 100, 0));
    const h2::FloorIndex sparse = h2::build_floor_index(faces);
    EXPECT_FALSE(sparse.dense());
    const auto listed_sparse = [&](std::int32_t x, std::int32_t y) {
        const auto cell = sparse.cell(x, y);
        return std::vector<std::uint32_t>(cell.begin(), cell.end());
    };
    EXPECT_EQ(listed_sparse(0, 0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(listed_sparse(64, 0), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(listed_sparse(78125, 78125), (std::vector<std::uint32_t>{4, 5}));
    EXPECT_TRUE(listed_sparse(1, 1).empty());
    EXPECT_EQ(sparse.touched_cells(), 66u);
    EXPECT_EQ(h2::floor_cell_of(-0.5f), -1);
    EXPECT_EQ(h2::floor_cell_of(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(h2::floor_cell_of(3e38f), std::numeric_limits<std::int32_t>::max());
}

TEST(Halo2Grid, FloorIndexForChosenCellsKeepsTheirListsAsTheWholeIndexHasThem) {
    // Overlapping triangles of every size over some 32 x 32 cells, the long
    // sliver of 65 cells and one of 65 x 65 left out.
    std::vector<IrFace> faces;
    std::uint32_t seed = 12345;
    const auto next = [&seed](float span) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * span;
    };
    for (int f = 0; f < 6; ++f) {
        std::vector<IrVertex> corners;
        for (int t = 0; t < 60; ++t) {
            const float x = next(4000) - 2000, y = next(4000) - 2000, size = next(t % 4 == 0 ? 1500.0f : 200.0f);
            corners.push_back(vertex(x, y, next(50)));
            corners.push_back(vertex(x + size, y + next(size), 0));
            corners.push_back(vertex(x + next(size), y - size, 0));
        }
        faces.push_back(face(corners, static_cast<std::uint32_t>(f % 2)));
    }
    // A face of 10,000 small triangles, looked at in several pool jobs.
    std::vector<IrVertex> many;
    for (int t = 0; t < 10000; ++t) {
        const float x = next(3000) - 1500, y = next(3000) - 1500;
        many.insert(many.end(), {vertex(x, y, 1), vertex(x + 90, y, 1), vertex(x, y + 90, 1)});
    }
    faces.push_back(face(many, 1));
    faces.push_back(face({vertex(0, 0, 2), vertex(8193, 0, 2), vertex(0, 1, 2)}));
    faces.push_back(face({vertex(0, 0, 3), vertex(8193, 0, 3), vertex(0, 8193, 3)}));
    h2::FloorIndex whole, some;
    const h2::FloorCells chosen{{5, -9, 0, 64, -3, 0, 11}, {7, -1, 0, -14, 7}};
    platform::pool::with_threads(1, [&] { whole = h2::build_floor_index(faces); });
    platform::pool::with_threads(8, [&] { some = h2::build_floor_index(faces, &chosen); });
    EXPECT_EQ(some.triangles, whole.triangles);
    EXPECT_FALSE(some.dense());
    const auto listed = [](const h2::FloorIndex& index, std::int32_t x, std::int32_t y) {
        const auto cell = index.cell(x, y);
        return std::vector<std::uint32_t>(cell.begin(), cell.end());
    };
    for (const std::int32_t x : chosen.x)
        for (const std::int32_t y : chosen.y) EXPECT_EQ(listed(some, x, y), listed(whole, x, y)) << x << ", " << y;
    std::size_t touched = 0, entries = 0;
    for (const std::int32_t x : {5, -9, 0, 64, -3, 11})
        for (const std::int32_t y : {7, -1, 0, -14}) {
            touched += !listed(whole, x, y).empty();
            entries += listed(whole, x, y).size();
        }
    EXPECT_GT(entries, 200u) << "the chosen cells hold lists of many triangles";
    EXPECT_EQ(listed(some, 64, 0), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(whole.triangles.size() - 1)}));
    EXPECT_EQ(some.touched_cells(), touched);
    // A cell left out reads as empty, whatever the whole index lists there.
    ASSERT_FALSE(listed(whole, 1, 0).empty());
    EXPECT_TRUE(listed(some, 1, 0).empty());
    EXPECT_TRUE(listed(some, 5, 8).empty());
    // No cell chosen: the triangles alone.
    const h2::FloorCells none{{}, {3}};
    const h2::FloorIndex bare = h2::build_floor_index(faces, &none);
    EXPECT_EQ(bare.triangles.size(), whole.triangles.size());
    EXPECT_TRUE(listed(bare, 0, 0).empty());
    EXPECT_EQ(bare.touched_cells(), 0u);
}

TEST(Halo2Grid, FloorSamples) {
    const std::vector<IrLightmapPage> pages = {page_of({0.1f, 0.1f, 0.1f}), page_of({0.2f, 0.2f, 0.2f}),
                                               page_of({0.3f, 0.3f, 0.3f})};
    struct Case {
        const char* what;
        std::vector<IrFace> faces;
        std::optional<float> red;
    };
    const Case cases[] = {
        {"a floor 30 above is ignored", {floor_quad(0, 0, 100, 100, 30)}, std::nullopt},
        {"a floor 20 above counts", {floor_quad(0, 0, 100, 100, 20)}, 0.1f},
        {"the higher of two floors below", {floor_quad(0, 0, 100, 100, -50, 1), floor_quad(0, 0, 100, 100, -10, 2)}, 0.3f},
        {"of equal heights the first", {floor_quad(0, 0, 100, 100, -10, 2), floor_quad(0, 0, 100, 100, -10, 1)}, 0.3f},
        {"a page past the list", {floor_quad(0, 0, 100, 100, -10, 3)}, std::nullopt},
        {"a higher floor on a page past the list", {floor_quad(0, 0, 100, 100, -20, 1), floor_quad(0, 0, 100, 100, 0, 9)}, 0.2f},
        {"no floor in the cell", {floor_quad(200, 200, 300, 300, 0)}, std::nullopt},
        {"a point outside the triangles of its cell", {floor_quad(60, 60, 100, 100, 0)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const h2::FloorIndex index = h2::build_floor_index(c.faces);
        const auto got = h2::sample_floor(index, {50, 50, 0}, pages);
        ASSERT_EQ(got.has_value(), c.red.has_value()) << c.what;
        if (got) {
            EXPECT_FLOAT_EQ((*got)[0], *c.red) << c.what;
        }
    }
    EXPECT_FALSE(h2::sample_floor(h2::FloorIndex{}, {0, 0, 0}, pages));
}

// A floor at game z = 0 under the box (0, 0, 0) to (1000, 300, 500): the
// lattice box 1000 x 500 x 300, 8 x 4 x 3 points at 128.
struct GridCase {
    std::vector<IrFace> faces;
    std::vector<IrMeshHull> hulls;
    std::vector<IrLightmapPage> pages{page_of({0.5f, 0.25f, 1.0f})};
    std::array<Vec3f, 2> bounds{Vec3f{0, 0, 0}, Vec3f{1000, 300, 500}};
    BakeStats report{"grid"};
    std::optional<zemt::LightGrid> run(const std::optional<h2::GridSun>& sun) {
        return h2::build_halo2_light_grid({faces, hulls, bounds}, pages, sun, report);
    }
};

TEST(Halo2Grid, GridWithoutSun) {
    GridCase c;
    c.faces.push_back(floor_quad(0, 0, 1000, 300, 0));
    const auto grid = c.run(std::nullopt);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->encoding, zemt::LightmapEncoding::Gamma8);
    EXPECT_EQ(grid->gain, 1.0f);
    EXPECT_EQ(grid->kind, zemt::LightGridKind::AmbientDirectional);
    EXPECT_EQ(grid->dims.x, 8u);
    EXPECT_EQ(grid->dims.y, 4u);
    EXPECT_EQ(grid->dims.z, 3u);
    EXPECT_EQ(grid->origin.y, 0.0f);
    EXPECT_EQ(grid->origin.z, -300.0f);
    EXPECT_EQ(grid->step.x, 128.0f);
    EXPECT_EQ(c.report.notes,
              (std::vector<std::string>{"light grid 8x4x3 at 128 units: 100% of cells stand over a lightmapped floor"}));
    const auto ambient = decoded(grid->ambient), directional = decoded(grid->directional),
               direction = decoded(grid->direction);
    ASSERT_EQ(ambient.height, 12u);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(imgtest::texel(ambient, x, y), (Px{128, 64, 255, 255}));
            EXPECT_EQ(imgtest::texel(directional, x, y), (Px{0, 0, 0, 255}));
            EXPECT_EQ(imgtest::texel(direction, x, y), (Px{127, 255, 127, 255}));  // (0, 1, 0)
        }
}

TEST(Halo2Grid, OneFoundPointColoursTheLattice) {
    // A small floor at height 400 under game point (0, 300): only lattice
    // point (0, 3, 0) (384 high) stands within 24 units over it.
    GridCase c;
    c.faces.push_back(face({vertex(-5, 295, 400), vertex(5, 295, 400), vertex(0, 305, 400)}));
    const auto grid = c.run(std::nullopt);
    ASSERT_TRUE(grid);
    EXPECT_EQ(c.report.notes,
              (std::vector<std::string>{"light grid 8x4x3 at 128 units: 1% of cells stand over a lightmapped floor"}));
    const auto ambient = decoded(grid->ambient);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(imgtest::texel(ambient, x, y), (Px{128, 64, 255, 255}));
}

TEST(Halo2Grid, SunColourDirectionAndVisibility) {
    // A roof over game x -10..300 between heights 450 and 490 shades the
    // points of columns 0 to 2 from a sun straight overhead.
    GridCase c;
    c.faces.push_back(floor_quad(0, 0, 1000, 300, 0));
    c.hulls.push_back(box_hull({-10, -10, 450}, {300, 310, 490}));
    // Intensity 250 scales the colour by 2.5 before the bytes are clamped.
    const auto grid = c.run(h2::GridSun{{0, 2, 0}, {0.2f, 0.3f, 0.5f}, 250.0f});
    ASSERT_TRUE(grid);
    EXPECT_EQ(c.report.notes, (std::vector<std::string>{"light grid 8x4x3 at 128 units: 100% of cells stand over a "
                                                        "lightmapped floor, sun visibility traced"}));
    const auto directional = decoded(grid->directional), direction = decoded(grid->direction);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(imgtest::texel(directional, x, y), (x < 3 ? Px{0, 0, 0, 255} : Px{128, 191, 255, 255})) << x << "," << y;
            EXPECT_EQ(imgtest::texel(direction, x, y), (Px{127, 255, 127, 255}));
        }
    // A sun without length lights along +Y; a negative intensity adds nothing.
    GridCase d;
    d.faces.push_back(floor_quad(0, 0, 1000, 300, 0));
    const auto dark = d.run(h2::GridSun{{0, 0, 0}, {1, 1, 1}, -5.0f});
    ASSERT_TRUE(dark);
    EXPECT_EQ(imgtest::texel(decoded(dark->directional), 4, 4), (Px{0, 0, 0, 255}));
    EXPECT_EQ(imgtest::texel(decoded(dark->direction), 4, 4), (Px{127, 255, 127, 255}));
}

TEST(Halo2Grid, OutcomesWithoutGrid) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<IrFace> faces;
        std::array<Vec3f, 2> bounds;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"no lightmapped face", {face({vertex(0, 0, 0), vertex(9, 0, 0), vertex(0, 9, 0)}, 0, false)},
         {Vec3f{0, 0, 0}, Vec3f{1000, 300, 500}}, {"no lightmapped floor: no light grid for models"}},
        {"a flat box", {floor_quad(0, 0, 1000, 300, 0)}, {Vec3f{0, 0, 0}, Vec3f{1000, 300, 0}}, {}},
        {"a box not finite", {floor_quad(0, 0, 1000, 300, 0)}, {Vec3f{0, 0, 0}, Vec3f{1000, nan, 500}}, {}},
        {"no point over the floor", {floor_quad(0, 0, 1000, 300, 800)}, {Vec3f{0, 0, 0}, Vec3f{1000, 300, 500}},
         {"no grid cell stands over a lightmapped floor: no light grid"}},
    };
    for (const Case& k : cases) {
        GridCase c;
        c.faces = k.faces;
        c.bounds = k.bounds;
        EXPECT_FALSE(c.run(std::nullopt)) << k.what;
        EXPECT_EQ(c.report.notes, k.notes) << k.what;
    }
}

}  // namespace
