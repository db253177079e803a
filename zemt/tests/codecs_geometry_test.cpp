// The geometry section and its materials.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/materials.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using namespace codecs_test;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

const flatbuffers::Table* table_of(const void* t) { return reinterpret_cast<const flatbuffers::Table*>(t); }

// A geometry buffer whose only contents are materials built by `make`.
template <typename Make>
Bytes geometry_with_materials(Make make) {
    FlatBufferBuilder b;
    std::vector<Offset<fb::Material>> mats = make(b);
    const auto v = b.CreateVector(mats);
    b.Finish(fb::CreateGeometry(b, v));
    return bytes_of(b);
}

platform::Result<Material> decode_one(Offset<fb::Material> (*make)(FlatBufferBuilder&)) {
    const Bytes buf = geometry_with_materials([&](FlatBufferBuilder& b) {
        return std::vector<Offset<fb::Material>>{make(b)};
    });
    auto g = codecs::decode_geometry_section(buf);
    if (!g) return std::unexpected(g.error());
    return g->materials.at(0);
}

// The encoded Material table of `m` in a finished buffer of its own.
struct Encoded {
    Bytes bytes;
    const fb::Material* table() const { return flatbuffers::GetRoot<fb::Material>(bytes.data()); }
};
Encoded encode_alone(const Material& m) {
    FlatBufferBuilder b;
    b.Finish(codecs::encode_material(b, m));
    return Encoded{bytes_of(b)};
}

TEST(CodecsMaterials, EmptyTablesReadTheirDefaults) {
    auto m = decode_one([](FlatBufferBuilder& b) { return fb::CreateMaterial(b); });
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->name, "");
    EXPECT_EQ(m->texture, 0u);
    EXPECT_EQ(m->kind.sort, 3);
    EXPECT_EQ(m->kind.blend, BlendMode::Opaque);
    EXPECT_TRUE(m->kind.depth_write);
    EXPECT_FALSE(m->kind.alpha_test.has_value());
    EXPECT_FALSE(m->kind.two_sided || m->kind.polygon_offset || m->kind.env_map || m->kind.no_mips ||
                 m->kind.sky);
    EXPECT_EQ(m->pbr, Pbr{});
    EXPECT_EQ(m->maps, MaterialMaps{});
    EXPECT_EQ(m->factors.values, (std::array<float, 12>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}));
    EXPECT_FALSE(m->shading || m->water || m->falloff || m->mask);
    EXPECT_TRUE(is_lightmapped(*m));

    auto s = decode_one([](FlatBufferBuilder& b) {
        const auto shading = fb::CreateShading(b);
        const auto mask = fb::CreateMaterialMask(b);
        return fb::CreateMaterial(b, 0, 0, nullptr, 0, 0, nullptr, shading, 0, 0, mask);
    });
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_TRUE(s->shading);
    const Shading& sh = *s->shading;
    EXPECT_EQ(sh.phong_boost, 1.0f);
    EXPECT_EQ(sh.envmap_saturation, 1.0f);
    EXPECT_EQ(sh.detail_scale, 1.0f);
    EXPECT_EQ(sh.detail_factor, 1.0f);
    EXPECT_EQ(sh.envmap_scale, 1.0f);
    EXPECT_EQ(sh.lightmap_scale, 1.0f);
    EXPECT_EQ(sh.rim_exponent, 4.0f);
    EXPECT_TRUE(sh.lightmapped);
    EXPECT_EQ(sh, Shading{});
    ASSERT_TRUE(s->mask);
    EXPECT_EQ(*s->mask, (MaterialMask{true, 0, false, 1.0f, 1.0f}));
}

Offset<fb::Material> with_kind(FlatBufferBuilder& b, std::array<std::uint8_t, 9> k) {
    const fb::MaterialKind kind(k[0], k[1], k[2] != 0, k[3], k[4] != 0, k[5] != 0, k[6] != 0, k[7] != 0,
                                k[8] != 0);
    // Raw bytes: a bool position may hold any byte.
    const auto t = fb::CreateMaterial(b, 0, 0, &kind);
    return t;
}

