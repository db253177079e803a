// Block-encoder quality on the real OpenArena textures and lightmaps
// (openarena-081-maps, openarena-085-data, openarena-088-data,
// openarena-oacmp1), decoded with the block decoder. A fixed subset runs by
// default; ZEMT_BCENC_ALL=1 measures every texture. Skipped with a message
// when the archives are absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"

namespace zb = zemt::bake;
namespace bc = zemt::bc;
namespace fs = std::filesystem;

namespace {

constexpr bool kSanitized = platform::testutil::kSanitizedBuild;

const fs::path kOpenArena = "/usr/share/games/openarena";

std::vector<fs::path> archives() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(kOpenArena, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pk3" && it->is_regular_file()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Entry {
    zb::Pk3ArchivePtr archive;
    std::string key;
};

bool ends_with(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Every entry whose key ends in one of the suffixes, in key order then
// archive order.
std::vector<Entry> entries(const std::vector<fs::path>& paths, std::initializer_list<const char*> suffixes) {
    std::vector<Entry> out;
    for (const auto& p : paths) {
        auto a = zb::open_zip(p);
        if (!a) continue;
        for (const auto& [key, e] : (*a)->entries) {
            (void)e;
            for (const char* s : suffixes)
                if (ends_with(key, s)) out.push_back({*a, key});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) {
        return x.key != y.key ? x.key < y.key : x.archive->label < y.archive->label;
    });
    return out;
}

struct Texture {
    std::string name;
    std::uint32_t w = 0, h = 0;  // padded to whole blocks
    bool alpha = false;
    std::vector<std::uint8_t> rgba;
};

std::optional<Texture> load_texture(const Entry& e) {
    auto bytes = zb::pk3_read_entry(*e.archive, e.key);
    if (!bytes || bytes->size() > 0x7FFFFFFF) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    stbi_uc* img = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                                         static_cast<int>(bytes->size()), &w, &h, &comp, 4);
    if (!img) return std::nullopt;
    Texture t;
    t.name = e.key;
    t.w = (static_cast<std::uint32_t>(w) + 3) & ~3u;
    t.h = (static_cast<std::uint32_t>(h) + 3) & ~3u;
    t.rgba.resize(static_cast<std::size_t>(t.w) * t.h * 4);
    for (std::uint32_t y = 0; y < t.h; ++y)
        for (std::uint32_t x = 0; x < t.w; ++x) {
            const std::size_t sx = std::min<std::size_t>(x, w - 1), sy = std::min<std::size_t>(y, h - 1);
            std::memcpy(&t.rgba[(static_cast<std::size_t>(y) * t.w + x) * 4], img + (sy * w + sx) * 4, 4);
        }
    stbi_image_free(img);
    if (comp == 4)
        for (std::size_t i = 3; i < t.rgba.size(); i += 4)
            if (t.rgba[i] != 255) t.alpha = true;
    return t;
}

// Squared error per channel of an encode decoded back, blocks in row order.
template <typename Decode>
void block_errors(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                  const std::vector<std::uint8_t>& blocks, std::size_t block_bytes, Decode&& decode,
                  double sse[4], std::uint64_t* alpha_sides = nullptr) {
    std::size_t k = 0;
    for (std::uint32_t by = 0; by < h / 4; ++by)
        for (std::uint32_t bx = 0; bx < w / 4; ++bx, ++k) {
            std::uint8_t out[64];
            decode(&blocks[k * block_bytes], out);
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t* p = &src[((static_cast<std::size_t>(by) * 4 + i / 4) * w + bx * 4 + i % 4) * 4];
                for (int c = 0; c < 4; ++c) {
                    const double d = static_cast<double>(p[c]) - out[4 * i + c];
                    sse[c] += d * d;
                }
                if (alpha_sides) *alpha_sides += (p[3] >= 128) != (out[4 * i + 3] >= 128);
            }
        }
}

double psnr(double sse, double count, double peak = 255.0) {
    return sse > 0 ? 10.0 * std::log10(peak * peak * count / sse) : 99.0;
}

