// Collision tracing: world build time, and rays and boxes per second on one
// thread and on all threads for the three patterns the bake uses (hemisphere
// rays from grid cells, long sun rays, short box sweeps at spawns), on a
// generated world of terrain meshes (294,912 triangles), brushes and placed
// models. With Embree 3 installed, the same rays are traced against the same
// triangles with rtcIntersect1 for comparison. The Plain benchmarks trace the
// same worlds with every tree removed (the grid walk and the meshes' cell
// walks), the reference the fast paths answer as.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-trace/tests/fixtures.hpp"
#include "zemt-trace/tests/terrain.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

#ifdef ZEMT_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

using namespace zemt;
using namespace zemt::trace;

constexpr int patches = 48;          // patches per side
constexpr int patch_cells = 8;       // quads per patch side: 128 triangles
constexpr float patch_size = 256.0f;

constexpr testing::TerrainWaves terrain_height{120.0f, 0.0021f, 0.0017f, 40.0f, 0.013f, 0.011f};

Mesh terrain_patch(int pi, int pj) { return testing::terrain_patch(terrain_height, pi, pj, patch_size, patch_cells); }

struct Level {
    std::vector<Collider> colliders;
    std::vector<CollisionModel> models;
};

// Terrain meshes only: the triangles that are compared with Embree.
Level terrain_level() {
    Level l;
    l.colliders = testing::terrain_colliders(terrain_height, patches, patch_size, patch_cells);
    return l;
}

// Terrain plus pillars, walls and placed rocks.
Level mixed_level() {
    Level l = terrain_level();
    std::mt19937 rng(7);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const float extent = patches * patch_size;
    for (int k = 0; k < 3000; ++k) {
        const float x = uni(0, extent), z = uni(0, extent), y = terrain_height(x, z);
        const float w = uni(16, 96), d = uni(16, 96), h = uni(64, 384);
        l.colliders.push_back(testing::box_brush({x, y - 32, z}, {x + w, y + h, z + d}));
    }
    CollisionModel rock;
    rock.mesh = terrain_patch(0, 0);  // 128 triangles
    for (Vec3& v : rock.mesh.vertices) v = {v.x * 0.25f - 32, (v.y - terrain_height(v.x, v.z)) + 24 * std::sin(v.x), v.z * 0.25f - 32};
    l.models.push_back(rock);
    for (int k = 0; k < 400; ++k) {
        const float x = uni(0, extent), z = uni(0, extent), y = terrain_height(x, z);
        Instance in;
        in.pos = {x, y, z};
        const float a = uni(0, 3.14159f);
        in.rot = {0, std::sin(a), 0, std::cos(a)};
        in.scale3 = splat(uni(0.5f, 2.0f));
        Collider c;
        c.shape = in;
        c.lo = in.pos - splat(80);
        c.hi = in.pos + splat(80);
        c.kind = ColliderKind::Prop;
        l.colliders.push_back(c);
    }
    return l;
}

struct Ray {
    Vec3 origin, dir;
    float length;
};

// Rays from the cells of a grid over the terrain into the upper hemisphere
// (cosine-weighted), and long rays towards the sun from the same cells.
std::vector<Ray> hemisphere_rays(std::size_t n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Ray> rays;
    const float extent = patches * patch_size;
    const int side = 128;
    for (std::size_t k = 0; k < n; ++k) {
        // 64 rays from each cell in turn, the cells in scan order.
        const int cell = static_cast<int>((k / 64) * 37 % (side * side));
        const float x = (cell % side + 0.5f) * extent / side, z = (cell / side + 0.5f) * extent / side;
        const float r1 = u(rng), r2 = u(rng);
        const float r = std::sqrt(r1), phi = 6.2831853f * r2;
        const Vec3 dir{r * std::cos(phi), std::sqrt(std::max(0.0f, 1 - r1)), r * std::sin(phi)};
        rays.push_back({{x, terrain_height(x, z) + 8, z}, dir, 2048});
    }
    return rays;
}

std::vector<Ray> sun_rays(std::size_t n) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Ray> rays;
    const float extent = patches * patch_size;
    Vec3 sun{0.45f, 0.35f, 0.2f};
    normalize(sun);
    // From the points of a jittered raster, in scan order.
    const std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    for (std::size_t k = 0; k < n; ++k) {
        const float x = (static_cast<float>(k % side) + u(rng)) * extent / static_cast<float>(side);
        const float z = (static_cast<float>(k / side % side) + u(rng)) * extent / static_cast<float>(side);
        rays.push_back({{x, terrain_height(x, z) + 2, z}, sun, 16384});
    }
    return rays;
}

