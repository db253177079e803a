// The block encoder against the block decoder: every block it writes reads
// back, one-colour blocks come back within 1, opaque BC7 stays opaque, bands
// join to the whole surface's bytes at any thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/pool.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

namespace bc = zemt::bc;

namespace {

// Deterministic test images: smooth gradients with a little noise and a few
// hard edges, like texture content.
std::vector<std::uint8_t> test_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed, bool alpha) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            const int n = static_cast<int>(rng() % 9) - 4;
            const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / h) + n + (edge ? 60 : 0), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>((x + y) * 127 / (w + h)) + 2 * n, 0, 255));
            p[3] = alpha ? static_cast<std::uint8_t>(((x / 3 + y / 2) % 4 == 0) ? 0 : 255 - (x & 15)) : 255;
        }
    return px;
}

double psnr(double sse, double count) {
    if (sse == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * count / sse);
}

std::vector<std::uint8_t> decode_rgba(void (*dec)(const std::uint8_t*, std::uint8_t*, std::size_t),
                                      const std::vector<std::uint8_t>& blocks, std::uint32_t w, std::uint32_t h,
                                      std::size_t block_bytes) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    std::size_t k = 0;
    for (std::uint32_t by = 0; by < h / 4; ++by)
        for (std::uint32_t bx = 0; bx < w / 4; ++bx, ++k)
            dec(&blocks[k * block_bytes], &out[(static_cast<std::size_t>(by) * 4 * w + bx * 4) * 4], w * 4);
    return out;
}

double rgb_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int channels) {
    double sse = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < channels; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sse += d * d;
        }
    return psnr(sse, static_cast<double>(a.size() / 4 * channels));
}

bc::BlockSurface surface(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, std::size_t texel) {
    return bc::BlockSurface{px.data(), w, h, w * texel};
}

}  // namespace

TEST(BcEncode, Bc7EveryBlockReadsBackWithoutReservedModes) {
    const std::uint32_t w = 64, h = 64;
    for (bool alpha : {false, true}) {
        auto px = test_image(w, h, alpha ? 7 : 3, alpha);
        const bc::Bc7Settings st = alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings();
        std::vector<std::uint8_t> blocks(bc::bc_surface_bytes(w, h, 16));
        bc::compress_bc7(surface(px, w, h, 4), st, blocks.data());
        for (std::size_t k = 0; k < blocks.size(); k += 16) ASSERT_NE(blocks[k], 0) << "reserved mode at block " << k / 16;
        auto back = decode_rgba(bc::decode_bc7, blocks, w, h, 16);
        EXPECT_GT(rgb_psnr(px, back, 3), alpha ? 33.0 : 35.0) << "alpha " << alpha;
        if (!alpha) {
            for (std::size_t i = 3; i < back.size(); i += 4) ASSERT_EQ(back[i], 255);
        } else {
            std::size_t same_side = 0;
            for (std::size_t i = 3; i < back.size(); i += 4) same_side += (px[i] >= 128) == (back[i] >= 128);
            EXPECT_GE(same_side * 1000, 999 * (back.size() / 4));
            EXPECT_GT(rgb_psnr(px, back, 4), 33.0);
        }
    }
}

