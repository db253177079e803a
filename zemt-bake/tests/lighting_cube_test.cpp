// Float cube maps: builders, the face tables and lookup, resampling, mean and
// SH9, halving, the prefiltered chain, the BC6H cube image and the strip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/tests/decoded_images.hpp"
#include "zemt/bc/image.hpp"

namespace zb = zemt::bake;
using Vec = std::array<float, 3>;

namespace {

// A cube whose texel (f, c, r) holds (f + 1, c, r) scaled, so every texel differs.
zb::CubeFaces numbered(std::uint32_t n) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c) {
                float* t = cube.faces[f].data() + (static_cast<std::size_t>(r) * n + c) * 3;
                t[0] = static_cast<float>(f + 1);
                t[1] = static_cast<float>(c) * 0.25f;
                t[2] = static_cast<float>(r) * 0.5f;
            }
    return cube;
}

zb::CubeFaces smooth(std::uint32_t n) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) {
            const float x = static_cast<float>(i % n) / static_cast<float>(n), y = static_cast<float>(i / n) / static_cast<float>(n);
            cube.faces[f][3 * i] = 0.2f + 0.8f * x + 0.1f * static_cast<float>(f);
            cube.faces[f][3 * i + 1] = 2.0f * y;
            cube.faces[f][3 * i + 2] = 0.5f;
        }
    return cube;
}

// A sky: each face one tint, brighter towards its bottom row.
zb::CubeFaces sky(std::uint32_t n) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) {
            const float k = 0.25f + 1.5f * static_cast<float>(i / n) / static_cast<float>(n);
            cube.faces[f][3 * i] = k * (0.3f + 0.1f * static_cast<float>(f));
            cube.faces[f][3 * i + 1] = k * 0.6f;
            cube.faces[f][3 * i + 2] = k * 0.9f;
        }
    return cube;
}

zb::CubeFaces constant(std::uint32_t n, Vec c) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (auto& f : cube.faces)
        for (std::size_t i = 0; i < f.size(); i += 3) f[i] = c[0], f[i + 1] = c[1], f[i + 2] = c[2];
    return cube;
}

Vec texel(const zb::CubeFaces& cube, std::uint32_t f, std::uint32_t c, std::uint32_t r) {
    const float* t = cube.faces[f].data() + (static_cast<std::size_t>(r) * cube.size + c) * 3;
    return {t[0], t[1], t[2]};
}

void expect_near_cube(const zb::CubeFaces& a, const zb::CubeFaces& b, float tol) {
    ASSERT_EQ(a.size, b.size);
    for (int f = 0; f < 6; ++f) {
        ASSERT_EQ(a.faces[f].size(), b.faces[f].size());
        for (std::size_t i = 0; i < a.faces[f].size(); ++i) ASSERT_NEAR(a.faces[f][i], b.faces[f][i], tol) << f << " " << i;
    }
}

}  // namespace

TEST(LightingCube, Builders) {
    std::array<std::vector<float>, 6> faces;
    for (auto& f : faces) f.assign(12, 0.5f);
    faces[2].resize(11);
    auto bad = zb::cube_from_float_faces(faces, 2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "a cube face has 11 floats, not 12");
    faces[2].resize(12);
    auto good = zb::cube_from_float_faces(faces, 2);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size, 2u);

    const std::vector<std::uint8_t> texel{0, 10, 128, 77, 255, 255, 255, 0};
    const std::vector<std::uint8_t> short_face{1, 2, 3};
    std::array<std::span<const std::uint8_t>, 6> rgba;
    for (auto& f : rgba) f = std::span<const std::uint8_t>(texel.data(), 4);
    rgba[4] = short_face;
    auto bad8 = zb::cube_from_rgba8_faces(rgba, 1);
    ASSERT_FALSE(bad8);
    EXPECT_EQ(bad8.error().message(), "a cube face has 3 bytes, not 4");
    rgba[4] = std::span<const std::uint8_t>(texel.data() + 4, 4);
    auto cube = zb::cube_from_rgba8_faces(rgba, 1);
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->faces[0].size(), 3u);
    EXPECT_FLOAT_EQ(cube->faces[0][0], 0.0f);
    EXPECT_NEAR(cube->faces[0][1], 0.0030353f, 1e-7);  // 10 / 255 / 12.92
    EXPECT_NEAR(cube->faces[0][2], 0.2158605f, 1e-6);  // ((128 / 255 + 0.055) / 1.055)^2.4
    EXPECT_FLOAT_EQ(cube->faces[4][0], 1.0f);          // alpha 0 does not matter

    auto e = zb::empty_cube(3);
    for (const auto& f : e.faces) EXPECT_EQ(f, std::vector<float>(27, 0.0f));
}

