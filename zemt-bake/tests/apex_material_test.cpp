// Apex material assets: the matl header laid out from its table, texture
// slots by usage and name, opacity masks, the draw state of each kind of
// surface, the shared texture requests, and the materials of a map's
// texture data.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/material_fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"
#include "zemt-bake/tests/apex_support/texture_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using fixture::MatlSpec;
using fixture::TexturePak;
using fixture::TxtrSpec;
using namespace testing;

std::uint64_t matl_guid(std::string_view path) { return asset_guid(fmt::format("material/{}_wldc.rpak", path)); }

TEST(ApexMatl, TheHeaderLaidOutByteByByte) {
    platform::testutil::TempDir dir;
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page({});
    // Page 0: the name at 0, the texture list (two GUIDs) at 16, the header at 32.
    Bytes head = fixture::text(std::string("mat/wall\0\0\0\0\0\0\0\0", 16));
    Bytes list(16);
    fixture::put_u64(list, 0, 0x0102030405060708ull);
    fixture::put_u64(list, 8, 0x1112131415161718ull);
    head.insert(head.end(), list.begin(), list.end());
    spec.append(page, head);
    const Bytes header = fixture::from_rows(
        192, {{8, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
              {24, {0, 0, 0, 0, 0, 0, 0, 0}},
              {32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
              {40, {0, 0, 0, 0, 4, 0, 0, 0}},  // "wall"
              {88, {1, 2, 3, 4, 5, 6, 7, 8}},
              {96, {0, 0, 0, 0, 16, 0, 0, 0}},
              {104, {0, 0, 0, 0, 32, 0, 0, 0}},
              {114, {0x72, 0x00, 0x74, 0x00}},
              {132, {0x84, 0, 0, 0, 0x00, 0x00, 0x00, 0x20}},
              {158, {0x9E}}});
    fixture::AssetSpec a;
    a.guid = 0xABC;
    a.type = kMatlType;
    a.version = 23;
    a.header = spec.append(page, header);
    spec.assets.push_back(a);
    a.version = 22;
    spec.assets.push_back(a);
    fixture::write_file(dir / "m.rpak", fixture::rpak_file(spec));
    auto pak = open_rpak(dir / "m.rpak", kLimit).value();

    auto h = read_matl(pak, pak.assets[0]);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->guid, 0xABCu);
    EXPECT_EQ(h->msnp_guid, 0x1122334455667788ull);
    EXPECT_EQ(h->name, "mat/wall");
    EXPECT_EQ(h->second_text, "");
    EXPECT_EQ(h->third_text, "wall");
    EXPECT_EQ(h->word_58, 0x0807060504030201ull);
    EXPECT_EQ(h->textures, (std::vector<std::uint64_t>{0x0102030405060708ull, 0x1112131415161718ull}));
    EXPECT_EQ(h->word_72, 0x72);
    EXPECT_EQ(h->word_74, 0x74);
    EXPECT_EQ(h->word_84, 0x84u);
    EXPECT_EQ(h->word_88, 0x20000000u);
    EXPECT_EQ(h->byte_9e, 0x9E);

    auto old = read_matl(pak, pak.assets[1]);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().to_string(), "matl v22, this build reads v23");
}

