// Halving, bleeding, block decoding, padding, bands, the half rule and the
// PNG, JPEG and BC6H payloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <bit>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "platform/pool.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/block.hpp"

namespace zb = zemt::bake;
using zb::RgbaImage;
using zb::TextureUse;

namespace {

RgbaImage image_of(std::uint32_t w, std::uint32_t h, std::initializer_list<std::array<std::uint8_t, 4>> texels) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    for (const auto& t : texels) img.pixels.insert(img.pixels.end(), t.begin(), t.end());
    return img;
}

RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1u));
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
            p[3] = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 255);
        }
    return img;
}

}  // namespace

TEST(ImagesResize, HalvingCases) {
    struct Case {
        const char* name;
        RgbaImage in;
        TextureUse use;
        std::uint32_t w, h;
        std::array<std::uint8_t, 4> first;
    };
    const Case cases[] = {
        {"1x1 stays", image_of(1, 1, {{10, 20, 30, 40}}), TextureUse::Orm, 1, 1, {10, 20, 30, 40}},
        {"1x4 to 1x2", image_of(1, 4, {{0, 0, 0, 0}, {100, 100, 100, 100}, {7, 7, 7, 7}, {9, 9, 9, 9}}),
         TextureUse::Orm, 1, 2, {50, 50, 50, 50}},
        // 3 x 3: only the four top-left texels count.
        {"3x3 top left", image_of(3, 3, {{0, 0, 0, 0}, {100, 0, 0, 0}, {255, 255, 255, 255},
                                          {0, 100, 0, 0}, {100, 100, 0, 0}, {255, 255, 255, 255},
                                          {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}),
         TextureUse::Orm, 1, 1, {50, 50, 0, 0}},
        // Opposite normals cancel: the plain average 0.5 stands.
        {"normal tie", image_of(2, 2, {{127, 127, 127, 255}, {128, 128, 128, 255}, {127, 127, 127, 255},
                                        {128, 128, 128, 255}}),
         TextureUse::Normal, 1, 1, {128, 128, 128, 255}},
        {"srgb black and white", image_of(2, 2, {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},
                                                  {255, 255, 255, 255}}),
         TextureUse::Albedo, 1, 1, {188, 188, 188, 255}},
        {"orm black and white", image_of(2, 2, {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},
                                                 {255, 255, 255, 255}}),
         TextureUse::Orm, 1, 1, {128, 128, 128, 255}},
        // Alpha is averaged as stored even for sRGB uses.
        {"srgb alpha linear", image_of(2, 2, {{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}}),
         TextureUse::Detail, 1, 1, {0, 0, 0, 128}},
        // A tilted normal is renormalised: (255, 128, 128) and (128, 255, 128).
        {"normal renormalised", image_of(2, 2, {{255, 128, 128, 255}, {128, 255, 128, 255}, {255, 128, 128, 255},
                                                 {128, 255, 128, 255}}),
         TextureUse::Normal, 1, 1, {218, 218, 128, 255}},
    };
    for (const auto& c : cases) {
        const RgbaImage out = zb::resize_image(c.in, c.use);
        EXPECT_EQ(out.width, c.w) << c.name;
        EXPECT_EQ(out.height, c.h) << c.name;
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(c.w) * c.h * 4) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.pixels[k], c.first[k]) << c.name << " channel " << k;
    }
}