// Modes 0 and 2 alone, with and without mode 2: mode 0 names 16 partitions
// in its 4-bit field, so the partitions it takes from the ranking shared with
// mode 2 (which names 64) must be among those 16, or its blocks decode to
// other subsets. Adding mode 2 only adds candidates.
TEST(BcEncode, Bc7Mode0KeepsToItsPartitionsBesideMode2) {
    const std::uint32_t w = 64, h = 64;
    for (bool alpha : {false, true}) {
        auto px = test_image(w, h, alpha ? 19 : 17, alpha);
        double without = 0;
        for (bool mode2 : {false, true}) {
            bc::Bc7Settings st = alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings();
            st.mode_groups[1] = st.mode_groups[2] = st.mode_groups[3] = false;
            st.skip_mode2 = !mode2;
            std::vector<std::uint8_t> blocks(bc::bc_surface_bytes(w, h, 16));
            bc::compress_bc7(surface(px, w, h, 4), st, blocks.data());
            std::size_t mode0 = 0, mode2_blocks = 0;
            for (std::size_t k = 0; k < blocks.size(); k += 16) {
                mode0 += (blocks[k] & 1) != 0;
                mode2_blocks += (blocks[k] & 7) == 4;
            }
            EXPECT_GT(mode0, 0u) << "alpha " << alpha << " mode 2 " << mode2;
            if (mode2) {
                EXPECT_GT(mode2_blocks, 0u) << "alpha " << alpha;
            }
            const double p = rgb_psnr(px, decode_rgba(bc::decode_bc7, blocks, w, h, 16), 3);
            if (!mode2) {
                without = p;
                EXPECT_GT(p, 30.0) << "alpha " << alpha;
            } else {
                EXPECT_GE(p, without - 0.05) << "alpha " << alpha;
            }
        }
    }
}

TEST(BcEncode, OpaqueBc7IgnoresAlphaAndDecodesTo255) {
    // Alpha that varies wildly does not reach an opaque encode.
    auto px = test_image(16, 16, 11, true);
    std::vector<std::uint8_t> blocks(bc::bc_surface_bytes(16, 16, 16));
    bc::compress_bc7(surface(px, 16, 16, 4), bc::bc7_opaque_settings(), blocks.data());
    auto back = decode_rgba(bc::decode_bc7, blocks, 16, 16, 16);
    for (std::size_t i = 3; i < back.size(); i += 4) ASSERT_EQ(back[i], 255);
    EXPECT_GT(rgb_psnr(px, back, 3), 33.0);
}

TEST(BcEncode, OneColourBlocksComeBackWithinOne) {
    const std::uint8_t colours[][4] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {101, 100, 99, 255},
                                       {1, 254, 128, 255}, {37, 200, 3, 0},      {128, 127, 129, 77},
                                       {255, 0, 255, 254}, {13, 13, 13, 1}};
    for (const auto& col : colours) {
        std::uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) std::memcpy(rgba + 4 * i, col, 4);
        for (bool alpha : {false, true}) {
            std::uint8_t blk[16], out[64];
            bc::encode_bc7_block(rgba, alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings(), blk);
            bc::decode_bc7(blk, out, 16);
            for (int i = 0; i < 16; ++i) {
                for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(out[4 * i + c] - col[c]), 1) << int(col[c]);
                if (alpha)
                    EXPECT_LE(std::abs(out[4 * i + 3] - col[3]), 1);
                else
                    EXPECT_EQ(out[4 * i + 3], 255);
            }
        }
        // BC4 of each channel and BC5 of red and green.
        for (int c = 0; c < 4; ++c) {
            std::uint8_t v[16], blk[8], out[16];
            std::memset(v, col[c], 16);
            bc::encode_bc4_block(v, blk);
            bc::decode_bc4(blk, out, 4, 1);
            for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(out[i] - col[c]), 1);
        }
        std::vector<std::uint8_t> rg(32);
        for (int i = 0; i < 16; ++i) rg[2 * i] = col[0], rg[2 * i + 1] = col[1];
        std::uint8_t blk[16], out[32];
        bc::compress_bc5(bc::BlockSurface{rg.data(), 4, 4, 8}, blk);
        bc::decode_bc4(blk, out, 8, 2);
        bc::decode_bc4(blk + 8, out + 1, 8, 2);
        for (int i = 0; i < 16; ++i) {
            EXPECT_LE(std::abs(out[2 * i] - col[0]), 1);
            EXPECT_LE(std::abs(out[2 * i + 1] - col[1]), 1);
        }
    }
}

