// The two small bounded readers beside the map reader: a model bone's first
// animation values and the navigation file's cursor.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-bake/source/anim_runs.hpp"
#include "zemt-bake/source/nav_cursor.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using vbsptest::Bytes;

Bytes le16s(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) vbsptest::put16(b, static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)));
    return b;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes u8s(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) b.push_back(std::byte(v));
    return b;
}

std::string anim(const Bytes& bytes, std::size_t offset) {
    auto v = src::read_anim_value_runs(bytes, offset);
    return v ? fmt::format("{} {} {}", (*v)[0], (*v)[1], (*v)[2]) : "error: " + v.error().to_string();
}

TEST(VbspAnimRuns, Table) {
    // At offset 2: the table (6, 10, 14) and three runs after it.
    const Bytes three = join({u8s({0xAA, 0xBB}), le16s({6, 10, 14}), u8s({2, 3}), le16s({-7}), u8s({1, 1}), le16s({300}),
                              u8s({0, 4}), le16s({99})});
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t offset;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"three runs, z with no valid values", three, 2, "-7 300 0"},
        {"no runs", le16s({0, 0, 0}), 0, "0 0 0"},
        {"negative offset is absent", join({le16s({-6, 6, 0}), u8s({5, 5}), le16s({12})}), 0, "0 12 0"},
        {"total count 0", join({le16s({6, 0, 0}), u8s({3, 0}), le16s({12})}), 0, "0 0 0"},
        {"table past the end", le16s({0, 0, 0}), 7, "error: animation values: offset 7 past end of 6 bytes"},
        {"table at the very end", le16s({0, 0, 0}), 6, "error: ran out at byte 6 of 6"},
        {"third offset cut", join({le16s({0, 0}), u8s({0})}), 0, "error: ran out at byte 4 of 5"},
        {"run past the end", le16s({0, 9, 0}), 0, "error: animation value run: offset 9 past end of 6 bytes"},
        {"run header at the end", le16s({0, 6, 0}), 0, "error: ran out at byte 6 of 6"},
        {"run header is the last two bytes", join({le16s({0, 0, 6}), u8s({1, 1})}), 0, "error: ran out at byte 8 of 8"},
    };
    for (const auto& c : cases) EXPECT_EQ(anim(c.bytes, c.offset), c.want) << c.what;
}

TEST(VbspNavCursor, ReadsAndShortFiles) {
    Bytes b;
    vbsptest::put32(b, 0xFEEDFACE);
    vbsptest::putf(b, 1.5f);
    vbsptest::putf(b, -2.0f);
    b.push_back(std::byte{0x34});
    b.push_back(std::byte{0x12});  // 14 bytes
    src::NavCursor c{b};
    EXPECT_EQ(src::nav_read_u32(c).value(), 0xFEEDFACEu);
    ASSERT_TRUE(src::nav_skip(c, 4));
    // Six bytes left for a vec3: the first float is read, the second lacks 2 bytes.
    auto v = src::nav_read_vec3(c);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), "the nav file ends 2 bytes early");
    EXPECT_EQ(c.pos, 12u);
    // Three bytes left: a u32 lacks 1 and moves nothing; a u16 still fits.
    src::NavCursor three{b, 11};
    auto u = src::nav_read_u32(three);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().to_string(), "the nav file ends 1 bytes early");
    EXPECT_EQ(three.pos, 11u);
    EXPECT_EQ(src::nav_read_u16(three).value(), 0x34C0);  // the last byte of -2.0f, then 0x34
    ASSERT_TRUE(src::nav_skip(three, 1));
    EXPECT_TRUE(src::nav_skip(three, 0));  // at the end
    EXPECT_EQ(src::nav_read_u16(three).error().to_string(), "the nav file ends 2 bytes early");
    src::NavCursor whole{b};
    auto all = src::nav_read_vec3(whole);
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)[1], 1.5f);
    EXPECT_EQ((*all)[2], -2.0f);
    EXPECT_EQ(whole.pos, 12u);
    // A skip whose end cannot be represented runs past the end; nothing wraps.
    src::NavCursor far{b, 10};
    auto huge = src::nav_skip(far, std::numeric_limits<std::uint64_t>::max());
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(),
              fmt::format("the nav file ends {} bytes early", std::numeric_limits<std::uint64_t>::max() - 4));
    EXPECT_EQ(far.pos, 10u);
}

TEST(VbspNavCursor, CornersOutOfRange) {
    using P = std::array<float, 3>;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<std::vector<P>, bool> cases[] = {
        {{}, false},
        {{{999999.9f, -999999.9f, 0.f}}, false},
        {{{0, 0, 0}, {1000000.0f, 0, 0}}, true},
        {{{0, -1000000.0f, 0}}, true},
        {{{0, 0, inf}}, true},
        {{{nan, 0, 0}}, true},
    };
    for (const auto& [points, want] : cases) EXPECT_EQ(src::nav_corners_out_of_range(points), want) << points.size();
}

}  // namespace
