// The room an LZMA lump takes while it decodes: a lump of a few dozen bytes
// whose header claims a GiB, unpacked and as its dictionary, is refused
// having taken no more than a small first step of memory; true large lumps,
// one past deflate's greatest ratio whose matches reach back further than
// its first room, decode to their bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/testing.hpp"
#include "zemt-bake/source/bsp.hpp"
#include "zemt-bake/tests/largest_allocation.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using vbsptest::Bytes;

constexpr std::uint32_t kGiB = std::uint32_t{1} << 30;
// The most a lump of a few dozen bytes may take: the decoder's first room
// and dictionary are 64 KiB there.
constexpr std::size_t kSmallStep = std::size_t{1} << 20;

Bytes text_of(std::size_t n) {
    Bytes out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::byte("brushes and faces "[i % 18]));
    return out;
}

// The lump by hand: "LZMA" (4C 5A 4D 41), the unpacked size at 4, the packed
// size at 8, the properties byte at 12 (0x5D: lc 3, lp 0, pb 2), the
// dictionary size at 13, the stream from 17.
Bytes lump_claiming(std::uint32_t unpacked, std::uint32_t dictionary, const Bytes& stream) {
    Bytes o{std::byte{0x4C}, std::byte{0x5A}, std::byte{0x4D}, std::byte{0x41}};
    vbsptest::put32(o, unpacked);
    vbsptest::put32(o, static_cast<std::uint32_t>(stream.size()));
    o.push_back(std::byte{0x5D});
    vbsptest::put32(o, dictionary);
    o.insert(o.end(), stream.begin(), stream.end());
    return o;
}

TEST(VbspLzmaRoom, ALumpThatClaimsAGibTakesASmallStep) {
    // 5,000 bytes of text pack to a stream of a few dozen bytes whose end
    // marker comes long before the size claimed.
    const Bytes body = text_of(5000);
    const Bytes raw = vbsptest::lzma1_raw(body);  // 5 property bytes, then the stream
    const Bytes stream(raw.begin() + 5, raw.end());
    ASSERT_LT(stream.size(), 200u);
    ASSERT_EQ(raw[0], std::byte{0x5D});
    struct Case {
        const char* what;
        std::uint32_t dictionary;
    };
    const Case cases[] = {{"a dictionary of 64 KiB", 1u << 16}, {"a dictionary of a GiB", kGiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = vbsptest::vbsp_file({{7, {lump_claiming(kGiB, c.dictionary, stream)}}});
        LargestAllocation largest;
        auto lump = src::read_vbsp_lump(file, 7);
        const std::size_t taken = largest.bytes();
        ASSERT_FALSE(lump);
        EXPECT_EQ(lump.error().to_string(),
                  "lump 7: decompressing: lzma lump: lzma: the lzma stream is corrupt");
        EXPECT_LE(taken, kSmallStep);
    }
}

TEST(VbspLzmaRoom, TrueLargeLumpsDecodeToTheirBytes) {
    // Text at its usual ratio: the whole size is taken at once.
    const std::size_t text_size = (platform::testutil::kSanitizedBuild ? 24u : 96u) << 20;
    const Bytes text = text_of(text_size);
    // A kilobyte of noise, 16 MiB of zeros and the noise again: a stream of
    // a few KiB that makes 16 MiB (past deflate's 1,032 to 1) and whose
    // last match reaches back past the room and dictionary its length gives
    // at first, so it takes the rest as it comes.
    Bytes far;
    {
        std::mt19937 random(7);
        Bytes noise(1024);
        for (std::byte& b : noise) b = std::byte(random() & 0xFF);
        far = noise;
        far.resize(noise.size() + (std::size_t{16} << 20), std::byte{0});
        far.insert(far.end(), noise.begin(), noise.end());
    }
    struct Case {
        const char* what;
        const Bytes* body;
        std::uint32_t dictionary, preset;
    };
    const Case cases[] = {
        {"text", &text, 1u << 20, 0},
        {"noise, zeros, noise", &far, 32u << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes lump = vbsptest::lzma_lump(*c.body, 0, c.dictionary, c.preset);
        if (c.body == &far) {
            ASSERT_LT((lump.size() - 17) * 1032, c.body->size());
        }
        LargestAllocation largest;
        auto decoded = src::decode_lzma_lump(lump);
        const std::size_t taken = largest.bytes();
        ASSERT_TRUE(decoded) << decoded.error().to_string();
        ASSERT_TRUE(decoded->owned);
        EXPECT_TRUE(*decoded->owned == *c.body);
        // The output's room is the lump's size, the dictionary never more.
        EXPECT_LE(taken, c.body->size() + (std::size_t{64} << 10));
    }
}

}  // namespace
