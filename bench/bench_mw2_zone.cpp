// Modern Warfare 2 map zones: a generated map fastfile of about 120 MiB of
// zone (a world of 1,000,000 vertices, 3,000,000 indices, 30,000 surfaces,
// 5,000 static models and a light grid of 300,000 entries; lightmap and
// probe images carrying their pixels; 400 compressed raw files; 2,000 sound
// aliases with their loaded sounds) read from its file, inflated and loaded
// with the game's readers, against reading the same file and inflating its
// zlib stream with plain zlib, in the same run. Surfaces and placements name
// their materials and models through an asset list entry's slot, as map
// zones name assets read earlier. The fastfile is written once to a
// temporary folder; both timings read it from the page cache.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace {

namespace fs = std::filesystem;
namespace iw = zemt::bake::iw;
namespace mz = zemt::bake::mw2::zone;
using namespace mw2test;

constexpr int kSurfaces = 30000, kVerticesPerSurface = 33, kStaticModels = 5000, kGridEntries = 300000;
constexpr int kGridColours = 100000, kLightmaps = 8, kProbes = 48, kRawFiles = 400, kAliasLists = 200;
constexpr int kAliasesPerList = 10;
constexpr std::uint64_t kFastFileHeader = 21;

// Bytes of a smooth signal with some noise, as lightmaps and sounds are.
std::vector<std::uint8_t> texels(std::size_t n, std::uint32_t& x) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<std::uint8_t>((i / 7) % 200 + (x >> 29));
    }
    return out;
}

struct Corpus {
    fs::path dir, file;
    std::uint64_t zone_size = 0;
    std::size_t entries = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        std::uint32_t x = 2463534242u;
        // Entry 0, an image, stands for the materials and models.
        std::vector<ZoneAsset> assets;
        assets.push_back({types::image, [](ZoneWriter& w) { write_image(w, {.name = "stand_in"}); }});
        const std::uint64_t stand_in = entry_pointer(0);
        WorldSpec world{.name = "maps/mp/mp_bench.d3dbsp", .base_name = "mp_bench"};
        world.vertices.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
        for (int s = 0; s < kSurfaces; ++s) {
            for (int v = 0; v < kVerticesPerSurface; ++v) {
                Rec vertex(44);
                vertex.f32(0, static_cast<float>(s % 200) * 64 + 8.0f * static_cast<float>(v % 6));
                vertex.f32(4, static_cast<float>(s / 200) * 64 + 8.0f * static_cast<float>(v / 6)).f32(8, 0);
                vertex.u32(16, 0xFF808080u).f32(20, static_cast<float>(v) / 33).f32(24, 0.5f).u32(36, 0x7F7FFF00u);
                world.vertices.insert(world.vertices.end(), vertex.b.begin(), vertex.b.end());
            }
            for (int t = 0; t < 100; ++t) world.indices.push_back(static_cast<std::uint16_t>((t * 7) % kVerticesPerSurface));
            world.surfaces.push_back({.first_vertex = s * kVerticesPerSurface, .vertex_count = kVerticesPerSurface,
                                      .tri_count = 33, .base_index = s * 100, .material = alias(stand_in),
                                      .bytes = {static_cast<std::uint8_t>(s % kLightmaps), 0, 0, 0}});
        }
        for (int m = 0; m < kStaticModels; ++m)
            world.static_models.push_back({.placement = {static_cast<float>(m % 100) * 100, static_cast<float>(m / 100) * 100, 0,
                                                         1, 0, 0, 0, 1, 0, 0, 0, 1, 1},
                                           .model = alias(stand_in)});
        world.static_surfaces = kSurfaces;
        world.sorted_surfaces = true;
        world.grid_mins = {0, 0, 0};
        world.grid_maxs = {599, 499, 63};
        world.row_starts.assign(600, 0);
        world.row_data = texels(1 << 20, x);
        world.entries = texels(std::size_t{kGridEntries} * 4, x);
        world.colors = texels(std::size_t{kGridColours} * 168, x);
        for (int l = 0; l < kLightmaps; ++l)
            world.lightmaps.push_back({inline_image({.name = "lm_primary_" + std::to_string(l), .texture = INL,
                                                     .format = 50, .data = texels(1024 * 1024 * 3, x),
                                                     .width = 1024, .height = 1024}),
                                       inline_image({.name = "lm_secondary_" + std::to_string(l), .texture = INL,
                                                     .format = 21, .data = texels(1024 * 1024, x),
                                                     .width = 1024, .height = 1024})});
        world.probe_count = kProbes;
        for (int p = 0; p < kProbes; ++p) {
            world.probe_images.push_back(inline_image({.name = "probe_" + std::to_string(p), .texture = INL, .format = 21,
                                                       .data = texels(64 * 64 * 4 * 6, x), .width = 64, .height = 64}));
            world.probe_origins.push_back({static_cast<float>(p) * 128, 0, 64});
        }
        world.cell_count = 64;
        world.runtime = true;
        world.centre = {6400, 1600, 0};
        world.half = {6400, 1600, 512};
        assets.push_back({types::gfx_map, [&world](ZoneWriter& w) { write_gfx_world(w, world); }});
        for (int r = 0; r < kRawFiles; ++r) {
            std::string text;
            for (int line = 0; line < 300; ++line)
                text += "\tlevel.spawn_" + std::to_string(line) + " = getent( \"mp_spawn_" + std::to_string(r) + "\" );\n";
            assets.push_back({types::rawfile, [text, r](ZoneWriter& w) {
                write_raw_file(w, {.name = "maps/mp/bench_" + std::to_string(r) + ".gsc", .text = text, .compress = true});
            }});
        }
        for (int l = 0; l < kAliasLists; ++l) {
            std::vector<AliasSpec> aliases;
            for (int a = 0; a < kAliasesPerList; ++a) {
                const std::string name = "snd_" + std::to_string(l) + "_" + std::to_string(a);
                aliases.push_back({.strings = {name, "", "", "", "mix"},
                                   .file = SoundFileSpec{.file_type = 1, .loaded = name, .loaded_data = texels(4096, x)},
                                   .curve = "default"});
            }
            assets.push_back({types::sound, [aliases, l](ZoneWriter& w) {
                write_snd_alias_list(w, "aliases_" + std::to_string(l), aliases);
            }});
        }
        const WrittenZone zone = write_zone(assets);
        Corpus out;
        out.zone_size = zone.bytes.size();
        out.entries = assets.size();
        uLongf size = compressBound(static_cast<uLong>(zone.bytes.size()));
        std::vector<std::uint8_t> body(size);
        compress2(body.data(), &size, zone.bytes.data(), static_cast<uLong>(zone.bytes.size()), 6);
        body.resize(size);
        std::vector<std::uint8_t> ff = {'I', 'W', 'f', 'f', 'u', '1', '0', '0', 0x14, 0x01, 0, 0};
        ff.resize(kFastFileHeader, 0);
        ff.insert(ff.end(), body.begin(), body.end());
        out.dir = fs::temp_directory_path() / ("zemt-bench-mw2-" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        out.file = out.dir / "mp_bench.ff";
        std::ofstream(out.file, std::ios::binary).write(reinterpret_cast<const char*>(ff.data()), static_cast<std::streamsize>(ff.size()));
        return out;
    }();
    return c;
}

