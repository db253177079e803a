// The minimap pass on a real OpenArena map (planar and mesh faces, previews
// per shader texture, the map's spawns) at resolution 512 and supersampling
// 3, on one pool thread and on all. The counter raster_ms is the raster's
// own span (progress 0.30 to 0.85), whose row chunks share the pool; view_ms
// is the triangles and the view (to 0.05), textures_ms the texel images (to
// 0.30), grade_ms the grade and the bleed (to 0.90) and tail_ms the rest
// (the overlays and the PNGs). The picture's PNG is timed alone too, on one
// pool thread and on all.

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/tests/decoded_images.hpp"
#include "zemt-bake/tests/oa_plan_level.hpp"

namespace {

namespace zb = zemt::bake;

const std::optional<zb::testworld::OaPlanLevel>& plan(const std::string& map) {
    static const auto level = zb::testworld::oa_plan_level(map);
    return level;
}

void BM_Minimap(benchmark::State& state, const std::string& map) {
    const auto& p = plan(map);
    if (!p) {
        state.SkipWithError("the OpenArena map is not installed (install the openarena packages)");
        return;
    }
    const unsigned threads = state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
    std::uint64_t samples = 0;
    double raster_ms = 0.0, view_ms = 0.0, textures_ms = 0.0, grade_ms = 0.0, tail_ms = 0.0;
    // The raster runs on a thread of its own, which takes the process's
    // pool: its size is set for the process, as the worker sets it.
    platform::pool::set_threads(threads);
    {
        for (auto _ : state) {
            // The raster's own span: from the lightmap's 0.30 to the downsample's 0.85.
            std::chrono::steady_clock::time_point start, end, view, graded, after, begin = std::chrono::steady_clock::now();
            auto r = zb::raster_minimap(p->level, p->previews, zb::MinimapOptions{512, 3}, [&](float f) {
                if (f == 0.05f) view = std::chrono::steady_clock::now();
                if (f == 0.30f && start == std::chrono::steady_clock::time_point{}) start = std::chrono::steady_clock::now();
                if (f == 0.85f) end = std::chrono::steady_clock::now();
                if (f == 0.90f) graded = std::chrono::steady_clock::now();
            });
            after = std::chrono::steady_clock::now();
            raster_ms += std::chrono::duration<double, std::milli>(end - start).count();
            view_ms += std::chrono::duration<double, std::milli>(view - begin).count();
            textures_ms += std::chrono::duration<double, std::milli>(start - view).count();
            grade_ms += std::chrono::duration<double, std::milli>(graded - end).count();
            tail_ms += std::chrono::duration<double, std::milli>(after - graded).count();
            if (!r || !*r) {
                state.SkipWithError("no minimap");
                return;
            }
            samples = std::uint64_t{(*r)->stats.width} * (*r)->stats.height * 9;
            benchmark::DoNotOptimize((*r)->minimap.image.bytes.data());
        }
    }
    platform::pool::set_threads(0);
    const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["view_ms"] = benchmark::Counter(view_ms / n);
    state.counters["textures_ms"] = benchmark::Counter(textures_ms / n);
    state.counters["raster_ms"] = benchmark::Counter(raster_ms / n);
    state.counters["grade_ms"] = benchmark::Counter(grade_ms / n);
    state.counters["tail_ms"] = benchmark::Counter(tail_ms / n);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.SetLabel(map + ", " + std::to_string(threads) + " thread(s)");
}

// The tail of the pass in the same run: the picture's PNG (deflate level 9,
// adaptive filters), on one pool thread and on all (Arg 0).
void BM_PicturePng(benchmark::State& state, const std::string& map) {
    const auto& p = plan(map);
    if (!p) {
        state.SkipWithError("the OpenArena map is not installed (install the openarena packages)");
        return;
    }
    auto r = zb::raster_minimap(p->level, p->previews, zb::MinimapOptions{512, 3}, [](float) {});
    if (!r || !*r) {
        state.SkipWithError("no minimap");
        return;
    }
    auto picture = imgtest::png_pixels((*r)->minimap.image);
    if (!picture) {
        state.SkipWithError("the picture does not decode");
        return;
    }
    const unsigned threads = state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
    platform::pool::with_threads(threads, [&] {
        for (auto _ : state) {
            auto png = zb::encode_image_payload(*picture);
            benchmark::DoNotOptimize(png->bytes.data());
        }
    });
    state.SetLabel(map + ", " + std::to_string((*r)->stats.width) + " x " + std::to_string((*r)->stats.height) + ", " +
                   std::to_string(threads) + " thread(s)");
}

BENCHMARK_CAPTURE(BM_PicturePng, oa_ctf4ish, std::string("oa_ctf4ish"))->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Minimap, oa_ctf4ish, std::string("oa_ctf4ish"))
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
