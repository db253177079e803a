// Post-processing of Source 2 maps: the entity chosen and its exposure keys,
// the resource's tone curve, bloom, vignette and colour-correction volume,
// the notes, and the record the level carries.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/post.hpp"
#include "zemt-bake/tests/source2_tree.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

IrEntity post_ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}

constexpr const char* kStock = "no post_processing_volume: the stock hable curve";

// The 2 x 2 x 2 identity volume in volume order: texel (r, g, b) at (b*2 + g)*2 + r.
std::vector<std::byte> identity_volume() {
    std::vector<std::byte> v;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                for (int c : {r * 255, g * 255, b * 255, 255}) v.push_back(std::byte(c));
    return v;
}

TEST(Source2Post, NoEntityGivesTheStockCurve) {
    const ResourceFolder f;
    const Source2Post p = read_source2_post(f.vfs(), {});
    EXPECT_EQ(p.notes, (std::vector<std::string>{kStock, "exposure 0.250..8.000 at 1.00/s, compensation 0.00"}));
    EXPECT_EQ(p.post.exposure_min, 0.25f);
    EXPECT_EQ(p.post.exposure_max, 8.0f);
    EXPECT_EQ(p.post.exposure_rate, 1.0f);
    EXPECT_EQ(p.post.exposure_compensation, 0.0f);
    EXPECT_EQ(p.post.tonemap, 2);
    EXPECT_EQ(p.post.film_contrast, 4.0f);
    EXPECT_EQ(p.post.curve_shoulder, 0.15f);
    EXPECT_EQ(p.post.film_shoulder, 0.5f);
    EXPECT_EQ(p.post.bloom_scale, 0.0f);
    EXPECT_FALSE(p.lut);
    EXPECT_EQ(p.lut_size, 0u);
}

