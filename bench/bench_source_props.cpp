// Source static props: place_source_static_props of 5,000 props over 200
// models of 2,000 vertices in a loose game folder (each model loaded once,
// lit from a map's leaf ambient samples), beside a floor that reads the same
// 200 models with read_source_mdl and turns and moves every placed vertex in
// a plain loop.

#include <benchmark/benchmark.h>

#include <cmath>

#include "zemt-bake/source/prop_placers.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"

namespace {

namespace src = zemt::bake::source;
using zemt::bake::Vec3f;

constexpr int kModels = 200;
constexpr int kProps = 5000;
constexpr std::uint16_t kVertices = 2000;

struct PropWorld {
    PropWorld() {
        for (int m = 0; m < kModels; ++m) {
            const float s = 8.0f + static_cast<float>(m % 17);
            models.push_back(proptest::spread_model(kVertices, {-s, -s, 0}, {s, s, 2 * s}, {0, 0, 1}));
            names.push_back("models/props/p" + std::to_string(m) + ".mdl");
            game.model("props/p" + std::to_string(m), models.back());
        }
        std::vector<proptest::StaticPropSpec> props;
        for (int i = 0; i < kProps; ++i) {
            proptest::StaticPropSpec p;
            p.origin = {static_cast<float>(i % 71) * 64, static_cast<float>(i / 71) * 64, -950};
            p.angles = {0, static_cast<float>(i % 360), 0};
            p.model = static_cast<std::uint16_t>(i % kModels);
            props.push_back(p);
        }
        map = proptest::slab_map(-1000, -900);
        map.game_lumps.push_back(proptest::sprp_lump(names, {}, props));
        lump = **src::read_vbsp_static_props(map);
    }
    proptest::PropGame game;
    std::vector<mdltest::ModelFixture> models;
    std::vector<std::string> names;
    src::Vbsp map;
    src::StaticProps lump;
};

const PropWorld& world() {
    static const PropWorld w;
    return w;
}

void BM_PlaceStaticProps(benchmark::State& state) {
    const PropWorld& w = world();
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        src::SourceTextures textures{.vfs = &w.game.vfs, .max_size = 64};
        src::SourceMaterials mats;
        zemt::bake::BakeStats report{"bench"};
        zemt::bake::IrSymbols symbols;
        zemt::bake::IrModel group;
        zemt::bake::NoProgress progress;
        src::place_source_static_props(w.map, w.game.vfs, mats, textures, group, nullptr, {}, {}, report, progress,
                                       symbols);
        if (report.props != kProps) state.SkipWithError("props not placed");
        vertices = 0;
        for (const auto& f : group.faces) vertices += f.vertices.size();
        benchmark::DoNotOptimize(group);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}

// The floor: the 200 models read from the same bytes once each, then every
// prop's vertices turned by its rotation and moved by its origin.
void BM_PlaceStaticPropsFloor(benchmark::State& state) {
    const PropWorld& w = world();
    for (auto _ : state) {
        std::vector<src::SourceModel> read;
        read.reserve(kModels);
        for (const auto& f : w.models) {
            auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
            if (!m) state.SkipWithError("model does not read");
            read.push_back(std::move(*m));
        }
        std::vector<std::vector<zemt::bake::IrVertex>> placed;
        placed.reserve(kProps);
        for (const src::StaticProp& p : w.lump.props) {
            const src::PropRotation r = src::prop_rotation(p.angles);
            const src::SourceMesh& mesh = read[p.model].meshes[0];
            std::vector<zemt::bake::IrVertex> out(mesh.positions.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                const Vec3f q = src::rotate_point(r, mesh.positions[i]);
                out[i].position = {q[0] + p.origin[0], q[1] + p.origin[1], q[2] + p.origin[2]};
                out[i].normal = src::rotate_point(r, mesh.normals[i]);
                out[i].uv = mesh.uvs[i];
            }
            placed.push_back(std::move(out));
        }
        benchmark::DoNotOptimize(placed);
    }
}

}  // namespace

BENCHMARK(BM_PlaceStaticProps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaceStaticPropsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
