// The diagnostic model: element references and their text form, building
// the model from a level (deep copies, texture rows, mesh statistics), and
// the lighting summary with image statistics.

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "zemt-diag/lib.hpp"

namespace zemt::diag {
namespace {

TEST(DiagElementRef, PacksKindAndIndexInto64Bits) {
    EXPECT_EQ(ElementRef(ElementKind::Collider, 12).bits(), (std::uint64_t{12} << 32) | 0u);
    EXPECT_EQ(ElementRef(ElementKind::Prop, 0xFFFFFFFFu).bits(), (std::uint64_t{0xFFFFFFFFu} << 32) | 12u);
    EXPECT_EQ(ElementRef(ElementKind::Section, 7).bits(), (std::uint64_t{7} << 16) | 11u);
    EXPECT_EQ(ElementRef::from_bits(ElementRef(ElementKind::Spawn, 99).bits()), spawn_ref(99));
    EXPECT_EQ(section_ref(65535).index(), 65535u);
}

TEST(DiagElementRef, OrdersByKindThenIndexAndHashes) {
    EXPECT_LT(collider_ref(5), surface_ref(0));
    EXPECT_LT(surface_ref(1), surface_ref(2));
    EXPECT_LT(section_ref(3), prop_ref(0));
    EXPECT_LT(light_ref(0xFFFFFFFFu), section_ref(0));
    // An index past any list is still a value that compares and hashes.
    std::unordered_set<ElementRef> set{collider_ref(1), collider_ref(1), door_ref(1), collider_ref(4000000000u)};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count(collider_ref(4000000000u)));
}

TEST(DiagElementRef, KindTable) {
    const std::string letters = "CSMTBDGPWELXR";
    const char* names[] = {"collider", "surface", "material", "texture", "breakable", "door", "trigger",
                           "teleport", "spawn",   "entity",   "light",   "section",   "prop"};
    for (std::size_t k = 0; k < kElementKindCount; ++k) {
        EXPECT_EQ(element_kind_letter(static_cast<ElementKind>(k)), letters[k]);
        EXPECT_EQ(element_kind_name(static_cast<ElementKind>(k)), names[k]);
    }
    EXPECT_EQ(element_ref_text(collider_ref(12)), "C12");
    EXPECT_EQ(element_ref_text(section_ref(3)), "X3");
}

TEST(DiagElementRef, ParsesText) {
    struct Case {
        const char* text;
        std::optional<ElementRef> want;
    };
    const Case cases[] = {
        {"C12", collider_ref(12)},
        {"c12", collider_ref(12)},
        {"C+12", collider_ref(12)},
        {"  C12\t", collider_ref(12)},
        {"\xC2\xA0" "C12" "\xE3\x80\x80", collider_ref(12)},  // no-break space and ideographic space
        {"\xE2\x80\xA8S3\xC2\x85", surface_ref(3)},
        {"R4294967295", prop_ref(4294967295u)},
        {"X65535", section_ref(65535)},
        {"w0", spawn_ref(0)},
        {"C", std::nullopt},
        {"C-1", std::nullopt},
        {"C1x", std::nullopt},
        {"Q1", std::nullopt},
        {"C+", std::nullopt},
        {"C++1", std::nullopt},
        {"C 1", std::nullopt},
        {"C4294967296", std::nullopt},
        {"C99999999999999999999", std::nullopt},
        {"X65536", std::nullopt},
        {"\xC3\x89" "1", std::nullopt},  // a first character of two bytes
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_element_ref(c.text);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got && c.want) {
            EXPECT_EQ(*got, *c.want) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------

Vertex vtx(float x, float y, float z, std::uint8_t tag = 0) {
    Vertex v{};
    v.pos = {x, y, z};
    v.color = {tag, 0, 0, 0};
    return v;
}

Batch batch(std::uint32_t first, std::uint32_t count) {
    Batch b;
    b.first_index = first;
    b.index_count = count;
    return b;
}

TEST(DiagMeshStats, DuplicatesAreByteEqualRecordsWithinOneBatch) {
    std::vector<Vertex> v = {vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 0, 1), vtx(0, 0, 0), vtx(0, 0, 0, 7)};
    v[1].normal = {0, 1, 0};
    // Batch 0 uses 0, 1, 2, 3 (3 repeats 0), 4 differs in colour, 0 twice.
    // Batch 1 uses 0 and 3 again: only 3 repeats within that batch.
    std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 0, 0, 3, 3};
    const MeshStats s = mesh_stats(v, idx, std::vector<Batch>{batch(0, 6), batch(6, 3)});
    EXPECT_EQ(s.per_batch_duplicates, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(s.referenced, 5u + 2u);
    EXPECT_EQ(s.duplicates, 2u);
    // Triangle (3, 4, 0) of batch 0 has two equal positions; triangle (0, 3, 3) of batch 1 too.
    EXPECT_EQ(s.degenerate, 2u);
}

TEST(DiagMeshStats, SameRecordInTwoBatchesIsNoDuplicate) {
    std::vector<Vertex> v = {vtx(0, 0, 0), vtx(0, 0, 0), vtx(5, 0, 0)};
    std::vector<std::uint32_t> idx = {0, 2, 1};
    const MeshStats s = mesh_stats(v, idx, std::vector<Batch>{batch(0, 2), batch(2, 1)});
    EXPECT_EQ(s.duplicates, 0u);
    EXPECT_EQ(s.referenced, 3u);
}

TEST(DiagMeshStats, RangesAreCutAtTheIndexList) {
    std::vector<Vertex> v = {vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 0, 1)};
    std::vector<std::uint32_t> idx = {0, 1, 2, 2};
    const MeshStats s =
        mesh_stats(v, idx, std::vector<Batch>{batch(10, 3), batch(3, 100), batch(0xFFFFFFF0u, 0xFFFFFFF0u)});
    EXPECT_EQ(s.per_batch_duplicates, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(s.referenced, 1u);
    EXPECT_EQ(s.degenerate, 0u);
}

TEST(DiagMeshStats, IndexPastTheVertexListCountsAsReferencedOnly) {
    std::vector<Vertex> v = {vtx(0, 0, 0), vtx(0, 0, 0)};
    std::vector<std::uint32_t> idx = {0, 1, 9, 9, 1000};
    const MeshStats s = mesh_stats(v, idx, std::vector<Batch>{batch(0, 5)});
    EXPECT_EQ(s.referenced, 4u);  // 0, 1, 9, 1000
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(s.degenerate, 0u);  // the one whole triangle names vertex 9
}

TEST(DiagMeshStats, DegenerateThreshold) {
    struct Case {
        float leg;
        bool degenerate;
    };
    for (const Case c : {Case{0.001f, true}, Case{0.1f, false}, Case{0.0f, true}}) {
        std::vector<Vertex> v = {vtx(0, 0, 0), vtx(c.leg, 0, 0), vtx(0, 0, c.leg)};
        std::vector<std::uint32_t> idx = {0, 1, 2};
        EXPECT_EQ(mesh_stats(v, idx, std::vector<Batch>{batch(0, 3)}).degenerate, c.degenerate ? 1u : 0u) << c.leg;
    }
    // Three collinear positions.
    std::vector<Vertex> v = {vtx(0, 0, 0), vtx(1, 1, 1), vtx(2, 2, 2)};
    std::vector<std::uint32_t> idx = {0, 1, 2};
    EXPECT_EQ(mesh_stats(v, idx, std::vector<Batch>{batch(0, 3)}).degenerate, 1u);
}

// ---------------------------------------------------------------------------

Image rgba(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px, ColorSpace cs, std::uint8_t mips = 1) {
    Image i;
    i.width = w;
    i.height = h;
    i.encoding = ImageEncoding::Rgba8;
    i.color = cs;
    i.mips = mips;
    i.layers = 1;
    for (auto b : px) i.bytes.push_back(static_cast<std::byte>(b));
    return i;
}

TEST(DiagImageStats, Rgba8LinearAndSrgb) {
    const Image lin = rgba(2, 1, {0, 255, 51, 9, 255, 0, 102, 9}, ColorSpace::Linear);
    const auto s = image_stats(lin);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->min[0], 0.0f);
    EXPECT_FLOAT_EQ(s->max[0], 1.0f);
    EXPECT_FLOAT_EQ(s->mean[0], 0.5f);
    EXPECT_FLOAT_EQ(s->mean[2], 0.3f);
    EXPECT_FLOAT_EQ(s->min[1], 0.0f);
    const Image srgb = rgba(1, 1, {10, 128, 255, 0}, ColorSpace::Srgb);
    const auto t = image_stats(srgb);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->mean[0], (10.0f / 255.0f) / 12.92f);
    EXPECT_NEAR(t->mean[1], 0.2158605f, 1e-6);
    EXPECT_FLOAT_EQ(t->mean[2], 1.0f);
}

