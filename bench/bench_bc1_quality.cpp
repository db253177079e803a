// BC1, BC3 colour, BC4 and BC5 on the OpenArena textures, one thread: the
// library's encoders against, in the same run, the former colour fit kept
// here (the principal axis and two least-squares rounds, no one-colour
// pairs, no code steps) and the library's exhaustive forms of the same
// searches (every candidate indexed in full; the same blocks). Each reports
// texels per second and, as counters, the pooled PSNR of its blocks as our
// decoder reads them (BC1 over the opaque textures, BC3 colour over all; BC4
// over the red planes, BC5 over red and green). Every eighth texture.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/oa_images.hpp"
#include "platform/pool.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

namespace {

namespace bc = zemt::bc;

struct Tex {
    std::uint32_t w = 0, h = 0;
    bool alpha = false;
    std::vector<std::uint8_t> rgba;
};

const std::vector<Tex>& textures() {
    static const std::vector<Tex> set = [] {
        std::vector<Tex> s;
        std::size_t k = 0;
        oabench::for_each_entry([&](const std::string& key) { return oabench::is_picture(key) && (k++ % 8) == 0; },
                                [&](const std::string&, const std::vector<std::byte>& bytes) {
                                    auto img = imgtest::decode_file(bytes);
                                    if (!img || img->width % 4 != 0 || img->height % 4 != 0) return;
                                    Tex t;
                                    t.w = img->width;
                                    t.h = img->height;
                                    t.rgba = std::move(img->pixels);
                                    for (std::size_t i = 3; i < t.rgba.size(); i += 4) t.alpha |= t.rgba[i] != 255;
                                    s.push_back(std::move(t));
                                });
        return s;
    }();
    return set;
}

// The former colour fit.
namespace former {

using bc::encdetail::clamp_int;
using bc::encdetail::round_to_int;

constexpr int expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int expand6(int v) { return (v << 2) | (v >> 4); }

int nearest_code(int v, bool six) {
    int best = 0, bd = 1 << 30;
    for (int q = 0; q < (six ? 64 : 32); ++q) {
        const int d = std::abs((six ? expand6(q) : expand5(q)) - v);
        if (d < bd) bd = d, best = q;
    }
    return best;
}

std::uint16_t pack565(const float c[3]) {
    const int r = nearest_code(clamp_int(round_to_int(c[0]), 0, 255), false);
    const int g = nearest_code(clamp_int(round_to_int(c[1]), 0, 255), true);
    const int b = nearest_code(clamp_int(round_to_int(c[2]), 0, 255), false);
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

struct Fit {
    std::uint16_t c0 = 0, c1 = 0;
    std::uint8_t idx[16] = {};
    std::uint32_t err = 0xFFFFFFFFu;
};

void index_colours(const int px[16][4], std::uint16_t c0, std::uint16_t c1, Fit& f) {
    int e0[3] = {expand5(c0 >> 11), expand6((c0 >> 5) & 63), expand5(c0 & 31)};
    int e1[3] = {expand5(c1 >> 11), expand6((c1 >> 5) & 63), expand5(c1 & 31)};
    int pal[4][3];
    for (int ch = 0; ch < 3; ++ch) {
        pal[0][ch] = e0[ch];
        pal[1][ch] = e1[ch];
        pal[2][ch] = (2 * e0[ch] + e1[ch] + 1) / 3;
        pal[3][ch] = (e0[ch] + 2 * e1[ch] + 1) / 3;
    }
    std::uint32_t err = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        std::uint32_t bd = 0xFFFFFFFFu;
        for (int k = 0; k < 4; ++k) {
            std::uint32_t d = 0;
            for (int ch = 0; ch < 3; ++ch) d += static_cast<std::uint32_t>((px[i][ch] - pal[k][ch]) * (px[i][ch] - pal[k][ch]));
            if (d < bd) bd = d, best = k;
        }
        f.idx[i] = static_cast<std::uint8_t>(best);
        err += bd;
    }
    f.c0 = c0, f.c1 = c1, f.err = err;
}

Fit fit_colours(const int px[16][4]) {
    float pts[64];
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) pts[i * 4 + ch] = static_cast<float>(px[i][ch]);
        pts[i * 4 + 3] = 0.0f;
    }
    float mean[3], axis[3];
    bc::encdetail::principal_axis<3>(pts, 16, mean, axis);
    float tmin = 0, tmax = 0;
    for (int i = 0; i < 16; ++i) {
        float t = 0;
        for (int ch = 0; ch < 3; ++ch) t += (pts[i * 4 + ch] - mean[ch]) * axis[ch];
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    float a[3], b[3];
    for (int ch = 0; ch < 3; ++ch) a[ch] = mean[ch] + tmin * axis[ch], b[ch] = mean[ch] + tmax * axis[ch];
    Fit best;
    index_colours(px, pack565(a), pack565(b), best);
    const float w4[4] = {0.0f, 1.0f, 1.0f / 3.0f, 2.0f / 3.0f};
    for (int it = 0; it < 2 && best.err > 0; ++it) {
        float t[16];
        for (int i = 0; i < 16; ++i) t[i] = w4[best.idx[i]];
        if (!bc::encdetail::least_squares_endpoints<3>(pts, t, 16, a, b)) break;
        Fit f;
        index_colours(px, pack565(a), pack565(b), f);
        if (f.err >= best.err) break;
        best = f;
    }
    return best;
}

// A four-colour block (the order free, as in BC3; BC1's order only swaps).
void colour_block(const std::uint8_t rgba[64], std::uint8_t out[8]) {
    int px[16][4];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) px[i][c] = rgba[4 * i + c];
    Fit f = fit_colours(px);
    if (f.c0 < f.c1) {
        std::swap(f.c0, f.c1);
        for (auto& i : f.idx) i ^= 1;
    } else if (f.c0 == f.c1) {
        for (auto& i : f.idx) i = 0;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(f.idx[i]) << (2 * i);
    out[0] = static_cast<std::uint8_t>(f.c0), out[1] = static_cast<std::uint8_t>(f.c0 >> 8);
    out[2] = static_cast<std::uint8_t>(f.c1), out[3] = static_cast<std::uint8_t>(f.c1 >> 8);
    std::memcpy(out + 4, &bits, 4);
}

}  // namespace former

