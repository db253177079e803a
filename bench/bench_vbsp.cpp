// read_vbsp on a generated map (40,000 faces, 150,000 vertices, 25,000
// brushes with 150,000 sides, 500 power-3 displacements, 16 MiB of lighting,
// 5,000 static props, 2,000 entities), stored plain and with every lump
// LZMA-compressed, against its floors in the same run: copying the same lump
// bytes (plain) and liblzma's raw decoding of the same streams (LZMA).

#include <benchmark/benchmark.h>

#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace src = zemt::bake::source;
using vbsptest::Bytes;

namespace {

Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = std::byte(i % 4 == 3 ? 0 : x & 0x3F);  // lightmap-like: compressible, not trivial
    }
    return b;
}

Bytes records(std::size_t count, std::size_t size, std::uint32_t seed) {
    Bytes b = pattern(count * size, seed);
    return b;
}

std::map<int, vbsptest::LumpSpec> generated_lumps() {
    std::map<int, vbsptest::LumpSpec> l;
    std::string ents;
    for (int i = 0; i < 2000; ++i)
        ents += fmt::format("{{\n\"classname\" \"prop_dynamic\"\n\"origin\" \"{} {} 0\"\n\"model\" \"models/p{}.mdl\"\n}}\n",
                            i, -i, i % 50);
    l[0] = {Bytes(reinterpret_cast<const std::byte*>(ents.data()), reinterpret_cast<const std::byte*>(ents.data()) + ents.size())};
    l[1] = {records(20000, 20, 1)};
    l[3] = {records(150000, 12, 3)};
    l[5] = {records(20000, 32, 5)};
    l[10] = {records(20000, 32, 10)};
    l[6] = {records(8000, 72, 6)};
    l[7] = {records(40000, 56, 7)};
    l[8] = {pattern(16u << 20, 8)};
    l[12] = {records(120000, 4, 12)};
    l[13] = {records(200000, 4, 13)};
    l[14] = {records(200, 48, 14)};
    l[16] = {records(60000, 2, 16)};
    l[17] = {records(60000, 2, 17)};
    l[18] = {records(25000, 12, 18)};
    l[19] = {records(150000, 8, 19)};
    l[26] = {records(500, 176, 26)};
    l[33] = {records(500 * 81, 20, 33)};
    l[48] = {records(500 * 128, 2, 48)};
    return l;
}

Bytes static_props_lump() {
    Bytes b;
    vbsptest::put32(b, 50);
    for (int i = 0; i < 50; ++i) {
        Bytes name(128, std::byte{0});
        const std::string n = fmt::format("models/props/p{}.mdl", i);
        std::memcpy(name.data(), n.data(), n.size());
        b.insert(b.end(), name.begin(), name.end());
    }
    vbsptest::put32(b, 0);
    vbsptest::put32(b, 5000);
    for (int i = 0; i < 5000; ++i) {
        Bytes r(76, std::byte{0});
        r[24] = std::byte(i % 50);
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

struct Maps {
    Bytes plain, packed;
    std::vector<std::pair<std::size_t, std::size_t>> plain_ranges;  // every lump's bytes in the plain map
    std::vector<Bytes> streams;                                      // every LZMA lump of the packed map
    Maps() {
        const std::vector<vbsptest::GameLumpSpec> game_plain = {{src::kGameLumpStaticProps, 10, 0, static_props_lump()}};
        const std::vector<vbsptest::GameLumpSpec> game_packed = {
            {src::kGameLumpStaticProps, 10, 1, vbsptest::lzma_lump(static_props_lump())}};
        plain = vbsptest::vbsp_file_with_game_lumps(generated_lumps(), game_plain, 20);
        packed = vbsptest::vbsp_file_with_game_lumps(generated_lumps(), game_packed, 20, true);
        for (int i = 0; i < 64; ++i) {
            auto lump = src::read_vbsp_lump(plain, i);
            if (lump && lump->length > 0) plain_ranges.emplace_back(static_cast<std::size_t>(lump->offset), lump->view().size());
            auto raw = src::read_vbsp_lump(packed, i);
            if (i != 35 && raw && raw->length > 0)
                streams.emplace_back(packed.begin() + raw->offset, packed.begin() + raw->offset + raw->length);
        }
        streams.push_back(vbsptest::lzma_lump(static_props_lump()));
    }
};

const Maps& maps() {
    static const Maps m;
    return m;
}

void BM_ReadVbspPlain(benchmark::State& state) {
    const Maps& m = maps();
    for (auto _ : state) {
        auto map = src::read_vbsp(m.plain);
        if (!map || map->faces.size() != 40000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.plain.size()));
}

void BM_ReadVbspPlainFloor(benchmark::State& state) {
    const Maps& m = maps();
    for (auto _ : state) {
        std::vector<Bytes> copies;
        copies.reserve(m.plain_ranges.size());
        for (const auto& [at, n] : m.plain_ranges) copies.emplace_back(m.plain.begin() + at, m.plain.begin() + at + n);
        benchmark::DoNotOptimize(copies);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.plain.size()));
}

void BM_ReadVbspLzma(benchmark::State& state) {
    const Maps& m = maps();
    for (auto _ : state) {
        auto map = src::read_vbsp(m.packed);
        if (!map || map->faces.size() != 40000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(map);
    }
}

void BM_ReadVbspLzmaFloor(benchmark::State& state) {
    const Maps& m = maps();
    for (auto _ : state) {
        for (const Bytes& s : m.streams) {
            std::uint32_t unpacked = 0, packed = 0;
            std::memcpy(&unpacked, s.data() + 4, 4);
            std::memcpy(&packed, s.data() + 8, 4);
            auto out = zemt::bake::lzma1_decode(std::span(s).subspan(12, 5), std::span(s).subspan(17, packed), unpacked);
            benchmark::DoNotOptimize(out);
        }
    }
}

}  // namespace

BENCHMARK(BM_ReadVbspPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVbspPlainFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVbspLzma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVbspLzmaFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
