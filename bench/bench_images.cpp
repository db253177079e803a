// Texture encoding of the OpenArena texture set: encode_texture_image with
// whole mip chains (halving, padding, bands and BC7 per mip), one texture per
// pool task, against the block encoder alone on the same mip levels (halved
// and padded beforehand) in the same run. Items are texels of mip 0. Every
// fourth texture by default; --images_all=1 takes them all.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/oa_images.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/encode.hpp"

namespace {

namespace zb = zemt::bake;
namespace bc = zemt::bc;

bool g_all = false;

struct Level {
    std::uint32_t w = 0, h = 0;  // padded
    std::vector<std::uint8_t> rgba;
};

struct Tex {
    zb::RgbaImage image;
    bool alpha = false;
    std::vector<Level> mips;  // halved and padded, for the encoder alone
};

struct Set {
    std::vector<Tex> textures;
    double texels = 0;
};

const Set& texture_set() {
    static const Set set = [] {
        Set s;
        std::size_t k = 0;
        oabench::for_each_entry(
            [&](const std::string& key) { return oabench::is_picture(key) && (g_all || (k++ % 4) == 0); },
            [&](const std::string&, const std::vector<std::byte>& bytes) {
                auto img = imgtest::decode_file(bytes);
                if (!img) return;
                Tex t;
                t.image = std::move(*img);
                for (std::size_t i = 3; i < t.image.pixels.size(); i += 4) t.alpha |= t.image.pixels[i] != 255;
                zb::RgbaImage mip = t.image;
                for (;;) {
                    auto padded = zb::pad_to_blocks(mip.pixels, mip.width, mip.height, 4);
                    t.mips.push_back(Level{padded.width, padded.height, std::move(padded.bytes)});
                    if (mip.width == 1 && mip.height == 1) break;
                    mip = zb::resize_image(mip, zb::TextureUse::Albedo);
                }
                s.texels += static_cast<double>(t.image.width) * t.image.height;
                s.textures.push_back(std::move(t));
            });
        return s;
    }();
    return set;
}

using oabench::threads_of;

// Runs fn(texture) for every texture on the pool.
template <typename F>
void over_textures(benchmark::State& state, F&& fn) {
    const Set& s = texture_set();
    oabench::over_items(state, s.textures, s.texels, fn);
}

// The stored form of each texture with its whole chain, as the bake makes it
// (the textures are copied for each run with the clock stopped, since the
// call consumes them).
void BM_EncodeTextureImage(benchmark::State& state) {
    const Set& s = texture_set();
    if (s.textures.empty()) {
        state.SkipWithError("no OpenArena textures (install the openarena packages)");
        return;
    }
    platform::pool::with_threads(threads_of(state), [&] {
        for (auto _ : state) {
            state.PauseTiming();
            std::vector<zb::IrTexture> copies(s.textures.size());
            for (std::size_t i = 0; i < copies.size(); ++i) copies[i].pixels = s.textures[i].image;
            state.ResumeTiming();
            platform::pool::for_each(copies.size(), [&](std::size_t i) {
                auto r = zb::encode_texture_image(std::move(copies[i]), zb::TextureUse::Albedo, true, true, false);
                benchmark::DoNotOptimize(r->image.bytes.data());
            });
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.texels));
    state.SetLabel(std::to_string(s.textures.size()) + " textures, " + std::to_string(threads_of(state)) + " thread(s)");
}

// The block encoder alone, one call per prepared mip level.
void BM_BlockEncoderOnMips(benchmark::State& state) {
    over_textures(state, [](const Tex& t) {
        const auto& settings = t.alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings();
        for (const Level& m : t.mips) {
            std::vector<std::uint8_t> out(bc::bc_surface_bytes(m.w, m.h, 16));
            bc::compress_bc7(bc::BlockSurface{m.rgba.data(), m.w, m.h, m.w * 4u}, settings, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    });
}

BENCHMARK(BM_EncodeTextureImage)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockEncoderOnMips)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--images_all=1") {
            g_all = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
