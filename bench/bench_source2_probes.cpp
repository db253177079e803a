// The light grid of Source 2 probe volumes: build_probe_light_grid of a map
// of 64 volumes whose lattice takes about 2,000,000 cells, beside the same number
// of sample_probe_volumes calls at points inside one volume, in the same run.

#include <benchmark/benchmark.h>

#include <random>

#include "zemt-bake/source2/probes.hpp"

namespace {

namespace s2 = zemt::bake::source2;

struct Probes {
    s2::ProbeVolumes pv;
    Probes() {
        std::mt19937 rng(91);
        // The volumes share one 32 x 32 x 29 block of the texture.
        pv.width = 32;
        pv.height = 32;
        pv.depth_per_face = 29;
        for (int s = 0; s < 6 * 29; ++s) {
            s2::ProbeRgbSlice slice{32, 32, std::vector<float>(32 * 32 * 3)};
            for (float& t : slice.texels) t = static_cast<float>(rng() % 1000) / 1000.0f;
            pv.slices.push_back(std::move(slice));
        }
        // 8 x 8 volumes of 32 x 32 x 29 probes of 8 units over 2048 x 2048 x 232:
        // 257 x 257 x 30 = 1,981,470 lattice points at the voxel size.
        for (int v = 0; v < 64; ++v) {
            zemt::bake::LightProbeVolume vol;
            vol.counts = {32, 32, 29};
            vol.min = {static_cast<float>((v % 8) * 256), static_cast<float>((v / 8) * 256), 0.0f};
            vol.voxel_size = 8.0f;
            vol.volume = 256.0f * 256.0f * 232.0f;
            pv.volumes.push_back(vol);
        }
        pv.default_cube = s2::probe_default_cube(pv);
    }
};

Probes& probes() {
    static Probes p;
    return p;
}

void BM_BuildProbeLightGrid(benchmark::State& state) {
    Probes& p = probes();
    std::size_t cells = 0;
    for (auto _ : state) {
        auto grid = s2::build_probe_light_grid(p.pv);
        if (!grid) state.SkipWithError("no grid");
        else cells = grid->faces[0].size();
        benchmark::DoNotOptimize(grid);
    }
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_SampleProbeVolumes(benchmark::State& state) {
    Probes& p = probes();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 2000000; ++i) {
            const zemt::bake::Vec3f point{static_cast<float>(i % 2048), static_cast<float>((i / 2048) % 2048), 20.0f};
            sum += s2::sample_probe_volumes(p.pv, point).cube[0][0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_BuildProbeLightGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleProbeVolumes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
