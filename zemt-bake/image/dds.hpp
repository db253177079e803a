#pragma once
// DirectDraw Surface textures: the mip levels of a .dds file with what their
// bytes hold, and level 0 as RGBA8 texels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake {

// What the bytes of a DDS level hold.
enum class DdsKind : std::uint8_t {
    Block = 0,      // 4 x 4 blocks of the block decoder's format
    BlockSrgb = 1,  // the same, the colour sRGB-encoded
    Rgba8 = 2,
    Bgra8 = 3,
    R8 = 4,
    R8g8 = 5,
};

struct DdsImage {
    std::vector<std::vector<std::byte>> levels;  // largest first, each exactly its level's bytes
    std::uint32_t width = 0;                     // of level 0
    std::uint32_t height = 0;
    DdsKind kind = DdsKind::Rgba8;
    std::uint8_t format = 0;  // for the block kinds, the block decoder's format code
    bool operator==(const DdsImage&) const = default;
};

// Bytes of one w x h level of a kind (and block format), 64-bit, saturating
// at the largest value (also for an unknown kind or format).
std::uint64_t dds_level_bytes(DdsKind kind, std::uint8_t format, std::uint32_t width, std::uint32_t height);

// Reads a DDS file: its header, the format (DXT1/3/5, ATI1/2, BC4U/BC5U,
// DX10 with its DXGI format, or uncompressed RGB as RGBA8) and as many
// complete levels as the file holds.
platform::Result<DdsImage> parse_dds(std::span<const std::byte> file);

// Level 0 as width x height RGBA8 texels: blocks decoded, BGRA swapped, R8
// as grey, R8G8 with blue 0; alpha 255 where the data has none.
platform::Result<RgbaImage> dds_to_rgba(const DdsImage& image);

// What the data of a DXGI format holds: its kind and, for the block kinds,
// the block decoder's format code; "DXGI format {} is not decoded" for the
// formats texture_from_dxgi refuses. With dds_level_bytes it sizes the mips
// of a format that a file names by its DXGI number.
struct DxgiPixels {
    DdsKind kind = DdsKind::Rgba8;
    std::uint8_t format = 0;
    bool operator==(const DxgiPixels&) const = default;
};
platform::Result<DxgiPixels> dxgi_pixels(std::uint32_t dxgi);

// A texture of a DXGI format from its mips (largest first), the way the
// importers that store DXGI numbers hand their textures over: the format's
// kind, sides of 1 to 32768, at least one mip, and mip 0 holding at least
// its level's bytes (longer data is kept).
platform::Result<DdsImage> texture_from_dxgi(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi,
                                             std::vector<std::vector<std::byte>> mips);

// The bake's texture of a DDS image: mip 0 as RGBA8 texels and, for BC1,
// BC3, BC4, BC5, BC6H and BC7, every mip as block data to pass through.
platform::Result<IrTexture> ir_texture_from_dds(DdsImage dds);

}  // namespace zemt::bake
