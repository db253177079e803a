// Modern Warfare 2 map zones: a generated map fastfile of about 180 MiB of
// zone (a world of 1,000,000 vertices, 3,000,000 indices, 30,000 surfaces,
// 5,000 static models and a light grid of 300,000 entries; lightmap and
// probe images carrying their pixels; 400 compressed raw files; 2,000 sound
// aliases with their loaded sounds; 3,000 materials on 300 technique sets;
// 500 models of two levels of detail; a collision map of 40,000 brushes and
// 300,000 collision triangles; 200 menus) read from its file, inflated and
// loaded with the game's readers, against reading the same file and
// inflating its zlib stream with plain zlib, in the same run. Surfaces,
// placements and materials name what they draw with through an asset list
// entry's slot, as map zones name assets read earlier. The fastfile is
// written once to a temporary folder; both timings read it from the page
// cache.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace {

namespace fs = std::filesystem;
namespace iw = zemt::bake::iw;
namespace mz = zemt::bake::mw2::zone;
using namespace mw2test;

constexpr int kSurfaces = 30000, kVerticesPerSurface = 33, kStaticModels = 5000, kGridEntries = 300000;
constexpr int kGridColours = 100000, kLightmaps = 8, kProbes = 48, kRawFiles = 400, kAliasLists = 200;
constexpr int kAliasesPerList = 10;
constexpr int kMaterials = 3000, kTechniqueSets = 300, kModels = 500, kBrushes = 40000, kCollisionTriangles = 300000;
constexpr int kMenus = 200, kItemsPerMenu = 12;
constexpr std::uint64_t kFastFileHeader = 21;

// Bytes of a smooth signal with some noise, as lightmaps and sounds are.
std::vector<std::uint8_t> texels(std::size_t n, std::uint32_t& x) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<std::uint8_t>((i / 7) % 200 + (x >> 29));
    }
    return out;
}

