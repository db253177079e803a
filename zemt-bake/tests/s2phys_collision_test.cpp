// World collision from physics blocks built in the tests: hull kinds and
// flag words, part numbers beside the hulls, mesh triangle groups by flag
// word, meshes left out, ladders, duplicate polygons, the summary note, the
// attribute tally, the probe lines and the same output on 1 and 8 threads.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"

namespace zemt::bake::source2 {
namespace {

using Tags = std::vector<std::string>;

CollisionAttribute coll_attr(std::string group, Tags as, Tags with = {}, Tags exclude = {}) {
    return CollisionAttribute{std::move(group), std::move(as), std::move(with), std::move(exclude), {}};
}

// A box hull from lo to hi with its six faces.
PhysicsHull box_hull(Vec3f lo, Vec3f hi, std::uint32_t attribute = 0) {
    PhysicsHull h;
    for (int i = 0; i < 8; ++i)
        h.vertices.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    h.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    h.collision_attribute = attribute;
    return h;
}

// A flat square of two triangles at height z, from (x, y) with side s.
PhysicsMesh square_mesh(float x, float y, float z, float s, std::uint32_t attribute = 0) {
    PhysicsMesh m;
    m.vertices = {{x, y, z}, {x + s, y, z}, {x + s, y + s, z}, {x, y + s, z}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    m.collision_attribute = attribute;
    return m;
}

struct CollisionRun {
    IrModel model;
    IrSymbols symbols;
    std::vector<Climb> climbs;
    BakeStats report;
    Source2CollisionCounts counts;
};

CollisionRun run_collision(const Source2Physics& p, bool world, std::optional<Vec3f> probe = std::nullopt,
                  std::optional<Matrix3x4> transform = std::nullopt) {
    static const SurfaceProperties none;
    CollisionRun r;
    const Source2CollisionInput in{p, transform, probe, "maps/m/world_physics.vmdl", world ? symbols::kNone : 7u,
                                   HullSettings{}, world, none, 0};
    r.counts = build_source2_collision(in, r.model, r.symbols, r.climbs, r.report);
    return r;
}

TEST(Source2Collision, ShapeKeysAndParts) {
    ShapeSet set;
    const std::vector<Vec3f> a = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(insert_unique_shape(set, a));
    EXPECT_FALSE(insert_unique_shape(set, std::vector<Vec3f>{{0, 1, 0}, {0.01f, 0, 0}, {1, 0, 0}}));  // order, below 1/16
    EXPECT_TRUE(insert_unique_shape(set, std::vector<Vec3f>{{0.03125f, 0, 0}}));
    EXPECT_FALSE(insert_unique_shape(set, std::vector<Vec3f>{{0.0625f, 0, 0}}));  // 0.5 away from zero: 1 as well
    EXPECT_TRUE(insert_unique_shape(set, std::vector<Vec3f>{{-0.03125f, 0, 0}}));
    EXPECT_FALSE(insert_unique_shape(set, std::vector<Vec3f>{{-0.0625f, 0, 0}}));

    Source2Physics p;
    p.attributes = {coll_attr("", {}), coll_attr("default", {"solid"})};
    IrSymbols symbols;
    CollisionPartContext ctx{p, 7, symbols.intern("phys"), {}};
    EXPECT_EQ(add_source2_collision_part(ctx, symbols, symbols::SourceKind::PhysHull, 3, 1), 0u);
    EXPECT_EQ(add_source2_collision_part(ctx, symbols, symbols::SourceKind::PhysMesh, 4, 1), 1u);
    EXPECT_EQ(add_source2_collision_part(ctx, symbols, symbols::SourceKind::PhysMesh, 5, 9), 2u);
    EXPECT_EQ(add_source2_collision_part(ctx, symbols, symbols::SourceKind::PhysMesh, 6, 0), 3u);
    ASSERT_EQ(symbols.sources.size(), 4u);
    const IrSource& s = symbols.sources[0];
    EXPECT_EQ(s.kind, symbols::SourceKind::PhysHull);
    EXPECT_EQ(s.index, 7u);
    EXPECT_EQ(s.entity, 7u);
    EXPECT_EQ(s.sub, 3u);
    EXPECT_EQ(s.surface_flags, 1u);
    EXPECT_EQ(s.contents_flags, 0u);
    EXPECT_EQ(symbols.strings.at(s.name), "phys");
    EXPECT_EQ(symbols.strings.at(s.label), "default as solid with - not -");
    EXPECT_EQ(symbols.sources[1].label, s.label);
    EXPECT_EQ(symbols.sources[2].label, symbols::kNone);  // past the list
    EXPECT_EQ(symbols.strings.at(symbols.sources[3].label), "? as - with - not -");
    EXPECT_EQ(symbols.strings.size(), 3u);  // each name once
}

TEST(Source2Collision, WorldWithoutAttributes) {
    Source2Physics p;
    p.hulls = {box_hull({0, 0, 0}, {32, 32, 32}, 4)};
    PhysicsMesh floor;
    for (int i = 0; i < 4; ++i) {
        const auto fi = static_cast<float>(i * 16);
        const auto base = static_cast<std::uint32_t>(floor.vertices.size());
        floor.vertices.insert(floor.vertices.end(), {{fi, 0, 0}, {fi + 16, 0, 0}, {fi, 16, 0}});
        floor.triangles.push_back({base, base + 1, base + 2});
    }
    // Surface flag words on t0 .. t3: wood, metal, wood, dirt.
    p.surface_hashes = {collision_group_token("wood"), collision_group_token("metal"), collision_group_token("dirt")};
    floor.materials = {0, 1, 0, 2};
    p.meshes = {floor};
    const std::uint32_t wood = *source::surface_flags_for_name("wood"), metal = *source::surface_flags_for_name("metal"),
                        dirt = *source::surface_flags_for_name("dirt");
    ASSERT_LT(metal, wood);
    ASSERT_LT(wood, dirt);

    const CollisionRun r = run_collision(p, true);
    ASSERT_EQ(r.model.mesh_hulls.size(), 1u);
    EXPECT_EQ(r.model.mesh_hulls[0].kind, ColliderKind::Brush);
    EXPECT_EQ(r.model.mesh_hulls[0].flags, wood);  // surface 0
    EXPECT_EQ(r.model.hull_sources, (std::vector<std::int32_t>{0}));
    // One group per flag word, ascending: metal (t1), wood (t0, t2), dirt (t3).
    std::vector<std::uint32_t> flags;
    std::vector<std::size_t> triangles;
    for (const IrMeshCollider& c : r.model.mesh_colliders) {
        flags.push_back(c.flags);
        triangles.push_back(c.triangles.size());
    }
    EXPECT_EQ(flags, (std::vector<std::uint32_t>{metal, wood, dirt}));
    EXPECT_EQ(triangles, (std::vector<std::size_t>{1, 2, 1}));
    EXPECT_EQ(r.counts.hulls, 1u);
    EXPECT_EQ(r.counts.mesh_triangles, 4u);
    EXPECT_EQ(r.counts.physics_mesh_triangles, 4u);
    EXPECT_TRUE(r.climbs.empty());
    EXPECT_EQ(r.report.notes,
              (std::vector<std::string>{"maps/m/world_physics.vmdl: 1 physics meshes, 9 split vertices welded, the largest 4 "
                                        "polygons from 4 triangles"}));
    EXPECT_EQ(r.report.collides, (std::map<std::string, KeptDropped>{{"(no attribute table)", {2, 0}}}));
    // An entity call of the same block: hulls of kind Prop and no note.
    const CollisionRun e = run_collision(p, false);
    EXPECT_EQ(e.model.mesh_hulls.at(0).kind, ColliderKind::Prop);
    EXPECT_TRUE(e.report.notes.empty());
    EXPECT_TRUE(e.model.mesh_colliders.empty());
}

TEST(Source2Collision, AttributesLaddersAndLeftOutMeshes) {
    Source2Physics p;
    p.attributes = {coll_attr("", {"ladder"}), coll_attr("trigger", {}), coll_attr("", {"sky"}),
                    coll_attr("", {"playerclip"})};
    p.hulls = {box_hull({0, 0, 0}, {4, 32, 15.9f}, 0), box_hull({0, 0, 0}, {4, 32, 16}, 0),
               box_hull({0, 0, 0}, {8, 8, 8}, 1), box_hull({0, 0, 0}, {8, 8, 8}, 2), box_hull({0, 0, 0}, {32, 4, 64}, 0),
               box_hull({0, 0, 0}, {8, 8, 8}, 3)};
    p.meshes = {square_mesh(0, 0, 0, 16, 0), square_mesh(0, 0, 0, 16, 1), square_mesh(100, 0, 0, 16, 2)};
    static const SurfaceProperties none;
    CollisionRun r;
    r.model.mesh_hulls.push_back(IrMeshHull{});  // a hull some other code added, without a part number
    const Source2CollisionInput in{p, std::nullopt, std::nullopt, "phys", symbols::kNone, HullSettings{}, true, none, 0};
    r.counts = build_source2_collision(in, r.model, r.symbols, r.climbs, r.report);

    ASSERT_EQ(r.model.mesh_hulls.size(), 6u);  // the trigger hull left out
    EXPECT_EQ(r.model.hull_sources.size(), r.model.mesh_hulls.size());
    EXPECT_EQ(r.model.hull_sources[0], -1);
    std::vector<ColliderKind> kinds;
    std::vector<std::uint32_t> flags;
    for (std::size_t i = 1; i < r.model.mesh_hulls.size(); ++i) {
        kinds.push_back(r.model.mesh_hulls[i].kind);
        flags.push_back(r.model.mesh_hulls[i].flags);
    }
    using K = ColliderKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Brush, K::Brush, K::Volume, K::Brush, K::Volume}));
    EXPECT_EQ(flags, (std::vector<std::uint32_t>{kS2FlagLadder, kS2FlagLadder, kS2FlagSky | kS2FlagNodraw | kS2FlagPlayerThrough,
                                                 kS2FlagLadder, kS2FlagNodraw | kS2FlagShootThrough | kS2FlagProjectileThrough}));
    // The 15.9-unit ladder gives no Climb; the 16-unit one faces (1, 0, 0)
    // (longer along y), the 64-unit one (0, 0, 1).
    ASSERT_EQ(r.climbs.size(), 2u);
    EXPECT_EQ(r.climbs[0].facing, (Vec3{1, 0, 0}));
    EXPECT_EQ(r.climbs[0].lo, (Vec3{0, 0, -32}));
    EXPECT_EQ(r.climbs[0].hi, (Vec3{4, 16, 0}));
    EXPECT_EQ(r.climbs[0].top, (Vec3{2, 16, -16}));
    EXPECT_EQ(r.climbs[0].bottom, (Vec3{2, 0, -16}));
    EXPECT_EQ(r.climbs[0].up, (Vec3{0, 1, 0}));
    EXPECT_EQ(r.climbs[1].facing, (Vec3{0, 0, 1}));
    // Hull positions count the skipped hull; meshes 0 and 2 kept around 1.
    std::vector<std::uint32_t> hull_subs, mesh_subs;
    for (const IrSource& s : r.symbols.sources)
        (s.kind == symbols::SourceKind::PhysHull ? hull_subs : mesh_subs).push_back(s.sub);
    EXPECT_EQ(hull_subs, (std::vector<std::uint32_t>{0, 1, 3, 4, 5}));
    EXPECT_EQ(mesh_subs, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(r.model.hull_sources[1], 0);
    EXPECT_EQ(r.model.mesh_colliders.size(), 2u);
    EXPECT_EQ(r.model.mesh_colliders[1].flags, kS2FlagSky | kS2FlagNodraw | kS2FlagPlayerThrough);
    EXPECT_EQ(r.report.collides, (std::map<std::string, KeptDropped>{{"? as ladder with - not -", {4, 0}},
                                                                     {"trigger as - with - not -", {0, 2}},
                                                                     {"? as sky with - not -", {2, 0}},
                                                                     {"? as playerclip with - not -", {1, 0}}}));
    // The tally adds into the same table across calls.
    BakeStats& report = r.report;
    IrModel more;
    build_source2_collision(in, more, r.symbols, r.climbs, report);
    EXPECT_EQ(report.collides.at("trigger as - with - not -"), (KeptDropped{0, 4}));
}

TEST(Source2Collision, EntityPolygonsAndDuplicates) {
    Source2Physics p;
    p.attributes = {coll_attr("", {"solid"}), coll_attr("", {"csgo_grenadeclip"})};
    // The same square twice (once 0.01 off, below 1/16) and a clip square.
    p.meshes = {square_mesh(0, 0, 0, 32), square_mesh(0.01f, 0, 0, 32), square_mesh(64, 0, 0, 32, 1)};
    const CollisionRun r = run_collision(p, false);
    EXPECT_EQ(r.counts.duplicates, 1u);
    ASSERT_EQ(r.model.mesh_hulls.size(), 2u);
    EXPECT_EQ(r.model.mesh_hulls[0].kind, ColliderKind::Prop);
    EXPECT_EQ(r.model.mesh_hulls[1].kind, ColliderKind::Volume);
    EXPECT_EQ(r.model.hull_sources, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(r.counts.mesh_triangles, 2u);
    EXPECT_TRUE(r.model.mesh_colliders.empty());
    // A second call adds the shape again.
    const CollisionRun again = run_collision(p, false);
    EXPECT_EQ(again.counts.duplicates, 1u);
    EXPECT_EQ(again.model.mesh_hulls.size(), 2u);
    // A transform moves the hulls' points.
    const CollisionRun moved = run_collision(p, false, std::nullopt, Matrix3x4{1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0});
    ASSERT_EQ(moved.model.mesh_hulls.size(), 2u);
    EXPECT_GE(moved.model.mesh_hulls[0].points[0][0], 100.0f);
}

TEST(Source2Collision, ProbeLines) {
    const auto probe_lines = [](const q3test::LogCapture& log) {
        std::vector<std::string> out;
        for (const std::string& l : log.lines)
            if (l.starts_with("zemt_bake::source2::scene probe:")) out.push_back(l.substr(26));
        return out;
    };
    platform::log::set_min_level(platform::log::Level::Info);
    Source2Physics p;
    p.attributes = {coll_attr("", {"solid"})};
    p.hulls = {box_hull({0, 0, 0}, {10, 10, 10})};
    p.meshes = {square_mesh(0, 0, 10, 32), square_mesh(2, 2, 10, 8)};
    {
        q3test::LogCapture log;
        const CollisionRun r = run_collision(p, false, Vec3f{5, 5, 10});  // on the hull's top face
        EXPECT_EQ(r.counts.probe_hits, 3u);  // the hull and both squares' prisms
        const std::vector<std::string> lines = probe_lines(log);
        ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "probe: hull source x 0..10 y 0..10 z 0..10  ? as solid with - not -  from maps/m/world_physics.vmdl");
        EXPECT_EQ(lines[1], "probe: nearest raw physics triangle 0 away in maps/m/world_physics.vmdl");
        EXPECT_TRUE(lines[2].starts_with("probe: polygon source x 0..32 y 0..32 z ")) << lines[2];
        EXPECT_TRUE(lines[3].starts_with("probe:   loop (")) << lines[3];
        EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), '('), 4);
        EXPECT_TRUE(lines[5].starts_with("probe: polygon source x 2..10 y 2..10 z ")) << lines[5];
        EXPECT_TRUE(lines[6].starts_with("probe:   loop (")) << lines[6];
    }
    {
        // Without a probe point nothing is counted or logged.
        q3test::LogCapture log;
        const CollisionRun r = run_collision(p, false);
        EXPECT_EQ(r.counts.probe_hits, 0u);
        EXPECT_TRUE(probe_lines(log).empty());
    }
    Source2Physics far;
    far.meshes = {square_mesh(0, 100, 0, 32)};
    {
        q3test::LogCapture log;
        const CollisionRun near = run_collision(far, true, Vec3f{5, 195.9f, 0});  // 63.9 from the square
        EXPECT_EQ(near.counts.probe_hits, 0u);
        const std::vector<std::string> lines = probe_lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("probe: nearest raw physics triangle 63.899994 away")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(" away in maps/m/world_physics.vmdl")) << lines[0];
    }
    {
        q3test::LogCapture log;
        run_collision(far, true, Vec3f{5, 196, 0});  // 64 away
        EXPECT_TRUE(probe_lines(log).empty());
    }
}

