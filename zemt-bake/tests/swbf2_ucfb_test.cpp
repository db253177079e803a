// The ucfb container: the child walk and its stop rule over payloads laid
// out byte by byte, chunk names, the name hash's worked values, config
// chunks ("DATA" entries and "SCOP" nesting, a 4 MiB nest among them) and
// the name-list step.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/ir/name_list.hpp"
#include "zemt-bake/swbf2/ucfb.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using zemt::bake::source2::test::laid;
using namespace swbf2test;

struct Seen {
    std::string id;
    std::uint64_t offset;
    std::size_t size;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> walk(sw::Bytes payload) {
    std::vector<Seen> out;
    for (const sw::UcfbChunk& c : sw::ucfb_children(payload))
        out.push_back({std::string(reinterpret_cast<const char*>(&c.id), 4), c.offset, c.data.size()});
    return out;
}

TEST(Swbf2Ucfb, ChildWalkFindsChildrenAtTheNextMultipleOfFourAndStopsAtOneThatDoesNotFit) {
    // A 5-byte child, three fill bytes that are never read, a child of size
    // 0, and one whose payload would reach one byte past its parent.
    const auto payload = laid(33, {{0, "41 41 41 41 05 00 00 00"},
                                   {8, "01 02 03 04 05"},
                                   {13, "FF FF FF"},
                                   {16, "42 42 42 42 00 00 00 00"},
                                   {24, "43 43 43 43 01 00 00 00"}});
    EXPECT_EQ(walk(sw::Bytes(payload).first(33)), (std::vector<Seen>{{"AAAA", 8, 5}, {"BBBB", 24, 0}, {"CCCC", 32, 1}}))
        << "a payload that fits exactly is a child";
    EXPECT_EQ(walk(sw::Bytes(payload).first(32)), (std::vector<Seen>{{"AAAA", 8, 5}, {"BBBB", 24, 0}}));
    const auto first = *sw::ucfb_children(payload).begin();
    EXPECT_EQ(std::to_integer<int>(first.data[4]), 5);

    // The writer lays a 5-byte child out the same way.
    EXPECT_EQ(chunk("AAAA", Buf{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}, std::byte{5}}),
              laid(16, {{0, "41 41 41 41 05 00 00 00 01 02 03 04 05"}}));

    // A child past a broken one is never reached, and short payloads have none.
    const auto broken = laid(24, {{0, "41 41 41 41 FF 00 00 00"}, {8, "42 42 42 42 00 00 00 00"}});
    EXPECT_TRUE(walk(broken).empty());
    EXPECT_TRUE(walk(sw::Bytes(payload).first(7)).empty());
    // A size near 2^32 cannot wrap the bounds test.
    EXPECT_TRUE(walk(laid(16, {{0, "41 41 41 41 FC FF FF FF"}})).empty());
}

TEST(Swbf2Ucfb, NamesAndTexts) {
    const Buf with_name = cat({chunk("TYPE", cstr("x")), chunk("NAME", bytes_of(std::string("Xy1\0abc", 7))),
                               chunk("NAME", cstr("second"))});
    EXPECT_EQ(sw::chunk_name(with_name), "xy1");
    EXPECT_EQ(sw::read_config_root(sw::UcfbChunk{with_name, 0, sw::fourcc("path")}).text, "Xy1");
    EXPECT_EQ(sw::chunk_name(chunk("TYPE", cstr("x"))), std::nullopt);
    EXPECT_EQ(sw::chunk_name(chunk("NAME", Buf{})), "");
    EXPECT_EQ(sw::read_config_root(sw::UcfbChunk{chunk("DATA", Buf{}), 0, 0}).text, std::nullopt);
    EXPECT_EQ(sw::lowercase_cstr(bytes_of("AbC\xC3")), "abc\xEF\xBF\xBD") << "invalid UTF-8 is replaced";
    EXPECT_EQ(sw::lowercase_cstr(bytes_of("\xC3\x89T\xC3\xA9")), "\xC3\x89t\xC3\xA9") << "only A to Z change";
}

TEST(Swbf2Ucfb, NameHashWorkedValues) {
    const struct {
        std::string_view text;
        std::uint32_t hash;
    } cases[] = {
        {"abc", 0x1A47E90B},   {"ABC", 0x1A47E90B},   {"a/b", 0x3A8E75C1},  {"a\\b", 0x3A8E75C1},
        {"a_b", 0x1B54B691},   {"a\x7F" "b", 0x1B54B691}, {"", 0x811C9DC5}, {"Team", 0xA2FD7D0C},
        {"team", 0xA2FD7D0C},  {"Label", 0xF69717FD}, {"SpawnPath", 0xDDE0B14F},
    };
    for (const auto& c : cases) EXPECT_EQ(sw::swbf2_name_hash(c.text), c.hash) << c.text;
    EXPECT_EQ(sw::swbf2_name_hash("PATH"), sw::swbf2_name_hash("path"));
    EXPECT_EQ(sw::swbf2_name_hash("world\\sub"), sw::swbf2_name_hash("world/sub"));
    EXPECT_NE(sw::swbf2_name_hash("a_b"), sw::swbf2_name_hash("a/b"));
}

std::vector<sw::ConfigEntry> config_of(const Buf& payload) {
    return sw::read_ucfb_config(sw::UcfbChunk{payload, 0, sw::fourcc("path")});
}

sw::ConfigEntry entry(std::uint32_t hash, std::vector<std::uint32_t> values = {},
                      std::optional<std::string> text = std::nullopt, std::vector<sw::ConfigEntry> children = {}) {
    return sw::ConfigEntry{hash, std::move(values), std::move(text), std::move(children)};
}

