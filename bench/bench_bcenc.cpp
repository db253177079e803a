// Block-encoder throughput on the OpenArena textures (items = texels), with
// one thread and the whole pool (threads 0), against libpng writing the same
// images (deflate level 9, all five row filters chosen adaptively) in the
// same run. Every eighth texture by default; --bcenc_all=1 takes them all.
// BC4 encodes the red plane, BC5 red and green, BC6H the lightmap pages of
// the maps as floats (byte / 255 x 2). BM_Bc6hSettings weighs BC6H search
// settings on one thread: the pooled PSNR (each page's or face's peak) of
// the lightmap pages and of the sky faces under env/ (sRGB bytes made
// linear, as the skies stage reads them), beside their speed.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <png.h>

#include "bench/oa_images.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"

namespace {

namespace zb = zemt::bake;
namespace bc = zemt::bc;

bool g_all = false;

struct Tex {
    std::uint32_t w = 0, h = 0;
    bool alpha = false;
    std::vector<std::uint8_t> rgba;
};

struct Set {
    std::vector<Tex> textures;
    std::vector<std::vector<std::uint8_t>> lightmaps;  // 128 x 128 x 4 halves
    double texels = 0;
};

std::uint16_t half_of(float f) {
    if (!(f > 0)) return 0;
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    const int e = static_cast<int>((b >> 23) & 0xFF) - 112;
    if (e <= 0) return 0;
    return static_cast<std::uint16_t>(
        std::min<std::uint32_t>((static_cast<std::uint32_t>(e) << 10) + (((b & 0x7FFFFF) + 0x1000) >> 13), 0x7BFF));
}

const Set& texture_set() {
    static const Set set = [] {
        Set s;
        std::size_t k = 0;
        oabench::for_each_entry(
            [&](const std::string& key) {
                if (!oabench::is_picture(key) && !key.ends_with(".bsp")) return false;
                return g_all || (k++ % 8) == 0;
            },
            [&](const std::string& key, const std::vector<std::byte>& bytes) {
                if (key.ends_with(".bsp")) {
                    auto lump = zb::q3::ibsp_lump(bytes, 14, 128 * 128 * 3);
                    if (!lump) return;
                    for (std::size_t pg = 0; pg < lump->count; ++pg) {
                        std::vector<std::uint8_t> q(128 * 128 * 8);
                        for (std::size_t i = 0; i < 128 * 128 * 4; ++i) {
                            const std::uint16_t h =
                                i % 4 == 3 ? 0x3C00
                                           : half_of(std::to_integer<int>(lump->bytes[pg * 128 * 128 * 3 + i / 4 * 3 + i % 4]) /
                                                     255.0f * 2.0f);
                            q[2 * i] = static_cast<std::uint8_t>(h);
                            q[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
                        }
                        s.lightmaps.push_back(std::move(q));
                    }
                    return;
                }
                auto img = imgtest::decode_file(bytes);
                if (!img || img->width % 4 != 0 || img->height % 4 != 0) return;
                Tex t;
                t.w = img->width;
                t.h = img->height;
                t.rgba = std::move(img->pixels);
                for (std::size_t i = 3; i < t.rgba.size(); i += 4) t.alpha |= t.rgba[i] != 255;
                s.texels += static_cast<double>(t.w) * t.h;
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

void BM_Bc7(benchmark::State& state) {
    over_textures(state, [](const Tex& t) {
        std::vector<std::uint8_t> out(bc::bc_surface_bytes(t.w, t.h, 16));
        bc::compress_bc7(bc::BlockSurface{t.rgba.data(), t.w, t.h, t.w * 4u},
                         t.alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Bc4(benchmark::State& state) {
    over_textures(state, [](const Tex& t) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(t.w) * t.h), out(bc::bc_surface_bytes(t.w, t.h, 8));
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = t.rgba[4 * i];
        bc::compress_bc4(bc::BlockSurface{r.data(), t.w, t.h, t.w}, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Bc5(benchmark::State& state) {
    over_textures(state, [](const Tex& t) {
        std::vector<std::uint8_t> rg(static_cast<std::size_t>(t.w) * t.h * 2), out(bc::bc_surface_bytes(t.w, t.h, 16));
        for (std::size_t i = 0; i < rg.size() / 2; ++i) rg[2 * i] = t.rgba[4 * i], rg[2 * i + 1] = t.rgba[4 * i + 1];
        bc::compress_bc5(bc::BlockSurface{rg.data(), t.w, t.h, t.w * 2u}, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}

struct PngSink {
    std::vector<std::uint8_t>* out;
};

void png_sink_write(png_structp p, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngSink*>(png_get_io_ptr(p));
    s->out->insert(s->out->end(), data, data + n);
}
void png_sink_flush(png_structp) {}

// libpng at level 9 with every filter; rows prepared before setjmp.
bool write_png(const Tex& t, std::vector<std::uint8_t>& out, std::vector<png_bytep>& rows) {
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        return false;
    }
    PngSink sink{&out};
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, &sink, png_sink_write, png_sink_flush);
    png_set_compression_level(p, 9);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(p, info, t.w, t.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(p, info);
    png_write_image(p, rows.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return true;
}

void BM_Png9(benchmark::State& state) {
    over_textures(state, [](const Tex& t) {
        std::vector<std::uint8_t> out;
        std::vector<png_bytep> rows(t.h);
        for (std::uint32_t y = 0; y < t.h; ++y) rows[y] = const_cast<png_bytep>(t.rgba.data() + y * t.w * 4);
        if (!write_png(t, out, rows)) std::abort();
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Bc6hLightmaps(benchmark::State& state) {
    const Set& s = texture_set();
    if (s.lightmaps.empty()) {
        state.SkipWithError("no OpenArena lightmaps (install the openarena packages)");
        return;
    }
    platform::pool::with_threads(threads_of(state), [&] {
        for (auto _ : state)
            platform::pool::for_each(s.lightmaps.size(), [&](std::size_t i) {
                std::vector<std::uint8_t> out(bc::bc_surface_bytes(128, 128, 16));
                bc::compress_bc6h(bc::BlockSurface{s.lightmaps[i].data(), 128, 128, 128 * 8},
                                  bc::bc6h_default_settings(), out.data());
                benchmark::DoNotOptimize(out.data());
            });
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.lightmaps.size() * 128 * 128));
    state.SetLabel(std::to_string(s.lightmaps.size()) + " pages, " + std::to_string(threads_of(state)) + " thread(s)");
}

// The sky faces under env/, linear floats as half quads.
const std::vector<std::vector<std::uint8_t>>& sky_faces(std::vector<std::uint32_t>& sizes) {
    static std::vector<std::uint32_t> dims;
    static const std::vector<std::vector<std::uint8_t>> faces = [] {
        std::vector<std::vector<std::uint8_t>> out;
        float linear[256];
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            linear[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        oabench::for_each_entry([](const std::string& key) { return key.starts_with("env/") && oabench::is_picture(key); },
                                [&](const std::string&, const std::vector<std::byte>& bytes) {
                                    auto img = imgtest::decode_file(bytes);
                                    if (!img || img->width != img->height || img->width % 4 != 0) return;
                                    std::vector<std::uint8_t> q(static_cast<std::size_t>(img->width) * img->height * 8);
                                    for (std::size_t i = 0; i < q.size() / 2; ++i) {
                                        const std::uint16_t h = i % 4 == 3 ? 0x3C00 : half_of(linear[img->pixels[i]]);
                                        q[2 * i] = static_cast<std::uint8_t>(h);
                                        q[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
                                    }
                                    dims.push_back(img->width);
                                    out.push_back(std::move(q));
                                });
        return out;
    }();
    sizes = dims;
    return faces;
}

std::string fmt_settings(const bc::Bc6hSettings& s) {
    return std::string(s.slow_mode ? "all two-region modes" : s.fast_mode ? "two two-region modes" : "one region only") +
           ", at most " + std::to_string(s.fast_skip_threshold) + " partitions, refine " + std::to_string(s.refine_iterations_1p) +
           "/" + std::to_string(s.refine_iterations_2p);
}

// 0 is the bake's setting; the others try one partition, fewer two-region
// modes, fewer refinements or one region only.
bc::Bc6hSettings bc6h_variant(int v) {
    bc::Bc6hSettings s = bc::bc6h_default_settings();
    switch (v) {
        case 1: s.fast_skip_threshold = 1; break;
        case 2: s.slow_mode = false, s.fast_mode = true; break;
        case 3: s.refine_iterations_1p = s.refine_iterations_2p = 1; break;
        case 4: s.slow_mode = false, s.fast_mode = false; break;
        default: break;
    }
    return s;
}

// Encodes the surfaces of n x n half quads and sums the squared error of
// the decoded floats against the halves' own values.
void bc6h_quality(const std::vector<std::vector<std::uint8_t>>& surfaces, const std::vector<std::uint32_t>& sizes,
                  const bc::Bc6hSettings& st, double& sse, double& peak_weighted, double& texels) {
    sse = peak_weighted = texels = 0;
    for (std::size_t k = 0; k < surfaces.size(); ++k) {
        const std::uint32_t n = sizes[k];
        std::vector<std::uint8_t> out(bc::bc_surface_bytes(n, n, 16));
        bc::compress_bc6h(bc::BlockSurface{surfaces[k].data(), n, n, std::size_t{n} * 8}, st, out.data());
        float peak = 0;
        double e = 0;
        for (std::uint32_t by = 0; by < n / 4; ++by)
            for (std::uint32_t bx = 0; bx < n / 4; ++bx) {
                float back[48];
                bc::decode_bc6h(&out[(std::size_t{by} * (n / 4) + bx) * 16], back, 12);
                for (int i = 0; i < 16; ++i)
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t at = ((std::size_t{by} * 4 + i / 4) * n + bx * 4 + i % 4) * 8 + 2 * c;
                        const float want =
                            bc::half_to_float(static_cast<std::uint16_t>(surfaces[k][at] | surfaces[k][at + 1] << 8));
                        peak = std::max(peak, want);
                        const double d = static_cast<double>(back[i / 4 * 12 + (i % 4) * 3 + c]) - want;
                        e += d * d;
                    }
            }
        if (peak <= 0) continue;
        sse += e;
        peak_weighted += static_cast<double>(peak) * peak * n * n * 3;
        texels += static_cast<double>(n) * n;
    }
}

void BM_Bc6hSettings(benchmark::State& state) {
    const Set& s = texture_set();
    std::vector<std::uint32_t> sky_sizes;
    const auto& skies = sky_faces(sky_sizes);
    if (s.lightmaps.empty() || skies.empty()) {
        state.SkipWithError("no OpenArena lightmaps or skies (install the openarena packages)");
        return;
    }
    const bc::Bc6hSettings st = bc6h_variant(static_cast<int>(state.range(0)));
    const std::vector<std::uint32_t> page_sizes(s.lightmaps.size(), 128);
    double lm[3] = {}, sky[3] = {};
    platform::pool::with_threads(1, [&] {
        for (auto _ : state) {
            bc6h_quality(s.lightmaps, page_sizes, st, lm[0], lm[1], lm[2]);
            bc6h_quality(skies, sky_sizes, st, sky[0], sky[1], sky[2]);
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * (lm[2] + sky[2])));
    state.counters["lightmap_db"] = 10.0 * std::log10(lm[1] / lm[0]);
    state.counters["sky_db"] = 10.0 * std::log10(sky[1] / sky[0]);
    state.SetLabel(fmt_settings(st));
}

BENCHMARK(BM_Bc7)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Png9)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Bc4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Bc5)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Bc6hLightmaps)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Bc6hSettings)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--bcenc_all=1") g_all = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
