// DDS files: header, format tables, complete levels, and level 0 as RGBA8.

#include "zemt-bake/image/dds.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/saturating.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {

namespace {

constexpr std::uint32_t kMaxDdsSide = 32768;
constexpr std::uint32_t kMaxDdsMips = 16;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kDx10HeaderBytes = 148;

std::uint32_t read_u32(std::span<const std::byte> file, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint32_t>(file[at + static_cast<std::size_t>(i)]);
    return v;
}

bool is_fourcc(std::span<const std::byte> code, std::string_view want) {
    return std::memcmp(code.data(), want.data(), 4) == 0;
}

struct Format {
    DdsKind kind;
    bc::BcFormat format;
};

constexpr Format block(bc::BcFormat f) { return {DdsKind::Block, f}; }
constexpr Format block_srgb(bc::BcFormat f) { return {DdsKind::BlockSrgb, f}; }
constexpr Format plain(DdsKind k) { return {k, bc::BcFormat::Bc1}; }

platform::Result<Format> dxgi_format(std::uint32_t dxgi) {
    using bc::BcFormat;
    switch (dxgi) {
        case 70: case 71: return block(BcFormat::Bc1);
        case 72: return block_srgb(BcFormat::Bc1);
        case 76: case 77: return block(BcFormat::Bc3);
        case 78: return block_srgb(BcFormat::Bc3);
        case 79: case 80: case 81: return block(BcFormat::Bc4);
        case 82: case 83: case 84: return block(BcFormat::Bc5);
        case 94: case 95: case 96: return block(BcFormat::Bc6h);
        case 97: case 98: return block(BcFormat::Bc7);
        case 99: return block_srgb(BcFormat::Bc7);
        case 27: case 28: case 29: return plain(DdsKind::Rgba8);
        case 87: case 88: case 90: case 91: return plain(DdsKind::Bgra8);
        case 60: case 61: return plain(DdsKind::R8);
        case 48: case 49: return plain(DdsKind::R8g8);
        default: return platform::failf("DXGI format {} is not decoded", dxgi);
    }
}

bool is_block(DdsKind k) { return k == DdsKind::Block || k == DdsKind::BlockSrgb; }

}  // namespace

std::uint64_t dds_level_bytes(DdsKind kind, std::uint8_t format, std::uint32_t width, std::uint32_t height) {
    using platform::sat_mul;
    const std::uint64_t texels = sat_mul(width, height);
    switch (kind) {
        case DdsKind::Block:
        case DdsKind::BlockSrgb:
            if (format > static_cast<std::uint8_t>(bc::BcFormat::Bc7)) break;
            return sat_mul(sat_mul((std::uint64_t{width} + 3) / 4, (std::uint64_t{height} + 3) / 4),
                           bc::bc_block_bytes(static_cast<bc::BcFormat>(format)));
        case DdsKind::Rgba8:
        case DdsKind::Bgra8: return sat_mul(texels, 4);
        case DdsKind::R8: return texels;
        case DdsKind::R8g8: return sat_mul(texels, 2);
    }
    return std::numeric_limits<std::uint64_t>::max();
}