TEST(ImagesBleed, FillsFromValidNeighboursPassByPass) {
    // Row of 12: texel 0 opaque red, the rest transparent blue.
    RgbaImage img;
    img.width = 12;
    img.height = 1;
    for (int i = 0; i < 12; ++i) {
        const std::array<std::uint8_t, 4> t = i == 0 ? std::array<std::uint8_t, 4>{200, 0, 0, 255}
                                                     : std::array<std::uint8_t, 4>{0, 0, 90, 0};
        img.pixels.insert(img.pixels.end(), t.begin(), t.end());
    }
    EXPECT_TRUE(zb::bleed_transparent_texels(img, 8));
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(img.pixels[4 * i], 200) << i;
        EXPECT_EQ(img.pixels[4 * i + 3], 0) << "alpha stays zero";
    }
    // Nine and more texels away: unchanged.
    for (int i = 9; i < 12; ++i) EXPECT_EQ(img.pixels[4 * i + 2], 90) << i;
    // The mean of the valid neighbours, truncated.
    RgbaImage two = image_of(3, 1, {{10, 0, 0, 255}, {0, 0, 0, 0}, {15, 0, 0, 255}});
    EXPECT_TRUE(zb::bleed_transparent_texels(two, 8));
    EXPECT_EQ(two.pixels[4], 12);
    // All opaque, all transparent: nothing to do.
    RgbaImage opaque = image_of(2, 1, {{1, 2, 3, 255}, {4, 5, 6, 1}});
    EXPECT_FALSE(zb::bleed_transparent_texels(opaque, 8));
    RgbaImage clear = image_of(2, 1, {{1, 2, 3, 0}, {4, 5, 6, 0}});
    const RgbaImage before = clear;
    EXPECT_FALSE(zb::bleed_transparent_texels(clear, 8));
    EXPECT_EQ(clear, before);
}

namespace {

// The bleed as one walk in raster order, each pass reading the texels valid
// before it: the rule the pool's rows must give.
bool plain_bleed(RgbaImage& image, std::uint32_t passes) {
    const std::uint32_t w = image.width, h = image.height;
    const std::size_t n = std::size_t{w} * h;
    std::vector<std::uint8_t> valid(n);
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < n; ++i) invalid += !(valid[i] = image.pixels[4 * i + 3] != 0);
    if (invalid == 0 || invalid == n) return false;
    bool changed = false;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        const std::vector<std::uint8_t> before = valid;
        std::size_t filled = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t{y} * w + x;
                if (before[i]) continue;
                std::uint32_t sum[3] = {0, 0, 0}, count = 0;
                for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, h - 1); ++ny)
                    for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, w - 1); ++nx) {
                        const std::size_t j = std::size_t{ny} * w + nx;
                        if (j == i || !before[j]) continue;
                        for (int c = 0; c < 3; ++c) sum[c] += image.pixels[4 * j + c];
                        ++count;
                    }
                if (count == 0) continue;
                for (int c = 0; c < 3; ++c) image.pixels[4 * i + c] = static_cast<std::uint8_t>(sum[c] / count);
                valid[i] = 1;
                ++filled;
            }
        if (filled == 0) break;
        changed = true;
    }
    return changed;
}

}  // namespace

TEST(ImagesBleed, RowsOnThePoolAreTheRasterWalkOnAnyThreadCount) {
    std::uint32_t state = 777;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    // Sparse islands, dense holes and one-texel-wide images, with fewer
    // passes than the holes need.
    struct Case { std::uint32_t w, h, opaque_in_16, passes; };
    for (const Case c : {Case{301, 203, 1, 8}, Case{64, 500, 12, 2}, Case{1, 90, 3, 8}, Case{700, 1, 2, 3}}) {
        RgbaImage image{c.w, c.h, std::vector<std::uint8_t>(4 * std::size_t{c.w} * c.h)};
        for (std::size_t i = 0; i < std::size_t{c.w} * c.h; ++i) {
            const std::uint32_t v = next();
            for (int k = 0; k < 3; ++k) image.pixels[4 * i + k] = static_cast<std::uint8_t>(v >> (8 * k));
            image.pixels[4 * i + 3] = (v >> 24) % 16 < c.opaque_in_16 ? 255 : 0;
        }
        RgbaImage want = image;
        const bool want_changed = plain_bleed(want, c.passes);
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " on " << threads << " threads");
            RgbaImage got = image;
            bool changed = false;
            platform::pool::with_threads(threads, [&] { changed = zb::bleed_transparent_texels(got, c.passes); });
            EXPECT_EQ(changed, want_changed);
            EXPECT_EQ(got, want);
        }
    }
}

