#pragma once
// One entry of the sky cube cache as a file: what the skies stage makes of a
// sky cube (the cube image with its prefiltered mips, the ambient colour, the
// nine ambient coefficients and the mean luminance), stamped with the key it
// was made under and closed by a digest of everything before it.
//
// Layout, little-endian:
//   "ZSKYCUBE", u32 version 1, 32-byte key,
//   u32 width, u32 height, u8 encoding, u8 colour space, u8 mips, u8 layers,
//   u64 byte count, the image bytes,
//   3 f32 ambient colour, 27 f32 ambient coefficients (coefficient-major,
//   red, green, blue), f32 mean luminance,
//   the first 32 bytes of BLAKE3 of everything above.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt/level/image.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake {

// What the skies stage derives from one sky cube.
struct SkyProducts {
    Image cube;                       // the cube image with its prefiltered mips
    Vec3 ambient_color;               // sky_ambient_color
    std::array<Vec3, 9> ambient_light;  // sky_ambient_light
    float mean_luminance = 0.0f;      // sky_mean_luminance
    bool operator==(const SkyProducts&) const = default;
};

using SkyCacheKey = std::array<std::uint8_t, 32>;

// The length of a whole entry for a cube of `size` texels a side; none for
// a size no entry holds (0, or above the image side cap).
std::optional<std::uint64_t> sky_cache_entry_size(std::uint32_t size);

std::vector<std::byte> encode_sky_cache_entry(const SkyCacheKey& key, const SkyProducts& products);

// The products an entry holds when it is whole and was made under `key` for a
// cube of `size` texels a side: the digest matches, the key is `key`, and the
// image is a BC6H linear cube of that size with its full mip chain and
// exactly the bytes those take. Anything else gives nothing.
std::optional<SkyProducts> read_sky_cache_entry(std::span<const std::byte> bytes, const SkyCacheKey& key,
                                                std::uint32_t size);

}  // namespace zemt::bake