TEST(ApexMatl, TextureListBounds) {
    TexturePak t;
    std::vector<std::uint64_t> many(65, 0x77);
    fixture::add_matl(t.spec, t.headers, 1, MatlSpec{.name = "m/64", .textures = std::vector<std::uint64_t>(64, 0x77)});
    fixture::add_matl(t.spec, t.headers, 2, MatlSpec{.name = "m/65", .textures = many});
    fixture::add_matl(t.spec, t.headers, 3,
                      MatlSpec{.name = "m/other", .textures = {0x77, 0x78}, .end_on_other_page = true});
    fixture::add_matl(t.spec, t.headers, 4, MatlSpec{.name = "m/none", .textures = {}, .claimed = 0});
    // A list whose end lies before its start (the count would underflow).
    fixture::add_matl(t.spec, t.headers, 5, MatlSpec{.name = "m/back", .textures = {}, .claimed = 0xFFFFFFFF});
    auto vfs = t.open();
    auto read = [&](std::uint64_t guid) {
        const FoundAsset f = find_asset(*vfs, guid).value();
        return read_matl(*f.pak, *f.asset);
    };
    EXPECT_EQ(read(1).value().textures.size(), 64u);
    auto refused = read(2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "a material binds 65 textures");
    EXPECT_TRUE(read(3).value().textures.empty());
    EXPECT_TRUE(read(4).value().textures.empty());
    EXPECT_TRUE(read(5).value().textures.empty());
    EXPECT_FALSE(load_material_asset(*vfs, 2, "m/65"));
    EXPECT_FALSE(load_material_asset(*vfs, 0x5151, "absent"));
    EXPECT_TRUE(load_material_asset(*vfs, 1, "m/64"));
}

TEST(ApexMaterialSlots, ByUsageThenByName) {
    struct Case {
        std::uint8_t usage;
        const char* name;
        std::uint8_t slot;
        bool opacity;
    };
    const Case cases[] = {
        {4, "x", 0, false},          {34, "x", 0, false},           {45, "x_nml", 0, false},
        {12, "x_col", 1, false},     {19, "x", 3, false},           {22, "x", 3, false},
        {23, "x", 3, false},         {24, "x", 3, false},           {13, "x", 4, false},
        {6, "x", 5, false},          {5, "x_col", kNoSlot, true},   {8, "x", kNoSlot, true},
        {9, "x", kNoSlot, true},     {44, "x", kNoSlot, true},      {17, "x_col", kNoSlot, false},
        {25, "x", kNoSlot, false},   {26, "x", kNoSlot, false},     {7, "tex/Wall_COL", 0, false},
        {7, "a_albedo", 0, false},   {7, "a_normal", 1, false},     {7, "a_nml_spc", 1, false},
        {7, "a_spc", 4, false},      {7, "a_ilm", 3, false},        {7, "a_emis", 3, false},
        {7, "a_det", 5, false},      {7, "a_col_det", 0, false},    {7, "tex_col\\plain", kNoSlot, false},
        {7, "tex_nml/plain_spc", 4, false}, {7, "plain", kNoSlot, false},
        {0, "tex/leaf_OPA", 0xFF, true}, {0, "tex_msk/leaf", kNoSlot, true}, {0, "a_col", 0, false},
        {1, "a_opa", kNoSlot, false},
    };
    for (const Case& c : cases) {
        TxtrHeader h;
        h.usage = c.usage;
        h.name = c.name;
        EXPECT_EQ(texture_slot_of(h), c.slot) << int(c.usage) << " " << c.name;
        EXPECT_EQ(is_opacity_texture(h), c.opacity) << int(c.usage) << " " << c.name;
    }
}