namespace {

// Squared RGB error of one block decoded against its texels.
std::uint32_t block_sse(const std::uint8_t rgba[64], const std::uint8_t out[64], int channels) {
    std::uint32_t e = 0;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < channels; ++c) {
            const int d = rgba[4 * i + c] - out[4 * i + c];
            e += static_cast<std::uint32_t>(d * d);
        }
    return e;
}

}  // namespace

TEST(BcEncode, NearFlatOpaqueBc7IsNoWorseThanBc1) {
    // Nearly flat blocks at values mode 6 cannot end on without alpha (its
    // endpoints are odd when alpha stays 255): black with a few lighter
    // texels (as in a dark rain texture), an even grey with one spike, a
    // dark even colour with a step.
    struct Case {
        const char* what;
        std::uint8_t base[3];
        int spikes[3][4];  // texel, then the colour added there; texel -1 ends
    };
    const Case cases[] = {
        {"black, two lighter", {0, 0, 0}, {{2, 26, 26, 26}, {7, 40, 40, 40}, {-1, 0, 0, 0}}},
        {"black, one", {0, 0, 0}, {{11, 16, 16, 16}, {-1, 0, 0, 0}, {-1, 0, 0, 0}}},
        {"grey 128, one", {128, 128, 128}, {{5, 12, 12, 12}, {-1, 0, 0, 0}, {-1, 0, 0, 0}}},
        {"dark blue, step", {0, 8, 60}, {{0, 0, 4, 4}, {1, 0, 4, 4}, {15, 2, 0, 10}}},
    };
    for (const auto& c : cases) {
        std::uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
            std::memcpy(rgba + 4 * i, c.base, 3);
            rgba[4 * i + 3] = 255;
        }
        for (const auto& sp : c.spikes)
            if (sp[0] >= 0)
                for (int ch = 0; ch < 3; ++ch) rgba[4 * sp[0] + ch] = static_cast<std::uint8_t>(c.base[ch] + sp[1 + ch]);
        std::uint8_t b7[16], b1[8], o7[64], o1[64];
        bc::encode_bc7_block(rgba, bc::bc7_opaque_settings(), b7);
        bc::encode_bc1_block(rgba, b1);
        bc::decode_bc7(b7, o7, 16);
        bc::decode_bc1(b1, o1, 16);
        EXPECT_LE(block_sse(rgba, o7, 3), block_sse(rgba, o1, 3)) << c.what;
    }
}

TEST(BcEncode, GreyWithAlphaFindsTheBestLineEnds) {
    // A glyph edge of a font texture: grey rising with alpha along a bend
    // that no one line fits, so colour and alpha are best indexed apart.
    // Mode 4 with 3-bit colour and 2-bit alpha indices, worked over every
    // endpoint pair of each, gives at best 1,404 squared units per colour
    // channel (grey ends 0 and 239, so 255 is not an end) and 6,556 in
    // alpha (ends 40 and 255): 10,768 in all. The fit from the value range
    // alone stops near 13,500.
    const int grey[16] = {104, 104, 109, 96, 165, 205, 128, 0, 156, 255, 161, 125, 133, 212, 255, 235};
    const int alpha[16] = {64, 64, 14, 16, 241, 255, 120, 0, 211, 255, 217, 126, 117, 241, 255, 255};
    std::uint8_t rgba[64];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) rgba[4 * i + c] = static_cast<std::uint8_t>(grey[i]);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(alpha[i]);
    }
    std::uint8_t blk[16], out[64];
    bc::encode_bc7_block(rgba, bc::bc7_alpha_settings(), blk);
    bc::decode_bc7(blk, out, 16);
    EXPECT_LE(block_sse(rgba, out, 4), 11000u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(alpha[i] >= 128, out[4 * i + 3] >= 128) << "texel " << i;
}

