// Binary KV3 documents laid out byte by byte from the format's tables, its
// failure texts and edge cases, and the shared accessors.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::At;
using test::laid;
using test::patch;

Kv3Tree obj(std::initializer_list<std::pair<const char*, Kv3Tree>> members) {
    Kv3TreeObject o;
    for (const auto& [n, v] : members) o.push_back({n, v});
    return o;
}
Kv3Tree arr(std::initializer_list<Kv3Tree> elems) { return Kv3TreeArray(elems); }

std::string error_of(const std::vector<std::byte>& bytes, Kv3Limits limits = {}) {
    auto r = parse_kv3(bytes, limits);
    return r ? "parsed" : r.error().to_string();
}

// Version 2, {"a": Int 1}: a 64-byte header and a 24-byte main buffer.
std::vector<std::byte> v2_a_is_1() {
    return laid(88, {
                        {0, "02 33 56 4B"},   // magic, version 2
                        {20, "00 00 00 00"},  // no compression
                        {28, "00 00 00 00"},  // 1-byte section: 0 bytes
                        {32, "03 00 00 00"},  // 4-byte section: 3 values
                        {36, "00 00 00 00"},  // 8-byte section: none
                        {40, "04 00 00 00"},  // strings and types: "a\0" and 09 10
                        {48, "18 00 00 00"},  // main buffer: 24 bytes
                        {52, "18 00 00 00"},
                        // main buffer at 64
                        {64, "01 00 00 00"},  // string count 1
                        {68, "01 00 00 00"},  // the object's member count
                        {72, "00 00 00 00"},  // member name: string 0
                        // 76..80: the empty 8-byte section still moves to 16
                        {80, "61 00"},        // "a"
                        {82, "09 10"},        // types: object, Int 1
                        {84, "00 DD EE FF"},  // trailer
                    });
}

