#pragma once
// Collision trees written from their layouts for the apex tests, the fuzz
// seeds and the benchmarks: nodes, bundles, leaves of triangles and quads,
// own-space leaves, and the collision-model bytes around them.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex::fixture {

struct NodeChild {
    std::uint32_t kind = 1;
    std::uint32_t index = 0;
};

// A 64-byte node: the contents index for all four children and each child.
using CollisionNodeChildren = std::array<NodeChild, 4>;
inline Bytes collision_node(std::uint8_t contents, CollisionNodeChildren c) {
    Bytes n(64, std::byte{0xCD});
    put_u32(n, 48, c[0].index << 8 | contents);
    put_u32(n, 52, c[1].index << 8 | 0x77);
    put_u32(n, 56, c[2].index << 8 | c[0].kind | c[1].kind << 4);
    put_u32(n, 60, c[3].index << 8 | c[2].kind | c[3].kind << 4);
    return n;
}

inline std::uint32_t bundle_entry(std::uint8_t contents, std::uint8_t kind, std::uint16_t words) {
    return std::uint32_t(contents) | std::uint32_t(kind) << 8 | std::uint32_t(words) << 16;
}
// A leaf or run header: f faces (1 to 16) from vertex `start` (a multiple of 1024).
inline std::uint32_t leaf_header(std::uint32_t faces, std::uint32_t start) {
    return (faces - 1) << 12 | (start >> 10) << 16;
}
inline std::uint32_t triangle_face(std::uint32_t step, std::uint32_t v1, std::uint32_t v2) {
    return step | v1 << 11 | v2 << 20;
}
inline std::uint32_t quad_face(std::uint32_t step, std::uint32_t v1, std::uint32_t v2) {
    return step | v1 << 10 | v2 << 19;
}
inline std::uint32_t f32_word(float f) { return std::bit_cast<std::uint32_t>(f); }

inline void append_u32(Bytes& b, std::uint32_t v) {
    const std::size_t at = b.size();
    b.resize(at + 4);
    put_u32(b, at, v);
}
inline void append_f32s(Bytes& b, std::initializer_list<float> fs) {
    for (float f : fs) append_u32(b, f32_word(f));
}
inline void append_i16s(Bytes& b, std::initializer_list<std::int16_t> vs) {
    for (std::int16_t v : vs) {
        const std::size_t at = b.size();
        b.resize(at + 2);
        put_u16(b, at, std::uint16_t(v));
    }
}
inline Bytes words_bytes(const std::vector<std::uint32_t>& words) {
    Bytes b;
    for (std::uint32_t w : words) append_u32(b, w);
    return b;
}

struct CollisionHeaderSpec {
    Bytes nodes;
    Bytes vertices;
    Bytes leaves;
    std::array<float, 3> origin{};
    float scale = 0.0f;
};

// The collision-model bytes: contents offset, count, headers, then the
// contents table and each header's nodes, vertices and leaf words.
inline Bytes collision_model(const std::vector<std::uint32_t>& contents, const std::vector<CollisionHeaderSpec>& headers,
                             std::optional<std::int32_t> count = std::nullopt) {
    Bytes b(16 + 40 * headers.size(), std::byte{0});
    put_u32(b, 12, count ? std::uint32_t(*count) : std::uint32_t(headers.size()));
    put_u32(b, 0, std::uint32_t(b.size()));
    for (std::uint32_t c : contents) append_u32(b, c);
    for (std::size_t k = 0; k < headers.size(); ++k) {
        const CollisionHeaderSpec& h = headers[k];
        const std::size_t at = 16 + 40 * k;
        put_u32(b, at + 4, std::uint32_t(b.size()));
        b.insert(b.end(), h.nodes.begin(), h.nodes.end());
        put_u32(b, at + 8, std::uint32_t(b.size()));
        b.insert(b.end(), h.vertices.begin(), h.vertices.end());
        put_u32(b, at + 12, std::uint32_t(b.size()));
        b.insert(b.end(), h.leaves.begin(), h.leaves.end());
        for (int c = 0; c < 3; ++c) put_u32(b, at + 24 + 4 * std::size_t(c), f32_word(h.origin[std::size_t(c)]));
        put_u32(b, at + 36, f32_word(h.scale));
    }
    return b;
}

