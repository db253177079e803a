// Source 2 mesh buffers, vertex attributes and draw calls: buffer
// descriptions in KV3, attribute bytes laid out by hand, and draw calls over
// buffers the tests fill vertex by vertex.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/cpu_time.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/vertex.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::hex_bytes;
using V3 = std::array<float, 3>;

void expect_near3(const V3& got, const V3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << what << " [" << k << "]";
}

TEST(Source2VertexAttributes, Normals) {
    const float r3 = 1.0f / std::sqrt(3.0f);
    const struct {
        std::uint8_t a, b;
        V3 want;
    } compressed[] = {
        {192, 192, {0, 0, 1}}, {63, 192, {0, 0, -1}}, {255, 192, {1, 0, 0}},
        {192, 255, {0, 1, 0}}, {128, 192, {-1, 0, 0}}, {128, 128, {-r3, -r3, -r3}},
    };
    for (const auto& c : compressed) expect_near3(decode_compressed_normal(c.a, c.b), c.want, "compressed");

    auto d = decode_normal(hex_bytes("C0 C0 FF C0"), 28);
    expect_near3(d.normal, {0, 0, 1}, "28 normal");
    ASSERT_TRUE(d.tangent);
    EXPECT_EQ(*d.tangent, (std::array<float, 4>{1, 0, 0, 1}));
    d = decode_normal(hex_bytes("C0 C0 FF 3F"), 28);
    EXPECT_EQ((*d.tangent)[3], -1.0f);
    // One byte left in the vertex: the other three read as 0.
    const auto one = decode_normal(hex_bytes("C0"), 28);
    expect_near3(one.normal, decode_compressed_normal(192, 0), "28, one byte");
    expect_near3({(*one.tangent)[0], (*one.tangent)[1], (*one.tangent)[2]}, decode_compressed_normal(0, 0), "tangent");
    EXPECT_EQ((*one.tangent)[3], -1.0f);

    // Both ten-bit fields 511: x and y just below 0, the normal close to +z.
    const auto packed = decode_packed_normal(511u << 12 | 511u << 22);
    EXPECT_NEAR(packed[0], -0.001, 5e-5);
    EXPECT_NEAR(packed[1], -0.001, 5e-5);
    EXPECT_NEAR(packed[2], 1, 1e-5);
    EXPECT_EQ(decode_normal(hex_bytes("00 FF 7F"), 42).normal, (V3{0, 0, 1}));  // three bytes of a word

    // Format 11: (0.5, 0.5, 1) passes the unit test and is kept as (0, 0, 1);
    // (0.5, 0.5, 0.5) gives (0, 0, 0), fails it, and is normalised raw.
    const auto unorm = [](std::uint16_t x, std::uint16_t y, std::uint16_t z) {
        std::vector<std::byte> b(8);
        const std::uint16_t v[4] = {x, y, z, 0};
        std::memcpy(b.data(), v, 8);
        return b;
    };
    EXPECT_EQ(decode_normal(unorm(32768, 32768, 65535), 11).normal[2], 1.0f);
    expect_near3(decode_normal(unorm(32767, 32767, 65535), 11).normal, {2 * 32767 / 65535.0f - 1, 2 * 32767 / 65535.0f - 1, 1},
                 "11 unnormalised");
    expect_near3(decode_normal(unorm(32768, 32768, 32768), 11).normal, {r3, r3, r3}, "11 normalised");
    EXPECT_EQ(decode_normal(hex_bytes("00 00 00 00"), 6).normal, (V3{0, 0, 1}));  // too few bytes for three floats
}

