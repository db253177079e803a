// Seeds of fuzz_halo2_cache: a cache whose scenario (with a kill volume),
// structure BSP (clusters and an instanced definition with parts, strips and
// streams, instances, collision materials, a collision BSP of one quad), lightmap (a bucket of vertex colours), bitmap,
// render model and scenery tags reach every record reader, whose bitmaps
// load as textures, whose shaders become materials and whose sky renders,
// in three storings; and the synthetic install's map and shared caches.
// Seeds of fuzz_halo2_textures: a textures.dat for each element it loads.
// Each is read back before it is written.

#include "fuzz/seeds_halo2.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"

namespace zemt::fuzz {

namespace {

namespace h2 = bake::halo2;
using halo2test::Bytes;
using halo2test::Record;

Bytes u16s(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (std::uint16_t v : values) b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
    return b;
}

// Render geometry of four vertices: two parts over a strip of six indices,
// a position stream (kind 1, stride 12) and a colour stream (kind 48, stride 4).
Record::Geometry place_mesh(halo2test::CacheBuilder& b) {
    Bytes headers(64, 0);
    headers[0] = 1, headers[1] = 12;
    headers[32] = 48, headers[33] = 4;
    Bytes parts = u16s({0, 0, 0, 0, 4}), second = u16s({2, 0, 1, 2, 3});
    parts.insert(parts.end(), second.begin(), second.end());
    return b.place_geometry({{0, 0, 10, parts},
                             {0, 32, 0, u16s({0, 1, 2, 2, 3, 1})},
                             {0, 1, 32, headers},
                             {2, 0, 0, Bytes(48, 0x3F)},
                             {2, 0, 1, Bytes(16, 0xC0)}});
}

// Bitmaps whose pixels lie in the cache (a flat texel bitmap with levels, a
// DXT1 and a DXT5 one, a cube), shaders over them on templates of the
// table's rows, of path words and of the sky, and a sky of a dome.
void place_textures(halo2test::CacheBuilder& b) {
    using halo2test::BitmapSpec;
    Bytes texels = halo2test::bgra_texels(4, 4, 200, 100, 50, 120);
    const Bytes small = halo2test::bgra_texels(2, 2, 10, 20, 30, 255);
    texels.insert(texels.end(), small.begin(), small.end());
    texels.insert(texels.end(), {1, 2, 3, 4});
    const auto wall = static_cast<std::int16_t>(
        halo2test::add_cache_bitmap(b, "levels\\seed\\bitmaps\\wall", {4, 4, halo2test::kA8R8G8B8, 2}, texels));
    Bytes blocks(8 * 4 + 8 + 8, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 37);
    const auto bump = static_cast<std::int16_t>(
        halo2test::add_cache_bitmap(b, "levels\\seed\\bitmaps\\wall_bump", {8, 8, halo2test::kDxt1, 2}, blocks));
    const auto glow = static_cast<std::int16_t>(halo2test::add_cache_bitmap(
        b, "levels\\seed\\bitmaps\\panel_glow", {4, 4, halo2test::kDxt5}, Bytes(16, 0x5A)));
    const auto detail = static_cast<std::int16_t>(halo2test::add_cache_bitmap(
        b, "detail_maps\\seed_detail", {2, 2, halo2test::kA8}, Bytes{0, 64, 128, 255}));
    const auto cube = static_cast<std::int16_t>(halo2test::add_cache_bitmap(
        b, "levels\\seed\\cube_maps\\sky", {1, 1, halo2test::kA8R8G8B8, 0, halo2test::kCube}, Bytes(24, 9)));
    const auto stem = [&](const char* name) { return static_cast<std::int16_t>(halo2test::add_template_tag(b, name)); };
    halo2test::add_shader_tag(b, "levels\\seed\\shaders\\metal_env",
                              {.template_tag = stem("shaders\\shader_templates\\opaque\\tex_bump_env_illum"),
                               .bitmaps = {wall, bump, detail, glow, cube},
                               .constants = {{2, 0, 0, 0}, {0, 2, 0, 0}, {3, 3, 0, 0}}});
    halo2test::add_shader_tag(b, "effects\\shaders\\spark",
                              {.template_tag = stem("effects\\spark_glow_alpha_test_two_sided"), .bitmaps = {glow}});
    halo2test::add_shader_tag(b, "levels\\seed\\shaders\\stated",
                              {.stated_base = cube, .stated_illum = glow, .references = true, .definition = false});
    const std::int16_t sky_shader = static_cast<std::int16_t>(halo2test::add_shader_tag(
        b, "levels\\seed\\shaders\\clouds",
        {.template_tag = stem("scenarios\\shaders\\sky\\two_alpha_clouds"), .bitmaps = {wall, detail},
         .constants = {{0.5f, 1, 0, 0}}}));
    halo2test::SkySection dome = halo2test::sky_dome(100, 3, 6, 1);
    dome.parts.push_back({0, 0, 0, 3});
    dome.compression_flags = 3;
    const auto model = static_cast<std::int16_t>(halo2test::add_sky_model(
        b, "scenarios\\skies\\seed\\dome", {dome}, {sky_shader}, {-1, 1, -1, 1, -1, 1, 0, 1, 0, 1}));
    halo2test::add_sky_tag(b, "scenarios\\skies\\seed", model);
}

// A collision BSP element of one 10 x 10 quad: a plane, a surface, four
// edges leading round it and four vertices, its blocks at 8, 40, 48 and 56.
Record collision_quad(halo2test::CacheBuilder& b) {
    std::vector<Record> edges, vertices;
    const float corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (std::int16_t e = 0; e < 4; ++e) {
        const auto next = static_cast<std::int16_t>((e + 1) % 4);
        edges.push_back(Record(12).i16(0, e).i16(2, next).i16(4, next).i16(6, -1).i16(8, 0).i16(10, -1));
        vertices.push_back(Record(16).vec3(0, corners[e][0], corners[e][1], 0));
    }
    return Record(64)
        .block(8, 1, b.place_block({Record(16).vec3(0, 0, 0, 1)}))
        .block(40, 1, b.place_block({Record(8).u8(4, 4).i16(6, 1)}))
        .block(48, 4, b.place_block(edges))
        .block(56, 4, b.place_block(vertices));
}

Bytes records_body() {
    halo2test::CacheBuilder b;
    b.scenario_path = "scenarios\\multi\\seed\\seed";
    b.string_ids = {"", "red", "kill_zone"};
    const std::uint32_t scenario = b.add_entry({"scnr", b.scenario_path, 0, 0, 0});
    const std::uint32_t wood = b.add_tag("shad", "levels\\shaders\\wood_floor", Record(8));
    const std::uint32_t metal = b.add_tag("shad", "levels\\shaders\\metal_grate", Record(8));
    const std::uint32_t shared = b.add_shared_tag("bitm", "shared\\bitmaps\\noise");

    Record bitmap(72);
    bitmap.block(68, 1, b.place_block({Record(168).u16(4, 64).u16(6, 64).u8(8, 1).u16(12, 14).u16(20, 7)
                                           .u32(56, 0).u32(80, 2048)}));
    const std::uint32_t lightmap_bitmap = b.add_tag("bitm", "levels\\seed\\lightmap", bitmap);

    const auto mesh = place_mesh(b);
    const std::uint32_t clusters = b.place_block({Record(176).u16(0, 4).u16(2, 2).geometry(40, 56, mesh),
                                                  Record(176).u32(40, 0xFFFFFFFF)});
    const std::uint32_t definitions = b.place_block({Record(200).u16(0, 4).u16(2, 2).geometry(40, 56, mesh)});
    const std::uint32_t instances = b.place_block({Record(88).f32(0, 1).vec3(4, 1, 0, 0).vec3(16, 0, 1, 0)
                                                       .vec3(28, 0, 0, 1).vec3(40, 8, 8, 0).i16(52, 0)});
    const std::uint32_t collision = b.place_block({Record(20).ref(0, "shad", static_cast<std::int16_t>(wood)),
                                                   Record(20).ref(0, "shad", static_cast<std::int16_t>(metal))});
    const std::uint32_t materials = b.place_block({Record(32).ref(8, "shad", static_cast<std::int16_t>(metal))});
    Record bsp(328);
    bsp.block(12, 2, collision).block(20, 1, b.place_block({collision_quad(b)})).f32(52, -64).f32(56, 64).f32(60, -64)
        .f32(64, 64).f32(68, -8).f32(72, 8).block(156, 2, clusters).block(164, 1, materials)
        .block(312, 1, definitions).block(320, 1, instances);
    const std::uint32_t structure = b.add_tag("sbsp", b.scenario_path, bsp);

    Record group(104);
    group.ref(24, "bitm", static_cast<std::int16_t>(lightmap_bitmap))
        .block(40, 2, b.place_block({Record(4).i16(0, 0), Record(4).i16(0, -1)}))
        .block(64, 1, b.place_block({Record(48).geometry(12, 28, mesh)}))
        .block(72, 1, b.place_block({Record(4).i16(0, 0)}))
        .block(80, 1, b.place_block({Record(12).i16(2, 0).block(4, 1, b.place_block({Record(2).u16(0, 1)}))}));
    const std::uint32_t lightmap = b.add_tag("ltmp", b.scenario_path, Record(136).block(128, 1, b.place_block({group})));

    Record info(56);
    for (int i = 0; i < 10; ++i) info.f32(4 * i, i % 2 ? 1.0f : -1.0f);
    Record model(104);
    model.block(20, 1, b.place_block({info}))
        .block(36, 1, b.place_block({Record(92).u16(4, 4).u16(6, 2).u16(26, 3).geometry(56, 72, mesh)}));
    const std::uint32_t render = b.add_tag("mode", "objects\\crate\\crate", model);
    const std::uint32_t hlmt = b.add_tag("hlmt", "objects\\crate\\crate", Record(8).ref(0, "mode", static_cast<std::int16_t>(render)));
    const std::uint32_t scen = b.add_tag("scen", "objects\\crate\\crate", Record(60).ref(52, "hlmt", static_cast<std::int16_t>(hlmt)));

    Record scnr(600);
    scnr.block(8, 1, b.place_block({Record(8).ref(0, "sky ", -1)}))
        .block(80, 1, b.place_block({Record(92).i16(0, 0).vec3(8, 1, 2, 3).vec3(20, 0, 0, 0).f32(32, 1)}))
        .block(88, 1, b.place_block({Record(40).ref(0, "scen", static_cast<std::int16_t>(scen))}))
        .block(256, 2, b.place_block({Record(52).vec3(0, 1, 2, 3).i16(16, 0), Record(52).vec3(0, -1, -2, 3).i16(16, 1)}))
        .block(264, 1, b.place_block({Record(68).u32(0, 2).vec3(12, 1, 0, 0).vec3(24, 0, 0, 1).vec3(48, 4, 4, 4).i16(64, 0)}))
        .block(560, 1, b.place_block({Record(2).i16(0, 0)}))
        .block(280, 1, b.place_block({Record(32).vec3(0, 5, 5, 0).u16(16, 1)}))
        .block(288, 1, b.place_block({Record(144).vec3(64, 0, 0, 1).ref(80, "itmc", -1)}))
        .block(528, 1, b.place_block({Record(68).ref(16, "sbsp", static_cast<std::int16_t>(structure))
                                          .ref(24, "ltmp", static_cast<std::int16_t>(lightmap))}));
    halo2test::Tag& s = b.tags()[scenario];
    s.address = b.place(scnr.bytes, 16);
    s.size = static_cast<std::uint32_t>(scnr.bytes.size());
    (void)shared;
    place_textures(b);
    return b.body();
}

std::vector<std::byte> as_seed(const Bytes& b) {
    const auto s = std::as_bytes(std::span<const std::uint8_t>(b));
    return {s.begin(), s.end()};
}

// The cache reads, and its structure BSP's first cluster yields parts,
// streams and a strip.
std::string check_records(const Bytes& file) {
    auto map = h2::read_tag_index("seed.map", file);
    if (!map) return map.error().to_string();
    h2::Halo2Caches caches{std::move(*map), {}, std::nullopt};
    const auto sbsp = h2::find_tag_by_name(caches.map, "sbsp", caches.map.scenario_path);
    if (!sbsp) return "no sbsp";
    auto view = h2::resolve_tag(caches, *sbsp);
    if (!view) return view.error().to_string();
    auto bsp = h2::read_structure_bsp(*view);
    if (!bsp) return bsp.error().to_string();
    auto g = h2::read_cluster_geometry(bsp->clusters.element(0));
    if (!g) return g.error().to_string();
    auto parts = h2::read_section_parts(*g);
    auto streams = h2::read_vertex_streams(*g);
    if (!parts || parts->size() != 2 || !streams || streams->size() != 2) return "cluster 0's geometry";
    // Every bitmap loads but the cube and the shared one, the shaders over
    // them make materials, and the sky renders.
    h2::TextureContext textures(caches);
    h2::Halo2MaterialSet materials;
    bake::BakeStats report;
    for (std::uint32_t i = 0; i < caches.map.entries.size(); ++i) {
        const h2::TagEntry& tag = caches.map.entries[i];
        if (tag.group == h2::group_code("bitm")) (void)h2::load_bitmap_texture(textures, i, report);
        if (tag.group == h2::group_code("shad") && tag.name.find("\\seed\\") != std::string::npos &&
            h2::material_for_shader(materials, caches, textures, i, report).presence == h2::kNoMaterial)
            return "shader " + tag.name;
        if (tag.group == h2::group_code("sky "))
            if (auto cube = h2::render_halo2_sky(caches, i, 8, report); !cube) return "sky: " + cube.error().to_string();
    }
    if (textures.failures != 2 || report.unresolved.size() != 2 || !materials.sky) return "textures and materials";
    return {};
}

// A textures.dat holding the levels an element uses at its offset (the
// top bits dropped), in the segments given by their sizes (negative: raw).
Bytes textures_dat(const h2::BitmapData& e, const std::vector<std::int64_t>& sizes) {
    const std::uint64_t usable = h2::bitmap_usable_bytes(e);
    Bytes levels(usable);
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    halo2test::TexturesDat dat;
    dat.file.resize(e.data_offset & 0x3FFFFFFF, 0xEE);
    std::vector<halo2test::Segment> segments;
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t n = i + 1 == sizes.size() ? levels.size() - at : static_cast<std::size_t>(std::llabs(sizes[i]));
        segments.push_back({sizes[i] < 0, Bytes(levels.begin() + static_cast<std::ptrdiff_t>(at),
                                                levels.begin() + static_cast<std::ptrdiff_t>(at + n))});
        at += n;
    }
    dat.add(segments);
    return dat.file;
}

// The seed loads whole for the element it was made for.
std::string check_textures(const Bytes& dat, const h2::BitmapData& e) {
    std::error_code ec;
    auto dir = platform::make_private_dir(std::filesystem::temp_directory_path(ec), "zemt-seeds-halo2-");
    if (!dir) return dir.error().to_string();
    const std::filesystem::path path = *dir / "textures.dat";
    std::string problem;
    if (auto w = platform::write_file_atomic(path, std::as_bytes(std::span<const std::uint8_t>(dat))); !w) {
        problem = w.error().to_string();
    } else if (auto pixels = h2::load_bitmap_pixels(path, {}, e); !pixels) {
        problem = pixels.error().to_string();
    } else if (auto levels = h2::split_bitmap_levels(e, *pixels); !levels) {
        problem = levels.error().to_string();
    } else if (pixels->size() != h2::bitmap_usable_bytes(e)) {
        problem = "short";
    }
    std::filesystem::remove_all(*dir, ec);
    return problem;
}

}  // namespace

