// Converting Source materials against the floor of the same run: 2,000
// materials in a loose folder naming 1,000 DXT5 textures (two materials per
// texture, one of them with a detail texture and a blend layer, the other
// plain), converted through a fresh material and texture table, against
// reading the same texture files and block-decoding each top mip.
//
// The texture side is the benchmark's argument. The figure is at
// 1024 (a gigabyte of files and four of decoded pixels held at once); 256
// keeps to a shared machine's memory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/source/materials.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"
#include "zemt/bc/image.hpp"

namespace src = zemt::bake::source;
namespace fs = std::filesystem;

namespace {

constexpr int kMaterials = 2000;
constexpr int kTextures = 1000;

struct Folder {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs;
    std::vector<std::string> names;
    std::vector<fs::path> texture_files;
    std::uint16_t side;
    explicit Folder(std::uint16_t s) : side(s) {
        const fs::path game = tmp / "cstrike";
        const std::uint64_t blocks = std::uint64_t{side / 4u} * (side / 4u);
        for (int t = 0; t < kTextures; ++t) {
            // A DXT5 top mip of varied blocks (alpha endpoints, colours).
            std::vector<std::byte> mip(blocks * 16);
            for (std::uint64_t b = 0; b < blocks; ++b)
                for (int i = 0; i < 16; ++i) mip[b * 16 + i] = std::byte((b * 131 + t * 17 + i * 29) & 0xFF);
            const sourcetest::VtfSpec spec{.minor = 2, .width = side, .height = side, .format = 15};
            const fs::path file = game / fmt::format("materials/set{}/tex{:04}.vtf", t % 20, t);
            sourcetest::write_file(file, sourcetest::vtf_file(spec, {}, mip));
            texture_files.push_back(file);
        }
        for (int m = 0; m < kMaterials; ++m) {
            const int t = m / 2;
            const std::string text =
                m % 2 == 0 ? fmt::format("\"LightmappedGeneric\"\n{{\n\t\"$basetexture\" \"Set{}/Tex{:04}\"\n"
                                         "\t\"$surfaceprop\" \"concrete\"\n}}\n",
                                         t % 20, t)
                           : fmt::format("\"VertexLitGeneric\"\n{{\n\t\"$basetexture\" \"set{}\\tex{:04}\"\n"
                                         "\t\"$detail\" \"set{}/tex{:04}\"\n\t\"$detailscale\" \"4\"\n"
                                         "\t\"$phong\" \"1\"\n\t\"$surfaceprop\" \"metal\"\n}}\n",
                                         t % 20, t, (t + 1) % kTextures % 20, (t + 1) % kTextures);
            sourcetest::write_file(game / fmt::format("materials/mats{}/m{:04}.vmt", m % 20, m), sourcetest::bytes_of(text));
            names.push_back(fmt::format("mats{}/m{:04}", m % 20, m));
        }
        vfs.mounts.push_back(src::dir_mount(game));
    }
};

Folder& folder(std::uint16_t side) {
    static std::map<std::uint16_t, std::unique_ptr<Folder>> made;
    auto& f = made[side];
    if (!f) f = std::make_unique<Folder>(side);
    return *f;
}

void BM_ConvertVmtMaterials(benchmark::State& state) {
    Folder& f = folder(static_cast<std::uint16_t>(state.range(0)));
    for (auto _ : state) {
        src::SourceTextures textures{.vfs = &f.vfs, .max_size = 1024};
        src::SourceMaterials mats;
        zemt::bake::BakeStats report("bench");
        for (const std::string& name : f.names)
            if (!src::convert_vmt_material(mats, f.vfs, name, textures, report)) state.SkipWithError("not drawn");
        if (!report.unresolved.empty() || textures.textures.size() != kTextures) state.SkipWithError("textures missing");
        benchmark::DoNotOptimize(mats);
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
}

// The floor: every texture file read and its top mip block-decoded once.
void BM_ConvertVmtMaterialsFloor(benchmark::State& state) {
    Folder& f = folder(static_cast<std::uint16_t>(state.range(0)));
    const std::uint32_t side = f.side;
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> kept;
        kept.reserve(f.texture_files.size());
        for (const fs::path& p : f.texture_files) {
            auto bytes = platform::read_file(p, std::uint64_t{1} << 32);
            if (!bytes) {
                state.SkipWithError("read failed");
                return;
            }
            const std::span<const std::byte> top = std::span<const std::byte>(*bytes).subspan(80);
            auto px = zemt::bc::decode_bc_mip_rgba8(zemt::bc::BcFormat::Bc3, side, side, top);
            if (!px) state.SkipWithError("decode failed");
            kept.push_back(std::move(*px));
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
}

}  // namespace

BENCHMARK(BM_ConvertVmtMaterials)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertVmtMaterialsFloor)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
