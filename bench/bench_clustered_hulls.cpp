// Hulls of clustered points, the shape that makes a hull build by brute force
// keep thousands of faces, each against a reference of the same size in the
// same run: a random cloud of as many points spread over a box many
// tolerances across.
//
// - Source2WorldPhysics: the synthetic Counter-Strike 2 install's map baked
//   end to end with the default preset, its world physics 200 hulls of 255
//   points each with a face naming a vertex past its list (so every hull is
//   rebuilt from its vertices); "cluster" puts each hull's points in a cube
//   0.01 across, "cloud" in one 12 units across. Pool of 4 threads.
// - SourceStaticProps: the Source static prop stage placing 100 copies of a
//   prop whose .phy holds one ledge of 4,096 points, in a cube 0.01 units
//   across ("cluster") or 12 across ("cloud").
// - HullFromPoints: one build of 255 points and of 4,096 points, clustered or
//   spread.

#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/source2_bake_install_writer.hpp"
#include "zemt-bake/tests/source2_physics_writer.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"

namespace {

namespace zb = zemt::bake;
namespace s2 = zemt::bake::source2;
namespace src = zemt::bake::source;
namespace fs = std::filesystem;

// The side of the cube each set's points are drawn in: 0 the cluster, 1 the cloud.
constexpr float kSides[] = {0.01f, 12.0f};
constexpr const char* kKinds[] = {"cluster", "cloud"};

void BM_Source2WorldPhysics(benchmark::State& st) {
    const float side = kSides[st.range(0)];
    platform::testutil::TempDir tmp;
    const fs::path csgo = s2::test::write_cs2_bake_install(tmp.path());
    std::mt19937 rng(7);
    std::vector<s2::Kv3Tree> hulls;
    for (std::size_t h = 0; h < 200; ++h) {
        const zb::Vec3f corner{static_cast<float>(h % 20) * 16.0f, static_cast<float>(h / 20) * 16.0f, 32.0f};
        hulls.push_back(s2::test::physics_hull(s2::test::cluster_points(rng, 255, corner, side), 255));
    }
    s2::test::Source2MapIn in{.name = "de_hulls", .no_physics = true};
    in.files.emplace_back("maps/de_hulls/world_physics.vmdl_c",
                          s2::test::write_resource({{"PHYS", s2::test::write_kv3(s2::test::physics_block(hulls))}}));
    for (auto& [name, bytes] : s2::test::source2_map_files(in)) sourcetest::write_file(csgo / name, bytes);
    zb::Options o = zb::options_default();
    zb::apply_preset(o, zb::BakePreset::Default);
    o.map = "de_hulls";
    std::size_t colliders = 0;
    platform::pool::with_threads(4, [&] {
        for (auto _ : st) {
            auto mount = zb::mount_source(zemt::proto::source::Source2{{csgo.string()}, false}, o, {});
            if (!mount) {
                st.SkipWithError(mount.error().to_string().c_str());
                return;
            }
            zb::NoProgress progress;
            auto baked = zb::bake_mount(*mount, o, progress);
            if (!baked) {
                st.SkipWithError(baked.error().to_string().c_str());
                return;
            }
            colliders = baked->level.sim.colliders.size();
        }
    });
    st.counters["colliders"] = static_cast<double>(colliders);
    st.SetLabel(kKinds[st.range(0)]);
}

void BM_SourceStaticProps(benchmark::State& st) {
    const float side = kSides[st.range(0)];
    proptest::PropGame g;
    g.model("cluster", mdltest::box_model());
    mdltest::Ledge ledge;
    const float k = src::phy_metres_to_units();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, side);
    for (int i = 0; i < 4096; ++i) ledge.points.push_back({u(rng) / k, -(2.0f + u(rng)) / k, u(rng) / k});
    for (int t = 0; t < 1366; ++t)
        ledge.triangles.push_back({static_cast<std::uint16_t>(3 * t % 4096), static_cast<std::uint16_t>((3 * t + 1) % 4096),
                                   static_cast<std::uint16_t>((3 * t + 2) % 4096)});
    mdltest::PhySpec phy;
    phy.solids.resize(1);
    phy.solids[0].root.ledge = ledge;
    phy.text = "solid { \"index\" \"0\" \"name\" \"root\" }";
    g.file("models/cluster.phy", mdltest::write_phy(phy));
    std::vector<proptest::StaticPropSpec> props;
    for (int i = 0; i < 100; ++i)
        props.push_back({.origin = {static_cast<float>(i % 10) * 32.0f, static_cast<float>(i / 10) * 32.0f, 0},
                         .angles = {0, static_cast<float>(i) * 7.0f, 0},
                         .solid = 6});
    src::Vbsp map = proptest::slab_map(-1000, -900);
    map.game_lumps.push_back(proptest::sprp_lump({"models/cluster.mdl"}, {}, props));
    zb::Options options;
    std::size_t hulls = 0;
    for (auto _ : st) {
        zb::IrModel world;
        zb::BakeStats report("bench");
        zb::IrSymbols symbols;
        zb::NoProgress progress;
        src::place_source_static_props(map, g.vfs, g.mats, g.textures, world, nullptr, {}, options, report, progress,
                                       symbols);
        hulls = world.mesh_hulls.size();
    }
    st.counters["hulls"] = static_cast<double>(hulls);
    st.SetLabel(kKinds[st.range(0)]);
}

void BM_HullFromPoints(benchmark::State& st) {
    const float side = kSides[st.range(0)];
    std::mt19937 rng(3);
    const std::vector<zb::Vec3f> pts =
        s2::test::cluster_points(rng, static_cast<std::size_t>(st.range(1)), {100, -40, 7}, side);
    zb::HullWork work;
    std::size_t faces = 0;
    for (auto _ : st) {
        work = {};
        faces = zb::hull_from_points(pts, work).faces.size();
        benchmark::DoNotOptimize(faces);
    }
    st.counters["faces"] = static_cast<double>(faces);
    st.counters["side_tests"] = static_cast<double>(work.side_tests);
    st.counters["found_tests"] = static_cast<double>(work.found_tests);
    st.counters["reduced"] = work.reduced ? 1 : 0;
    st.SetLabel(kKinds[st.range(0)]);
}

}  // namespace

BENCHMARK(BM_Source2WorldPhysics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SourceStaticProps)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HullFromPoints)->ArgsProduct({{1, 0}, {255, 4096}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