TEST(DiagImageStats, Rgba8StopsAtTheFirstLevel) {
    // A 1x1 image with a second mip: only the first 4 bytes count.
    const Image two = rgba(1, 1, {255, 255, 255, 255, 0, 0, 0, 0}, ColorSpace::Linear, 2);
    const auto s = image_stats(two);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->mean[0], 1.0f);
    EXPECT_FLOAT_EQ(s->min[0], 1.0f);
    // A 2x1 image cut short after one pixel and a remainder.
    const Image cut = rgba(2, 1, {255, 0, 0, 0, 7, 7}, ColorSpace::Linear);
    const auto c = image_stats(cut);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->mean[0], 1.0f);
}

TEST(DiagImageStats, NoStatisticsForPngEmptyOrUndecodable) {
    Image png = rgba(1, 1, {1, 2, 3, 4}, ColorSpace::Linear);
    png.encoding = ImageEncoding::Png;
    EXPECT_FALSE(image_stats(png));
    EXPECT_FALSE(image_stats(rgba(1, 1, {}, ColorSpace::Linear)));
    Image bc = rgba(8, 8, {1, 2, 3}, ColorSpace::Linear);
    bc.encoding = ImageEncoding::Bc1;  // 3 bytes for 4 blocks of 8
    EXPECT_FALSE(image_stats(bc));
}