TEST(Source2Post, EntityChoiceAndExposure) {
    const ResourceFolder f;
    const Source2Vfs vfs = f.vfs();
    {
        std::vector<IrEntity> l{post_ent({{"classname", "post_processing_volume"}, {"minexposure", "0.5"}}),
                                post_ent({{"classname", "post_processing_volume"}, {"master", " 1 "}, {"minexposure", "0.75"}})};
        EXPECT_EQ(find_entity_by_class(l, "post_processing_volume"), &l[1]);
        EXPECT_EQ(read_source2_post(vfs, l).post.exposure_min, 0.75f);
    }
    {
        std::vector<IrEntity> l{post_ent({{"classname", "env_tonemap_controller"}, {"postprocessing", "x.vpost"}}),
                                post_ent({{"classname", "post_processing_volume"}, {"maxexposure", "2"}})};
        const Source2Post p = read_source2_post(vfs, l);
        EXPECT_EQ(p.post.exposure_max, 2.0f);
        EXPECT_EQ(p.notes[0], kStock);  // the volume has no resource name
    }
    struct Case {
        std::vector<std::pair<const std::string, std::string>> keys;
        float min, max, rate, comp;
    };
    const std::vector<Case> cases = {
        {{{"enableexposure", " 0 "}, {"minexposure", "3"}}, 1, 1, 1, 0},
        {{{"enableexposure", "0.0"}}, 0.25f, 8, 1, 0},
        {{{"minexposure", "-2"}}, 0, 8, 1, 0},
        {{{"minlogexposure", "-2"}, {"maxlogexposure", "4"}}, 0.25f, 16, 1, 0},
        {{{"minexposure", "inf"}, {"minlogexposure", "1"}}, 2, 8, 1, 0},
        {{{"maxexposure", "0.1"}, {"minexposure", "3"}}, 3, 0.1f, 1, 0},
        {{{"exposurespeedup", "0"}}, 0.25f, 8, 1, 0},
        {{{"exposurespeedup", "2.5"}}, 0.25f, 8, 2.5f, 0},
        {{{"exposurecompensation", "-1.5"}, {"exposure_compensation", "3"}}, 0.25f, 8, 1, -1.5f},
        {{{"exposurecompensation", "x"}, {"exposure_compensation", "3"}}, 0.25f, 8, 1, 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        IrEntity e = post_ent({{"classname", "env_tonemap_controller"}});
        for (const auto& [k, v] : cases[i].keys) e.keys[k] = v;
        const Source2Post p = read_source2_post(vfs, std::vector<IrEntity>{e});
        EXPECT_EQ(p.post.exposure_min, cases[i].min) << i;
        EXPECT_EQ(p.post.exposure_max, cases[i].max) << i;
        EXPECT_EQ(p.post.exposure_rate, cases[i].rate) << i;
        EXPECT_EQ(p.post.exposure_compensation, cases[i].comp) << i;
    }
    IrEntity fixed = post_ent({{"classname", "post_processing_volume"}, {"enableexposure", "0"}});
    EXPECT_EQ(read_source2_post(vfs, std::vector<IrEntity>{fixed}).notes[1],
              "exposure 1.000..1.000 at 1.00/s, compensation 0.00");
}

TEST(Source2Post, ResourceSettingsAndNotes) {
    ResourceFolder f;
    f.put_tree("materials/dev/full.vpost_c",
               kv_obj({
                   {"m_bHasTonemapParams", kv_b(true)},
                   {"m_toneMapParams", kv_obj({{"m_flShoulderStrength", kv_d(0.3)}, {"m_flLinearStrength", kv_d(0.4)},
                                               {"m_flLinearAngle", kv_d(0.05)}, {"m_flToeStrength", kv_i(1)},
                                               {"m_flToeNum", kv_d(0.01)}, {"m_flToeDenom", kv_d(0.6)},
                                               {"m_flWhitePoint", kv_d(0)}, {"m_flExposureBias", kv_b(true)}})},
                   {"m_bHasBloomParams", kv_i(1)},
                   {"m_bloomParams", kv_obj({{"m_flBloomStrength", kv_d(0)}, {"m_flScreenBloomStrength", kv_d(0.4)}})},
                   {"m_bHasVignetteParams", kv_b(true)},
                   {"m_vignetteParams", kv_obj({{"m_flVignetteStrength", kv_d(0.7)}})},
                   {"m_bHasColorCorrection", kv_b(true)},
                   {"m_nColorCorrectionVolumeDim", kv_i(2)},
                   {"m_colorCorrectionVolumeData", kv_blob(identity_volume())},
               }));
    f.put_tree("materials/dev/bare.vpost_c", kv_obj({{"m_bHasTonemapParams", kv_b(true)},
                                                     {"m_bHasColorCorrection", kv_b(true)},
                                                     {"m_nColorCorrectionVolumeDim", kv_d(32.9)},
                                                     {"m_colorCorrectionVolumeData",
                                                      kv_blob(std::vector<std::byte>(4 * 32 * 32 * 32 - 1))}}));
    f.put_tree("materials/dev/empty_curve.vpost_c",
               kv_obj({{"m_bHasTonemapParams", kv_b(true)}, {"m_toneMapParams", kv_obj({})}}));
    f.put("materials/dev/broken.vpost_c", write_resource({{"DATA", sourcetest::bytes_of("nope")}}));
    f.put("materials/dev/nodata.vpost_c", write_resource({}));
    f.put("materials/dev/short.vpost_c", sourcetest::bytes_of("abc"));
    const Source2Vfs vfs = f.vfs();
    const auto with = [&](const char* key, const char* name) {
        return read_source2_post(vfs, std::vector<IrEntity>{post_ent({{"classname", "post_processing_volume"}, {key, name}})});
    };

    const Source2Post full = with("postprocessing", "materials\\dev\\full.vpost");
    EXPECT_EQ(full.notes[0],
              "post from materials/dev/full.vpost: its own tonemap, bloom 0.400 over 1.050, a 2x2x2 colour correction "
              "volume moving a colour 0.0 steps on average");
    const PostProcess& p = full.post;
    EXPECT_EQ(p.film_slope, 0.3f);
    EXPECT_EQ(p.film_toe, 1.0f);
    EXPECT_EQ(p.film_shoulder, 0.4f);
    EXPECT_EQ(p.film_black_clip, 0.01f);
    EXPECT_EQ(p.film_white_clip, 0.6f);
    EXPECT_EQ(p.film_contrast, 0.001f);
    EXPECT_EQ(p.film_brightness, 1.0f);
    EXPECT_EQ(p.curve_shoulder, 0.3f);
    EXPECT_EQ(p.curve_linear, 0.4f);
    EXPECT_EQ(p.curve_linear_angle, 0.05f);
    EXPECT_EQ(p.curve_toe, 1.0f);
    EXPECT_EQ(p.curve_toe_numerator, 0.01f);
    EXPECT_EQ(p.curve_toe_denominator, 0.6f);
    EXPECT_EQ(p.bloom_scale, 0.4f);
    EXPECT_EQ(p.bloom_threshold, 1.05f);
    EXPECT_EQ(p.bloom_exponent, 1.661f);
    EXPECT_EQ(p.vignette, 0.7f);
    EXPECT_EQ(p.gamma, 2.2f);
    EXPECT_EQ(p.mid_tint, (Vec3{1, 1, 1}));
    EXPECT_EQ(p.mid_end, 1.0f);
    EXPECT_EQ(p.contrast, (Vec3{1, 1, 1}));
    EXPECT_EQ(p.bleach, (Vec3{}));
    EXPECT_FALSE(p.lut);
    ASSERT_TRUE(full.lut);
    EXPECT_EQ(full.lut_size, 2u);
    // The strip: row g, column b*2 + r.
    std::vector<std::uint8_t> strip;
    for (int g = 0; g < 2; ++g)
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < 2; ++r)
                for (int c : {r * 255, g * 255, b * 255, 255}) strip.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(*full.lut, strip);

    const Source2Post bare = with("postprocessingresource", "materials/dev/bare.vpost");
    EXPECT_EQ(bare.notes[0], "post from materials/dev/bare.vpost: the stock hable curve, no bloom, a 32x32x32 colour "
                             "correction volume with no data the bake reads");
    EXPECT_FALSE(bare.lut);
    EXPECT_EQ(bare.lut_size, 32u);
    EXPECT_EQ(bare.post.film_contrast, 4.0f);

    EXPECT_EQ(with("postprocessing", "materials/dev/empty_curve.vpost").notes[0],
              "post from materials/dev/empty_curve.vpost: its own tonemap, no bloom, no colour correction");
    EXPECT_EQ(with("postprocessing", "materials/dev/gone.vpost").notes[0], "materials/dev/gone.vpost is missing");
    EXPECT_EQ(with("postprocessing", "materials/dev/short.vpost").notes[0], "materials/dev/short.vpost is missing");
    EXPECT_EQ(with("postprocessing", "materials/dev/nodata.vpost").notes[0], "materials/dev/nodata.vpost: no DATA block");
    EXPECT_TRUE(with("postprocessing", "materials/dev/broken.vpost").notes[0].starts_with("materials/dev/broken.vpost: DATA block: "));
    EXPECT_EQ(with("postprocessing", "").notes[0], kStock);
}

