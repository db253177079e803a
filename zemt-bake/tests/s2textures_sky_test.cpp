// Source 2 skies: the cube's edge pairs from the direction grid, orienting
// turned and mirrored faces back, the exposure scale, levels under a limit,
// the candidates of a synthetic materials/skybox/ and the sky source.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/testing.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;

TEST(Source2Sky, EdgePairsFromTheDirectionGrid) {
    enum { top = 0, bottom = 1, left = 2, right = 3 };
    const std::vector<CubeEdgePair> want = {
        {0, top, 2, right, true},    {0, bottom, 3, right, false}, {0, left, 4, right, false}, {0, right, 5, left, false},
        {1, top, 2, left, false},    {1, bottom, 3, left, true},   {1, right, 4, left, false}, {1, left, 5, right, false},
        {2, bottom, 4, top, false},  {2, top, 5, top, true},       {3, top, 4, bottom, false}, {3, bottom, 5, bottom, true},
    };
    EXPECT_EQ(cube_edge_pairs(), want);
}

// A smooth cube: each texel coloured by its direction.
std::array<RgbaImage, 6> smooth_faces(std::uint32_t n) {
    std::array<RgbaImage, 6> out;
    for (std::uint32_t f = 0; f < 6; ++f) {
        out[f] = RgbaImage{n, n, std::vector<std::uint8_t>(std::size_t{4} * n * n)};
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                const float s = (x + 0.5f) / n * 2 - 1, t = (y + 0.5f) / n * 2 - 1;
                auto d = cube_face_direction(f, s, t);
                const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                std::uint8_t* p = out[f].pixels.data() + 4 * (std::size_t{y} * n + x);
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround((d[c] / l + 1) * 127.5f));
                p[3] = 255;
            }
    }
    return out;
}

TEST(Source2Sky, OrientationFindsTurnedFaces) {
    const auto faces = smooth_faces(32);
    const std::uint8_t inverse[8] = {0, 3, 2, 1, 4, 5, 6, 7};
    for (std::uint32_t slot : {0u, 2u, 5u})
        for (std::uint8_t q = 1; q < 8; ++q) {
            auto changed = faces;
            changed[slot] = orient_face(faces[slot], q);
            const CubeOrientation o = orient_cube_faces(changed);
            std::array<std::uint8_t, 6> want{};
            want[slot] = inverse[q];
            EXPECT_EQ(o.codes, want) << "slot " << slot << " code " << int(q);
            EXPECT_EQ(orient_face(changed[slot], o.codes[slot]), faces[slot]);
        }
    // Uniform faces: every code gives the same error, so all stay 0.
    std::array<RgbaImage, 6> uniform;
    for (auto& f : uniform) f = RgbaImage{8, 8, std::vector<std::uint8_t>(256, 90)};
    const CubeOrientation u = orient_cube_faces(uniform);
    EXPECT_EQ(u.codes, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(u.error, 0.0f);
    // The code table: code 1 turns clockwise (the top-left texel comes from the bottom-left).
    EXPECT_EQ(orient_source_texel(1, 0, 0, 4), (std::array<std::uint32_t, 2>{0, 3}));
    EXPECT_EQ(orient_source_texel(7, 1, 0, 4), (std::array<std::uint32_t, 2>{3, 2}));
    // Edges as bytes along the edge.
    RgbaImage img{2, 2, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}};
    EXPECT_EQ(face_edge_rgb(img, 3), (std::vector<std::array<float, 3>>{{4, 5, 6}, {10, 11, 12}}));
    EXPECT_EQ(face_edge_rgb(img, 1), (std::vector<std::array<float, 3>>{{7, 8, 9}, {10, 11, 12}}));
}

void put_file(const fs::path& path, const std::vector<std::byte>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A cube vtex of 4 x 4 float faces, face k holding (v + k / 100, v, v).
std::vector<std::byte> float_cube(float v, std::uint16_t side = 4) {
    test::VtexIn t{.width = side, .height = side, .format = 13, .flags = kVtexCube};
    std::vector<std::byte> level;
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < side * side; ++i) {
            const float rgb[3] = {v + k / 100.0f, v, v};
            const auto* p = reinterpret_cast<const std::byte*>(rgb);
            level.insert(level.end(), p, p + 12);
        }
    t.levels = {level};
    return test::write_vtex(t);
}

