#pragma once
// rBSP lumps of drawable meshes written from their record layouts, for the
// apex tests, the fuzz seeds and the benchmark: texture data and names
// (lumps 2, 15), positions and normals (3, 30), models (14), material sorts
// (82), meshes (80), mesh indices (79) and the four vertex lumps (72, 73,
// 71, 74).

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex::fixture {

struct WorldVertex {
    std::uint32_t position = 0;
    std::uint32_t normal = 0;
    std::array<float, 2> uv{};
    std::array<float, 2> lightmap_uv{};  // lit-bump only
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};  // lit-bump only
};

struct WorldSpec {
    std::vector<std::pair<std::string, std::uint32_t>> texdata;  // (name, flags)
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    struct Sort {
        std::int16_t texdata = 0;
        std::int16_t page = -1;
        std::uint32_t vertex_offset = 0;
    };
    std::vector<Sort> sorts;
    struct Mesh {
        std::uint32_t first = 0;
        std::uint16_t triangles = 0;
        std::uint16_t sort = 0;
        std::uint32_t flags = 0;
    };
    std::vector<Mesh> meshes;
    std::vector<std::uint16_t> indices;
    std::array<std::vector<WorldVertex>, 4> vertices;  // by vertex kind
    struct Model {
        std::array<float, 3> lo{};
        std::array<float, 3> hi{};
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::vector<Model> models;

    static void put_f32(Bytes& b, std::size_t at, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put_u32(b, at, u);
    }

    RbspHeader header() const {
        RbspHeader h;
        Bytes td, names;
        for (const auto& [name, flags] : texdata) {
            Bytes e(16, std::byte{0x55});
            put_u32(e, 0, std::uint32_t(names.size()));
            put_u32(e, 12, flags);
            td.insert(td.end(), e.begin(), e.end());
            for (char c : name) names.push_back(std::byte(c));
            names.push_back(std::byte{0});
        }
        h.lumps[2] = td;
        h.lumps[15] = names;
        auto vec3s = [](const std::vector<std::array<float, 3>>& v) {
            Bytes b(12 * v.size());
            for (std::size_t i = 0; i < v.size(); ++i)
                for (std::size_t k = 0; k < 3; ++k) put_f32(b, 12 * i + 4 * k, v[i][k]);
            return b;
        };
        h.lumps[3] = vec3s(positions);
        h.lumps[30] = vec3s(normals);
        Bytes s(12 * sorts.size(), std::byte{0x66});
        for (std::size_t i = 0; i < sorts.size(); ++i) {
            put_u16(s, 12 * i, std::uint16_t(sorts[i].texdata));
            put_u16(s, 12 * i + 2, std::uint16_t(sorts[i].page));
            put_u32(s, 12 * i + 8, sorts[i].vertex_offset);
        }
        h.lumps[82] = s;
        Bytes m(28 * meshes.size(), std::byte{0x77});
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            put_u32(m, 28 * i, meshes[i].first);
            put_u16(m, 28 * i + 4, meshes[i].triangles);
            put_u16(m, 28 * i + 22, meshes[i].sort);
            put_u32(m, 28 * i + 24, meshes[i].flags);
        }
        h.lumps[80] = m;
        Bytes ix(2 * indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) put_u16(ix, 2 * i, indices[i]);
        h.lumps[79] = ix;
        constexpr std::uint8_t lump_of[4] = {72, 73, 71, 74};
        constexpr std::size_t size_of[4] = {20, 32, 20, 24};
        for (std::size_t k = 0; k < 4; ++k) {
            Bytes v(size_of[k] * vertices[k].size(), std::byte{0x88});
            for (std::size_t i = 0; i < vertices[k].size(); ++i) {
                const WorldVertex& w = vertices[k][i];
                const std::size_t at = size_of[k] * i;
                put_u32(v, at, w.position);
                put_u32(v, at + 4, w.normal);
                put_f32(v, at + 8, w.uv[0]);
                put_f32(v, at + 12, w.uv[1]);
                if (k == 1) {
                    put_f32(v, at + 20, w.lightmap_uv[0]);
                    put_f32(v, at + 24, w.lightmap_uv[1]);
                    for (std::size_t j = 0; j < 4; ++j) v[at + 28 + j] = std::byte{w.color[j]};
                }
            }
            h.lumps[lump_of[k]] = v;
        }
        Bytes md(64 * models.size(), std::byte{0x99});
        for (std::size_t i = 0; i < models.size(); ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                put_f32(md, 64 * i + 4 * k, models[i].lo[k]);
                put_f32(md, 64 * i + 12 + 4 * k, models[i].hi[k]);
            }
            put_u32(md, 64 * i + 24, models[i].first);
            put_u32(md, 64 * i + 28, models[i].count);
        }
        h.lumps[14] = md;
        return h;
    }
};

// A world of `meshes` meshes of `triangles` triangles each (a strip of
// lit-bump corners, about half of them shared), every mesh on its own sort.
inline WorldSpec strip_world(std::uint32_t meshes, std::uint16_t triangles) {
    WorldSpec w;
    w.texdata = {{"world/dev/grey", 0}, {"world/dev/glass", 0x10}};
    for (std::uint32_t i = 0; i < 1024; ++i) {
        w.positions.push_back({float(i), float(i % 7), float(i % 13)});
        w.normals.push_back({0.0f, 0.0f, 1.0f});
    }
    const std::uint32_t per_mesh = std::uint32_t(triangles) + 2;
    for (std::uint32_t m = 0; m < meshes; ++m) {
        w.sorts.push_back({std::int16_t(m % 2), std::int16_t(m % 3 == 0 ? -1 : m % 5),
                           std::uint32_t(w.vertices[1].size())});
        for (std::uint32_t v = 0; v < per_mesh; ++v)
            w.vertices[1].push_back(WorldVertex{(m + v) % 1024, v % 3, {float(v), float(v & 1)},
                                                {float(v) / 64.0f, 0.5f}, {255, 255, 255, std::uint8_t(v)}});
        const std::uint32_t first = std::uint32_t(w.indices.size());
        for (std::uint16_t t = 0; t < triangles; ++t)
            for (std::uint16_t c : {std::uint16_t(t), std::uint16_t(t + 1), std::uint16_t(t + 2)}) w.indices.push_back(c);
        w.meshes.push_back({first, triangles, std::uint16_t(m), 1u << 9});
    }
    w.models.push_back({{-1, -2, -3}, {1024, 7, 13}, 0, meshes});
    return w;
}

}  // namespace zemt::bake::apex::fixture
