// Source models: the box laid out byte by byte from the MDL, VTX and VVD
// tables and read back; every refusal of the three files with its message;
// strips, levels of detail and fixups; the skeleton, its first animation
// frame and the warning when it is refused; the hostile tables that would
// otherwise ask for gigabytes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/log.hpp"
#include "zemt-bake/source/mdl.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"

// The largest single allocation while armed: the hostile files must not ask
// for their counts up front.
namespace {
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_total{0};
}  // namespace
void* operator new(std::size_t n) {
    if (g_armed.load(std::memory_order_relaxed)) {
        g_total += n;
        std::size_t seen = g_largest.load();
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace src = zemt::bake::source;
using mdltest::Bytes;

std::int32_t i32_at(const Bytes& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::string text_at(const Bytes& b, std::size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); }

std::string read_error(const mdltest::ModelFixture& f, std::optional<std::uint64_t> lod = std::nullopt) {
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes, lod);
    return m ? "read" : m.error().to_string();
}

struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            if (level == platform::log::Level::Warn && target == src::kMdlLogTarget) lines.emplace_back(text);
        });
    }
    ~LogCapture() { platform::log::set_sink(nullptr); }
};

TEST(MdlBox, TheHeaderAndTablesSitAtTheirOffsets) {
    const auto f = mdltest::box_model();
    const Bytes& m = f.mdl_bytes;
    ASSERT_EQ(m.size(), 684u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), 4), "IDST");
    EXPECT_EQ(i32_at(m, 4), 48);
    EXPECT_EQ(text_at(m, 12), "models\\props\\box.mdl");
    // texture count and table, folders, skins, body parts
    const std::pair<std::size_t, std::int32_t> header[] = {{204, 1}, {208, 308}, {212, 1},  {216, 384},
                                                           {220, 1}, {224, 1},   {228, 402}, {232, 1}, {236, 404}};
    for (auto [at, v] : header) EXPECT_EQ(i32_at(m, at), v) << "offset " << at;
    EXPECT_EQ(i32_at(m, 308), 64);  // the name right after the one 64-byte record
    EXPECT_EQ(text_at(m, 372), "Metal\\Box01");
    EXPECT_EQ(i32_at(m, 384), 388);
    EXPECT_EQ(text_at(m, 388), "models\\props\\");
    EXPECT_EQ(i32_at(m, 404 + 4), 1);   // one model
    EXPECT_EQ(i32_at(m, 404 + 12), 16);  // right after the body part
    EXPECT_EQ(i32_at(m, 420 + 72), 1);   // one mesh
    EXPECT_EQ(i32_at(m, 420 + 76), 148);
    EXPECT_EQ(i32_at(m, 568), 0);       // texture 0
    EXPECT_EQ(i32_at(m, 568 + 52), 8);  // 8 vertices at level 0

    // The VTX of version 48: 36-byte header, body part at 36, model at 44,
    // level at 52, mesh at 64, 25-byte strip group at 73, its 8 vertices at
    // 98, 36 indices at 170 and one 27-byte strip at 242.
    const Bytes& x = f.vtx_bytes;
    ASSERT_EQ(x.size(), 269u);
    EXPECT_EQ(i32_at(x, 0), 7);
    EXPECT_EQ(i32_at(x, 20), 1);
    EXPECT_EQ(i32_at(x, 28), 1);
    EXPECT_EQ(i32_at(x, 32), 36);
    EXPECT_EQ(i32_at(x, 73), 8);
    EXPECT_EQ(i32_at(x, 73 + 4), 25);
    EXPECT_EQ(i32_at(x, 73 + 8), 36);
    EXPECT_EQ(i32_at(x, 73 + 12), 97);
    EXPECT_EQ(i32_at(x, 73 + 16), 1);
    EXPECT_EQ(i32_at(x, 73 + 20), 169);
    EXPECT_EQ(i32_at(x, 242), 36);
    EXPECT_EQ(std::to_integer<int>(x[242 + 18]), 1);

    // The VVD by hand: "IDSV", 4, checksum, 1 lod, 8 vertices at every level,
    // no fixups, the fixup table at 64, the vertices at 64, tangents at 448.
    Bytes v;
    for (char c : std::string("IDSV")) mdltest::put8(v, static_cast<std::uint8_t>(c));
    for (std::int32_t w : {4, 0, 1, 8, 8, 8, 8, 8, 8, 8, 8, 0, 64, 64, 448}) mdltest::puti(v, w);
    for (const auto& p : mdltest::box_corners()) {
        for (float w : {1.0f, 0.0f, 0.0f}) mdltest::putf(v, w);
        for (int b : {0, 0, 0, 1}) mdltest::put8(v, static_cast<std::uint8_t>(b));
        for (float c : p) mdltest::putf(v, c);
        for (float c : {0.0f, 0.0f, 1.0f}) mdltest::putf(v, c);
        mdltest::putf(v, p[0] / 16 + 0.5f);
        mdltest::putf(v, p[1] / 16 + 0.5f);
    }
    EXPECT_EQ(v, f.vvd_bytes);
}

