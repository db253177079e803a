// Halo 2 render geometry: a cluster's geometry block laid out byte by byte
// and decoded, the stream rules (frames, packing, incident light, list or
// strip, dropped and turned triangles), parts turned into world faces with
// their sources and tallies, and render models by their regions.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/geometry.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"
#include "zemt-bake/tests/halo2_map_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::error_of;
using halo2test::Record;
using halo2test::Section;
using halo2test::Stream;
using halo2test::add_model;
using halo2test::cluster_record;
using zemt::bake::IrFace;
using zemt::bake::IrModel;
using zemt::bake::IrSymbols;
using zemt::bake::Vec3f;

h2::Halo2Cache open(const halo2test::CacheBuilder& b) {
    auto c = h2::read_tag_index("geometry.map", halo2test::whole_cache(b.body()).file);
    if (!c) throw std::runtime_error(c.error().to_string());
    return std::move(*c);
}

struct Decoded {
    halo2test::CacheBuilder b;
    std::uint32_t at = 0;
    h2::Halo2Cache cache;
    h2::GeometryBlock block;
};
std::unique_ptr<Decoded> lay(const Section& s) {
    auto d = std::make_unique<Decoded>();
    d->at = d->b.place(cluster_record(d->b, s).bytes);
    d->cache = open(d->b);
    auto g = h2::read_cluster_geometry({&d->cache, *h2::translate_address(d->cache, d->at)});
    if (!g) throw std::runtime_error(g.error().to_string());
    d->block = std::move(*g);
    return d;
}

h2::SectionGeometry decode(const Section& s, float scale = 1.0f, std::optional<h2::Transform34> t = std::nullopt,
                           std::optional<h2::SectionCompression> c = std::nullopt) {
    const auto d = lay(s);
    auto g = h2::decode_section_geometry(d->block, scale, t, std::nullopt, c);
    if (!g) throw std::runtime_error(g.error().to_string());
    return std::move(*g);
}

// Four corners of a unit square in the z = 0 plane.
Stream square_positions() { return {1, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}}; }