TEST(ImagesDecodeBlocks, SizesAndErrors) {
    zb::IrTexture t;
    t.pixels = image_of(1, 1, {{1, 2, 3, 4}});
    zb::StoredBlocks blocks;
    blocks.width = 4;
    blocks.height = 4;
    blocks.encoding = zemt::ImageEncoding::Bc7;
    t.stored = blocks;
    auto r = zb::decode_block_image(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "a block image with no mips");
    // Same size: nothing to decode, no error.
    t.pixels = image_of(4, 4, {});
    t.pixels.pixels.resize(64);
    EXPECT_TRUE(zb::decode_block_image(t));
    blocks.encoding = zemt::ImageEncoding::Png;
    blocks.mips.push_back(std::vector<std::byte>(16));
    t.stored = blocks;
    t.pixels = RgbaImage{};
    r = zb::decode_block_image(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Png is not a block encoding");
    // A BC1 block of one colour decodes into the pixels.
    blocks.encoding = zemt::ImageEncoding::Bc1;
    blocks.mips[0] = std::vector<std::byte>(8);
    blocks.mips[0][0] = std::byte{0x1F};  // c0 = pure blue, c1 = black, indices 0
    t.stored = blocks;
    ASSERT_TRUE(zb::decode_block_image(t));
    EXPECT_EQ(t.pixels.width, 4u);
    EXPECT_EQ(t.pixels.pixels.size(), 64u);
    EXPECT_EQ(t.pixels.pixels[2], 255);
}

namespace {

// The mean as a plain walk in doubles: the sum of the covered texels'
// channels over 255 times their count.
std::array<float, 3> plain_mean(const RgbaImage& image) {
    double sum[3] = {0, 0, 0};
    double count = 0;
    const std::size_t n = std::min<std::size_t>(image.pixels.size() / 4, std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < n; ++i) {
        if (image.pixels[4 * i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) sum[c] += image.pixels[4 * i + c];
        count += 1;
    }
    if (count == 0) return {1.0f, 1.0f, 1.0f};
    return {static_cast<float>(sum[0] / (count * 255)), static_cast<float>(sum[1] / (count * 255)),
            static_cast<float>(sum[2] / (count * 255))};
}

}  // namespace

TEST(ImagesMean, CoveredTexelsOnlyBitForBitTheDoubleSum) {
    EXPECT_EQ(zb::mean_color(RgbaImage{2, 1, {10, 20, 30, 0, 40, 50, 60, 0}}), (std::array<float, 3>{1, 1, 1}));
    // One covered texel of two: (255, 0, 51) / 255.
    EXPECT_EQ(zb::mean_color(RgbaImage{2, 1, {255, 0, 51, 1, 9, 9, 9, 0}}), (std::array<float, 3>{1.0f, 0.0f, 0.2f}));
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    // Sizes below, at and past one run of 65536 texels, a buffer shorter than
    // its size and one longer, and an image of all full-bright texels whose
    // sums pass 32 bits.
    struct Case { std::uint32_t w, h; std::size_t texels; int transparent_in_8; };
    for (const Case c : {Case{7, 3, 21, 2}, Case{256, 256, 65536, 1}, Case{300, 300, 90000, 3},
                         Case{300, 300, 50000, 0}, Case{10, 10, 140, 4}, Case{4096, 4096, 4096u * 4096u, 0}}) {
        RgbaImage image{c.w, c.h, std::vector<std::uint8_t>(4 * c.texels)};
        const bool bright = c.w == 4096;
        for (std::size_t i = 0; i < c.texels; ++i) {
            const std::uint32_t v = next();
            for (int k = 0; k < 3; ++k) image.pixels[4 * i + k] = bright ? 255 : static_cast<std::uint8_t>(v >> (8 * k));
            image.pixels[4 * i + 3] = static_cast<int>((v >> 24) & 7) < c.transparent_in_8 ? 0 : static_cast<std::uint8_t>(1 + (v >> 28));
        }
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.texels << " texels");
        EXPECT_EQ(zb::mean_color(image), plain_mean(image));
    }
}

TEST(ImagesSumInOrder, BitForBitTheLoopOnAnyThreadCount) {
    std::uint32_t state = 4242;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };  // [0, 1) in 2^-24 steps
    // Each case fills n values; the sums are taken in whole units of the
    // finest bit when they fit 53 bits and by the loop otherwise.
    struct Case {
        const char* name;
        std::size_t n;
        std::function<float(std::size_t)> value;
    };
    const std::vector<Case> cases = {
        {"short: the loop", 5000, [&](std::size_t) { return unit(); }},
        {"at least 1/64: whole units", 200000, [&](std::size_t) { return 1.0f / 64 + unit() * (63.0f / 64); }},
        {"zeros of both signs among them", 100001,
         [&](std::size_t i) { return i % 3 == 0 ? 0.0f : i % 3 == 1 ? -0.0f : 0.25f + unit(); }},
        {"all zero", 50000, [&](std::size_t i) { return i % 2 ? -0.0f : 0.0f; }},
        {"subnormals only", 70000, [&](std::size_t) { return std::ldexp(static_cast<float>(next() >> 9), -149); }},
        {"any in [0, 1): past 53 bits of units", 100000, [&](std::size_t) { return unit(); }},
        {"1 beside 2^-40: past 53 bits", 60000, [&](std::size_t i) { return i % 2 ? 1.0f : std::ldexp(1.0f, -40); }},
        {"1e-30 beside 1e3: past 120 bits", 60000, [&](std::size_t i) { return i % 7 ? 1e3f * unit() : 1e-30f; }},
        {"one negative", 60000, [&](std::size_t i) { return i == 33333 ? -0.5f : unit(); }},
        {"one infinity", 60000, [&](std::size_t i) { return i == 100 ? std::numeric_limits<float>::infinity() : 0.5f; }},
        {"one not a number", 60000, [&](std::size_t i) { return i == 59999 ? std::nanf("") : 0.5f; }},
        {"large values, whole units", 90000, [&](std::size_t) { return std::ldexp(1.0f + unit(), 60); }},
    };
    for (const Case& c : cases) {
        std::vector<float> values(c.n);
        for (std::size_t i = 0; i < c.n; ++i) values[i] = c.value(i);
        double want = 0.0;
        for (const float v : values) want += v;
        const auto expect_want = [&](double got) {
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << got << " vs " << want;
            }
        };
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << threads << " threads");
            double got = 0.0;
            platform::pool::with_threads(threads, [&] { got = zb::sum_in_order(values); });
            expect_want(got);
        }
        // Parts made apart and handed in reverse: runs of up to 5000 values;
        // then one part of all the values (past 32768 non-zero values it
        // asks for the loop).
        SCOPED_TRACE(c.name);
        std::vector<zb::SumPart> parts;
        for (std::size_t at = 0, run = 0; at < c.n; at += run) {
            run = std::min<std::size_t>(c.n - at, 1 + next() % 5000);
            parts.emplace_back();
            for (std::size_t i = at; i < at + run; ++i) parts.back().add(values[i]);
        }
        std::reverse(parts.begin(), parts.end());
        expect_want(zb::sum_in_order(values, parts));
        zb::SumPart all;
        for (const float v : values) all.add(v);
        expect_want(zb::sum_in_order(values, std::span<const zb::SumPart>(&all, 1)));
    }
}