// Encodes every texture whose alpha `want` accepts one block at a time with
// `code(block, back)`, which encodes the block and decodes it into back, and
// sums the squared RGB error of what comes back.
template <typename Want, typename Code>
void run(benchmark::State& state, Want&& want, Code&& code, int channels = 3) {
    const auto& set = textures();
    if (set.empty()) {
        state.SkipWithError("no OpenArena textures (install the openarena packages)");
        return;
    }
    double sse = 0, samples = 0, texels = 0;
    platform::pool::with_threads(1, [&] {
        for (auto _ : state) {
            sse = samples = texels = 0;
            for (const Tex& t : set) {
                if (!want(t)) continue;
                std::uint8_t block[64], back[64];
                for (std::uint32_t by = 0; by < t.h; by += 4)
                    for (std::uint32_t bx = 0; bx < t.w; bx += 4) {
                        for (int r = 0; r < 4; ++r)
                            std::memcpy(block + 16 * r, &t.rgba[(static_cast<std::size_t>(by + r) * t.w + bx) * 4], 16);
                        code(block, back);
                        for (int i = 0; i < 64; ++i)
                            if (i % 4 < channels) sse += (block[i] - back[i]) * (block[i] - back[i]);
                    }
                samples += static_cast<double>(channels) * t.w * t.h;
                texels += static_cast<double>(t.w) * t.h;
            }
        }
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * texels));
    state.counters["psnr_db"] = 10.0 * std::log10(255.0 * 255.0 * samples / sse);
}

bool opaque(const Tex& t) { return !t.alpha; }
bool every(const Tex&) { return true; }

// The former fit's block, read back as BC1.
void former_block(const std::uint8_t* b, std::uint8_t* back) {
    std::uint8_t code[8];
    former::colour_block(b, code);
    bc::decode_bc1(code, back, 16);
}

void BM_Bc1Colour(benchmark::State& state) {
    run(state, opaque, [](const std::uint8_t* b, std::uint8_t* back) {
        std::uint8_t code[8];
        bc::encode_bc1_block(b, code);
        bc::decode_bc1(code, back, 16);
    });
}
void BM_Bc1ColourFormerFit(benchmark::State& state) { run(state, opaque, former_block); }
// BC3 (its colour half is judged).
void BM_Bc3Colour(benchmark::State& state) {
    run(state, every, [](const std::uint8_t* b, std::uint8_t* back) {
        std::uint8_t code[16];
        bc::encode_bc3_block(b, code);
        bc::decode_bc3(code, back, 16);
    });
}
void BM_Bc3ColourFormerFit(benchmark::State& state) { run(state, every, former_block); }

void BM_Bc1ColourExhaustive(benchmark::State& state) {
    run(state, opaque, [](const std::uint8_t* b, std::uint8_t* back) {
        std::uint8_t code[8];
        bc::encdetail::encode_bc1_block_exhaustive(b, code);
        bc::decode_bc1(code, back, 16);
    });
}

// BC4 of the red plane and BC5 of red and green, read back into those
// channels.
template <bool Exhaustive>
void bc4_planes(const std::uint8_t* b, std::uint8_t* back, int planes) {
    for (int p = 0; p < planes; ++p) {
        std::uint8_t v[16], code[8];
        for (int i = 0; i < 16; ++i) v[i] = b[4 * i + p];
        if constexpr (Exhaustive)
            bc::encdetail::encode_bc4_block_exhaustive(v, code);
        else
            bc::encode_bc4_block(v, code);
        bc::decode_bc4(code, back + p, 16, 4);
    }
}
void BM_Bc4(benchmark::State& state) {
    run(state, every, [](const std::uint8_t* b, std::uint8_t* back) { bc4_planes<false>(b, back, 1); }, 1);
}
void BM_Bc4Exhaustive(benchmark::State& state) {
    run(state, every, [](const std::uint8_t* b, std::uint8_t* back) { bc4_planes<true>(b, back, 1); }, 1);
}
void BM_Bc5(benchmark::State& state) {
    run(state, every, [](const std::uint8_t* b, std::uint8_t* back) { bc4_planes<false>(b, back, 2); }, 2);
}
void BM_Bc5Exhaustive(benchmark::State& state) {
    run(state, every, [](const std::uint8_t* b, std::uint8_t* back) { bc4_planes<true>(b, back, 2); }, 2);
}

BENCHMARK(BM_Bc1Colour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc1ColourFormerFit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc1ColourExhaustive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc3Colour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc3ColourFormerFit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc4Exhaustive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Bc5Exhaustive)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
