// Loading light probe volumes from a map's entities and its vtex textures
// (written by the tests' vtex writer, one texel per probe face coloured by
// its place): the slice decoders, the texture keys, the six-layer rule, the
// shadow texture kept, dropped silently or dropped with one warning.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_tree.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

IrEntity load_ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}

// An RGB32F texture of w x h and depth slices; texel (x, y) of slice s has
// red 100 s + 10 x + y, green 1, blue 2.
std::vector<std::byte> probe_vtex(std::uint16_t w, std::uint16_t h, std::uint16_t depth, bool lz4 = false) {
    std::vector<float> f;
    for (int s = 0; s < depth; ++s)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f.insert(f.end(), {float(100 * s + 10 * x + y), 1.0f, 2.0f});
    std::vector<std::byte> level(f.size() * 4);
    std::memcpy(level.data(), f.data(), level.size());
    return write_vtex({.width = w, .height = h, .depth = depth, .format = 13, .levels = {level}, .lz4 = {lz4}});
}

// An RGBA8 shadow texture: every texel (255, 128, 51, 0).
std::vector<std::byte> shadow_vtex(std::uint16_t w, std::uint16_t h, std::uint16_t depth, std::size_t cut = 0) {
    std::vector<std::byte> level;
    for (int i = 0; i < w * h * depth; ++i) level.insert(level.end(), {std::byte{255}, std::byte{128}, std::byte{51}, std::byte{0}});
    level.resize(level.size() - cut);
    return write_vtex({.width = w, .height = h, .depth = depth, .format = 4, .levels = {level}});
}

const IrEntity kVolume = load_ent({{"classname", "env_combined_light_probe_volume"}, {"origin", "0 0 0"}, {"box_mins", "0 0 0"},
                                   {"voxel_size", "10"}, {"light_probe_size_x", "2"}, {"light_probe_size_y", "2"},
                                   {"light_probe_size_z", "2"}, {"light_probe_atlas_x", "0"}, {"light_probe_atlas_y", "0"},
                                   {"light_probe_atlas_z", "0"}});

TEST(Source2ProbeLoad, SliceDecoders) {
    auto res = parse_resource(probe_vtex(2, 2, 3, true));
    ASSERT_TRUE(res) << res.error().to_string();
    auto slices = decode_vtex_slices_float(*res);
    ASSERT_TRUE(slices) << slices.error().to_string();
    EXPECT_EQ(slices->first.depth, 3u);
    ASSERT_EQ(slices->second.size(), 3u);
    EXPECT_EQ(slices->second[2].texels[3], (std::array<float, 3>{211, 1, 2}));  // slice 2, x 1, y 1
    // An LZ4 level that unpacks to one texel short of its last slice.
    auto short_res = parse_resource(
        write_vtex({.width = 2, .height = 2, .depth = 3, .format = 13, .levels = {std::vector<std::byte>(2 * 2 * 3 * 12 - 12)},
                    .lz4 = {true}}));
    ASSERT_TRUE(short_res);
    auto missing = decode_vtex_slices_float(*short_res);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "slice 2 of 3 missing");
    auto rgba = decode_vtex_slices_rgba(*parse_resource(shadow_vtex(2, 2, 2)));
    ASSERT_TRUE(rgba) << rgba.error().to_string();
    ASSERT_EQ(rgba->second.size(), 2u);
    EXPECT_EQ(rgba->second[1].pixels[2], 51);
}

