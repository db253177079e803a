#include "zemt-bake/iw/iwi.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "zemt/bc/image.hpp"

namespace zemt::bake::iw {

namespace {

std::uint16_t u16_at(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(b[at]) |
                                      (std::to_integer<std::uint16_t>(b[at + 1]) << 8));
}

std::uint32_t u32_at(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

std::uint8_t u8_at(std::span<const std::byte> b, std::size_t at) { return std::to_integer<std::uint8_t>(b[at]); }

platform::Error unsupported_format(std::uint8_t format) {
    return platform::Error::format("IWI format {:#x} is not supported", format);
}

// Texel layouts of the plain formats: bytes per texel in the file and the
// RGBA8 texel one of them becomes.
template <std::size_t N, typename F>
platform::Result<RgbaImage> expand(std::uint32_t width, std::uint32_t height, std::span<const std::byte> bytes,
                                   const char* short_message, F&& to_rgba) {
    const std::uint64_t texels = static_cast<std::uint64_t>(width) * height;
    if (bytes.size() / N < texels) return platform::fail(short_message);
    RgbaImage img{width, height, {}};
    img.pixels.resize(texels * 4);
    std::uint8_t* out = img.pixels.data();
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::uint64_t i = 0; i < texels; ++i, in += N, out += 4) to_rgba(in, out);
    return img;
}

}  // namespace

std::optional<std::uint64_t> iwi_face_bytes(std::uint8_t format, std::uint64_t w, std::uint64_t h) {
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case kIwiArgb8: return w * h * 4;
        case kIwiRgb8: return w * h * 3;
        case kIwiGa8: return w * h * 2;
        case kIwiA8: return w * h;
        case kIwiDxt1: return blocks * 8;
        case kIwiDxt3:
        case kIwiDxt5: return blocks * 16;
        default: return std::nullopt;
    }
}

platform::Result<IwiHeader> parse_iwi_header(std::span<const std::byte> file) {
    const auto too_short = [&] { return platform::failf("{} bytes is too short for an IWI header", file.size()); };
    if (file.size() < 4) return too_short();
    const std::array<unsigned, 3> magic = {u8_at(file, 0), u8_at(file, 1), u8_at(file, 2)};
    if (magic[0] != 'I' || magic[1] != 'W' || magic[2] != 'i')
        return platform::failf("not an IWI file (magic [{}, {}, {}])", magic[0], magic[1], magic[2]);
    IwiHeader h;
    h.version = u8_at(file, 3);
    switch (h.version) {
        case 6: h.header_length = 28; break;
        case 8: h.header_length = 32; break;
        case 13: h.header_length = 48; break;
        default: return platform::failf("IWI version {}, expected {}, {} or {}", h.version, 6, 8, 13);
    }
    if (file.size() < h.header_length) return too_short();
    if (h.version == 8) {
        h.flags_word = u32_at(file, 4);
        h.format = u8_at(file, 8);
        h.width = u16_at(file, 10);
        h.height = u16_at(file, 12);
        h.depth = u16_at(file, 14);
        h.cube = (h.flags_word & (1u << 16)) != 0;
    } else {
        h.format = u8_at(file, 4);
        h.flags_byte = u8_at(file, 5);
        h.width = u16_at(file, 6);
        h.height = u16_at(file, 8);
        h.depth = u16_at(file, 10);
        h.cube = (h.flags_byte & 4) != 0;
    }
    if (h.width == 0 || h.height == 0) return platform::failf("IWI is {}x{}", h.width, h.height);
    if (h.version == 13 && (h.flags_byte & 8) != 0 && h.depth >= 2)
        return platform::failf("IWI is a {}-deep volume texture", h.depth);
    return h;
}

