// The baked irradiance lightmaps of a Source 2 world: the layout chosen, the
// texture names found, the band-1 encoding of both layouts, planes resampled
// to the page, the sun plane, and the failures and warnings.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/source2/lightmaps.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_tree.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

// An RGB32F texture of w x h texels, all of one value.
std::vector<std::byte> lm_hdr(std::uint16_t w, std::uint16_t h, Rgbf value) {
    std::vector<float> f;
    for (int i = 0; i < w * h; ++i) f.insert(f.end(), value.begin(), value.end());
    std::vector<std::byte> level(f.size() * 4);
    std::memcpy(level.data(), f.data(), level.size());
    return write_vtex({.width = w, .height = h, .format = 13, .levels = {level}});
}
// An RGB32F texture of w x h texels; texel i is value(i).
template <typename F>
std::vector<std::byte> lm_hdr_of(std::uint16_t w, std::uint16_t h, F&& value) {
    std::vector<float> f;
    for (int i = 0; i < w * h; ++i) {
        const Rgbf v = value(i);
        f.insert(f.end(), v.begin(), v.end());
    }
    std::vector<std::byte> level(f.size() * 4);
    std::memcpy(level.data(), f.data(), level.size());
    return write_vtex({.width = w, .height = h, .format = 13, .levels = {level}});
}
// An RGBA8 texture of w x h texels; texel i is bytes(i).
template <typename F>
std::vector<std::byte> lm_plane(std::uint16_t w, std::uint16_t h, F&& bytes) {
    std::vector<std::byte> level;
    for (int i = 0; i < w * h; ++i) {
        const std::array<std::uint8_t, 3> b = bytes(i);
        level.insert(level.end(), {std::byte(b[0]), std::byte(b[1]), std::byte(b[2]), std::byte{255}});
    }
    return write_vtex({.width = w, .height = h, .format = 4, .levels = {level}});
}
std::vector<std::byte> lm_flat(std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 3> b) {
    return lm_plane(w, h, [&](int) { return b; });
}

Source2World lm_world(std::vector<std::string> names, bool sh = false, std::uint32_t version = 0) {
    Source2World w;
    for (const std::string& n : names) w.lightmaps.push_back("maps/m/lightmaps/" + n + ".vtex");
    w.sh_lightmaps = sh;
    w.lightmap_game_version = version;
    return w;
}

TEST(Source2Lightmaps, FindingTextures) {
    const std::vector<std::string> paths = {"maps/x/irradiance.VTEX", "maps/x/irradiance.vtex_c", "maps/x/irradiance2.vtex",
                                            "maps/x/lightmaps/IRRADIANCE.vtex", "maps/x/irradiance.vtex"};
    EXPECT_EQ(find_vtex(paths, "irradiance"), "maps/x/lightmaps/IRRADIANCE.vtex");
    EXPECT_EQ(find_vtex(std::span(paths).first(3), "irradiance"), std::nullopt);
    EXPECT_EQ(find_vtex(std::vector<std::string>{"irradiance.vtex"}, "irradiance"), "irradiance.vtex");
}

