// The Source 2 resource container: the header and block table laid out by
// hand, its failures, and block lookups.

#include <gtest/gtest.h>

#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::laid;

// Two blocks, DATA at 40 and MBUF at 44, four bytes each.
std::vector<std::byte> two_blocks(std::string_view mbuf_size = "04 00 00 00") {
    return laid(48, {{0, "30 00 00 00"},
                     {4, "0C 00"},
                     {6, "01 00"},
                     {8, "08 00 00 00"},  // the table at 8 + 8
                     {12, "02 00 00 00"},
                     {16, "44 41 54 41 14 00 00 00 04 00 00 00"},  // DATA, 20 + 0x14
                     {28, "4D 42 55 46 0C 00 00 00"},              // MBUF, 32 + 0x0C
                     {36, mbuf_size},
                     {40, "01 02 03 04 05 06 07 08"}});
}

std::string error_of(std::vector<std::byte> bytes) {
    auto r = parse_resource(std::move(bytes));
    return r ? "parsed" : r.error().to_string();
}

TEST(Source2Resource, HandLaidContainer) {
    auto r = parse_resource(two_blocks());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->type_version, 1);
    ASSERT_EQ(r->blocks.size(), 2u);
    EXPECT_EQ(r->blocks[0].offset, 40u);
    EXPECT_EQ(r->blocks[1].offset, 44u);
    const auto mbuf = resource_blocks(*r, "MBUF");
    ASSERT_EQ(mbuf.size(), 1u);
    EXPECT_EQ(mbuf[0][0], std::byte{5});
    EXPECT_TRUE(resource_blocks(*r, "DAT").empty());
    EXPECT_TRUE(resource_blocks(*r, "VBIB").empty());

    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::string want;
    } cases[] = {
        {"ends at the file's end", two_blocks("04 00 00 00"), "parsed"},
        {"one byte past", two_blocks("05 00 00 00"), "block 1 MBUF runs past the file (44+5 of 48)"},
        {"five bytes", test::hex_bytes("30 00 00 00 0C"), "truncated: 2 bytes wanted at 4 of 5"},
        {"three bytes", test::hex_bytes("30 00 00"), "truncated: 4 bytes wanted at 0 of 3"},
        {"version 11", laid(16, {{4, "0B 00"}}), "not a Source 2 resource (header version 11)"},
        {"version 13", laid(16, {{4, "0D 00"}}), "not a Source 2 resource (header version 13)"},
        {"count past the records", laid(28, {{4, "0C 00"}, {8, "08 00 00 00"}, {12, "FF FF FF FF"}}),
         "truncated: 4 bytes wanted at 28 of 28"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.want) << c.name;
}

TEST(Source2Resource, BlocksAsKv3) {
    const Kv3Tree first(Kv3TreeObject{{"m_name", std::string("first")}});
    const Kv3Tree second(Kv3TreeObject{{"m_name", std::string("second")}});
    const auto bytes = test::write_resource({{"DATA", test::write_kv3(first)},
                                             {"MBUF", test::hex_bytes("00 01")},
                                             {"DATA", test::write_kv3(second, {.version = 5, .compression = 2})},
                                             {"CTRL", test::hex_bytes("56 4B 56 03")}});
    auto r = parse_resource(bytes);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(resource_blocks(*r, "DATA").size(), 2u);
    auto data = resource_block_kv3(*r, "DATA");
    ASSERT_TRUE(data) << data.error().to_string();
    EXPECT_EQ(kv3_to_tree(data->root()), first);
    EXPECT_EQ(resource_block_kv3(*r, "CTRL").error().to_string(), "CTRL block: not binary KV3 (magic 0x3564b56)");
    EXPECT_EQ(resource_block_kv3(*r, "PHYS").error().to_string(), "no PHYS block");
    auto empty = parse_resource(test::write_resource({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->blocks.empty());
    EXPECT_EQ(resource_block_kv3(*empty, "DATA").error().to_string(), "no DATA block");
}

}  // namespace
}  // namespace zemt::bake::source2
