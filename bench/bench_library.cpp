// The library scan over a folder of 1,000 generated levels without stills or
// minimap (header, table and meta read for each), against the floor any scan
// pays: listing the folder and reading each file's 64-byte header with plain
// positional reads, on one thread, in the same run.
//   Reference        list the folder, open each file, read 64 bytes at 0
//   ScanOneThread    library_scan with the pool sized to one thread
//   ScanPool         library_scan on the pool at its default size
// Target: ScanPool within 3 × Reference (the counter "ratio" of each scan
// is its time over the reference's mean, measured in the same run).

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace fs = std::filesystem;

namespace {

struct Folder {
    platform::testutil::TempDir dir;
    fs::path root;
    Folder() {
        root = dir.path() / "levels";
        fs::create_directories(root);
        for (int i = 0; i < 1000; ++i) {
            zemt::Level l = zemt::leveltest::minimal_level();
            l.sim.name = fmt::format("map{:04}", (i * 7919) % 1000);
            l.sim.meta.title = fmt::format("Generated map {}", i);
            l.sim.meta.kind = zemt::MapKind::Q3;
            auto w = zemt::write_level_file(root / fmt::format("m{:04}.zemt", i), l);
            if (!w) std::abort();
        }
    }
};
Folder* g = nullptr;
double reference_mean = 0;

std::size_t read_headers() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(g->root)) {
        if (e.path().extension() != ".zemt") continue;
        auto f = platform::File::open_regular(e.path());
        if (!f) continue;
        std::array<std::byte, 64> header{};
        if (f->read_exact_at(0, header)) ++n;
    }
    return n;
}

void Reference(benchmark::State& st) {
    double total = 0;
    std::size_t runs = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_headers());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    reference_mean = total / static_cast<double>(runs);
}

void scan(benchmark::State& st, unsigned threads) {
    const std::vector<fs::path> folders{g->root};
    double total = 0;
    std::size_t runs = 0, entries = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        platform::pool::with_threads(threads, [&] { entries = zemt::app::ui::library_scan(folders).size(); });
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    st.counters["entries"] = static_cast<double>(entries);
    st.counters["threads"] = threads ? threads : platform::pool::threads();
    if (reference_mean > 0) st.counters["ratio"] = total / static_cast<double>(runs) / reference_mean;
}

void ScanOneThread(benchmark::State& st) { scan(st, 1); }
void ScanPool(benchmark::State& st) { scan(st, 0); }

}  // namespace

BENCHMARK(Reference)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ScanOneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ScanPool)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Folder folder;
    g = &folder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g = nullptr;
    return 0;
}