TEST(Source2Lightmaps, SphericalHarmonicSet) {
    ResourceFolder f;
    f.put("maps/m/lightmaps/directional_irradiance_sh2_dc.vtex_c", lm_hdr(2, 1, {1.0f, -0.5f, 0.25f}));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_r.vtex_c", lm_flat(2, 1, {255, 128, 128}));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_g.vtex_c", lm_flat(2, 1, {128, 128, 128}));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_b.vtex_c", lm_flat(1, 1, {128, 128, 128}));  // stretched
    f.put("maps/m/lightmaps/direct_light_shadows.vtex_c", lm_plane(2, 1, [](int i) {
              return std::array<std::uint8_t, 3>{std::uint8_t(i == 0 ? 0 : 255), 7, 7};
          }));
    f.put("maps/m/lightmaps/irradiance.vtex_c", lm_hdr(2, 1, {9, 9, 9}));
    const Source2Vfs vfs = f.vfs();
    const std::vector<std::string> set = {"directional_irradiance_sh2_dc", "directional_irradiance_sh2_r",
                                          "directional_irradiance_sh2_g", "directional_irradiance_sh2_b",
                                          "direct_light_shadows", "irradiance"};
    q3test::LogCapture log;
    auto lm = load_source2_lightmaps(vfs, lm_world(set, true, 4), 0);
    ASSERT_TRUE(lm) << lm.error().to_string();
    EXPECT_TRUE(lm->has_band1);
    EXPECT_EQ(lm->page.width, 2u);
    ASSERT_EQ(lm->page.texels.size(), 2u);
    // Red: 1.0 with (255, 128, 128) gives V (1, 0, 0), T' 2 and (192, 128, 128).
    // Green: -0.5 with no direction gives T' 0 and (128, 128, 128).
    EXPECT_EQ(lm->page.texels[0], (Rgbf{2.0f, 0.0f, 0.25f}));
    ASSERT_TRUE(lm->page.l1);
    EXPECT_EQ((*lm->page.l1)[0], (std::array<std::uint8_t, 9>{192, 128, 128, 128, 128, 128, 128, 128, 128}));
    EXPECT_FLOAT_EQ(lm->mean_luminance, 0.2126f * 1.0f + 0.7152f * -0.5f + 0.0722f * 0.25f);
    ASSERT_TRUE(lm->page.sun_visibility);
    EXPECT_EQ(*lm->page.sun_visibility, (std::vector<std::uint8_t>{255, 0}));
    EXPECT_TRUE(log.lines.empty());

    // The blue plane missing: one warning, a flat page of the constant band, the sun plane still read.
    std::vector<std::string> no_b = set;
    no_b.erase(no_b.begin() + 3);
    auto flat = load_source2_lightmaps(vfs, lm_world(no_b, true), 0);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->has_band1);
    EXPECT_FALSE(flat->page.l1);
    EXPECT_EQ(flat->page.texels[0], (Rgbf{1.0f, -0.5f, 0.25f}));
    EXPECT_TRUE(flat->page.sun_visibility);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"zemt_bake::source2::lighting maps/m/lightmaps/directional_irradiance_sh2_dc.vtex: "
                                                   "no complete band-1 set, the lightmap stays flat"}));
}

TEST(Source2Lightmaps, OlderPair) {
    struct Case {
        std::array<std::uint8_t, 3> dir;
        Rgbf texel;
        std::array<std::uint8_t, 3> red_triple;
    };
    const Case cases[] = {
        {{128, 128, 255}, {0.5f, 0.0f, 0.0f}, {128, 128, 128}},  // w 1: no direction, negatives raised to 0
        {{128, 128, 0}, {0.5f, 0.0f, 0.0f}, {128, 128, 255}},    // w 0, z 1: all directional
    };
    for (const Case& c : cases) {
        ResourceFolder f;
        f.put("maps/m/lightmaps/irradiance.vtex_c", lm_hdr(1, 1, {0.5f, -1.0f, 0.0f}));
        f.put("maps/m/lightmaps/directional_irradiance.vtex_c", lm_flat(1, 1, c.dir));
        auto lm = load_source2_lightmaps(f.vfs(), lm_world({"irradiance", "directional_irradiance", "directional_irradiance_sh2_dc"}), 0);
        ASSERT_TRUE(lm) << lm.error().to_string();
        ASSERT_TRUE(lm->page.l1);
        EXPECT_FLOAT_EQ(lm->page.texels[0][0], c.texel[0]);
        const std::array<std::uint8_t, 3> red{(*lm->page.l1)[0][0], (*lm->page.l1)[0][1], (*lm->page.l1)[0][2]};
        EXPECT_EQ(red, c.red_triple);
        EXPECT_FALSE(lm->page.sun_visibility);
    }
    // dx, dy past the unit circle: z 0, divided by 0.05.
    ResourceFolder f;
    f.put("maps/m/lightmaps/irradiance.vtex_c", lm_hdr(1, 1, {1.0f, 1.0f, 1.0f}));
    f.put("maps/m/lightmaps/directional_irradiance.vtex_c", lm_flat(1, 1, {255, 255, 0}));
    auto steep = load_source2_lightmaps(f.vfs(), lm_world({"irradiance", "directional_irradiance"}), 0);
    ASSERT_TRUE(steep);
    EXPECT_FLOAT_EQ(steep->page.texels[0][0], 20.0f * std::sqrt(2.0f));
    // Without the directional texture the page is flat.
    auto plain = load_source2_lightmaps(f.vfs(), lm_world({"irradiance"}), 0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_band1);
    EXPECT_EQ(plain->page.texels[0], (Rgbf{1, 1, 1}));
}

