// The pieces the Oodle stream benchmarks share: the zstd (level 3) and LZ4
// forms of a corpus's data, and the timed decodes of a stream, of the zstd
// form and of the LZ4 form, each reporting MB/s through bytes_per_second
// and the compressed size. A benchmark file keeps its own corpus (a record
// with `data`, `zstd`, `lz4` and its codecs' streams) and its getter, and
// includes the decoder tests' encoders before this header.

#pragma once

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "trovex/stream.hpp"

namespace oodle_bench {

// `zstd` and `lz4` of a corpus, made from its `data`.
template <class Corpus>
void add_references(Corpus& c) {
    c.zstd.resize(ZSTD_compressBound(c.data.size()));
    c.zstd.resize(ZSTD_compress(c.zstd.data(), c.zstd.size(), c.data.data(), c.data.size(), 3));
    c.lz4.resize(std::size_t(LZ4_compressBound(int(c.data.size()))));
    c.lz4.resize(std::size_t(LZ4_compress_default(reinterpret_cast<const char*>(c.data.data()),
                                                  reinterpret_cast<char*>(c.lz4.data()), int(c.data.size()),
                                                  int(c.lz4.size()))));
}

template <class Corpus>
void finish(benchmark::State& state, const Corpus& c, std::size_t compressed) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.data.size()));
    state.counters["compressed"] = double(compressed);
    state.counters["ratio"] = double(compressed) / double(c.data.size());
}

// One codec's stream through `decompress_stream`; the corpus is `get(range 0)`.
template <class Corpus, const Corpus& (*get)(int), auto Stream>
void stream(benchmark::State& state) {
    const Corpus& c = get(int(state.range(0)));
    const auto& bytes = c.*Stream;
    std::remove_cvref_t<decltype(c.data)> out(c.data.size());
    for (auto _ : state) {
        trovex::StreamDecoder d = trovex::new_stream_decoder();
        auto r = trovex::decompress_stream(d, bytes, out);
        if (!r || *r != out.size()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c.data) state.SkipWithError("decoded bytes differ");
    finish(state, c, bytes.size());
}

template <class Corpus, const Corpus& (*get)(int)>
void zstd(benchmark::State& state) {
    const Corpus& c = get(int(state.range(0)));
    std::remove_cvref_t<decltype(c.data)> out(c.data.size());
    for (auto _ : state) {
        const std::size_t n = ZSTD_decompress(out.data(), out.size(), c.zstd.data(), c.zstd.size());
        if (n != out.size()) {
            state.SkipWithError("zstd failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, c, c.zstd.size());
}

template <class Corpus, const Corpus& (*get)(int)>
void lz4(benchmark::State& state) {
    const Corpus& c = get(int(state.range(0)));
    std::remove_cvref_t<decltype(c.data)> out(c.data.size());
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(c.lz4.data()),
                                          reinterpret_cast<char*>(out.data()), int(c.lz4.size()), int(out.size()));
        if (n != int(out.size())) {
            state.SkipWithError("lz4 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, c, c.lz4.size());
}

}  // namespace oodle_bench
