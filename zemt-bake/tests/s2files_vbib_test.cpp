// The binary vertex and index buffers of VBIB blocks: descriptor tables laid
// out byte by byte, the compression flags, and the capped decoders.

#include <gtest/gtest.h>

#include <zstd.h>

#include <optional>

#include "zemt-bake/source2/mesh.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_meshopt_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::hex_bytes;

std::vector<std::byte> zstd_of(const std::vector<std::byte>& in) {
    std::vector<std::byte> z(ZSTD_compressBound(in.size()));
    z.resize(ZSTD_compress(z.data(), z.size(), in.data(), in.size(), 3));
    return z;
}

// One descriptor at 0 whose data follows at 24 (data offset 24 - 16 = 8).
std::vector<std::byte> one_buffer(std::uint32_t count, std::uint32_t word, const std::vector<std::byte>& data,
                                  std::optional<std::int32_t> size = std::nullopt) {
    std::vector<std::byte> b(24);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::byte(v >> (8 * i));
    };
    put(0, count);
    put(4, word);
    put(8, 16);  // the layout at 8 + 16 = 24: none, the count is 0
    put(16, 8);  // the data at 16 + 8 = 24
    put(20, static_cast<std::uint32_t>(size ? *size : static_cast<std::int32_t>(data.size())));
    return test::cat(b, data);
}

std::vector<std::byte> ramp(std::size_t n) {
    std::vector<std::byte> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::byte(i * 3);
    return v;
}

