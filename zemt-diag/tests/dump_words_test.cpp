// The dump's vocabulary and text tables against their worked values: flag,
// kind and parm words, box texts, verdict tokens, the shortest float text,
// capped lists, symbol material texts, and the alignment, trimming and
// character counting of tables.

#include <gtest/gtest.h>

#include "zemt-diag/dump.hpp"
#include "zemt-diag/entity_text.hpp"

namespace zemt::diag {
namespace {

TEST(DumpWords, ColliderFlagNames) {
    const struct {
        std::uint32_t flags;
        const char* words;
    } rows[] = {
        {0, "concrete"},
        {2, "metal"},
        {4, "wood"},
        {6, "concrete"},
        {0x1FF, "ladder concrete sky nodraw shootthrough water playerthrough projectilethrough"},
        {0x1FB, "ladder metal sky nodraw shootthrough water playerthrough projectilethrough"},
        {0xFFFFFE00u, "concrete"},  // bits above 8 have no word
        {0x108, "concrete sky projectilethrough"},
    };
    for (const auto& r : rows) EXPECT_EQ(collider_flag_names(r.flags), r.words) << r.flags;
}

TEST(DumpWords, MaterialParmsAndKinds) {
    EXPECT_EQ(material_parm_names(0x200), "-");
    EXPECT_EQ(material_parm_names(0x105), "metalsteps water alphashadow");
    EXPECT_EQ(material_parm_names(0x1FF), "metalsteps nolightmap water slick lava slime flesh dust alphashadow");

    MaterialKind k;
    k.sort = 0;
    EXPECT_EQ(material_kind_text(k), "opaque sort0");
    k = MaterialKind{};
    k.sort = 12;
    k.blend = BlendMode::Additive;
    k.depth_write = false;
    k.alpha_test = AlphaTest::Ge128;
    k.two_sided = k.polygon_offset = k.env_map = k.no_mips = k.sky = true;
    EXPECT_EQ(material_kind_text(k), "additive sort12 nodepth test:ge128 2side offset envmap nomips sky");
    const struct {
        std::optional<AlphaTest> test;
        BlendMode blend;
        const char* text;
    } rows[] = {
        {AlphaTest::Gt0, BlendMode::Alpha, "alpha sort3 test:gt0"},
        {AlphaTest::Lt128, BlendMode::Multiply, "multiply sort3 test:lt128"},
        {std::nullopt, BlendMode::Opaque, "opaque sort3"},  // no test: no test word
    };
    for (const auto& r : rows) {
        MaterialKind m;
        m.alpha_test = r.test;
        m.blend = r.blend;
        EXPECT_EQ(material_kind_text(m), r.text);
    }
}

TEST(DumpWords, BoxesTagsAndVerdictTokens) {
    EXPECT_EQ(aabb_text({-0.4f, 1.5f, 2.5f}, {63.6f, 128, -3}), "-0..64 2..128 2..-3");
    EXPECT_EQ(size_text({0, 0, 0}, {64, 128, 64}), "64x128x64");
    EXPECT_EQ(element_tag(collider_ref(12)), "C12");
    EXPECT_EQ(element_tag(section_ref(65535)), "X65535");
    EXPECT_EQ(element_tag(prop_ref(4000000000u)), "R4000000000");
    const struct {
        const char* id;
        const char* token;
    } rows[] = {
        {"collider.hollow_clip", "HOLLOW-CLIP"},
        {"spawn.no_floor", "NO-FLOOR"},
        {"no_point_here", "NO-POINT-HERE"},
        {"ends.with.", ""},
        {"a.b.c_d", "C-D"},
        {"Mixed.Case9", "CASE9"},
    };
    for (const auto& r : rows) EXPECT_EQ(verdict_token(r.id), r.token) << r.id;
}

TEST(DumpWords, ShortestFloatText) {
    const struct {
        float v;
        const char* text;
    } rows[] = {
        {0.125f, "0.125"}, {50.0f, "50"},   {0.1f, "0.1"},     {-2.5f, "-2.5"},      {1e-7f, "0.0000001"},
        {1e20f, "100000000000000000000"},   {0.0f, "0"},       {-0.0f, "-0"},  {1.5e-45f, "0.000000000000000000000000000000000000000000001"},       {16777216.0f, "16777216"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
    };
    for (const auto& r : rows) EXPECT_EQ(shortest_float_text(r.v), r.text);
}

TEST(DumpWords, HandledClassesAndOrigins) {
    EXPECT_TRUE(is_handled_class("Light_Spot"));
    EXPECT_FALSE(is_handled_class("lig"));
    const std::vector<KeyValue> a = {{"origin", "64 abc 32 -16"}};
    EXPECT_EQ(entity_origin(a), (Vec3{64, -16, -32}));
    const std::vector<KeyValue> b = {{"origin", "1 2"}};
    EXPECT_FALSE(entity_origin(b));
    const std::vector<KeyValue> c = {{"Origin", "1 2 3"}};
    EXPECT_FALSE(entity_origin(c));
}

TEST(DumpWords, CappedListsAndKeyTexts) {
    auto tags = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("M" + std::to_string(i));
        return v;
    };
    EXPECT_EQ(capped_list(tags(0)), "-");
    EXPECT_EQ(capped_list(tags(1)), "M0");
    EXPECT_EQ(capped_list(tags(12)), "M0 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11");
    EXPECT_EQ(capped_list(tags(13)), "M0 M1 M2 M3 M4 M5 M6 M7 M8 M9 M10 M11 +1");
    const std::vector<KeyValue> keys = {{"classname", "light"}, {"light", "300"}, {"light", "400"}};
    EXPECT_EQ(entity_keys_text(keys), "classname=light light=300 light=400");
    EXPECT_EQ(entity_keys_text({}), "");
}

TEST(DumpWords, SymbolMaterialText) {
    symbols::SymbolMaterial m;
    m.name = "textures/base/floor";
    m.shader = "textures/base/floor";  // the same as the name: no shader part
    EXPECT_EQ(symbol_material_text(m), "textures/base/floor  not drawn");
    m.skipped = "no texture";
    EXPECT_EQ(symbol_material_text(m), "textures/base/floor  not drawn  skipped: no texture");
    m.shader = "textures/base/floor2";
    m.script = "scripts/base.shader";
    m.albedo = "a.tga";
    m.normal = "n.tga";
    m.emissive = "e.tga";
    m.props = "surfaceparm metalsteps";
    m.flags_label = "METALSTEPS";
    m.baked = 0;
    m.skipped.clear();
    EXPECT_EQ(symbol_material_text(m),
              "textures/base/floor  shader textures/base/floor2  script scripts/base.shader  albedo a.tga  normal n.tga  "
              "emissive e.tga  props \"surfaceparm metalsteps\"  [METALSTEPS]  baked M0");
}

std::string table(const std::vector<std::string_view>& headers, std::vector<std::vector<std::string>> rows,
                  std::string_view indent = "") {
    TextTable t = text_table_new(headers);
    t.rows = std::move(rows);
    return render_text_table(t, indent);
}

TEST(DumpTables, Rendering) {
    const struct {
        const char* name;
        std::vector<std::string_view> headers;
        std::vector<std::vector<std::string>> rows;
        std::string indent;
        std::string want;
    } rows[] = {
        {"columns as wide as their widest cell, the last unpadded",
         {"a", "bb", "c"},
         {{"xxx", "y", "zzzz"}, {"1", "22222", "3"}},
         "",
         "a    bb     c\nxxx  y      zzzz\n1    22222  3\n"},
        {"an empty last column leaves no blanks",
         {"name", "note"},
         {{"alpha", ""}, {"b", ""}},
         "",
         "name   note\nalpha\nb\n"},
        {"a two-byte letter counts one character",
         {"k", "v"},
         {{"\xC3\xA9", "1"}, {"e", "2"}},
         "",
         "k  v\n\xC3\xA9  1\ne  2\n"},
        {"extra cells ignored, missing cells empty",
         {"a", "b"},
         {{"1", "2", "3", "4"}, {"x"}},
         "",
         "a  b\n1  2\nx\n"},
        {"headers only", {"sections:", "ver"}, {}, "", "sections:  ver\n"},
        {"an indent prefixes every line; a row of nothing but blanks is empty",
         {"h1", "h2"},
         {{"", ""}, {"a", "b"}},
         "  ",
         "  h1  h2\n\n  a   b\n"},
        {"white space ending the last cell is trimmed, Unicode blanks included",
         {"a", "b"},
         {{"1", "x\t \xC2\xA0\xE3\x80\x80"}},
         "",
         "a  b\n1  x\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(table(r.headers, r.rows, r.indent), r.want) << r.name;
}

TEST(DumpTables, RowRendererOnItsOwn) {
    const std::vector<std::size_t> widths = {3, 1};
    const std::vector<std::string> cells = {"ab", "c", "ignored"};
    EXPECT_EQ(render_table_row("> ", widths, 2, cells), "> ab   c");
    EXPECT_EQ(render_table_row("", widths, 3, cells), "ab   c  ignored");
    EXPECT_EQ(render_table_row("   ", widths, 2, std::vector<std::string>{}), "");
}

}  // namespace
}  // namespace zemt::diag
