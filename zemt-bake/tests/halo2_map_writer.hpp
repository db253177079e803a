#pragma once
// Writes whole Halo 2 maps for the tests, the fuzz seeds and the benchmarks:
// render geometry sections (cluster records and render model tags),
// collision BSPs of flat polygons, and the map "fixture_a" with every part a
// bake reads (clusters with lightmap pages and incident light, instanced
// geometry with collision and bucket colours, shaders of five templates,
// DXT1, DXT5 and A8R8G8B8 bitmaps kept in a textures.dat, the scenario's
// multiplayer records, scenery, a two-part sky with a light and fog).

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace halo2test {

// One vertex stream of a section: its format code, stride and values.
struct Stream {
    std::uint8_t code = 1;
    std::uint8_t stride = 12;
    std::vector<float> values;
};
struct Part {
    std::uint16_t type = 3;
    std::uint16_t material = 0;
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};
struct Section {
    std::uint16_t vertices = 0;
    std::uint16_t triangles = 0;
    std::vector<Stream> streams;
    std::vector<std::uint16_t> indices;
    std::vector<Part> parts;
};

// A cluster record (vertex and triangle counts at 0 and 2, the geometry
// block at 40, its resources at 56) of the section's resources: parts
// (primary 0, 16-byte parts), the strip (primary 32), the stream headers
// (secondary 32) and one buffer per stream (type 2, secondary its number).
inline Record cluster_record(CacheBuilder& b, const Section& s) {
    Bytes parts, strip, headers(32 * s.streams.size(), 0);
    for (const Part& p : s.parts) {
        Bytes one(16, 0);
        put_u16(one, 0, p.type);
        put_u16(one, 4, p.material);
        put_u16(one, 6, p.first);
        put_u16(one, 8, p.count);
        parts.insert(parts.end(), one.begin(), one.end());
    }
    for (std::uint16_t i : s.indices) put_u16(strip, strip.size(), i);
    std::vector<Resource> resources = {{0, 0, 16, parts}, {0, 32, 0, strip}};
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        headers[32 * i] = s.streams[i].code;
        headers[32 * i + 1] = s.streams[i].stride;
    }
    resources.push_back({0, 1, 32, headers});
    for (std::size_t i = 0; i < s.streams.size(); ++i) {
        Bytes data;
        for (float v : s.streams[i].values) put_f32(data, data.size(), v);
        resources.push_back({2, 0, static_cast<std::int16_t>(i), data});
    }
    Record r(176);
    r.u16(0, s.vertices).u16(2, s.triangles);
    return r.geometry(40, 56, b.place_geometry(resources));
}

// A render model tag: sections at 36, materials at 96 (a shader at 8),
// regions at 28 whose permutations at 8 name their highest-detail section at 14.
inline std::uint32_t add_model(CacheBuilder& b, const std::vector<Section>& sections,
                               const std::vector<std::vector<std::int16_t>>& regions, std::int16_t shader,
                               std::string name = "objects\\m") {
    std::vector<Record> records, region_records;
    for (const Section& s : sections) {
        // The cluster layout's fields moved to a section's: counts at 4 and 6, the block at 56, resources at 72.
        Record c = cluster_record(b, s);
        Record r(92);
        r.u16(4, s.vertices).u16(6, s.triangles);
        for (std::size_t i = 0; i < 12; ++i) r.bytes[56 + i] = c.bytes[40 + i];
        for (std::size_t i = 0; i < 8; ++i) r.bytes[72 + i] = c.bytes[56 + i];
        records.push_back(r);
    }
    for (const auto& perms : regions) {
        std::vector<Record> p;
        for (std::int16_t s : perms) p.push_back(Record(16).i16(14, s));
        region_records.push_back(Record(16).block(8, static_cast<std::uint32_t>(p.size()), b.place_block(p)));
    }
    Record model(104);
    model.block(36, static_cast<std::uint32_t>(records.size()), b.place_block(records))
        .block(96, 1, b.place_block({Record(32).ref(8, "shad", shader)}))
        .block(28, static_cast<std::uint32_t>(region_records.size()), b.place_block(region_records));
    return b.add_tag("mode", std::move(name), model);
}


