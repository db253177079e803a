// The sun visibility rasteriser on triangles stacked over one another: the
// same texels as drawing every triangle in order and letting each overwrite
// the last, at a cost of the texels and the triangles' rows, not copies times
// texels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/sun_visibility.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-bake/tests/visibility_levels.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {
namespace {

using trace::operator+;
using trace::operator*;

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

Vertex stack_vertex(float u, float v, Vec3 pos, Vec3 n) {
    Vertex vx;
    vx.lm_uv = {u, v};
    vx.pos = pos;
    vx.normal = n;
    return vx;
}

// The plain rasteriser: every triangle in index order visits every texel of
// its box and overwrites what earlier ones wrote. `tests` counts the texels
// it weighs.
float plain_edge(float p0x, float p0y, float p1x, float p1y, float qx, float qy) {
    return (qy - p0y) * (p1x - p0x) - (qx - p0x) * (p1y - p0y);
}
std::uint32_t plain_first(float v, std::uint32_t limit) {
    const double f = std::floor(static_cast<double>(v));
    if (!(f > 0.0)) return 0;
    return f >= limit ? limit : static_cast<std::uint32_t>(f);
}
std::uint32_t plain_end(float v, std::uint32_t limit) {
    const double c = std::ceil(static_cast<double>(v));
    if (!(c > 0.0)) return 0;
    return c >= limit ? limit : static_cast<std::uint32_t>(c);
}
std::vector<SunTexel> plain_raster(std::uint32_t width, std::uint32_t height, const std::vector<Vertex>& vertices,
                                   const std::vector<std::uint32_t>& indices, std::uint64_t* tests = nullptr) {
    std::vector<SunTexel> texels(std::size_t{width} * height);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    for (std::size_t t = 0; t < indices.size() / 3; ++t) {
        const std::uint32_t ia = indices[3 * t], ib = indices[3 * t + 1], ic = indices[3 * t + 2];
        if (ia >= vertices.size() || ib >= vertices.size() || ic >= vertices.size()) continue;
        const Vertex &va = vertices[ia], &vb = vertices[ib], &vc = vertices[ic];
        const float ax = va.lm_uv.x * fw, ay = va.lm_uv.y * fh;
        const float bx = vb.lm_uv.x * fw, by = vb.lm_uv.y * fh;
        const float cx = vc.lm_uv.x * fw, cy = vc.lm_uv.y * fh;
        const float area = plain_edge(ax, ay, bx, by, cx, cy);
        if (!(std::fabs(area) >= 0.001f) || !std::isfinite(area)) continue;
        const std::uint32_t r0 = plain_first(std::min({ay, by, cy}), height);
        const std::uint32_t r1 = plain_end(std::max({ay, by, cy}), height);
        const std::uint32_t c0 = plain_first(std::min({ax, bx, cx}), width);
        const std::uint32_t c1 = plain_end(std::max({ax, bx, cx}), width);
        for (std::uint32_t row = r0; row < r1; ++row)
            for (std::uint32_t col = c0; col < c1; ++col) {
                if (tests) ++*tests;
                const float qx = static_cast<float>(col) + 0.5f, qy = static_cast<float>(row) + 0.5f;
                const float wa = plain_edge(bx, by, cx, cy, qx, qy) / area;
                const float wb = plain_edge(cx, cy, ax, ay, qx, qy) / area;
                const float wc = plain_edge(ax, ay, bx, by, qx, qy) / area;
                if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f)) continue;
                Vec3 n = va.normal * wa + vb.normal * wb + vc.normal * wc;
                if (!trace::normalize(n)) continue;
                SunTexel& s = texels[std::size_t{row} * width + col];
                s.covered = 1;
                s.position = va.pos * wa + vb.pos * wb + vc.pos * wc;
                s.normal = n;
            }
    }
    return texels;
}

// Byte for byte, so that positions that are not numbers compare too.
bool same_bytes(const std::vector<SunTexel>& a, const std::vector<SunTexel>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SunTexel)) == 0;
}

std::vector<SunTexel> fast_raster(std::uint32_t w, std::uint32_t h, const std::vector<Vertex>& v,
                                  const std::vector<std::uint32_t>& idx, SunRasterCounts* counts = nullptr) {
    std::vector<SunTexel> texels(std::size_t{w} * h);
    const SunRasterCounts c = sunvis_rasterize(w, h, v, idx, texels);
    if (counts) *counts = c;
    return texels;
}

