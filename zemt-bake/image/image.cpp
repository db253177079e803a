// Image halving, bleeding, block decoding, padding, banded block encoding and
// the PNG, JPEG and BC6H payload encoders.

#include "platform/saturating.hpp"
#include "zemt-bake/image/image.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include "platform/pool.hpp"
#include "zemt-bake/image/png_deflate.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {

namespace {

bool srgb_use(TextureUse use) {
    return use == TextureUse::Albedo || use == TextureUse::Emissive || use == TextureUse::Specular ||
           use == TextureUse::Detail;
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// srgb_to_linear of every byte value / 255.
const std::array<float, 256>& srgb_byte_to_linear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = srgb_to_linear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table;
}

float linear_to_srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

std::uint8_t to_byte(float c) {
    const float v = std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f);  // halves away from zero
    return platform::saturating_cast<std::uint8_t>(v);
}

}  // namespace

RgbaImage resize_image(const RgbaImage& image, TextureUse use) {
    const std::uint32_t w = image.width, h = image.height;
    RgbaImage out;
    out.width = std::max<std::uint32_t>(w / 2, 1);
    out.height = std::max<std::uint32_t>(h / 2, 1);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (w == 0 || h == 0 || image.pixels.size() < static_cast<std::size_t>(w) * h * 4) return out;
    const bool srgb = srgb_use(use);
    const auto& to_linear = srgb_byte_to_linear();
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            const std::uint8_t* t[4] = {&image.pixels[(static_cast<std::size_t>(y0) * w + x0) * 4],
                                        &image.pixels[(static_cast<std::size_t>(y0) * w + x1) * 4],
                                        &image.pixels[(static_cast<std::size_t>(y1) * w + x0) * 4],
                                        &image.pixels[(static_cast<std::size_t>(y1) * w + x1) * 4]};
            float avg[4];
            for (int c = 0; c < 4; ++c) {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k)
                    s += (srgb && c < 3) ? to_linear[t[k][c]] : static_cast<float>(t[k][c]) / 255.0f;
                avg[c] = s * 0.25f;
            }
            if (use == TextureUse::Normal) {
                const float n[3] = {2.0f * avg[0] - 1.0f, 2.0f * avg[1] - 1.0f, 2.0f * avg[2] - 1.0f};
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (len > 1e-5f)
                    for (int c = 0; c < 3; ++c) avg[c] = n[c] / len * 0.5f + 0.5f;
            }
            std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
            for (int c = 0; c < 4; ++c) {
                float v = std::clamp(avg[c], 0.0f, 1.0f);
                if (srgb && c < 3) v = linear_to_srgb(v);
                o[c] = to_byte(v);
            }
        }
    }
    return out;
}

platform::Status decode_block_image(IrTexture& texture) {
    const auto* blocks = std::get_if<StoredBlocks>(&texture.stored);
    if (!blocks) return {};
    if (blocks->width == texture.pixels.width && blocks->height == texture.pixels.height) return {};
    bc::BcFormat f;
    switch (blocks->encoding) {
        case ImageEncoding::Bc1: f = bc::BcFormat::Bc1; break;
        case ImageEncoding::Bc3: f = bc::BcFormat::Bc3; break;
        case ImageEncoding::Bc4: f = bc::BcFormat::Bc4; break;
        case ImageEncoding::Bc5: f = bc::BcFormat::Bc5; break;
        case ImageEncoding::Bc6h: f = bc::BcFormat::Bc6h; break;
        case ImageEncoding::Bc7: f = bc::BcFormat::Bc7; break;
        case ImageEncoding::Png: return platform::fail("Png is not a block encoding");
        case ImageEncoding::Jpeg: return platform::fail("Jpeg is not a block encoding");
        default: return platform::fail("Rgba8 is not a block encoding");
    }
    if (blocks->mips.empty()) return platform::fail("a block image with no mips");
    ZEMT_TRY(auto rgba, bc::decode_bc_mip_rgba8(f, blocks->width, blocks->height,
                                                std::span<const std::byte>(blocks->mips[0])));
    const std::uint64_t need = std::uint64_t{blocks->width} * blocks->height * 4;
    if (rgba.size() < need) return platform::fail("bad block image");
    texture.pixels.width = blocks->width;
    texture.pixels.height = blocks->height;
    texture.pixels.pixels = std::move(rgba);
    return {};
}