TEST(Source2Lightmaps, BandOneOfValuesPastTheUsual) {
    // The red channel of each texel against its red plane triple; green and
    // blue are 0 against neutral planes.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float red;
        std::array<std::uint8_t, 3> plane;
        float texel;  // NaN: expected NaN
        std::array<std::uint8_t, 3> triple;
    };
    const Case cases[] = {
        {"negative zero", -0.0f, {255, 128, 128}, 0.0f, {128, 128, 128}},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), {255, 128, 128}, std::numeric_limits<float>::quiet_NaN(),
         {128, 128, 128}},
        {"infinite: V / t is NaN, read as -1", kInf, {255, 255, 255}, kInf, {1, 1, 1}},
        {"negative: all of it directional", -2.0f, {0, 128, 128}, 2.0f * 128.0f / 127.0f, {255, 128, 128}},
    };
    const auto n = static_cast<std::uint16_t>(std::size(cases));
    ResourceFolder f;
    f.put("maps/m/lightmaps/directional_irradiance_sh2_dc.vtex_c",
          lm_hdr_of(n, 1, [&](int i) { return Rgbf{cases[i].red, 0.0f, 0.0f}; }));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_r.vtex_c", lm_plane(n, 1, [&](int i) { return cases[i].plane; }));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_g.vtex_c", lm_flat(n, 1, {128, 128, 128}));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_b.vtex_c", lm_flat(n, 1, {128, 128, 128}));
    auto lm = load_source2_lightmaps(f.vfs(), lm_world({"directional_irradiance_sh2_dc", "directional_irradiance_sh2_r",
                                                        "directional_irradiance_sh2_g", "directional_irradiance_sh2_b"}, true),
                                     0);
    ASSERT_TRUE(lm) << lm.error().to_string();
    ASSERT_TRUE(lm->page.l1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const float got = lm->page.texels[i][0];
        if (std::isnan(c.texel)) {
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        } else {
            EXPECT_FLOAT_EQ(got, c.texel) << c.name;
            EXPECT_FALSE(std::signbit(got)) << c.name;
        }
        const auto& b = (*lm->page.l1)[i];
        EXPECT_EQ((std::array<std::uint8_t, 3>{b[0], b[1], b[2]}), c.triple) << c.name;
        EXPECT_EQ((std::array<std::uint8_t, 6>{b[3], b[4], b[5], b[6], b[7], b[8]}),
                  (std::array<std::uint8_t, 6>{128, 128, 128, 128, 128, 128}))
            << c.name;
    }
}

