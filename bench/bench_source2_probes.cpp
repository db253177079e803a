// Source 2 baked light in the same run:
// - build_probe_light_grid of a map of 64 volumes whose lattice takes about
//   2,000,000 cells, beside the same number of sample_probe_volumes calls at
//   points inside one volume;
// - load_probe_volumes of a 256 x 256 x 48-slice BC6H probe texture (LZ4-packed)
//   against LZ4_decompress_safe and decode_bc6h_mip_f32 of its slices;
// - load_source2_lightmaps of a 2048 x 2048 BC6H irradiance with three BC7
//   band-1 planes (all LZ4-packed) against LZ4_decompress_safe,
//   decode_bc6h_mip_f32 and decode_bc_mip_rgba8 of the same bytes.

#include <benchmark/benchmark.h>

#include <lz4.h>

#include <random>

#include "platform/testing.hpp"
#include "zemt-bake/source2/lightmaps.hpp"
#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace s2 = zemt::bake::source2;

struct Probes {
    s2::ProbeVolumes pv;
    Probes() {
        std::mt19937 rng(91);
        // The volumes share one 32 x 32 x 29 block of the texture.
        pv.width = 32;
        pv.height = 32;
        pv.depth_per_face = 29;
        for (int s = 0; s < 6 * 29; ++s) {
            s2::ProbeRgbSlice slice{32, 32, std::vector<float>(32 * 32 * 3)};
            for (float& t : slice.texels) t = static_cast<float>(rng() % 1000) / 1000.0f;
            pv.slices.push_back(std::move(slice));
        }
        // 8 x 8 volumes of 32 x 32 x 29 probes of 8 units over 2048 x 2048 x 232:
        // 257 x 257 x 30 = 1,981,470 lattice points at the voxel size.
        for (int v = 0; v < 64; ++v) {
            zemt::bake::LightProbeVolume vol;
            vol.counts = {32, 32, 29};
            vol.min = {static_cast<float>((v % 8) * 256), static_cast<float>((v / 8) * 256), 0.0f};
            vol.voxel_size = 8.0f;
            vol.volume = 256.0f * 256.0f * 232.0f;
            pv.volumes.push_back(vol);
        }
        pv.default_cube = s2::probe_default_cube(pv);
    }
};

Probes& probes() {
    static Probes p;
    return p;
}

