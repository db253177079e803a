// The payload form against plain zstd on level-like data: encode_payload and
// decode_payload with one thread and with every thread, and one-shot zstd
// level-3 compression and decompression of the same 4 MiB chunks.
//
//   zemt_bench_payload                                  every case (64 MiB and 256 MiB; threads:0 is every processor)
//   zemt_bench_payload --benchmark_filter=mib:256       the 256 MiB cases only

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include "platform/pool.hpp"
#include "zemt/payload.hpp"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Level-like contents: vertex records (positions on a grid, normals, uvs,
// colours as floats) with runs of noise (already compressed images) between.
std::vector<std::byte> level_like(std::size_t n) {
    std::vector<std::byte> v(n);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::size_t i = 0;
    std::uint32_t k = 0;
    while (i < n) {
        if (k % 4096 == 4095) {  // a 64 KiB run of noise
            const std::size_t take = std::min<std::size_t>(64 * 1024, n - i);
            for (std::size_t j = 0; j + 8 <= take; j += 8) {
                std::uint64_t r = next();
                std::memcpy(v.data() + i + j, &r, 8);
            }
            i += take;
            ++k;
            continue;
        }
        float f[13];
        const float gx = static_cast<float>(k % 1024) * 8.0f + static_cast<float>(next() % 16) * 0.125f;
        const float gy = static_cast<float>((k / 1024) % 1024) * 8.0f;
        f[0] = gx;
        f[1] = gy;
        f[2] = static_cast<float>(next() % 512) * 0.25f;
        f[3] = 0.0f;
        f[4] = (k & 1) ? 0.70710677f : 0.0f;
        f[5] = (k & 1) ? 0.70710677f : 1.0f;
        f[6] = gx / 2048.0f;
        f[7] = gy / 2048.0f;
        f[8] = static_cast<float>(k % 64) / 64.0f;
        f[9] = 0.5f;
        f[10] = 1.0f;
        f[11] = 1.0f;
        f[12] = 1.0f;
        const std::size_t take = std::min(sizeof f, n - i);
        std::memcpy(v.data() + i, f, take);
        i += take;
        ++k;
    }
    return v;
}

const std::vector<std::byte>& contents(std::size_t mib) {
    static std::map<std::size_t, std::vector<std::byte>> cache;
    auto it = cache.find(mib);
    if (it == cache.end()) it = cache.emplace(mib, level_like(mib * MiB)).first;
    return it->second;
}

const zemt::Bytes& encoded(std::size_t mib) {
    static std::map<std::size_t, zemt::Bytes> cache;
    auto it = cache.find(mib);
    if (it == cache.end()) it = cache.emplace(mib, zemt::encode_payload(contents(mib))).first;
    return it->second;
}

unsigned threads_of(const benchmark::State& state) {
    return state.range(1) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(1));
}

// Processor time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// How many processors the timed loop kept busy on average: shows what the
// pool got when other work shares the machine.
struct BusyCounter {
    benchmark::State& state;
    double cpu0 = process_cpu_seconds();
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    ~BusyCounter() {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (wall > 0) state.counters["busy_cpus"] = (process_cpu_seconds() - cpu0) / wall;
    }
};