bool bleed_transparent_texels(RgbaImage& image, std::uint32_t passes) {
    const std::uint32_t w = image.width, h = image.height;
    if (w == 0 || h == 0) return false;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (image.pixels.size() < n * 4) return false;
    std::vector<std::uint8_t> valid(n);
    // A pass reads only texels valid before it and writes only texels that
    // were not, so its rows are filled on the pool side by side; the texels
    // valid at first are found by rows on the pool too.
    std::vector<std::uint32_t> row_filled(h);
    // About 2048 texels a task: a picture of a few hundred rows still
    // spreads over many threads.
    const std::size_t grain = std::max<std::size_t>(1, 2048 / w);
    platform::pool::for_each(
        h,
        [&](std::size_t row) {
            std::uint32_t none = 0;
            for (std::size_t i = row * w; i < (row + 1) * w; ++i) {
                valid[i] = image.pixels[4 * i + 3] != 0;
                none += !valid[i];
            }
            row_filled[row] = none;
        },
        grain);
    std::size_t invalid = 0;
    for (const std::uint32_t none : row_filled) invalid += none;
    if (invalid == 0 || invalid == n) return false;
    bool changed = false;
    std::vector<std::uint8_t> before;
    for (std::uint32_t pass = 0; pass < passes && invalid > 0; ++pass) {
        before = valid;
        platform::pool::for_each(
            h,
            [&](std::size_t row) {
                const auto y = static_cast<std::uint32_t>(row);
                std::uint32_t filled = 0;
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    if (before[i]) continue;
                    std::uint32_t sum[3] = {0, 0, 0}, count = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (dx == 0 && dy == 0) continue;
                            const std::int64_t nx = static_cast<std::int64_t>(x) + dx,
                                               ny = static_cast<std::int64_t>(y) + dy;
                            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                            const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
                            if (!before[j]) continue;
                            for (int c = 0; c < 3; ++c) sum[c] += image.pixels[4 * j + c];
                            ++count;
                        }
                    if (count == 0) continue;
                    for (int c = 0; c < 3; ++c) image.pixels[4 * i + c] = static_cast<std::uint8_t>(sum[c] / count);
                    valid[i] = 1;
                    ++filled;
                }
                row_filled[row] = filled;
            },
            grain);
        std::size_t filled = 0;
        for (const std::uint32_t f : row_filled) filled += f;
        if (filled == 0) break;
        changed = true;
        invalid -= filled;
    }
    return changed;
}

void SumPart::add(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    if ((bits & 0x7FFFFFFFu) == 0 || plain) return;  // +0 or -0 leaves a sum begun at +0 as it is
    if (bits >= 0x7F800000u || count >= 32768) {      // negative, infinite or not a number
        plain = true;
        return;
    }
    // A whole w below 2^24 times 2^q: the mantissa with its leading bit and
    // the exponent less 150 (subnormals w 2^-149).
    const std::uint32_t e = bits >> 23;
    const int q = static_cast<int>(std::max<std::uint32_t>(e, 1)) - 150;
    const std::uint32_t whole = e == 0 ? bits : (bits & 0x7FFFFFu) | 0x800000u;
    if (count == 0) {
        finest = q;
        top = q + 24;
    } else if (q < finest) {
        if (top - q > 112) {
            plain = true;
            return;
        }
        units <<= finest - q;
        finest = q;
    } else if (q + 24 - finest > 112) {
        plain = true;
        return;
    }
    top = std::max(top, q + 24);
    units += static_cast<unsigned __int128>(whole) << (q - finest);
    ++count;
}

