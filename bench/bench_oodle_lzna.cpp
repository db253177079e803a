// LZNA and BitKnit decode throughput, one thread: `decompress_stream` on
// 16 MiB each of text-like and of skewed data (streams from the decoder
// tests' encoders, parsed in the 2 MiB window that zstd takes at level 3),
// against ZSTD_decompress (level 3) and LZ4_decompress_safe of the same bytes
// in the same run. Counters: MB/s through bytes_per_second, and the compressed
// size of each form. Each data kind runs its four decoders one after another,
// so the codecs and their references see the same machine load.
//
// The streams come from the encoders' cost-weighing parse (a match is taken
// where it costs fewer bits than its bytes) over a match finder that tries 128
// candidates a position, as a high-ratio coder searches; the "greedy" kinds
// hold the same data coded with every match found in 8 candidates, as the
// streams of this benchmark once were.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "trovex/stream.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"
#include "trovex/tests/oodle_bitknit_encoder.cpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.cpp"
#include "trovex/tests/oodle_lzna_encoder.cpp"
#include "bench/oodle_bench.hpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kSize = 16u << 20;

struct Corpus {
    Bytes data, zstd, lz4, lzna, bitknit;
};

// Kind 0: text-like, 1: skewed; 2 and 3 the same data from the greedy parse.
const Corpus& corpus(int kind) {
    static std::map<int, Corpus> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Corpus c;
    c.data = kind % 2 == 0 ? text_like(kSize, 11) : skewed(kSize, 12, 40);
    AdaptiveStreamOptions opt;
    opt.quantum.weigh_costs = kind < 2;
    opt.parse.chain_depth = kind < 2 ? 128 : 8;
    opt.parse.window_log = 21;
    opt.block_types = {DecoderType::Lzna};
    c.lzna = encode_adaptive_stream(c.data, opt);
    opt.block_types = {DecoderType::Bitknit};
    c.bitknit = encode_adaptive_stream(c.data, opt);
    oodle_bench::add_references(c);
    return cache.emplace(kind, std::move(c)).first->second;
}

void register_all() {
    for (int kind : {0, 1, 2, 3}) {
        static const char* const names[] = {"text", "skewed", "text_greedy", "skewed_greedy"};
        const char* name = names[kind];
        auto add = [&](const char* codec, auto fn) {
            benchmark::RegisterBenchmark((std::string("BM_") + codec + "/" + name).c_str(), fn, kind)
                ->Arg(kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("Lzna", [](benchmark::State& s, int) { oodle_bench::stream<Corpus, corpus, &Corpus::lzna>(s); });
        add("Bitknit", [](benchmark::State& s, int) { oodle_bench::stream<Corpus, corpus, &Corpus::bitknit>(s); });
        add("Zstd", [](benchmark::State& s, int) { oodle_bench::zstd<Corpus, corpus>(s); });
        add("Lz4", [](benchmark::State& s, int) { oodle_bench::lz4<Corpus, corpus>(s); });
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