TEST(Source2Vbib, HandLaidTableWithLayout) {
    // One vertex buffer: 2 vertices of 8 bytes, two layout records, the data.
    const auto block = test::laid(24 + 112 + 16, {
        {0, "02 00 00 00"},              // element count
        {4, "08 00 00 00"},              // element size 8, no flags
        {8, "10 00 00 00"},              // layout at 8 + 16 = 24
        {12, "02 00 00 00"},             // two records
        {16, "78 00 00 00"},             // data at 16 + 120 = 136
        {20, "10 00 00 00"},             // 16 bytes
        {24, "70 6F 73 69 74 69 6F 6E"},  // "position", lower case
        {56, "FF FF FF FF 06 00 00 00 00 00 00 00"},  // index -1, format 6, offset 0
        // 32 letters and no zero byte
        {80, "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 61 62 63 64 65 66"},
        {112, "02 00 00 00 22 00 00 00 04 00 00 00"},
        {136, "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
    });
    auto r = read_vbib_buffers(block, 0, 1, VbibKind::Vertex);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->size(), 1u);
    const MeshBuffer& b = (*r)[0];
    EXPECT_EQ(b.element_count, 2u);
    EXPECT_EQ(b.element_size, 8u);
    EXPECT_EQ(b.bytes, hex_bytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"));
    ASSERT_EQ(b.fields.size(), 2u);
    EXPECT_EQ(b.fields[0], (VertexField{"POSITION", "", 0, 0, 6}));
    EXPECT_EQ(b.fields[1], (VertexField{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", "", 2, 4, 34}));
    // The same table read as index buffers reads no layout.
    auto idx = read_vbib_buffers(block, 0, 1, VbibKind::Index);
    ASSERT_TRUE(idx);
    EXPECT_TRUE((*idx)[0].fields.empty());
    // A layout record cut short, and a table past the block.
    EXPECT_EQ(read_vbib_buffers(std::span(block).first(100), 0, 1, VbibKind::Vertex).error().to_string(),
              "truncated: 32 bytes wanted at 80 of 100");
    EXPECT_EQ(read_vbib_buffers(block, 140, 1, VbibKind::Vertex).error().to_string(),
              "truncated: 4 bytes wanted at 152 of 152");
}

TEST(Source2Vbib, CompressionFlags) {
    // Ten vertices of 12 bytes, each byte one more than the vertex before.
    std::vector<std::byte> verts(120);
    for (std::size_t i = 0; i < verts.size(); ++i) verts[i] = std::byte(i / 12 + (i % 12) * 5);
    const auto meshopt = test::encode_meshopt_vertices(verts, 12, {.version = 1});
    ASSERT_LT(meshopt.size(), 120u);
    // Frames followed by bytes the decoder does not read, so that more is
    // stored than the buffer holds.
    const auto zipped_long = test::cat(zstd_of(meshopt), std::vector<std::byte>(130));
    const auto zipped_plain = test::cat(zstd_of(verts), std::vector<std::byte>(130));
    const auto zipped_short = test::cat(zstd_of(ramp(100)), std::vector<std::byte>(130));
    const std::uint32_t zstd_hint = 1u << 27, zstd_only = 3u << 26;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < 300; ++i) indices.push_back(i / 3 + i % 3);
    const auto idx_stream = test::encode_meshopt_indices(indices);
    std::vector<std::byte> idx_bytes;
    for (const std::uint32_t i : indices)
        for (int k = 0; k < 4; ++k) idx_bytes.push_back(std::byte(i >> (8 * k)));

    const struct {
        const char* name;
        std::vector<std::byte> block;
        VbibKind kind;
        std::string want;  // "verts", "indices", "empty", or the error
        std::uint64_t size = 12;
    } cases[] = {
        {"120 stored bytes, no flags", one_buffer(10, 12, verts), VbibKind::Vertex, "verts"},
        {"stored below expected: meshopt", one_buffer(10, 12, meshopt), VbibKind::Vertex, "verts"},
        {"zstd with the hint: then meshopt, though above expected", one_buffer(10, 12 | zstd_hint, zipped_long),
         VbibKind::Vertex, "verts"},
        {"zstd without the hint: as it is", one_buffer(10, 12 | zstd_only, zipped_plain), VbibKind::Vertex, "verts"},
        {"zstd short of expected", one_buffer(10, 12 | zstd_only, zipped_short), VbibKind::Vertex,
         "buffer holds 100 bytes for 10 x 12"},
        {"plain short with the hint bits clear: meshopt fails", one_buffer(10, 12, ramp(100)), VbibKind::Vertex,
         "meshopt: not a vertex stream (0x0)"},
        {"meshopt indices of 16 bits become 32", one_buffer(300, 2, idx_stream), VbibKind::Index, "indices", 4},
        {"no data, no elements", one_buffer(0, 12, {}), VbibKind::Vertex, "empty", 12},
        {"no data, ten elements", one_buffer(10, 12, {}), VbibKind::Vertex, "meshopt: stream ended at 0"},
        {"negative size, ten indices", one_buffer(9, 2, ramp(40), -5), VbibKind::Index,
         "meshopt: index stream too short"},
        {"data one byte past the block", one_buffer(1, 1, {}, 1), VbibKind::Vertex,
         "vertex buffer data runs past the block"},
        {"index data past the block", one_buffer(1, 1, {}, 1), VbibKind::Index, "vertex buffer data runs past the block"},
        // Fault mends: the decoders' caps, before anything large is held.
        {"40 bytes claiming 2^32 - 1 vertices of 16", one_buffer(0xFFFFFFFFu, 16, test::cat(hex_bytes("A1"), std::vector<std::byte>(39))),
         VbibKind::Vertex, "meshopt: 4294967295 vertices of 16 bytes cannot come from 40 bytes"},
        {"300 bytes claiming 2^32 - 1 vertices of 256",
         one_buffer(0xFFFFFFFFu, 256, test::cat(hex_bytes("A0"), std::vector<std::byte>(299))), VbibKind::Vertex,
         "meshopt: 4294967295 vertices of 256 bytes cannot come from 300 bytes"},
        {"a zstd frame claiming a terabyte",
         one_buffer(1, 1 | zstd_only, hex_bytes("28 B5 2F FD E0 00 00 00 00 00 01 00 00 01 00 00")), VbibKind::Vertex,
         "zstd: frame decodes to more than 1073741824 bytes"},
    };
    for (const auto& c : cases) {
        auto r = read_vbib_buffers(c.block, 0, 1, c.kind);
        std::string got;
        if (!r) {
            got = r.error().to_string();
        } else {
            const MeshBuffer& b = (*r)[0];
            EXPECT_EQ(b.element_size, c.size) << c.name;
            got = b.bytes == verts ? "verts" : b.bytes == idx_bytes ? "indices" : b.bytes.empty() ? "empty" : "other";
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(Source2Vbib, TablesInOrder) {
    // Two index buffers then a vertex buffer, each with its own data.
    std::vector<std::byte> block(72);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = std::byte(v >> (8 * i));
    };
    for (std::uint32_t d = 0; d < 3; ++d) {
        const std::size_t at = 24 * d;
        const std::size_t data = block.size();
        const auto bytes = ramp(6 + 2 * d);
        block.insert(block.end(), bytes.begin(), bytes.end());
        put(at, 3 + d);
        put(at + 4, 2);
        put(at + 16, static_cast<std::uint32_t>(data - (at + 16)));
        put(at + 20, static_cast<std::uint32_t>(bytes.size()));
    }
    auto r = read_vbib_buffers(block, 0, 3, VbibKind::Index);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_EQ((*r)[d].element_count, 3 + d);
        EXPECT_EQ((*r)[d].bytes, ramp(6 + 2 * d));
    }
    // A count past the table ends at the first missing descriptor.
    const std::vector<std::byte> empty_one(24);
    EXPECT_EQ(read_vbib_buffers(empty_one, 0, 1'000'000, VbibKind::Index).error().to_string(),
              "truncated: 4 bytes wanted at 24 of 24");
}

}  // namespace
}  // namespace zemt::bake::source2
