// The Source 2 scene builder up to texture encoding against the reading
// beneath it, in the same run: build_source2_scene of a generated map (200
// models of 1,500 triangles in ten draw calls each, placed once, so 300,000
// world triangles in 2,000 draw calls; 100 materials with a 512 x 512 BC7
// colour texture each; a 2048 x 2048 BC6H irradiance lightmap with its BC7
// direction plane; four probe volumes; a 200,000-triangle physics mesh; 2,000
// entities) with the texture fitting stood in for (each texture kept as its
// size), against reading every resource of the map, parsing every KV3 block,
// decoding every model's buffers and every texture at the size limits the
// builder reads them at.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <unistd.h>

#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/scene.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace s2 = zemt::bake::source2;
namespace zb = zemt::bake;

constexpr int kModels = 200, kDraws = 10, kMaterials = 100, kEntities = 2000, kVolumes = 4;
constexpr std::uint32_t kRows = 126;  // 7 x 126 vertices: 1,500 triangles
constexpr std::uint16_t kTextureSide = 512, kLightmapSide = 2048;
constexpr int kPhysicsColumns = 100, kPhysicsRows = 1000;  // 200,000 triangles

// A block image of side x side texels whose 4 x 4 blocks repeat those of a
// tile of tile x tile texels (blocks of 16 bytes, row by row), so a large
// texture costs one small encode.
std::vector<std::byte> bs_tiled_blocks(const std::vector<std::uint8_t>& tile, std::uint32_t tile_side,
                                       std::uint32_t side) {
    const std::uint32_t tb = tile_side / 4, b = side / 4;
    std::vector<std::byte> out(std::size_t{16} * b * b);
    for (std::uint32_t by = 0; by < b; ++by)
        for (std::uint32_t bx = 0; bx < b; ++bx)
            std::memcpy(out.data() + 16 * (std::size_t{by} * b + bx),
                        tile.data() + 16 * (std::size_t{by % tb} * tb + bx % tb), 16);
    return out;
}

// A BC7 (format 20) colour texture: a tile of gradients and noise of its seed.
std::vector<std::byte> bs_bc7_vtex(std::uint16_t side, int seed) {
    constexpr std::uint32_t kTile = 64;
    std::vector<std::uint8_t> rgba(std::size_t{4} * kTile * kTile);
    for (std::uint32_t y = 0; y < kTile; ++y)
        for (std::uint32_t x = 0; x < kTile; ++x) {
            std::uint8_t* p = rgba.data() + 4 * (std::size_t{y} * kTile + x);
            const std::uint32_t noise = (x * 2654435761u) ^ (y * 40503u) ^ std::uint32_t(seed * 97);
            p[0] = std::uint8_t(4 * x + seed);
            p[1] = std::uint8_t(4 * y + (noise & 15));
            p[2] = std::uint8_t(seed * 37 + ((noise >> 8) & 31));
            p[3] = 255;
        }
    return s2::test::write_vtex({.width = side, .height = side, .format = 20,
                                 .levels = {bs_tiled_blocks(zb::encode_bc7(rgba, kTile, kTile, false), kTile, side)}});
}

// A BC6H (format 19) irradiance texture: a tile of smooth HDR light.
std::vector<std::byte> bs_bc6h_vtex(std::uint16_t side) {
    constexpr std::uint32_t kTile = 64;
    std::vector<float> rgb(std::size_t{3} * kTile * kTile);
    for (std::uint32_t y = 0; y < kTile; ++y)
        for (std::uint32_t x = 0; x < kTile; ++x) {
            float* p = rgb.data() + 3 * (std::size_t{y} * kTile + x);
            p[0] = 0.25f + float(x) / 32.0f;
            p[1] = 0.5f + float(y) / 64.0f;
            p[2] = 0.125f + float((x + y) % 16) / 8.0f;
        }
    return s2::test::write_vtex({.width = side, .height = side, .format = 19,
                                 .levels = {bs_tiled_blocks(zb::encode_bc6h(rgb, kTile, kTile), kTile, side)}});
}

s2::Kv3Tree bs_obj(std::vector<std::pair<std::string, s2::Kv3Tree>> members) {
    s2::Kv3TreeObject o;
    for (auto& [k, v] : members) o.push_back({k, std::move(v)});
    return s2::Kv3Tree(std::move(o));
}

std::vector<std::byte> bs_model(int m) {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y + 1 < kRows; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const std::uint32_t a = 7 * y + x;
            indices.insert(indices.end(), {a, a + 1, a + 8, a, a + 8, a + 7});
        }
    s2::test::MeshIn mesh;
    mesh.vertex.push_back(s2::test::grid_vertices(7 * kRows, 16.0f));
    mesh.index.push_back({indices, 4});
    s2::test::SceneObjectIn so;
    so.max = {96, 16.0f * kRows, 2};
    const std::int64_t per = static_cast<std::int64_t>(indices.size()) / kDraws;
    for (int d = 0; d < kDraws; ++d)
        so.draws.push_back({.material = fmt::format("materials/bench/m{:03}.vmat", (m * kDraws + d) % kMaterials),
                            .vertex_count = 7 * kRows, .start = d * per, .index_count = per});
    mesh.objects.push_back(so);
    s2::test::ModelIn model;
    model.meshes.push_back(std::move(mesh));
    model.packing = s2::test::Packing::Zstd;
    return s2::test::write_model(model);
}