struct Corpus {
    fs::path dir, file;
    std::uint64_t zone_size = 0;
    std::size_t entries = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        std::uint32_t x = 2463534242u;
        // Entry 0, an image, stands for the materials and models.
        std::vector<ZoneAsset> assets;
        assets.push_back({types::image, [](ZoneWriter& w) { write_image(w, {.name = "stand_in"}); }});
        const std::uint64_t stand_in = entry_pointer(0);
        WorldSpec world{.name = "maps/mp/mp_bench.d3dbsp", .base_name = "mp_bench"};
        world.vertices.reserve(std::size_t{kSurfaces} * kVerticesPerSurface * 44);
        for (int s = 0; s < kSurfaces; ++s) {
            for (int v = 0; v < kVerticesPerSurface; ++v) {
                Rec vertex(44);
                vertex.f32(0, static_cast<float>(s % 200) * 64 + 8.0f * static_cast<float>(v % 6));
                vertex.f32(4, static_cast<float>(s / 200) * 64 + 8.0f * static_cast<float>(v / 6)).f32(8, 0);
                vertex.u32(16, 0xFF808080u).f32(20, static_cast<float>(v) / 33).f32(24, 0.5f).u32(36, 0x7F7FFF00u);
                world.vertices.insert(world.vertices.end(), vertex.b.begin(), vertex.b.end());
            }
            for (int t = 0; t < 100; ++t) world.indices.push_back(static_cast<std::uint16_t>((t * 7) % kVerticesPerSurface));
            world.surfaces.push_back({.first_vertex = s * kVerticesPerSurface, .vertex_count = kVerticesPerSurface,
                                      .tri_count = 33, .base_index = s * 100, .material = alias(stand_in),
                                      .bytes = {static_cast<std::uint8_t>(s % kLightmaps), 0, 0, 0}});
        }
        for (int m = 0; m < kStaticModels; ++m)
            world.static_models.push_back({.placement = {static_cast<float>(m % 100) * 100, static_cast<float>(m / 100) * 100, 0,
                                                         1, 0, 0, 0, 1, 0, 0, 0, 1, 1},
                                           .model = alias(stand_in)});
        world.static_surfaces = kSurfaces;
        world.sorted_surfaces = true;
        world.grid_mins = {0, 0, 0};
        world.grid_maxs = {599, 499, 63};
        world.row_starts.assign(600, 0);
        world.row_data = texels(1 << 20, x);
        world.entries = texels(std::size_t{kGridEntries} * 4, x);
        world.colors = texels(std::size_t{kGridColours} * 168, x);
        for (int l = 0; l < kLightmaps; ++l)
            world.lightmaps.push_back({inline_image({.name = "lm_primary_" + std::to_string(l), .texture = INL,
                                                     .format = 50, .data = texels(1024 * 1024 * 3, x),
                                                     .width = 1024, .height = 1024}),
                                       inline_image({.name = "lm_secondary_" + std::to_string(l), .texture = INL,
                                                     .format = 21, .data = texels(1024 * 1024, x),
                                                     .width = 1024, .height = 1024})});
        world.probe_count = kProbes;
        for (int p = 0; p < kProbes; ++p) {
            world.probe_images.push_back(inline_image({.name = "probe_" + std::to_string(p), .texture = INL, .format = 21,
                                                       .data = texels(64 * 64 * 4 * 6, x), .width = 64, .height = 64}));
            world.probe_origins.push_back({static_cast<float>(p) * 128, 0, 64});
        }
        world.cell_count = 64;
        world.runtime = true;
        world.centre = {6400, 1600, 0};
        world.half = {6400, 1600, 512};
        assets.push_back({types::gfx_map, [&world](ZoneWriter& w) { write_gfx_world(w, world); }});
        for (int r = 0; r < kRawFiles; ++r) {
            std::string text;
            for (int line = 0; line < 300; ++line)
                text += "\tlevel.spawn_" + std::to_string(line) + " = getent( \"mp_spawn_" + std::to_string(r) + "\" );\n";
            assets.push_back({types::rawfile, [text, r](ZoneWriter& w) {
                write_raw_file(w, {.name = "maps/mp/bench_" + std::to_string(r) + ".gsc", .text = text, .compress = true});
            }});
        }
        for (int l = 0; l < kAliasLists; ++l) {
            std::vector<AliasSpec> aliases;
            for (int a = 0; a < kAliasesPerList; ++a) {
                const std::string name = "snd_" + std::to_string(l) + "_" + std::to_string(a);
                aliases.push_back({.strings = {name, "", "", "", "mix"},
                                   .file = SoundFileSpec{.file_type = 1, .loaded = name, .loaded_data = texels(4096, x)},
                                   .curve = "default"});
            }
            assets.push_back({types::sound, [aliases, l](ZoneWriter& w) {
                write_snd_alias_list(w, "aliases_" + std::to_string(l), aliases);
            }});
        }
        // The declaration and shaders every pass names through their entries' slots.
        const std::size_t shared_first = assets.size();
        assets.push_back({types::vertexdecl, [](ZoneWriter& w) { write_vertex_decl(w, "decl_world"); }});
        assets.push_back({types::vertexshader, [](ZoneWriter& w) { write_shader(w, "vs_world", 400); }});
        assets.push_back({types::pixelshader, [](ZoneWriter& w) { write_shader(w, "ps_world", 300); }});
        const PassSpec pass{.decl = alias(entry_pointer(shared_first)), .vertex_shader = alias(entry_pointer(shared_first + 1)),
                            .pixel_shader = alias(entry_pointer(shared_first + 2)), .args = {2, 7, 3, 1, 5, 0, 2, 7}};
        // Technique sets of three techniques (two passes in the lit one),
        // each an entry of its own that materials name through its slot.
        const std::size_t techset_first = assets.size();
        for (int set = 0; set < kTechniqueSets; ++set) {
            TechsetSpec t{.name = "ts_" + std::to_string(set)};
            for (std::size_t slot : {0, 4, 9})
                t.slots.push_back({.slot = slot, .technique = TechniqueSpec{.name = "t" + std::to_string(slot),
                                                                            .passes = slot == 9 ? std::vector{pass, pass}
                                                                                                : std::vector{pass}}});
            assets.push_back({types::techset, [t](ZoneWriter& w) { write_techset(w, t); }});
        }
        std::vector<std::size_t> material_entries;
        for (int m = 0; m < kMaterials; ++m) {
            const std::string name = "mtl_" + std::to_string(m);
            MaterialSpec spec{.name = name, .sort_key = 3, .surface_type_bits = 1u << 20,
                              .techset = alias(entry_pointer(techset_first + static_cast<std::size_t>(m % kTechniqueSets))),
                              .textures = {{.hash = 0xA0AB1041, .semantic = 2, .image = inline_image({.name = name + "_col"})},
                                           {.hash = 0x59D30D0F, .semantic = 5, .image = inline_image({.name = name + "_nml"})},
                                           {.hash = 0x34ECCCB3, .semantic = 8, .image = inline_image({.name = name + "_spc"})}},
                              .constants = {{"colorTint", {1, 1, 1, 1}}, {"envMapParms", {0.5f, 1, 2, 0}}},
                              .state_bits = {0x0000000300000001ull, 0x0000000100000000ull}};
            spec.state_entry.fill(255);
            spec.state_entry[0] = spec.state_entry[4] = 0;
            spec.state_entry[9] = 1;
            material_entries.push_back(assets.size());
            assets.push_back({types::material, [spec](ZoneWriter& w) { write_material(w, spec); }});
        }
        // Models of two LODs, each LOD its own surfaces in place.
        for (int m = 0; m < kModels; ++m) {
            ModelSpec model{.name = "model_" + std::to_string(m), .bone_names = {0, 0, 0, 0}, .root_bones = 1,
                            .coll_surfs = {{.tris = 12, .half = {16, 16, 16}}}, .half = {32, 32, 32}};
            for (int k = 0; k < 3; ++k) model.materials.push_back(alias(entry_pointer(material_entries[static_cast<std::size_t>((m * 3 + k) % kMaterials)])));
            for (int lod = 0; lod < 2; ++lod) {
                SurfsSpec surfs{.name = model.name + "_lod" + std::to_string(lod)};
                for (int k = 0; k < 3; ++k)
                    surfs.surfaces.push_back({.vertex_count = static_cast<std::uint16_t>(lod == 0 ? 150 : 60),
                                              .tri_count = static_cast<std::uint16_t>(lod == 0 ? 200 : 80),
                                              .rigid = {{.head = {0, 150, 0, 200}, .tree = true, .tree_nodes = 8, .tree_leaves = 16}}});
                model.lods.push_back({static_cast<float>(lod) * 1000, inline_surfs(surfs)});
            }
            assets.push_back({types::xmodel, [model](ZoneWriter& w) { write_xmodel(w, model); }});
        }
        // The collision map: brushes of six sides whose planes lie in the
        // plane array, and a soup of collision triangles with its partitions.
        ClipMapSpec clip{.name = "maps/mp/mp_bench.d3dbsp"};
        clip.planes.reserve(std::size_t{kBrushes} * 6);
        for (int b = 0; b < kBrushes; ++b) {
            for (int k = 0; k < 6; ++k) {
                clip.planes.push_back({{k == 0 ? 1.0f : 0, k == 1 ? 1.0f : 0, k == 2 ? 1.0f : 0}, static_cast<float>(b)});
                clip.sides.push_back({{std::nullopt, std::size_t(6 * b + k)}, static_cast<std::uint16_t>(k % 4)});
            }
            clip.brushes.push_back({.sides = 6, .centre = {static_cast<float>(b % 200) * 64, static_cast<float>(b / 200) * 64, 0},
                                    .half = {32, 32, 32}, .contents = 1});
        }
        clip.materials = {{"clip_metal", 2u << 20, 1}, {"clip_wood", 4u << 20, 1}, {"clip_stone", 0, 1}, {"clip_water", 0, 0x20}};
        for (int v = 0; v < kCollisionTriangles / 2 + 2; ++v)
            clip.verts.push_back({static_cast<float>(v % 600) * 16, static_cast<float>(v / 600) * 16, 0});
        clip.tri_indices.reserve(std::size_t{kCollisionTriangles} * 3);
        for (int t = 0; t < kCollisionTriangles; ++t) {
            const auto v = static_cast<std::uint16_t>((t / 2) % 60000);
            clip.tri_indices.insert(clip.tri_indices.end(), {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2)});
        }
        clip.borders = 1000;
        for (int p = 0; p < kCollisionTriangles / 64; ++p)
            clip.partitions.push_back({.borders = 2, .border_index = static_cast<std::size_t>(p % 999)});
        clip.aabb_trees = kCollisionTriangles / 32;
        clip.leaf_brushes.resize(kBrushes);
        for (int b = 0; b < kBrushes; ++b) clip.leaf_brushes[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(b);
        for (int n = 0; n < kBrushes / 8; ++n)
            clip.leaf_brush_nodes.push_back({.brush_count = 8, .leaf_brush_index = static_cast<std::size_t>(8 * n)});
        clip.cmodels = {{.half = {6400, 1600, 512}, .extent = 6600}};
        assets.push_back({types::col_map_mp, [clip](ZoneWriter& w) { write_clip_map(w, clip); }});
        // Menus of twelve items, each with its handlers, key handlers and
        // expressions.
        const auto expression = std::make_shared<StatementSpec>(StatementSpec{
            .entries = {{.data_type = 2, .text = "ui_showlist"}, {.entry_type = 0}, {.data_type = 1}, {.data_type = 2, .text = "1"}}});
        const HandlerSetSpec open_close{.handlers = {{.event = 0, .text = "setLocalVarBool ui_open 1"},
                                                     {.event = 1, .statement = expression,
                                                      .set = std::make_shared<HandlerSetSpec>(HandlerSetSpec{.handlers = {{.event = 0, .text = "close self"}}})},
                                                     {.event = 4, .text = "ui_x", .statement = expression}}};
        for (int m = 0; m < kMenus; ++m) {
            MenuSpec menu{.name = "menu_" + std::to_string(m),
                          .expression_data = SupportingDataSpec{.functions = {expression}, .strings = {"a", "b"}},
                          .handler_sets = {{0, open_close}, {1, open_close}}, .keys = {open_close, open_close},
                          .statement = *expression};
            for (int i = 0; i < kItemsPerMenu; ++i)
                menu.items.push_back({.item_type = i % 2 == 0 ? 0 : 12, .handler_sets = {{0, open_close}, {3, open_close}},
                                      .float_expressions = {*expression}, .statements = {{0, *expression}}});
            assets.push_back({types::menu, [menu](ZoneWriter& w) { write_menu(w, menu); }});
        }
        const WrittenZone zone = write_zone(assets);
        Corpus out;
        out.zone_size = zone.bytes.size();
        out.entries = assets.size();
        uLongf size = compressBound(static_cast<uLong>(zone.bytes.size()));
        std::vector<std::uint8_t> body(size);
        compress2(body.data(), &size, zone.bytes.data(), static_cast<uLong>(zone.bytes.size()), 6);
        body.resize(size);
        std::vector<std::uint8_t> ff = {'I', 'W', 'f', 'f', 'u', '1', '0', '0', 0x14, 0x01, 0, 0};
        ff.resize(kFastFileHeader, 0);
        ff.insert(ff.end(), body.begin(), body.end());
        out.dir = fs::temp_directory_path() / ("zemt-bench-mw2-" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        out.file = out.dir / "mp_bench.ff";
        std::ofstream(out.file, std::ios::binary).write(reinterpret_cast<const char*>(ff.data()), static_cast<std::streamsize>(ff.size()));
        return out;
    }();
    return c;
}