namespace {
double plain_sum(std::span<const float> values) {
    double s = 0.0;
    for (const float v : values) s += v;
    return s;
}
}  // namespace

double sum_in_order(std::span<const float> values, std::span<const SumPart> parts) {
    const auto plain = [&] { return plain_sum(values); };
    int finest = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::min();
    std::uint64_t count = 0;
    for (const SumPart& part : parts) {
        if (part.plain) return plain();
        if (part.count == 0) continue;
        finest = std::min(finest, part.finest);
        top = std::max(top, part.top);
        count += part.count;
    }
    if (count == 0) return 0.0;  // all zero
    // In units of the finest 2^q of all: the sum below 2^(top - finest)
    // times the count, kept within 128 bits.
    if (top - finest + static_cast<int>(std::bit_width(count)) > 120) return plain();
    unsigned __int128 total = 0;
    for (const SumPart& part : parts)
        if (part.count != 0) total += part.units << (part.finest - finest);
    // Every partial sum of the loop is a whole number of units no larger than
    // the total: below 2^53 units each is a double, so the loop never rounds.
    if (total >= (static_cast<unsigned __int128>(1) << 53)) return plain();
    return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(total)), finest);
}

double sum_in_order(std::span<const float> values) {
    constexpr std::size_t kBlock = 4096;
    if (values.size() < 2 * kBlock) return plain_sum(values);
    const std::size_t blocks = (values.size() + kBlock - 1) / kBlock;
    const std::vector<SumPart> parts = platform::pool::map<SumPart>(blocks, [&](std::size_t b) {
        SumPart part;
        for (const float v : values.subspan(b * kBlock, std::min(kBlock, values.size() - b * kBlock))) part.add(v);
        return part;
    });
    return sum_in_order(values, parts);
}

namespace {

// The taps of one output texel along an axis: the first input texel and the
// normalised weights of it and the ones after it.
struct Taps {
    std::uint32_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t n, std::uint32_t k) {
    std::vector<Taps> out(k);
    const double r = static_cast<double>(n) / static_cast<double>(k);
    const double support = std::max(r, 1.0);
    for (std::uint32_t i = 0; i < k; ++i) {
        const double c = (static_cast<double>(i) + 0.5) * r;
        const double lo = std::max(std::floor(c - support), 0.0);
        const double hi = std::min(std::ceil(c + support), static_cast<double>(n));
        Taps& t = out[i];
        t.first = static_cast<std::uint32_t>(lo);
        double sum = 0.0;
        for (double j = lo; j < hi; j += 1.0) {
            const double w = std::max(0.0, 1.0 - std::fabs(j + 0.5 - c) / support);
            t.weights.push_back(w);
            sum += w;
        }
        if (sum > 0.0)
            for (double& w : t.weights) w /= sum;
    }
    return out;
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    const std::uint32_t w = image.width, h = image.height;
    if (width == 0 || height == 0 || w == 0 || h == 0 || image.pixels.size() / 4 / w < h) return out;
    const auto cols = triangle_taps(w, width);
    const auto rows = triangle_taps(h, height);
    // Along x into an unrounded buffer of width x h texels, then along y.
    std::vector<double> across(static_cast<std::size_t>(width) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
        double* dst = across.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = cols[x];
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t q = 0; q < t.weights.size(); ++q) {
                const std::uint8_t* p = src + (static_cast<std::size_t>(t.first) + q) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[q] * p[c];
            }
            for (int c = 0; c < 4; ++c) dst[4 * x + c] = acc[c];
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const Taps& t = rows[y];
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t q = 0; q < t.weights.size(); ++q) {
                const double* p = across.data() + ((static_cast<std::size_t>(t.first) + q) * width + x) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[q] * p[c];
            }
            for (int c = 0; c < 4; ++c) dst[4 * x + c] = platform::saturating_cast<std::uint8_t>(std::round(acc[c]));
        }
    }
    return out;
}