TEST(DiagImageStats, Bc1DecodesTheFirstLevel) {
    // One BC1 block: colour 0 = 0xFFFF (white), colour 1 = 0x0000, every
    // texel index 0: a white 4x4 block; a second mip of black follows.
    Image bc;
    bc.width = 4;
    bc.height = 4;
    bc.encoding = ImageEncoding::Bc1;
    bc.color = ColorSpace::Linear;
    bc.mips = 2;
    bc.layers = 1;
    const std::uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (auto b : block) bc.bytes.push_back(static_cast<std::byte>(b));
    const auto s = image_stats(bc);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->min[0], 1.0f);
    EXPECT_FLOAT_EQ(s->mean[1], 1.0f);
}

Level lit_level() {
    Level l;
    Lightmap lm;
    lm.color = rgba(1, 1, {255, 255, 255, 255}, ColorSpace::Linear);
    lm.gain = 2.0f;
    lm.encoding = LightmapEncoding::Gamma8;
    lm.styles.push_back(LightmapStyle{rgba(1, 1, {0, 0, 0, 0}, ColorSpace::Linear), 3});
    lm.l1 = std::array<Image, 3>{rgba(1, 1, {128, 255, 1, 0}, ColorSpace::Linear),
                                 rgba(1, 1, {128, 128, 128, 0}, ColorSpace::Linear),
                                 rgba(1, 1, {0, 0, 0, 0}, ColorSpace::Linear)};
    lm.sun_visibility = rgba(1, 1, {51, 51, 51, 0}, ColorSpace::Linear);
    l.lightmaps.push_back(lm);
    Lightmap bare;
    bare.color = rgba(4, 2, {}, ColorSpace::Srgb);
    bare.color.encoding = ImageEncoding::Bc7;
    bare.bump = std::array<Image, 3>{};
    bare.l1 = std::array<Image, 3>{rgba(1, 1, {1, 1, 1, 1}, ColorSpace::Linear), Image{},
                                   rgba(1, 1, {1, 1, 1, 1}, ColorSpace::Linear)};
    l.lightmaps.push_back(bare);
    return l;
}

