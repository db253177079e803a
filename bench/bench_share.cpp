// Sharing images between levels: share_images over six generated levels of
// 48 MiB of BC1 textures each, half of them common to all, into a folder of
// its own, against reading the same stored blob bytes and writing them to
// one file with fsync. The peak resident size of each run (reset before it)
// is reported as a counter.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/generated_level.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/share/share.hpp"
#include "zemt/embed.hpp"
#include "zemt/level_write.hpp"
#include "zemt/resolve.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt;

constexpr int kLevels = 6;
constexpr int kTextures = 24;  // 2 MiB each: 48 MiB per level

struct ShareLevels {
    platform::testutil::TempDir dir;
    std::vector<fs::path> paths;
    ShareLevels() {
        for (int l = 0; l < kLevels; ++l) {
            Level level;
            level.sim.name = "bench";
            level.geometry.vertices.resize(3);
            level.geometry.indices = {0, 1, 2};
            for (int t = 0; t < kTextures; ++t) {
                // The first half is common to all levels; the rest is the level's own.
                const std::uint64_t seed = t < kTextures / 2 ? t + 1 : 1000 * (l + 1) + t;
                level.textures.push_back(benchlevel::bc1_texture(seed));
            }
            const fs::path p = dir / "src" / fmt::format("level{}.zemt", l);
            fs::create_directories(p.parent_path());
            if (!write_level_file(p, level)) std::abort();
            paths.push_back(p);
        }
    }
};

ShareLevels& levels() {
    static ShareLevels s;
    return s;
}

// The peak resident size since the last reset (VmHWM), in MiB; -1 when unread.
double peak_rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1.0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void BM_ShareImages(benchmark::State& state) {
    ShareLevels& s = levels();
    std::uint64_t raw = 0;
    reset_peak();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = s.dir / "out";
        fs::remove_all(out);
        state.ResumeTiming();
        bake::ShareOptions o;
        o.shared_store = out / "shared.vusk";
        o.out_dir = out;
        auto r = bake::share_images(s.paths, o);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        else raw = r->shared.raw;
    }
    state.counters["shared_MiB"] = static_cast<double>(raw) / 1048576.0;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLevels * kTextures * 2 * 1048576);
}

// The floor: every stored blob of every level read once and written to one file, flushed.
void BM_ReadAndWriteStoredBlobs(benchmark::State& state) {
    ShareLevels& s = levels();
    reset_peak();
    for (auto _ : state) {
        const fs::path out = s.dir / "plain.bin";
        auto f = platform::File::open(out, platform::Access::Truncate);
        if (!f) std::abort();
        std::uint64_t at = 0;
        for (const fs::path& p : s.paths) {
            auto level = LevelFile::open(p);
            if (!level) std::abort();
            auto entries = asset_entries(*level);
            if (!entries) std::abort();
            for (const auto& e : *entries) {
                auto blob = read_stored_blob(*level, e.key);
                if (!blob || !*blob) std::abort();
                if (!f->write_all_at(at, (*blob)->bytes)) std::abort();
                at += (*blob)->bytes.size();
            }
        }
        if (!f->sync()) std::abort();
    }
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLevels * kTextures * 2 * 1048576);
}

BENCHMARK(BM_ReadAndWriteStoredBlobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShareImages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
