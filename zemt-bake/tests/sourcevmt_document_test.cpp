// VMT documents and patch materials, and the value readers materials share:
// the shader block and its flattened parameters, platform blocks merged or
// passed over, the texture-scroll entry, encoded insert and replace lists,
// include chains with their refusals, colours, vectors, texture paths and
// surface classes.

#include <gtest/gtest.h>

#include <map>

#include "zemt-bake/source/vmt.hpp"

namespace {

namespace src = zemt::bake::source;
using namespace std::string_literals;

src::Vmt parse_ok(std::string_view text) {
    auto v = src::parse_vmt(text);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().to_string());
    return v ? *v : src::Vmt{};
}

std::string parse_error(std::string_view text) {
    auto v = src::parse_vmt(text);
    return v ? "parsed" : v.error().to_string();
}

TEST(VmtDocument, ShaderBlockAndRefusals) {
    const struct {
        std::string_view text;
        std::string_view error;
    } bad[] = {
        {"", "vmt has no shader block"},
        {"// only a comment\n", "vmt has no shader block"},
        {"\"$basetexture\" \"a\"\n", "vmt has no shader block"},
        {"LightmappedGeneric\n{\n $basetexture\n}\n", "key `$basetexture` on line 3 has no value"},
        {"LightmappedGeneric\n{\n $basetexture a\n", "unterminated block opened on line 2"},
    };
    for (const auto& c : bad) EXPECT_EQ(parse_error(c.text), c.error) << c.text;

    const src::Vmt empty = parse_ok("note x\nLightmappedGeneric\n{\n}\nUnlitGeneric { $a 1 }\n");
    EXPECT_EQ(empty.shader, "lightmappedgeneric");
    EXPECT_TRUE(empty.params.empty());

    const src::Vmt v = parse_ok(
        "\"LightmappedGeneric\"\n{\n"
        " \"$BaseTexture\" \"Brick\\Wall01\"\n"
        " $alpha 0.5\n $alpha 0.75\n"
        " $detail one\n >=dx90 { $detail two  $nested 1 }\n"
        " dx90_20b { $detail three $only20b 1 }\n"
        " hdr { $hdronly 1 }\n"
        " $color \"[1 0 0]\" [$X360]\n $color \"[0 1 0]\" [!$X360]\n"
        " DX80 { $dx80 1 } <dx95 { $lt 1 } =dx90 { $eq 1 } dx { $bare 1 } dx9a { $no 1 }\n"
        "}\n");
    const std::map<std::string, std::string, std::less<>> want{
        {"$basetexture", "Brick\\Wall01"}, {"$alpha", "0.75"}, {"$detail", "two"}, {"$nested", "1"},
        {"$color", "[0 1 0]"},             {"$dx80", "1"},     {"$lt", "1"},       {"$eq", "1"},
        {"$bare", "1"},
    };
    EXPECT_EQ(v.params, want);
}

TEST(VmtDocument, TextureScrollEntry) {
    const struct {
        std::string_view proxies;
        std::optional<std::string> entry;
    } cases[] = {
        {"Proxies { TextureScroll { texturescrollvar $BaseTextureTransform } }", "$basetexturetransform 1 0"},
        {"proxies { texturescroll { TextureScrollVar $bumptransform TextureScrollRate \" .05 \" "
         "texturescrollangle 90 } }",
         "$bumptransform 0.05 90"},
        {"Proxies { TextureScroll { texturescrollvar $x texturescrollrate fast texturescrollangle 1e-5 } }",
         "$x 1 0.00001"},
        {"Proxies { TextureScroll { texturescrollvar $x texturescrollrate { a b } texturescrollangle -2.5e3 } }",
         "$x 1 -2500"},
        {"Proxies { Sine { sinevar $alpha } }", std::nullopt},
        {"Proxies { TextureScroll { texturescrollrate 2 } }", std::nullopt},
        {"Proxies { TextureScroll { texturescrollvar { a b } } }", std::nullopt},
        {"Proxies 1", std::nullopt},
    };
    for (const auto& c : cases) {
        const src::Vmt v = parse_ok("UnlitGeneric { $basetexture a " + std::string(c.proxies) + " }");
        const auto it = v.params.find(src::kVmtTextureScrollKey);
        if (c.entry) {
            ASSERT_NE(it, v.params.end()) << c.proxies;
            EXPECT_EQ(it->second, *c.entry) << c.proxies;
        } else {
            EXPECT_EQ(it, v.params.end()) << c.proxies;
        }
        // A proxies block is never a parameter; a proxies text is one.
        EXPECT_EQ(v.params.count("proxies"), c.proxies == "Proxies 1" ? 1u : 0u);
    }
    EXPECT_EQ(src::kVmtTextureScrollKey.size(), 14u);
    EXPECT_EQ(src::kVmtTextureScrollKey[0], '\0');
}

