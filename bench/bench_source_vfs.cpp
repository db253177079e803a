// The Source file system against its floors in the same run:
// - opening a generated VPK directory of 200,000 entries, against reading
//   the same file and inserting the same keys into a hash map;
// - 20,000 reads through a search path of a mixed-case folder of 20,000
//   files, a VPK set and a pakfile, against positional reads of the same
//   bytes (each loose file opened and read, the VPK's archive read at the
//   entry's offset from an open handle, the pakfile's stored bytes copied).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/source/vfs.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace fs = std::filesystem;
namespace src = zemt::bake::source;

namespace {

constexpr int kDirEntries = 200000;
constexpr int kFolderFiles = 20000;
constexpr int kReads = 20000;

const char* const kExts[] = {"vmt", "vtf", "mdl", "vvd", "phy", "wav"};

struct BigDir {
    platform::testutil::TempDir tmp;
    fs::path path;
    std::vector<std::string> keys;
    BigDir() {
        sourcetest::VpkSetWriter w;
        const std::string body(48, 'x');
        for (int i = 0; i < kDirEntries; ++i) {
            const std::string name = fmt::format("materials/Set{}/Sub{}/File{:06}.{}", i % 37, i % 53, i, kExts[i % 6]);
            w.add(name, body, sourcetest::in_archive(static_cast<std::uint16_t>(i % 8), i % 10 == 0 ? 16 : 0));
            keys.push_back(src::vpk_key(name));
        }
        path = w.write(tmp.path(), "big");
    }
};

const BigDir& big_dir() {
    static const BigDir d;
    return d;
}

void BM_OpenVpkDir(benchmark::State& state) {
    const BigDir& d = big_dir();
    for (auto _ : state) {
        auto dir = src::open_vpk_dir(d.path);
        if (!dir || (*dir)->entries.size() != d.keys.size()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(dir);
    }
    state.SetItemsProcessed(state.iterations() * kDirEntries);
}

// The floor: the file's bytes, and the same keys into the same kind of map.
void BM_OpenVpkDirFloor(benchmark::State& state) {
    const BigDir& d = big_dir();
    for (auto _ : state) {
        auto bytes = platform::read_file(d.path, std::uint64_t{1} << 32);
        std::unordered_map<std::string, src::VpkEntry> entries;
        for (const auto& k : d.keys) entries.insert_or_assign(k, src::VpkEntry{});
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * kDirEntries);
}

struct Layers {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs;
    std::vector<std::string> names;  // as a game asks, mixed case
    // The floor's view of each read: a loose path, an archive range, or pakfile bytes.
    struct Where {
        int kind;  // 0 loose, 1 vpk, 2 pakfile
        fs::path path;
        std::uint64_t offset = 0, length = 0;
        std::size_t index = 0;
    };
    std::vector<Where> where;
    std::vector<sourcetest::Bytes> pak_bodies;
    fs::path archive;

    Layers() {
        const fs::path folder = tmp / "cstrike";
        for (int i = 0; i < kFolderFiles; ++i)
            sourcetest::write_file(folder / fmt::format("Materials/Set{}/File{:05}.VMT", i % 50, i),
                                   sourcetest::bytes_of(fmt::format("loose {} {}", i, std::string(200, 'l'))));
        sourcetest::VpkSetWriter w;
        std::vector<q3test::ZipEntry> zip;
        for (int i = 0; i < kReads / 4; ++i) {
            const std::string body = fmt::format("vpk {} {}", i, std::string(600, 'v'));
            w.add(fmt::format("models/set{}/m{:05}.mdl", i % 20, i), body, sourcetest::in_archive(0));
            zip.push_back(q3test::stored(fmt::format("maps/x/c{:05}.vtf", i), fmt::format("pak {} {}", i, std::string(300, 'p'))));
        }
        vfs.mounts.push_back(src::dir_mount(folder));
        auto dir = src::open_vpk_dir(w.write(tmp / "vpk", "pak01"));
        if (!dir) throw std::runtime_error(dir.error().to_string());
        vfs.mounts.push_back(src::vpk_mount(*dir));
        if (!src::mount_pakfile(vfs, q3test::make_zip(zip))) throw std::runtime_error("pakfile");
        archive = tmp / "vpk/pak01_000.vpk";
        for (int i = 0; i < kReads; ++i) {
            const int j = i / 2;
            if (i % 2 == 0) {
                names.push_back(fmt::format("materials/set{}/file{:05}.vmt", j % 50, j));
                where.push_back({0, folder / fmt::format("Materials/Set{}/File{:05}.VMT", j % 50, j)});
            } else if (i % 4 == 1) {
                const int k = i / 4;
                names.push_back(fmt::format("Models\\Set{}\\M{:05}.MDL", k % 20, k));
                const auto& e = (*dir)->entries.at(fmt::format("models/set{}/m{:05}.mdl", k % 20, k));
                where.push_back({1, {}, e.offset, e.length});
            } else {
                const int k = i / 4;
                names.push_back(fmt::format("MAPS/X/C{:05}.VTF", k));
                where.push_back({2, {}, 0, 0, pak_bodies.size()});
                pak_bodies.push_back(sourcetest::bytes_of(fmt::format("pak {} {}", k, std::string(300, 'p'))));
            }
        }
        for (const auto& n : names)
            if (!src::source_vfs_read(vfs, n)) throw std::runtime_error("missing " + n);  // builds the folder index
    }
};

const Layers& layers() {
    static const Layers l;
    return l;
}

void BM_SourceVfsRead(benchmark::State& state) {
    const Layers& l = layers();
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const auto& n : l.names) {
            auto got = src::source_vfs_read(l.vfs, n);
            bytes += got ? got->size() : 0;
            benchmark::DoNotOptimize(got);
        }
    state.SetItemsProcessed(state.iterations() * kReads);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_SourceVfsReadFloor(benchmark::State& state) {
    const Layers& l = layers();
    auto archive = platform::File::open(l.archive, platform::Access::Read);
    if (!archive) {
        state.SkipWithError("archive");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const auto& w : l.where) {
            sourcetest::Bytes out;
            if (w.kind == 0) {
                auto f = platform::File::open(w.path, platform::Access::Read);
                auto size = f ? f->size() : platform::Result<std::uint64_t>(0);
                out.resize(size ? *size : 0);
                if (f) (void)f->read_exact_at(0, out);
            } else if (w.kind == 1) {
                out.resize(w.length);
                (void)archive->read_exact_at(w.offset, out);
            } else {
                out = l.pak_bodies[w.index];
            }
            bytes += out.size();
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kReads);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_OpenVpkDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenVpkDirFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceVfsRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceVfsReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