TEST(Kv3Parse, HandLaidDocumentsDecode) {
    // Version 4 with a 2-byte section after one 1-byte value: the sections
    // start at 2 (even), 8 (multiple of 4) and 28 rounded to 32.
    const auto v4 = laid(72 + 46, {
                                      {0, "04 33 56 4B"},
                                      {28, "01 00 00 00"},  // 1-byte: 1
                                      {32, "05 00 00 00"},  // 4-byte: 5
                                      {40, "0A 00 00 00"},  // "x\0y\0z\0" + 4 types
                                      {48, "2E 00 00 00"},  // 46 bytes
                                      {64, "02 00 00 00"},  // 2-byte: 2
                                      {72 + 0, "FB"},              // z: -5
                                      {72 + 2, "D4 FE 60 EA"},     // x: -300, y: 60000
                                      {72 + 8, "03 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00"},
                                      {72 + 32, "78 00 79 00 7A 00"},
                                      {72 + 38, "09 14 15 17"},
                                      {72 + 42, "00 DD EE FF"},
                                  });
    // Version 5: {"list": [{"k": 7}]}, the array of type 25 in the secondary
    // sections with its object's member count from the object sizes.
    const auto v5_a = test::hex_bytes("6C 69 73 74 00 6B 00 01  02 00 00 00 00 00 00 00");
    const auto v5_b = test::hex_bytes(
        "01 00 00 00 01 00 00 00  07 00 00 00 01 00 00 00  09 19 09 17 00 DD EE FF");
    auto v5 = laid(120, {
                            {0, "05 33 56 4B"},
                            {28, "08 00 00 00"},  // A's 1-byte section: 7 bytes of strings and the count
                            {32, "02 00 00 00"},
                            {40, "04 00 00 00"},  // 4 type bytes
                            {72, "10 00 00 00 10 00 00 00 18 00 00 00 18 00 00 00"},  // A 16, B 24
                            {88, "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},  // B sections 1, 0, 1, 0
                            {108, "02 00 00 00"},                                     // two object sizes
                        });
    auto v5_plain = test::cat(test::cat(v5, v5_a), v5_b);
    // The same as zstd, A and B each one frame of one raw block.
    auto v5_zstd = v5;
    patch(v5_zstd, 20, "02 00 00 00");
    patch(v5_zstd, 76, "19 00 00 00");  // A stored: 25 bytes
    patch(v5_zstd, 84, "21 00 00 00");  // B stored: 33 bytes
    v5_zstd = test::cat(v5_zstd, test::hex_bytes("28 B5 2F FD 20 10 81 00 00"));
    v5_zstd = test::cat(v5_zstd, v5_a);
    v5_zstd = test::cat(v5_zstd, test::hex_bytes("28 B5 2F FD 20 18 C1 00 00"));
    v5_zstd = test::cat(v5_zstd, v5_b);

    // LZ4 version 4, two blobs in blob frames of 16 bytes; the second
    // frame's first 8 bytes are a match 8 bytes back, into the first blob.
    auto lz4 = laid(72, {
                            {0, "04 33 56 4B"},
                            {20, "01 00 00 00"},  // LZ4
                            {26, "10 00"},        // blob frames of 16 bytes
                            {32, "02 00 00 00"},
                            {40, "03 00 00 00"},
                            {48, "1B 00 00 00"},  // main buffer 27 bytes
                            {52, "1D 00 00 00"},  // stored in 29
                            {56, "02 00 00 00"},  // two blobs
                            {60, "18 00 00 00"},  // of 24 bytes
                        });
    // The main buffer as one literal run: string count 0, array count 2,
    // types 08 07 07, blob sizes 8 and 16, trailer, frame sizes 9 and 12.
    lz4 = test::cat(lz4, test::hex_bytes("F0 0C  00 00 00 00 02 00 00 00  08 07 07  08 00 00 00 10 00 00 00"
                                         "  00 DD EE FF  09 00 0C 00"));
    lz4 = test::cat(lz4, test::hex_bytes("80 41 42 43 44 45 46 47 48"));           // "ABCDEFGH"
    lz4 = test::cat(lz4, test::hex_bytes("04 08 00  80 31 32 33 34 35 36 37 38"));  // copy 8 back, "12345678"

    const auto blob = [](std::string_view s) {
        Kv3TreeBlob b;
        for (const char c : s) b.push_back(std::byte(c));
        return Kv3Tree(b);
    };
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        Kv3Tree want;
    } cases[] = {
        {"v2", v2_a_is_1(), obj({{"a", std::int64_t{1}}})},
        {"v4 two-byte", v4, obj({{"x", std::int64_t{-300}}, {"y", std::uint64_t{60000}}, {"z", std::int64_t{-5}}})},
        {"v5 type 25", v5_plain, obj({{"list", arr({obj({{"k", std::int64_t{7}}})})}})},
        {"v5 zstd", v5_zstd, obj({{"list", arr({obj({{"k", std::int64_t{7}}})})}})},
        {"lz4 blobs", lz4, arr({blob("ABCDEFGH"), blob("ABCDEFGH12345678")})},
    };
    for (const auto& c : cases) {
        auto r = parse_kv3(c.bytes);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(kv3_to_tree(r->root()), c.want) << c.name;
    }
}

TEST(Kv3Parse, ZstdDocumentInTwoFrames) {
    // Version 2 whose main buffer is cut over two zstd frames (raw blocks).
    const auto doc = v2_a_is_1();
    const std::vector<std::byte> main(doc.begin() + 64, doc.end());
    auto z = std::vector<std::byte>(doc.begin(), doc.begin() + 64);
    patch(z, 20, "02 00 00 00");
    patch(z, 52, "2A 00 00 00");  // two frames of 9 + 12 bytes
    z = test::cat(z, test::hex_bytes("28 B5 2F FD 20 0C 61 00 00"));
    z.insert(z.end(), main.begin(), main.begin() + 12);
    z = test::cat(z, test::hex_bytes("28 B5 2F FD 20 0C 61 00 00"));
    z.insert(z.end(), main.begin() + 12, main.end());
    auto r = parse_kv3(z);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(kv3_to_tree(r->root()), obj({{"a", std::int64_t{1}}}));
}