TEST(Halo2Geometry, ClusterBlockLaidOutByteByByte) {
    // The geometry block: a 16-byte header, then four resources each behind
    // four bytes and the marker; offsets below are within the data after the header.
    Bytes block(16, 0xAB);
    const auto put_marker = [&](std::size_t at) {
        halo2test::put_u32(block, 16 + at, 0x01020304);
        halo2test::put_text(block, 16 + at + 4, "crsr");
    };
    block.resize(16 + 136, 0);
    put_marker(0);  // parts at 8: one part of 16 bytes
    halo2test::put_u16(block, 16 + 8, 3);   // type: opaque
    halo2test::put_u16(block, 16 + 12, 0);  // material 0
    halo2test::put_u16(block, 16 + 14, 0);  // first index
    halo2test::put_u16(block, 16 + 16, 4);  // index count
    put_marker(24);  // strip at 32: 0 1 2 3
    for (std::uint16_t i = 0; i < 4; ++i) halo2test::put_u16(block, 16 + 32 + 2 * i, i);
    put_marker(40);  // one 32-byte stream header at 48: code 1, stride 12
    block[16 + 48] = 1;
    block[16 + 49] = 12;
    put_marker(80);  // positions at 88
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    for (std::size_t i = 0; i < 12; ++i) halo2test::put_f32(block, 16 + 88 + 4 * i, positions[i]);

    halo2test::CacheBuilder b;
    const std::uint32_t data = b.place(block);
    // Resource entries: type at 0, primary at 4, secondary at 6, size at 8, offset at 12.
    Bytes entries(64, 0);
    const std::array<std::array<std::uint32_t, 5>, 4> rows{{{0, 0, 16, 16, 0}, {0, 32, 0, 8, 24},
                                                             {0, 1, 32, 32, 40}, {2, 0, 0, 48, 80}}};
    for (std::size_t i = 0; i < 4; ++i) {
        entries[16 * i] = static_cast<std::uint8_t>(rows[i][0]);
        halo2test::put_u16(entries, 16 * i + 4, static_cast<std::uint16_t>(rows[i][1]));
        halo2test::put_u16(entries, 16 * i + 6, static_cast<std::uint16_t>(rows[i][2]));
        halo2test::put_u32(entries, 16 * i + 8, rows[i][3]);
        halo2test::put_u32(entries, 16 * i + 12, rows[i][4]);
    }
    const std::uint32_t entries_at = b.place(entries);
    Bytes cluster(176, 0);
    halo2test::put_u16(cluster, 0, 4);  // vertices
    halo2test::put_u16(cluster, 2, 2);  // triangles
    halo2test::put_u32(cluster, 40, static_cast<std::uint32_t>(b.offset_of(data)));
    halo2test::put_u32(cluster, 44, static_cast<std::uint32_t>(block.size()));
    halo2test::put_u32(cluster, 48, 16);
    halo2test::put_u32(cluster, 56, 4);
    halo2test::put_u32(cluster, 60, entries_at);
    const std::uint32_t at = b.place(cluster);
    const h2::Halo2Cache cache = open(b);

    const auto g = h2::read_cluster_geometry({&cache, *h2::translate_address(cache, at)});
    ASSERT_TRUE(g) << error_of(g);
    const auto s = h2::decode_section_geometry(*g, 2.0f, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(s) << error_of(s);
    ASSERT_EQ(s->vertices.size(), 4u);
    const std::array<Vec3f, 4> want{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s->vertices[i].position, want[i]) << i;
        EXPECT_EQ(s->vertices[i].normal, (Vec3f{0, 0, 1}));
        EXPECT_FALSE(s->vertices[i].tangent);
        EXPECT_EQ(s->vertices[i].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }
    EXPECT_TRUE(s->incident.empty());
    ASSERT_EQ(s->parts.size(), 1u);
    EXPECT_EQ(s->parts[0].part.type, 3);
    // Four strip indices against two triangles read as a strip: (0, 1, 2)
    // and (1, 3, 2), each then turned against its upward normals.
    EXPECT_EQ(s->parts[0].triangles, (std::vector<h2::Triangle>{{0, 2, 1}, {1, 2, 3}}));
}

TEST(Halo2Geometry, SectionWithoutPositionsFails) {
    Section s{4, 2, {{23, 8, std::vector<float>(8, 0.5f)}}, {0, 1, 2, 3}, {{3, 0, 0, 4}}};
    const auto d = lay(s);
    const auto g = h2::decode_section_geometry(d->block, 1.0f, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(error_of(g), "a section has no position stream");
}

TEST(Halo2Geometry, ListOrStripDroppedAndTurnedTriangles) {
    // Six indices against two triangles: a plain list; the second names
    // vertex 4, one past the count, and is dropped.
    const Section list{4, 2, {square_positions()}, {0, 2, 1, 1, 2, 4}, {{3, 0, 0, 6}}};
    EXPECT_EQ(decode(list).parts[0].triangles, (std::vector<h2::Triangle>{{0, 2, 1}}));
    // The same six indices against three triangles: a strip.
    const Section strip{4, 3, {square_positions()}, {0, 2, 1, 3, 2, 1}, {{3, 0, 0, 6}}};
    // (0,2,1) faces down and stays; the strip turns (2,1,3) to (2,3,1),
    // which faces down and stays; (1,3,2) faces up and is turned; the strip
    // turns (3,2,1) to (3,1,2), which faces down and stays.
    EXPECT_EQ(decode(strip).parts[0].triangles,
              (std::vector<h2::Triangle>{{0, 2, 1}, {2, 3, 1}, {1, 2, 3}, {3, 1, 2}}));
}

TEST(Halo2Geometry, FramesTransformsAndPacking) {
    // One vertex with a frame: normal (0, 0, 2), binormal (0, 1, 0), tangent (3, 0, 0).
    const Stream frame{25, 36, {0, 0, 2, 0, 1, 0, 3, 0, 0}};
    const Stream mirrored{25, 36, {0, 0, 2, 0, -1, 0, 3, 0, 0}};
    const Stream one{1, 12, {-1, 1, 0}};
    const Stream uv{23, 8, {-1, 1}};
    const Stream lightmap{29, 8, {0.25f, 0.75f}};
    {
        const auto g = decode({1, 0, {one, frame, uv, lightmap}, {}, {}}, 4.0f);
        const auto& v = g.vertices[0];
        EXPECT_EQ(v.position, (Vec3f{-4, 4, 0}));
        EXPECT_EQ(v.normal, (Vec3f{0, 0, 1}));
        ASSERT_TRUE(v.tangent);
        EXPECT_EQ(*v.tangent, (zemt::bake::IrTangent{1, 0, 0, 1}));
        EXPECT_EQ(v.uv, (std::array<float, 2>{-1, 1}));
        EXPECT_EQ(v.lightmap_uv, (std::array<float, 2>{0.25f, 0.75f}));
    }
    EXPECT_EQ(decode({1, 0, {one, mirrored}, {}, {}}).vertices[0].tangent->w, -1.0f);
    {
        // A quarter turn about z with a translation: the transform carries the scale.
        const h2::Transform34 t{0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30};
        const auto g = decode({1, 0, {one, frame}, {}, {}}, 100.0f, t);
        EXPECT_EQ(g.vertices[0].position, (Vec3f{8, 18, 30}));
        EXPECT_EQ(g.vertices[0].normal, (Vec3f{0, 0, 1}));
        EXPECT_EQ(*g.vertices[0].tangent, (zemt::bake::IrTangent{0, 1, 0, 1}));
        // Without a frame stream the normal is up, turned by the transform.
        const h2::Transform34 tilt{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
        EXPECT_EQ(decode({1, 0, {one}, {}, {}}, 1.0f, tilt).vertices[0].normal, (Vec3f{0, -1, 0}));
    }
    {
        // Packed positions and texture coordinates: -1 the minimum, +1 the maximum.
        h2::SectionCompression c;
        c.info.position_min = {10, 20, 30};
        c.info.position_max = {12, 24, 38};
        c.info.uv_min = {0, 0.5f};
        c.info.uv_max = {2, 1.5f};
        c.flags = 3;
        const auto g = decode({1, 0, {{1, 12, {-1, 1, 0}}, uv}, {}, {}}, 1.0f, h2::Transform34{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, c);
        EXPECT_EQ(g.vertices[0].position, (Vec3f{10, 24, 34}));
        EXPECT_EQ(g.vertices[0].uv, (std::array<float, 2>{0, 1.5f}));
        c.flags = 0;
        EXPECT_EQ(decode({1, 0, {{1, 12, {-1, 1, 0}}, uv}, {}, {}}, 1.0f, std::nullopt, c).vertices[0].position,
                  (Vec3f{-1, 1, 0}));
    }
}

TEST(Halo2Geometry, IncidentVectorsAndColours) {
    struct Case {
        std::vector<float> values;  // vector then colour
        Vec3f want;
    };
    const Case cases[] = {
        {{0, 0, 1e-7f, 1, 1, 1}, {0, 0, 0}},          // too short: zero
        {{0, 0, 4, 2, 2, 2}, {0, 0, 1}},              // a colour longer than 1 keeps unit length
        {{2, 0, 0, 0.5f, 0, 0}, {0.5f, 0, 0}},        // scaled by the colour's length
    };
    for (const Case& c : cases) {
        const auto g = decode({1, 0, {{1, 12, {0, 0, 0}}, {47, 24, c.values}}, {}, {}});
        ASSERT_EQ(g.incident.size(), 1u);
        EXPECT_EQ(g.incident[0], c.want);
    }
    // Per-vertex colours: the value's bytes in stored order; past the list 0xFFFFFFFF.
    const auto d = lay({2, 0, {{1, 12, {0, 0, 0, 1, 1, 1}}}, {}, {}});
    const std::vector<std::uint32_t> colours{0x11223344};
    const auto g = h2::decode_section_geometry(d->block, 1.0f, std::nullopt, colours, std::nullopt);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->vertices[0].color, (std::array<std::uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(g->vertices[1].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

struct World {
    IrModel model;
    IrSymbols symbols;
    zemt::bake::BakeStats report;
    h2::MeshTarget target() { return {model, symbols}; }
};

TEST(Halo2Geometry, PartsBecomeFacesWithSources) {
    // Ten vertices on a line of x, normals up; parts reach them by a plain list.
    Stream positions{1, 12, {}};
    for (int i = 0; i < 10; ++i) positions.values.insert(positions.values.end(), {float(i), float(i * i), 0});
    Section s{10, 7, {positions}, {7, 3, 9, 3, 9, 2, 0, 1, 2, 4, 5, 6, 4, 6, 8, 1, 2, 3, 5, 6, 7}, {}};
    s.parts = {{0, 0, 0, 3},    // not drawn
               {1, 0, 3, 3},    // shadow only
               {5, 0, 6, 3},    // lightmap only
               {7, 0xFFFF, 0, 6},  // drawn, material -1 as 0
               {3, 1, 9, 3},    // material 1: no material
               {3, 5, 12, 3},   // past the map
               {4, 0, 21, 0}};  // no triangles
    const auto g = decode(s);
    World w;
    w.model.faces.resize(2);  // faces before these have no sources
    w.symbols.current_model = 9;
    const std::vector<h2::ShaderMaterial> materials{{4, 0, 1}, {6, 0, h2::kNoMaterial}};
    h2::add_section_meshes(w.target(), g, materials, true, 3, nullptr, zemt::symbols::SourceKind::Face, 12, w.report);
    EXPECT_EQ(w.report.skipped_faces, (std::map<std::string, std::uint64_t>{
                                          {"not drawn", 1}, {"shadow only", 1}, {"lightmap only", 1}, {"no material", 2}}));
    ASSERT_EQ(w.model.faces.size(), 3u);
    const IrFace& f = w.model.faces[2];
    // First use order 7, 3, 9, then 2.
    ASSERT_EQ(f.vertices.size(), 4u);
    EXPECT_EQ(f.vertices[0].position[0], 7);
    EXPECT_EQ(f.vertices[1].position[0], 3);
    EXPECT_EQ(f.vertices[2].position[0], 9);
    EXPECT_EQ(f.vertices[3].position[0], 2);
    EXPECT_EQ(f.indices.size(), 6u);
    EXPECT_EQ(f.lightmap_mode, zemt::bake::kLightmapPage);
    EXPECT_EQ(f.lightmap_page, 3u);
    EXPECT_EQ(f.material, 4u);
    EXPECT_EQ(f.normal_hint, (Vec3f{0, 0, 1}));
    EXPECT_EQ(w.model.face_sources, (std::vector<std::int32_t>{-1, -1, 0}));
    ASSERT_EQ(w.symbols.sources.size(), 1u);
    const auto& src = w.symbols.sources[0];
    EXPECT_EQ(src.kind, zemt::symbols::SourceKind::Face);
    EXPECT_EQ(src.model, 0u);
    EXPECT_EQ(src.index, 12u);
    EXPECT_EQ(src.sub, 0u);
    EXPECT_EQ(src.material, 4u);
    EXPECT_EQ(w.symbols.current_model, 9u);

    // A material without a lightmap, or an owner that is not lightmapped, gives full-bright faces.
    World w2;
    const std::vector<h2::ShaderMaterial> sky{{2, 1, 0}};
    h2::add_section_meshes(w2.target(), g, sky, true, 3, nullptr, zemt::symbols::SourceKind::Prop, 1, w2.report);
    ASSERT_EQ(w2.model.faces.size(), 1u);
    EXPECT_EQ(w2.model.faces[0].lightmap_mode, zemt::bake::kLightmapFullbright);
    EXPECT_EQ(w2.symbols.sources[0].kind, zemt::symbols::SourceKind::Prop);
}

TEST(Halo2Geometry, RenderModelSectionsByRegion) {
    const auto tri = [](float x) {
        return Section{3, 1, {{1, 12, {x, 0, 0, x + 1, 0, 0, x, 1, 0}}}, {0, 1, 2}, {{3, 0, 0, 3}}};
    };
    struct Case {
        std::vector<std::vector<std::int16_t>> regions;
        std::vector<float> firsts;  // x of each face's first vertex, in order
    };
    const Case cases[] = {
        {{{2, -1}, {0, 2, 7}}, {12, 10}},  // first seen order; -1 and past the count left out
        {{{-1}}, {10, 11, 12}},            // nothing named: every section
        {{}, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        halo2test::CacheBuilder b;
        const auto t = static_cast<std::int16_t>(halo2test::add_template_tag(b, "shaders\\opaque"));
        const auto shader = static_cast<std::int16_t>(halo2test::add_shader_tag(b, "objects\\s", {.template_tag = t}));
        const std::uint32_t model = add_model(b, {tri(10), tri(11), tri(12)}, c.regions, shader);
        h2::Halo2Caches caches;
        caches.map = open(b);
        h2::Halo2MaterialSet materials;
        h2::TextureContext textures(caches);
        World w;
        const h2::Transform34 t2{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
        const auto r = h2::add_render_model(caches, model, t2, w.target(), 5, w.report, materials, textures);
        ASSERT_TRUE(r) << error_of(r);
        ASSERT_EQ(w.model.faces.size(), c.firsts.size());
        for (std::size_t i = 0; i < c.firsts.size(); ++i) {
            EXPECT_EQ(w.model.faces[i].vertices[0].position[0], 2 * c.firsts[i]);
            EXPECT_EQ(w.model.faces[i].lightmap_mode, zemt::bake::kLightmapFullbright);
            EXPECT_EQ(w.symbols.sources[i].kind, zemt::symbols::SourceKind::Prop);
            EXPECT_EQ(w.symbols.sources[i].index, 5u);
        }
    }
    // A section without a position stream ends the call with its error.
    halo2test::CacheBuilder b;
    const std::uint32_t model = add_model(b, {Section{3, 1, {{23, 8, std::vector<float>(6)}}, {0, 1, 2}, {{3, 0, 0, 3}}}}, {}, -1);
    h2::Halo2Caches caches;
    caches.map = open(b);
    h2::Halo2MaterialSet materials;
    h2::TextureContext textures(caches);
    World w;
    const auto r = h2::add_render_model(caches, model, h2::Transform34{}, w.target(), 0, w.report, materials, textures);
    EXPECT_EQ(error_of(r), "a section has no position stream");
}

TEST(Halo2Geometry, ClustersInstancesAndModelsLandInTheWorld) {
    // A structure BSP of two clusters (176 bytes, block at 156) and one
    // instanced geometry definition (200 bytes, block at 312); the clusters
    // carry an incident-light stream and light page 0 of a 2 x 2 lightmap.
    halo2test::CacheBuilder b;
    const auto t = static_cast<std::int16_t>(halo2test::add_template_tag(b, "shaders\\opaque"));
    const auto shader = static_cast<std::int16_t>(halo2test::add_shader_tag(b, "levels\\wall", {.template_tag = t}));
    const std::uint32_t lightmap = halo2test::add_cache_bitmap(b, "levels\\lightmap", {2, 2, halo2test::kA8R8G8B8},
                                                               halo2test::bgra_texels(2, 2, 128, 128, 128, 255));
    const Stream uv{29, 8, {0, 0, 1, 0, 0, 1}};
    const Stream light{47, 24, {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1}};
    const auto tri = [&](float x, bool lit) {
        Section s{3, 1, {{1, 12, {x, 0, 0, x + 1, 0, 0, x, 1, 0}}}, {0, 1, 2}, {{3, 0, 0, 3}}};
        if (lit) s.streams.insert(s.streams.end(), {uv, light});
        return s;
    };
    std::vector<Record> clusters{cluster_record(b, tri(0, true)), cluster_record(b, tri(2, true))};
    Record definition(200);
    const Record c = cluster_record(b, tri(4, false));
    std::copy(c.bytes.begin(), c.bytes.begin() + 64, definition.bytes.begin());
    const std::uint32_t model = add_model(b, {tri(6, false)}, {}, shader);
    Record bsp(328);
    bsp.block(156, 2, b.place_block(clusters)).block(312, 1, b.place_block({definition}))
        .block(164, 1, b.place_block({Record(32).ref(8, "shad", shader)}));
    const std::uint32_t at = b.add_tag("sbsp", "levels\\test", bsp);
    h2::Halo2Caches caches;
    caches.map = open(b);
    const auto view = h2::resolve_tag(caches, at);
    ASSERT_TRUE(view);
    const auto structure = h2::read_structure_bsp(*view);
    ASSERT_TRUE(structure) << error_of(structure);

    h2::Halo2MaterialSet materials;
    h2::TextureContext textures(caches);
    World w;
    std::vector<h2::ShaderMaterial> map;
    for (std::uint64_t i = 0; i < structure->materials.count; ++i)
        map.push_back(h2::material_for_shader(materials, caches, textures,
                                              *h2::read_index16(structure->materials.element(i), 8), w.report));
    h2::LightmapContext pages;
    pages.bitmap = lightmap;
    h2::IncidentLightStore store;
    for (std::uint32_t i = 0; i < structure->clusters.count; ++i) {
        const auto g = h2::read_cluster_geometry(structure->clusters.element(i));
        ASSERT_TRUE(g) << error_of(g);
        const auto s = h2::decode_section_geometry(*g, 10.0f, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(s) << error_of(s);
        const auto [lit, page] = h2::lightmap_page_for_bitmap(pages, caches, 0, w.report);
        ASSERT_TRUE(lit);
        h2::LightmapTarget target{store, pages.pages};
        h2::add_section_meshes(w.target(), *s, map, lit, page, &target, zemt::symbols::SourceKind::Face, i, w.report);
    }
    const auto g = h2::read_cluster_geometry(structure->instance_definitions.element(0));
    ASSERT_TRUE(g) << error_of(g);
    const h2::Transform34 place{0, -10, 0, 100, 10, 0, 0, 0, 0, 0, 10, 0};
    const auto s = h2::decode_section_geometry(*g, 10.0f, place, std::nullopt, std::nullopt);
    ASSERT_TRUE(s) << error_of(s);
    h2::add_section_meshes(w.target(), *s, map, false, 0, nullptr, zemt::symbols::SourceKind::Prop, 0, w.report);
    ASSERT_TRUE(h2::add_render_model(caches, model, place, w.target(), 7, w.report, materials, textures));
    h2::finish_lightmap_pages(store, pages.pages, w.report);

    ASSERT_EQ(w.model.faces.size(), 4u);
    ASSERT_EQ(w.model.face_sources.size(), 4u);
    const std::pair<zemt::symbols::SourceKind, std::uint32_t> want[] = {
        {zemt::symbols::SourceKind::Face, 0}, {zemt::symbols::SourceKind::Face, 1},
        {zemt::symbols::SourceKind::Prop, 0}, {zemt::symbols::SourceKind::Prop, 7}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& src = w.symbols.sources.at(static_cast<std::size_t>(w.model.face_sources[i]));
        EXPECT_EQ(src.kind, want[i].first) << i;
        EXPECT_EQ(src.index, want[i].second) << i;
    }
    EXPECT_EQ(w.model.faces[1].vertices[0].position, (Vec3f{20, 0, 0}));
    EXPECT_EQ(w.model.faces[2].vertices[0].position, (Vec3f{100, 40, 0}));
    EXPECT_EQ(w.model.faces[3].vertices[0].position, (Vec3f{100, 60, 0}));
    EXPECT_EQ(w.model.faces[0].lightmap_mode, zemt::bake::kLightmapPage);
    EXPECT_EQ(w.model.faces[2].lightmap_mode, zemt::bake::kLightmapFullbright);
    ASSERT_EQ(pages.pages.size(), 1u);
    ASSERT_TRUE(pages.pages[0].l1);
    EXPECT_EQ(pages.pages[0].l1->size(), pages.pages[0].width * pages.pages[0].height);
}

}  // namespace
