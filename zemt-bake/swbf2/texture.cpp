#include "zemt-bake/swbf2/texture.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "zemt/bc/image.hpp"

namespace zemt::bake::swbf2 {

namespace {

using bc::BcFormat;

constexpr std::uint32_t kDxt1 = fourcc("DXT1"), kDxt2 = fourcc("DXT2"), kDxt3 = fourcc("DXT3"),
                        kDxt4 = fourcc("DXT4"), kDxt5 = fourcc("DXT5");

std::optional<BcFormat> block_format(std::uint32_t code) {
    switch (code) {
        case kDxt1: return BcFormat::Bc1;
        case kDxt2:
        case kDxt3: return BcFormat::Bc2;
        case kDxt4:
        case kDxt5: return BcFormat::Bc3;
        default: return std::nullopt;
    }
}

// Bytes per pixel of the formats stored pixel by pixel; 0 for the others.
std::uint32_t pixel_bytes(std::uint32_t code) {
    switch (code) {
        case 20: return 3;
        case 21:
        case 22: return 4;
        case 23:
        case 24:
        case 25:
        case 26:
        case 30:
        case 51: return 2;
        case 28:
        case 50: return 1;
        default: return 0;
    }
}

std::uint8_t widen5(std::uint32_t v) { return std::uint8_t((v * 4312815u + 253695u) >> 19); }
std::uint8_t widen6(std::uint32_t v) { return std::uint8_t((v * 255u + 31u) / 63u); }
std::uint8_t widen4(std::uint32_t v) { return std::uint8_t(v * 17u); }

// One pixel of a format stored pixel by pixel, as R, G, B, A; `p` holds
// pixel_bytes(code) bytes.
void convert_pixel(std::uint32_t code, const std::byte* p, std::uint8_t* out) {
    const auto b = [p](int i) { return std::to_integer<std::uint8_t>(p[i]); };
    // The 16-bit value, for the formats of two bytes a pixel.
    const auto word = [&b] { return std::uint32_t(b(0)) | std::uint32_t(b(1)) << 8; };
    std::uint8_t r = 0, g = 0, bl = 0, a = 255;
    std::uint32_t v = 0;
    if (pixel_bytes(code) == 2) v = word();
    switch (code) {
        case 20: r = b(2), g = b(1), bl = b(0); break;
        case 21: r = b(2), g = b(1), bl = b(0), a = b(3); break;
        case 22: r = b(2), g = b(1), bl = b(0); break;
        case 23: r = widen5(v >> 11 & 31), g = widen6(v >> 5 & 63), bl = widen5(v & 31); break;
        case 24:
        case 25:
            r = widen5(v >> 10 & 31), g = widen5(v >> 5 & 31), bl = widen5(v & 31);
            if (code == 25) a = (v & 0x8000) != 0 ? 255 : 0;
            break;
        case 26:
        case 30:
            r = widen4(v >> 8 & 15), g = widen4(v >> 4 & 15), bl = widen4(v & 15);
            if (code == 26) a = widen4(v >> 12 & 15);
            break;
        case 28: r = g = bl = 255, a = b(0); break;
        case 50: r = g = bl = b(0); break;
        case 51: r = g = bl = b(0), a = b(1); break;
        default: break;
    }
    out[0] = r, out[1] = g, out[2] = bl, out[3] = a;
}

struct Variant {
    TextureFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Bytes> levels;  // of the first face, largest first
};

// The levels of one face: each "LVL_" with a "BODY" holding the bytes its
// size needs, until one falls short.
std::vector<Bytes> face_levels(Bytes face, std::uint32_t code, std::uint32_t width, std::uint32_t height) {
    std::vector<Bytes> levels;
    for (const UcfbChunk& lvl : ucfb_children(face)) {
        if (lvl.id != fourcc("LVL_") || lvl.data.size() < 8) continue;
        const auto body = first_child(lvl.data, fourcc("BODY"));
        if (!body) continue;
        const std::size_t i = levels.size();
        const std::uint32_t w = i < 32 ? std::max(1u, width >> i) : 1, h = i < 32 ? std::max(1u, height >> i) : 1;
        const std::uint64_t need = texture_level_bytes(code, w, h);
        if (body->data.size() < need) break;
        levels.push_back(body->data.first(need));
    }
    return levels;
}

std::optional<Variant> read_variant(Bytes fmt) {
    const auto info = first_child(fmt, fourcc("INFO"));
    if (!info || info->data.size() < 16) return std::nullopt;
    const std::uint32_t code = u32_at(info->data, 0), width = u16_at(info->data, 4), height = u16_at(info->data, 6);
    if (std::to_integer<std::uint8_t>(info->data[12]) != 1 || width == 0 || height == 0) return std::nullopt;
    const auto format = texture_format(code);
    if (!format || width > kMaxTextureSide || height > kMaxTextureSide) return std::nullopt;
    const auto face = first_child(fmt, fourcc("FACE"));
    if (!face) return std::nullopt;
    Variant v{*format, width, height, face_levels(face->data, code, width, height)};
    if (v.levels.empty()) return std::nullopt;
    return v;
}

platform::Result<IrTexture> decode_variant(const Variant& v) {
    const std::uint32_t code = v.format.code, w = v.width, h = v.height;
    const std::uint64_t texels = std::uint64_t{w} * h;
    const Bytes level = v.levels.front();
    IrTexture t;
    t.pixels.width = w;
    t.pixels.height = h;
    if (const auto bc = block_format(code)) {
        ZEMT_TRY(t.pixels.pixels, bc::decode_bc_mip_rgba8(*bc, w, h, level));
        if (t.pixels.pixels.size() < texels * 4) return platform::fail("bad block image");
        if (code == kDxt1 || code == kDxt4 || code == kDxt5) {
            StoredBlocks blocks{{}, w, h, code == kDxt1 ? ImageEncoding::Bc1 : ImageEncoding::Bc3};
            blocks.mips.reserve(v.levels.size());
            for (const Bytes l : v.levels) blocks.mips.emplace_back(l.begin(), l.end());
            t.stored = std::move(blocks);
        }
        return t;
    }
    const std::uint32_t bpp = pixel_bytes(code);
    if (bpp == 0) return platform::failf("format {:#x}", code);
    const std::uint64_t need = texels * bpp;
    if (level.size() < need)
        return platform::failf("a {}x{} level of format {:#x} wants {} bytes, got {}", w, h, code, need, level.size());
    t.pixels.pixels.resize(texels * 4);
    for (std::uint64_t i = 0; i < texels; ++i) convert_pixel(code, level.data() + i * bpp, t.pixels.pixels.data() + i * 4);
    return t;
}

}  // namespace

std::optional<TextureFormat> texture_format(std::uint32_t code) {
    switch (code) {
        case kDxt1:
        case kDxt4:
        case kDxt5: return TextureFormat{code, 4};
        case kDxt2:
        case kDxt3: return TextureFormat{code, 3};
        case 20:
        case 21:
        case 22: return TextureFormat{code, 2};
        default: break;
    }
    if (pixel_bytes(code) != 0) return TextureFormat{code, 1};
    return std::nullopt;
}

std::uint64_t texture_level_bytes(std::uint32_t code, std::uint32_t width, std::uint32_t height) {
    if (const auto bc = block_format(code))
        return (std::uint64_t{width} + 3) / 4 * ((std::uint64_t{height} + 3) / 4) * bc::bc_block_bytes(*bc);
    return std::uint64_t{width} * height * pixel_bytes(code);
}

platform::Result<IrTexture> read_swbf2_texture(Bytes payload) {
    const std::string name = chunk_name(payload).value_or(std::string());
    std::optional<Variant> best;
    std::uint64_t best_score = 0;
    for (const UcfbChunk& c : ucfb_children(payload)) {
        if (c.id != fourcc("FMT_") || c.data.size() < 8) continue;
        auto v = read_variant(c.data);
        if (!v) continue;
        // Among equal scores the first variant in the file stays.
        const std::uint64_t score = std::uint64_t{v->format.klass} * 65536 + v->width;
        if (!best || score > best_score) {
            best = std::move(v);
            best_score = score;
        }
    }
    if (!best) return platform::failf("{}: no readable format", name);
    auto texture = decode_variant(*best);
    if (!texture) return platform::failf("{}: {}", name, texture.error().to_string());
    return texture;
}

}  // namespace zemt::bake::swbf2