struct Soup {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    void tri(Vertex a, Vertex b, Vertex c) {
        for (const Vertex& x : {a, b, c}) {
            idx.push_back(static_cast<std::uint32_t>(v.size()));
            v.push_back(x);
        }
    }
};

// Copies of one triangle over (u0, v0)..(u1, v1), each lifted `lift` above the
// last, normals leaning by copy so that the winner shows.
Soup stacked(int copies, float u0, float v0, float u1, float v1, float lift, Vec3 n = {0, 1, 0},
             float lean = 0.001f) {
    Soup s;
    for (int k = 0; k < copies; ++k) {
        const float y = lift * static_cast<float>(k);
        const Vec3 nk = n + Vec3{lean * static_cast<float>(k % 7), 0, 0};
        s.tri(stack_vertex(u0, v0, {0, y, 0}, nk), stack_vertex(u1, v0, {64, y, 0}, nk),
              stack_vertex(u0, v1, {0, y, 64}, nk));
    }
    return s;
}

TEST(LightingSunStacks, SameTexelsAsDrawingEveryTriangle) {
    const Vec3 up{0, 1, 0}, side{1, 0, 0}, back{0, -1, 0};
    struct Case {
        const char* what;
        std::uint32_t w, h;
        Soup soup;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::uint32_t w, std::uint32_t h, Soup s) {
        cases.push_back({what, w, h, std::move(s)});
    };
    add("stacked copies of the whole plane", 16, 16, stacked(40, -0.1f, -0.1f, 2.2f, 2.2f, 0.01f));
    add("stacked half planes", 16, 12, stacked(40, 0, 0, 1, 1, 0.01f));
    add("copies shifted a texel each", 16, 16, [] {
        Soup s;
        for (int k = 0; k < 12; ++k) {
            const float o = static_cast<float>(k) / 16.0f;
            s.tri(stack_vertex(o, 0, {o, 0, 0}, {0, 1, 0}), stack_vertex(o + 0.5f, 0, {o, 1, 0}, {0, 1, 0}),
                  stack_vertex(o, 0.9f, {o, 0, 1}, {0, 1, 0}));
        }
        return s;
    }());
    {
        // Two triangles sharing the diagonal through texel centres, both windings, each order.
        Soup s;
        for (int k = 0; k < 2; ++k) {
            s.tri(stack_vertex(0, 0, {0, 0, 0}, up), stack_vertex(1, 0, {4, 0, 0}, up),
                  stack_vertex(0, 1, {0, 0, 4}, up));
            s.tri(stack_vertex(1, 1, {4, 0, 4}, side), stack_vertex(0, 1, {0, 0, 4}, side),
                  stack_vertex(1, 0, {4, 0, 0}, side));
        }
        add("a shared edge on the centres", 4, 4, s);
    }
    {
        // Corners and edges exactly on texel centres.
        Soup s;
        s.tri(stack_vertex(0.5f / 8, 0.5f / 8, {}, up), stack_vertex(6.5f / 8, 0.5f / 8, {1, 0, 0}, up),
              stack_vertex(0.5f / 8, 6.5f / 8, {0, 0, 1}, up));
        s.tri(stack_vertex(2.5f / 8, 2.5f / 8, {}, side), stack_vertex(2.5f / 8, 2.5f / 8, {}, side),
              stack_vertex(7.5f / 8, 7.5f / 8, {}, side));
        s.tri(stack_vertex(3.5f / 8, 0.5f / 8, {}, back), stack_vertex(3.5f / 8, 7.5f / 8, {}, back),
              stack_vertex(3.5f / 8 + 0.0001f, 4.0f / 8, {}, back));
        add("corners and edges on centres, a sliver", 8, 8, s);
    }
    {
        Soup s = stacked(3, -0.2f, -0.2f, 2.5f, 2.5f, 1.0f);
        // Later triangles whose normals do not normalise anywhere or only in places.
        s.tri(stack_vertex(-1, -1, {}, {}), stack_vertex(3, -1, {}, {}), stack_vertex(-1, 3, {}, {}));
        s.tri(stack_vertex(-1, -1, {}, {kNaNF, 0, 0}), stack_vertex(3, -1, {}, up), stack_vertex(-1, 3, {}, up));
        s.tri(stack_vertex(-1, -1, {}, {kInfF, 0, 0}), stack_vertex(3, -1, {}, up), stack_vertex(-1, 3, {}, up));
        s.tri(stack_vertex(-1, -1, {}, {1e-30f, 0, 0}), stack_vertex(3, -1, {}, {1e-30f, 0, 0}),
              stack_vertex(-1, 3, {}, {1e-30f, 0, 0}));
        s.tri(stack_vertex(-1, -1, {}, {3e30f, 0, 0}), stack_vertex(3, -1, {}, {3e30f, 0, 0}),
              stack_vertex(-1, 3, {}, {3e30f, 0, 0}));
        // Normals that cancel along the line where two weights agree.
        s.tri(stack_vertex(0, 0, {}, up), stack_vertex(1, 0, {}, back), stack_vertex(0, 1, {}, {}));
        add("normals that do not normalise", 9, 7, s);
    }
    {
        Soup s = stacked(2, -0.2f, -0.2f, 2.5f, 2.5f, 1.0f);
        s.tri(stack_vertex(kNaNF, 0, {}, up), stack_vertex(1, 0, {}, up), stack_vertex(0, 1, {}, up));
        s.tri(stack_vertex(kInfF, 0, {}, side), stack_vertex(1, 0, {}, side), stack_vertex(0, 1, {}, side));
        s.tri(stack_vertex(0.2f, -kInfF, {}, side), stack_vertex(1, 0, {}, side), stack_vertex(0, 1, {}, side));
        s.tri(stack_vertex(0, 0, {kNaNF, 0, 0}, side), stack_vertex(1, 0, {}, side), stack_vertex(0, 1, {}, side));
        s.tri(stack_vertex(0, 0, {}, back), stack_vertex(1, 0, {}, back), stack_vertex(0, 1, {}, back));
        s.idx.insert(s.idx.end(), {0, 1, 999, 4, 5});
        add("corners not finite, a position not a number, an index past the list", 6, 6, s);
    }
    {
        // Corners far outside the plane, thin triangles of huge extent, and
        // products that overflow to infinity on some rows.
        Soup s;
        s.tri(stack_vertex(-3e9f, -3e9f, {}, up), stack_vertex(3e9f, -3e9f, {}, up),
              stack_vertex(-3e9f, 3e9f, {}, up));
        s.tri(stack_vertex(0, 0, {}, side), stack_vertex(-1e33f, 0, {}, side), stack_vertex(1e33f, 1e-35f, {}, side));
        s.tri(stack_vertex(0.3f, 0.3f, {}, back), stack_vertex(1e32f, 0.30001f, {}, back),
              stack_vertex(-1e32f, 0.3f, {}, back));
        s.tri(stack_vertex(0.5f, -1e34f, {}, side), stack_vertex(0.5f, 1e34f, {}, side),
              stack_vertex(0.50001f, 0.5f, {}, side));
        s.tri(stack_vertex(1e38f, 1e38f, {}, up), stack_vertex(-1e38f, 1e38f, {}, up),
              stack_vertex(0.4f, -1e38f, {}, up));
        add("huge corners", 10, 10, s);
    }
    {
        // Random soups over the plane and past it, with repeats of one triangle.
        std::uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (int round = 0; round < 6; ++round) {
            Soup s;
            for (int t = 0; t < 150; ++t) {
                Vertex c[3];
                for (Vertex& x : c)
                    x = stack_vertex(next() * 1.4f - 0.2f, next() * 1.4f - 0.2f, {next(), next(), next()},
                                     {next() - 0.5f, next() - 0.2f, next() - 0.5f});
                // Snap some corners to texel centres and edges.
                if (t % 3 == 0) c[0].lm_uv = {std::round(c[0].lm_uv.x * 26) / 26, std::round(c[0].lm_uv.y * 26) / 26};
                s.tri(c[0], c[1], c[2]);
                if (t % 10 == 0) s.tri(c[2], c[1], c[0]);
            }
            add("a random soup", 13 + round * 7, 9 + round * 5, s);
        }
    }
    {
        // Random soups whose coordinates and normals come from a few telling
        // values: texel centres and edges, signed zeros, huge, infinite and
        // not-a-number ones.
        const float picks[] = {0.0f, -0.0f, 0.5f / 8, 1.0f / 8, 0.25f, 0.5f, 0.9375f, 1.0f, -0.3f, 1.7f,
                               1e-30f, 1e20f, -1e20f, 3e38f, kInfF, -kInfF, kNaNF};
        std::uint32_t seed = 99;
        auto pick = [&] {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t r = seed >> 8;
            if (r % 4 == 0) return picks[(r >> 2) % std::size(picks)];
            return static_cast<float>(r >> 3) / 2097152.0f * 1.2f - 0.1f;
        };
        for (int round = 0; round < 8; ++round) {
            Soup s;
            for (int t = 0; t < 120; ++t) {
                Vertex c[3];
                for (Vertex& x : c)
                    x = stack_vertex(pick(), pick(), {pick(), pick(), pick()},
                                     {pick() - 0.5f, pick(), pick() - 0.5f});
                s.tri(c[0], c[1], c[2]);
            }
            add("a soup of telling values", 8 + round, 8, s);
        }
    }
    for (const Case& c : cases) {
        const std::vector<SunTexel> want = plain_raster(c.w, c.h, c.soup.v, c.soup.idx);
        for (unsigned threads : {1u, 3u, 7u}) {
            SunRasterCounts counts;
            std::vector<SunTexel> got;
            platform::pool::with_threads(threads, [&] { got = fast_raster(c.w, c.h, c.soup.v, c.soup.idx, &counts); });
            EXPECT_TRUE(same_bytes(got, want)) << c.what << " on " << threads << " threads";
            EXPECT_EQ(counts.rows_given_up, 0u) << c.what;
        }
        // Rows one at a time give the same records.
        std::vector<SunTexel> rows;
        for (std::uint32_t r = 0; r < c.h; ++r) {
            std::vector<SunTexel> one(c.w);
            sunvis_rasterize_rows(c.w, c.h, r, r + 1, c.soup.v, c.soup.idx, one);
            rows.insert(rows.end(), one.begin(), one.end());
        }
        EXPECT_TRUE(same_bytes(rows, want)) << c.what << " row by row";
    }
}

