#pragma once
// Halo 2 bitmaps as scene textures. A bitmap tag's elements say each
// bitmap's size, kind, pixel format, level count and where its pixels lie:
// in the install's shared `textures.dat` (a list of raw and zlib segments)
// when the maps folder holds one, else in the map's own cache. The pixels
// are loaded, cut into levels, level 0 decoded to RGBA8 from any of the 13
// formats, and a flat bitmap becomes one texture of the scene, once per tag
// and context; a failure is final and written once to the bake's list of
// unresolved textures.
//
// Pixel bytes are untrusted: a side over the level's image cap is refused
// before anything is read, every segment is checked against the file before
// it is read, and no more bytes are read or inflated than the element's
// levels can use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

// The most segments one texture of textures.dat may claim.
inline constexpr std::uint32_t kMaxTextureSegments = 4096;
// The most levels a bitmap is cut into.
inline constexpr std::uint32_t kMaxBitmapLevels = 16;

// Pixel format codes.
inline constexpr std::uint16_t kFormatA8 = 0;
inline constexpr std::uint16_t kFormatY8 = 1;
inline constexpr std::uint16_t kFormatAY8 = 2;
inline constexpr std::uint16_t kFormatA8Y8 = 3;
inline constexpr std::uint16_t kFormatR5G6B5 = 6;
inline constexpr std::uint16_t kFormatA1R5G5B5 = 8;
inline constexpr std::uint16_t kFormatA4R4G4B4 = 9;
inline constexpr std::uint16_t kFormatX8R8G8B8 = 10;
inline constexpr std::uint16_t kFormatA8R8G8B8 = 11;
inline constexpr std::uint16_t kFormatDxt1 = 14;
inline constexpr std::uint16_t kFormatDxt3 = 15;
inline constexpr std::uint16_t kFormatDxt5 = 16;
inline constexpr std::uint16_t kFormatP8Bump = 17;

// Bitmap kinds.
inline constexpr std::uint16_t kBitmapFlat = 0;
inline constexpr std::uint16_t kBitmap3d = 1;
inline constexpr std::uint16_t kBitmapCube = 2;

// "A8" ... "P8_bump"; "unknown" for a code outside the table.
std::string_view bitmap_format_name(std::uint16_t format);

// One level of a bitmap: its size and its bytes, every face of a cube
// level one after the other. The bytes borrow the data it was cut from.
struct BitmapLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;
};

// What a bitmap tag gave: a texture of the context, or nothing (index 0).
struct BitmapHit {
    bool loaded = false;
    std::uint32_t index = 0;
    bool operator==(const BitmapHit&) const = default;
};

// The texture state of one consumer (the scene's materials, or one sky
// read): its textures with their names, the fallback textures once made,
// the caches the bitmaps come from, every bitmap tag's outcome, the
// textures derived from others by name, and how many bitmap tags gave none.
// Textures are only appended, so an index stays valid.
struct TextureContext : NamedTextures {
    explicit TextureContext(const Halo2Caches& c) : caches(&c) {}

    std::optional<std::uint32_t> placeholder;  // "$placeholder"
    std::optional<std::uint32_t> white;        // "$white"
    const Halo2Caches* caches = nullptr;
    std::unordered_map<std::uint32_t, BitmapHit> bitmaps;  // by bitmap tag index
    // Bitmaps read ahead and not yet asked for: each tag's texture, its
    // failure, or nothing (an unreadable or empty bitmap block).
    std::unordered_map<std::uint32_t, std::optional<platform::Result<IrTexture>>> read_ahead;
    std::unordered_map<std::string, std::uint32_t> derived;
    std::uint64_t failures = 0;
};

// The name of the map's tag at the index; empty when the index lies past
// the tag table or names an empty slot.
std::string_view halo2_tag_name(const Halo2Cache& map, std::uint32_t index);

// How many bytes the element's levels can use: faces (six for a cube) times
// the sizes of its levels; 0 for a format outside the table.
std::uint64_t bitmap_usable_bytes(const BitmapData& element);

// The element's pixel bytes, from textures.dat when its path is given, else
// from the map cache; only the low 30 bits of the data offset count. At most
// bitmap_usable_bytes are read (the rest of a segment, and the segments
// after, are left unread), which cuts into the same levels.
platform::Result<std::vector<std::uint8_t>> load_bitmap_pixels(const std::optional<std::filesystem::path>& textures,
                                                               std::span<const std::uint8_t> map_cache,
                                                               const BitmapData& element);

// Level 0 and as many of the following levels (up to 16) as the bytes hold
// whole; level 0 missing is an error.
platform::Result<std::vector<BitmapLevel>> split_bitmap_levels(const BitmapData& element,
                                                               std::span<const std::uint8_t> bytes);

// One level of w x h texels decoded to RGBA8.
platform::Result<RgbaImage> decode_bitmap_level(std::uint16_t format, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> bytes);

// A flat bitmap as a texture: level 0 decoded, and for DXT1 and DXT5 every
// level's blocks kept (BC1, BC3).
platform::Result<IrTexture> bitmap_to_texture(const BitmapData& element, std::span<const std::uint8_t> bytes);

// Element 0 of the bitmap tag as a texture of the context, once per tag: a
// tag that does not resolve or whose pixels do not load or decode gives
// nothing and the line "{tag name}: {error}" in the report's unresolved
// list; an unreadable or empty bitmap block gives nothing silently.
BitmapHit load_bitmap_texture(TextureContext& ctx, std::uint32_t bitmap, BakeStats& report);

// Reads the textures of the bitmap tags given (those not asked for yet) on
// the pool, for load_bitmap_texture to take in place of reading them: what
// it then gives, and in which order, is as without.
void read_bitmap_textures_ahead(TextureContext& ctx, std::span<const std::uint32_t> bitmaps);

// The 64 x 64 magenta and dark checkerboard "$placeholder" and the 4 x 4
// "$white", each made once per context.
std::uint32_t placeholder_texture(TextureContext& ctx);
std::uint32_t white_texture(TextureContext& ctx);

// The texture derived under the name, added the first time the name is
// given; later calls return that texture and drop the image.
std::uint32_t push_derived_texture(TextureContext& ctx, std::string_view name, RgbaImage image);

}  // namespace zemt::bake::halo2
