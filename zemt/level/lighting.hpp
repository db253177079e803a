#pragma once
// Everything a level needs to light itself besides its lightmaps and sky
// images: lighting profiles (sun, ambient light, fog, post-processing, the
// sky's ambient light), the lights derived from emissive surfaces, a light
// grid and a sky visibility volume, reflection probes, punctual lights, fog
// volumes and light style patterns.
//
// Lists keep the stored order. Optional members tell absence from every
// value, 0 included. Indices into other lists (a profile's lightmap and sky,
// a probe's cubemap, a light's material) are carried unchecked; the level's
// reference check reports the ones out of range.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zemt/level/image.hpp"
#include "zemt/level/lightmaps.hpp"
#include "zemt/level/post.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// ---------------------------------------------------------------------------
// Profiles

// How fog grows with distance or height; one stored byte.
enum class FogMode : std::uint8_t {
    Exp = 0,
    Linear = 1,
    ExpStart = 2,
    Height = 3,
    Gradient = 4,
    None = 5,
};
inline constexpr std::uint8_t kFogModeCount = 6;

// The source engine's convention for the sun's colour and intensity; one stored byte.
enum class SunUnits : std::uint8_t {
    Legacy = 0,
    Source1 = 1,
    Source2 = 2,
    Ue4 = 3,
    Iw3 = 4,
    Ow2 = 5,
    T5 = 6,
};
inline constexpr std::uint8_t kSunUnitsCount = 7;

// 28 bytes, the stored layout; copied unchanged.
struct Sun {
    Vec3 dir;    // from the level toward the sun
    Vec3 color;
    float intensity = 0.0f;  // in the convention sun_units names
    bool operator==(const Sun&) const = default;
};
static_assert(sizeof(Sun) == 28);

// One lighting set-up of the level. Members default to what absent stored
// fields read as; default_lighting_profile() is the stand-in of a level that
// has none.
struct LightingProfile {
    std::string name;
    std::optional<std::uint32_t> lightmap;  // index into the level's lightmaps
    std::optional<std::uint32_t> sky;       // index into the level's skies
    Vec3 lightmap_scale;
    Vec3 ambient;
    std::optional<Sun> sun;
    float light_scale = 0.0f;
    Vec3 fog_color;
    float fog_density = 0.0f;
    // Nine RGB spherical-harmonic coefficients of the sky's ambient light.
    std::optional<std::array<Vec3, 9>> sky_ambient;
    std::optional<PostProcess> post;
    std::optional<float> fog_start;
    std::optional<float> fog_end;
    std::optional<float> fog_max;
    FogMode fog_mode = FogMode::Exp;
    std::optional<float> fog_height_falloff;
    SunUnits sun_units = SunUnits::Legacy;
    std::optional<std::uint8_t> sun_shadow_channel;
    bool sun_baked = false;
    std::optional<float> fog_height_bottom;
    std::optional<float> fog_height_top;
    std::optional<std::uint32_t> variants;  // bit i: variant i of the variants section
    bool operator==(const LightingProfile&) const = default;
};

// The profile of a level that has none: the whole-level reader puts it in
// place of an empty profile list, and level assembly starts from it.
inline LightingProfile default_lighting_profile() {
    LightingProfile p;
    p.name = "map";
    p.lightmap_scale = {1.0f, 1.0f, 1.0f};
    p.light_scale = 1.0f;
    p.fog_color = {0.55f, 0.65f, 0.8f};
    p.fog_density = 0.0035f;
    return p;
}

// ---------------------------------------------------------------------------
// Lights, light grid, sky visibility

// One light derived from a group of emissive triangles; 52 bytes, the stored layout.
struct Light {
    Vec3 pos;     // just off the emitting surface
    Vec3 normal;  // unit normal of that surface
    Vec3 color;
    float intensity = 0.0f;
    float radius = 0.0f;
    float area = 0.0f;
    std::uint32_t material = 0;  // the emitting material
    bool operator==(const Light&) const = default;
};
static_assert(sizeof(Light) == 52);

// Cell counts along x, y and z; 12 bytes, the stored layout.
struct GridDims {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    bool operator==(const GridDims&) const = default;
};
static_assert(sizeof(GridDims) == 12);

// What a light grid's samples describe; one stored byte.
enum class LightGridKind : std::uint8_t {
    AmbientDirectional = 0,
    AmbientCube = 1,
    Sh2 = 2,
};

