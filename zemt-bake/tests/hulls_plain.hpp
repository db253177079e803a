#pragma once
// The convex hull of a point set by the plain rule, for the tests and the
// benchmark of hull_from_points: every triple in order, every point tested,
// duplicates against every plane found. And point sets that make that rule
// slow.

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake::testing {

using HullLoop = std::vector<std::uint32_t>;

// The hull's planes by the plain rule: every triple in order, every point
// tested, duplicates against every plane found; each with its face's points
// in index order. With `stop_when_split` a triple's side test stops at the
// first point that, with one before it, lies on the other side (the triple
// is then skipped whatever the rest say).
inline std::vector<std::pair<IrPlane, HullLoop>> plain_hull(std::span<const Vec3f> points,
                                                            bool stop_when_split = false) {
    using namespace zemt::trace;  // Vec3 arithmetic
    std::vector<std::pair<IrPlane, HullLoop>> out;
    const std::size_t n = points.size();
    std::vector<Vec3> p;
    for (const Vec3f& q : points) p.push_back({q[0], q[1], q[2]});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (std::size_t k = j + 1; k < n; ++k) {
                const Vec3 m = cross(p[j] - p[i], p[k] - p[i]);
                const float len = length(m);
                if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
                Vec3 normal = m / len;
                float distance = dot(normal, p[i]);
                if (!std::isfinite(distance)) continue;
                bool above = false, below = false;
                for (std::size_t q = 0; q < n && !(stop_when_split && above && below); ++q) {
                    const float side = dot(normal, p[q]) - distance;
                    above |= side > 0.001f;
                    below |= side < -0.001f;
                }
                if (above && below) continue;
                if (above) {
                    normal = -normal;
                    distance = -distance;
                }
                bool duplicate = false;
                for (const auto& [plane, face] : out) {
                    const Vec3 f{plane.normal[0], plane.normal[1], plane.normal[2]};
                    if (dot(normal, f) > 0.999f && std::fabs(plane.d - distance) < 0.01f) duplicate = true;
                }
                if (duplicate) continue;
                HullLoop face;
                for (std::size_t q = 0; q < n; ++q)
                    if (std::fabs(dot(normal, p[q]) - distance) < 0.001f) face.push_back(static_cast<std::uint32_t>(q));
                out.push_back({IrPlane{{normal.x, normal.y, normal.z}, distance}, std::move(face)});
            }
    return out;
}

// `count` points in directions drawn from a normal distribution, point i at
// radius(i) from the origin.
template <class Radius>
std::vector<Vec3f> around(std::mt19937& rng, int count, Radius radius) {
    std::vector<Vec3f> out;
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        float x = g(rng), y = g(rng), z = g(rng);
        const float l = std::sqrt(x * x + y * y + z * z), r = radius(i);
        out.push_back({r * x / l, r * y / l, r * z / l});
    }
    return out;
}

// Large flat faces, a flat set, many small faces, a prism with more planes
// than are tested first, repeats with NaN and infinity, a ball, a sphere a few
// tolerances across, a sphere far from the origin and clouds half snapped
// onto a few planes; none past 110 points.
inline std::vector<std::pair<std::string, std::vector<Vec3f>>> hostile_hull_sets() {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    std::vector<std::pair<std::string, std::vector<Vec3f>>> sets;
    {
        // A cube's faces as 5 x 5 grids: six planes of 25 points, 98 points.
        std::vector<Vec3f> grid;
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                for (int z = 0; z < 5; ++z)
                    if (x == 0 || x == 4 || y == 0 || y == 4 || z == 0 || z == 4)
                        grid.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        sets.emplace_back("cube face grids", grid);
    }
    {
        std::vector<Vec3f> flat;
        for (int i = 0; i < 100; ++i) flat.push_back({coord(rng), coord(rng), 3.0f});
        sets.emplace_back("100 points on one plane", flat);
    }
    // On a sphere: many small faces, more than the planes tested first.
    sets.emplace_back("80 points on a sphere", around(rng, 80, [](int) { return 40.0f; }));
    {
        // A prism of two 40-gons: 42 planes, two of them with 40 points.
        std::vector<Vec3f> prism;
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 40; ++i) {
                const float a = static_cast<float>(i) * 6.2831853f / 40.0f;
                prism.push_back({30 * std::cos(a), 30 * std::sin(a), h * 10.0f});
            }
        sets.emplace_back("prism", prism);
    }
    {
        std::vector<Vec3f> repeats;
        for (int i = 0; i < 60; ++i) repeats.push_back(Vec3f{static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)});
        repeats[17] = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
        repeats[40] = {0.5f, 0.5f, std::numeric_limits<float>::infinity()};
        sets.emplace_back("repeated corners, NaN and infinity", repeats);
    }
    // A ball: most points inside, so most pairs pass deep inside.
    sets.emplace_back("100 points in a ball", around(rng, 100, [](int i) {
                          return 30 * std::cbrt(static_cast<float>(i % 17 + 1) / 17.0f);
                      }));
    // A sphere a few tolerances across: more than a hundred planes, most
    // triples' planes close to one found before.
    sets.emplace_back("70 points 0.02 across", around(rng, 70, [](int) { return 0.01f; }));
    {
        // Far from the origin: the shortcuts' margins grow with the reach.
        std::vector<Vec3f> far = around(rng, 60, [](int) { return 40.0f; });
        for (Vec3f& q : far) q = {1e6f + q[0], -2e6f + q[1], 5e5f + q[2]};
        sets.emplace_back("60 points on a sphere far away", far);
    }
    for (int round = 0; round < 4; ++round) {
        std::vector<Vec3f> cloud(static_cast<std::size_t>(20 + 30 * round));
        for (auto& p : cloud) p = {coord(rng), coord(rng), coord(rng)};
        // Half of each cloud snapped onto a few planes.
        for (std::size_t i = 0; i < cloud.size(); i += 2) cloud[i][i % 3] = (i % 4 == 0 ? -50.0f : 50.0f);
        sets.emplace_back("cloud " + std::to_string(round), cloud);
    }
    return sets;
}

