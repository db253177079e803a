// Reflex materials: resolve_reflex_material of 150 materials that name 300
// textures of 512 x 512 with their ten mips (an albedo map in BC1 and a
// normal map in BC3 each), half of them DDS files, half records of four
// texture sets, over two paks; against reading the same pak entries
// (materials, DDS files, sets) and dds_to_rgba of every texture's first mip,
// in the same run. The target is at most 1.5 times the reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"
#include "bench/reflex_generated.hpp"

namespace {

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;

constexpr int kMaterials = 150, kFromDds = 75, kSets = 4;
constexpr std::uint32_t kSide = 512, kMips = 10;
constexpr std::uint32_t kBc1 = 71, kBc3 = 77;

std::string material_name(int i) { return fmt::format("textures/bench/m{:03}", i); }
// The textures of material i, without their folder: the DDS ones "t{i}_d"
// and "t{i}_n", the set ones "set{k}_d{i}" and "set{k}_n{i}" (set k).
std::string texture_name(int i, bool normal) {
    if (i < kFromDds) return fmt::format("t{:03}_{}", i, normal ? 'n' : 'd');
    return fmt::format("set{}_{}{:03}", (i - kFromDds) % kSets, normal ? 'n' : 'd', i);
}

struct Setup {
    platform::testutil::TempDir dir;
    zb::Pk3Vfs files;
    std::vector<std::string> material_entries, dds_entries, set_entries;
    // Where each set record's image starts, per set.
    struct SetImage {
        std::size_t set;
        std::uint64_t offset;
        zb::DdsKind kind;
        std::uint8_t format;
    };
    std::vector<SetImage> set_images;
    std::uint64_t pak_bytes = 0;
};

Setup& setup() {
    static Setup* s = [] {
        auto* s = new Setup;
        std::vector<std::pair<std::string, std::string>> a, b;
        std::vector<std::vector<rt::SetRecordSpec>> sets(kSets);
        for (int i = 0; i < kMaterials; ++i) {
            const std::string entry = material_name(i) + ".material";
            a.emplace_back(entry, rt::as_text(rt::material_file(
                                      "lit", 0, {rt::text_param("textureAlbedoSpec", texture_name(i, false)),
                                                 rt::text_param("texturenormals", texture_name(i, true)),
                                                 rt::float_param("roughness", 0.5f)})));
            s->material_entries.push_back(entry);
            for (bool normal : {false, true}) {
                const std::uint32_t dxgi = normal ? kBc3 : kBc1;
                std::vector<Bytes> mips =
                    reflexbench::block_chain(normal ? 16 : 8, static_cast<std::uint32_t>(2 * i + normal), kSide, kMips);
                const std::string name = "textures/bench/" + texture_name(i, normal);
                if (i < kFromDds) {
                    a.emplace_back(name + ".dds", rt::as_text(rt::dds_file(kSide, kSide, dxgi, mips)));
                    s->dds_entries.push_back(name + ".dds");
                } else {
                    sets[static_cast<std::size_t>((i - kFromDds) % kSets)].push_back(
                        {name, rt::SetImageSpec{kSide, kSide, dxgi, std::move(mips)}});
                }
            }
        }
        for (std::size_t k = 0; k < sets.size(); ++k) {
            const std::string name = fmt::format("textures/bench/set{}", k);
            const Bytes file = rt::texture_set_file(name, sets[k]);
            auto parsed = rx::parse_texture_set(file);
            if (!parsed) throw std::runtime_error(parsed.error().to_string());
            for (const rx::TextureSetRecord& r : parsed->records) {
                const bool normal = r.name.find("_n") != std::string::npos;
                s->set_images.push_back({k, static_cast<std::uint64_t>(r.offsets[0] >= 0 ? r.offsets[0] : r.offsets[2]),
                                         zb::DdsKind::Block, static_cast<std::uint8_t>(normal ? 2 : 0)});
            }
            b.emplace_back(name + ".textureset", rt::as_text(file));
            s->set_entries.push_back(name + ".textureset");
        }
        rt::write_pak(s->dir / "base" / "a.pak", a);
        rt::write_pak(s->dir / "base" / "b.pak", b);
        for (const char* pak : {"a.pak", "b.pak"}) {
            auto zip = zb::open_zip(s->dir / "base" / pak);
            if (!zip) throw std::runtime_error(zip.error().to_string());
            s->files.layers.push_back(*zip);
            s->pak_bytes += std::filesystem::file_size(s->dir / "base" / pak);
        }
        return s;
    }();
    return *s;
}

void BM_ReflexResolveMaterials(benchmark::State& state) {
    Setup& s = setup();
    std::size_t textures = 0;
    for (auto _ : state) {
        rx::ReflexMaterialSet set;
        set.files = s.files;
        zb::BakeStats stats;
        for (int i = 0; i < kMaterials; ++i) benchmark::DoNotOptimize(rx::resolve_reflex_material(set, material_name(i), stats));
        if (!stats.unresolved.empty()) {
            state.SkipWithError(stats.unresolved.front().c_str());
            break;
        }
        textures = set.textures.textures.size();
        benchmark::DoNotOptimize(set.textures.textures.data());
    }
    state.counters["textures"] = static_cast<double>(textures);
    state.counters["pak_mib"] = static_cast<double>(s.pak_bytes) / (1 << 20);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kMaterials));
}

// The same entries read, and each texture's first mip decoded to RGBA8;
// the pictures are kept, as the material set keeps its textures.
void BM_ReflexReadAndDecodeReference(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        std::vector<zb::RgbaImage> images;
        for (const std::string& m : s.material_entries) benchmark::DoNotOptimize(zb::pk3_vfs_read(s.files, m));
        for (const std::string& d : s.dds_entries) {
            auto bytes = zb::pk3_vfs_read(s.files, d);
            auto dds = bytes ? zb::parse_dds(*bytes) : platform::fail("missing");
            auto rgba = dds ? zb::dds_to_rgba(*dds) : platform::fail("bad dds");
            if (!rgba) {
                state.SkipWithError(rgba.error().to_string().c_str());
                return;
            }
            images.push_back(std::move(*rgba));
        }
        std::vector<Bytes> sets;
        for (const std::string& e : s.set_entries) sets.push_back(zb::pk3_vfs_read(s.files, e).value_or(Bytes{}));
        for (const Setup::SetImage& i : s.set_images) {
            const Bytes& file = sets.at(i.set);
            zb::DdsImage dds;
            dds.width = dds.height = kSide;
            dds.kind = i.kind;
            dds.format = i.format;
            const std::uint64_t at = i.offset + rx::kSetImageDescBytes;
            const std::uint64_t size = zb::dds_level_bytes(i.kind, i.format, kSide, kSide);
            dds.levels.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                    file.begin() + static_cast<std::ptrdiff_t>(at + size));
            auto rgba = zb::dds_to_rgba(dds);
            if (!rgba) {
                state.SkipWithError(rgba.error().to_string().c_str());
                return;
            }
            images.push_back(std::move(*rgba));
        }
        benchmark::DoNotOptimize(images.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kMaterials));
}

}  // namespace

BENCHMARK(BM_ReflexResolveMaterials)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReflexReadAndDecodeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