// 2,000 copies of a triangle over the whole plane and 2,000 over half of it:
// each texel is weighed once, and finding each triangle's columns on a row
// costs a few probes of its weights, not its columns.
TEST(LightingSunStacks, WorkIsTexelsAndRows) {
    const std::uint32_t w = 128, h = 128;
    struct Case {
        const char* what;
        Soup soup;
        std::uint64_t covered;
    };
    const Case cases[] = {
        {"whole plane", stacked(2000, -0.05f, -0.05f, 2.2f, 2.2f, 0.01f), std::uint64_t{w} * h},
        {"half plane", stacked(2000, 0, 0, 1, 1, 0.01f), 0},
    };
    for (const Case& c : cases) {
        SunRasterCounts counts;
        const auto got = fast_raster(w, h, c.soup.v, c.soup.idx, &counts);
        std::uint64_t covered = 0;
        for (const SunTexel& s : got) covered += s.covered;
        if (c.covered) {
            EXPECT_EQ(covered, c.covered) << c.what;
        }
        EXPECT_GT(covered, std::uint64_t{w} * h / 2) << c.what;
        EXPECT_LE(counts.visits, std::uint64_t{w} * h) << c.what;
        // At most three bisections of the row per triangle and row.
        EXPECT_LE(counts.probes, std::uint64_t{2000} * h * 3 * (2 + 7)) << c.what;
        EXPECT_EQ(counts.rows_given_up, 0u) << c.what;
        // The last copy wins every texel.
        const std::size_t centre = std::size_t{10} * w + 10;
        EXPECT_NEAR(got[centre].position.y, 0.01f * 1999.0f, 1e-3f) << c.what;
    }
    // The plain path on the same shape weighs every texel of every copy.
    std::uint64_t tests = 0;
    const Soup whole = stacked(200, -0.05f, -0.05f, 2.2f, 2.2f, 0.01f);
    SunRasterCounts counts;
    const auto plain = plain_raster(w, h, whole.v, whole.idx, &tests);
    EXPECT_TRUE(same_bytes(fast_raster(w, h, whole.v, whole.idx, &counts), plain));
    EXPECT_EQ(tests, std::uint64_t{200} * w * h);
    EXPECT_LE(counts.visits, std::uint64_t{w} * h);
}

