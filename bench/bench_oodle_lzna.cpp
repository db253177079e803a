// LZNA and BitKnit decode throughput, one thread: `decompress_stream` on
// 16 MiB each of text-like and of skewed data (streams from the decoder
// tests' encoders, parsed in the 2 MiB window that zstd takes at level 3),
// against ZSTD_decompress (level 3) and LZ4_decompress_safe of the same bytes
// in the same run. Counters: MB/s through bytes_per_second, and the compressed
// size of each form. Each data kind runs its four decoders one after another,
// so the codecs and their references see the same machine load.

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <map>
#include <vector>

#include "trovex/stream.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"
#include "trovex/tests/oodle_bitknit_encoder.cpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.cpp"
#include "trovex/tests/oodle_lzna_encoder.cpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kSize = 16u << 20;

struct Corpus {
    Bytes data, zstd, lz4, lzna, bitknit;
};

// Kind 0: text-like, 1: skewed.
const Corpus& corpus(int kind) {
    static std::map<int, Corpus> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Corpus c;
    c.data = kind == 0 ? text_like(kSize, 11) : skewed(kSize, 12, 40);
    AdaptiveStreamOptions opt;
    opt.parse.chain_depth = 8;
    opt.parse.window_log = 21;
    opt.block_types = {DecoderType::Lzna};
    c.lzna = encode_adaptive_stream(c.data, opt);
    opt.block_types = {DecoderType::Bitknit};
    c.bitknit = encode_adaptive_stream(c.data, opt);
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

template <Bytes Corpus::*Stream>
void BM_Stream(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    const Bytes& stream = c.*Stream;
    Bytes out(c.data.size());
    for (auto _ : state) {
        StreamDecoder d = new_stream_decoder();
        auto r = decompress_stream(d, stream, out);
        if (!r || *r != out.size()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c.data) state.SkipWithError("decoded bytes differ");
    finish(state, c, stream.size());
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

void register_all() {
    for (int kind : {0, 1}) {
        const char* name = kind == 0 ? "text" : "skewed";
        auto add = [&](const char* codec, auto fn) {
            benchmark::RegisterBenchmark((std::string("BM_") + codec + "/" + name).c_str(), fn, kind)
                ->Arg(kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("Lzna", [](benchmark::State& s, int) { BM_Stream<&Corpus::lzna>(s); });
        add("Bitknit", [](benchmark::State& s, int) { BM_Stream<&Corpus::bitknit>(s); });
        add("Zstd", [](benchmark::State& s, int) { BM_Zstd(s); });
        add("Lz4", [](benchmark::State& s, int) { BM_Lz4(s); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