// A flat quad over [x0, x1] x [y0, y1] at height z, wound up: four vertices
// with texture coordinates, two triangles as a plain list, drawn by the
// parts given; lit quads add lightmap coordinates (the quad's square of the
// page) and an incident-light stream from (0.3, 0.2, 0.9).
inline Section quad_section(float x0, float y0, float x1, float y1, float z, std::vector<Part> parts, bool lit) {
    Section s{4, 2, {{1, 12, {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z}}, {23, 8, {0, 0, 1, 0, 1, 1, 0, 1}}},
              {0, 1, 2, 0, 2, 3}, std::move(parts)};
    if (lit) {
        s.streams.push_back({29, 8, {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f}});
        std::vector<float> incident;
        for (int v = 0; v < 4; ++v) incident.insert(incident.end(), {0.3f, 0.2f, 0.9f, 1.0f, 1.0f, 1.0f});
        s.streams.push_back({47, 24, incident});
    }
    return s;
}

// A collision BSP of one convex polygon on the plane z = h (its corners
// counter-clockwise seen from above), the surface of material 0: the 64-byte
// element with planes (16 bytes) at 8, surfaces (8) at 40, edges (12) at 48
// and vertices (16) at 56; `fields` moves the four blocks (the instanced
// geometry definition's are at 120, 152, 160 and 168).
struct CollisionFields {
    std::size_t planes = 8, surfaces = 40, edges = 48, vertices = 56;
};
inline void put_collision_polygon(CacheBuilder& b, Record& r, const std::vector<std::array<float, 2>>& corners, float h,
                                  const CollisionFields& fields = {}) {
    std::vector<Record> edges, vertices;
    const auto n = static_cast<std::int16_t>(corners.size());
    for (std::int16_t i = 0; i < n; ++i) {
        const auto next = static_cast<std::int16_t>((i + 1) % n);
        edges.push_back(Record(12).i16(0, i).i16(2, next).i16(4, next).i16(6, -1).i16(8, 0).i16(10, -1));
        vertices.push_back(Record(16).vec3(0, corners[static_cast<std::size_t>(i)][0],
                                           corners[static_cast<std::size_t>(i)][1], h));
    }
    r.block(fields.planes, 1, b.place_block({Record(16).vec3(0, 0, 0, 1).f32(12, h)}))
        .block(fields.surfaces, 1, b.place_block({Record(8).u16(0, 0).i16(2, 0)}))
        .block(fields.edges, static_cast<std::uint32_t>(n), b.place_block(edges))
        .block(fields.vertices, static_cast<std::uint32_t>(n), b.place_block(vertices));
}

