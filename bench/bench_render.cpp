// A generated OpenArena-sized level on the GPU: 300,000 triangles, 200 BC7
// textures of 512 x 512 with every mip, a 2048 x 2048 RGBA8 lightmap atlas.
//   BM_PrepareCommit/0   prepare_scene + commit_scene with BPTC forced native
//   BM_PrepareCommit/1   the same under the software rule (BC7 decoded to RGBA8)
//   BM_LoadAndWrite      the reference: load_level, then one plain write per
//                        buffer and per mip of the same bytes
// Each iteration ends with glFinish, so the GL work is counted in all three.
// BM_PrepareOnly/1 gives the decoding share of the software rule; its texels a
// second compare with zemt_bench_bc's BC7 throughput.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/testing.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace {

using namespace zemt;
using namespace zemt::render;

constexpr std::uint32_t kTriangles = 300000;
constexpr std::uint32_t kTextures = 200;
constexpr std::uint32_t kSide = 512;
constexpr std::uint8_t kMips = 10;
constexpr std::uint32_t kAtlas = 2048;

std::vector<std::byte> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::byte> out(n);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::byte>(x);
    }
    return out;
}

Level generated_level() {
    Level l;
    l.name() = "bench";
    l.meta().kind = MapKind::Q3;
    const std::uint32_t per_batch = 1500;  // triangles a batch, two batches a material
    l.geometry.vertices.resize(std::size_t{kTriangles} * 3);
    for (std::size_t i = 0; i < l.geometry.vertices.size(); ++i) {
        Vertex& v = l.geometry.vertices[i];
        v.pos = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0};
        v.uv = {static_cast<float>(i % 7), static_cast<float>(i % 5)};
        v.lm_uv = {static_cast<float>(i % 11) / 11.0f, static_cast<float>(i % 13) / 13.0f};
        v.color = {255, 255, 255, 255};
    }
    l.geometry.indices.resize(std::size_t{kTriangles} * 3);
    for (std::uint32_t i = 0; i < l.geometry.indices.size(); ++i) l.geometry.indices[i] = i;
    for (std::uint32_t m = 0; m < kTextures; ++m) {
        Material mat;
        mat.name = "textures/bench/" + std::to_string(m);
        mat.texture = m;
        l.geometry.materials.push_back(mat);
    }
    for (std::uint32_t b = 0; b * per_batch < kTriangles; ++b) {
        Batch batch;
        batch.material = (b / 2) % kTextures;
        batch.first_index = b * per_batch * 3;
        batch.index_count = per_batch * 3;
        l.geometry.batches.push_back(batch);
    }
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        Image img;
        img.width = img.height = kSide;
        img.encoding = ImageEncoding::Bc7;
        img.mips = kMips;
        img.layers = 1;
        img.bytes = noise(static_cast<std::size_t>(*bc::image_byte_size(img)), t);
        l.textures.push_back(std::move(img));
    }
    Lightmap lm;
    lm.color.width = lm.color.height = kAtlas;
    lm.color.encoding = ImageEncoding::Rgba8;
    lm.color.mips = lm.color.layers = 1;
    lm.color.bytes = noise(std::size_t{kAtlas} * kAtlas * 4, 99);
    lm.encoding = LightmapEncoding::Gamma8;
    lm.gain = 1;
    l.lightmaps.push_back(std::move(lm));
    l.lighting.profiles.push_back(default_lighting_profile());
    l.lighting.profiles[0].lightmap = 0;
    return l;
}

