// Shader draw kinds: blend, depth writing, sort class, alpha test, the main
// stage and the glow image of shaders written as script text.

#include <gtest/gtest.h>

#include "zemt-bake/q3/draw_kind.hpp"

namespace q3 = zemt::bake::q3;
using zemt::AlphaTest;
using zemt::BlendMode;

namespace {

q3::Q3Shader one_shader(std::string_view text) {
    auto shaders = q3::parse_shader_script(text);
    EXPECT_EQ(shaders.size(), 1u) << text;
    return shaders.empty() ? q3::Q3Shader{} : shaders.front();
}

struct KindCase {
    const char* what;
    const char* text;
    BlendMode blend;
    bool depth_write;
    std::uint8_t sort;
    int main;  // index of the main stage, -1 for none
};

}  // namespace

TEST(Q3DrawKind, BlendDepthSortAndMainStage) {
    const KindCase cases[] = {
        {"lightmap then a filtered texture",
         "textures/a/w\n{\n{\nmap $lightmap\n}\n{\nmap textures/a/x.tga\nblendFunc GL_DST_COLOR GL_ZERO\n}\n}\n",
         BlendMode::Opaque, true, 3, 1},
        {"a lone filter texture", "textures/a/w\n{\n{\nmap textures/a/x.tga\nblendfunc filter\n}\n}\n",
         BlendMode::Multiply, false, 5, 0},
        {"a lone additive texture", "textures/a/w\n{\n{\nmap textures/a/x.tga\nblendfunc add\n}\n}\n",
         BlendMode::Additive, false, 9, 0},
        {"additive with depthwrite", "textures/a/w\n{\n{\nmap textures/a/x.tga\nblendfunc add\ndepthwrite\n}\n}\n",
         BlendMode::Additive, true, 3, 0},
        {"alpha blend", "textures/a/w\n{\n{\nmap textures/a/x.tga\nblendfunc blend\n}\n}\n", BlendMode::Alpha, false,
         5, 0},
        {"own sort over polygonoffset", "textures/a/w\n{\nsort 6\npolygonoffset\n{\nmap textures/a/x.tga\n}\n}\n",
         BlendMode::Opaque, true, 6, 0},
        {"polygonoffset alone", "textures/a/w\n{\npolygonoffset\n{\nmap textures/a/x.tga\n}\n}\n",
         BlendMode::Opaque, true, 4, 0},
        {"no stages", "textures/a/w\n{\nsurfaceparm nolightmap\n}\n", BlendMode::Opaque, true, 3, -1},
        {"engine images only", "textures/a/w\n{\n{\nmap $whiteimage\nblendfunc add\n}\n}\n", BlendMode::Opaque,
         true, 3, -1},
        {"the stage named like the shader",
         "textures/a/b\n{\n{\nmap textures/a/c.tga\n}\n{\nmap textures/a/b.tga\nblendfunc add\n}\n}\n",
         BlendMode::Opaque, true, 3, 1},
        {"an environment stage is passed over",
         "textures/a/w\n{\n{\nmap textures/a/env.tga\ntcgen environment\n}\n{\nmap textures/a/x.tga\n}\n}\n",
         BlendMode::Opaque, true, 3, 1},
        {"only blended stages: the first of them",
         "textures/a/w\n{\n{\nmap textures/a/p.tga\nblendfunc blend\n}\n{\nmap textures/a/q.tga\nblendfunc add\n}\n}\n",
         BlendMode::Alpha, false, 5, 0},
    };
    for (const auto& c : cases) {
        const auto sh = one_shader(c.text);
        const auto k = q3::shader_material_kind(sh);
        EXPECT_EQ(k.blend, c.blend) << c.what;
        EXPECT_EQ(q3::shader_blend(sh), c.blend) << c.what;
        EXPECT_EQ(k.depth_write, c.depth_write) << c.what;
        EXPECT_EQ(q3::shader_depth_write(sh), c.depth_write) << c.what;
        EXPECT_EQ(k.sort, c.sort) << c.what;
        const auto* m = q3::main_stage(sh);
        if (c.main < 0) {
            EXPECT_EQ(m, nullptr) << c.what;
        } else {
            EXPECT_EQ(m, &sh.stages[static_cast<std::size_t>(c.main)]) << c.what;
        }
    }
}

