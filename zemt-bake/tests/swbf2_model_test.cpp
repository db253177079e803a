// Models: a vertex buffer laid out byte by byte, the stride rule, which
// buffer a segment takes, strips to triangles, materials and texture names,
// the segment step and the model's box and error.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/model.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using zemt::bake::source2::test::laid;
using namespace swbf2test;

std::optional<sw::ModelSegment> segment_of(const Buf& model_payload) {
    sw::ModelCursor cursor{model_payload, 0};
    return sw::read_model_segment(cursor);
}

TEST(Swbf2Model, StripsBecomeTrianglesWithoutTheirDegenerateJoins) {
    const struct {
        std::vector<std::uint16_t> strip;
        std::uint32_t vertices;
        std::vector<std::uint32_t> triangles;
    } cases[] = {
        {{0, 1, 2, 3}, 4, {0, 1, 2, 1, 3, 2}},
        {{0, 1, 1, 2, 3}, 4, {1, 2, 3}},
        {{0, 1, 2, 3}, 3, {0, 1, 2}},       // 3 is not a vertex: every window with it goes
        {{0, 1, 2, 3, 4}, 4, {0, 1, 2, 1, 3, 2}},
        {{0, 1}, 2, {}},
        {{}, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sw::strip_to_triangles(c.strip, c.vertices), c.triangles);
}

TEST(Swbf2Model, TheStrideIsTheSumOfTheAttributesTheFlagsName) {
    EXPECT_EQ(sw::vertex_stride(2 | 32 | 512), 32u);
    EXPECT_EQ(sw::vertex_stride(2 | 4 | 32 | 128 | 512), 40u);
    EXPECT_EQ(sw::vertex_stride(2), 12u);
    EXPECT_EQ(sw::vertex_stride(2 | 8 | 64 | 256 | 2048), 52u);
    EXPECT_EQ(sw::vertex_stride(2 | 128 | 256), 16u) << "either colour bit gives one colour";
}

TEST(Swbf2Model, AVertexBufferLaidOutByteByByte) {
    // Three vertices of flags 2 | 4 | 32 | 128 | 512 (0x2A6), stride 40:
    // position, four bytes of blend data, normal, colour as B G R A, uv.
    const auto vbuf = laid(140, {{0, "56 42 55 46 84 00 00 00"},
                                 {8, "03 00 00 00 28 00 00 00 A6 02 00 00"},
                                 {20, "00 00 80 3F 00 00 00 40 00 00 40 40  AA AA AA AA"},
                                 {36, "00 00 00 00 00 00 00 00 00 00 80 3F  10 20 30 40  00 00 00 3F 00 00 80 3E"},
                                 {60, "00 00 80 40 00 00 A0 40 00 00 C0 40  BB BB BB BB"},
                                 {76, "00 00 00 00 00 00 80 3F 00 00 00 00  01 02 03 04  00 00 80 3F 00 00 00 00"},
                                 {100, "00 00 00 00 00 00 00 00 00 00 00 00  CC CC CC CC"},
                                 {116, "00 00 80 3F 00 00 00 00 00 00 00 00  05 06 07 08  00 00 00 00 00 00 80 3F"}});
    const auto segment = segment_of(node("segm", {vbuf, index_buffer({0, 1, 2})}));
    ASSERT_TRUE(segment);
    ASSERT_EQ(segment->vertices.size(), 3u);
    EXPECT_EQ(segment->vertices[0], (sw::SegmentVertex{0.5f, 0.25f, {1, 2, 3}, {0, 0, 1}, {0x30, 0x20, 0x10, 0x40}}));
    EXPECT_EQ(segment->vertices[1], (sw::SegmentVertex{1, 0, {4, 5, 6}, {0, 1, 0}, {3, 2, 1, 4}}));
    EXPECT_EQ(segment->vertices[2], (sw::SegmentVertex{0, 1, {0, 0, 0}, {1, 0, 0}, {7, 6, 5, 8}}));
    EXPECT_EQ(segment->triangles, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(segment->prelit, 0);
    EXPECT_EQ(segment->material, sw::SegmentMaterial{});

    // The writer lays the same header and attribute order out.
    const Buf written = vertex_buffer(0x2A6, {{{1, 2, 3}, {0, 0, 1}, {0x10, 0x20, 0x30, 0x40}, {0.5f, 0.25f}}});
    EXPECT_EQ(Buf(written.begin(), written.begin() + 8), laid(8, {{0, "56 42 55 46 34 00 00 00"}}));
    EXPECT_EQ(Buf(written.begin() + 12, written.begin() + 32), Buf(vbuf.begin() + 12, vbuf.begin() + 32));
    EXPECT_EQ(Buf(written.begin() + 36, written.begin() + 60), Buf(vbuf.begin() + 36, vbuf.begin() + 60));
}

TEST(Swbf2Model, ASegmentTakesItsFirstBufferThatAStaticMeshCanBeReadFrom) {
    const std::vector<VertexSpec> three{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    auto with = [&](std::initializer_list<Buf> buffers) {
        std::vector<Buf> children(buffers);
        children.push_back(index_buffer({0, 1, 2}));
        return segment_of(node("segm", children));
    };
    Buf wrong_stride = vertex_buffer(2 | 32 | 512, three);
    wrong_stride[12] = std::byte{36};  // stride 36 for a 32-byte layout
    Buf too_many = vertex_buffer(2, three);
    too_many[8] = std::byte{4};  // four vertices claimed, three stored
    const struct {
        Buf buffer;
        bool usable;
    } cases[] = {
        {vertex_buffer(2, three), true},
        {vertex_buffer(2 | 4096, three), false},
        {vertex_buffer(2 | 32768, three), false},
        {vertex_buffer(32 | 512, three), false},  // no position
        {wrong_stride, false},
        {too_many, false},
        {chunk("VBUF", u32s({3, 12})), false},  // shorter than its header
        {vertex_buffer(2, {}), false},          // no vertex
    };
    for (const auto& c : cases) EXPECT_EQ(with({c.buffer}).has_value(), c.usable);
    // An unusable buffer is passed over for the next one.
    const auto second = with({vertex_buffer(2 | 4096, three), vertex_buffer(2 | 256, three)});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->prelit, 1) << "bit 256 of the buffer taken";
    EXPECT_EQ(second->vertices[1].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(second->vertices[1].colour, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

    // Without a usable index buffer, or with no triangle, the segment goes.
    EXPECT_FALSE(segment_of(node("segm", {vertex_buffer(2, three)})));
    EXPECT_FALSE(segment_of(node("segm", {vertex_buffer(2, three), chunk("IBUF", Buf(3))})));
    EXPECT_FALSE(segment_of(node("segm", {vertex_buffer(2, three), index_buffer({0, 1, 1})})));
    // The index count is cut to the bytes there are.
    Buf long_count = index_buffer({0, 1, 2});
    long_count[8] = std::byte{200};
    EXPECT_TRUE(segment_of(node("segm", {vertex_buffer(2, three), long_count})));
}

TEST(Swbf2Model, MaterialsAndTextureNames) {
    const std::vector<VertexSpec> three{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    const auto segment = segment_of(node(
        "segm", {chunk("MTRL", cat({u32s({0x41}), Buf{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}}})),
                 material_chunk({}),  // only the first "MTRL" counts
                 texture_name_chunk(0, "First"), texture_name_chunk(0, "Second"), texture_name_chunk(5, "five"),
                 texture_name_chunk(2, ""), texture_name_chunk(3, "Bump"), chunk("TNAM", Buf(3)),
                 vertex_buffer(2, three), index_buffer({0, 1, 2})}));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->material,
              (sw::SegmentMaterial{.flags = 0x41, .diffuse = {3, 2, 1, 4}, .specular = {0, 0, 0, 255}, .specular_exponent = 50}));
    EXPECT_EQ(segment->texture_names,
              (std::array<std::optional<std::string>, 4>{"second", std::nullopt, std::nullopt, "bump"}));

    const auto full = segment_of(node("segm", {material_chunk({.flags = 7, .diffuse_bgra = {1, 2, 3, 4},
                                                                .specular_bgra = {5, 6, 7, 8}, .exponent = 12}),
                                               vertex_buffer(2, three), index_buffer({0, 1, 2})}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->material, (sw::SegmentMaterial{7, {3, 2, 1, 4}, {7, 6, 5, 8}, 12.0f}));
}

TEST(Swbf2Model, ModelsReadEverySegmentThatYieldsOne) {
    const std::vector<VertexSpec> three{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    const SegmentSpec good{.flags = 2, .vertices = three, .strip = {0, 1, 2}};
    const SegmentSpec bad{.flags = 2, .vertices = three, .strip = {0, 0, 0}};
    const Buf model = payload_of(model_chunk("Tree1", {bad, good, bad, good}, {-1, -2, -3, 1, 2, 3}));
    sw::ModelCursor cursor{model, 0};
    int found = 0;
    while (sw::read_model_segment(cursor)) ++found;
    EXPECT_EQ(found, 2);
    EXPECT_FALSE(sw::read_model_segment(cursor)) << "a used-up cursor stays used up";

    auto m = sw::read_swbf2_model(model);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->name, "tree1");
    EXPECT_EQ(m->segments.size(), 2u);
    EXPECT_EQ(m->bounds, (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));

    // A short "INFO" leaves the box at zero.
    const Buf no_box = cat({name_chunk("x"), chunk("INFO", Buf(31)), segment_chunk(good)});
    EXPECT_EQ(sw::read_swbf2_model(no_box)->bounds, (std::array<float, 6>{}));

    const Buf none = payload_of(model_chunk("Rock_A", {bad}));
    auto failed = sw::read_swbf2_model(none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "rock_a: no segment with a readable vertex buffer");
    EXPECT_EQ(sw::read_swbf2_model(Buf{}).error().to_string(), ": no segment with a readable vertex buffer");
}

}  // namespace
