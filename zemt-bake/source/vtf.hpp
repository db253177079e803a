#pragma once
// Source textures (VTF 7.0 to 7.5): the header, where the image data starts,
// how many faces an environment map stores, and the decoding of the largest
// image of the first frame into RGBA8, or of a cube map's six faces into
// linear RGB floats. Pure functions over the file's bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::source {

// Pixel formats by their number in the file.
enum class VtfFormat : std::uint32_t {
    Rgba8888 = 0,
    Abgr8888 = 1,
    Rgb888 = 2,
    Bgr888 = 3,
    Rgb565 = 4,
    I8 = 5,
    Ia88 = 6,
    P8 = 7,
    A8 = 8,
    Rgb888Bluescreen = 9,
    Bgr888Bluescreen = 10,
    Argb8888 = 11,
    Bgra8888 = 12,
    Dxt1 = 13,
    Dxt3 = 14,
    Dxt5 = 15,
    Bgrx8888 = 16,
    Bgr565 = 17,
    Bgrx5551 = 18,
    Bgra4444 = 19,
    Dxt1OneBitAlpha = 20,
    Bgra5551 = 21,
    Uv88 = 22,
    Uvwq8888 = 23,
    Rgba16161616F = 24,
    Rgba16161616 = 25,
    Uvlx8888 = 26,
};

inline constexpr std::uint32_t kVtfEnvMapFlag = 0x4000;

struct VtfHeader {
    std::optional<std::uint64_t> data_offset;  // from the resource list (7.3 and later)
    std::uint32_t major = 7, minor = 0;
    std::uint32_t header_size = 0;
    std::uint32_t width = 0, height = 0;  // never 0
    std::uint32_t flags = 0;
    std::uint32_t frames = 1;  // at least 1
    std::uint32_t mips = 1;    // at least 1
    std::uint32_t low_res_format = 0;
    std::uint32_t low_res_width = 0, low_res_height = 0;
    std::uint32_t depth = 1;  // at least 1
    VtfFormat format = VtfFormat::Rgba8888;
    bool operator==(const VtfHeader&) const = default;
};

// Errors in the order checked: "vtf header is truncated", "not a vtf file",
// "unsupported vtf version {}.{}", "vtf has no high-res image resource",
// "vtf has zero size", then those of vtf_format.
platform::Result<VtfHeader> parse_vtf_header(std::span<const std::byte> bytes);
// "vtf format P8 is not supported", "unknown vtf image format {}".
platform::Result<VtfFormat> vtf_format(std::uint32_t number);
// Bytes of one w x h image (block formats round up to whole 4 x 4 blocks).
std::uint64_t vtf_image_size(VtfFormat format, std::uint32_t width, std::uint32_t height);
// Where the high-res data starts: the resource offset, or the header size
// plus the low-res image (always sized as DXT1).
std::uint64_t vtf_data_start(const VtfHeader& h);
// 1 for a plain texture; 7 or 6 for an environment map, by which total
// length the file has (7 first), else by its version.
std::uint32_t vtf_face_count(const VtfHeader& h, std::uint64_t file_length, std::uint64_t data_start);
// The three colour values of an RGBA16161616F or RGBA16161616 texel, linear
// and unclamped.
std::array<float, 3> read_vtf_hdr_texel(VtfFormat format, std::span<const std::byte, 8> texel);
// One image of exactly these bytes as RGBA8.
platform::Result<RgbaImage> decode_vtf_image(VtfFormat format, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::byte> bytes);
// The largest image of frame 0, face 0, slice 0. Sides above the level's
// cap are refused: "an image is {}x{}, over the 16384 cap on a side".
platform::Result<RgbaImage> decode_vtf(std::span<const std::byte> bytes);
// decode_vtf's image and, for the block formats, its mean colour summed
// while the blocks are decoded: the mean red, green and blue of the texels
// of non-zero alpha as fractions of 255, (1, 1, 1) when there are none, the
// very values the image library's mean colour gives for the image. No mean
// for the other formats.
struct DecodedVtf {
    RgbaImage image;
    std::optional<std::array<float, 3>> mean;
};
platform::Result<DecodedVtf> decode_vtf_with_mean(std::span<const std::byte> bytes);
// The six faces of an environment map's first frame, linear RGB.
platform::Result<CubeFaces> read_vtf_cube(std::span<const std::byte> bytes);

}  // namespace zemt::bake::source
