// The Source scene's stages before the texture encoding (the map read,
// texture data, entities, brush entities, faces, lightmap tiles,
// displacements and colliders) on a generated map of 40,000 lit faces, 500
// power-3 displacements, 3,000 texture-data records naming materials without
// textures and 2,000 brush entities, against reading the same map and
// decoding every face's lightmap page in a plain loop, same run.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/testing.hpp"
#include "zemt-bake/source/face_lightmaps.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace src = zemt::bake::source;

namespace {

scenetest::SceneMapSpec generated() {
    scenetest::SceneMapSpec s;
    for (int i = 0; i < 3000; ++i) s.texdata.push_back({fmt::format("gen/mat{}", i)});
    for (int i = 0; i < 3000; ++i) {
        scenetest::TexInfoSpec t;
        t.texdata = i;
        t.lightmap = {{{1 / 16.0f, 0, 0, 0}, {0, 1 / 16.0f, 0, 0}}};
        s.texinfo.push_back(t);
    }
    s.models.resize(2001);
    // 28,000 world quads of 64 units, each lit with 5 x 5 luxels.
    for (int i = 0; i < 28000; ++i) {
        const float x = static_cast<float>(i % 200) * 64.0f, y = static_cast<float>(i / 200) * 64.0f;
        scenetest::FaceSpec f{{{x, y, 0}, {x + 64, y, 0}, {x + 64, y + 64, 0}, {x, y + 64, 0}}, i % 3000};
        f.light_offset = static_cast<std::int32_t>(s.lighting.size());
        f.lightmap_size = {4, 4};
        f.lightmap_mins = {static_cast<std::int32_t>(x / 16), static_cast<std::int32_t>(y / 16)};
        for (int k = 0; k < 25; ++k) scenetest::put_rgbe(s.lighting, 100, static_cast<std::uint8_t>(k * 9), 60, 0);
        if (i < 500) {
            f.dispinfo = static_cast<std::int16_t>(i);
            s.dispinfo.push_back({{x, y, 0}, i * 81, 3});
        }
        s.models[0].faces.push_back(f);
    }
    s.disp_verts.resize(500 * 81, {{0, 0, 1}, 4, 128});
    scenetest::add_box(s.models[0], {0, 0, -32}, {12800, 8960, 0});
    std::string ents = "{ \"classname\" \"worldspawn\" }\n";
    for (int k = 1; k <= 2000; ++k) {
        const float x = static_cast<float>(k % 100) * 128.0f, y = static_cast<float>(k / 100) * 128.0f;
        scenetest::add_box(s.models[k], {x, y, 0}, {x + 64, y + 64, 64}, k % 3000);  // 6 faces each: 12,000
        s.models[k].mins = {x, y, 0};
        s.models[k].maxs = {x + 64, y + 64, 64};
        ents += fmt::format("{{ \"classname\" \"{}\" \"model\" \"*{}\" }}\n", k % 2 ? "func_wall" : "func_brush", k);
    }
    s.entities = ents;
    return s;
}

struct Fixture {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs;
    scenetest::Bytes map;
    Fixture() {
        map = scenetest::scene_map(generated());
        sourcetest::write_file(tmp / "game/maps/gen.bsp", map);
        vfs.mounts.push_back(src::dir_mount(tmp / "game"));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SourceSceneStages(benchmark::State& state) {
    Fixture& f = fixture();
    zemt::bake::Options options = zemt::bake::options_default();
    options.map = "gen";
    for (auto _ : state) {
        zemt::bake::BakeStats report{"gen"};
        zemt::bake::NoProgress progress;
        auto w = src::build_source_scene_world(f.vfs, options, report, progress);
        if (!w || w->scene.models[0].faces.size() != 28006) state.SkipWithError("stages failed");
        benchmark::DoNotOptimize(w);
    }
}

void BM_SourceSceneFloor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto bytes = src::source_vfs_read(f.vfs, "maps/gen.bsp");
        auto map = src::read_vbsp(*bytes);
        if (!map) state.SkipWithError("read failed");
        std::size_t texels = 0;
        for (const auto& face : map->faces)
            if (auto page = src::face_lightmap_samples(map->lighting, face, 0, false)) texels += page->size();
        benchmark::DoNotOptimize(texels);
    }
}

}  // namespace

BENCHMARK(BM_SourceSceneStages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceSceneFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
