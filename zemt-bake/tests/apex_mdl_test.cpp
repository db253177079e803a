// Apex model assets: the labelled view and packed offsets, vertex layouts,
// packed normals and positions, the model header, CPU data and studio
// header laid out byte by byte, models read from a pak with vertex data in
// a page or a streaming file and groups stored or Oodle-packed, the
// refusals in the order of the reading steps, and the same models with one
// and eight threads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using fixture::GroupSpec;
using fixture::MeshDataSpec;
using fixture::ModelAssetSpec;
using fixture::ModelPak;
using testing::kLimit;

TEST(ApexModelView, ReadsPackedOffsetsAndArrays) {
    const Bytes b = fixture::from_rows(10, {{0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}}});
    const LabelledView v(b, "the bytes");
    EXPECT_EQ(v.u8(9).value(), 0x0A);
    EXPECT_EQ(v.u16(8).value(), 0x0A09);
    EXPECT_EQ(v.u32(6).value(), 0x0A090807u);
    EXPECT_EQ(v.u64(2).value(), 0x0A09080706050403ull);
    EXPECT_EQ(v.u8(10).error().to_string(), "the bytes ends at 10 and a read wants 1 B at 10");
    EXPECT_EQ(v.u32(7).error().to_string(), "the bytes ends at 10 and a read wants 4 B at 7");
    EXPECT_EQ(v.u64(UINT64_MAX - 2).error().to_string(),
              "the bytes ends at 10 and a read wants 8 B at 18446744073709551613");
    // A vec3 names its first 4-byte read that fails.
    EXPECT_EQ(v.vec3(0).error().to_string(), "the bytes ends at 10 and a read wants 4 B at 8");
    EXPECT_EQ(v.slice(4, 7).error().to_string(), "the bytes ends at 10 and a read wants 7 B at 4");
    EXPECT_EQ(v.slice(4, 6).value().size(), 6u);
    EXPECT_EQ(read_u32_array(v, 0, 3).error().to_string(), "the bytes ends at 10 and a read wants 4 B at 8");
    EXPECT_EQ(read_u64_array(v, 2, 1).value(), (std::vector<std::uint64_t>{0x0A09080706050403ull}));
    const Bytes s = fixture::from_rows(6, {{0, {'a', 'b', 0xFF, 0, 'c', 'd'}}});
    const LabelledView t(s, "text");
    EXPECT_EQ(t.cstring(0), "ab\xEF\xBF\xBD");
    EXPECT_EQ(t.cstring(4), "cd");
    EXPECT_EQ(t.cstring(6), "");
    EXPECT_EQ(t.cstring(1000), "");

    struct Case {
        std::uint16_t raw;
        std::uint64_t offset;
    };
    for (const Case& c : {Case{0x0000, 0}, Case{0x0001, 0}, Case{0x00F4, 244}, Case{0x0101, 4096},
                          Case{0xFFFF, 0xFFFE0}, Case{0xFFFE, 0xFFFE}})
        EXPECT_EQ(packed_offset(c.raw), c.offset) << c.raw;
}

