#pragma once
// The questions the Source 2 importer asks of a material: each reader tries
// its parameter names in a fixed order and gives its default and clamping,
// since shaders name the same idea in many ways. The readers only read and
// never fail.

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zemt-bake/source/vmt_query.hpp"
#include "zemt-bake/source2/material.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::source2 {

// The texture lists of the material conversion, for vmat_first_texture.
inline constexpr std::string_view kVmatAmbientOcclusionTextures[] = {"g_tAmbientOcclusion",
                                                                                         "g_tLayer1AmbientOcclusion"};
inline constexpr std::string_view kVmatNormalTextures[] = {
    "g_tNormal", "g_tLayer1NormalRoughness", "g_tNormalRoughness", "g_tNormal1", "g_tNormalA"};
inline constexpr std::string_view kVmatWaterNormalTextures[] = {"g_tWavesNormalHeight", "g_tNormal"};
inline constexpr std::string_view kVmatMetalnessTextures[] = {"g_tMetalness"};
inline constexpr std::string_view kVmatSelfIllumTextures[] = {"g_tSelfIllumMask", "g_tSelfIllum"};
inline constexpr std::string_view kVmatTintMaskTextures[] = {"g_tTintMask"};
inline constexpr std::string_view kVmatSecondColourTextures[] = {"g_tColor2", "g_tLayer2Color"};

// The first named texture present whose path is no default texture.
std::optional<std::string> vmat_first_texture(const Vmat& vmat, std::span<const std::string_view> names);
std::optional<std::string> vmat_glass_tint_texture(const Vmat& vmat);

std::array<float, 3> vmat_colour_tint(const Vmat& vmat);  // each in [0, 4], not finite as 1
std::array<float, 3> vmat_glass_tint(const Vmat& vmat);   // each in [0, 1], not finite as 1
float vmat_glass_opacity(const Vmat& vmat);               // in [0.25, 0.85]
std::optional<float> vmat_metalness(const Vmat& vmat);
std::optional<float> vmat_roughness(const Vmat& vmat);
std::pair<float, float> vmat_roughness_adjust(const Vmat& vmat);  // brightness, contrast
std::array<float, 3> vmat_self_illum_colour(const Vmat& vmat);
float vmat_self_illum_albedo_factor(const Vmat& vmat);
std::optional<std::string> vmat_surface_property(const Vmat& vmat);

bool vmat_has_self_illum(const Vmat& vmat);
bool vmat_is_translucent(const Vmat& vmat);
bool vmat_is_additive(const Vmat& vmat);
bool vmat_is_decal(const Vmat& vmat);
bool vmat_is_water(const Vmat& vmat);
bool vmat_is_two_sided(const Vmat& vmat);
bool vmat_is_not_drawn(const Vmat& vmat);
// 255 none, 2 at 128 or above, 0 above zero (a reference below 0.5 or NaN).
std::uint8_t vmat_alpha_test_mode(const Vmat& vmat);

// The draw state, in the Source materials' record (env_map, the reserved
// byte, and no_mips always false); source::material_kind_of makes it a
// level MaterialKind.
source::VmtDrawState vmat_draw_state(const Vmat& vmat);

std::optional<std::array<float, 3>> vmat_water_fog_colour(const Vmat& vmat);
std::optional<Water> vmat_water_params(const Vmat& vmat);

}  // namespace zemt::bake::source2
