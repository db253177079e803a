#pragma once
// Source 2 textures: compiled vtex resources, whose DATA block is a small
// fixed header and whose pixel data follows the last block, every mip level
// smallest first, each optionally one raw LZ4 block. One level is read and
// decoded at a time: to 8-bit RGBA for material textures, or to linear RGB
// floats for lightmaps, skies, cube maps and probes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

inline constexpr std::uint16_t kVtexCube = 0x10;    // six faces a slice
inline constexpr std::uint16_t kVtexVolume = 0x20;  // the depth halves each level...
inline constexpr std::uint16_t kVtexArray = 0x40;   // ...unless it counts layers

struct VtexInfo {
    std::vector<std::uint32_t> mip_sizes;  // stored sizes of levels 0, 1, ...; may be short or empty
    std::uint32_t width = 1, height = 1, depth = 1, mips = 1;  // a stored 0 reads as 1
    std::uint16_t flags = 0;
    std::uint8_t format = 0;
    bool operator==(const VtexInfo&) const = default;
};

// Linear-light RGB texels, row by row.
struct RgbF32Image {
    std::vector<std::array<float, 3>> texels;
    std::uint32_t width = 0, height = 0;
    bool operator==(const RgbF32Image&) const = default;
};

platform::Result<VtexInfo> read_vtex_info(const Resource& resource);

// The bytes of one face or slice of a w x h level; "vtex format {} is not
// supported" for codes without a size.
platform::Result<std::uint64_t> vtex_mip_size(std::uint8_t format, std::uint32_t width, std::uint32_t height);

// A level's side: max(side >> level, 1), and 1 from level 32 on.
inline std::uint32_t vtex_side(std::uint32_t side, std::uint32_t level) {
    const std::uint32_t s = level >= 32 ? 0 : side >> level;
    return s == 0 ? 1 : s;
}

// Every stored byte of one level (all faces and slices), LZ4-decoded when
// it is stored shorter than it is. A level that could not come from its
// stored bytes (more than 255 x stored + 16, or past 1 GiB) is refused
// before anything is allocated.
platform::Result<std::vector<std::byte>> read_vtex_mip(const Resource& resource, const VtexInfo& info,
                                                       std::uint32_t level);

// The first face or slice of a level's bytes as RGBA8 (embedded PNG and
// JPEG at the codec's own size).
platform::Result<RgbaImage> decode_vtex_rgba8(const VtexInfo& info, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::byte> bytes);
// The first face or slice as linear RGB, reduced by a whole factor (texels
// averaged into max(w / factor, 1) x max(h / factor, 1)).
platform::Result<RgbF32Image> decode_vtex_rgb_f32(const VtexInfo& info, std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::byte> bytes, std::uint32_t factor);

// The texture as RGBA8 no larger than the cap a side (0: level 0 as it is).
platform::Result<RgbaImage> load_vtex_image(const Resource& resource, std::uint32_t cap);
// The texture as linear RGB from the smallest level at most twice the cap a
// side, reduced toward the cap (0: level 0 as it is).
platform::Result<RgbF32Image> load_vtex_rgb_f32(const Resource& resource, std::uint32_t cap);
// Every cube of a level of a cube texture (one per slice or layer), six
// faces each in stored order.
platform::Result<std::vector<std::array<RgbF32Image, 6>>> read_vtex_cube_array(const Resource& resource,
                                                                               std::uint32_t level);

// Sums of RGB over square cells of an image (an HDR image averaged to a
// coarser grid): floor(width / cell) columns and floor(height / cell) rows,
// at least one of each once the image has texels; texels past the last
// full cell fall into the last row or column.
struct TexelCells {
    std::uint32_t width = 0, height = 0, cell = 1, rows = 0, columns = 0;
    std::vector<std::array<float, 3>> sums;
    std::vector<std::uint32_t> counts;
};
TexelCells make_texel_cells(std::uint32_t width, std::uint32_t height, std::uint32_t cell);
// Adds one texel to its cell; a texel at or past the width or height is ignored.
void accumulate_texel_cell(TexelCells& cells, std::uint32_t x, std::uint32_t y, const std::array<float, 3>& rgb);

// An sRGB byte as linear light: c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055)^2.4.
float srgb_byte_to_linear(std::uint8_t byte);

}  // namespace zemt::bake::source2
