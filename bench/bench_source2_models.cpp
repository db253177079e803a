// load_model_resource of a generated model (500,000 vertices of 48 bytes,
// 1,500,000 indices, 40 draw calls, buffers meshopt- and then
// zstd-compressed) against what lies beneath it in the same run: parse_kv3
// of its CTRL, DATA and MDAT blocks plus the zstd and meshopt decoding of
// its two buffers. The difference is the draw calls' compaction and
// attribute decoding.

#include <benchmark/benchmark.h>

#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/zstd.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"

namespace {

namespace s2 = zemt::bake::source2;
namespace t = s2::test;

constexpr std::uint32_t kVertices = 500'000, kIndices = 1'500'000, kDraws = 40, kStride = 48;

struct Generated {
    std::vector<std::byte> file;
    s2::Resource resource;
    std::vector<std::byte> vertex_stored, index_stored;
};

Generated make_model() {
    t::VertexBufferIn v{kVertices, kStride,
                        {{"POSITION", 0, 6, 0},
                         {"NORMAL", 0, 28, 12},
                         {"TEXCOORD", 0, 16, 16},
                         {"TEXCOORD", 4, 34, 24},
                         {"COLOR", 0, 28, 28, "VertexPaintTintColor"},
                         {"TEXCOORD", 5, 28, 32, "VertexPaintBlendParams"},
                         {"TANGENT", 0, 2, 32}},
                        std::vector<std::byte>(std::size_t{kVertices} * kStride)};
    for (std::uint32_t i = 0; i < kVertices; ++i) {
        std::byte* p = v.bytes.data() + std::size_t{i} * kStride;
        const float pos[3] = {static_cast<float>(i % 500), static_cast<float>(i / 500), static_cast<float>(i % 7)};
        std::memcpy(p, pos, 12);
        const std::uint8_t nt[4] = {192, static_cast<std::uint8_t>(150 + i % 60), 255, 192};
        std::memcpy(p + 12, nt, 4);
        const float uv[2] = {static_cast<float>(i % 500) / 64.0f, static_cast<float>(i / 500) / 64.0f};
        std::memcpy(p + 16, uv, 8);
        const std::uint16_t lm[2] = {static_cast<std::uint16_t>(i * 3), static_cast<std::uint16_t>(i * 5)};
        std::memcpy(p + 24, lm, 4);
        const std::uint8_t rgba[4] = {200, 180, static_cast<std::uint8_t>(i), 255};
        std::memcpy(p + 28, rgba, 4);
        const float tangent[4] = {1, 0, 0, (i & 1) ? -1.0f : 1.0f};
        std::memcpy(p + 32, tangent, 16);
    }
    constexpr std::uint32_t per_draw_vertices = kVertices / kDraws, per_draw_indices = kIndices / kDraws;
    std::vector<std::uint32_t> indices;
    indices.reserve(kIndices);
    std::vector<t::DrawCallIn> draws;
    for (std::uint32_t d = 0; d < kDraws; ++d) {
        for (std::uint32_t k = 0; k < per_draw_indices / 3; ++k) {
            const std::uint32_t a = k % (per_draw_vertices - 2);
            indices.insert(indices.end(), {a, a + 1, a + 2});
        }
        draws.push_back({.material = "materials/bench.vmat",
                         .base = std::int64_t{d} * per_draw_vertices,
                         .vertex_count = per_draw_vertices,
                         .start = std::int64_t{d} * per_draw_indices,
                         .index_count = per_draw_indices});
    }
    t::ModelIn m;
    m.packing = t::Packing::Both;
    m.data = s2::Kv3Tree(s2::Kv3TreeObject{{"m_name", std::string("bench")}});
    m.meshes.push_back({{v}, {{indices, 4}}, {{{0, 0, 0}, {500, 1000, 7}, draws}}});
    Generated g;
    g.file = t::write_model(m);
    g.resource = *s2::parse_resource(g.file);
    const auto mbuf = s2::resource_blocks(g.resource, "MBUF");
    g.vertex_stored.assign(mbuf[0].begin(), mbuf[0].end());
    g.index_stored.assign(mbuf[1].begin(), mbuf[1].end());
    return g;
}

const Generated& model() {
    static const Generated g = make_model();
    return g;
}

void BM_LoadModelResource(benchmark::State& state) {
    const Generated& g = model();
    for (auto _ : state) {
        auto m = s2::load_model_resource(g.resource);
        if (!m || m->draw_calls.size() != kDraws) state.SkipWithError(m ? "wrong model" : m.error().to_string().c_str());
        benchmark::DoNotOptimize(m);
    }
    state.counters["file_bytes"] = static_cast<double>(g.file.size());
}

void BM_KV3AndBufferDecoding(benchmark::State& state) {
    const Generated& g = model();
    for (auto _ : state) {
        for (const char* kind : {"CTRL", "DATA", "MDAT"}) {
            auto tree = s2::resource_block_kv3(g.resource, kind);
            benchmark::DoNotOptimize(tree);
        }
        auto vz = s2::zstd_decode_all(g.vertex_stored);
        auto vb = s2::meshopt_decode_vertex_buffer(*vz, kVertices, kStride);
        auto iz = s2::zstd_decode_all(g.index_stored);
        auto ib = s2::meshopt_decode_index_buffer(*iz, kIndices);
        if (!vb || !ib) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(vb);
        benchmark::DoNotOptimize(ib);
    }
}

BENCHMARK(BM_LoadModelResource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KV3AndBufferDecoding)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