TEST(BcEncode, Bc4FindsExactEndsAndInterpolatedSteps) {
    // Values on the eight-step ramp between 10 and 80 come back exactly; a
    // block holding 0 and 255 with mid values uses the six-value form.
    std::uint8_t ramp[16], blk[8], out[16];
    for (int i = 0; i < 16; ++i) ramp[i] = static_cast<std::uint8_t>(10 + (i % 8) * 10);
    bc::encode_bc4_block(ramp, blk);
    bc::decode_bc4(blk, out, 4, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], ramp[i]);
    std::uint8_t ends[16] = {0, 255, 100, 110, 120, 130, 0, 255, 100, 110, 120, 130, 0, 255, 105, 125};
    bc::encode_bc4_block(ends, blk);
    bc::decode_bc4(blk, out, 4, 1);
    EXPECT_LE(blk[0], blk[1]) << "six-value form";
    for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(out[i] - ends[i]), 3);
}

// Kinds of 16-value blocks that take the BC4 search down its different
// roads: flat and nearly flat, both exact ends, one end, a tight cluster
// near either end (where the searched pairs are clamped), two values, and
// noise over a range of every width.
std::vector<std::array<std::uint8_t, 16>> bc4_search_blocks() {
    std::vector<std::array<std::uint8_t, 16>> blocks = {
        {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
        {7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8},
        {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255},
        {0, 255, 100, 110, 120, 130, 0, 255, 100, 110, 120, 130, 0, 255, 105, 125},
        {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
        {252, 253, 254, 255, 252, 253, 254, 255, 252, 253, 254, 255, 252, 253, 254, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200},
        {255, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54},
        {10, 20, 30, 40, 50, 60, 70, 80, 10, 20, 30, 40, 50, 60, 70, 80},
        {1, 254, 1, 254, 1, 254, 1, 254, 1, 254, 1, 254, 1, 254, 1, 254},
    };
    std::mt19937 rng(113);
    for (int width : {1, 2, 3, 5, 8, 16, 40, 100, 255})
        for (int n = 0; n < 400; ++n) {
            std::array<std::uint8_t, 16> b{};
            const int base = static_cast<int>(rng() % static_cast<unsigned>(256 - width));
            for (auto& v : b) v = static_cast<std::uint8_t>(base + static_cast<int>(rng() % static_cast<unsigned>(width + 1)));
            if (n % 4 == 1) b[rng() % 16] = 0;
            if (n % 4 == 2) b[rng() % 16] = 255;
            if (n % 4 == 3) b[rng() % 16] = 0, b[rng() % 16] = 255;
            blocks.push_back(b);
        }
    return blocks;
}

TEST(BcEncode, FastSearchesGiveTheExhaustiveSearchesBlocks) {
    // The BC4 search passes over pairs by a bound and indexes 16 values at a
    // time; the colour fit's code steps recompute only the stepped channel.
    // Both must choose exactly the blocks of indexing every pair in full.
    const auto values = bc4_search_blocks();
    int differ = 0;
    for (const auto& b : values) {
        std::uint8_t fast[8], full[8];
        bc::encode_bc4_block(b.data(), fast);
        bc::encdetail::encode_bc4_block_exhaustive(b.data(), full);
        differ += std::memcmp(fast, full, 8) != 0;
    }
    EXPECT_EQ(differ, 0) << "of " << values.size() << " BC4 blocks";

    // Colour blocks: each channel of a texel is one of the BC4 blocks above
    // (so flat, clustered, two-valued and noisy channels mix), alpha opaque,
    // cut by a mask of transparent texels, or (for BC3) graded.
    static constexpr std::uint32_t kMasks[] = {0, 0x0001, 0x8421, 0x00FF, 0x7FFF, 0xFFFF, 0xA5A5};
    std::mt19937 rng(31);
    int tried = 0;
    differ = 0;
    for (std::size_t n = 0; n < values.size(); ++n) {
        const auto& r = values[n];
        const auto& g = values[(n * 7 + 3) % values.size()];
        const auto& b = values[(n * 13 + 5) % values.size()];
        const std::uint32_t mask = kMasks[n % std::size(kMasks)];
        std::uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i] = r[i];
            rgba[4 * i + 1] = (n % 3 == 0) ? r[i] : g[i];  // grey-ish blocks too
            rgba[4 * i + 2] = (n % 3 == 0) ? r[i] : b[i];
            rgba[4 * i + 3] = ((mask >> i) & 1) ? static_cast<std::uint8_t>(rng() % 128) : 255;
        }
        std::uint8_t fast1[8], full1[8], fast3[16], full3[16];
        bc::encode_bc1_block(rgba, fast1);
        bc::encdetail::encode_bc1_block_exhaustive(rgba, full1);
        bc::encode_bc3_block(rgba, fast3);
        bc::encdetail::encode_bc3_block_exhaustive(rgba, full3);
        differ += std::memcmp(fast1, full1, 8) != 0;
        differ += std::memcmp(fast3, full3, 16) != 0;
        tried += 2;
    }
    // And the test image's blocks, texture-like content with alpha.
    const auto img = test_image(64, 64, 9, true);
    for (std::uint32_t by = 0; by < 64; by += 4)
        for (std::uint32_t bx = 0; bx < 64; bx += 4) {
            std::uint8_t rgba[64];
            for (int y = 0; y < 4; ++y) std::memcpy(rgba + 16 * y, &img[((by + y) * 64 + bx) * 4], 16);
            std::uint8_t fast1[8], full1[8], fast3[16], full3[16];
            bc::encode_bc1_block(rgba, fast1);
            bc::encdetail::encode_bc1_block_exhaustive(rgba, full1);
            bc::encode_bc3_block(rgba, fast3);
            bc::encdetail::encode_bc3_block_exhaustive(rgba, full3);
            differ += std::memcmp(fast1, full1, 8) != 0;
            differ += std::memcmp(fast3, full3, 16) != 0;
            tried += 2;
        }
    EXPECT_EQ(differ, 0) << "of " << tried << " BC1 and BC3 blocks";
}

