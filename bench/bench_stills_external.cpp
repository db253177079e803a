// The external stills renderer and the cameras file:
//   BM_ExternalStills      render_stills at the three preset sizes with a
//                          stand-in renderer (a bash script) that leaves the
//                          three frames at once, copies of frames made here
//   BM_ReadFramesAndJpeg   the reference: reading those three frame files and
//                          encode_jpeg of each
//   BM_ParseCameras        parse_cameras of a 10,000-camera file
//   BM_TomlParse           the reference: toml++'s parse of the same text alone
// Targets: the stills within 1.1 x the reference plus one 50 ms poll; the
// cameras within 1.5 x.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <toml++/toml.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/stills/cameras_file.hpp"
#include "zemt-bake/stills/shots_external.hpp"
#include "zemt/level/shots.hpp"
#include "zemt/level_write.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zemt;

const std::vector<ShotPreset> kPresets = {ShotPreset::Thumb, ShotPreset::Wide, ShotPreset::Uhd};

// A frame as a renderer leaves it: smooth colours with some detail.
std::vector<std::uint8_t> frame_pixels(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) * 37);
            p[3] = 255;
        }
    return px;
}

struct StillsWorld {
    platform::testutil::TempDir dir;
    fs::path frames = dir / "frames";
    fs::path level = dir / "bench.zemt";
    Level model;
    StillsWorld() {
        fs::create_directories(frames);
        for (ShotPreset p : kPresets) {
            const auto size = shot_preset_size(p);
            const auto px = frame_pixels(size->width, size->height);
            if (!platform::write_file_atomic(frames / fmt::format("{}.rgba", shot_preset_name(p)),
                                             std::as_bytes(std::span(px))))
                std::abort();
        }
        model.sim.name = "bench";
        model.sim.meta.title = "Bench";
        if (!write_level_file(level, model)) std::abort();
        const fs::path script = dir / "stand-in.sh";
        const std::string text =
            "#!/bin/bash\nframes=\"$1\"; shift\nwhile [ $# -gt 0 ]; do\n  case \"$1\" in --out) out=\"$2\"; shift ;; "
            "esac\n  shift\ndone\ncp \"$frames\"/*.rgba \"$out\"/\n";
        if (!platform::write_file_atomic(script, std::as_bytes(std::span(text.data(), text.size())))) std::abort();
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("ZEMT_SHOTS_CMD", (script.string() + " " + frames.string()).c_str(), 1);
    }
};

StillsWorld& stills_world() {
    static StillsWorld w;
    return w;
}

void BM_ExternalStills(benchmark::State& state) {
    StillsWorld& w = stills_world();
    bake::ShotOptions o;
    o.presets = kPresets;
    bake::Pose pose;
    pose.pos = {0, 0, 64};
    for (auto _ : state) {
        auto r = bake::render_stills(w.level, w.model, pose, o);
        if (!r || r->shots.size() != kPresets.size()) {
            state.SkipWithError(r ? "a still is missing" : r.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void BM_ReadFramesAndJpeg(benchmark::State& state) {
    StillsWorld& w = stills_world();
    for (auto _ : state) {
        for (ShotPreset p : kPresets) {
            const auto size = shot_preset_size(p);
            auto file = platform::File::open(w.frames / fmt::format("{}.rgba", shot_preset_name(p)),
                                             platform::Access::Read);
            if (!file) std::abort();
            bake::RgbaImage rgba{size->width, size->height,
                                 std::vector<std::uint8_t>(std::size_t{size->width} * size->height * 4)};
            if (!file->read_exact_at(0, std::as_writable_bytes(std::span(rgba.pixels)))) std::abort();
            auto jpeg = bake::encode_jpeg(rgba);
            if (!jpeg) std::abort();
            benchmark::DoNotOptimize(jpeg);
        }
    }
}

constexpr int kCameras = 10'000;

const std::string& cameras_text() {
    static const std::string text = [] {
        std::string t;
        const char* purposes[] = {"", "thumbnail", "overview", "menu", "other"};
        for (int i = 0; i < kCameras; ++i)
            t += fmt::format(
                "[[camera]]\nname = \"camera {}\"\npurpose = \"{}\"\npos = [{}.5, {}, -{}.25]\nyaw = {}\n"
                "pitch = -{}.5\nroll = 0\nfov_x = {}\n",
                i, purposes[i % 5], i, i * 3 % 1000, i % 77, i % 360, i % 30, 60 + i % 60);
        return t;
    }();
    return text;
}

void BM_ParseCameras(benchmark::State& state) {
    const std::string& text = cameras_text();
    for (auto _ : state) {
        auto cams = bake::parse_cameras(text);
        if (!cams || cams->size() != static_cast<std::size_t>(kCameras)) {
            state.SkipWithError(cams ? "a camera is missing" : cams.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(cams);
    }
    state.SetItemsProcessed(state.iterations() * kCameras);
}

void BM_TomlParse(benchmark::State& state) {
    const std::string& text = cameras_text();
    for (auto _ : state) {
        try {
            toml::table root = toml::parse(text);
            benchmark::DoNotOptimize(root);
        } catch (const toml::parse_error& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCameras);
}

BENCHMARK(BM_ReadFramesAndJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExternalStills)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TomlParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseCameras)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
