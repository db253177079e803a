// The Reflex scene builder, textures kept as sizes, on a generated map:
// 5,000 box brushes (30,000 faces) over 150 materials whose 300 textures of
// 512 x 512 (BC1 albedo, BC3 normal maps) lie in two paks, 2,000 entities
// (spawns, pickups, lights), 400 Effects over 40 meshes of 3,750 triangles
// (1.5 million prop triangles) and a light file of 64 x 64 x 16 cells with
// 32 probes; against reading the map, light and pak entries, decoding every
// texture's first mip with dds_to_rgba and writing the flattened triangles
// into a plain vector, in the same run. The target is at most 1.5 times the
// reference. A second pair times the whole bake of the synthetic install's
// dm1 (fast preset) against reading its files and decoding its textures.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_bake.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/reflex/light.hpp"
#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"
#include "bench/reflex_generated.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace {

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
namespace fs = std::filesystem;
using rt::Bytes;

constexpr int kMaterials = 150, kBrushes = 5000, kEntities = 2000, kEffects = 400, kMeshes = 40;
constexpr std::uint16_t kMeshTris = 3750;
constexpr std::uint32_t kSide = 512, kMips = 10, kBc1 = 71, kBc3 = 77;
constexpr std::uint32_t kGrid[3] = {64, 64, 16};
constexpr int kProbes = 32;

// A strip of kMeshTris triangles over kMeshTris + 2 vertices.
Bytes strip_mesh(int k) {
    rt::MeshSpec m;
    m.slots = {fmt::format("textures/bench/m{:03}", k % kMaterials)};
    rt::MeshBlockSpec b;
    b.format = 0x0C;
    for (int v = 0; v < kMeshTris + 2; ++v) {
        rx::ReflexMeshVertex vertex;
        vertex.position = {static_cast<float>(v / 2), static_cast<float>(v % 2) * 8.0f, static_cast<float>(k)};
        vertex.uv = {static_cast<float>(v) / 64.0f, 0.0f};
        b.vertices.push_back(vertex);
    }
    for (std::uint16_t t = 0; t < kMeshTris; ++t) b.indices.insert(b.indices.end(), {t, std::uint16_t(t + 1), std::uint16_t(t + 2)});
    m.blocks = {{b}};
    return rt::mesh_file(m);
}

struct Setup {
    platform::testutil::TempDir dir;
    zb::Pk3Vfs paks;
    std::string map_text;
    std::vector<std::string> entries;  // every pak entry
    std::vector<std::string> textures;  // the DDS entries
    fs::path light;
};

Setup& setup() {
    static Setup* s = [] {
        auto* s = new Setup;
        std::vector<std::pair<std::string, std::string>> a, b;
        for (int i = 0; i < kMaterials; ++i) {
            const std::string name = fmt::format("textures/bench/m{:03}", i);
            a.emplace_back(name + ".material",
                           rt::as_text(rt::material_file("lit", 0, {rt::text_param("textureAlbedoSpec", fmt::format("t{:03}_d", i)),
                                                                    rt::text_param("texturenormals", fmt::format("t{:03}_n", i))})));
            for (bool normal : {false, true}) {
                const std::string tex = fmt::format("textures/bench/t{:03}_{}.dds", i, normal ? 'n' : 'd');
                auto& pak = i % 2 ? b : a;
                const auto seed = static_cast<std::uint32_t>(2 * i + normal);
                pak.emplace_back(tex, rt::as_text(rt::dds_file(kSide, kSide, normal ? kBc3 : kBc1,
                                                               reflexbench::block_chain(normal ? 16 : 8, seed, kSide, kMips))));
                s->textures.push_back(tex);
            }
        }
        for (int k = 0; k < kMeshes; ++k) {
            const std::string mesh = fmt::format("models/bench/mesh{:02}", k);
            rx::EffectMeshNode node;
            node.mesh = mesh;
            b.emplace_back(mesh + ".mesh", rt::as_text(strip_mesh(k)));
            b.emplace_back(fmt::format("models/bench/fx{:02}.effect", k), rt::as_text(rt::effect_file({rt::effect_node(node)})));
        }
        for (const auto& [name, content] : a) s->entries.push_back(name);
        for (const auto& [name, content] : b) s->entries.push_back(name);
        rt::write_pak(s->dir / "base" / "a.pak", a);
        rt::write_pak(s->dir / "base" / "b.pak", b);
        for (const char* pak : {"a.pak", "b.pak"}) {
            auto zip = zb::open_zip(s->dir / "base" / pak);
            if (!zip) throw std::runtime_error(zip.error().to_string());
            s->paks.layers.push_back(*zip);
        }

        rt::MapWriter w;
        w.version(8).global().entity("WorldSpawn");
        for (int i = 0; i < kBrushes; ++i) {
            const float x = static_cast<float>(i % 100) * 40.0f, z = static_cast<float>(i / 100) * 40.0f;
            w.box(x, 0, z, x + 32, 16 + static_cast<float>(i % 7), z + 32, fmt::format("textures/bench/m{:03}", i % kMaterials));
        }
        for (int i = 0; i < kEntities; ++i) {
            const float x = static_cast<float>(i % 50) * 80.0f, z = static_cast<float>(i / 50) * 80.0f;
            if (i % 4 == 0) w.entity("PlayerSpawn").vec("position", x, 20, z);
            if (i % 4 == 1) w.entity("Pickup").vec("position", x, 20, z).prop("UInt8", "pickupType", std::to_string(i % 9));
            if (i % 4 == 2) w.entity("PointLight").vec("position", x, 64, z).prop("Float", "intensity", "2");
            if (i % 4 == 3) w.entity("Target").vec("position", x, 20, z).prop("String32", "name", fmt::format("t{}", i));
        }
        for (int i = 0; i < kEffects; ++i)
            w.entity("Effect")
                .vec("position", static_cast<float>(i) * 10.0f, 0, 0)
                .prop("String256", "effectName", fmt::format("models/bench/fx{:02}", i % kMeshes));
        s->map_text = w.text();

        rt::LightSpec l;
        l.nx = kGrid[0];
        l.ny = kGrid[1];
        l.nz = kGrid[2];
        const std::size_t cells = std::size_t{l.nx} * l.ny * l.nz;
        l.halves.assign(cells * 28, 0);
        for (std::size_t c = 0; c < cells; ++c) {
            l.halves[c * 4 + 3] = 0x3800;
            if (c % 3) l.halves[(6 * cells + c) * 4 + 3] = 0x3C00;
        }
        l.probe_section = true;
        for (int p = 0; p < kProbes; ++p) {
            rt::LightProbeSpec probe;
            probe.position = {static_cast<float>(p) * 64.0f, 64, 0};
            for (rt::Bytes& face : probe.faces)
                for (const rt::Bytes& mip : rt::bc1_chain(64, 64, 5, static_cast<std::uint16_t>(0x1234 + p)))
                    face.insert(face.end(), mip.begin(), mip.end());
            l.probes.push_back(probe);
        }
        s->light = s->dir / "maps" / "bench.light";
        rt::write_text(s->dir / "maps" / "bench.map", s->map_text);
        rt::write_text(s->light, rt::as_text(rt::light_file(l)));
        return s;
    }();
    return *s;
}

