// `.vusk` stores: lookups in a store of 1,048,576 blobs, and reading blobs
// with their key test against BLAKE3 hashing of the same bytes alone.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt/digest.hpp"
#include "zemt/embed.hpp"
#include "zemt/payload.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/vusk/write.hpp"

namespace {

using namespace zemt;
using namespace zemt::vusk;

zemt::Bytes noise(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    zemt::Bytes out(n);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// A store of 1,048,576 empty blobs under random keys: only its index matters.
struct BigStore {
    platform::testutil::TempDir dir;
    StorePtr store;
    std::vector<BlobKey> keys;

    BigStore() {
        constexpr std::size_t n = kMaxStoreBlobs;
        std::mt19937_64 rng(42);
        keys.resize(n);
        for (auto& k : keys) {
            std::uint64_t a = rng(), b = rng();
            std::memcpy(k.bytes.data(), &a, 8);
            std::memcpy(k.bytes.data() + 8, &b, 8);
        }
        std::vector<PlannedBlob> plan(n);
        for (std::size_t i = 0; i < n; ++i) plan[i] = PlannedBlob{keys[i], {}, 0, kBlobKindImage};
        std::vector<std::uint64_t> lengths(n, 4);
        auto head = plan_sealed_store(plan, lengths);
        if (!head) std::abort();
        head->resize(head->size() + 4 * n);  // every payload the 4 bytes of an empty payload
        const auto path = dir / "big.vusk";
        auto f = platform::File::open(path, platform::Access::Truncate);
        if (!f || !f->write_all_at(0, *head)) std::abort();
        auto s = open_store_file(path);
        if (!s) std::abort();
        store = *s;
        std::shuffle(keys.begin(), keys.end(), rng);
    }
};

BigStore& big_store() {
    static BigStore s;
    return s;
}

void BM_FindPresent(benchmark::State& state) {
    BigStore& s = big_store();
    std::size_t i = 0;
    for (auto _ : state) {
        auto at = s.store->find(s.keys[i]);
        benchmark::DoNotOptimize(at);
        if (++i == s.keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_FindAbsent(benchmark::State& state) {
    BigStore& s = big_store();
    std::size_t i = 0;
    for (auto _ : state) {
        BlobKey k = s.keys[i];
        k.bytes[15] ^= 0x5a;
        auto at = s.store->find(k);
        benchmark::DoNotOptimize(at);
        if (++i == s.keys.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// 64 blobs of 1 MiB each, random bytes (stored raw) or compressible.
struct BlobStore {
    platform::testutil::TempDir dir;
    StorePtr store;
    std::vector<BlobKey> keys;
    std::vector<zemt::Bytes> bytes;

    explicit BlobStore(bool compressible) {
        std::vector<PlannedBlob> plan;
        std::vector<zemt::Bytes> stored;
        for (std::uint64_t i = 0; i < 64; ++i) {
            zemt::Bytes b = noise(1 << 20, i);
            if (compressible)
                for (std::size_t j = 0; j < b.size(); ++j) b[j] = std::byte((j % 251) < 200 ? j / 4096 : std::to_integer<int>(b[j]));
            keys.push_back(blob_key_of(b));
            plan.push_back(PlannedBlob{keys.back(), {}, b.size(), kBlobKindImage});
            stored.push_back(encode_payload(b));
            bytes.push_back(std::move(b));
        }
        const auto path = dir / "blobs.vusk";
        auto w = StoreWriter::create(path, plan);
        if (!w) std::abort();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!w->write_blob(keys[i], stored[i])) std::abort();
        if (!std::move(*w).finish()) std::abort();
        auto s = open_store_file(path);
        if (!s) std::abort();
        store = *s;
    }
};

BlobStore& blob_store(bool compressible) {
    static BlobStore raw(false), packed(true);
    return compressible ? packed : raw;
}

void BM_ReadBlob(benchmark::State& state) {
    BlobStore& s = blob_store(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = s.store->read_blob(s.keys[i]);
        if (!r || !*r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
        if (++i == s.keys.size()) i = 0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
    state.SetLabel(state.range(0) ? "compressible, zstd chunks" : "random, raw chunks");
}

void BM_HashOnly(benchmark::State& state) {
    BlobStore& s = blob_store(false);
    std::size_t i = 0;
    for (auto _ : state) {
        auto k = blob_key_of(s.bytes[i]);
        benchmark::DoNotOptimize(k);
        if (++i == s.bytes.size()) i = 0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
    state.SetLabel("BLAKE3 of the same bytes");
}

// Checking every blob of a store of compressible blobs (each decoded and its
// key tested, blobs on the pool), and for scale BLAKE3 of the same unpacked
// bytes on one thread.
void BM_VerifyStore(benchmark::State& state) {
    BlobStore& s = blob_store(true);
    for (auto _ : state) {
        auto st = verify_store_blobs(*s.store);
        if (!st) state.SkipWithError("verify failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * (1 << 20));
    state.SetLabel("compressible, zstd chunks");
}

void BM_VerifyHashOnly(benchmark::State& state) {
    BlobStore& s = blob_store(true);
    for (auto _ : state) {
        for (const auto& b : s.bytes) benchmark::DoNotOptimize(blob_key_of(b));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * (1 << 20));
    state.SetLabel("BLAKE3 of the same bytes");
}

}  // namespace

BENCHMARK(BM_VerifyHashOnly)->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyStore)->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPresent)->MinTime(0.2);
BENCHMARK(BM_FindAbsent)->MinTime(0.2);
BENCHMARK(BM_HashOnly)->MinTime(0.3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBlob)->Arg(0)->Arg(1)->MinTime(0.3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
