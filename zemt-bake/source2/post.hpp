#pragma once
// Post-processing of a Source 2 map: the auto-exposure limits of its
// post_processing_volume (or env_tonemap_controller) and the tone curve,
// bloom, vignette and colour-correction volume of the post-processing
// resource it names, as the level's PostProcess record with the LUT beside
// it and two notes saying what was found. Nothing here fails: what is missing
// falls back to the stock Hable curve and fixed exposure limits.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt/level/post.hpp"

namespace zemt::bake::source2 {

struct Source2Post {
    std::optional<std::vector<std::uint8_t>> lut;  // N*N wide, N high, RGBA rows
    std::uint32_t lut_size = 0;                    // as the resource states it
    PostProcess post;
    std::vector<std::string> notes;  // the source, then the exposure
};

struct PostResourceSettings {
    std::optional<std::vector<std::uint8_t>> lut;
    bool bloom = false;
    float bloom_strength = 0.0f;
    float bloom_threshold = 1.05f;
    float bloom_threshold_width = 1.661f;
    bool tonemap = false;
    float shoulder_strength = 0.15f;  // A
    float linear_strength = 0.5f;     // B
    float linear_angle = 0.1f;        // C
    float toe_strength = 0.2f;        // D
    float toe_numerator = 0.02f;      // E
    float toe_denominator = 0.3f;     // F
    float white_point = 4.0f;         // W
    float exposure_bias = 0.0f;
    float vignette_strength = 0.0f;
    std::uint32_t color_correction_size = 0;
};

// The entity of a class whose trimmed `master` is "1", else the first of
// the class; none without one.
const IrEntity* find_entity_by_class(std::span<const IrEntity> entities, std::string_view class_name);

Source2Post read_source2_post(const Source2Vfs& vfs, std::span<const IrEntity> entities);

PostResourceSettings read_post_resource(const Kv3Value& root);

// The volume's texels (r fastest, then g, then b) laid out as an image N*N
// wide and N high (row g, column b*N + r); none when N is 0 or the bytes are
// not 4*N*N*N long (also when that product does not fit 64 bits).
std::optional<std::vector<std::uint8_t>> reorder_color_lut(std::span<const std::uint8_t> bytes, std::uint32_t n);

// The mean distance of a reordered LUT from the identity, in 8-bit steps;
// 0 when N is below 2 or the bytes do not match N.
float lut_identity_error(std::span<const std::uint8_t> bytes, std::uint32_t n);

}  // namespace zemt::bake::source2