// A pak of texture headers, msnp assets and matl assets named after their surfaces.
struct MaterialPak {
    TexturePak t;
    void texture(std::uint64_t guid, const char* name, std::uint16_t format, std::uint8_t usage) {
        TxtrSpec s;
        s.name = name;
        s.format = format;
        s.usage = usage;
        t.add(guid, s, {}, {}, true);
    }
    void material(std::string_view surface, MatlSpec m) {
        std::string path(surface);
        for (char& c : path) {
            if (c == '\\') c = '/';
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        fixture::add_matl(t.spec, t.headers, matl_guid(path), m);
    }
    MaterialPak() {
        texture(0x10, "tex/wall_col", 12, 4);   // BC7 colour
        texture(0x11, "tex/wall_col", 0, 4);    // BC1 colour
        texture(0x12, "tex/wall_nml", 0, 12);
        texture(0x13, "tex/leaf_opa", 3, 0);    // a mask by name
        texture(0x14, "tex/grain", 0, 6);       // detail by usage
        texture(0x15, "tex/x_det", 0, 7);       // detail by name
        texture(0x16, "tex/other_col", 0, 4);
        texture(0x17, "tex/sticker_col", 2, 4);  // BC3 colour
        texture(0x18, "tex/mask", 3, 5);        // a mask by usage
        texture(0x19, "tex/a_spc", 0, 7);
        texture(0x1A, "tex/a_glow", 0, 19);
        texture(0x1C, "tex/rgba_col", 31, 4);
        fixture::add_msnp(t.spec, t.headers, 0x50, 2, 1, 0);       // translucent
        fixture::add_msnp(t.spec, t.headers, 0x51, 2, 0, 2);       // two-sided
        fixture::add_msnp(t.spec, t.headers, 0x52, 0, 0, 0x10);    // decal
        fixture::add_msnp(t.spec, t.headers, 0x53, 0, 1, 0x24);    // not a decal, not two-sided
    }
};

TEST(ApexMaterialBuild, DrawStateOfEachKindOfSurface) {
    struct Expect {
        std::uint8_t sort;
        BlendMode blend;
        bool depth_write;
        bool alpha_test;
        bool two_sided;
        bool offset;
        bool sky;
    };
    struct Case {
        const char* surface;
        bool with_matl;
        std::vector<std::uint64_t> textures;
        std::uint64_t msnp;
        std::uint32_t flags;
        Expect want;
        std::vector<std::pair<std::uint8_t, std::uint64_t>> slots;
        std::optional<std::uint64_t> opacity;
    };
    constexpr auto O = BlendMode::Opaque;
    constexpr auto A = BlendMode::Alpha;
    const std::vector<Case> cases = {
        {"world/missing", false, {}, 0, 0, {3, O, true, false, false, false, false}, {}, {}},
        {"world/skyblend", true, {0x10, 0x12}, 0, 0x14, {2, A, false, false, false, false, true}, {{0, 0x10}, {1, 0x12}}, {}},
        {"models/foliage/bush_a", true, {0x10}, 0, 0, {5, O, true, true, true, false, false}, {{0, 0x10}}, {}},
        {"models/foliage/bush_b", true, {0x10}, 0, 0x10, {6, A, false, false, false, false, false}, {{0, 0x10}}, {}},
        {"models\\foliage\\bush_c", true, {0x1C}, 0, 0, {5, O, true, true, true, false, false}, {{0, 0x1C}}, {}},
        {"models/foliage/bush_d", true, {0x11}, 0, 0, {3, O, true, false, false, false, false}, {{0, 0x11}}, {}},
        {"world/fence_a", true, {0x13, 0x12}, 0, 0, {3, O, true, false, false, false, false}, {{1, 0x12}}, {}},
        {"world/fence_b", true, {0x11, 0x18, 0x13}, 0, 0, {5, O, true, true, true, false, false}, {{0, 0x11}}, 0x18},
        {"world/fence_c", true, {0x13, 0x11}, 0, 4, {2, O, true, false, false, false, true}, {{0, 0x11}}, 0x13},
        {"world/decal_a", true, {0x17}, 0x52, 0, {5, O, true, true, true, true, false}, {{0, 0x17}}, {}},
        {"world/decal_b", true, {0x11}, 0x52, 0, {3, O, true, false, false, true, false}, {{0, 0x11}}, {}},
        {"world/glass", true, {0x11}, 0x50, 0, {6, A, false, false, false, false, false}, {{0, 0x11}}, {}},
        {"world/cloth", true, {0x11}, 0x51, 0, {3, O, true, false, true, false, false}, {{0, 0x11}}, {}},
        {"world/odd", true, {0x17}, 0x53, 0, {3, O, true, false, false, false, false}, {{0, 0x17}}, {}},
        {"world/lamp", true, {0, 0x11, 0x16, 0x14, 0x15, 0x19, 0x1A, 0x99, 0x50}, 0x99, 0,
         {3, O, true, false, false, false, false}, {{0, 0x11}, {4, 0x19}, {3, 0x1A}}, {}},
        {"tools/toolsskybox_x", true, {0x11}, 0, 0, {2, O, true, false, false, false, true}, {{0, 0x11}}, {}},
    };
    MaterialPak p;
    for (const Case& c : cases)
        if (c.with_matl) p.material(c.surface, MatlSpec{.name = c.surface, .textures = c.textures, .msnp = c.msnp});
    auto vfs = p.t.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        const ApexMaterial m = convert_apex_material(*vfs, c.surface, c.flags);
        const MaterialKind& k = m.material.kind;
        EXPECT_EQ(k.sort, c.want.sort);
        EXPECT_EQ(k.blend, c.want.blend);
        EXPECT_EQ(k.depth_write, c.want.depth_write);
        EXPECT_EQ(k.alpha_test, c.want.alpha_test ? std::optional(AlphaTest::Ge128) : std::nullopt);
        EXPECT_EQ(k.two_sided, c.want.two_sided);
        EXPECT_EQ(k.polygon_offset, c.want.offset);
        EXPECT_EQ(k.sky, c.want.sky);
        EXPECT_FALSE(k.env_map);
        EXPECT_FALSE(k.no_mips);
        EXPECT_EQ(m.sky, c.want.sky ? 1 : 0);
        EXPECT_EQ(m.textures, c.slots);
        EXPECT_EQ(m.opacity, c.opacity);
        EXPECT_EQ(m.material.name, c.surface);
        // Everything else keeps its default.
        Material rest = m.material;
        rest.name.clear();
        rest.kind = MaterialKind{};
        EXPECT_EQ(rest, Material{});
        EXPECT_EQ(m.material.factors.values,
                  (std::array<float, 12>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}));
    }
}

