// The lighting style against its worked cases: defaults without a profile,
// gamma space by lightmap and kind, Halo 2's gain, the sun caps, the lightmap
// scale, the fog rules and the exposure rules.

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "zemt-render/style.hpp"

namespace zemt::render {
namespace {

LightingProfile profile() {
    LightingProfile p;
    p.lightmap_scale = {1, 1, 1};
    p.fog_color = {0.5f, 0.55f, 0.6f};
    return p;
}

Lightmap lightmap(LightmapEncoding e, float gain = 1.0f, bool l1 = false) {
    Lightmap lm;
    lm.encoding = e;
    lm.gain = gain;
    if (l1) lm.l1.emplace();
    return lm;
}

TEST(RenderStyle, NoProfileNoLightmap) {
    const LightingStyle s = lighting_style(0, nullptr, nullptr);
    EXPECT_FALSE(s.gamma_space);
    EXPECT_TRUE(s.linear);
    EXPECT_EQ(s.lm_gain, (Vec3f{1, 1, 1}));
    const float len = std::sqrt(0.4f * 0.4f + 1.0f + 0.3f * 0.3f);
    EXPECT_FLOAT_EQ(s.sun_dir[0], 0.4f / len);
    EXPECT_FLOAT_EQ(s.sun_dir[1], 1.0f / len);
    EXPECT_FLOAT_EQ(s.sun_dir[2], 0.3f / len);
    EXPECT_FALSE(s.sun);
    EXPECT_EQ(s.sun_intensity, 0.0f);
    EXPECT_EQ(s.sun_color, (Vec3f{1, 1, 1}));
    EXPECT_FLOAT_EQ(s.fog_color[0], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(s.fog_color[1], std::pow(0.55f, 2.2f));
    EXPECT_FLOAT_EQ(s.fog_color[2], std::pow(0.6f, 2.2f));
    EXPECT_EQ(s.fog_density, 0.0f);
    EXPECT_EQ(s.fog_max, 0.6f);
    EXPECT_EQ(s.fog_mode, 0.0f);
    EXPECT_EQ(s.sky_zenith, 1.9f);
    EXPECT_EQ(s.exposure, 1.0f);
    EXPECT_FALSE(s.clamp);
    EXPECT_EQ(s.ambient, (Vec3f{0, 0, 0}));
    EXPECT_EQ(s.overbright, 1.0f);
    EXPECT_EQ(s.inv_overbright, 1.0f);
    EXPECT_EQ(s.gamma_exponent, 1.0f);
    EXPECT_FALSE(s.has_l1);
}

TEST(RenderStyle, GammaSpaceByLightmapAndKind) {
    struct Case {
        std::uint8_t kind;
        std::optional<LightmapEncoding> lm;
        bool gamma;
    };
    const Case cases[] = {
        {0, LightmapEncoding::Gamma8, true},   {4, LightmapEncoding::Gamma8, true},
        {1, LightmapEncoding::LinearHdr, true}, {4, LightmapEncoding::LinearHdr, false},
        {1, std::nullopt, true},  {2, std::nullopt, true},  {13, std::nullopt, true},
        {3, std::nullopt, false}, {12, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<Lightmap> lm = c.lm ? std::optional(lightmap(*c.lm)) : std::nullopt;
        const LightingStyle s = lighting_style(c.kind, nullptr, lm ? &*lm : nullptr);
        EXPECT_EQ(s.gamma_space, c.gamma) << int(c.kind);
        EXPECT_EQ(s.linear, !c.gamma);
        EXPECT_EQ(s.clamp, c.gamma || c.kind == 3) << "gamma space clamps; kinds 0, 4, 12 tonemap";
    }
    for (std::uint8_t k : {3, 8, 9, 10, 11}) EXPECT_TRUE(lighting_style(k, nullptr, nullptr).clamp) << int(k);
}

TEST(RenderStyle, OverbrightGammaAndHaloGain) {
    LightingProfile p = profile();
    p.post.emplace();
    p.post->exposure = 2.0f;
    p.post->gamma = 2.0f;
    const Lightmap g8 = lightmap(LightmapEncoding::Gamma8, 1.0f, true);
    LightingStyle s = lighting_style(1, &p, &g8);
    EXPECT_EQ(s.overbright, 2.0f);
    EXPECT_EQ(s.inv_overbright, 0.5f);
    EXPECT_EQ(s.gamma_exponent, 0.5f);
    EXPECT_TRUE(s.has_l1);
    EXPECT_EQ(s.exposure, 1.0f) << "gamma space keeps exposure 1";
    // Halo 2 in gamma space: gain 1 becomes 2, the exponent stays 1.
    s = lighting_style(13, &p, &g8);
    EXPECT_EQ(s.lm_gain, (Vec3f{2, 2, 2}));
    EXPECT_EQ(s.gamma_exponent, 1.0f);
    const Lightmap strong = lightmap(LightmapEncoding::Gamma8, 3.0f);
    EXPECT_EQ(lighting_style(13, &p, &strong).lm_gain, (Vec3f{3, 3, 3}));
    // Gain not above 0 is 1; the lightmap scale multiplies it.
    p.lightmap_scale = {2, 0.5f, 1};
    const Lightmap zero = lightmap(LightmapEncoding::LinearHdr, 0.0f);
    EXPECT_EQ(lighting_style(4, &p, &zero).lm_gain, (Vec3f{2, 0.5f, 1}));
    p.lightmap_scale = {0, 0, 0};
    const Lightmap lin = lightmap(LightmapEncoding::LinearHdr, 1.5f);
    EXPECT_EQ(lighting_style(4, &p, &lin).lm_gain, (Vec3f{1.5f, 1.5f, 1.5f}));
    p.lightmap_scale = {0, -1, 0.25f};
    EXPECT_EQ(lighting_style(4, &p, &lin).lm_gain, (Vec3f{0, -1.5f, 0.375f})) << "one component above 0 keeps the scale";
}

TEST(RenderStyle, SunByKind) {
    struct Case {
        std::uint8_t kind;
        float intensity;
        bool baked;
        bool on;
        float want;
    };
    const Case cases[] = {
        {15, 600, false, true, 3},  {15, 240, false, true, 2}, {4, 2, false, true, 2},
        {4, 9, false, true, 4},     {12, 5, false, true, 4},   {6, 7, false, true, 3},
        {6, 7, true, false, 0},     {1, 7, false, false, 0},   {3, 7, false, false, 0},
    };
    for (const Case& c : cases) {
        LightingProfile p = profile();
        p.sun = Sun{{0, 2, 0}, {1, 0.5f, 0.25f}, c.intensity};
        p.sun_baked = c.baked;
        const LightingStyle s = lighting_style(c.kind, &p, nullptr);
        EXPECT_EQ(s.sun, c.on) << int(c.kind);
        EXPECT_FLOAT_EQ(s.sun_intensity, c.want) << int(c.kind);
        EXPECT_EQ(s.sun_dir, (Vec3f{0, 1, 0}));
        EXPECT_EQ(s.sun_color, (Vec3f{1, 0.5f, 0.25f}));
    }
    LightingProfile p = profile();
    p.sun = Sun{{0, 0, 0}, {1, 1, 1}, 1};
    EXPECT_EQ(lighting_style(4, &p, nullptr).sun_dir, (Vec3f{0, 0, 0})) << "a zero direction is divided by 1";
}

TEST(RenderStyle, FogRules) {
    struct Case {
        std::uint8_t kind;
        FogMode mode;
        std::optional<float> fog_max;
        float density;
        float want_max;
        float want_density;
    };
    const Case cases[] = {
        {0, FogMode::Height, 0.9f, 1.0f, 0.3f, 0.01875f},
        {0, FogMode::Linear, std::nullopt, 1.0f, 1.0f, 0.03125f},
        {0, FogMode::Gradient, std::nullopt, 0.0f, 1.0f, 0.001f},
        {0, FogMode::Gradient, std::nullopt, 2.5f, 1.0f, 2.5f},
        {0, FogMode::Exp, std::nullopt, 2.0f, 0.6f, 0.0625f},
        {0, FogMode::None, std::nullopt, 0.0f, 0.6f, 0.0f},
        {15, FogMode::Linear, std::nullopt, 0.0f, 0.85f, 0.0f},
        {6, FogMode::Linear, 0.7f, 0.0f, 0.0f, 0.0f},
        {0, FogMode::Exp, 1.5f, 0.0f, 1.0f, 0.0f},
        {0, FogMode::Exp, -0.5f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        LightingProfile p = profile();
        p.fog_mode = c.mode;
        p.fog_max = c.fog_max;
        p.fog_density = c.density;
        p.fog_start = 10.0f;
        const LightingStyle s = lighting_style(c.kind, &p, nullptr);
        EXPECT_FLOAT_EQ(s.fog_max, c.want_max) << int(c.kind) << " mode " << int(c.mode);
        EXPECT_FLOAT_EQ(s.fog_density, c.want_density) << int(c.kind) << " mode " << int(c.mode);
        EXPECT_EQ(s.fog_mode, static_cast<float>(c.mode));
        EXPECT_EQ(s.fog_start, 10.0f);
        EXPECT_EQ(s.fog_end, 0.0f);
    }
    // Colour: negatives to 0, then ^2.2; the zenith follows the luminance.
    LightingProfile dark = profile();
    dark.fog_color = {-1.0f, 0.2f, 0.1f};
    dark.ambient = {0.1f, 0.2f, 0.3f};
    const LightingStyle s = lighting_style(0, &dark, nullptr);
    EXPECT_EQ(s.fog_color[0], 0.0f);
    EXPECT_FLOAT_EQ(s.fog_color[1], std::pow(0.2f, 2.2f));
    EXPECT_EQ(s.sky_zenith, 1.25f);
    EXPECT_EQ(s.ambient, (Vec3f{0.1f, 0.2f, 0.3f}));
}

TEST(RenderStyle, ExposureRules) {
    struct Case {
        std::uint8_t tonemap;
        float exposure;
        std::optional<float> lo, hi;
        float comp;
        float want;
    };
    const float k = 0.18f;
    const Case cases[] = {
        {2, 1.0f, std::nullopt, std::nullopt, 0, 1.0f},
        {5, 1.0f, 0.25f, 4.0f, 0, 1.0f},
        {2, 1.0f, 0.0f, std::nullopt, 0, std::sqrt(2.0f * 0.001f)},
        {2, 1.0f, 3.0f, 1.0f, 0, 3.0f},
        {3, 1.0f, 0.5f, 2.0f, 0, std::sqrt((k / 2.0f) * (k / 0.5f))},
        {3, 1.0f, 2.0f, 0.5f, 1, std::sqrt((2 * k / 2.0f) * (2 * k / 0.5f))},
        {3, 1.5f, 0.5f, 0.5f, 0, 1.5f},
        {3, 1.5f, std::nullopt, 0.5f, 0, 1.5f},
        {0, 0.8f, std::nullopt, std::nullopt, 0, 0.8f},
        {1, 0.0f, std::nullopt, std::nullopt, 0, 1.0f},
    };
    for (const Case& c : cases) {
        LightingProfile p = profile();
        p.post.emplace();
        p.post->tonemap = c.tonemap;
        p.post->exposure = c.exposure;
        p.post->exposure_min = c.lo;
        p.post->exposure_max = c.hi;
        p.post->exposure_compensation = c.comp;
        EXPECT_FLOAT_EQ(lighting_style(4, &p, nullptr).exposure, c.want) << int(c.tonemap);
        EXPECT_EQ(lighting_style(1, &p, nullptr).exposure, 1.0f) << "gamma space";
    }
    LightingProfile p = profile();
    EXPECT_EQ(lighting_style(4, &p, nullptr).exposure, 1.0f) << "no post";
}

}  // namespace
}  // namespace zemt::render