TEST(MdlBox, ReadsNamesVerticesInFirstUseOrderAndBoxes) {
    for (std::int32_t version : {48, 49}) {
        SCOPED_TRACE(version);
        const auto f = mdltest::box_model(version);
        if (version == 49) {
            // 33-byte strip groups and 35-byte strips: the strip at 250.
            ASSERT_EQ(f.vtx_bytes.size(), 285u);
            EXPECT_EQ(i32_at(f.vtx_bytes, 250), 36);
        }
        auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(m->name, "models/props/box.mdl");
        EXPECT_EQ(m->textures, std::vector<std::string>{"metal/box01"});
        EXPECT_EQ(m->texture_dirs, std::vector<std::string>{"models/props/"});
        EXPECT_EQ(m->skin_families, (std::vector<std::vector<std::uint16_t>>{{0}}));
        EXPECT_EQ(m->lod_count, 1u);
        EXPECT_EQ(m->lod, 0u);
        EXPECT_TRUE(m->bones.empty());
        EXPECT_EQ(m->hull_min, (std::array<float, 3>{-8, -8, 0}));
        EXPECT_EQ(m->hull_max, (std::array<float, 3>{8, 8, 16}));
        EXPECT_EQ(m->view_min, (std::array<float, 3>{-9, -9, -1}));
        EXPECT_EQ(m->view_max, (std::array<float, 3>{9, 9, 17}));
        ASSERT_EQ(m->meshes.size(), 1u);
        const src::SourceMesh& mesh = m->meshes[0];
        ASSERT_EQ(mesh.positions.size(), 8u);
        ASSERT_EQ(mesh.indices.size(), 36u);
        // The triangles begin 0 2 1, 1 2 3, 4 5 6: first use is 0 2 1 3 4 5 6 7.
        const int order[] = {0, 2, 1, 3, 4, 5, 6, 7};
        const auto corners = mdltest::box_corners();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(mesh.positions[i], corners[order[i]]) << i;
        EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6)),
                  (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_EQ(mesh.uvs[1], (std::array<float, 2>{0.0f, 1.0f}));
        EXPECT_EQ(mesh.normals[5], (std::array<float, 3>{0, 0, 1}));
    }
}

// A fixture changed in one place, and the message it ends with.
struct MdlCase {
    const char* what;
    void (*change)(mdltest::ModelFixture&);
    std::optional<std::uint64_t> lod;
    const char* message;
};