TEST(LightingCube, FaceTablesAndLookup) {
    // The centre of every face points along its axis; the inverse gives it back.
    const Vec axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (std::uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(zb::cube_face_direction(f, 0, 0), axes[f]) << f;
        const auto p = zb::cube_face_point(axes[f]);
        EXPECT_EQ(p.face, f);
        EXPECT_EQ(p.s, 0.0f);
        EXPECT_EQ(p.t, 0.0f);
    }
    struct Point {
        Vec d;
        std::uint32_t face;
        float s, t;
    };
    const Point points[] = {
        {{1, 1, 0}, 0, 0, -1},     // |x| = |y|: the x face
        {{-2, 2, 1}, 1, 0.5f, -1}, {{0, 1, 1}, 2, 0, 1},  // |y| = |z| > |x|: a y face
        {{0, -1, -1}, 3, 0, 1},    {{0.5f, 0.25f, 1}, 4, 0.5f, -0.25f},
        {{0.5f, 0.25f, -1}, 5, -0.5f, -0.25f}, {{0, 0, 0}, 1, 0, 0},
        {{1, 0.5f, -0.5f}, 0, 0.5f, -0.5f}, {{0.25f, -1, 0.5f}, 3, 0.25f, -0.5f},
    };
    for (const auto& p : points) {
        const auto q = zb::cube_face_point(p.d);
        EXPECT_EQ(q.face, p.face) << p.d[0] << "," << p.d[1] << "," << p.d[2];
        if (p.d != Vec{0, 0, 0}) {
            EXPECT_FLOAT_EQ(q.s, p.s) << p.d[0] << "," << p.d[1] << "," << p.d[2];
            EXPECT_FLOAT_EQ(q.t, p.t) << p.d[0] << "," << p.d[1] << "," << p.d[2];
        }
        // The table sends (s, t) of the face back along the direction.
        if (p.d != Vec{0, 0, 0}) {
            const Vec back = zb::cube_face_direction(q.face, q.s, q.t);
            const float m = std::max({std::fabs(p.d[0]), std::fabs(p.d[1]), std::fabs(p.d[2])});
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(back[k] * m, p.d[k]);
        }
    }

    const auto cube = numbered(2);
    // (0, 1, 0) meets +Y at its centre: the mean of its four texels.
    const Vec centre = zb::sample_cube(cube, {0, 1, 0});
    EXPECT_FLOAT_EQ(centre[0], 3.0f);
    EXPECT_FLOAT_EQ(centre[1], 0.125f);
    EXPECT_FLOAT_EQ(centre[2], 0.25f);
    // A corner direction returns the corner texel (neighbours clamped on the face).
    EXPECT_EQ(zb::sample_cube(cube, {1, 1, 1}), texel(cube, 0, 0, 0));      // +X: s = -1, t = -1
    EXPECT_EQ(zb::sample_cube(cube, {1, -1, -1}), texel(cube, 0, 1, 1));    // +X: s = 1, t = 1
    EXPECT_EQ(zb::sample_cube(cube, {-1, -1, -1}), texel(cube, 1, 0, 1));   // |x| ties: -X, s = -1, t = 1
    // A texel centre gives the texel.
    EXPECT_EQ(zb::sample_cube(cube, zb::cube_face_direction(4, -0.5f, 0.5f)), texel(cube, 4, 0, 1));
    // Halfway between two centres of a row.
    const Vec mid = zb::sample_cube(cube, zb::cube_face_direction(4, 0.0f, -0.5f));
    EXPECT_FLOAT_EQ(mid[1], 0.125f);
    EXPECT_FLOAT_EQ(mid[2], 0.0f);
    // A cube of size 0 has nothing to read.
    EXPECT_EQ(zb::sample_cube(zb::empty_cube(0), {0, 1, 0}), (Vec{0, 0, 0}));
}

