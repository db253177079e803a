// The Source 2 entity step against the work beneath it, in the same run:
// build_source2_entities over 2,000 prop entities placing 200 models ten
// times each (every model a 240-triangle grid in two draw calls over ten
// materials with 64 x 64 colour textures, its physics a box hull and a
// 200-triangle mesh), against build_source2_collision and
// source2_draw_to_part of the same placements over models and physics
// already parsed.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <unistd.h>

#include "zemt-bake/source2/entity_records.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/physics_bounds.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/scene_entities.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace s2 = zemt::bake::source2;
namespace zb = zemt::bake;

constexpr int kBeModels = 200, kBeEntities = 2000, kBeMaterials = 10;
constexpr std::uint32_t kBeRows = 21;  // 7 x 21 vertices: 240 triangles

s2::Kv3Tree be_obj(std::vector<std::pair<std::string, s2::Kv3Tree>> members) {
    s2::Kv3TreeObject o;
    for (auto& [k, v] : members) o.push_back({k, std::move(v)});
    return s2::Kv3Tree(std::move(o));
}

s2::Kv3Tree be_physics(int m) {
    // A box hull and a 10 x 10 grid of quads (200 triangles).
    std::vector<float> verts;
    std::vector<std::int32_t> tris;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) verts.insert(verts.end(), {9.6f * x, 32.0f * y, float((x * y + m) % 3)});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const int a = 11 * y + x;
            tris.insert(tris.end(), {a, a + 11, a + 1, a + 1, a + 11, a + 12});
        }
    std::vector<std::byte> tri_bytes(tris.size() * 4);
    std::memcpy(tri_bytes.data(), tris.data(), tri_bytes.size());
    const s2::Kv3Tree mesh = be_obj({{"m_Mesh", be_obj({{"m_Vertices", s2::Kv3TreeBlob(s2::test::s2map_floats(verts))},
                                                         {"m_Triangles", s2::Kv3TreeBlob(tri_bytes)}})}});
    const s2::Kv3Tree hull = be_obj({{"m_Hull", be_obj({{"m_VertexPositions", s2::Kv3TreeBlob(s2::test::s2ent_f32s(
                                                                                  s2::test::s2ent_corners({0, 0, 0}, {96, 320, 48})))}})}});
    return be_obj({{"m_parts", s2::Kv3TreeArray{be_obj({{"m_rnShape", be_obj({{"m_hulls", s2::Kv3TreeArray{hull}},
                                                                          {"m_meshes", s2::Kv3TreeArray{mesh}}})}})}}});
}

std::vector<std::byte> be_model(int m) {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y + 1 < kBeRows; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const std::uint32_t a = 7 * y + x;
            indices.insert(indices.end(), {a, a + 1, a + 8, a, a + 8, a + 7});
        }
    s2::test::MeshIn mesh;
    mesh.vertex.push_back(s2::test::grid_vertices(7 * kBeRows, 16.0f));
    mesh.index.push_back({indices, 4});
    s2::test::SceneObjectIn so;
    so.max = {96, 16.0f * kBeRows, 2};
    const std::int64_t per = static_cast<std::int64_t>(indices.size()) / 2;
    for (int d = 0; d < 2; ++d)
        so.draws.push_back({.material = fmt::format("materials/bench/e{:02}.vmat", (m * 2 + d) % kBeMaterials),
                            .vertex_count = 7 * kBeRows, .start = d * per, .index_count = per});
    mesh.objects.push_back(so);
    s2::test::ModelIn model;
    model.meshes.push_back(std::move(mesh));
    model.data = be_obj({});
    model.phys = be_physics(m);
    return s2::test::write_model(model);
}