TEST(Source2ProbeLoad, TexturesAndTheirFailures) {
    ResourceFolder f;
    f.put("maps/m/probes.vtex_c", probe_vtex(2, 2, 12));
    f.put("maps/m/nine.vtex_c", probe_vtex(2, 2, 9));
    f.put("maps/m/shadow.vtex_c", shadow_vtex(2, 2, 2));
    f.put("maps/m/small_shadow.vtex_c", shadow_vtex(1, 1, 2));
    f.put("maps/m/bad_shadow.vtex_c", shadow_vtex(2, 2, 2, 1));
    f.put("maps/m/broken.vtex_c", sourcetest::bytes_of("abc"));
    const Source2Vfs vfs = f.vfs();
    const auto load = [&](std::vector<IrEntity> entities) { return load_probe_volumes(vfs, entities); };
    const IrEntity holder = load_ent({{"classname", "info_target"}, {"LightProbeTexture", "maps\\m\\probes.vtex"}});
    {
        q3test::LogCapture log;
        auto pv = load({kVolume, holder, load_ent({{"lightprobetexture", "maps/m/nine.vtex"}}),
                        load_ent({{"classname", "light_environment"}, {"bakedshadowindex", "2"}}),
                        load_ent({{"lightprobetexture_dlshd", "maps/m/shadow.vtex"}})});
        ASSERT_TRUE(pv) << pv.error().to_string();
        EXPECT_EQ(pv->depth_per_face, 2u);  // depth 12
        EXPECT_EQ(pv->slices.size(), 12u);
        EXPECT_EQ(pv->width, 2u);
        ASSERT_EQ(pv->shadow_slices.size(), 2u);
        ASSERT_TRUE(pv->sun);
        EXPECT_EQ(pv->sun->shadow_channel, 2u);
        // The volume's eight probes of face 0 (+x): slices 0 and 1, all texels.
        EXPECT_FLOAT_EQ(pv->default_cube[0][0], (0 + 1 + 10 + 11 + 100 + 101 + 110 + 111) / 8.0f);
        EXPECT_FLOAT_EQ(pv->default_cube[3][0], 600 + (0 + 1 + 10 + 11 + 100 + 101 + 110 + 111) / 8.0f);
        const ProbeSample s = sample_probe_volumes(*pv, {5, 5, 5});
        EXPECT_TRUE(s.inside);
        EXPECT_FLOAT_EQ(s.cube[0][0], 0.0f);
        EXPECT_FLOAT_EQ(s.shadow, 0.2f);  // blue, 51 / 255
        EXPECT_TRUE(log.lines.empty());
    }
    struct Case {
        const char* what;
        std::vector<IrEntity> entities;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no volume", {holder}, "no light probe volumes"},
        {"no texture key", {kVolume}, "no lightprobetexture"},
        {"missing texture", {kVolume, load_ent({{"lightprobetexture", "maps\\m\\gone.vtex"}})}, "maps/m/gone.vtex is missing"},
        {"depth 9", {kVolume, load_ent({{"lightprobetexture", "maps/m/nine.vtex"}})}, "maps/m/nine.vtex: depth 9 is not six layers"},
        {"not a resource", {kVolume, load_ent({{"lightprobetexture", "maps/m/broken.vtex"}})}, "maps/m/broken.vtex_c: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pv = load(c.entities);
        ASSERT_FALSE(pv);
        EXPECT_TRUE(pv.error().to_string().starts_with(c.error)) << pv.error().to_string();
    }
    f.put("maps/m/short.vtex_c",
          write_vtex({.width = 2, .height = 2, .depth = 6, .format = 13, .levels = {std::vector<std::byte>(2 * 2 * 5 * 12)},
                      .lz4 = {true}}));
    auto short_pv = load_probe_volumes(f.vfs(), std::vector<IrEntity>{kVolume, load_ent({{"lightprobetexture", "maps/m/short.vtex"}})});
    ASSERT_FALSE(short_pv);
    EXPECT_EQ(short_pv.error().to_string(), "maps/m/short.vtex: slice 5 of 6 missing");

    // Shadow textures: a smaller one dropped silently, a broken one with one
    // warning, a missing one silently.
    for (const auto& [name, warned] : {std::pair{"maps/m/small_shadow.vtex", false}, std::pair{"maps/m/bad_shadow.vtex", true},
                                       std::pair{"maps/m/none.vtex", false}}) {
        SCOPED_TRACE(name);
        q3test::LogCapture log;
        auto pv = load({kVolume, holder, load_ent({{"lightprobetexture_dlshd", name}})});
        ASSERT_TRUE(pv) << pv.error().to_string();
        EXPECT_TRUE(pv->shadow_slices.empty());
        EXPECT_EQ(sample_probe_volumes(*pv, {5, 5, 5}).shadow, 1.0f);
        std::size_t warnings = 0;
        for (const std::string& l : log.lines) warnings += l.starts_with("zemt_bake::source2::probes maps/m/bad_shadow.vtex: ");
        EXPECT_EQ(warnings, warned ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zemt::bake::source2