TEST(ApexModelVertices, LayoutsNormalsAndPositions) {
    struct Case {
        std::uint64_t flags;
        std::uint32_t stride;
        std::uint32_t normal_at;
        std::optional<std::uint32_t> color_at, uv_at;
        const char* error;
    };
    const Case cases[] = {
        {0x201, 16, 12, {}, {}, nullptr},
        {0x202, 12, 8, {}, {}, nullptr},
        {0x211 | 0x1000, 28, 20, 24, {}, nullptr},
        {0x201 | (2ull << 24) | (2ull << 60), 32, 12, {}, 16, nullptr},
        {0x201 | (2ull << 32), 24, 12, {}, 16, nullptr},
        {0x200, 0, 0, {}, {}, "vertex position format 0"},
        {0x203, 0, 0, {}, {}, "vertex position format 3"},
        {0x301, 0, 0, {}, {}, "a vertex without a packed normal (flags 0x301)"},
        {0x001, 0, 0, {}, {}, "a vertex without a packed normal (flags 0x1)"},
        {0x201 | (1ull << 28), 0, 0, {}, {}, "texture coordinate format 1"},
    };
    for (const Case& c : cases) {
        auto l = vertex_layout(c.flags);
        if (c.error) {
            EXPECT_EQ(l.error().to_string(), c.error) << std::hex << c.flags;
            continue;
        }
        ASSERT_TRUE(l) << l.error().to_string();
        EXPECT_EQ(l->stride, c.stride) << std::hex << c.flags;
        EXPECT_EQ(l->normal_at, c.normal_at);
        EXPECT_EQ(l->color_at, c.color_at);
        EXPECT_EQ(l->uv_at, c.uv_at);
    }

    const float s = 1.0f / std::sqrt(196097.0f);
    const Vec3f zero = unpack_normal(0x00000000);
    EXPECT_FLOAT_EQ(zero[0], 255 * s);
    EXPECT_FLOAT_EQ(zero[1], -256 * s);
    EXPECT_FLOAT_EQ(zero[2], -256 * s);
    // a = 0 (bits 10-18 = 256), b = 0 (bits 19-27 = 256): the major axis alone.
    const std::uint32_t flat = 256u << 10 | 256u << 19;
    const float u = 255.0f / std::sqrt(65025.0f);
    EXPECT_EQ(unpack_normal(flat | 0u << 29), (Vec3f{u, 0, 0}));
    EXPECT_EQ(unpack_normal(flat | 1u << 29 | 1u << 28), (Vec3f{0, -u, 0}));
    EXPECT_EQ(unpack_normal(flat | 3u << 29), (Vec3f{0, 0, u}));
    // a = 1, b = 2: k 1 gives (a, major, b), k 2 (b, a, major), k 3 (a, b, major).
    const std::uint32_t ab = 257u << 10 | 258u << 19;
    const float t = 1.0f / std::sqrt(1.0f + 4.0f + 65025.0f);
    EXPECT_EQ(unpack_normal(ab | 1u << 29), (Vec3f{1 * t, 255 * t, 2 * t}));
    EXPECT_EQ(unpack_normal(ab | 2u << 29), (Vec3f{2 * t, 1 * t, 255 * t}));
    EXPECT_EQ(unpack_normal(ab | 0u << 29), (Vec3f{255 * t, 2 * t, 1 * t}));

    EXPECT_EQ(unpack_position(0), (Vec3f{-1024, -1024, -2048}));
    const std::uint64_t p = 1024ull * 1025 | (1024ull * 1024) << 21 | (1024ull * 2049) << 42;
    EXPECT_EQ(unpack_position(p), (Vec3f{1, 0, 1}));
    EXPECT_EQ(unpack_position(~0ull), (Vec3f{float(0x1FFFFF) / 1024 - 1024, float(0x1FFFFF) / 1024 - 1024,
                                              float(0x3FFFFF) / 1024 - 2048}));
}

// The model header, CPU data and studio header written as (offset, bytes)
// rows into the pages of a pak, with no vertex groups.
TEST(ApexModelAsset, TheHeadersLaidOutByteByByte) {
    using R = fixture::Row;
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page({});
    // Studio data at page 0, offset 0: 244 bytes plus the material table.
    Bytes studio = fixture::from_rows(
        264, {R{44, {0x00, 0x00, 0x20, 0x41}},                  // mass 10.0
              R{144, {0x02, 0x00, 0xF4, 0x00}},                  // 2 materials at 244
              R{154, {0x00, 0x00, 0x00, 0x00}},                  // no body parts
              R{166, {0x08, 0x00}},                              // surface name at 8
              R{196, {0x00, 0x00, 0x00, 0x00}},                  // no vertex groups
              R{200, {0x00, 0x00, 0x0C, 0x00}},                  // 12 LODs at 200 (read past 244: the names)
              R{216, {0xF4, 0x00}},                              // source name at 244
              R{230, {0x00, 0x00}},                              // no collision
              R{8, {'w', 'o', 'o', 'd', 0}},
              R{244, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}},
              R{260, {0, 0, 0, 0}}});
    const PagePointer studio_at = spec.append(page, studio);
    Bytes cpu = fixture::from_rows(16, {R{12, {0x08, 0x01, 0x00, 0x00}}});  // 264 bytes
    const PagePointer cpu_at = spec.append(page, cpu);
    Bytes name = fixture::text("mdl/rows.rmdl");
    name.push_back(std::byte{0});
    const PagePointer name_at = spec.append(page, name);
    // Asset 255 without a name (name page 0xFFFFFFFF), asset 256 with it.
    for (std::uint64_t guid : {255ull, 256ull}) {
        const std::uint8_t named = guid == 256 ? 0x00 : 0xFF;
        Bytes header = fixture::from_rows(
            96, {R{0, {0, 0, 0, 0}}, R{4, {std::uint8_t(studio_at.offset), 0, 0, 0}},
                 R{8, {named, named, named, named}},
                 R{12, {std::uint8_t(name_at.offset), std::uint8_t(name_at.offset >> 8), 0, 0}},
                 R{24, {0xFF, 0xFF, 0xFF, 0xFF}}, R{28, {0xFF, 0xFF, 0xFF, 0xFF}}});
        fixture::AssetSpec a;
        a.guid = guid;
        a.type = kModelType;
        a.version = 20;
        a.header = spec.append(page, header);
        a.data = cpu_at;
        spec.assets.push_back(a);
    }
    platform::testutil::TempDir dir;
    fixture::write_file(dir / "rows.rpak", fixture::rpak_file(spec));
    std::vector<Rpak> paks;
    paks.push_back(open_rpak(dir / "rows.rpak", kLimit).value());
    ApexVfs vfs(dir.path(), "m", std::move(paks), kLimit);
    auto m = read_model_asset(vfs, vfs.rpaks[0], vfs.rpaks[0].assets[1]);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->name, "mdl/rows.rmdl");
    EXPECT_EQ(m->materials, (std::vector<std::uint64_t>{0x0123456789ABCDEFull, 2}));
    ASSERT_EQ(m->lods.size(), 8u);  // 12 LODs give 8
    for (const ModelLod& l : m->lods) EXPECT_TRUE(l.meshes.empty());
    EXPECT_EQ(m->surface, "wood");
    EXPECT_EQ(m->mass, 10.0f);
    EXPECT_TRUE(m->collision.parts.empty());
    auto unnamed = read_model_asset(vfs, vfs.rpaks[0], vfs.rpaks[0].assets[0]);
    ASSERT_TRUE(unnamed) << unnamed.error().to_string();
    EXPECT_EQ(unnamed->name, "0x00000000000000ff");
}