struct BeFixture {
    fs::path root;
    s2::Source2Vfs vfs;
    std::vector<zb::IrEntity> entities;
    std::vector<s2::Source2Model> models;      // parsed, for the reference
    std::vector<s2::Source2Physics> physics;   // parsed, for the reference
    std::vector<std::string> names;
    const s2::SurfaceProperties surfaces{};
    const zb::HullSettings hulls{};
    const s2::DrawPartContext draw{};
    BeFixture() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("zemt-bench-s2ent-{}", ::getpid());
        fs::remove_all(root);
        for (int m = 0; m < kBeModels; ++m) {
            const std::string name = fmt::format("models/bench/e{:03}.vmdl", m);
            sourcetest::write_file(root / (name + "_c"), be_model(m));
            names.push_back(name);
        }
        for (int t = 0; t < kBeMaterials; ++t) {
            sourcetest::write_file(root / fmt::format("materials/bench/e{:02}.vmat_c", t),
                                   s2::test::write_vmat({.material_name = fmt::format("materials/bench/e{:02}.vmat", t),
                                                         .textures = {{"g_tColor", fmt::format("materials/bench/e{:02}.vtex", t)}}}));
            sourcetest::write_file(root / fmt::format("materials/bench/e{:02}.vtex_c", t),
                                   s2::test::solid_vtex(64, 64, {std::uint8_t(20 * t), 100, 200, 255}));
        }
        vfs.mounts.push_back(s2::source2_dir_mount(root));
        for (int i = 0; i < kBeEntities; ++i) {
            zb::IrEntity e;
            e.set("classname", "prop_dynamic");
            e.set("model", names[static_cast<std::size_t>(i % kBeModels)]);
            e.set("origin", fmt::format("{} {} 0", 128 * (i % 50), 512 * (i / 50)));
            e.set("angles", fmt::format("0 {} 0", (i * 37) % 360));
            entities.push_back(std::move(e));
        }
        for (const std::string& name : names) {
            auto res = s2::load_resource(vfs, name);
            if (!res || !*res) throw std::runtime_error("bench model missing");
            auto model = s2::load_model_resource(**res);
            auto phys = s2::read_resource_physics(**res);
            if (!model || !phys) throw std::runtime_error("bench model unreadable");
            models.push_back(std::move(*model));
            physics.push_back(std::move(*phys));
        }
    }
    ~BeFixture() { fs::remove_all(root); }
};

BeFixture& be_fixture() {
    static BeFixture f;
    return f;
}

void BM_Source2EntityLoop(benchmark::State& state) {
    BeFixture& f = be_fixture();
    std::uint64_t parts = 0;
    for (auto _ : state) {
        zb::BakeStats report("bench");
        s2::Source2Materials materials;
        s2::Source2Textures textures;
        textures.vfs = &f.vfs;
        zb::IrModel world;
        zb::IrSymbols symbols;
        std::vector<zemt::Climb> climbs;
        std::vector<zb::IrSite> sites;
        s2::Source2EntityOutput out;
        const std::optional<s2::Source2Region> region;
        const s2::Source2EntityInput in{f.vfs, f.entities, region, f.draw, f.hulls, std::nullopt, f.surfaces};
        s2::build_source2_entities(in, materials, textures, world, symbols, climbs, sites, out, report);
        parts = world.faces.size();
        benchmark::DoNotOptimize(world);
    }
    state.counters["faces"] = static_cast<double>(parts);
}

void BM_Source2EntityCollisionAndParts(benchmark::State& state) {
    BeFixture& f = be_fixture();
    for (auto _ : state) {
        zb::BakeStats report("bench");
        zb::IrModel world;
        zb::IrSymbols symbols;
        std::vector<zemt::Climb> climbs;
        for (std::size_t i = 0; i < f.entities.size(); ++i) {
            const std::size_t m = i % f.models.size();
            const auto placement = s2::entity_placement(f.entities[i], true);
            const s2::Source2CollisionInput cin{f.physics[m], placement, std::nullopt, f.names[m],
                                                static_cast<std::uint32_t>(i), f.hulls, false, f.surfaces, 0};
            (void)s2::build_source2_collision(cin, world, symbols, climbs, report);
            for (const s2::Source2DrawCall& dc : f.models[m].draw_calls)
                if (auto part = s2::source2_draw_to_part(f.draw, dc, placement, {1, 1, 1}, 0, true))
                    world.faces.push_back(std::move(part->face));
        }
        benchmark::DoNotOptimize(world);
    }
}

}  // namespace

BENCHMARK(BM_Source2EntityLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Source2EntityCollisionAndParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
