// Reflection probes from cubemap entities: one load per texture, the notes,
// slices, boxes in the level's axes, fades, priorities, the mip chosen for
// the probe size and the faces in the level's order.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/source2/reflections.hpp"
#include "zemt-bake/tests/source2_tree.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

IrEntity refl_ent(std::initializer_list<std::pair<const std::string, std::string>> keys) {
    IrEntity e;
    e.keys = std::map<std::string, std::string, std::less<>>(keys);
    return e;
}

// An RGB32F cube array of side s, `slices` cubes and `mips` levels; every
// texel of texture face f of slice k is (f, k, level).
std::vector<std::byte> refl_cube(std::uint16_t s, std::uint16_t slices, int mips) {
    VtexIn t{.width = s, .height = s, .depth = slices, .format = 13, .flags = static_cast<std::uint16_t>(kVtexCube | kVtexArray)};
    for (int m = 0; m < mips; ++m) {
        const int side = std::max(1, s >> m);
        std::vector<float> f;
        for (int k = 0; k < slices; ++k)
            for (int face = 0; face < 6; ++face)
                for (int i = 0; i < side * side; ++i) f.insert(f.end(), {float(face), float(k), float(m)});
        std::vector<std::byte> level(f.size() * 4);
        std::memcpy(level.data(), f.data(), level.size());
        t.levels.push_back(std::move(level));
    }
    return write_vtex(t);
}

TEST(Source2Reflections, SlicesNotesAndCache) {
    ResourceFolder f;
    f.put("materials/maps/m/cubes.vtex_c", refl_cube(4, 2, 3));
    f.put("materials/maps/m/flat.vtex_c", write_vtex({.width = 2, .height = 2, .format = 13,
                                                      .levels = {std::vector<std::byte>(2 * 2 * 12)}}));
    const Source2Vfs vfs = f.vfs();
    const std::vector<IrEntity> entities = {
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials\\maps\\m\\cubes.vtex"}}),
        refl_ent({{"classname", "env_cubemap_box"}, {"cubemaptexture", "materials/maps/m/cubes.vtex"}, {"array_index", "+1"}}),
        refl_ent({{"classname", "env_combined_light_probe_volume"}, {"cubemaptexture", "materials/maps/m/cubes.vtex"},
                  {"array_index", "5"}}),
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/gone.vtex"}}),
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/gone.vtex"}}),
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/maps/m/flat.vtex"}}),
        refl_ent({{"classname", "env_cubemap"}}),
        refl_ent({{"classname", "info_target"}, {"cubemaptexture", "materials/maps/m/cubes.vtex"}}),
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/maps/m/cubes.vtex"}, {"array_index", "-1"}}),
        refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/maps/m/cubes.vtex"}, {"array_index", "abc"}}),
    };
    const Source2ReflectionProbes r = read_source2_reflection_probes(vfs, entities, 0);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "materials/maps/m/cubes.vtex: 2 cubemaps",
                           "env_combined_light_probe_volume: no slice 5 in materials/maps/m/cubes.vtex",
                           "materials/gone.vtex: materials/gone.vtex is missing",
                           "env_cubemap: no slice 0 in materials/gone.vtex",
                           "env_cubemap: no slice 0 in materials/gone.vtex",
                           "materials/maps/m/flat.vtex: not a cubemap",
                           "env_cubemap: no slice 0 in materials/maps/m/flat.vtex",
                       }));
    ASSERT_EQ(r.probes.size(), 4u);
    // Slice 1's faces in the level's order: texture faces 0, 1, 4, 5, 3, 2.
    const IrProbe& p = r.probes[1];
    EXPECT_EQ(p.size, 4u);
    const float want_face[6] = {0, 1, 4, 5, 3, 2};
    for (int level = 0; level < 6; ++level) {
        ASSERT_EQ(p.faces[level].size(), 4u * 4u * 3u);
        EXPECT_EQ(p.faces[level][0], want_face[level]) << level;
        EXPECT_EQ(p.faces[level][1], 1.0f);
    }
    EXPECT_EQ(r.probes[2].faces[0][1], 0.0f);  // '-1' reads as slice 0
    EXPECT_EQ(r.probes[3].faces[0][1], 0.0f);  // 'abc' too
}

