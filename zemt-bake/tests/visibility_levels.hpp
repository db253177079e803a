#pragma once
// Hand-made geometry for the light and visibility tests: quads with their
// lightmap rectangle, batches over them, glowing materials, lightmaps and
// suns.

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-trace/vec.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake::vistest {

// Appends the quad corner, corner + u, corner + u + v, corner + v (two
// triangles) with the normal n at every corner and lightmap coordinates
// spanning lm0..lm1 (corner at lm0, the far corner at lm1).
inline void add_quad(Geometry& g, Vec3 corner, Vec3 u, Vec3 v, Vec3 n, Vec2 lm0 = {}, Vec2 lm1 = {}) {
    using trace::operator+;
    const std::uint32_t base = static_cast<std::uint32_t>(g.vertices.size());
    const Vec3 pos[4] = {corner, corner + u, corner + u + v, corner + v};
    const Vec2 lm[4] = {lm0, {lm1.x, lm0.y}, lm1, {lm0.x, lm1.y}};
    for (int i = 0; i < 4; ++i) {
        Vertex vx;
        vx.pos = pos[i];
        vx.normal = n;
        vx.lm_uv = lm[i];
        g.vertices.push_back(vx);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
}

// A batch of the material over the indices appended since `first`.
inline void add_batch(Geometry& g, std::uint32_t material, std::size_t first) {
    Batch b;
    b.material = material;
    b.first_index = static_cast<std::uint32_t>(first);
    b.index_count = static_cast<std::uint32_t>(g.indices.size() - first);
    g.batches.push_back(b);
}

inline Material glowing(float intensity, Vec3 colour = {1.0f, 0.5f, 0.25f}) {
    Material m;
    m.name = "glow";
    m.pbr.surface_light = intensity;
    m.pbr.light_color = colour;
    return m;
}

// A flat quad of side `side` facing +y centred at c, as one batch of `material`.
inline void add_glowing_square(Geometry& g, std::uint32_t material, Vec3 c, float side) {
    const std::size_t first = g.indices.size();
    const float h = side / 2.0f;
    add_quad(g, {c.x - h, c.y, c.z - h}, {0, 0, side}, {side, 0, 0}, {0, 1, 0});
    add_batch(g, material, first);
}

// A profile with a sun in the direction d (not made unit).
inline LightingProfile sun_profile(Vec3 d) {
    LightingProfile p = default_lighting_profile();
    Sun s;
    s.dir = d;
    s.color = {1, 1, 1};
    s.intensity = 1;
    p.sun = s;
    return p;
}

// A lightmap whose colour image is w x h.
inline Lightmap lightmap_of(std::uint32_t w, std::uint32_t h) {
    Lightmap lm;
    lm.color.width = w;
    lm.color.height = h;
    lm.color.encoding = ImageEncoding::Bc6h;
    lm.color.mips = 1;
    lm.color.layers = 1;
    return lm;
}

}  // namespace zemt::bake::vistest
