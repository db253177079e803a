// The metadata edit of a 1 GiB level (the same file refused or not, the
// whole level loaded with every blob read and tested, the origin and the
// overrides set, the copy written through a temporary file that is flushed
// and renamed, the symbols check, the new header read) against what it
// wraps: loading and verifying the same level plus write_level_file of it,
// in the same run. The level is generated here once per run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "bench/big_level.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/edit.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_write.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kTextures = 64;  // 64 x 16 MiB
constexpr std::int64_t kLevelBytes = kTextures * benchlevel::kTextureBytes;

zemt::Level big_level() {
    zemt::Level l = benchlevel::big_texture_level(kTextures, 0x9E3779B9u);
    l.sim.meta.title = "Big";
    return l;
}

// The source level on disk, written once per run; its folder goes at exit.
struct Source {
    platform::testutil::TempDir dir;
    fs::path level = dir / "big.zemt";
    bool ok = static_cast<bool>(zemt::write_level_file(level, big_level()));
};

Source& source() {
    static Source s;
    return s;
}

void BM_SaveEditedLevel(benchmark::State& state) {
    Source& src = source();
    if (!src.ok) {
        state.SkipWithError("the source level was not written");
        return;
    }
    const fs::path out = src.dir / "edited.zemt";
    zemt::proto::MetaPatch meta;
    meta.title = "Big, edited";
    for (auto _ : state) {
        auto r = zemt::bake::games::save_edited_level(src.level, out, meta, true);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kLevelBytes);
}
BENCHMARK(BM_SaveEditedLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the same load and the plain whole-file write.
void BM_LoadVerifyAndWriteLevelFile(benchmark::State& state) {
    Source& src = source();
    if (!src.ok) {
        state.SkipWithError("the source level was not written");
        return;
    }
    const fs::path out = src.dir / "plain.zemt";
    for (auto _ : state) {
        auto file = zemt::LevelFile::open(src.level);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            break;
        }
        auto level = zemt::load_and_verify_level(*file);
        if (!level) {
            state.SkipWithError(level.error().to_string().c_str());
            break;
        }
        level->meta().title = "Big, edited";
        auto st = zemt::write_level_file(out, *level);
        if (!st) state.SkipWithError(st.error().to_string().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kLevelBytes);
}
BENCHMARK(BM_LoadVerifyAndWriteLevelFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