TEST(Source2VertexAttributes, FormatsAndColourBytes) {
    const struct {
        std::uint32_t format;
        const char* hex;
        std::vector<float> want;  // empty: none
    } cases[] = {
        {2, "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40", {1, 2, 3, 4}},
        {6, "00 00 80 3F 00 00 00 40 00 00 40 40", {1, 2, 3}},
        {6, "00 00 80 3F 00 00 00 40", {}},  // 8 bytes left
        {10, "00 3C 00 38 00 C0 00 00", {1, 0.5f, -2, 0}},
        {11, "FF FF 00 00 FF 7F 00 80", {1, 0, 32767 / 65535.0f, 32768 / 65535.0f}},
        {13, "FF 7F 00 80 01 80 00 00", {1, -1, -1, 0}},
        {16, "00 00 80 3F 00 00 00 BF", {1, -0.5f}},
        {28, "FF 00 80 33", {1, 0, 128 / 255.0f, 51 / 255.0f}},
        {29, "FF 00 80 33", {1, 0, 128 / 255.0f, 51 / 255.0f}},
        {31, "7F 81 80 00", {1, -1, -1, 0}},
        {34, "00 3C 00 B8", {1, -0.5f}},
        {35, "FF FF 00 00", {1, 0}},
        {37, "FF 7F 00 80", {1, -1}},
        {41, "00 00 80 3F", {1}},
        {42, "01 02 03 04", {}},
        {0, "00 00 00 00", {}},
        {41, "00 00 80", {}},
    };
    for (const auto& c : cases) {
        const auto got = decode_vertex_attribute(hex_bytes(c.hex), c.format);
        if (c.want.empty()) {
            EXPECT_FALSE(got) << c.format << " " << c.hex;
            continue;
        }
        ASSERT_TRUE(got) << c.format << " " << c.hex;
        ASSERT_EQ(got->count, c.want.size()) << c.format;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(got->v[i], c.want[i]) << c.format << " " << i;
    }
    const struct {
        float c;
        int want;
    } colours[] = {{0.5f, 128}, {1.0f, 255}, {1.01f, 255}, {-0.3f, 0}, {NAN, 0}, {0.002f, 1}, {0.001f, 0}};
    for (const auto& c : colours) EXPECT_EQ(byte_colour(c.c), c.want) << c.c;
    EXPECT_EQ(tangent_sign(NAN), 1.0f);
    EXPECT_EQ(tangent_sign(-0.5f), -1.0f);
}

Kv3Tree described(std::int64_t count, std::int64_t size, std::optional<Kv3Tree> meshopt = {},
                   std::optional<Kv3Tree> zstd = {}) {
    Kv3TreeObject o{{"m_nElementCount", test::kv_i(count)}, {"m_nElementSizeInBytes", test::kv_i(size)}};
    if (meshopt) o.push_back({"m_bMeshoptCompressed", *meshopt});
    if (zstd) o.push_back({"m_bCompressedZSTD", *zstd});
    return Kv3Tree(std::move(o));
}

std::string outcome(const platform::Result<MeshBuffer>& r) {
    if (!r) return r.error().to_string();
    return fmt::format("{} x {}, {} bytes", r->element_count, r->element_size, r->bytes.size());
}

