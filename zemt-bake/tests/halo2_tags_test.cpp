// Reading inside Halo 2 tag data: fields, tag references, tag blocks and
// their bounds, geometry blocks and their resources, section parts, vertex
// streams, strips to triangles, and the 32-bit values of a block's elements.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::error_of;
using halo2test::Record;


// A cache of the builder's body, read back.
h2::Halo2Cache cache_of(const halo2test::CacheBuilder& b) {
    auto c = h2::read_tag_index("t.map", halo2test::whole_cache(b.body()).file);
    if (!c) throw std::runtime_error(c.error().to_string());
    return std::move(*c);
}

h2::TagView view_of(const h2::Halo2Cache& c, std::uint32_t address) { return {&c, *h2::translate_address(c, address)}; }

TEST(Halo2Tags, FieldsAndReferences) {
    halo2test::CacheBuilder b;
    Record r(28);
    r.u32(0, 0xCAFEF00D).i16(4, -2).vec3(8, 1.5f, -2.0f, 0.25f).ref(20, "shad", 7);
    const std::uint32_t at = b.place(r.bytes);
    const h2::Halo2Cache c = cache_of(b);
    const h2::TagView v = view_of(c, at);
    EXPECT_EQ(h2::read_u32_field(v, 0), 0xCAFEF00Du);
    EXPECT_EQ(h2::read_i16_field(v, 4), -2);
    EXPECT_EQ(h2::read_vec3_field(v, 8), (std::array<float, 3>{1.5f, -2.0f, 0.25f}));
    EXPECT_EQ(h2::read_index16(v, 20), 7);
    EXPECT_EQ(h2::read_block_index16(v, 24), 7);
    EXPECT_EQ(h2::read_block_index16(v, 4), std::nullopt);  // -2
    // Past the end of the cache: the truncation message, or none for indices.
    const std::uint64_t length = c.bytes.size();
    const h2::TagView end{&c, length - 2};
    EXPECT_EQ(error_of(h2::read_u32_field(end, 0)), fmt::format("truncated: 4 bytes wanted at {} of {}", length - 2, length));
    EXPECT_EQ(error_of(h2::read_vec3_field(end, 0)), fmt::format("truncated: 12 bytes wanted at {} of {}", length - 2, length));
    EXPECT_EQ(error_of(h2::read_i16_field(end, 2)), fmt::format("truncated: 2 bytes wanted at {} of {}", length, length));
    EXPECT_TRUE(h2::read_i16_field(end, 0));
    EXPECT_EQ(h2::read_index16(end, 0), std::nullopt);
    EXPECT_EQ(h2::read_index16(h2::TagView{&c, ~std::uint64_t{0}}, 8), std::nullopt);  // the offset saturates
    EXPECT_EQ(error_of(h2::read_u32_field(h2::TagView{&c, ~std::uint64_t{0}}, 8)),
              fmt::format("truncated: 4 bytes wanted at 18446744073709551615 of {}", length));
}

TEST(Halo2Tags, ReferenceOfMinusOneIsNone) {
    halo2test::CacheBuilder b;
    const std::uint32_t at = b.place(Record(8).u32(0, halo2test::group("bitm")).u32(4, 0xFFFFFFFF).bytes);
    const h2::Halo2Cache c = cache_of(b);
    EXPECT_EQ(h2::read_index16(view_of(c, at), 0), std::nullopt);
}

