// Modern Warfare 2 and Black Ops fastfiles: `read_mw2_fastfile` of a signed
// fastfile holding a 64 MiB zone (the body gathered around its skip blocks,
// then inflated under the zone header's count), and `read_bo1_fastfile` of
// the same stream unsigned, against zlib's `uncompress` of that stream into
// a buffer of the zone's size, in the same run. The zone mixes
// runs of record-like bytes with noise, so that it deflates about as far as
// real zones do.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/mw2/fastfile.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace {

namespace mw2 = zemt::bake::mw2;
namespace bo1 = zemt::bake::bo1;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kZoneBytes = std::size_t{64} << 20;

struct Corpus {
    Bytes zone;
    Bytes stream;    // the zone as one zlib stream
    Bytes mw2_file;  // signed, the stream cut around its skip blocks
    Bytes bo1_file;  // the stream after a 12-byte header
};

Bytes make_zone() {
    Bytes z(kZoneBytes);
    std::uint32_t x = 2463534242u;
    for (std::size_t at = 0; at < z.size();) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const std::size_t run = std::min<std::size_t>(256 + x % 4096, z.size() - at);
        if (x & 1) {
            // A record array: a few fields that change slowly.
            for (std::size_t i = 0; i < run; ++i)
                z[at + i] = static_cast<std::uint8_t>((i % 32 < 8) ? (at + i) >> 9 : i % 7);
        } else {
            // Packed values: four random bits a byte.
            for (std::size_t i = 0; i < run; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                z[at + i] = static_cast<std::uint8_t>(x & 0x0F);
            }
        }
        at += run;
    }
    return iwtest::with_iw4_count(std::move(z));
}

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        out.zone = make_zone();
        out.stream = iwtest::zlib_stream(out.zone);
        out.mw2_file = iwtest::fastfile_from_stream(out.stream, mw2::kFastfileVersion, "IWff0100", iwtest::kMw2Signed);
        out.bo1_file = iwtest::fastfile_from_stream(out.stream, bo1::kFastfileVersion, "IWffu100");
        return out;
    }();
    return c;
}

void report(benchmark::State& state, const Corpus& c) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone.size()));
    state.counters["zone_mib"] = static_cast<double>(c.zone.size()) / (1 << 20);
    state.counters["stream_mib"] = static_cast<double>(c.stream.size()) / (1 << 20);
}

template <typename Read>
void read_fastfile(benchmark::State& state, const Bytes& file, Read read) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto zone = read(file);
        if (!zone || zone->size() != c.zone.size()) {
            state.SkipWithError(zone ? "wrong size" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->data());
    }
    report(state, c);
}

void BM_Mw2ReadSignedFastfile(benchmark::State& state) {
    read_fastfile(state, corpus().mw2_file, [](const Bytes& f) { return mw2::read_mw2_fastfile(f); });
}

void BM_Bo1ReadFastfile(benchmark::State& state) {
    read_fastfile(state, corpus().bo1_file, [](const Bytes& f) { return bo1::read_bo1_fastfile(f); });
}

// zlib alone: the stream already gathered, the zone's size known.
void BM_UncompressReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        Bytes out(c.zone.size());
        uLongf len = out.size();
        if (uncompress(out.data(), &len, c.stream.data(), c.stream.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, c);
}

}  // namespace

BENCHMARK(BM_Mw2ReadSignedFastfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bo1ReadFastfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UncompressReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
