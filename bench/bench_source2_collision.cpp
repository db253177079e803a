// World collision of a Source 2 physics block against the soup work beneath
// it, in the same run: build_source2_collision of a world block of 500,000
// triangles in 2,000 meshes and 20,000 box hulls, against weld_vertices plus
// partition_triangles of the same triangles, mesh by mesh on the pool.

#include <benchmark/benchmark.h>

#include <random>

#include "platform/pool.hpp"
#include "zemt-bake/source2/collision.hpp"

namespace {

namespace s2 = zemt::bake::source2;
using zemt::bake::SoupTriangle;
using zemt::bake::Vec3f;

constexpr int kMeshes = 2000, kTrianglesPerMesh = 250, kHulls = 20000;

struct Block {
    s2::Source2Physics physics;
    s2::SurfaceProperties surfaces;
    Block() {
        std::mt19937 rng(90);
        physics.attributes = {s2::CollisionAttribute{"default", {"solid"}, {}, {}, {}},
                              s2::CollisionAttribute{"", {"playerclip"}, {}, {}, {}}};
        physics.surface_hashes = {s2::collision_group_token("concrete"), s2::collision_group_token("metal")};
        for (int m = 0; m < kMeshes; ++m) {
            // A bumpy strip of ground, 25 x 5 quads, somewhere in a 16k map.
            s2::PhysicsMesh mesh;
            const float ox = static_cast<float>(rng() % 16384), oy = static_cast<float>(rng() % 16384);
            for (int y = 0; y <= 5; ++y)
                for (int x = 0; x <= 25; ++x)
                    mesh.vertices.push_back({ox + 32.0f * x, oy + 32.0f * y, static_cast<float>(rng() % 64) / 4.0f});
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 25; ++x) {
                    const auto i = static_cast<std::uint32_t>(y * 26 + x);
                    mesh.triangles.push_back({i, i + 1, i + 27});
                    mesh.triangles.push_back({i, i + 27, i + 26});
                    mesh.materials.push_back(rng() % 2);
                    mesh.materials.push_back(rng() % 2);
                }
            mesh.collision_attribute = m % 2;
            physics.meshes.push_back(std::move(mesh));
        }
        for (int h = 0; h < kHulls; ++h) {
            s2::PhysicsHull hull;
            const float ox = static_cast<float>(rng() % 16384), oy = static_cast<float>(rng() % 16384);
            for (int i = 0; i < 8; ++i)
                hull.vertices.push_back({ox + (i & 1) * 16.0f, oy + ((i >> 1) & 1) * 16.0f, ((i >> 2) & 1) * 64.0f});
            hull.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            hull.collision_attribute = h % 2;
            physics.hulls.push_back(std::move(hull));
        }
    }
};

Block& block() {
    static Block b;
    return b;
}

void BM_BuildSource2Collision(benchmark::State& state) {
    Block& b = block();
    for (auto _ : state) {
        zemt::bake::IrModel model;
        zemt::bake::IrSymbols symbols;
        std::vector<zemt::Climb> climbs;
        zemt::bake::BakeStats report;
        const s2::Source2CollisionInput in{b.physics, std::nullopt, std::nullopt, "maps/bench/world_physics.vmdl",
                                           zemt::symbols::kNone, {}, true, b.surfaces, 0};
        auto counts = s2::build_source2_collision(in, model, symbols, climbs, report);
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(model);
    }
}

void BM_WeldAndPartition(benchmark::State& state) {
    Block& b = block();
    for (auto _ : state) {
        auto pieces = platform::pool::map<std::vector<zemt::bake::CollisionPiece>>(b.physics.meshes.size(), [&](std::size_t m) {
            const s2::PhysicsMesh& mesh = b.physics.meshes[m];
            std::vector<Vec3f> points = mesh.vertices;
            std::vector<SoupTriangle> tris(mesh.triangles.begin(), mesh.triangles.end());
            zemt::bake::weld_vertices(points, tris);
            return zemt::bake::partition_triangles(points, tris, {});
        });
        benchmark::DoNotOptimize(pieces);
    }
}

}  // namespace

BENCHMARK(BM_BuildSource2Collision)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WeldAndPartition)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
