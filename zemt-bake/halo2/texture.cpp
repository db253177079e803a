#include "zemt-bake/halo2/texture.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/limits.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

// Only the low 30 bits of an element's data offset say where its pixels lie.
constexpr std::uint32_t kDataOffsetMask = 0x3FFFFFFF;
// Deflate's largest ratio of output to input: what a zlib segment can give.
constexpr std::uint64_t kSegmentMaxRatio = 1032;

// A format of the table: bytes per texel, or per 4 x 4 block.
struct PixelFormat {
    std::string_view name;
    std::uint8_t texel_bytes = 0;
    std::uint8_t block_bytes = 0;
};

std::optional<PixelFormat> pixel_format(std::uint16_t code) {
    switch (code) {
        case kFormatA8: return PixelFormat{"A8", 1, 0};
        case kFormatY8: return PixelFormat{"Y8", 1, 0};
        case kFormatAY8: return PixelFormat{"AY8", 1, 0};
        case kFormatA8Y8: return PixelFormat{"A8Y8", 2, 0};
        case kFormatR5G6B5: return PixelFormat{"R5G6B5", 2, 0};
        case kFormatA1R5G5B5: return PixelFormat{"A1R5G5B5", 2, 0};
        case kFormatA4R4G4B4: return PixelFormat{"A4R4G4B4", 2, 0};
        case kFormatX8R8G8B8: return PixelFormat{"X8R8G8B8", 4, 0};
        case kFormatA8R8G8B8: return PixelFormat{"A8R8G8B8", 4, 0};
        case kFormatDxt1: return PixelFormat{"DXT1", 0, 8};
        case kFormatDxt3: return PixelFormat{"DXT3", 0, 16};
        case kFormatDxt5: return PixelFormat{"DXT5", 0, 16};
        case kFormatP8Bump: return PixelFormat{"P8_bump", 1, 0};
        default: return std::nullopt;
    }
}

// The bytes of one face of a w x h level.
std::uint64_t face_bytes(const PixelFormat& f, std::uint64_t w, std::uint64_t h) {
    if (f.block_bytes != 0) return (w + 3) / 4 * ((h + 3) / 4) * f.block_bytes;
    return w * h * f.texel_bytes;
}

std::uint32_t level_count(const BitmapData& e) {
    return std::min<std::uint32_t>(std::uint32_t{e.mipmaps} + 1, kMaxBitmapLevels);
}
std::uint64_t face_count(const BitmapData& e) { return e.kind == kBitmapCube ? 6 : 1; }
std::uint32_t level_side(std::uint16_t side, std::uint32_t level) {
    return std::max<std::uint32_t>(std::uint32_t{side} >> level, 1);
}

std::uint32_t le32(std::span<const std::byte> b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}

std::span<std::byte> writable(std::vector<std::uint8_t>& v, std::size_t from) {
    return std::as_writable_bytes(std::span<std::uint8_t>(v).subspan(from));
}