void BM_BuildProbeLightGrid(benchmark::State& state) {
    Probes& p = probes();
    std::size_t cells = 0;
    for (auto _ : state) {
        auto grid = s2::build_probe_light_grid(p.pv);
        if (!grid) state.SkipWithError("no grid");
        else cells = grid->faces[0].size();
        benchmark::DoNotOptimize(grid);
    }
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_SampleProbeVolumes(benchmark::State& state) {
    Probes& p = probes();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 2000000; ++i) {
            const zemt::bake::Vec3f point{static_cast<float>(i % 2048), static_cast<float>((i / 2048) % 2048), 20.0f};
            sum += s2::sample_probe_volumes(p.pv, point).cube[0][0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

namespace t = s2::test;

// Random blocks of one mode: BC6H mode 11 (one region) or BC7 mode 6.
std::vector<std::byte> light_blocks(std::size_t count, std::uint32_t seed, std::byte mode) {
    std::mt19937 rng(seed);
    std::vector<std::byte> out(16 * count);
    for (std::size_t b = 0; b < count; ++b) {
        const bool repeat = b > 0 && rng() % 4 == 0;  // some repeats, so LZ4 has work
        for (int i = 0; i < 16; ++i) out[16 * b + i] = repeat ? out[16 * (b - 1) + i] : std::byte(rng());
        out[16 * b] = mode;
    }
    return out;
}

struct BakedLight {
    platform::testutil::TempDir dir;
    s2::Source2Vfs vfs;
    std::vector<zemt::bake::IrEntity> entities;
    s2::Source2World world;
    std::vector<std::byte> probe_level;    // the probe texture's 48 slices
    std::vector<std::byte> probe_stored;   // as LZ4
    std::array<std::vector<std::byte>, 4> maps;        // irradiance, then the three planes
    std::array<std::vector<std::byte>, 4> maps_stored;
};

const BakedLight& baked_light() {
    static BakedLight* b = [] {
        auto* out = new BakedLight;
        const auto root = out->dir.path();
        out->probe_level = light_blocks(std::size_t{48} * 64 * 64, 7, std::byte{0x03});
        out->probe_stored = t::lz4_bytes(out->probe_level);
        t::put_source2_file(root / "maps/m/probes.vtex_c",
                            t::write_vtex({.width = 256, .height = 256, .depth = 48, .format = 19,
                                           .levels = {out->probe_level}, .lz4 = {true}}));
        const auto ent = [](std::initializer_list<std::pair<const std::string, std::string>> keys) {
            zemt::bake::IrEntity e;
            e.keys = std::map<std::string, std::string, std::less<>>(keys);
            return e;
        };
        out->entities = {ent({{"classname", "env_combined_light_probe_volume"}, {"origin", "0 0 0"},
                              {"box_mins", "0 0 0"}, {"voxel_size", "16"}, {"light_probe_size_x", "256"},
                              {"light_probe_size_y", "256"}, {"light_probe_size_z", "8"},
                              {"light_probe_atlas_x", "0"}, {"light_probe_atlas_y", "0"},
                              {"light_probe_atlas_z", "0"}, {"lightprobetexture", "maps/m/probes.vtex"}})};
        const char* names[4] = {"directional_irradiance_sh2_dc", "directional_irradiance_sh2_r",
                                "directional_irradiance_sh2_g", "directional_irradiance_sh2_b"};
        for (int i = 0; i < 4; ++i) {
            out->maps[i] = light_blocks(std::size_t{512} * 512, 100 + i, i == 0 ? std::byte{0x03} : std::byte{0x40});
            out->maps_stored[i] = t::lz4_bytes(out->maps[i]);
            const std::string path = fmt::format("maps/m/lightmaps/{}.vtex", names[i]);
            t::put_source2_file(root / (path + "_c"),
                                t::write_vtex({.width = 2048, .height = 2048, .format = std::uint8_t(i == 0 ? 19 : 20),
                                               .levels = {out->maps[i]}, .lz4 = {true}}));
            out->world.lightmaps.push_back(path);
        }
        out->world.sh_lightmaps = true;
        out->vfs.mounts.push_back(s2::source2_dir_mount(root));
        return out;
    }();
    return *b;
}

std::vector<std::byte> unpack(benchmark::State& state, const std::vector<std::byte>& stored, std::size_t size) {
    std::vector<std::byte> out(size);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(stored.size()), static_cast<int>(size));
    if (n != static_cast<int>(size)) state.SkipWithError("lz4 failed");
    return out;
}

void BM_LoadProbeVolumes(benchmark::State& state) {
    const BakedLight& b = baked_light();
    for (auto _ : state) {
        auto pv = s2::load_probe_volumes(b.vfs, b.entities);
        if (!pv || pv->slices.size() != 48) state.SkipWithError(pv ? "wrong slices" : pv.error().to_string().c_str());
        benchmark::DoNotOptimize(pv);
    }
}

void BM_ProbeTextureLz4AndBc6h(benchmark::State& state) {
    const BakedLight& b = baked_light();
    const std::size_t slice = std::size_t{64} * 64 * 16;
    for (auto _ : state) {
        const auto level = unpack(state, b.probe_stored, b.probe_level.size());
        for (std::size_t s = 0; s < 48; ++s) {
            auto floats = zemt::bc::decode_bc6h_mip_f32(256, 256, std::span(level).subspan(s * slice, slice));
            benchmark::DoNotOptimize(floats);
        }
    }
}

void BM_LoadSource2Lightmaps(benchmark::State& state) {
    const BakedLight& b = baked_light();
    for (auto _ : state) {
        auto lm = s2::load_source2_lightmaps(b.vfs, b.world, 2048);
        if (!lm || !lm->has_band1) state.SkipWithError(lm ? "flat" : lm.error().to_string().c_str());
        benchmark::DoNotOptimize(lm);
    }
}

void BM_LightmapLz4AndBcDecoders(benchmark::State& state) {
    const BakedLight& b = baked_light();
    for (auto _ : state) {
        const auto base = unpack(state, b.maps_stored[0], b.maps[0].size());
        auto floats = zemt::bc::decode_bc6h_mip_f32(2048, 2048, base);
        benchmark::DoNotOptimize(floats);
        for (int i = 1; i < 4; ++i) {
            const auto plane = unpack(state, b.maps_stored[i], b.maps[i].size());
            auto rgba = zemt::bc::decode_bc_mip_rgba8(zemt::bc::BcFormat::Bc7, 2048, 2048, plane);
            benchmark::DoNotOptimize(rgba);
        }
    }
}

}  // namespace

BENCHMARK(BM_BuildProbeLightGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleProbeVolumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProbeVolumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeTextureLz4AndBc6h)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSource2Lightmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightmapLz4AndBcDecoders)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
