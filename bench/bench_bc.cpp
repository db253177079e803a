// Decode throughput of block-compressed mips to RGBA8 (items = texels).
// Arguments: format (0 BC1, 6 BC7), threads (0 = the whole pool), and for BC7
// the blocks: 0 random (every mode, mixed block by block: the worst case for
// branch prediction), 1 random mode-6 blocks (one mode throughout).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt/bc/image.hpp"

namespace {

using zemt::bc::BcFormat;

std::vector<std::uint8_t> pseudo_blocks(BcFormat f, std::uint32_t w, std::uint32_t h, bool one_mode) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w / 4) * (h / 4) * zemt::bc::bc_block_bytes(f));
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    if (one_mode)
        for (std::size_t i = 0; i < data.size(); i += 16) data[i] = static_cast<std::uint8_t>(0x40 | (data[i] & 0x80));
    return data;
}

void BM_DecodeMip(benchmark::State& state) {
    const auto f = static_cast<BcFormat>(state.range(0));
    const unsigned threads = static_cast<unsigned>(state.range(1));
    const std::uint32_t w = 2048, h = 2048;
    const bool one_mode = state.range(2) != 0;
    const auto data = pseudo_blocks(f, w, h, one_mode);
    platform::pool::with_threads(threads == 0 ? platform::pool::processor_count() : threads, [&] {
        for (auto _ : state) {
            auto r = zemt::bc::decode_bc_mip_rgba8(f, w, h, data);
            benchmark::DoNotOptimize(r);
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
    state.SetLabel(fmt::format("{}{} {} thread(s)", f == BcFormat::Bc1 ? "BC1" : "BC7", one_mode ? " mode 6" : "",
                               threads == 0 ? platform::pool::processor_count() : threads));
}

BENCHMARK(BM_DecodeMip)
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({6, 1, 0})
    ->Args({6, 0, 0})
    ->Args({6, 1, 1})
    ->Args({6, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