// A regular grid of light samples. Cell (i, j, k) sits at origin + (i step.x,
// j step.y, k step.z); its texel in each image has the linear index
// i + dims.x (j + dims.y k).
struct LightGrid {
    Vec3 origin;
    Vec3 step;
    GridDims dims;
    Image ambient;
    Image directional;
    Image direction;  // each component d stored as (d + 1) / 2
    LightGridKind kind = LightGridKind::AmbientDirectional;
    std::optional<std::array<Image, 6>> faces;  // ambient cube faces, in the bake's order
    std::optional<Image> sun_visibility;
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    float gain = 1.0f;
    bool operator==(const LightGrid&) const = default;
};

// How open each cubic cell of a grid over the level is to the sky.
struct SkyVis {
    Vec3 origin;
    float step = 0.0f;  // edge length of a cell
    GridDims dims;
    Image image;
    bool operator==(const SkyVis&) const = default;
};

// ---------------------------------------------------------------------------
// Probes, punctual lights, fog volumes

struct ProbeBox {
    Vec3 lo;
    Vec3 hi;
    bool operator==(const ProbeBox&) const = default;
};
struct ProbeSphere {
    float radius = 0.0f;
    bool operator==(const ProbeSphere&) const = default;
};
// The stored type byte is the alternative's index + 1 (1 ProbeBox, 2 ProbeSphere).
using ProbeShape = std::variant<ProbeBox, ProbeSphere>;

struct Probe {
    Vec3 pos;  // where the cube image was captured
    Aabb influence;
    std::optional<ProbeShape> parallax;
    std::uint32_t cubemap = 0;  // index into the level's cubemaps
    std::int32_t priority = 0;
    float fade = 0.0f;
    float intensity = 0.0f;
    bool operator==(const Probe&) const = default;
};

struct PointLight {
    bool operator==(const PointLight&) const = default;
};
struct SpotLight {
    Vec3 dir;
    float inner_cos = 0.0f;  // cosines of the cone's inner and outer angles
    float outer_cos = 0.0f;
    bool operator==(const SpotLight&) const = default;
};
// The stored type byte is the alternative's index + 1 (1 PointLight, 2 SpotLight).
using LightShape = std::variant<PointLight, SpotLight>;

// The default falloff, without parameters.
struct Smooth {
    bool operator==(const Smooth&) const = default;
};
// The Source engine's attenuation: constant, linear and quadratic terms and
// the distances of its 50 % and 100 % points.
struct SourceQuadratic {
    float c = 0.0f;
    float l = 0.0f;
    float q = 0.0f;
    float fifty = 0.0f;
    float hundred = 0.0f;
    bool operator==(const SourceQuadratic&) const = default;
};
// The falloff radius of an IW3-engine light.
struct Iw3 {
    float radius = 0.0f;
    bool operator==(const Iw3&) const = default;
};
// Stored as the union Falloff: 1 SmoothFalloff, 2 SourceQuadratic, 3 Iw3Falloff.
using Falloff = std::variant<Smooth, SourceQuadratic, Iw3>;

struct PunctualLight {
    Vec3 pos;
    Vec3 color;
    float intensity = 0.0f;
    float radius = 0.0f;
    LightShape shape;
    bool baked = false;  // already in the baked lighting; else a dynamic light
    std::optional<std::uint8_t> shadow_channel;
    Falloff falloff;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const PunctualLight&) const = default;
};

struct FogVolume {
    Aabb bounds;
    Vec3 color;
    float depth = 0.0f;  // distance through the fog over which it becomes opaque
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const FogVolume&) const = default;
};

// ---------------------------------------------------------------------------
// The section

struct Lighting {
    std::vector<LightingProfile> profiles;
    std::vector<Light> lights;
    std::optional<LightGrid> light_grid;
    std::optional<SkyVis> sky_vis;
    std::vector<Probe> probes;
    std::vector<PunctualLight> punctual_lights;
    std::vector<FogVolume> fog_volumes;
    std::vector<std::string> light_styles;  // entry n: the pattern of light style n
    bool operator==(const Lighting&) const = default;
};

// Whether the lighting holds anything; a level whose lighting does not gets
// no lighting section.
inline bool lighting_holds_anything(const Lighting& l) {
    return !l.profiles.empty() || !l.lights.empty() || l.light_grid || l.sky_vis ||
           !l.probes.empty() || !l.punctual_lights.empty() || !l.fog_volumes.empty() ||
           !l.light_styles.empty();
}

}  // namespace zemt
