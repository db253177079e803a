// Apex props and door lights.
//
// props_load_and_place: load_prop_models and place_props for 100,000 static
// props over 2,000 models (1,000 vertices each in an Oodle-packed group),
// against props_models_alone in the same run: read_model_asset of the same
// models on the pool (target: at most 1.2x).
//
// doors_lit: light_doors_from_floor for 500 doors spread over a floor of 1 M
// lightmapped world triangles, against doors_world_meshes: build_world_meshes
// of those triangles (target: at most 0.25x).

#include <benchmark/benchmark.h>

#include <bit>

#include "platform/pool.hpp"
#include "zemt-bake/apex/doorlight.hpp"
#include "zemt-bake/apex/props.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace {

using namespace zemt::bake;
using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

constexpr std::uint32_t kModels = 2000;
constexpr std::uint32_t kProps = 100000;

std::string bench_model_name(std::uint32_t i) { return "mdl/bench/prop_" + std::to_string(i) + ".rmdl"; }

struct PropSet {
    fx::ModelPak pak;
    std::unique_ptr<ApexVfs> vfs;
    RbspHeader header;
};

PropSet& prop_set() {
    static PropSet* set = [] {
        auto* s = new PropSet;
        s->pak.form = fx::BodyForm::Kraken;
        for (std::uint32_t i = 0; i < kModels; ++i) {
            fx::ModelAssetSpec m;
            m.name = bench_model_name(i);
            m.guid = asset_guid(m.name);
            m.studio.materials = {i % 300, 1000 + i % 50};
            m.studio.body_parts = {{{{0, 0}, {1, 1}}}};
            m.studio.lods = {0.0f, 500.0f};
            m.studio.collision = fx::collision_model({0x1}, {fx::box_header({0, 0, 0}, {float(i % 7 + 1), 2, 3})});
            fx::MeshDataSpec a;
            for (std::uint32_t v = 0; v < 500; ++v) {
                fx::VertexSpec x;
                x.position = {float(v % 31), float(i), float(v / 31)};
                x.normal = v * 2654435761u;
                a.vertices.push_back(x);
            }
            for (std::uint16_t v = 0; v + 2 < 500; ++v) a.indices.insert(a.indices.end(), {v, std::uint16_t(v + 1), std::uint16_t(v + 2)});
            fx::GroupSpec g;
            g.bytes = fx::vertex_group({{a, a}, {a, a}}, 0x3);
            g.packed = true;
            m.groups = {g};
            s->pak.add(m);
        }
        s->vfs = s->pak.open(1ull << 30);
        // The static prop lump: every model named once, 100,000 props.
        fx::Bytes sprp(4 + 128 * kModels + 12, std::byte{0});
        fx::put_u32(sprp, 0, kModels);
        for (std::uint32_t i = 0; i < kModels; ++i) {
            const std::string n = bench_model_name(i);
            for (std::size_t c = 0; c < n.size(); ++c) sprp[4 + 128 * i + c] = std::byte(n[c]);
        }
        fx::put_u32(sprp, 4 + 128 * kModels, kProps);
        for (std::uint32_t p = 0; p < kProps; ++p) {
            fx::Bytes r(64, std::byte{0});
            fx::put_u32(r, 0, std::bit_cast<std::uint32_t>(float(p % 1000) * 50.0f));
            fx::put_u32(r, 4, std::bit_cast<std::uint32_t>(float(p / 1000) * 50.0f));
            fx::put_u32(r, 16, std::bit_cast<std::uint32_t>(float(p % 360)));
            fx::put_u32(r, 24, std::bit_cast<std::uint32_t>(1.0f));
            fx::put_u16(r, 28, std::uint16_t(p % kModels));
            r[30] = std::byte{1};
            sprp.insert(sprp.end(), r.begin(), r.end());
        }
        fx::Bytes game(20, std::byte{0});
        fx::put_u32(game, 0, 1);
        fx::put_u32(game, 4, 0x73707270);
        fx::put_u32(game, 12, 20);
        fx::put_u32(game, 16, std::uint32_t(sprp.size()));
        game.insert(game.end(), sprp.begin(), sprp.end());
        s->header.lumps[35] = std::move(game);
        return s;
    }();
    return *set;
}