TEST(Source2Collision, SameOutputOnOneAndEightThreads) {
    Source2Physics p;
    p.attributes = {coll_attr("", {"solid"}), coll_attr("", {"ladder"})};
    for (int i = 0; i < 40; ++i) {
        PhysicsMesh m = square_mesh(static_cast<float>(i * 40), 0, static_cast<float>(i % 3), 32, i % 2);
        m.vertices.push_back({static_cast<float>(i * 40), 0, 40});
        m.triangles.push_back({0, 1, 4});
        p.meshes.push_back(m);
        p.hulls.push_back(box_hull({0, 0, 0}, {1, 1, static_cast<float>(i)}, i % 2));
    }
    for (const bool world : {true, false}) {
        CollisionRun one, eight;
        platform::pool::with_threads(1, [&] { one = run_collision(p, world); });
        platform::pool::with_threads(8, [&] { eight = run_collision(p, world); });
        EXPECT_EQ(one.model, eight.model);
        EXPECT_EQ(one.symbols.sources, eight.symbols.sources);
        EXPECT_EQ(one.climbs, eight.climbs);
        EXPECT_EQ(one.counts, eight.counts);
        EXPECT_EQ(one.report.notes, eight.report.notes);
        EXPECT_FALSE(one.model.mesh_hulls.empty());
    }
}

}  // namespace
}  // namespace zemt::bake::source2