// The texture at `offset` of textures.dat: a u32 segment count, as many
// i32 sizes, then the segments in order: a negative size is that many raw
// bytes, any other a zlib stream of that many bytes. Reading stops once
// `usable` bytes are out.
Result<std::vector<std::uint8_t>> read_texture_segments(const std::filesystem::path& path, std::uint64_t offset,
                                                        std::uint64_t usable) {
    ZEMT_TRY(const platform::File file, platform::File::open_regular(path));
    ZEMT_TRY(const std::uint64_t file_size, file.size());
    std::array<std::byte, 4> count_bytes{};
    ZEMT_TRY_VOID(file.read_exact_at(offset, count_bytes));
    const std::uint32_t count = le32(count_bytes, 0);
    if (count == 0 || count > kMaxTextureSegments)
        return platform::failf("a texture in {} claims {} segments", path.string(), count);
    std::vector<std::byte> table(std::size_t{4} * count);
    ZEMT_TRY_VOID(file.read_exact_at(offset + 4, table));

    // Each segment's stored size and whether it is raw; the room to reserve
    // is what the segments that lie in the file can give, at most `usable`.
    std::vector<std::pair<std::uint64_t, bool>> segments;
    segments.reserve(count);
    std::uint64_t can_give = 0;
    std::uint64_t at = offset + 4 + 4 * std::uint64_t{count};
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto size = static_cast<std::int32_t>(le32(table, std::size_t{4} * i));
        const bool raw = size < 0;
        const std::uint64_t n = raw ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(size))
                                    : static_cast<std::uint32_t>(size);
        segments.emplace_back(n, raw);
        if (platform::sat_add(at, n) <= file_size) can_give = platform::sat_add(can_give, raw ? n : n * kSegmentMaxRatio);
        at = platform::sat_add(at, n);
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min(usable, can_give)) + 1);
    std::vector<std::uint8_t> packed;
    at = offset + 4 + 4 * std::uint64_t{count};
    for (const auto& [n, raw] : segments) {
        if (out.size() >= usable) break;
        if (platform::sat_add(at, n) > file_size)
            return platform::failf("a texture in {} has a segment of {} bytes at {}, past the file's end at {}",
                                   path.string(), n, at, file_size);
        const std::size_t before = out.size();
        const std::uint64_t room = usable - before;
        if (raw) {
            out.resize(before + static_cast<std::size_t>(std::min(n, room)));
            ZEMT_TRY_VOID(file.read_exact_at(at, writable(out, before)));
        } else {
            packed.resize(static_cast<std::size_t>(n));
            ZEMT_TRY_VOID(file.read_exact_at(at, std::as_writable_bytes(std::span<std::uint8_t>(packed))));
            if (auto st = inflate_zlib_append(packed, room, out); !st) {
                // Past the room the rest of the stream is not needed.
                if (out.size() - before <= room) return std::unexpected(std::move(st).error());
                out.resize(static_cast<std::size_t>(usable));
            }
        }
        at += n;
    }
    return out;
}

std::uint8_t e5(std::uint32_t x) { return static_cast<std::uint8_t>((x * 255 + 15) / 31); }
std::uint8_t e6(std::uint32_t x) { return static_cast<std::uint8_t>((x * 255 + 31) / 63); }

// Texel formats: `texels` texels of `bytes` (which holds them all) to RGBA8.
void convert_texels(std::uint16_t format, std::span<const std::uint8_t> in, std::uint64_t texels, std::uint8_t* out) {
    const std::uint8_t* p = in.data();
    const auto put = [&out](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
        out += 4;
    };
    const auto word = [&p](std::uint64_t i) { return static_cast<std::uint32_t>(p[2 * i] | p[2 * i + 1] << 8); };
    for (std::uint64_t i = 0; i < texels; ++i) {
        switch (format) {
            case kFormatA8: put(255, 255, 255, p[i]); break;
            case kFormatY8:
            case kFormatP8Bump: put(p[i], p[i], p[i], 255); break;
            case kFormatAY8: put(p[i], p[i], p[i], p[i]); break;
            case kFormatA8Y8: put(p[2 * i], p[2 * i], p[2 * i], p[2 * i + 1]); break;
            case kFormatR5G6B5: {
                const std::uint32_t w = word(i);
                put(e5(w >> 11), e6((w >> 5) & 63), e5(w & 31), 255);
                break;
            }
            case kFormatA1R5G5B5: {
                const std::uint32_t w = word(i);
                put(e5((w >> 10) & 31), e5((w >> 5) & 31), e5(w & 31), (w & 0x8000) ? 255 : 0);
                break;
            }
            case kFormatA4R4G4B4: {
                const std::uint32_t w = word(i);
                put(static_cast<std::uint8_t>(((w >> 8) & 15) * 17), static_cast<std::uint8_t>(((w >> 4) & 15) * 17),
                    static_cast<std::uint8_t>((w & 15) * 17), static_cast<std::uint8_t>((w >> 12) * 17));
                break;
            }
            case kFormatX8R8G8B8: put(p[4 * i + 2], p[4 * i + 1], p[4 * i], 255); break;
            default: put(p[4 * i + 2], p[4 * i + 1], p[4 * i], p[4 * i + 3]); break;  // A8R8G8B8
        }
    }
}

std::string_view kind_name(std::uint16_t kind) {
    switch (kind) {
        case kBitmap3d: return "3D";
        case kBitmapCube: return "cube";
        default: return "unknown";
    }
}

IrTexture plain_texture(RgbaImage image) { return IrTexture{std::move(image), StoredNone{}}; }

}  // namespace

std::string_view bitmap_format_name(std::uint16_t format) {
    const auto f = pixel_format(format);
    return f ? f->name : "unknown";
}

