// Flag labels, surface-parameter bits, tool shaders and fog volumes of the
// Quake III shader vocabulary.

#include <gtest/gtest.h>

#include "zemt-bake/q3/flags.hpp"
#include "zemt-bake/q3/fog.hpp"

namespace q3 = zemt::bake::q3;

namespace {

q3::ShaderTable table_of(std::string_view text) {
    q3::ShaderTable t;
    for (auto& s : q3::parse_shader_script(text)) {
        s.script = "scripts/test.shader";
        std::string name = s.name;
        t.shaders.insert_or_assign(name, std::move(s));
    }
    return t;
}

}  // namespace

TEST(Q3Flags, Labels) {
    struct Case {
        std::uint32_t bits;
        bool contents;
        const char* label;
    };
    const Case cases[] = {
        {0x40000001, true, "solid|trigger"},
        {0x5, true, "solid|0x4"},
        {0x6, true, "0x6"},
        {0x80000000, true, "nodrop"},
        {0x8000039, true, "solid|lava|slime|water|detail"},
        {0x80000, false, "0x80000"},
        {0x84, false, "sky|nodraw"},
        {0xFFF80000, false, "0xfff80000"},
        {0x40001, false, "nodamage|dust"},
        {0, true, "-"},
        {0, false, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q3::format_flag_names(c.bits, c.contents ? q3::content_flag_names() : q3::surface_flag_names()),
                  c.label)
            << std::hex << c.bits;
    EXPECT_EQ(q3::contents_surface_label(0x4, 0x1), "contents solid surf sky");
    EXPECT_EQ(q3::contents_surface_label(0, 0), "contents - surf -");
    EXPECT_EQ(q3::content_flag_names().size(), 25u);
    EXPECT_EQ(q3::surface_flag_names().size(), 19u);
}

TEST(Q3Flags, SurfaceParmBitsAndToolShaders) {
    const auto t = table_of(
        "textures/a/pool\n{\nsurfaceparm water\nsurfaceparm nolightmap\n}\n"
        "textures/a/grate\n{\nsurfaceparm metalstep\n}\n"
        "textures/a/every\n{\nsurfaceparm metalsteps\nsurfaceparm nolightmap\nsurfaceparm water\nsurfaceparm slick\n"
        "surfaceparm lava\nsurfaceparm slime\nsurfaceparm flesh\nsurfaceparm dust\nsurfaceparm alphashadow\n}\n"
        "common/weapclip\n{\nsurfaceparm weaponclip\n}\n"
        "common/cluster\n{\nsurfaceparm cluster\n}\n");
    EXPECT_EQ(q3::surface_parm_bits(*q3::find_shader(t, "textures/a/pool")), 0x6);
    EXPECT_EQ(q3::surface_parm_bits(*q3::find_shader(t, "textures/a/grate")), 0);
    EXPECT_EQ(q3::surface_parm_bits(*q3::find_shader(t, "textures/a/every")), 0x1FF);

    struct Case {
        const char* name;
        std::int32_t flags;
        bool tool;
    };
    const Case cases[] = {
        {"common/hintskip", 0x100, true},   // no script defines it
        {"common/nodraw", 0x80, true},
        {"common/skip", 0x200, true},
        {"common/weapclip", 0, true},
        {"COMMON/WeapClip", 0, true},  // found through its lower-case name
        {"common/cluster", 0, true},
        {"textures/a/pool", 0, false},
        {"textures/a/missing", 0x4, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q3::is_tool_shader(q3::BspShader{c.name, c.flags, 1}, t), c.tool) << c.name;
}

TEST(Q3Fog, VolumesFromTheLump) {
    const auto t = table_of(
        "fog/thin\n{\nfogparms ( 0.5 0.5 0.5 ) 0.25\n}\n"
        "fog/deep\n{\nfogparms ( 0.25 0.5 1 ) 2048\n}\n"
        "fog/dry\n{\nsurfaceparm fog\n}\n");
    q3::Ibsp map;
    map.models.push_back({{-512, -256, 0}, {512, 256, 128}, 0, 0, 0, 0});
    // Brush 0: the box x 10..20, y -4..8, z 1..2 from six axis planes.
    map.planes = {{{1, 0, 0}, 20}, {{-1, 0, 0}, -10}, {{0, 1, 0}, 8}, {{0, -1, 0}, 4}, {{0, 0, 1}, 2}, {{0, 0, -1}, -1}};
    for (int i = 0; i < 6; ++i) map.brush_sides.push_back({i, 0});
    map.brushes.push_back({0, 6, 0});
    map.effects = {{"FOG/Thin", -1, 5}, {"fog/deep", 0, -1}, {"fog/missing", 7, 2}, {"fog/dry", -1, 0}};
    zemt::bake::BakeStats stats;
    const auto v = q3::fog_volumes_from_lump(map, t, stats);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].bounds.lo, (zemt::Vec3{-512, 0, -256}));
    EXPECT_EQ(v[0].bounds.hi, (zemt::Vec3{512, 128, 256}));
    EXPECT_EQ(v[0].color, (zemt::Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(v[0].depth, 1.0f);
    EXPECT_EQ(v[1].bounds.lo, (zemt::Vec3{10, 1, -8}));
    EXPECT_EQ(v[1].bounds.hi, (zemt::Vec3{20, 2, 4}));
    EXPECT_EQ(v[1].color, (zemt::Vec3{0.25f, 0.5f, 1.0f}));
    EXPECT_EQ(v[1].depth, 2048.0f);
    // A brush index past the list takes the world box; no shader gives black.
    EXPECT_EQ(v[2].bounds.hi, (zemt::Vec3{512, 128, 256}));
    EXPECT_EQ(v[2].color, (zemt::Vec3{0, 0, 0}));
    EXPECT_EQ(v[2].depth, 1.0f);
    EXPECT_EQ(v[3].depth, 1.0f);
    for (const auto& f : v) {
        EXPECT_FALSE(f.variants.has_value());
        EXPECT_FALSE(f.variants_not.has_value());
    }
    ASSERT_EQ(stats.notes.size(), 2u);
    EXPECT_EQ(stats.notes[0], "4 fog volumes from the fog lump; visibleSide 0:5 1:-1 2:2 3:0 (not carried)");
    EXPECT_EQ(stats.notes[1], "fog shaders without fogparms (black, depth 1): fog/missing, fog/dry");

    // No models: a zero box.
    q3::Ibsp bare;
    bare.effects = {{"fog/deep", -1, 0}};
    zemt::bake::BakeStats s2;
    const auto z = q3::fog_volumes_from_lump(bare, t, s2);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].bounds, zemt::Aabb{});
    ASSERT_EQ(s2.notes.size(), 1u);

    q3::Ibsp none;
    zemt::bake::BakeStats s3;
    EXPECT_TRUE(q3::fog_volumes_from_lump(none, t, s3).empty());
    EXPECT_TRUE(s3.notes.empty());
}