TEST(LightingCube, RenderMeanAndShrink) {
    const auto cube = numbered(5);
    expect_near_cube(zb::render_cube(cube, 5), cube, 1e-5f);
    // Rows and faces on the pool: the thread count changes nothing.
    zb::CubeFaces one, eight;
    platform::pool::with_threads(1, [&] { one = zb::render_cube(smooth(16), 7); });
    platform::pool::with_threads(8, [&] { eight = zb::render_cube(smooth(16), 7); });
    EXPECT_EQ(one, eight);

    const Vec mean = zb::mean_point(numbered(2));
    EXPECT_FLOAT_EQ(mean[0], 3.5f);   // faces 1 .. 6
    EXPECT_FLOAT_EQ(mean[1], 0.125f);
    EXPECT_FLOAT_EQ(mean[2], 0.25f);
    EXPECT_EQ(zb::mean_point(zb::empty_cube(0)), (Vec{0, 0, 0}));

    struct Shrink {
        std::uint32_t size, limit, out;
    };
    for (const Shrink s : {Shrink{100, 30, 25}, Shrink{8, 0, 8}, Shrink{8, 8, 8}, Shrink{8, 9, 8}, Shrink{9, 4, 4},
                           Shrink{2, 1, 1}}) {
        const auto r = zb::shrink_cube(numbered(s.size), s.limit);
        EXPECT_EQ(r.size, s.out) << s.size << " " << s.limit;
        EXPECT_EQ(r.faces[0].size(), std::size_t{s.out} * s.out * 3);
    }
    EXPECT_EQ(zb::shrink_cube(numbered(8), 0), numbered(8));
    EXPECT_EQ(zb::shrink_cube(numbered(8), 20), numbered(8));
}

TEST(LightingCube, SphericalHarmonics) {
    const Vec c{0.5f, 1.0f, 2.0f};
    for (std::uint32_t n : {1u, 4u, 16u}) {
        const auto sh = zb::cube_sh9(constant(n, c));
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(sh[ch], c[ch] * 3.5449104f, 1e-5f) << n;  // c x 0.282095 x 4 pi
            for (int k = 1; k < 9; ++k) EXPECT_NEAR(sh[3 * k + ch], 0.0f, 1e-5f) << n << " " << k;
        }
    }
    // Light from +Y only: coefficient 1 (y) is positive, 2 (z) and 3 (x) vanish.
    zb::CubeFaces up = zb::empty_cube(8);
    std::fill(up.faces[2].begin(), up.faces[2].end(), 1.0f);
    const auto sh = zb::cube_sh9(up);
    EXPECT_GT(sh[3], 0.1f);
    EXPECT_NEAR(sh[6], 0.0f, 1e-6f);
    EXPECT_NEAR(sh[9], 0.0f, 1e-6f);
    EXPECT_EQ(zb::cube_sh9(zb::empty_cube(0)), (std::array<float, 27>{}));
}