std::span<const std::uint8_t> stream_of(const std::vector<std::byte>& file) {
    return std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()).subspan(kFastFileHeader);
}

// Arg 0: the inflated zone starts empty and grows, as an unsigned
// fastfile's does; arg 1: it starts with room for four times the stream, as
// a signed fastfile's does.
void BM_Mw2OpenInflateLoadMapZone(benchmark::State& state) {
    const Corpus& c = corpus();
    const bool room = state.range(0) != 0;
    for (auto _ : state) {
        auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            break;
        }
        const auto stream = stream_of(*file);
        auto bytes = zemt::bake::inflate_zlib(stream, std::uint64_t{1} << 32, room ? 4 * stream.size() : 0);
        if (!bytes) {
            state.SkipWithError(bytes.error().to_string().c_str());
            break;
        }
        auto zone = iw::load_zone<mz::Iw4Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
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

// The readers alone, over the zone already inflated.
void BM_Mw2LoadMapZone(benchmark::State& state) {
    const Corpus& c = corpus();
    auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
    auto bytes = file ? zemt::bake::inflate_zlib(stream_of(*file), std::uint64_t{1} << 32) : std::unexpected(file.error());
    if (!bytes) {
        state.SkipWithError(bytes.error().to_string().c_str());
        return;
    }
    const auto zone_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    for (auto _ : state) {
        auto zone = iw::load_zone<mz::Iw4Game>(zone_bytes, std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
}

void BM_Mw2ReadInflateReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            break;
        }
        const auto stream = stream_of(*file);
        std::vector<std::uint8_t> out(c.zone_size);
        uLongf len = out.size();
        if (uncompress(out.data(), &len, stream.data(), stream.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
}

}  // namespace

BENCHMARK(BM_Mw2OpenInflateLoadMapZone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mw2LoadMapZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mw2ReadInflateReference)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(corpus().dir, ec);
    return 0;
}