TEST(CodecsMaterials, EnumerationRangesAndOrder) {
    struct Case {
        std::array<std::uint8_t, 9> kind;
        std::uint8_t envmap_mask;
        std::uint8_t mask_height;
        const char* message;
    };
    const Case cases[] = {
        {{0, 3, 1, 0, 0, 0, 0, 0, 0}, 0, 0, "ok"},
        {{0, 4, 1, 0, 0, 0, 0, 0, 0}, 0, 0, "unknown blend mode 4"},
        {{0, 0, 1, 3, 0, 0, 0, 0, 0}, 0, 0, "ok"},
        {{0, 0, 1, 4, 0, 0, 0, 0, 0}, 0, 0, "unknown alpha test 4"},
        {{0, 9, 1, 9, 0, 0, 0, 0, 0}, 9, 9, "unknown blend mode 9"},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0}, 4, 2, "ok"},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0}, 5, 3, "unknown environment mask 5"},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0}, 0, 3, "mask height 3"},
        {{0, 0, 1, 5, 0, 0, 0, 0, 0}, 5, 3, "unknown alpha test 5"},
    };
    for (const Case& c : cases) {
        const Bytes buf = geometry_with_materials([&](FlatBufferBuilder& b) {
            // The kind struct's bytes are patched in after building.
            const auto shading = fb::CreateShading(b, 0, 1, nullptr, 0, nullptr, c.envmap_mask);
            const auto mask = fb::CreateMaterialMask(b, true, c.mask_height);
            const fb::MaterialKind kind;
            return std::vector<Offset<fb::Material>>{
                fb::CreateMaterial(b, 0, 0, &kind, 0, 0, nullptr, shading, 0, 0, mask)};
        });
        Bytes patched = buf;
        const auto* root = flatbuffers::GetRoot<fb::Geometry>(patched.data());
        const std::uint8_t* at = table_of(root->materials()->Get(0))->GetAddressOf(fb::Material::VT_KIND);
        std::memcpy(patched.data() + (at - reinterpret_cast<const std::uint8_t*>(patched.data())),
                    c.kind.data(), 9);
        EXPECT_EQ(message_of(codecs::decode_geometry_section(patched)), c.message)
            << int(c.kind[1]) << " " << int(c.kind[3]) << " " << int(c.envmap_mask) << " "
            << int(c.mask_height);
    }
}

TEST(CodecsMaterials, KindBytesAndBools) {
    const Bytes buf = geometry_with_materials([](FlatBufferBuilder& b) {
        return std::vector<Offset<fb::Material>>{with_kind(b, {})};
    });
    Bytes patched = buf;
    const auto* root = flatbuffers::GetRoot<fb::Geometry>(patched.data());
    const std::uint8_t* at = table_of(root->materials()->Get(0))->GetAddressOf(fb::Material::VT_KIND);
    const std::uint8_t raw[9] = {9, 3, 0, 3, 7, 0, 1, 0, 200};
    std::memcpy(patched.data() + (at - reinterpret_cast<const std::uint8_t*>(patched.data())), raw, 9);
    auto g = codecs::decode_geometry_section(patched);
    ASSERT_TRUE(g) << g.error().message();
    const MaterialKind& k = g->materials[0].kind;
    EXPECT_EQ(k.sort, 9);
    EXPECT_EQ(k.blend, BlendMode::Multiply);
    EXPECT_FALSE(k.depth_write);
    EXPECT_EQ(k.alpha_test, AlphaTest::Ge128);
    EXPECT_TRUE(k.two_sided);
    EXPECT_TRUE(k.env_map);
    EXPECT_TRUE(k.sky);
    // Written back with bools as 1 and 0.
    const Encoded e = encode_alone(g->materials[0]);
    const std::uint8_t* stored = table_of(e.table())->GetAddressOf(fb::Material::VT_KIND);
    const std::uint8_t want[9] = {9, 3, 0, 3, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(stored, want, 9), 0);
}

