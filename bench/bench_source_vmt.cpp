// Loading materials and asking the queries the material conversion asks,
// against the floor of the same run: 5,000 generated VMTs in a VPK set, each
// loaded (search path, parse, patch resolution) and asked its draw state,
// water record and base texture, against reading the same files through the
// search path and parsing them as KeyValues.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/testing.hpp"
#include "zemt-bake/source/keyvalues.hpp"
#include "zemt-bake/source/vmt_load.hpp"
#include "zemt-bake/source/vmt_query.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace src = zemt::bake::source;

namespace {

constexpr int kMaterials = 5000;

struct Materials {
    platform::testutil::TempDir tmp;
    src::SourceVfs vfs;
    std::vector<std::string> names;
    Materials() {
        sourcetest::VpkSetWriter w;
        for (int i = 0; i < kMaterials; ++i) {
            std::string text;
            if (i % 10 == 9) {
                text = fmt::format("patch\n{{\n\tinclude \"materials/set{}/m{:05}.vmt\"\n\treplace\n\t{{\n"
                                   "\t\t\"$surfaceprop\" \"metal\"\n\t}}\n}}\n",
                                   (i - 1) % 40, i - 1);
            } else if (i % 7 == 3) {
                text = fmt::format("\"Water\"\n{{\n\t\"$normalmap\" \"water/Water{:05}_normal\"\n"
                                   "\t\"$fogcolor\" \"{{51 76 89}}\"\n\t\"$fogend\" \"400\"\n"
                                   "\t\"$bumptransform\" \"center .5 .5 scale 1 1 rotate 0 translate 0 0\"\n"
                                   "\t\"$reflecttint\" \"[1 1 1]\"\n\t\"$refracttint\" \"[0.8 0.9 1]\"\n"
                                   "\t\"Proxies\"\n\t{{\n\t\t\"TextureScroll\"\n\t\t{{\n"
                                   "\t\t\t\"texturescrollvar\" \"$bumptransform\"\n"
                                   "\t\t\t\"texturescrollrate\" \".05\"\n\t\t\t\"texturescrollangle\" \"45\"\n"
                                   "\t\t}}\n\t}}\n}}\n",
                                   i);
            } else {
                text = fmt::format("\"LightmappedGeneric\"\n{{\n\t\"$basetexture\" \"Set{}\\Wall{:05}\"\n"
                                   "\t\"$surfaceprop\" \"concrete\"\n\t\"$translucent\" \"{}\"\n"
                                   "\t\"$envmap\" \"env_cubemap\"\n\t\"$envmaptint\" \"[.2 .2 .2]\"\n"
                                   "\t\">=dx90\"\n\t{{\n\t\t\"$detail\" \"detail/noise\"\n\t}}\n}}\n",
                                   i % 40, i, i % 3 == 0 ? 1 : 0);
            }
            const std::string path = fmt::format("materials/set{}/m{:05}.vmt", i % 40, i);
            w.add(path, text, sourcetest::in_archive(static_cast<std::uint16_t>(i % 4)));
            names.push_back(fmt::format("Set{}/M{:05}", i % 40, i));
        }
        auto dir = src::open_vpk_dir(w.write(tmp.path(), "pak01"));
        if (!dir) throw std::runtime_error(dir.error().to_string());
        vfs.mounts.push_back(src::vpk_mount(*dir));
    }
};

const Materials& materials() {
    static const Materials m;
    return m;
}

void BM_LoadVmtAndQuery(benchmark::State& state) {
    const Materials& m = materials();
    for (auto _ : state) {
        std::size_t seen = 0;
        for (const std::string& name : m.names) {
            auto got = src::load_vmt(m.vfs, name);
            if (!got) {
                state.SkipWithError("a material did not load");
                return;
            }
            benchmark::DoNotOptimize(src::vmt_draw_state(got->vmt));
            benchmark::DoNotOptimize(src::vmt_water_params(got->vmt));
            benchmark::DoNotOptimize(src::vmt_base_texture(got->vmt));
            ++seen;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
}

// The floor: each file read through the same search path and parsed, plus
// the include a patch reads.
void BM_LoadVmtFloor(benchmark::State& state) {
    const Materials& m = materials();
    for (auto _ : state) {
        for (std::size_t i = 0; i < m.names.size(); ++i) {
            const std::string path = fmt::format("materials/{}.vmt", m.names[i]);
            auto bytes = src::source_vfs_read(m.vfs, path);
            if (!bytes) {
                state.SkipWithError("a material did not read");
                return;
            }
            auto kv = src::parse_keyvalues(sourcetest::text_of(*bytes));
            benchmark::DoNotOptimize(kv);
            if (i % 10 == 9) {
                auto base = src::source_vfs_read(m.vfs, fmt::format("materials/{}.vmt", m.names[i - 1]));
                benchmark::DoNotOptimize(src::parse_keyvalues(sourcetest::text_of(*base)));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
}

}  // namespace

BENCHMARK(BM_LoadVmtAndQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadVmtFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