struct Fixture {
    fs::path root;
    s2::Source2Vfs vfs;
    std::vector<std::string> files;
    zb::Options options;
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("zemt-bench-s2scene-{}", ::getpid());
        fs::remove_all(root);
        const auto put = [&](const std::string& name, const std::vector<std::byte>& bytes) {
            sourcetest::write_file(root / name, bytes);
            files.push_back(name);
        };
        for (int m = 0; m < kModels; ++m) put(fmt::format("models/bench/p{:03}.vmdl_c", m), bs_model(m));
        for (int t = 0; t < kMaterials; ++t) {
            put(fmt::format("materials/bench/m{:03}.vmat_c", t),
                s2::test::write_vmat({.material_name = fmt::format("materials/bench/m{:03}.vmat", t),
                                      .textures = {{"g_tColor", fmt::format("materials/bench/t{:03}.vtex", t)}}}));
            put(fmt::format("materials/bench/t{:03}.vtex_c", t),
                bs_bc7_vtex(kTextureSide, t));
        }
        s2::Kv3TreeArray objects;
        for (int m = 0; m < kModels; ++m) {
            s2::Kv3TreeArray t;
            for (float f : {1.0f, 0.0f, 0.0f, 128.0f * float(m % 20), 0.0f, 1.0f, 0.0f, 2048.0f * float(m / 20), 0.0f, 0.0f,
                            1.0f, 0.0f})
                t.push_back(s2::Kv3Tree(double{f}));
            objects.push_back(bs_obj({{"m_renderableModel", std::string(fmt::format("models/bench/p{:03}.vmdl", m))},
                                      {"m_vTransform", s2::Kv3Tree(std::move(t))}}));
        }
        put("maps/bench/worldnodes/node000.vwnod_c",
            s2::test::write_resource({{"DATA", s2::test::write_kv3(bs_obj({{"m_sceneObjects", s2::Kv3Tree(std::move(objects))}}))}}));
        put("maps/bench/lightmaps/irradiance.vtex_c", bs_bc6h_vtex(kLightmapSide));
        put("maps/bench/lightmaps/directional_irradiance.vtex_c", bs_bc7_vtex(kLightmapSide, 7));
        put("maps/bench/probes.vtex_c", s2::test::s2map_hdr(8, 8, 6 * 8, {0.25f, 0.25f, 0.25f}));
        put("maps/bench/world.vwrld_c",
            s2::test::write_resource({{"DATA", s2::test::write_kv3(bs_obj({
                {"m_worldNodes", s2::Kv3TreeArray{bs_obj({{"m_worldNodePrefix", std::string("maps/bench/worldnodes/node000")}})}},
                {"m_entityLumps", s2::Kv3TreeArray{std::string("maps/bench/entities/default_ents.vents")}},
                {"m_worldLightingInfo",
                 bs_obj({{"m_lightMaps", s2::Kv3TreeArray{std::string("maps/bench/lightmaps/irradiance.vtex"),
                                                      std::string("maps/bench/lightmaps/directional_irradiance.vtex")}}})},
            }))}}));
        s2::Kv3TreeArray ents;
        ents.push_back(s2::test::s2map_entity({{"classname", "worldspawn"}}));
        ents.push_back(s2::test::s2map_entity({{"classname", "light_environment"}, {"angles", "50 30 0"}}));
        for (int v = 0; v < kVolumes; ++v)
            ents.push_back(s2::test::s2map_entity(
                {{"classname", "env_combined_light_probe_volume"}, {"origin", fmt::format("{} 0 0", 1280 * v)},
                 {"box_mins", "0 0 -64"}, {"voxel_size", "160"}, {"light_probe_size_x", "8"}, {"light_probe_size_y", "8"},
                 {"light_probe_size_z", "8"}, {"light_probe_atlas_x", "0"}, {"light_probe_atlas_y", "0"},
                 {"light_probe_atlas_z", "0"}, {"lightprobetexture", "maps/bench/probes.vtex"}}));
        while (ents.size() < kEntities)
            ents.push_back(s2::test::s2map_entity({{"classname", "info_target"}, {"origin", fmt::format("{} 0 0", ents.size())}}));
        put("maps/bench/entities/default_ents.vents_c",
            s2::test::s2map_resource(bs_obj({{"m_entityKeyValues", s2::Kv3Tree(std::move(ents))}, {"m_childLumps", s2::Kv3TreeArray{}}})));
        // The physics: a grid of quads, two triangles each.
        std::vector<float> verts;
        std::vector<std::int32_t> tris;
        constexpr int kStride = kPhysicsColumns + 1;
        for (int y = 0; y <= kPhysicsRows; ++y)
            for (int x = 0; x <= kPhysicsColumns; ++x)
                verts.insert(verts.end(), {32.0f * float(x), 25.6f * float(y), float((x * y) % 5)});
        for (int y = 0; y < kPhysicsRows; ++y)
            for (int x = 0; x < kPhysicsColumns; ++x) {
                const int a = kStride * y + x;
                tris.insert(tris.end(), {a, a + kStride, a + 1, a + 1, a + kStride, a + kStride + 1});
            }
        std::vector<std::byte> tri_bytes(tris.size() * 4);
        std::memcpy(tri_bytes.data(), tris.data(), tri_bytes.size());
        const s2::Kv3Tree mesh = bs_obj({{"m_Mesh", bs_obj({{"m_Vertices", s2::Kv3TreeBlob(s2::test::s2map_floats(verts))},
                                                             {"m_Triangles", s2::Kv3TreeBlob(tri_bytes)}})}});
        put("maps/bench/world_physics.vmdl_c",
            s2::test::write_resource({{"PHYS", s2::test::write_kv3(bs_obj({{"m_parts", s2::Kv3TreeArray{bs_obj({{"m_rnShape",
                bs_obj({{"m_hulls", s2::Kv3TreeArray{}}, {"m_meshes", s2::Kv3TreeArray{mesh}}})}})}}}))}}));
        put("maps/bench.vmap_c", s2::test::s2map_resource(bs_obj({})));
        vfs.mounts.push_back(s2::source2_dir_mount(root));
        options.map = "bench";
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The time from each stage's first report to the next stage's, printed
// when ZEMT_BENCH_NOTES is set.
class StageClock final : public zb::StageProgress {
public:
    void report(std::string_view label, float) override {
        if (!stages_.empty() && stages_.back().first == label) return;
        stages_.emplace_back(std::string(label), std::chrono::steady_clock::now());
    }
    void print() const {
        const auto end = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < stages_.size(); ++i) {
            const auto next = i + 1 < stages_.size() ? stages_[i + 1].second : end;
            fmt::print(stderr, "  {:<12} {:8.1f} ms\n", stages_[i].first,
                       std::chrono::duration<double, std::milli>(next - stages_[i].second).count());
        }
    }

private:
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stages_;
};

