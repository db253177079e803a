// The shader table of a map's names only: the shaders walked past are
// skipped as the parser walks them (stages, nested braces, comments, names
// without a body), so every wanted name answers as in the whole table, a
// later definition still wins, and the count of names defined is the whole
// table's. Over baseoa's scripts with a real map's names too.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/testing_skip.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;

namespace {

// Each wanted name looked up in both tables gives the same shader or none.
void expect_same_lookups(const q3::ShaderTable& whole, const q3::ShaderTable& part,
                         const std::unordered_set<std::string>& wanted) {
    EXPECT_EQ(part.scripts, whole.scripts);
    EXPECT_EQ(part.defined, whole.shaders.size());
    EXPECT_EQ(whole.defined, whole.shaders.size());
    EXPECT_LE(part.shaders.size(), wanted.size());
    for (const std::string& name : wanted) {
        SCOPED_TRACE(name);
        const q3::Q3Shader* a = q3::find_shader(whole, name);
        const q3::Q3Shader* b = q3::find_shader(part, name);
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) {
            EXPECT_EQ(*a, *b);
        }
    }
}

}  // namespace

TEST(Q3ShaderWanted, SkippedShadersAreWalkedAsTheyAreRead) {
    // b.shader is read after a.shader, so its "textures/w/keep" wins.
    constexpr std::string_view kA = R"(
textures/w/keep
{
    surfaceparm nolightmap
    { map textures/w/old.tga }
}
textures/w/skip_nested
{
    { map textures/w/x.tga
      { odd nested block }
      blendfunc add }
    surfaceparm trans }
textures/w/after_nested
{
    cull none
    { map textures/w/after.tga /* a { brace in a comment */ }
}
textures/w/no_body
textures/w/skip_comment // }
{
    /* } */ surfaceparm sky
}
textures/w/last_in_a
{
    qer_editorimage textures/w/last.tga
}
)";
    constexpr std::string_view kB = R"(
textures/w/keep
{
    { map textures/w/new.tga
      rgbgen wave sin 0 1 0 1 }
}
textures/w/skip_nested { { } }
)";
    const auto vfs = q3test::vfs_of({q3test::zip_layer(
        {{"scripts/a.shader", q3test::text(kA)}, {"scripts/b.shader", q3test::text(kB)}})});
    const q3::ShaderTable whole = q3::load_shader_table(vfs);

    struct Case {
        std::unordered_set<std::string> wanted;
        std::size_t kept;
    };
    const Case cases[] = {
        {{}, 0},
        {{"textures/w/keep"}, 1},
        {{"textures/w/after_nested", "textures/w/last_in_a"}, 2},
        {{"textures/w/skip_comment", "textures/w/no_body", "textures/w/not_defined"}, 1},
        {{"textures/w/keep", "textures/w/skip_nested", "textures/w/after_nested", "textures/w/skip_comment",
          "textures/w/last_in_a"},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const q3::ShaderTable part = q3::load_shader_table(vfs, c.wanted);
        EXPECT_EQ(part.shaders.size(), c.kept);
        expect_same_lookups(whole, part, c.wanted);
    }

    // The worked values behind the lookups: the later "keep" wins, and the
    // shaders after a skipped one are read whole.
    const q3::ShaderTable part = q3::load_shader_table(vfs, {"textures/w/keep", "textures/w/after_nested"});
    const q3::Q3Shader* keep = q3::find_shader(part, "textures/w/keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->script, "scripts/b.shader");
    ASSERT_EQ(keep->stages.size(), 1u);
    EXPECT_EQ(keep->stages[0].map, "textures/w/new.tga");
    EXPECT_TRUE(keep->surface_parms.empty());
    const q3::Q3Shader* after = q3::find_shader(part, "textures/w/after_nested");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->cull, 1);
    ASSERT_EQ(after->stages.size(), 1u);
    EXPECT_EQ(after->stages[0].map, "textures/w/after.tga");
    EXPECT_EQ(part.defined, 5u);
}

// Scripts read and tokenized ahead, then parsed for the wanted names, give
// the table read in one go; a script short enough to sit inside its string
// object keeps its tokens valid.
TEST(Q3ShaderWanted, ScriptsReadAheadGiveTheSameTable) {
    const auto vfs = q3test::vfs_of({q3test::zip_layer({{"scripts/a.shader", q3test::text("s{cull none}")},
                                                        {"scripts/b.shader", q3test::text("t\n{\n{ map t.tga }\n}\n")},
                                                        {"scripts/c.shader", q3test::text("s { cull twosided }")}})});
    const std::unordered_set<std::string> wanted = {"s", "t"};
    const q3::ShaderScripts scripts = q3::read_shader_scripts(vfs);
    ASSERT_EQ(scripts.keys, (std::vector<std::string>{"scripts/a.shader", "scripts/b.shader", "scripts/c.shader"}));
    const q3::ShaderTable ahead = q3::load_shader_table(scripts, wanted);
    const q3::ShaderTable direct = q3::load_shader_table(vfs, wanted);
    EXPECT_EQ(ahead.scripts, direct.scripts);
    EXPECT_EQ(ahead.defined, 2u);
    EXPECT_EQ(ahead.shaders, direct.shaders);
    const q3::Q3Shader* s = q3::find_shader(ahead, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->script, "scripts/c.shader");
    const q3::Q3Shader* t = q3::find_shader(ahead, "t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->stages.size(), 1u);
    EXPECT_EQ(t->stages[0].map, "t.tga");
}

TEST(Q3ShaderWanted, BaseoaLookupsOfAMapsNamesMatchTheWholeTable) {
    auto vfs = zb::testing::mount_baseoa();
    if (!vfs) ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::baseoa_folder().string());
    const q3::ShaderTable whole = q3::load_shader_table(*vfs);
    ASSERT_GT(whole.shaders.size(), 100u);
    {
        // Every name wanted: the whole table itself.
        std::unordered_set<std::string> all;
        for (const auto& [name, shader] : whole.shaders) all.insert(name);
        const q3::ShaderTable part = q3::load_shader_table(*vfs, all);
        EXPECT_EQ(part.shaders, whole.shaders);
        EXPECT_EQ(part.defined, whole.defined);
    }
    for (const std::string& name : zb::testing::sanitized_baseoa_maps()) {
        SCOPED_TRACE(name);
        auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + name + ".bsp");
        ASSERT_TRUE(bytes);
        auto map = q3::read_ibsp(*bytes);
        ASSERT_TRUE(map) << map.error().to_string();
        std::unordered_set<std::string> wanted;
        for (const auto& entry : map->shaders) wanted.insert(q3::ascii_lower(entry.name));
        for (const auto& effect : map->effects) wanted.insert(q3::ascii_lower(effect.name));
        const q3::ShaderTable part = q3::load_shader_table(*vfs, wanted);
        EXPECT_GT(part.shaders.size(), 0u);
        expect_same_lookups(whole, part, wanted);
    }
}