// DXT blocks of a solid colour: DXT1 colour 0 everywhere, DXT5 the same
// colour with the upper two rows of each block at alpha 0.
inline Bytes dxt1_blocks(std::size_t blocks, std::uint16_t rgb565) {
    Bytes out;
    for (std::size_t i = 0; i < blocks; ++i) {
        const Bytes one{static_cast<std::uint8_t>(rgb565), static_cast<std::uint8_t>(rgb565 >> 8), 0, 0, 0, 0, 0, 0};
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}
inline Bytes dxt5_blocks(std::size_t blocks, std::uint16_t rgb565) {
    Bytes out;
    for (std::size_t i = 0; i < blocks; ++i) {
        // Alpha 255 and 0; texels 0 to 7 index 0, 8 to 15 index 1 (three bits each).
        const Bytes alpha{255, 0, 0, 0, 0, 0x49, 0x92, 0x24};
        out.insert(out.end(), alpha.begin(), alpha.end());
        const Bytes colour = dxt1_blocks(1, rgb565);
        out.insert(out.end(), colour.begin(), colour.end());
    }
    return out;
}

// The map "fixture_a" and the textures.dat that holds its pixels.
struct FixtureMap {
    CacheFile cache;
    Bytes textures_dat;
};

inline constexpr std::string_view kFixtureMap = "fixture_a";

// In game units: three lit floor clusters of 10 x 10 side by side along x
// (opaque; alpha-tested and env halves; additive) on two lightmap pages; two
// instances of one 2 x 2 definition (unlit, with bucket colours and a
// collision quad) at (5, 5, 1) and (25, 5, 1); a structure collision floor
// of 30 x 10; four starts, red and blue flag spawns, a bomb spawn, one
// piece of equipment, three trigger volumes (two kill: "pit" and "lava"), three scenery
// placements (one beyond the padded box, one at NaN); a two-part sky with one light
// above the horizon and fog.
// With widen above 0 the structure collision floor reaches that far past
// its 30 x 10 on every side, as in a damaged map whose scene bounds grow;
// with `damaged_lightmap_u` the first vertex of the second cluster (the one
// lit by page 1) has that lightmap coordinate across (a damaged map's NaN,
// say) in place of 0.1.
inline FixtureMap fixture_a_map(const std::string& shared_bitmap, float widen = 0.0f,
                                std::optional<float> damaged_lightmap_u = std::nullopt) {
    FixtureMap out;
    TexturesDat dat;
    CacheBuilder c;
    const std::string map(kFixtureMap);
    c.scenario_path = "scenarios\\multi\\" + map + "\\" + map;
    c.header_name = map;
    c.string_ids = {"", "default", "pit", "lava", "door_zone"};
    const auto scenario = static_cast<std::uint32_t>(c.tags().size());
    c.add_entry({"scnr", c.scenario_path, 0, 0, 0});
    c.add_shared_tag("bitm", shared_bitmap);

    // Bitmaps, their pixels in textures.dat (one zlib segment, or one raw).
    const auto bitmap = [&](std::string name, std::vector<BitmapSpec> elements, const std::vector<Bytes>& pixels,
                            bool raw = false) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            elements[i].offset = dat.add({{raw, pixels[i]}});
            elements[i].size = static_cast<std::uint32_t>(pixels[i].size());
        }
        return static_cast<std::int16_t>(add_bitmap_tag(c, std::move(name), elements));
    };
    const std::int16_t floor = bitmap("levels\\fixture_a\\bitmaps\\floor", {{8, 8, kDxt1}}, {dxt1_blocks(4, 0x07E0)});
    const std::int16_t grate = bitmap("levels\\fixture_a\\bitmaps\\grate", {{8, 8, kDxt5}}, {dxt5_blocks(4, 0xF800)});
    const std::int16_t glow =
        bitmap("levels\\fixture_a\\bitmaps\\glow", {{4, 4, kA8R8G8B8}}, {bgra_texels(4, 4, 255, 200, 40, 255)}, true);
    const std::int16_t clouds =
        bitmap("sky\\fixture_a\\bitmaps\\clouds", {{4, 4, kA8R8G8B8}}, {bgra_texels(4, 4, 90, 140, 230, 255)});
    const std::int16_t haze =
        bitmap("sky\\fixture_a\\bitmaps\\haze", {{4, 4, kA8R8G8B8}}, {bgra_texels(4, 4, 40, 40, 60, 128)});
    const std::int16_t lightmap = bitmap("scenarios\\multi\\fixture_a\\fixture_a_lightmap_truecolor",
                                         {{8, 8, kA8R8G8B8}, {8, 8, kA8R8G8B8}},
                                         {bgra_texels(8, 8, 200, 180, 160, 255), bgra_texels(8, 8, 60, 80, 120, 255)});

    // Shaders on five templates.
    const auto shader = [&](std::string name, std::string stem, std::vector<std::int16_t> bitmaps) {
        const auto t = static_cast<std::int16_t>(add_template_tag(c, std::move(stem)));
        return static_cast<std::int16_t>(
            add_shader_tag(c, std::move(name), {.template_tag = t, .bitmaps = std::move(bitmaps)}));
    };
    const std::int16_t opaque = shader("levels\\fixture_a\\shaders\\floor",
                                       "shaders\\shader_templates\\opaque\\tex_bump", {floor});
    const std::int16_t alpha = shader("levels\\fixture_a\\shaders\\grate",
                                      "shaders\\shader_templates\\opaque\\tex_alpha_test", {grate});
    const std::int16_t additive = shader("levels\\fixture_a\\shaders\\glow",
                                         "shaders\\shader_templates\\transparent\\add", {glow});
    const std::int16_t env = shader("levels\\fixture_a\\shaders\\metal_plate",
                                    "shaders\\shader_templates\\opaque\\tex_bump_env", {floor});
    const std::int16_t sky_clouds = shader("sky\\fixture_a\\shaders\\clouds",
                                           "shaders\\shader_templates\\sky\\two_alpha_clouds", {clouds});
    const std::int16_t sky_haze = shader("sky\\fixture_a\\shaders\\haze",
                                         "shaders\\shader_templates\\sky\\one_add_haze", {haze});

    // The structure BSP: clusters, materials (opaque, alpha-test, additive,
    // env), one instanced geometry definition and two instances.
    std::vector<Record> clusters{
        cluster_record(c, quad_section(0, 0, 10, 10, 0, {{3, 0, 0, 6}}, true)),
        cluster_record(c, [&] {
            Section s = quad_section(10, 0, 20, 10, 0, {{3, 1, 0, 3}, {3, 3, 3, 3}}, true);
            if (damaged_lightmap_u) s.streams[2].values[0] = *damaged_lightmap_u;  // stream 29, the lightmap's
            return s;
        }()),
        cluster_record(c, quad_section(20, 0, 30, 10, 0, {{3, 2, 0, 6}}, true)),
    };
    std::vector<Record> materials;
    for (const std::int16_t s : {opaque, alpha, additive, env}) materials.push_back(Record(32).ref(8, "shad", s));
    Record definition(200);
    const Record piece = cluster_record(c, quad_section(-1, -1, 1, 1, 0, {{3, 0, 0, 6}}, false));
    std::copy(piece.bytes.begin(), piece.bytes.begin() + 64, definition.bytes.begin());
    put_collision_polygon(c, definition, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, 0, {120, 152, 160, 168});
    const auto instance = [](float x, float y, float scale) {
        return Record(88).f32(0, scale).vec3(4, 1, 0, 0).vec3(16, 0, 1, 0).vec3(28, 0, 0, 1).vec3(40, x, y, 1).i16(52, 0);
    };
    Record collision(64);
    put_collision_polygon(c, collision, {{-widen, -widen}, {30 + widen, -widen}, {30 + widen, 10 + widen}, {-widen, 10 + widen}}, 0);
    Record bsp(328);
    bsp.block(12, 1, c.place_block({Record(20).ref(0, "shad", opaque)}))
        .block(20, 1, c.place_block({collision}))
        .f32(52, 0).f32(56, 30).f32(60, 0).f32(64, 10).f32(68, 0).f32(72, 4)
        .block(156, 3, c.place_block(clusters))
        .block(164, 4, c.place_block(materials))
        .block(312, 1, c.place_block({definition}))
        .block(320, 2, c.place_block({instance(5, 5, 1), instance(25, 5, 1)}));
    const auto sbsp = static_cast<std::int16_t>(c.add_tag("sbsp", c.scenario_path, bsp));

    // The lightmap: page 0 under clusters 0 and 2, page 1 under cluster 1;
    // the instances unlit, their colours in vertex bucket 0.
    Bytes headers(32, 0);
    headers[0] = 48, headers[1] = 4;
    Bytes colours;
    for (const std::uint32_t v : {0xFF2040C0u, 0xFF40C020u, 0xFFC02040u, 0xFF808080u})
        for (int k = 0; k < 4; ++k) colours.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    const auto bucket = c.place_geometry({{0, 0, 32, headers}, {2, 0, 0, colours}});
    Record group(104);
    group.ref(24, "bitm", lightmap)
        .block(40, 3, c.place_block({Record(4).i16(0, 0), Record(4).i16(0, 1), Record(4).i16(0, 0)}))
        .block(64, 1, c.place_block({Record(48).geometry(12, 28, bucket)}))
        .block(72, 2, c.place_block({Record(4).i16(0, -1), Record(4).i16(0, -1)}))
        .block(80, 2, c.place_block({Record(12).i16(2, 0), Record(12).i16(2, 0)}));
    const auto ltmp = static_cast<std::int16_t>(
        c.add_tag("ltmp", "scenarios\\multi\\fixture_a\\fixture_a_lightmap", Record(136).block(128, 1, c.place_block({group}))));

    // Scenery: a crate's object, model and render model.
    const auto crate_model = static_cast<std::int16_t>(
        add_model(c, {quad_section(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {{3, 0, 0, 6}}, false)}, {}, opaque,
                  "scenery\\crate\\crate"));
    const auto crate_hlmt = static_cast<std::int16_t>(c.add_tag("hlmt", "scenery\\crate\\crate", Record(8).ref(0, "mode", crate_model)));
    const auto crate = static_cast<std::int16_t>(c.add_tag("scen", "scenery\\crate\\crate", Record(60).ref(52, "hlmt", crate_hlmt)));
    const auto rifle = static_cast<std::int16_t>(c.add_tag("itmc", "multiplayer\\assault_rifle", Record(16)));

    // The sky: a dome of clouds and a haze dome added over it, one light
    // 40 degrees up, fog from 10 to 200 units at density 2.5.
    SkySection haze_dome = sky_dome(400, 4, 12);
    haze_dome.parts[0].material = 1;
    const auto sky_model = static_cast<std::int16_t>(
        add_sky_model(c, "sky\\fixture_a\\fixture_a", {sky_dome(500, 6, 12, 2), haze_dome}, {sky_clouds, sky_haze}));
    const std::uint32_t light_own = c.place_block({Record(40).u32(0, 0).f32(4, 1.0f).f32(8, 0.95f).f32(12, 0.8f).f32(16, 2.5f)});
    Record sky_record(128);
    sky_record.ref(0, "mode", sky_model)
        .block(72, 1, c.place_block({Record(24).vec3(0, 0.5f, 0.6f, 0.7f).f32(12, 2.5f).f32(16, 10).f32(20, 200)}))
        .block(120, 1, c.place_block({Record(52).f32(12, 0.5f).f32(16, 0.6981317f).block(44, 1, light_own)}));
    const auto sky = static_cast<std::int16_t>(c.add_tag("sky ", "sky\\fixture_a\\fixture_a", sky_record));

    // The scenario's blocks.
    std::vector<Record> starts;
    const std::array<std::array<float, 3>, 4> start_at{{{2, 2, 0.1f}, {8, 8, 0.1f}, {22, 2, 0.1f}, {28, 8, 0.1f}}};
    for (std::size_t i = 0; i < start_at.size(); ++i)
        starts.push_back(Record(52)
                             .vec3(0, start_at[i][0], start_at[i][1], start_at[i][2])
                             .f32(12, 0.5f * static_cast<float>(i))
                             .i16(16, static_cast<std::int16_t>(i % 2))
                             .i16(18, 0));
    const std::vector<Record> flags{
        Record(32).vec3(0, 3, 5, 0).i16(16, 1).i16(18, 0),    // red flag spawn
        Record(32).vec3(0, 27, 5, 0).i16(16, 1).i16(18, 1),   // blue flag spawn
        Record(32).vec3(0, 15, 5, 0).i16(16, 3).i16(18, 0)};  // bomb spawn
    const std::vector<Record> equipment{
        Record(144).i16(12, 0).i16(14, 30).vec3(64, 15, 8, 0.2f).f32(76, 0).ref(80, "itmc", rifle)};
    const auto trigger = [](std::uint32_t name, float x, float y, float z, float e, std::int16_t kill) {
        return Record(68)
            .u32(0, name)
            .vec3(12, 1, 0, 0)
            .vec3(24, 0, 0, 1)
            .vec3(36, x, y, z)
            .vec3(48, e, e, e)
            .i16(64, kill);
    };
    const std::vector<Record> triggers{trigger(2, 1, 1, 0, 2, 0), trigger(3, 21, 1, 0, 3, 1),
                                       trigger(4, 12, 4, 0, 2, -1)};
    const std::vector<Record> kills{Record(2).i16(0, 0), Record(2).i16(0, 1)};
    // Scenery: one in the middle at scale 0 (placed at 1), one far beyond
    // the padded box and one at a position that is not a number (outside too).
    const std::vector<Record> scenery{
        Record(92).i16(0, 0).i16(2, -1).vec3(8, 15, 3, 0).vec3(20, 0.5f, 0, 0).f32(32, 0),
        Record(92).i16(0, 0).i16(2, -1).vec3(8, 5000, 5000, 0).f32(32, 1),
        Record(92).i16(0, 0).i16(2, -1).vec3(8, std::numeric_limits<float>::quiet_NaN(), 5, 0).f32(32, 1)};
    const std::vector<Record> palette{Record(40).ref(0, "scen", crate)};
    Record bsp_ref(68);
    bsp_ref.ref(16, "sbsp", sbsp).ref(24, "ltmp", ltmp);
    Record scnr(1024);
    const auto n = [](const std::vector<Record>& r) { return static_cast<std::uint32_t>(r.size()); };
    scnr.block(8, 1, c.place_block({Record(8).ref(0, "sky ", sky)}))
        .block(80, n(scenery), c.place_block(scenery))
        .block(88, n(palette), c.place_block(palette))
        .block(256, n(starts), c.place_block(starts))
        .block(264, n(triggers), c.place_block(triggers))
        .block(280, n(flags), c.place_block(flags))
        .block(288, n(equipment), c.place_block(equipment))
        .block(528, 1, c.place_block({bsp_ref}))
        .block(560, n(kills), c.place_block(kills));
    Tag& s = c.tags()[scenario];
    s.address = c.place(scnr.bytes, 16);
    s.size = static_cast<std::uint32_t>(scnr.bytes.size());
    out.cache = chunked_cache(c.body(), {{ChunkKind::Zlib, 4096}, {ChunkKind::Stored, 1024}, {ChunkKind::Zlib, 0}});
    out.textures_dat = std::move(dat.file);
    return out;
}

}  // namespace halo2test