void props_load_and_place(benchmark::State& state) {
    PropSet& s = prop_set();
    for (auto _ : state) {
        ApexMaterialSet set;
        std::vector<std::string> notes;
        auto loaded = load_prop_models(*s.vfs, s.header, {}, set, notes);
        if (!loaded) {
            state.SkipWithError(loaded.error().to_string().c_str());
            break;
        }
        PropCounters counters;
        PlacedProps placed = place_props(std::move(*loaded), {}, notes, counters, true);
        if (placed.props.size() != kProps) {
            state.SkipWithError("props missing");
            break;
        }
        benchmark::DoNotOptimize(placed.props.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kProps);
}

void props_models_alone(benchmark::State& state) {
    PropSet& s = prop_set();
    const Rpak& pak = s.vfs->rpaks[0];
    for (auto _ : state) {
        auto read = platform::pool::try_map<ApexModel>(
            pak.assets.size(), [&](std::size_t i) { return read_model_asset(*s.vfs, pak, pak.assets[i]); });
        if (!read) {
            state.SkipWithError(read.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(read->data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kProps);
}

struct DoorWorld {
    RbspHeader header;
    IrModel world;
    std::vector<IrModel> doors;
};

// A floor of 1 M lightmapped triangles (1,000 x 500 quads of 64 units) in
// 500 meshes of one row each, and 500 doors on a 25 x 20 lattice over it.
DoorWorld& door_world() {
    static DoorWorld* d = [] {
        auto* w = new DoorWorld;
        fx::WorldSpec s;
        s.texdata = {{"world/dev/grey", 0}};
        s.normals.push_back({0, 0, 1});
        constexpr std::uint32_t columns = 1000, rows = 500;
        // Each mesh is one row of quads over its own 2 x 1001 corners.
        for (std::uint32_t r = 0; r < rows; ++r) {
            s.sorts.push_back({0, 0, std::uint32_t(s.vertices[1].size())});
            for (std::uint32_t k = 0; k < 2; ++k)
                for (std::uint32_t c = 0; c <= columns; ++c) {
                    fx::WorldVertex v;
                    v.position = std::uint32_t(s.positions.size());
                    s.positions.push_back({float(c) * 64.0f, float(r + k) * 64.0f, 0.0f});
                    v.lightmap_uv = {float(c) / float(columns), float(r + k) / float(rows)};
                    s.vertices[1].push_back(v);
                }
            const std::uint32_t first = std::uint32_t(s.indices.size());
            for (std::uint16_t c = 0; c < columns; ++c) {
                const std::uint16_t a = c, b = std::uint16_t(c + 1), e = std::uint16_t(c + columns + 1),
                                    f = std::uint16_t(c + columns + 2);
                s.indices.insert(s.indices.end(), {a, b, e, b, f, e});
            }
            s.meshes.push_back({first, std::uint16_t(2 * columns), std::uint16_t(r), 1u << 9});
        }
        s.models.push_back({{0, 0, 0}, {64000, 32000, 0}, 0, rows});
        w->header = s.header();
        ApexMaterialSet set;
        set.sky = {0};
        set.blended = {false};
        w->world = build_world_meshes(w->header, set, {}, 0, true).value().model;
        for (int i = 0; i < 500; ++i) {
            IrModel door;
            IrFace f;
            const float x = 1280.0f + 2560.0f * float(i % 25), y = 800.0f + 1600.0f * float(i / 25);
            for (int v = 0; v < 8; ++v) {
                IrVertex p;
                p.position = {x + 40.0f * float(v & 1), y + 8.0f * float((v >> 1) & 1), 100.0f * float(v >> 2)};
                f.vertices.push_back(p);
            }
            f.indices = {0, 1, 2, 1, 3, 2};
            door.faces.push_back(f);
            w->doors.push_back(door);
        }
        return w;
    }();
    return *d;
}

void doors_lit(benchmark::State& state) {
    DoorWorld& d = door_world();
    for (auto _ : state) {
        std::vector<IrModel> doors = d.doors;
        if (light_doors_from_floor(d.world, doors) != doors.size()) {
            state.SkipWithError("a door found no floor");
            break;
        }
        benchmark::DoNotOptimize(doors.data());
    }
}

void doors_world_meshes(benchmark::State& state) {
    DoorWorld& d = door_world();
    ApexMaterialSet set;
    set.sky = {0};
    set.blended = {false};
    for (auto _ : state) {
        auto w = build_world_meshes(d.header, set, {}, 0, true);
        benchmark::DoNotOptimize(w->model.faces.data());
    }
}

}  // namespace

BENCHMARK(props_load_and_place)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(props_models_alone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(doors_lit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(doors_world_meshes)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
