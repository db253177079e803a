// The shader-script tokenizer and parser.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "zemt-bake/q3/shader.hpp"

namespace q3 = zemt::bake::q3;

namespace {

std::vector<q3::Q3Shader> parse(std::string_view text) { return q3::parse_shader_script(text); }

q3::Q3Shader one(std::string_view text) {
    auto s = parse(text);
    EXPECT_EQ(s.size(), 1u) << text;
    return s.empty() ? q3::Q3Shader{} : s[0];
}

q3::Q3ShaderStage stage(std::string_view lines) {
    auto sh = one("s\n{\n{\n" + std::string(lines) + "\n}\n}\n");
    EXPECT_EQ(sh.stages.size(), 1u);
    return sh.stages.empty() ? q3::Q3ShaderStage{} : sh.stages[0];
}

std::vector<std::string> toks(std::string_view text) { return q3::tokenize_shader_text(text); }

}  // namespace

TEST(Q3Shader, Tokens) {
    using V = std::vector<std::string>;
    EXPECT_EQ(toks(""), V{});
    EXPECT_EQ(toks("a b\r\nc"), (V{"a", "b", "\n", "c", "\n"}));
    EXPECT_EQ(toks("x{y}z"), (V{"x", "{", "y", "}", "z", "\n"}));
    EXPECT_EQ(toks("map a.tga // comment\n\n"), (V{"map", "a.tga", "\n", "\n"}));
    EXPECT_EQ(toks("map tex/*gap*/tures/a.tga"), (V{"map", "textures/a.tga", "\n"}));
    EXPECT_EQ(toks("a /* open\nhidden }\nstill */ b"), (V{"a", "\n", "\n", "b", "\n"}));
    EXPECT_EQ(toks("a /* x */ // y */ z"), (V{"a", "\n"}));
    EXPECT_EQ(toks("\"quoted name\""), (V{"\"quoted", "name\"", "\n"}));
    // Unicode white space (no-break space, ideographic space) separates.
    EXPECT_EQ(toks("a\xC2\xA0" "b\xE3\x80\x80" "c\td"), (V{"a", "b", "c", "d", "\n"}));

    auto t = toks("rgbGen Wave sin 0 1 }");
    auto line = q3::shader_line(t, 0);
    EXPECT_EQ(line.keyword, "rgbgen");
    EXPECT_EQ(line.args, (std::vector<std::string_view>{"Wave", "sin", "0", "1"}));
    EXPECT_EQ(line.end, 5u);
}

namespace {

// The tokens of comment-free text by the plain rule, a character at a
// time: each line ("\r\n" or "\n" ended) split at Unicode white space,
// each brace a token of its own, then the newline mark.
std::vector<std::string> plain_tokens(std::string_view text) {
    const auto space = [](std::string_view s, std::size_t i) -> std::size_t {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        static const std::string_view wide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
                                                "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                                "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                                "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        for (auto w : wide)
            if (s.substr(i).starts_with(w)) return w.size();
        return 0;
    };
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string word;
        for (std::size_t i = 0; i < line.size();) {
            if (const std::size_t n = space(line, i)) {
                if (!word.empty()) out.push_back(std::exchange(word, {}));
                i += n;
            } else if (line[i] == '{' || line[i] == '}') {
                if (!word.empty()) out.push_back(std::exchange(word, {}));
                out.emplace_back(1, line[i++]);
            } else {
                word += line[i++];
            }
        }
        if (!word.empty()) out.push_back(word);
        out.emplace_back("\n");
    }
    return out;
}

}  // namespace

// The tokenizer against the plain rule over random comment-free text made
// of words, braces, ASCII and Unicode white space, line ends and other
// UTF-8 sequences (among them bytes that start a white-space sequence).
TEST(Q3Shader, TokensAreThePlainRulesOverRandomText) {
    static const std::string_view pieces[] = {
        "a", "Map", "textures/x.tga", "0.5", "{", "}", " ", "\t", "\r", "\n", "\r\n", "\v\f", "\xC2\xA0", "\xC2\x85",
        "\xC2\xA9", "\xE3\x80\x80", "\xE3\x80\x81", "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x81\x9F",
        "\xE1\x9A\x80", "\xE1\x9A\x81", "\xE2\x80\xAF", "\xF0\x9F\x98\x80", "\"", "*", "(", ")"};
    std::mt19937 rng(2525);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        EXPECT_EQ(toks(text), plain_tokens(text)) << text;
    }
}

