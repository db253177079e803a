// Reading every OpenArena map as a bake's importer would for each job: open
// the game's archives, read the map's .bsp, and parse every shader script of
// the game. Reported in seconds per map, with one thread and with all.
//
// The scene builder on a few baseoa maps, its textures kept as their sizes
// rather than encoded, against its floor in the same run: mounting the
// folder, reading the map and decoding the image files the scene loads.
// Two of the builder's steps alone: the light grid placed and encoded (on
// one thread and on all), and the shader table of a map's names.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/materials.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/q3/shader.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt-bake/q3/sky.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
namespace fs = std::filesystem;

namespace {

const std::vector<fs::path> kGameFolders = {"/usr/share/games/openarena/baseoa", "/usr/share/games/openarena/oacmp-mod"};

std::vector<fs::path> present_folders() {
    std::vector<fs::path> out;
    for (const auto& f : kGameFolders)
        if (fs::is_directory(f)) out.push_back(f);
    return out;
}

// One map's read: mount, read the map, parse every shader script.
bool read_one_map(const std::vector<fs::path>& folders, const std::string& map_key, std::atomic<std::size_t>& faces,
                  std::atomic<std::size_t>& shaders) {
    auto vfs = zb::pk3_vfs_mount(folders);
    if (!vfs) return false;
    auto bytes = zb::pk3_vfs_read(*vfs, map_key);
    if (!bytes) return false;
    auto map = q3::read_ibsp(*bytes);
    if (!map) return false;
    faces += map->faces.size();
    auto scripts = zb::pk3_vfs_list(*vfs, [](std::string_view k) {
        return k.starts_with("scripts/") && k.ends_with(".shader");
    });
    std::size_t n = 0;
    for (const auto& s : scripts) {
        auto text = zb::pk3_vfs_read(*vfs, s);
        if (!text) continue;
        n += q3::parse_shader_script(zb::utf8_lossy(*text)).size();
    }
    shaders += n;
    return true;
}

void BM_ReadEveryOpenArenaMap(benchmark::State& state) {
    const auto folders = present_folders();
    if (folders.empty()) {
        state.SkipWithError("OpenArena data not installed (openarena-088-data and friends)");
        return;
    }
    auto vfs = zb::pk3_vfs_mount(folders);
    if (!vfs) {
        state.SkipWithError(vfs.error().to_string().c_str());
        return;
    }
    const auto maps = zb::pk3_vfs_list(*vfs, [](std::string_view k) { return k.ends_with(".bsp"); });
    const unsigned threads = state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
    std::atomic<std::size_t> faces{0}, shaders{0}, failed{0};
    for (auto _ : state) {
        platform::pool::with_threads(threads, [&] {
            platform::pool::for_each(maps.size(), [&](std::size_t i) {
                if (!read_one_map(folders, maps[i], faces, shaders)) ++failed;
            });
        });
    }
    if (failed) state.SkipWithError("a map failed to read");
    state.counters["threads"] = threads;
    state.counters["maps"] = static_cast<double>(maps.size());
    state.counters["s_per_map"] = benchmark::Counter(static_cast<double>(maps.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["faces_per_iter"] = static_cast<double>(faces.load()) / static_cast<double>(state.iterations());
    state.counters["shaders_per_map"] =
        static_cast<double>(shaders.load()) / static_cast<double>(state.iterations() * maps.size());
}

const std::vector<std::string> kSceneMaps = {"oa_dm1", "oa_ctf4ish", "oa_bases5"};
const fs::path kBaseoa = "/usr/share/games/openarena/baseoa";

// The image keys of a map's scene: every row's colour image that a file
// backs. (The scene also loads its glow maps, animation frames, sky stages
// and light images; the reference leaves them out.)
std::vector<std::string> scene_image_keys(const zb::Pk3Vfs& vfs, const std::string& map) {
    zb::Options options;
    options.map = map;
    zb::BakeStats stats(map);
    zb::NoProgress progress;
    auto scene = zemt::bake::q3::build_q3_scene(vfs, options, stats, progress, zb::testing::plain_texture_fit());
    std::vector<std::string> keys;
    if (!scene) return keys;
    for (const auto& row : scene->symbols.materials)
        if (!row.albedo.empty() && zb::pk3_vfs_read(vfs, row.albedo)) keys.push_back(row.albedo);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void BM_BuildQ3Scene(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    const fs::path paths[] = {kBaseoa};
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    std::size_t materials = 0;
    for (auto _ : state) {
        auto vfs = zb::pk3_vfs_mount(paths);
        if (!vfs) {
            state.SkipWithError("OpenArena's baseoa is not installed (openarena-088-data)");
            return;
        }
        zb::Options options;
        options.map = map;
        zb::BakeStats stats(map);
        zb::NoProgress progress;
        auto scene = q3::build_q3_scene(*vfs, options, stats, progress, fit);
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            return;
        }
        materials = scene->materials.size();
        benchmark::DoNotOptimize(scene);
    }
    state.SetLabel(map);
    state.counters["materials"] = static_cast<double>(materials);
}

// The reference: mount, read and parse the map, decode the images its scene loads.
void BM_MountReadAndDecode(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    const fs::path paths[] = {kBaseoa};
    auto mounted = zb::pk3_vfs_mount(paths);
    if (!mounted || !zb::pk3_vfs_read(*mounted, "maps/" + map + ".bsp")) {
        state.SkipWithError("OpenArena's baseoa is not installed (openarena-088-data)");
        return;
    }
    const std::vector<std::string> keys = scene_image_keys(*mounted, map);
    std::uint64_t texels = 0;
    for (auto _ : state) {
        auto vfs = zb::pk3_vfs_mount(paths);
        if (!vfs) return;
        auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + map + ".bsp");
        if (!bytes) return;
        auto parsed = q3::read_ibsp(*bytes);
        benchmark::DoNotOptimize(parsed);
        texels = 0;
        for (const auto& key : keys) {
            auto file = zb::pk3_vfs_read(*vfs, key);
            if (!file) continue;
            auto image = zemt::bake::decode_named_image(key, *file);
            if (image) texels += std::uint64_t{image->width} * image->height;
        }
    }
    state.SetLabel(map);
    state.counters["images"] = static_cast<double>(keys.size());
    state.counters["texels"] = static_cast<double>(texels);
}

// Where a scene's time goes: the builder's costly steps one after the
// other (the builder makes the light grid beside the shaders and materials
// when it has threads for it), each step's milliseconds per iteration as a
// counter: mount, map, the shader table of the map's names, materials with
// textures kept as sizes, light grid.
void BM_Q3ScenePhases(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    const fs::path paths[] = {kBaseoa};
    const zb::TextureFit fit = zb::testing::sizes_only_fit();
    using Clock = std::chrono::steady_clock;
    std::array<double, 5> ms{};
    std::uint64_t cells = 0, grid_bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const auto lap = [&](std::size_t i) {
            const auto t = Clock::now();
            ms[i] += std::chrono::duration<double, std::milli>(t - t0).count();
            t0 = t;
        };
        auto vfs = zb::pk3_vfs_mount(paths);
        if (!vfs) {
            state.SkipWithError("OpenArena's baseoa is not installed (openarena-088-data)");
            return;
        }
        lap(0);
        auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + map + ".bsp");
        if (!bytes) return;
        auto parsed = q3::read_ibsp(*bytes);
        if (!parsed) return;
        lap(1);
        std::unordered_set<std::string> wanted;  // the names the map's lumps look up, as the builder gathers them
        for (const auto& entry : parsed->shaders) wanted.insert(q3::ascii_lower(entry.name));
        for (const auto& effect : parsed->effects) wanted.insert(q3::ascii_lower(effect.name));
        const auto shaders = q3::load_shader_table(*vfs, wanted);
        lap(2);
        zb::Options options;
        options.map = map;
        zb::BakeStats stats(map);
        zb::NoProgress progress;
        auto materials = q3::build_shader_materials(*parsed, shaders, *vfs, options, stats, progress, fit);
        benchmark::DoNotOptimize(materials);
        lap(3);
        auto grid = q3::place_light_grid(*parsed, q3::q3_grid_size(zb::parse_entity_lump(parsed->entities)));
        lap(4);
        if (grid) {
            cells = std::uint64_t{grid->dims.x} * grid->dims.y * grid->dims.z;
            grid_bytes = grid->ambient.bytes.size() + grid->directional.bytes.size() + grid->direction.bytes.size();
        }
    }
    state.SetLabel(map);
    const char* names[] = {"mount_ms", "map_ms", "shaders_ms", "materials_ms", "grid_ms"};
    for (std::size_t i = 0; i < ms.size(); ++i) state.counters[names[i]] = ms[i] / static_cast<double>(state.iterations());
    state.counters["grid_cells"] = static_cast<double>(cells);
    state.counters["grid_png_bytes"] = static_cast<double>(grid_bytes);
}