platform::Result<DdsImage> parse_dds(std::span<const std::byte> file) {
    if (file.size() < kHeaderBytes || !is_fourcc(file.first(4), "DDS ")) return platform::fail("not a DDS file");
    const std::uint32_t height = read_u32(file, 12), width = read_u32(file, 16), mips = read_u32(file, 28);
    const std::uint32_t shown_mips = mips == 0 ? 1 : mips;
    if (width < 1 || width > kMaxDdsSide || height < 1 || height > kMaxDdsSide || mips > kMaxDdsMips)
        return platform::failf("DDS of {}x{} with {} mips", width, height, shown_mips);
    const std::uint32_t flags = read_u32(file, 80);
    const auto fourcc = file.subspan(84, 4);
    Format format{};
    std::size_t offset = kHeaderBytes;
    if (is_fourcc(fourcc, "DXT1")) {
        format = block(bc::BcFormat::Bc1);
    } else if (is_fourcc(fourcc, "DXT5")) {
        format = block(bc::BcFormat::Bc3);
    } else if (is_fourcc(fourcc, "ATI1") || is_fourcc(fourcc, "BC4U")) {
        format = block(bc::BcFormat::Bc4);
    } else if (is_fourcc(fourcc, "ATI2") || is_fourcc(fourcc, "BC5U")) {
        format = block(bc::BcFormat::Bc5);
    } else if (is_fourcc(fourcc, "DXT3")) {
        return platform::fail("DXT3 is not decoded");
    } else if (is_fourcc(fourcc, "DX10")) {
        if (file.size() < kDx10HeaderBytes) return platform::fail("truncated DX10 header");
        const std::uint32_t array = read_u32(file, 140);
        if (array > 1) return platform::failf("DDS array of {} layers", array);
        ZEMT_TRY(format, dxgi_format(read_u32(file, 128)));
        offset = kDx10HeaderBytes;
    } else if (flags & 0x40) {
        format = plain(DdsKind::Rgba8);
    } else {
        return platform::failf("DDS fourcc {} is not decoded", utf8_lossy(fourcc));
    }
    DdsImage out;
    out.width = width;
    out.height = height;
    out.kind = format.kind;
    out.format = is_block(format.kind) ? static_cast<std::uint8_t>(format.format) : 0;
    std::uint32_t w = width, h = height;
    std::size_t at = offset;
    for (std::uint32_t i = 0; i < std::max(mips, 1u); ++i) {
        const std::uint64_t size = dds_level_bytes(out.kind, out.format, w, h);
        if (size > file.size() - at) break;
        out.levels.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                file.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += static_cast<std::size_t>(size);
        if (w == 1 && h == 1) break;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    if (out.levels.empty()) return platform::fail("DDS holds no complete mip level");
    return out;
}

platform::Result<RgbaImage> dds_to_rgba(const DdsImage& image) {
    // Importers build DdsImages of their own too: nothing here trusts the
    // level to be as long as the header says.
    if (image.levels.empty()) return platform::fail("DDS holds no complete mip level");
    const auto& level = image.levels[0];
    const std::uint64_t texels = dds_level_bytes(DdsKind::R8, 0, image.width, image.height);
    const std::uint64_t need = dds_level_bytes(DdsKind::Rgba8, 0, image.width, image.height);
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    const auto* src = reinterpret_cast<const std::uint8_t*>(level.data());
    switch (image.kind) {
        case DdsKind::Block:
        case DdsKind::BlockSrgb: {
            if (image.format > static_cast<std::uint8_t>(bc::BcFormat::Bc7))
                return platform::failf("DDS block format {} is not decoded", image.format);
            ZEMT_TRY(out.pixels, bc::decode_bc_mip_rgba8(static_cast<bc::BcFormat>(image.format), image.width,
                                                         image.height, std::span<const std::byte>(level)));
            if (out.pixels.size() < need) return platform::fail("bad block image");
            return out;
        }
        case DdsKind::Rgba8:
        case DdsKind::Bgra8: {
            if (level.size() < need)
                return platform::fail(image.kind == DdsKind::Rgba8 ? "short RGBA data" : "short BGRA data");
            out.pixels.assign(src, src + need);
            if (image.kind == DdsKind::Bgra8)
                for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
            return out;
        }
        case DdsKind::R8: {
            if (level.size() < texels) return platform::fail("short R8 data");
            out.pixels.resize(need);
            for (std::size_t i = 0; i < texels; ++i) {
                out.pixels[4 * i] = out.pixels[4 * i + 1] = out.pixels[4 * i + 2] = src[i];
                out.pixels[4 * i + 3] = 255;
            }
            return out;
        }
        case DdsKind::R8g8: {
            if (level.size() < dds_level_bytes(DdsKind::R8g8, 0, image.width, image.height)) return platform::fail("short R8G8 data");
            out.pixels.resize(need);
            for (std::size_t i = 0; i < texels; ++i) {
                out.pixels[4 * i] = src[2 * i];
                out.pixels[4 * i + 1] = src[2 * i + 1];
                out.pixels[4 * i + 2] = 0;
                out.pixels[4 * i + 3] = 255;
            }
            return out;
        }
    }
    return platform::failf("DDS kind {} is not decoded", static_cast<unsigned>(image.kind));
}

namespace {

const char* dds_kind_text(DdsKind kind) {
    switch (kind) {
        case DdsKind::Block:
        case DdsKind::BlockSrgb: return "Block";
        case DdsKind::Rgba8: return "Rgba8";
        case DdsKind::Bgra8: return "Bgra8";
        case DdsKind::R8: return "R8";
        case DdsKind::R8g8: return "Rg8";
    }
    return "?";
}

std::string dds_pixels_text(const DdsImage& dds) {
    static constexpr const char* kFormats[] = {"Bc1", "Bc2", "Bc3", "Bc4", "Bc5", "Bc6h", "Bc7"};
    if (!is_block(dds.kind)) return dds_kind_text(dds.kind);
    const char* f = dds.format < 7 ? kFormats[dds.format] : "?";
    return fmt::format("Block({}, {})", f, dds.kind == DdsKind::BlockSrgb);
}

}  // namespace

platform::Result<DxgiPixels> dxgi_pixels(std::uint32_t dxgi) {
    ZEMT_TRY(const Format f, dxgi_format(dxgi));
    return DxgiPixels{f.kind, is_block(f.kind) ? static_cast<std::uint8_t>(f.format) : std::uint8_t{0}};
}

platform::Result<DdsImage> texture_from_dxgi(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi,
                                             std::vector<std::vector<std::byte>> mips) {
    ZEMT_TRY(Format f, dxgi_format(dxgi));
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide)
        return platform::failf("texture of {}x{}", width, height);
    if (mips.empty()) return platform::fail("texture holds no mip level");
    DdsImage dds;
    dds.width = width;
    dds.height = height;
    dds.kind = f.kind;
    dds.format = static_cast<std::uint8_t>(f.format);
    const std::uint64_t want = dds_level_bytes(dds.kind, dds.format, width, height);
    if (mips[0].size() < want)
        return platform::failf("mip 0 of a {}x{} {} texture holds {} of {} bytes", width, height, dds_pixels_text(dds),
                               mips[0].size(), want);
    dds.levels = std::move(mips);
    return dds;
}

platform::Result<IrTexture> ir_texture_from_dds(DdsImage dds) {
    IrTexture t;
    ZEMT_TRY(t.pixels, dds_to_rgba(dds));
    if (is_block(dds.kind) && dds.format != static_cast<std::uint8_t>(bc::BcFormat::Bc2) &&
        dds.format <= static_cast<std::uint8_t>(bc::BcFormat::Bc7)) {
        static constexpr ImageEncoding kEncodings[] = {ImageEncoding::Bc1, ImageEncoding::Bc1, ImageEncoding::Bc3,
                                                       ImageEncoding::Bc4, ImageEncoding::Bc5, ImageEncoding::Bc6h,
                                                       ImageEncoding::Bc7};
        t.stored = StoredBlocks{std::move(dds.levels), dds.width, dds.height, kEncodings[dds.format]};
    }
    return t;
}

}  // namespace zemt::bake
