#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/image.hpp"
#include "zemt/tests/bc_bit_writer.hpp"

namespace {

using namespace zemt::bc;
using zemt::bc::testutil::BitWriter;

// A BC7 mode-6 block of one colour; channels are even so the p-bits are 0.
std::array<std::uint8_t, 16> solid_bc7(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    BitWriter w;
    w.put(1u << 6, 7);
    for (std::uint8_t v : {r, g, b, a}) w.put(v >> 1, 7).put(v >> 1, 7);
    w.put(0, 2);
    return w.b;
}

// A BC6H mode-0x0F block whose every texel is the 16-bit endpoint v in R, G and B.
std::array<std::uint8_t, 16> solid_bc6h(std::uint32_t v) {
    BitWriter w;
    w.put(0x0F, 5);
    for (int c = 0; c < 3; ++c) w.put(v & 1023, 10);
    for (int c = 0; c < 3; ++c) {
        w.put(0, 4);
        for (int k = 15; k >= 10; --k) w.put((v >> k) & 1, 1);
    }
    return w.b;
}

ImageShape bc1_cube() { return ImageShape{64, 64, 3, 7, 6}; }

TEST(BcImage, SizesAndOffsetsOfACubeMap) {
    ImageShape img = bc1_cube();
    EXPECT_EQ(mip_byte_size(img, 0), 2048u);
    EXPECT_EQ(mip_byte_size(img, 6), 8u);
    EXPECT_EQ(mip_layer_offset(img, 1, 2), 6u * 2048 + 2 * 512);
    EXPECT_EQ(mip_layer_offset(img, 0, 0), 0u);
    EXPECT_EQ(image_byte_size(img), 16464u);
    // Past the 1 x 1 mip every mip stays one block, whatever its index.
    EXPECT_EQ(mip_byte_size(img, 7), 8u);
    EXPECT_EQ(mip_byte_size(img, 40), 8u);
    EXPECT_EQ(mip_byte_size(img, 255), 8u);
    EXPECT_EQ(mip_extent(64, 40), 1u);
    EXPECT_EQ(mip_extent(0xFFFFFFFFu, 31), 1u);
    EXPECT_EQ(mip_extent(0xFFFFFFFFu, 32), 1u);
    EXPECT_EQ(mip_extent(0xFFFFFFFFu, 30), 3u);
}

TEST(BcImage, SizeFunctionsRefuse) {
    ImageShape img = bc1_cube();
    EXPECT_EQ(mip_layer_offset(img, 7, 0), std::nullopt);  // mip == mips
    EXPECT_EQ(mip_layer_offset(img, 0, 6), std::nullopt);  // layer == layers
    ImageShape rgba{64, 64, 2, 1, 1};
    EXPECT_EQ(mip_byte_size(rgba, 0), std::nullopt);
    EXPECT_EQ(image_byte_size(rgba), std::nullopt);
    EXPECT_EQ(mip_layer_offset(rgba, 0, 0), std::nullopt);
    ImageShape none{64, 64, 3, 0, 6};
    EXPECT_EQ(image_byte_size(none), 0u);
    // 2^30 x 2^30 blocks of 16 bytes overflow 64 bits.
    ImageShape huge{0xFFFFFFFFu, 0xFFFFFFFFu, 8, 1, 1};
    EXPECT_EQ(mip_byte_size(huge, 0), std::nullopt);
    EXPECT_EQ(image_byte_size(huge), std::nullopt);
    EXPECT_EQ(mip_layer_offset(huge, 0, 0), std::nullopt);
    // Per layer it fits, times 255 layers it does not.
    ImageShape wide{0xFFFFFFFFu, 0x10000000u, 3, 1, 255};
    ASSERT_TRUE(mip_byte_size(wide, 0).has_value());
    EXPECT_EQ(image_byte_size(wide), std::nullopt);
}

TEST(BcImage, ImageLikeRecordsWork) {
    struct Rec {
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 8, height = 8;
        std::uint8_t encoding = 8, color = 0, mips = 2, layers = 1;
    } r;
    EXPECT_EQ(mip_byte_size(r, 0), 64u);
    EXPECT_EQ(image_byte_size(r), 80u);
    EXPECT_EQ(mip_layer_offset(r, 1, 0), 64u);
}

TEST(BcImage, LevelImagesDecodeLayerByLayer) {
    // A 4 x 4 BC7 image, 2 mips, 2 layers: each part one block.
    zemt::Image img;
    img.width = 4;
    img.height = 4;
    img.encoding = zemt::ImageEncoding::Bc7;
    img.mips = 2;
    img.layers = 2;
    for (std::uint8_t v : {10, 20, 30, 40}) {
        auto b = solid_bc7(v, v, v, v);
        for (auto x : b) img.bytes.push_back(std::byte{x});
    }
    ASSERT_EQ(image_byte_size(img), img.bytes.size());
    auto off = mip_layer_offset(img, 1, 1);
    auto len = mip_byte_size(img, 1);
    ASSERT_TRUE(off && len);
    auto fmt = bc_format_of_encoding(static_cast<std::uint8_t>(img.encoding));
    ASSERT_TRUE(fmt);
    auto r = decode_bc_mip_rgba8(*fmt, mip_extent(img.width, 1), mip_extent(img.height, 1),
                                 std::span<const std::byte>(img.bytes).subspan(*off, *len));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}));
}

