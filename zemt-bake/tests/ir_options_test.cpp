// Bake options: defaults, the fast preset, overrides in their order, the
// still readers and the one-line text form with its digest.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zemt-bake/ir/job_options.hpp"

namespace zb = zemt::bake;

namespace {

const char* const kDefaultText =
    "Options { map: \"\", minimap: Options { resolution: 512, supersample: 3 }, shots: Options { pres"
    "ets: [Thumb, Wide, Uhd], pose: None, out_dir: None, timeout: 300s }, overbright: None, game: Non"
    "e, textures_max: 1024, sky_max: 1024, sky_out: None, source_exposure: 0.5, prop_lod: None, prop_"
    "budget: 0, lightmap_max: 2048, valorant_scale: 0.39370078, no_valorant_greybox: false, ow2_scale"
    ": 39.37008, ow2_light_scale: 40.0, halo2_scale: 97.536, swbf2_scale: 32.0, swbf2_mode: \"conques"
    "t\", reflex_props: true, reflex_prop_tris: 3000000, ground_cover: true, no_post: false, region: "
    "None, lightmap_atlas: 4096, probe_size: 128, probe_samples: 64, textures_legacy: false, normal_m"
    "ax: 1024, orm_max: 1024, emissive_max: 512, probe: None, player_half: [15.0, 28.0, 15.0], player"
    "_eye: 50.0, skin: 0.125, gravity: 800.0, collision_merge_angle: None, collision_spread: None, no"
    "_common: false }";

}  // namespace