struct BoxMove {
    Vec3 start, end;
};

std::vector<BoxMove> spawn_moves(std::size_t n) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<BoxMove> moves;
    const float extent = patches * patch_size;
    for (std::size_t k = 0; k < n; ++k) {
        const float x = u(rng) * extent, z = u(rng) * extent;
        const Vec3 s{x, terrain_height(x, z) + 48, z};
        const Vec3 e = s + Vec3{(u(rng) - 0.5f) * 64, -96, (u(rng) - 0.5f) * 64};
        moves.push_back({s, e});
    }
    return moves;
}

const Level& terrain() {
    static const Level l = terrain_level();
    return l;
}
const Level& mixed() {
    static const Level l = mixed_level();
    return l;
}
const SimWorld& terrain_world() {
    static const SimWorld w = build_sim_world(terrain().colliders, terrain().models, {}, {});
    return w;
}
const SimWorld& mixed_world() {
    static const SimWorld w = build_sim_world(mixed().colliders, mixed().models, {}, {});
    return w;
}
// The same worlds with no trees: the plain grid walk and candidate walks,
// the reference every fast path answers as.
const SimWorld& plain_terrain_world() {
    static const SimWorld w = testing::plain_world(terrain_world());
    return w;
}
const SimWorld& plain_mixed_world() {
    static const SimWorld w = testing::plain_world(mixed_world());
    return w;
}
const std::vector<Ray>& hemi() {
    static const std::vector<Ray> r = hemisphere_rays(1 << 16);
    return r;
}
const std::vector<Ray>& sun() {
    static const std::vector<Ray> r = sun_rays(1 << 16);
    return r;
}
const std::vector<BoxMove>& spawns() {
    static const std::vector<BoxMove> m = spawn_moves(1 << 14);
    return m;
}

void BM_BuildWorld(benchmark::State& state) {
    const unsigned threads = static_cast<unsigned>(state.range(0));
    const Level& l = mixed();
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            SimWorld w = build_sim_world(l.colliders, l.models, {}, {});
            benchmark::DoNotOptimize(w.shared.get());
        }
    });
    state.counters["colliders"] = static_cast<double>(l.colliders.size());
}

// Runs fn over n items on the pool sized to `threads`, in batches.
template <typename F>
std::size_t run_batches(unsigned threads, std::size_t n, F&& fn) {
    std::size_t hits = 0;
    if (threads == 1) {
        for (std::size_t i = 0; i < n; ++i) hits += fn(i);
        return hits;
    }
    const std::size_t batch = 256;
    const std::size_t batches = (n + batch - 1) / batch;
    auto counts = platform::pool::map<std::size_t>(batches, [&](std::size_t b) {
        std::size_t h = 0;
        for (std::size_t i = b * batch; i < std::min(n, (b + 1) * batch); ++i) h += fn(i);
        return h;
    });
    for (std::size_t c : counts) hits += c;
    return hits;
}

void rays_bench(benchmark::State& state, const SimWorld& w, const std::vector<Ray>& rays, Walk walk = Walk::Auto) {
    const unsigned threads = state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
    std::size_t hits = 0;
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            hits = run_batches(threads, rays.size(), [&](std::size_t i) {
                return static_cast<std::size_t>(trace_ray(w, rays[i].origin, rays[i].dir, rays[i].length, walk).has_value());
            });
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rays.size()));
    state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(rays.size());
    state.counters["threads"] = threads;
}

