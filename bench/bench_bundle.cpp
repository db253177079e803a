// Bundles and the cache's gc: index_bundle_folder over 1 GiB in 8 files
// against plain 1 MiB reads and nettle's MD5 of the same files; a fat bundle
// of the generated level (ZEMT_BENCH_LEVEL_MIB, 1024 by default) against
// copying its file; gc of a 100,000-entry cache against reading its index.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <nettle/md5.h>

#include "bench/generated_level.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-app/worker/stores.hpp"
#include "zemt-bake/bundle/bundle.hpp"
#include "zemt/level_write.hpp"
#include "zemt/payload.hpp"
#include "zemt/vusk/cache.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt;

constexpr std::size_t kFiles = 8;
constexpr std::size_t kFileBytes = 128u << 20;

struct IndexFolder {
    platform::testutil::TempDir dir;
    IndexFolder() {
        std::mt19937_64 rng(7);
        Bytes b(kFileBytes);
        for (std::size_t f = 0; f < kFiles; ++f) {
            for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
                const std::uint64_t v = rng();
                std::memcpy(b.data() + i, &v, 8);
            }
            if (!platform::write_file_atomic(dir / fmt::format("file{}.bin", f), b)) std::abort();
        }
    }
};

IndexFolder& index_folder() {
    static IndexFolder f;
    return f;
}

void BM_IndexBundleFolder(benchmark::State& state) {
    IndexFolder& f = index_folder();
    for (auto _ : state) {
        auto index = bake::index_bundle_folder(f.dir.path(), [] { return std::int64_t{0}; });
        if (!index) state.SkipWithError(index.error().to_string().c_str());
        benchmark::DoNotOptimize(index);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileBytes));
}

void BM_PlainReadsAndMd5(benchmark::State& state) {
    IndexFolder& f = index_folder();
    Bytes buffer(1u << 20);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kFiles; ++i) {
            auto file = platform::File::open(f.dir / fmt::format("file{}.bin", i), platform::Access::Read);
            if (!file) std::abort();
            md5_ctx ctx;
            md5_init(&ctx);
            std::uint64_t at = 0;
            for (;;) {
                auto n = file->read_at(at, buffer);
                if (!n) std::abort();
                if (*n == 0) break;
                md5_update(&ctx, *n, reinterpret_cast<const std::uint8_t*>(buffer.data()));
                at += *n;
            }
            std::uint8_t digest[16];
            md5_digest(&ctx, 16, digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileBytes));
}

struct FatLevel {
    platform::testutil::TempDir dir;
    fs::path path;
    std::uint64_t bytes = 0;
    FatLevel() {
        std::size_t mib = 1024;
        if (const char* e = std::getenv("ZEMT_BENCH_LEVEL_MIB")) mib = std::strtoul(e, nullptr, 10);
        path = dir / "src" / "generated.zemt";
        fs::create_directories(path.parent_path());
        if (!write_level_file(path, benchlevel::make_level(mib))) std::abort();
        bytes = fs::file_size(path);
    }
};

FatLevel& fat_level() {
    static FatLevel f;
    return f;
}

void BM_FatBundle(benchmark::State& state) {
    FatLevel& f = fat_level();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.dir / "bundle");
        state.ResumeTiming();
        proto::BundleOptions o;
        o.mode = proto::BundleMode::Fat;
        o.out = f.dir / "bundle";
        auto r = bake::make_bundle({f.path}, o);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void BM_CopyLevelFile(benchmark::State& state) {
    FatLevel& f = fat_level();
    for (auto _ : state) {
        fs::remove(f.dir / "copy.zemt");
        fs::copy_file(f.path, f.dir / "copy.zemt");
        auto file = platform::File::open(f.dir / "copy.zemt", platform::Access::Read);
        if (!file || !file->sync()) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

constexpr std::size_t kCacheEntries = 100'000;

struct BigCache {
    platform::testutil::TempDir dir;
    fs::path path;
    BigCache() {
        path = dir / "cache.vusk";
        auto cache = vusk::BlobCache::open(path);
        if (!cache) std::abort();
        auto w = (*cache)->begin_write();
        if (!w) std::abort();
        for (std::size_t i = 0; i < kCacheEntries; ++i) {
            Bytes raw(8);
            std::memcpy(raw.data(), &i, 8);
            const Bytes stored = encode_payload(raw);
            if (!w->add_blob(blob_key_of(raw), stored, raw.size(), kBlobKindImage, {})) std::abort();
        }
        if (!w->commit()) std::abort();
    }
};

BigCache& big_cache() {
    static BigCache c;
    return c;
}

// Every entry arrived just now and is spared: the run reads, classifies and
// writes nothing.
void BM_GcCache(benchmark::State& state) {
    BigCache& c = big_cache();
    for (auto _ : state) {
        auto r = app::worker::gc_cache(c.path, {}, app::worker::kGcWindowSeconds, 0, false,
                                       platform::now_unix_ns() / 1'000'000'000);
        if (!r || r->spared != kCacheEntries) state.SkipWithError("gc did not spare every entry");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCacheEntries));
}

void BM_ReadCacheIndex(benchmark::State& state) {
    BigCache& c = big_cache();
    for (auto _ : state) {
        auto cache = vusk::BlobCache::open(c.path);
        if (!cache) std::abort();
        benchmark::DoNotOptimize((*cache)->entries());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCacheEntries));
}

BENCHMARK(BM_PlainReadsAndMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexBundleFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyLevelFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FatBundle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCacheIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GcCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