TEST(Halo2Tags, BlockBounds) {
    halo2test::CacheBuilder b;
    const std::uint32_t owner = b.place(Record(32).bytes);
    const h2::Halo2Cache base = cache_of(b);
    const std::size_t length = base.bytes.size();
    // Blocks at fields 0, 8, 16 and 24 of a record at `owner`, rewritten in the cache's bytes.
    h2::Halo2Cache c = cache_of(b);
    const std::uint64_t o = *h2::translate_address(c, owner);
    const auto set = [&](std::size_t field, std::uint32_t count, std::uint32_t address) {
        halo2test::put_u32(c.bytes, o + field, count);
        halo2test::put_u32(c.bytes, o + field + 4, address);
    };
    const std::uint32_t end = b.address_of(length);
    set(0, 0, 0xFFFFFFFF);
    set(8, 3, end - 48);
    set(16, 3, end - 47);
    set(24, 1, 0x0FFFFFFF);  // translates to -1
    const h2::TagView v{&c, o};
    auto empty = h2::read_block(v, 0, 16);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->offset, 0u);
    auto fits = h2::read_block(v, 8, 16);
    ASSERT_TRUE(fits) << fits.error().to_string();
    EXPECT_EQ(fits->count, 3u);
    EXPECT_EQ(fits->offset, length - 48);
    EXPECT_EQ(fits->element(2).offset, length - 16);
    EXPECT_EQ(error_of(h2::read_block(v, 16, 16)),
              fmt::format("a block of 3 x 16 bytes at {:#x} runs past the cache", end - 47));
    EXPECT_EQ(error_of(h2::read_block(v, 24, 4)), "pointer 0xfffffff lands outside the cache");
    EXPECT_EQ(error_of(h2::read_block(h2::TagView{&c, length - 4}, 0, 4)),
              fmt::format("truncated: 4 bytes wanted at {} of {}", length, length));
    // A count times a size past 2^64 saturates and fails the bound.
    set(24, 0xFFFFFFFF, end - 16);
    EXPECT_EQ(error_of(h2::read_block(v, 24, std::uint64_t{1} << 40)),
              fmt::format("a block of 4294967295 x 1099511627776 bytes at {:#x} runs past the cache", end - 16));
}

// An owner record of 20 bytes: geometry block offset at 0, size at 4,
// header size at 8, the resource block at 12.
constexpr h2::GeometryFields kFields{0, 4, 8, 12};

// The geometry block spelled out: a 16-byte header, then at data offset 0
// the parts resource (4 bytes, "crsr", two 10-byte parts), at 28 the stream
// headers (two of 32 bytes), at 100 stream 1's vertex buffer (3 vertices
// of 4 bytes), and the four resource entries.
struct SpelledGeometry {
    h2::Halo2Cache cache;
    h2::TagView owner;
    std::uint32_t block_offset = 0;
};

SpelledGeometry spelled_geometry(std::uint32_t parts_secondary = 10, Bytes marker = {0x63, 0x72, 0x73, 0x72}) {
    Bytes data(16, 0xAB);
    const auto put = [&](std::size_t at, Bytes bytes) { halo2test::put_bytes(data, 16 + at, bytes); };
    put(0, {0x00, 0x00, 0x00, 0x00});
    put(4, marker);
    put(8, {0x02, 0x00, 0x07, 0x00, 0x03, 0x00, 0x04, 0x00, 0x06, 0x00});  // type 2, carried 7, material 3, first 4, count 6
    put(18, {0x00, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0x10, 0x00, 0x03, 0x00});  // material 0xFFFF, first 16, count 3
    put(28, {0x00, 0x00, 0x00, 0x00, 0x63, 0x72, 0x73, 0x72});
    put(36, {0x11, 0x0C});  // stream 0: kind 0x11, stride 12 (no buffer: left out)
    put(68, {0x30, 0x04});  // stream 1: kind 48, stride 4
    put(100, {0x00, 0x00, 0x00, 0x00, 0x63, 0x72, 0x73, 0x72});
    put(108, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C});
    halo2test::CacheBuilder b;
    SpelledGeometry g;
    g.block_offset = static_cast<std::uint32_t>(b.offset_of(b.place(data)));
    const std::uint32_t entries = b.place(Bytes{
        // type 0, primary 0, secondary (the part size), 20 bytes at 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(parts_secondary), 0x00, 0x14, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        // type 0, primary 1, secondary 32: the stream headers, 64 bytes at 28
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x40, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00,
        // type 2, secondary 1: stream 1's 12 bytes at 100
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
        // type 2, secondary 1 again: not the first, never read
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const std::uint32_t owner = b.place(Record(20)
                                            .u32(0, g.block_offset)
                                            .u32(4, static_cast<std::uint32_t>(data.size()))
                                            .u32(8, 16)
                                            .block(12, 4, entries)
                                            .bytes);
    g.cache = cache_of(b);
    g.owner = view_of(g.cache, owner);
    return g;
}

TEST(Halo2Tags, GeometryBlockPartsAndStreams) {
    SpelledGeometry g = spelled_geometry();
    g.owner.cache = &g.cache;
    auto block = h2::read_geometry_block(g.owner, 3, 1, kFields);
    ASSERT_TRUE(block) << block.error().to_string();
    EXPECT_EQ(block->vertex_count, 3u);
    EXPECT_EQ(block->triangle_count, 1u);
    EXPECT_EQ(block->data.size(), 120u);
    EXPECT_EQ(block->data.data(), g.cache.bytes.data() + g.block_offset + 16);
    ASSERT_EQ(block->resources.size(), 4u);
    EXPECT_EQ(block->resources[1], (h2::GeometryResource{64, 28, 1, 32, 0}));
    EXPECT_EQ(block->resources[2], (h2::GeometryResource{12, 100, 0, 1, 2}));

    auto parts = h2::read_section_parts(*block);
    ASSERT_TRUE(parts) << parts.error().to_string();
    EXPECT_EQ(*parts, (std::vector<h2::SectionPart>{{4, 6, 2, 7, 3}, {16, 3, 0, 9, 0xFFFF}}));

    auto streams = h2::read_vertex_streams(*block);
    ASSERT_TRUE(streams) << streams.error().to_string();
    ASSERT_EQ(streams->size(), 1u);
    EXPECT_EQ((*streams)[0].kind, 48u);
    EXPECT_EQ((*streams)[0].stride, 4u);
    EXPECT_EQ(Bytes((*streams)[0].bytes.begin(), (*streams)[0].bytes.end()),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}));

    // Four vertices of 4 bytes need 16: stream 1 holds 12.
    auto more = h2::read_geometry_block(g.owner, 4, 1, kFields);
    ASSERT_TRUE(more);
    EXPECT_EQ(error_of(h2::read_vertex_streams(*more)), "stream 1 holds 12 bytes, 4 vertices of 4 need 16");
}

