// Halo 2 caches: `open_halo2_caches` of a generated map of 256 MiB inflated
// (20,000 tags with names, their data in 2 MiB zlib chunks), against zlib's
// `uncompress` of the same chunks into one buffer, in the same run. The map
// is written once to a temporary folder; ours maps it from the page cache,
// the reference reads the chunks from memory.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;

constexpr std::size_t kInflated = std::size_t{256} << 20;
constexpr std::size_t kChunk = std::size_t{2} << 20;
constexpr int kTags = 20000;

struct Corpus {
    fs::path dir;
    Bytes file;
    std::size_t inflated = 0;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // (offset, size) of each zlib stream in the file
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Corpus& corpus() {
    static const Corpus c = [] {
        // Tag data of half the entropy of noise: words of random nibbles.
        std::uint32_t x = 2463534242u;
        halo2test::CacheBuilder b;
        b.scenario_path = "scenarios\\multi\\bench\\bench";
        const std::size_t per_tag = (kInflated - (std::size_t{4} << 20)) / kTags / 16 * 16;
        Bytes data(per_tag);
        for (int t = 0; t < kTags; ++t) {
            for (std::size_t i = 0; i < data.size(); i += 4) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                const std::uint32_t v = x & 0x0F0F0F0F;
                std::memcpy(data.data() + i, &v, 4);
            }
            b.add_tag(t == 0 ? "scnr" : "bitm", "levels\\bench\\bitmaps\\texture_" + std::to_string(t), data);
        }
        Bytes body = b.body();
        body.resize(kInflated, 0);  // up to the full size: the tail is padding after the tables
        halo2test::put_u32(body, 8, static_cast<std::uint32_t>(body.size()));
        Corpus out;
        out.inflated = body.size();
        halo2test::CacheFile cache = halo2test::zlib_cache(std::move(body), kChunk, 6);
        const std::uint32_t count = halo2test::get_u32(cache.file, 788);
        for (std::uint32_t i = 0; i < count; ++i)
            out.chunks.emplace_back(halo2test::get_u32(cache.file, 896 + 8 * i + 4), halo2test::get_u32(cache.file, 896 + 8 * i));
        out.file = std::move(cache.file);
        out.dir = fs::temp_directory_path() / ("zemt-bench-halo2-" + std::to_string(::getpid()));
        halo2test::write_file(out.dir / "bench.map", out.file);
        return out;
    }();
    return c;
}

void BM_Halo2OpenCaches(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto caches = h2::open_halo2_caches(c.dir, "bench");
        if (!caches || caches->map.entries.size() != kTags) {
            state.SkipWithError(caches ? "tags missing" : caches.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(caches->map.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.inflated));
    state.counters["file_mib"] = static_cast<double>(c.file.size()) / (1 << 20);
}

void BM_Halo2UncompressReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto out = std::make_unique_for_overwrite<std::uint8_t[]>(c.inflated);
        std::memcpy(out.get(), c.file.data(), 896);
        std::size_t at = 896;
        for (const auto& [offset, size] : c.chunks) {
            uLongf n = static_cast<uLongf>(c.inflated - at);
            if (uncompress(out.get() + at, &n, c.file.data() + offset, static_cast<uLong>(size)) != Z_OK) {
                state.SkipWithError("uncompress failed");
                return;
            }
            at += n;
        }
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.inflated));
}

BENCHMARK(BM_Halo2OpenCaches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halo2UncompressReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