std::array<float, 3> mean_color(const RgbaImage& image) {
    // The sums are of whole numbers, so integers give the very sums a double
    // would (exact to 2^53); runs of 2^16 texels keep 32-bit partial sums
    // from overflowing and let the loop run branch-free.
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    const std::size_t n = std::min<std::size_t>(image.pixels.size() / 4,
                                                static_cast<std::size_t>(image.width) * image.height);
    const std::uint8_t* texels = image.pixels.data();
    for (std::size_t start = 0; start < n; start += 65536) {
        const std::size_t end = std::min<std::size_t>(n, start + 65536);
        std::uint32_t r = 0, g = 0, b = 0, covered = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint8_t* p = texels + 4 * i;
            const std::uint32_t keep = p[3] != 0 ? 0xffu : 0u;
            r += p[0] & keep;
            g += p[1] & keep;
            b += p[2] & keep;
            covered += keep & 1u;
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        count += covered;
    }
    if (count == 0) return {1.0f, 1.0f, 1.0f};
    const double d = static_cast<double>(count) * 255.0;
    return {static_cast<float>(static_cast<double>(sum[0]) / d), static_cast<float>(static_cast<double>(sum[1]) / d),
            static_cast<float>(static_cast<double>(sum[2]) / d)};
}

PaddedTexels pad_to_blocks(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                           std::size_t texel_bytes) {
    PaddedTexels out;
    out.width = (width + 3) & ~3u;
    out.height = (height + 3) & ~3u;
    if (out.width == width && out.height == height) {
        // Copied as they are; texels a short input does not cover stay zero,
        // as they do when padding, so the encoder never reads past the copy.
        out.bytes.assign(texels.begin(), texels.end());
        const std::size_t whole = static_cast<std::size_t>(width) * height * texel_bytes;
        if (out.bytes.size() < whole) out.bytes.resize(whole);
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * texel_bytes);
    if (width == 0 || height == 0) return out;
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::size_t src = (static_cast<std::size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)) *
                                    texel_bytes;
            if (src + texel_bytes > texels.size()) continue;
            std::memcpy(&out.bytes[(static_cast<std::size_t>(y) * out.width + x) * texel_bytes], texels.data() + src,
                        texel_bytes);
        }
    return out;
}

std::uint32_t block_band_rows(std::uint32_t padded_height, unsigned threads) {
    const std::uint64_t t = threads == 0 ? 1 : threads;
    std::uint64_t rows = (padded_height + 2 * t - 1) / (2 * t);
    rows = (rows + 3) / 4 * 4;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(rows, 16));
}

namespace {

// Encodes an image padded to whole blocks in bands of block rows on the pool.
// Every band starts on a block row, so its blocks are one stretch of the
// output: each band writes its own stretch of dst, which holds the blocks of
// the whole image.
template <typename Kit>
void encode_bands(const std::uint8_t* texels, std::uint32_t W, std::uint32_t H, std::size_t texel_bytes,
                  std::uint32_t block_bytes, Kit&& kit, std::uint8_t* dst) {
    if (W == 0 || H == 0) return;
    const std::size_t stride = static_cast<std::size_t>(W) * texel_bytes;
    const std::uint32_t rows = block_band_rows(H, platform::pool::threads());
    if (rows >= H) {
        kit(bc::BlockSurface{texels, W, H, stride}, dst);
        return;
    }
    const std::size_t bands = (H + rows - 1) / rows;
    const std::size_t band_bytes = bc::bc_surface_bytes(W, rows, block_bytes);
    platform::pool::for_each(bands, [&](std::size_t b) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(b) * rows;
        const std::uint32_t n = std::min(rows, H - y0);
        kit(bc::BlockSurface{texels + y0 * stride, W, n, stride}, dst + b * band_bytes);
    });
}

std::size_t padded_block_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes) {
    return bc::bc_surface_bytes((width + 3) & ~3u, (height + 3) & ~3u, block_bytes);
}