TEST(BcEncode, Bc1AndBc3ReadBack) {
    auto px = test_image(32, 32, 5, true);
    std::vector<std::uint8_t> b1(bc::bc_surface_bytes(32, 32, 8)), b3(bc::bc_surface_bytes(32, 32, 16));
    bc::compress_bc1(surface(px, 32, 32, 4), b1.data());
    bc::compress_bc3(surface(px, 32, 32, 4), b3.data());
    auto d1 = decode_rgba(bc::decode_bc1, b1, 32, 32, 8);
    auto d3 = decode_rgba(bc::decode_bc3, b3, 32, 32, 16);
    double sse1 = 0, n1 = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // BC1: texels of alpha below 128 become transparent black, the others opaque.
        if (px[i + 3] < 128) {
            EXPECT_EQ(d1[i + 3], 0);
            EXPECT_EQ(d1[i], 0);
        } else {
            EXPECT_EQ(d1[i + 3], 255);
            for (int c = 0; c < 3; ++c) sse1 += (px[i + c] - d1[i + c]) * (px[i + c] - d1[i + c]);
            n1 += 3;
        }
        EXPECT_LE(std::abs(d3[i + 3] - px[i + 3]), 12);
    }
    EXPECT_GT(psnr(sse1, n1), 30.0);
    EXPECT_GT(rgb_psnr(px, d3, 3), 30.0);
    // An opaque block of two colours is exact in four-colour mode.
    std::uint8_t two[64], blk[8], out[64];
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t v = (i & 1) ? 255 : 0;
        two[4 * i] = v, two[4 * i + 1] = 0, two[4 * i + 2] = v, two[4 * i + 3] = 255;
    }
    bc::encode_bc1_block(two, blk);
    bc::decode_bc1(blk, out, 16);
    EXPECT_EQ(0, std::memcmp(two, out, 64));
}