void BM_ReflexSceneBuild(benchmark::State& state) {
    Setup& s = setup();
    rx::ReflexInstall install;
    install.roots = {s.dir.path()};
    install.paks = s.paks;
    install.maps = {{"bench", s.dir / "maps" / "bench.map"}};
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    std::size_t faces = 0;
    for (auto _ : state) {
        zb::Options options;
        options.map = "bench";
        zb::BakeStats stats("bench");
        zb::NoProgress progress;
        auto built = rx::build_reflex_scene(install, options, stats, progress, fit);
        if (!built) {
            state.SkipWithError(built.error().to_string().c_str());
            break;
        }
        faces = built->scene.models.at(0).faces.size();
        benchmark::DoNotOptimize(built->scene.models.data());
    }
    state.counters["faces"] = static_cast<double>(faces);
}

// Reading the map, light file and pak entries, decoding every texture's
// first mip, and writing the props' triangles, 400 x 3,750, into a vector.
void BM_ReflexSceneReference(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        auto map = platform::read_file(s.dir / "maps" / "bench.map", 1ull << 30);
        auto light = platform::read_file(s.light, 1ull << 30);
        benchmark::DoNotOptimize(map);
        benchmark::DoNotOptimize(light);
        std::vector<zb::RgbaImage> images;
        for (const std::string& e : s.entries) {
            auto bytes = zb::pk3_vfs_read(s.paks, e);
            if (!e.ends_with(".dds") || !bytes) continue;
            auto dds = zb::parse_dds(*bytes);
            auto rgba = dds ? zb::dds_to_rgba(*dds) : platform::fail("bad dds");
            if (!rgba) {
                state.SkipWithError(rgba.error().to_string().c_str());
                return;
            }
            images.push_back(std::move(*rgba));
        }
        std::vector<std::array<float, 3>> triangles;
        triangles.reserve(std::size_t{kEffects} * kMeshTris * 3);
        for (int i = 0; i < kEffects; ++i)
            for (int t = 0; t < kMeshTris * 3; ++t)
                triangles.push_back({static_cast<float>(i), static_cast<float>(t), 0.0f});
        benchmark::DoNotOptimize(images.data());
        benchmark::DoNotOptimize(triangles.data());
    }
}

struct Install {
    platform::testutil::TempDir dir;
    Install() { rt::write_synthetic_install(dir.path()); }
};

Install& install() {
    static Install* i = new Install;
    return *i;
}

void BM_ReflexSyntheticBake(benchmark::State& state) {
    Install& i = install();
    for (auto _ : state) {
        zb::Options options;
        zb::apply_preset(options, zb::BakePreset::Fast);
        options.map = "dm1";
        if (!benchbake::bake_once(state, zemt::proto::source::Reflex{{i.dir.path().string()}}, options)) break;
    }
}

// The synthetic install's files read, its two DDS and texture-set textures
// decoded as far as the library decodes them, the light file parsed.
void BM_ReflexSyntheticReference(benchmark::State& state) {
    Install& i = install();
    for (auto _ : state) {
        for (const char* f : {"maps/dm1.map", "maps/dm1.light"}) benchmark::DoNotOptimize(platform::read_file(i.dir / f, 1ull << 30));
        auto light = platform::read_file(i.dir / "maps" / "dm1.light", 1ull << 30);
        if (light) benchmark::DoNotOptimize(rx::read_light_file(*light));
        zb::Pk3Vfs paks;
        for (const char* pak : {"pak00.pak", "pak01.pak"}) {
            auto zip = zb::open_zip(i.dir / "base" / pak);
            if (zip) paks.layers.push_back(*zip);
        }
        auto wall = zb::pk3_vfs_read(paks, "base/wall_d.dds");
        if (wall) {
            auto dds = zb::parse_dds(*wall);
            if (dds) benchmark::DoNotOptimize(zb::dds_to_rgba(*dds));
        }
        benchmark::DoNotOptimize(zb::pk3_vfs_read(paks, "base/rock.textureset"));
        benchmark::DoNotOptimize(zb::pk3_vfs_read(paks, "models/crate.mesh"));
    }
}

}  // namespace

BENCHMARK(BM_ReflexSceneBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexSceneReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexSyntheticBake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexSyntheticReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
