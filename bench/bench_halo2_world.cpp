// The Halo 2 world: decoding and adding about 400,000 vertices in 150
// clusters (position, texture, frame, lightmap and incident-light streams,
// one part a cluster) with their incident light painted on one 256 x 256
// page, and walking 50,000 collision surfaces of ten collision BSPs into
// their fans, against one plain pass that reads every stream byte and every
// collision record once, in the same run. Hull building is timed in the
// hull benchmarks.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zemt-bake/halo2/collision.hpp"
#include "zemt-bake/halo2/geometry.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::Record;

constexpr std::uint32_t kClusters = 150;
constexpr std::uint32_t kGridW = 43, kGridH = 62;  // 2,666 vertices a cluster
constexpr std::uint32_t kBsps = 10;
constexpr std::uint32_t kQuadsW = 100, kQuadsH = 50;  // 5,000 surfaces a BSP
constexpr std::uint32_t kPage = 256;

void put_floats(Bytes& b, std::initializer_list<float> v) {
    for (float f : v) halo2test::put_f32(b, b.size(), f);
}

Record cluster(halo2test::CacheBuilder& c, std::uint32_t n) {
    Bytes pos, uv, frame, lm, light, strip, headers(5 * 32, 0), part(16, 0);
    const float cell_u = static_cast<float>(n % 12) / 12.0f, cell_v = static_cast<float>(n / 12) / 13.0f;
    for (std::uint32_t y = 0; y < kGridH; ++y)
        for (std::uint32_t x = 0; x < kGridW; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            put_floats(pos, {fx * 8 + n * 400.0f, fy * 8, (x * 7 + y * 3) % 5 * 0.25f});
            put_floats(uv, {fx / kGridW, fy / kGridH});
            put_floats(frame, {0.1f, 0.05f, 1, 0, 1, 0, 1, 0, -0.1f});
            put_floats(lm, {cell_u + fx / kGridW / 12.5f, cell_v + fy / kGridH / 13.5f});
            put_floats(light, {0.3f, 0.2f, 0.9f, 0.8f, 0.7f, 0.6f});
        }
    for (std::uint32_t y = 0; y + 1 < kGridH; ++y)
        for (std::uint32_t x = 0; x + 1 < kGridW; ++x) {
            const std::uint32_t a = y * kGridW + x, b = a + 1, d = a + kGridW, e = d + 1;
            for (std::uint32_t i : {a, b, e, a, e, d}) halo2test::put_u16(strip, strip.size(), static_cast<std::uint16_t>(i));
        }
    const std::uint8_t codes[5][2] = {{1, 12}, {23, 8}, {25, 36}, {29, 8}, {47, 24}};
    for (std::size_t i = 0; i < 5; ++i) headers[32 * i] = codes[i][0], headers[32 * i + 1] = codes[i][1];
    halo2test::put_u16(part, 0, 3);
    halo2test::put_u16(part, 8, static_cast<std::uint16_t>(strip.size() / 2));
    const std::vector<halo2test::Resource> resources = {
        {0, 0, 16, part}, {0, 32, 0, strip}, {0, 1, 32, headers}, {2, 0, 0, pos},
        {2, 0, 1, uv},    {2, 0, 2, frame},  {2, 0, 3, lm},       {2, 0, 4, light}};
    Record r(176);
    r.u16(0, static_cast<std::uint16_t>(kGridW * kGridH)).u16(2, static_cast<std::uint16_t>(strip.size() / 6));
    return r.geometry(40, 56, c.place_geometry(resources));
}

// A grid of quads, each surface walking four edges of its own.
Record collision(halo2test::CacheBuilder& c) {
    std::vector<Record> surfaces, edges, vertices;
    for (std::uint32_t y = 0; y <= kQuadsH; ++y)
        for (std::uint32_t x = 0; x <= kQuadsW; ++x) vertices.push_back(Record(16).vec3(0, x * 16.0f, y * 16.0f, 0));
    for (std::uint32_t y = 0; y < kQuadsH; ++y)
        for (std::uint32_t x = 0; x < kQuadsW; ++x) {
            const auto s = static_cast<std::int16_t>(surfaces.size());
            const auto first = static_cast<std::int16_t>(edges.size());
            const std::uint32_t a = y * (kQuadsW + 1) + x;
            const std::uint32_t loop[4] = {a, a + 1, a + kQuadsW + 2, a + kQuadsW + 1};
            for (std::int16_t k = 0; k < 4; ++k)
                edges.push_back(Record(12)
                                    .i16(0, static_cast<std::int16_t>(loop[k]))
                                    .i16(2, static_cast<std::int16_t>(loop[(k + 1) % 4]))
                                    .i16(4, static_cast<std::int16_t>(first + (k + 1) % 4))
                                    .i16(6, -1)
                                    .i16(8, s)
                                    .i16(10, -1));
            surfaces.push_back(Record(8).u16(0, 0).i16(2, first).u8(4, (x & 1) ? 4 : 0).i16(6, 0));
        }
    const auto n = [](const std::vector<Record>& r) { return static_cast<std::uint32_t>(r.size()); };
    return Record(64)
        .block(8, 1, c.place_block({Record(16).vec3(0, 0, 0, 1)}))
        .block(40, n(surfaces), c.place_block(surfaces))
        .block(48, n(edges), c.place_block(edges))
        .block(56, n(vertices), c.place_block(vertices));
}

