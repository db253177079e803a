// Section codecs on big sections: the geometry section (vertex and index
// arrays moved as blocks, thousands of materials and batches) and the
// lightmaps section (pages of inline pixels), encoded and decoded.
//
//   zemt_bench_codecs

#include <benchmark/benchmark.h>

#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/lightmaps.hpp"

namespace {

using namespace zemt;

Geometry big_geometry(std::size_t vertices) {
    Geometry g;
    g.vertices.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) g.vertices[i].pos = Vec3{float(i), float(i % 7), 1.0f};
    g.indices.resize(vertices * 3 / 2);
    for (std::size_t i = 0; i < g.indices.size(); ++i) g.indices[i] = std::uint32_t(i % vertices);
    for (std::size_t i = 0; i < 2000; ++i) {
        Material m;
        m.name = "textures/map/surface_" + std::to_string(i);
        m.texture = std::uint32_t(i);
        m.shading = Shading{};
        g.materials.push_back(std::move(m));
        Batch b;
        b.material = std::uint32_t(i);
        b.first_index = std::uint32_t(i * 3);
        b.index_count = 3;
        g.batches.push_back(b);
    }
    return g;
}

void BM_GeometryEncode(benchmark::State& state) {
    const Geometry g = big_geometry(std::size_t(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = codecs::encode_geometry_section(g);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_GeometryEncode)->Arg(1 << 16)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

void BM_GeometryDecode(benchmark::State& state) {
    const auto buffer = codecs::encode_geometry_section(big_geometry(std::size_t(state.range(0))));
    for (auto _ : state) {
        auto g = codecs::decode_geometry_section(buffer);
        benchmark::DoNotOptimize(g->vertices.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}
BENCHMARK(BM_GeometryDecode)->Arg(1 << 16)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

void BM_LightmapsRoundTrip(benchmark::State& state) {
    std::vector<Lightmap> pages(16);
    for (Lightmap& p : pages) {
        p.color = Image{2048, 2048, ImageEncoding::Bc6h, ColorSpace::Linear, 1, 1,
                        std::vector<std::byte>(std::size_t(2048) * 2048, std::byte{3})};
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = codecs::encode_lightmaps_section(pages);
        auto back = codecs::decode_lightmaps_section(out);
        bytes = out.size();
        benchmark::DoNotOptimize(back->data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_LightmapsRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
