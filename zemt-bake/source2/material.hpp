#pragma once
// A Source 2 material's parameters as its DATA block's KV3 keeps them (the
// material and shader names and six maps from parameter name to value), and
// the name rules of materials and textures.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2 {

struct Vmat {
    std::string material_name;  // ASCII lower case
    std::string shader_name;    // ASCII lower case
    std::unordered_map<std::string, std::int64_t> int_params;
    std::unordered_map<std::string, float> float_params;
    std::unordered_map<std::string, std::array<float, 4>> vector_params;
    std::unordered_map<std::string, std::string> texture_params;  // backslashes turned into slashes
    std::unordered_map<std::string, std::int64_t> int_attributes;
    std::unordered_map<std::string, std::string> string_attributes;
};

// Never fails: a root that is no object gives an empty Vmat, an element
// without an accepted value is skipped, a later name replaces an earlier.
Vmat read_vmat(const Kv3Value& root);

// The colour texture: the first present of g_tColor, g_tColor0, g_tColorA,
// g_tLayer1Color, g_tColor1, TextureColor, g_tAlbedo, g_tDiffuse (the path is
// not inspected).
std::optional<std::string> vmat_colour_texture(const Vmat& vmat);
// g_tSkyTexture, else g_tSkyTexture0.
std::optional<std::string> vmat_sky_texture(const Vmat& vmat);
// 2^(g_flBrightnessExposureBias + g_flRenderOnlyExposureBias), a bias that
// is absent or not finite counting 0.
float vmat_sky_exposure(const Vmat& vmat);

// A path into the engine's default and placeholder textures.
bool is_default_texture(std::string_view path);
// A material of the retake game mode (models/ui/retakes/, with or without
// a leading materials/).
bool is_retake_material(std::string_view name);

}  // namespace zemt::bake::source2
