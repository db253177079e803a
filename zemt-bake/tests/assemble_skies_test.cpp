// The skies stage of assembly: the mean sky colour, the map's sky and its
// counterpart with their notes, the sky strip picture, the level's light
// grid choice, and through the driver the ambient-cube grid entering the
// level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/assemble_lighting.hpp"
#include "zemt-bake/assemble/assemble_skies.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/tests/decoded_images.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace zb = zemt::bake;

namespace {

zb::IrLightGrid cube_grid(std::array<std::uint32_t, 3> dims, std::size_t entries) {
    zb::IrLightGrid g;
    g.dims = dims;
    for (auto& f : g.faces) f.assign(entries, zb::Vec3f{0.5f, 0.5f, 0.5f});
    return g;
}

zemt::LightGrid ready_grid() {
    zemt::LightGrid g;
    g.dims = {7, 8, 9};
    return g;
}

}  // namespace

TEST(AssembleSkies, LightGridChoice) {
    struct Case {
        const char* what;
        std::optional<zb::IrLightGrid> cube;
        std::optional<zemt::LightGrid> ready;
        std::optional<zemt::LightGridKind> kind;  // none: no grid
        std::optional<std::array<std::uint32_t, 3>> row;
        std::vector<std::string> notes;
    };
    const std::string failed = "the ambient cube light grid could not be encoded";
    const Case cases[] = {
        {"an ambient-cube grid wins over a ready grid", cube_grid({2, 3, 1}, 6), ready_grid(),
         zemt::LightGridKind::AmbientCube, std::array<std::uint32_t, 3>{2, 3, 1}, {}},
        {"an ambient-cube grid that does not encode falls back", cube_grid({2, 3, 1}, 5), ready_grid(),
         zemt::LightGridKind::AmbientDirectional, std::array<std::uint32_t, 3>{7, 8, 9}, {failed}},
        {"nothing to fall back to", cube_grid({0, 3, 1}, 0), std::nullopt, std::nullopt, std::nullopt, {failed}},
        {"only a ready grid", std::nullopt, ready_grid(), zemt::LightGridKind::AmbientDirectional,
         std::array<std::uint32_t, 3>{7, 8, 9}, {}},
        {"no grid at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        zb::IrScene scene;
        scene.ambient_cube_grid = c.cube;
        scene.light_grid = c.ready;
        zb::BakeStats stats;
        const auto grid = zb::take_level_light_grid(scene, stats);
        EXPECT_EQ(grid.has_value(), c.kind.has_value()) << c.what;
        if (grid && c.kind) {
            EXPECT_EQ(grid->kind, *c.kind) << c.what;
        }
        EXPECT_EQ(stats.light_grid, c.row) << c.what;
        EXPECT_EQ(stats.notes, c.notes) << c.what;
        EXPECT_FALSE(scene.ambient_cube_grid.has_value()) << c.what;
        EXPECT_FALSE(scene.light_grid.has_value()) << c.what;
    }
}

TEST(AssembleSkies, AmbientCubeGridEntersTheLevel) {
    zb::IrScene scene = stagetest::tiny_scene();
    scene.ambient_cube_grid = cube_grid({1, 2, 2}, 4);
    scene.ambient_cube_grid->encoding = zemt::LightmapEncoding::Gamma8;
    zb::Options options;
    options.no_post = true;
    stagetest::TestSky sky;
    stagetest::Recorder rec;
    zb::BakeStats stats;
    auto r = zb::assemble(std::move(scene), sky, options, stats, rec);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(r->level.lighting.light_grid.has_value());
    const zemt::LightGrid& g = *r->level.lighting.light_grid;
    EXPECT_EQ(g.kind, zemt::LightGridKind::AmbientCube);
    EXPECT_EQ(g.encoding, zemt::LightmapEncoding::Gamma8);
    EXPECT_EQ(g.dims, (zemt::GridDims{1, 2, 2}));
    ASSERT_TRUE(g.faces.has_value());
    EXPECT_EQ(stats.light_grid, (std::array<std::uint32_t, 3>{1, 2, 2}));
}

namespace {

// The tone curve of the mean sky colour.
float curve(float c) {
    const float m = c > 0.0f ? c : 0.0f;
    return std::pow(m / (m + 1.0f), 0.45454544f);
}

// A cube whose side faces (+x, -x, +z, -z) hold row_value(row) in every
// channel of a row, and whose +y and -y faces hold 100.
zb::CubeFaces rows_cube(std::uint32_t n, float (*row_value)(std::uint32_t, std::uint32_t)) {
    zb::CubeFaces c = zb::empty_cube(n);
    for (std::size_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t col = 0; col < n; ++col)
                for (std::size_t k = 0; k < 3; ++k)
                    c.faces[f][(std::size_t{r} * n + col) * 3 + k] = (f == 2 || f == 3) ? 100.0f : row_value(r, n);
    return c;
}

// The mean of the curve over rows n/2.. of the side faces, by hand.
zemt::Vec3 lower_side_mean(const zb::CubeFaces& c) {
    const std::uint32_t n = c.size;
    double sum[3] = {0, 0, 0};
    double count = 0;
    for (std::size_t f : {0u, 1u, 4u, 5u})
        for (std::uint32_t r = n / 2; r < n; ++r)
            for (std::uint32_t col = 0; col < n; ++col, ++count)
                for (std::size_t k = 0; k < 3; ++k) sum[k] += curve(c.faces[f][(std::size_t{r} * n + col) * 3 + k]);
    return {static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
            static_cast<float>(sum[2] / count)};
}

void expect_near(zemt::Vec3 got, zemt::Vec3 want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

float alternate(std::uint32_t r, std::uint32_t n) {
    if (r < n / 2 && n <= 32) return 50.0f;  // rows above the middle are never read
    return r % 2 == 0 ? 0.0f : 3.0f;
}

}  // namespace

TEST(AssembleSkies, SkyAmbientColor) {
    const float full = std::pow(0.5f, 0.45454544f);
    EXPECT_NEAR(full, 0.7297f, 1e-4f);
    struct Case {
        const char* what;
        zb::CubeFaces cube;
        zemt::Vec3 want;
        float tol;
    };
    const zb::Vec3f black{0, 0, 0}, one{1, 1, 1};
    const Case cases[] = {
        {"all black", stagetest::solid_cube(4, {black, black, black, black, black, black}), {0, 0, 0}, 0.0f},
        {"1.0 everywhere", stagetest::solid_cube(4, {one, one, one, one, one, one}), {full, full, full}, 1e-6f},
        {"no texels", zb::CubeFaces{}, {0.55f, 0.65f, 0.8f}, 0.0f},
        {"negatives and NaN count as 0",
         stagetest::solid_cube(2, {zb::Vec3f{-1, NAN, 1}, zb::Vec3f{-1, NAN, 1}, one, one, zb::Vec3f{-1, NAN, 1},
                                   zb::Vec3f{-1, NAN, 1}}),
         {0, 0, full}, 1e-6f},
        // Only +x, -x, +z and -z count: the other two faces are 100.
        {"32: rows 16 to 31 as they are", rows_cube(32, alternate), {curve(3) / 2, curve(3) / 2, curve(3) / 2}, 1e-6f},
        // 64 is halved to 32 first: each row of the half blends a 0 row and a
        // 3 row into 1.5 before the curve.
        {"64: halved once", rows_cube(64, alternate), {curve(1.5f), curve(1.5f), curve(1.5f)}, 1e-5f},
    };
    for (const Case& c : cases) expect_near(zb::sky_ambient_color(c.cube), c.want, c.tol, c.what);

    // 33 is halved once, to 16, before the mean (not to 32, not twice).
    const zb::CubeFaces odd = rows_cube(33, alternate);
    const zemt::Vec3 got = zb::sky_ambient_color(odd);
    expect_near(got, lower_side_mean(zb::render_cube(odd, 16)), 1e-6f, "33 halved to 16");
    EXPECT_GT(std::fabs(got.x - lower_side_mean(odd).x), 1e-3f) << "33 must not be used as it is";
    EXPECT_GT(std::fabs(got.x - lower_side_mean(zb::render_cube(odd, 8)).x), 1e-3f) << "nor halved twice";
}

namespace {

const zb::Vec3f kDay[6] = {{0.9f, 0.8f, 0.7f}, {0.6f, 0.6f, 0.6f}, {1.0f, 1.0f, 1.0f},
                           {0.1f, 0.1f, 0.1f}, {0.5f, 0.7f, 0.9f}, {0.3f, 0.4f, 0.5f}};
const zb::Vec3f kNight = {0.02f, 0.03f, 0.08f};

zb::CubeFaces day_cube(std::uint32_t n) { return stagetest::solid_cube(n, {kDay[0], kDay[1], kDay[2], kDay[3], kDay[4], kDay[5]}); }
zb::CubeFaces night_cube(std::uint32_t n) {
    return stagetest::solid_cube(n, {kNight, kNight, kNight, kNight, kNight, kNight});
}

struct SkiesRun {
    zemt::Level level;
    zb::BakeStats stats;
    stagetest::Recorder rec;
};

SkiesRun run_skies(zb::IrScene& scene, stagetest::TestSky& sky, const zb::Options& options) {
    SkiesRun r;
    EXPECT_TRUE(zb::skies_stage(scene, sky, false, r.level, options, r.stats, r.rec));
    return r;
}

}  // namespace

TEST(AssembleSkies, OwnSkyAndCounterpart) {
    zb::IrScene scene;
    scene.sky = "sunny";
    scene.cloud_height = 512.0f;
    stagetest::TestSky sky;
    sky.skies["sunny"] = day_cube(4);
    sky.skies["stars"] = night_cube(2);
    sky.offer = zb::SkyCandidate{"stars", 0.1f};
    zb::Options options;
    options.sky_max = 256;
    options.probe_samples = 2;
    auto r = run_skies(scene, sky, options);

    EXPECT_TRUE(r.stats.notes.empty()) << r.stats.notes.front();
    EXPECT_EQ(sky.loads, (std::vector<std::pair<std::string, std::uint32_t>>{{"sunny", 256}, {"stars", 256}}));
    EXPECT_EQ(sky.asked, (std::vector<std::pair<bool, std::string>>{{false, "sunny"}}));
    ASSERT_EQ(r.level.skies.size(), 2u);
    EXPECT_EQ(r.level.skies[0].name, "sunny");
    EXPECT_EQ(r.level.skies[0].cloud_height, 512.0f);
    EXPECT_EQ(r.level.skies[0].cube.width, 4u);
    EXPECT_EQ(r.level.skies[0].cube.mips, 3);
    EXPECT_EQ(r.level.skies[0].cube.layers, 6);
    EXPECT_EQ(r.level.skies[1].name, "stars");
    EXPECT_EQ(r.level.skies[1].cloud_height, 128.0f);
    EXPECT_EQ(r.level.skies[1].cube.width, 2u);

    // The sky row: the mean of the six face colours, weighted 0.2126, 0.7152, 0.0722.
    EXPECT_EQ(r.stats.sky, "sunny");
    EXPECT_EQ(r.stats.sky_face, 4u);
    EXPECT_EQ(r.stats.sky_bytes, r.level.skies[0].cube.bytes.size());
    double mean[3] = {0, 0, 0};
    for (const auto& f : kDay)
        for (int k = 0; k < 3; ++k) mean[k] += f[static_cast<std::size_t>(k)] / 6.0;
    EXPECT_NEAR(r.stats.sky_mean, 0.2126 * mean[0] + 0.7152 * mean[1] + 0.0722 * mean[2], 1e-6);
    ASSERT_TRUE(r.stats.counterpart);
    EXPECT_EQ(r.stats.counterpart->name, "stars");
    EXPECT_EQ(r.stats.counterpart->value, 0.1f);

    ASSERT_EQ(r.level.lighting.profiles.size(), 2u);
    const zemt::LightingProfile& main = r.level.lighting.profiles[0];
    const zemt::LightingProfile& night = r.level.lighting.profiles[1];
    EXPECT_EQ(main.name, "map");
    EXPECT_EQ(main.sky, 0u);
    // Fog colour: the curve over the side faces (+x, -x, +z, -z) of the own sky.
    const auto side_mean = [](std::size_t k) {
        return (curve(kDay[0][k]) + curve(kDay[1][k]) + curve(kDay[4][k]) + curve(kDay[5][k])) / 4;
    };
    expect_near(main.fog_color, {side_mean(0), side_mean(1), side_mean(2)}, 1e-6f, "main fog");
    ASSERT_TRUE(main.sky_ambient);
    const auto sh = zb::cube_sh9(day_cube(4));
    EXPECT_EQ((*main.sky_ambient)[0], (zemt::Vec3{sh[0], sh[1], sh[2]}));
    EXPECT_EQ((*main.sky_ambient)[8], (zemt::Vec3{sh[24], sh[25], sh[26]}));
    EXPECT_EQ(night.name, "night");
    EXPECT_EQ(night.sky, 1u);
    expect_near(night.fog_color, {curve(kNight[0]), curve(kNight[1]), curve(kNight[2])}, 1e-6f, "counterpart fog");
    ASSERT_TRUE(night.sky_ambient);
    const auto nsh = zb::cube_sh9(night_cube(2));
    EXPECT_EQ((*night.sky_ambient)[0], (zemt::Vec3{nsh[0], nsh[1], nsh[2]}));
    EXPECT_EQ(r.stats.profiles, (std::vector<std::string>{"map", "night"}));
    EXPECT_EQ(r.rec.of("skies"), (std::vector<float>{0.0f}));
}

TEST(AssembleSkies, NotesAndPositions) {
    struct Case {
        const char* what;
        std::optional<std::string> scene_sky;
        bool own_loads;
        bool own_empty;  // loads as a cube of size 0, which no record holds
        std::optional<zb::SkyCandidate> offer;
        bool offer_loads;
        std::vector<std::string> notes;
        std::vector<std::string> skies;
        std::optional<std::uint32_t> main_sky, counterpart_sky;
        bool want_day;
    };
    const Case cases[] = {
        {"the own sky fails: the counterpart lands at 0", "dusk", false, false, zb::SkyCandidate{"stars", 0.1f}, true,
         {"no skybox: load sky dusk: no sky dusk"}, {"stars"}, std::nullopt, 0u, false},
        {"a sky that loads but makes no record", "dusk", true, true, zb::SkyCandidate{"stars", 0.1f}, true,
         {"no skybox: a cubemap of size 0 has no texels to encode"}, {"stars"}, std::nullopt, 0u, false},
        {"the counterpart fails", "dusk", true, false, zb::SkyCandidate{"stars", 0.1f}, false,
         {"no counterpart sky: load sky stars: no sky stars"}, {"dusk"}, 0u, std::nullopt, false},
        {"no candidate: no note", "dusk", true, false, std::nullopt, false, {}, {"dusk"}, 0u, std::nullopt, false},
        {"a night sky asks for a day counterpart", "city_night", true, false, zb::SkyCandidate{"noon", 0.6f}, true, {},
         {"city_night", "noon"}, 0u, 1u, true},
        {"no sky named: still asked, with the empty name", std::nullopt, false, false, zb::SkyCandidate{"stars", 0.1f},
         true, {}, {"stars"}, std::nullopt, 0u, false},
    };
    for (const Case& c : cases) {
        zb::IrScene scene;
        scene.sky = c.scene_sky;
        stagetest::TestSky sky;
        if (c.own_loads && c.scene_sky) sky.skies[*c.scene_sky] = c.own_empty ? zb::CubeFaces{} : day_cube(2);
        if (c.offer && c.offer_loads) sky.skies[c.offer->name] = night_cube(2);
        sky.offer = c.offer;
        zb::Options options;
        options.probe_samples = 1;
        auto r = run_skies(scene, sky, options);
        EXPECT_EQ(r.stats.notes, c.notes) << c.what;
        std::vector<std::string> names;
        for (const auto& k : r.level.skies) names.push_back(k.name);
        EXPECT_EQ(names, c.skies) << c.what;
        ASSERT_EQ(r.level.lighting.profiles.size(), 2u) << c.what;
        EXPECT_EQ(r.level.lighting.profiles[0].sky, c.main_sky) << c.what;
        EXPECT_EQ(r.level.lighting.profiles[1].sky, c.counterpart_sky) << c.what;
        ASSERT_EQ(sky.asked.size(), 1u) << c.what;
        EXPECT_EQ(sky.asked[0], (std::pair<bool, std::string>{c.want_day, c.scene_sky.value_or("")})) << c.what;
        EXPECT_EQ(r.stats.sky.has_value(), c.main_sky.has_value()) << c.what;
        EXPECT_EQ(r.stats.counterpart.has_value(), c.counterpart_sky.has_value()) << c.what;
        // No texels of the own sky: the fog colour of a skyless map.
        if (!c.own_loads || c.own_empty) {
            EXPECT_EQ(r.level.lighting.profiles[0].fog_color, zb::kSkylessFogColor) << c.what;
        }
        if (!c.own_loads) {
            EXPECT_FALSE(r.level.lighting.profiles[0].sky_ambient.has_value()) << c.what;
        }
    }
}

TEST(AssembleSkies, SceneSkyAmbientWinsOverTheCube) {
    zb::IrScene scene;
    scene.sky = "sunny";
    std::array<float, 27> given{};
    for (std::size_t i = 0; i < 27; ++i) given[i] = static_cast<float>(i);
    scene.sky_ambient = given;
    stagetest::TestSky sky;
    sky.skies["sunny"] = day_cube(2);
    zb::Options options;
    options.probe_samples = 1;
    auto r = run_skies(scene, sky, options);
    const auto& amb = r.level.lighting.profiles[0].sky_ambient;
    ASSERT_TRUE(amb);
    EXPECT_EQ((*amb)[1], (zemt::Vec3{3, 4, 5}));
    EXPECT_EQ((*amb)[8], (zemt::Vec3{24, 25, 26}));
}

TEST(AssembleSkies, SkyStripPicture) {
    const auto dir = std::filesystem::path(ZEMT_TEST_BINARY_DIR) / "assemble_skies_strip";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "plain_file") << "not a folder";
    }
    const std::string written = (dir / "sky.png").string();
    const std::string under_file = (dir / "plain_file" / "sky.png").string();
    const std::string missing = (dir / "no_such_folder" / "sky.png").string();
    for (const std::string& path : {written, under_file, missing}) {
        zb::IrScene scene;
        scene.sky = "sunny";
        stagetest::TestSky sky;
        sky.skies["sunny"] = day_cube(4);
        sky.skies["stars"] = night_cube(2);
        sky.offer = zb::SkyCandidate{"stars", 0.1f};
        zb::Options options;
        options.probe_samples = 1;
        options.sky_out = path;
        auto r = run_skies(scene, sky, options);
        // The bake goes on: both skies and both profiles are there.
        EXPECT_EQ(r.level.skies.size(), 2u) << path;
        EXPECT_EQ(r.level.lighting.profiles.size(), 2u) << path;
        EXPECT_EQ(r.stats.sky, "sunny") << path;
        if (path == written) {
            EXPECT_TRUE(r.stats.notes.empty()) << path;
            auto bytes = platform::read_file(path, 1 << 20);
            ASSERT_TRUE(bytes) << bytes.error().to_string();
            auto img = imgtest::decode_file(*bytes);
            ASSERT_TRUE(img);
            EXPECT_EQ(img->width, 24u);
            EXPECT_EQ(img->height, 4u);
            // Face 2 (+y, 1.0) is white; face 3 (-y, 0.1) is 0.1^(1/2.2) of 255.
            EXPECT_EQ(imgtest::texel(*img, 9, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
            const auto dark = static_cast<std::uint8_t>(std::round(std::pow(0.1f, 0.45454544f) * 255.0f));
            EXPECT_EQ(imgtest::texel(*img, 13, 2), (std::array<std::uint8_t, 4>{dark, dark, dark, 255}));
        } else {
            ASSERT_EQ(r.stats.notes.size(), 1u) << path;
            EXPECT_TRUE(r.stats.notes[0].starts_with("sky png " + path + ": ")) << r.stats.notes[0];
            EXPECT_GT(r.stats.notes[0].size(), ("sky png " + path + ": ").size()) << "the error follows";
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
        }
    }
    // Only the published picture and the plain file: no temporary is left.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain_file", "sky.png"}));
}
