// Whole-stream decode throughput, one thread: Kraken, Mermaid and Leviathan
// `decompress_stream` on 64 MiB of text-like and of skewed data (streams
// entropy-coded by the test encoders, parsed in the 2 MiB window that zstd
// takes at level 3), against ZSTD_decompress (level 3) and LZ4_decompress_safe of the
// same bytes in the same run. Counters: MB/s through bytes_per_second, and the
// compressed size of each form. Then the bake's parallel decode of 64 MiB of
// text-like data in 256 KiB Kraken spans with one thread and with every
// thread, against 256 KiB zstd frames decoded on the pool, and the seek walk
// of that stream. LZNA and BitKnit `decompress_stream` run on 16 MiB each of
// text-like and skewed data from their test encoders (arguments 2 and 3),
// against zstd and LZ4 of the same bytes.

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "trovex/seek.hpp"
#include "trovex/stream.hpp"
#include "zemt-bake/oodle.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"
#include "trovex/tests/oodle_leviathan_encoder.cpp"
#include "trovex/tests/oodle_lz_encoders.cpp"
#include "trovex/tests/oodle_mermaid_encoder.cpp"
#include "trovex/tests/oodle_bitknit_encoder.cpp"
#include "trovex/tests/oodle_lzna_bitknit_encoders.cpp"
#include "trovex/tests/oodle_lzna_encoder.cpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kSize = 64u << 20;

constexpr size_t kAdaptiveSize = 16u << 20;

struct Corpus {
    Bytes data, kraken, mermaid, leviathan, zstd, lz4, lzna, bitknit;
};

// Kind 0: 64 MiB text-like, 1: 64 MiB skewed (Kraken, Mermaid, Leviathan); 2, 3: the same kinds
// in 16 MiB (LZNA and BitKnit, parsed in the window zstd takes at level 3).
const Corpus& corpus(int kind) {
    static std::map<int, Corpus> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Corpus c;
    if (kind < 2) {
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
    } else {
        c.data = kind == 2 ? text_like(kAdaptiveSize, 11) : skewed(kAdaptiveSize, 12, 40);
        AdaptiveStreamOptions opt;
        opt.parse.chain_depth = 8;
        opt.parse.window_log = 21;
        opt.block_types = {DecoderType::Lzna};
        c.lzna = encode_adaptive_stream(c.data, opt);
        opt.block_types = {DecoderType::Bitknit};
        c.bitknit = encode_adaptive_stream(c.data, opt);
    }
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

// The stream of one codec: Kraken, Mermaid, Leviathan, LZNA or BitKnit.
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

}  // namespace

// Argument 0: text-like data; 1: skewed data; 2, 3: the same in 16 MiB.
BENCHMARK(BM_Stream<&Corpus::kraken>)->Name("BM_Kraken")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream<&Corpus::mermaid>)->Name("BM_Mermaid")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream<&Corpus::leviathan>)
    ->Name("BM_Leviathan")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Stream<&Corpus::lzna>)->Name("BM_Lzna")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Stream<&Corpus::bitknit>)->Name("BM_Bitknit")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zstd)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