TEST(Source2Post, ResourceFallbacks) {
    struct Case {
        const char* what;
        Kv3Tree root;
        PostResourceSettings want;
    };
    const auto settings = [](auto&& edit) {
        PostResourceSettings s;
        edit(s);
        return s;
    };
    const double inf = INFINITY;
    const std::vector<Case> cases = {
        {"not an object", kv_arr({}), {}},
        {"empty object", kv_obj({}), {}},
        {"tonemap without params", kv_obj({{"m_bHasTonemapParams", kv_b(true)}}), {}},
        {"tonemap params not an object", kv_obj({{"m_bHasTonemapParams", kv_b(true)}, {"m_toneMapParams", kv_i(1)}}),
         settings([](auto& s) { s.tonemap = true; })},
        {"infinite white point",
         kv_obj({{"m_bHasTonemapParams", kv_b(true)}, {"m_toneMapParams", kv_obj({{"m_flWhitePoint", kv_d(inf)}})}}),
         settings([](auto& s) { s.tonemap = true; })},
        {"bloom flag clear",
         kv_obj({{"m_bHasBloomParams", kv_b(false)}, {"m_bloomParams", kv_obj({{"m_flBloomStrength", kv_d(2)}})}}), {}},
        {"bloom params not an object", kv_obj({{"m_bHasBloomParams", kv_b(true)}, {"m_bloomParams", kv_s("x")}}),
         settings([](auto& s) { s.bloom = true; })},
        {"negative screen bloom",
         kv_obj({{"m_bHasBloomParams", kv_b(true)},
                 {"m_bloomParams", kv_obj({{"m_flScreenBloomStrength", kv_d(-1)}, {"m_flBloomThreshold", kv_d(2)}})}}),
         settings([](auto& s) {
             s.bloom = true;
             s.bloom_threshold = 2;
         })},
        {"vignette params empty", kv_obj({{"m_bHasVignetteParams", kv_b(true)}, {"m_vignetteParams", kv_obj({})}}), {}},
        {"negative size", kv_obj({{"m_bHasColorCorrection", kv_b(true)}, {"m_nColorCorrectionVolumeDim", kv_i(-4)}}), {}},
        {"huge unsigned size",
         kv_obj({{"m_bHasColorCorrection", kv_b(true)}, {"m_nColorCorrectionVolumeDim", kv_u(~std::uint64_t{0})}}), {}},
        {"low 32 bits",
         kv_obj({{"m_bHasColorCorrection", kv_b(true)}, {"m_nColorCorrectionVolumeDim", kv_i((std::int64_t{1} << 32) + 3)}}),
         settings([](auto& s) { s.color_correction_size = 3; })},
        {"size without the flag", kv_obj({{"m_nColorCorrectionVolumeDim", kv_i(4)}}), {}},
        {"2^22 with an empty blob: 4 N^3 wraps to 0",
         kv_obj({{"m_bHasColorCorrection", kv_b(true)}, {"m_nColorCorrectionVolumeDim", kv_i(1 << 22)},
                 {"m_colorCorrectionVolumeData", kv_blob({})}}),
         settings([](auto& s) { s.color_correction_size = 1u << 22; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PostResourceSettings s = read_post_resource(test::held(c.root));
        EXPECT_EQ(s.tonemap, c.want.tonemap);
        EXPECT_EQ(s.white_point, c.want.white_point);
        EXPECT_EQ(s.bloom, c.want.bloom);
        EXPECT_EQ(s.bloom_strength, c.want.bloom_strength);
        EXPECT_EQ(s.bloom_threshold, c.want.bloom_threshold);
        EXPECT_EQ(s.vignette_strength, c.want.vignette_strength);
        EXPECT_EQ(s.color_correction_size, c.want.color_correction_size);
        EXPECT_EQ(s.lut.has_value(), c.want.lut.has_value());
    }
}

TEST(Source2Post, LutReorderAndIdentityError) {
    std::vector<std::uint8_t> volume;
    for (std::byte b : identity_volume()) volume.push_back(std::to_integer<std::uint8_t>(b));
    auto strip = reorder_color_lut(volume, 2);
    ASSERT_TRUE(strip);
    EXPECT_EQ(lut_identity_error(*strip, 2), 0.0f);
    EXPECT_EQ(lut_identity_error(std::vector<std::uint8_t>(4, 9), 1), 0.0f);
    EXPECT_FALSE(reorder_color_lut(volume, 0));
    EXPECT_FALSE(reorder_color_lut(std::span(volume).first(31), 2));
    // Every texel 10 steps off in red: 10 / 3 on average.
    std::vector<std::uint8_t> off = *strip;
    for (std::size_t i = 0; i < off.size(); i += 4) off[i] = static_cast<std::uint8_t>(off[i] == 0 ? 10 : 245);
    EXPECT_FLOAT_EQ(lut_identity_error(off, 2), 10.0f / 3.0f);
    // 4 N^3 past 64 bits is no match, however short the bytes.
    EXPECT_FALSE(reorder_color_lut({}, 1u << 22));
    EXPECT_FALSE(reorder_color_lut({}, 0xFFFFFFFFu));
    EXPECT_EQ(lut_identity_error({}, 1u << 22), 0.0f);
}

}  // namespace
}  // namespace zemt::bake::source2