// What small_model writes, decoded as the reader should.
void expect_small_model(const ApexModel& m, std::uint32_t seed) {
    EXPECT_EQ(m.name, "mdl/props/model_" + std::to_string(seed) + ".rmdl");
    EXPECT_EQ(m.materials, (std::vector<std::uint64_t>{0x1000 + seed, 0x2000 + seed}));
    ASSERT_EQ(m.lods.size(), 2u);
    EXPECT_EQ(m.lods[1].distance, 500.0f);
    // Group 0 carries LOD 0 (meshes a, b); group 1 LOD 1 with b and a swapped
    // in their slots: mesh slot 0 names b there.
    ASSERT_EQ(m.lods[0].meshes.size(), 2u);
    ASSERT_EQ(m.lods[1].meshes.size(), 2u);
    const ModelMesh& a = m.lods[0].meshes[0];
    EXPECT_EQ(a.material_slot, 0);
    EXPECT_EQ(a.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_EQ(a.vertices.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const IrVertex& v = a.vertices[i];
        EXPECT_EQ(v.position, (Vec3f{float(i), float(seed), float(i * i)}));
        EXPECT_EQ(v.normal, unpack_normal(0x20000000u * (i % 4) + 0x1234 * i));
        EXPECT_EQ(v.uv, (Vec2f{float(i) * 0.25f, 1.0f - float(i) * 0.25f}));
        EXPECT_EQ(v.lightmap_uv, (Vec2f{0, 0}));
        EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{255, 255, 255, std::uint8_t(i * 60)}));
        EXPECT_EQ(v.alpha_cut, 0);
        EXPECT_FALSE(v.tangent);
    }
    const ModelMesh& b = m.lods[0].meshes[1];
    EXPECT_EQ(b.material_slot, 1);
    EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(b.vertices[2].uv, (Vec2f{0, 0}));  // no uv set, no colour
    EXPECT_EQ(b.vertices[2].color[3], 255);
    EXPECT_EQ(m.lods[1].meshes[0].indices, b.indices);
    EXPECT_EQ(m.lods[1].meshes[1].indices, a.indices);
    ASSERT_EQ(m.collision.parts.size(), 1u);
    EXPECT_EQ(m.collision.parts[0].indices.size(), 36u);
    EXPECT_EQ(m.collision.parts[0].vertices.size(), 8u);
    EXPECT_EQ(m.surface, "metal");
    EXPECT_EQ(m.mass, 10.0f + float(seed));
}

TEST(ApexModelAsset, ModelsFromPagesAndStreamingFilesWithPackedGroups) {
    for (auto form : {fixture::BodyForm::Raw, fixture::BodyForm::Kraken}) {
        ModelPak p;
        p.form = form;
        ModelAssetSpec streamed = fixture::small_model(10, 1);
        ModelAssetSpec paged = fixture::small_model(11, 2);
        paged.where = ModelAssetSpec::Where::Page;
        p.add(streamed);
        p.add(paged);
        auto vfs = p.open();
        for (std::uint64_t guid : {10ull, 11ull}) {
            auto f = find_asset(*vfs, guid);
            ASSERT_TRUE(f);
            auto m = read_model_asset(*vfs, *f->pak, *f->asset);
            ASSERT_TRUE(m) << m.error().to_string();
            expect_small_model(*m, std::uint32_t(guid - 9));
        }
    }
}