TEST(MdlErrors, EachRefusalWithItsMessage) {
    const MdlCase cases[] = {
        {"short", [](auto& f) { f.mdl_bytes.resize(3); }, {}, "mdl: ran out at byte 0 of 3"},
        {"id", [](auto& f) { f.mdl_bytes[3] = std::byte{'Q'}; }, {}, "mdl: mdl id IDSQ is not IDST"},
        {"v43", [](auto& f) { mdltest::puti_at(f.mdl_bytes, 4, 43); }, {}, "mdl: mdl version 43 is outside 44..=49"},
        {"v50", [](auto& f) { mdltest::puti_at(f.mdl_bytes, 4, 50); }, {}, "mdl: mdl version 50 is outside 44..=49"},
        {"v44", [](auto& f) { mdltest::puti_at(f.mdl_bytes, 4, 44); }, {}, "read"},
        {"negative bones", [](auto& f) { mdltest::puti_at(f.mdl_bytes, 156, -1); }, {}, "mdl: negative bone count -1"},
        {"material",
         [](auto& f) {
             f.mdl.textures = {"a", "b", "c"};
             f.mdl.parts[0].models[0].meshes[0].material = 3;
             f.write();
         },
         {},
         "mdl: bodypart 0 model 0 mesh 0 material 3 of 3"},
        {"skin value past no textures",
         [](auto& f) {
             f.mdl.textures.clear();
             f.mdl.skins = {{1}};
             f.write();
         },
         {},
         "mdl: skin 0 slot 0 references material 1 of 0"},
        {"no folders, table past the end",
         [](auto& f) {
             mdltest::puti_at(f.mdl_bytes, 212, 0);
             mdltest::puti_at(f.mdl_bytes, 216, 9999);
         },
         {},
         "mdl: texturedir table: offset 9999 past end of 684 bytes"},
        {"no textures, negative table",
         [](auto& f) {
             f.mdl.textures.clear();
             f.mdl.skins = {{0}};
             f.mdl.parts.clear();
             f.write();
             mdltest::puti_at(f.mdl_bytes, 208, -5);
         },
         {},
         "read"},
        {"texture name past the end", [](auto& f) { mdltest::puti_at(f.mdl_bytes, 308, 5000); }, {},
         "mdl: texture 0: string offset 5308 past end of 684 bytes"},
        {"vtx version", [](auto& f) { mdltest::puti_at(f.vtx_bytes, 0, 6); }, {}, "vtx: vtx version 6 is not 7"},
        {"vtx lods", [](auto& f) { mdltest::puti_at(f.vtx_bytes, 20, 0); }, {}, "vtx: vtx has 0 lods"},
        {"strip flags", [](auto& f) { f.vtx_bytes[260] = std::byte{0}; }, {},
         "vtx: vtx bodypart 0 model 0 lod 0 mesh 0: strip group 0 strip 0 flags 0x0 is neither trilist nor tristrip"},
        {"strip flags 3 is a list", [](auto& f) { f.vtx_bytes[260] = std::byte{3}; }, {}, "read"},
        {"trilist of 4",
         [](auto& f) {
             f.mdl.parts[0].models[0].lods[0].meshes[0].groups[0].strips[0].indices = {0, 1, 2, 3};
             f.write();
         },
         {},
         "vtx: vtx bodypart 0 model 0 lod 0 mesh 0: strip group 0 strip 0 trilist of 4 indices"},
        {"strip one past its group", [](auto& f) { mdltest::puti_at(f.vtx_bytes, 242 + 4, 1); }, {},
         "vtx: vtx bodypart 0 model 0 lod 0 mesh 0: strip group 0 strip 0 indices 1+36 of 36"},
        {"index past the vertex table", [](auto& f) { mdltest::put32_at(f.vtx_bytes, 170, 8); }, {},
         "vtx: vtx bodypart 0 model 0 lod 0 mesh 0: strip group 0 index 8 of 8 vertices"},
        {"vvd id", [](auto& f) { f.vvd_bytes[0] = std::byte{'X'}; }, {}, "vvd: vvd id XDSV is not IDSV"},
        {"vvd version", [](auto& f) { mdltest::puti_at(f.vvd_bytes, 4, 5); }, {}, "vvd: vvd version 5 is not 4"},
        {"vvd lods", [](auto& f) { mdltest::puti_at(f.vvd_bytes, 12, 0); }, {}, "vvd: vvd has 0 lods"},
        {"vvd lod 8",
         [](auto& f) {
             auto& model = f.mdl.parts[0].models[0];
             model.lods.resize(9, model.lods[0]);
             f.write();
             f.vvd_bytes[0] = std::byte{'X'};  // the level is refused before the id is looked at
         },
         8,
         "vvd: vvd lod 8 of 8"},
        {"vvd fixup past the data",
         [](auto& f) {
             f.vvd.fixups = {{0, 4, 5}};
             f.write();
         },
         {},
         "vvd: vvd fixup 0: vvd vertex 8 of 8"},
        {"data 8 bytes before the end",
         [](auto& f) { mdltest::puti_at(f.vvd_bytes, 56, static_cast<std::int32_t>(f.vvd_bytes.size() - 8)); },
         {},
         "vvd: vvd vertex 0 of 0"},
        {"mesh past the vvd list",
         [](auto& f) {
             f.vvd.vertices.pop_back();
             f.vvd.lod_vertices = mdltest::all_levels(7);
             f.write();
         },
         {},
         "bodypart 0 model 0 mesh 0: vertex 7 of 7 in vvd lod 0"},
        {"model counts",
         [](auto& f) {
             f.mdl.parts[0].models.push_back(f.mdl.parts[0].models[0]);
             f.vtx_bytes = mdltest::write_vtx(f.mdl);
             f.mdl.parts[0].models.pop_back();
             f.mdl_bytes = mdltest::write_mdl(f.mdl);
         },
         {},
         "bodypart 0: mdl has 1 models, vtx has 2"},
    };
    for (const MdlCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = mdltest::box_model();
        c.change(f);
        EXPECT_EQ(read_error(f, c.lod), c.message);
    }
}

