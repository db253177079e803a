// The whole Source scene builder without texture encoding (each texture kept
// as its size) on a generated map: 40,000 faces (28,000 lit world quads,
// 500 power-3 displacements, 2,000 brush entities of six faces), 3,000
// entities, 5,000 static props of 50 models, 300 overlays and 1,500
// materials, 600 of them with a DXT1 texture of 512 x 512, read from an
// archive set of 20,000 entries. Against the floor of the same inputs in a
// plain loop, same run: positional reads of every archive entry's bytes and
// of the map, BC1 decoding of the 600 textures with the level's block
// decoder, and the entity lump parsed.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"
#include "zemt/bc/block.hpp"

namespace src = zemt::bake::source;
namespace zb = zemt::bake;

namespace {

constexpr int kMaterials = 1500, kTextured = 600, kModels = 50, kStaticProps = 5000, kOverlays = 300;
constexpr int kArchiveEntries = 20000, kSide = 512;

scenetest::Bytes dxt1_vtf(int seed) {
    scenetest::Bytes blocks(static_cast<std::size_t>(kSide / 4) * (kSide / 4) * 8);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = std::byte((i * 131 + static_cast<std::size_t>(seed) * 7) & 0xFF);
    return sourcetest::vtf_file(
        sourcetest::VtfSpec{.minor = 2, .width = kSide, .height = kSide, .format = 13, .mips = 1}, {}, blocks);
}

scenetest::SceneMapSpec generated_map() {
    scenetest::SceneMapSpec s;
    for (int i = 0; i < kMaterials; ++i) s.texdata.push_back({fmt::format("gen/mat{}", i)});
    for (int i = 0; i < kMaterials; ++i) {
        scenetest::TexInfoSpec t;
        t.texdata = i;
        t.lightmap = {{{1 / 16.0f, 0, 0, 0}, {0, 1 / 16.0f, 0, 0}}};
        s.texinfo.push_back(t);
    }
    s.models.resize(2001);
    for (int i = 0; i < 28000; ++i) {
        const float x = static_cast<float>(i % 200) * 64.0f, y = static_cast<float>(i / 200) * 64.0f;
        scenetest::FaceSpec f{{{x, y, 0}, {x + 64, y, 0}, {x + 64, y + 64, 0}, {x, y + 64, 0}}, i % kMaterials};
        f.light_offset = static_cast<std::int32_t>(s.lighting.size());
        f.lightmap_size = {4, 4};
        f.lightmap_mins = {static_cast<std::int32_t>(x / 16), static_cast<std::int32_t>(y / 16)};
        for (int k = 0; k < 25; ++k) scenetest::put_rgbe(s.lighting, 100, static_cast<std::uint8_t>(k * 9), 60, 0);
        if (i < 500) {
            f.dispinfo = static_cast<std::int16_t>(i);
            s.dispinfo.push_back({{x, y, 0}, i * 81, 3});
        }
        s.models[0].faces.push_back(f);
    }
    s.disp_verts.resize(500 * 81, {{0, 0, 1}, 4, 128});
    s.models[0].mins = {0, 0, -32};
    s.models[0].maxs = {12800, 8960, 256};
    std::string ents = "{ \"classname\" \"worldspawn\" }\n"
                       "{ \"classname\" \"light_environment\" \"_light\" \"255 250 240 300\" \"pitch\" \"-50\" }\n";
    for (int k = 1; k <= 2000; ++k) {
        const float x = static_cast<float>(k % 100) * 128.0f, y = static_cast<float>(k / 100) * 128.0f;
        scenetest::add_box(s.models[k], {x, y, 0}, {x + 64, y + 64, 64}, k % kMaterials);
        s.models[k].mins = {x, y, 0};
        s.models[k].maxs = {x + 64, y + 64, 64};
        ents += fmt::format("{{ \"classname\" \"{}\" \"model\" \"*{}\" }}\n", k % 2 ? "func_wall" : "func_brush", k);
    }
    for (int k = 0; k < 998; ++k)
        ents += fmt::format("{{ \"classname\" \"info_target\" \"targetname\" \"t{}\" \"origin\" \"{} {} 32\" }}\n", k,
                            (k % 100) * 128 + 96, (k / 100) * 128 + 96);
    s.entities = ents;
    scenetest::Bytes overlays;
    for (int k = 0; k < kOverlays; ++k) {
        const float x = static_cast<float>(k % 200) * 64.0f + 32, y = static_cast<float>(k / 200) * 64.0f + 32;
        sourcetest::append(overlays, sourceinstall::overlay_record(
                                         static_cast<std::int16_t>(k % kMaterials), {k}, 1,
                                         {{{-24, -24, 1}, {-24, 24, 0}, {24, 24, 0}, {24, -24, 0}}}, {x, y, 0}, {0, 0, 1}));
    }
    s.extra_lumps[45] = overlays;
    std::vector<std::string> names;
    for (int m = 0; m < kModels; ++m) names.push_back(fmt::format("models/gen/prop{}.mdl", m));
    std::vector<proptest::StaticPropSpec> props;
    for (int p = 0; p < kStaticProps; ++p) {
        proptest::StaticPropSpec sp;
        sp.origin = {static_cast<float>(p % 100) * 128.0f + 32, static_cast<float>(p / 100) * 96.0f + 32, 0};
        sp.angles = {0, static_cast<float>(p % 360), 0};
        sp.model = static_cast<std::uint16_t>(p % kModels);
        sp.first_leaf = 0;
        sp.leaf_count = 1;
        sp.solid = 6;
        sp.lighting_origin = sp.origin;
        props.push_back(sp);
    }
    const src::GameLump sprp = proptest::sprp_lump(names, {0}, props);
    s.game_lumps.push_back({sprp.id, sprp.version, sprp.flags, sprp.bytes});
    return s;
}

struct Fixture {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs;
    std::filesystem::path map_path, archive_path;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;  // (offset, length) in archive 0
    std::vector<std::pair<std::uint64_t, std::uint64_t>> textures;  // the DXT1 files among them
    std::string entity_text;
    Fixture() {
        const std::filesystem::path game = tmp / "game";
        sourcetest::VpkSetWriter vpk;
        std::uint64_t offset = 0;
        const auto add = [&](const std::string& path, const scenetest::Bytes& bytes, bool texture = false) {
            vpk.add(path, std::span<const std::byte>(bytes), sourcetest::in_archive(0));
            entries.emplace_back(offset, bytes.size());
            if (texture) textures.emplace_back(offset, bytes.size());
            offset += bytes.size();
        };
        for (int i = 0; i < kMaterials; ++i) {
            const std::string name = fmt::format("gen/mat{}", i);
            add("materials/" + name + ".vmt",
                sourcetest::bytes_of("LightmappedGeneric { \"$basetexture\" \"" + name + "\" }"));
            if (i < kTextured) add("materials/" + name + ".vtf", dxt1_vtf(i), true);
        }
        mdltest::ModelFixture box = mdltest::box_model();
        for (int m = 0; m < kModels; ++m) {
            const std::string stem = fmt::format("models/gen/prop{}", m);
            add(stem + ".mdl", box.mdl_bytes);
            add(stem + ".vvd", box.vvd_bytes);
            add(stem + ".dx90.vtx", box.vtx_bytes);
        }
        for (int i = static_cast<int>(entries.size()); i < kArchiveEntries; ++i)
            add(fmt::format("scripts/gen/file{}.txt", i), sourcetest::bytes_of(fmt::format("file {}\n", i)));
        archive_path = game / "pak01_000.vpk";
        const std::filesystem::path dir = vpk.write(game, "pak01");
        const scenetest::SceneMapSpec spec = generated_map();
        entity_text = spec.entities;
        map_path = game / "maps/gen.bsp";
        sourcetest::write_file(map_path, scenetest::scene_map(spec));
        vfs.mounts.push_back(src::vpk_mount(*src::open_vpk_dir(dir)));
        vfs.mounts.push_back(src::dir_mount(game));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SourceSceneBuild(benchmark::State& state) {
    Fixture& f = fixture();
    zb::Options options = zb::options_default();
    options.map = "gen";
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    for (auto _ : state) {
        zb::BakeStats report{"gen"};
        zb::NoProgress progress;
        auto scene = src::build_source_scene(f.vfs, options, report, progress, fit);
        if (!scene || scene->models.size() != 2001 || scene->images.size() < kTextured)
            state.SkipWithError("the scene failed");
        benchmark::DoNotOptimize(scene);
    }
}

void BM_SourceSceneBuildFloor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto archive = platform::File::open(f.archive_path, platform::Access::Read);
        auto map = platform::File::open(f.map_path, platform::Access::Read);
        if (!archive || !map) {
            state.SkipWithError("open failed");
            break;
        }
        std::uint64_t sum = 0;
        std::vector<std::byte> buffer;
        for (const auto& [offset, length] : f.entries) {
            buffer.resize(length);
            if (!archive->read_exact_at(offset, buffer)) state.SkipWithError("read failed");
            sum += static_cast<std::uint64_t>(buffer.empty() ? 0 : std::to_integer<unsigned>(buffer[0]));
        }
        auto size = map->size();
        std::vector<std::byte> map_bytes(size ? *size : 0);
        if (!map->read_exact_at(0, map_bytes)) state.SkipWithError("read failed");
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
        for (const auto& [offset, length] : f.textures) {
            buffer.resize(length);
            if (!archive->read_exact_at(offset, buffer)) state.SkipWithError("read failed");
            const auto* blocks = reinterpret_cast<const std::uint8_t*>(buffer.data()) + (length - kSide * kSide / 2);
            for (int by = 0; by < kSide / 4; ++by)
                for (int bx = 0; bx < kSide / 4; ++bx)
                    zemt::bc::decode_bc1(blocks + (static_cast<std::size_t>(by) * (kSide / 4) + bx) * 8,
                                         rgba.data() + (static_cast<std::size_t>(by) * 4 * kSide + bx * 4) * 4,
                                         kSide * 4);
            sum += rgba[0];
        }
        const auto entities = zb::parse_entity_lump(f.entity_text);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(entities);
    }
}

}  // namespace

BENCHMARK(BM_SourceSceneBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SourceSceneBuildFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
