// The job runner's costs against what it wraps: a million same-label progress
// calls of the job's reporter (each a clock read, a label comparison and the
// 100 ms test) against a million bare monotonic clock reads; a whole job
// with a stub bake of a 256 MiB level (write through a temporary file with
// its flush and rename, section rows, report, timings, header check)
// against write_level_file of the same level; and a real bake of an
// OpenArena map through `zemt bake` against the same bake in this process.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bench/big_level.hpp"
#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kCalls = 1'000'000;

void BM_MonotonicReads(benchmark::State& state) {
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < kCalls; ++i) sum += platform::monotonic_ns();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MonotonicReads)->Unit(benchmark::kMillisecond);

void BM_JobProgressCalls(benchmark::State& state) {
    std::size_t events = 0;
    zb::JobProgress p(zb::JobSeams::system().clock, [&](zemt::proto::Event) { ++events; });
    p.report("textures", 0.0f);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < kCalls; ++i) p.report("textures", static_cast<float>(i) * 1e-6f);
    }
    benchmark::DoNotOptimize(events);
    state.counters["events"] = static_cast<double>(events);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_JobProgressCalls)->Unit(benchmark::kMillisecond);

const zemt::Level& shared_level() {
    static const zemt::Level level = benchlevel::big_texture_level(16, 0x12345678u);  // 256 MiB
    return level;
}

void BM_WriteLevelFile(benchmark::State& state) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "big.zemt";
    const zemt::Level& level = shared_level();
    for (auto _ : state) {
        auto st = zemt::write_level_file(out, level);
        if (!st) state.SkipWithError(st.error().to_string().c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(256) * 1048576);
}
BENCHMARK(BM_WriteLevelFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same write flushed to storage, as a published level must be.
void BM_WriteLevelFileAndFlush(benchmark::State& state) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "big.zemt";
    const zemt::Level& level = shared_level();
    for (auto _ : state) {
        auto st = zemt::write_level_file(out, level);
        if (st) {
            auto f = platform::File::open(out, platform::Access::Read);
            st = f ? f->sync() : platform::Status(std::unexpected(f.error()));
        }
        if (!st) state.SkipWithError(st.error().to_string().c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(256) * 1048576);
}
BENCHMARK(BM_WriteLevelFileAndFlush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RunBakeJobStub(benchmark::State& state) {
    platform::testutil::TempDir dir;
    zb::Options options = zb::options_default();
    options.shots.presets.clear();
    options.map = "big";
    const zb::BakeTarget target{dir / "big.zemt", std::nullopt, std::nullopt, {}, false};
    std::optional<zemt::Level> held;
    // The bake hands over a level made before the clock runs.
    const zb::BakeFn bake = [&](const zb::Options& o, zb::StageProgress& p) -> platform::Result<zb::BakedLevel> {
        p.report("assemble", 1.0f);
        return zb::BakedLevel{std::move(*held), zb::BakeStats(o.map)};
    };
    const zb::JobSeams seams = zb::JobSeams::system();
    for (auto _ : state) {
        state.PauseTiming();
        held = shared_level();
        state.ResumeTiming();
        auto done = zb::run_bake_job_with(bake, options, target, nullptr, nullptr, seams);
        if (!done) state.SkipWithError(done.error().to_string().c_str());
        state.PauseTiming();
        done = {};  // the level's memory goes back outside the timing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(256) * 1048576);
}
BENCHMARK(BM_RunBakeJobStub)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

#ifdef ZEMT_BENCH_PROGRAM
// OpenArena's map aggressor with the fast preset, baked through `zemt bake`
// (the shell front, a worker child, its pipes and the staging folder) and,
// as the reference, mounted and baked with run_bake_job in this process with
// its events dropped. Both bake with the same number of pool threads.

const fs::path& baseoa() {
    static const fs::path p = "/usr/share/games/openarena/baseoa";
    return p;
}

bool have_baseoa(benchmark::State& state) {
    if (fs::is_regular_file(baseoa() / "pak1-maps.pk3")) return true;
    state.SkipWithError("no OpenArena maps in /usr/share/games/openarena/baseoa (openarena-081-maps)");
    return false;
}

void BM_BakeAggressorInProcess(benchmark::State& state) {
    if (!have_baseoa(state)) return;
    platform::testutil::TempDir dir;
    for (auto _ : state) {
        zb::Options options = zb::options_default();
        zb::apply_preset(options, zb::BakePreset::Fast);
        options.map = "aggressor";
        auto mount = zb::mount_source(zemt::proto::source::Pk3{{baseoa().string()}}, options, zb::TextureCaps{});
        if (!mount) {
            state.SkipWithError(mount.error().to_string().c_str());
            return;
        }
        zb::BakeTarget target;
        target.level_path = dir / "aggressor.zemt";
        auto done = zb::run_bake_job(*mount, options, target, nullptr, nullptr);
        if (!done) state.SkipWithError(done.error().to_string().c_str());
    }
    state.counters["threads"] = platform::pool::threads();
}
BENCHMARK(BM_BakeAggressorInProcess)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_BakeAggressorThroughZemt(benchmark::State& state) {
    if (!have_baseoa(state)) return;
    platform::testutil::TempDir dir;
    const std::string out = (dir / "aggressor.zemt").string();
    platform::SpawnOptions o;
    o.args = {"bake", "--pk3", baseoa().string(), "--map", "aggressor", "--out", out, "--fast"};
    // The worker's sky cube cache stays off: the bake in this process makes its skies too.
    o.env = {{"ZEMT_BAKE_THREADS", std::to_string(platform::pool::threads())}, {"ZEMT_SKY_CACHE", "off"}};
    o.pipe_stdout = o.pipe_stderr = true;  // read to their ends, as a shell would show them
    for (auto _ : state) {
        auto child = platform::spawn(ZEMT_BENCH_PROGRAM, o);
        if (!child) {
            state.SkipWithError(child.error().to_string().c_str());
            return;
        }
        auto err = child->take_stderr();
        std::thread drain([&err] {
            std::array<std::byte, 8192> buf;
            while (err && err->read(buf).value_or(0) > 0) {
            }
        });
        auto out_pipe = child->take_stdout();
        std::array<std::byte, 8192> buf;
        while (out_pipe && out_pipe->read(buf).value_or(0) > 0) {
        }
        drain.join();
        auto code = child->wait();
        if (!code || *code != 0) state.SkipWithError("zemt bake did not write the level");
    }
    state.counters["threads"] = platform::pool::threads();
}
BENCHMARK(BM_BakeAggressorThroughZemt)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
#endif
