// IW zone loading: `load_zone` of a generated 64 MiB Call of Duty 4 zone
// (50,000 inline assets read by the walk-only readers, each with a name, an
// inline array of 164 eight-byte elements and, for one in eight, a string)
// against zlib inflating the same zone from its compressed form, in the same
// run. Trace is off. Counters: MB/s of zone bytes through bytes_per_second.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/tests/iw_walk_readers.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace {

namespace iw = zemt::bake::iw;

constexpr int kAssets = 50000;
constexpr std::uint32_t kElements = 164;

struct Corpus {
    iw::ZoneBuffer zone;
    std::vector<std::uint8_t> deflated;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        iwtest::ZoneWriter w(iwtest::Game::Iw3);
        const std::uint64_t inl = w.inline_marker();
        std::vector<std::pair<std::uint32_t, std::uint64_t>> entries(kAssets, {4, inl});
        w.asset_list({"a", "b"}, entries);
        std::vector<std::uint8_t> elements(kElements * 8);
        std::uint32_t x = 12345;
        for (int i = 0; i < kAssets; ++i) {
            const bool with_text = i % 8 == 0;
            w.push(0);
            w.align(4);
            w.pointer(inl);
            w.pointer(inl);
            w.pointer(0);
            w.pointer(with_text ? inl : 0);
            w.u32(kElements);
            w.u32(0);
            w.push(4);
            w.cstring("materials/m" + std::to_string(i));
            w.align(4);
            for (std::size_t k = 0; k < elements.size(); k += 8) {  // a null string pointer, then data
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                const std::uint32_t v = x & 0x0F0F0F0F;
                std::memset(elements.data() + k, 0, 4);
                std::memcpy(elements.data() + k + 4, &v, 4);
            }
            w.put(elements);
            if (with_text) w.cstring("a short text");
            w.pop();
            w.pop();
        }
        Corpus out;
        auto z = std::make_shared<std::vector<std::uint8_t>>(w.finish());
        uLongf len = compressBound(z->size());
        out.deflated.resize(len);
        if (compress2(out.deflated.data(), &len, z->data(), z->size(), 6) != Z_OK) std::abort();
        out.deflated.resize(len);
        out.zone = z;
        return out;
    }();
    return c;
}

void BM_IwLoadZone(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto zone = iw::load_zone<iwtest::WalkIw3>(c.zone, std::nullopt, false, {});
        if (!zone || zone->entries.size() != kAssets) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["zone_mib"] = static_cast<double>(c.zone->size()) / (1 << 20);
}

void BM_IwZoneInflateReference(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<std::uint8_t> out(c.zone->size());
    for (auto _ : state) {
        uLongf len = out.size();
        if (uncompress(out.data(), &len, c.deflated.data(), c.deflated.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone->size()));
    state.counters["deflated_mib"] = static_cast<double>(c.deflated.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_IwLoadZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IwZoneInflateReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
