#pragma once
// A small CPU mirror of the renderer's post pass, its sky and the flat-surface
// branches of the world program: the reference the pixel tests compare with.
// Written from the programs' rules, not from their text.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "zemt-render/camera.hpp"
#include "zemt-render/renderer.hpp"

namespace zemt::render::mirror {

using C3 = std::array<float, 3>;

inline float srgb_encode(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(std::max(c, 0.0f), 1 / 2.4f) - 0.055f; }
inline float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((std::max(c, 0.0f) + 0.055f) / 1.055f, 2.4f); }
inline C3 srgb_encode(C3 c) { return {srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])}; }
inline C3 srgb_decode(C3 c) { return {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2])}; }
inline C3 from_bytes(uint8_t r, uint8_t g, uint8_t b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }
inline C3 mul(C3 a, C3 b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
inline C3 scale(C3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline C3 add(C3 a, C3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline C3 mix(C3 a, C3 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
inline C3 saturate(C3 a) {
    return {std::clamp(a[0], 0.0f, 1.0f), std::clamp(a[1], 0.0f, 1.0f), std::clamp(a[2], 0.0f, 1.0f)};
}
inline float dot(C3 a, C3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline C3 normalize(C3 a) { return scale(a, 1.0f / std::sqrt(dot(a, a))); }

// The Khronos PBR Neutral tone-map.
inline C3 tonemap_neutral(C3 c) {
    const float start = 0.8f - 0.04f, desaturation = 0.15f;
    const float x = std::min({c[0], c[1], c[2]});
    const float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
    for (float& v : c) v -= offset;
    const float peak = std::max({c[0], c[1], c[2]});
    if (peak < start) return c;
    const float d = 1 - start;
    const float new_peak = 1 - d * d / (peak + d - start);
    c = scale(c, new_peak / peak);
    const float g = 1 - 1 / (desaturation * (peak - new_peak) + 1);
    return mix(c, {new_peak, new_peak, new_peak}, g);
}

// What the post pass writes for a linear "hdr" colour, as 8-bit values.
inline std::array<int, 3> post(C3 hdr, float exposure, bool clamp) {
    C3 c = scale(hdr, exposure);
    c = clamp ? saturate(c) : tonemap_neutral({std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)});
    std::array<int, 3> out;
    for (int i = 0; i < 3; ++i) out[i] = int(std::lround(std::pow(std::max(c[i], 0.0f), 1 / 2.2f) * 255.0f));
    return out;
}

// The view ray of the pixel centre (x, y) of a width x height target, row 0 the top.
inline C3 pixel_ray(const Frame& f, uint32_t width, uint32_t height, double x, double y) {
    const float nx = float((x + 0.5) / width * 2 - 1), ny = float(1 - (y + 0.5) / height * 2);
    const auto r = mat4_mul(f.inv_view_proj, {nx, ny, 0, 1});
    return normalize({r[0] - r[3] * f.eye[0], r[1] - r[3] * f.eye[1], r[2] - r[3] * f.eye[2]});
}

// The procedural sky in a direction.
inline C3 procedural_sky(const Frame& f, C3 dir) {
    const float up = std::clamp(dir[1] * 0.5f + 0.5f, 0.0f, 1.0f);
    const C3 horizon = {f.fog[0], f.fog[1], f.fog[2]};
    const C3 zenith = scale(horizon, f.sky[1]);
    C3 c = mix(horizon, zenith, std::pow(up, 0.55f));
    c = mix(c, horizon, std::pow(1 - std::fabs(dir[1]), 8.0f) * 0.5f);
    const float s = std::max(dot(dir, {f.sun_dir[0], f.sun_dir[1], f.sun_dir[2]}), 0.0f);
    const C3 sun = {f.sun_color[0], f.sun_color[1], f.sun_color[2]};
    return add(c, add(scale(sun, std::pow(s, 900.0f) * 8), scale(sun, std::pow(s, 12.0f) * 0.18f)));
}

// The cube face (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z) a direction picks, and
// where on it (s, t in 0..1; t = 0 is the face's first row).
struct CubeHit {
    int face;
    float s, t;
};
inline CubeHit cube_lookup(C3 d) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    int face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0 ? 0 : 1;
        sc = d[0] >= 0 ? -d[2] : d[2];
        tc = -d[1];
        ma = ax;
    } else if (ay >= az) {
        face = d[1] >= 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] >= 0 ? d[2] : -d[2];
        ma = ay;
    } else {
        face = d[2] >= 0 ? 4 : 5;
        sc = d[2] >= 0 ? d[0] : -d[0];
        tc = -d[1];
        ma = az;
    }
    return {face, (sc / ma + 1) / 2, (tc / ma + 1) / 2};
}

// A surface lit by a lightmap in gamma space (Lg scaled down to a largest channel of 1).
inline C3 gamma_lightmapped(C3 albedo, C3 lightmap, C3 lm_gain, float exponent, float overbright) {
    C3 lg = mul(srgb_encode(lightmap), lm_gain);
    const float top = std::max({lg[0], lg[1], lg[2]});
    if (top > 1) lg = scale(lg, 1 / top);
    C3 c = saturate(mul(srgb_encode(albedo), lg));
    for (float& v : c) v = std::pow(v, exponent);
    return srgb_decode(saturate(scale(c, overbright)));
}

// Water seen along `view` (toward the eye) with normal n: Fresnel toward the reflection.
inline float water_fresnel(C3 n, C3 view) { return 0.04f + 0.96f * std::pow(1 - std::max(dot(n, view), 0.0f), 5.0f); }

}  // namespace zemt::render::mirror