std::vector<std::uint16_t> strip_triangles(std::uint8_t flags, std::vector<std::uint16_t> indices,
                                           std::vector<std::uint16_t> vertices = {0, 1, 2, 3}) {
    auto f = mdltest::box_model();
    auto& group = f.mdl.parts[0].models[0].lods[0].meshes[0].groups[0];
    group.vertices = std::move(vertices);
    group.strips = {mdltest::VtxStrip{flags, std::move(indices)}};
    f.write();
    auto lods = src::read_vtx_lods(f.vtx_bytes);
    EXPECT_TRUE(lods);
    auto tris = src::read_vtx_triangles(f.vtx_bytes, lods->models, 0, 48);
    EXPECT_TRUE(tris) << tris.error().to_string();
    return tris ? (*tris)[0][0][0] : std::vector<std::uint16_t>{9999};
}

TEST(MdlStrips, StripsSwapOddPositionsAndSkipDegenerateOnes) {
    EXPECT_EQ(strip_triangles(0x02, {0, 1, 2, 3}), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_TRUE(strip_triangles(0x02, {0, 1, 1, 2}).empty());
    EXPECT_TRUE(strip_triangles(0x01, {}).empty());
    // Corners map through the group's vertex table.
    EXPECT_EQ(strip_triangles(0x02, {0, 1, 2, 3}, {10, 11, 12, 13}),
              (std::vector<std::uint16_t>{10, 11, 12, 12, 11, 13}));
}

TEST(MdlStrips, RepeatedVertexNumbersAreEmittedOnce) {
    auto f = mdltest::box_model();
    auto& group = f.mdl.parts[0].models[0].lods[0].meshes[0].groups[0];
    group.vertices = {5, 2, 5};
    group.strips = {mdltest::VtxStrip{0x01, {0, 1, 2}}};
    f.write();
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m) << m.error().to_string();
    const auto& mesh = m->meshes.at(0);
    ASSERT_EQ(mesh.positions.size(), 2u);
    EXPECT_EQ(mesh.positions[0], mdltest::box_corners()[5]);
    EXPECT_EQ(mesh.positions[1], mdltest::box_corners()[2]);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 0}));
}

