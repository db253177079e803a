#include "zemt-bake/source/vtf.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/limits.hpp"

namespace zemt::bake::source {

namespace {

// The header fields after offset 52, read in order.
class VtfCursor {
public:
    explicit VtfCursor(std::span<const std::byte> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
    platform::Result<std::uint32_t> read_u8() { return read_le(1); }
    platform::Result<std::uint32_t> read_u16() { return read_le(2); }
    platform::Result<std::uint32_t> read_u32() { return read_le(4); }
    platform::Result<std::span<const std::byte>> take(std::size_t n) {
        if (bytes_.size() - pos_ < n) return platform::fail("vtf header is truncated");
        auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

private:
    platform::Result<std::uint32_t> read_le(std::size_t n) {
        ZEMT_TRY(auto b, take(n));
        std::uint32_t v = 0;
        for (std::size_t i = n; i-- > 0;) v = (v << 8) | std::to_integer<std::uint32_t>(b[i]);
        return v;
    }
    std::span<const std::byte> bytes_;
    std::size_t pos_;
};

std::uint32_t le_at(std::span<const std::byte> b, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | std::to_integer<std::uint32_t>(b[at + i]);
    return v;
}

bool is_block_format(VtfFormat f) {
    return f == VtfFormat::Dxt1 || f == VtfFormat::Dxt1OneBitAlpha || f == VtfFormat::Dxt3 || f == VtfFormat::Dxt5;
}

std::uint32_t pixel_bytes(VtfFormat f) {
    switch (f) {
        case VtfFormat::I8:
        case VtfFormat::A8: return 1;
        case VtfFormat::Rgb565:
        case VtfFormat::Ia88:
        case VtfFormat::Bgr565:
        case VtfFormat::Bgrx5551:
        case VtfFormat::Bgra4444:
        case VtfFormat::Bgra5551:
        case VtfFormat::Uv88: return 2;
        case VtfFormat::Rgb888:
        case VtfFormat::Bgr888:
        case VtfFormat::Rgb888Bluescreen:
        case VtfFormat::Bgr888Bluescreen: return 3;
        case VtfFormat::Rgba16161616F:
        case VtfFormat::Rgba16161616: return 8;
        default: return 4;
    }
}

// A mip's side: the side halved m times, at least 1.
std::uint32_t mip_side(std::uint32_t side, std::uint32_t m) { return m >= 32 ? 1 : std::max(side >> m, 1u); }

// A size in checked 64-bit arithmetic: none once a step passes 2^64.
using Checked = std::optional<std::uint64_t>;
Checked add(Checked a, Checked b) {
    std::uint64_t out = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
    return out;
}
Checked mul(Checked a, Checked b) {
    std::uint64_t out = 0;
    if (!a || !b || __builtin_mul_overflow(*a, *b, &out)) return std::nullopt;
    return out;
}

// The bytes of the smaller mips, stored before the largest: k images of
// every frame and slice per level.
Checked smaller_mips_size(const VtfHeader& h, std::uint32_t k, std::uint32_t width, std::uint32_t height) {
    const Checked per_level = mul(mul(std::uint64_t{k}, std::uint64_t{h.frames}), std::uint64_t{h.depth});
    Checked sum = 0;
    for (std::uint32_t m = 1; m < h.mips && sum; ++m)
        sum = add(sum, mul(per_level, vtf_image_size(h.format, mip_side(width, m), mip_side(height, m))));
    return sum;
}

std::uint8_t e5(std::uint32_t x) { return static_cast<std::uint8_t>((x << 3) | (x >> 2)); }
std::uint8_t e6(std::uint32_t x) { return static_cast<std::uint8_t>((x << 2) | (x >> 4)); }

// The HDR colour values as sRGB bytes: clamped to [0, 1], sRGB-encoded,
// rounded; NaN becomes 0.
std::uint8_t hdr_byte(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    const float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return platform::saturating_cast<std::uint8_t>(std::round(255.0f * s));
}

std::array<std::uint8_t, 4> convert_pixel(VtfFormat f, const std::byte* p) {
    auto b = [p](int i) { return std::to_integer<std::uint8_t>(p[i]); };
    // The 16-bit value of two-byte formats; one-byte formats never read it.
    const std::uint32_t v = pixel_bytes(f) >= 2 ? static_cast<std::uint32_t>(b(0)) | (static_cast<std::uint32_t>(b(1)) << 8) : 0;
    switch (f) {
        case VtfFormat::Rgba8888:
        case VtfFormat::Uvwq8888:
        case VtfFormat::Uvlx8888: return {b(0), b(1), b(2), b(3)};
        case VtfFormat::Abgr8888: return {b(3), b(2), b(1), b(0)};
        case VtfFormat::Rgb888: return {b(0), b(1), b(2), 255};
        case VtfFormat::Bgr888: return {b(2), b(1), b(0), 255};
        case VtfFormat::Rgb565: return {e5(v >> 11), e6((v >> 5) & 63), e5(v & 31), 255};
        case VtfFormat::I8: return {b(0), b(0), b(0), 255};
        case VtfFormat::Ia88: return {b(0), b(0), b(0), b(1)};
        case VtfFormat::A8: return {255, 255, 255, b(0)};
        case VtfFormat::Rgb888Bluescreen:
            return {b(0), b(1), b(2), std::uint8_t(b(0) == 0 && b(1) == 0 && b(2) == 255 ? 0 : 255)};
        case VtfFormat::Bgr888Bluescreen:
            return {b(2), b(1), b(0), std::uint8_t(b(2) == 0 && b(1) == 0 && b(0) == 255 ? 0 : 255)};
        case VtfFormat::Argb8888: return {b(1), b(2), b(3), b(0)};
        case VtfFormat::Bgra8888: return {b(2), b(1), b(0), b(3)};
        case VtfFormat::Bgrx8888: return {b(2), b(1), b(0), 255};
        case VtfFormat::Bgr565: return {e5(v & 31), e6((v >> 5) & 63), e5(v >> 11), 255};
        case VtfFormat::Bgrx5551: return {e5((v >> 10) & 31), e5((v >> 5) & 31), e5(v & 31), 255};
        case VtfFormat::Bgra5551:
            return {e5((v >> 10) & 31), e5((v >> 5) & 31), e5(v & 31), std::uint8_t(v & 0x8000 ? 255 : 0)};
        case VtfFormat::Bgra4444:
            return {std::uint8_t(17 * ((v >> 8) & 15)), std::uint8_t(17 * ((v >> 4) & 15)), std::uint8_t(17 * (v & 15)),
                    std::uint8_t(17 * (v >> 12))};
        case VtfFormat::Uv88: return {b(0), b(1), 0, 255};
        case VtfFormat::Rgba16161616F:
        case VtfFormat::Rgba16161616: {
            const auto c = read_vtf_hdr_texel(f, std::span<const std::byte, 8>(p, 8));
            return {hdr_byte(c[0]), hdr_byte(c[1]), hdr_byte(c[2]), 255};
        }
        default: return {0, 0, 0, 0};
    }
}

platform::Status check_side_cap(const VtfHeader& h) {
    if (h.width > kImageSideCap || h.height > kImageSideCap)
        return platform::failf("an image is {}x{}, over the {} cap on a side", h.width, h.height, kImageSideCap);
    return {};
}

// The sums of red, green and blue over the texels of non-zero alpha, and
// their count.
struct TexelSums {
    std::uint64_t r = 0, g = 0, b = 0, count = 0;
};
// The little-endian word of one RGBA texel: alpha in its top byte.
std::uint32_t texel_word(const std::uint8_t* p) {
    std::uint32_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 4);
    } else {
        v = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    }
    return v;
}

// Adds `count` RGBA texels: red and blue summed in the two halves of one
// word, 256 texels at a time (below 2^16 in each half), in runs of 16 the
// compiler vectorises.
void add_texel_sums(const std::uint8_t* texels, std::size_t count, TexelSums& s) {
    std::uint32_t rb = 0, g = 0, n = 0;
    const auto add = [&](std::uint32_t v) {
        const std::uint32_t keep = (v >> 24) != 0 ? 1u : 0u;
        v &= 0u - keep;
        rb += v & 0x00FF00FFu;
        g += (v >> 8) & 0xFFu;
        n += keep;
    };
    const auto flush = [&] {
        s.r += rb & 0xFFFFu;
        s.g += g;
        s.b += rb >> 16;
        s.count += n;
        rb = g = n = 0;
    };
    std::size_t i = 0;
    for (std::size_t run = 0; i + 16 <= count; i += 16) {
        for (std::size_t k = 0; k < 16; ++k) add(texel_word(texels + 4 * (i + k)));
        if (++run == 16) {
            flush();
            run = 0;
        }
    }
    flush();
    for (; i < count; ++i) add(texel_word(texels + 4 * i));
    flush();
}

// A block-compressed image of a checked size (both sides from 1 to the cap)
// decoded straight into the image, each strip of blocks summed while it is
// in the cache. Whole sums, so the order of the strips does not matter.
platform::Result<DecodedVtf> decode_blocks_with_mean(VtfFormat format, std::uint32_t width, std::uint32_t height,
                                                     std::span<const std::byte> bytes) {
    if (bytes.size() < vtf_image_size(format, width, height)) return platform::fail("vtf image data is truncated");
    DecodedVtf out;
    out.image.width = width;
    out.image.height = height;
    const std::size_t pitch = std::size_t{width} * 4;
    try {
        out.image.pixels.resize(pitch * height);
    } catch (const std::bad_alloc&) {
        return platform::failf("a {}x{} mip does not fit in memory", width, height);
    }
    const std::size_t blocks_x = (std::size_t{width} + 3) / 4, blocks_y = (std::size_t{height} + 3) / 4;
    const std::size_t block_bytes = (format == VtfFormat::Dxt1 || format == VtfFormat::Dxt1OneBitAlpha) ? 8 : 16;
    const auto decode = format == VtfFormat::Dxt3   ? &bc::decode_bc2
                        : format == VtfFormat::Dxt5 ? &bc::decode_bc3
                                                    : &bc::decode_bc1;
    const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint8_t* pixels = out.image.pixels.data();
    std::vector<TexelSums> row_sums(blocks_y);
    platform::pool::for_each(blocks_y, [&](std::size_t by) {
        std::uint8_t* row = pixels + by * 4 * pitch;
        const std::uint8_t* blocks = src + by * blocks_x * block_bytes;
        const std::size_t rows = std::min<std::size_t>(4, height - by * 4);
        for (std::size_t bx = 0; bx < blocks_x; ++bx) {
            const std::size_t cols = std::min<std::size_t>(4, width - bx * 4);
            std::uint8_t* dst = row + 16 * bx;
            if (rows == 4 && cols == 4) {
                decode(blocks + bx * block_bytes, dst, pitch);
                continue;
            }
            // An edge block: decoded aside, its texels inside the image kept.
            std::uint8_t whole[64];
            decode(blocks + bx * block_bytes, whole, 16);
            for (std::size_t y = 0; y < rows; ++y) std::copy_n(whole + 16 * y, 4 * cols, dst + y * pitch);
        }
        // The strip is summed once it is whole, from the cache: a block's
        // texels read back right after their stores would wait for them.
        TexelSums sums;
        for (std::size_t y = 0; y < rows; ++y) add_texel_sums(row + y * pitch, width, sums);
        row_sums[by] = sums;
    });
    TexelSums total;
    for (const TexelSums& s : row_sums) {
        total.r += s.r;
        total.g += s.g;
        total.b += s.b;
        total.count += s.count;
    }
    if (total.count == 0) {
        out.mean = std::array<float, 3>{1.0f, 1.0f, 1.0f};
    } else {
        const double d = static_cast<double>(total.count) * 255.0;
        out.mean = std::array<float, 3>{static_cast<float>(static_cast<double>(total.r) / d),
                                        static_cast<float>(static_cast<double>(total.g) / d),
                                        static_cast<float>(static_cast<double>(total.b) / d)};
    }
    return out;
}

// The largest image of frame 0, face 0, slice 0 of a file whose sides are
// within the cap.
platform::Result<std::pair<VtfHeader, std::span<const std::byte>>> top_image(std::span<const std::byte> bytes) {
    ZEMT_TRY(const VtfHeader h, parse_vtf_header(bytes));
    ZEMT_TRY_VOID(check_side_cap(h));
    const std::uint64_t start = vtf_data_start(h);
    const std::uint32_t k = vtf_face_count(h, bytes.size(), start);
    const std::uint64_t size = vtf_image_size(h.format, h.width, h.height);
    const Checked begin = add(start, smaller_mips_size(h, k, h.width, h.height));
    const Checked end = add(begin, size);
    if (!end || *end > bytes.size()) return platform::fail("vtf image data is truncated");
    return std::pair{h, bytes.subspan(*begin, size)};
}

}  // namespace

platform::Result<VtfFormat> vtf_format(std::uint32_t number) {
    if (number == 7) return platform::fail("vtf format P8 is not supported");
    if (number > 26) return platform::failf("unknown vtf image format {}", number);
    return static_cast<VtfFormat>(number);
}

platform::Result<VtfHeader> parse_vtf_header(std::span<const std::byte> bytes) {
    if (bytes.size() < 4) return platform::fail("vtf header is truncated");
    if (le_at(bytes, 0, 4) != 0x00465456u) return platform::fail("not a vtf file");
    if (bytes.size() < 12) return platform::fail("vtf header is truncated");
    VtfHeader h;
    h.major = le_at(bytes, 4, 4);
    h.minor = le_at(bytes, 8, 4);
    if (h.major != 7 || h.minor > 5) return platform::failf("unsupported vtf version {}.{}", h.major, h.minor);
    if (bytes.size() < 52) return platform::fail("vtf header is truncated");
    h.header_size = le_at(bytes, 12, 4);
    h.width = le_at(bytes, 16, 2);
    h.height = le_at(bytes, 18, 2);
    h.flags = le_at(bytes, 20, 4);
    h.frames = le_at(bytes, 24, 2);
    VtfCursor c(bytes, 52);
    ZEMT_TRY(const std::uint32_t format, c.read_u32());
    ZEMT_TRY(h.mips, c.read_u8());
    ZEMT_TRY(h.low_res_format, c.read_u32());
    ZEMT_TRY(h.low_res_width, c.read_u8());
    ZEMT_TRY(h.low_res_height, c.read_u8());
    h.depth = 1;
    if (h.minor >= 2) {
        ZEMT_TRY(h.depth, c.read_u16());
    }
    if (h.minor >= 3) {
        ZEMT_TRY_VOID(c.take(3));
        ZEMT_TRY(const std::uint32_t count, c.read_u32());
        ZEMT_TRY_VOID(c.take(8));
        if (count == 0) return platform::fail("vtf has no high-res image resource");
        for (std::uint32_t i = 0; i < count; ++i) {
            ZEMT_TRY(auto tag, c.take(3));
            ZEMT_TRY_VOID(c.read_u8());
            ZEMT_TRY(const std::uint32_t data, c.read_u32());
            if (tag[0] == std::byte{0x30} && tag[1] == std::byte{0} && tag[2] == std::byte{0}) h.data_offset = data;
        }
        if (!h.data_offset) return platform::fail("vtf has no high-res image resource");
    }
    if (h.width == 0 || h.height == 0) return platform::fail("vtf has zero size");
    ZEMT_TRY(h.format, vtf_format(format));
    h.frames = std::max(h.frames, 1u);
    h.mips = std::max(h.mips, 1u);
    h.depth = std::max(h.depth, 1u);
    return h;
}

std::uint64_t vtf_image_size(VtfFormat f, std::uint32_t width, std::uint32_t height) {
    if (is_block_format(f)) {
        const std::uint64_t bw = (std::uint64_t{std::max(width, 1u)} + 3) / 4;
        const std::uint64_t bh = (std::uint64_t{std::max(height, 1u)} + 3) / 4;
        const std::uint64_t block = (f == VtfFormat::Dxt1 || f == VtfFormat::Dxt1OneBitAlpha) ? 8 : 16;
        return bw * bh * block;
    }
    return std::uint64_t{pixel_bytes(f)} * width * height;
}

std::uint64_t vtf_data_start(const VtfHeader& h) {
    if (h.data_offset) return *h.data_offset;
    if (h.low_res_format == 0 || h.low_res_format == 0xFFFFFFFFu) return h.header_size;
    return std::uint64_t{h.header_size} + vtf_image_size(VtfFormat::Dxt1, h.low_res_width, h.low_res_height);
}

std::uint32_t vtf_face_count(const VtfHeader& h, std::uint64_t file_length, std::uint64_t data_start) {
    if ((h.flags & kVtfEnvMapFlag) == 0) return 1;
    const std::uint64_t largest = vtf_image_size(h.format, h.width, h.height);
    for (std::uint32_t k : {7u, 6u}) {
        // The largest level holds k images only; a total past 2^64 matches
        // no file.
        const Checked expected =
            add(add(data_start, mul(std::uint64_t{k}, largest)), smaller_mips_size(h, k, h.width, h.height));
        if (expected && *expected == file_length) return k;
    }
    return h.minor < 5 ? 7 : 6;
}

platform::Result<RgbaImage> decode_vtf_image(VtfFormat format, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::byte> bytes) {
    const std::uint64_t size = vtf_image_size(format, width, height);
    if (bytes.size() < size) return platform::fail("vtf image data is truncated");
    RgbaImage out;
    out.width = width;
    out.height = height;
    if (is_block_format(format)) {
        const bc::BcFormat bc = format == VtfFormat::Dxt3   ? bc::BcFormat::Bc2
                                : format == VtfFormat::Dxt5 ? bc::BcFormat::Bc3
                                                            : bc::BcFormat::Bc1;
        ZEMT_TRY(out.pixels, bc::decode_bc_mip_rgba8(bc, width, height, bytes.first(size)));
        if (out.pixels.size() < std::uint64_t{width} * height * 4) return platform::fail("bad block image");
        return out;
    }
    if (format == VtfFormat::P8 || static_cast<std::uint32_t>(format) > 26)
        return platform::failf("unknown vtf image format {}", static_cast<std::uint32_t>(format));
    const std::uint64_t texels = std::uint64_t{width} * height;
    const std::uint32_t step = pixel_bytes(format);
    out.pixels.resize(texels * 4);
    for (std::uint64_t i = 0; i < texels; ++i) {
        const auto px = convert_pixel(format, bytes.data() + i * step);
        std::copy(px.begin(), px.end(), out.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    return out;
}

std::array<float, 3> read_vtf_hdr_texel(VtfFormat format, std::span<const std::byte, 8> t) {
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto v = static_cast<std::uint16_t>(std::to_integer<std::uint32_t>(t[2 * i]) |
                                                  (std::to_integer<std::uint32_t>(t[2 * i + 1]) << 8));
        out[i] = format == VtfFormat::Rgba16161616F ? bc::half_to_float(v) : static_cast<float>(v) / 65535.0f * 16.0f;
    }
    return out;
}

platform::Result<RgbaImage> decode_vtf(std::span<const std::byte> bytes) {
    ZEMT_TRY(const auto top, top_image(bytes));
    const auto& [h, image] = top;
    return decode_vtf_image(h.format, h.width, h.height, image);
}

platform::Result<DecodedVtf> decode_vtf_with_mean(std::span<const std::byte> bytes) {
    ZEMT_TRY(const auto top, top_image(bytes));
    const auto& [h, image] = top;
    if (is_block_format(h.format) && h.width != 0 && h.height != 0)
        return decode_blocks_with_mean(h.format, h.width, h.height, image);
    ZEMT_TRY(RgbaImage decoded, decode_vtf_image(h.format, h.width, h.height, image));
    return DecodedVtf{std::move(decoded), std::nullopt};
}

platform::Result<CubeFaces> read_vtf_cube(std::span<const std::byte> bytes) {
    ZEMT_TRY(const VtfHeader h, parse_vtf_header(bytes));
    ZEMT_TRY_VOID(check_side_cap(h));
    if ((h.flags & kVtfEnvMapFlag) == 0) return platform::fail("vtf is not an environment map");
    if (h.width != h.height) return platform::failf("a cube face is {}x{}, not square", h.width, h.height);
    const std::uint32_t side = h.width;
    const std::uint64_t start = vtf_data_start(h);
    const std::uint32_t k = vtf_face_count(h, bytes.size(), start);
    const Checked base = add(start, smaller_mips_size(h, k, side, side));
    const std::uint64_t face_size = vtf_image_size(h.format, side, side);
    // Every face is in the file before anything is decoded.
    for (std::uint32_t f = 0; f < kCubeFaceCount; ++f) {
        const Checked end = add(add(base, mul(std::uint64_t{f}, face_size)), face_size);
        if (!end || *end > bytes.size()) return platform::failf("vtf cube face {} is truncated", f);
    }
    static const std::array<float, 256> kLinear = [] {
        std::array<float, 256> t{};
        for (std::size_t i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    CubeFaces out;
    out.size = side;
    const std::uint64_t texels = std::uint64_t{side} * side;
    const bool hdr = h.format == VtfFormat::Rgba16161616F || h.format == VtfFormat::Rgba16161616;
    for (std::uint32_t f = 0; f < kCubeFaceCount; ++f) {
        const auto face = bytes.subspan(*base + f * face_size, face_size);
        std::vector<float>& dst = out.faces[f];
        dst.resize(texels * 3);
        if (hdr) {
            for (std::uint64_t i = 0; i < texels; ++i) {
                const auto c = read_vtf_hdr_texel(h.format, std::span<const std::byte, 8>(face.data() + i * 8, 8));
                std::copy(c.begin(), c.end(), dst.begin() + static_cast<std::ptrdiff_t>(i * 3));
            }
            continue;
        }
        ZEMT_TRY(const RgbaImage img, decode_vtf_image(h.format, side, side, face));
        for (std::uint64_t i = 0; i < texels; ++i)
            for (std::size_t c = 0; c < 3; ++c) dst[i * 3 + c] = kLinear[img.pixels[i * 4 + c]];
    }
    return out;
}

}  // namespace zemt::bake::source