TEST(ImagesPad, RepeatsTheLastColumnAndRow) {
    std::vector<std::uint8_t> px(5 * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i);
    const auto p = zb::pad_to_blocks(px, 5, 3, 1);
    EXPECT_EQ(p.width, 8u);
    EXPECT_EQ(p.height, 4u);
    ASSERT_EQ(p.bytes.size(), 32u);
    for (std::uint32_t x = 5; x < 8; ++x) EXPECT_EQ(p.bytes[x], 4) << x;        // column 4 repeats
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(p.bytes[24 + x], p.bytes[16 + x]);  // row 2 repeats
    const auto same = zb::pad_to_blocks(std::vector<std::uint8_t>(32, 7), 4, 4, 2);
    EXPECT_EQ(same.bytes, std::vector<std::uint8_t>(32, 7));
}

// Texels a short input does not cover encode as zero, whether or not the
// sides are whole blocks; nothing past the input is read.
TEST(ImagesPad, ShortInputsEncodeTheirMissingTexelsAsZero) {
    struct Case {
        std::uint32_t w, h;
        std::size_t given;  // texels given
    };
    const Case cases[] = {{8, 8, 20}, {8, 8, 0}, {6, 5, 7}, {4, 4, 15}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> full(static_cast<std::size_t>(c.w) * c.h * 4, 0);
        for (std::size_t i = 0; i < c.given * 4; ++i) full[i] = static_cast<std::uint8_t>(40 + i % 200);
        const std::vector<std::uint8_t> shortened(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.given * 4));
        const auto padded = zb::pad_to_blocks(shortened, c.w, c.h, 4);
        ASSERT_EQ(padded.bytes.size(), static_cast<std::size_t>(padded.width) * padded.height * 4) << c.w << "x" << c.h;
        if (c.w % 4 == 0 && c.h % 4 == 0) {
            EXPECT_EQ(padded.bytes, full) << c.w << "x" << c.h;
        }
        std::vector<std::uint8_t> r(full.size() / 4);
        for (std::size_t i = 0; i < std::min(r.size(), c.given); ++i) r[i] = full[4 * i];
        const std::vector<std::uint8_t> r_short(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(c.given));
        EXPECT_EQ(zb::encode_bc7(shortened, c.w, c.h, true), zb::encode_bc7(full, c.w, c.h, true)) << c.w << "x" << c.h;
        EXPECT_EQ(zb::encode_bc4(r_short, c.w, c.h), zb::encode_bc4(r, c.w, c.h)) << c.w << "x" << c.h;
    }
}