std::span<const std::uint8_t> stream_of(const std::vector<std::byte>& file) {
    return std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()).subspan(kFastFileHeader);
}

// Arg 0: the inflated zone starts empty and grows, as an unsigned
// fastfile's does; arg 1: it starts with room for four times the stream, as
// a signed fastfile's does.
void BM_Mw2OpenInflateLoadMapZone(benchmark::State& state) {
    const Corpus& c = corpus();
    const bool room = state.range(0) != 0;
    for (auto _ : state) {
        auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            break;
        }
        const auto stream = stream_of(*file);
        auto bytes = zemt::bake::inflate_zlib(stream, std::uint64_t{1} << 32, room ? 4 * stream.size() : 0);
        if (!bytes) {
            state.SkipWithError(bytes.error().to_string().c_str());
            break;
        }
        auto zone = iw::load_zone<mz::Iw4Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                                               std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
    state.counters["zone_mib"] = static_cast<double>(c.zone_size) / (1 << 20);
}

// The readers alone, over the zone already inflated.
void BM_Mw2LoadMapZone(benchmark::State& state) {
    const Corpus& c = corpus();
    auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
    auto bytes = file ? zemt::bake::inflate_zlib(stream_of(*file), std::uint64_t{1} << 32) : std::unexpected(file.error());
    if (!bytes) {
        state.SkipWithError(bytes.error().to_string().c_str());
        return;
    }
    const auto zone_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    for (auto _ : state) {
        auto zone = iw::load_zone<mz::Iw4Game>(zone_bytes, std::nullopt, false, {});
        if (!zone || zone->entries.size() != c.entries) {
            state.SkipWithError(zone ? "entries missing" : zone.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(zone->assets.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
}

void BM_Mw2ReadInflateReference(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        auto file = platform::read_file(c.file, std::uint64_t{1} << 32);
        if (!file) {
            state.SkipWithError(file.error().to_string().c_str());
            break;
        }
        const auto stream = stream_of(*file);
        std::vector<std::uint8_t> out(c.zone_size);
        uLongf len = out.size();
        if (uncompress(out.data(), &len, stream.data(), stream.size()) != Z_OK || len != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.zone_size));
}

}  // namespace

BENCHMARK(BM_Mw2OpenInflateLoadMapZone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mw2LoadMapZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mw2ReadInflateReference)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(corpus().dir, ec);
    return 0;
}