TEST(Q3Shader, NumbersAndWaves) {
    using SV = std::vector<std::string_view>;
    SV a = {"(", "0.5", "0.3)", "(0.1", "word", "1e3", "-inf", "+2"};
    auto n = q3::parse_numbers(a);
    ASSERT_EQ(n.size(), 7u);
    EXPECT_EQ(n[0], 0.5f);
    EXPECT_EQ(n[1], 0.3f);
    EXPECT_EQ(n[2], 0.1f);
    EXPECT_EQ(n[3], 0.0f);  // a word gives 0
    EXPECT_EQ(n[4], 1000.0f);
    EXPECT_TRUE(std::isinf(n[5]) && n[5] < 0);
    EXPECT_EQ(n[6], 2.0f);
    EXPECT_TRUE(std::isnan(*q3::parse_shader_number("NaN")));
    EXPECT_FALSE(q3::parse_shader_number("+-1"));
    EXPECT_FALSE(q3::parse_shader_number("1e"));
    EXPECT_FALSE(q3::parse_shader_number("0x10"));
    EXPECT_TRUE(std::isinf(*q3::parse_shader_number("1e60")));

    SV tri = {"Triangle", "1", "2", "3", "4"};
    EXPECT_EQ(q3::parse_wave(tri), (q3::Wave{q3::WaveFunc::Triangle, 1, 2, 3, 4}));
    SV other = {"bogus", "1", "2", "3", "4", "5"};
    EXPECT_EQ(q3::parse_wave(other), (q3::Wave{q3::WaveFunc::Sine, 1, 2, 3, 4}));
    SV four = {"sin", "1", "2", "3"};
    EXPECT_FALSE(q3::parse_wave(four));
    SV parens = {"sin", "(", "1", "2", "3", ")"};  // the four after the name hold only three numbers
    EXPECT_FALSE(q3::parse_wave(parens));
    EXPECT_FALSE(q3::parse_wave(SV{}));
}

TEST(Q3Shader, TopLevelStructure) {
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("// only a comment\n/* and a\nblock */\n").empty());
    auto s = one("Textures/Base/WALL\n{\n}\n");
    EXPECT_EQ(s.name, "textures/base/wall");
    EXPECT_TRUE(s.stages.empty());
    EXPECT_EQ(s.cull, 0);
    EXPECT_FALSE(s.sort);

    EXPECT_EQ(one("name\n\n\n{\n}").name, "name");
    EXPECT_EQ(one("first second\n{ }").name, "second");
    auto line = one("a { surfaceparm nolightmap }");
    EXPECT_EQ(line.surface_parms, (std::set<std::string>{"nolightmap"}));
    auto two = parse("x { }\nx { cull none }\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].cull, 1);
    // A shader cut off by the end of the text is kept.
    auto cut = one("open {\n{\nmap a.tga\n");
    ASSERT_EQ(cut.stages.size(), 1u);
    EXPECT_EQ(cut.stages[0].map, "a.tga");
    // Nested braces inside a stage are one stage.
    auto nested = one("n {\n{\nmap a.tga\n{\nblendfunc add\n}\nrgbgen identity\n}\n{\n}\n}");
    ASSERT_EQ(nested.stages.size(), 2u);
    EXPECT_EQ(nested.stages[0].blend, q3::ShaderBlend::Add);
    EXPECT_TRUE(nested.stages[0].rgb_identity);
    // Keywords of one level are ignored at the other.
    auto levels = one("l {\nmap x.tga\n{\nsurfaceparm sky\n}\n}");
    EXPECT_TRUE(levels.surface_parms.empty());
    EXPECT_FALSE(levels.stages[0].map);
}