std::vector<Seed> halo2_textures_seeds(std::vector<std::string>& problems) {
    const std::vector<h2::BitmapData> elements = halo2_textures_elements();
    std::vector<Seed> out;
    const std::pair<const char*, std::vector<std::int64_t>> layouts[] = {
        {"a8r8g8b8_zlib", {0}}, {"dxt1_raw_zlib", {-2048, 0}}, {"dxt5_cube_three", {300, -3000, 0}}, {"r5g6b5_raw", {-1}}};
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        const Bytes dat = textures_dat(elements[i], layouts[i].second);
        if (const std::string p = check_textures(dat, elements[i]); !p.empty())
            problems.push_back(std::string(layouts[i].first) + ": " + p);
        out.push_back({layouts[i].first, as_seed(dat)});
    }
    // At 8, after a texture of one raw segment: 16 raw bytes, then a zlib
    // stream of one stored block.
    Bytes fixture = {0x01, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0};
    for (std::uint8_t i = 0; i < 16; ++i) fixture.push_back(0xA0 + i);
    fixture.insert(fixture.end(), {0x78, 0x01, 0x01, 0x59, 0x00, 0xA6, 0xFF});
    for (std::uint8_t i = 0; i < 89; ++i) fixture.push_back(i);
    fixture.insert(fixture.end(), {0xCB, 0x50, 0x0F, 0x4D});
    out.push_back({"segments_fixture", as_seed(fixture)});
    return out;
}