TEST(Source2Reflections, BoxesFadesAndPriorities) {
    ResourceFolder f;
    f.put("materials/c.vtex_c", refl_cube(2, 1, 1));
    const Source2Vfs vfs = f.vfs();
    const auto probe = [&](std::initializer_list<std::pair<const std::string, std::string>> keys) {
        IrEntity e = refl_ent(keys);
        e.keys["classname"] = "env_cubemap_box";
        e.keys["cubemaptexture"] = "materials/c.vtex";
        const Source2ReflectionProbes r = read_source2_reflection_probes(vfs, std::vector<IrEntity>{e}, 0);
        EXPECT_EQ(r.probes.size(), 1u);
        return r.probes.empty() ? IrProbe{} : r.probes[0];
    };
    const IrProbe a = probe({{"origin", "1 2 3"}, {"box_mins", "-1 -2 -3"}, {"box_maxs", "4 5 6"}});
    EXPECT_EQ(a.pos, (Vec3{1, 3, -2}));
    EXPECT_EQ(a.influence.lo, (Vec3{0, 0, -7}));
    EXPECT_EQ(a.influence.hi, (Vec3{5, 9, 0}));
    ASSERT_TRUE(a.parallax);
    EXPECT_EQ(std::get<ProbeBox>(*a.parallax), (ProbeBox{a.influence.lo, a.influence.hi}));
    EXPECT_EQ(a.intensity, 1.0f);
    const IrProbe swapped = probe({{"box_mins", "10 10 10"}, {"box_maxs", "-10 -10 -10"}});
    const IrProbe straight = probe({{"box_mins", "-10 -10 -10"}, {"box_maxs", "10 10 10"}});
    EXPECT_EQ(swapped.influence, straight.influence);
    const IrProbe radius = probe({{"box_mins", "-1 -1 -1"}});
    EXPECT_EQ(radius.influence.lo, (Vec3{-512, -512, -512}));
    EXPECT_EQ(probe({{"box_mins", "-1 -1 -1"}, {"influenceradius", "8"}}).influence.hi, (Vec3{8, 8, 8}));
    EXPECT_EQ(probe({{"edge_fade_dists", "0 16 -8 abc"}}).fade, 8.0f);
    EXPECT_EQ(probe({{"edge_fade_dists", "0.25"}}).fade, 1.0f);
    EXPECT_EQ(probe({{"edge_fade_dists", "0"}, {"fademindist", "32"}}).fade, 32.0f);
    EXPECT_EQ(probe({{"fademindist", "nan"}}).fade, 64.0f);
    EXPECT_EQ(probe({}).fade, 64.0f);
    EXPECT_EQ(probe({{"indoor_outdoor_level", "3"}}).priority, 3);
    EXPECT_EQ(probe({{"indoor_outdoor_level", "99999999999"}}).priority, 0);
}

TEST(Source2Reflections, MipForTheProbeSize) {
    ResourceFolder f;
    f.put("materials/big.vtex_c", refl_cube(16, 1, 5));
    const Source2Vfs vfs = f.vfs();
    const std::vector<IrEntity> e{refl_ent({{"classname", "env_cubemap"}, {"cubemaptexture", "materials/big.vtex"}})};
    struct Case {
        std::uint32_t probe_size, size;
        float level;  // which mip was decoded
    };
    for (const Case& c : {Case{4, 4, 2.0f}, Case{3, 3, 3.0f}, Case{0, 16, 0.0f}}) {
        const Source2ReflectionProbes r = read_source2_reflection_probes(vfs, e, c.probe_size);
        ASSERT_EQ(r.probes.size(), 1u) << c.probe_size;
        EXPECT_EQ(r.probes[0].size, c.size);
        EXPECT_EQ(r.probes[0].faces[0].size(), std::size_t{3} * c.size * c.size);
        EXPECT_FLOAT_EQ(r.probes[0].faces[0][2], c.level) << c.probe_size;
    }
}

}  // namespace
}  // namespace zemt::bake::source2
