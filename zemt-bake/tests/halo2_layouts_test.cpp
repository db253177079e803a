// The Halo 2 tag record layouts: each reader over a record whose fields sit
// at the offsets of its table, the readers that drop their errors, vertex
// colours through the lightmap's buckets, collision surface kinds and the
// dominant direction of weighted samples.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/tests/halo2_cache_writer.hpp"

namespace {

namespace h2 = zemt::bake::halo2;
using halo2test::Bytes;
using halo2test::error_of;
using halo2test::Record;

struct Built {
    h2::Halo2Cache cache;
    h2::TagView view(std::uint32_t address) const { return {&cache, *h2::translate_address(cache, address)}; }
};

Built build(const halo2test::CacheBuilder& b) {
    auto c = h2::read_tag_index("layouts.map", halo2test::whole_cache(b.body()).file);
    if (!c) throw std::runtime_error(c.error().to_string());
    return {std::move(*c)};
}

TEST(Halo2Layouts, StructureBsp) {
    halo2test::CacheBuilder b;
    const std::uint32_t clusters = b.place_block({Record(176), Record(176)});
    const std::uint32_t collision = b.place_block({Record(64).u32(0, 77)});
    Record bsp(328);
    bsp.f32(52, -1).f32(56, 1).f32(60, -2).f32(64, 2).f32(68, -3).f32(72, 3);
    bsp.block(20, 1, collision).block(156, 2, clusters).block(164, 0, 0xFFFFFFFF);
    const std::uint32_t at = b.place(bsp.bytes);
    Record no_collision = bsp;
    no_collision.block(20, 0, 0);
    const std::uint32_t at2 = b.place(no_collision.bytes);
    Record broken = bsp;
    broken.block(20, 1, 0x0FFFFFF0);
    const std::uint32_t at3 = b.place(broken.bytes);
    const Built c = build(b);

    auto r = h2::read_structure_bsp(c.view(at));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->bounds_min, (h2::Vec3{-1, -2, -3}));
    EXPECT_EQ(r->bounds_max, (h2::Vec3{1, 2, 3}));
    EXPECT_EQ(r->clusters.count, 2u);
    EXPECT_EQ(r->clusters.element_size, 176u);
    EXPECT_TRUE(r->materials.empty());
    EXPECT_EQ(r->materials.element_size, 32u);
    EXPECT_EQ(r->instance_definitions.element_size, 200u);
    EXPECT_EQ(r->instances.element_size, 88u);
    EXPECT_EQ(r->collision_materials.element_size, 20u);
    ASSERT_TRUE(r->collision_bsp);
    EXPECT_EQ(h2::read_u32_field(*r->collision_bsp, 0), 77u);
    auto none = h2::read_structure_bsp(c.view(at2));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->collision_bsp, std::nullopt);
    EXPECT_EQ(error_of(h2::read_structure_bsp(c.view(at3))), "pointer 0xffffff0 lands outside the cache");
}

TEST(Halo2Layouts, ClusterAndSectionGeometry) {
    halo2test::CacheBuilder b;
    const auto g = b.place_geometry({{0, 0, 10, Bytes(20, 0)}});
    Record cluster(176);
    cluster.u16(0, 300).u16(2, 100).geometry(40, 56, g);
    Record section(92);
    section.u16(4, 12).u16(6, 4).u16(26, 3).geometry(56, 72, g);
    const std::uint32_t ca = b.place(cluster.bytes), sa = b.place(section.bytes);
    const Built c = build(b);
    auto cg = h2::read_cluster_geometry(c.view(ca));
    ASSERT_TRUE(cg) << cg.error().to_string();
    EXPECT_EQ(cg->vertex_count, 300u);
    EXPECT_EQ(cg->triangle_count, 100u);
    EXPECT_EQ(cg->resources.size(), 1u);
    auto sg = h2::read_section_geometry(c.view(sa));
    ASSERT_TRUE(sg) << sg.error().to_string();
    EXPECT_EQ(sg->vertex_count, 12u);
    EXPECT_EQ(sg->triangle_count, 4u);
    EXPECT_EQ(sg->data.size(), g.size - g.header_size);
    EXPECT_EQ(h2::read_compression_flags(c.view(sa)), 3u);
    // Past the cache's end, the flags read 0 and the geometry fails.
    const h2::TagView end{&c.cache, c.cache.bytes.size() - 2};
    EXPECT_EQ(h2::read_compression_flags(end), 0u);
    EXPECT_EQ(error_of(h2::read_cluster_geometry(end)),
              fmt::format("truncated: 2 bytes wanted at {} of {}", c.cache.bytes.size(), c.cache.bytes.size()));
}

