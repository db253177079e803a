#include "zemt-bake/source2/texture.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include <lz4.h>

#include "platform/saturating.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/limits.hpp"

namespace zemt::bake::source2 {

namespace {

// The most an LZ4 block can give per stored byte, and the largest level
// taken at all.
constexpr std::uint64_t kVtexLz4Ratio = 255;
constexpr std::uint64_t kVtexMaxLevelBytes = std::uint64_t{1} << 30;

platform::Error vtex_unsupported(std::uint8_t format) {
    return platform::Error::format("vtex format {} is not supported", format);
}

std::optional<bc::BcFormat> vtex_bc_format(std::uint8_t format) {
    switch (format) {
        case 1: return bc::BcFormat::Bc1;
        case 2:
        case 17:
        case 18: return bc::BcFormat::Bc3;
        case 19: return bc::BcFormat::Bc6h;
        case 20: return bc::BcFormat::Bc7;
        case 21: return bc::BcFormat::Bc5;
        case 27: return bc::BcFormat::Bc4;
        default: return std::nullopt;
    }
}

platform::Status vtex_side_cap(std::uint32_t w, std::uint32_t h) {
    if (w > kImageSideCap || h > kImageSideCap)
        return std::unexpected(
            platform::Error::format("an image is {}x{}, over the {} cap on a side", w, h, kImageSideCap));
    return {};
}

std::uint32_t vtex_depth_at(const VtexInfo& info, std::uint32_t level) {
    const bool volume = (info.flags & kVtexVolume) != 0 && (info.flags & kVtexArray) == 0;
    return volume ? vtex_side(info.depth, level) : info.depth;
}

platform::Result<std::uint64_t> vtex_level_bytes(const VtexInfo& info, std::uint32_t level) {
    ZEMT_TRY(const std::uint64_t face,
             vtex_mip_size(info.format, vtex_side(info.width, level), vtex_side(info.height, level)));
    const std::uint64_t faces = (info.flags & kVtexCube) != 0 ? 6 : 1;
    return platform::sat_mul(platform::sat_mul(face, faces), vtex_depth_at(info, level));
}

std::uint16_t vtex_u16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}

float vtex_f32(const std::byte* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{std::to_integer<std::uint8_t>(p[i])} << (8 * i);
    return std::bit_cast<float>(v);
}

// Clamped to [0, 1], NaN as 0.
float vtex_unit(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

std::uint8_t vtex_srgb_byte(float linear) {
    const float x = vtex_unit(linear);
    const float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    return static_cast<std::uint8_t>(std::clamp(std::round(255.0f * s), 0.0f, 255.0f));
}

}  // namespace

float srgb_byte_to_linear(std::uint8_t byte) {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

TexelCells make_texel_cells(std::uint32_t width, std::uint32_t height, std::uint32_t cell) {
    TexelCells c;
    c.width = width;
    c.height = height;
    c.cell = std::max<std::uint32_t>(cell, 1);
    // A cell larger than the image still gets the image's texels: one row
    // and one column at least (none only without texels).
    if (width > 0 && height > 0) {
        c.columns = std::max<std::uint32_t>(width / c.cell, 1);
        c.rows = std::max<std::uint32_t>(height / c.cell, 1);
    }
    c.sums.assign(std::size_t{c.rows} * c.columns, {0, 0, 0});
    c.counts.assign(c.sums.size(), 0);
    return c;
}

void accumulate_texel_cell(TexelCells& cells, std::uint32_t x, std::uint32_t y, const std::array<float, 3>& rgb) {
    if (x >= cells.width || y >= cells.height || cells.rows == 0 || cells.columns == 0) return;
    const std::uint32_t row = std::min(cells.rows - 1, y / cells.cell);
    const std::uint32_t column = std::min(cells.columns - 1, x / cells.cell);
    const std::size_t i = std::size_t{row} * cells.columns + column;
    for (int k = 0; k < 3; ++k) cells.sums[i][k] += rgb[k];
    ++cells.counts[i];
}

platform::Result<VtexInfo> read_vtex_info(const Resource& resource) {
    const auto blocks = resource_blocks(resource, "DATA");
    if (blocks.empty()) return std::unexpected(platform::Error("no DATA block"));
    const std::span<const std::byte> data = blocks[0];
    ByteReader r(data);
    ZEMT_TRY(const std::uint16_t version, r.read_u16());
    if (version != 1) return std::unexpected(platform::Error::format("vtex version {}", version));
    VtexInfo info;
    ZEMT_TRY(info.flags, r.read_u16());
    for (int i = 0; i < 4; ++i) ZEMT_TRY_VOID(r.read_u32());
    ZEMT_TRY(const std::uint16_t width, r.read_u16());
    ZEMT_TRY(const std::uint16_t height, r.read_u16());
    ZEMT_TRY(const std::uint16_t depth, r.read_u16());
    ZEMT_TRY(info.format, r.read_u8());
    ZEMT_TRY(const std::uint8_t mips, r.read_u8());
    ZEMT_TRY_VOID(r.read_u32());
    const std::uint64_t extra_at = r.position();
    ZEMT_TRY(const std::uint32_t extra_offset, r.read_u32());
    ZEMT_TRY(const std::uint32_t extra_count, r.read_u32());
    ByteReader e(data, extra_at + extra_offset);
    for (std::uint32_t i = 0; i < extra_count; ++i) {
        ZEMT_TRY(const std::uint32_t type, e.read_u32());
        const std::uint64_t offset_at = e.position();
        ZEMT_TRY(const std::uint32_t offset, e.read_u32());
        ZEMT_TRY_VOID(e.read_u32());
        if (type != 4) continue;
        ByteReader s(data, offset_at + offset);
        ZEMT_TRY_VOID(s.read_u32());
        ZEMT_TRY_VOID(s.read_u32());
        ZEMT_TRY(const std::uint32_t count, s.read_u32());
        // Never more room than the bytes left could fill.
        info.mip_sizes.reserve(info.mip_sizes.size() + std::min<std::uint64_t>(count, s.remaining() / 4));
        for (std::uint32_t k = 0; k < count; ++k) {
            ZEMT_TRY(const std::uint32_t size, s.read_u32());
            info.mip_sizes.push_back(size);
        }
    }
    info.width = width == 0 ? 1 : width;
    info.height = height == 0 ? 1 : height;
    info.depth = depth == 0 ? 1 : depth;
    info.mips = mips == 0 ? 1 : mips;
    return info;
}

platform::Result<std::uint64_t> vtex_mip_size(std::uint8_t format, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = width, h = height;
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case 1:
        case 27: return blocks * 8;
        case 2:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return blocks * 16;
        case 3: return w * h;
        case 5:
        case 8:
        case 22: return w * h * 2;
        case 4:
        case 6:
        case 9:
        case 11:
        case 15:
        case 16:
        case 28: return w * h * 4;
        case 7:
        case 10:
        case 12: return w * h * 8;
        case 13: return w * h * 12;
        case 14: return w * h * 16;
        default: return std::unexpected(vtex_unsupported(format));
    }
}

platform::Result<std::vector<std::byte>> read_vtex_mip(const Resource& resource, const VtexInfo& info,
                                                       std::uint32_t level) {
    std::uint64_t end = 0;
    for (const ResourceBlock& b : resource.blocks) end = std::max(end, b.offset + b.size);
    const std::uint64_t file = resource.bytes.size();
    const std::uint64_t start = std::min(file, end);
    const std::uint64_t length = file - start;
    const auto stored_size = [&](std::uint32_t j, std::uint64_t uncompressed) -> std::uint64_t {
        return j < info.mip_sizes.size() ? info.mip_sizes[j] : uncompressed;
    };
    std::uint64_t offset = 0;
    for (std::uint32_t j = info.mips; j-- > level + 1;) {
        ZEMT_TRY(const std::uint64_t u, vtex_level_bytes(info, j));
        offset = platform::sat_add(offset, stored_size(j, u));
    }
    ZEMT_TRY(const std::uint64_t uncompressed, vtex_level_bytes(info, level));
    const std::uint64_t stored = stored_size(level, uncompressed);
    if (offset > length || stored > length - offset)
        return std::unexpected(
            platform::Error::format("mip {} runs past the file ({}+{} of {})", level, offset, stored, length));
    const auto bytes = std::span<const std::byte>(resource.bytes)
                           .subspan(static_cast<std::size_t>(start + offset), static_cast<std::size_t>(stored));
    if (stored == uncompressed) return std::vector<std::byte>(bytes.begin(), bytes.end());
    if (uncompressed > platform::sat_add(platform::sat_mul(stored, kVtexLz4Ratio), 16) ||
        uncompressed > kVtexMaxLevelBytes || stored > INT_MAX)
        return std::unexpected(platform::Error::format("mip {}: {} bytes cannot come from {} stored bytes", level,
                                                       uncompressed, stored));
    std::vector<std::byte> out(static_cast<std::size_t>(uncompressed));
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(stored), static_cast<int>(uncompressed));
    if (n < 0)
        return std::unexpected(platform::Error::format("mip {}: lz4: the block is malformed at byte {}", level, -n - 1));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

platform::Result<RgbaImage> decode_vtex_rgba8(const VtexInfo& info, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::byte> bytes) {
    ZEMT_TRY_VOID(vtex_side_cap(width, height));
    RgbaImage out;
    if (const auto bcf = vtex_bc_format(info.format)) {
        ZEMT_TRY(out.pixels, bc::decode_bc_mip_rgba8(*bcf, width, height, bytes));
        out.width = width;
        out.height = height;
        return out;
    }
    ZEMT_TRY(const std::uint64_t need, vtex_mip_size(info.format, width, height));
    if (bytes.size() < need)
        return std::unexpected(
            platform::Error::format("{} bytes for a {}x{} mip needing {}", bytes.size(), width, height, need));
    const std::size_t n = std::size_t{width} * height;
    const auto at = [&](std::size_t i) { return std::to_integer<std::uint8_t>(bytes[i]); };
    out.width = width;
    out.height = height;
    switch (info.format) {
        case 3:
            out.pixels.resize(4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t v = at(i);
                out.pixels[4 * i] = out.pixels[4 * i + 1] = out.pixels[4 * i + 2] = v;
                out.pixels[4 * i + 3] = 255;
            }
            return out;
        case 4:
            out.pixels.resize(4 * n);
            std::memcpy(out.pixels.data(), bytes.data(), 4 * n);
            return out;
        case 7:
            out.pixels.resize(4 * n);
            for (std::size_t i = 0; i < 4 * n; ++i) out.pixels[i] = at(2 * i + 1);
            return out;
        case 10:
            out.pixels.resize(4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::byte* p = bytes.data() + 8 * i;
                for (int c = 0; c < 3; ++c) out.pixels[4 * i + c] = vtex_srgb_byte(bc::half_to_float(vtex_u16(p + 2 * c)));
                out.pixels[4 * i + 3] =
                    static_cast<std::uint8_t>(vtex_unit(bc::half_to_float(vtex_u16(p + 6))) * 255.0f);
            }
            return out;
        case 22:
            out.pixels.resize(4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                out.pixels[4 * i] = out.pixels[4 * i + 1] = out.pixels[4 * i + 2] = at(2 * i);
                out.pixels[4 * i + 3] = at(2 * i + 1);
            }
            return out;
        case 28:
            out.pixels.resize(4 * n);
            for (std::size_t i = 0; i < n; ++i) {
                out.pixels[4 * i] = at(4 * i + 2);
                out.pixels[4 * i + 1] = at(4 * i + 1);
                out.pixels[4 * i + 2] = at(4 * i);
                out.pixels[4 * i + 3] = at(4 * i + 3);
            }
            return out;
        case 15:
        case 16: {
            Image picture;
            picture.encoding = ImageEncoding::Png;  // PNG or JPEG, told apart by the bytes
            picture.bytes.assign(bytes.begin(), bytes.end());
            return platform::with_context(image_to_rgba8(picture), "embedded png/jpeg");
        }
        default: return std::unexpected(vtex_unsupported(info.format));
    }
}

platform::Result<RgbF32Image> decode_vtex_rgb_f32(const VtexInfo& info, std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::byte> bytes, std::uint32_t factor) {
    ZEMT_TRY_VOID(vtex_side_cap(width, height));
    // The formats that need the whole level have their bytes checked (or
    // decoded) before the output exists: a short level fails before its
    // width x height texels are allocated.
    std::optional<RgbaImage> through_rgba8;
    const std::uint64_t bc6h_need = ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4) * 16;
    if (info.format == 19) {
        if (bytes.size() < bc6h_need)
            return std::unexpected(
                platform::Error::format("{} bytes for a {}x{} BC6H mip", bytes.size(), width, height));
    } else if (info.format != 13 && info.format != 14 && info.format != 10) {
        ZEMT_TRY(through_rgba8, decode_vtex_rgba8(info, width, height, bytes));
    }
    const std::uint32_t t = std::max<std::uint32_t>(factor, 1);
    RgbF32Image out;
    out.width = std::max<std::uint32_t>(width / t, 1);
    out.height = std::max<std::uint32_t>(height / t, 1);
    const std::size_t cells = std::size_t{out.width} * out.height;
    out.texels.assign(cells, {0, 0, 0});
    // A factor of 1 puts each texel in a cell of its own: its sum is 0 + the
    // texel and its count 1, so the cell is written once and not divided.
    const bool whole = t == 1;
    std::vector<std::uint32_t> counts(whole ? 0 : cells, 0);
    const auto add = [&](std::uint32_t x, std::uint32_t y, float r, float g, float b) {
        const std::size_t i = whole ? std::size_t{y} * out.width + x
                                    : std::size_t{std::min(y / t, out.height - 1)} * out.width + std::min(x / t, out.width - 1);
        out.texels[i][0] += r;
        out.texels[i][1] += g;
        out.texels[i][2] += b;
        if (!whole) ++counts[i];
    };
    // The first n texels in row order.
    const auto rows = [&](std::uint64_t n, auto&& texel) {
        std::uint32_t x = 0, y = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            texel(i, x, y);
            if (++x == width) {
                x = 0;
                ++y;
            }
        }
    };
    const std::uint64_t total = std::uint64_t{width} * height;
    switch (info.format) {
        case 13:
        case 14: {
            const std::size_t stride = info.format == 13 ? 12 : 16;
            rows(std::min<std::uint64_t>(bytes.size() / stride, total), [&](std::uint64_t i, std::uint32_t x, std::uint32_t y) {
                const std::byte* p = bytes.data() + i * stride;
                add(x, y, vtex_f32(p), vtex_f32(p + 4), vtex_f32(p + 8));
            });
            break;
        }
        case 10: {
            rows(std::min<std::uint64_t>(bytes.size() / 8, total), [&](std::uint64_t i, std::uint32_t x, std::uint32_t y) {
                const std::byte* p = bytes.data() + i * 8;
                add(x, y, bc::half_to_float(vtex_u16(p)), bc::half_to_float(vtex_u16(p + 2)),
                    bc::half_to_float(vtex_u16(p + 4)));
            });
            break;
        }
        case 19: {
            ZEMT_TRY(const std::vector<float> f, bc::decode_bc6h_mip_f32(width, height, bytes.first(bc6h_need)));
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const float* p = f.data() + 3 * (std::size_t{y} * width + x);
                    add(x, y, p[0], p[1], p[2]);
                }
            break;
        }
        default: {
            const RgbaImage& img = *through_rgba8;
            const std::uint32_t w = std::min(width, img.width), h = std::min(height, img.height);
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = img.pixels.data() + 4 * (std::size_t{y} * img.width + x);
                    add(x, y, srgb_byte_to_linear(p[0]), srgb_byte_to_linear(p[1]), srgb_byte_to_linear(p[2]));
                }
            break;
        }
    }
    if (!whole)
        for (std::size_t i = 0; i < cells; ++i)
            if (counts[i] > 0)
                for (float& c : out.texels[i]) c /= static_cast<float>(counts[i]);
    return out;
}