TEST(Halo2Tags, GeometryBlockFailures) {
    SpelledGeometry g = spelled_geometry();
    g.owner.cache = &g.cache;
    const std::uint64_t o = g.owner.offset;
    const auto with = [&](std::size_t field, std::uint32_t v) {
        h2::Halo2Cache c = g.cache;
        halo2test::put_u32(c.bytes, o + field, v);
        return c;
    };
    const auto read = [&](const h2::Halo2Cache& c) { return h2::read_geometry_block({&c, o}, 3, 1, kFields); };
    // No block: offset 0xFFFFFFFF, whatever the size; or size 0. The
    // resource entries are not read (their block is made unreadable too).
    for (auto [field, v] : {std::pair<std::size_t, std::uint32_t>{0, 0xFFFFFFFF}, {4, 0}}) {
        h2::Halo2Cache c = with(field, v);
        halo2test::put_u32(c.bytes, o + 16, 0x0FFFFFFF);
        auto none = read(c);
        ASSERT_TRUE(none) << none.error().to_string();
        EXPECT_TRUE(none->resources.empty());
        EXPECT_TRUE(none->data.empty());
        EXPECT_EQ(none->vertex_count, 3u);
    }
    // A block as large as its header: no data, accepted.
    const h2::Halo2Cache header_only = with(4, 16);
    auto empty = read(header_only);
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(empty->resources.size(), 4u);
    EXPECT_EQ(error_of(read(with(4, 8))), "a geometry block of 8 bytes cannot hold a 16 byte header");
    const auto past = static_cast<std::uint32_t>(g.cache.bytes.size() - 100);
    EXPECT_EQ(error_of(read(with(0, past))), fmt::format("a geometry block at {:#x} runs past the cache", past));
    EXPECT_EQ(error_of(read(with(16, 0x0FFFFFFF))), "pointer 0xfffffff lands outside the cache");

    // "rsrc" in reading order is not the marker.
    SpelledGeometry unmarked = spelled_geometry(10, {0x72, 0x73, 0x72, 0x63});
    unmarked.owner.cache = &unmarked.cache;
    auto b = h2::read_geometry_block(unmarked.owner, 3, 1, kFields);
    ASSERT_TRUE(b);
    EXPECT_EQ(error_of(h2::read_section_parts(*b)), "no `rsrc` marker before a resource at 0");
    EXPECT_EQ(error_of(h2::resource_bytes(*b, {200, 28, 0, 0, 0})), "a resource of 200 bytes runs past its block");
    EXPECT_EQ(error_of(h2::resource_bytes(*b, {0, 116, 0, 0, 0})), "no `rsrc` marker before a resource at 116");
    EXPECT_EQ(error_of(h2::resource_bytes(*b, {0, 0xFFFFFFFF, 0, 0, 0})), "no `rsrc` marker before a resource at 4294967295");
    auto fits = h2::resource_bytes(*b, {84, 28, 0, 0, 0});  // to the block's last byte
    ASSERT_TRUE(fits) << fits.error().to_string();
    EXPECT_EQ(fits->size(), 84u);

    // Parts of one byte each (secondary locator 0) cannot hold a part.
    SpelledGeometry bytewise = spelled_geometry(0);
    bytewise.owner.cache = &bytewise.cache;
    auto p = h2::read_geometry_block(bytewise.owner, 3, 1, kFields);
    ASSERT_TRUE(p);
    EXPECT_EQ(error_of(h2::read_section_parts(*p)), "truncated: 2 bytes wanted at 0 of 1");
    // Parts of 6 bytes: the first value that does not fit is at 6.
    SpelledGeometry six = spelled_geometry(6);
    six.owner.cache = &six.cache;
    auto s = h2::read_geometry_block(six.owner, 3, 1, kFields);
    ASSERT_TRUE(s);
    EXPECT_EQ(error_of(h2::read_section_parts(*s)), "truncated: 2 bytes wanted at 6 of 6");
}

