#pragma once
// The texture list of one Source bake's materials: every texture a material
// names, read through the search path, decoded once per file, halved to the
// bake's size limit and appended; the shared placeholder for textures that
// cannot be had; grey masks made from another texture's alpha. The list
// only grows, so an index stays valid for the whole bake.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

struct SourceTextures {
    const SourceVfs* vfs = nullptr;
    std::uint32_t max_size = 1024;  // the largest side a loaded texture keeps; 0: no limit
    std::vector<IrTexture> textures;
    std::optional<std::uint32_t> placeholder;
    std::map<std::string, std::uint32_t, std::less<>> by_path;  // "materials/....vtf" -> index
    std::map<std::pair<std::uint32_t, bool>, std::uint32_t> alpha_masks;  // (source, inverted) -> index
    // The mean colour of each texture asked for one, and of each
    // block-compressed texture loaded at its own size, summed as it was
    // decoded (a texture never changes once in the list).
    std::map<std::uint32_t, std::array<float, 3>> mean_colors;
};

// Appends a texture of these pixels and gives its index.
std::uint32_t push_source_texture(SourceTextures& t, RgbaImage image);

// The texture of a (normalised) texture name; none when the file is missing
// or cannot be decoded (the latter warned, and tried again next time).
std::optional<std::uint32_t> load_source_texture(SourceTextures& t, std::string_view name);

// A 64 x 64 magenta and dark grey checkerboard, made once.
std::uint32_t placeholder_texture(SourceTextures& t);

// The mean red, green and blue of the texels of non-zero alpha, as
// fractions of 255; (1, 1, 1) when there are none. `index` must be an index
// of the list.
std::array<float, 3> source_texture_mean(SourceTextures& t, std::uint32_t index);

// A grey texture of the source texture's alpha (or its inverse), sRGB
// encoded, made once per source and sense. `source` must be an index of
// the list.
std::uint32_t alpha_mask_texture(SourceTextures& t, std::uint32_t source, bool inverted);

}  // namespace zemt::bake::source
