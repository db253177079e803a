// The byte reader: bounds at and past the end with the exact error texts and
// unchanged positions, counts near 2^64, little-endian values, strings,
// the 16-bit sequences (every f16 pattern against the compiler's own
// conversion), the error builders and the conversion of a fault into the
// program's error value.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zemt-bake/ir/bytes.hpp"

namespace zb = zemt::bake;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::vector<std::byte> bytes(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(static_cast<std::byte>(b));
    return out;
}

std::vector<std::byte> zeros(std::size_t n) { return std::vector<std::byte>(n, std::byte{0}); }

// The outcome of one read: its error text, or "ok".
template <typename T>
std::string outcome(const zb::ByteResult<T>& r) {
    return r ? std::string("ok") : r.error().message();
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace

TEST(SceneBytes, ReadsCheckTheEndAndKeepThePositionOnFailure) {
    struct Case {
        const char* what;
        std::size_t size;
        std::uint64_t start;
        std::function<std::string(zb::ByteReader&)> read;
        std::string expected;  // "ok" or the error text
        std::uint64_t position_after;
    };
    const std::vector<Case> cases = {
        {"u16 ending at the end", 6, 4, [](auto& r) { return outcome(r.read_u16()); }, "ok", 6},
        {"u8 at the end", 6, 6, [](auto& r) { return outcome(r.read_u8()); }, "truncated: 1 bytes wanted at 6 of 6", 6},
        {"u32 over 3 bytes", 3, 0, [](auto& r) { return outcome(r.read_u32()); }, "truncated: 4 bytes wanted at 0 of 3", 0},
        {"u64 one byte short", 9, 2, [](auto& r) { return outcome(r.read_u64()); }, "truncated: 8 bytes wanted at 2 of 9", 2},
        {"u64 ending at the end", 9, 1, [](auto& r) { return outcome(r.read_u64()); }, "ok", 9},
        {"f32 one byte short", 4, 1, [](auto& r) { return outcome(r.read_f32()); }, "truncated: 4 bytes wanted at 1 of 4", 1},
        {"skip 0 past the end", 4, 10, [](auto& r) { return outcome(r.skip_bytes(0)); }, "ok", 10},
        {"read 0 bytes past the end", 4, 10, [](auto& r) { return outcome(r.read_bytes(0)); }, "ok", 10},
        {"u8 past the end", 4, 10, [](auto& r) { return outcome(r.read_u8()); }, "truncated: 1 bytes wanted at 10 of 4", 10},
        {"skip near 2^64", 4, 1, [](auto& r) { return outcome(r.skip_bytes(kMax)); },
         "truncated: 18446744073709551615 bytes wanted at 1 of 4", 1},
        {"skip whose end wraps to 1", 4, 3, [](auto& r) { return outcome(r.skip_bytes(kMax - 1)); },
         "truncated: 18446744073709551614 bytes wanted at 3 of 4", 3},
        {"read_bytes whose end wraps", 4, 2, [](auto& r) { return outcome(r.read_bytes(kMax)); },
         "truncated: 18446744073709551615 bytes wanted at 2 of 4", 2},
        {"u8 at the last position", 4, kMax, [](auto& r) { return outcome(r.read_u8()); },
         "truncated: 1 bytes wanted at 18446744073709551615 of 4", kMax},
        {"skip to the end", 4, 1, [](auto& r) { return outcome(r.skip_bytes(3)); }, "ok", 4},
        {"skip one past the end", 4, 1, [](auto& r) { return outcome(r.skip_bytes(4)); },
         "truncated: 4 bytes wanted at 1 of 4", 1},
        {"u8 of empty data", 0, 0, [](auto& r) { return outcome(r.read_u8()); }, "truncated: 1 bytes wanted at 0 of 0", 0},
    };
    for (const auto& c : cases) {
        const auto data = zeros(c.size);
        zb::ByteReader r(data, c.start);
        EXPECT_EQ(c.read(r), c.expected) << c.what;
        EXPECT_EQ(r.position(), c.position_after) << c.what;
    }

    // The spelled-out sequence: a u16 to the end, then a u8 past it.
    const auto six = zeros(6);
    zb::ByteReader r(six, 4);
    ASSERT_TRUE(r.read_u16());
    const auto past = r.read_u8();
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), (zb::ByteFault{zb::ByteFault::Kind::Truncated, 1, 6, 6}));
    EXPECT_EQ(r.position(), 6u);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(SceneBytes, LittleEndianValuesAndViews) {
    const auto data = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF,
                             0xFF, 0xFF});
    zb::ByteReader r(data);
    EXPECT_EQ(r.read_u8().value(), 0x01u);
    EXPECT_EQ(r.read_u16().value(), 0x0302u);
    EXPECT_EQ(r.read_u32().value(), 0x07060504u);
    EXPECT_EQ(r.position(), 7u);

    zb::ByteReader r64(data);
    EXPECT_EQ(r64.read_u64().value(), 0x0807060504030201ull);
    EXPECT_EQ(r64.read_f32().value(), 1.0f);
    EXPECT_EQ(static_cast<std::int32_t>(r64.read_u32().value()), -2);  // same bytes as signed
    EXPECT_EQ(r64.position(), 16u);

    zb::ByteReader rv(data, 2);
    const auto view = rv.read_bytes(3);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->data(), data.data() + 2);  // a view, not a copy
    EXPECT_EQ(view->size(), 3u);
    EXPECT_EQ(rv.position(), 5u);
    const auto empty = rv.read_bytes(0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(rv.position(), 5u);
}

