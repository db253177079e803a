// Modern Warfare 2 fastfiles: the header checks in their order with their
// messages, the signed body gathered around its skip blocks (a fixture laid
// out byte by byte, the period boundary, a zone whose stream spans
// periods), the zone's length against its header's count, and the inflate
// held to that count and to the caller's limit however far a small stream
// would inflate.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/mw2/fastfile.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/largest_allocation.hpp"

namespace mw2_fastfile_test {
namespace {

namespace mw2 = zemt::bake::mw2;
using Bytes = std::vector<std::uint8_t>;
using namespace std::literals;

std::string read_error(const Bytes& file, std::uint64_t limit = zemt::bake::iw::kMaxZoneBytes) {
    auto r = mw2::read_mw2_fastfile(file, limit);
    return r ? "(read)" : r.error().to_string();
}

Bytes text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A zone of `size` bytes whose header count is `count`, the rest a pattern.
Bytes zone_of(std::size_t size, std::uint32_t count) {
    Bytes z(size);
    for (std::size_t i = 0; i < size; ++i) z[i] = static_cast<std::uint8_t>(i * 7 + 3);
    if (size >= 4) std::memcpy(z.data(), &count, 4);
    return z;
}

// A signed fastfile whose body (from byte 8213) is `body` bytes: byte i of
// the body is 'S' in a skipped block, else a pattern of its stream index.
Bytes signed_file_with_body(std::size_t body) {
    Bytes f = iwtest::fastfile_from_stream({}, 276, "IWff0100", iwtest::kMw2Unsigned);
    f.resize(mw2::kSignedBodyStart, 'h');
    std::size_t kept = 0;
    for (std::size_t i = 0; i < body; ++i)
        f.push_back(i % mw2::kSignedPeriod < mw2::kSignedBlock ? 'S' : static_cast<std::uint8_t>(kept++ % 251));
    return f;
}

TEST(Mw2Fastfile, HeaderChecksInOrder) {
    Bytes twenty = text_bytes("IWffu100");
    twenty.resize(20, 0);
    const Bytes unsigned_empty = iwtest::fastfile_from_stream({}, 276, "IWffu100", iwtest::kMw2Unsigned);
    const Bytes v277 = iwtest::fastfile_from_stream({}, 277, "IWffu100", iwtest::kMw2Unsigned);
    const Bytes signed_v277 = iwtest::fastfile_from_stream({}, 277, "IWff0100", iwtest::kMw2Unsigned);
    const Bytes cod4 = iwtest::fastfile_from_stream(iwtest::zlib_stream(Bytes(60)), 5, "IWffu100");
    const Bytes bad_magic = iwtest::fastfile_from_stream({}, 276, "IWff\xff"sv "100", iwtest::kMw2Unsigned);
    Bytes signed_8213 = signed_file_with_body(0), signed_8214 = signed_file_with_body(1),
          signed_16405 = signed_file_with_body(8192);
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "0 bytes is too short for a fastfile"},
        {twenty, "20 bytes is too short for a fastfile"},
        {Bytes(20, 0xFF), "20 bytes is too short for a fastfile"},
        {unsigned_empty, "inflate: incomplete deflate stream"},
        {bad_magic, "not an IW4 fastfile (magic IWff\xEF\xBF\xBD" "100)"},
        {v277, "fastfile version 277, expected 276"},
        // The version is read before the signed body is looked at.
        {signed_v277, "fastfile version 277, expected 276"},
        {cod4, "fastfile version 5, expected 276"},
        {signed_8213, "a signed fastfile of 8213 bytes holds no zone"},
        {signed_8214, "inflate: incomplete deflate stream"},
        {signed_16405, "inflate: incomplete deflate stream"},
    };
    EXPECT_EQ(unsigned_empty.size(), 21u);
    EXPECT_EQ(signed_8213.size(), 8213u);
    EXPECT_EQ(signed_8214.size(), 8214u);
    EXPECT_EQ(signed_16405.size(), 16405u);
    for (const auto& [file, want] : cases) EXPECT_EQ(read_error(file), want) << file.size() << " bytes";
}