struct World {
    h2::Halo2Cache cache;
    std::vector<h2::GeometryBlock> clusters;
    std::vector<h2::CollisionBsp> bsps;
    std::uint64_t vertices = 0;
};

const World& world() {
    static const std::unique_ptr<World> w = [] {
        halo2test::CacheBuilder c;
        std::vector<std::uint32_t> cluster_at, bsp_at;
        for (std::uint32_t i = 0; i < kClusters; ++i) cluster_at.push_back(c.place(cluster(c, i).bytes));
        for (std::uint32_t i = 0; i < kBsps; ++i) bsp_at.push_back(c.place(collision(c).bytes));
        auto out = std::make_unique<World>();
        auto cache = h2::read_tag_index("bench.map", halo2test::whole_cache(c.body()).file);
        if (!cache) throw std::runtime_error(cache.error().to_string());
        out->cache = std::move(*cache);
        for (const std::uint32_t at : cluster_at) {
            auto g = h2::read_cluster_geometry({&out->cache, *h2::translate_address(out->cache, at)});
            if (!g) throw std::runtime_error(g.error().to_string());
            out->vertices += g->vertex_count;
            out->clusters.push_back(std::move(*g));
        }
        for (const std::uint32_t at : bsp_at) {
            auto b = h2::read_collision_bsp({&out->cache, *h2::translate_address(out->cache, at)}, h2::kStructureCollision);
            if (!b) throw std::runtime_error(b.error().to_string());
            out->bsps.push_back(*b);
        }
        return out;
    }();
    return *w;
}

void BM_Halo2World(benchmark::State& state) {
    const World& w = world();
    const std::vector<h2::ShaderMaterial> materials{{0, 0, 1}};
    for (auto _ : state) {
        std::vector<zemt::bake::IrLightmapPage> pages(1);
        pages[0].width = pages[0].height = kPage;
        pages[0].texels.assign(kPage * kPage, {0.5f, 0.4f, 0.3f});
        h2::IncidentLightStore store;
        h2::LightmapTarget target{store, pages};
        zemt::bake::IrModel model;
        zemt::bake::IrSymbols symbols;
        zemt::bake::BakeStats report;
        for (std::uint32_t i = 0; i < w.clusters.size(); ++i) {
            auto g = h2::decode_section_geometry(w.clusters[i], 2.0f, std::nullopt, std::nullopt, std::nullopt);
            if (!g) state.SkipWithError("decode");
            h2::add_section_meshes({model, symbols}, *g, materials, true, 0, &target, zemt::symbols::SourceKind::Face, i,
                                   report);
        }
        std::uint64_t bad = 0, triangles = 0;
        for (const h2::CollisionBsp& b : w.bsps)
            for (const auto& [key, tris] : h2::collision_soup(b, 2.0f, [](std::uint32_t) { return 0u; }, bad).groups)
                triangles += tris.size();
        benchmark::DoNotOptimize(model.faces.data());
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["vertices"] = static_cast<double>(w.vertices);
}
BENCHMARK(BM_Halo2World)->Unit(benchmark::kMillisecond);

// Every stream byte as f32 values and every collision record's fields, read once.
void BM_Halo2WorldPlainPass(benchmark::State& state) {
    const World& w = world();
    for (auto _ : state) {
        float sum = 0;
        std::uint64_t fields = 0;
        for (const h2::GeometryBlock& g : w.clusters) {
            const auto streams = h2::read_vertex_streams(g);
            const auto strip = h2::read_strip_indices(g);
            for (const h2::VertexStream& s : *streams)
                for (std::size_t at = 0; at + 4 <= s.bytes.size(); at += 4) {
                    float f;
                    std::memcpy(&f, s.bytes.data() + at, 4);
                    sum += f;
                }
            for (const std::uint16_t i : *strip) fields += i;
        }
        const std::vector<std::uint8_t>& bytes = w.cache.bytes;
        for (const h2::CollisionBsp& b : w.bsps) {
            for (const h2::TagBlock* block : {&b.surfaces, &b.edges})
                for (std::uint64_t at = block->offset; at + 2 <= block->offset + block->count * block->element_size; at += 2) {
                    std::uint16_t v;
                    std::memcpy(&v, bytes.data() + at, 2);
                    fields += v;
                }
            for (std::uint64_t at = b.vertices.offset; at + 4 <= b.vertices.offset + b.vertices.count * 16; at += 4) {
                float f;
                std::memcpy(&f, bytes.data() + at, 4);
                sum += f;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(BM_Halo2WorldPlainPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