platform::Result<std::vector<IwiMip>> iwi_mip_layout(const IwiHeader& header, std::span<const std::byte> file) {
    const std::uint64_t faces = header.cube ? 6 : 1;
    // A header that did not come from this file could claim more than it holds.
    std::uint64_t remaining = file.size() > header.header_length ? file.size() - header.header_length : 0;
    std::vector<IwiMip> levels;
    std::uint32_t w = header.width;
    std::uint32_t h = header.height;
    for (;;) {
        const std::optional<std::uint64_t> face = iwi_face_bytes(header.format, w, h);
        if (!face) return platform::fail(unsupported_format(header.format));
        const std::uint64_t size = *face * faces;
        if (remaining < size) break;
        const std::uint64_t start = header.header_length + remaining - size;
        levels.push_back(IwiMip{w, h, file.subspan(start, size), size});
        remaining -= size;
        if ((w == 1 && h == 1) || remaining == 0) break;
        w = std::max<std::uint32_t>(w / 2, 1);
        h = std::max<std::uint32_t>(h / 2, 1);
    }
    if (levels.empty())
        return platform::failf("IWI {}x{} format {:#x}: no complete mip level in {} bytes", header.width,
                               header.height, header.format, file.size());
    return levels;
}

platform::Result<RgbaImage> decode_iwi_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::byte> bytes) {
    switch (format) {
        case kIwiArgb8:
            return expand<4>(width, height, bytes, "ARGB8 size", [](const std::uint8_t* in, std::uint8_t* out) {
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
            });
        case kIwiRgb8:
            return expand<3>(width, height, bytes, "RGB8 size", [](const std::uint8_t* in, std::uint8_t* out) {
                out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
            });
        case kIwiGa8:
            return expand<2>(width, height, bytes, "GA8 size", [](const std::uint8_t* in, std::uint8_t* out) {
                out[0] = out[1] = out[2] = in[0], out[3] = in[1];
            });
        case kIwiA8:
            return expand<1>(width, height, bytes, "A8 size", [](const std::uint8_t* in, std::uint8_t* out) {
                out[0] = out[1] = out[2] = 255, out[3] = in[0];
            });
        case kIwiDxt1:
        case kIwiDxt3:
        case kIwiDxt5: {
            const bc::BcFormat f = format == kIwiDxt1   ? bc::BcFormat::Bc1
                                   : format == kIwiDxt3 ? bc::BcFormat::Bc2
                                                        : bc::BcFormat::Bc3;
            ZEMT_TRY(std::vector<std::uint8_t> texels, bc::decode_bc_mip_rgba8(f, width, height, bytes));
            const std::uint64_t want = static_cast<std::uint64_t>(width) * height * 4;
            if (texels.size() < want) return platform::fail("bad block image");
            texels.resize(want);
            return RgbaImage{width, height, std::move(texels)};
        }
        default: return platform::fail(unsupported_format(format));
    }
}

platform::Result<RgbaImage> read_iwi_rgba(std::span<const std::byte> file) {
    ZEMT_TRY(const IwiHeader header, parse_iwi_header(file));
    ZEMT_TRY(const std::vector<IwiMip> levels, iwi_mip_layout(header, file));
    const IwiMip& top = levels.front();
    const std::uint64_t face = top.size / (header.cube ? 6 : 1);
    return decode_iwi_pixels(header.format, top.width, top.height, top.bytes.first(face));
}

platform::Result<IrTexture> iwi_material_texture(std::string_view name, std::span<const std::byte> file) {
    ZEMT_TRY(const IwiHeader header, parse_iwi_header(file));
    if (header.cube) return platform::failf("{}: cube maps are skies, not materials", name);
    ZEMT_TRY(const std::vector<IwiMip> levels, iwi_mip_layout(header, file));
    const IwiMip& top = levels.front();
    IrTexture tex;
    ZEMT_TRY(tex.pixels, decode_iwi_pixels(header.format, top.width, top.height, top.bytes));
    if (header.format == kIwiDxt1 || header.format == kIwiDxt5) {
        StoredBlocks blocks;
        blocks.width = top.width;
        blocks.height = top.height;
        blocks.encoding = header.format == kIwiDxt1 ? ImageEncoding::Bc1 : ImageEncoding::Bc3;
        blocks.mips.reserve(levels.size());
        for (const IwiMip& m : levels) blocks.mips.emplace_back(m.bytes.begin(), m.bytes.end());
        tex.stored = std::move(blocks);
    }
    return tex;
}

}  // namespace zemt::bake::iw