TEST(CodecsMaterials, WhatTheEncoderWrites) {
    Material m;
    m.maps.normal = 0;
    m.pbr.glow = 0;
    m.shading = Shading{};
    m.shading->lightmapped = false;
    m.shading->lightwarp = 0;
    m.shading->anim = Anim{};
    m.shading->anim->fps = -0.0f;
    m.mask = MaterialMask{};
    m.mask->vertex = false;
    m.factors.values[2] = -0.0f;
    const Encoded e = encode_alone(m);
    const auto* t = e.table();
    EXPECT_EQ(table_of(t)->GetAddressOf(fb::Material::VT_TEXTURE), nullptr);
    EXPECT_NE(table_of(t)->GetAddressOf(fb::Material::VT_NAME), nullptr);
    EXPECT_NE(table_of(t->maps())->GetAddressOf(fb::MaterialMaps::VT_NORMAL), nullptr);
    EXPECT_EQ(table_of(t->maps())->GetAddressOf(fb::MaterialMaps::VT_ORM), nullptr);
    EXPECT_NE(table_of(t->pbr())->GetAddressOf(fb::Pbr::VT_GLOW), nullptr);
    EXPECT_NE(table_of(t->pbr())->GetAddressOf(fb::Pbr::VT_LIGHT_COLOR), nullptr);
    const auto* sh = table_of(t->shading());
    EXPECT_NE(sh->GetAddressOf(fb::Shading::VT_LIGHTMAPPED), nullptr);
    EXPECT_NE(sh->GetAddressOf(fb::Shading::VT_LIGHTWARP), nullptr);
    EXPECT_NE(sh->GetAddressOf(fb::Shading::VT_PHONG_FRESNEL), nullptr);
    EXPECT_NE(sh->GetAddressOf(fb::Shading::VT_ENVMAP_TINT), nullptr);
    EXPECT_NE(sh->GetAddressOf(fb::Shading::VT_SELFILLUM_TINT), nullptr);
    EXPECT_EQ(sh->GetAddressOf(fb::Shading::VT_PHONG_BOOST), nullptr);
    const auto* anim = t->shading()->anim();
    ASSERT_NE(anim->tcmods(), nullptr);
    ASSERT_NE(anim->frames(), nullptr);
    EXPECT_EQ(table_of(anim)->GetAddressOf(fb::Anim::VT_FPS), nullptr);
    EXPECT_NE(table_of(t->mask())->GetAddressOf(fb::MaterialMask::VT_VERTEX), nullptr);

    // Read back: present zeros stay present, -0.0 in a table field reads +0.0,
    // inside a struct it stays -0.0.
    auto back = codecs::decode_material(t);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->maps.normal, 0u);
    EXPECT_EQ(back->pbr.glow, 0u);
    EXPECT_EQ(back->shading->lightwarp, 0u);
    EXPECT_FALSE(back->shading->lightmapped);
    EXPECT_FALSE(back->mask->vertex);
    EXPECT_FALSE(std::signbit(back->shading->anim->fps));
    EXPECT_TRUE(std::signbit(back->factors.values[2]));
    EXPECT_FALSE(is_lightmapped(*back));

    // True lightmapped and vertex are not written.
    Material plain;
    plain.shading = Shading{};
    plain.mask = MaterialMask{};
    const Encoded p = encode_alone(plain);
    EXPECT_EQ(table_of(p.table()->shading())->GetAddressOf(fb::Shading::VT_LIGHTMAPPED), nullptr);
    EXPECT_EQ(table_of(p.table()->mask())->GetAddressOf(fb::MaterialMask::VT_VERTEX), nullptr);
}

