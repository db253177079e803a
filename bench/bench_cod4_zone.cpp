// Call of Duty 4 zones: `open_cod4_zone` + `load_zone` of a generated shared
// zone of about 120 MiB inflated (20,000 materials each with its technique
// set, 10,000 images with pixels, 5,000 sound alias lists with their loaded
// sounds, 500 raw files), against zlib inflating the same fastfile body
// alone, in the same run. The fastfile is written once to a temporary
// folder; both timings read bytes already in memory or in the page cache.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace iw = zemt::bake::iw;
namespace z4 = zemt::bake::cod4::zone;
using namespace cod4test;

constexpr int kMaterials = 20000, kImages = 10000, kSounds = 5000, kRawFiles = 500;

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t& x) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; i += 4) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const std::uint32_t v = x & 0x0F0F0F0F;
        std::memcpy(b.data() + i, &v, std::min<std::size_t>(4, n - i));
    }
    return b;
}

struct Corpus {
    fs::path dir;
    zemt::bake::cod4::Cod4Vfs vfs;
    std::vector<std::uint8_t> body;  // the fastfile's zlib stream
    std::size_t zone_size = 0;
    std::size_t entries = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        std::uint32_t x = 2463534242u;
        std::vector<std::uint32_t> types;
        types.insert(types.end(), kImages, 6);
        types.insert(types.end(), kMaterials, 4);
        types.insert(types.end(), kSounds, 7);
        types.insert(types.end(), kRawFiles, 31);
        const std::vector<std::uint32_t> program(64, 0x01020304);
        const std::vector<std::uint8_t> zone = iw3_zone(types, [&](ZoneWriter& w) {
            for (int i = 0; i < kImages; ++i)
                write_image(w, {.name = "img" + std::to_string(i), .load_pointer = INL,
                                .load = {.format = 0x31545844, .data = noise(8192, x)}, .width = 128, .height = 128});
            for (int i = 0; i < kMaterials; ++i) {
                PassSpec pass{.vertex_decl = INL, .vertex_shader = INL, .pixel_shader = INL,
                              .vs = {"vs_" + std::to_string(i), program}, .ps = {"ps_" + std::to_string(i), program},
                              .args = {{1, 0, INL}, {2, 1, 5}}};
                write_material(w, {.name = "mat" + std::to_string(i), .techset_pointer = INL,
                                   .techset = {.name = "ts" + std::to_string(i),
                                               .techniques = {{7, {.name = "lit", .passes = {pass}}}}},
                                   .textures = {{.kind = 2, .pointer = static_cast<std::uint32_t>(w.offset_pointer(4, 4 + 8 * (i % kImages)))}},
                                   .constants = {{.name = "colorTint", .value = {1, 1, 1, 1}}}});
            }
            for (int i = 0; i < kSounds; ++i) {
                write_sound_alias_list(w, "snd" + std::to_string(i), {{.source_kind = 1, .loaded_sound = "s" + std::to_string(i)}});
            }
            for (int i = 0; i < kRawFiles; ++i) {
                const auto text = noise(16384, x);
                write_rawfile(w, "raw" + std::to_string(i), std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
            }
        });
        Corpus out;
        out.zone_size = zone.size();
        out.entries = types.size();
        const std::vector<std::uint8_t> ff = write_iw3_fastfile(zone);
        out.body.assign(ff.begin() + 12, ff.end());
        out.dir = fs::temp_directory_path() / ("zemt-bench-cod4-" + std::to_string(::getpid()));
        fs::create_directories(out.dir / "zone" / "english");
        write_file(out.dir / "zone" / "english" / "common_mp.ff", ff);
        auto m = zemt::bake::cod4::mount_cod4_install(out.dir);
        if (!m) std::abort();
        out.vfs = std::move(*m);
        return out;
    }();
    return c;
}

void BM_Cod4OpenAndLoadZone(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto bytes = zemt::bake::cod4::open_cod4_zone(c.vfs, "common_mp");
        if (!bytes) {
            state.SkipWithError(bytes.error().to_string().c_str());
            break;
        }
        auto zone = iw::load_zone<z4::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                                               std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
    state.counters["zone_mib"] = static_cast<double>(c.zone_size) / (1 << 20);
}

void BM_Cod4InflateReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(c.zone_size);
        uLongf len = out.size();
        if (uncompress(out.data(), &len, c.body.data(), c.body.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
    state.counters["deflated_mib"] = static_cast<double>(c.body.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_Cod4OpenAndLoadZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cod4InflateReference)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(corpus().dir, ec);
    return 0;
}