void ratio_counter(benchmark::State& state, std::size_t in, std::size_t out) {
    state.counters["stored_ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

void BM_EncodePayload(benchmark::State& state) {
    const auto& in = contents(static_cast<std::size_t>(state.range(0)));
    std::size_t out_len = 0;
    platform::pool::with_threads(threads_of(state), [&] {
        benchmark::DoNotOptimize(zemt::encode_payload(in).data());  // warm up threads and heap
        BusyCounter busy{state};
        for (auto _ : state) {
            zemt::Bytes out = zemt::encode_payload(in);
            out_len = out.size();
            benchmark::DoNotOptimize(out.data());
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    ratio_counter(state, in.size(), out_len);
}

void BM_DecodePayload(benchmark::State& state) {
    const auto mib = static_cast<std::size_t>(state.range(0));
    const auto& stored = encoded(mib);
    const std::size_t len = contents(mib).size();
    platform::pool::with_threads(threads_of(state), [&] {
        benchmark::DoNotOptimize(zemt::decode_payload(stored, len)->data());  // warm up
        BusyCounter busy{state};
        for (auto _ : state) {
            auto out = zemt::decode_payload(stored, len);
            if (!out) state.SkipWithError(out.error().to_string().c_str());
            benchmark::DoNotOptimize(out->data());
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * len));
}

// Plain one-shot zstd at level 3 over the same 4 MiB chunks, one thread,
// into one output buffer of the summed bounds.
void BM_ZstdCompress(benchmark::State& state) {
    const auto& in = contents(static_cast<std::size_t>(state.range(0)));
    const std::size_t n = (in.size() + zemt::kChunkSize - 1) / zemt::kChunkSize;
    std::vector<std::byte> out(n * ZSTD_compressBound(zemt::kChunkSize));
    std::size_t total = 0;
    std::memset(out.data(), 0, out.size());  // warm up
    for (auto _ : state) {
        total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = i * zemt::kChunkSize;
            const std::size_t len = std::min<std::size_t>(zemt::kChunkSize, in.size() - at);
            const std::size_t r =
                ZSTD_compress(out.data() + total, out.size() - total, in.data() + at, len, zemt::kPayloadZstdLevel);
            if (ZSTD_isError(r)) state.SkipWithError(ZSTD_getErrorName(r));
            total += r;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    ratio_counter(state, in.size(), total);
}

// Plain one-shot zstd decompression of the same chunks, one thread, into a
// fresh output buffer each time (as decode_payload hands out a buffer it owns).
void BM_ZstdDecompress(benchmark::State& state) {
    const auto mib = static_cast<std::size_t>(state.range(0));
    const auto& in = contents(mib);
    const std::size_t n = (in.size() + zemt::kChunkSize - 1) / zemt::kChunkSize;
    std::vector<std::vector<std::byte>> frames(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * zemt::kChunkSize;
        const std::size_t len = std::min<std::size_t>(zemt::kChunkSize, in.size() - at);
        frames[i].resize(ZSTD_compressBound(len));
        frames[i].resize(ZSTD_compress(frames[i].data(), frames[i].size(), in.data() + at, len, 3));
    }
    { std::vector<std::byte> warm(in.size()); benchmark::DoNotOptimize(warm.data()); }
    for (auto _ : state) {
        std::vector<std::byte> out(in.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = i * zemt::kChunkSize;
            const std::size_t len = std::min<std::size_t>(zemt::kChunkSize, in.size() - at);
            const std::size_t r = ZSTD_decompress(out.data() + at, len, frames[i].data(), frames[i].size());
            if (ZSTD_isError(r)) state.SkipWithError(ZSTD_getErrorName(r));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// Arguments: {MiB of contents, threads (0 = every processor)}.
void payload_args(benchmark::internal::Benchmark* b) {
    for (long mib : {64, 256})
        for (long t : {1, 0}) b->Args({mib, t});
    b->ArgNames({"mib", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}
void zstd_args(benchmark::internal::Benchmark* b) {
    for (long mib : {64, 256}) b->Args({mib, 1});
    b->ArgNames({"mib", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

}  // namespace

BENCHMARK(BM_ZstdCompress)->Apply(zstd_args);
BENCHMARK(BM_EncodePayload)->Apply(payload_args);
BENCHMARK(BM_ZstdDecompress)->Apply(zstd_args);
BENCHMARK(BM_DecodePayload)->Apply(payload_args);

int main(int argc, char** argv) {
    // Keep freed memory in the process: large buffers come from the heap and
    // are reused between iterations, so the figures measure the codecs and not
    // the first touch of fresh pages (which on some virtual machines costs
    // more than decompressing into them). ZEMT_BENCH_FRESH_PAGES=1 keeps the
    // allocator's defaults.
    if (!std::getenv("ZEMT_BENCH_FRESH_PAGES")) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
