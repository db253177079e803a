// The scene's texture encoding (uses, merging, the encoder thread polled
// every 50 ms, results in order, counters) over generated textures, against
// fit_texture_to_budget mapped straight over the pool in the same run: the
// cost of the stage's own machinery. 512 textures of 512 x 512 by default
// (--textures_count=N to change), items = texels.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/image/bcenc.hpp"

namespace {

namespace zb = zemt::bake;

std::size_t g_count = 512;
constexpr std::uint32_t kSide = 512;

// Smooth colour fields with a little noise, one per texture, so the BC7
// search does real work.
const std::vector<zb::IrTexture>& textures() {
    static const std::vector<zb::IrTexture> list = [] {
        std::vector<zb::IrTexture> out(g_count);
        std::uint32_t seed = 12345;
        for (std::size_t t = 0; t < g_count; ++t) {
            zb::RgbaImage& img = out[t].pixels;
            img.width = img.height = kSide;
            img.pixels.resize(std::size_t{kSide} * kSide * 4);
            for (std::uint32_t y = 0; y < kSide; ++y)
                for (std::uint32_t x = 0; x < kSide; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    std::uint8_t* p = &img.pixels[(std::size_t{y} * kSide + x) * 4];
                    p[0] = static_cast<std::uint8_t>((x + t * 7) & 255);
                    p[1] = static_cast<std::uint8_t>((y * 2 + t) & 255);
                    p[2] = static_cast<std::uint8_t>(((x ^ y) + (seed >> 28)) & 255);
                    p[3] = 255;
                }
        }
        return out;
    }();
    return list;
}

// One material per texture, colour textures only: every texture is albedo.
std::vector<zemt::Material> materials() {
    std::vector<zemt::Material> out(g_count);
    for (std::size_t i = 0; i < g_count; ++i) out[i].texture = static_cast<std::uint32_t>(i);
    return out;
}

void set_items(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_count) * kSide *
                            kSide);
}

void BM_EncodeTextures(benchmark::State& state) {
    const auto& src = textures();
    const auto mats = materials();
    const zb::Options options;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<zb::PendingTexture> slots = zb::pending_textures(src);
        std::vector<std::uint8_t> flags(mats.size(), 0);
        zb::BakeStats stats;
        zb::NoProgress progress;
        state.ResumeTiming();
        auto r = zb::encode_textures(std::move(slots), mats, std::move(flags), options, stats, progress,
                                     zb::no_texture_reload);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        r = {};
        state.ResumeTiming();
    }
    set_items(state);
}

// The reference: the same per-texture work straight over the pool.
void BM_FitMappedOverPool(benchmark::State& state) {
    const auto& src = textures();
    const zb::Options options;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<zb::IrTexture> copy = src;
        state.ResumeTiming();
        auto r = platform::pool::map<platform::Result<zb::EncodedTexture>>(copy.size(), [&](std::size_t i) {
            return zb::fit_texture_to_budget(std::move(copy[i]), zb::TextureUse::Albedo, false, false, false, options);
        });
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        r = {};
        state.ResumeTiming();
    }
    set_items(state);
}

BENCHMARK(BM_FitMappedOverPool)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EncodeTextures)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--textures_count=", 0) == 0)
            g_count = std::strtoul(a.c_str() + 17, nullptr, 10);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