TEST(ApexModelAsset, BodyPartsLodsAndGroupsThatAddNothing) {
    ModelPak p;
    ModelAssetSpec m = fixture::small_model(1, 0);
    // A body part without models, one with two models (only the first
    // read), and the small model's part.
    m.studio.body_parts = {{}, {{{0, 0}}, {{1, 1}, {1, 0}}}, {{{1, 1}}}};
    MeshDataSpec a = fixture::MeshDataSpec{};
    a.flags = fixture::kFlagsPosNormal;
    a.vertices.resize(3);
    a.indices = {0, 1, 2, 2, 1, 0, 1};  // 7 indices: two triangles, the seventh not read
    MeshDataSpec skipped;
    skipped.flags = 0;  // no mesh at this level, whatever the rest says
    GroupSpec g0;
    g0.bytes = fixture::vertex_group({{a, skipped}}, 0x1);
    GroupSpec none;  // a mask naming no LOD of the model
    none.bytes = fixture::vertex_group({{a, a}}, 0x80);
    GroupSpec more;  // three levels where one LOD is left after LOD 0
    more.bytes = fixture::vertex_group({{a, a}, {a, a}, {skipped, skipped}}, 0xFF);
    m.groups = {g0, none, more};
    p.add(m);
    ModelAssetSpec bare = fixture::small_model(2, 0);
    bare.groups.clear();  // no groups: no vertex data needed
    bare.where = ModelAssetSpec::Where::Nowhere;
    bare.studio.lods.clear();
    p.add(bare);
    auto vfs = p.open();
    auto got = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[0]);
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->lods.size(), 2u);
    // LOD 0: group 0 gives a (mesh slot 0; slot 1 is skipped); group 2's
    // first level adds a and a, its second gives LOD 1 two, its third finds
    // no LOD left.
    ASSERT_EQ(got->lods[0].meshes.size(), 3u);
    EXPECT_EQ(got->lods[0].meshes[2].material_slot, 1);
    EXPECT_EQ(got->lods[0].meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(got->lods[0].meshes[0].material_slot, 0);
    ASSERT_EQ(got->lods[1].meshes.size(), 2u);
    EXPECT_EQ(got->lods[1].meshes[1].material_slot, 1);
    auto empty = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[1]);
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->lods.empty());
}

TEST(ApexModelAsset, RefusalsInTheOrderOfTheSteps) {
    struct Case {
        const char* what;
        std::function<void(ModelAssetSpec&)> change;
        std::string message;
    };
    const std::string name = "mdl/props/model_0.rmdl: ";
    auto bad_mesh = [](std::function<void(MeshDataSpec&)> f) {
        return [f](ModelAssetSpec& m) {
            MeshDataSpec a;
            a.flags = fixture::kFlagsPosNormal;
            a.vertices.resize(3);
            a.indices = {0, 1, 2};
            f(a);
            m.groups = {GroupSpec{fixture::vertex_group({{a, a}}, 0x1)}};
        };
    };
    const Case cases[] = {
        {"type", [](ModelAssetSpec& m) { m.type = asset_type_code("txtr"); },
         "asset 0x0000000000000001 is a txtr, not a model"},
        {"version", [](ModelAssetSpec& m) { m.version = 19; }, "mdl_ v19, this build reads v20"},
        {"cpu", [](ModelAssetSpec& m) { m.no_cpu_data = true; }, name + "the model has no CPU data"},
        {"small studio", [](ModelAssetSpec& m) { m.studio.size_override = 243; }, name + "a studio header of 243 B"},
        {"large studio", [](ModelAssetSpec& m) { m.studio.size_override = 67108865; },
         name + "a studio header of 67108865 B"},
        {"layout", [](ModelAssetSpec& m) { m.studio.source_name = 0x0101; },
         name + "a studio header of a layout this build does not know (source name at 0x1000)"},
        {"negative", [](ModelAssetSpec& m) { m.groups[1].stored = -1; }, name + "vertex group 1 has a negative size"},
        {"total", [](ModelAssetSpec& m) { m.groups[0].offset = 268435457 - std::int32_t(m.groups[0].bytes.size()); },
         name + "268435457 B of vertex groups"},
        {"nowhere", [](ModelAssetSpec& m) { m.where = ModelAssetSpec::Where::Nowhere; },
         name + "the model's vertex data is in neither its pak nor a streaming file"},
        {"unpacked", [](ModelAssetSpec& m) { m.groups[1].unpacked = 268435457; },
         name + "268435457 B of vertex groups"},
        {"kind", [](ModelAssetSpec& m) { m.groups[1].compression = 1; },
         name + "vertex group 1 is compressed with type 1, which this build does not read"},
        {"slot", [](ModelAssetSpec& m) { m.studio.body_parts = {{{{0, 2}}}}; },
         name + "vertex group 0: a mesh names slot 2 of a level with 2"},
        {"stride", bad_mesh([](MeshDataSpec& a) { a.stride = 20; }),
         name + "vertex group 0: vertex flags 0x201 lay out 16 B and the mesh says 20"},
        {"format", bad_mesh([](MeshDataSpec& a) {
             a.raw_vertices = Bytes(48);
             a.raw_vertex_count = 3;
             a.stride = 16;
             a.flags = 0x203;
         }),
         name + "vertex group 0: vertex position format 3"},
        {"index", bad_mesh([](MeshDataSpec& a) { a.indices = {0, 1, 3}; }),
         name + "vertex group 0: an index past the mesh's 3 vertices"},
        {"short vertices", bad_mesh([](MeshDataSpec& a) { a.raw_vertices = Bytes(40); a.raw_vertex_count = 3; a.stride = 16; }),
         ""},
        {"collision", [](ModelAssetSpec& m) { m.studio.collision = Bytes(8, std::byte{0}); },
         ""},
    };
    for (const Case& c : cases) {
        ModelPak p;
        ModelAssetSpec m = fixture::small_model(1, 0);
        c.change(m);
        p.add(m);
        auto vfs = p.open();
        auto got = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[0]);
        ASSERT_FALSE(got) << c.what;
        const std::string text = got.error().to_string();
        if (!c.message.empty()) {
            EXPECT_EQ(text, c.message) << c.what;
        } else if (std::string_view(c.what) == "collision") {
            EXPECT_TRUE(text.starts_with(name + "collision: the collision model ends at 8 and a read wants 4 B at 12"))
                << text;
        } else {
            EXPECT_TRUE(text.starts_with(name + "vertex group 0: the vertex group ends at")) << text;
        }
    }
}