// Copies whose weighted normal is too small to normalise anywhere stacked over
// a triangle that covers the plane: below the limit of 64 such texels per
// column a row goes on to the triangle under them; past it the row is given
// up, with its count, and its texels stay uncovered.
TEST(LightingSunStacks, NormalsThatDoNotNormaliseAreBounded) {
    const std::uint32_t w = 16, h = 8;
    for (int copies : {60, 200}) {
        Soup s = stacked(1, -0.1f, -0.1f, 2.5f, 2.5f, 0.0f);
        const Soup faint = stacked(copies, -0.1f, -0.1f, 2.5f, 2.5f, 0.01f, {1e-30f, 0, 0}, 0.0f);
        for (const Vertex& v : faint.v) {
            s.idx.push_back(static_cast<std::uint32_t>(s.v.size()));
            s.v.push_back(v);
        }
        // The faint copies' products are not zero, so nothing passes them over up front.
        std::uint64_t tests = 0;
        const auto want = plain_raster(w, h, s.v, s.idx, &tests);
        SunRasterCounts counts;
        const auto got = fast_raster(w, h, s.v, s.idx, &counts);
        std::uint64_t covered = 0;
        for (const SunTexel& t : got) covered += t.covered;
        if (copies < 64) {
            EXPECT_TRUE(same_bytes(got, want));
            EXPECT_EQ(counts.rows_given_up, 0u);
            EXPECT_EQ(covered, std::uint64_t{w} * h);
        } else {
            EXPECT_EQ(counts.rows_given_up, h);
            EXPECT_EQ(covered, 0u);
            EXPECT_LE(counts.visits, std::uint64_t{64} * w * h);
            EXPECT_GT(tests, counts.visits * 3);
        }
    }
}