bool all_textures() {
    const char* v = std::getenv("ZEMT_BCENC_ALL");
    return v && std::string(v) == "1";
}

}  // namespace

TEST(BcencOpenArena, TexturesMeetTheQualityBars) {
    auto paths = archives();
    if (paths.empty())
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << kOpenArena.string()
                     << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)");
    const auto list = entries(paths, {".tga", ".jpg"});
    ASSERT_FALSE(list.empty());
    // The fixed subset: evenly spaced entries until 16 opaque textures and 8
    // with alpha are in (a quarter of that under the sanitizers).
    const std::size_t want_opaque = kSanitized ? 4 : 16, want_alpha = kSanitized ? 2 : 8;
    std::vector<std::size_t> picks;
    if (all_textures()) {
        for (std::size_t i = 0; i < list.size(); ++i) picks.push_back(i);
    } else {
        const std::size_t stride = std::max<std::size_t>(1, list.size() / 97);
        for (std::size_t start = 0; start < stride; ++start)
            for (std::size_t i = start; i < list.size(); i += stride) picks.push_back(i);
    }
    std::size_t n_opaque = 0, n_alpha = 0, files = 0;
    double opaque_sse7 = 0, opaque_count = 0, alpha_sse7 = 0, alpha_count = 0;
    double opaque_sse72 = 0, alpha_sse72 = 0;  // with mode 2
    std::uint64_t alpha_sides = 0;
    double bc4_sse = 0, bc5_sse[2] = {0, 0}, plane_count = 0;
    std::size_t below_bc1 = 0;
    double texels = 0;
    for (std::size_t pi : picks) {
        if (!all_textures() && n_opaque >= want_opaque && n_alpha >= want_alpha) break;
        auto tex = load_texture(list[pi]);
        if (!tex) continue;
        if (!all_textures() && (tex->alpha ? n_alpha >= want_alpha : n_opaque >= want_opaque)) continue;
        ++(tex->alpha ? n_alpha : n_opaque);
        ++files;
        const std::uint32_t w = tex->w, h = tex->h;
        texels += static_cast<double>(w) * h;
        const bc::BlockSurface s{tex->rgba.data(), w, h, static_cast<std::size_t>(w) * 4};
        std::vector<std::uint8_t> b7(bc::bc_surface_bytes(w, h, 16));
        bc::compress_bc7(s, tex->alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings(), b7.data());
        double e7[4] = {};
        block_errors(tex->rgba, w, h, b7, 16, [](const std::uint8_t* b, std::uint8_t* o) { bc::decode_bc7(b, o, 16); },
                     e7, tex->alpha ? &alpha_sides : nullptr);
        const double n = static_cast<double>(w) * h;
        // The same settings with mode 2 tried too: only more candidates, so
        // no texture comes out worse (beyond the early outs' small slack).
        bc::Bc7Settings with2 = tex->alpha ? bc::bc7_alpha_settings() : bc::bc7_opaque_settings();
        with2.skip_mode2 = false;
        bc::compress_bc7(s, with2, b7.data());
        double e72[4] = {};
        block_errors(tex->rgba, w, h, b7, 16, [](const std::uint8_t* b, std::uint8_t* o) { bc::decode_bc7(b, o, 16); },
                     e72);
        const int used = tex->alpha ? 4 : 3;
        double q7 = 0, q72 = 0;
        for (int c = 0; c < used; ++c) q7 += e7[c], q72 += e72[c];
        EXPECT_GE(psnr(q72, used * n), psnr(q7, used * n) - 0.25)
            << tex->name << ": BC7 with mode 2 " << psnr(q72, used * n) << " dB, without " << psnr(q7, used * n);
        (tex->alpha ? alpha_sse72 : opaque_sse72) += q72;
        if (tex->alpha) {
            alpha_sse7 += e7[0] + e7[1] + e7[2] + e7[3];
            alpha_count += 4 * n;
        } else {
            EXPECT_EQ(e7[3], 0) << tex->name << ": opaque BC7 must decode to alpha 255";
            opaque_sse7 += e7[0] + e7[1] + e7[2];
            opaque_count += 3 * n;
            std::vector<std::uint8_t> b1(bc::bc_surface_bytes(w, h, 8));
            bc::compress_bc1(s, b1.data());
            double e1[4] = {};
            block_errors(tex->rgba, w, h, b1, 8, [](const std::uint8_t* b, std::uint8_t* o) { bc::decode_bc1(b, o, 16); },
                         e1);
            const double s7 = e7[0] + e7[1] + e7[2], s1 = e1[0] + e1[1] + e1[2];
            if (s7 > s1) {
                ++below_bc1;
                ADD_FAILURE() << tex->name << ": BC7 " << psnr(s7, 3 * n) << " dB below its BC1 " << psnr(s1, 3 * n);
            }
        }
        // BC4 of red and BC5 of red and green.
        std::vector<std::uint8_t> r(static_cast<std::size_t>(w) * h), rg(r.size() * 2);
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i] = tex->rgba[4 * i];
            rg[2 * i] = tex->rgba[4 * i];
            rg[2 * i + 1] = tex->rgba[4 * i + 1];
        }
        std::vector<std::uint8_t> b4(bc::bc_surface_bytes(w, h, 8)), b5(bc::bc_surface_bytes(w, h, 16));
        bc::compress_bc4(bc::BlockSurface{r.data(), w, h, w}, b4.data());
        bc::compress_bc5(bc::BlockSurface{rg.data(), w, h, static_cast<std::size_t>(w) * 2}, b5.data());
        double e4[4] = {}, e5[4] = {};
        block_errors(tex->rgba, w, h, b4, 8, [](const std::uint8_t* b, std::uint8_t* o) {
            std::memset(o, 0, 64);
            bc::decode_bc4(b, o, 16, 4);
        }, e4);
        block_errors(tex->rgba, w, h, b5, 16, [](const std::uint8_t* b, std::uint8_t* o) {
            std::memset(o, 0, 64);
            bc::decode_bc4(b, o, 16, 4);
            bc::decode_bc4(b + 8, o + 1, 16, 4);
        }, e5);
        bc4_sse += e4[0];
        bc5_sse[0] += e5[0];
        bc5_sse[1] += e5[1];
        plane_count += n;
    }
    ASSERT_GT(n_opaque, 0u);
    const double p_opaque = psnr(opaque_sse7, opaque_count);
    const double p_alpha = alpha_count > 0 ? psnr(alpha_sse7, alpha_count) : 99.0;
    const double sides = alpha_count > 0 ? 1.0 - static_cast<double>(alpha_sides) / (alpha_count / 4) : 1.0;
    std::printf("BC7 quality over %zu textures (%zu opaque, %zu with alpha, %.2f Mtexels): opaque RGB %.2f dB, "
                "alpha RGBA %.2f dB, alpha side kept %.4f %%, below BC1 %zu\n",
                files, n_opaque, n_alpha, texels / 1e6, p_opaque, p_alpha, 100.0 * sides, below_bc1);
    std::printf("BC4 red %.2f dB, BC5 red %.2f dB green %.2f dB\n", psnr(bc4_sse, plane_count),
                psnr(bc5_sse[0], plane_count), psnr(bc5_sse[1], plane_count));
    const double p_opaque2 = psnr(opaque_sse72, opaque_count);
    const double p_alpha2 = alpha_count > 0 ? psnr(alpha_sse72, alpha_count) : 99.0;
    std::printf("BC7 with mode 2: opaque RGB %.2f dB, alpha RGBA %.2f dB\n", p_opaque2, p_alpha2);
    EXPECT_GE(p_opaque2, p_opaque - 0.05);
    EXPECT_GE(p_alpha2, p_alpha - 0.05);
    EXPECT_GE(p_opaque, 42.0);
    if (n_alpha > 0) {
        // The sanitizers' smaller subset holds two textures with alpha, one
        // of them the 256 x 256 font whose glyph edges no BC7 mode fits
        // well: 37.9 dB there, held so that no change makes it worse.
        EXPECT_GE(p_alpha, kSanitized ? 37.5 : 40.0);
        EXPECT_GE(sides, 0.999);
    }
    EXPECT_GE(psnr(bc4_sse, plane_count), 44.0);
    EXPECT_GE(psnr(bc5_sse[0], plane_count), 44.0);
    EXPECT_GE(psnr(bc5_sse[1], plane_count), 44.0);
}

