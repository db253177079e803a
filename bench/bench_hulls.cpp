// build_hulls over the welded planar faces of OpenArena maps, on one pool
// thread and on all of them: the one-thread run is the reference of the
// parallel one. The weld itself and partition_triangles over the same soup are
// timed beside it. Counters: triangles in, polygons out. Skipped when the
// OpenArena packages are absent. And hull_from_points on point sets of a
// hostile physics hull's size (up to 256 points) against the plain rule it
// must agree with.

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/tests/hulls_oa_soup.hpp"
#include "zemt-bake/tests/hulls_plain.hpp"

using namespace zemt;
using namespace zemt::bake;

namespace {

const HullSettings kSettings{512.0f, 4.0f, 0.5f, 1024.0f, 0.0001f};

const testing::OaSoup* soup_of(const std::string& name) {
    static std::map<std::string, std::optional<testing::OaSoup>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, testing::oa_planar_soup(name)).first;
    return it->second ? &*it->second : nullptr;
}

void BM_BuildHulls(benchmark::State& st, const char* map) {
    const testing::OaSoup* soup = soup_of(map);
    if (!soup) {
        st.SkipWithError("OpenArena map not installed");
        return;
    }
    const unsigned threads = st.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(st.range(0));
    std::size_t polygons = 0;
    platform::pool::with_threads(threads, [&] {
        for (auto _ : st) {
            auto out = build_hulls(soup->points, soup->triangles, kSettings);
            polygons = out.size();
            benchmark::DoNotOptimize(out.data());
        }
    });
    st.counters["threads"] = threads;
    st.counters["triangles"] = static_cast<double>(soup->triangles.size());
    st.counters["polygons"] = static_cast<double>(polygons);
}

void BM_Partition(benchmark::State& st, const char* map) {
    const testing::OaSoup* soup = soup_of(map);
    if (!soup) {
        st.SkipWithError("OpenArena map not installed");
        return;
    }
    std::size_t pieces = 0;
    for (auto _ : st) {
        auto out = partition_triangles(soup->points, soup->triangles, {});
        pieces = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["triangles"] = static_cast<double>(soup->triangles.size());
    st.counters["pieces"] = static_cast<double>(pieces);
}

}  // namespace

void BM_HullFromPoints(benchmark::State& st) {
    static constexpr const char* kKinds[] = {"sphere", "one plane", "cube grids"};
    const std::vector<Vec3f> pts = testing::hull_points_256(kKinds[st.range(0)]);
    const bool plain = st.range(1) != 0;
    std::size_t planes = 0;
    HullWork work;
    for (auto _ : st) {
        work = {};
        planes = plain ? testing::plain_hull(pts).size() : hull_from_points(pts, work).planes.size();
        benchmark::DoNotOptimize(planes);
    }
    st.counters["planes"] = static_cast<double>(planes);
    if (!plain) {
        st.counters["side_tests"] = static_cast<double>(work.side_tests);
        st.counters["found_tests"] = static_cast<double>(work.found_tests);
    }
    st.SetLabel(plain ? std::string("the plain rule (reference), ") + kKinds[st.range(0)]
                      : std::string("hull_from_points, ") + kKinds[st.range(0)]);
}

BENCHMARK_CAPTURE(BM_BuildHulls, oa_dm1, "oa_dm1")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildHulls, oa_ctf4ish, "oa_ctf4ish")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildHulls, oa_bases5, "oa_bases5")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Partition, oa_ctf4ish, "oa_ctf4ish")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HullFromPoints)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