// Pads the texels when a side is not a multiple of 4 (an aligned image is
// encoded in place), then encodes them in bands into dst.
template <typename Kit>
void encode_padded(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                   std::size_t texel_bytes, std::uint32_t block_bytes, Kit&& kit, std::span<std::byte> dst) {
    if (dst.size() != padded_block_bytes(width, height, block_bytes))
        throw std::logic_error("block output of the wrong size");
    auto* out = reinterpret_cast<std::uint8_t*>(dst.data());
    const bool aligned = width % 4 == 0 && height % 4 == 0 &&
                         texels.size() >= static_cast<std::size_t>(width) * height * texel_bytes;
    if (aligned) return encode_bands(texels.data(), width, height, texel_bytes, block_bytes, kit, out);
    const PaddedTexels padded = pad_to_blocks(texels, width, height, texel_bytes);
    encode_bands(padded.bytes.data(), padded.width, padded.height, texel_bytes, block_bytes, kit, out);
}

template <typename Kit>
std::vector<std::uint8_t> encode_padded(std::span<const std::uint8_t> texels, std::uint32_t width,
                                        std::uint32_t height, std::size_t texel_bytes, std::uint32_t block_bytes,
                                        Kit&& kit) {
    std::vector<std::uint8_t> out(padded_block_bytes(width, height, block_bytes));
    encode_padded(texels, width, height, texel_bytes, block_bytes, kit, std::as_writable_bytes(std::span(out)));
    return out;
}

void kit_bc4(const bc::BlockSurface& s, std::uint8_t* o) { bc::compress_bc4(s, o); }
void kit_bc5(const bc::BlockSurface& s, std::uint8_t* o) { bc::compress_bc5(s, o); }

auto kit_bc7(bool transparency) {
    return [st = transparency ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings()](const bc::BlockSurface& s,
                                                                                        std::uint8_t* o) {
        bc::compress_bc7(s, st, o);
    };
}

}  // namespace

std::uint16_t unsigned_half(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 65536.0f) return 0x7BFF;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t e = b >> 23;
    if (x >= 0x1p-14f) {
        const std::uint32_t m = ((b + 0x1000) >> 13) & 0x3FF;
        if ((b & 0x7FFFFF) > 0x7FEFFF) return e == 142 ? 0x7BFF : static_cast<std::uint16_t>(m | ((e - 111) << 10));
        return static_cast<std::uint16_t>(m | ((e - 112) << 10));
    }
    if (x >= 0x1p-25f) return static_cast<std::uint16_t>(((((b & 0x7FFFFF) | 0x800000) >> (113 - e)) + 0x1000) >> 13);
    return 0;
}

std::vector<std::uint8_t> encode_bc6h(std::span<const float> rgb, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> quads(static_cast<std::size_t>(width) * height * 8);
    if (width == 0 || height == 0) return {};
    const std::size_t texels = std::min<std::size_t>(rgb.size() / 3, static_cast<std::size_t>(width) * height);
    const std::size_t rows = (texels + width - 1) / width;
    platform::pool::for_each(rows, [&](std::size_t y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            if (i >= texels) break;
            const std::uint16_t h[4] = {unsigned_half(rgb[3 * i]), unsigned_half(rgb[3 * i + 1]),
                                        unsigned_half(rgb[3 * i + 2]), 0x3C00};
            for (int c = 0; c < 4; ++c) {
                quads[8 * i + 2 * c] = static_cast<std::uint8_t>(h[c]);
                quads[8 * i + 2 * c + 1] = static_cast<std::uint8_t>(h[c] >> 8);
            }
        }
    });
    const bc::Bc6hSettings st = bc::bc6h_default_settings();
    return encode_padded(quads, width, height, 8, 16,
                         [&](const bc::BlockSurface& s, std::uint8_t* o) { bc::compress_bc6h(s, st, o); });
}

std::vector<std::uint8_t> encode_bc4(std::span<const std::uint8_t> r, std::uint32_t width, std::uint32_t height) {
    return encode_padded(r, width, height, 1, 8, kit_bc4);
}

