// The byte reader against an unchecked memcpy loop: 64 MiB read as
// interleaved u32, f32 and u16 values (10 bytes a group), both folding every
// value into one integer so the work per value is the same. A parse of a
// synthetic entity lump and key lookups ride along.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/ir/entities.hpp"

namespace zb = zemt::bake;

namespace {

constexpr std::size_t kBytes = 64u << 20;
constexpr std::size_t kGroup = 10;

const std::vector<std::byte>& data() {
    static const std::vector<std::byte> d = [] {
        std::vector<std::byte> v(kBytes);
        std::uint32_t x = 0x9E3779B9u;
        for (auto& b : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::byte>(x);
        }
        return v;
    }();
    return d;
}

std::uint64_t fold(std::uint64_t acc, std::uint32_t a, float f, std::uint16_t s) {
    return (acc ^ a) + std::bit_cast<std::uint32_t>(f) + s;
}

void BM_MemcpyLoop(benchmark::State& state) {
    const auto& d = data();
    for (auto _ : state) {
        const std::byte* p = d.data();
        const std::size_t groups = d.size() / kGroup;
        std::uint64_t acc = 0;
        for (std::size_t i = 0; i < groups; ++i, p += kGroup) {
            std::uint32_t a;
            float f;
            std::uint16_t s;
            std::memcpy(&a, p, 4);
            std::memcpy(&f, p + 4, 4);
            std::memcpy(&s, p + 8, 2);
            acc = fold(acc, a, f, s);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_MemcpyLoop)->Unit(benchmark::kMillisecond);

// The reader as an importer uses it: every read checked, a failure passed up.
platform::Result<std::uint64_t> read_all(std::span<const std::byte> bytes) {
    zb::ByteReader r(bytes);
    const std::size_t groups = bytes.size() / kGroup;
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < groups; ++i) {
        ZEMT_TRY(const std::uint32_t a, r.read_u32());
        ZEMT_TRY(const float f, r.read_f32());
        ZEMT_TRY(const std::uint16_t s, r.read_u16());
        acc = fold(acc, a, f, s);
    }
    return acc;
}

void BM_ByteReader(benchmark::State& state) {
    const auto& d = data();
    for (auto _ : state) {
        auto acc = read_all(d);
        if (!acc) state.SkipWithError(acc.error().to_string().c_str());
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ByteReader)->Unit(benchmark::kMillisecond);

std::string synthetic_lump(std::size_t entities) {
    std::string s;
    for (std::size_t i = 0; i < entities; ++i) {
        s += "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"";
        s += std::to_string(i) + " " + std::to_string(2 * i) + " 64\"\n\"angle\" \"90\"\n\"targetname\" \"spawn";
        s += std::to_string(i) + "\"\n}\n";
    }
    return s;
}

void BM_ParseEntityLump(benchmark::State& state) {
    const std::string lump = synthetic_lump(10000);
    for (auto _ : state) {
        auto list = zb::parse_entity_lump(lump);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lump.size()));
}
BENCHMARK(BM_ParseEntityLump)->Unit(benchmark::kMillisecond);

void BM_EntityLookups(benchmark::State& state) {
    const auto list = zb::parse_entity_lump(synthetic_lump(10000));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& e : list) {
            found += zb::entity_get(e, "classname").has_value();
            found += zb::entity_get(e, "Origin").has_value();  // the folded scan
            found += zb::entity_vec3(e, "origin").has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size() * 3));
}
BENCHMARK(BM_EntityLookups)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
