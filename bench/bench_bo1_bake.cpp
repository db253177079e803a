// The whole bake of the synthetic Black Ops install's multiplayer map
// mp_fixture (mount, scene, assembly; the fast and the default preset)
// against, in the same run, reading the files that bake reads (the common
// and map fastfiles, the install's three iwd archives), inflating the two
// zones with plain zlib and decoding every image of the archives as the
// plain libraries do (BC levels through the BC decoder, ARGB8 levels
// swizzled to RGBA).

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_bake.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/bo1_install_fixture.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace fs = std::filesystem;

struct Install {
    platform::testutil::TempDir dir;
    std::vector<uLongf> zone_sizes;  // of common_mp and the map, inflated
    Install() {
        bo1test::write_synthetic_bo1_install(dir.path());
        zone_sizes = {bo1test::bo1_common_zone().finish().size(),
                      bo1test::bo1_scene_zone("maps/mp/mp_fixture.d3dbsp").finish().size()};
    }
    fs::path common() const { return dir / "zone" / "Common"; }
};

Install& install() {
    static Install* i = new Install;
    return *i;
}

// Argument 0: the fast preset; 1: the default one.
void BM_Bo1BakeSyntheticMap(benchmark::State& state) {
    Install& i = install();
    const zb::BakePreset preset = state.range(0) == 0 ? zb::BakePreset::Fast : zb::BakePreset::Default;
    for (auto _ : state) {
        zb::Options options;
        zb::apply_preset(options, preset);
        options.map = bo1test::kSyntheticMap;
        if (!benchbake::bake_once(state, zemt::proto::source::Bo1{i.dir.path().string()}, options)) return;
    }
}

void BM_Bo1SyntheticReadAndDecodeReference(benchmark::State& state) {
    Install& i = install();
    std::uint64_t texels = 0;
    for (auto _ : state) {
        const char* fastfiles[] = {"common_mp.ff", "mp_fixture.ff"};
        for (std::size_t f = 0; f < 2; ++f) {
            auto file = platform::read_file(i.common() / fastfiles[f], std::uint64_t{1} << 30);
            if (!file || file->size() < 12) {
                state.SkipWithError("read failed");
                return;
            }
            std::vector<std::uint8_t> zone(i.zone_sizes[f]);
            uLongf len = i.zone_sizes[f];
            if (uncompress(zone.data(), &len, reinterpret_cast<const Bytef*>(file->data()) + 12,
                           static_cast<uLong>(file->size() - 12)) != Z_OK) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(zone.data());
        }
        texels = 0;
        for (const char* name : {"iw_00.iwd", "iw_01.iwd", "zemt_bo1.iwd"}) {
            auto zip = zb::open_zip(i.dir / "main" / name);
            if (!zip) {
                state.SkipWithError(zip.error().to_string().c_str());
                return;
            }
            for (const auto& [key, entry] : (*zip)->entries) {
                if (!key.starts_with("images/") || !key.ends_with(".iwi")) continue;
                auto bytes = zb::pk3_read_entry(**zip, key);
                if (!bytes) continue;
                const auto header = iw::parse_iwi_header(*bytes);
                if (!header) continue;  // a text standing in for an image
                const auto mips = iw::iwi_mip_layout(*header, *bytes);
                if (!mips || mips->empty()) continue;
                const iw::IwiMip& top = mips->front();
                std::vector<std::uint8_t> rgba(std::size_t{top.width} * top.height * 4);
                if (header->format == iw::kIwiArgb8) {
                    for (std::size_t t = 0; t < rgba.size() && t + 3 < top.bytes.size(); t += 4) {
                        rgba[t] = static_cast<std::uint8_t>(top.bytes[t + 2]);
                        rgba[t + 1] = static_cast<std::uint8_t>(top.bytes[t + 1]);
                        rgba[t + 2] = static_cast<std::uint8_t>(top.bytes[t]);
                        rgba[t + 3] = static_cast<std::uint8_t>(top.bytes[t + 3]);
                    }
                } else {
                    const auto f = header->format == iw::kIwiDxt1 ? zemt::bc::BcFormat::Bc1 : zemt::bc::BcFormat::Bc3;
                    auto decoded = zemt::bc::decode_bc_mip_rgba8(f, top.width, top.height, top.bytes);
                    if (decoded) rgba = std::move(*decoded);
                }
                texels += std::uint64_t{top.width} * top.height;
                benchmark::DoNotOptimize(rgba.data());
            }
        }
    }
    state.counters["texels"] = static_cast<double>(texels);
}

}  // namespace

BENCHMARK(BM_Bo1BakeSyntheticMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bo1SyntheticReadAndDecodeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