TEST(SceneBytes, ZeroTerminatedStrings) {
    const auto ab = bytes({0x41, 0x42, 0x00, 0x43});
    zb::ByteReader r(ab);
    EXPECT_EQ(r.read_cstr().value(), "AB");
    EXPECT_EQ(r.position(), 3u);
    const auto second = r.read_cstr();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "unterminated string at 3");
    EXPECT_EQ(r.position(), 3u);

    struct Case {
        std::vector<std::byte> data;
        std::uint64_t start;
        std::string expected;  // the text, or the error
        std::uint64_t position_after;
    };
    const std::vector<Case> cases = {
        {bytes({0x00, 0x41}), 0, "", 1},
        {bytes({0x41, 0xFF, 0x42, 0x00}), 0, "A\xEF\xBF\xBD" "B", 4},
        {bytes({0xC3, 0xA9, 0x00}), 0, "\xC3\xA9", 3},
        {bytes({0xC3, 0x00}), 0, "\xEF\xBF\xBD", 2},
        {bytes({0x41, 0x42}), 0, "unterminated string at 0", 0},
        {bytes({0x41, 0x00}), 2, "unterminated string at 2", 2},
        {bytes({0x41, 0x00}), 9, "unterminated string at 9", 9},
        {bytes({}), 0, "unterminated string at 0", 0},
    };
    for (const auto& c : cases) {
        zb::ByteReader rc(c.data, c.start);
        const auto s = rc.read_cstr();
        EXPECT_EQ(s ? *s : s.error().message(), c.expected);
        EXPECT_EQ(rc.position(), c.position_after) << c.expected;
    }
}

TEST(SceneBytes, SixteenBitSequences) {
    const auto le16 = [](std::initializer_list<std::uint16_t> v) {
        std::vector<std::byte> out;
        for (auto x : v) {
            out.push_back(static_cast<std::byte>(x & 0xFF));
            out.push_back(static_cast<std::byte>(x >> 8));
        }
        return out;
    };
    const auto f16 = le16({0x3C00, 0xC000, 0x0001, 0x7C00, 0x7E00, 0x8000, 0x0000, 0x7BFF, 0x03FF, 0xFC00});
    zb::ByteReader rf(f16);
    const auto h = rf.read_f16_values(10).value();
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_EQ(h[1], -2.0f);
    EXPECT_EQ(h[2], std::ldexp(1.0f, -24));
    EXPECT_EQ(h[3], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(h[4]));
    EXPECT_EQ(bits(h[4]), 0x7FC00000u);
    EXPECT_EQ(bits(h[5]), 0x80000000u);  // -0.0
    EXPECT_EQ(bits(h[6]), 0x00000000u);
    EXPECT_EQ(h[7], 65504.0f);
    EXPECT_EQ(h[8], std::ldexp(1023.0f, -24));  // the largest subnormal
    EXPECT_EQ(h[9], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(rf.position(), 20u);

    const auto u = le16({0xFFFF, 0x0000, 0x8000});
    zb::ByteReader ru(u);
    EXPECT_EQ(ru.read_unorm16_values(3).value(), (std::vector<float>{1.0f, 0.0f, 32768.0f / 65535.0f}));
    const auto s = le16({0x8000, 0x8001, 0x7FFF, 0x0000, 0xFFFF});
    zb::ByteReader rs(s);
    EXPECT_EQ(rs.read_snorm16_values(5).value(), (std::vector<float>{-1.0f, -1.0f, 1.0f, 0.0f, -1.0f / 32767.0f}));

    // Three values over five remaining bytes: the third fails, the first two
    // have moved the position.
    using Seq = zb::ByteResult<std::vector<float>> (zb::ByteReader::*)(std::uint64_t);
    for (const Seq read :
         {Seq{&zb::ByteReader::read_f16_values}, Seq{&zb::ByteReader::read_unorm16_values},
          Seq{&zb::ByteReader::read_snorm16_values}}) {
        const auto data = zeros(7);
        zb::ByteReader r(data, 2);
        const auto got = (r.*read)(3);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "truncated: 2 bytes wanted at 6 of 7");
        EXPECT_EQ(r.position(), 6u);

        zb::ByteReader none(data, 7);
        EXPECT_EQ((none.*read)(0).value(), std::vector<float>{});
        zb::ByteReader far(data, 100);
        const auto past = (far.*read)(1);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().message(), "truncated: 2 bytes wanted at 100 of 7");
        EXPECT_EQ(far.position(), 100u);
        // A count from a hostile file: fails at the end without a giant list.
        zb::ByteReader huge(data, 0);
        const auto big = (huge.*read)(kMax);
        ASSERT_FALSE(big);
        EXPECT_EQ(big.error().message(), "truncated: 2 bytes wanted at 6 of 7");
        EXPECT_EQ(huge.position(), 6u);
    }
}