TEST(Source2MeshBuffers, DescriptionsAndSizeChecks) {
    std::vector<std::uint32_t> idx;
    for (std::uint32_t i = 0; i < 30; ++i) idx.push_back(i / 3 + i % 3);
    const auto both = test::zstd_bytes(test::encode_meshopt_indices(idx));
    const struct {
        const char* name;
        Kv3Tree description;
        std::vector<std::byte> block;
        VbibKind kind;
        std::string want;
    } cases[] = {
        {"40 bytes for 3 x 12", described(3, 12), std::vector<std::byte>(40), VbibKind::Vertex, "3 x 12, 40 bytes"},
        {"32 bytes for 3 x 12", described(3, 12), std::vector<std::byte>(32), VbibKind::Vertex,
         "buffer holds 32 bytes for 3 x 12"},
        {"a count of -5 is 0", described(-5, 12), {}, VbibKind::Vertex, "0 x 12, 0 bytes"},
        {"both flags on 16-bit indices", described(30, 2, Kv3Tree(true), Kv3Tree(std::int64_t{1})), both,
         VbibKind::Index, "30 x 4, 120 bytes"},
        {"meshopt as the Double 1.0 is no flag", described(3, 4, Kv3Tree(1.0)), std::vector<std::byte>(12),
         VbibKind::Vertex, "3 x 4, 12 bytes"},
        {"meshopt as UInt 2", described(3, 4, Kv3Tree(std::uint64_t{2})), std::vector<std::byte>(12),
         VbibKind::Vertex, "meshopt: not a vertex stream (0x0)"},
        {"not an object", Kv3Tree(std::int64_t{7}), hex_bytes("01"), VbibKind::Vertex, "0 x 0, 1 bytes"},
        // The product of two 63-bit counts wraps to 0 in 64 bits.
        {"a product that wraps", described(std::int64_t{1} << 62, 4), {}, VbibKind::Vertex,
         "buffer holds 0 bytes for 4611686018427387904 x 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decode_mesh_buffer(test::held(c.description), c.block, c.kind)), c.want) << c.name;
}

TEST(Source2MeshBuffers, MeshEntryLists) {
    const auto block = hex_bytes("01 00 02 00");
    const std::span<const std::byte> blocks[] = {block, std::span<const std::byte>(), block};
    const auto entry = [](Kv3TreeArray vbs, Kv3TreeArray ibs) {
        return Kv3Tree(Kv3TreeObject{{"m_vertexBuffers", Kv3Tree(std::move(vbs))}, {"m_indexBuffers", Kv3Tree(std::move(ibs))}});
    };
    auto lists = read_mesh_buffer_lists(
        test::held(entry({test::kv_buffer(0, 1, 4, test::Packing::Plain, {{"texcoord", -2, 16, 0, "uv"}})},
                         {test::kv_buffer(2, 2, 2, test::Packing::Plain)})),
        blocks);
    ASSERT_TRUE(lists) << lists.error().to_string();
    ASSERT_EQ(lists->vertex.size(), 1u);
    EXPECT_EQ(lists->vertex[0].fields[0], (VertexField{"TEXCOORD", "uv", 0, 0, 16}));
    EXPECT_EQ(lists->index, (std::vector<std::vector<std::uint32_t>>{{1, 2}}));

    Kv3Tree no_block(Kv3TreeObject{{"m_nElementCount", test::kv_i(1)}});
    const struct {
        const char* name;
        Kv3Tree entry;
        std::string want;
    } failures[] = {
        {"no block number", entry({no_block}, {}), "vertex block 18446744073709551615"},
        {"a block past the table", entry({}, {test::kv_buffer(3, 1, 2, test::Packing::Plain)}), "index block 3"},
        {"a short vertex buffer", entry({test::kv_buffer(0, 2, 4, test::Packing::Plain)}, {}),
         "vertex buffer: buffer holds 4 bytes for 2 x 4"},
        {"bad zstd indices", entry({}, {test::kv_buffer(0, 2, 2, test::Packing::Zstd)}),
         "index buffer: zstd: Unknown frame descriptor"},
        {"three-byte indices", entry({}, {test::kv_buffer(0, 1, 3, test::Packing::Plain)}),
         "index element size 3 is neither 2 nor 4"},
        // The vertex list is read before the index list.
        {"vertices first", entry({no_block}, {test::kv_buffer(9, 1, 2, test::Packing::Plain)}),
         "vertex block 18446744073709551615"},
    };
    for (const auto& f : failures) {
        auto r = read_mesh_buffer_lists(test::held(f.entry), blocks);
        EXPECT_EQ(r ? "read" : r.error().to_string(), f.want) << f.name;
    }
    EXPECT_EQ(*index_buffer_to_u32(hex_bytes("01 00 02 00"), 2, 2), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(*index_buffer_to_u32(hex_bytes("01 00 02 00"), 1, 4), (std::vector<std::uint32_t>{0x20001}));
    EXPECT_EQ(index_buffer_to_u32(hex_bytes("01 00"), 1, 4).error().to_string(), "buffer holds 2 bytes for 1 x 4");
    EXPECT_TRUE(index_buffer_to_u32({}, 0, 0)->empty());
}

// A buffer of count vertices of 16 bytes: position (6) at 0 and the four
// bytes at 12 given per vertex.
VertexBuffer small_buffer(std::uint32_t count, std::vector<VertexField> fields,
                          const std::vector<std::array<std::uint8_t, 4>>& tail = {}) {
    VertexBuffer b;
    b.element_count = count;
    b.element_size = 16;
    b.bytes.resize(std::size_t{count} * 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float p[3] = {static_cast<float>(i), 0, 0};
        std::memcpy(b.bytes.data() + 16 * i, p, 12);
        const auto t = i < tail.size() ? tail[i] : std::array<std::uint8_t, 4>{192, 192, 255, 192};
        std::memcpy(b.bytes.data() + 16 * i + 12, t.data(), 4);
    }
    b.fields = std::move(fields);
    return b;
}

Kv3Tree one_draw(const test::DrawCallIn& d, V3 lo = {0, 0, 0}, V3 hi = {1, 1, 1}) {
    return test::kv_mesh_data({{lo, hi, {d}}});
}

std::string draw_error(const Kv3Tree& data, std::span<const VertexBuffer> vbs,
                       std::span<const std::vector<std::uint32_t>> ils) {
    Source2Model m;
    auto r = read_mesh_draw_calls(test::held(data), vbs, ils, m);
    return r ? "read" : r.error().to_string();
}

const VertexField kPos{"POSITION", "", 0, 0, 6};

TEST(Source2DrawCalls, CompactionAndChecks) {
    const std::vector<VertexBuffer> vbs{small_buffer(130, {kPos})};
    const std::vector<std::vector<std::uint32_t>> ils{{2, 1, 2, 3, 1, 0}, {0, 1, 3, 0, 2, 1}, {0, 1, 20, 0, 1, 2}};
    Source2Model m;
    ASSERT_TRUE(read_mesh_draw_calls(test::held(one_draw({.vertex_count = 4, .index_count = 6})), vbs, ils, m));
    ASSERT_EQ(m.draw_calls.size(), 1u);
    const Source2DrawCall& dc = m.draw_calls[0];
    EXPECT_EQ(dc.indices, (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 3}));
    ASSERT_EQ(dc.positions.size(), 4u);
    const std::array<float, 4> xs{2, 1, 3, 0};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(dc.positions[k][0], xs[k]);
    EXPECT_EQ(dc.normals, std::vector<V3>(4, V3{0, 0, 1}));
    EXPECT_EQ(dc.colors, (std::vector<std::array<std::uint8_t, 4>>(4, {255, 255, 255, 255})));
    EXPECT_EQ(dc.tint, (V3{1, 1, 1}));
    EXPECT_EQ(dc.alpha, 1.0f);
    EXPECT_FALSE(dc.lightmap_uvs);

    const VertexBuffer short_buffer = small_buffer(120, {kPos});
    const struct {
        const char* name;
        test::DrawCallIn d;
        std::string want;
    } cases[] = {
        {"an index past the vertices", {.vertex_count = 3, .index_count = 6, .index_buffer = 1},
         "1 of 6 indices fall outside the draw call's 3 vertices"},
        {"index buffer past the lists", {.vertex_count = 3, .index_count = 3, .index_buffer = 3}, "index buffer 3 of 3"},
        {"indices past the list", {.vertex_count = 3, .start = 4, .index_count = 3}, "draw call wants indices 4..7 of 6"},
        {"vertex buffer past the list", {.vertex_count = 4, .index_count = 6, .vertex_buffers = {0, 1}},
         "vertex buffer 1 of 1"},
        {"a negative buffer number is left out", {.vertex_count = 4, .index_count = 6, .vertex_buffers = {-1, 0}}, "read"},
        {"no POSITION", {.vertex_count = 4, .index_count = 6, .vertex_buffers = {}}, "no vertex buffer has a POSITION"},
        {"lines are skipped", {.vertex_count = 1, .index_count = 6, .primitive = "RENDER_PRIM_LINES"}, "read"},
        {"an empty type is triangles", {.vertex_count = 1, .index_count = 6, .primitive = ""},
         "5 of 6 indices fall outside the draw call's 1 vertices"},
    };
    for (const auto& c : cases) EXPECT_EQ(draw_error(one_draw(c.d), vbs, ils), c.want) << c.name;
    // Base vertex 100 with vertices used up to 20 against 120 elements.
    const std::vector<VertexBuffer> shorter{short_buffer};
    EXPECT_EQ(draw_error(one_draw({.base = 100, .vertex_count = 21, .index_count = 6, .index_buffer = 2}), shorter, ils),
              "draw call wants vertices past 120 of 120");
    EXPECT_EQ(draw_error(one_draw({.base = 99, .vertex_count = 21, .index_count = 6, .index_buffer = 2}), shorter, ils),
              "read");

    // A vertex count from the file far above the indices: the table follows
    // the indices, so this reads at once and gives the same draw call.
    Source2Model huge;
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    ASSERT_TRUE(read_mesh_draw_calls(test::held(one_draw({.vertex_count = std::int64_t{1} << 62, .index_count = 6})), vbs, ils, huge));
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 5.0);
    EXPECT_EQ(huge.draw_calls[0].indices, dc.indices);
    // Sparse indices far apart take the map and keep first-use order.
    const std::vector<std::vector<std::uint32_t>> sparse{{4000000000u, 7, 4000000000u}};
    Source2Model far;
    EXPECT_EQ(read_mesh_draw_calls(test::held(one_draw({.vertex_count = std::int64_t{1} << 40, .index_count = 3, .vertex_buffers = {}})),
                                   vbs, sparse, far)
                  .error()
                  .to_string(),
              "no vertex buffer has a POSITION");
    EXPECT_EQ(draw_error(one_draw({.vertex_count = std::int64_t{1} << 40, .index_count = 3}), vbs, sparse),
              "draw call wants vertices past 4000000000 of 130");
}

// Draw calls laid over one index list (of 3000 indices but for the tiny
// mesh) into 1000 vertices. Real meshes split their lists among materials and levels of detail; draw
// calls that all name one large range would each copy out its vertices, so
// together they may name at most 16 times the mesh's indices and 4096 more.
TEST(Source2DrawCalls, IndicesNamedAgainstTheBuffers) {
    const std::vector<VertexBuffer> vbs{small_buffer(1000, {kPos})};
    const auto over = [](int times, std::int64_t start, std::int64_t count) {
        return std::vector<test::DrawCallIn>(times, {.vertex_count = 1000, .start = start, .index_count = count});
    };
    const auto cat = [](std::vector<test::DrawCallIn> a, const std::vector<test::DrawCallIn>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<std::vector<test::DrawCallIn>> objects;
        std::uint32_t list_size;
        std::size_t want_draws;
        std::string want_error;  // empty: read
    } cases[] = {
        {"three materials partition the list", {cat(cat(over(1, 0, 1200), over(1, 1200, 900)), over(1, 2100, 900))}, 3000, 3, ""},
        {"four levels of detail over the whole list", {over(4, 0, 3000)}, 3000, 4, ""},
        {"17 over the whole list, 51000 of 52096", {over(17, 0, 3000)}, 3000, 17, ""},
        {"64 over the whole list", {over(64, 0, 3000)}, 3000, 0,
         "draw calls name 54000 indices, more than 16 times the 3000 their index buffers hold"},
        {"counted over all scene objects", {over(9, 0, 3000), over(9, 0, 3000)}, 3000, 0,
         "draw calls name 54000 indices, more than 16 times the 3000 their index buffers hold"},
        {"lines name nothing",
         {cat(over(17, 0, 3000),
              std::vector<test::DrawCallIn>(64, {.vertex_count = 1000, .index_count = 3000, .primitive = "RENDER_PRIM_LINES"}))},
         3000, 17, ""},
        {"a tiny mesh keeps the slack, 4143 of 4144", {over(1381, 0, 3)}, 3, 1381, ""},
        {"and no more", {over(1382, 0, 3)}, 3, 0,
         "draw calls name 4146 indices, more than 16 times the 3 their index buffers hold"},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::uint32_t>> ils{std::vector<std::uint32_t>(c.list_size)};
        for (std::uint32_t i = 0; i < c.list_size; ++i) ils[0][i] = (i * 7) % 1000;
        std::vector<test::SceneObjectIn> objects;
        for (const auto& draws : c.objects) objects.push_back({.draws = draws});
        Source2Model m;
        const auto r = read_mesh_draw_calls(test::held(test::kv_mesh_data(objects)), vbs, ils, m);
        if (c.want_error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
            ASSERT_EQ(m.draw_calls.size(), c.want_draws) << c.name;
            // Each draw call reads its own range as ever.
            const auto& first = c.objects[0][0];
            EXPECT_EQ(m.draw_calls[0].indices.size(), static_cast<std::size_t>(first.index_count)) << c.name;
            EXPECT_EQ(m.draw_calls.back().positions.size(), std::min<std::size_t>(1000, m.draw_calls.back().indices.size()))
                << c.name;
        } else {
            EXPECT_EQ(r ? "read" : r.error().to_string(), c.want_error) << c.name;
        }
    }
}

TEST(Source2DrawCalls, HeaderAndBox) {
    const std::vector<VertexBuffer> vbs{small_buffer(4, {kPos})};
    const std::vector<std::vector<std::uint32_t>> ils{{0, 1, 2}};
    Source2Model m;
    const test::DrawCallIn d{.material = "materials\\x.vmat", .vertex_count = 3, .index_count = 3, .tint = {0.5f, 2, 3},
                             .alpha = 0.25};
    ASSERT_TRUE(read_mesh_draw_calls(test::held(test::kv_mesh_data({{{0, 0, 0}, {1, 1, 1}, {d}}})), vbs, ils, m));
    // A second mesh widens the box; a NaN corner never replaces a value.
    ASSERT_TRUE(read_mesh_draw_calls(test::held(test::kv_mesh_data({{{-2, 0, 0}, {0, 3, 0}, {}}, {{NAN, NAN, NAN}, {NAN, 0, 0}, {}}})),
                                     vbs, ils, m));
    EXPECT_EQ(m.bounds_min, (V3{-2, 0, 0}));
    EXPECT_EQ(m.bounds_max, (V3{1, 3, 1}));
    EXPECT_EQ(m.draw_calls[0].material, "materials\\x.vmat");
    EXPECT_EQ(m.draw_calls[0].tint, (V3{0.5f, 2, 3}));
    EXPECT_EQ(m.draw_calls[0].alpha, 0.25f);
}

// One draw call over vertices 0, 1, 2 of the buffers given.
Source2DrawCall drawn(const std::vector<VertexBuffer>& vbs, std::vector<std::int64_t> numbers = {0}) {
    Source2Model m;
    const std::vector<std::vector<std::uint32_t>> ils{{0, 1, 2}};
    auto r = read_mesh_draw_calls(test::held(one_draw({.vertex_count = 3, .index_count = 3, .vertex_buffers = std::move(numbers)})),
                                  vbs, ils, m);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? m.draw_calls.at(0) : Source2DrawCall{};
}

TEST(Source2DrawCalls, FieldsBySemantic) {
    const VertexField normal28{"NORMAL", "", 0, 12, 28};
    const VertexField tangent2{"TANGENT", "", 0, 0, 2};  // the position and the normal bytes as four floats
    // Format 28's packed tangents when there is no TANGENT field.
    auto dc = drawn({small_buffer(3, {kPos, normal28})});
    ASSERT_EQ(dc.tangents.size(), 3u);
    EXPECT_EQ(dc.tangents[0], (std::array<float, 4>{1, 0, 0, 1}));
    // A TANGENT field that decodes for every vertex wins over them...
    dc = drawn({small_buffer(3, {kPos, normal28, tangent2})});
    EXPECT_EQ(dc.tangents[1][0], 1.0f);  // vertex 1's position x
    EXPECT_EQ(dc.tangents[1][3], -1.0f);  // the normal bytes C0 C0 FF C0 as a float are negative
    // ...and one that fails at a vertex leaves them in place.
    const VertexField tangent_short{"TANGENT", "", 0, 4, 2};  // 12 bytes left: not four floats
    dc = drawn({small_buffer(3, {kPos, normal28, tangent_short})});
    EXPECT_EQ(dc.tangents[0], (std::array<float, 4>{1, 0, 0, 1}));

    // A NORMAL field that does not decode gives (0, 0, 1) over an earlier one.
    dc = drawn({small_buffer(3, {kPos, VertexField{"NORMAL", "", 0, 12, 28}, VertexField{"NORMAL", "", 0, 12, 6}},
                             {{192, 255, 0, 0}, {192, 255, 0, 0}, {192, 255, 0, 0}})});
    EXPECT_EQ(dc.normals[0], (V3{0, 0, 1}));
    dc = drawn({small_buffer(3, {kPos, normal28}, {{192, 255, 0, 0}, {192, 255, 0, 0}, {192, 255, 0, 0}})});
    expect_near3(dc.normals[2], {0, 1, 0}, "decoded normal");

    // A later POSITION replaces the earlier one; one of too few numbers fails.
    const auto moved = drawn({small_buffer(3, {kPos, VertexField{"POSITION", "", 0, 4, 6}})});
    EXPECT_EQ(moved.positions[1][0], 0.0f);  // vertex 1's y, not its x
    EXPECT_EQ(moved.positions[1][1], 0.0f);
    EXPECT_EQ(draw_error(one_draw({.vertex_count = 3, .index_count = 3}),
                         std::vector<VertexBuffer>{small_buffer(3, {VertexField{"POSITION", "", 0, 0, 16}})},
                         std::vector<std::vector<std::uint32_t>>{{0, 1, 2}}),
              "position format 16");
    EXPECT_EQ(draw_error(one_draw({.vertex_count = 3, .index_count = 3}),
                         std::vector<VertexBuffer>{small_buffer(3, {VertexField{"POSITION", "", 0, 16, 6}})},
                         std::vector<std::vector<std::uint32_t>>{{0, 1, 2}}),
              "position format 6");  // at the vertex's end: no bytes

    // Colours only from VertexPaintTintColor; blend parameters from
    // VertexPaintBlendParams texture coordinates.
    const std::vector<std::array<std::uint8_t, 4>> paint{{255, 0, 128, 51}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    dc = drawn({small_buffer(3, {kPos, VertexField{"COLOR", "", 0, 12, 28}}, paint)});
    EXPECT_EQ(dc.colors[0], (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(dc.has_vertex_paint);
    dc = drawn({small_buffer(3, {kPos, VertexField{"COLOR", "VertexPaintTintColor", 0, 12, 28}}, paint)});
    EXPECT_EQ(dc.colors[0], (std::array<std::uint8_t, 4>{255, 0, 128, 51}));
    EXPECT_TRUE(dc.has_vertex_paint);
    dc = drawn({small_buffer(3, {kPos, VertexField{"TEXCOORD", "VertexPaintBlendParams", 3, 12, 28}}, paint)});
    EXPECT_EQ(dc.blend_params, paint);
    EXPECT_FALSE(dc.has_vertex_paint);
    EXPECT_EQ(dc.uvs[0], (std::array<float, 2>{0, 0}));
}

TEST(Source2DrawCalls, TextureAndLightmapCoordinates) {
    // The position's x and y read as a pair of floats at 0 (f16 would read
    // halves of them); (i, 0) for vertex i.
    const auto uv0 = VertexField{"TEXCOORD", "", 0, 0, 16};
    const auto uv1 = VertexField{"TEXCOORD", "", 1, 0, 16};
    const struct {
        const char* name;
        std::vector<VertexField> fields;
        bool uvs, lightmap;
    } cases[] = {
        {"index 0", {kPos, uv0}, true, false},
        {"index 1 beside index 0 is ignored", {kPos, VertexField{"TEXCOORD", "", 0, 12, 41}, uv1}, false, false},
        {"index 1 alone", {kPos, uv1}, true, false},
        {"index 2 with uv, alone", {kPos, VertexField{"TEXCOORD", "LightmapUV", 2, 0, 16}}, true, false},
        {"index 2 with uv, beside another", {kPos, VertexField{"TEXCOORD", "myUv", 2, 0, 16}, VertexField{"TEXCOORD", "", 5, 12, 41}},
         false, false},
        {"index 4, format 35", {kPos, VertexField{"TEXCOORD", "", 4, 0, 35}}, false, true},
        {"index 3, format 16 alone: coordinates", {kPos, VertexField{"TEXCOORD", "", 3, 0, 16}}, false, true},
        {"index 3, format 34 alone", {kPos, VertexField{"TEXCOORD", "", 3, 0, 34}}, false, true},
        {"index 3, format 2 alone", {kPos, VertexField{"TEXCOORD", "", 3, 0, 2}}, true, false},
        {"index 3, format 2 beside another", {kPos, uv1, VertexField{"TEXCOORD", "", 3, 0, 2}}, false, false},
        {"a one-number field", {kPos, VertexField{"TEXCOORD", "", 0, 0, 41}}, false, false},
    };
    for (const auto& c : cases) {
        const auto dc = drawn({small_buffer(3, c.fields)});
        EXPECT_EQ(dc.uvs[2][0] != 0, c.uvs) << c.name;
        EXPECT_EQ(dc.lightmap_uvs.has_value(), c.lightmap) << c.name;
        if (c.lightmap) {
            EXPECT_EQ(dc.lightmap_uvs->size(), 3u) << c.name;
        }
    }
    // A second lightmap field is ignored: the first (vertex 1's y, zero)
    // stays, not the second (its x 1.0, whose high half is 0x3F80).
    const auto dc = drawn({small_buffer(3, {kPos, VertexField{"TEXCOORD", "", 4, 4, 35}}),
                           small_buffer(3, {kPos, VertexField{"TEXCOORD", "", 4, 0, 35}})},
                          {0, 1});
    EXPECT_EQ((*dc.lightmap_uvs)[1], (std::array<float, 2>{0, 0}));
    const auto second = drawn({small_buffer(3, {kPos, VertexField{"TEXCOORD", "", 4, 0, 35}})});
    EXPECT_EQ((*second.lightmap_uvs)[1], (std::array<float, 2>{0, 0x3F80 / 65535.0f}));
}

}  // namespace
}  // namespace zemt::bake::source2
