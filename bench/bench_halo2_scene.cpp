// The Halo 2 scene builder on a generated map: 150 clusters of 2,666
// vertices (about 400,000) on two 1024 x 1024 lightmap pages, 300 instances
// of 40 definitions with collision, 120 DXT1 bitmaps of 512 x 512 in
// textures.dat behind 120 shaders, 500 scenery placements, a sky of 2,000
// triangles rendered at 256 and a light grid at its 262,144-point cap, with
// a texture fit that keeps sizes only. Against, in the same run: zlib's
// `uncompress` of the cache's 2 MiB chunks and of every textures.dat
// segment, `decode_bc_mip_rgba8` of every level 0, and as many `trace_ray`
// calls on the scene's trace world as the grid has points. The sky's
// `render_sky_cube` is timed on its own. The build reports each stage's
// milliseconds beside its total.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/stage_clock.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/halo2/scene.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/tests/halo2_map_writer.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/world.hpp"
#include "zemt/bc/image.hpp"

namespace {

namespace fs = std::filesystem;
namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::Record;

constexpr std::uint32_t kClusters = 150;
constexpr std::uint32_t kGridW = 43, kGridH = 62;  // 2,666 vertices a cluster
constexpr std::uint32_t kBitmaps = 120;
constexpr std::uint16_t kSide = 512;
constexpr std::uint16_t kPage = 1024;
constexpr std::uint32_t kDefinitions = 40, kInstances = 300, kScenery = 500;
constexpr std::size_t kChunk = 2u << 20;
constexpr std::size_t kSegment = 64 * 1024;

// A cluster's grid of quads 8 units apart, on page n % 2, with its
// incident light; one part of material n % kBitmaps.
halo2test::Section grid_section(std::uint32_t n) {
    halo2test::Section s;
    s.vertices = static_cast<std::uint16_t>(kGridW * kGridH);
    halo2test::Stream pos{1, 12, {}}, uv{23, 8, {}}, lm{29, 8, {}}, light{47, 24, {}};
    const float ox = static_cast<float>(n % 15) * 344.0f, oy = static_cast<float>(n / 15) * 496.0f;
    for (std::uint32_t y = 0; y < kGridH; ++y)
        for (std::uint32_t x = 0; x < kGridW; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            pos.values.insert(pos.values.end(), {ox + fx * 8, oy + fy * 8, static_cast<float>((x * 7 + y * 3) % 5) * 0.25f});
            uv.values.insert(uv.values.end(), {fx / kGridW, fy / kGridH});
            lm.values.insert(lm.values.end(), {(static_cast<float>(n / 2 % 8) + fx / kGridW) / 8.0f,
                                               (static_cast<float>(n / 16) + fy / kGridH) / 10.0f});
            light.values.insert(light.values.end(), {0.3f, 0.2f, 0.9f, 0.8f, 0.7f, 0.6f});
        }
    for (std::uint32_t y = 0; y + 1 < kGridH; ++y)
        for (std::uint32_t x = 0; x + 1 < kGridW; ++x) {
            const std::uint32_t a = y * kGridW + x, b = a + 1, d = a + kGridW, e = d + 1;
            for (std::uint32_t i : {a, b, e, a, e, d}) s.indices.push_back(static_cast<std::uint16_t>(i));
        }
    s.triangles = static_cast<std::uint16_t>(s.indices.size() / 3);
    s.streams = {pos, uv, lm, light};
    s.parts = {{3, static_cast<std::uint16_t>(n % kBitmaps), 0, static_cast<std::uint16_t>(s.indices.size())}};
    return s;
}

// DXT1 blocks of a smooth picture with some index noise.
Bytes bitmap_blocks(std::size_t n, std::uint32_t seed) {
    Bytes out(n * 8);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* b = out.data() + i * 8;
        const auto c0 = static_cast<std::uint16_t>(0x8000 | (i & 0x7FF)), c1 = static_cast<std::uint16_t>(i >> 3);
        b[0] = static_cast<std::uint8_t>(c0), b[1] = static_cast<std::uint8_t>(c0 >> 8);
        b[2] = static_cast<std::uint8_t>(c1), b[3] = static_cast<std::uint8_t>(c1 >> 8);
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        for (int k = 4; k < 8; ++k) b[k] = static_cast<std::uint8_t>((x >> (2 * k)) & 0x55);
    }
    return out;
}