// The stage says how many rows it gave up: a floor over a 16 x 8 lightmap
// under 100 faint copies of itself (at least 16 such texels a row each, past
// the 1,024 a row of 16 texels may meet).
TEST(LightingSunStacks, GivenUpRowsAreNoted) {
    Level level;
    vistest::add_quad(level.geometry, {0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {0, 1, 0}, {0, 0}, {1, 1});
    for (int k = 1; k <= 100; ++k)
        vistest::add_quad(level.geometry, {0, 0.01f * static_cast<float>(k), 0}, {100, 0, 0}, {0, 0, 100},
                          {1e-30f, 0, 0}, {0, 0}, {1, 1});
    level.lightmaps = {vistest::lightmap_of(16, 8)};
    level.lighting.profiles = {vistest::sun_profile({0, 1, 0})};
    level.sim.colliders = {testworld::box_collider({5000, 0, 5000}, {5100, 100, 5100})};
    level.sim.bounds = {{-100, -100, -100}, {200, 1000, 200}};
    trace::SimWorld world = trace::build_sim_world(level.sim);
    BakeStats stats;
    NoProgress progress;
    sun_visibility_stage(level, world, stats, progress);
    ASSERT_EQ(stats.notes.size(), 2u);
    EXPECT_EQ(stats.notes[0],
              "sun visibility: 8 rows of the lightmap met 1024 texels each whose normal does not normalise, so the "
              "texels still uncovered there were left uncovered");
    EXPECT_TRUE(stats.notes[1].starts_with("sun visibility: 0/128 texels lit-traced")) << stats.notes[1];
    // With 50 copies no row is given up and the floor under them is lit.
    level.geometry.indices.resize(6 * 51);
    level.lightmaps = {vistest::lightmap_of(16, 8)};
    BakeStats fewer;
    sun_visibility_stage(level, world, fewer, progress);
    EXPECT_EQ(fewer.notes, (std::vector<std::string>{"sun visibility: 128/128 texels lit-traced, mean 255, 64 bytes"}));
}

}  // namespace
}  // namespace zemt::bake
