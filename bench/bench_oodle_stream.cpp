// Whole-stream decode throughput, one thread: Kraken `decompress_stream` on
// 64 MiB of text-like and of skewed data (streams entropy-coded by the test
// encoder), against ZSTD_decompress (level 3) and LZ4_decompress_safe of the
// same bytes in the same run. Counters: MB/s through bytes_per_second, and the
// compressed size of each form.

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <map>
#include <string>
#include <vector>

#include "trovex/stream.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kSize = 64u << 20;

struct Corpus {
    Bytes data, kraken, zstd, lz4;
};

const Corpus& corpus(int kind) {
    static std::map<int, Corpus> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Corpus c;
    c.data = kind == 0 ? text_like(kSize, 1) : skewed(kSize, 2, 40);
    StreamOptions opt;
    opt.kraken.literal_mode = -1;
    opt.kraken.parse.chain_depth = 8;
    c.kraken = encode_stream(c.data, opt);
    c.zstd.resize(ZSTD_compressBound(c.data.size()));
    c.zstd.resize(ZSTD_compress(c.zstd.data(), c.zstd.size(), c.data.data(), c.data.size(), 3));
    c.lz4.resize(size_t(LZ4_compressBound(int(c.data.size()))));
    c.lz4.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(c.data.data()),
                                             reinterpret_cast<char*>(c.lz4.data()), int(c.data.size()),
                                             int(c.lz4.size()))));
    return cache.emplace(kind, std::move(c)).first->second;
}

void finish(benchmark::State& state, const Corpus& c, size_t compressed) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
    state.counters["compressed"] = double(compressed);
    state.counters["ratio"] = double(compressed) / double(c.data.size());
}

void BM_Kraken(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    Bytes out(c.data.size());
    for (auto _ : state) {
        StreamDecoder d = new_stream_decoder();
        auto r = decompress_stream(d, c.kraken, out);
        if (!r || *r != out.size()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c.data) state.SkipWithError("decoded bytes differ");
    finish(state, c, c.kraken.size());
}

void BM_Zstd(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    Bytes out(c.data.size());
    for (auto _ : state) {
        size_t n = ZSTD_decompress(out.data(), out.size(), c.zstd.data(), c.zstd.size());
        if (n != out.size()) {
            state.SkipWithError("zstd failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, c, c.zstd.size());
}

void BM_Lz4(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    Bytes out(c.data.size());
    for (auto _ : state) {
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(c.lz4.data()), reinterpret_cast<char*>(out.data()),
                                    int(c.lz4.size()), int(out.size()));
        if (n != int(out.size())) {
            state.SkipWithError("lz4 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, c, c.lz4.size());
}

}  // namespace

// Argument 0: text-like data; 1: skewed data.
BENCHMARK(BM_Kraken)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zstd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