TEST(LightingCube, PrefilteredLevels) {
    const auto cube = numbered(8);
    EXPECT_EQ(zb::prefilter_cube_levels(cube, 1, 16), std::vector<zb::CubeFaces>{cube});
    // Without samples every level is the nearest pyramid entry to twice its size,
    // looked up at its own directions: sizes 8, 4, 2, 1 read entries 8, 4, 2.
    const auto levels = zb::prefilter_cube_levels(cube, 4, 0);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0], cube);
    const auto p1 = zb::render_cube(cube, 4), p2 = zb::render_cube(p1, 2);
    EXPECT_EQ(levels[1], zb::render_cube(cube, 4));
    EXPECT_EQ(levels[2], zb::render_cube(p1, 2));
    EXPECT_EQ(levels[3], zb::render_cube(p2, 1));
    // The nearest entry to twice a level's size; a tie goes to the earlier,
    // larger entry (a 6-texel cube's pyramid 6, 3, 1 and its 1-texel level).
    const std::uint32_t pyramid[] = {6, 3, 1};
    EXPECT_EQ(zb::nearest_pyramid_entry(pyramid, 2), 1u);
    EXPECT_EQ(zb::nearest_pyramid_entry(pyramid, 6), 0u);
    EXPECT_EQ(zb::nearest_pyramid_entry(pyramid, 5), 0u);  // 1 from 6, 2 from 3
    EXPECT_EQ(zb::nearest_pyramid_entry(pyramid, 0), 2u);
    const std::uint32_t wide[] = {8, 4, 2};
    EXPECT_EQ(zb::nearest_pyramid_entry(wide, 6), 0u);
    // A constant sky stays constant at every roughness.
    const auto flat = zb::prefilter_cube_levels(constant(8, {0.25f, 0.5f, 4.0f}), 4, 32);
    for (std::size_t j = 1; j < flat.size(); ++j) expect_near_cube(flat[j], constant(flat[j].size, {0.25f, 0.5f, 4.0f}), 1e-4f);
    // The lobe blurs: the rough top level lies between the darkest and brightest face.
    const auto blurred = zb::prefilter_cube_levels(numbered(8), 4, 64);
    const Vec top = texel(blurred[3], 0, 0, 0);
    EXPECT_GT(top[0], 1.0f);
    EXPECT_LT(top[0], 6.0f);
    zb::CubeFaces a, b;
    platform::pool::with_threads(1, [&] { a = zb::prefilter_cube_levels(smooth(8), 4, 16)[2]; });
    platform::pool::with_threads(8, [&] { b = zb::prefilter_cube_levels(smooth(8), 4, 16)[2]; });
    EXPECT_EQ(a, b);
}

// The plain per-texel loops the cube code's batched paths must match bit for bit.
zb::CubeFaces render_by_texel(const zb::CubeFaces& source, std::uint32_t n) {
    zb::CubeFaces out = zb::empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c) {
                const float s = (static_cast<float>(c) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
                const float t = (static_cast<float>(r) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
                Vec d = zb::cube_face_direction(f, s, t);
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                d = {d[0] / len, d[1] / len, d[2] / len};
                const Vec v = zb::sample_cube(source, d);
                std::copy(v.begin(), v.end(), out.faces[f].begin() + static_cast<std::ptrdiff_t>((r * n + c) * 3));
            }
    return out;
}

bool same_bits(const zb::CubeFaces& a, const zb::CubeFaces& b) {
    if (a.size != b.size) return false;
    for (int f = 0; f < 6; ++f)
        if (a.faces[f].size() != b.faces[f].size() ||
            std::memcmp(a.faces[f].data(), b.faces[f].data(), a.faces[f].size() * sizeof(float)) != 0)
            return false;
    return true;
}

TEST(LightingCube, BatchedLookupKeepsEveryBit) {
    const auto cube = smooth(13);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Axis ties, signed zeros, edges and corners, tiny and huge lengths, and
    // the directions no face claims cleanly (zero, NaN, infinities).
    std::vector<Vec> dirs = {{1, 0, 0},      {-1, 0, 0},       {0, 1, 0},     {0, -1, 0},   {0, 0, 1},
                             {0, 0, -1},     {1, 1, 1},        {-1, -1, -1},  {1, -1, 1},   {-0.0f, 0, 1},
                             {0, -0.0f, -1}, {1, 1, 0},        {0, 1, 1},     {1, 0, -1},   {1e-30f, 2e-30f, -1e-30f},
                             {3e30f, -1e30f, 2e30f}, {0, 0, 0}, {nan, 0, 1},  {inf, 1, 0},  {1, -inf, inf},
                             {0.5f, 0.49999997f, -0.5f}};
    std::uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        Vec d;
        for (float& v : d) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        dirs.push_back(d);
    }
    std::vector<Vec> got(dirs.size());
    zb::sample_cube_batch(cube, dirs, got);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        const Vec want = zb::sample_cube(cube, dirs[i]);
        EXPECT_EQ(std::memcmp(&want, &got[i], sizeof want), 0) << i << ": " << dirs[i][0] << "," << dirs[i][1] << "," << dirs[i][2];
    }
    // The shorter span sets the count; an empty cube gives black.
    std::vector<Vec> three(3, Vec{9, 9, 9});
    zb::sample_cube_batch(zb::empty_cube(0), std::span(dirs).first(2), three);
    EXPECT_EQ(three[0], (Vec{0, 0, 0}));
    EXPECT_EQ(three[2], (Vec{9, 9, 9}));

    // Resampling, rows of any length (tails past a multiple of eight), matches
    // the texel-by-texel loop.
    for (const auto& [from, to] : {std::pair{13u, 7u}, std::pair{16u, 8u}, std::pair{9u, 17u}, std::pair{1u, 1u}})
        EXPECT_TRUE(same_bits(zb::render_cube(smooth(from), to), render_by_texel(smooth(from), to))) << from << " " << to;
}

