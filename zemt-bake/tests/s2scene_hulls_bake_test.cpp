// World physics whose hulls are tight clusters of points, baked end to end
// from a synthetic Counter-Strike 2 install: every hull names a vertex past
// its list in its one face, so its faces are rebuilt from its vertices, and
// points a few hundredths of a unit apart are what makes a hull build by
// brute force keep thousands of faces. The bake must end in seconds, keep
// its memory, and say in its notes which hulls it reduced or left out.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu_time.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/tests/source2_bake_install_writer.hpp"
#include "zemt-bake/tests/source2_physics_writer.hpp"

namespace {

namespace zb = zemt::bake;
namespace s2 = zemt::bake::source2;
namespace fs = std::filesystem;

// The peak resident memory of this process, in bytes.
std::uint64_t peak_resident() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<std::uint64_t>(u.ru_maxrss) * 1024;
}

struct Baked {
    platform::Result<zb::BakedLevel> level;
    double cpu_seconds;  // the processor time of every thread
};

// The map "de_hulls" of the synthetic install with the given world physics
// block, baked with the default preset.
Baked bake_with_physics(const s2::Kv3Tree& phys) {
    platform::testutil::TempDir tmp;
    const fs::path csgo = s2::test::write_cs2_bake_install(tmp.path());
    s2::test::Source2MapIn in{.name = "de_hulls", .no_physics = true};
    in.files.emplace_back("maps/de_hulls/world_physics.vmdl_c",
                          s2::test::write_resource({{"PHYS", s2::test::write_kv3(phys)}}));
    for (auto& [name, bytes] : s2::test::source2_map_files(in)) sourcetest::write_file(csgo / name, bytes);
    const double cpu0 = platform::process_cpu_seconds().value();
    zb::Options o = zb::options_default();
    zb::apply_preset(o, zb::BakePreset::Default);
    o.map = "de_hulls";
    auto level = [&]() -> platform::Result<zb::BakedLevel> {
        ZEMT_TRY(zb::Mount m, zb::mount_source(zemt::proto::source::Source2{{csgo.string()}, false}, o, {}));
        zb::NoProgress progress;
        return zb::bake_mount(m, o, progress);
    }();
    return {std::move(level), platform::process_cpu_seconds().value() - cpu0};
}

bool has_note(const zb::BakeStats& stats, const std::string& note) {
    return std::find(stats.notes.begin(), stats.notes.end(), note) != stats.notes.end();
}

// A generous bound on the processor time of the bake, every thread's (the
// machine's load does not change it): it turns a build that would not end
// into a failure (the brute-force build took minutes on these).
constexpr double kCpuSeconds = 120.0;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// 200 hulls of 255 points in cubes 0.01 across, 16 units apart over the
// floor; then four hulls 0.003 across. Each hull's one face, three half-edges
// (next, twin, vertex, face: 1 0 0 0 | 2 0 1 0 | 0 0 255 0), names vertex 255,
// one past its 255 points, so every hull is rebuilt from its vertices.
TEST(Source2PhysicsHulls, ClusteredRebuiltHullsBakeInSecondsAndSaySo) {
    struct Case {
        const char* what;
        std::size_t hulls;
        float spread;
        std::size_t extra_vertices;  // one more hull of this many vertices (0: none)
        const char* note;
    };
    const Case cases[] = {
        {"200 hulls 0.01 across", 200, 0.01f, 0,
         "maps/de_hulls/world_physics.vmdl: 0 physics hulls of more than 256 vertices left out, 200 rebuilt from "
         "their support points past the hull build's bound"},
        {"four hulls 0.003 across and one of 300 vertices", 4, 0.003f, 300,
         "maps/de_hulls/world_physics.vmdl: 1 physics hulls of more than 256 vertices left out, 4 rebuilt from their "
         "support points past the hull build's bound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(7);
        std::vector<s2::Kv3Tree> hulls;
        for (std::size_t h = 0; h < c.hulls; ++h) {
            const zb::Vec3f centre{static_cast<float>(h % 20) * 16.0f, static_cast<float>(h / 20) * 16.0f, 32.0f};
            hulls.push_back(s2::test::physics_hull(s2::test::cluster_points(rng, 255, centre, c.spread), 255));
        }
        if (c.extra_vertices != 0)
            hulls.push_back(s2::test::physics_hull(s2::test::cluster_points(rng, c.extra_vertices, {0, 0, 64}, 4.0f), 0));
        const Baked baked = bake_with_physics(s2::test::physics_block(hulls));
        ASSERT_TRUE(baked.level) << baked.level.error().to_string();
        EXPECT_LT(baked.cpu_seconds, kCpuSeconds);
        EXPECT_LT(peak_resident(), kGiB);
        const zb::BakeStats& stats = baked.level->stats;
        EXPECT_TRUE(has_note(stats, c.note)) << ::testing::PrintToString(stats.notes);
        // Every rebuilt hull keeps a solid of its support points: at most 26
        // points, so at most C(26, 3) faces of at most 26 points each.
        std::size_t hull_colliders = 0, face_indices = 0;
        for (const zemt::Collider& col : baked.level->level.sim.colliders)
            if (const auto* hull = std::get_if<zemt::Hull>(&col.shape)) {
                ++hull_colliders;
                face_indices += hull->loops.size();
            }
        EXPECT_GE(hull_colliders, c.hulls);
        EXPECT_LT(face_indices, hull_colliders * 2600 * 26);
    }
}

}  // namespace
