// The meshoptimizer index and vertex codecs: streams laid out by hand, the
// failure texts in their order, and round trips through the test encoders.

#include <gtest/gtest.h>

#include <random>

#include "platform/testing_skip.hpp"
#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_meshopt_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::hex_bytes;

std::vector<std::byte> with_aux(std::string_view head, std::string_view aux = "") {
    auto b = hex_bytes(head);
    auto t = hex_bytes(aux);
    t.resize(16);
    return test::cat(b, t);
}

std::string index_result(const std::vector<std::byte>& bytes, std::uint64_t count) {
    auto r = meshopt_decode_index_buffer(bytes, count);
    if (!r) return r.error().to_string();
    std::string s;
    for (const std::uint32_t i : *r) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

TEST(MeshoptIndex, HandLaidStreams) {
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::uint64_t count;
        std::string want;
    } cases[] = {
        {"FE with aux 0", with_aux("E1 FE 00"), 3, "0 1 2"},
        {"no indices", with_aux("E1"), 0, ""},
        {"one byte too many", with_aux("E1 00"), 0, "meshopt: index data ended at 1 of 2"},
        // FF with aux FF: three free indices 5, 6, 7 (zigzag 10, 2, 2);
        // then code 0D on the newest edge (5, 7): last - 1 in version 1, the
        // vertex FIFO entry 14 back (still unset) in version 0.
        {"code 0D, v1", with_aux("E1 FF 0D FF 0A 02 02"), 6, "5 6 7 5 7 6"},
        {"code 0D, v0", with_aux("E0 FF 0D FF 0A 02 02"), 6, "5 6 7 5 7 4294967295"},
        {"code 0E, v1", with_aux("E1 FF 0E FF 0A 02 02"), 6, "5 6 7 5 7 8"},
        {"FE aux 0 restarts next", with_aux("E1 FE FE 00 00"), 6, "0 1 2 0 1 2"},
        {"FE aux 12 reads the FIFO", with_aux("E1 FE FE 00 12"), 6, "0 1 2 3 2 1"},
        // Code F3 takes aux table entry 3 (0x12): next, then FIFO 1 and 2 back.
        {"table code", with_aux("E1 FE F3 00", "00 00 00 12"), 6, "0 1 2 3 2 1"},
        // Code 10: the edge one older than the newest, c the next vertex.
        {"edge code", with_aux("E1 FE 10 00"), 6, "0 1 2 2 1 3"},
        // A five-byte free index: 0xFFFFFFFF zigzags to -2147483648.
        {"five-byte free index", with_aux("E1 FF FF FF FF FF FF 0F 00 00"), 3, "2147483648 2147483648 2147483648"},
        {"count not in threes", {}, 4, "meshopt: index count 4 is not a multiple of 3"},
        {"too short", with_aux("E1"), 3, "meshopt: index stream too short"},
        {"not an index stream", with_aux("D1 00"), 3, "meshopt: not an index stream (0xd1)"},
        {"version 2", with_aux("E2 00"), 3, "meshopt: index codec version 2 is not supported"},
        {"data ends", with_aux("E1 FE"), 3, "meshopt: stream ended at 2"},
        {"free index ends", with_aux("E1 FF FF 80"), 3, "meshopt: stream ended at 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(index_result(c.bytes, c.count), c.want) << c.name;
}

std::string vertex_result(const std::vector<std::byte>& bytes, std::uint64_t count, std::uint64_t size) {
    auto r = meshopt_decode_vertex_buffer(bytes, count, size);
    if (!r) return r.error().to_string();
    std::string s;
    for (const std::byte b : *r) s += fmt::format("{}{:02X}", s.empty() ? "" : " ", static_cast<unsigned>(b));
    return s;
}

// A version 1 stream of one 4-byte vertex: body bytes, then the 24-byte
// padded tail ending in the starting vertex and the channel byte.
std::vector<std::byte> v1_one(std::string_view body, std::string_view prev, std::string_view channel) {
    auto b = test::cat(hex_bytes("A1"), hex_bytes(body));
    b.resize(b.size() + 19);
    return test::cat(test::cat(b, hex_bytes(prev)), hex_bytes(channel));
}

TEST(MeshoptVertex, HandLaidStreams) {
    auto v0_one = hex_bytes("A0 00 00 00 00");
    v0_one.resize(v0_one.size() + 28, std::byte{0x5A});
    v0_one = test::cat(v0_one, hex_bytes("11 22 33 44"));
    auto empty16_v1 = hex_bytes("A1");
    empty16_v1.resize(25);
    auto empty16_v0 = hex_bytes("A0");
    empty16_v0.resize(33);
    auto empty256 = hex_bytes("A0");
    empty256.resize(257);
    auto left_over = hex_bytes("A0");
    left_over.resize(34);
    // Version 0, size 4, one vertex: groups stored as 16 bytes each run past the end.
    auto runs_out = hex_bytes("A0 03");
    runs_out.resize(37);
    runs_out[18] = std::byte{0x03};
    runs_out[35] = std::byte{0x03};
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::uint64_t count, size;
        std::string want;
    } cases[] = {
        {"one vertex from the tail", v0_one, 1, 4, "11 22 33 44"},
        // Control 01 for byte 0, 10 for the others; a 1-bit group 01 00 with
        // the escaped value 06 (+3).
        {"1-bit group", v1_one("A9 00 01 00 06", "10 20 30 40", "00"), 1, 4, "13 20 30 40"},
        {"channel 0x12: xor, rotated left 31", v1_one("FF 01 00 00 00", "00 00 00 00", "12"), 1, 4, "00 00 00 80"},
        {"channel mode 1: 16-bit deltas", v1_one("FF 03 00 02 00", "05 00 FF FF", "01"), 1, 4, "03 00 00 00"},
        {"channel mode 3", v1_one("FF 03 00 02 00", "05 00 FF FF", "03"), 1, 4, "meshopt: channel mode 3 is not valid"},
        {"size 16 v1, no vertices", empty16_v1, 0, 16, ""},
        {"size 16 v1, one byte short", std::vector<std::byte>(empty16_v1.begin(), empty16_v1.end() - 1), 0, 16,
         "meshopt: vertex stream shorter than its tail"},
        {"size 16 v0, no vertices", empty16_v0, 0, 16, ""},
        {"size 16 v0 needs 32", std::vector<std::byte>(empty16_v0.begin(), empty16_v0.end() - 1), 0, 16,
         "meshopt: vertex stream shorter than its tail"},
        {"size 256", empty256, 0, 256, ""},
        {"size 0", empty256, 0, 0, "meshopt: vertex size 0 is not a multiple of 4 within 256"},
        {"size 2", empty256, 0, 2, "meshopt: vertex size 2 is not a multiple of 4 within 256"},
        {"size 260", empty256, 0, 260, "meshopt: vertex size 260 is not a multiple of 4 within 256"},
        {"empty stream", {}, 0, 4, "meshopt: stream ended at 0"},
        {"header B0", test::cat(hex_bytes("B0"), empty256), 0, 4, "meshopt: not a vertex stream (0xb0)"},
        {"version 2", test::cat(hex_bytes("A2"), empty256), 0, 4, "meshopt: vertex codec version 2 is not supported"},
        {"bytes left", left_over, 0, 4, "meshopt: 33 bytes left after the vertex data, expected a 32 byte tail"},
        {"reads run past the end", runs_out, 1, 4, "meshopt: stream ended at 36"},
        {"more vertices than the stream holds", test::cat(hex_bytes("A1"), std::vector<std::byte>(39)), 1'000'000,
         16, "meshopt: 1000000 vertices of 16 bytes cannot come from 40 bytes"},
        {"a count that would overflow", test::cat(hex_bytes("A0"), std::vector<std::byte>(299)),
         18446744073709551615u, 256, "meshopt: 18446744073709551615 vertices of 256 bytes cannot come from 300 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(vertex_result(c.bytes, c.count, c.size), c.want) << c.name;
}

TEST(MeshoptVertex, EncodedBuffersRoundTrip) {
    std::mt19937_64 rng(202);
    test::MeshoptVertexStats stats;
    int cases = 0;
    for (std::size_t size = 4; size <= 256; size += 4) {
        const std::size_t block = std::min<std::size_t>((8192 / size) & ~std::size_t{15}, 256);
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                        std::size_t{17}, std::size_t{255}, std::size_t{256}, std::size_t{257},
                                        block - 1, block, block + 1}) {
            // Vertices that change slowly in some bytes and at random in others.
            std::vector<std::byte> v(count * size);
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t k = 0; k < size; ++k)
                    v[i * size + k] = std::byte(k % 3 == 0 ? rng() : k % 3 == 1 ? i * (k + 1) : (i / 7) * k);
            for (const unsigned version : {0u, 1u}) {
                const std::uint64_t seed = (size + count) % 3 == 0 ? 0 : rng() | 1;
                const auto bytes = test::encode_meshopt_vertices(v, size, {.version = version, .seed = seed}, &stats);
                auto r = meshopt_decode_vertex_buffer(bytes, count, size);
                ASSERT_TRUE(r) << size << " x " << count << " v" << version << ": " << r.error().to_string();
                ASSERT_EQ(*r, v) << size << " x " << count << " v" << version;
                ++cases;
            }
        }
    }
    EXPECT_EQ(cases, 64 * 11 * 2);
    // Every width, control and channel mode was written and read back.
    EXPECT_EQ(stats.widths, std::bitset<9>("100010111"));
    EXPECT_TRUE(stats.controls.all());
    EXPECT_TRUE(stats.modes.all());
}