TEST(Halo2Tags, StreamsAndPartsOfTheWriter) {
    halo2test::CacheBuilder b;
    Bytes headers(96, 0);
    headers[0] = 1, headers[1] = 0;    // stream 0: stride 0
    headers[32] = 2, headers[33] = 8;  // stream 1: stride 8
    headers[64] = 3, headers[65] = 4;  // stream 2: stride 4, no buffer
    const auto g = b.place_geometry({{0, 1, 32, headers}, {2, 0, 0, Bytes(8, 1)}, {2, 0, 1, Bytes(16, 2)}});
    const std::uint32_t owner = b.place(Record(20).geometry(0, 12, g).bytes);
    const h2::Halo2Cache c = cache_of(b);
    auto block = h2::read_geometry_block(view_of(c, owner), 2, 0, kFields);
    ASSERT_TRUE(block) << block.error().to_string();
    // A stride of 0 fails even when its buffer has bytes.
    EXPECT_EQ(error_of(h2::read_vertex_streams(*block)), "stream 0 holds 8 bytes, 2 vertices of 0 need 0");
    // No type-0 resource with primary locator 0: no parts.
    EXPECT_EQ(h2::read_section_parts(*block)->size(), 0u);
}

TEST(Halo2Tags, StripsAndListsToTriangles) {
    using T = std::vector<h2::Triangle>;
    const std::vector<std::uint16_t> strip = {0, 1, 2, 2, 3, 4};
    EXPECT_EQ(h2::strip_to_triangles(strip, 0, 6, false), (T{{0, 1, 2}, {2, 4, 3}}));
    const std::vector<std::uint16_t> list = {0, 1, 2, 3, 3, 4, 5};
    EXPECT_EQ(h2::strip_to_triangles(list, 0, 7, true), (T{{0, 1, 2}}));
    const std::vector<std::uint16_t> quad = {9, 0, 1, 2, 3};
    EXPECT_EQ(h2::strip_to_triangles(quad, 1, 4, false), (T{{0, 1, 2}, {1, 3, 2}}));
    EXPECT_EQ(h2::strip_to_triangles(quad, 1, 100, false), (T{{0, 1, 2}, {1, 3, 2}}));  // clipped to the list
    EXPECT_EQ(h2::strip_to_triangles(quad, 5, 3, false), T{});
    EXPECT_EQ(h2::strip_to_triangles(quad, 3, 2, true), T{});
    EXPECT_EQ(h2::strip_to_triangles(quad, ~std::uint64_t{0}, ~std::uint64_t{0}, false), T{});
}

TEST(Halo2Tags, BlockU32sAndIndexLists) {
    const Bytes data = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00};
    // Elements of stride 4 from base 1: elements 1 and 2 read 2 and 3,
    // element 3's bytes run past the data.
    EXPECT_EQ(h2::halo2_block_u32s(data, 4, 1, 0, 3), (std::vector<std::uint32_t>{2, 3, 0xFF000000}));
    EXPECT_EQ(h2::halo2_block_u32s(data, 2, 0, 4, 6), (std::vector<std::uint32_t>{3, 0x00040000}));
    EXPECT_EQ(h2::halo2_block_u32s(data, 4, 0, 2, 2), std::vector<std::uint32_t>{});
    EXPECT_EQ(h2::halo2_index_list(0), std::vector<std::uint32_t>{});
    EXPECT_EQ(h2::halo2_index_list(3), (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
