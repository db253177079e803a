#pragma once
// A level material: the draw state, surface parameters, texture maps and
// factors of one surface kind, with the optional shading, water, falloff and
// mask parameters its source material had.
//
// Texture members are positions in the level's texture list. An optional map
// distinguishes none from texture 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt/level/types.hpp"

namespace zemt {

enum class BlendMode : std::uint8_t { Opaque = 0, Alpha = 1, Additive = 2, Multiply = 3 };
inline constexpr std::uint8_t kBlendModeMax = 3;

// Stored as its position plus one; 0 stands for no alpha test.
enum class AlphaTest : std::uint8_t {
    Gt0 = 0,    // passes alpha above 0
    Lt128 = 1,  // passes alpha below 128
    Ge128 = 2,  // passes alpha of 128 and above
};
inline constexpr std::uint8_t kAlphaTestStoredMax = 3;

// Where the environment map's mask comes from: 0 none, 1 to 4 the sources the
// importers assign.
using EnvironmentMask = std::uint8_t;
inline constexpr std::uint8_t kEnvironmentMaskMax = 4;

// 0 no height, 1 the first albedo texture's alpha, 2 the second's.
using MaskHeight = std::uint8_t;
inline constexpr std::uint8_t kMaskHeightMax = 2;

// The draw state, stored as a 9-byte struct in this order.
struct MaterialKind {
    std::uint8_t sort = 3;
    BlendMode blend = BlendMode::Opaque;
    bool depth_write = true;
    std::optional<AlphaTest> alpha_test;
    bool two_sided = false;
    bool polygon_offset = false;
    bool env_map = false;
    bool no_mips = false;
    bool sky = false;
    bool operator==(const MaterialKind&) const = default;
};

struct Pbr {
    // 1 metalsteps, 2 nolightmap, 4 water, 8 slick, 16 lava, 32 slime,
    // 64 flesh, 128 dust, 256 alphashadow.
    std::uint16_t parms = 0;
    float surface_light = 0.0f;
    Vec3 light_color;
    std::optional<std::uint32_t> glow;
    bool operator==(const Pbr&) const = default;
};

struct MaterialMaps {
    std::optional<std::uint32_t> normal;
    std::optional<std::uint32_t> orm;
    std::optional<std::uint32_t> emissive;
    std::optional<std::uint32_t> albedo_b;
    std::optional<std::uint32_t> specular;
    std::optional<std::uint32_t> detail;
    std::optional<std::uint32_t> paint;
    std::optional<std::uint32_t> normal_b;
    std::optional<std::uint32_t> orm_b;
    bool operator==(const MaterialMaps&) const = default;
};

// Twelve factors; 4 is a roughness, 5 a metalness.
struct MaterialFactors {
    std::array<float, 12> values = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0};
    bool operator==(const MaterialFactors&) const = default;
};

// func: 0 sin, 1 triangle, 2 square, 3 sawtooth, 4 inversesawtooth, 5 noise.
struct Wave {
    std::uint8_t func = 0;
    float base = 0.0f;
    float amp = 0.0f;
    float phase = 0.0f;
    float freq = 0.0f;
    bool operator==(const Wave&) const = default;
};

// kind: 0 scroll, 1 scale, 2 rotate, 3 turb, 4 stretch, 5 transform.
struct TcMod {
    std::uint8_t kind = 0;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    std::optional<Wave> wave;
    bool operator==(const TcMod&) const = default;
};

// kind: 0 wave, 1 normal, 2 bulge, 3 move, 4 autosprite, 5 autosprite2.
struct Deform {
    std::uint8_t kind = 0;
    float spread = 0.0f;
    std::optional<Wave> wave;
    Vec3 vector;
    Vec3 bulge;
    bool operator==(const Deform&) const = default;
};

struct Anim {
    std::vector<TcMod> tcmods;
    std::optional<Wave> rgb_wave;
    std::optional<Wave> alpha_wave;
    std::vector<std::uint32_t> frames;  // texture positions of the frames
    float fps = 0.0f;
    std::optional<Deform> deform;
    bool operator==(const Anim&) const = default;
};

struct Shading {
    float phong_exponent = 0.0f;
    float phong_boost = 1.0f;
    Vec3 phong_fresnel;
    float phong_albedo_tint = 0.0f;
    Vec3 envmap_tint;
    EnvironmentMask envmap_mask = 0;
    float envmap_contrast = 0.0f;
    float envmap_saturation = 1.0f;
    Vec3 selfillum_tint;
    float rim_boost = 0.0f;
    float rim_exponent = 4.0f;
    std::optional<std::uint32_t> lightwarp;
    std::uint8_t detail_blend = 0;
    float detail_scale = 1.0f;
    float detail_factor = 1.0f;
    float seamless_scale = 0.0f;
    bool halflambert = false;
    bool lightmapped = true;
    std::optional<Anim> anim;
    float envmap_scale = 1.0f;
    float lightmap_scale = 1.0f;
    bool operator==(const Shading&) const = default;
};

struct Water {
    Vec3 fog_color;
    float fog_start = 0.0f;
    float fog_end = 0.0f;
    Vec3 reflect_tint;
    Vec3 refract_tint;
    float reflect_amount = 0.0f;
    float refract_amount = 0.0f;
    Vec2 scroll_a;
    Vec2 scroll_b;
    bool operator==(const Water&) const = default;
};

struct MaterialFalloff {
    Vec3 begin;
    Vec3 end;
    float scale = 0.0f;
    float bias = 0.0f;
    bool operator==(const MaterialFalloff&) const = default;
};

struct MaterialMask {
    bool vertex = true;
    MaskHeight height = 0;
    bool invert_height = false;
    float gain = 1.0f;
    float power = 1.0f;
    bool operator==(const MaterialMask&) const = default;
};

struct Material {
    std::string name;
    std::uint32_t texture = 0;
    MaterialKind kind;
    Pbr pbr;
    MaterialMaps maps;
    MaterialFactors factors;
    std::optional<Shading> shading;
    std::optional<Water> water;
    std::optional<MaterialFalloff> falloff;
    std::optional<MaterialMask> mask;
    bool operator==(const Material&) const = default;
};

// A material without shading counts as lightmapped.
inline bool is_lightmapped(const Material& m) { return !m.shading || m.shading->lightmapped; }

}  // namespace zemt
