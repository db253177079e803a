// The window's level summary (inspect_level, then describe_level) on the
// level benchmark's generated level, against reading the same sections it
// reads (meta, sim, stills, sites, cameras) with plain positional reads and
// decoding their zstd chunks with plain one-shot zstd, in the same run.
//
//   zemt_bench_inspect                     the 1 GiB level (about 480 MB of it the sim)
//   zemt_bench_inspect --level_mib=64      a smaller one
//   zemt_bench_inspect --threads=1         the pool at one thread (the plain
//                                          reference decodes on one thread always)
//
// Counters: read_MB, the bytes the process read from files per iteration
// (rchar of /proc/self/io), and the sections' unpacked MB per second.

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include "bench/generated_level.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt/file.hpp"
#include "zemt/level_write.hpp"
#include "zemt/payload.hpp"

namespace {

using namespace zemt;

std::size_t g_level_mib = 1024;

struct Fixture {
    platform::testutil::TempDir dir;
    std::filesystem::path path;
    std::uint64_t unpacked = 0;  // of the sections the summary reads
};

constexpr const char* kSummaryTags[] = {"meta", "sim", "zemt.shots", "sites", "cameras"};

Fixture& fixture() {
    static Fixture f;
    static bool made = [] {
        f.path = f.dir.path() / "bench.zemt";
        {
            const Level level = benchlevel::make_level(g_level_mib);
            if (!write_level_file(f.path, level)) std::abort();
        }
        auto file = LevelFile::open(f.path);
        if (!file) std::abort();
        for (const char* tag : kSummaryTags)
            if (const SectionEntry* e = file->find(tag)) f.unpacked += e->unpacked;
        return true;
    }();
    (void)made;
    return f;
}

// Bytes this process has read through read calls so far.
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void BM_InspectAndDescribe(benchmark::State& state) {
    Fixture& f = fixture();
    std::uint64_t read = 0;
    for (auto _ : state) {
        const std::uint64_t before = bytes_read();
        auto summary = bake::inspect_level(f.path);
        if (!summary) {
            state.SkipWithError(summary.error().to_string().c_str());
            return;
        }
        auto lines = bake::describe_level(*summary);
        benchmark::DoNotOptimize(lines.data());
        read += bytes_read() - before;
    }
    state.counters["read_MB"] = static_cast<double>(read) / 1048576.0 / static_cast<double>(state.iterations());
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

// The same sections read by position and decoded chunk by chunk with plain zstd.
void BM_PlainSectionsAndZstd(benchmark::State& state) {
    Fixture& f = fixture();
    std::uint64_t read = 0;
    for (auto _ : state) {
        const std::uint64_t before = bytes_read();
        auto file = LevelFile::open(f.path);
        if (!file) std::abort();
        for (const char* tag : kSummaryTags) {
            const SectionEntry* e = file->find(tag);
            if (!e) continue;
            Bytes stored(e->stored);
            if (!file->read_exact_at(e->offset, stored)) std::abort();
            auto table = parse_chunk_table(stored, e->unpacked);
            if (!table) std::abort();
            Bytes out(e->unpacked);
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
        read += bytes_read() - before;
    }
    state.counters["read_MB"] = static_cast<double>(read) / 1048576.0 / static_cast<double>(state.iterations());
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(f.unpacked), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--level_mib=", 0) == 0)
            g_level_mib = std::max<std::size_t>(1, std::strtoull(a.c_str() + 12, nullptr, 10));
        else if (a.rfind("--threads=", 0) == 0)
            platform::pool::set_threads(
                static_cast<unsigned>(std::max<unsigned long long>(1, std::strtoull(a.c_str() + 10, nullptr, 10))));
        else
            args.push_back(argv[i]);
    }
    const auto name = [](const char* base) {
        return std::string(base) + "/mib:" + std::to_string(g_level_mib) + "/threads:" +
               std::to_string(platform::pool::threads());
    };
    const int iterations = g_level_mib >= 512 ? 3 : 0;
    for (auto [label, fn] : {std::pair{"inspect_level+describe_level", &BM_InspectAndDescribe},
                             std::pair{"plain_sections_zstd", &BM_PlainSectionsAndZstd}}) {
        auto* b = benchmark::RegisterBenchmark(name(label).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (iterations) b->Iterations(iterations);
    }
    // Freed memory stays with the process, as in the level benchmark.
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