TEST(Q3Shader, ShaderKeywords) {
    struct SortCase {
        const char* arg;
        std::optional<std::uint8_t> want;
    } sorts[] = {{"300", 255}, {"-4", 0}, {"elsewhere", std::nullopt}, {"Nearest", 16}, {"additive", 9},
                 {"6.9", 6},   {"", std::nullopt}, {"nan", 0}};
    for (const auto& c : sorts) EXPECT_EQ(one(std::string("s { sort ") + c.arg + " }").sort, c.want) << c.arg;
    struct CullCase {
        const char* arg;
        std::uint8_t want;
    } culls[] = {{"back", 0}, {"backside", 0}, {"backsided", 2}, {"none", 1}, {"TwoSided", 1}, {"disable", 1},
                 {"front", 2}, {"", 0}};
    for (const auto& c : culls) EXPECT_EQ(one(std::string("s { cull ") + c.arg + " }").cull, c.want) << c.arg;

    auto sky = one("s { skyparms - 512 - }");
    EXPECT_TRUE(sky.sky);
    EXPECT_FALSE(sky.sky_box);
    EXPECT_EQ(sky.cloud_height, 512);
    auto box = one("s { skyParms env/Space }");
    EXPECT_EQ(box.sky_box, "env/space");
    EXPECT_EQ(box.cloud_height, 128);

    auto fog = one("s { fogparms ( 0.5 0.3 0.1 ) 1024 }");
    ASSERT_TRUE(fog.fog);
    EXPECT_EQ(*fog.fog, (std::array<float, 4>{0.5f, 0.3f, 0.1f, 1024}));
    EXPECT_FALSE(one("s { fogparms 1 2 3 }").fog);

    auto sun = one("s { q3map_sunExt 1 .9 .8 200 (45) 60 }");
    EXPECT_FALSE(sun.sun);  // "(45)" is read whole and skipped: five numbers
    auto sun6 = one("s { q3map_sun 1 .9 .8 200 45 60 }");
    ASSERT_TRUE(sun6.sun);
    EXPECT_EQ((*sun6.sun)[5], 60);

    auto misc = one(
        "s {\nqer_editorimage Textures/E.tga\nq3map_lightimage L.tga\nq3map_surfacelight 300\n"
        "nopicmip\npolygonOffset\nsurfaceparm NoMarks\nsurfaceparm trans\nq3map_unknown 1\n}");
    EXPECT_EQ(misc.editor_image, "textures/e.tga");
    EXPECT_EQ(misc.light_image, "l.tga");
    EXPECT_EQ(misc.surface_light, 300);
    EXPECT_TRUE(misc.no_mip);
    EXPECT_TRUE(misc.polygon_offset);
    EXPECT_EQ(misc.surface_parms, (std::set<std::string>{"nomarks", "trans"}));
    EXPECT_EQ(one("s { q3map_surfacelight bright }").surface_light, 0);
    EXPECT_TRUE(one("s { nomipmaps }").no_mip);
}