Material full_material() {
    Material m;
    m.name = "textures/base_wall/metal";
    m.texture = 12;
    m.kind = MaterialKind{2, BlendMode::Additive, false, AlphaTest::Lt128, true, true, false, true, false};
    m.pbr = Pbr{257, 300.0f, Vec3{1, 0.5f, 0.25f}, 4};
    m.maps = MaterialMaps{1, 2, 3, std::nullopt, 5, 6, 7, 8, 0};
    m.factors.values = {0.5f, 1, 1, 1, 0.25f, 1, 1, 1, 1, 1, 1, 0};
    Shading s;
    s.phong_exponent = 20;
    s.phong_fresnel = Vec3{1, 2, 3};
    s.envmap_mask = 4;
    s.lightwarp = 9;
    s.detail_blend = 3;
    s.halflambert = true;
    s.lightmapped = false;
    Anim a;
    a.tcmods = {TcMod{0, 1, 2, 0, 0, std::nullopt},
                TcMod{5, 1, 0, 0, 1, Wave{3, 0.5f, 1, 0, 2}}};
    a.rgb_wave = Wave{1, 0, 1, 0.25f, 4};
    a.frames = {3, 4, 5};
    a.fps = 10;
    a.deform = Deform{2, 0.1f, Wave{0, 1, 2, 3, 4}, Vec3{0, 0, 1}, Vec3{1, 1, 1}};
    s.anim = a;
    m.shading = s;
    m.water = Water{Vec3{0.1f, 0.2f, 0.3f}, 10, 200, Vec3{1, 1, 1}, Vec3{0, 0, 1}, 0.5f, 0.25f,
                    Vec2{1, 2}, Vec2{3, 4}};
    m.falloff = MaterialFalloff{Vec3{1, 0, 0}, Vec3{0, 1, 0}, 2, -1};
    m.mask = MaterialMask{false, 2, true, 3, 4};
    return m;
}

// --- geometry ----------------------------------------------------------------

Vertex vertex(float seed) {
    Vertex v;
    v.pos = Vec3{seed, seed + 1, seed + 2};
    v.normal = Vec3{0, 1, 0};
    v.uv = Vec2{seed / 4, 0.5f};
    v.lm_uv = Vec2{0.25f, seed};
    v.color = {255, 128, 0, 7};
    v.tangent = {-32768, 0, 32767, -1};
    return v;
}

Geometry sample_geometry() {
    Geometry g;
    g.materials = {full_material(), Material{}};
    g.vertices = {vertex(0), vertex(1), vertex(2)};
    float nan;
    const std::uint32_t nan_bits = 0x7fc01234u;  // a NaN with a payload
    std::memcpy(&nan, &nan_bits, 4);
    g.vertices[1].pos.x = nan;
    g.vertices[2].normal.y = -0.0f;
    g.indices = {0, 1, 2, 2, 1, 0};
    Batch b0;
    b0.material = 1;
    b0.first_index = 3;
    b0.index_count = 3;
    b0.bounds = Aabb{Vec3{-1, -2, -3}, Vec3{4, 5, 6}};
    b0.breakable = 0;
    b0.gametypes = 0x41;
    Batch b1;  // everything 0 or absent
    Batch b2;
    b2.material = 99;       // out of range: left to the cross-reference checks
    b2.first_index = 1000;  // runs past the indices
    b2.index_count = 30;
    b2.door = 2;
    b2.fog = 0;
    b2.variants = 0;
    b2.variants_not = 0xFFFFFFFFu;
    g.batches = {b0, b1, b2};
    return g;
}

TEST(CodecsGeometry, RoundTripBitForBit) {
    const Geometry g = sample_geometry();
    const Bytes bytes = codecs::encode_geometry_section(g);
    EXPECT_EQ(codecs::encode_geometry_section(sample_geometry()), bytes);
    auto back = codecs::decode_geometry_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->materials, g.materials);
    ASSERT_EQ(back->vertices.size(), g.vertices.size());
    EXPECT_EQ(std::memcmp(back->vertices.data(), g.vertices.data(), g.vertices.size() * sizeof(Vertex)), 0);
    EXPECT_EQ(back->indices, g.indices);
    EXPECT_EQ(back->batches, g.batches);
    // Re-encoding what was read gives the same bytes.
    EXPECT_EQ(codecs::encode_geometry_section(*back), bytes);
}