TEST(DiagLighting, WithoutDecodingOnlyStatisticsAreAbsent) {
    const LightingSummary s = summarize_lighting(lit_level(), false);
    ASSERT_EQ(s.lightmaps.size(), 2u);
    const LightmapSummary& a = s.lightmaps[0];
    EXPECT_EQ(a.width, 1u);
    EXPECT_EQ(a.image_encoding, ImageEncoding::Rgba8);
    EXPECT_EQ(a.encoding, LightmapEncoding::Gamma8);
    EXPECT_FLOAT_EQ(a.gain, 2.0f);
    EXPECT_TRUE(a.has_l1);
    EXPECT_TRUE(a.has_sun_visibility);
    EXPECT_FALSE(a.has_bump);
    EXPECT_EQ(a.styles, 1u);
    EXPECT_FALSE(a.l0 || a.l1 || a.sun);
    EXPECT_TRUE(s.lightmaps[1].has_bump);
    EXPECT_EQ(s.lightmaps[1].image_encoding, ImageEncoding::Bc7);
    EXPECT_FALSE(s.grid);
}

TEST(DiagLighting, DecodedStatisticsAndL1Unpacking) {
    const LightingSummary s = summarize_lighting(lit_level(), true);
    const LightmapSummary& a = s.lightmaps[0];
    ASSERT_TRUE(a.l0 && a.l1 && a.sun);
    EXPECT_FLOAT_EQ(a.l0->mean[0], 1.0f);
    EXPECT_FLOAT_EQ(a.sun->mean[0], 0.2f);
    // Byte 128 maps to 0, 255 to 1, 1 to -1.
    EXPECT_NEAR((*a.l1)[0].mean[0], 0.0f, 1e-6);
    EXPECT_NEAR((*a.l1)[0].mean[1], 1.0f, 1e-6);
    EXPECT_NEAR((*a.l1)[0].mean[2], -1.0f, 1e-6);
    EXPECT_NEAR((*a.l1)[2].max[0], -128.0f / 127.0f, 1e-6);
    // One of three l1 images without pixels: no l1 statistics at all.
    const LightmapSummary& b = s.lightmaps[1];
    EXPECT_FALSE(b.l1);
    EXPECT_FALSE(b.l0);  // a Bc7 image without bytes
}

TEST(DiagLighting, GridSummary) {
    Level l;
    LightGrid g;
    g.origin = {1, 2, 3};
    g.step = {64, 64, 128};
    g.dims = {2, 3, 4};
    g.gain = 1.5f;
    g.kind = LightGridKind::Sh2;
    g.encoding = LightmapEncoding::Gamma8;
    g.ambient = rgba(1, 1, {255, 0, 0, 0}, ColorSpace::Linear);
    g.directional = rgba(1, 1, {0, 255, 0, 0}, ColorSpace::Linear);
    g.faces = std::array<Image, 6>{};
    l.lighting.light_grid = g;
    const LightingSummary off = summarize_lighting(l, false);
    ASSERT_TRUE(off.grid);
    EXPECT_EQ(off.grid->dims, (GridDims{2, 3, 4}));
    EXPECT_EQ(off.grid->kind, LightGridKind::Sh2);
    EXPECT_TRUE(off.grid->has_faces);
    EXPECT_FALSE(off.grid->has_sun_visibility);
    EXPECT_FALSE(off.grid->ambient);
    const LightingSummary on = summarize_lighting(l, true);
    ASSERT_TRUE(on.grid->ambient && on.grid->directional);
    EXPECT_FLOAT_EQ(on.grid->ambient->mean[0], 1.0f);
    EXPECT_FLOAT_EQ(on.grid->directional->mean[1], 1.0f);
}

// ---------------------------------------------------------------------------

TEST(DiagBuild, EmptyLevelGivesEmptyListsAndZeroCounts) {
    const DiagLevel d = build_diag_level(Level{});
    EXPECT_TRUE(d.colliders.empty());
    EXPECT_TRUE(d.props.props.empty());
    EXPECT_TRUE(d.sections.empty());
    EXPECT_FALSE(d.lighting.grid);
    EXPECT_TRUE(d.lighting.lightmaps.empty());
    EXPECT_EQ(d.sky_count + d.lightmap_count + d.probe_count, 0u);
    EXPECT_EQ(d.stats.referenced, 0u);
}