TEST(SceneBytes, EveryHalfFloatPatternConvertsExactly) {
    std::vector<std::byte> data(65536 * 2);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        data[2 * h] = static_cast<std::byte>(h & 0xFF);
        data[2 * h + 1] = static_cast<std::byte>(h >> 8);
    }
    zb::ByteReader r(data);
    const auto values = r.read_f16_values(65536);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 65536u);

    std::size_t signalling = 0;
    std::size_t mismatches = 0;
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const std::uint32_t exponent = (h >> 10) & 0x1F;
        const std::uint32_t mantissa = h & 0x3FF;
        std::uint32_t expected;
        if (exponent == 31 && mantissa != 0 && (mantissa & 0x200) == 0) {
            // A signalling NaN: the compiler sets the quiet bit, the reader
            // keeps the mantissa as it is.
            ++signalling;
            expected = ((h & 0x8000u) << 16) | 0x7F800000u | (mantissa << 13);
        } else {
            volatile std::uint16_t source = static_cast<std::uint16_t>(h);
            const std::uint16_t local = source;
            _Float16 half;
            std::memcpy(&half, &local, 2);
            expected = bits(static_cast<float>(half));
        }
        if (bits((*values)[h]) != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "f16 0x" << h << ": got 0x" << bits((*values)[h]) << ", want 0x" << expected;
    }
    EXPECT_EQ(signalling, 1022u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(SceneBytes, ErrorBuildersAndFaultConversion) {
    const std::vector<std::pair<platform::Error, std::string>> cases = {
        {zb::truncated_error(4, 0, 3), "truncated: 4 bytes wanted at 0 of 3"},
        {zb::unterminated_error(3), "unterminated string at 3"},
        {zb::resource_overrun_error(4096), "a resource of 4096 bytes runs past its block"},
        {zb::blob_index_error(7, 3), "blob 7 of 3"},
        {zb::string_index_error(5, 5), "string 5 of 5"},
        {zb::string_index_error(-2, 5), "string -2 of 5"},
        {zb::string_index_error(std::numeric_limits<std::int32_t>::min(), 0), "string -2147483648 of 0"},
        {zb::blob_index_error(kMax, 1000000), "blob 18446744073709551615 of 1000000"},
        {zb::zstd_error("Unknown frame descriptor"), "zstd: Unknown frame descriptor"},
        {zb::zstd_io_error("read past the end"), "zstd: read past the end"},
    };
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(e.message(), text);
        EXPECT_TRUE(e.chain().empty()) << text;
    }

    // A fault passed on through the error macros, a plain return and a context line.
    const auto data = zeros(3);
    const auto through_try = [&]() -> platform::Result<std::uint32_t> {
        zb::ByteReader r(data);
        ZEMT_TRY(const std::uint32_t v, r.read_u32());
        return v;
    };
    const auto got = through_try();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), zb::truncated_error(4, 0, 3));

    zb::ByteReader r(data, 1);
    const platform::Result<std::uint16_t> returned = r.read_u16();
    ASSERT_TRUE(returned);
    const platform::Result<std::uint16_t> failed = r.read_u16();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "truncated: 2 bytes wanted at 3 of 3");

    const auto letters = bytes({0x41, 0x42});
    zb::ByteReader s(letters);
    const auto with = with_context(s.read_cstr(), "model.vmdl_c");
    ASSERT_FALSE(with);
    EXPECT_EQ(with.error().to_string(), "model.vmdl_c: unterminated string at 0");
    zb::ByteReader ok(data);
    EXPECT_EQ(with_context(ok.read_u16(), "x").value(), 0u);
}