TEST(ApexModelAsset, SizesAtTheirLimitsPass) {
    // A studio of exactly 244 bytes; groups whose total is exactly 256 MiB
    // pass the total (and then find no vertex data).
    ModelPak p;
    ModelAssetSpec m = fixture::small_model(1, 0);
    m.studio.materials.clear();
    m.studio.body_parts.clear();
    m.studio.lods.clear();
    m.studio.collision.clear();
    m.studio.surface.clear();
    m.groups.clear();
    m.studio.size_override = 244;
    p.add(m);
    ModelAssetSpec total = fixture::small_model(2, 0);
    total.groups[0].offset = 268435456 - std::int32_t(total.groups[0].bytes.size());
    total.where = ModelAssetSpec::Where::Nowhere;
    p.add(total);
    ModelAssetSpec largest = fixture::small_model(3, 0);
    largest.studio.size_override = 67108864;  // passes the size test; the page then holds too few bytes
    p.add(largest);
    auto vfs = p.open();
    auto small = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[0]);
    ASSERT_TRUE(small) << small.error().to_string();
    auto at_total = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[1]);
    EXPECT_EQ(at_total.error().to_string(),
              "mdl/props/model_0.rmdl: the model's vertex data is in neither its pak nor a streaming file");
    auto at_largest = read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[2]);
    ASSERT_FALSE(at_largest);
    EXPECT_EQ(at_largest.error().to_string().find("a studio header of"), std::string::npos)
        << at_largest.error().to_string();
}

TEST(ApexModelAsset, TheSameWithOneAndEightThreads) {
    ModelPak p;
    p.form = fixture::BodyForm::Kraken;
    for (std::uint32_t i = 0; i < 24; ++i) p.add(fixture::small_model(100 + i, i));
    auto vfs = p.open();
    auto read_all = [&] {
        return platform::pool::try_map<ApexModel>(vfs->rpaks[0].assets.size(), [&](std::size_t i) {
                   return read_model_asset(*vfs, vfs->rpaks[0], vfs->rpaks[0].assets[i]);
               }).value();
    };
    std::vector<ApexModel> one, eight;
    platform::pool::with_threads(1, [&] { one = read_all(); });
    platform::pool::with_threads(8, [&] { eight = read_all(); });
    ASSERT_EQ(one.size(), 24u);
    EXPECT_EQ(one, eight);
    for (std::uint32_t i = 0; i < 24; ++i) expect_small_model(one[i], i);
}

}  // namespace
}  // namespace zemt::bake::apex
