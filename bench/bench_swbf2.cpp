// Star Wars Battlefront II level files: `read_ucfb_level` of a generated
// 64 MiB map and its common.lvl (3,000 placed objects, 200 models, 300 DXT
// textures of 256 x 256 with their mips, 1,024 terrain patches), then every
// chunk reader on every chunk it is for, against `platform::read_file` of
// the same two files plus `decode_bc_mip_rgba8` of each texture's level 0,
// in the same run. The install is written once to a temporary folder; both
// timings read files from the page cache.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/swbf2_generated.hpp"
#include "platform/file.hpp"
#include "zemt-bake/swbf2/collision.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/model.hpp"
#include "zemt-bake/swbf2/terrain.hpp"
#include "zemt-bake/swbf2/texture.hpp"
#include "zemt-bake/swbf2/world.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace sw = zemt::bake::swbf2;
using namespace swbf2test;
using namespace swbf2bench;

constexpr int kObjects = 3000, kModels = 200, kTextures = 300, kPatches = 1024;
constexpr std::uint64_t kMapBytes = std::uint64_t{64} << 20;

struct Corpus {
    fs::path dir;
    sw::Swbf2Install install;
    std::vector<TextureLevel> levels;
    std::uint64_t bytes = 0;
};

// A model of `vertices` vertices in strips of 32-byte records (position,
// normal, uv) over three segments, with its collision mesh and primitives.
Buf model(int i, std::size_t vertices, std::uint32_t& x) {
    std::vector<SegmentSpec> segments(3);
    for (SegmentSpec& s : segments) {
        s.flags = 2 | 32 | 512;
        s.material = MaterialSpec{.flags = 1};
        s.textures = {{0, "tex" + std::to_string(i % kTextures)}};
        const std::size_t n = vertices / 3;
        for (std::size_t v = 0; v < n; ++v) {
            const float a = float(next(x) % 1000) / 100, b = float(next(x) % 1000) / 100;
            s.vertices.push_back({{a, b, float(v % 97)}, {0, 1, 0}, {}, {a / 10, b / 10}});
            s.strip.push_back(std::uint16_t(v % 65536));
        }
    }
    return cat({model_chunk("model" + std::to_string(i), segments, {0, 0, 0, 10, 10, 97}),
                collision_chunk("model" + std::to_string(i), 4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                node("TREE", {leaf_chunk({0, 1, 2}), node("NODE", {leaf_chunk({1, 3, 2})})})),
                primitives_chunk("model" + std::to_string(i), {{.name = "p", .shape = 2, .dims = {1, 2, 0}}})});
}

Buf terrain() {
    TerrainSpec t{.name = "map1", .unit = 8, .grid_size = 256, .layers = {"grass", "rock", "sand"}};
    for (int p = 0; p < kPatches; ++p) {
        PatchSpec patch{.layers = {0, 1}};
        for (int z = 0; z < 9; ++z)
            for (int xx = 0; xx < 9; ++xx)
                patch.vertices.push_back({{float(xx) * 8, float(p % 7), float(z) * 8}, {0, 1, 0}, {10, 20, 30}});
        t.patches.push_back(std::move(patch));
    }
    return terrain_chunk(t);
}

Buf world(std::string_view name, int first, int count) {
    WorldSpec w{.name = std::string(name), .terrain = "map1", .sky = "sky1"};
    for (int i = first; i < first + count; ++i)
        w.objects.push_back({.class_name = "model" + std::to_string(i % kModels), .name = "obj" + std::to_string(i),
                             .xfrm = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(i), 0, float(i % 50)},
                             .properties = {{name_hash("Team"), "1"}, {name_hash("Label"), "x"}, {0x1234u, "y"}}});
    return world_chunk(w);
}