struct Fixture {
    platform::testutil::TempDir dir;
    std::optional<LevelFile> file;
    Fixture() {
        const auto path = dir / "bench.zemt";
        if (!write_level_file(path, generated_level())) return;
        auto f = LevelFile::open(path);
        if (f) file.emplace(std::move(*f));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The device of one benchmark, or none (the run skipped) without a level or a GPU.
std::optional<Gpu> bench_gpu(benchmark::State& state, const Fixture& fx, const GpuOverride& o) {
    auto gpu = open_gpu(o);
    if (!fx.file || !gpu) {
        state.SkipWithError("no level or no GPU");
        return std::nullopt;
    }
    return std::move(*gpu);
}

GpuOverride override_for(std::int64_t arg) { return arg == 0 ? GpuOverride{.native_bptc = true} : GpuOverride{}; }

void BM_PrepareCommit(benchmark::State& state) {
    Fixture& fx = fixture();
    auto gpu = bench_gpu(state, fx, override_for(state.range(0)));
    if (!gpu) return;
    Renderer r(*gpu);
    {
        // One untimed upload first: the first one of a process pays for cold pages.
        auto warm = prepare_scene(gpu->caps, *fx.file);
        if (warm) GpuScene s = commit_scene(r, std::move(*warm));
    }
    for (auto _ : state) {
        auto ps = prepare_scene(gpu->caps, *fx.file);
        if (!ps) {
            state.SkipWithError(ps.error().to_string().c_str());
            return;
        }
        GpuScene s = commit_scene(r, std::move(*ps));
        auto scope = gpu->use();
        glFinish();
        benchmark::DoNotOptimize(s.texture_bytes);
    }
    state.SetLabel(state.range(0) == 0 ? "BPTC native" : "software rule: BC7 decoded");
}
BENCHMARK(BM_PrepareCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CommitOnly(benchmark::State& state) {
    Fixture& fx = fixture();
    auto gpu = bench_gpu(state, fx, override_for(state.range(0)));
    if (!gpu) return;
    Renderer r(*gpu);
    for (auto _ : state) {
        state.PauseTiming();
        auto ps = prepare_scene(gpu->caps, *fx.file);
        state.ResumeTiming();
        GpuScene s = commit_scene(r, std::move(*ps));
        auto scope = gpu->use();
        glFinish();
    }
    state.SetLabel("commit alone");
}
BENCHMARK(BM_CommitOnly)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PrepareOnly(benchmark::State& state) {
    Fixture& fx = fixture();
    auto gpu = bench_gpu(state, fx, override_for(state.range(0)));
    if (!gpu) return;
    std::uint64_t texels = 0;
    for (auto _ : state) {
        auto ps = prepare_scene(gpu->caps, *fx.file);
        benchmark::DoNotOptimize(ps);
    }
    for (std::uint32_t l = 0; l < kMips; ++l)
        texels += std::uint64_t{bc::mip_extent(kSide, l)} * bc::mip_extent(kSide, l) * kTextures;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texels));
    state.SetLabel(state.range(0) == 0 ? "BPTC native" : "software rule: items = BC7 texels decoded");
}
BENCHMARK(BM_PrepareOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadAndWrite(benchmark::State& state) {
    Fixture& fx = fixture();
    auto gpu = bench_gpu(state, fx, GpuOverride{.native_bptc = true});
    if (!gpu) return;
    for (auto _ : state) {
        auto level = load_level(*fx.file);
        if (!level) {
            state.SkipWithError(level.error().to_string().c_str());
            return;
        }
        auto scope = gpu->use();
        std::vector<GLuint> names;
        const auto buffer = [&](const void* data, std::size_t n) {
            GLuint b = 0;
            glCreateBuffers(1, &b);
            glNamedBufferStorage(b, static_cast<GLsizeiptr>(n), data, 0);
            names.push_back(b);
        };
        buffer(level->geometry.vertices.data(), level->geometry.vertices.size() * sizeof(Vertex));
        buffer(level->geometry.indices.data(), level->geometry.indices.size() * 4);
        std::vector<GLuint> textures;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const Image& img : level->textures) {
            GLuint t = 0;
            glCreateTextures(GL_TEXTURE_2D, 1, &t);
            glTextureStorage2D(t, img.mips, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, static_cast<GLsizei>(img.width),
                               static_cast<GLsizei>(img.height));
            for (std::uint32_t l = 0; l < img.mips; ++l) {
                const auto off = *bc::mip_layer_offset(img, l, 0);
                const auto size = *bc::mip_byte_size(img, l);
                const auto e = static_cast<GLsizei>(bc::mip_extent(img.width, l));
                glCompressedTextureSubImage2D(t, static_cast<GLint>(l), 0, 0, e, e,
                                              GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, static_cast<GLsizei>(size),
                                              img.bytes.data() + off);
            }
            textures.push_back(t);
        }
        const Image& lm = level->lightmaps.front().color;
        GLuint lt = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &lt);
        glTextureStorage2D(lt, 1, GL_SRGB8_ALPHA8, static_cast<GLsizei>(lm.width), static_cast<GLsizei>(lm.height));
        glTextureSubImage2D(lt, 0, 0, 0, static_cast<GLsizei>(lm.width), static_cast<GLsizei>(lm.height), GL_RGBA,
                            GL_UNSIGNED_BYTE, lm.bytes.data());
        textures.push_back(lt);
        glFinish();
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
    }
    state.SetLabel("load_level + plain writes");
}
BENCHMARK(BM_LoadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
