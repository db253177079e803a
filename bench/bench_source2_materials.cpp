// Source 2 materials and their texture encoding against the work beneath
// them, in the same run:
// - convert_vmat_material of 256 compiled materials, each with a colour,
//   normal, occlusion and metalness texture of 512 x 512 (BC1), groups of
//   four neighbours sharing the normal, occlusion and metalness maps, against
//   reading and decoding (load_resource, load_vtex_image) each material's four
//   textures, the colour times occlusion product and the normal and ORM
//   composers of the same images;
// - encode_source2_textures of 200 used textures of 1024 x 1024 against
//   platform::pool::map of fit_texture_to_budget over copies of them.

#include <benchmark/benchmark.h>

#include <random>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/slots.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/source2/texture_encode.hpp"
#include "zemt-bake/source2/vmat_convert.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"

namespace {

namespace s2 = zemt::bake::source2;
namespace t = s2::test;
using zemt::bake::RgbaImage;

constexpr std::uint32_t kMaterials = 256;
constexpr std::uint16_t kSide = 512;

std::vector<std::byte> bc1_vtex(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::byte> level(std::size_t{kSide / 4} * (kSide / 4) * 8);
    for (auto& b : level) b = std::byte(rng());
    return t::write_vtex({.width = kSide, .height = kSide, .format = 1, .levels = {std::move(level)}});
}

struct MaterialSet {
    platform::testutil::TempDir dir;
    s2::Source2Vfs vfs;
    std::vector<std::string> names;
    std::vector<std::array<std::string, 4>> textures;  // colour, normal, occlusion, metalness
};

const MaterialSet& material_set() {
    static MaterialSet* set = [] {
        auto* out = new MaterialSet;
        const auto root = out->dir.path();
        for (std::uint32_t g = 0; g < kMaterials / 4; ++g)
            for (const char* kind : {"n", "ao", "m"})
                t::put_source2_file(root / fmt::format("materials/bench/{}{}.vtex_c", kind, g),
                                    bc1_vtex(g * 7 + static_cast<std::uint32_t>(kind[0])));
        for (std::uint32_t i = 0; i < kMaterials; ++i) {
            const std::uint32_t g = i / 4;
            const std::array<std::string, 4> tex{fmt::format("materials/bench/c{}.vtex", i),
                                                 fmt::format("materials/bench/n{}.vtex", g),
                                                 fmt::format("materials/bench/ao{}.vtex", g),
                                                 fmt::format("materials/bench/m{}.vtex", g)};
            t::put_source2_file(root / (tex[0] + "_c"), bc1_vtex(100000 + i));
            const std::string name = fmt::format("materials/bench/mat{}.vmat", i);
            t::put_source2_file(root / (name + "_c"),
                                t::write_vmat({.textures = {{"g_tColor", tex[0]},
                                                            {"g_tNormal", tex[1]},
                                                            {"g_tAmbientOcclusion", tex[2]},
                                                            {"g_tMetalness", tex[3]}},
                                               .string_attributes = {{"PhysicsSurfaceProperties", "metal"}}}));
            out->names.push_back(name);
            out->textures.push_back(tex);
        }
        out->vfs.mounts.push_back(s2::source2_dir_mount(root));
        return out;
    }();
    return *set;
}

void BM_ConvertVmatMaterials(benchmark::State& state) {
    const MaterialSet& set = material_set();
    for (auto _ : state) {
        s2::Source2Textures textures;
        textures.vfs = &set.vfs;
        s2::Source2Materials table;
        zemt::bake::BakeStats report;
        for (const std::string& name : set.names) {
            const auto* info = s2::convert_vmat_material(table, set.vfs, name, false, textures, report);
            if (info == nullptr || !table.materials[info->material].maps.orm) state.SkipWithError("not converted");
        }
        if (!report.unresolved.empty()) state.SkipWithError(report.unresolved.front().c_str());
        benchmark::DoNotOptimize(textures);
    }
    state.counters["materials"] = kMaterials;
}

std::optional<RgbaImage> bench_load(const s2::Source2Vfs& vfs, const std::string& path) {
    auto r = s2::load_resource(vfs, path);
    if (!r || !*r) return std::nullopt;
    auto img = s2::load_vtex_image(**r, 1024);
    if (!img) return std::nullopt;
    return std::move(*img);
}

void BM_DecodeAndCompose(benchmark::State& state) {
    const MaterialSet& set = material_set();
    for (auto _ : state) {
        std::vector<RgbaImage> kept;
        for (const auto& tex : set.textures) {
            auto colour = bench_load(set.vfs, tex[0]);
            auto normal = bench_load(set.vfs, tex[1]);
            auto occlusion = bench_load(set.vfs, tex[2]);
            auto metal = bench_load(set.vfs, tex[3]);
            if (!colour || !normal || !occlusion || !metal) {
                state.SkipWithError("not decoded");
                break;
            }
            for (std::size_t p = 0; p < colour->pixels.size(); p += 4)
                for (int c = 0; c < 3; ++c)
                    colour->pixels[p + c] = static_cast<std::uint8_t>(colour->pixels[p + c] * occlusion->pixels[p] / 255u);
            RgbaImage n = s2::compose_normal_image(*normal);
            auto orm = s2::compose_orm_image({.occlusion_image = std::move(occlusion),
                                              .roughness_image = std::move(normal),
                                              .metalness_image = std::move(metal)});
            kept.push_back(std::move(*colour));
            kept.push_back(std::move(n));
            kept.push_back(std::move(*orm));
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["materials"] = kMaterials;
}

constexpr std::uint32_t kEncodeTextures = 200;

const std::vector<RgbaImage>& encode_images() {
    static const std::vector<RgbaImage> images = [] {
        std::vector<RgbaImage> out;
        std::mt19937 rng(5);
        for (std::uint32_t i = 0; i < kEncodeTextures; ++i) {
            RgbaImage img{1024, 1024, std::vector<std::uint8_t>(std::size_t{4} * 1024 * 1024)};
            // Smooth gradients with a little noise, as photographs of walls are.
            for (std::uint32_t y = 0; y < 1024; ++y)
                for (std::uint32_t x = 0; x < 1024; ++x) {
                    std::uint8_t* p = img.pixels.data() + 4 * (std::size_t{y} * 1024 + x);
                    p[0] = static_cast<std::uint8_t>((x + i * 3) / 4 + rng() % 8);
                    p[1] = static_cast<std::uint8_t>((y + i * 5) / 4 + rng() % 8);
                    p[2] = static_cast<std::uint8_t>((x + y) / 8 + rng() % 8);
                    p[3] = 255;
                }
            out.push_back(std::move(img));
        }
        return out;
    }();
    return images;
}

std::vector<zemt::Material> encode_materials() {
    // Each material a colour and a normal map.
    std::vector<zemt::Material> mats(kEncodeTextures / 2);
    for (std::uint32_t m = 0; m < mats.size(); ++m) {
        mats[m].texture = 2 * m;
        mats[m].maps.normal = 2 * m + 1;
    }
    return mats;
}

void BM_EncodeSource2Textures(benchmark::State& state) {
    const auto& images = encode_images();
    const auto mats = encode_materials();
    const zemt::bake::Options options;
    for (auto _ : state) {
        state.PauseTiming();
        s2::Source2Textures textures;
        for (const RgbaImage& img : images) s2::push_source2_texture(textures, img, std::monostate{});
        state.ResumeTiming();
        s2::encode_source2_textures(textures, mats, options);
        for (const auto& e : textures.textures)
            if (!std::holds_alternative<zemt::bake::EncodedTexture>(e)) state.SkipWithError("not encoded");
        benchmark::DoNotOptimize(textures);
    }
}

void BM_PoolMapFitTexture(benchmark::State& state) {
    const auto& images = encode_images();
    const auto mats = encode_materials();
    const zemt::bake::Options options;
    const auto uses = zemt::bake::texture_uses(mats, images.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<zemt::bake::IrTexture> copies(images.size());
        for (std::size_t i = 0; i < images.size(); ++i) copies[i].pixels = images[i];
        state.ResumeTiming();
        auto out = platform::pool::map<platform::Result<zemt::bake::EncodedTexture>>(copies.size(), [&](std::size_t i) {
            return zemt::bake::fit_texture_to_budget(std::move(copies[i]), static_cast<zemt::bake::TextureUse>(uses.uses[i]),
                                                     uses.alpha[i] != 0, uses.alpha_mask[i] != 0, uses.no_mips[i] != 0,
                                                     options);
        });
        for (const auto& r : out)
            if (!r) state.SkipWithError("not encoded");
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_ConvertVmatMaterials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndCompose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSource2Textures)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PoolMapFitTexture)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