namespace {

// The first level from 0 up whose sides (shifted, not raised to 1) are at
// most limit, else the last.
std::uint32_t vtex_pick_level(const VtexInfo& info, std::uint64_t limit) {
    for (std::uint32_t k = 0; k < info.mips; ++k) {
        const std::uint64_t w = k >= 32 ? 0 : info.width >> k, h = k >= 32 ? 0 : info.height >> k;
        if (w <= limit && h <= limit) return k;
    }
    return info.mips - 1;
}

}  // namespace

platform::Result<RgbaImage> load_vtex_image(const Resource& resource, std::uint32_t cap) {
    ZEMT_TRY(const VtexInfo info, read_vtex_info(resource));
    const std::uint32_t k = cap == 0 ? 0 : vtex_pick_level(info, cap);
    ZEMT_TRY(const auto bytes, read_vtex_mip(resource, info, k));
    const std::uint32_t w = vtex_side(info.width, k), h = vtex_side(info.height, k);
    ZEMT_TRY(const std::uint64_t size, vtex_mip_size(info.format, w, h));
    const auto first = std::span<const std::byte>(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size)));
    ZEMT_TRY(RgbaImage img, decode_vtex_rgba8(info, w, h, first));
    while (cap != 0 && (img.width > cap || img.height > cap)) img = resize_image(img, TextureUse::Albedo);
    return img;
}