std::string_view halo2_tag_name(const Halo2Cache& map, std::uint32_t index) {
    if (index >= map.entries.size() || map.entries[index].empty_slot()) return {};
    return map.entries[index].name;
}

std::uint64_t bitmap_usable_bytes(const BitmapData& element) {
    const auto f = pixel_format(element.format);
    if (!f) return 0;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < level_count(element); ++i)
        total += face_count(element) * face_bytes(*f, level_side(element.width, i), level_side(element.height, i));
    return total;
}

Result<std::vector<std::uint8_t>> load_bitmap_pixels(const std::optional<std::filesystem::path>& textures,
                                                     std::span<const std::uint8_t> map_cache,
                                                     const BitmapData& element) {
    if (element.width > kImageSideCap || element.height > kImageSideCap)
        return platform::failf("an image is {}x{}, over the {} cap on a side", element.width, element.height,
                               kImageSideCap);
    const std::uint64_t offset = element.data_offset & kDataOffsetMask;
    const std::uint64_t usable = bitmap_usable_bytes(element);
    if (textures) return read_texture_segments(*textures, offset, usable);
    if (offset + element.data_size > map_cache.size())
        return platform::failf("bitmap pixels at {:#x} run past the cache", offset);
    const auto first = map_cache.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                        element.data_size, usable)));
}

Result<std::vector<BitmapLevel>> split_bitmap_levels(const BitmapData& element, std::span<const std::uint8_t> bytes) {
    const auto f = pixel_format(element.format);
    if (!f) return platform::failf("bitmap format {} is not decoded", bitmap_format_name(element.format));
    std::vector<BitmapLevel> levels;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < level_count(element); ++i) {
        const std::uint32_t w = level_side(element.width, i), h = level_side(element.height, i);
        const std::uint64_t size = face_count(element) * face_bytes(*f, w, h);
        if (size > bytes.size() - at) {
            if (i == 0)
                return platform::failf("a {}x{} {} bitmap has no complete level in {} bytes", element.width,
                                       element.height, f->name, bytes.size());
            break;
        }
        levels.push_back({w, h, bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size))});
        at += size;
    }
    return levels;
}

Result<RgbaImage> decode_bitmap_level(std::uint16_t format, std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> bytes) {
    const auto f = pixel_format(format);
    if (!f) return platform::failf("bitmap format {} is not decoded", format);
    const std::uint64_t texels = std::uint64_t{width} * height;
    if (f->block_bytes != 0) {
        const zemt::bc::BcFormat bc = format == kFormatDxt1   ? zemt::bc::BcFormat::Bc1
                                      : format == kFormatDxt3 ? zemt::bc::BcFormat::Bc2
                                                              : zemt::bc::BcFormat::Bc3;
        ZEMT_TRY(std::vector<std::uint8_t> pixels, zemt::bc::decode_bc_mip_rgba8(bc, width, height, bytes));
        if (pixels.size() < texels * 4) return platform::fail("bad block image");
        return RgbaImage{width, height, std::move(pixels)};
    }
    // Texel by texel as far as the data reaches: a 16-bit word cut short is a
    // truncated read, any other shortfall a level of the wrong size.
    const bool words = format == kFormatR5G6B5 || format == kFormatA1R5G5B5 || format == kFormatA4R4G4B4;
    if (bytes.size() / f->texel_bytes < texels) {
        if (words) return std::unexpected(truncated_error(2, bytes.size() / 2 * 2, bytes.size()));
        return platform::fail("a level is the wrong size");
    }
    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(texels * 4))};
    convert_texels(format, bytes, texels, image.pixels.data());
    return image;
}

Result<IrTexture> bitmap_to_texture(const BitmapData& element, std::span<const std::uint8_t> bytes) {
    if (element.kind != kBitmapFlat) return platform::failf("a {} bitmap is not a flat texture", kind_name(element.kind));
    ZEMT_TRY(const std::vector<BitmapLevel> levels, split_bitmap_levels(element, bytes));
    const BitmapLevel& top = levels.front();
    ZEMT_TRY(RgbaImage image, decode_bitmap_level(element.format, top.width, top.height, top.bytes));
    if (element.format != kFormatDxt1 && element.format != kFormatDxt5) return plain_texture(std::move(image));
    StoredBlocks blocks;
    blocks.width = top.width;
    blocks.height = top.height;
    blocks.encoding = element.format == kFormatDxt1 ? ImageEncoding::Bc1 : ImageEncoding::Bc3;
    blocks.mips.reserve(levels.size());
    for (const BitmapLevel& level : levels) {
        const auto b = std::as_bytes(level.bytes);
        blocks.mips.emplace_back(b.begin(), b.end());
    }
    return IrTexture{std::move(image), std::move(blocks)};
}