std::vector<std::byte> sky_material(std::string texture_key, std::string texture, std::vector<std::pair<std::string, double>> floats = {}) {
    Kv3TreeArray tex{Kv3Tree(Kv3TreeObject{{"m_name", Kv3Tree(texture_key)}, {"m_pValue", Kv3Tree(texture)}})};
    Kv3TreeArray fl;
    for (auto& [k, v] : floats) fl.push_back(Kv3Tree(Kv3TreeObject{{"m_name", Kv3Tree(k)}, {"m_flValue", Kv3Tree(v)}}));
    const Kv3Tree root(Kv3TreeObject{{"m_materialName", Kv3Tree(std::string("sky"))},
                                  {"m_textureParams", Kv3Tree(std::move(tex))},
                                  {"m_floatParams", Kv3Tree(std::move(fl))}});
    return test::write_resource({{"DATA", test::write_kv3(root)}});
}

TEST(Source2Sky, MaterialsCandidatesAndTheSkySource) {
    platform::testutil::TempDir tmp;
    const fs::path root = tmp.path();
    put_file(root / "materials/skybox/a.vtex_c", float_cube(1.0f));
    put_file(root / "materials/skybox/b.vtex_c", float_cube(2.0f));
    put_file(root / "materials/skybox/c.vtex_c", float_cube(0.02f));
    put_file(root / "materials/skybox/d.vtex_c", float_cube(0.0001f));
    put_file(root / "materials/flat.vtex_c", test::write_vtex({.width = 4, .height = 4, .format = 13,
                                                                .levels = {std::vector<std::byte>(192)}}));
    for (const char* s : {"a", "b", "c", "d"})
        put_file(root / fmt::format("materials/skybox/sky_{}.vmat_c", s),
                 sky_material("g_tSkyTexture", fmt::format("materials\\skybox\\{}.vtex", s)));
    put_file(root / "materials/skybox/colour.vmat_c", sky_material("g_tColor", "materials/skybox/a.vtex",
                                                                     {{"g_flBrightnessExposureBias", 1.0}, {"g_flRenderOnlyExposureBias", 0.5}}));
    put_file(root / "materials/skybox/plain.vmat", sky_material("g_tSkyTexture", "materials/skybox/a.vtex"));
    put_file(root / "materials/skybox/none.vmat_c", sky_material("g_tNormal", "materials/skybox/a.vtex"));
    put_file(root / "materials/skybox/flat.vmat_c", sky_material("g_tSkyTexture", "materials/flat.vtex"));
    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(root));

    // Faces in the level's order: vtex face k to slot {0, 1, 5, 4, 2, 3}[k].
    auto cube = load_source2_sky(vfs, "materials/skybox/sky_a.vmat", 0, {1, 1, 1}, false);
    ASSERT_TRUE(cube) << cube.error().to_string();
    EXPECT_EQ(cube->size, 4u);
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(cube->faces[kSkySlotOfFace[k]][0], 1.0f + k / 100.0f) << k;
    // A colour texture when there is no sky texture; the biases 1 and 0.5 scale by 2^1.5.
    auto scaled = load_source2_sky(vfs, "materials/skybox/colour.vmat", 0, {1, 0.5f, 1}, false);
    ASSERT_TRUE(scaled) << scaled.error().to_string();
    EXPECT_FLOAT_EQ(scaled->faces[0][0], std::pow(2.0f, 1.5f));
    EXPECT_FLOAT_EQ(scaled->faces[0][1], 0.5f * std::pow(2.0f, 1.5f));
    const auto err = [&](std::string_view m) {
        auto r = load_source2_sky(vfs, m, 0, {1, 1, 1}, true);
        return r ? "loaded" : r.error().to_string();
    };
    EXPECT_EQ(err("materials/skybox/missing.vmat"), "no materials/skybox/missing.vmat");
    EXPECT_EQ(err("materials/skybox/none.vmat"), "materials/skybox/none.vmat has no sky texture");
    EXPECT_EQ(err("materials/skybox/flat.vmat"), "materials/flat.vtex: not a cubemap");
    EXPECT_EQ(err("materials/skybox/sky_a.vmat"), "loaded");

    // Luminance of a uniform 1.0: 0.5^(1/2.2) in every channel.
    CubeFaces ones;
    ones.size = 2;
    for (auto& f : ones.faces) f.assign(12, 1.0f);
    EXPECT_NEAR(sky_side_luminance(ones), 0.7297, 1e-4);
    EXPECT_EQ(sky_side_luminance(CubeFaces{}), 0.0f);

    // Candidates: compiled names (keys, so in lower case) by their .vmat path;
    // plain .vmat files and materials that do not load as skies are left out.
    const auto candidates = list_source2_sky_candidates(vfs, 0.5f);
    std::vector<std::string> names;
    for (const auto& c : candidates) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"materials/skybox/colour.vmat", "materials/skybox/sky_a.vmat",
                                               "materials/skybox/sky_b.vmat", "materials/skybox/sky_c.vmat",
                                               "materials/skybox/sky_d.vmat"}));
    // The sky source: day is the brightest in the day band but the current
    // one, night the darkest in the night band.
    Source2SkySource source(vfs, 0.5f);
    auto day = source.counterpart_sky(true, "materials/skybox/sky_b.vmat");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->name, "materials/skybox/sky_a.vmat");
    auto night = source.counterpart_sky(false, "");
    ASSERT_TRUE(night);
    EXPECT_EQ(night->name, "materials/skybox/sky_c.vmat");
    // Loads take the tint the slot holds.
    set_source2_sky_tint({2, 1, 1});
    auto tinted = source.load_sky("materials/skybox/sky_a.vmat", 2);
    set_source2_sky_tint({1, 1, 1});
    ASSERT_TRUE(tinted) << tinted.error().to_string();
    EXPECT_EQ(tinted->size, 2u);
    EXPECT_NEAR(tinted->faces[1][0], 2 * 1.01f, 1e-4);  // slot 1 is face 1; red is doubled
    EXPECT_NEAR(tinted->faces[1][1], 1.0f, 1e-4);
}