std::vector<std::uint8_t> encode_bc5(std::span<const std::uint8_t> rg, std::uint32_t width, std::uint32_t height) {
    return encode_padded(rg, width, height, 2, 16, kit_bc5);
}

std::vector<std::uint8_t> encode_bc7(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     bool transparency) {
    return encode_padded(rgba, width, height, 4, 16, kit_bc7(transparency));
}

std::size_t block_output_bytes(std::uint32_t width, std::uint32_t height, ImageEncoding encoding) {
    return padded_block_bytes(width, height, encoding == ImageEncoding::Bc1 || encoding == ImageEncoding::Bc4 ? 8 : 16);
}

void encode_bc4_into(std::span<const std::uint8_t> r, std::uint32_t width, std::uint32_t height,
                     std::span<std::byte> dst) {
    encode_padded(r, width, height, 1, 8, kit_bc4, dst);
}

void encode_bc5_into(std::span<const std::uint8_t> rg, std::uint32_t width, std::uint32_t height,
                     std::span<std::byte> dst) {
    encode_padded(rg, width, height, 2, 16, kit_bc5, dst);
}

void encode_bc7_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     bool transparency, std::span<std::byte> dst) {
    encode_padded(rgba, width, height, 4, 16, kit_bc7(transparency), dst);
}

// ---------------------------------------------------------------------------
// PNG and JPEG. Both libraries report failure by longjmp: the functions that
// call setjmp hold no object with a destructor, only plain pointers to
// buffers their callers own.

namespace {

struct PngState {
    std::vector<std::uint8_t>* out;
    char message[200];
};

extern "C" void zemt_png_error(png_structp p, png_const_charp msg) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(p));
    std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "libpng error");
    png_longjmp(p, 1);
}
extern "C" void zemt_png_warning(png_structp, png_const_charp) {}
extern "C" void zemt_png_write(png_structp p, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(p));
    s->out->insert(s->out->end(), data, data + n);
}
extern "C" void zemt_png_flush(png_structp) {}

// False with state->message set on failure.
bool png_write_rows(PngState* state, std::uint32_t w, std::uint32_t h, png_bytep* rows) {
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, zemt_png_error, zemt_png_warning);
    if (!p) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(p);
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, state, zemt_png_write, zemt_png_flush);
    png_set_compression_level(p, 9);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(p, info);
    png_write_image(p, rows);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void zemt_jpeg_error_exit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}
extern "C" void zemt_jpeg_output_message(j_common_ptr) {}

// Compresses YCbCr rows; on success *out and *out_size hold a malloc'd file.
bool jpeg_write_rows(JpegError* err, std::uint32_t w, std::uint32_t h, JSAMPROW* rows, unsigned char** out,
                     unsigned long* out_size) {
    jpeg_compress_struct c;
    c.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = zemt_jpeg_error_exit;
    err->mgr.output_message = zemt_jpeg_output_message;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, out_size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    jpeg_set_quality(&c, 90, TRUE);
    for (int i = 0; i < 3; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    c.optimize_coding = FALSE;
    c.restart_interval = 0;
    c.restart_in_rows = 0;
    c.write_JFIF_header = TRUE;
    c.JFIF_major_version = 1;
    c.JFIF_minor_version = 2;
    c.density_unit = 0;
    c.X_density = 1;
    c.Y_density = 1;
    c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// Moves the SOF0 segment ahead of the first DQT segment (libjpeg writes the
// quantisation tables first).
void sof_before_dqt(std::vector<std::uint8_t>& f) {
    std::size_t at = 2, first_dqt = 0, sof = 0, sof_len = 0;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        const std::uint8_t marker = f[at + 1];
        if (marker == 0xDA) break;
        const std::size_t len = 2 + (static_cast<std::size_t>(f[at + 2]) << 8 | f[at + 3]);
        if (marker == 0xDB && first_dqt == 0) first_dqt = at;
        if (marker == 0xC0) sof = at, sof_len = len;
        at += len;
    }
    if (first_dqt == 0 || sof == 0 || sof < first_dqt || sof + sof_len > f.size()) return;
    std::rotate(f.begin() + static_cast<std::ptrdiff_t>(first_dqt), f.begin() + static_cast<std::ptrdiff_t>(sof),
                f.begin() + static_cast<std::ptrdiff_t>(sof + sof_len));
}

Image file_image(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h, ImageEncoding enc) {
    Image img;
    img.width = w;
    img.height = h;
    img.encoding = enc;
    img.color = ColorSpace::Srgb;
    img.mips = 1;
    img.layers = 1;
    img.bytes.resize(bytes.size());
    std::memcpy(img.bytes.data(), bytes.data(), bytes.size());
    return img;
}

}  // namespace

