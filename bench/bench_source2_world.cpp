// Source 2 worlds and entity lumps against the KV3 parse beneath them, in
// the same run: load_source2_world of a world of 64 nodes holding 50,000
// scene objects, and read_source2_entity_lumps of 8 lumps of 20,000
// entities, all zstd KV3 in a loose folder, against parse_kv3 of the same
// DATA blocks (already in memory). The difference is the file reads, the
// container and the readers' own walk over the trees.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <unistd.h>

#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/world.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace s2 = zemt::bake::source2;

constexpr int kNodes = 64, kObjects = 50000, kLumps = 8, kEntities = 20000;

s2::Kv3Tree bench_obj(std::vector<std::pair<std::string, s2::Kv3Tree>> members) {
    s2::Kv3TreeObject o;
    for (auto& [k, v] : members) o.push_back({k, std::move(v)});
    return s2::Kv3Tree(std::move(o));
}

struct Fixture {
    fs::path root;
    s2::Source2Vfs vfs;
    std::vector<std::vector<std::byte>> world_blocks, lump_blocks;  // DATA blocks as stored
    std::vector<std::string> lumps;
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("zemt-bench-s2world-{}", ::getpid());
        fs::remove_all(root);
        std::mt19937 rng(89);
        const auto num = [&] { return static_cast<double>(rng() % 100000) / 16.0; };
        const s2::test::Kv3WriteOptions zstd{.compression = 2};
        const auto put = [&](const std::string& name, const s2::Kv3Tree& tree, std::vector<std::vector<std::byte>>& blocks) {
            blocks.push_back(s2::test::write_kv3(tree, zstd));
            sourcetest::write_file(root / name, s2::test::write_resource({{"DATA", blocks.back()}}));
        };
        s2::Kv3TreeArray nodes;
        for (int n = 0; n < kNodes; ++n) {
            s2::Kv3TreeArray objects;
            for (int i = n; i < kObjects; i += kNodes) {
                objects.push_back(bench_obj({
                    {"m_renderableModel", std::string(fmt::format("models/props/set{}/prop_{:05}.vmdl", i % 40, i))},
                    {"m_vTransform", s2::Kv3TreeArray{1.0, 0.0, 0.0, num(), 0.0, 1.0, 0.0, num(), 0.0, 0.0, 1.0, num()}},
                    {"m_vTintColor", s2::Kv3TreeArray{255.0, 255.0, static_cast<double>(rng() % 256)}},
                    {"m_nObjectTypeFlags", std::int64_t{i % 7 == 0 ? 8192 : 1}},
                    {"m_nLayer", std::int64_t{0}},
                }));
            }
            const std::string prefix = fmt::format("maps/bench/world_nodes/node{:03}", n);
            put(prefix + ".vwnod_c", bench_obj({{"m_sceneObjects", std::move(objects)}, {"m_aggregateSceneObjects", s2::Kv3TreeArray{}}}),
                world_blocks);
            nodes.push_back(bench_obj({{"m_worldNodePrefix", prefix}}));
        }
        put("maps/bench/world.vwrld_c",
            bench_obj({{"m_worldLightingInfo", bench_obj({{"m_vLightmapUvScale", s2::Kv3TreeArray{1.0, 1.0}}})},
                       {"m_worldNodes", std::move(nodes)}}),
            world_blocks);
        for (int l = 0; l < kLumps; ++l) {
            s2::Kv3TreeArray entities;
            for (int i = 0; i < kEntities; ++i)
                entities.push_back(bench_obj({{"keyValues3Data", bench_obj({{"values", bench_obj({
                    {"classname", std::string(i % 3 == 0 ? "prop_static" : "info_target")},
                    {"targetname", std::string(fmt::format("ent_{}_{}", l, i))},
                    {"origin", s2::Kv3TreeArray{num(), num(), num()}},
                    {"angles", s2::Kv3TreeArray{0.0, num(), 0.0}},
                    {"model", std::string(fmt::format("models/props/prop_{:05}.vmdl", i))},
                    {"skin", std::int64_t{i % 4}},
                    {"scales", s2::Kv3TreeArray{1.0, 1.0, 1.0}},
                    {"spawnflags", std::uint64_t{256}},
                    {"rendercolor", s2::Kv3TreeArray{255.0, 255.0, 255.0}},
                    {"startdisabled", false},
                })}})}}));
            lumps.push_back(fmt::format("maps/bench/entities/lump_{}.vents", l));
            put(lumps.back() + "_c", bench_obj({{"m_entityKeyValues", std::move(entities)}, {"m_childLumps", s2::Kv3TreeArray{}}}),
                lump_blocks);
        }
        vfs.mounts.push_back(s2::source2_dir_mount(root));
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadSource2World(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto w = s2::load_source2_world(f.vfs, "bench");
        if (!w) state.SkipWithError(w.error().to_string().c_str());
        benchmark::DoNotOptimize(w);
    }
}

void BM_ParseWorldBlocks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (const auto& block : f.world_blocks) {
            auto tree = s2::parse_kv3(block);
            benchmark::DoNotOptimize(tree);
        }
}

void BM_ReadEntityLumps(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<zemt::bake::IrEntity> entities;
        for (const std::string& lump : f.lumps)
            if (auto r = s2::read_source2_entity_lumps(f.vfs, lump, entities); !r)
                state.SkipWithError(r.error().to_string().c_str());
        if (entities.size() != static_cast<std::size_t>(kLumps * kEntities)) state.SkipWithError("entities lost");
        benchmark::DoNotOptimize(entities);
    }
}

void BM_ParseEntityLumpBlocks(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        for (const auto& block : f.lump_blocks) {
            auto tree = s2::parse_kv3(block);
            benchmark::DoNotOptimize(tree);
        }
}

}  // namespace

BENCHMARK(BM_LoadSource2World)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWorldBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntityLumps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEntityLumpBlocks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
