// The VBSP header, lump directory, LZMA lumps, the bounded cursor and the
// record-list reader: headers laid out byte by byte, every fault of the
// directory and of LZMA lumps with its message, round trips through liblzma.

#include <gtest/gtest.h>

#include <limits>

#include "zemt-bake/source/bsp.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using vbsptest::Bytes;

Bytes text(std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}
std::string str(std::span<const std::byte> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// The header by hand: magic, version, one directory entry, the revision.
Bytes header(std::uint32_t version, std::uint32_t revision = 0) {
    Bytes h(1036, std::byte{0});
    const std::uint8_t magic[] = {0x56, 0x42, 0x53, 0x50};  // "VBSP"
    for (int i = 0; i < 4; ++i) h[i] = std::byte(magic[i]);
    vbsptest::put32_at(h, 4, version);
    vbsptest::put32_at(h, 1032, revision);
    return h;
}
void entry(Bytes& file, int index, std::int32_t offset, std::int32_t length, std::int32_t version = 0) {
    const std::size_t at = 8 + 16 * static_cast<std::size_t>(index);
    vbsptest::put32_at(file, at, static_cast<std::uint32_t>(offset));
    vbsptest::put32_at(file, at + 4, static_cast<std::uint32_t>(length));
    vbsptest::put32_at(file, at + 8, static_cast<std::uint32_t>(version));
}

std::string lump_text(std::span<const std::byte> file, int index) {
    auto lump = src::read_vbsp_lump(file, index);
    return lump ? str(lump->view()) : "error: " + lump.error().to_string();
}

TEST(VbspFile, Header) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string want;  // "v<version> r<revision>" or the error
    };
    Bytes zip = header(20);
    const std::uint8_t pk[] = {80, 75, 3, 4};
    for (int i = 0; i < 4; ++i) zip[i] = std::byte(pk[i]);
    Bytes short_file = header(20);
    short_file.resize(1035);
    const std::vector<Case> cases = {
        {"1035 bytes", short_file, "too short to be a VBSP file"},
        {"empty", {}, "too short to be a VBSP file"},
        {"zip magic", zip, "not a VBSP file (magic [80, 75, 3, 4])"},
        {"version 18", header(18), "VBSP version 18, only 19..=21 is supported"},
        {"version 22", header(22), "VBSP version 22, only 19..=21 is supported"},
        {"version -1", header(0xFFFFFFFF), "VBSP version -1, only 19..=21 is supported"},
        {"version 19", header(19, 7), "v19 r7"},
        {"version 20", header(20, 0x01020304), "v20 r16909060"},
        {"version 21", header(21, 0xFFFFFFFF), "v21 r-1"},
    };
    for (const auto& c : cases) {
        auto h = src::read_vbsp_header(c.bytes);
        const std::string got =
            h ? fmt::format("v{} r{}", h->version, h->map_revision) : h.error().to_string();
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(VbspFile, LumpDirectory) {
    Bytes file = header(20);
    const std::size_t data = file.size();
    for (char c : std::string_view("0123456789")) file.push_back(std::byte(c));  // 1036..1045
    entry(file, 0, 1036, 4);
    entry(file, 1, 1040, 6, 3);       // ends exactly at the end
    entry(file, 2, 1040, 7);          // one byte past
    entry(file, 3, -1, 2);
    entry(file, 4, 1036, -5);
    entry(file, 5, 0x7FFFFFFF, 0x7FFFFFFF);
    entry(file, 63, 1045, 0);
    ASSERT_EQ(data, 1036u);
    EXPECT_EQ(lump_text(file, 0), "0123");
    EXPECT_EQ(lump_text(file, 1), "456789");
    auto one = src::read_vbsp_lump(file, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->offset, 1040);
    EXPECT_EQ(one->length, 6);
    EXPECT_EQ(one->version, 3);
    EXPECT_FALSE(one->bytes.owned);  // borrowed from the file
    EXPECT_EQ(lump_text(file, 2), "error: lump 2: 1040+7 runs past the 1046 byte file");
    EXPECT_EQ(lump_text(file, 3), "error: lump 3: negative offset/length");
    EXPECT_EQ(lump_text(file, 4), "error: lump 4: negative offset/length");
    EXPECT_EQ(lump_text(file, 5), "error: lump 5: 2147483647+2147483647 runs past the 1046 byte file");
    EXPECT_EQ(lump_text(file, 63), "");
    EXPECT_EQ(lump_text(file, 62), "");  // all-zero entry: empty
    auto raw = src::read_lump_raw(file, 1);
    ASSERT_TRUE(raw);
    EXPECT_EQ(str(*raw), "456789");
}

TEST(VbspFile, LzmaLumps) {
    Bytes body;
    for (int i = 0; i < 5000; ++i) body.push_back(std::byte("brushes and faces "[i % 18]));
    const Bytes packed = vbsptest::lzma_lump(body);
    Bytes with_tail = packed;  // bytes after the stream are ignored
    for (int i = 0; i < 9; ++i) with_tail.push_back(std::byte{0xEE});
    const Bytes early_end = vbsptest::lzma_lump(body, 10);  // the end marker comes 10 bytes early

    Bytes truncated16 = text("LZMA");
    truncated16.resize(16, std::byte{0});
    Bytes runs_past = text("LZMA");
    runs_past.resize(100, std::byte{0});
    vbsptest::put32_at(runs_past, 4, 1000);
    vbsptest::put32_at(runs_past, 8, 84);  // 17 + 84 = 101 > 100
    Bytes fits = runs_past;
    vbsptest::put32_at(fits, 8, 83);  // fits, but the stream is no LZMA data
    for (std::size_t i = 17; i < fits.size(); ++i) fits[i] = std::byte{0xFF};
    Bytes huge = packed;
    vbsptest::put32_at(huge, 4, 0xFFFFFFFF);

    struct Case {
        const char* what;
        Bytes lump;
        std::string want;  // the lump's text, or "error: " and the whole chain
    };
    const std::string under = "error: lump 7: decompressing: lzma lump: ";
    const std::vector<Case> cases = {
        {"plain", text("plain bytes"), "plain bytes"},
        {"three bytes LZM", text("LZM"), "LZM"},
        {"LZMA alone", text("LZMA"), under + "4 byte header is truncated"},
        {"16 byte header", truncated16, under + "16 byte header is truncated"},
        {"stream past the lump", runs_past, "error: lump 7: decompressing: lzma lump: 84 byte stream runs past the 100 byte lump"},
        {"compressed", packed, str(body)},
        {"compressed with a tail", with_tail, str(body)},
        {"unpacked size past the cap", huge,
         under + "lzma: 4294967295 unpacked bytes, over the 1073741824 bytes a lump may have"},
    };
    for (const auto& c : cases) {
        Bytes file = vbsptest::vbsp_file({{7, {c.lump}}});
        EXPECT_EQ(lump_text(file, 7), c.want) << c.what;
    }
    // A stream the decoder refuses, and one whose end marker comes 10 bytes
    // before the size the header gives: "lzma: " and the decoder's words under "lzma lump".
    for (const Bytes* lump : std::initializer_list<const Bytes*>{&fits, &early_end}) {
        Bytes file = vbsptest::vbsp_file({{7, {*lump}}});
        auto bad = src::read_vbsp_lump(file, 7);
        ASSERT_FALSE(bad);
        ASSERT_EQ(bad.error().chain(), (std::vector<std::string>{"lump 7: decompressing", "lzma lump"}));
        EXPECT_TRUE(bad.error().message().starts_with("lzma: ")) << bad.error().message();
    }
    // decode_lzma_lump alone: plain bytes come back borrowed, decoded ones owned.
    auto plain = src::decode_lzma_lump(text("abc"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->owned);
    auto decoded = src::decode_lzma_lump(packed);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->owned);
    EXPECT_EQ(*decoded->owned, body);
}

TEST(VbspFile, Cursor) {
    // 1, then 0x0302, then -2 as i32, then 1.5f, then an Rgbe (255, 128, 0, -8).
    Bytes b;
    b.push_back(std::byte{1});
    vbsptest::put16(b, 0x0302);
    vbsptest::put32(b, 0xFFFFFFFE);
    vbsptest::putf(b, 1.5f);
    for (unsigned v : {255u, 128u, 0u, 0xF8u}) b.push_back(std::byte(v));
    src::LumpCursor c(b);
    EXPECT_EQ(c.u8().value(), 1);
    EXPECT_EQ(c.u16().value(), 0x0302);
    EXPECT_EQ(c.i32().value(), -2);
    EXPECT_EQ(c.f32().value(), 1.5f);
    EXPECT_EQ(c.rgbe().value(), (src::Rgbe{255, 128, 0, -8}));
    EXPECT_EQ(c.position(), 15u);
    // Every read at the end fails, naming where it would have started, and moves nothing.
    std::vector<std::string> errors;
    errors.push_back(c.u8().error().to_string());
    errors.push_back(c.vec3().error().to_string());
    errors.push_back(c.skip(1).error().to_string());
    EXPECT_EQ(errors, (std::vector<std::string>(3, "ran out at byte 15 of 15")));
    EXPECT_EQ(c.position(), 15u);
    src::LumpCursor part(std::span<const std::byte>(b).first(7));
    ASSERT_TRUE(part.skip(3));
    EXPECT_EQ(part.i32_pair().error().to_string(), "ran out at byte 3 of 7");
    EXPECT_EQ(part.i16_triple().error().to_string(), "ran out at byte 3 of 7");
    EXPECT_EQ(part.i32().value(), -2);

    // Fixed names: up to the first zero within 128 bytes, invalid UTF-8 replaced, always 128 on.
    Bytes names(128 * 2 + 5, std::byte{'z'});
    const char first[] = "tools/toolsnodraw\0junk";
    std::memcpy(names.data(), first, sizeof first - 1);
    names[128] = std::byte{0xFF};
    names[129] = std::byte{'x'};
    src::LumpCursor n(names);
    EXPECT_EQ(n.fixed_name().value(), "tools/toolsnodraw");
    EXPECT_EQ(n.position(), 128u);
    EXPECT_EQ(n.fixed_name().value(), "\xEF\xBF\xBDx" + std::string(126, 'z'));  // no zero: all 128
    EXPECT_EQ(n.fixed_name().error().to_string(), "ran out at byte 256 of 261");
    EXPECT_EQ(n.position(), 256u);
}

TEST(VbspFile, RecordLists) {
    Bytes planes;
    for (int i = 0; i < 3; ++i) {
        vbsptest::putf(planes, float(i));
        vbsptest::putf(planes, 0);
        vbsptest::putf(planes, 1);
        vbsptest::putf(planes, float(i * 10));
        vbsptest::put32(planes, static_cast<std::uint32_t>(i));
    }
    Bytes thirty(30, std::byte{0});
    const Bytes file = vbsptest::vbsp_file({{1, {planes}}, {2, {thirty}}, {3, {{}}}});
    auto parse_plane = [](src::LumpCursor& c) -> platform::Result<std::pair<float, std::int32_t>> {
        ZEMT_TRY(auto normal, c.vec3());
        ZEMT_TRY(float dist, c.f32());
        ZEMT_TRY(std::int32_t type, c.i32());
        return std::pair{normal[0] + dist, type};
    };
    auto list = src::read_lump_records<std::pair<float, std::int32_t>>(file, 1, 20, parse_plane);
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(*list, (std::vector<std::pair<float, std::int32_t>>{{0.f, 0}, {11.f, 1}, {22.f, 2}}));

    auto uneven = src::read_lump_records<std::pair<float, std::int32_t>>(file, 2, 20, parse_plane);
    ASSERT_FALSE(uneven);
    EXPECT_EQ(uneven.error().to_string(), "lump 2: 30 bytes is not a multiple of 20");
    // A parser that reads past its record names the record over the cursor's error.
    auto overreach = src::read_lump_records<int>(file, 1, 10, [](src::LumpCursor& c) -> platform::Result<int> {
        ZEMT_TRY_VOID(c.skip(8));
        ZEMT_TRY(std::int32_t v, c.i32());
        return v;
    });
    ASSERT_FALSE(overreach);
    EXPECT_EQ(overreach.error().to_string(), "lump 1: record 0: ran out at byte 8 of 10");
    auto none = src::read_lump_records<int>(file, 3, 4, [](src::LumpCursor& c) { return c.i32(); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Compressed, the same list.
    const Bytes packed = vbsptest::vbsp_file({{1, {planes}}}, 20, 0, true);
    auto again = src::read_lump_records<std::pair<float, std::int32_t>>(packed, 1, 20, parse_plane);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *list);
}

}  // namespace