// A closed box of 12 triangles in full vertices under one node: an
// axis-aligned box from lo to hi.
inline CollisionHeaderSpec box_header(std::array<float, 3> lo, std::array<float, 3> hi, std::uint8_t contents = 0) {
    CollisionHeaderSpec h;
    for (int i = 0; i < 8; ++i)
        append_f32s(h.vertices, {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    // Six faces as two triangles each, corners by bit index.
    const std::array<std::array<std::uint32_t, 3>, 12> tris{{{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},
                                                             {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},
                                                             {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}}};
    // One triangle leaf per triangle, inside a bundle.
    std::vector<std::uint32_t> w;
    w.push_back(12);
    for (int i = 0; i < 12; ++i) w.push_back(bundle_entry(contents, 4, 2));
    for (const auto& t : tris) {
        // v0 = step from start 0; v1 = v0 + f1 + 1, v2 = v0 + f2 + 1: only
        // rising corners can be named, so sort them and keep the winding loose.
        std::array<std::uint32_t, 3> s = t;
        std::sort(s.begin(), s.end());
        w.push_back(leaf_header(1, 0));
        w.push_back(triangle_face(s[0], s[1] - s[0] - 1, s[2] - s[0] - 1));
    }
    h.leaves = words_bytes(w);
    h.nodes = collision_node(0, {NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    return h;
}

}  // namespace zemt::bake::apex::fixture

namespace zemt::bake::apex::fixture {

// RFC 4648 Base64 with "=" padding.
inline std::string base64(std::span<const std::byte> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= std::uint32_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// The collision model of boxes, one header each.
inline Bytes boxes_model(const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>>& boxes) {
    std::vector<CollisionHeaderSpec> headers;
    for (const auto& [lo, hi] : boxes) headers.push_back(box_header(lo, hi));
    return collision_model({0x1}, headers);
}

}  // namespace zemt::bake::apex::fixture

namespace zemt::bake::apex::fixture {

// A grid of columns x rows quads (two triangles each, 2 * columns * rows in
// all) of full vertices, in triangle leaves of 16 faces under one bundle
// under one node. Columns at most 500 (a face names corners at most 512
// vertices on).
inline CollisionHeaderSpec grid_collision(std::uint32_t columns, std::uint32_t rows, float cell, float z = 0.0f) {
    CollisionHeaderSpec h;
    const std::uint32_t w = columns + 1;
    for (std::uint32_t r = 0; r <= rows; ++r)
        for (std::uint32_t c = 0; c < w; ++c) append_f32s(h.vertices, {float(c) * cell, float(r) * cell, z + float((c * 7 + r * 3) % 5)});
    std::vector<std::array<std::uint32_t, 3>> tris;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::uint32_t i = r * w + c;
            tris.push_back({i, i + 1, i + w});
            tris.push_back({i + 1, i + w, i + w + 1});
        }
    const std::size_t leaves = (tris.size() + 15) / 16;
    std::vector<std::uint32_t> words;
    words.push_back(std::uint32_t(leaves));
    for (std::size_t l = 0; l < leaves; ++l) {
        const std::size_t faces = std::min<std::size_t>(16, tris.size() - 16 * l);
        words.push_back(bundle_entry(0, 4, std::uint16_t(faces + 1)));
    }
    for (std::size_t l = 0; l < leaves; ++l) {
        const std::size_t first = 16 * l, faces = std::min<std::size_t>(16, tris.size() - first);
        const std::uint32_t start = tris[first][0] / 1024 * 1024;
        words.push_back(leaf_header(std::uint32_t(faces), start));
        std::uint32_t running = start;
        for (std::size_t f = first; f < first + faces; ++f) {
            const auto& t = tris[f];
            words.push_back(triangle_face(t[0] - running, t[1] - t[0] - 1, t[2] - t[0] - 1));
            running = t[0];
        }
    }
    h.leaves = words_bytes(words);
    h.nodes = collision_node(0, {NodeChild{3, 0}, NodeChild{1, 0}, NodeChild{1, 0}, NodeChild{1, 0}});
    return h;
}

}  // namespace zemt::bake::apex::fixture
