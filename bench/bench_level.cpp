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
// growth of the process's peak resident memory over what it held before the
// first write (the writer's buffers, the largest encoded section and the
// chunks in compression), read from /proc/self/status (VmHWM after resetting
// it through /proc/self/clear_refs, less VmRSS before the write);
// largest_section_MiB is the largest section's unpacked bytes and
// peak_target_MiB is 2 x (buffer pool + largest section).
//
// References in the same run: plain_read (positional reads of every section's
// stored bytes), plain_read_zstd (those reads and one-shot zstd decode of every
// chunk on the calling thread), plain_read_zstd_pool (the reads, then every
// chunk of every section decoded with one-shot zstd on the whole pool) and
// plain_zstd3_pool (the level's unpacked bytes cut in 4 MiB chunks, each
// compressed with one-shot zstd level 3 on the whole pool).

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Every section's unpacked bytes, for the compression reference.
std::vector<Bytes>& unpacked_sections(Fixture& f) {
    static std::vector<Bytes> sections;
    static bool made = [&] {
        auto file = LevelFile::open(f.path);
        if (!file) std::abort();
        for (const SectionEntry& e : file->entries()) {
            auto b = fetch_section_payload(*file, e);
            if (!b) std::abort();
            sections.push_back(std::move(*b));
        }
        return true;
    }();
    (void)made;
    return sections;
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
    // The first write of the process: later ones reuse what the allocator kept.
    static long extra = -1;
    for (auto _ : state) {
        const bool first = extra < 0;
        long before = 0;
        bool hwm = false;
        if (first) {
            before = status_kib("VmRSS");
            hwm = before >= 0 && reset_peak();
            if (!hwm) before = peak_kib();
        }
        auto st = write_level_file(f.path, f.level);
        if (!st) {
            state.SkipWithError(st.error().to_string().c_str());
            return;
        }
        if (first) extra = (hwm ? status_kib("VmHWM") : peak_kib()) - before;
    }
    ensure_written(f);
    auto file = LevelFile::open(f.path);
    if (!file) std::abort();
    std::uint64_t largest = 0;
    for (const SectionEntry& e : file->entries()) largest = std::max(largest, e.unpacked);
    const double pool_mib = 2.0 * static_cast<double>(platform::pool::threads()) * 4.0;
    const double largest_mib = static_cast<double>(largest) / 1048576.0;
    state.counters["extra_peak_MiB"] = static_cast<double>(extra) / 1024.0;
    state.counters["buffer_pool_MiB"] = pool_mib;
    state.counters["largest_section_MiB"] = largest_mib;
    state.counters["peak_target_MiB"] = 2.0 * (pool_mib + largest_mib);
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

// Every section's stored bytes read with positional reads on the calling
// thread, then every zstd chunk of every section decoded with one-shot zstd
// on the whole pool.
void BM_PlainReadAndZstdPool(benchmark::State& state) {
    Fixture& f = fixture();
    ensure_written(f);
    struct Job {
        const std::byte* in;
        std::byte* out;
        ChunkEntry chunk;
    };
    for (auto _ : state) {
        auto file = LevelFile::open(f.path);
        if (!file) std::abort();
        std::vector<Bytes> stored, out;
        std::vector<Job> jobs;
        for (const SectionEntry& e : file->entries()) {
            stored.emplace_back(e.stored);
            if (!file->read_exact_at(e.offset, stored.back())) std::abort();
        }
        for (std::size_t s = 0; s < stored.size(); ++s) {
            auto table = parse_chunk_table(stored[s], file->entries()[s].unpacked);
            if (!table) std::abort();
            out.emplace_back(file->entries()[s].unpacked);
            std::size_t in_at = 0, out_at = 0;
            for (const ChunkEntry& c : table->chunks) {
                jobs.push_back(Job{stored[s].data() + in_at, out.back().data() + out_at, c});
                in_at += c.stored;
                out_at += c.raw;
            }
        }
        platform::pool::for_each(jobs.size(), [&](std::size_t i) {
            const Job& j = jobs[i];
            if (j.chunk.codec == 0)
                std::memcpy(j.out, j.in, j.chunk.raw);
            else if (ZSTD_decompress(j.out, j.chunk.raw, j.in, j.chunk.stored) != j.chunk.raw)
                std::abort();
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

// The level's unpacked bytes in 4 MiB chunks, each compressed with one-shot
// zstd level 3 on the whole pool.
void BM_PlainZstd3Pool(benchmark::State& state) {
    Fixture& f = fixture();
    ensure_written(f);
    const std::vector<Bytes>& sections = unpacked_sections(f);
    std::vector<std::span<const std::byte>> chunks;
    for (const Bytes& b : sections)
        for (std::size_t at = 0; at < b.size(); at += kChunkSize)
            chunks.push_back(std::span<const std::byte>(b).subspan(at, std::min<std::size_t>(kChunkSize, b.size() - at)));
    std::atomic<std::uint64_t> packed{0};
    for (auto _ : state) {
        platform::pool::for_each(chunks.size(), [&](std::size_t i) {
            thread_local Bytes out;
            out.resize(ZSTD_compressBound(chunks[i].size()));
            const std::size_t n = ZSTD_compress(out.data(), out.size(), chunks[i].data(), chunks[i].size(), 3);
            if (ZSTD_isError(n)) std::abort();
            packed.fetch_add(n, std::memory_order_relaxed);
        });
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["packed_MiB"] = static_cast<double>(packed.load()) / 1048576.0 / static_cast<double>(state.iterations());
}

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
                             std::pair{"plain_read_zstd", &BM_PlainReadAndZstd},
                             std::pair{"plain_read_zstd_pool", &BM_PlainReadAndZstdPool},
                             std::pair{"plain_zstd3_pool", &BM_PlainZstd3Pool}}) {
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