TEST(Q3Shader, Deforms) {
    auto wave = one("s { deformVertexes wave 0 sin 1 2 3 4 }");
    ASSERT_TRUE(wave.deform);
    EXPECT_EQ(wave.deform->kind, q3::DeformKind::Wave);
    EXPECT_EQ(wave.deform->spread, 100);
    EXPECT_EQ(wave.deform->wave, (q3::Wave{q3::WaveFunc::Sine, 1, 2, 3, 4}));
    EXPECT_EQ(one("s { deformvertexes wave 50 square 1 2 3 4 }").deform->spread, 1.0f / 50);

    auto later = one("s {\ndeformvertexes bogus 1\ndeformvertexes bulge 1 2 3\ndeformvertexes normal 1 2\n}");
    ASSERT_TRUE(later.deform);
    EXPECT_EQ(later.deform->kind, q3::DeformKind::Bulge);
    EXPECT_EQ(later.deform->bulge, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(later.deform_lines, 3u);
    EXPECT_TRUE(later.deforms);

    auto normal = one("s { deformvertexes normal 0.5 2 }");
    EXPECT_EQ(normal.deform->wave, (q3::Wave{q3::WaveFunc::Noise, 0, 0.5f, 0, 2}));
    auto move = one("s { deformvertexes move 0 0 3 sawtooth 0 1 0 0.5 }");
    ASSERT_TRUE(move.deform);
    EXPECT_EQ(move.deform->kind, q3::DeformKind::Move);
    EXPECT_EQ(move.deform->vector, (std::array<float, 3>{0, 0, 3}));
    EXPECT_EQ(move.deform->wave, (q3::Wave{q3::WaveFunc::Sawtooth, 0, 1, 0, 0.5f}));
    EXPECT_FALSE(one("s { deformvertexes move 0 0 3 }").deform);

    auto a2 = one("s { deformvertexes autoSprite2 }");
    EXPECT_TRUE(a2.autosprite);
    EXPECT_EQ(a2.deform->kind, q3::DeformKind::Autosprite2);
    auto a1 = one("s { deformvertexes autosprite }");
    EXPECT_TRUE(a1.autosprite);
    EXPECT_EQ(a1.deform->kind, q3::DeformKind::Autosprite);
    auto bare = one("s { deformvertexes }");
    EXPECT_TRUE(bare.deforms);
    EXPECT_EQ(bare.deform_lines, 1u);
    EXPECT_FALSE(bare.deform);
}

TEST(Q3Shader, StageKeywords) {
    auto anim = stage("animMap 10 A1.tga a2 a3 a4 a5 a6 a7 a8 a9");
    EXPECT_EQ(anim.anim_fps, 10);
    ASSERT_EQ(anim.anim_frames.size(), 8u);
    EXPECT_EQ(anim.anim_frames[0], "a1.tga");
    EXPECT_EQ(anim.anim_frames[7], "a8");
    EXPECT_EQ(anim.map, "a1.tga");
    auto replaced = stage("map first.tga\nanimmap fast");
    EXPECT_EQ(replaced.anim_fps, 0);
    EXPECT_FALSE(replaced.map);

    EXPECT_EQ(stage("clampMap $Lightmap").map, "$lightmap");
    EXPECT_FALSE(stage("map").map);
    EXPECT_TRUE(stage("tcGen environment").env_map);
    EXPECT_FALSE(stage("tcgen lightmap").env_map);

    auto mods = stage(
        "tcmod scroll 1\ntcmod rotate 30\ntcmod scroll 0.5 -1\ntcMod scale 2 3\ntcmod turb 0 .1 .2 .3\n"
        "tcmod stretch sin 1 2 3 4\ntcmod stretch sin 1 2\ntcmod transform 1 2 3 4 5 6\ntcmod entityTranslate");
    ASSERT_EQ(mods.tc_mods.size(), 6u);
    EXPECT_EQ(mods.tc_mods[0], (q3::TcMod{q3::TcModKind::Rotate, 30, 0, 0, 0, std::nullopt}));
    EXPECT_EQ(mods.tc_mods[1], (q3::TcMod{q3::TcModKind::Scroll, 0.5f, -1, 0, 0, std::nullopt}));
    EXPECT_EQ(mods.tc_mods[2], (q3::TcMod{q3::TcModKind::Scale, 2, 3, 0, 0, std::nullopt}));
    EXPECT_EQ(mods.tc_mods[3], (q3::TcMod{q3::TcModKind::Turb, 0, 0, 0, 0, q3::Wave{q3::WaveFunc::Sine, 0, .1f, .2f, .3f}}));
    EXPECT_EQ(mods.tc_mods[4], (q3::TcMod{q3::TcModKind::Stretch, 0, 0, 0, 0, q3::Wave{q3::WaveFunc::Sine, 1, 2, 3, 4}}));
    EXPECT_EQ(mods.tc_mods[5], (q3::TcMod{q3::TcModKind::Transform, 1, 2, 3, 4, q3::Wave{q3::WaveFunc::Sine, 5, 6, 0, 0}}));

    auto rgb = stage("rgbgen wave unknownfn 0.5 0.5 0 1");
    EXPECT_EQ(rgb.rgb_wave, (q3::Wave{q3::WaveFunc::Sine, 0.5f, 0.5f, 0, 1}));
    EXPECT_FALSE(rgb.rgb_identity);
    auto ident = stage("rgbgen wave sin 1 1 1 1\nrgbGen IdentityLighting");
    EXPECT_TRUE(ident.rgb_identity);
    EXPECT_FALSE(ident.rgb_wave);
    EXPECT_FALSE(stage("rgbgen identity\nrgbgen vertex").rgb_identity);
    EXPECT_EQ(stage("alphagen wave noise 0 1 0 2").alpha_wave, (q3::Wave{q3::WaveFunc::Noise, 0, 1, 0, 2}));
    EXPECT_FALSE(stage("alphagen wave noise 0 1 0 2\nalphagen portal").alpha_wave);

    struct BlendCase {
        const char* args;
        q3::ShaderBlend want;
    } blends[] = {
        {"", q3::ShaderBlend::Opaque},
        {"add", q3::ShaderBlend::Add},
        {"Filter", q3::ShaderBlend::Filter},
        {"blend", q3::ShaderBlend::Blend},
        {"GL_ONE GL_ONE", q3::ShaderBlend::Add},
        {"gl_one gl_zero", q3::ShaderBlend::Opaque},
        {"gl_zero gl_src_color", q3::ShaderBlend::Filter},
        {"gl_dst_color gl_zero", q3::ShaderBlend::Filter},
        {"gl_dst_color gl_one_minus_dst_alpha", q3::ShaderBlend::Filter},
        {"gl_src_alpha gl_one_minus_src_alpha", q3::ShaderBlend::Blend},
        {"gl_one gl_one extra", q3::ShaderBlend::Add},
    };
    for (const auto& c : blends) EXPECT_EQ(stage(std::string("blendfunc ") + c.args).blend, c.want) << c.args;

    EXPECT_EQ(stage("alphaFunc GE128").alpha_func, q3::ShaderAlphaFunc::Ge128);
    EXPECT_EQ(stage("alphafunc lt128").alpha_func, q3::ShaderAlphaFunc::Lt128);
    EXPECT_EQ(stage("alphafunc gt0").alpha_func, q3::ShaderAlphaFunc::Gt0);
    EXPECT_EQ(stage("alphafunc gt0\nalphafunc other").alpha_func, q3::ShaderAlphaFunc::None);
    EXPECT_TRUE(stage("depthfunc equal").depth_equal);
    EXPECT_FALSE(stage("depthfunc equal\ndepthfunc").depth_equal);
    EXPECT_TRUE(stage("depthWrite").depth_write);
}