TEST(DiagBuild, DeepCopyOutlivesTheLevel) {
    auto level = std::make_unique<Level>();
    level->sim.name = "arena";
    level->sim.meta.author = "someone";
    level->sim.kill_y = -512;
    level->sim.bounds = {{-1, -2, -3}, {4, 5, 6}};
    Collider c;
    Hull h;
    h.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    h.loops = {0, 1, 2};
    h.sizes = {3};
    c.shape = h;
    level->sim.colliders.push_back(c);
    level->sim.collider_sources = {"brush 1"};
    Breakable br;
    br.stages.push_back(BreakableStage{5, {0, 1}, {0}});
    level->sim.breakables.push_back(br);
    level->entities.push_back(Entity{"light", {{"origin", "1 2 3"}}});
    level->geometry.vertices = {vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 0, 1)};
    level->geometry.vertices[2].lm_uv = {0.25f, 0.75f};
    level->geometry.indices = {0, 1, 2};
    level->geometry.batches.push_back(batch(0, 3));
    level->geometry.materials.resize(2);
    level->textures = {rgba(16, 8, {1, 2, 3, 4}, ColorSpace::Linear), rgba(2, 2, {}, ColorSpace::Srgb)};
    level->textures[1].encoding = ImageEncoding::Bc3;
    level->skies.resize(3);
    level->lightmaps.resize(2);
    level->lighting.probes.resize(4);
    level->lighting.punctual_lights.resize(1);
    level->props.vertices = {vtx(0, 0, 0)};
    level->props.models.resize(1);

    const DiagLevel d = build_diag_level(*level);
    level.reset();
    EXPECT_EQ(d.name, "arena");
    EXPECT_EQ(d.meta.author, "someone");
    EXPECT_EQ(d.kill_y, -512.0f);
    EXPECT_EQ(d.bounds.hi.z, 6.0f);
    ASSERT_EQ(d.colliders.size(), 1u);
    EXPECT_EQ(std::get<Hull>(d.colliders[0].shape).points.size(), 3u);
    EXPECT_EQ(d.collider_sources[0], "brush 1");
    EXPECT_EQ(d.breakables[0].stages[0].batches, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(d.entities[0].keys[0].value, "1 2 3");
    ASSERT_EQ(d.textures.size(), 2u);
    EXPECT_EQ(d.textures[0], (TextureInfo{16, 8, ImageEncoding::Rgba8}));
    EXPECT_EQ(d.textures[1], (TextureInfo{2, 2, ImageEncoding::Bc3}));
    EXPECT_EQ(d.positions.size(), 3u);
    EXPECT_EQ(d.positions[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(d.lightmap_uv[2], (std::array<float, 2>{0.25f, 0.75f}));
    EXPECT_EQ(d.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(d.stats.referenced, 3u);
    EXPECT_EQ(d.sky_count, 3u);
    EXPECT_EQ(d.lightmap_count, 2u);
    EXPECT_EQ(d.probe_count, 4u);
    EXPECT_EQ(d.lights.size(), 1u);
    EXPECT_EQ(d.props.vertices.size(), 1u);
    EXPECT_EQ(d.lighting.lightmaps.size(), 2u);

    const DiagView v = view(d);
    EXPECT_EQ(v.name, "arena");
    EXPECT_EQ(v.colliders.size(), 1u);
    EXPECT_EQ(v.meta->author, "someone");
    const DiagMesh m = mesh(d);
    EXPECT_EQ(m.stats, &d.stats);
    EXPECT_EQ(m.positions.size(), 3u);
}

TEST(DiagBuild, RebuildWithStatisticsChangesOnlyTheLighting) {
    const Level l = lit_level();
    DiagLevel d = build_diag_level(l);
    EXPECT_FALSE(d.lighting.lightmaps[0].l0);
    d.name = "kept";
    const DiagLevel r = rebuild_lighting_with_stats(std::move(d), l);
    EXPECT_EQ(r.name, "kept");
    ASSERT_TRUE(r.lighting.lightmaps[0].l0);
    EXPECT_FLOAT_EQ(r.lighting.lightmaps[0].l0->max[2], 1.0f);
}

}  // namespace
}  // namespace zemt::diag