platform::Result<RgbF32Image> load_vtex_rgb_f32(const Resource& resource, std::uint32_t cap) {
    ZEMT_TRY(const VtexInfo info, read_vtex_info(resource));
    const std::uint32_t k = cap == 0 ? 0 : vtex_pick_level(info, 2 * std::uint64_t{cap});
    ZEMT_TRY(const auto bytes, read_vtex_mip(resource, info, k));
    const std::uint32_t w = vtex_side(info.width, k), h = vtex_side(info.height, k);
    ZEMT_TRY(const std::uint64_t size, vtex_mip_size(info.format, w, h));
    const auto first = std::span<const std::byte>(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size)));
    const std::uint32_t t = cap == 0 ? 1 : std::max<std::uint32_t>(std::max(w, h) / cap, 1);
    return decode_vtex_rgb_f32(info, w, h, first, t);
}

platform::Result<std::vector<std::array<RgbF32Image, 6>>> read_vtex_cube_array(const Resource& resource,
                                                                               std::uint32_t level) {
    ZEMT_TRY(const VtexInfo info, read_vtex_info(resource));
    if ((info.flags & kVtexCube) == 0) return std::unexpected(platform::Error("not a cubemap"));
    const std::uint32_t l = std::min(level, info.mips - 1);
    const std::uint32_t w = vtex_side(info.width, l), h = vtex_side(info.height, l);
    const std::uint32_t n = std::max<std::uint32_t>(vtex_depth_at(info, l), 1);
    ZEMT_TRY(const auto bytes, read_vtex_mip(resource, info, l));
    ZEMT_TRY(const std::uint64_t face, vtex_mip_size(info.format, w, h));
    const std::uint64_t need = platform::sat_mul(platform::sat_mul(n, 6), face);
    if (bytes.size() < need)
        return std::unexpected(platform::Error::format("{} bytes for {} cubes of {}x{}, needing {}", bytes.size(), n, w,
                                                       h, need));
    std::vector<std::array<RgbF32Image, 6>> out(n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t f = 0; f < 6; ++f) {
            const auto slice = std::span<const std::byte>(bytes).subspan(
                static_cast<std::size_t>((std::uint64_t{6} * i + f) * face), static_cast<std::size_t>(face));
            ZEMT_TRY(out[i][f], decode_vtex_rgb_f32(info, w, h, slice, 1));
        }
    return out;
}

}  // namespace zemt::bake::source2