// The vector paths against the scalar one on every vertex size, at and
// across the block edges and the 16- and 32-vertex steps, every width,
// control and channel mode; then the same streams cut short or with a byte
// changed, where the paths must agree on the bytes or on the error.
TEST(MeshoptVertex, EveryPathMatchesTheScalarPath) {
    const auto paths = meshopt_vertex_paths();
    if (paths.size() < 2) ZEMT_SKIP_HERE("this processor runs only the scalar path");
    std::mt19937_64 rng(140);
    test::MeshoptVertexStats stats;
    // Whether the scalar path decodes the stream; a path that differs from
    // it is a failure.
    const auto agree = [&](const std::vector<std::byte>& bytes, std::uint64_t count, std::size_t size,
                           const std::string& what) {
        const auto want = meshopt_decode_vertex_buffer(bytes, count, size, MeshoptVertexPath::scalar);
        for (const MeshoptVertexPath path : paths.subspan(1)) {
            const auto got = meshopt_decode_vertex_buffer(bytes, count, size, path);
            const std::string name = what + " on " + std::string(meshopt_vertex_path_name(path));
            const auto text = [](const auto& r) { return r ? std::string("decoded") : r.error().to_string(); };
            if (got.has_value() != want.has_value() || (got && *got != *want) || text(got) != text(want))
                ADD_FAILURE() << name << ": " << text(got) << ", the scalar path: " << text(want);
        }
        return want.has_value();
    };
    std::size_t decoded = 0, refused = 0;
    for (std::size_t size = 4; size <= 256; size += 4) {
        const std::size_t block = std::min<std::size_t>((8192 / size) & ~std::size_t{15}, 256);
        for (const std::size_t count : {std::size_t{1}, std::size_t{16}, std::size_t{31}, std::size_t{32},
                                        std::size_t{33}, std::size_t{47}, block - 1, block, block + 1,
                                        2 * block + 33}) {
            // Bytes that change slowly, at random, or in 16-bit and 32-bit steps.
            std::vector<std::byte> v(count * size);
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t k = 0; k < size; ++k) {
                    const std::size_t kind = (k / 4 + size) % 4;
                    v[i * size + k] = std::byte(kind == 0   ? rng()
                                                : kind == 1 ? i * (k + 1)
                                                : kind == 2 ? (i * 300 + k) >> (8 * (k % 2))
                                                            : (i / 5) * k);
                }
            for (const unsigned version : {0u, 1u}) {
                const std::uint64_t seed = (size + count) % 5 == 0 ? 0 : rng() | 1;
                const auto bytes = test::encode_meshopt_vertices(v, size, {.version = version, .seed = seed}, &stats);
                const std::string what = std::to_string(size) + " x " + std::to_string(count) + " v" +
                                         std::to_string(version);
                EXPECT_TRUE(agree(bytes, count, size, what)) << what;
                ++decoded;
                // Cut short, and one byte of the blocks changed.
                auto cut = bytes;
                cut.resize(1 + rng() % (bytes.size() - 1));
                refused += !agree(cut, count, size, what + " cut to " + std::to_string(cut.size()));
                auto changed = bytes;
                const std::size_t at = 1 + rng() % (bytes.size() - 1);
                changed[at] ^= std::byte(1 + rng() % 255);
                refused += !agree(changed, count, size, what + " byte " + std::to_string(at) + " changed");
            }
        }
    }
    EXPECT_EQ(decoded, 64u * 10 * 2);
    EXPECT_GT(refused, decoded / 2);  // the faults were reached, not only the happy paths
    EXPECT_EQ(stats.widths, std::bitset<9>("100010111"));
    EXPECT_TRUE(stats.controls.all());
    EXPECT_TRUE(stats.modes.all());
}