TEST(Halo2Layouts, CompressionInfoIsElementZeroOrNone) {
    halo2test::CacheBuilder b;
    Record info(56);
    for (int i = 0; i < 10; ++i) info.f32(4 * i, static_cast<float>(i + 1));
    const std::uint32_t block = b.place_block({info});
    const std::uint32_t model = b.place(Record(28).block(20, 1, block).bytes);
    const std::uint32_t empty = b.place(Record(28).bytes);
    const std::uint32_t broken = b.place(Record(28).block(20, 1, 0x0FFFFFF0).bytes);
    const Built c = build(b);
    EXPECT_EQ(h2::read_compression_info(c.view(model)), (h2::CompressionInfo{{7, 9}, {8, 10}, {1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(h2::read_compression_info(c.view(empty)), std::nullopt);
    EXPECT_EQ(h2::read_compression_info(c.view(broken)), std::nullopt);
}

TEST(Halo2Layouts, ScalarRecordsAtTheirOffsets) {
    halo2test::CacheBuilder b;
    b.string_ids = {"", "red_base", "kill_zone"};
    Record instance(88);
    instance.f32(0, 1.25f).vec3(4, 1, 0, 0).vec3(16, 0, 1, 0).vec3(28, 0, 0, 1).vec3(40, 10, 20, 30);
    instance.i16(52, 5).i16(54, -1).i16(86, 9);
    Record bitmap(168);
    bitmap.u16(4, 256).u16(6, 128).u8(8, 1).u16(10, 2).u16(12, 14).u16(14, 0x40).u16(20, 9).u32(56, 0x1234).u32(80, 0x5678);
    Record start(52);
    start.vec3(0, 1, 2, 3).f32(12, 1.5f).i16(16, 1).u16(18, 0).u16(20, 11).u16(22, 12).u16(24, 13).u16(26, 14);
    Record flag(32);
    flag.vec3(0, 4, 5, 6).f32(12, -0.5f).u16(16, 3).i16(18, -1);
    Record equipment(144);
    equipment.u16(4, 1).u16(6, 2).u16(8, 3).u16(10, 4).i16(12, 0).i16(14, 30).u8(20, 2).vec3(64, 7, 8, 9).f32(76, 2.0f);
    equipment.ref(80, "itmc", 17);
    Record trigger(68);
    trigger.u32(0, 0xABCD0002).i16(4, 5).i16(6, 6).vec3(12, 1, 0, 0).vec3(24, 0, 0, 1).vec3(36, -1, -2, -3);
    trigger.vec3(48, 4, 5, 6).f32(60, 0.75f).i16(64, 2);
    Record unnamed = trigger;
    unnamed.u32(0, 0x0000FFFF).i16(64, -1);
    Record placement(92);
    placement.i16(0, 3).i16(2, -1).u32(4, 0xFFFFFFFF).vec3(8, 1, 2, 3).vec3(20, 0.5f, 0.25f, 0.125f).f32(32, 2);
    Record render_info(4);
    render_info.i16(0, -1).u8(2, 200);
    const std::uint32_t a_instance = b.place(instance.bytes), a_bitmap = b.place(bitmap.bytes),
                        a_start = b.place(start.bytes), a_flag = b.place(flag.bytes),
                        a_equipment = b.place(equipment.bytes), a_trigger = b.place(trigger.bytes),
                        a_unnamed = b.place(unnamed.bytes), a_placement = b.place(placement.bytes),
                        a_info = b.place(render_info.bytes);
    const Built c = build(b);

    EXPECT_EQ(h2::read_instance(c.view(a_instance)),
              (h2::InstanceRecord{1.25f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}, 5, -1, 9}));
    EXPECT_EQ(h2::read_bitmap_data(c.view(a_bitmap)), (h2::BitmapData{256, 128, 1, 2, 14, 0x40, 9, 0x1234, 0x5678}));
    EXPECT_EQ(h2::read_player_starting_location(c.view(a_start)),
              (h2::PlayerStartingLocation{{1, 2, 3}, 1.5f, 1, 0, {11, 12, 13, 14}}));
    EXPECT_EQ(h2::read_netgame_flag(c.view(a_flag)), (h2::NetgameFlag{{4, 5, 6}, -0.5f, 3, -1}));
    EXPECT_EQ(h2::read_netgame_equipment(c.view(a_equipment)),
              (h2::NetgameEquipment{{1, 2, 3, 4}, 0, 30, 2, {7, 8, 9}, 2.0f, 17}));
    EXPECT_EQ(h2::read_trigger_volume(c.view(a_trigger)),
              (h2::TriggerVolume{"kill_zone", 5, 6, {1, 0, 0}, {0, 0, 1}, {-1, -2, -3}, {4, 5, 6}, 0.75f, 2}));
    // A string id whose low 16 bits are 0xFFFF names nothing; the rest is read.
    EXPECT_EQ(h2::read_trigger_volume(c.view(a_unnamed)),
              (h2::TriggerVolume{"", 5, 6, {1, 0, 0}, {0, 0, 1}, {-1, -2, -3}, {4, 5, 6}, 0.75f, -1}));
    EXPECT_EQ(h2::read_object_placement(c.view(a_placement)),
              (h2::ObjectPlacement{3, -1, {1, 2, 3}, {0.5f, 0.25f, 0.125f}, 2}));
    EXPECT_EQ(h2::read_render_info(c.view(a_info)), (h2::RenderInfo{-1, 200}));

    // Records cut off by the cache's end fail with the first failing read;
    // a trigger volume's unreadable name alone is dropped.
    const std::uint64_t length = c.cache.bytes.size();
    const h2::TagView tail{&c.cache, length - 2};
    const auto cut = [&](std::uint64_t wanted, std::uint64_t at) {
        return fmt::format("truncated: {} bytes wanted at {} of {}", wanted, length - 2 + at, length);
    };
    EXPECT_EQ(error_of(h2::read_instance(tail)), cut(4, 0));
    EXPECT_EQ(error_of(h2::read_bitmap_data(tail)), cut(2, 4));
    EXPECT_EQ(error_of(h2::read_player_starting_location(tail)), cut(12, 0));
    EXPECT_EQ(error_of(h2::read_netgame_equipment(tail)), cut(2, 4));
    EXPECT_EQ(error_of(h2::read_trigger_volume(tail)), cut(2, 4));
    EXPECT_EQ(error_of(h2::read_render_info(tail)), cut(1, 2));
    EXPECT_EQ(error_of(h2::read_object_placement(h2::TagView{&c.cache, length - 3})),
              fmt::format("truncated: 2 bytes wanted at {} of {}", length - 1, length));
}

TEST(Halo2Layouts, LightmapGroupZero) {
    halo2test::CacheBuilder b;
    const std::uint32_t buckets = b.place_block({Record(48), Record(48)});
    Record group(104);
    group.ref(24, "bitm", 4).block(64, 2, buckets);
    Record no_bitmap(104);
    no_bitmap.u32(24, halo2test::group("bitm")).u32(28, 0xFFFFFFFF);
    Record bad56(104);
    bad56.ref(24, "bitm", 4).block(56, 1, 0x0FFFFFF0);
    const std::uint32_t g1 = b.place_block({group, Record(104)}), g2 = b.place_block({no_bitmap}),
                        g3 = b.place_block({bad56});
    const std::uint32_t full = b.place(Record(136).block(128, 2, g1).bytes);
    const std::uint32_t plain = b.place(Record(136).block(128, 1, g2).bytes);
    const std::uint32_t broken = b.place(Record(136).block(128, 1, g3).bytes);
    const std::uint32_t empty = b.place(Record(136).bytes);
    const Built c = build(b);
    auto r = h2::read_lightmap_group(c.view(full));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->bitmap, 4);
    EXPECT_EQ(r->vertex_buckets.count, 2u);
    EXPECT_EQ(r->vertex_buckets.element_size, 48u);
    EXPECT_EQ(r->instance_bucket_refs.element_size, 12u);
    EXPECT_EQ(r->block56.element_size, 220u);
    EXPECT_EQ(r->cluster_render_info.element_size, 4u);
    auto p = h2::read_lightmap_group(c.view(plain));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bitmap, std::nullopt);
    EXPECT_EQ(error_of(h2::read_lightmap_group(c.view(broken))), "pointer 0xffffff0 lands outside the cache");
    EXPECT_EQ(error_of(h2::read_lightmap_group(c.view(empty))), "the lightmap tag holds no groups");
}

// Vertex buckets: bucket 0 with a colour stream (kind 48, stride 4) of four
// vertices, bucket 1 with a stream of stride 12 only, bucket 2 without
// resources.
struct Buckets {
    Built built;
    h2::TagBlock buckets;
    h2::TagBlock refs;
};

Buckets bucket_fixture() {
    halo2test::CacheBuilder b;
    Bytes headers(32, 0);
    headers[0] = 48, headers[1] = 4;
    Bytes colours;
    for (std::uint32_t v : {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u})
        for (int k = 0; k < 4; ++k) colours.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    const auto g0 = b.place_geometry({{0, 0, 32, headers}, {2, 0, 0, colours}});
    Bytes positions(32, 0);
    positions[0] = 1, positions[1] = 12;
    const auto g1 = b.place_geometry({{0, 0, 32, positions}, {2, 0, 0, Bytes(48, 0)}});
    const std::uint32_t buckets = b.place_block({Record(48).geometry(12, 28, g0), Record(48).geometry(12, 28, g1),
                                                 Record(48).u32(12, 0).u32(16, 16).u32(20, 16)});
    const std::uint32_t first2 = b.place_block({Record(2).u16(0, 2)});
    const std::uint32_t refs = b.place_block({
        Record(12).i16(2, 0).block(4, 1, first2),  // instance 0: bucket 0 from vertex 2
        Record(12).i16(2, 0),                      // instance 1: bucket 0, empty vertex block: from 0
        Record(12).i16(2, 1),                      // instance 2: bucket 1, no colour stream
        Record(12).i16(2, 2),                      // instance 3: bucket 2, no resources
        Record(12).i16(2, -1),                     // instance 4: no bucket
        Record(12).i16(2, 7),                      // instance 5: past the buckets
    });
    const std::uint32_t owner = b.place(Record(16).block(0, 3, buckets).block(8, 6, refs).bytes);
    Buckets out{build(b), {}, {}};
    const h2::TagView v = out.built.view(owner);
    out.buckets = *h2::read_block(v, 0, 48);
    out.refs = *h2::read_block(v, 8, 12);
    return out;
}

TEST(Halo2Layouts, InstanceVertexColours) {
    const Buckets f = bucket_fixture();
    const h2::VertexBuckets vb = h2::read_vertex_buckets(f.buckets, f.refs);
    ASSERT_EQ(vb.buckets.size(), 3u);
    EXPECT_TRUE(vb.buckets[0].has_value());
    EXPECT_TRUE(vb.buckets[1].has_value());
    EXPECT_FALSE(vb.buckets[2].has_value());
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(h2::read_instance_vertex_colours(vb, 0, 2), (V{0x33333333, 0x44444444}));
    EXPECT_EQ(h2::read_instance_vertex_colours(vb, 0, 3), std::nullopt);  // vertices 2 to 4 of 4
    EXPECT_EQ(h2::read_instance_vertex_colours(vb, 1, 4), (V{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
    EXPECT_EQ(h2::read_instance_vertex_colours(vb, 1, 0), V{});
    for (std::uint64_t instance : {2, 3, 4, 5, 6}) EXPECT_EQ(h2::read_instance_vertex_colours(vb, instance, 1), std::nullopt);
}

TEST(Halo2Layouts, ObjectRenderModelAndShortLists) {
    halo2test::CacheBuilder b;
    const std::uint32_t render = b.add_tag("mode", "objects\\crate\\crate", Record(16));
    const std::uint32_t model = b.add_tag("hlmt", "objects\\crate\\crate", Record(8).ref(0, "mode", static_cast<std::int16_t>(render)));
    const std::uint32_t scenery = b.add_tag("scen", "objects\\crate\\crate", Record(60).ref(52, "hlmt", static_cast<std::int16_t>(model)));
    const std::uint32_t bare = b.add_tag("scen", "objects\\bare", Record(60).u32(4, 0xFFFFFFFF).u32(56, 0xFFFFFFFF));
    const std::uint32_t to_bare = b.add_tag("scen", "objects\\to_bare", Record(60).ref(52, "hlmt", static_cast<std::int16_t>(bare)));
    const std::uint32_t list = b.place_block({Record(2).i16(0, 5), Record(2).i16(0, -7), Record(2).i16(0, 300)});
    const std::uint32_t owner = b.place(Record(8).block(0, 3, list).bytes);
    h2::Halo2Caches caches{build(b).cache, {}, std::nullopt};
    EXPECT_EQ(h2::object_render_model(caches, scenery), render);
    EXPECT_EQ(h2::object_render_model(caches, bare), std::nullopt);     // no model reference
    EXPECT_EQ(h2::object_render_model(caches, to_bare), std::nullopt);  // the "model" has none
    EXPECT_EQ(h2::object_render_model(caches, 999), std::nullopt);
    const h2::TagView v{&caches.map, *h2::translate_address(caches.map, owner)};
    auto block = h2::read_block(v, 0, 2);
    ASSERT_TRUE(block);
    EXPECT_EQ(h2::read_i16_list(*block), (std::vector<std::int16_t>{5, -7, 300}));
    // An element whose bytes lie past the cache is skipped.
    h2::TagBlock tail = *block;
    tail.offset = caches.map.bytes.size() - 3;
    EXPECT_EQ(h2::read_i16_list(tail).size(), 1u);
}

TEST(Halo2Layouts, CollisionSurfaceKinds) {
    halo2test::CacheBuilder b;
    const std::uint32_t wood = b.add_tag("shad", "levels\\shared\\shaders\\WoodPlanks", Record(8));
    const std::uint32_t metal = b.add_tag("shad", "levels\\shared\\shaders\\metal_grate", Record(8));
    const std::uint32_t empty = b.add_empty_slot();
    const std::uint32_t materials = b.place_block({Record(20).ref(0, "shad", static_cast<std::int16_t>(wood)),
                                                   Record(20).ref(0, "shad", static_cast<std::int16_t>(metal)),
                                                   Record(20).u32(4, 0xFFFFFFFF),
                                                   Record(20).ref(0, "shad", static_cast<std::int16_t>(empty)),
                                                   Record(20).ref(0, "shad", 4000)});
    const std::uint32_t owner = b.place(Record(8).block(0, 5, materials).bytes);
    const Built c = build(b);
    const h2::TagBlock block = *h2::read_block(c.view(owner), 0, 20);
    const std::pair<std::int16_t, std::uint8_t> cases[] = {{0, 4}, {-1, 4}, {1, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    for (const auto& [m, want] : cases) EXPECT_EQ(h2::collision_surface_kind(block, c.cache, m), want) << m;
}

TEST(Halo2Layouts, DominantDirectionSumsTheHeaviestInStableOrder) {
    // 5,000 samples of a few weights (many equal, NaNs of both signs) and
    // directions of very different sizes: the heaviest 500, of equal weights
    // the first, summed in a stable sort's order, as a plain stable sort
    // gives them.
    using S = std::array<float, 4>;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float weights[] = {0.5f, 1.0f, 2.0f, 2.0f, nan, -nan, 1.0f};
    std::uint32_t x = 4242;
    std::vector<S> samples;
    for (int i = 0; i < 5000; ++i) {
        const auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        const float big = i % 5 == 0 ? 1e16f : 1.0f;
        samples.push_back(S{next() * big, next() - 0.3f, next() * 1e-5f + 0.2f, weights[x % 7]});
    }
    std::vector<S> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(), [](const S& a, const S& b) {
        const auto key = [](float v) {
            const auto bits = std::bit_cast<std::int32_t>(v);
            return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
        };
        return key(a[3]) > key(b[3]);
    });
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 500; ++i)
        for (int a = 0; a < 3; ++a) sum[a] += sorted[i][a];
    const double length = std::sqrt(sum[0] / 500 * (sum[0] / 500) + sum[1] / 500 * (sum[1] / 500) + sum[2] / 500 * (sum[2] / 500));
    const h2::Vec3 want{static_cast<float>(sum[0] / 500 / length), static_cast<float>(sum[1] / 500 / length),
                        static_cast<float>(sum[2] / 500 / length)};
    EXPECT_EQ(h2::dominant_direction(samples), want);
}

TEST(Halo2Layouts, DominantDirection) {
    using S = std::array<float, 4>;
    EXPECT_EQ(h2::dominant_direction(std::vector<S>(99, S{0, 0, 1, 1})), std::nullopt);
    // 1000 samples: the 100 heaviest point along +x (in the middle of the
    // list), the rest along -y; k = 100.
    std::vector<S> samples(1000, S{0, -1, 0, 1});
    for (int i = 0; i < 100; ++i) samples[450 + i] = S{2, 0, 0, 5};
    EXPECT_EQ(h2::dominant_direction(samples), (h2::Vec3{1, 0, 0}));
    // A NaN weight with the sign bit clear sorts before every number, one
    // with it set after them: the first of these takes a place in the 100.
    std::vector<S> nan(100, S{0, 0, 1, 1});
    nan.push_back(S{0, 0, -1, -std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(h2::dominant_direction(nan), (h2::Vec3{0, 0, 1}));
    nan.back()[3] = std::numeric_limits<float>::quiet_NaN();
    const auto tilted = h2::dominant_direction(nan);
    ASSERT_TRUE(tilted);
    EXPECT_FLOAT_EQ((*tilted)[2], 1.0f);  // (0, 0, 0.98) over 100 of them
    // A mean of length 0.2 exactly gives none; just above it, a direction.
    EXPECT_EQ(h2::dominant_direction(std::vector<S>(100, S{0.2f, 0, 0, 1})), std::nullopt);
    EXPECT_EQ(h2::dominant_direction(std::vector<S>(100, S{0, 0.2001f, 0, 1})), (h2::Vec3{0, 1, 0}));
    // 2000 samples: k is the heaviest 200.
    std::vector<S> many(2000, S{0, 0, -1, 0});
    for (int i = 0; i < 200; ++i) many[i * 10] = S{0, 0, 1, 2};
    EXPECT_EQ(h2::dominant_direction(many), (h2::Vec3{0, 0, 1}));
    many[5] = S{0, 0, -1, 3};  // one of the other kind among the heaviest: the mean is 0.99
    EXPECT_EQ(h2::dominant_direction(many), (h2::Vec3{0, 0, 1}));
}

}  // namespace