TEST(Source2Sky, CubeLevelsUnderALimit) {
    // 512 texels, ten levels, grey: level k holds the value k.
    test::VtexIn t{.width = 512, .height = 512, .format = 3, .flags = kVtexCube};
    for (std::uint32_t k = 0; k < 10; ++k)
        t.levels.emplace_back(std::size_t{6} * vtex_side(512, k) * vtex_side(512, k), std::byte(k * 20));
    t.lz4.assign(10, true);
    const auto r = parse_resource(test::write_vtex(t));
    ASSERT_TRUE(r);
    auto faces = read_vtex_cube(*r, 64);
    ASSERT_TRUE(faces) << faces.error().to_string();
    EXPECT_EQ((*faces)[5].width, 64u);
    EXPECT_FLOAT_EQ((*faces)[5].texels[0][0], srgb_byte_to_linear(60));
    // Faces not square are resampled to min(w, h) by nearest texel.
    test::VtexIn wide{.width = 8, .height = 4, .format = 3, .flags = kVtexCube, .levels = {std::vector<std::byte>(6 * 32, std::byte{255})}};
    const auto w = parse_resource(test::write_vtex(wide));
    auto short_level = parse_resource(test::write_vtex({.width = 8, .height = 4, .format = 3, .flags = kVtexCube,
                                                         .levels = {std::vector<std::byte>(5 * 32)}, .lz4 = {true}}));
    EXPECT_EQ(read_vtex_cube(*short_level, 0).error().to_string(), "cube face 5 missing");
    EXPECT_TRUE(read_vtex_cube(*w, 0));
}

}  // namespace
}  // namespace zemt::bake::source2