TEST(MdlLevels, ChooseLodTakesTheSmallestCountAndSkipsNegativeSwitchPoints) {
    auto lods = [](std::vector<std::vector<float>> models) {
        src::VtxModelLods out(1);
        for (auto& sp : models) {
            auto& levels = out[0].emplace_back();
            for (float s : sp) levels.push_back({0, s});
        }
        return out;
    };
    const float nan = std::nanf("");
    struct Case {
        std::vector<std::vector<float>> models;
        std::optional<std::uint64_t> requested;
        std::uint32_t want;
    } cases[] = {
        {{{0, 10, 20}, {0}}, 2, 0},              // one model of one level
        {{{0, 10, 20}, {0, 5, -1}}, 2, 1},       // level 2 switches below 0
        {{{0, -1, 20}, {0, 5, -1}}, 2, 0},       // and level 1 too
        {{{0, 10, nan}, {0, 5, 7}}, 2, 2},       // NaN is not below 0
        {{{0, 10, 20}}, std::nullopt, 0},        // none means 0
        {{{0, 10, 20}}, 99, 2},
    };
    for (const auto& c : cases) {
        auto models = lods(c.models);
        std::uint32_t count = 99;
        for (auto& m : models[0]) count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(m.size()));
        EXPECT_EQ(src::choose_lod(models, count, c.requested), c.want);
    }
}

TEST(MdlLevels, FixupsOfTheLevelAndAboveInTableOrder) {
    mdltest::VvdSpec v;
    v.lod_count = 3;
    v.lod_vertices = {6, 5, 4, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        mdltest::VvdVertexSpec s;
        s.position = {float(i), 0, 0};
        v.vertices.push_back(s);
    }
    v.fixups = {{0, 0, 2}, {1, 2, 3}, {2, 5, 2}, {-1, 6, 1}};
    const Bytes bytes = mdltest::write_vvd(v);
    auto at1 = src::read_vvd_vertices(bytes, 1);
    ASSERT_TRUE(at1) << at1.error().to_string();
    std::vector<float> xs;
    for (const auto& vert : *at1) xs.push_back(vert.position[0]);
    EXPECT_EQ(xs, (std::vector<float>{2, 3, 4, 5, 6}));
    // A one-level header is still read at level 3.
    v.fixups.clear();
    v.lod_count = 1;
    v.lod_vertices = {7, 7, 7, 3, 0, 0, 0, 0};
    auto at3 = src::read_vvd_vertices(mdltest::write_vvd(v), 3);
    ASSERT_TRUE(at3);
    EXPECT_EQ(at3->size(), 3u);
}

TEST(MdlLevels, BodyPartModelsAfterTheFirstAdvanceTheBase) {
    // Model 1 of the body part owns vertices 8 to 15; only model 0 is output.
    auto f = mdltest::box_model();
    auto& part = f.mdl.parts[0];
    part.models.push_back(part.models[0]);
    f.vvd.lod_vertices = mdltest::all_levels(16);
    for (int i = 0; i < 8; ++i) {
        mdltest::VvdVertexSpec s;
        s.position = {100, 100, 100};
        f.vvd.vertices.push_back(s);
    }
    f.write();
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_EQ(m->meshes.size(), 1u);
    EXPECT_EQ(m->meshes[0].positions[0], mdltest::box_corners()[0]);
    // Model 1's vertices are counted, not looked up: a list one short of
    // them still reads.
    f.vvd.vertices.pop_back();
    f.vvd.lod_vertices = mdltest::all_levels(15);
    f.write();
    EXPECT_EQ(read_error(f), "read");
}

// ---- bones ----

