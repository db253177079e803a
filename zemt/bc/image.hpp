#pragma once
// Block-compressed images: where each mip and layer lies inside an image's
// bytes, the size test of one mip, and decoding one mip to RGBA8 (block rows
// in parallel on the pool) or, for BC6H, to 32-bit float RGB.
//
// An image's bytes are its mips from 0 up; within a mip its layers from 0 up;
// within a layer the 4 x 4 blocks in row order, top row first. Mip m is
// max(1, width >> m) by max(1, height >> m) texels. There is no header and no
// padding between parts.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bc {

// The block decoder's format numbering.
enum class BcFormat : std::uint8_t { Bc1 = 0, Bc2 = 1, Bc3 = 2, Bc4 = 3, Bc5 = 4, Bc6h = 5, Bc7 = 6 };

// Image encodings as levels store them (0 Png, 1 Jpeg, 2 Rgba8, 3 Bc1, 4 Bc3,
// 5 Bc4, 6 Bc5, 7 Bc6h, 8 Bc7). The BC format of an encoding, or none when it
// is not block-compressed.
std::optional<BcFormat> bc_format_of_encoding(std::uint8_t encoding);

// Bytes per 4 x 4 block: 8 for BC1 and BC4, 16 for the others.
std::uint32_t bc_block_bytes(BcFormat f);

// The fields of an image record that locate its parts.
struct ImageShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t encoding = 0;
    std::uint8_t mips = 0;
    std::uint8_t layers = 0;
};

template <typename I>
concept ImageLike = requires(const I& i) {
    i.width;
    i.height;
    i.encoding;
    i.mips;
    i.layers;
};

template <ImageLike I>
ImageShape shape_of(const I& img) {
    return ImageShape{static_cast<std::uint32_t>(img.width), static_cast<std::uint32_t>(img.height),
                      static_cast<std::uint8_t>(img.encoding), static_cast<std::uint8_t>(img.mips),
                      static_cast<std::uint8_t>(img.layers)};
}

// Width (or height) of mip m: max(1, size >> m); any m, also 32 and above.
std::uint32_t mip_extent(std::uint32_t size, std::uint32_t mip);

// Bytes of one layer of mip m; none when not block-compressed or on overflow.
std::optional<std::uint64_t> mip_byte_size(const ImageShape& img, std::uint32_t mip);
// Bytes of every mip and layer; none when not block-compressed or on overflow.
std::optional<std::uint64_t> image_byte_size(const ImageShape& img);
// Offset of layer `layer` of mip `mip`; none when mip >= mips, layer >= layers,
// not block-compressed, or on overflow.
std::optional<std::uint64_t> mip_layer_offset(const ImageShape& img, std::uint32_t mip,
                                              std::uint32_t layer);

template <ImageLike I>
    requires(!std::same_as<I, ImageShape>)
std::optional<std::uint64_t> mip_byte_size(const I& img, std::uint32_t mip) {
    return mip_byte_size(shape_of(img), mip);
}
template <ImageLike I>
    requires(!std::same_as<I, ImageShape>)
std::optional<std::uint64_t> image_byte_size(const I& img) {
    return image_byte_size(shape_of(img));
}
template <ImageLike I>
    requires(!std::same_as<I, ImageShape>)
std::optional<std::uint64_t> mip_layer_offset(const I& img, std::uint32_t mip, std::uint32_t layer) {
    return mip_layer_offset(shape_of(img), mip, layer);
}

struct BcMipLayout {
    std::uint64_t blocks_x = 0;
    std::uint64_t blocks_y = 0;
    std::uint32_t block_bytes = 0;
    bool operator==(const BcMipLayout&) const = default;
};

// Tests that `data_len` bytes hold a width x height mip of format f. Longer
// data is accepted (the rest is ignored).
platform::Result<BcMipLayout> check_bc_mip(BcFormat f, std::uint32_t width, std::uint32_t height,
                                           std::uint64_t data_len);

// One mip decoded to width x height RGBA8 texels, rows top to bottom, each row
// width x 4 bytes. BC4 gives (v, v, v, 255), BC5 (r, g, 255, 255), BC6H its
// colours sRGB-encoded from linear floats clamped to [0, 1].
platform::Result<std::vector<std::uint8_t>> decode_bc_mip_rgba8(BcFormat f, std::uint32_t width,
                                                                std::uint32_t height,
                                                                std::span<const std::uint8_t> data);

// One BC6H mip decoded to width x height texels of three floats, unchanged.
platform::Result<std::vector<float>> decode_bc6h_mip_f32(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> data);

// The same for bytes held as std::byte (an Image's bytes).
inline platform::Result<std::vector<std::uint8_t>> decode_bc_mip_rgba8(BcFormat f, std::uint32_t width,
                                                                       std::uint32_t height,
                                                                       std::span<const std::byte> data) {
    return decode_bc_mip_rgba8(f, width, height,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}
inline platform::Result<std::vector<float>> decode_bc6h_mip_f32(std::uint32_t width, std::uint32_t height,
                                                                std::span<const std::byte> data) {
    return decode_bc6h_mip_f32(width, height,
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// The RGBA8 channel value of one linear float: clamped, sRGB-encoded, rounded.
std::uint8_t linear_to_srgb8(float v);

}  // namespace zemt::bc
