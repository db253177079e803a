// Cubemap probes: the built faces looked for in a folder laid out like a
// pakfile, a Source +x face that lands on the level's +X face, the radii from
// the nearest neighbour, the placement in level axes and the notes.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source/cubemaps.hpp"
#include "zemt-bake/source/vtf.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"

namespace {

namespace src = zemt::bake::source;
namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// A VTF 7.5 environment map of six RGB888 faces of side n; face `lit` in
// the colour, the others black.
Bytes cube_vtf(std::uint16_t n, int lit, std::array<int, 3> colour) {
    sourcetest::VtfSpec s{.minor = 5, .width = n, .height = n, .flags = src::kVtfEnvMapFlag, .format = 2, .mips = 1};
    Bytes data;
    for (int f = 0; f < 6; ++f)
        for (int t = 0; t < n * n; ++t)
            for (int c : colour) data.push_back(std::byte(f == lit ? c : 0));
    return sourcetest::vtf_file(s, {}, data);
}

TEST(SrcWorldProbes, CandidatesAndRadii) {
    EXPECT_EQ(src::cubemap_candidates("de_x", {-512, 1024, 64}, true),
              (std::vector<std::string>{"materials/maps/de_x/c-512_1024_64.hdr.vtf",
                                        "materials/maps/de_x/c-512_1024_64.vtf"}));
    EXPECT_EQ(src::cubemap_candidates("de_x", {-512, 1024, 64}, false),
              (std::vector<std::string>{"materials/maps/de_x/c-512_1024_64.vtf"}));
    struct Case {
        float apart, r;
    } cases[] = {{300, 256}, {1000, 500}, {5000, 1024}};
    for (const auto& c : cases) {
        const std::vector<std::array<float, 3>> two = {{0, 0, 0}, {c.apart, 0, 0}};
        EXPECT_EQ(src::probe_radii(two), (std::vector<float>{c.r, c.r})) << c.apart;
    }
    const std::vector<std::array<float, 3>> one = {{5, 5, 5}};
    EXPECT_EQ(src::probe_radii(one), std::vector<float>{1024});
}

TEST(SrcWorldProbes, TheSourcePlusXFaceBecomesTheLevelPlusXFace) {
    auto cube = src::read_vtf_cube(cube_vtf(4, 0, {255, 0, 0}));
    ASSERT_TRUE(cube) << cube.error().to_string();
    const auto level = src::cube_to_level_axes(*cube);
    ASSERT_EQ(level.size, 4u);
    for (std::size_t t = 0; t < 16; ++t) {
        EXPECT_EQ(level.faces[0][3 * t], 1.0f) << t;
        EXPECT_EQ(level.faces[0][3 * t + 1], 0.0f);
    }
    for (int f = 1; f < 6; ++f) EXPECT_EQ(level.faces[f], std::vector<float>(48, 0.0f)) << f;
    // Source +z (face 4) is the level's +Y (face 2); Source -y (3) its +Z (4).
    for (auto [from, to] : {std::pair{4, 2}, std::pair{3, 4}, std::pair{2, 5}, std::pair{1, 1}}) {
        auto c = src::read_vtf_cube(cube_vtf(4, from, {0, 255, 0}));
        ASSERT_TRUE(c);
        const auto l = src::cube_to_level_axes(*c);
        EXPECT_EQ(l.faces[to][1], 1.0f) << from;
    }
}

TEST(SrcWorldProbes, ProbesFromThePakfile) {
    platform::testutil::TempDir tmp;
    const fs::path maps = tmp / "pak/materials/maps/de_x";
    sourcetest::write_file(maps / "c100_200_300.vtf", cube_vtf(4, 0, {255, 0, 0}));
    // HDR first where both are there.
    sourcetest::write_file(maps / "c100_200_700.hdr.vtf", cube_vtf(4, 0, {0, 255, 0}));
    sourcetest::write_file(maps / "c100_200_700.vtf", cube_vtf(4, 0, {0, 0, 255}));
    sourcetest::write_file(maps / "c2_2_2.vtf", Bytes(10, std::byte{1}));
    const src::SourceVfs vfs{{src::dir_mount(tmp / "pak")}};

    src::Vbsp map;
    map.lighting_hdr = Bytes(4, std::byte{0});
    map.cubemaps = {{{100, 200, 300}, 0}, {{1, 1, 1}, 0}, {{100, 200, 700}, 0}, {{2, 2, 2}, 0}};
    zemt::bake::BakeStats report;
    const auto probes = src::read_source_cubemaps(map, vfs, "de_x", 2, report);
    ASSERT_EQ(probes.size(), 2u);
    // 400 apart: r = 200, raised to 256.
    const auto& p = probes[0];
    EXPECT_EQ(p.pos, (zemt::Vec3{100, 300, -200}));
    EXPECT_EQ(p.influence, (zemt::Aabb{{-156, 44, -456}, {356, 556, 56}}));
    EXPECT_EQ(p.parallax, (std::optional<zemt::ProbeShape>{zemt::ProbeSphere{256}}));
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(p.fade, 64.0f);
    EXPECT_EQ(p.intensity, 1.0f);
    EXPECT_EQ(p.size, 2u);  // 4 halved to the limit of 2
    EXPECT_EQ(p.faces[0][0], 1.0f);
    EXPECT_EQ(probes[1].faces[0][1], 1.0f);  // the green HDR file
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_TRUE(report.notes[0].starts_with("cubemap materials/maps/de_x/c2_2_2.vtf: ")) << report.notes[0];
    EXPECT_EQ(report.notes[1], "2 of 4 env_cubemaps have no built face in the pakfile");

    // Without HDR lighting the .hdr.vtf is never looked for: the blue file,
    // and a limit of 0 keeps the size.
    map.lighting_hdr.clear();
    zemt::bake::BakeStats ldr;
    const auto plain = src::read_source_cubemaps(map, vfs, "de_x", 0, ldr);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].faces[0][2], 1.0f);
    EXPECT_EQ(plain[1].size, 4u);
    // No samples: nothing and no note.
    map.cubemaps.clear();
    zemt::bake::BakeStats none;
    EXPECT_TRUE(src::read_source_cubemaps(map, vfs, "de_x", 128, none).empty());
    EXPECT_TRUE(none.notes.empty());
}

}  // namespace