// A mount of baseoa and the map the benchmark's first argument names, read
// from it; empty (the benchmark skipped or failed) when it cannot be.
struct SceneMap {
    zb::Pk3Vfs vfs;
    q3::Ibsp map;
};

std::optional<SceneMap> read_scene_map(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    const fs::path paths[] = {kBaseoa};
    auto vfs = zb::pk3_vfs_mount(paths);
    if (!vfs) {
        state.SkipWithError("OpenArena's baseoa is not installed (openarena-088-data)");
        return std::nullopt;
    }
    auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + map + ".bsp");
    if (!bytes) return std::nullopt;
    auto parsed = q3::read_ibsp(*bytes);
    if (!parsed) return std::nullopt;
    return SceneMap{std::move(*vfs), std::move(*parsed)};
}

// The light grid alone, placed and encoded from a read map, with the pool
// sized to the second argument (0: all processors).
void BM_Q3LightGrid(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    auto scene = read_scene_map(state);
    if (!scene) return;
    const q3::Ibsp* parsed = &scene->map;
    const auto size = q3::q3_grid_size(zb::parse_entity_lump(parsed->entities));
    const unsigned threads =
        state.range(1) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(1));
    std::uint64_t grid_bytes = 0;
    for (auto _ : state) {
        platform::pool::with_threads(threads, [&] {
            auto grid = q3::place_light_grid(*parsed, size);
            if (grid)
                grid_bytes = grid->ambient.bytes.size() + grid->directional.bytes.size() + grid->direction.bytes.size();
            benchmark::DoNotOptimize(grid);
        });
    }
    state.SetLabel(map);
    state.counters["threads"] = threads;
    state.counters["grid_png_bytes"] = static_cast<double>(grid_bytes);
}

