// The room a zip entry takes while it unpacks: an entry of a few bytes whose
// directory claims a GiB is refused having taken no more than a small first
// step of memory, deflated (as damaged) or LZMA (its end marker comes before
// the size, and its dictionary field claims a GiB too); true large entries
// unpack to their bytes.

#include <gtest/gtest.h>

#include <string>

#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/tests/largest_allocation.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace zb = zemt::bake;
using namespace q3test;

namespace {

constexpr std::uint32_t kGiB = std::uint32_t{1} << 30;
// The most an entry of a few bytes may take: the decoders' first room and
// the LZMA dictionary are 64 KiB there.
constexpr std::size_t kSmallStep = std::size_t{1} << 20;

std::string text_of(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
    return s;
}

TEST(Q3ZipRoom, AnEntryThatClaimsAGibTakesASmallStep) {
    ZipEntry deflate = deflated("huge.bsp", "tiny");
    deflate.size = kGiB;
    ZipEntry lzma_entry = lzma("huge.lzma", text_of(3000));
    lzma_entry.size = kGiB;
    // Method 14's data: version (2 bytes), property length (2), the
    // properties byte at 4 and the dictionary size at 5.
    ASSERT_EQ(lzma_entry.data[4], std::byte{0x5D});
    put_at32(lzma_entry.data, 5, kGiB);
    auto archive = zb::pk3_open("mem.zip", zb::Pk3BytesBacking{make_zip({deflate, lzma_entry})});
    ASSERT_TRUE(archive) << archive.error().to_string();
    struct Case {
        const char* name;
        std::string want;
    };
    const Case cases[] = {
        {"huge.bsp", "mem.zip: huge.bsp is damaged: it holds 4 bytes where the directory records 1073741824"},
        {"huge.lzma", "mem.zip: huge.lzma: the lzma stream is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LargestAllocation largest;
        auto read = zb::pk3_read_entry(**archive, c.name);
        const std::size_t taken = largest.bytes();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.want);
        EXPECT_LE(taken, kSmallStep);
    }
}

TEST(Q3ZipRoom, TrueLargeEntriesUnpackToTheirBytes) {
    const std::string text = text_of((platform::testutil::kSanitizedBuild ? 16u : 64u) << 20);
    auto archive = zb::pk3_open("mem.zip", zb::Pk3BytesBacking{make_zip({deflated("big.txt", text), lzma("big.lzma", text)})});
    ASSERT_TRUE(archive) << archive.error().to_string();
    for (const char* name : {"big.txt", "big.lzma"}) {
        SCOPED_TRACE(name);
        LargestAllocation largest;
        auto read = zb::pk3_read_entry(**archive, name);
        const std::size_t taken = largest.bytes();
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_TRUE(to_string(*read) == text);
        // The output's room is the entry's size, taken once.
        EXPECT_LE(taken, text.size() + (std::size_t{64} << 10));
    }
}

}  // namespace