TEST(BcImage, EncodingsMapToFormats) {
    EXPECT_EQ(bc_format_of_encoding(2), std::nullopt);
    EXPECT_EQ(bc_format_of_encoding(3), BcFormat::Bc1);
    EXPECT_EQ(bc_format_of_encoding(4), BcFormat::Bc3);
    EXPECT_EQ(bc_format_of_encoding(5), BcFormat::Bc4);
    EXPECT_EQ(bc_format_of_encoding(6), BcFormat::Bc5);
    EXPECT_EQ(bc_format_of_encoding(7), BcFormat::Bc6h);
    EXPECT_EQ(bc_format_of_encoding(8), BcFormat::Bc7);
    EXPECT_EQ(bc_format_of_encoding(9), std::nullopt);
}

TEST(BcImage, CheckMipMessages) {
    struct Case {
        BcFormat f;
        std::uint32_t w, h;
        std::uint64_t len;
        const char* error;
    } cases[] = {
        {BcFormat::Bc1, 0, 16, 1000, "a 0x16 mip has no pixels"},
        {BcFormat::Bc1, 16, 0, 1000, "a 16x0 mip has no pixels"},
        {BcFormat::Bc3, 16, 16, 255, "255 bytes for a 16x16 mip needing 256"},
        {BcFormat::Bc7, 0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull, "a 4294967295x4294967295 mip does not fit in memory"},
    };
    for (const auto& c : cases) {
        auto r = check_bc_mip(c.f, c.w, c.h, c.len);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    EXPECT_EQ(check_bc_mip(BcFormat::Bc3, 16, 16, 300), (BcMipLayout{4, 4, 16}));
    EXPECT_EQ(check_bc_mip(BcFormat::Bc4, 5, 9, 48), (BcMipLayout{2, 3, 8}));
    EXPECT_EQ(check_bc_mip(BcFormat::Bc2, 1, 1, 16), (BcMipLayout{1, 1, 16}));
}

TEST(BcImage, DecodersFailWithCheckMessages) {
    std::vector<std::uint8_t> data(63);
    auto r = decode_bc_mip_rgba8(BcFormat::Bc7, 5, 5, data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "63 bytes for a 5x5 mip needing 64");
    auto f = decode_bc6h_mip_f32(0, 4, data);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().to_string(), "a 0x4 mip has no pixels");
}

TEST(BcImage, OneTexelBc1) {
    std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};  // red, index 0
    auto r = decode_bc_mip_rgba8(BcFormat::Bc1, 1, 1, block);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(BcImage, Bc1ThreeColourIndexThreeIsTransparent) {
    std::uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};  // all index 3
    auto r = decode_bc_mip_rgba8(BcFormat::Bc1, 4, 4, block);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, std::vector<std::uint8_t>(64, 0));
}

