// Source 2 files against the plain reads beneath them, in the same run:
// load_resource of 5,000 resources (1 to 64 KiB, in a VPK set of three
// numbered archives, beside a loose folder of 2,000 files mounted over it)
// on the pool against positional reads of the same byte ranges on the pool;
// read_vbib_buffers of a zstd 1,000,000-vertex buffer against
// ZSTD_decompress of the same frame. The vertex bytes do not compress, so the
// frame is not smaller than the vertices and the buffer is used as it comes
// out of zstd (a smaller one would go on to the meshopt decoder): the ratio
// is the reader's cost over the decoder's.

#include <benchmark/benchmark.h>

#include <zstd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "platform/pool.hpp"
#include "zemt-bake/source2/mesh.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace s2 = zemt::bake::source2;

constexpr std::size_t kResources = 5000, kLoose = 2000;

struct Range {
    int archive = 0;
    std::uint64_t offset = 0, size = 0;
};

struct Install {
    fs::path root;
    s2::Source2Vfs vfs;
    std::vector<std::string> names;  // without "_c", as readers ask
    std::vector<Range> ranges;      // where each resource's bytes lie in its archive
    std::uint64_t bytes = 0;
    Install() {
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("zemt-bench-s2files-{}", ::getpid());
        fs::remove_all(root);
        std::mt19937 rng(85);
        sourcetest::VpkSetWriter set;
        std::uint64_t at[3] = {0, 0, 0};
        for (std::size_t i = 0; i < kResources; ++i) {
            const std::size_t size = 1024 + rng() % (63 * 1024 + 1);
            std::vector<std::byte> data(size - 40);
            for (auto& b : data) b = std::byte(rng());
            const auto file = s2::test::write_resource({{"DATA", data}});
            const int archive = static_cast<int>(i % 3);
            names.push_back(fmt::format("models/props/m{:04}.vmdl", i));
            set.add(names.back() + "_c", file, sourcetest::in_archive(static_cast<std::uint16_t>(archive)));
            ranges.push_back({archive, at[archive], file.size()});
            at[archive] += file.size();
            bytes += file.size();
        }
        set.write(root / "csgo", "pak01");
        for (std::size_t i = 0; i < kLoose; ++i)
            sourcetest::write_file(root / "csgo" / fmt::format("materials/loose/l{:04}.vmat_c", i),
                                   s2::test::write_resource({{"DATA", std::vector<std::byte>(64)}}));
        auto dir = zemt::bake::source::open_vpk_dir(root / "csgo/pak01_dir.vpk");
        if (!dir) throw std::runtime_error(dir.error().to_string());
        vfs.mounts.push_back(s2::source2_vpk_mount(*dir));
        vfs.mounts.push_back(s2::source2_dir_mount(root / "csgo"));
    }
    ~Install() { fs::remove_all(root); }
};

Install& install() {
    static Install i;
    return i;
}

void BM_LoadResources(benchmark::State& state) {
    Install& in = install();
    for (auto _ : state) {
        std::atomic<std::uint64_t> blocks{0};
        platform::pool::for_each(in.names.size(), [&](std::size_t i) {
            auto r = s2::load_resource(in.vfs, in.names[i]);
            if (r && *r) blocks += (*r)->blocks.size();
        });
        if (blocks != kResources) state.SkipWithError("a resource did not load");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.bytes));
}

void BM_PositionalReads(benchmark::State& state) {
    Install& in = install();
    int fds[3];
    for (int a = 0; a < 3; ++a)
        fds[a] = ::open((in.root / fmt::format("csgo/pak01_{:03}.vpk", a)).c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        std::atomic<std::uint64_t> read{0};
        platform::pool::for_each(in.ranges.size(), [&](std::size_t i) {
            const Range& r = in.ranges[i];
            std::vector<std::byte> out(r.size);
            const ssize_t n = ::pread(fds[r.archive], out.data(), out.size(), static_cast<off_t>(r.offset));
            if (n > 0) read += static_cast<std::uint64_t>(n);
            benchmark::DoNotOptimize(out.data());
        });
        if (read != in.bytes) state.SkipWithError("a read came short");
    }
    for (int fd : fds) ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.bytes));
}

constexpr std::uint32_t kVertices = 1'000'000, kVertexSize = 16;

struct ZstdVertices {
    std::vector<std::byte> frame, block;
    ZstdVertices() {
        std::vector<std::byte> raw(std::size_t{kVertices} * kVertexSize);
        std::mt19937 rng(103);
        for (auto& b : raw) b = std::byte(rng());
        frame.resize(ZSTD_compressBound(raw.size()));
        frame.resize(ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 3));
        s2::test::VbibBufferIn v;
        v.count = kVertices;
        v.word = kVertexSize | 3u << 26;  // zstd, no meshopt hint
        v.layout = {{"POSITION", 0, 6, 0}, {"TEXCOORD", 0, 34, 12}};
        v.data = frame;
        block = s2::test::write_vbib_block({v}, {});
    }
};

const ZstdVertices& zstd_vertices() {
    static const ZstdVertices z;
    return z;
}

void BM_VbibZstdVertices(benchmark::State& state) {
    const auto& z = zstd_vertices();
    for (auto _ : state) {
        auto r = s2::read_vbib_buffers(z.block, 16, 1, s2::VbibKind::Vertex);
        if (!r || r->size() != 1 || (*r)[0].bytes.size() != std::size_t{kVertices} * kVertexSize)
            state.SkipWithError(r ? "wrong buffer" : r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVertices * kVertexSize));
    state.counters["stored"] = static_cast<double>(z.frame.size());
}

void BM_ZstdDecompressVertices(benchmark::State& state) {
    const auto& z = zstd_vertices();
    for (auto _ : state) {
        std::vector<std::byte> out(std::size_t{kVertices} * kVertexSize);
        const std::size_t n = ZSTD_decompress(out.data(), out.size(), z.frame.data(), z.frame.size());
        if (n != out.size()) state.SkipWithError("zstd failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVertices * kVertexSize));
}

BENCHMARK(BM_LoadResources)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PositionalReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VbibZstdVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdDecompressVertices)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