void BM_BuildSource2Scene(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        zb::BakeStats report("bench");
        StageClock progress;
        auto scene = s2::build_source2_scene(f.vfs, f.options, report, progress, zb::testing::sizes_only_fit());
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            return;
        }
        if (std::getenv("ZEMT_BENCH_NOTES") != nullptr)
        {
            for (const std::string& line : report.notes) fmt::print(stderr, "{}\n", line);
            progress.print();
        }
        std::size_t triangles = 0;
        for (const zb::IrFace& face : scene->models.front().faces) triangles += face.indices.size() / 3;
        state.counters["world_tris"] = double(triangles);
        state.counters["collision"] = double(report.source_brushes);
        state.counters["lightmap_texels"] =
            scene->lightmap_pages.empty() ? 0.0 : double(scene->lightmap_pages.front().texels.size());
        benchmark::DoNotOptimize(scene);
    }
}

void BM_ReadParseAndDecodeTheMap(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::uint64_t n = 0;
        for (const std::string& name : f.files) {
            auto res = s2::load_resource(f.vfs, name);
            if (!res || !*res) {
                state.SkipWithError(name.c_str());
                return;
            }
            const s2::Resource& r = **res;
            // The lightmap and probe textures as the lighting steps decode them.
            if (name.ends_with("/probes.vtex_c")) {
                auto slices = s2::decode_vtex_slices_float(r);
                n += slices ? slices->second.size() : 0;
                continue;
            }
            if (name.ends_with("/irradiance.vtex_c") && !name.ends_with("directional_irradiance.vtex_c")) {
                auto img = s2::load_vtex_rgb_f32(r, f.options.lightmap_max);
                n += img ? img->texels.size() : 0;
                continue;
            }
            if (name.ends_with("/directional_irradiance.vtex_c")) {
                auto img = s2::load_vtex_image(r, f.options.lightmap_max);
                n += img ? img->pixels.size() : 0;
                continue;
            }
            if (name.ends_with(".vtex_c")) {
                auto img = s2::load_vtex_image(r, f.options.textures_max);
                n += img ? img->pixels.size() : 0;
                continue;
            }
            for (const auto& b : r.blocks) {
                auto tree = s2::parse_kv3(r.block_bytes(b));
                n += tree ? 1 : 0;
            }
            if (name.ends_with(".vmdl_c")) {
                auto model = s2::load_model_resource(r);
                n += model ? model->draw_calls.size() : 0;
            }
        }
        benchmark::DoNotOptimize(n);
    }
}

}  // namespace

BENCHMARK(BM_BuildSource2Scene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadParseAndDecodeTheMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