namespace {

// Rounds a non-negative float to the nearest half (test values only).
std::uint16_t half_of(float f) {
    if (!(f > 0)) return 0;
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    const int e = static_cast<int>((b >> 23) & 0xFF) - 112;
    if (e <= 0) return 0;
    const std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) + (((b & 0x7FFFFF) + 0x1000) >> 13);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(h, 0x7BFF));
}

}  // namespace

TEST(BcencOpenArena, LightmapPagesMeetTheBc6hBar) {
    auto paths = archives();
    if (paths.empty())
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << kOpenArena.string()
                     << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)");
    const auto maps = entries(paths, {".bsp"});
    ASSERT_FALSE(maps.empty());
    const std::size_t want = all_textures() ? maps.size() : kSanitized ? 1 : 6;
    const std::size_t stride = std::max<std::size_t>(1, maps.size() / want);
    double sse = 0, peak_weighted = 0;
    std::size_t pages = 0;
    for (std::size_t mi = 0; mi < maps.size() && pages < (all_textures() ? SIZE_MAX : want * 4); mi += stride) {
        auto file = zb::pk3_read_entry(*maps[mi].archive, maps[mi].key);
        ASSERT_TRUE(file) << file.error().to_string();
        auto lump = zemt::bake::q3::ibsp_lump(*file, 14, 128 * 128 * 3);
        if (!lump) continue;
        const std::size_t n_pages = all_textures() ? lump->count : std::min<std::size_t>(lump->count, 4);
        for (std::size_t p = 0; p < n_pages; ++p) {
            const std::byte* src = lump->bytes.data() + p * 128 * 128 * 3;
            std::vector<float> want_f(128 * 128 * 3);
            std::vector<std::uint8_t> quads(128 * 128 * 8);
            float peak = 0;
            for (std::size_t i = 0; i < 128 * 128; ++i) {
                for (int c = 0; c < 4; ++c) {
                    const std::uint16_t h =
                        c < 3 ? half_of(static_cast<float>(std::to_integer<int>(src[3 * i + c])) / 255.0f * 2.0f) : 0x3C00;
                    quads[8 * i + 2 * c] = static_cast<std::uint8_t>(h);
                    quads[8 * i + 2 * c + 1] = static_cast<std::uint8_t>(h >> 8);
                    if (c < 3) {
                        want_f[3 * i + c] = static_cast<float>(std::to_integer<int>(src[3 * i + c])) / 255.0f * 2.0f;
                        peak = std::max(peak, want_f[3 * i + c]);
                    }
                }
            }
            std::vector<std::uint8_t> blocks(bc::bc_surface_bytes(128, 128, 16));
            bc::compress_bc6h(bc::BlockSurface{quads.data(), 128, 128, 128 * 8}, bc::bc6h_default_settings(),
                              blocks.data());
            double page_sse = 0;
            for (std::size_t by = 0; by < 32; ++by)
                for (std::size_t bx = 0; bx < 32; ++bx) {
                    float out[48];
                    bc::decode_bc6h(&blocks[(by * 32 + bx) * 16], out, 12);
                    for (int i = 0; i < 16; ++i)
                        for (int c = 0; c < 3; ++c) {
                            const double d = out[i / 4 * 12 + (i % 4) * 3 + c] -
                                             want_f[((by * 4 + i / 4) * 128 + bx * 4 + i % 4) * 3 + c];
                            page_sse += d * d;
                        }
                }
            if (peak <= 0) continue;
            sse += page_sse;
            peak_weighted += static_cast<double>(peak) * peak * 128 * 128 * 3;
            ++pages;
        }
    }
    ASSERT_GT(pages, 0u);
    const double p = sse > 0 ? 10.0 * std::log10(peak_weighted / sse) : 99.0;
    std::printf("BC6H over %zu lightmap pages: %.2f dB (peak each page's maximum)\n", pages, p);
    EXPECT_GE(p, 40.0);
}