TEST(CodecsGeometry, BatchOptionalsAndDefaults) {
    const Geometry g = sample_geometry();
    const Bytes bytes = codecs::encode_geometry_section(g);
    const auto* root = flatbuffers::GetRoot<fb::Geometry>(bytes.data());
    const auto* b0 = table_of(root->batches()->Get(0));
    const auto* b1 = table_of(root->batches()->Get(1));
    EXPECT_NE(b0->GetAddressOf(fb::Batch::VT_BREAKABLE), nullptr);
    EXPECT_EQ(b0->GetAddressOf(fb::Batch::VT_DOOR), nullptr);
    EXPECT_EQ(b1->GetAddressOf(fb::Batch::VT_MATERIAL), nullptr);
    EXPECT_EQ(b1->GetAddressOf(fb::Batch::VT_FIRST_INDEX), nullptr);
    EXPECT_EQ(b1->GetAddressOf(fb::Batch::VT_INDEX_COUNT), nullptr);
    EXPECT_NE(b1->GetAddressOf(fb::Batch::VT_BOUNDS), nullptr);

    // A batch with breakable present as 0 differs from one without it.
    Geometry with, without;
    with.batches = {Batch{}};
    with.batches[0].breakable = 0;
    without.batches = {Batch{}};
    EXPECT_NE(codecs::encode_geometry_section(with), codecs::encode_geometry_section(without));
    auto w = codecs::decode_geometry_section(codecs::encode_geometry_section(with));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->batches[0].breakable, 0u);
    auto wo = codecs::decode_geometry_section(codecs::encode_geometry_section(without));
    ASSERT_TRUE(wo);
    EXPECT_FALSE(wo->batches[0].breakable.has_value());
}

TEST(CodecsGeometry, OldWriterShortVtable) {
    // A batch table that only knows its material field: every later slot lies
    // beyond its vtable and reads as its default.
    FlatBufferBuilder b;
    const auto start = b.StartTable();
    b.AddElement<std::uint32_t>(fb::Batch::VT_MATERIAL, 5);
    const Offset<fb::Batch> batch(b.EndTable(start));
    const auto batches = b.CreateVector(&batch, 1);
    b.Finish(fb::CreateGeometry(b, 0, 0, 0, batches));
    auto g = codecs::decode_geometry_section(span_of(b));
    ASSERT_TRUE(g) << g.error().message();
    ASSERT_EQ(g->batches.size(), 1u);
    Batch want;
    want.material = 5;
    EXPECT_EQ(g->batches[0], want);
    EXPECT_TRUE(g->materials.empty() && g->vertices.empty() && g->indices.empty());
}

TEST(CodecsGeometry, EmptyAndBareRoots) {
    const Bytes empty = codecs::encode_geometry_section(Geometry{});
    const auto* root = flatbuffers::GetRoot<fb::Geometry>(empty.data());
    ASSERT_TRUE(root->materials() && root->vertices() && root->indices() && root->batches());
    EXPECT_EQ(root->vertices()->size(), 0u);
    auto g = codecs::decode_geometry_section(empty);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->materials.empty() && g->vertices.empty() && g->indices.empty() && g->batches.empty());

    FlatBufferBuilder b;
    b.Finish(fb::CreateGeometry(b));
    EXPECT_TRUE(codecs::decode_geometry_section(span_of(b)));
    EXPECT_FALSE(codecs::decode_geometry_section(bytes_from({0, 0, 0})));
}

TEST(CodecsGeometry, FirstBadMaterialFailsTheSection) {
    Geometry g;
    g.materials = {Material{}, Material{}, Material{}};
    g.materials[1].mask = MaterialMask{};
    g.materials[1].mask->height = 7;
    g.materials[2].kind.blend = static_cast<BlendMode>(6);
    EXPECT_EQ(message_of(codecs::decode_geometry_section(codecs::encode_geometry_section(g))),
              "mask height 7");
}

}  // namespace
