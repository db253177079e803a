#pragma once
// What the IW scene builders' benchmarks share: the generated map zone held
// zlib-compressed as a map fastfile carries it, with 512 x 512 IWI images
// (a DXT1 colour map a material, a DXT5 normal map for the first ones); the
// images served from memory as the install serves its archives' files (by
// lowered name, a copy each, several at once); the timed whole build (the
// zone inflated with the project's inflater, loaded with the game's
// readers, the scene built with texture encoding left out, each stage's
// milliseconds reported, the inflate and the load among them); and the reference in the same run: the zone
// inflated with plain zlib and every image's largest level BC-decoded.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/stage_clock.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/image_source.hpp"
#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "zemt/bc/image.hpp"

namespace iwbench {

namespace zb = zemt::bake;

inline std::string colour_name(int m) { return "bench_c" + std::to_string(m); }
inline std::string normal_name(int m) { return "bench_n" + std::to_string(m); }

// Image k: 512 x 512, one level, DXT5 for a normal map, else DXT1.
inline std::vector<std::byte> image_file(int k, bool normal) {
    const std::uint8_t format = normal ? zb::iw::kIwiDxt5 : zb::iw::kIwiDxt1;
    const auto chain = iwtest::iwi_chain(format, 512, 512, 1, [k](unsigned, unsigned, std::uint64_t i) {
        return static_cast<std::uint8_t>((i * 2654435761u + static_cast<std::uint64_t>(k)) >> 7);
    });
    return iwtest::iwi_file({.version = 6, .format = format, .width = 512, .height = 512}, chain);
}

struct Corpus {
    std::vector<std::uint8_t> stream;  // the zone, zlib-compressed
    std::vector<std::uint8_t> fastfile;  // where a game's fastfile reader is timed: the stream in its fastfile
    std::uint64_t zone_size = 0;
    std::map<std::string, std::vector<std::byte>> images;
};

// The zone compressed at level 6, the colour maps of `materials` materials
// and the normal maps of the first `normal_maps`.
inline Corpus make_corpus(const std::vector<std::uint8_t>& zone, int materials, int normal_maps) {
    Corpus out;
    out.zone_size = zone.size();
    uLongf len = compressBound(static_cast<uLong>(zone.size()));
    out.stream.resize(len);
    compress2(out.stream.data(), &len, zone.data(), static_cast<uLong>(zone.size()), 6);
    out.stream.resize(len);
    for (int m = 0; m < materials; ++m) out.images[colour_name(m)] = image_file(m, false);
    for (int m = 0; m < normal_maps; ++m) out.images[normal_name(m)] = image_file(m, true);
    return out;
}

class BenchImages final : public zb::iw::IwImageSource {
public:
    explicit BenchImages(const std::map<std::string, std::vector<std::byte>>& files) : files_(&files) {}
    std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) override {
        std::string key(name);
        for (char& ch : key)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        ++loads;
        const auto it = files_->find(key);
        if (it == files_->end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_images() override {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : *files_) out.push_back(name);
        return out;
    }
    bool concurrent_loads() const override { return true; }
    std::atomic<unsigned> loads = 0;

private:
    const std::map<std::string, std::vector<std::byte>>* files_;
};

// The zone as the benchmark inflates it where the game's fastfile reader
// is not timed: the stream with the project's inflater, its size unknown.
struct InflateStream {
    platform::Result<std::vector<std::uint8_t>> operator()(const Corpus& c) const {
        return zb::inflate_zlib(c.stream, std::uint64_t{1} << 32);
    }
};

// Times the whole build of map `map` of game `ZoneGame`'s zone: `inflate(c)`
// gives the zone's bytes ("inflate"), the game's readers load it ("load"),
// and `build(zone, images, options, stats, clock, fit)` is the builder over
// the loaded zone.
template <class ZoneGame, class Build, class Inflate = InflateStream>
void time_scene_build(benchmark::State& state, const Corpus& c, const std::string& map, const Build& build,
                      const Inflate& inflate = {}) {
    static const zb::TextureFit fit = zb::testing::sizes_only_fit();
    std::map<std::string, double> ms;
    std::size_t faces = 0, hulls = 0, textures = 0, brushes = 0, probes = 0, spawns = 0;
    std::uint64_t props = 0;
    for (auto _ : state) {
        BenchImages images(c.images);
        benchstages::StageClock clock;
        clock.report("inflate", 0);
        auto zone_bytes = inflate(c);
        clock.report("load", 0);
        if (!zone_bytes) {
            state.SkipWithError(zone_bytes.error().to_string().c_str());
            return;
        }
        auto zone = zb::iw::load_zone<ZoneGame>(
            std::make_shared<const std::vector<std::uint8_t>>(std::move(*zone_bytes)), std::nullopt, false, {});
        if (!zone) {
            state.SkipWithError(zone.error().to_string().c_str());
            return;
        }
        zb::Options options;
        options.map = map;
        zb::BakeStats stats(map);
        platform::Result<zb::IrScene> scene = build(*zone, images, options, stats, clock, fit);
        clock.lap();
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            return;
        }
        benchstages::add_stage_times(ms, clock);
        faces = scene->models.at(0).faces.size();
        hulls = scene->models.at(0).mesh_hulls.size();
        brushes = scene->models.at(0).brushes.size();
        probes = scene->probes.size();
        spawns = scene->spawns.size();
        textures = images.loads;
        props = stats.props;
        benchmark::DoNotOptimize(scene);
    }
    benchstages::stage_counters(state, ms);
    state.counters["zone_MiB"] = static_cast<double>(c.zone_size) / (1 << 20);
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["hulls"] = static_cast<double>(hulls);
    state.counters["images_loaded"] = static_cast<double>(textures);
    state.counters["props"] = static_cast<double>(props);
    state.counters["brushes"] = static_cast<double>(brushes);
    state.counters["probes"] = static_cast<double>(probes);
    state.counters["spawns"] = static_cast<double>(spawns);
}

// The reference: the zone inflated with plain zlib, every image's largest
// level BC-decoded.
inline void time_reference(benchmark::State& state, const Corpus& c) {
    std::uint64_t texels = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> zone(c.zone_size);
        uLongf len = static_cast<uLongf>(zone.size());
        if (uncompress(zone.data(), &len, c.stream.data(), static_cast<uLong>(c.stream.size())) != Z_OK) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(zone.data());
        texels = 0;
        for (const auto& [name, file] : c.images) {
            const auto header = zb::iw::parse_iwi_header(file);
            if (!header) continue;
            const auto mips = zb::iw::iwi_mip_layout(*header, file);
            if (!mips || mips->empty()) continue;
            const zb::iw::IwiMip& top = mips->front();
            const auto f = header->format == zb::iw::kIwiDxt1 ? zemt::bc::BcFormat::Bc1 : zemt::bc::BcFormat::Bc3;
            auto rgba = zemt::bc::decode_bc_mip_rgba8(f, top.width, top.height, top.bytes);
            if (rgba) texels += std::uint64_t{top.width} * top.height;
            benchmark::DoNotOptimize(rgba);
        }
    }
    state.counters["images"] = static_cast<double>(c.images.size());
    state.counters["texels"] = static_cast<double>(texels);
}

}  // namespace iwbench