// Collision shapes as games ship them, at the scale of props (tens of
// units): large flat faces of many points (a cylinder's caps, a cone's base,
// a box tessellated into grids), many small faces (a sphere), some turned
// and moved off the origin so that their flat faces are flat only within
// rounding.
inline std::vector<std::pair<std::string, std::vector<Vec3f>>> real_hull_sets() {
    constexpr double kTau = 6.283185307179586;
    const auto turned = [](std::vector<Vec3f> pts) {
        const double a = 0.3, b = 0.7;
        for (Vec3f& q : pts) {
            const double y = q[1] * std::cos(a) - q[2] * std::sin(a), z = q[1] * std::sin(a) + q[2] * std::cos(a);
            q = {static_cast<float>(q[0] * std::cos(b) + z * std::sin(b) + 100), static_cast<float>(y - 250),
                 static_cast<float>(-q[0] * std::sin(b) + z * std::cos(b) + 40)};
        }
        return pts;
    };
    const auto ring = [&](std::vector<Vec3f>& pts, int sides, double r, double z) {
        for (int i = 0; i < sides; ++i)
            pts.push_back({static_cast<float>(r * std::cos(kTau * i / sides)),
                           static_cast<float>(r * std::sin(kTau * i / sides)), static_cast<float>(z)});
    };
    const auto cylinder = [&](int sides, double r, double h) {
        std::vector<Vec3f> pts;
        for (int i = 0; i < sides; ++i)
            for (double z : {0.0, h})
                pts.push_back({static_cast<float>(r * std::cos(kTau * i / sides)),
                               static_cast<float>(r * std::sin(kTau * i / sides)), static_cast<float>(z)});
        return pts;
    };
    std::vector<std::pair<std::string, std::vector<Vec3f>>> sets;
    sets.emplace_back("cylinder of 64 sides", cylinder(64, 30, 50));
    sets.emplace_back("cylinder of 100 sides", cylinder(100, 30, 50));
    sets.emplace_back("cylinder of 128 sides turned", turned(cylinder(128, 30, 50)));
    {
        std::vector<Vec3f> cone{{0, 0, 40}};
        ring(cone, 128, 20, 0);
        sets.emplace_back("cone of 128 sides turned", turned(cone));
    }
    {
        // A 64 x 32 x 16 box, each face a 7 x 7 grid: 218 points.
        std::vector<Vec3f> box;
        for (int x = 0; x < 7; ++x)
            for (int y = 0; y < 7; ++y)
                for (int z = 0; z < 7; ++z)
                    if (x == 0 || x == 6 || y == 0 || y == 6 || z == 0 || z == 6)
                        box.push_back({64.0f * x / 6, 32.0f * y / 6, 16.0f * z / 6});
        sets.emplace_back("tessellated box", box);
    }
    {
        std::vector<Vec3f> sphere;
        for (int i = 0; i < 256; ++i) {
            const double y = 1 - 2.0 * (i + 0.5) / 256, r = std::sqrt(1 - y * y), a = i * 2.399963229728653;
            sphere.push_back({static_cast<float>(20 * r * std::cos(a)), static_cast<float>(20 * y),
                              static_cast<float>(20 * r * std::sin(a))});
        }
        sets.emplace_back("sphere of 256 points turned", turned(sphere));
    }
    return sets;
}

// Point sets of a hostile physics hull's size, 256 points: "sphere" on a
// sphere (every point a corner), "one plane" on one plane, "cube grids" the
// faces of a cube as 7 x 7 grids (218 points) and 38 more inside it.
inline std::vector<Vec3f> hull_points_256(std::string_view kind) {
    std::vector<Vec3f> pts;
    for (int i = 0; pts.size() < 256; ++i) {
        const float a = static_cast<float>(i) * 2.39996323f, t = (static_cast<float>(i) + 0.5f) / 128.0f - 1.0f;
        const float r = std::sqrt(1.0f - t * t);
        if (kind == "sphere") pts.push_back({40 * r * std::cos(a), 40 * r * std::sin(a), 40 * t});
        if (kind == "one plane") pts.push_back({40 * r * std::cos(a), 40 * r * std::sin(a), 3.0f});
        if (kind == "cube grids") {
            const int x = i % 7, y = i / 7 % 7, z = i / 49 % 7;
            if (i < 343 && (x == 0 || x == 6 || y == 0 || y == 6 || z == 0 || z == 6))
                pts.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
            if (i >= 343) pts.push_back({3.0f + 0.01f * static_cast<float>(i % 38), 3.0f, 3.0f});
        }
    }
    return pts;
}

}  // namespace zemt::bake::testing