namespace {

// The least squared RGB error of the texels of `use` (bit i) when all take
// one colour of some endpoint pair (either endpoint, or the in-between
// colour of the mode), found channel by channel since the channels of an
// in-between colour are formed apart.
std::uint32_t least_one_colour_error(const std::uint8_t rgba[64], std::uint32_t use, bool three) {
    std::uint32_t total = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int bits = ch == 1 ? 6 : 5, codes = 1 << bits;
        auto expand = [&](int q) { return bits == 6 ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2); };
        bool reach[256] = {};
        for (int a = 0; a < codes; ++a)
            for (int b = 0; b < codes; ++b) {
                const int e0 = expand(a), e1 = expand(b);
                reach[e0] = true;
                reach[three ? (e0 + e1 + 1) / 2 : (2 * e0 + e1 + 1) / 3] = true;
            }
        std::uint32_t best = 0xFFFFFFFFu;
        for (int m = 0; m < 256; ++m) {
            if (!reach[m]) continue;
            std::uint32_t e = 0;
            for (int i = 0; i < 16; ++i)
                if ((use >> i) & 1) {
                    const int d = rgba[4 * i + ch] - m;
                    e += static_cast<std::uint32_t>(d * d);
                }
            best = std::min(best, e);
        }
        total += best;
    }
    return total;
}

}  // namespace

// Blocks of one colour reach the least error any endpoint pair gives (the
// in-between colours count, in four- and three-colour mode and in BC3), and
// a nearly flat block whose rounded ends would meet in one colour keeps the
// colours between them.
TEST(BcEncode, Bc1OneColourAndNearlyFlatBlocksUseTheInBetweenColours) {
    const std::uint8_t colours[][3] = {{95, 76, 61}, {0, 0, 0}, {255, 255, 255}, {1, 2, 3},
                                       {130, 131, 129}, {253, 4, 250}, {17, 200, 99}};
    for (const auto& c : colours) {
        std::uint8_t rgba[64], holed[64];
        for (int i = 0; i < 16; ++i) {
            std::memcpy(rgba + 4 * i, c, 3);
            rgba[4 * i + 3] = 255;
        }
        std::memcpy(holed, rgba, 64);
        holed[4 * 5 + 3] = 0;  // one transparent texel: three-colour mode
        std::uint8_t b1[8], b3[16], bh[8], o1[64], o3[64], oh[64];
        bc::encode_bc1_block(rgba, b1);
        bc::encode_bc3_block(rgba, b3);
        bc::encode_bc1_block(holed, bh);
        bc::decode_bc1(b1, o1, 16);
        bc::decode_bc3(b3, o3, 16);
        bc::decode_bc1(bh, oh, 16);
        const std::uint32_t four = least_one_colour_error(rgba, 0xFFFF, false);
        EXPECT_EQ(block_sse(rgba, o1, 3), four) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
        EXPECT_EQ(block_sse(rgba, o3, 3), four) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
        // The transparent texel decodes to black; the other 15 are judged.
        std::uint32_t e = 0;
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 3 && i != 5; ++ch) {
                const int d = holed[4 * i + ch] - oh[4 * i + ch];
                e += static_cast<std::uint32_t>(d * d);
            }
        EXPECT_EQ(oh[4 * 5 + 3], 0);
        EXPECT_LE(e, least_one_colour_error(holed, 0xFFFFu & ~(1u << 5), true))
            << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
        // The 565 colour nearest 95,76,61 is 99,77,57, 16 x 33 = 528 away;
        // the in-between colours come within 32.
        if (c[0] == 95) {
            EXPECT_LE(four, 32u);
        }
    }
    // Grey texels of 101 and 103: both values round to one 565 colour (red
    // and blue 99, green 101), which a fit of rounded ends gives every texel
    // (error 160 for red and for blue, 32 for green); the in-between colours
    // come nearer.
    std::uint8_t ramp[64], blk[8], out[64];
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t v = (i & 1) ? 103 : 101;
        ramp[4 * i] = ramp[4 * i + 1] = ramp[4 * i + 2] = v;
        ramp[4 * i + 3] = 255;
    }
    bc::encode_bc1_block(ramp, blk);
    bc::decode_bc1(blk, out, 16);
    EXPECT_LE(block_sse(ramp, out, 3), least_one_colour_error(ramp, 0xFFFF, false));
    EXPECT_LT(block_sse(ramp, out, 3), 160u + 160u + 32u);
}