TEST(LightingCube, PrefilterMatchesPlainLoop) {
    // The prefilter's texel loop written plainly: the lobe's samples one by one.
    const auto plain = [](const zb::CubeFaces& source, std::uint32_t size, float roughness, std::uint32_t samples) {
        const float alpha = std::max(roughness * roughness, 0.001f);
        std::vector<Vec> lobe(samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const float phi = 6.2831855f * (static_cast<float>(i) + 0.5f) / static_cast<float>(samples);
            std::uint32_t rev = i;
            rev = (rev << 16) | (rev >> 16);
            rev = ((rev & 0x00FF00FFu) << 8) | ((rev & 0xFF00FF00u) >> 8);
            rev = ((rev & 0x0F0F0F0Fu) << 4) | ((rev & 0xF0F0F0F0u) >> 4);
            rev = ((rev & 0x33333333u) << 2) | ((rev & 0xCCCCCCCCu) >> 2);
            rev = ((rev & 0x55555555u) << 1) | ((rev & 0xAAAAAAAAu) >> 1);
            const float xi = static_cast<float>(rev) * 2.3283064e-10f;
            const float cos_t = std::sqrt(std::max((1.0f - xi) / ((alpha * alpha - 1.0f) * xi + 1.0f), 0.0f));
            const float sin_t = std::sqrt(std::max(1.0f - cos_t * cos_t, 0.0f));
            lobe[i] = {sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t};
        }
        const auto unit = [](Vec v) {
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return Vec{v[0] / len, v[1] / len, v[2] / len};
        };
        const auto dot = [](Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const auto cross = [](Vec a, Vec b) {
            return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        zb::CubeFaces out = zb::empty_cube(size);
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t r = 0; r < size; ++r)
                for (std::uint32_t c = 0; c < size; ++c) {
                    const float s = (static_cast<float>(c) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                    const float tc = (static_cast<float>(r) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                    const Vec n = unit(zb::cube_face_direction(f, s, tc));
                    const Vec up = std::fabs(n[2]) < 0.999f ? Vec{0, 0, 1} : Vec{1, 0, 0};
                    Vec t = cross(up, n);
                    const float len = std::sqrt(dot(t, t));
                    t = len > 0.0f && std::isfinite(len) ? Vec{t[0] / len, t[1] / len, t[2] / len} : Vec{0, 0, 0};
                    const Vec b = cross(n, t);
                    Vec sum{0, 0, 0};
                    float weight = 0.0f;
                    for (const Vec& l : lobe) {
                        const Vec h = unit({t[0] * l[0] + b[0] * l[1] + n[0] * l[2], t[1] * l[0] + b[1] * l[1] + n[1] * l[2],
                                            t[2] * l[0] + b[2] * l[1] + n[2] * l[2]});
                        const float nh2 = 2.0f * dot(n, h);
                        const Vec dir = unit({nh2 * h[0] - n[0], nh2 * h[1] - n[1], nh2 * h[2] - n[2]});
                        const float nl = dot(n, dir);
                        if (!(nl > 0.0f)) continue;
                        const Vec v = zb::sample_cube(source, dir);
                        for (int k = 0; k < 3; ++k) sum[k] += v[k] * nl;
                        weight += nl;
                    }
                    const Vec v = weight > 0.0f ? Vec{sum[0] / weight, sum[1] / weight, sum[2] / weight} : zb::sample_cube(source, n);
                    std::copy(v.begin(), v.end(), out.faces[f].begin() + static_cast<std::ptrdiff_t>((r * size + c) * 3));
                }
        return out;
    };
    // 13 samples: a lobe that is not a multiple of eight; 64 and 1 beside it.
    const auto cube = sky(16);
    for (const std::uint32_t samples : {13u, 64u, 1u}) {
        const auto levels = zb::prefilter_cube_levels(cube, 5, samples);
        ASSERT_EQ(levels.size(), 5u);
        // Levels 8, 4, 2 and 1 read pyramid entries 16, 8, 4 and 2.
        const auto p8 = zb::render_cube(cube, 8), p4 = zb::render_cube(p8, 4), p2 = zb::render_cube(p4, 2);
        const zb::CubeFaces* source[] = {nullptr, &cube, &p8, &p4, &p2};
        for (std::uint32_t j = 1; j < 5; ++j)
            EXPECT_TRUE(same_bits(levels[j], plain(*source[j], 16u >> j, static_cast<float>(j) / 4.0f, samples)))
                << samples << " samples, level " << j;
    }
}

TEST(LightingCube, CubeImages) {
    const auto cube = sky(8);
    std::vector<zb::CubeFaces> chain{cube, zb::render_cube(cube, 4), zb::render_cube(cube, 2), zb::render_cube(cube, 1)};
    auto img = zb::cube_levels_image(chain);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ(img->width, 8u);
    EXPECT_EQ(img->height, 8u);
    EXPECT_EQ(img->encoding, zemt::ImageEncoding::Bc6h);
    EXPECT_EQ(img->color, zemt::ColorSpace::Linear);
    EXPECT_EQ(img->mips, 4);
    EXPECT_EQ(img->layers, 6);
    EXPECT_EQ(img->bytes.size(), 6u * (4 + 1 + 1 + 1) * 16);
    EXPECT_EQ(img->bytes.size(), *zemt::bc::image_byte_size(*img));
    // Level-major, faces in order: level 1 face 3 is that face encoded alone.
    const auto offset = zemt::bc::mip_layer_offset(*img, 1, 3);
    ASSERT_TRUE(offset);
    const auto alone = zb::encode_bc6h(chain[1].faces[3], 4, 4);
    ASSERT_EQ(alone.size(), 16u);
    EXPECT_EQ(0, std::memcmp(img->bytes.data() + *offset, alone.data(), 16));
    // Decoded faces of level 0 stay close to the floats.
    for (std::uint32_t f = 0; f < 6; ++f) {
        const auto at = *zemt::bc::mip_layer_offset(*img, 0, f);
        auto floats = zemt::bc::decode_bc6h_mip_f32(
            8, 8, std::span<const std::byte>(img->bytes.data() + at, *zemt::bc::mip_byte_size(*img, 0)));
        ASSERT_TRUE(floats) << floats.error().to_string();
        for (std::size_t i = 0; i < floats->size(); ++i)
            EXPECT_NEAR((*floats)[i], cube.faces[f][i], 0.01f + 0.04f * cube.faces[f][i]) << f << " " << i;
    }

    struct Bad {
        std::vector<std::uint32_t> sizes;
        const char* message;
    };
    const Bad bads[] = {
        {{8, 4, 4}, "level 2 is 4 where 2 was expected"},
        {{8, 2}, "level 1 is 2 where 4 was expected"},
        {{}, "a cubemap needs at least one level"},
        {{0}, "a cubemap of size 0 has no texels to encode"},
    };
    for (const auto& b : bads) {
        std::vector<zb::CubeFaces> levels;
        for (std::uint32_t s : b.sizes) levels.push_back(zb::empty_cube(s));
        auto r = zb::cube_levels_image(levels);
        ASSERT_FALSE(r) << b.message;
        EXPECT_EQ(r.error().message(), b.message);
    }
    std::vector<zb::CubeFaces> ones(3, zb::empty_cube(1));
    EXPECT_TRUE(zb::cube_levels_image(ones));  // past 1 x 1 every level is 1

    // A cube of size 1 is one level, six 1 x 1 faces unfiltered.
    auto single = zb::cube_mip_images(numbered(1), 16);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->mips, 1);
    EXPECT_EQ(single->layers, 6);
    EXPECT_EQ(single->bytes.size(), 96u);
    auto full = zb::cube_mip_images(cube, 8);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->mips, 4);  // 8, 4, 2, 1
    auto nine = zb::cube_mip_images(smooth(9), 4);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->mips, 4);  // 9, 4, 2, 1
    zemt::Image one_thread, all_threads;
    platform::pool::with_threads(1, [&] { one_thread = *zb::cube_mip_images(cube, 8); });
    platform::pool::with_threads(8, [&] { all_threads = *zb::cube_mip_images(cube, 8); });
    EXPECT_EQ(one_thread, all_threads);
}

