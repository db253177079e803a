// The sky cube cache's entry file: what one holds reads back whole, and
// every damaged, cut, foreign or inconsistent entry reads as nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zemt-bake/assemble/sky_cache.hpp"
#include "zemt-bake/assemble/sky_cache_entry.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt/digest.hpp"

namespace zb = zemt::bake;

namespace {

// A 4-texel cube whose texels all differ.
zb::CubeFaces entry_test_cube() {
    zb::CubeFaces cube = zb::empty_cube(4);
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < cube.faces[f].size(); ++i)
            cube.faces[f][i] = 0.05f * static_cast<float>(f + 1) + 0.01f * static_cast<float>(i);
    return cube;
}

zb::SkyCacheKey entry_test_key(std::uint8_t seed) {
    zb::SkyCacheKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return k;
}

// Puts a fresh digest over a changed entry, as one made on purpose would have.
void redigest(std::vector<std::byte>& entry) {
    const std::size_t body = entry.size() - 32;
    zemt::Hasher h;
    h.update(std::span<const std::byte>(entry.data(), body));
    h.finalize(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(entry.data() + body), 32));
}

}  // namespace

// A 4-texel cube: three mips of one BC6H block a face (6 x 3 x 16 = 288
// bytes); 64 bytes of head, 31 floats and a 32-byte digest around them.
TEST(SkyCacheEntry, HoldsTheProductsAndReadsThemBack) {
    auto made = zb::make_sky_products(entry_test_cube(), 4);
    ASSERT_TRUE(made) << made.error().to_string();
    const zb::SkyCacheKey key = entry_test_key(1);
    const std::vector<std::byte> entry = zb::encode_sky_cache_entry(key, *made);
    EXPECT_EQ(entry.size(), 64u + 288u + 31u * 4u + 32u);
    ASSERT_EQ(zb::sky_cache_entry_size(4), entry.size());
    EXPECT_EQ(std::memcmp(entry.data(), "ZSKYCUBE", 8), 0);

    const auto back = zb::read_sky_cache_entry(entry, key, 4);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *made);
    EXPECT_EQ(back->cube.mips, 3);
    EXPECT_EQ(back->cube.layers, 6);

    // Another key, another cube size: not this entry.
    EXPECT_FALSE(zb::read_sky_cache_entry(entry, entry_test_key(2), 4));
    EXPECT_FALSE(zb::read_sky_cache_entry(entry, key, 8));
    EXPECT_FALSE(zb::sky_cache_entry_size(0));
    EXPECT_FALSE(zb::sky_cache_entry_size(16385));
}

TEST(SkyCacheEntry, EveryCutAndEveryChangedByteIsRefused) {
    auto made = zb::make_sky_products(entry_test_cube(), 4);
    ASSERT_TRUE(made) << made.error().to_string();
    const zb::SkyCacheKey key = entry_test_key(3);
    const std::vector<std::byte> entry = zb::encode_sky_cache_entry(key, *made);
    for (std::size_t n = 0; n < entry.size(); ++n)
        EXPECT_FALSE(zb::read_sky_cache_entry(std::span(entry).first(n), key, 4)) << "cut to " << n;
    std::vector<std::byte> longer = entry;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(zb::read_sky_cache_entry(longer, key, 4));
    for (std::size_t at = 0; at < entry.size(); ++at) {
        std::vector<std::byte> damaged = entry;
        damaged[at] ^= std::byte{0x10};
        EXPECT_FALSE(zb::read_sky_cache_entry(damaged, key, 4)) << "byte " << at;
    }
}

// Entries whose digest fits but whose head does not describe the cube the
// key stands for (a file made to look whole).
TEST(SkyCacheEntry, AWholeEntryThatDoesNotDescribeTheCubeIsRefused) {
    auto made = zb::make_sky_products(entry_test_cube(), 4);
    ASSERT_TRUE(made) << made.error().to_string();
    const zb::SkyCacheKey key = entry_test_key(4);
    const std::vector<std::byte> entry = zb::encode_sky_cache_entry(key, *made);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"magic", 0, 'X'},       {"version", 8, 2},       {"width", 44, 8},  {"height", 48, 2},
        {"encoding BC7", 52, 8}, {"colour space sRGB", 53, 0}, {"mips", 54, 2}, {"layers", 55, 1},
        {"byte count", 56, 0x10},
    };
    {
        std::vector<std::byte> same = entry;
        redigest(same);
        ASSERT_TRUE(zb::read_sky_cache_entry(same, key, 4)) << "a fresh digest over the same bytes";
    }
    for (const Case& c : cases) {
        std::vector<std::byte> bad = entry;
        bad[c.at] = std::byte{c.value};
        redigest(bad);
        EXPECT_FALSE(zb::read_sky_cache_entry(bad, key, 4)) << c.what;
    }
    // Products whose image is not the cube's full chain are never read back.
    zb::SkyProducts short_chain = *made;
    short_chain.cube.mips = 2;
    short_chain.cube.bytes.resize(6 * 2 * 16);
    EXPECT_FALSE(zb::read_sky_cache_entry(zb::encode_sky_cache_entry(key, short_chain), key, 4));
}