std::vector<Seed> halo2_cache_seeds(std::vector<std::string>& problems) {
    std::vector<Seed> out;
    const Bytes body = records_body();
    const std::pair<const char*, halo2test::CacheFile> records[] = {
        {"records_whole", halo2test::whole_cache(body)},
        {"records_zlib", halo2test::zlib_cache(body, 2048)},
        {"records_mixed", halo2test::chunked_cache(body, {{halo2test::ChunkKind::Stored, 700},
                                                          {halo2test::ChunkKind::Zlib, 1500},
                                                          {halo2test::ChunkKind::Stored, 0}})},
    };
    for (const auto& [name, cache] : records) {
        if (const std::string p = check_records(cache.file); !p.empty()) problems.push_back(std::string(name) + ": " + p);
        out.push_back({name, as_seed(cache.file)});
    }
    for (const std::string& map : halo2test::kInstallMaps) {
        const Bytes file = halo2test::halo2_map_cache(map).file;
        if (auto c = h2::read_tag_index(map + ".map", file); !c) problems.push_back(map + ": " + c.error().to_string());
        out.push_back({"install_" + map, as_seed(file)});
    }
    const Bytes shared = halo2test::halo2_shared_cache("shared", true).file;
    if (auto c = h2::read_tag_index("shared.map", shared); !c) problems.push_back("shared: " + c.error().to_string());
    out.push_back({"install_shared", as_seed(shared)});
    return out;
}

}  // namespace zemt::fuzz
