// Fog and vision settings from IW map scripts and vision files, with the
// scripts' and files' texts written out literally.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zemt-bake/iw/vision.hpp"

namespace iw = zemt::bake::iw;

TEST(IwVision, CallsAreFoundByWholeNameBeforeTheirParenthesis) {
    EXPECT_EQ(iw::find_call_args("\tSETEXPFOG ( 1, 2 ) ;", "setExpFog"), " 1, 2 ");
    EXPECT_EQ(iw::find_call_args("mysetExpFog(1); setexpfog(2)", "setExpFog"), "2");
    EXPECT_EQ(iw::find_call_args("fog_setExpFog(1)", "setExpFog"), std::nullopt);
    EXPECT_EQ(iw::find_call_args("x = setExpFog = (1)", "setExpFog"), std::nullopt);
    EXPECT_EQ(iw::find_call_args("//setExpFog(7, 8)\nsetExpFog(1)", "setExpFog"), "7, 8");
    EXPECT_EQ(iw::find_call_args("setExpFog(a(b), c)", "setExpFog"), "a(b");
    EXPECT_EQ(iw::find_call_args("setExpFog(1, 2", "setExpFog"), "1, 2");
    // A letter of another script before the name joins it to a longer word.
    EXPECT_EQ(iw::find_call_args("\xC3\xA9setExpFog(1)", "setExpFog"), std::nullopt);
    EXPECT_EQ(iw::find_call_args("\xE2\x80\x94setExpFog(1)", "setExpFog"), "1");
    EXPECT_EQ(iw::find_call_args("setExpFog", "setExpFog"), std::nullopt);
}

TEST(IwVision, ExpFog) {
    struct Case {
        const char* script;
        std::optional<iw::ExpFog> fog;
    };
    const Case cases[] = {
        {"\tSetExpFog( 256, 1024, 0.5, 0.6, 0.7, 0 );", iw::ExpFog{std::nullopt, 256, 1024, {0.5f, 0.6f, 0.7f}}},
        {"setExpFog(0, 500, 0.4, 0.4, 0.45, 0.8, 5);", iw::ExpFog{0.8f, 0, 500, {0.4f, 0.4f, 0.45f}}},
        {"setExpFog(0, 500, 0.4, 0.4, 0.45, 1.5, 5);", iw::ExpFog{1.0f, 0, 500, {0.4f, 0.4f, 0.45f}}},
        {"setExpFog(-20, 500, 0.4, 0.4, 0.45, 0.5);", iw::ExpFog{std::nullopt, 0, 500, {0.4f, 0.4f, 0.45f}}},
        {"setExpFog(100, 0, 0.4, 0.4, 0.45, 0.5);", std::nullopt},
        {"setExpFog(level.fogstart, 500, 0.4, 0.4, 0.45);", std::nullopt},
        {"setExpFog(level.fogstart, 500, 0.4, 0.4, 0.45, 0.2);", iw::ExpFog{std::nullopt, 500, 0.4f, {0.4f, 0.45f, 0.2f}}},
        {"maps\\mp\\_load::main();", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(iw::parse_exp_fog(c.script), c.fog) << c.script;
}

TEST(IwVision, VisionName) {
    EXPECT_EQ(iw::find_vision_name("VisionSetNaked( \"mp_Backlot\", 0 );"), "mp_Backlot");
    EXPECT_EQ(iw::find_vision_name("visionsetnaked(\"\"\"dusk\"\")"), "dusk");
    EXPECT_EQ(iw::find_vision_name("VisionSetNaked( getDvar( \"mapname\" ), 0 );"), std::nullopt);
    EXPECT_EQ(iw::find_vision_name("VisionSetNaked( \"\", 0 );"), std::nullopt);
    EXPECT_EQ(iw::find_vision_name("VisionSetNight(\"x\");"), std::nullopt);
}

TEST(IwVision, VisionFile) {
    const char* text =
        "r_glow \"1\" // bloom on\r\n"
        "r_glowBloomIntensity0 \"0.5\"\n"
        "r_filmLightTint \"1.1 1.05 0.9\"\n"
        "r_filmDarkTint \"0.7\"\n"
        "r_filmContrast \"1.3 1.2 1.1\"\n"
        "r_filmMidTint \"0.5 0.5 0.5\"\n"
        "r_filmMidTint \"0.6 0.6\"\n"
        "r_filmBrightness \"0.1\"\n"
        "r_filmBrightness \"\"\n"
        "r_filmEnable 0\n"
        "r_sCurveEnable \"2\"\n"
        "r_unknown \"4\"\n"
        "   // r_glowRadius0 9\n"
        "r_glowRadius0\t12";
    const iw::VisionSettings v = iw::parse_vision_settings(text);
    iw::VisionSettings want;
    want.glow = true;
    want.glow_bloom_intensity0 = 0.5f;
    want.film_light_tint = {1.1f, 1.05f, 0.9f};
    want.film_contrast = 1.3f;
    want.film_contrast3 = iw::Rgb3{1.3f, 1.2f, 1.1f};
    want.film_mid_tint = std::nullopt;
    want.film_brightness = 0.1f;
    want.scurve_enable = true;
    want.glow_radius0 = 12.0f;
    EXPECT_EQ(v, want);

    const iw::VisionSettings single = iw::parse_vision_settings("r_filmContrast 1.3 1.2 1.1\nr_filmcontrast 2\nr_glow 0");
    EXPECT_EQ(single.film_contrast, 2.0f);
    EXPECT_EQ(single.film_contrast3, std::nullopt);
    EXPECT_FALSE(single.glow);
    EXPECT_EQ(iw::parse_vision_settings(""), iw::VisionSettings{});
}
