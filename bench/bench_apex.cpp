// The Apex archive reads against their references in the same run:
// open_rpak + decode_all_rpaks of a 64 MiB body in 256 KiB Kraken spans
// against oodle_decompress_parallel_to_vec of the same stream (target at most
// 1.1x); 100,000 reads of 96 bytes through rpak_read_at against memcpy from
// the decoded body, and 4 KiB to 1 MiB read_starpak reads against plain pread
// of the same file (targets at most 1.5x). Counters: MB/s or reads/s.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/starpak.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

using namespace zemt::bake;
using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

namespace {

constexpr std::size_t kBody = 64u << 20;
constexpr std::uint64_t kLimit = 1ull << 40;

struct Setup {
    platform::testutil::TempDir dir;
    fx::Bytes body;    // the decompressed body
    fx::Bytes stream;  // its Kraken spans
    std::filesystem::path pak;
    std::filesystem::path starpak;
    std::vector<std::uint32_t> small_offsets;  // 100,000 offsets into page 0
    std::vector<std::pair<std::uint64_t, std::uint64_t>> large_reads;  // (offset, length)
};

const Setup& setup() {
    static const Setup* s = [] {
        auto* s = new Setup;
        fx::PakSpec spec;
        spec.add_page(fx::text_like(kBody - 12, 1));  // one page entry (12 bytes), then the page
        s->body = fx::pak_body(spec);
        s->stream = fx::kraken_spans(s->body, 0x40000);
        s->pak = s->dir / "bench.rpak";
        fx::write_file(s->pak, fx::rpak_file_with_stream(spec, s->stream, s->body.size()));
        s->starpak = s->dir / "bench.starpak";
        fx::write_file(s->starpak, s->body);
        std::mt19937_64 rng(7);
        const std::uint32_t page = std::uint32_t(kBody - 12);
        for (int i = 0; i < 100000; ++i) s->small_offsets.push_back(std::uint32_t(rng() % (page - 96)));
        for (int i = 0; i < 256; ++i) {
            const std::uint64_t len = 4096 + rng() % ((1u << 20) - 4096 + 1);
            s->large_reads.push_back({rng() % (kBody - len), len});
        }
        return s;
    }();
    return *s;
}

void open_and_decode(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        auto pak = open_rpak(s.pak, kLimit);
        if (!pak) {
            state.SkipWithError(pak.error().to_string().c_str());
            return;
        }
        const Rpak* all[] = {&*pak};
        if (auto r = decode_all_rpaks(all, kLimit); !r) {
            state.SkipWithError(r.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(pak->cells[pak->chunks.size() - 1].get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.body.size()));
}

void parallel_reference(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        auto out = oodle_decompress_parallel_to_vec(s.stream, s.body.size());
        if (!out) {
            state.SkipWithError(out.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.body.size()));
}

const Rpak& decoded_pak() {
    static const Rpak* pak = [] {
        auto* p = new Rpak(open_rpak(setup().pak, kLimit).value());
        const Rpak* all[] = {p};
        (void)decode_all_rpaks(all, kLimit);
        return p;
    }();
    return *pak;
}

void small_reads(benchmark::State& state) {
    const Setup& s = setup();
    const Rpak& pak = decoded_pak();
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (std::uint32_t off : s.small_offsets) {
            auto r = rpak_read_at(pak, PagePointer{0, off}, 96);
            sum += std::uint64_t(r->bytes()[95]);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.small_offsets.size()));
}

void small_memcpy_reference(benchmark::State& state) {
    const Setup& s = setup();
    std::uint64_t sum = 0;
    std::byte buf[96];
    for (auto _ : state) {
        for (std::uint32_t off : s.small_offsets) {
            std::memcpy(buf, s.body.data() + 12 + off, 96);
            benchmark::DoNotOptimize(buf);
            sum += std::uint64_t(buf[95]);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.small_offsets.size()));
}

void starpak_reads(benchmark::State& state) {
    const Setup& s = setup();
    StarpakSet set(s.dir.path());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (auto [off, len] : s.large_reads) {
            auto r = read_starpak(set, "bench.starpak", std::int64_t(off), len);
            if (!r) {
                state.SkipWithError(r.error().to_string().c_str());
                return;
            }
            benchmark::DoNotOptimize(r->data());
            bytes += len;
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}

void pread_reference(benchmark::State& state) {
    const Setup& s = setup();
    const int fd = ::open(s.starpak.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::byte> buf(1u << 20);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (auto [off, len] : s.large_reads) {
            if (::pread(fd, buf.data(), len, off_t(off)) != ssize_t(len)) {
                state.SkipWithError("pread");
                break;
            }
            benchmark::DoNotOptimize(buf.data());
            bytes += len;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(std::int64_t(bytes));
}

}  // namespace

BENCHMARK(open_and_decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(parallel_reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(small_reads)->Unit(benchmark::kMillisecond);
BENCHMARK(small_memcpy_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(starpak_reads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pread_reference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
