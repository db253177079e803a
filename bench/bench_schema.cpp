// Verification and the entities codec on a large section: 50,000 entities of
// eight keys each (about 8 MiB), as a big map's entity lump gives.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zemt/codecs/entities.hpp"
#include "zemt/schema/tables.hpp"
#include "zemt/schema/verify.hpp"

namespace {

std::vector<zemt::Entity> many_entities() {
    std::vector<zemt::Entity> out(50000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].classname = i % 3 ? "info_player_deathmatch" : "light";
        for (int k = 0; k < 8; ++k) {
            out[i].keys.push_back({"key" + std::to_string(k), "value " + std::to_string(i * 8 + k)});
        }
    }
    return out;
}

void BM_VerifyEntities(benchmark::State& state) {
    const auto bytes = zemt::codecs::encode_entities_section(many_entities());
    for (auto _ : state) {
        auto r = zemt::schema::verify_buffer(bytes, zemt::schema::kEntities);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_VerifyEntities)->Unit(benchmark::kMillisecond);

void BM_DecodeEntities(benchmark::State& state) {
    const auto bytes = zemt::codecs::encode_entities_section(many_entities());
    for (auto _ : state) {
        auto r = zemt::codecs::decode_entities_section(bytes);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeEntities)->Unit(benchmark::kMillisecond);

void BM_EncodeEntities(benchmark::State& state) {
    const auto list = many_entities();
    std::size_t size = 0;
    for (auto _ : state) {
        auto b = zemt::codecs::encode_entities_section(list);
        size = b.size();
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeEntities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
