#pragma once
// The bake's image operations: halving by texture use, bleeding colour into
// fully transparent texels, decoding a texture held only as blocks, padding
// to whole blocks, the banded block encoders, and the PNG, JPEG and BC6H
// payload encoders.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/image.hpp"

namespace zemt::bake {

// Half the size, max(w / 2, 1) x max(h / 2, 1), each texel the mean of a
// 2 x 2 square: averaged in linear light for the sRGB uses (albedo,
// emissive, specular, detail), renormalised as a vector for normal maps,
// plainly for the rest. Alpha is always averaged as stored.
RgbaImage resize_image(const RgbaImage& image, TextureUse use);

// When the texture has block mips of another size than its pixels, its
// pixels become the decoded mip 0.
platform::Status decode_block_image(IrTexture& texture);

// Gives each texel of alpha 0 next to texels of other alpha the mean colour
// of those neighbours, `passes` times outwards; true when any texel changed.
bool bleed_transparent_texels(RgbaImage& image, std::uint32_t passes);

// What `double s = 0; for (float v : values) s += v;` gives, bit for bit
// (the minimap's exposure sum). When every value is finite and not negative
// and the exact sum needs at most 53 bits above the finest bit of any value,
// each partial sum of that loop is exact; the sum is then taken in whole
// units of that bit, in blocks on the pool. Otherwise the loop itself runs.
double sum_in_order(std::span<const float> values);

// The exact sum of some of those values in whole units of their finest bit,
// made apart (at most 32768 values a part) and added in any order; a part
// asks for the plain loop when a value is negative, infinite or not a
// number, or its values span more than 112 bits.
struct SumPart {
    unsigned __int128 units = 0;
    int finest = 0;  // the unit is 2^finest
    int top = 0;     // every value is below 2^top
    std::uint32_t count = 0;  // the non-zero values added
    bool plain = false;
    void add(float v);
};
// sum_in_order of values whose non-zero entries are all added to the parts
// (each once, in any parts), taking the loop over values when they ask for it.
double sum_in_order(std::span<const float> values, std::span<const SumPart> parts);

// A separable triangle (tent) resample to width x height on the stored 8-bit
// values. Per axis of n texels to k: r = n / k, support s = max(r, 1); output
// i is centred at (i + 0.5) r and input j (at j + 0.5) weighs
// max(0, 1 - |j + 0.5 - c| / s) over [floor(c - s), ceil(c + s)) within the
// image, the weights normalised to 1; rounded to the nearest byte. An empty
// input or a zero size gives a black image of the asked size.
RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// The mean R, G, B of the texels of non-zero alpha as fractions of 255;
// (1, 1, 1) when there are none.
std::array<float, 3> mean_color(const RgbaImage& image);

// Texels padded to whole 4 x 4 blocks by repeating the last column and row.
struct PaddedTexels {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
PaddedTexels pad_to_blocks(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                           std::size_t texel_bytes);

// The rows of one band of a banded block encode for a padded height and a
// pool size: ceil(H / (2 threads)) up to a multiple of 4, at least 16.
std::uint32_t block_band_rows(std::uint32_t padded_height, unsigned threads);

// The unsigned half float of one value: 0 for zero, negative and NaN;
// 0x7BFF for 65536 and up; otherwise rounded half up in the bits dropped.
std::uint16_t unsigned_half(float x);

// PNG (IHDR, IDAT, IEND; 8-bit RGBA; deflate level 9; adaptive filters).
// The bytes are libpng's; the deflate searches of larger images run on the
// pool (see png_deflate.hpp).
platform::Result<Image> encode_image_payload(const RgbaImage& image);
// The same file written by libpng alone on the calling thread.
platform::Result<Image> encode_png_with_libpng(const RgbaImage& image);
// Baseline JFIF 1.02 JPEG at quality 90, 4:4:4, standard tables.
platform::Result<Image> encode_jpeg(const RgbaImage& image);

// The top mip of a block-compressed image as RGBA8 texels: the decoder's
// error as it stands, "bad block image" when it gives fewer than
// width x 4 x height bytes or that product overflows.
platform::Result<RgbaImage> block_image_to_rgba_texture(bc::BcFormat format, std::uint32_t width,
                                                        std::uint32_t height, std::span<const std::uint8_t> bytes);

// BC6H blocks of an RGB float image (3 floats a texel, rows from the top).
std::vector<std::uint8_t> encode_bc6h(std::span<const float> rgb, std::uint32_t width, std::uint32_t height);

// Padded and band-encoded blocks: BC4 of one byte a texel, BC5 of two, BC7
// of four (the alpha settings when `transparency`, else the opaque ones).
std::vector<std::uint8_t> encode_bc4(std::span<const std::uint8_t> r, std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> encode_bc5(std::span<const std::uint8_t> rg, std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> encode_bc7(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     bool transparency);

// The same written into dst, which must hold exactly the blocks of the
// padded image, block_output_bytes (a wrong size is a fault of the caller).
std::size_t block_output_bytes(std::uint32_t width, std::uint32_t height, ImageEncoding encoding);
void encode_bc4_into(std::span<const std::uint8_t> r, std::uint32_t width, std::uint32_t height,
                     std::span<std::byte> dst);
void encode_bc5_into(std::span<const std::uint8_t> rg, std::uint32_t width, std::uint32_t height,
                     std::span<std::byte> dst);
void encode_bc7_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     bool transparency, std::span<std::byte> dst);

}  // namespace zemt::bake