TEST(ImagesBands, RowsPerBandAndJoinedBytes) {
    EXPECT_EQ(zb::block_band_rows(1024, 8), 64u);
    EXPECT_EQ(zb::block_band_rows(100, 8), 16u);  // ceil(100 / 16) = 7, up to 8, raised to 16
    EXPECT_EQ(zb::block_band_rows(16, 8), 16u);   // one call
    EXPECT_EQ(zb::block_band_rows(64, 0), 32u);   // a pool of 0 reads as 1
    // Banded at 8 threads equals one call at 1 thread, for BC7, BC4 and BC5.
    const RgbaImage img = gradient(36, 100);
    std::vector<std::uint8_t> r(36 * 100), rg(36 * 100 * 2);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = img.pixels[4 * i], rg[2 * i] = img.pixels[4 * i], rg[2 * i + 1] = img.pixels[4 * i + 1];
    std::vector<std::uint8_t> one7, one4, one5, eight7, eight4, eight5;
    platform::pool::with_threads(1, [&] {
        one7 = zb::encode_bc7(img.pixels, 36, 100, true);
        one4 = zb::encode_bc4(r, 36, 100);
        one5 = zb::encode_bc5(rg, 36, 100);
    });
    platform::pool::with_threads(8, [&] {
        eight7 = zb::encode_bc7(img.pixels, 36, 100, true);
        eight4 = zb::encode_bc4(r, 36, 100);
        eight5 = zb::encode_bc5(rg, 36, 100);
    });
    EXPECT_EQ(one7.size(), 9u * 25 * 16);
    EXPECT_EQ(one4.size(), 9u * 25 * 8);
    EXPECT_EQ(one7, eight7);
    EXPECT_EQ(one4, eight4);
    EXPECT_EQ(one5, eight5);
}

TEST(ImagesHalf, UnsignedHalfRule) {
    struct Case {
        float x;
        std::uint16_t h;
    };
    const Case cases[] = {
        {0.0f, 0},           {-0.0f, 0},          {-1.0f, 0},          {std::nanf(""), 0},
        {1.0f, 0x3C00},      {1.0f + 0x1p-11f, 0x3C01}, {65504.0f, 0x7BFF}, {65520.0f, 0x7BFF},
        {65536.0f, 0x7BFF},  {INFINITY, 0x7BFF},  {0x1p-14f, 0x0400},  {0x1p-25f, 0x0001},
        {0x1p-26f, 0},       {0x1p-24f, 0x0001},  {2.0f, 0x4000},      {0.5f, 0x3800},
    };
    for (const auto& c : cases) EXPECT_EQ(zb::unsigned_half(c.x), c.h) << c.x;
}