TEST(BcImage, FiveByFiveBc7CropsEdgeBlocks) {
    std::vector<std::uint8_t> data;
    const std::uint8_t colours[4][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    for (auto& c : colours) {
        auto b = solid_bc7(c[0], c[1], c[2], c[3]);
        data.insert(data.end(), b.begin(), b.end());
    }
    ASSERT_EQ(data.size(), 64u);
    auto r = decode_bc_mip_rgba8(BcFormat::Bc7, 5, 5, data);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 100u);
    auto texel = [&](int x, int y) {
        const std::uint8_t* p = r->data() + (y * 5 + x) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(texel(3, 3), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(texel(4, 0), (std::array<std::uint8_t, 4>{50, 60, 70, 80}));
    EXPECT_EQ(texel(0, 4), (std::array<std::uint8_t, 4>{90, 100, 110, 120}));
    EXPECT_EQ(texel(4, 4), (std::array<std::uint8_t, 4>{130, 140, 150, 160}));
}

TEST(BcImage, LongerDataIsAccepted) {
    std::vector<std::uint8_t> data(300, 0);
    auto r = decode_bc_mip_rgba8(BcFormat::Bc3, 16, 16, data);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 16u * 16 * 4);
}

TEST(BcImage, SingleAndDoubleChannelTexels) {
    std::uint8_t bc4[8] = {200, 0, 0, 0, 0, 0, 0, 0};
    auto r4 = decode_bc_mip_rgba8(BcFormat::Bc4, 4, 4, bc4);
    ASSERT_TRUE(r4.has_value());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(r4->begin() + 4 * i, r4->begin() + 4 * i + 4),
                  (std::vector<std::uint8_t>{200, 200, 200, 255}));
    std::uint8_t bc5[16] = {10, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0};
    auto r5 = decode_bc_mip_rgba8(BcFormat::Bc5, 2, 3, bc5);
    ASSERT_TRUE(r5.has_value());
    ASSERT_EQ(r5->size(), 24u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(r5->begin() + 4 * i, r5->begin() + 4 * i + 4),
                  (std::vector<std::uint8_t>{10, 20, 255, 255}));
}

TEST(BcImage, Bc6hToRgba8AndFloat) {
    // 33826 -> (33826*31)>>6 = 16384 = half 2.0; 12734 -> 6168 = half 0.0019989.
    auto two = solid_bc6h(33826);
    auto small = solid_bc6h(12734);
    std::vector<std::uint8_t> data(two.begin(), two.end());
    data.insert(data.end(), small.begin(), small.end());
    auto r = decode_bc_mip_rgba8(BcFormat::Bc6h, 8, 4, data);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 8u * 4 * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(r->begin(), r->begin() + 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // 0.0019989 * 12.92 * 255 = 6.59 -> 7.
    EXPECT_EQ(std::vector<std::uint8_t>(r->begin() + 16, r->begin() + 20), (std::vector<std::uint8_t>{7, 7, 7, 255}));

    auto f = decode_bc6h_mip_f32(8, 4, data);
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->size(), 8u * 4 * 3);
    EXPECT_EQ((*f)[0], 2.0f);
    EXPECT_EQ((*f)[3 * 4], half_to_float(6168));
    // Cropped: 5 x 1 texels.
    auto c = decode_bc6h_mip_f32(5, 1, data);
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->size(), 15u);
    EXPECT_EQ((*c)[3 * 3], 2.0f);
    EXPECT_EQ((*c)[3 * 4], half_to_float(6168));
}

TEST(BcImage, LinearToSrgb) {
    EXPECT_EQ(linear_to_srgb8(-1.0f), 0);
    EXPECT_EQ(linear_to_srgb8(0.0f), 0);
    EXPECT_EQ(linear_to_srgb8(0.002f), 7);
    EXPECT_EQ(linear_to_srgb8(1.0f), 255);
    EXPECT_EQ(linear_to_srgb8(2.0f), 255);
    EXPECT_EQ(linear_to_srgb8(0.5f), 188);  // 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354 -> 187.5 -> 188
    EXPECT_EQ(linear_to_srgb8(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The comparison below needs with_threads(1) to really run one thread, also
// after the calling thread has run pool work before.
TEST(BcImage, OneThreadPoolStaysOneThreadAfterEarlierWork) {
    auto threads_used = [](unsigned n) {
        std::mutex mu;
        std::set<std::thread::id> ids;
        platform::pool::with_threads(n, [&] {
            platform::pool::for_each(64, [&](std::size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard lock(mu);
                ids.insert(std::this_thread::get_id());
            });
        });
        return ids.size();
    };
    threads_used(4);
    EXPECT_EQ(threads_used(1), 1u);
}

TEST(BcImage, ResultDoesNotDependOnThreads) {
    const std::uint32_t w = 250, h = 130;
    for (BcFormat f : {BcFormat::Bc1, BcFormat::Bc2, BcFormat::Bc3, BcFormat::Bc4, BcFormat::Bc5,
                       BcFormat::Bc6h, BcFormat::Bc7}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>((w + 3) / 4) * ((h + 3) / 4) * bc_block_bytes(f));
        std::uint32_t x = 12345;
        for (auto& b : data) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        std::vector<std::uint8_t> one, four;
        platform::pool::with_threads(1, [&] { one = *decode_bc_mip_rgba8(f, w, h, data); });
        platform::pool::with_threads(4, [&] { four = *decode_bc_mip_rgba8(f, w, h, data); });
        EXPECT_EQ(one.size(), static_cast<std::size_t>(w) * h * 4);
        EXPECT_EQ(one, four) << static_cast<int>(f);
    }
}

}  // namespace
