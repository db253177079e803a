#pragma once
// What a parsed material means for the level, asked through small pure
// queries: how it blends and sorts, whether it writes depth, where its base
// texture and environment-map mask come from, its water and its surface
// flags. Every query reads a `Vmt` only and never fails: a missing or
// unreadable parameter takes the default stated for it.
//
// A number is a value that, trimmed of white space, is a 32-bit float
// literal (sign, digits, point, exponent) or inf, infinity or nan in any
// case; nothing else counts.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zemt-bake/source/vmt.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::source {

// The draw state of a material. Named fields: the level's `MaterialKind`
// holds the same values in another order.
struct VmtDrawState {
    bool depth_write = true;
    bool two_sided = false;
    bool decal_offset = false;
    bool env_map = false;  // never set by the queries; the converter decides it
    bool no_mips = false;
    bool sky = false;
    std::uint8_t blend = 0;         // 0 opaque, 1 alpha, 2 additive, 3 multiply
    std::uint8_t alpha_test = 255;  // 255 none, 0 above zero, 1 below 128, 2 at 128 or above
    std::uint8_t sort = 3;          // 2 sky, 3 opaque, 4 decal, 5 translucent, 9 additive or water
    auto operator<=>(const VmtDrawState&) const = default;
};

inline constexpr std::uint8_t kVmtNoAlphaTest = 255;

struct VmtWaterParams {
    std::array<float, 2> scroll_a{0.0f, 0.0f};
    std::array<float, 2> scroll_b{0.0f, 0.0f};
    std::array<float, 3> fog_color{0.2f, 0.3f, 0.35f};
    float fog_start = 0.0f;
    float fog_end = 512.0f;
    std::array<float, 3> reflect_tint{1.0f, 1.0f, 1.0f};
    std::array<float, 3> refract_tint{1.0f, 1.0f, 1.0f};
    float reflect_amount = 1.0f;
    float refract_amount = 0.2f;
    bool operator==(const VmtWaterParams&) const = default;
};

// Environment-map mask sources.
inline constexpr std::uint8_t kVmtEnvMaskNone = 0, kVmtEnvMaskTexture = 1, kVmtEnvMaskBaseAlpha = 2,
                              kVmtEnvMaskNormalAlpha = 3;
// Material flag bits.
inline constexpr std::uint32_t kVmtFlagMetal = 1, kVmtFlagUnlit = 2, kVmtFlagWater = 4, kVmtFlagIce = 8;

// The value as written, looked up by its exact (lower-case) name.
std::optional<std::string_view> vmt_param(const Vmt& vmt, std::string_view name);
// The value trimmed and read as a number.
std::optional<float> vmt_number(const Vmt& vmt, std::string_view name);
// Present and a number other than zero (NaN counts as set).
bool vmt_flag(const Vmt& vmt, std::string_view name);
bool is_water_shader(std::string_view shader);
std::uint8_t vmt_blend_mode(const Vmt& vmt);
bool vmt_depth_write(const Vmt& vmt);
VmtDrawState vmt_draw_state(const Vmt& vmt);
std::uint8_t vmt_envmap_mask(const Vmt& vmt);
bool is_lightmapped_shader(std::string_view shader);
std::optional<Rgb8> vmt_water_tint(const Vmt& vmt);
std::optional<std::string> vmt_base_texture(const Vmt& vmt);
std::optional<std::array<float, 2>> vmt_scroll_param(const Vmt& vmt, std::string_view name);
std::optional<VmtWaterParams> vmt_water_params(const Vmt& vmt);
std::uint32_t vmt_material_flags(const Vmt& vmt);

// The draw state as the level stores it, field by field: the decal offset
// is the polygon offset, alpha test 255 is none.
MaterialKind material_kind_of(const VmtDrawState& state);

}  // namespace zemt::bake::source
