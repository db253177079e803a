// The simulation section codec on a large level: 100,000 colliders of every
// shape. Decoding converts the colliders on the pool; compare one thread with
// every processor (threads:0).

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/pool.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/schema/tables.hpp"
#include "zemt/schema/verify.hpp"

namespace {

zemt::Sim many_colliders() {
    zemt::Sim s;
    s.colliders.resize(100'000);
    for (std::size_t i = 0; i < s.colliders.size(); ++i) {
        zemt::Collider& c = s.colliders[i];
        const float f = static_cast<float>(i);
        switch (i % 4) {
            case 0: {
                zemt::Planes p;
                for (int k = 0; k < 6; ++k) p.planes.push_back(zemt::Plane{{1, 0, 0}, f + static_cast<float>(k)});
                c.shape = p;
                break;
            }
            case 1: c.shape = zemt::Hull{{{f, 0, 0}, {0, f, 0}, {0, 0, f}, {0, 0, 0}}, {0, 1, 2, 0, 2, 3}, {3, 3}}; break;
            case 2: c.shape = zemt::Mesh{{{0, 0, f}, {1, 0, f}, {0, 1, f}}, {0, 1, 2}}; break;
            default: c.shape = zemt::Instance{0, {f, f, f}, {}, {1, 1, 1}}; break;
        }
        c.lo = {-f, 0, 0};
        c.hi = {f, 1, 1};
        c.flags = static_cast<std::uint32_t>(i);
        if (i % 3 == 0) c.source = 0;
    }
    return s;
}

void BM_DecodeSim(benchmark::State& state) {
    const auto bytes = zemt::codecs::encode_sim_section(many_colliders());
    platform::pool::with_threads(static_cast<unsigned>(state.range(0)), [&] {
        for (auto _ : state) {
            auto r = zemt::codecs::decode_sim_section(bytes);
            benchmark::DoNotOptimize(r);
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeSim)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The single-threaded verification pass alone, the part of decoding that the
// pool does not share.
void BM_VerifySim(benchmark::State& state) {
    const auto bytes = zemt::codecs::encode_sim_section(many_colliders());
    for (auto _ : state) {
        auto r = zemt::schema::verify_buffer(bytes, zemt::schema::kSim);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_VerifySim)->Unit(benchmark::kMillisecond);

void BM_EncodeSim(benchmark::State& state) {
    const zemt::Sim sim = many_colliders();
    std::size_t size = 0;
    for (auto _ : state) {
        auto b = zemt::codecs::encode_sim_section(sim);
        size = b.size();
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeSim)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
