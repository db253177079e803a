// The Apex texture stage against its parts done by hand in the same run:
// load_apex_textures of 1,000 requests at cap 1024 (BC7 1024 x 1024 with 11
// mips, half of them with their four largest mips streamed and
// Oodle-packed; BC1 512 x 512; RGBA8 256 x 256) against reading the same mip
// ranges with pread, the span decode of the packed ones
// (oodle_decompress_parallel: a packed mip is a stream of independently
// decodable spans) and dds_to_rgba of the mip each texture pictures, the
// results kept alike (target at most 1.5x). Counters: textures/s.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/tests/apex_support/texture_fixtures.hpp"

using namespace zemt::bake;
using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

namespace {

constexpr std::size_t kRequests = 1000;
constexpr std::uint64_t kDistinct = 16;

struct Setup {
    fx::TexturePak pak;
    std::unique_ptr<ApexVfs> vfs;
    std::vector<TextureRequest> requests;
    // Per distinct texture: the ranges to read (file, offset, stored, size,
    // packed), the pictured level's place among them, its DDS kind.
    struct Range {
        int file = 0;  // 0 the pak, 1 the streaming file, 2 the optional one
        std::uint64_t offset = 0, stored = 0, size = 0;
        bool packed = false;
        std::uint32_t width = 0, height = 0;
    };
    struct Texture {
        std::vector<Range> ranges;
        std::size_t pictured = 0;
        DdsKind kind = DdsKind::Block;
        std::uint8_t format = 6;
    };
    std::vector<Texture> textures;
};

Setup& setup() {
    static Setup* s = [] {
        auto* s = new Setup;
        s->pak.form = fx::BodyForm::Raw;
        for (std::uint64_t g = 1; g <= kDistinct; ++g) {
            fx::TxtrSpec t;
            t.name = "tex/" + std::to_string(g);
            switch (g % 4) {
                case 0:
                case 1:
                    t.width = t.height = 1024;
                    t.permanent = g % 4 == 0 ? 7 : 11;
                    t.streamed = g % 4 == 0 ? 4 : 0;
                    break;
                case 2:
                    t.format = 0;
                    t.width = t.height = 512;
                    t.permanent = 10;
                    break;
                default:
                    t.format = 31;
                    t.width = t.height = 256;
                    t.permanent = 1;
                    break;
            }
            // The 1024 BC7 textures of every fourth: levels 0 to 3 streamed, each Oodle-packed.
            if (g % 4 == 0)
                s->pak.add(g, t, {0, 1, 2, 3});
            else
                s->pak.add(g, t);
        }
        s->vfs = s->pak.open(std::uint64_t{1} << 34);
        for (std::size_t i = 0; i < kRequests; ++i) s->requests.push_back({std::nullopt, 1 + i % kDistinct, 0});
        const Rpak& pak = s->vfs->rpaks[0];
        for (std::uint64_t g = 1; g <= kDistinct; ++g) {
            auto found = find_asset(*s->vfs, g);
            const TxtrHeader h = read_txtr_header(*found->pak, *found->asset).value();
            const auto chosen = choose_mips(plan_mips(h, *found->asset).value(), h, 1024).value();
            Setup::Texture t;
            for (const MipInfo& m : chosen) {
                Setup::Range r;
                r.file = m.kind == MipKind::Permanent ? 0 : m.kind == MipKind::Streamed ? 1 : 2;
                r.offset = m.kind == MipKind::Permanent
                               ? 128 + pak.pages[found->asset->data.page].body_offset + found->asset->data.offset + m.offset
                               : m.offset;
                r.stored = m.stored_size;
                r.size = m.size;
                r.packed = m.compression == 3;
                r.width = m.width;
                r.height = m.height;
                t.ranges.push_back(r);
            }
            const bool block = h.format < 14;
            t.kind = block ? DdsKind::Block : DdsKind::Rgba8;
            t.format = h.format == 0 ? 0 : 6;
            t.pictured = chosen.size() - 1;
            if (!block) t.pictured = 0;
            else
                for (std::size_t i = 0; i < chosen.size(); ++i)
                    if (std::max(chosen[i].width, chosen[i].height) <= 256) {
                        t.pictured = i;
                        break;
                    }
            s->textures.push_back(t);
        }
        return s;
    }();
    return *s;
}

void texture_stage(benchmark::State& state) {
    Setup& s = setup();
    Options options;
    options.textures_max = 1024;
    NoProgress progress;
    for (auto _ : state) {
        auto results = load_apex_textures(*s.vfs, s.requests, options, progress);
        for (const auto& r : results)
            if (!r) {
                state.SkipWithError(r.error().to_string().c_str());
                return;
            }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kRequests));
}

// The same reads, unpacking and pictures by hand, on the pool as the stage
// runs; the mips and pictures are kept, as the stage's results keep them.
void by_hand(benchmark::State& state) {
    Setup& s = setup();
    const std::filesystem::path files[3] = {s.pak.dir / "tex.rpak", s.pak.dir / "tex.starpak",
                                            s.pak.dir / "tex_opt.starpak"};
    int fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        struct Kept {
            std::vector<std::vector<std::byte>> mips;
            RgbaImage picture;
        };
        auto pictures = platform::pool::map<Kept>(kRequests, [&](std::size_t i) -> Kept {
            const Setup::Texture& t = s.textures[i % kDistinct];
            std::vector<std::vector<std::byte>> mips;
            for (const Setup::Range& r : t.ranges) {
                std::vector<std::byte> stored(r.stored);
                if (::pread(fds[r.file], stored.data(), r.stored, off_t(r.offset)) != ssize_t(r.stored)) return {};
                if (r.packed) {
                    std::vector<std::byte> out(r.size);
                    if (!oodle_decompress_parallel(stored, out)) return {};
                    mips.push_back(std::move(out));
                } else {
                    stored.resize(r.size);
                    mips.push_back(std::move(stored));
                }
            }
            DdsImage one;
            one.levels.push_back(mips[t.pictured]);
            one.width = t.ranges[t.pictured].width;
            one.height = t.ranges[t.pictured].height;
            one.kind = t.kind;
            one.format = t.format;
            auto rgba = dds_to_rgba(one);
            if (!rgba) return {};
            return Kept{std::move(mips), std::move(*rgba)};
        });
        for (const Kept& k : pictures)
            if (k.mips.empty()) {
                state.SkipWithError("a read or unpacking by hand failed");
                break;
            }
        benchmark::DoNotOptimize(pictures.data());
    }
    for (int fd : fds) ::close(fd);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kRequests));
}

}  // namespace

BENCHMARK(texture_stage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(by_hand)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