namespace {

// Element 0 of the bitmap tag as a texture, its failure, or nothing for an
// unreadable or empty bitmap block.
std::optional<Result<IrTexture>> read_bitmap_texture(const Halo2Caches& caches, std::uint32_t bitmap) {
    auto view = resolve_tag(caches, bitmap);
    if (!view) return std::unexpected(std::move(view).error());
    const auto block = read_block(*view, 68, 168);
    if (!block || block->empty()) return std::nullopt;
    const auto element = read_bitmap_data(block->element(0));
    if (!element) return std::nullopt;
    auto pixels = load_bitmap_pixels(caches.textures, caches.map.bytes, *element);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    return bitmap_to_texture(*element, *pixels);
}

}  // namespace

void read_bitmap_textures_ahead(TextureContext& ctx, std::span<const std::uint32_t> bitmaps) {
    std::vector<std::uint32_t> wanted;
    std::unordered_set<std::uint32_t> seen;
    for (const std::uint32_t b : bitmaps)
        if (!ctx.bitmaps.contains(b) && !ctx.read_ahead.contains(b) && seen.insert(b).second) wanted.push_back(b);
    std::vector<std::optional<Result<IrTexture>>> read(wanted.size());
    const Halo2Caches& caches = *ctx.caches;
    platform::pool::for_each(wanted.size(), [&](std::size_t i) { read[i] = read_bitmap_texture(caches, wanted[i]); });
    for (std::size_t i = 0; i < wanted.size(); ++i) ctx.read_ahead.emplace(wanted[i], std::move(read[i]));
}

BitmapHit load_bitmap_texture(TextureContext& ctx, std::uint32_t bitmap, BakeStats& report) {
    if (const auto it = ctx.bitmaps.find(bitmap); it != ctx.bitmaps.end()) return it->second;
    const Halo2Caches& caches = *ctx.caches;
    const std::string_view name = halo2_tag_name(caches.map, bitmap);
    std::optional<Result<IrTexture>> texture;
    if (const auto ahead = ctx.read_ahead.find(bitmap); ahead != ctx.read_ahead.end()) {
        texture = std::move(ahead->second);
        ctx.read_ahead.erase(ahead);
    } else {
        texture = read_bitmap_texture(caches, bitmap);
    }
    BitmapHit hit;
    if (texture && *texture) {
        hit = {true, push_named_texture(ctx, std::move(**texture), name)};
    } else {
        if (texture) report.unresolved.push_back(fmt::format("{}: {}", name, texture->error().to_string()));
        ++ctx.failures;
    }
    ctx.bitmaps.emplace(bitmap, hit);
    return hit;
}

std::uint32_t placeholder_texture(TextureContext& ctx) {
    if (ctx.placeholder) return *ctx.placeholder;
    RgbaImage image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool even = (x / 8 + y / 8) % 2 == 0;
            const std::uint8_t texel[4] = {std::uint8_t(even ? 255 : 16), std::uint8_t(even ? 0 : 16),
                                           std::uint8_t(even ? 255 : 16), 255};
            std::copy(texel, texel + 4, image.pixels.begin() + 4 * (y * 64 + x));
        }
    ctx.placeholder = push_named_texture(ctx, plain_texture(std::move(image)), "$placeholder");
    return *ctx.placeholder;
}

std::uint32_t white_texture(TextureContext& ctx) {
    if (!ctx.white)
        ctx.white = push_named_texture(ctx, plain_texture(RgbaImage{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255)}),
                                       "$white");
    return *ctx.white;
}

std::uint32_t push_derived_texture(TextureContext& ctx, std::string_view name, RgbaImage image) {
    std::string key(name);
    if (const auto it = ctx.derived.find(key); it != ctx.derived.end()) return it->second;
    const std::uint32_t index = push_named_texture(ctx, plain_texture(std::move(image)), name);
    ctx.derived.emplace(std::move(key), index);
    return index;
}

}  // namespace zemt::bake::halo2
