// IWI material textures: `iwi_material_texture` of 400 IWI files (DXT1 and
// DXT5, 512 x 512 and 1024 x 1024, full mip chains; 16 distinct files, each
// read 25 times) against the work it cannot avoid, in the same run: the
// block decoder on each file's largest level and a copy of its smaller
// levels. Counters: files per second through items_per_second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace iw = zemt::bake::iw;

constexpr int kFiles = 400;
constexpr int kDistinct = 16;

struct File {
    std::vector<std::byte> bytes;
    std::uint8_t format = 0;
    std::uint32_t side = 0;
};

const std::vector<File>& files() {
    static const std::vector<File> all = [] {
        std::vector<File> out;
        std::uint32_t x = 2463534242u;
        for (int i = 0; i < kDistinct; ++i) {
            const std::uint8_t format = i % 2 == 0 ? 11 : 13;
            const std::uint32_t side = (i / 2) % 2 == 0 ? 512 : 1024;
            auto data = iwtest::iwi_chain(format, side, side, 1, [&](unsigned, unsigned, std::uint64_t) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                return static_cast<std::uint8_t>(x);
            });
            const auto s16 = static_cast<std::uint16_t>(side);
            out.push_back({iwtest::iwi_file({6, format, 0, s16, s16, 1}, data), format, side});
        }
        return out;
    }();
    return all;
}

void BM_IwiMaterialTexture(benchmark::State& state) {
    const auto& all = files();
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            auto tex = iw::iwi_material_texture("bench", all[i % kDistinct].bytes);
            if (!tex) state.SkipWithError("a file did not read");
            benchmark::DoNotOptimize(tex);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_IwiMaterialTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the largest level decoded and the smaller ones copied, at
// offsets worked out beforehand.
void BM_DecodeLargestLevelAndCopyTheRest(benchmark::State& state) {
    const auto& all = files();
    struct Plan {
        std::span<const std::byte> top;
        std::vector<std::span<const std::byte>> rest;
    };
    std::vector<Plan> plans;
    for (const File& f : all) {
        Plan p;
        std::uint64_t end = f.bytes.size();
        for (std::uint32_t s = f.side;; s /= 2) {
            const std::uint64_t n = iwtest::iwi_level_bytes(f.format, s, s);
            const std::span<const std::byte> level(f.bytes.data() + end - n, n);
            if (s == f.side)
                p.top = level;
            else
                p.rest.push_back(level);
            end -= n;
            if (s == 1) break;
        }
        plans.push_back(std::move(p));
    }
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            const File& f = all[i % kDistinct];
            const Plan& p = plans[i % kDistinct];
            const auto fmt = f.format == 11 ? zemt::bc::BcFormat::Bc1 : zemt::bc::BcFormat::Bc3;
            auto rgba = zemt::bc::decode_bc_mip_rgba8(fmt, f.side, f.side, p.top);
            std::vector<std::vector<std::byte>> mips;
            for (const auto& level : p.rest) mips.emplace_back(level.begin(), level.end());
            benchmark::DoNotOptimize(rgba);
            benchmark::DoNotOptimize(mips);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DecodeLargestLevelAndCopyTheRest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
