#include "zemt-bake/source/vtf.hpp"

#include <algorithm>
#include <cmath>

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
    ZEMT_TRY(const VtfHeader h, parse_vtf_header(bytes));
    ZEMT_TRY_VOID(check_side_cap(h));
    const std::uint64_t start = vtf_data_start(h);
    const std::uint32_t k = vtf_face_count(h, bytes.size(), start);
    const std::uint64_t size = vtf_image_size(h.format, h.width, h.height);
    const Checked begin = add(start, smaller_mips_size(h, k, h.width, h.height));
    const Checked end = add(begin, size);
    if (!end || *end > bytes.size()) return platform::fail("vtf image data is truncated");
    return decode_vtf_image(h.format, h.width, h.height, bytes.subspan(*begin, size));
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