void BM_HemisphereRays(benchmark::State& state) { rays_bench(state, mixed_world(), hemi()); }
void BM_SunRays(benchmark::State& state) { rays_bench(state, mixed_world(), sun()); }
void BM_TerrainHemisphereRays(benchmark::State& state) { rays_bench(state, terrain_world(), hemi()); }
void BM_TerrainSunRays(benchmark::State& state) { rays_bench(state, terrain_world(), sun()); }
void BM_TerrainHemisphereRaysGrids(benchmark::State& state) { rays_bench(state, terrain_world(), hemi(), Walk::Grids); }
void BM_TerrainSunRaysGrids(benchmark::State& state) { rays_bench(state, terrain_world(), sun(), Walk::Grids); }
void BM_PlainHemisphereRays(benchmark::State& state) { rays_bench(state, plain_mixed_world(), hemi()); }
void BM_PlainSunRays(benchmark::State& state) { rays_bench(state, plain_mixed_world(), sun()); }
void BM_PlainTerrainHemisphereRays(benchmark::State& state) { rays_bench(state, plain_terrain_world(), hemi()); }
void BM_PlainTerrainSunRays(benchmark::State& state) { rays_bench(state, plain_terrain_world(), sun()); }

void spawn_boxes(benchmark::State& state, const SimWorld& w) {
    const unsigned threads = state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
    const auto& moves = spawns();
    std::size_t hits = 0;
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            hits = run_batches(threads, moves.size(), [&](std::size_t i) {
                const TraceHit h = trace_box(w, {16, 28, 16}, moves[i].start, moves[i].end, 0.03125f);
                return static_cast<std::size_t>(h.fraction < 1.0f);
            });
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * moves.size()));
    state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(moves.size());
    state.counters["threads"] = threads;
}

void BM_SpawnBoxes(benchmark::State& state) { spawn_boxes(state, mixed_world()); }
// The boxes through the mesh grids cell by cell, as before the mesh trees.
void BM_PlainSpawnBoxes(benchmark::State& state) { spawn_boxes(state, plain_mixed_world()); }

BENCHMARK(BM_BuildWorld)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HemisphereRays)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_SunRays)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_SpawnBoxes)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_PlainSpawnBoxes)->Arg(1)->UseRealTime();
BENCHMARK(BM_PlainHemisphereRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_PlainSunRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_PlainTerrainHemisphereRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_PlainTerrainSunRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_TerrainHemisphereRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_TerrainSunRays)->Arg(1)->UseRealTime();
BENCHMARK(BM_TerrainHemisphereRaysGrids)->Arg(1)->UseRealTime();
BENCHMARK(BM_TerrainSunRaysGrids)->Arg(1)->UseRealTime();

#ifdef ZEMT_BENCH_EMBREE
struct Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    Embree() {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        for (const Collider& c : terrain().colliders) {
            const Mesh& m = std::get<Mesh>(c.shape);
            RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                  3 * sizeof(float), m.vertices.size()));
            for (std::size_t i = 0; i < m.vertices.size(); ++i) {
                v[3 * i] = m.vertices[i].x;
                v[3 * i + 1] = m.vertices[i].y;
                v[3 * i + 2] = m.vertices[i].z;
            }
            auto* ix = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                      3 * sizeof(unsigned), m.indices.size() / 3));
            for (std::size_t i = 0; i < m.indices.size(); ++i) ix[i] = m.indices[i];
            rtcCommitGeometry(g);
            rtcAttachGeometry(scene, g);
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(scene);
    }
    ~Embree() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

const Embree& embree() {
    static const Embree e;
    return e;
}

void embree_bench(benchmark::State& state, const std::vector<Ray>& rays) {
    const Embree& e = embree();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        for (const Ray& r : rays) {
            RTCRayHit rh{};
            rh.ray.org_x = r.origin.x;
            rh.ray.org_y = r.origin.y;
            rh.ray.org_z = r.origin.z;
            rh.ray.dir_x = r.dir.x;
            rh.ray.dir_y = r.dir.y;
            rh.ray.dir_z = r.dir.z;
            rh.ray.tnear = 0;
            rh.ray.tfar = r.length;
            rh.ray.mask = ~0u;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(e.scene, &ctx, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rays.size()));
    state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(rays.size());
}

void BM_EmbreeTerrainHemisphereRays(benchmark::State& state) { embree_bench(state, hemi()); }
void BM_EmbreeTerrainSunRays(benchmark::State& state) { embree_bench(state, sun()); }
void BM_EmbreeBuild(benchmark::State& state) {
    for (auto _ : state) {
        Embree e;
        benchmark::DoNotOptimize(e.scene);
    }
}
BENCHMARK(BM_EmbreeTerrainHemisphereRays)->UseRealTime();
BENCHMARK(BM_EmbreeTerrainSunRays)->UseRealTime();
BENCHMARK(BM_EmbreeBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