TEST(Source2Lightmaps, LargePagesAlikeOnAnyThreadCount) {
    // 20,000 texels of a pattern repeating every 97: texel 5 and texel
    // 5 + 97 x 200 read the same inputs wherever the page is cut into work.
    constexpr std::uint16_t kW = 200, kH = 100;
    const auto dc = [](int i) {
        const int k = i % 97;
        return Rgbf{0.01f * float(k), 1.0f - 0.02f * float(k), k % 7 == 0 ? -0.5f : 0.3f};
    };
    const auto dir = [](int i) {
        const int k = i % 97;
        return std::array<std::uint8_t, 3>{std::uint8_t(3 * k), std::uint8_t(255 - 2 * k), std::uint8_t(5 * k)};
    };
    ResourceFolder f;
    f.put("maps/m/lightmaps/irradiance.vtex_c", lm_hdr_of(kW, kH, dc));
    f.put("maps/m/lightmaps/directional_irradiance.vtex_c", lm_plane(kW, kH, dir));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_dc.vtex_c", lm_hdr_of(kW, kH, dc));
    for (const char* c : {"r", "g", "b"})
        f.put(std::string("maps/m/lightmaps/directional_irradiance_sh2_") + c + ".vtex_c", lm_plane(kW, kH, dir));
    const Source2Vfs vfs = f.vfs();
    const Source2World worlds[] = {
        lm_world({"irradiance", "directional_irradiance"}),
        lm_world({"directional_irradiance_sh2_dc", "directional_irradiance_sh2_r", "directional_irradiance_sh2_g",
                  "directional_irradiance_sh2_b"}, true),
    };
    for (const Source2World& world : worlds) {
        std::optional<BakedLightmap> one, many;
        platform::pool::with_threads(1, [&] { one = load_source2_lightmaps(vfs, world, 0).value(); });
        platform::pool::with_threads(8, [&] { many = load_source2_lightmaps(vfs, world, 0).value(); });
        ASSERT_TRUE(one->page.l1 && many->page.l1);
        EXPECT_EQ(one->page.texels, many->page.texels) << world.sh_lightmaps;
        EXPECT_EQ(*one->page.l1, *many->page.l1) << world.sh_lightmaps;
        constexpr std::size_t kFar = 5 + 97 * 200;
        EXPECT_EQ(one->page.texels[5], one->page.texels[kFar]) << world.sh_lightmaps;
        EXPECT_EQ((*one->page.l1)[5], (*one->page.l1)[kFar]) << world.sh_lightmaps;
        EXPECT_NE((*one->page.l1)[5], (*one->page.l1)[6]) << world.sh_lightmaps;
    }
}

TEST(Source2Lightmaps, Failures) {
    ResourceFolder f;
    f.put("maps/m/lightmaps/irradiance.vtex_c", lm_hdr(1, 1, {1, 1, 1}));
    f.put("maps/m/lightmaps/directional_irradiance.vtex_c", sourcetest::bytes_of("bad"));
    f.put("maps/m/lightmaps/directional_irradiance_sh2_dc.vtex_c", write_resource({}));
    const Source2Vfs vfs = f.vfs();
    struct Case {
        Source2World world;
        std::string error;
    };
    const std::vector<Case> cases = {
        {lm_world({"irradiance"}, false, 5), "lightmap game version 5 is newer than this build reads"},
        {lm_world({"irradiance"}, true), "the world has no irradiance lightmap"},
        {lm_world({}), "the world has no irradiance lightmap"},
        {lm_world({"irradiance2"}), "the world has no irradiance lightmap"},
        {lm_world({"directional_irradiance_sh2_dc"}), "maps/m/lightmaps/directional_irradiance_sh2_dc.vtex: no DATA block"},
    };
    for (const Case& c : cases) {
        auto lm = load_source2_lightmaps(vfs, c.world, 0);
        ASSERT_FALSE(lm);
        EXPECT_TRUE(lm.error().to_string().starts_with(c.error)) << lm.error().to_string();
    }
    Source2World gone;
    gone.lightmaps = {"maps/m/none/irradiance.vtex"};
    auto missing = load_source2_lightmaps(vfs, gone, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "maps/m/none/irradiance.vtex is missing");
    // A listed plane that does not load: a warning, and the page is flat.
    q3test::LogCapture log;
    auto lm = load_source2_lightmaps(vfs, lm_world({"irradiance", "directional_irradiance"}), 0);
    ASSERT_TRUE(lm);
    EXPECT_FALSE(lm->has_band1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("zemt_bake::source2::lighting maps/m/lightmaps/directional_irradiance.vtex: ")) << log.lines[0];
}

}  // namespace
}  // namespace zemt::bake::source2