TEST(ImagesBc6h, PaddingBandsAndThreads) {
    // 1 x 1 gives one block that decodes near the texel.
    const std::vector<float> one = {0.25f, 1.0f, 3.0f};
    const auto blk = zb::encode_bc6h(one, 1, 1);
    ASSERT_EQ(blk.size(), 16u);
    float out[48];
    zemt::bc::decode_bc6h(blk.data(), out, 12);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[(i / 4) * 12 + (i % 4) * 3 + c], one[c], 0.01f * one[c]);
    // 40 x 100 in bands of 16 at 8 threads equals one thread.
    std::vector<float> rgb(40 * 100 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>((i * 37) % 200) / 100.0f;
    std::vector<std::uint8_t> a, b;
    platform::pool::with_threads(1, [&] { a = zb::encode_bc6h(rgb, 40, 100); });
    platform::pool::with_threads(8, [&] { b = zb::encode_bc6h(rgb, 40, 100); });
    EXPECT_EQ(a.size(), 10u * 25 * 16);
    EXPECT_EQ(a, b);
    // A short input: texels it does not reach encode as zero.
    const std::vector<float> part = {1.0f, 1.0f, 1.0f};
    const auto pb = zb::encode_bc6h(part, 4, 4);
    zemt::bc::decode_bc6h(pb.data(), out, 12);
    EXPECT_NEAR(out[0], 1.0f, 0.02f);
    EXPECT_NEAR(out[3 * 12 + 9], 0.0f, 0.01f);  // texel (3, 3)
}

namespace {

std::uint32_t be32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) << 24 | std::to_integer<std::uint32_t>(p[1]) << 16 |
           std::to_integer<std::uint32_t>(p[2]) << 8 | std::to_integer<std::uint32_t>(p[3]);
}

}  // namespace

TEST(ImagesPng, ChunksTypeSixAndExactPixels) {
    RgbaImage img = gradient(33, 17);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // opaque
    auto png = zb::encode_image_payload(img);
    ASSERT_TRUE(png) << png.error().to_string();
    EXPECT_EQ(png->encoding, zemt::ImageEncoding::Png);
    EXPECT_EQ(png->color, zemt::ColorSpace::Srgb);
    EXPECT_EQ(png->mips, 1);
    EXPECT_EQ(png->layers, 1);
    const auto& b = png->bytes;
    ASSERT_GT(b.size(), 33u);
    // Chunks: IHDR, IDAT..., IEND and nothing else.
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t len = be32(&b[at]);
        chunks.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
        at += 12 + len;
    }
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
    EXPECT_EQ(be32(&b[16]), 33u);
    EXPECT_EQ(be32(&b[20]), 17u);
    EXPECT_EQ(std::to_integer<int>(b[24]), 8);  // bit depth
    EXPECT_EQ(std::to_integer<int>(b[25]), 6);  // RGBA even when opaque
    EXPECT_EQ(std::to_integer<int>(b[28]), 0);  // not interlaced
    int w, h, comp;
    stbi_uc* back = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), static_cast<int>(b.size()), &w, &h, &comp, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(comp, 4);
    EXPECT_EQ(0, std::memcmp(back, img.pixels.data(), img.pixels.size()));
    stbi_image_free(back);
    // Zero width: the writer's refusal under "encode png".
    auto bad = zb::encode_image_payload(RgbaImage{});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain().front(), "encode png");
}