// The shader table of the names a map's lumps look up, from a mounted
// folder: every script read and parsed, the wanted shaders read in full.
void BM_Q3ShaderTable(benchmark::State& state) {
    const std::string& map = kSceneMaps[static_cast<std::size_t>(state.range(0))];
    auto scene = read_scene_map(state);
    if (!scene) return;
    const zb::Pk3Vfs* vfs = &scene->vfs;
    const q3::Ibsp* parsed = &scene->map;
    std::unordered_set<std::string> wanted;
    for (const auto& entry : parsed->shaders) wanted.insert(q3::ascii_lower(entry.name));
    for (const auto& effect : parsed->effects) wanted.insert(q3::ascii_lower(effect.name));
    std::size_t defined = 0;
    for (auto _ : state) {
        const auto shaders = q3::load_shader_table(*vfs, wanted);
        defined = shaders.defined;
        benchmark::DoNotOptimize(shaders);
    }
    state.SetLabel(map);
    state.counters["defined"] = static_cast<double>(defined);
}

// The skies stage's asks of the sky source, in its order: the map's sky
// box (earthsky, as oacmpctf3 names it), the choice of the day counterpart,
// the counterpart's faces, under the default face limit. Arg 0: the file
// set's functions, each reading its own faces; 1: the bake's sky source,
// which reads each face once.
void BM_Q3SkyAsks(benchmark::State& state) {
    const fs::path paths[] = {kBaseoa};
    auto vfs = zb::pk3_vfs_mount(paths);
    if (!vfs || !q3::find_q3_image(*vfs, "env/earthsky/earthsky_ft")) {
        state.SkipWithError("OpenArena's baseoa is not installed (openarena-088-data)");
        return;
    }
    const std::string own = "env/earthsky/earthsky";
    const bool cached = state.range(0) == 1;
    std::string chosen;
    for (auto _ : state) {
        q3::Pk3SkySource source(*vfs);
        auto mine = cached ? source.load_sky(own, 1024) : q3::load_sky_q3(*vfs, own, 1024);
        auto candidate = cached ? source.counterpart_sky(false, own) : q3::counterpart_sky_q3(*vfs, false, own);
        if (!mine || !candidate) {
            state.SkipWithError("no earthsky cube or no counterpart");
            return;
        }
        auto other = cached ? source.load_sky(candidate->name, 1024) : q3::load_sky_q3(*vfs, candidate->name, 1024);
        benchmark::DoNotOptimize(other);
        chosen = candidate->name;
    }
    state.SetLabel(chosen);
}

}  // namespace

BENCHMARK(BM_BuildQ3Scene)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Q3ScenePhases)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Q3LightGrid)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Q3ShaderTable)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Q3SkyAsks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MountReadAndDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEveryOpenArenaMap)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