TEST(Swbf2Ucfb, ConfigDataEntries) {
    // A "DATA" of n = 2 in 12 bytes: the second value does not fit, so the
    // entry is dropped and the walk goes on with the next child.
    const auto bytes = laid(40, {{0, "44 41 54 41 0C 00 00 00"},
                                 {8, "78 56 34 12 02 00 00 80 3F 00 00 00"},
                                 {20, "44 41 54 41 09 00 00 00"},
                                 {28, "EF BE AD DE 01 00 00 00 40"}});
    EXPECT_EQ(config_of(bytes), (std::vector{entry(0xDEADBEEF, {0x40000000})}));

    EXPECT_EQ(config_of(config_data(7, {4}, "Hello")), (std::vector{entry(7, {}, "Hello")}))
        << "a value of exactly 4 empties the values";
    EXPECT_EQ(config_of(config_floats(7, {1.0f, 2.0f})), (std::vector{entry(7, {0x3F800000, 0x40000000})}));
    EXPECT_EQ(sw::config_float(0x40000000), 2.0f);

    // Texts: cut at the first zero, absent when the length is 0 or runs past.
    Buf zero_length = cat({u32s({9}), Buf{std::byte{0}}, u32s({0}), cstr("x")});
    Buf past = cat({u32s({9}), Buf{std::byte{0}}, u32s({3}), bytes_of("ab")});
    Buf cut = cat({u32s({9}), Buf{std::byte{0}}, u32s({5}), bytes_of(std::string("ab\0cd", 5))});
    EXPECT_EQ(config_of(cat({chunk("DATA", zero_length), chunk("DATA", past), chunk("DATA", cut)})),
              (std::vector{entry(9), entry(9), entry(9, {}, "ab")}));
    // Four bytes or fewer, and other ids, are skipped.
    EXPECT_TRUE(config_of(cat({chunk("DATA", u32s({5})), chunk("XXXX", u32s({5, 0}))})).empty());
}

TEST(Swbf2Ucfb, ConfigScopesNestUnderTheLastEntryOfTheirOwnLevel) {
    EXPECT_EQ(config_of(cat({config_scope({config_data(1, {})}), config_data(2, {})})),
              (std::vector{entry(1), entry(2)}))
        << "a scope before any entry adds at the top";
    EXPECT_EQ(config_of(cat({config_data(1, {}), config_data(2, {}), config_scope({config_data(3, {})})})),
              (std::vector{entry(1), entry(2, {}, std::nullopt, {entry(3)})}));
    // The second scope's own scope comes first in its own list, so its entry
    // lands at that list's top, beside 2, not under it.
    EXPECT_EQ(config_of(cat({config_data(1, {}), config_scope({config_data(2, {})}),
                             config_scope({config_scope({config_data(3, {})})})})),
              (std::vector{entry(1, {}, std::nullopt, {entry(2), entry(3)})}));
}

TEST(Swbf2Ucfb, DeepScopeNestsReadWithoutExhaustingTheStack) {
    // 4 MiB of scopes, each level a "DATA" entry and a "SCOP" holding the rest.
    constexpr std::size_t kSize = 4u << 20;
    Buf nest(kSize);
    const Buf data = config_data(0x11, {});
    for (std::size_t at = 0; at + 24 <= kSize; at += 24) {
        std::copy(data.begin(), data.end(), nest.begin() + std::ptrdiff_t(at));
        Buf header = bytes_of("SCOP");
        put_u32(header, std::uint32_t(kSize - at - 24));
        std::copy(header.begin(), header.end(), nest.begin() + std::ptrdiff_t(at + 16));
    }
    const std::vector<sw::ConfigEntry> top = config_of(nest);
    ASSERT_EQ(top.size(), 1u);
    std::size_t depth = 1;
    for (const sw::ConfigEntry* e = &top.front(); !e->children.empty(); e = &e->children.front()) ++depth;
    EXPECT_EQ(depth, std::size_t(sw::kConfigMaxDepth) + 1) << "scopes deeper than the limit are skipped";

    // Bare scopes inside one another, 8 bytes a level.
    Buf bare(kSize);
    for (std::size_t at = 0; at + 8 <= kSize; at += 8) {
        Buf header = bytes_of("SCOP");
        put_u32(header, std::uint32_t(kSize - at - 8));
        std::copy(header.begin(), header.end(), bare.begin() + std::ptrdiff_t(at));
    }
    EXPECT_TRUE(config_of(bare).empty());
}

TEST(Swbf2Ucfb, NameListGivesAtMostTheCountOfNonEmptyPieces) {
    const Buf sky = bytes_of(std::string("Sky\0\0Grass\0rock", 15));
    auto names = [](const Buf& payload, std::size_t n) {
        std::vector<std::string> out;
        zemt::bake::NameListCursor cursor;
        while (auto name = zemt::bake::ucfb_name_list(payload, n, cursor)) out.push_back(*name);
        return out;
    };
    EXPECT_EQ(names(sky, 2), (std::vector<std::string>{"sky", "grass"}));
    EXPECT_EQ(names(sky, 5), (std::vector<std::string>{"sky", "grass", "rock"}));
    EXPECT_TRUE(names(sky, 0).empty());
    EXPECT_EQ(names(bytes_of(std::string("\0A\0\0", 4)), 9), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(bytes_of("Mud\xFF"), 1), (std::vector<std::string>{"mud\xEF\xBF\xBD"}));
    EXPECT_TRUE(names(Buf{}, 3).empty());
}

}  // namespace