TEST(ImagesJpeg, SegmentsTablesAndDecodeBack) {
    RgbaImage img = gradient(40, 24);
    auto jpg = zb::encode_jpeg(img);
    ASSERT_TRUE(jpg) << jpg.error().to_string();
    EXPECT_EQ(jpg->encoding, zemt::ImageEncoding::Jpeg);
    const auto& b = jpg->bytes;
    auto u8 = [&](std::size_t i) { return std::to_integer<int>(b.at(i)); };
    ASSERT_EQ(u8(0), 0xFF);
    ASSERT_EQ(u8(1), 0xD8);
    std::vector<int> markers;
    std::vector<std::size_t> at_of;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        ASSERT_EQ(u8(at), 0xFF);
        const int m = u8(at + 1);
        markers.push_back(m);
        at_of.push_back(at);
        if (m == 0xDA) break;
        at += 2 + (u8(at + 2) << 8 | u8(at + 3));
    }
    const std::vector<int> want = {0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA};
    EXPECT_EQ(markers, want);
    ASSERT_EQ(markers.size(), want.size());
    // APP0: "JFIF", version 1.02, units 0, density 1 x 1, no thumbnail.
    const std::size_t app = at_of[0] + 4;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[app]), 4), "JFIF");
    EXPECT_EQ(u8(app + 5), 1);
    EXPECT_EQ(u8(app + 6), 2);
    EXPECT_EQ(u8(app + 7), 0);
    EXPECT_EQ(u8(app + 8) << 8 | u8(app + 9), 1);
    EXPECT_EQ(u8(app + 10) << 8 | u8(app + 11), 1);
    EXPECT_EQ(u8(app + 12), 0);
    EXPECT_EQ(u8(app + 13), 0);
    // SOF0: precision 8, height, width, three components 1 x 1, tables 0, 1, 1.
    const std::size_t sof = at_of[1] + 4;
    EXPECT_EQ(u8(sof), 8);
    EXPECT_EQ(u8(sof + 1) << 8 | u8(sof + 2), 24);
    EXPECT_EQ(u8(sof + 3) << 8 | u8(sof + 4), 40);
    EXPECT_EQ(u8(sof + 5), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(u8(sof + 6 + 3 * c), c + 1);
        EXPECT_EQ(u8(sof + 7 + 3 * c), 0x11);
        EXPECT_EQ(u8(sof + 8 + 3 * c), c == 0 ? 0 : 1);
    }
    // DQT 0 then 1, 8-bit; the first luminance row (zigzag places of row 0)
    // reads 3, 2, 2, 3, 5, 8, 10, 12; chrominance 99 becomes 20.
    const std::size_t q0 = at_of[2] + 4, q1 = at_of[3] + 4;
    EXPECT_EQ(u8(q0), 0x00);
    EXPECT_EQ(u8(q1), 0x01);
    const int row0_zigzag[8] = {0, 1, 5, 6, 14, 15, 27, 28};
    const int row0[8] = {3, 2, 2, 3, 5, 8, 10, 12};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(u8(q0 + 1 + row0_zigzag[i]), row0[i]) << i;
    EXPECT_EQ(u8(q1 + 1 + 63), 20);
    // DHT: DC 0, AC 0, DC 1, AC 1.
    const int classes[4] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u8(at_of[4 + i] + 4), classes[i]);
    // No restart markers in the data, EOI last.
    EXPECT_EQ(u8(b.size() - 2), 0xFF);
    EXPECT_EQ(u8(b.size() - 1), 0xD9);
    int w, h, comp;
    stbi_uc* back = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), static_cast<int>(b.size()), &w, &h, &comp, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    double err = 0;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) err += std::abs(static_cast<int>(back[i + c]) - img.pixels[i + c]);
    EXPECT_LT(err / (40 * 24 * 3), 3.0);
    stbi_image_free(back);
}

TEST(ImagesJpeg, WideImageFailsAsJpegButNotAsPng) {
    RgbaImage wide;
    wide.width = 70000;
    wide.height = 1;
    wide.pixels.assign(70000 * 4, 128);
    auto j = zb::encode_jpeg(wide);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error().chain().front(), "encode jpeg");
    auto p = zb::encode_image_payload(wide);
    ASSERT_TRUE(p) << p.error().to_string();
    auto z = zb::encode_jpeg(RgbaImage{});
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error().chain().front(), "encode jpeg");
}