TEST(VmtDocument, PatchListsEncodeSortedAndReadBack) {
    const src::Vmt p = parse_ok(
        "Patch\n{\n Include \"materials/base.vmt\"\n"
        " insert { $b 2 $a 1 $ab x $a 3 }\n"
        " REPLACE { >=dx90 { $z \"y z\" } }\n"
        " insert { $ignored 1 }\n $loose 1\n}\n");
    EXPECT_EQ(p.shader, "patch");
    ASSERT_EQ(p.params.size(), 3u);
    EXPECT_EQ(p.params.at("include"), "materials/base.vmt");
    EXPECT_EQ(p.params.at(std::string(src::kVmtInsertKey)), "$a\x01" "3\x02$ab\x01x\x02$b\x01" "2");
    EXPECT_EQ(p.params.at(std::string(src::kVmtReplaceKey)), "$z\x01y z");

    const src::Vmt bare = parse_ok("patch { include { a b } }");
    EXPECT_EQ(bare.params.count("include"), 0u);
    EXPECT_EQ(bare.params.at(std::string(src::kVmtInsertKey)), "");
    EXPECT_EQ(bare.params.at(std::string(src::kVmtReplaceKey)), "");

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(src::vmt_block_pairs("a\x01" "1\x02\x02" "b\x01" "2\x01" "3"), (Pairs{{"a", "1"}, {"b", "2\x01" "3"}}));
    EXPECT_EQ(src::vmt_block_pairs("\x02no separator\x02\x01v\x02k\x01"), (Pairs{{"", "v"}, {"k", ""}}));
    EXPECT_EQ(src::vmt_block_pairs(""), Pairs{});
    const src::VmtParams round{{"$x", "1 2"}, {"$a", ""}, {"$ä", "\x01"}};
    EXPECT_EQ(src::vmt_block_pairs(src::encode_vmt_patch_list(round)),
              (Pairs{{"$a", ""}, {"$x", "1 2"}, {"$ä", "\x01"}}));
}