TEST(ApexMaterialBuild, NameLookupAndFlag29) {
    MaterialPak p;
    // Stored under the GUID of the lower-cased, slash-separated path only.
    fixture::add_matl(p.t.spec, p.t.headers, asset_guid("material/world/dev/dev_grey_wldc.rpak"),
                      MatlSpec{.name = "world/dev/dev_grey", .textures = {0x11}, .word_88 = 1u << 29});
    auto vfs = p.t.open();
    const ApexMaterial m = convert_apex_material(*vfs, "world\\dev\\Dev_Grey", 0);
    EXPECT_EQ(m.textures, (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{0, 0x11}}));
    EXPECT_EQ(m.flag29, 1);
    EXPECT_EQ(m.material.name, "world\\dev\\Dev_Grey");
    // A matl that cannot be read gives a surface without textures.
    EXPECT_TRUE(convert_apex_material(*vfs, "world\\dev\\other", 0).textures.empty());
}

TEST(ApexMaterialSet, RequestsAreSharedByTextureAndCompanion) {
    auto make = [](std::vector<std::pair<std::uint8_t, std::uint64_t>> textures, std::optional<std::uint64_t> opacity,
                   BlendMode blend = BlendMode::Opaque, std::uint8_t sky = 0, std::uint8_t flag29 = 0) {
        ApexMaterial m;
        m.textures = std::move(textures);
        m.opacity = opacity;
        m.material.kind.blend = blend;
        m.sky = sky;
        m.flag29 = flag29;
        return m;
    };
    ApexMaterialSet set;
    EXPECT_EQ(add_apex_material(set, make({{0, 0x11}, {1, 0x12}}, {})), 0u);
    EXPECT_EQ(add_apex_material(set, make({{0, 0x11}, {1, 0x12}}, {}, BlendMode::Alpha)), 1u);
    EXPECT_EQ(add_apex_material(set, make({{0, 0x11}, {1, 0x12}}, 0x18, BlendMode::Opaque, 1)), 2u);
    // 0x12 asked for as a specular map keeps the normal slot it was first asked for with.
    EXPECT_EQ(add_apex_material(set, make({{4, 0x12}, {2, 0x20}, {3, 0x21}, {5, 0x22}}, 0x18, BlendMode::Opaque, 0, 1)),
              3u);
    const std::vector<TextureRequest> want = {{std::nullopt, 0x11, 0}, {std::nullopt, 0x12, 1}, {0x18, 0x11, 0},
                                              {std::nullopt, 0x20, 2}, {std::nullopt, 0x21, 3}, {std::nullopt, 0x22, 5}};
    EXPECT_EQ(set.requests, want);
    ASSERT_EQ(set.materials.size(), 4u);
    EXPECT_EQ(set.materials[0].texture, 0u);
    EXPECT_EQ(set.materials[0].maps.normal, 1u);
    EXPECT_EQ(set.materials[1].texture, 0u);
    EXPECT_EQ(set.materials[1].maps.normal, 1u);
    EXPECT_EQ(set.materials[2].texture, 2u);
    EXPECT_EQ(set.materials[2].maps.normal, 1u);
    const MaterialMaps& maps = set.materials[3].maps;
    EXPECT_EQ(set.materials[3].texture, 0u);  // no colour: texture 0
    EXPECT_EQ(maps.specular, 1u);
    EXPECT_EQ(maps.orm, 3u);
    EXPECT_EQ(maps.emissive, 4u);
    EXPECT_EQ(maps.detail, 5u);
    EXPECT_FALSE(maps.normal);
    EXPECT_FALSE(maps.albedo_b);
    EXPECT_EQ(set.blended, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(set.sky, (std::vector<std::uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(set.flag29, (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(set.request_index.size(), 6u);
    EXPECT_EQ(set.request_index.at(TextureKey{0x11, 0x18}), 2u);
}

RbspHeader header_with(std::map<std::uint8_t, Bytes> lumps) {
    RbspHeader h;
    h.lumps = std::move(lumps);
    return h;
}

Bytes texdata(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    Bytes b;
    for (auto [offset, flags] : entries) {
        Bytes e(16, std::byte{0x44});
        fixture::put_u32(e, 0, offset);
        fixture::put_u32(e, 12, flags);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

TEST(ApexMaterialSet, TexdataNames) {
    const Bytes names = fixture::text(std::string("a\0bc\0\xff\xfe\0d", 10));
    const RbspHeader h = header_with(
        {{2, texdata({{0, 0}, {2, 0}, {5, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {0x80000000u, 0}})}, {15, names}});
    const std::vector<std::string> want = {"a", "bc", "", "d", "", "", "", ""};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(texdata_name(h, i), want[i]) << i;
    EXPECT_EQ(texdata_name(h, 8), "");
    EXPECT_EQ(texdata_name(header_with({{2, texdata({{0, 0}})}}), 0), "");
    EXPECT_EQ(texdata_name(header_with({{15, names}}), 0), "");
}

TEST(ApexMaterialSet, OneMaterialPerTexdataEntry) {
    MaterialPak p;
    p.material("world/a", MatlSpec{.name = "world/a", .textures = {0x11, 0x12}});
    p.material("world/b", MatlSpec{.name = "world/b", .textures = {0x11, 0x12}});
    auto vfs = p.t.open();
    RbspMap map;
    map.header = header_with({{2, texdata({{0, 0}, {8, 0x10}, {16, 0x4}, {8, 0}})},
                              {15, fixture::text(std::string("world/a\0world/b\0world/c\0", 24))}});
    const ApexMaterialSet set = convert_apex_materials(*vfs, map);
    ASSERT_EQ(set.materials.size(), 4u);
    EXPECT_EQ(set.materials[0].name, "world/a");
    EXPECT_EQ(set.materials[1].name, "world/b");
    EXPECT_EQ(set.materials[2].name, "world/c");
    EXPECT_EQ(set.sky, (std::vector<std::uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(set.blended, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(set.requests.size(), 2u);
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(set.materials[i].texture, 0u);
        EXPECT_EQ(set.materials[i].maps.normal, 1u);
    }
    EXPECT_FALSE(set.materials[2].maps.normal);
    EXPECT_TRUE(convert_apex_materials(*vfs, RbspMap{}).materials.empty());
}

}  // namespace
}  // namespace zemt::bake::apex
