#include "zemt-bake/bake/soups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using namespace zemt::trace;  // Vec3 arithmetic
using trace::cross;
using trace::length;

Vec3 v3(const Vec3f& a) { return {a[0], a[1], a[2]}; }

void check_corners(std::span<const SoupTriangle> triangles, std::size_t n) {
    for (const SoupTriangle& t : triangles)
        for (std::uint32_t c : t)
            if (c >= n)
                throw std::out_of_range("corner index " + std::to_string(c) + " outside " + std::to_string(n) +
                                        " points");
}

struct KeyHash {
    std::size_t operator()(const std::array<std::int32_t, 3>& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (std::int32_t v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

}  // namespace

std::array<std::int32_t, 3> weld_key(const Vec3f& p) {
    return {trace::round_i32(16.0f * p[0]), trace::round_i32(16.0f * p[1]), trace::round_i32(16.0f * p[2])};
}

std::size_t weld_vertices(std::vector<Vec3f>& points, std::vector<SoupTriangle>& triangles) {
    check_corners(triangles, points.size());
    std::unordered_map<std::array<std::int32_t, 3>, std::uint32_t, KeyHash> seen;
    seen.reserve(points.size());
    std::vector<Vec3f> kept;
    std::vector<std::uint32_t> remap(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto [it, fresh] = seen.try_emplace(weld_key(points[i]), static_cast<std::uint32_t>(kept.size()));
        if (fresh) kept.push_back(points[i]);
        remap[i] = it->second;
    }
    const std::size_t removed = points.size() - kept.size();
    points = std::move(kept);
    std::size_t out = 0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        SoupTriangle tri{remap[triangles[t][0]], remap[triangles[t][1]], remap[triangles[t][2]]};
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        triangles[out++] = tri;
    }
    triangles.resize(out);
    return removed;
}

std::vector<std::vector<std::uint32_t>> connected_triangle_groups(std::span<const SoupTriangle> triangles) {
    std::size_t n = 0;
    for (const SoupTriangle& t : triangles)
        for (std::uint32_t c : t) n = std::max<std::size_t>(n, std::size_t{c} + 1);
    std::vector<std::uint32_t> parent(n);
    for (std::size_t v = 0; v < n; ++v) parent[v] = static_cast<std::uint32_t>(v);
    auto find = [&](std::uint32_t v) {
        while (parent[v] != v) {
            parent[v] = parent[parent[v]];
            v = parent[v];
        }
        return v;
    };
    auto join = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find(a), rb = find(b);
        if (ra == rb) return;
        if (ra < rb)
            parent[rb] = ra;
        else
            parent[ra] = rb;
    };
    for (const SoupTriangle& t : triangles) {
        join(t[0], t[1]);
        join(t[0], t[2]);
    }
    std::vector<std::vector<std::uint32_t>> groups;
    std::unordered_map<std::uint32_t, std::size_t> slot;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        auto [it, fresh] = slot.try_emplace(find(triangles[t][0]), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(static_cast<std::uint32_t>(t));
    }
    return groups;
}

std::size_t flatten_small_steps(std::vector<Vec3f>& points, std::span<const SoupTriangle> triangles) {
    check_corners(triangles, points.size());
    std::vector<char> walkable(points.size(), 0);
    std::vector<std::size_t> risers;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const SoupTriangle& tri = triangles[t];
        const Vec3 a = v3(points[tri[0]]), b = v3(points[tri[1]]), c = v3(points[tri[2]]);
        const Vec3 m = cross(b - a, c - a);
        const float len = length(m);
        if (len <= 1e-6f) continue;
        const float nz = m.z / len;
        if (nz > 0.7f) {
            for (std::uint32_t v : tri) walkable[v] = 1;
        } else if (std::fabs(nz) < 0.7f) {
            risers.push_back(t);
        }
    }
    std::vector<std::optional<float>> target(points.size());
    for (std::size_t t : risers) {
        const SoupTriangle& tri = triangles[t];
        const float z0 = points[tri[0]][2], z1 = points[tri[1]][2], z2 = points[tri[2]][2];
        const float lo = std::min(std::min(z0, z1), z2);
        const float hi = std::max(std::max(z0, z1), z2);
        const float span = hi - lo;
        if (!(span > 0.001f && span <= 3.0f)) continue;
        if (!(walkable[tri[0]] && walkable[tri[1]] && walkable[tri[2]])) continue;
        for (std::uint32_t v : tri) {
            if (points[v][2] > lo + 0.001f) target[v] = target[v] ? std::min(*target[v], lo) : lo;
        }
    }
    // The heights above were read before any move: targets apply only now.
    std::size_t moved = 0;
    for (std::size_t v = 0; v < points.size(); ++v) {
        if (!target[v]) continue;
        points[v][2] = *target[v];
        ++moved;
    }
    return moved;
}