// A reader over a table of files, counting its reads.
struct Files {
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> reads;
    src::VmtFileReader reader() {
        return [this](std::string_view path) -> std::optional<std::string> {
            reads.emplace_back(path);
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

platform::Result<src::Vmt> resolve(Files& f, std::string_view text) {
    auto v = src::parse_vmt(text);
    if (!v) return std::unexpected(v.error());
    std::vector<std::string> visited;
    return src::resolve_vmt_patch(std::move(*v), f.reader(), 0, visited);
}

TEST(VmtDocument, PatchResolution) {
    Files f;
    f.files["materials/base.vmt"] =
        "VertexLitGeneric { $basetexture base $keep old $swap old "
        "Proxies { TextureScroll { texturescrollvar $basetexturetransform } } }";
    f.files["materials/mid.vmt"] = "patch { include materials/base.vmt replace { $swap mid } }";

    auto plain = resolve(f, "patch { include \"\\\\materials\\base.vmt\" }");
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(f.reads, std::vector<std::string>{"materials/base.vmt"});
    auto base = resolve(f, f.files["materials/base.vmt"]);
    ASSERT_TRUE(base);
    EXPECT_EQ(*plain, *base);
    EXPECT_EQ(plain->params.at(std::string(src::kVmtTextureScrollKey)), "$basetexturetransform 1 0");

    auto over = resolve(f, "patch { include materials/mid.vmt insert { $keep new $added 1 } "
                           "replace { $swap top $fresh 2 } }");
    ASSERT_TRUE(over) << over.error().to_string();
    EXPECT_EQ(over->shader, "vertexlitgeneric");
    EXPECT_EQ(over->params.at("$keep"), "old");
    EXPECT_EQ(over->params.at("$added"), "1");
    EXPECT_EQ(over->params.at("$swap"), "top");
    EXPECT_EQ(over->params.at("$fresh"), "2");
    EXPECT_EQ(over->params.count("include"), 0u);
    EXPECT_EQ(over->params.count(std::string(src::kVmtInsertKey)), 0u);

    // Chains: a file including itself, one of five patches, and refusals.
    f.files["materials/self.vmt"] = "patch { include Materials/Self.vmt }";
    f.files["materials/self2.vmt"] = "patch { include materials/self.vmt }";
    for (int i = 1; i <= 5; ++i)
        f.files["materials/c" + std::to_string(i) + ".vmt"] =
            i == 5 ? "UnlitGeneric { $end 1 }" : "patch { include materials/c" + std::to_string(i + 1) + ".vmt }";
    f.files["materials/bad.vmt"] = "patch { include materials/broken.vmt }";
    f.files["materials/broken.vmt"] = "{";
    const struct {
        std::string_view text;
        std::string_view result;
    } chains[] = {
        {"patch { include materials/self.vmt }", "patch include cycle through `Materials/Self.vmt`"},
        {"patch { include materials/c2.vmt }", "unlitgeneric"},
        {"patch { include materials/c1.vmt }", "patch include `materials/c5.vmt` nests deeper than 4 levels"},
        {"patch { include materials/none.vmt }", "patch include `materials/none.vmt` not found"},
        {"patch { insert { $a 1 } }", "patch material has no include"},
        {"patch { include materials/bad.vmt }", "block without a key on line 1"},
        {"UnlitGeneric { include materials/none.vmt }", "unlitgeneric"},
    };
    for (const auto& c : chains) {
        auto r = resolve(f, c.text);
        EXPECT_EQ(r ? r->shader : r.error().to_string(), c.result) << c.text;
    }
}

TEST(VmtValues, ColoursVectorsPathsAndSurfaces) {
    using Rgb = std::optional<src::Rgb8>;
    const struct {
        std::string_view text;
        Rgb rgb;
    } colours[] = {
        {"[0.5 0.25 1]", src::Rgb8{128, 64, 255}},
        {"{0.5 0.25 1}", src::Rgb8{1, 0, 1}},
        {" { 51 76 89 } ", src::Rgb8{51, 76, 89}},
        {"[2 0.5 0.25]", src::Rgb8{2, 1, 0}},
        {"1 1 1", src::Rgb8{255, 255, 255}},
        {"[-1 300 0.5]", src::Rgb8{0, 255, 1}},
        {"[-0.5 2 nan]", src::Rgb8{0, 2, 0}},
        {"[0.1 x 0.2 0.3]", src::Rgb8{26, 51, 77}},
        {"[1 x 2]", std::nullopt},
        {"[1 2]", std::nullopt},
        {"[1 2 3 4]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : colours) EXPECT_EQ(src::parse_vmt_vec3(c.text), c.rgb) << c.text;

    const struct {
        std::string_view text;
        std::string_view want;
    } paths[] = {
        {"\\Materials\\Foo.VTF", "foo"},
        {"materials/materials/x.vtf", "materials/x"},
        {"materials/", ""},
        {"//A\\b", "a/b"},
        {"x.vtf", "x"},
        {".vtf", ""},
        {"Dev/Dev_Blend.vmt", "dev/dev_blend.vmt"},
        {" Brick/Wall ", " brick/wall "},
    };
    for (const auto& c : paths) EXPECT_EQ(src::normalize_material_path(c.text), c.want) << c.text;

    using Bits = std::optional<std::uint32_t>;
    const struct {
        std::string_view name;
        Bits bits;
    } surfaces[] = {
        {"Metal_Box", 2u},          {"chainlink", (14u << 9) + 2}, {" grate ", (13u << 9) + 2},
        {"Wood", 4u},               {"concrete", 0u},              {"marble", std::nullopt},
        {"dirt", 1u << 9},          {"ICE", 6u << 9},              {"plastic_milkcrate", 11u << 9},
        {"metalgrate", (13u << 9) + 2}, {"", std::nullopt},        {"wood_lowdensity", 4u},
    };
    for (const auto& c : surfaces) EXPECT_EQ(src::surface_flags_for_name(c.name), c.bits) << c.name;

    using F3 = std::optional<std::array<float, 3>>;
    const struct {
        std::string_view text;
        F3 want;
    } floats[] = {
        {"[2 2 2]", std::array<float, 3>{2, 2, 2}},
        {"0.5", std::array<float, 3>{0.5f, 0.5f, 0.5f}},
        {"{128}", std::array<float, 3>{128, 128, 128}},
        {"[1 x 2 3]", std::array<float, 3>{1, 2, 3}},
        {"[1 2]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : floats) {
        src::Vmt v;
        v.params["$t"] = c.text;
        EXPECT_EQ(src::vmt_param_floats(v, "$t"), c.want) << c.text;
    }
    src::Vmt braces;
    braces.params["$t"] = "{255 128 0}";
    const auto b = src::vmt_param_floats(braces, "$t");
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ((*b)[0], 1.0f);
    EXPECT_NEAR((*b)[1], 0.50196f, 1e-5);
    EXPECT_EQ((*b)[2], 0.0f);
    EXPECT_FALSE(src::vmt_param_floats(braces, "$absent"));
}

}  // namespace