TEST(MdlBones, HalvesAndQuaternions) {
    EXPECT_EQ(src::decode_half(0x3C00), 1.0f);
    EXPECT_EQ(src::decode_half(0xC000), -2.0f);
    EXPECT_EQ(src::decode_half(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(src::decode_half(0x7C00), 65536.0f);  // exponent 31 is a number
    EXPECT_EQ(src::decode_quaternion48(32768, 32768, 16384), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(src::decode_quaternion48(32768, 32768, 16384 | 0x8000), (std::array<float, 4>{0, 0, 0, -1}));
    EXPECT_EQ(src::decode_quaternion48(65535, 32768, 16384)[0], 32767.0f / 32768.0f);
    // Each 21-bit field of 1048576 is 0.
    const std::uint64_t zero = (1048576ull) | (1048576ull << 21) | (1048576ull << 42);
    EXPECT_EQ(src::decode_quaternion64(std::uint32_t(zero), std::uint32_t(zero >> 32)),
              (std::array<float, 4>{0, 0, 0, 1}));
    const std::uint64_t neg = zero | (1ull << 63);
    EXPECT_EQ(src::decode_quaternion64(std::uint32_t(neg), std::uint32_t(neg >> 32))[3], -1.0f);
    EXPECT_EQ(src::decode_quaternion64(0x1FFFFF, 0)[0], static_cast<float>((2097151.0 - 1048576.0) / 1048576.5));
}

// Two bones: 0 at the origin, 1 at (0, 0, 5) under it; the box's upper four
// corners weighted to bone 1.
mdltest::ModelFixture two_bone_model(std::vector<mdltest::AnimRecord> records) {
    auto f = mdltest::box_model();
    f.mdl.name = "models\\Rig";
    f.mdl.bones.resize(2);
    f.mdl.bones[0].name = "Root";
    f.mdl.bones[1].name = "Hips";
    f.mdl.bones[1].parent = 0;
    f.mdl.bones[1].pos = {0, 0, 5};
    f.mdl.bones[1].quat = {0, 0, 0, 2};  // not of unit length: normalised
    f.mdl.bones[1].pose_to_bone = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
    if (!records.empty()) f.mdl.animations = {mdltest::AnimSpec{0, 0, std::move(records)}};
    for (auto& v : f.vvd.vertices)
        if (v.position[2] > 0) v.bones = {1, 0, 0};
    f.write();
    return f;
}
Bytes halves(std::uint16_t x, std::uint16_t y, std::uint16_t z) {
    Bytes b;
    mdltest::put16(b, x);
    mdltest::put16(b, y);
    mdltest::put16(b, z);
    return b;
}

TEST(MdlBones, TheFirstSequenceMovesTheVerticesOfItsBones) {
    // Bone 1's position becomes (0, 0, 15) as halves: 15 is 0x4B80.
    auto f = two_bone_model({{1, 0x01, halves(0, 0, 0x4B80)}});
    LogCapture log;
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(m->bones.size(), 2u);
    EXPECT_EQ(m->bones[0].name, "root");
    EXPECT_EQ(m->bones[1].name, "hips");
    EXPECT_EQ(m->bones[1].pose[14], 15.0f);
    const auto corners = mdltest::box_corners();
    const int order[] = {0, 2, 1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 8; ++i) {
        auto want = corners[order[i]];
        if (want[2] > 0) want[2] += 10;
        EXPECT_EQ(m->meshes[0].positions[i], want) << i;
    }
    // The stored rotations and positions, in bone order.
    auto bones = src::read_mdl_bones(f.mdl_bytes, 2, static_cast<std::int32_t>(mdltest::kMdlHeaderSize));
    ASSERT_TRUE(bones);
    EXPECT_EQ(src::source_bone_poses(*bones),
              (std::vector<src::BonePose>{{{0, 0, 0, 1}, {0, 0, 0}}, {{0, 0, 0, 2}, {0, 0, 5}}}));
}

TEST(MdlBones, RotationSizesFollowTheFlagOrder) {
    // 0x21: the 8-byte rotation, then the position after it.
    const std::uint64_t q = (1048576ull) | (1048576ull << 21) | (1048576ull << 42);
    Bytes data;
    mdltest::put32(data, std::uint32_t(q));
    mdltest::put32(data, std::uint32_t(q >> 32));
    const Bytes pos = halves(0, 0, 0x4B80);
    data.insert(data.end(), pos.begin(), pos.end());
    auto f = two_bone_model({{1, 0x23, data}});  // 0x20 wins over 0x02
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bones.at(1).pose[14], 15.0f);
    // 0x0B: the 6-byte rotation wins over the compressed one.
    Bytes data6 = halves(32768, 32768, 16384);
    data6.insert(data6.end(), pos.begin(), pos.end());
    f = two_bone_model({{1, 0x0B, data6}});
    m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bones.at(1).pose[14], 15.0f);
}

TEST(MdlBones, PosesThatAreNotPlayedLeaveTheBindPoseWithoutWarning) {
    struct Case {
        const char* what;
        void (*change)(mdltest::ModelFixture&);
    } cases[] = {
        {"block", [](auto& f) { f.mdl.animations[0].block = 1; }},
        {"flag 0x40", [](auto& f) { f.mdl.animations[0].flags = 0x40; }},
        {"no data", [](auto& f) { f.mdl.animations[0].records.clear(); }},
        {"delta", [](auto& f) { f.mdl.animations[0].records.push_back({0, 0x10, {}}); }},
        {"no sequences", [](auto& f) { f.mdl.sequence_count = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = two_bone_model({{1, 0x01, halves(0, 0, 0x4B80)}});
        c.change(f);
        f.write();
        LogCapture log;
        auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
        ASSERT_TRUE(m);
        EXPECT_TRUE(log.lines.empty());
        ASSERT_EQ(m->bones.size(), 2u);
        EXPECT_EQ(m->bones[1].pose[14], 5.0f);
        EXPECT_EQ(m->meshes[0].positions[4][2], 16.0f);
    }
}

TEST(MdlBones, ARefusedSkeletonIsLoggedAndTheModelReadUnposed) {
    struct Case {
        const char* what;
        void (*change)(mdltest::ModelFixture&);
        const char* error;
    } cases[] = {
        {"parent", [](auto& f) { f.mdl.bones[0].parent = 0; }, "bone 0 has parent 0"},
        {"animation",
         [](auto& f) {
             f.mdl.animations.resize(5, f.mdl.animations[0]);
             f.mdl.sequence_animation = 5;
         },
         "sequence 0 plays animation 5 of 5"},
        {"records",
         [](auto& f) { f.mdl.animations[0].records.resize(4, f.mdl.animations[0].records[0]); },
         "animation records run past 2 bones"},
        {"record bone", [](auto& f) { f.mdl.animations[0].records[0].bone = 2; }, "animation record for bone 2 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = two_bone_model({{1, 0x01, halves(0, 0, 0x4B80)}});
        c.change(f);
        f.write();
        LogCapture log;
        auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->bones.empty());
        EXPECT_EQ(m->meshes[0].positions[4][2], 16.0f);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], std::string("models\\Rig: skeleton not read, left in its bind pose: ") + c.error);
    }
    // Three records (bone count + 1) still read.
    auto f = two_bone_model({{1, 0x01, halves(0, 0, 0x4B80)}});
    f.mdl.animations[0].records.resize(3, f.mdl.animations[0].records[0]);
    f.write();
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bones.size(), 2u);
}

