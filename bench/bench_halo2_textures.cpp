// Halo 2 bitmaps: `load_bitmap_texture` of 200 generated bitmaps of 512 x 512
// with every level (100 DXT1, 100 DXT5) whose pixels lie in textures.dat as
// zlib segments of 64 KiB inflated, against zlib's `uncompress` of the same
// segments plus `decode_bc_mip_rgba8` of each level 0, in the same run. The
// file is written once to a temporary folder; ours reads it from the page
// cache, the reference reads the segments from memory.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;

constexpr int kBitmaps = 200;
constexpr std::uint16_t kSide = 512;
constexpr std::uint16_t kMipmaps = 9;  // down to 1 x 1
constexpr std::size_t kSegment = 64 * 1024;

struct Bitmap {
    std::uint16_t format = 0;
    std::size_t usable = 0;
    std::vector<std::pair<std::size_t, std::size_t>> segments;  // (offset, size) of each zlib stream in the file
};

struct Corpus {
    fs::path dir;
    h2::Halo2Caches caches;
    std::vector<std::uint32_t> tags;
    std::vector<Bitmap> bitmaps;
    Bytes dat;
    std::size_t texels = 0;  // of the levels 0
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Blocks of a smooth picture: endpoint colours that drift, indices of little
// noise, the alpha of DXT5 a slow ramp. About 2:1 under zlib.
Bytes blocks(std::size_t n, std::size_t block, std::uint32_t seed) {
    Bytes out(n * block);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* b = out.data() + i * block;
        if (block == 16) {
            b[0] = static_cast<std::uint8_t>(i >> 4), b[1] = static_cast<std::uint8_t>((i >> 4) + 40);
            for (int k = 2; k < 8; ++k) b[k] = static_cast<std::uint8_t>(x >> (k * 3)) & 0x49;
            b += 8;
        }
        const std::uint16_t c0 = static_cast<std::uint16_t>(0x8000 | (i & 0x7FF)), c1 = static_cast<std::uint16_t>(i >> 3);
        b[0] = static_cast<std::uint8_t>(c0), b[1] = static_cast<std::uint8_t>(c0 >> 8);
        b[2] = static_cast<std::uint8_t>(c1), b[3] = static_cast<std::uint8_t>(c1 >> 8);
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        for (int k = 4; k < 8; ++k) b[k] = static_cast<std::uint8_t>((x >> (2 * k)) & 0x55);
    }
    return out;
}

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        halo2test::CacheBuilder builder;
        halo2test::TexturesDat dat;
        for (int i = 0; i < kBitmaps; ++i) {
            Bitmap bm;
            bm.format = i % 2 == 0 ? halo2test::kDxt1 : halo2test::kDxt5;
            const std::size_t block = bm.format == halo2test::kDxt1 ? 8 : 16;
            Bytes levels;
            for (std::uint16_t l = 0; l <= kMipmaps; ++l) {
                const std::size_t side = std::max<std::size_t>(kSide >> l, 1);
                const Bytes b = blocks((side + 3) / 4 * ((side + 3) / 4), block, 2463534242u + 77u * i + l);
                levels.insert(levels.end(), b.begin(), b.end());
            }
            bm.usable = levels.size();
            std::vector<halo2test::Segment> segments;
            for (std::size_t at = 0; at < levels.size(); at += kSegment)
                segments.push_back({false, Bytes(levels.begin() + at, levels.begin() + std::min(levels.size(), at + kSegment))});
            const std::uint32_t offset = dat.add(segments);
            std::size_t stream = offset + 4 + 4 * segments.size();
            for (std::size_t s = 0; s < segments.size(); ++s) {
                const std::size_t size = halo2test::get_u32(dat.file, offset + 4 + 4 * s);
                bm.segments.emplace_back(stream, size);
                stream += size;
            }
            out.tags.push_back(halo2test::add_bitmap_tag(builder, "levels\\bench\\bitmaps\\texture_" + std::to_string(i),
                                                         {{kSide, kSide, bm.format, kMipmaps, halo2test::kFlat, offset}}));
            out.bitmaps.push_back(std::move(bm));
            out.texels += std::size_t{kSide} * kSide;
        }
        out.dir = fs::temp_directory_path() / ("zemt-bench-halo2-textures-" + std::to_string(::getpid()));
        halo2test::write_file(out.dir / "textures.dat", dat.file);
        auto map = h2::read_tag_index("bench.map", halo2test::whole_cache(builder.body()).file);
        if (!map) throw std::runtime_error(map.error().to_string());
        out.caches.map = std::move(*map);
        out.caches.textures = out.dir / "textures.dat";
        out.dat = std::move(dat.file);
        return out;
    }();
    return c;
}

void BM_Halo2LoadBitmapTextures(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        h2::TextureContext ctx(c.caches);
        zemt::bake::BakeStats report;
        for (const std::uint32_t tag : c.tags) {
            if (!h2::load_bitmap_texture(ctx, tag, report).loaded) {
                state.SkipWithError(report.unresolved.empty() ? "no texture" : report.unresolved.back().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(ctx.textures.data());
    }
    state.counters["texels"] = benchmark::Counter(static_cast<double>(state.iterations() * c.texels),
                                                  benchmark::Counter::kIsRate);
    state.counters["dat_mib"] = static_cast<double>(c.dat.size()) / (1 << 20);
}

void BM_Halo2UncompressDecodeReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        for (const Bitmap& bm : c.bitmaps) {
            std::vector<std::uint8_t> out(bm.usable);
            std::size_t at = 0;
            for (const auto& [offset, size] : bm.segments) {
                uLongf n = static_cast<uLongf>(out.size() - at);
                if (uncompress(out.data() + at, &n, c.dat.data() + offset, static_cast<uLong>(size)) != Z_OK) {
                    state.SkipWithError("uncompress failed");
                    return;
                }
                at += n;
            }
            const auto f = bm.format == halo2test::kDxt1 ? zemt::bc::BcFormat::Bc1 : zemt::bc::BcFormat::Bc3;
            auto rgba = zemt::bc::decode_bc_mip_rgba8(f, kSide, kSide, std::span<const std::uint8_t>(out));
            if (!rgba) {
                state.SkipWithError(rgba.error().to_string().c_str());
                return;
            }
            benchmark::DoNotOptimize(rgba->data());
        }
    }
    state.counters["texels"] = benchmark::Counter(static_cast<double>(state.iterations() * c.texels),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Halo2LoadBitmapTextures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halo2UncompressDecodeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