TEST(Kv3Parse, FailuresNameTheFault) {
    const auto base = v2_a_is_1();
    const auto with = [&](std::initializer_list<At> edits) {
        auto b = base;
        for (const At& e : edits) patch(b, e.offset, e.hex);
        return b;
    };
    auto v4c7 = laid(72, {{0, "04 33 56 4B"}, {20, "07 00 00 00"}});
    // Zstd asked for 24 bytes, the stream has one frame of 10.
    auto zstd_short = with({{20, "02 00 00 00"}, {52, "13 00 00 00"}});
    zstd_short.resize(64);
    zstd_short = test::cat(zstd_short, test::hex_bytes("28 B5 2F FD 20 0A 51 00 00  01 00 00 00 01 00 00 00 00 00"));
    // A 10-byte LZ4 buffer whose block holds 5 literals.
    auto lz4_short = with({{20, "01 00 00 00"}, {48, "0A 00 00 00"}, {52, "06 00 00 00"}});
    lz4_short.resize(64);
    lz4_short = test::cat(lz4_short, test::hex_bytes("50 01 02 03 04 05"));
    // Blob lists: one blob of 4 bytes in LZ4 frames of 4, the frame size list cut short.
    auto blob_doc = [&](std::string_view frames, std::string_view blob_data) {
        auto b = laid(64, {{0, "02 33 56 4B"},
                           {20, "01 00 00 00"},
                           {26, "04 00"},
                           {32, "02 00 00 00"},
                           {40, "02 00 00 00"},
                           {56, "01 00 00 00"},
                           {60, "04 00 00 00"}});
        // string count 0, array count 1, types 08 07, size 4, trailer, frames
        auto main = test::hex_bytes("00 00 00 00 01 00 00 00 08 07 04 00 00 00 00 DD EE FF");
        main = test::cat(main, test::hex_bytes(frames));
        patch(b, 48, fmt::format("{:02X} 00 00 00", main.size()));
        // One literal run: the token, then the buffer.
        auto block = main.size() >= 15 ? test::hex_bytes(fmt::format("F0 {:02X}", main.size() - 15))
                                       : test::hex_bytes(fmt::format("{:02X}", main.size() << 4));
        block = test::cat(block, main);
        patch(b, 52, fmt::format("{:02X} 00 00 00", block.size()));
        return test::cat(test::cat(b, block), test::hex_bytes(blob_data));
    };

    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::string want;
    } cases[] = {
        {"magic", test::hex_bytes("56 4B 56 03 00 00"), "not binary KV3 (magic 0x3564b56)"},
        {"version 1", with({{0, "01 33 56 4B"}}), "KV3 version 1 is not supported"},
        {"short header", test::hex_bytes("02 33 56 4B 00 00 00 00 00 00 00 00 00 00"),
         "truncated: 16 bytes wanted at 4 of 14"},
        {"header cut in a field", std::vector<std::byte>(base.begin(), base.begin() + 50),
         "truncated: 4 bytes wanted at 48 of 50"},
        {"compression 7", v4c7, "KV3 v4: KV3 compression 7 is not supported"},
        {"plain buffer past the input", std::vector<std::byte>(base.begin(), base.end() - 1),
         "KV3 v2: truncated KV3"},
        {"lz4 short block", lz4_short, "KV3 v2: lz4: got 5 bytes, wanted 10"},
        {"lz4 stored past the input", with({{20, "01 00 00 00"}, {52, "19 00 00 00"}}), "KV3 v2: truncated KV3"},
        {"zstd stream ends", zstd_short, "KV3 v2: zstd: stream ended at 10 of 24 bytes"},
        {"zstd garbage", with({{20, "02 00 00 00"}}), "KV3 v2: zstd: Unknown frame descriptor"},
        {"trailer", with({{84, "01 DD EE FF"}}), "KV3 v2 trailer is 0xffeedd01"},
        {"string index", with({{72, "05 00 00 00"}}), "string 5 of 1"},
        {"node type 22", with({{83, "16"}}), "KV3 node type 22 is not known"},
        {"node type 0", with({{82, "00"}}), "KV3 node type 0 is not known"},
        {"node type 26", with({{83, "1A"}}), "KV3 node type 26 is not known"},
        {"member past the 4-byte section", with({{68, "02 00 00 00"}}), "truncated: 4 bytes wanted at 12 of 12"},
        {"unterminated string", with({{64, "03 00 00 00"}}), "unterminated string at 21"},
        {"8-byte section past the buffer", with({{36, "02 00 00 00"}}), "truncated: 16 bytes wanted at 16 of 24"},
        {"frame size list short", blob_doc("", "00 00 00 00 00"), "truncated: 2 bytes wanted at 18 of 18"},
        {"frame input past the data", blob_doc("05 00", "40 01 02"), "truncated: 5 bytes wanted at 0 of 3"},
        {"frame decoder fails", blob_doc("02 00", "F0 01"),
         "lz4 blob frame 1: the block is malformed or cut short"},
        {"frame decodes short", blob_doc("03 00", "20 01 02"), "lz4 blob frame decoded to 2 bytes, wanted 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.want) << c.name;
}

// Documents written for one case each: the tree reader's edge cases.
TEST(Kv3Parse, ValueEdgeCases) {
    using test::Kv3WriteOptions;
    // A document whose single value is given as types and section bytes.
    struct Raw {
        std::uint32_t version;
        std::string types, one, two, four, eight;  // hex
        std::vector<std::string> strings;
        std::vector<std::uint32_t> blob_sizes;
        std::string blob_data;
        std::int64_t blob_bytes = -1;  // the header's blob bytes when not the data's size
    };
    const auto build = [](const Raw& r) {
        const auto t = test::hex_bytes(r.types), s1 = test::hex_bytes(r.one), s2 = test::hex_bytes(r.two),
                   s4 = test::hex_bytes(r.four), s8 = test::hex_bytes(r.eight), blob = test::hex_bytes(r.blob_data);
        std::vector<std::byte> m(s1);
        const auto pad = [&](std::size_t a) {
            while (m.size() % a) m.push_back(std::byte{0});
        };
        if (r.version == 4) pad(2), m.insert(m.end(), s2.begin(), s2.end());
        pad(4);
        const auto count = test::hex_bytes(fmt::format("{:02X} 00 00 00", r.strings.size()));
        m.insert(m.end(), count.begin(), count.end());
        m.insert(m.end(), s4.begin(), s4.end());
        pad(8);
        m.insert(m.end(), s8.begin(), s8.end());
        std::size_t string_bytes = 0;
        for (const auto& s : r.strings) {
            for (char c : s) m.push_back(std::byte(c));
            m.push_back(std::byte{0});
            string_bytes += s.size() + 1;
        }
        m.insert(m.end(), t.begin(), t.end());
        for (const std::uint32_t b : r.blob_sizes)
            for (int i = 0; i < 4; ++i) m.push_back(std::byte(b >> (8 * i)));
        const auto trailer = test::hex_bytes("00 DD EE FF");
        m.insert(m.end(), trailer.begin(), trailer.end());
        std::vector<std::byte> h(r.version == 4 ? 72 : 64);
        const auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = std::byte(v >> (8 * i));
        };
        put(0, 0x4B563300 + r.version);
        put(28, static_cast<std::uint32_t>(s1.size()));
        put(32, static_cast<std::uint32_t>(s4.size() / 4 + 1));
        put(36, static_cast<std::uint32_t>(s8.size() / 8));
        put(40, static_cast<std::uint32_t>(string_bytes + t.size()));
        put(48, static_cast<std::uint32_t>(m.size()));
        put(56, static_cast<std::uint32_t>(r.blob_sizes.size()));
        put(60, static_cast<std::uint32_t>(r.blob_bytes >= 0 ? r.blob_bytes : std::int64_t(blob.size())));
        if (r.version == 4) put(64, static_cast<std::uint32_t>(s2.size() / 2));
        h.insert(h.end(), m.begin(), m.end());
        h.insert(h.end(), blob.begin(), blob.end());
        return h;
    };
    const struct {
        const char* name;
        Raw raw;
        std::string want;  // the tree as text, or the error
    } cases[] = {
        {"flag byte, v3", {3, "C8 00 01", "", "", "00 00 00 00"}, "[]"},
        {"flag byte, v2", {2, "C8 00 01", "", "", "00 00 00 00"}, "KV3 node type 72 is not known"},
        {"string -1", {2, "06", "", "", "FF FF FF FF"}, "\"\""},
        {"array count -5", {2, "08", "", "", "FB FF FF FF"}, "[]"},
        {"type 10, count 0, takes its type", {2, "08 0A 01 10", "", "", "02 00 00 00 00 00 00 00"}, "[[], 1]"},
        {"type 24, count 0, takes its type", {2, "08 18 01 10", "00", "", "02 00 00 00"}, "[[], 1]"},
        {"v3 has no 2-byte section", {3, "14", "", "", ""}, "truncated: 2 bytes wanted at 0 of 0"},
        {"v4 2-byte values", {4, "08 14 15", "", "FF FF FF FF", "02 00 00 00"}, "[-1, 65535u]"},
        {"type 25 in v4, nulls", {4, "19 01", "03", "", ""}, "[null, null, null]"},
        {"type 25 in v4, values", {4, "19 17", "01 05", "", ""}, "truncated: 1 bytes wanted at 0 of 0"},
        {"scalars",
         {2, "08 02 03 04 05 0B 0C 0D 0E 0F 10 11 12 13 17", "01 FE", "",
          "0E 00 00 00 FE FF FF FF FE FF FF FF 00 00 C0 3F",
          "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00 00 00 00 00 F8 7F"},
         "[true, -1, 18446744073709551615u, nan, -2, 4294967294u, true, false, 0, 1, 0.0, 1.0, 1.5, -2]"},
        {"blob in the 1-byte section", {2, "07", "AA BB", "", "02 00 00 00"}, "blob(2)"},
        {"blob of negative length", {2, "07", "AA BB", "", "FF FF FF FF"},
         "truncated: 18446744073709551615 bytes wanted at 0 of 2"},
        {"blob from the list", {2, "08 07 07", "", "", "02 00 00 00", "", {}, {3, 0}, "01 02 03"},
         "[blob(3), blob(0)]"},
        {"more blobs than sizes", {2, "08 07 07", "", "", "02 00 00 00", "", {}, {1}, "01"}, "blob 1 of 1"},
        {"plain blob data past the input is none", {2, "08 07 07", "", "", "02 00 00 00", "", {}, {0, 2}, "01", 2},
         "truncated: 2 bytes wanted at 0 of 0"},
        {"member name -1", {2, "09 10", "", "", "01 00 00 00 FF FF FF FF"}, "{\"\": 1}"},
        {"member name past the table", {2, "09 10", "", "", "01 00 00 00 01 00 00 00", "", {"a"}},
         "string 1 of 1"},
        {"duplicate members kept", {2, "09 10 0F", "", "", "02 00 00 00 00 00 00 00 00 00 00 00", "", {"k"}},
         "{\"k\": 1, \"k\": 0}"},
    };
    for (const auto& c : cases) {
        auto r = parse_kv3(build(c.raw));
        std::string got;
        if (!r) {
            got = r.error().to_string();
        } else {
            // A small printer for the cases above.
            const auto print = [](const auto& self, const Kv3Tree& v) -> std::string {
                switch (v.kind()) {
                case Kv3Tree::Kind::Null: return "null";
                case Kv3Tree::Kind::Bool: return *v.get_if<bool>() ? "true" : "false";
                case Kv3Tree::Kind::Int: return std::to_string(*v.get_if<std::int64_t>());
                case Kv3Tree::Kind::UInt: return std::to_string(*v.get_if<std::uint64_t>()) + "u";
                case Kv3Tree::Kind::Double: {
                    const double d = *v.get_if<double>();
                    return std::isnan(d) ? "nan" : fmt::format("{:.1f}", d);
                }
                case Kv3Tree::Kind::String: return "\"" + *v.get_if<std::string>() + "\"";
                case Kv3Tree::Kind::Blob: return fmt::format("blob({})", v.get_if<Kv3TreeBlob>()->size());
                case Kv3Tree::Kind::Array: {
                    std::string s = "[";
                    for (const auto& e : *v.get_if<Kv3TreeArray>()) s += (s.size() > 1 ? ", " : "") + self(self, e);
                    return s + "]";
                }
                case Kv3Tree::Kind::Object: {
                    std::string s = "{";
                    for (const auto& m : *v.get_if<Kv3TreeObject>())
                        s += (s.size() > 1 ? ", \"" : "\"") + m.name + "\": " + self(self, m.value);
                    return s + "}";
                }
                }
                return "?";
            };
            got = print(print, kv3_to_tree(r->root()));
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(Kv3Parse, TrailerCheckedWithoutBlobs) {
    // The blob count is 0 and the trailer is still compared.
    auto b = v2_a_is_1();
    patch(b, 84, "00 00 00 00");
    EXPECT_EQ(error_of(b), "KV3 v2 trailer is 0x0");
}

TEST(Kv3Accessors, LookupsAndNumbers) {
    const test::Kv3Held v(obj({
        {"list", std::int64_t{3}},
        {"list", arr({std::int64_t{1}})},
        {"nums", arr({true, std::int64_t{-2}, arr({std::uint64_t{7}, std::string("x"), 2.5}), Kv3Null{}})},
        {"m11", arr({0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0})},
        {"m16", arr({0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0})},
        {"big", std::uint64_t{18446744073709551615u}},
    }));
    // The first member named "list" is not an array: empty, the later one is not looked at.
    EXPECT_TRUE(kv3_get_array(v, "list").empty());
    EXPECT_EQ(kv3_get_array(v, "nums").size(), 4u);
    EXPECT_TRUE(kv3_get_array(test::held(Kv3Tree(arr({}))), "nums").empty());
    EXPECT_EQ(kv3_floats(*v->find("nums")), (std::vector<float>{1.0f, -2.0f, 7.0f, 2.5f}));
    EXPECT_EQ(kv3_floats(test::held(Kv3Tree(std::int64_t{5}))), (std::vector<float>{5.0f}));
    EXPECT_TRUE(kv3_floats(test::held(Kv3Tree(std::string("5")))).empty());
    EXPECT_EQ(kv3_as_f32(test::held(Kv3Tree(true))), 1.0f);
    EXPECT_EQ(kv3_as_f32(test::held(Kv3Tree(std::string("1")))), std::nullopt);
    EXPECT_EQ(kv3_as_f32(*v->find("big")), 18446744073709551616.0f);
    EXPECT_EQ(kv3_as_f32(test::held(Kv3Tree(std::int64_t{16777217}))), 16777216.0f);
    EXPECT_EQ(kv3_get_f32x12(v, "m11"), std::nullopt);
    const auto m16 = kv3_get_f32x12(v, "m16");
    ASSERT_TRUE(m16);
    EXPECT_EQ((*m16)[0], 0.0f);
    EXPECT_EQ((*m16)[11], 11.0f);
    EXPECT_EQ(kv3_get_f32x12(v, "none"), std::nullopt);
    EXPECT_EQ(kv3_get_f32x12(*v->find("m16"), "m16"), std::nullopt);
}

TEST(Kv3Accessors, FindMaterialDepthFirst) {
    const test::Kv3Held v(obj({
        {"m_hMaterial", std::string("")},  // empty: passed over
        {"m_hMaterial", std::int64_t{3}},
        {"nodes", arr({std::int64_t{1}, obj({{"inner", obj({{"m_hMaterial", std::string("a\\b\\c.vmat")}})}})})},
        {"m_hMaterial", std::string("later.vmat")},
    }));
    EXPECT_EQ(kv3_find_material_in_value(v), "a/b/c.vmat");
    EXPECT_EQ(kv3_find_material("m_hMaterial", test::held(Kv3Tree(std::string("x\\y")))), "x/y");
    EXPECT_EQ(kv3_find_material("other", test::held(Kv3Tree(std::string("x")))), std::nullopt);
    EXPECT_EQ(kv3_find_material_in_value(test::held(Kv3Tree(std::string("m_hMaterial")))), std::nullopt);
    EXPECT_EQ(kv3_find_material_in_value(test::held(arr({obj({}), obj({{"m_hMaterial", std::string("z")}})}))), "z");
}

}  // namespace
}  // namespace zemt::bake::source2
