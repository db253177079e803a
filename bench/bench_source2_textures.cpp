// Source 2 textures against the decoders beneath them, in the same run:
// load_vtex_image of 64 BC7 textures of 2048 x 2048 (every level LZ4-packed)
// at a cap of 1024 against LZ4_decompress_safe and decode_bc_mip_rgba8 of
// the same level's bytes; load_source2_sky of a 1024-texel BC6H cube with
// orientation fixing against decode_bc6h_mip_f32 of its six faces.

#include <benchmark/benchmark.h>

#include <lz4.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/testing.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace s2 = zemt::bake::source2;
namespace t = s2::test;
namespace fs = std::filesystem;

// BC blocks that repeat now and then, as texture blocks do, so LZ4 has work.
std::vector<std::byte> blocks(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::byte> out(16 * count);
    for (std::size_t b = 0; b < count; ++b) {
        const bool repeat = b > 0 && rng() % 4 == 0;
        for (int i = 0; i < 16; ++i) out[16 * b + i] = repeat ? out[16 * (b - 1) + i] : std::byte(rng());
        out[16 * b] = std::byte(0x40);  // mode 6
    }
    return out;
}

struct Textures {
    std::vector<s2::Resource> resources;
    std::vector<std::vector<std::byte>> level1_stored;  // the LZ4 block of level 1
    std::uint64_t level1_size = 0;
};

const Textures& textures() {
    static const Textures tx = [] {
        Textures out;
        for (std::uint32_t i = 0; i < 64; ++i) {
            t::VtexIn v{.width = 2048, .height = 2048, .format = 20};
            for (std::uint32_t k = 0; k < 12; ++k) {
                const std::uint32_t side = s2::vtex_side(2048, k);
                v.levels.push_back(blocks(std::size_t{(side + 3) / 4} * ((side + 3) / 4), i * 16 + k));
            }
            v.lz4.assign(12, true);
            out.level1_stored.push_back(t::lz4_bytes(v.levels[1]));
            out.level1_size = v.levels[1].size();
            out.resources.push_back(*s2::parse_resource(t::write_vtex(v)));
        }
        return out;
    }();
    return tx;
}

void BM_LoadVtexImage(benchmark::State& state) {
    const Textures& tx = textures();
    for (auto _ : state)
        for (const s2::Resource& r : tx.resources) {
            auto img = s2::load_vtex_image(r, 1024);
            if (!img || img->width != 1024) state.SkipWithError(img ? "wrong size" : img.error().to_string().c_str());
            benchmark::DoNotOptimize(img);
        }
}

void BM_Lz4AndBc7Decode(benchmark::State& state) {
    const Textures& tx = textures();
    for (auto _ : state)
        for (const auto& stored : tx.level1_stored) {
            std::vector<std::uint8_t> level(tx.level1_size);
            const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(level.data()),
                                              static_cast<int>(stored.size()), static_cast<int>(level.size()));
            if (n != static_cast<int>(level.size())) state.SkipWithError("lz4 failed");
            auto img = zemt::bc::decode_bc_mip_rgba8(zemt::bc::BcFormat::Bc7, 1024, 1024, level);
            benchmark::DoNotOptimize(img);
        }
}

struct Sky {
    platform::testutil::TempDir dir;
    s2::Source2Vfs vfs;
    std::vector<std::byte> faces;  // the six BC6H faces of level 0
};

const Sky& sky() {
    static Sky* s = [] {
        auto* out = new Sky;
        out->faces = blocks(6 * 256 * 256, 99);
        for (std::size_t b = 0; b < out->faces.size(); b += 16) out->faces[b] = std::byte(0x03);  // mode 11, one region
        t::VtexIn v{.width = 1024, .height = 1024, .format = 19, .flags = s2::kVtexCube, .levels = {out->faces}};
        const auto write = [&](const fs::path& p, const std::vector<std::byte>& bytes) {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        write(out->dir.path() / "materials/skybox/bench.vtex_c", t::write_vtex(v));
        const s2::Kv3Tree root(s2::Kv3TreeObject{{"m_textureParams", s2::Kv3Tree(s2::Kv3TreeArray{s2::Kv3Tree(s2::Kv3TreeObject{
                                                  {"m_name", std::string("g_tSkyTexture")},
                                                  {"m_pValue", std::string("materials/skybox/bench.vtex")}})})}});
        write(out->dir.path() / "materials/skybox/bench.vmat_c", t::write_resource({{"DATA", t::write_kv3(root)}}));
        out->vfs.mounts.push_back(s2::source2_dir_mount(out->dir.path()));
        return out;
    }();
    return *s;
}

void BM_LoadSource2Sky(benchmark::State& state) {
    const Sky& s = sky();
    for (auto _ : state) {
        auto cube = s2::load_source2_sky(s.vfs, "materials/skybox/bench.vmat", 0, {1, 1, 1}, true);
        if (!cube) state.SkipWithError(cube.error().to_string().c_str());
        benchmark::DoNotOptimize(cube);
    }
}

void BM_Bc6hFaces(benchmark::State& state) {
    const Sky& s = sky();
    const std::size_t face = s.faces.size() / 6;
    for (auto _ : state)
        for (std::size_t f = 0; f < 6; ++f) {
            auto floats = zemt::bc::decode_bc6h_mip_f32(1024, 1024, std::span(s.faces).subspan(f * face, face));
            benchmark::DoNotOptimize(floats);
        }
}

BENCHMARK(BM_LoadVtexImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4AndBc7Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSource2Sky)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bc6hFaces)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