TEST(MeshoptIndex, EncodedBuffersRoundTrip) {
    std::mt19937_64 rng(84);
    test::MeshoptIndexStats stats;
    for (const unsigned version : {0u, 1u}) {
        for (int mesh = 0; mesh < 24; ++mesh) {
            std::vector<std::uint32_t> idx;
            if (mesh % 3 == 2) {
                // Triangles on the edges of recent ones, with fresh, recent
                // or far vertices: edge codes at every FIFO depth, fresh
                // first vertices for the code-aux table.
                std::uint32_t fresh = 0;
                idx.insert(idx.end(), {0, 1, 2});
                fresh = 3;
                for (int t = 0; t < 2000; ++t) {
                    const std::size_t n = idx.size() / 3;
                    const std::size_t back = std::min<std::size_t>(n, 1 + rng() % 8);
                    const std::uint32_t* tri = idx.data() + 3 * (n - back);
                    const std::uint32_t r0 = tri[rng() % 3], r1 = tri[rng() % 3];
                    const auto other = [&]() -> std::uint32_t {
                        switch (rng() % 4) {
                        case 0: return fresh++;
                        case 1: return tri[rng() % 3];
                        case 2: return idx[idx.size() - 1 - rng() % std::min<std::size_t>(idx.size(), 20)];
                        default: return static_cast<std::uint32_t>(rng());
                        }
                    };
                    if (rng() % 2 == 0) {
                        const unsigned e = static_cast<unsigned>(rng() % 3);
                        const std::uint32_t x = tri[(e + 1) % 3], y = tri[e];
                        idx.insert(idx.end(), {x, y, other()});
                    } else {
                        const std::uint32_t a0 = fresh++;
                        const std::uint32_t b0 = rng() % 2 ? fresh++ : r0;
                        idx.insert(idx.end(), {a0, b0, rng() % 2 ? fresh++ : r1});
                    }
                }
            } else if (mesh % 3 == 0) {
                // A grid of quads in rows: shared edges, vertices in order.
                const std::uint32_t w = 4 + mesh;
                for (std::uint32_t y = 0; y < 6; ++y)
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
                        idx.insert(idx.end(), {a, b, c, c, b, d});
                    }
            } else {
                // Triangles over a few vertices, mostly neighbours of recent ones.
                const std::uint32_t span = mesh % 2 == 1 ? 12 : 1'000'000;
                std::uint32_t base = 0;
                for (int t = 0; t < 400; ++t) {
                    if (rng() % 5 == 0) base = static_cast<std::uint32_t>(rng() % span);
                    for (int k = 0; k < 3; ++k) idx.push_back(base + static_cast<std::uint32_t>(rng() % 6));
                    if (rng() % 7 == 0) idx.back() = 0xFFFFFFFFu - static_cast<std::uint32_t>(rng() % 3);
                }
            }
            const std::uint64_t seed = mesh % 4 == 0 ? 0 : rng() | 1;
            const auto bytes = test::encode_meshopt_indices(idx, {.version = version, .seed = seed}, &stats);
            auto r = meshopt_decode_index_buffer(bytes, idx.size());
            ASSERT_TRUE(r) << "mesh " << mesh << " v" << version << ": " << r.error().to_string();
            ASSERT_EQ(*r, idx) << "mesh " << mesh << " v" << version;
        }
    }
    // Every code byte, and the inline aux bytes that restart next, read the
    // FIFO and take free indices.
    EXPECT_EQ(stats.codes.count(), 256u);
    EXPECT_TRUE(stats.inline_aux.test(0x00));
    EXPECT_TRUE(stats.inline_aux.test(0xFF));
    EXPECT_TRUE(stats.inline_aux.test(0x12));
}

}  // namespace
}  // namespace zemt::bake::source2
