// Writing and loading a whole generated level, against reading the same
// file's bytes with plain positional reads and decoding its zstd chunks with
// plain one-shot zstd.
//
//   zemt_bench_level                      a level of about 64 MiB unpacked
//   zemt_bench_level --level_mib=1024     about 1 GiB unpacked (2 million vertices,
//                                         256 MiB of BC1 textures, a large sim section)
//   ZEMT_BENCH_FRESH_PAGES=1 zemt_bench_level   with the allocator's defaults
//
// Counters: MB/s of unpacked level bytes; on the write, extra_peak_MiB is the
// growth of the process's peak resident memory over the level itself during
// the first write (the writer's buffers, the largest encoded section and the
// compression of one batch).

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/payload.hpp"
#include "bench/generated_level.hpp"

namespace {

using namespace zemt;

std::size_t g_level_mib = 64;

using benchlevel::make_level;

struct Fixture {
    platform::testutil::TempDir dir;
    Level level;
    std::filesystem::path path;
    std::uint64_t unpacked = 0;
    bool written = false;
};

Fixture& fixture() {
    static Fixture f;
    static bool made = [] {
        f.level = make_level(g_level_mib);
        f.path = f.dir.path() / "bench.zemt";
        return true;
    }();
    (void)made;
    return f;
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void ensure_written(Fixture& f) {
    if (f.written) return;
    auto st = write_level_file(f.path, f.level);
    if (!st) std::abort();
    auto file = LevelFile::open(f.path);
    if (!file) std::abort();
    f.unpacked = 0;
    for (const SectionEntry& e : file->entries()) f.unpacked += e.unpacked;
    f.written = true;
}

void BM_WriteLevel(benchmark::State& state) {
    Fixture& f = fixture();
    const long before = peak_kib();
    long extra = -1;
    for (auto _ : state) {
        auto st = write_level_file(f.path, f.level);
        if (!st) {
            state.SkipWithError(st.error().to_string().c_str());
            return;
        }
        if (extra < 0) extra = peak_kib() - before;
    }
    ensure_written(f);
    state.counters["extra_peak_MiB"] = static_cast<double>(extra) / 1024.0;
    state.counters["buffer_pool_MiB"] = 2.0 * static_cast<double>(platform::pool::threads()) * 4.0;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadLevel(benchmark::State& state) {
    Fixture& f = fixture();
    ensure_written(f);
    for (auto _ : state) {
        auto file = LevelFile::open(f.path);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            return;
        }
        auto level = load_level(*file);
        if (!level) {
            state.SkipWithError(level.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(level->geometry.vertices.data());
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

// Every section's stored bytes read with positional reads; with `decode`,
// every zstd chunk decoded with plain one-shot zstd on the calling thread.
void plain(benchmark::State& state, bool decode) {
    Fixture& f = fixture();
    ensure_written(f);
    for (auto _ : state) {
        auto file = LevelFile::open(f.path);
        if (!file) std::abort();
        for (const SectionEntry& e : file->entries()) {
            Bytes stored(e.stored);
            if (!file->read_exact_at(e.offset, stored)) std::abort();
            if (!decode) {
                benchmark::DoNotOptimize(stored.data());
                continue;
            }
            auto table = parse_chunk_table(stored, e.unpacked);
            if (!table) std::abort();
            Bytes out(e.unpacked);
            std::size_t in_at = 0, out_at = 0;
            for (const ChunkEntry& c : table->chunks) {
                if (c.codec == 0)
                    std::memcpy(out.data() + out_at, stored.data() + in_at, c.raw);
                else if (ZSTD_decompress(out.data() + out_at, c.raw, stored.data() + in_at, c.stored) != c.raw)
                    std::abort();
                in_at += c.stored;
                out_at += c.raw;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainRead(benchmark::State& state) { plain(state, false); }
void BM_PlainReadAndZstd(benchmark::State& state) { plain(state, true); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--level_mib=", 0) == 0)
            g_level_mib = std::max<std::size_t>(1, std::strtoull(a.c_str() + 12, nullptr, 10));
        else
            args.push_back(argv[i]);
    }
    const auto name = [](const char* base) { return std::string(base) + "/mib:" + std::to_string(g_level_mib); };
    const int iterations = g_level_mib >= 512 ? 2 : 0;
    for (auto [label, fn] : {std::pair{"write_level_file", &BM_WriteLevel}, std::pair{"load_level", &BM_LoadLevel},
                             std::pair{"plain_read", &BM_PlainRead},
                             std::pair{"plain_read_zstd", &BM_PlainReadAndZstd}}) {
        auto* b = benchmark::RegisterBenchmark(name(label).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (iterations) b->Iterations(iterations);
    }
    // Freed memory stays with the process, as in the payload benchmark, so the
    // runs measure the code rather than the kernel's page faults on fresh
    // memory (ZEMT_BENCH_FRESH_PAGES=1 keeps the allocator's defaults).
    if (!std::getenv("ZEMT_BENCH_FRESH_PAGES")) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