TEST(MdlBones, AStaticPropKeepsNoBones) {
    auto f = two_bone_model({{1, 0x01, halves(0, 0, 0x4B80)}});
    f.mdl.flags = 0x10;
    f.write();
    auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->bones.empty());
    EXPECT_EQ(m->meshes[0].positions[4][2], 16.0f);
}

// ---- hostile files ----

struct Armed {
    Armed() {
        g_largest = 0;
        g_total = 0;
        g_armed = true;
    }
    ~Armed() { g_armed = false; }
};

TEST(MdlHostile, CountsFromTheFileAskForNoMemoryUpFront) {
    constexpr std::size_t kLimit = 16u << 20;
    {
        // A 100-byte VVD whose level holds 2^31 - 1 vertices.
        mdltest::VvdSpec v;
        v.lod_vertices = mdltest::all_levels(0x7FFFFFFF);
        Bytes bytes = mdltest::write_vvd(v);
        bytes.resize(100);
        Armed armed;
        auto r = src::read_vvd_vertices(bytes, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "vvd vertex 0 of 0");
        EXPECT_LT(g_largest.load(), kLimit);
    }
    {
        // 80,000 fixups of the same 20,000 vertices in about 1 MiB.
        mdltest::VvdSpec v;
        v.vertices.resize(20000);
        v.fixups.assign(80000, {0, 0, 20000});
        const Bytes bytes = mdltest::write_vvd(v);
        Armed armed;
        auto r = src::read_vvd_vertices(bytes, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "vvd fixups ask for more than the 20000 vertices the file holds");
        EXPECT_LT(g_total.load(), kLimit);
    }
    {
        // 30,000 strips that each take the whole index table of 30 indices.
        auto f = mdltest::box_model();
        auto& group = f.mdl.parts[0].models[0].lods[0].meshes[0].groups[0];
        group.strips = {mdltest::VtxStrip{0x01, std::vector<std::uint16_t>(30, 0)}};
        f.write();
        Bytes& x = f.vtx_bytes;
        // The strip table is the last thing in the file: repeat its record.
        const Bytes strip(x.end() - 27, x.end());
        for (int i = 1; i < 30000; ++i) x.insert(x.end(), strip.begin(), strip.end());
        mdltest::puti_at(x, 73 + 16, 30000);
        Armed armed;
        auto lods = src::read_vtx_lods(x);
        ASSERT_TRUE(lods);
        auto r = src::read_vtx_triangles(x, lods->models, 0, 48);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "vtx bodypart 0 model 0 lod 0 mesh 0: strip group 0 strips take 60 indices of 30");
        EXPECT_LT(g_total.load(), kLimit);
    }
    {
        // Body parts that all share one table of models sharing one table of
        // meshes would multiply: the records a file can hold bound them.
        auto f = mdltest::box_model();
        Bytes& m = f.mdl_bytes;
        const std::size_t meshes = m.size();
        mdltest::pad(m, 116 * 200);
        const std::size_t models = m.size();
        mdltest::pad(m, 148 * 200);
        for (int k = 0; k < 200; ++k) {
            mdltest::puti_at(m, models + 148 * k + 72, 200);
            mdltest::puti_at(m, models + 148 * k + 76, mdltest::rel(meshes, models + 148 * k));
        }
        const std::size_t parts = m.size();
        mdltest::pad(m, 16 * 200);
        for (int b = 0; b < 200; ++b) {
            mdltest::puti_at(m, parts + 16 * b + 4, 200);
            mdltest::puti_at(m, parts + 16 * b + 12, mdltest::rel(models, parts + 16 * b));
        }
        mdltest::puti_at(m, 232, 200);
        mdltest::puti_at(m, 236, static_cast<std::int32_t>(parts));
        EXPECT_EQ(read_error(f), fmt::format("mdl: mdl mesh records take more than the {} bytes of the file hold", m.size()));
    }
    // Name tables whose records all name one 64 KiB string without a zero
    // byte at the end of the file: copied once per record they would take
    // 64 MB (textures) and 256 MB (folders). A table's strings together may
    // take what the file holds.
    struct NameCase {
        const char* what;
        std::size_t record, count, count_at, table_at;
        const char* context;  // of the second record, where the string no longer fits
    };
    const NameCase names[] = {
        {"textures", 64, 1000, 204, 208, "texture 1"},
        {"texture folders", 4, 4000, 212, 216, "texturedir 1"},
    };
    for (const NameCase& c : names) {
        auto f = mdltest::box_model();
        Bytes& m = f.mdl_bytes;
        const std::size_t table = m.size();  // 684
        mdltest::pad(m, c.record * c.count);
        const std::size_t text = m.size();
        m.insert(m.end(), 65536, std::byte{'a'});
        for (std::size_t k = 0; k < c.count; ++k) {
            const std::size_t at = table + c.record * k;
            // Texture records name their string from their own start, folders from the file's.
            mdltest::puti_at(m, at, static_cast<std::int32_t>(c.record == 64 ? text - at : text));
        }
        mdltest::puti_at(m, c.count_at, static_cast<std::int32_t>(c.count));
        mdltest::puti_at(m, c.table_at, static_cast<std::int32_t>(table));
        Armed armed;
        // The first record takes the string; 65,536 bytes fewer are left for the second.
        EXPECT_EQ(read_error(f), fmt::format("mdl: {}: string at {} runs past the {} bytes its table's strings have "
                                             "left of the {} byte file",
                                             c.context, text, m.size() - 65536, m.size()))
            << c.what;
        EXPECT_LT(g_total.load(), kLimit) << c.what;
    }
}

}  // namespace