struct Corpus {
    fs::path root;  // a temporary folder holding the maps folder
    fs::path maps;
    Bytes cache;
    Bytes dat;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // (offset, size) in the cache file
    std::size_t inflated = 0;                                // the cache's body after its header
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> textures;  // each texture's segments
    std::vector<std::size_t> texture_bytes;                                  // each texture's inflated size
    std::vector<bool> blocks;                                                // a DXT1 bitmap, else a page
    std::uint32_t sky_model = 0;
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        halo2test::CacheBuilder b;
        halo2test::TexturesDat dat;
        const std::string map = "bench";
        b.scenario_path = "scenarios\\multi\\bench\\bench";
        const auto scenario = static_cast<std::uint32_t>(b.tags().size());
        b.add_entry({"scnr", b.scenario_path, 0, 0, 0});
        // A texture of textures.dat in 64 KiB zlib segments.
        const auto add_texture = [&](const Bytes& bytes, bool dxt) {
            std::vector<halo2test::Segment> segments;
            for (std::size_t at = 0; at < bytes.size(); at += kSegment)
                segments.push_back({false, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + kSegment)))});
            const std::uint32_t offset = dat.add(segments);
            std::vector<std::pair<std::size_t, std::size_t>> spans;
            std::size_t stream = offset + 4 + 4 * segments.size();
            for (std::size_t k = 0; k < segments.size(); ++k) {
                const std::size_t size = halo2test::get_u32(dat.file, offset + 4 + 4 * k);
                spans.emplace_back(stream, size);
                stream += size;
            }
            out.textures.push_back(std::move(spans));
            out.texture_bytes.push_back(bytes.size());
            out.blocks.push_back(dxt);
            return offset;
        };
        const auto t = static_cast<std::int16_t>(halo2test::add_template_tag(b, "shaders\\shader_templates\\opaque\\tex_bump"));
        std::vector<Record> materials;
        for (std::uint32_t i = 0; i < kBitmaps; ++i) {
            const Bytes blocks = bitmap_blocks(std::size_t{kSide / 4} * (kSide / 4), 2463534242u + 77u * i);
            const std::uint32_t offset = add_texture(blocks, true);
            const auto bitmap = static_cast<std::int16_t>(halo2test::add_bitmap_tag(
                b, "levels\\bench\\bitmaps\\texture_" + std::to_string(i),
                {{kSide, kSide, halo2test::kDxt1, 0, halo2test::kFlat, offset, static_cast<std::uint32_t>(blocks.size())}}));
            const auto shader = static_cast<std::int16_t>(halo2test::add_shader_tag(
                b, "levels\\bench\\shaders\\shader_" + std::to_string(i), {.template_tag = t, .bitmaps = {bitmap}}));
            materials.push_back(Record(32).ref(8, "shad", shader));
        }
        std::vector<halo2test::BitmapSpec> pages;
        for (std::uint8_t p = 0; p < 2; ++p) {
            const Bytes texels = halo2test::bgra_texels(kPage, kPage, static_cast<std::uint8_t>(120 + 60 * p), 140, 160, 255);
            pages.push_back({kPage, kPage, halo2test::kA8R8G8B8, 0, halo2test::kFlat, add_texture(texels, false),
                             static_cast<std::uint32_t>(texels.size())});
        }
        const auto lightmap_bitmap = static_cast<std::int16_t>(halo2test::add_bitmap_tag(b, "levels\\bench\\lightmap", pages));

        std::vector<Record> clusters, cluster_info, definitions, instances;
        for (std::uint32_t n = 0; n < kClusters; ++n) {
            clusters.push_back(halo2test::cluster_record(b, grid_section(n)));
            cluster_info.push_back(Record(4).i16(0, static_cast<std::int16_t>(n % 2)));
        }
        for (std::uint32_t d = 0; d < kDefinitions; ++d) {
            Record definition(200);
            const Record piece = halo2test::cluster_record(
                b, halo2test::quad_section(-2, -2, 2, 2, 0, {{3, static_cast<std::uint16_t>(d), 0, 6}}, false));
            std::copy(piece.bytes.begin(), piece.bytes.begin() + 64, definition.bytes.begin());
            halo2test::put_collision_polygon(b, definition, {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}, 0, {120, 152, 160, 168});
            definitions.push_back(definition);
        }
        for (std::uint32_t i = 0; i < kInstances; ++i)
            instances.push_back(Record(88)
                                    .f32(0, 1)
                                    .vec3(4, 1, 0, 0)
                                    .vec3(16, 0, 1, 0)
                                    .vec3(28, 0, 0, 1)
                                    .vec3(40, static_cast<float>(i % 20) * 250.0f, static_cast<float>(i / 20) * 300.0f, 2)
                                    .i16(52, static_cast<std::int16_t>(i % kDefinitions)));
        Record collision(64);
        halo2test::put_collision_polygon(b, collision, {{0, 0}, {5160, 0}, {5160, 4960}, {0, 4960}}, 0);
        Record bsp(328);
        bsp.block(20, 1, b.place_block({collision}))
            .f32(52, 0).f32(56, 5160).f32(60, 0).f32(64, 4960).f32(68, 0).f32(72, 200)
            .block(156, kClusters, b.place_block(clusters))
            .block(164, kBitmaps, b.place_block(materials))
            .block(312, kDefinitions, b.place_block(definitions))
            .block(320, kInstances, b.place_block(instances));
        const auto sbsp = static_cast<std::int16_t>(b.add_tag("sbsp", b.scenario_path, bsp));
        Record group(104);
        group.ref(24, "bitm", lightmap_bitmap).block(40, kClusters, b.place_block(cluster_info));
        const auto ltmp = static_cast<std::int16_t>(
            b.add_tag("ltmp", "levels\\bench\\lightmap", Record(136).block(128, 1, b.place_block({group}))));

        const auto crate_model = static_cast<std::int16_t>(halo2test::add_model(
            b, {halo2test::quad_section(-1, -1, 1, 1, 1, {{3, 0, 0, 6}}, false)}, {}, -1, "scenery\\crate\\crate"));
        const auto crate_hlmt = static_cast<std::int16_t>(b.add_tag("hlmt", "scenery\\crate\\crate", Record(8).ref(0, "mode", crate_model)));
        const auto crate = static_cast<std::int16_t>(b.add_tag("scen", "scenery\\crate\\crate", Record(60).ref(52, "hlmt", crate_hlmt)));
        std::vector<Record> scenery;
        for (std::uint32_t k = 0; k < kScenery; ++k)
            scenery.push_back(Record(92).vec3(8, static_cast<float>(k % 25) * 200.0f, static_cast<float>(k / 25) * 240.0f, 1)
                                  .vec3(20, 0.1f * static_cast<float>(k), 0, 0).f32(32, 1));

        // A sky of 2,000 triangles: a dome of 40 bands of 25 quads.
        const Bytes sky_texels = halo2test::bgra_texels(64, 64, 90, 140, 230, 255);
        const auto sky_bitmap = static_cast<std::int16_t>(halo2test::add_bitmap_tag(
            b, "sky\\bench\\clouds",
            {{64, 64, halo2test::kA8R8G8B8, 0, halo2test::kFlat, add_texture(sky_texels, false),
              static_cast<std::uint32_t>(sky_texels.size())}}));
        const auto sky_template = static_cast<std::int16_t>(halo2test::add_template_tag(b, "shaders\\shader_templates\\sky\\two_alpha_clouds"));
        const auto sky_shader = static_cast<std::int16_t>(halo2test::add_shader_tag(b, "sky\\bench\\clouds", {.template_tag = sky_template, .bitmaps = {sky_bitmap}}));
        out.sky_model = halo2test::add_sky_model(b, "sky\\bench\\bench", {halo2test::sky_dome(500, 40, 25)}, {sky_shader});
        const auto sky = static_cast<std::int16_t>(b.add_tag("sky ", "sky\\bench\\bench", Record(128).ref(0, "mode", static_cast<std::int16_t>(out.sky_model))));

        Record bsp_ref(68);
        bsp_ref.ref(16, "sbsp", sbsp).ref(24, "ltmp", ltmp);
        Record scnr(1024);
        scnr.block(8, 1, b.place_block({Record(8).ref(0, "sky ", sky)}))
            .block(80, kScenery, b.place_block(scenery))
            .block(88, 1, b.place_block({Record(40).ref(0, "scen", crate)}))
            .block(528, 1, b.place_block({bsp_ref}));
        halo2test::Tag& s = b.tags()[scenario];
        s.address = b.place(scnr.bytes, 16);
        s.size = static_cast<std::uint32_t>(scnr.bytes.size());

        const Bytes body = b.body();
        out.inflated = body.size() - halo2test::kHeaderSize;
        out.cache = halo2test::zlib_cache(body, kChunk).file;
        const std::uint32_t table = halo2test::get_u32(out.cache, 784), count = halo2test::get_u32(out.cache, 788);
        for (std::uint32_t i = 0; i < count; ++i)
            out.chunks.emplace_back(halo2test::get_u32(out.cache, table + 8 * i + 4), halo2test::get_u32(out.cache, table + 8 * i));
        out.dat = std::move(dat.file);
        out.root = fs::temp_directory_path() / ("zemt-bench-halo2-scene-" + std::to_string(::getpid()));
        out.maps = out.root / "h2_maps_win64_dx11";
        halo2test::write_file(out.maps / (map + ".map"), out.cache);
        halo2test::write_file(out.maps / "textures.dat", out.dat);
        auto caches = h2::open_halo2_caches(out.maps, map);
        if (!caches) throw std::runtime_error(caches.error().to_string());
        return out;
    }();
    return c;
}

