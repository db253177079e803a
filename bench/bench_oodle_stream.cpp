// Whole-stream decode throughput, one thread: Kraken, Mermaid and Leviathan
// `decompress_stream` on 64 MiB of text-like and of skewed data (streams
// entropy-coded by the test encoders, parsed in the 2 MiB window that zstd
// takes at level 3), against ZSTD_decompress (level 3) and LZ4_decompress_safe of the
// same bytes in the same run. Counters: MB/s through bytes_per_second, and the
// compressed size of each form. Then the bake's parallel decode of 64 MiB of
// text-like data in 256 KiB Kraken spans with one thread and with every
// thread, against 256 KiB zstd frames decoded on the pool, and the seek walk
// of that stream. LZNA and BitKnit have their own benchmark
// (zemt_bench_oodle_lzna).

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "trovex/seek.hpp"
#include "trovex/stream.hpp"
#include "zemt-bake/archive/oodle.hpp"
// The streams come from the decoder tests' own encoders.
#include "bench/oodle_bench.hpp"
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_leviathan_encoder.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"
#include "trovex/tests/oodle_mermaid_encoder.cpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kSize = 64u << 20;

struct Corpus {
    Bytes data, kraken, mermaid, leviathan, zstd, lz4;
};

// Kind 0: text-like, 1: skewed.
const Corpus& corpus(int kind) {
    static std::map<int, Corpus> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Corpus c;
    c.data = kind == 0 ? text_like(kSize, 1) : skewed(kSize, 2, 40);
    StreamOptions opt;
    opt.kraken.literal_mode = -1;
    opt.kraken.parse.chain_depth = 8;
    opt.kraken.parse.window_log = 21;
    c.kraken = encode_stream(c.data, opt);
    CodecStreamOptions lz;
    lz.stream.kraken.parse = opt.kraken.parse;
    lz.mermaid.literal_mode = -1;
    lz.leviathan.literal_mode = -1;
    lz.codecs = {DecoderType::Mermaid};
    c.mermaid = encode_codec_stream(c.data, lz);
    lz.codecs = {DecoderType::Leviathan};
    c.leviathan = encode_codec_stream(c.data, lz);
    oodle_bench::add_references(c);
    return cache.emplace(kind, std::move(c)).first->second;
}

}  // namespace

// Argument 0: text-like data; 1: skewed data.
BENCHMARK(oodle_bench::stream<Corpus, corpus, &Corpus::kraken>)
    ->Name("BM_Kraken")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(oodle_bench::stream<Corpus, corpus, &Corpus::mermaid>)
    ->Name("BM_Mermaid")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(oodle_bench::stream<Corpus, corpus, &Corpus::leviathan>)
    ->Name("BM_Leviathan")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(oodle_bench::zstd<Corpus, corpus>)->Name("BM_Zstd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oodle_bench::lz4<Corpus, corpus>)->Name("BM_Lz4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- parallel spans: 64 MiB of text-like data in 256 KiB Kraken spans

namespace {

constexpr size_t kSpan = 256 * 1024;

struct SpanCorpus {
    Bytes data, stream;
    std::vector<Bytes> zstd_frames;
};

const SpanCorpus& span_corpus() {
    static SpanCorpus c = [] {
        SpanCorpus s;
        s.data = text_like(kSize, 3);
        StreamOptions opt;
        opt.kraken.parse.chain_depth = 8;
        s.stream = encode_span_stream(s.data, kSpan, opt);
        for (size_t at = 0; at < s.data.size(); at += kSpan) {
            Bytes f(ZSTD_compressBound(kSpan));
            f.resize(ZSTD_compress(f.data(), f.size(), s.data.data() + at, std::min(kSpan, s.data.size() - at), 3));
            s.zstd_frames.push_back(std::move(f));
        }
        return s;
    }();
    return c;
}

// Argument: threads (0 = the whole pool).
void BM_ParallelSpans(benchmark::State& state) {
    const SpanCorpus& c = span_corpus();
    const unsigned threads = unsigned(state.range(0));
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            auto r = zemt::bake::oodle_decompress_parallel_to_vec(std::as_bytes(std::span<const uint8_t>(c.stream)),
                                                                  c.data.size());
            if (!r) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(r->data());
        }
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
    state.counters["compressed"] = double(c.stream.size());
    state.counters["threads"] = double(threads ? threads : platform::pool::threads());
}

void BM_ZstdFramesPool(benchmark::State& state) {
    const SpanCorpus& c = span_corpus();
    const unsigned threads = unsigned(state.range(0));
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            std::vector<std::byte> out(c.data.size());
            platform::pool::for_each(c.zstd_frames.size(), [&](size_t i) {
                const size_t at = i * kSpan;
                ZSTD_decompress(out.data() + at, std::min(kSpan, out.size() - at), c.zstd_frames[i].data(),
                                c.zstd_frames[i].size());
            });
            benchmark::DoNotOptimize(out.data());
        }
    });
    size_t total = 0;
    for (const Bytes& f : c.zstd_frames) total += f.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
    state.counters["compressed"] = double(total);
}

void BM_SeekWalk(benchmark::State& state) {
    const SpanCorpus& c = span_corpus();
    for (auto _ : state) {
        auto r = seek_walk(c.stream, c.data.size());
        if (!r) {
            state.SkipWithError("walk failed");
            return;
        }
        benchmark::DoNotOptimize(r->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.data.size()));
}

}  // namespace

BENCHMARK(BM_ParallelSpans)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZstdFramesPool)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeekWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