TEST(BcEncode, BandsJoinToTheWholeSurfaceAtAnyThreadCount) {
    const std::uint32_t w = 48, h = 96;
    auto px = test_image(w, h, 9, true);
    std::vector<std::uint8_t> whole(bc::bc_surface_bytes(w, h, 16));
    bc::compress_bc7(surface(px, w, h, 4), bc::bc7_alpha_settings(), whole.data());
    for (unsigned threads : {1u, 8u}) {
        platform::pool::with_threads(threads, [&] {
            const std::uint32_t band = 8;
            std::vector<std::vector<std::uint8_t>> parts(h / band);
            platform::pool::for_each(parts.size(), [&](std::size_t i) {
                parts[i].resize(bc::bc_surface_bytes(w, band, 16));
                bc::BlockSurface s{px.data() + i * band * w * 4, w, band, w * 4};
                bc::compress_bc7(s, bc::bc7_alpha_settings(), parts[i].data());
            });
            std::vector<std::uint8_t> joined;
            for (auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
            EXPECT_EQ(joined, whole) << threads << " threads";
        });
    }
}

TEST(BcEncode, StridedSurfaceReadsOnlyItsColumns) {
    // A 4 x 4 surface inside a wider image: the texels right of it do not matter.
    auto px = test_image(16, 4, 2, false);
    auto other = px;
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 4; x < 16; ++x) other[(y * 16 + x) * 4] ^= 0x5A;
    std::uint8_t a[16], b[16];
    bc::compress_bc7(bc::BlockSurface{px.data(), 4, 4, 64}, bc::bc7_opaque_settings(), a);
    bc::compress_bc7(bc::BlockSurface{other.data(), 4, 4, 64}, bc::bc7_opaque_settings(), b);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
}

namespace {

std::uint16_t to_half(float f) {
    // Round to nearest for the test values (positive normal range).
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    if (f <= 0) return 0;
    const int e = static_cast<int>((b >> 23) & 0xFF) - 127 + 15;
    if (e <= 0) return 0;
    std::uint32_t m = (b & 0x7FFFFF) + 0x1000;
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) + (m >> 13);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(h, 0x7BFF));
}

}  // namespace