zemt::bake::Options bench_options() {
    zemt::bake::Options options;
    options.map = "bench";
    options.sky_max = 256;
    return options;
}

// The scene of one build, for the reference's trace world and ray count.
struct Built {
    std::vector<zemt::Collider> colliders;
    std::vector<zemt::Vec3> origins;  // one a grid point
};
const Built& built() {
    static const Built b = [] {
        Built out;
        zemt::bake::BakeStats report("bench");
        zemt::bake::NoProgress progress;
        auto scene = h2::build_halo2_scene(corpus().maps, bench_options(), report, progress,
                                           zemt::bake::testing::sizes_only_fit());
        if (!scene) throw std::runtime_error(scene.error().to_string());
        for (const zemt::bake::IrMeshHull& h : scene->scene.models.at(0).mesh_hulls)
            if (auto c = zemt::bake::build_mesh_hulls(h, {}, zemt::Vec3{})) out.colliders.push_back(std::move(*c));
        const auto& grid = scene->scene.light_grid;
        if (!grid) throw std::runtime_error("the generated map has no light grid");
        for (std::uint32_t z = 0; z < grid->dims.z; ++z)
            for (std::uint32_t y = 0; y < grid->dims.y; ++y)
                for (std::uint32_t x = 0; x < grid->dims.x; ++x)
                    out.origins.push_back({grid->origin.x + grid->step.x * static_cast<float>(x),
                                           grid->origin.y + grid->step.y * static_cast<float>(y),
                                           grid->origin.z + grid->step.z * static_cast<float>(z)});
        return out;
    }();
    return b;
}