// The header, the bytes before the body and one skip block spelled out, then
// a stored zlib stream of a 44-byte zone (count 4, the text "zemt" after the
// header) with bytes after its end.
TEST(Mw2Fastfile, SignedFixtureByteByByte) {
    Bytes f = {0x49, 0x57, 0x66, 0x66, 0x30, 0x31, 0x30, 0x30,  // "IWff0100"
               0x14, 0x01, 0x00, 0x00,                          // version 276
               0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};  // 12..20, not read
    ASSERT_EQ(f.size(), 21u);
    f.resize(8213, 0xCD);  // 21..8212, not read
    f.resize(8213 + 8192, 0xEE);  // the first period's skip block
    ASSERT_EQ(f.size(), 16405u);
    const Bytes stream = {
        0x78, 0x01,                    // zlib header: deflate, 32 KiB window, no dictionary
        0x01, 0x2C, 0x00, 0xD3, 0xFF,  // the final block, stored: 44 bytes, and the one's complement
        0x04, 0x00, 0x00, 0x00,        // the zone: its count, 4 bytes after the 40-byte header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // the rest of the header: 36 zero bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x7A, 0x65, 0x6D, 0x74,        // "zemt"
        0x05, 0x41, 0x01, 0xC5,        // Adler-32 of the 44 bytes, big-endian
        0x65, 0x6E, 0x64};             // "end": after the stream, ignored
    f.insert(f.end(), stream.begin(), stream.end());
    auto zone = mw2::read_mw2_fastfile(f);
    ASSERT_TRUE(zone) << zone.error().to_string();
    ASSERT_EQ(zone->size(), 44u);
    EXPECT_EQ(std::string(zone->begin() + 40, zone->end()), "zemt");
    EXPECT_EQ(mw2::gather_signed_stream(f), stream);
}

TEST(Mw2Fastfile, SignedBodyPeriods) {
    // 2,105,345 bytes: one whole period, then the first byte of the next,
    // which is skipped.
    const Bytes one = signed_file_with_body(2'105'345);
    const Bytes stream = mw2::gather_signed_stream(one);
    ASSERT_EQ(stream.size(), 2'097'152u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) wrong += stream[i] != i % 251;
    EXPECT_EQ(wrong, 0u);
    // 8193 bytes into the second period: one byte of its stream.
    const Bytes two = signed_file_with_body(2'105'344 + 8193);
    const Bytes longer = mw2::gather_signed_stream(two);
    ASSERT_EQ(longer.size(), 2'097'153u);
    EXPECT_EQ(longer.back(), 2'097'152u % 251);
    EXPECT_TRUE(mw2::gather_signed_stream(signed_file_with_body(8192)).empty());

    // A stored zone of 5 MiB: its stream runs through three periods.
    const Bytes zone = iwtest::with_iw4_count(zone_of(5u << 20, 0));
    const Bytes file = iwtest::write_mw2_fastfile(zone, true, 0);
    ASSERT_GT(file.size(), mw2::kSignedBodyStart + 2 * mw2::kSignedPeriod);
    auto read = mw2::read_mw2_fastfile(file);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_TRUE(*read == zone);
    // Unsigned, the same zone.
    auto plain = mw2::read_mw2_fastfile(iwtest::write_mw2_fastfile(zone, false));
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_TRUE(*plain == zone);
}

