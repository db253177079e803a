// The equivalent command line of a queued job: the words in their fixed
// order, only what the job sets, numbers in plain shortest form and each
// word quoted for a POSIX shell where it needs it.

#include <string>

#include <gtest/gtest.h>

#include "zemt-bake/games/command_line.hpp"

namespace g = zemt::bake::games;
namespace src = zemt::proto::source;
using zemt::proto::BakePreset;
using zemt::proto::OptionsPatch;

namespace {

std::string line(const zemt::proto::Source& s, const OptionsPatch& o = {}, BakePreset preset = BakePreset::Default,
                 std::string_view map = "q3dm17", std::string_view out = "/levels/q3dm17.zemt") {
    return g::cli_command_line(s, map, out, preset, o);
}

TEST(GamesCommandLine, Quoting) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain-word_1.2/x:y,z=w+v@u%t", "plain-word_1.2/x:y,z=w+v@u%t"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"C:\\Games\\Quake 3", "'C:\\Games\\Quake 3'"},
        {"C:\\x", "'C:\\x'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"$HOME", "'$HOME'"},
        {"a*b", "'a*b'"},
        {"tab\there", "'tab\there'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(g::shell_quote(word), want) << word;
}

TEST(GamesCommandLine, PlainNumbers) {
    const std::pair<double, std::string_view> doubles[] = {
        {0.5, "0.5"}, {800.0, "800"}, {-0.0, "-0"}, {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"},
        {static_cast<double>(0.1f), "0.10000000149011612"}, {0.1, "0.1"},
    };
    for (const auto& [v, want] : doubles) EXPECT_EQ(g::plain_double(v), want) << v;
    // The shortest digits, padded with zeros: never the value's exact digits.
    const std::pair<float, std::string_view> singles[] = {
        {0.5f, "0.5"},   {800.0f, "800"}, {97.536f, "97.536"}, {0.1f, "0.1"}, {3e10f, "30000000000"},
        {1e20f, "100000000000000000000"}, {-1.25e-5f, "-0.0000125"}, {16777217.0f, "16777216"},
    };
    for (const auto& [v, want] : singles) EXPECT_EQ(g::plain_single(v), want) << v;
}

TEST(GamesCommandLine, DefaultJobIsEightWords) {
    EXPECT_EQ(line(src::Pk3{{"/usr/share/games/openarena/baseoa"}}),
              "zemt bake --pk3 /usr/share/games/openarena/baseoa --map q3dm17 --out /levels/q3dm17.zemt");
}

TEST(GamesCommandLine, Sources) {
    const std::pair<zemt::proto::Source, std::string_view> cases[] = {
        {src::Pk3{{"/a", "/b c"}}, "zemt bake --pk3 /a --pk3 '/b c'"},
        {src::Source1{{"/hl2", "/cstrike"}}, "zemt bake --source /hl2 --source /cstrike"},
        {src::Source2{{"/one", "/two"}, true}, "zemt bake --source2 /one --source2 /two --steam"},
        {src::Source2{{"/one"}, false}, "zemt bake --source2 /one"},
        {src::Valorant{"/v", "/v/x.usmap"}, "zemt bake --valorant /v --usmap /v/x.usmap"},
        {src::Valorant{"/v", std::nullopt}, "zemt bake --valorant /v"},
        {src::Ow2{"/o"}, "zemt bake --ow2 /o"},
        {src::Apex{"steam"}, "zemt bake --apex steam"},
        {src::Cod4{"/c"}, "zemt bake --cod4 /c"},
        {src::Bo1{"/b"}, "zemt bake --bo1 /b"},
        {src::Bo3{"/b3"}, "zemt bake --bo3 /b3"},
        {src::Halo2{"/h"}, "zemt bake --halo2 /h"},
        {src::Mw2{"/m"}, "zemt bake --mw2 /m"},
        {src::Reflex{{"steam"}}, "zemt bake --reflex steam"},
        {src::Swbf2{"/s"}, "zemt bake --swbf2 /s"},
        {src::Pk3{{}}, "zemt bake"},
    };
    for (const auto& [s, head] : cases)
        EXPECT_EQ(line(s), std::string(head) + " --map q3dm17 --out /levels/q3dm17.zemt");
}

TEST(GamesCommandLine, EveryOverrideInItsPlace) {
    OptionsPatch o;
    o.game = "urt";
    o.overbright = 2;
    o.textures_max = 512;
    o.normal_max = 256;
    o.orm_max = 128;
    o.emissive_max = 64;
    o.sky_max = 1024;
    o.lightmap_max = 2048;
    o.lightmap_atlas = 4096;
    o.probe_size = 16;
    o.probe_samples = 32;
    o.minimap = 1024;
    o.prop_lod = 18446744073709551615ull;
    o.prop_budget = 5000000000ull;
    o.reflex_prop_tris = 7;
    o.source_exposure = 0.5f;
    o.halo2_scale = 97.536f;
    o.swbf2_scale = 1e20f;
    o.player_eye = 64.0f;
    o.skin = 0.1f;
    o.gravity = 800.0f;
    o.collision_merge_angle = 2.5f;
    o.collision_spread = 1e-3f;
    o.sky_out = "/sky out.png";
    o.swbf2_mode = "conquest";
    o.textures_legacy = true;
    o.reflex_props = false;
    o.ground_cover = false;
    o.no_post = true;
    o.no_common = true;
    o.region = std::array<double, 3>{1.5, -2.0, 0.1};
    o.player_half = std::array<float, 3>{15.0f, 28.0f, 0.1f};
    o.shots = std::vector<std::string>{"thumb", "wide"};
    o.shots_pose = std::array<float, 6>{1.0f, 2.5f, -3.0f, 90.0f, -0.1f, 100.0f};
    EXPECT_EQ(line(src::Pk3{{"/q3"}}, o, BakePreset::Fast),
              "zemt bake --pk3 /q3 --map q3dm17 --out /levels/q3dm17.zemt --fast --game urt --overbright 2 "
              "--textures-max 512 --normal-max 256 --orm-max 128 --emissive-max 64 --sky-max 1024 "
              "--lightmap-max 2048 --lightmap-atlas 4096 --probe-size 16 --probe-samples 32 --minimap 1024 "
              "--prop-lod 18446744073709551615 --prop-budget 5000000000 --reflex-prop-tris 7 "
              "--source-exposure 0.5 --halo2-scale 97.536 --swbf2-scale 100000000000000000000 --player-eye 64 "
              "--skin 0.1 --gravity 800 --collision-merge-angle 2.5 --collision-spread 0.001 "
              "--sky-out '/sky out.png' --swbf2-mode conquest --textures-legacy --no-reflex-props "
              "--no-ground-cover --no-post --no-common --region 1.5,-2,0.1 "
              "--player-half 15,28,0.10000000149011612 --shots thumb,wide --shots-pose 1,2.5,-3,90,-0.1,100");
}

TEST(GamesCommandLine, SwitchesOnlyWhenSetSo) {
    struct Case {
        const char* what;
        OptionsPatch o;
        std::string_view tail;
    };
    auto with = [](auto f) {
        OptionsPatch o;
        f(o);
        return o;
    };
    const Case cases[] = {
        {"ground cover on", with([](OptionsPatch& o) { o.ground_cover = true; }), " --ground-cover"},
        {"ground cover off", with([](OptionsPatch& o) { o.ground_cover = false; }), " --no-ground-cover"},
        {"reflex props on", with([](OptionsPatch& o) { o.reflex_props = true; }), ""},
        {"legacy textures off", with([](OptionsPatch& o) { o.textures_legacy = false; }), ""},
        {"post kept", with([](OptionsPatch& o) { o.no_post = false; }), " --post"},
        {"common kept", with([](OptionsPatch& o) { o.no_common = false; }), ""},
        {"no stills", with([](OptionsPatch& o) { o.shots = std::vector<std::string>{}; }), " --shots none"},
        // Overrides equal to the preset's values are still written.
        {"gravity as the default", with([](OptionsPatch& o) { o.gravity = 800.0f; }), " --gravity 800"},
        {"a large half size", with([](OptionsPatch& o) { o.player_half = std::array<float, 3>{1e20f, 1, 2}; }),
         " --player-half 100000002004087730000,1,2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(src::Pk3{{"/q3"}}, c.o), "zemt bake --pk3 /q3 --map q3dm17 --out /levels/q3dm17.zemt" +
                                                    std::string(c.tail))
            << c.what;
}

TEST(GamesCommandLine, MapAndOutputQuoted) {
    EXPECT_EQ(line(src::Pk3{{"/q3"}}, {}, BakePreset::Default, "it's", ""),
              "zemt bake --pk3 /q3 --map 'it'\\''s' --out ''");
    EXPECT_EQ(line(src::Pk3{{"C:\\Games\\q3"}}, {}, BakePreset::Default, "m", "o"),
              "zemt bake --pk3 'C:\\Games\\q3' --map m --out o");
}

}  // namespace