const Corpus& corpus() {
    static const Corpus c = [] {
        std::uint32_t x = 2463534242u;
        Corpus out;
        // common.lvl: the textures, each level 0's offset noted for the reference.
        Buf common_root;
        for (int i = 0; i < kTextures; ++i) {
            const Buf t = texture(i, x);
            // The texture's first "BODY" payload is its level 0: find it past the headers.
            const std::string_view text(reinterpret_cast<const char*>(t.data()), t.size());
            const std::size_t body = text.find("BODY");
            out.levels.push_back({8 + common_root.size() + body + 8, i % 2 == 1});
            put(common_root, t);
        }
        // The map: terrain, worlds, paths and the models that fill it up to 64 MiB.
        Buf root = cat({terrain(), world("map1", 0, kObjects / 2), sublevel(name_hash("map1_conquest"), world("map1_conquest", kObjects / 2, kObjects / 2)),
                        path_chunk("paths", {{"spawn", {{{1, 2, 3}, {{1, 0, 0, 0}}}, {{4, 5, 6}, std::nullopt}}}}),
                        chunk("sky_", name_chunk("sky1")), chunk("lght", name_chunk("map1"))});
        const std::size_t per_model = (kMapBytes - root.size()) / kModels / 36;  // about 36 bytes a vertex with its index
        for (int i = 0; i < kModels; ++i) put(root, model(i, per_model, x));
        const Buf map = ucfb_file(root);
        const Buf common = ucfb_file(common_root);
        out.bytes = map.size() + common.size();
        out.dir = fs::temp_directory_path() / ("zemt-bench-swbf2-" + std::to_string(::getpid()));
        write_install(out.dir, InstallSpec{.core = "", .ingame = "", .common_bytes = common,
                                           .maps = {{"map1", "map1.lvl", map, 0}}});
        auto install = sw::resolve_swbf2_install(out.dir.native());
        if (!install) std::abort();
        out.install = std::move(*install);
        return out;
    }();
    return c;
}

// Every reader on every chunk it is for; the sum of what they made.
std::size_t read_all(const sw::UcfbLevel& level) {
    std::size_t made = 0;
    const auto names = sw::world_property_names();
    const std::optional<std::uint32_t> mode = sw::find_mode(level, "conquest");
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("wrld"), mode)) {
        const sw::Swbf2World w = sw::read_swbf2_world(c.data);
        for (const sw::WorldObject& o : w.instances) made += sw::world_object_entity(o, names).keys.size();
    }
    sw::PathMap paths;
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("path"), mode))
        sw::read_swbf2_paths(sw::read_config_root(c), paths);
    made += paths.size();
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("tern"), mode))
        if (const auto t = sw::read_swbf2_terrain(c.data)) made += t->patches.size();
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("modl"), mode))
        if (const auto m = sw::read_swbf2_model(c.data)) made += m->segments.size();
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("coll"), mode))
        if (const auto m = sw::read_swbf2_collision_mesh(c.data)) made += m->polygons.size();
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("prim"), mode))
        for (const sw::Swbf2Primitive& p : sw::read_swbf2_primitives(c.data)) made += sw::primitive_hull_points(p, 8).size();
    for (const sw::UcfbChunk& c : sw::chunks_of_kind(level, sw::fourcc("tex_"), mode))
        if (const auto t = sw::read_swbf2_texture(c.data)) made += t->pixels.pixels.size() / (256 * 256 * 4);
    return made;
}

void BM_Swbf2ReadAndReadEveryChunk(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto level = sw::read_ucfb_level(c.install, "map1");
        if (!level) {
            state.SkipWithError(level.error().to_string().c_str());
            break;
        }
        const std::size_t made = read_all(*level);
        if (made < std::size_t{kObjects} * 6 + kTextures) {
            state.SkipWithError("the readers made too little");
            break;
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
    state.counters["mib"] = static_cast<double>(c.bytes) / (1 << 20);
}

void BM_Swbf2ReadFilesAndDecodeTexturesReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto map = platform::read_file(c.install.maps.at("map1"), c.bytes);
        auto common = platform::read_file(c.install.shared.at(0), c.bytes);
        if (!map || !common) {
            state.SkipWithError("read failed");
            break;
        }
        std::size_t decoded = 0;
        for (const TextureLevel& l : c.levels) {
            const auto blocks = std::span<const std::byte>(*common).subspan(l.offset, l.bc3 ? 65536 : 32768);
            auto px = zemt::bc::decode_bc_mip_rgba8(l.bc3 ? zemt::bc::BcFormat::Bc3 : zemt::bc::BcFormat::Bc1, 256, 256,
                                                    blocks);
            if (!px) {
                state.SkipWithError(px.error().to_string().c_str());
                break;
            }
            decoded += px->size();
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

}  // namespace

BENCHMARK(BM_Swbf2ReadAndReadEveryChunk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swbf2ReadFilesAndDecodeTexturesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(corpus().dir, ec);
    return 0;
}
