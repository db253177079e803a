// Entropy chunk decode throughput on 128 KiB chunks of text-like data, one thread.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "trovex/decoder/entropy.hpp"
// The streams come from the decoder tests' own encoders.
#include "trovex/tests/oodle_encoders.cpp"

using namespace trovex;
using namespace trovex::testenc;

namespace {

constexpr size_t kChunk = 128 * 1024;

void decode_loop(benchmark::State& state, const Bytes& chunk, size_t size) {
    Bytes input = chunk;
    input.resize(input.size() + 16, 0);
    std::vector<uint8_t> output(size), scratch(kWorkBufferSize), temp(kWorkBufferSize);
    DecoderBuffers b;
    b.input = input;
    b.output = output;
    b.scratch = scratch;
    b.temp = temp;
    for (auto _ : state) {
        uint64_t decoded = 0;
        auto r = decode_entropy_chunk<PointerKind::Output>(b, 0, 0, chunk.size(), decoded, size);
        if (!r || decoded != size) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["ratio"] = double(chunk.size()) / double(size);
}

void BM_HuffmanType2(benchmark::State& state) {
    Bytes data = text_like(kChunk, 1);
    decode_loop(state, compressed_chunk(2, huffman_payload(data), data.size()), data.size());
}
void BM_HuffmanType4(benchmark::State& state) {
    Bytes data = text_like(kChunk, 1);
    HuffOptions opt;
    opt.mode = 2;
    decode_loop(state, compressed_chunk(4, huffman_payload(data, opt), data.size()), data.size());
}
void BM_Tans(benchmark::State& state) {
    Bytes data = text_like(kChunk, 1);
    TansOptions opt;
    opt.l_bits = uint32_t(state.range(0));
    decode_loop(state, compressed_chunk(1, tans_payload(data, opt), data.size()), data.size());
}
void BM_Stored(benchmark::State& state) {
    Bytes data = text_like(kChunk, 1);
    decode_loop(state, stored_chunk(data), data.size());
}

}  // namespace

BENCHMARK(BM_HuffmanType2);
BENCHMARK(BM_HuffmanType4);
BENCHMARK(BM_Tans)->Arg(11)->Arg(9);
BENCHMARK(BM_Stored);
BENCHMARK_MAIN();