TEST(BcEncode, Bc6hReadsBackCloseInEveryRegionCount) {
    // A smooth ramp, a block of two flat halves and one of a single colour.
    std::uint16_t texels[3][48];
    for (int i = 0; i < 16; ++i) {
        const float t = static_cast<float>(i) / 15.0f;
        // Each channel within one binade, so the ramp is a line in half bits.
        const float smooth[3] = {0.26f + 0.23f * t, 0.52f + 0.46f * t, 1.95f - 0.9f * t};
        const bool left = (i % 4) < 2;
        const float halves[3] = {left ? 0.02f : 1.8f, left ? 0.9f : 0.05f, left ? 0.3f : 0.31f};
        for (int c = 0; c < 3; ++c) {
            texels[0][3 * i + c] = to_half(smooth[c]);
            texels[1][3 * i + c] = to_half(halves[c]);
            texels[2][3 * i + c] = to_half(0.75f + 0.1f * c);
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::uint8_t blk[16];
        bc::encode_bc6h_block(texels[k], bc::bc6h_default_settings(), blk);
        std::uint16_t back[48];
        bc::decode_bc6h_half(blk, back);
        for (int j = 0; j < 48; ++j) {
            const float want = bc::half_to_float(texels[k][j]);
            const float got = bc::half_to_float(back[j]);
            // Two-region endpoints carry 10 bits at most: about 1 % steps.
            EXPECT_NEAR(got, want, (k == 1 ? 0.02f : 0.01f) * std::max(want, 0.1f)) << "block " << k << " value " << j;
        }
    }
}

TEST(BcEncode, Bc6hTakesNegativeNanAndInfinityAsZeroAndLargest) {
    std::uint16_t texels[48];
    const std::uint16_t special[4] = {0xBC00 /* -1 */, 0x7E00 /* NaN */, 0x7C00 /* +inf */, 0x7BFF};
    for (int i = 0; i < 48; ++i) texels[i] = special[(i / 3) % 4];
    std::uint8_t blk[16];
    bc::encode_bc6h_block(texels, bc::bc6h_default_settings(), blk);
    std::uint16_t back[48];
    bc::decode_bc6h_half(blk, back);
    for (int i = 0; i < 48; ++i) {
        const int want = ((i / 3) % 4) < 2 ? 0 : 0x7BFF;
        EXPECT_LE(std::abs(static_cast<int>(back[i]) - want), 40) << i;
    }
}

TEST(BcEncode, Bc6hSurfaceOfHalfQuadsMatchesSingleBlocks) {
    // The surface form reads four halves a texel and ignores A.
    const std::uint32_t w = 8, h = 4;
    std::vector<std::uint16_t> quads(w * h * 4);
    std::mt19937 rng(4);
    for (std::size_t i = 0; i < quads.size(); ++i) quads[i] = (i % 4 == 3) ? rng() & 0xFFFF : to_half(0.01f * (rng() % 200));
    std::vector<std::uint8_t> bytes(quads.size() * 2);
    std::memcpy(bytes.data(), quads.data(), bytes.size());
    std::vector<std::uint8_t> out(bc::bc_surface_bytes(w, h, 16));
    bc::compress_bc6h(bc::BlockSurface{bytes.data(), w, h, w * 8}, bc::bc6h_default_settings(), out.data());
    for (std::uint32_t bx = 0; bx < 2; ++bx) {
        std::uint16_t t[48];
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) t[3 * i + c] = quads[((i / 4) * w + bx * 4 + i % 4) * 4 + c];
        std::uint8_t blk[16];
        bc::encode_bc6h_block(t, bc::bc6h_default_settings(), blk);
        EXPECT_EQ(0, std::memcmp(blk, &out[bx * 16], 16));
    }
}

TEST(BcEncode, SettingsCarryTheirValues) {
    const bc::Bc7Settings o = bc::bc7_opaque_settings(), a = bc::bc7_alpha_settings();
    for (int g = 0; g < 4; ++g) EXPECT_TRUE(o.mode_groups[g] && a.mode_groups[g]);
    for (int m = 0; m < 7; ++m) {
        EXPECT_EQ(o.refine_iterations[m], 2);
        EXPECT_EQ(a.refine_iterations[m], 2);
    }
    EXPECT_EQ(o.refine_iterations[7], 0);
    EXPECT_EQ(a.refine_iterations[7], 2);
    EXPECT_TRUE(o.skip_mode2 && a.skip_mode2);
    EXPECT_EQ(o.fast_skip_mode1, 12);
    EXPECT_EQ(o.fast_skip_mode3, 8);
    EXPECT_EQ(o.fast_skip_mode7, 0);
    EXPECT_EQ(a.fast_skip_mode7, 4);
    EXPECT_EQ(o.mode45_channel0, 0);
    EXPECT_EQ(o.refine_iterations_channel, 2);
    EXPECT_EQ(o.channels, 3);
    EXPECT_EQ(a.channels, 4);
    const bc::Bc6hSettings h = bc::bc6h_default_settings();
    EXPECT_TRUE(h.slow_mode);
    EXPECT_FALSE(h.fast_mode);
    EXPECT_EQ(h.refine_iterations_1p, 2);
    EXPECT_EQ(h.refine_iterations_2p, 2);
    EXPECT_EQ(h.fast_skip_threshold, 10);
}