TEST(IrOptions, DefaultTextIsExactAndItsHashIsTheFirstEightDigestBytes) {
    const std::string text = zb::options_text(zb::options_default());
    EXPECT_EQ(text, kDefaultText);
    EXPECT_EQ(text.size(), 876u);
    EXPECT_EQ(zb::options_hash(text), 0xD5734019F8C5DB5Cull);
    // 39 fields at the top level: count the separators outside the nested records.
    int depth = 0, fields = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' || text[i] == '[' || text[i] == '(') ++depth;
        if (text[i] == '}' || text[i] == ']' || text[i] == ')') --depth;
        if (depth == 1 && text.compare(i, 2, ", ") == 0) ++fields;
    }
    EXPECT_EQ(fields, 39);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(IrOptions, MapNameChangesTextAndDigest) {
    zb::Options a = zb::options_default();
    zb::Options b = a;
    b.map = "q3dm17";
    const auto ta = zb::options_text(a), tb = zb::options_text(b);
    EXPECT_NE(ta, tb);
    EXPECT_NE(zb::options_hash(ta), zb::options_hash(tb));
    EXPECT_TRUE(tb.starts_with("Options { map: \"q3dm17\", minimap: "));
}

TEST(IrOptions, ValueForms) {
    struct Case {
        float v;
        const char* text;
    };
    const Case floats[] = {
        {1e16f, "1e16"},
        {1.5e-5f, "1.5e-5"},
        {0.0001f, "0.0001"},
        {123456789.0f, "123456790.0"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {40.0f, "40.0"},
        {0.5f, "0.5"},
        {-8.0f, "-8.0"},
        {9.999999e15f, "9999999000000000.0"},
        {3e38f, "3e38"},
        {1e-45f, "1e-45"},
        {0.39370078f, "0.39370078"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& c : floats) EXPECT_EQ(zb::debug_float(c.v), c.text) << c.text;
    EXPECT_EQ(zb::debug_double(1e16), "1e16");
    EXPECT_EQ(zb::debug_double(0.1), "0.1");
    EXPECT_EQ(zb::debug_double(123456789.0), "123456789.0");

    zb::Options o = zb::options_default();
    o.region = std::array<double, 3>{1.0, 2.0, 3.0};
    o.probe = std::array<float, 3>{1.0f, -2.5f, 3.0f};
    o.map = "a\"b\\c\nd\x01";
    o.sky_out = "t\tr\r\0z";
    o.sky_out->push_back('\0');
    o.game = zb::GameKey::Csgo;
    o.overbright = 2;
    o.prop_lod = 3;
    o.collision_spread = 1.5e-5f;
    o.shots.out_dir = "C:\\shots";
    o.shots.presets = {zemt::ShotPreset::Wide};
    o.shots.pose = zb::Pose{{1, 2, 3}, 90, -10, 0, 100, -1, zemt::CameraPurpose::Other};
    const std::string t = zb::options_text(o);
    const char* parts[] = {
        "map: \"a\\\"b\\\\c\\nd\\u{1}\"",
        "region: Some((1.0, 2.0, 3.0))",
        "probe: Some([1.0, -2.5, 3.0])",
        "game: Some(Csgo)",
        "overbright: Some(2)",
        "prop_lod: Some(3)",
        "collision_spread: Some(1.5e-5)",
        "sky_out: Some(\"t\\tr\\r\\0\")",
        ("shots: Options { presets: [Wide], pose: Some(Pose { pos: [1.0, 2.0, 3.0], yaw: 90.0, pitch: -10.0, "
         "roll: 0.0, fov_x: 100.0, camera: -1, purpose: Other }), out_dir: Some(\"C:\\\\shots\"), timeout: 300s }"),
    };
    for (const char* p : parts) EXPECT_NE(t.find(p), std::string::npos) << p << "\n" << t;
    EXPECT_EQ(zb::debug_quoted(std::string("\x1f\x7f\xc2\x85\xc3\xa9", 6)), "\"\\u{1f}\\u{7f}\\u{85}\xc3\xa9\"");
}

TEST(IrOptions, FastPresetSetsExactlyItsColumn) {
    zb::Options o = zb::options_default();
    zb::apply_preset(o, zb::BakePreset::Default);
    EXPECT_EQ(o, zb::options_default());
    zb::apply_preset(o, zb::BakePreset::Fast);
    zb::Options expected = zb::options_default();
    expected.textures_max = expected.sky_max = expected.normal_max = expected.orm_max = expected.emissive_max = 256;
    expected.lightmap_max = 512;
    expected.lightmap_atlas = 2048;
    expected.probe_size = 32;
    expected.probe_samples = 8;
    expected.no_post = true;
    expected.minimap.resolution = 0;
    expected.shots.presets.clear();
    EXPECT_EQ(o, expected);
    EXPECT_EQ(o.minimap.supersample, 3u);

    // Overrides come after the preset and win.
    zemt::proto::OptionsPatch p;
    p.textures_max = 2048;
    p.minimap = 1024;
    ASSERT_TRUE(zb::apply_options_patch(p, o));
    EXPECT_EQ(o.textures_max, 2048u);
    EXPECT_EQ(o.sky_max, 256u);
    EXPECT_EQ(o.normal_max, 256u);
    EXPECT_EQ(o.minimap.resolution, 1024u);
    EXPECT_EQ(o.minimap.supersample, 3u);
    EXPECT_EQ(zb::texture_caps(p).set_caps, std::vector<std::string>{"textures"});
}

TEST(IrOptions, EmptyPatchChangesNothingAndEveryFieldLands) {
    zb::Options o = zb::options_default();
    ASSERT_TRUE(zb::apply_options_patch({}, o));
    EXPECT_EQ(o, zb::options_default());
    EXPECT_EQ(zb::texture_caps({}), zb::TextureCaps{});

    zemt::proto::OptionsPatch p;
    p.game = "urt";
    p.overbright = 0;
    p.textures_max = 1;
    p.normal_max = 2;
    p.orm_max = 3;
    p.emissive_max = 4;
    p.textures_legacy = true;
    p.sky_max = 5;
    p.sky_out = "/tmp/sky.png";
    p.lightmap_max = 6;
    p.lightmap_atlas = 7;
    p.probe_size = 8;
    p.probe_samples = 9;
    p.source_exposure = 0.25f;
    p.prop_lod = 2;
    p.prop_budget = 10;
    p.halo2_scale = 1.5f;
    p.swbf2_scale = 2.5f;
    p.swbf2_mode = "ctf";
    p.reflex_props = false;
    p.reflex_prop_tris = 11;
    p.ground_cover = false;
    p.no_post = true;
    p.no_common = true;
    p.region = std::array<double, 3>{1, 2, 3};
    p.player_half = std::array<float, 3>{1, 2, 3};
    p.player_eye = 12;
    p.skin = 0.5f;
    p.gravity = -1;
    p.collision_merge_angle = 13;
    p.collision_spread = 14;
    p.minimap = 15;
    p.shots = std::vector<std::string>{"wide", "thumb", "wide"};
    p.shots_pose = std::array<float, 6>{1, 2, 3, 90, -10, 60};
    ASSERT_TRUE(zb::apply_options_patch(p, o));
    EXPECT_EQ(o.game, zb::GameKey::Urt);
    EXPECT_EQ(o.overbright, 0u);
    EXPECT_EQ(o.textures_max, 1u);
    EXPECT_EQ(o.normal_max, 2u);
    EXPECT_EQ(o.orm_max, 3u);
    EXPECT_EQ(o.emissive_max, 4u);
    EXPECT_TRUE(o.textures_legacy);
    EXPECT_EQ(o.sky_max, 5u);
    EXPECT_EQ(o.sky_out, "/tmp/sky.png");
    EXPECT_EQ(o.lightmap_max, 6u);
    EXPECT_EQ(o.lightmap_atlas, 7u);
    EXPECT_EQ(o.probe_size, 8u);
    EXPECT_EQ(o.probe_samples, 9u);
    EXPECT_EQ(o.source_exposure, 0.25f);
    EXPECT_EQ(o.prop_lod, 2u);
    EXPECT_EQ(o.prop_budget, 10u);
    EXPECT_EQ(o.halo2_scale, 1.5f);
    EXPECT_EQ(o.swbf2_scale, 2.5f);
    EXPECT_EQ(o.swbf2_mode, "ctf");
    EXPECT_FALSE(o.reflex_props);
    EXPECT_EQ(o.reflex_prop_tris, 11u);
    EXPECT_FALSE(o.ground_cover);
    EXPECT_TRUE(o.no_post);
    EXPECT_TRUE(o.no_common);
    EXPECT_EQ(o.region, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(o.player_half, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(o.player_eye, 12.0f);
    EXPECT_EQ(o.skin, 0.5f);
    EXPECT_EQ(o.gravity, -1.0f);
    EXPECT_EQ(o.collision_merge_angle, 13.0f);
    EXPECT_EQ(o.collision_spread, 14.0f);
    EXPECT_EQ(o.minimap.resolution, 15u);
    EXPECT_EQ(o.shots.presets, (std::vector{zemt::ShotPreset::Wide, zemt::ShotPreset::Thumb}));
    ASSERT_TRUE(o.shots.pose);
    EXPECT_EQ(*o.shots.pose, (zb::Pose{{1, 2, 3}, 90, -10, 0, 60, -1, zemt::CameraPurpose::Other}));
    // Untouched by any override.
    EXPECT_EQ(o.valorant_scale, 0.39370078f);
    EXPECT_EQ(o.map, "");
    const zb::TextureCaps caps = zb::texture_caps(p);
    EXPECT_EQ(caps.set_caps, (std::vector<std::string>{"textures", "normal", "orm", "emissive"}));
    EXPECT_TRUE(caps.ground_cover_set);
}

TEST(IrOptions, PatchFailuresInOrder) {
    struct Case {
        const char* what;
        zemt::proto::OptionsPatch patch;
        const char* message;
    };
    auto game = [](const char* g) {
        zemt::proto::OptionsPatch p;
        p.game = g;
        return p;
    };
    auto shots = [](std::vector<std::string> s) {
        zemt::proto::OptionsPatch p;
        p.shots = std::move(s);
        return p;
    };
    auto pose = [](std::array<float, 6> v) {
        zemt::proto::OptionsPatch p;
        p.shots_pose = v;
        return p;
    };
    zemt::proto::OptionsPatch both = game("Q3");
    both.shots = std::vector<std::string>{"Thumb"};
    const Case cases[] = {
        {"upper-case game", game("Q3"), "no game called Q3"},
        {"upper-case csgo", game("CSGO"), "no game called CSGO"},
        {"padded game", game(" q3"), "no game called  q3"},
        {"preset case counts", shots({"Thumb"}), "--shots \"Thumb\" is not one of thumb, wide, uhd or none"},
        {"other is no preset", shots({"thumb", "other"}), "--shots \"other\" is not one of thumb, wide, uhd or none"},
        {"none within a list", shots({"wide", "none"}), "--shots \"none\" is not one of thumb, wide, uhd or none"},
        {"fov past 179", pose({0, 64, 0, 90, 0, 180}), "--shots-pose \"0,64,0,90,0,180\" is out of range"},
        {"fov below 1", pose({0, 64, 0, 90, 0, 0.5f}), "--shots-pose \"0,64,0,90,0,0.5\" is out of range"},
        {"infinite x", pose({std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 90}),
         "--shots-pose \"inf,0,0,0,0,90\" is out of range"},
        {"game before shots", both, "no game called Q3"},
    };
    for (const auto& c : cases) {
        zb::Options o = zb::options_default();
        const auto r = zb::apply_options_patch(c.patch, o);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().to_string(), c.message) << c.what;
    }
    // Fields handled before the failing one are already changed.
    zemt::proto::OptionsPatch p = game("nope");
    p.textures_max = 64;
    p.minimap = 7;
    zb::Options o = zb::options_default();
    ASSERT_FALSE(zb::apply_options_patch(p, o));
    EXPECT_EQ(o.textures_max, 64u);
    EXPECT_EQ(o.minimap.resolution, 512u);
}

TEST(IrOptions, ShotPresetTexts) {
    using P = zemt::ShotPreset;
    struct Case {
        const char* text;
        std::vector<P> presets;
    };
    const Case ok[] = {
        {"", {}},
        {"  none ", {}},
        {"0", {}},
        {"uhd, thumb, uhd", {P::Uhd, P::Thumb}},
        {"thumb,,wide,", {P::Thumb, P::Wide}},
        {"\xe3\x80\x80wide\xc2\xa0", {P::Wide}},
    };
    for (const auto& c : ok) {
        const auto r = zb::parse_shot_presets(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.presets) << c.text;
    }
    const char* bad[][2] = {
        {"None", "--shots \"None\" is not one of thumb, wide, uhd or none"},
        {"thumb,other", "--shots \"other\" is not one of thumb, wide, uhd or none"},
        {"wide,0", "--shots \"0\" is not one of thumb, wide, uhd or none"},
        {"a\"b", "--shots \"a\\\"b\" is not one of thumb, wide, uhd or none"},
    };
    for (const auto& b : bad) {
        const auto r = zb::parse_shot_presets(b[0]);
        ASSERT_FALSE(r) << b[0];
        EXPECT_EQ(r.error().to_string(), b[1]);
    }
}

TEST(IrOptions, ShotPoseTexts) {
    const auto r = zb::parse_shots_pose("1,2,3,90,-10");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, (zb::Pose{{1, 2, 3}, 90, -10, 0, 100, -1, zemt::CameraPurpose::Other}));
    const auto edge = zb::parse_shots_pose(" 1 , 2,3,90,-10, 179");
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->fov_x, 179.0f);
    ASSERT_TRUE(zb::parse_shots_pose("1,2,3,90,-10,1"));

    const char* bad[][2] = {
        {"1,2,3,90", "--shots-pose takes x,y,z,yaw,pitch[,fov]"},
        {"1,2,3,4,5,6,7", "--shots-pose takes x,y,z,yaw,pitch[,fov]"},
        {"1,2,x,4,5", "--shots-pose 1,2,x,4,5: invalid float literal"},
        {"1,2,3,4,5,", "--shots-pose 1,2,3,4,5,: cannot parse float from empty string"},
        {"1,2,3", "--shots-pose takes x,y,z,yaw,pitch[,fov]"},
        {"1,2,inf,4,5", "--shots-pose \"1,2,inf,4,5\" is out of range"},
        {"1,2,3,4,5,179.5", "--shots-pose \"1,2,3,4,5,179.5\" is out of range"},
        {"1,2,3,4,5,nan", "--shots-pose \"1,2,3,4,5,nan\" is out of range"},
        {"1,2,3,4,x,500", "--shots-pose 1,2,3,4,x,500: invalid float literal"},
    };
    for (const auto& b : bad) {
        const auto p = zb::parse_shots_pose(b[0]);
        ASSERT_FALSE(p) << b[0];
        EXPECT_EQ(p.error().to_string(), b[1]);
    }
}

TEST(IrOptions, GameKeys) {
    const char* names[] = {"q3", "urt", "css", "csgo", "tf2", "hl2"};
    for (std::uint8_t i = 0; i < 6; ++i) {
        EXPECT_EQ(zb::game_key_index(names[i]), i);
        EXPECT_EQ(zb::game_key_text(static_cast<zb::GameKey>(i)), names[i]);
    }
    EXPECT_EQ(zb::game_key_index("CSGO"), std::nullopt);
    EXPECT_EQ(zb::game_key_index("q3 "), std::nullopt);
    EXPECT_EQ(zb::game_key_index(""), std::nullopt);
}