void split_cells(float s, std::span<const SizeEntry> entries, PieceMap& pieces) {
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<const SizeEntry*>> cells;
    for (const SizeEntry& e : entries) {
        cells[{trace::floor_i32(e.centroid[0] / s), trace::floor_i32(e.centroid[1] / s),
               trace::floor_i32(e.centroid[2] / s)}]
            .push_back(&e);
    }
    const float half = s / 2.0f;
    for (const auto& [cell, list] : cells) {
        const PieceKey key{s, std::get<0>(cell), std::get<1>(cell), std::get<2>(cell)};
        if (list.size() <= 256 || half < 64.0f) {
            std::vector<std::uint32_t> tris;
            tris.reserve(list.size());
            for (const SizeEntry* e : list) tris.push_back(e->triangle);
            pieces[key] = std::move(tris);
            continue;
        }
        std::vector<std::uint32_t> large;
        std::vector<SizeEntry> rest;
        for (const SizeEntry* e : list) {
            if (e->size > half)
                large.push_back(e->triangle);
            else
                rest.push_back(*e);
        }
        if (!large.empty()) pieces[key] = std::move(large);
        if (!rest.empty()) split_cells(half, rest, pieces);
    }
}

std::vector<CollisionPiece> partition_triangles(std::span<const Vec3f> points, std::span<const SoupTriangle> triangles,
                                                const ColliderAttributes& attributes) {
    check_corners(triangles, points.size());
    constexpr float kClasses[4] = {1024.0f, 8192.0f, 65536.0f, 524288.0f};
    std::vector<SizeEntry> classes[4];
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const SoupTriangle& tri = triangles[t];
        const Vec3 a = v3(points[tri[0]]), b = v3(points[tri[1]]), c = v3(points[tri[2]]);
        // A corner that is not a number makes the length NaN: such a triangle
        // goes with the degenerate ones rather than into a cell of its own.
        if (!(length(cross(b - a, c - a)) > 1e-6f)) continue;
        const Vec3 lo{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
        const Vec3 hi{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
        const float e = std::max({std::max(hi.x - lo.x, 0.0f), hi.y - lo.y, hi.z - lo.z});
        // Infinite corners can still give a size that is not a number; it
        // would never count as large and would be halved all the way down.
        if (std::isnan(e)) continue;
        const Vec3 centroid = (a + b + c) / 3.0f;
        std::size_t cls = 3;
        if (e <= 1024.0f)
            cls = 0;
        else if (e <= 8192.0f)
            cls = 1;
        else if (e <= 65536.0f)
            cls = 2;
        classes[cls].push_back({static_cast<std::uint32_t>(t), {centroid.x, centroid.y, centroid.z}, e});
    }
    PieceMap pieces;
    for (std::size_t cls = 0; cls < 4; ++cls) split_cells(kClasses[cls], classes[cls], pieces);
    std::vector<CollisionPiece> out;
    out.reserve(pieces.size());
    std::unordered_map<std::uint32_t, std::uint32_t> local;
    for (const auto& [key, tris] : pieces) {
        CollisionPiece piece;
        piece.attributes = attributes;
        local.clear();
        for (std::uint32_t t : tris) {
            for (std::uint32_t corner : triangles[t]) {
                auto [it, fresh] = local.try_emplace(corner, static_cast<std::uint32_t>(piece.vertices.size()));
                if (fresh) piece.vertices.push_back(points[corner]);
                piece.indices.push_back(it->second);
            }
        }
        out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace zemt::bake