TEST(LightingCube, StripImage) {
    const auto dir = std::filesystem::path(ZEMT_TEST_BINARY_DIR) / "lighting_cube_strip";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    zb::CubeFaces cube = zb::empty_cube(2);
    // Face f, texel (c, r): channel values that test the curve and the layout.
    const float values[] = {1.0f, 2.0f, -1.0f, 0.5f, NAN, 0.0f};
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t i = 0; i < 4; ++i) {
            cube.faces[f][3 * i] = values[f];
            cube.faces[f][3 * i + 1] = static_cast<float>(i) / 3.0f;
            cube.faces[f][3 * i + 2] = 0.25f;
        }
    const auto png = dir / "map.sky.png";
    ASSERT_TRUE(zb::cube_strip_image(cube, png));
    std::ifstream in(png, std::ios::binary);
    zemt::Image file{12, 2, zemt::ImageEncoding::Png, zemt::ColorSpace::Srgb, 1, 1, {}};
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) file.bytes.push_back(std::byte(static_cast<unsigned char>(*it)));
    const auto strip = imgtest::png_pixels(file);
    ASSERT_TRUE(strip) << "a 12 x 2 PNG";
    const int red[6] = {255, 255, 0, 186, 0, 0};
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint32_t c = 0; c < 2; ++c) {
                const auto p = imgtest::texel(*strip, f * 2 + c, r);
                EXPECT_EQ(p[0], red[f]) << f;
                const std::uint32_t i = r * 2 + c;
                const int g[4] = {0, 155, 212, 255};  // (i / 3)^(1 / 2.2)
                EXPECT_EQ(p[1], g[i]) << f << " " << i;
                EXPECT_EQ(p[2], 136);  // 0.25^(1 / 2.2) = 0.5325
                EXPECT_EQ(p[3], 255);
            }
    ASSERT_TRUE(zb::cube_strip_image(cube, dir / "map.sky.JPG"));
    std::ifstream jin(dir / "map.sky.JPG", std::ios::binary);
    const std::vector<unsigned char> jpg((std::istreambuf_iterator<char>(jin)), {});
    ASSERT_GE(jpg.size(), 4u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto bmp = zb::cube_strip_image(cube, dir / "map.sky.bmp");
    ASSERT_FALSE(bmp);
    EXPECT_FALSE(std::filesystem::exists(dir / "map.sky.bmp"));
    auto empty = zb::cube_strip_image(zb::empty_cube(0), dir / "empty.png");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string().rfind("encode png", 0), 0u) << empty.error().to_string();
    auto missing = zb::cube_strip_image(cube, dir / "no" / "such" / "folder.png");
    EXPECT_FALSE(missing);
    // Nothing but the two pictures is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u);
}
