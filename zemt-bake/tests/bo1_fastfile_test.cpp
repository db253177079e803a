// Black Ops fastfiles: the header checks with their messages (a header laid
// out byte by byte), the zone returned as inflated whatever its length, the
// decoder's errors below "inflate", a small stream that would inflate far
// held to the caller's limit, and the zone header's size as the room.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/largest_allocation.hpp"

namespace bo1_fastfile_test {
namespace {

namespace bo1 = zemt::bake::bo1;
using Bytes = std::vector<std::uint8_t>;
using namespace std::literals;

std::string read_error(const Bytes& file, std::uint64_t limit = zemt::bake::iw::kMaxZoneBytes) {
    auto r = bo1::read_bo1_fastfile(file, limit);
    return r ? "(read)" : r.error().to_string();
}

TEST(Bo1Fastfile, HeaderChecks) {
    // "IWffu100", version 473 (0x1D9), nothing after.
    const Bytes header = {0x49, 0x57, 0x66, 0x66, 0x75, 0x31, 0x30, 0x30, 0xD9, 0x01, 0x00, 0x00};
    const Bytes eleven(header.begin(), header.end() - 1);
    const Bytes mw2 = iwtest::write_mw2_fastfile(Bytes(40), false);
    const Bytes mw2_signed = iwtest::write_mw2_fastfile(Bytes(40), true);
    const Bytes bad_magic = iwtest::fastfile_from_stream({}, 473, "IWff\xff" "100");
    const std::pair<Bytes, std::string> cases[] = {
        {eleven, "11 bytes is too short for a fastfile"},
        {header, "inflate: incomplete deflate stream"},
        {mw2, "fastfile version 276, expected 473"},
        {mw2_signed, "not an unsigned T5 fastfile (magic IWff0100)"},
        {bad_magic, "not an unsigned T5 fastfile (magic IWff\xEF\xBF\xBD" "100)"},
    };
    for (const auto& [file, want] : cases) EXPECT_EQ(read_error(file), want) << file.size() << " bytes";
}

TEST(Bo1Fastfile, ZonesReturnedAsInflated) {
    for (const Bytes& zone : {Bytes(10, 0x42), Bytes{}, iwtest::empty_zone(iwtest::Game::T5), Bytes(300000, 9)}) {
        Bytes file = iwtest::write_bo1_fastfile(zone);
        file.insert(file.end(), {'e', 'n', 'd'});  // after the stream: ignored
        auto r = bo1::read_bo1_fastfile(file);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(*r == zone) << zone.size();
    }
    Bytes bad_check = iwtest::write_bo1_fastfile(Bytes(5000, 1));
    bad_check.back() ^= 1;
    EXPECT_EQ(read_error(bad_check), "inflate: corrupt deflate stream");
    Bytes cut = iwtest::write_bo1_fastfile(Bytes(5000, 1));
    cut.resize(cut.size() - 5);
    EXPECT_EQ(read_error(cut), "inflate: incomplete deflate stream");
}

// About 1 KiB of zlib that inflates to 1 MiB of zeros.
TEST(Bo1Fastfile, SmallStreamHeldToTheLimit) {
    const Bytes file = iwtest::write_bo1_fastfile(Bytes(1u << 20, 0), 9);
    ASSERT_LT(file.size(), 1200u);
    LargestAllocation probe;
    EXPECT_EQ(read_error(file, 65536), "inflate: the zone inflates past 65536 bytes");
    EXPECT_LE(probe.bytes(), 65537u);
}

// A zone of 1 MiB that deflates about four to one, its first word the size
// it declares: a believable size is the room the zone is inflated into, at
// once (the size and the 36-byte header on top), and whatever it says, the
// zone comes back whole; a size far past what the stream can hold is not
// believed.
TEST(Bo1Fastfile, DeclaredZoneSizeIsTheRoom) {
    Bytes zone(1u << 20);
    std::uint32_t x = 2463534242u;
    for (auto& b : zone) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x & 3);
    }
    const auto declaring = [&zone](std::uint32_t size) {
        Bytes z = zone;
        std::memcpy(z.data(), &size, 4);
        return z;
    };
    {
        const Bytes z = declaring(1u << 20);
        const Bytes file = iwtest::write_bo1_fastfile(z);
        LargestAllocation probe;
        auto r = bo1::read_bo1_fastfile(file);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(*r == z);
        EXPECT_EQ(probe.bytes(), (1u << 20) + 36);
    }
    for (const std::uint32_t size : {0u, 1000u, (1u << 20) - 36, 0xFFFFFFFFu}) {
        const Bytes z = declaring(size);
        const Bytes file = iwtest::write_bo1_fastfile(z);
        LargestAllocation probe;
        auto r = bo1::read_bo1_fastfile(file);
        ASSERT_TRUE(r) << size << ": " << r.error().to_string();
        EXPECT_TRUE(*r == z) << size;
        EXPECT_LE(probe.bytes(), 3u << 20) << size;
    }
}

}  // namespace
}  // namespace bo1_fastfile_test