platform::Result<Image> encode_image_payload(const RgbaImage& image) {
    if (auto file = encode_png_on_pool(image)) return file_image(*file, image.width, image.height, ImageEncoding::Png);
    return encode_png_with_libpng(image);
}

platform::Result<Image> encode_png_with_libpng(const RgbaImage& image) {
    const std::uint32_t w = image.width, h = image.height;
    if (image.pixels.size() < static_cast<std::size_t>(w) * h * 4)
        return std::unexpected(platform::Error("the image holds fewer texels than its size").context("encode png"));
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * w * 4);
    PngState state{&out, {}};
    if (!png_write_rows(&state, w, h, rows.data()))
        return std::unexpected(platform::Error(state.message).context("encode png"));
    return file_image(out, w, h, ImageEncoding::Png);
}

platform::Result<Image> encode_jpeg(const RgbaImage& image) {
    const std::uint32_t w = image.width, h = image.height;
    if (image.pixels.size() < static_cast<std::size_t>(w) * h * 4)
        return std::unexpected(platform::Error("the image holds fewer texels than its size").context("encode jpeg"));
    // libjpeg-turbo's own limit, tested before the converted copy is made.
    if (w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION)
        return std::unexpected(
            platform::Error::format("Maximum supported image dimension is {} pixels", JPEG_MAX_DIMENSION).context("encode jpeg"));
    std::vector<std::uint8_t> ycc(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        const std::int32_t r = image.pixels[4 * i], g = image.pixels[4 * i + 1], b = image.pixels[4 * i + 2];
        ycc[3 * i] = static_cast<std::uint8_t>((19595 * r + 38469 * g + 7471 * b + 32767) >> 16);
        ycc[3 * i + 1] = static_cast<std::uint8_t>((-11059 * r - 21709 * g + 32768 * b + 8421375) >> 16);
        ycc[3 * i + 2] = static_cast<std::uint8_t>((32768 * r - 27439 * g - 5329 * b + 8421375) >> 16);
    }
    std::vector<JSAMPROW> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = ycc.data() + static_cast<std::size_t>(y) * w * 3;
    JpegError err{};
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const bool ok = jpeg_write_rows(&err, w, h, rows.data(), &buf, &size);
    if (!ok) {
        std::free(buf);
        return std::unexpected(platform::Error(err.message).context("encode jpeg"));
    }
    std::vector<std::uint8_t> file(buf, buf + size);
    std::free(buf);
    sof_before_dqt(file);
    return file_image(file, w, h, ImageEncoding::Jpeg);
}

platform::Result<RgbaImage> block_image_to_rgba_texture(bc::BcFormat format, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> bytes) {
    ZEMT_TRY(std::vector<std::uint8_t> texels, bc::decode_bc_mip_rgba8(format, width, height, bytes));
    std::uint64_t need = 0;
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{4}, &need) ||
        __builtin_mul_overflow(need, std::uint64_t{height}, &need) || texels.size() < need)
        return platform::fail("bad block image");
    return RgbaImage{width, height, std::move(texels)};
}

}  // namespace zemt::bake