void BM_Halo2BuildScene(benchmark::State& state) {
    const Corpus& c = corpus();
    const zemt::bake::TextureFit fit = zemt::bake::testing::sizes_only_fit();
    std::uint64_t points = 0;
    std::map<std::string, double> ms;
    for (auto _ : state) {
        zemt::bake::BakeStats report("bench");
        benchstages::StageClock progress;
        auto scene = h2::build_halo2_scene(c.maps, bench_options(), report, progress, fit);
        progress.lap();
        benchstages::add_stage_times(ms, progress);
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            return;
        }
        const auto& grid = scene->scene.light_grid;
        points = grid ? std::uint64_t{grid->dims.x} * grid->dims.y * grid->dims.z : 0;
        benchmark::DoNotOptimize(scene->scene.models.data());
    }
    state.counters["grid_points"] = static_cast<double>(points);
    benchstages::stage_counters(state, ms);
}

void BM_Halo2SceneReference(benchmark::State& state) {
    const Corpus& c = corpus();
    const Built& b = built();
    const zemt::trace::SimWorld world = zemt::trace::build_sim_world(b.colliders, {}, {}, {});
    for (auto _ : state) {
        std::vector<std::uint8_t> body(c.inflated);
        std::size_t at = 0;
        for (const auto& [offset, size] : c.chunks) {
            uLongf n = static_cast<uLongf>(body.size() - at);
            if (uncompress(body.data() + at, &n, c.cache.data() + offset, static_cast<uLong>(size)) != Z_OK) {
                state.SkipWithError("uncompress failed");
                return;
            }
            at += n;
        }
        for (std::size_t t = 0; t < c.textures.size(); ++t) {
            std::vector<std::uint8_t> out(c.texture_bytes[t]);
            std::size_t to = 0;
            for (const auto& [offset, size] : c.textures[t]) {
                uLongf n = static_cast<uLongf>(out.size() - to);
                if (uncompress(out.data() + to, &n, c.dat.data() + offset, static_cast<uLong>(size)) != Z_OK) {
                    state.SkipWithError("uncompress failed");
                    return;
                }
                to += n;
            }
            if (c.blocks[t]) {
                auto rgba = zemt::bc::decode_bc_mip_rgba8(zemt::bc::BcFormat::Bc1, kSide, kSide, std::span<const std::uint8_t>(out));
                if (!rgba) {
                    state.SkipWithError(rgba.error().to_string().c_str());
                    return;
                }
                benchmark::DoNotOptimize(rgba->data());
            }
        }
        std::uint64_t hits = 0;
        for (const zemt::Vec3& o : b.origins)
            hits += zemt::trace::trace_ray(world, o, zemt::Vec3{0, 1, 0}, 30000.0f).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["rays"] = static_cast<double>(b.origins.size());
}

void BM_Halo2SkyCube(benchmark::State& state) {
    const Corpus& c = corpus();
    zemt::bake::BakeStats report("bench");
    auto caches = h2::open_halo2_caches(c.maps, "bench");
    if (!caches) {
        state.SkipWithError(caches.error().to_string().c_str());
        return;
    }
    auto parts = h2::read_sky_parts(*caches, c.sky_model, report);
    if (!parts) {
        state.SkipWithError(parts.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto cube = h2::render_sky_cube(*parts, 256);
        if (!cube) {
            state.SkipWithError(cube.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(cube->faces.data());
    }
}

BENCHMARK(BM_Halo2BuildScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halo2SceneReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Halo2SkyCube)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