TEST(Q3DrawKind, AlphaTestChainAndFlags) {
    // The first image stage's test wins.
    auto k = q3::shader_material_kind(one_shader(
        "textures/a/w\n{\n{\nmap textures/a/x.tga\nalphafunc ge128\n}\n{\nmap $lightmap\nalphafunc gt0\n}\n}\n"));
    EXPECT_EQ(k.alpha_test, AlphaTest::Ge128);
    // The first image stage has none: the main stage's (the one named like the shader).
    k = q3::shader_material_kind(one_shader("textures/a/w\n{\n{\n}\n{\nmap textures/a/w.tga\nalphafunc lt128\n}\n}\n"));
    EXPECT_EQ(k.alpha_test, AlphaTest::Lt128);
    // Neither: the first stage with one, an engine stage included.
    k = q3::shader_material_kind(
        one_shader("textures/a/w\n{\n{\nmap textures/a/x.tga\n}\n{\nmap $lightmap\nalphafunc gt0\n}\n}\n"));
    EXPECT_EQ(k.alpha_test, AlphaTest::Gt0);
    k = q3::shader_material_kind(one_shader("textures/a/w\n{\n{\nmap textures/a/x.tga\n}\n}\n"));
    EXPECT_FALSE(k.alpha_test.has_value());

    // Both cull classes draw both sides; "back" is the default class.
    for (const char* cull : {"none", "twosided", "disable", "front", "backsided"}) {
        k = q3::shader_material_kind(one_shader(std::string("textures/a/w\n{\ncull ") + cull + "\n}\n"));
        EXPECT_TRUE(k.two_sided) << cull;
    }
    k = q3::shader_material_kind(one_shader("textures/a/w\n{\ncull back\n}\n"));
    EXPECT_FALSE(k.two_sided);

    k = q3::shader_material_kind(one_shader("textures/a/w\n{\nnomipmaps\nsurfaceparm sky\n{\nmap textures/a/x.tga\ntcgen environment\n}\n}\n"));
    EXPECT_TRUE(k.no_mips);
    EXPECT_TRUE(k.sky);
    EXPECT_TRUE(k.env_map);
    EXPECT_FALSE(k.polygon_offset);
    k = q3::shader_material_kind(one_shader("textures/a/w\n{\nskyparms env/x 512 -\n}\n"));
    EXPECT_TRUE(k.sky);
}

TEST(Q3DrawKind, GlowImage) {
    const auto with_glow = one_shader(
        "textures/a/w\n{\n{\nmap textures/a/w.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n"
        "{\nmap textures/a/glow.tga\nblendfunc add\n}\n}\n");
    EXPECT_EQ(q3::glow_map(with_glow), std::optional<std::string>("textures/a/glow.tga"));
    const auto reuses = one_shader(
        "textures/a/w\n{\n{\nmap textures/a/w.tga\n}\n{\nmap $lightmap\nblendfunc filter\n}\n"
        "{\nmap textures/a/w.tga\nblendfunc add\n}\n{\nmap textures/a/other.tga\nblendfunc add\n}\n}\n");
    EXPECT_EQ(q3::glow_map(reuses), std::nullopt);
    const auto blended = one_shader(
        "textures/a/w\n{\n{\nmap textures/a/w.tga\nblendfunc blend\n}\n{\nmap textures/a/glow.tga\nblendfunc add\n}\n}\n");
    EXPECT_EQ(q3::glow_map(blended), std::nullopt);
    const auto engine = one_shader(
        "textures/a/w\n{\n{\nmap textures/a/w.tga\n}\n{\nmap $whiteimage\nblendfunc add\n}\n}\n");
    EXPECT_EQ(q3::glow_map(engine), std::nullopt);
}