TEST(Mw2Fastfile, ZoneLengthAgainstItsCount) {
    struct Case {
        std::size_t size;
        std::uint32_t count;
        std::string want;  // "(read)" when the zone is returned
    };
    const std::string more = " bytes after its header but inflates to more; the stream was not put back together right";
    const Case cases[] = {
        {40, 0, "(read)"},
        {39, 0, "the zone inflated to 39 bytes, too short for its header"},
        {0, 0, "the zone inflated to 0 bytes, too short for its header"},
        {1000, 960, "(read)"},
        // More than the count says: the inflate stops one byte past it.
        {1000, 900, "the zone says it holds 900" + more},
        {41, 0, "the zone says it holds 0" + more},
        // Fewer than the count says.
        {1000, 2000,
         "the zone says it holds 2000 bytes after its header but 960 inflated; the stream was not put back together "
         "right"},
        {1000, 961,
         "the zone says it holds 961 bytes after its header but 960 inflated; the stream was not put back together "
         "right"},
    };
    for (const Case& c : cases) {
        for (bool signed_body : {false, true}) {
            const Bytes zone = zone_of(c.size, c.count);
            const Bytes file = iwtest::write_mw2_fastfile(zone, signed_body);
            auto r = mw2::read_mw2_fastfile(file);
            EXPECT_EQ(r ? "(read)" : r.error().to_string(), c.want) << c.size << " " << c.count << " " << signed_body;
            if (r) {
                EXPECT_TRUE(*r == zone);
            }
        }
    }
}

TEST(Mw2Fastfile, DecoderErrorsSitBelowInflate) {
    const Bytes zone = iwtest::with_iw4_count(zone_of(4000, 0));
    Bytes stream = iwtest::zlib_stream(zone);
    Bytes bad_check = stream;
    bad_check.back() ^= 1;
    Bytes cut = stream;
    cut.resize(cut.size() / 2);
    const std::pair<Bytes, std::string> cases[] = {
        {bad_check, "inflate: corrupt deflate stream"},
        {cut, "inflate: incomplete deflate stream"},
        {text_bytes("zemt skip block zemt skip block "), "inflate: corrupt deflate stream"},
    };
    for (const auto& [s, want] : cases)
        for (const iwtest::FastfileForm& form : {iwtest::kMw2Unsigned, iwtest::kMw2Signed}) {
            const Bytes file = iwtest::fastfile_from_stream(s, 276, form.signed_body ? "IWff0100" : "IWffu100", form);
            EXPECT_EQ(read_error(file), want) << form.signed_body;
        }
}

// About 1 KiB of zlib that inflates to 1 MiB of zeros after a header.
TEST(Mw2Fastfile, SmallStreamsInflateNoFurtherThanTheCaps) {
    Bytes big = zone_of(40, 4096);
    big.resize(1u << 20, 0);
    const Bytes stream = iwtest::zlib_stream(big, 9);
    ASSERT_LT(stream.size(), 1200u);
    for (bool signed_body : {false, true}) {
        const Bytes file = iwtest::fastfile_from_stream(stream, 276, signed_body ? "IWff0100" : "IWffu100",
                                                        signed_body ? iwtest::kMw2Signed : iwtest::kMw2Unsigned);
        {
            // The count's cap: 40 + 4096 + 1 bytes at the most.
            LargestAllocation probe;
            EXPECT_EQ(read_error(file),
                      "the zone says it holds 4096 bytes after its header but inflates to more; the stream was not "
                      "put back together right");
            EXPECT_LE(probe.bytes(), 40u + 4096u + 1u) << signed_body;
        }
        {
            // A count past the caller's limit: the limit holds.
            Bytes huge = big;
            const std::uint32_t count = 0xFFFFFFFFu;
            std::memcpy(huge.data(), &count, 4);
            const Bytes over = iwtest::fastfile_from_stream(iwtest::zlib_stream(huge, 9), 276,
                                                            signed_body ? "IWff0100" : "IWffu100",
                                                            signed_body ? iwtest::kMw2Signed : iwtest::kMw2Unsigned);
            LargestAllocation probe;
            EXPECT_EQ(read_error(over, 65536), "inflate: the zone inflates past 65536 bytes");
            EXPECT_LE(probe.bytes(), 65537u) << signed_body;
        }
    }
}

}  // namespace
}  // namespace mw2_fastfile_test
