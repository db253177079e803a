// The ray tree and the mesh trees against the plain walks where the answer
// hangs on the tie rules: identical floors as meshes, plane sets, instances
// and doors at the same height, hit at exactly the same fraction by rays and
// boxes that land on vertices, edges and faces; rays that end or start
// exactly on a floor. With and without the grids, doors on and off.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "fixtures.hpp"
#include "terrain.hpp"

namespace zemt::trace {
namespace {

using testing::box_answer;
using testing::box_brush;
using testing::floor_mesh;
using testing::mesh_collider;
using testing::ray_answer;

struct TieLevel {
    std::vector<Collider> colliders;
    std::vector<CollisionModel> models;
};

// Floors whose tops lie at y = 0 over -64..64 (or part of it), in an order
// that mixes kinds and indices; with `fillers`, boxes far away make the
// grids pay off.
TieLevel tie_level(int fillers) {
    TieLevel l;
    CollisionModel fine, coarse;
    fine.mesh = floor_mesh({-64, 0, -64}, 128, 16, 0);   // 512 triangles: a grid
    coarse.mesh = floor_mesh({-32, 0, -32}, 64, 8, 0);   // placed at scale 2
    l.models = {fine, coarse};
    auto instance = [&](std::uint32_t model, float scale) {
        Instance in;
        in.model = model;
        in.rot = {0, 0, 0, 1};
        in.scale3 = splat(scale);
        Collider c;
        c.shape = in;
        c.lo = {-64, -1, -64};
        c.hi = {64, 1, 64};
        c.kind = ColliderKind::Prop;
        return c;
    };
    auto door = [](Collider c) {
        c.door = 0;
        return c;
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    auto add_fillers = [&](int n) {
        for (int k = 0; k < n; ++k) {
            const Vec3 p{3000 + u(rng) * 4000, u(rng) * 500, -2000 + u(rng) * 4000};
            l.colliders.push_back(box_brush(p, p + Vec3{20 + u(rng) * 60, 20 + u(rng) * 60, 20 + u(rng) * 60}));
        }
    };
    add_fillers(fillers / 2);
    l.colliders.push_back(mesh_collider(floor_mesh({-64, 0, -64}, 128, 16, 0)));  // a mesh with a grid
    l.colliders.push_back(box_brush({-32, -16, -32}, {32, 0, 32}));
    l.colliders.push_back(instance(0, 1));
    l.colliders.push_back(mesh_collider(floor_mesh({-64, 0, -64}, 128, 16, 0)));  // the same again
    l.colliders.push_back(mesh_collider(floor_mesh({-64, 0, -64}, 128, 4, 0)));   // 32 triangles, no grid
    l.colliders.push_back(instance(1, 2));
    l.colliders.push_back(box_brush({-64, -8, -64}, {0, 0, 64}));
    add_fillers(fillers - fillers / 2);
    l.colliders.push_back(door(box_brush({-64, -4, -64}, {64, 0, 64})));                 // everywhere list
    l.colliders.push_back(door(mesh_collider(floor_mesh({-64, 0, -64}, 128, 16, 0))));  // everywhere list
    l.colliders.push_back(box_brush({0, -4, -64}, {64, 0, 0}));
    // One mesh of a floor and a wall at x = -64 beside it: a box moving
    // into the corner at 45 degrees meets a floor triangle and a wall
    // triangle at exactly one fraction, with different normals.
    Mesh corner = floor_mesh({-64, 0, -64}, 128, 8, 0);
    const Mesh wall = floor_mesh({-64, 0, -64}, 128, 8, 0);
    const auto base = static_cast<std::uint32_t>(corner.vertices.size());
    for (const Vec3& v : wall.vertices) corner.vertices.push_back({-64, v.x + 64, v.z});
    for (std::uint32_t i : wall.indices) corner.indices.push_back(base + i);
    l.colliders.push_back(mesh_collider(std::move(corner)));
    return l;
}

struct Cast {
    bool ray;
    Vec3 a, b;  // ray: origin and direction; box: start and end
    float length = 0.0f;
    Vec3 half;
};

std::vector<Cast> tie_casts() {
    std::vector<Cast> casts;
    // Straight down onto a lattice of vertices, edge points and faces:
    // every floor is met at exactly 1/2; rays ending exactly on the floor
    // and starting exactly on it.
    for (int j = 0; j <= 36; ++j)
        for (int i = 0; i <= 36; ++i) {
            const float x = -72.0f + 4.0f * static_cast<float>(i), z = -72.0f + 4.0f * static_cast<float>(j);
            casts.push_back({true, {x, 50, z}, {0, -1, 0}, 100});
            if ((i + j) % 3 == 0) casts.push_back({true, {x, 50, z}, {0, -1, 0}, 50});
            if ((i + j) % 5 == 0) casts.push_back({true, {x, 0, z}, {0, -1, 0}, 10});
            if ((i * j) % 4 == 1) casts.push_back({true, {x, -50, z}, {0, 1, 0}, 100});
            if ((i + 2 * j) % 4 == 0) casts.push_back({false, {x, 40, z}, {x, -40, z}, 0, {8, 8, 8}});
        }
    // Boxes into the corner of floor and wall at 45 degrees.
    for (int k = 0; k <= 32; ++k) {
        const float z = -60.0f + 3.75f * static_cast<float>(k), s = 4.0f + static_cast<float>(k % 8) * 4.0f;
        casts.push_back({false, {-56 + s, s, z}, {-56 - s, -s, z}, 0, {8, 8, 8}});
        casts.push_back({false, {-52 + s, s, z}, {-52 - s, -s, z}, 0, {12, 8, 12}});
    }
    // Slanted rays aimed at lattice points: identical floors tie exactly.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int k = 0; k < 1500; ++k) {
        const Vec3 target{8.0f * std::round(u(rng) * 9), 0, 8.0f * std::round(u(rng) * 9)};
        const Vec3 from = target + Vec3{u(rng) * 80, 20 + 60 * std::fabs(u(rng)), u(rng) * 80};
        casts.push_back({true, from, target - from, 400});
        if (k % 4 == 0)
            casts.push_back({false, from, from + (target - from) * 2.0f, 0, {u(rng) * 8 + 8, 4, 6}});
    }
    return casts;
}

TEST(TraceTree, TiesOfIdenticalFloorsResolveAsThePlainWalks) {
    const std::vector<Cast> casts = tie_casts();
    int compared = 0, ties_hit = 0;
    for (int fillers : {0, 3000}) {
        const TieLevel level = tie_level(fillers);
        for (bool doors_on : {true, false}) {
            SimWorld w = build_sim_world(level.colliders, level.models, {}, {});
            if (!doors_on)
                for (std::uint32_t i = 0; i < w.collider_count(); ++i)
                    if (w.collider(i).door) set_collider_enabled(w, i, false);
            const SimWorld plain = testing::plain_world(w);
            EXPECT_EQ(grids_pay_off(w.shared->index, Vec3{0, 50, 0}, Vec3{0, -50, 0}, splat(1.0f), w.collider_count()),
                      fillers > 0);
            int mismatches = 0;
            for (std::size_t i = 0; i < casts.size(); ++i) {
                const Cast& c = casts[i];
                for (Walk walk : {Walk::Auto, Walk::Grids, Walk::Everything}) {
                    const testing::TraceAnswer fast = c.ray ? ray_answer(w, c.a, c.b, c.length, walk)
                                                            : box_answer(w, c.half, c.a, c.b, 0.03125f, walk);
                    const testing::TraceAnswer ref = c.ray ? ray_answer(plain, c.a, c.b, c.length, walk)
                                                           : box_answer(plain, c.half, c.a, c.b, 0.03125f, walk);
                    ++compared;
                    ties_hit += walk == Walk::Auto && ref.hit && ref.fraction == 50.0f;
                    if (!(fast == ref) && ++mismatches <= 8)
                        ADD_FAILURE() << "fillers " << fillers << (doors_on ? ", doors on" : ", doors off")
                                      << ", cast " << i << (c.ray ? " (ray)" : " (box)") << " walk "
                                      << static_cast<int>(walk) << ": plain " << ref << ", fast " << fast;
                    // The any-hit query says blocked exactly for the rays that hit.
                    if (c.ray && walk == Walk::Auto && ray_blocked(w, c.a, c.b, c.length) != ref.hit &&
                        ++mismatches <= 8)
                        ADD_FAILURE() << "fillers " << fillers << ", cast " << i << ": blocked "
                                      << !ref.hit << ", plain " << ref;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
    EXPECT_GT(ties_hit, 2000);
    EXPECT_GT(compared, 40000);
}

// A ray that ends exactly on a floor has t = 1, which is not below the
// starting fraction of 1: no hit, from a mesh, an instance or a brush alike.
TEST(TraceTree, ARayEndingExactlyOnAFloorMissesIt) {
    const TieLevel level = tie_level(0);
    for (std::size_t k = 0; k < level.colliders.size(); ++k) {
        const SimWorld w = build_sim_world(std::span(&level.colliders[k], 1), level.models, {}, {});
        SCOPED_TRACE(k);
        const Collider& c = level.colliders[k];
        const Vec3 at{(c.lo.x + c.hi.x) * 0.5f + 0.5f, 50, (c.lo.z + c.hi.z) * 0.5f + 0.5f};
        EXPECT_FALSE(trace_ray(w, at, {0, -1, 0}, 50));
        const auto longer = trace_ray(w, at, {0, -1, 0}, 100);
        ASSERT_TRUE(longer);
        EXPECT_EQ(longer->distance, 50.0f);
        EXPECT_EQ(longer->normal, (Vec3{0, 1, 0}));
    }
}

}  // namespace
}  // namespace zemt::trace

namespace zemt::trace {
namespace {

// A terrain of patches of 8 x 8 quads (128 triangles, a grid each) whose
// edges are shared with their neighbours, with brushes standing on it and a
// rock model placed over it: the geometry the bake's sky and sun rays cross.
struct TerrainLevel {
    std::vector<Collider> colliders;
    std::vector<CollisionModel> models;
};

constexpr testing::TerrainWaves terrain_y{60.0f, 0.004f, 0.003f, 12.0f, 0.031f, 0.027f};

TerrainLevel terrain_level(int side, float size) {
    TerrainLevel l;
    l.colliders = testing::terrain_colliders(terrain_y, side, size, 8);
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(0, 1);
    const float extent = side * size;
    for (int k = 0; k < 60; ++k) {
        const float x = u(rng) * extent, z = u(rng) * extent, y = terrain_y(x, z);
        Collider c = box_brush({x, y - 16, z}, {x + 16 + 48 * u(rng), y + 32 + 200 * u(rng), z + 16 + 48 * u(rng)});
        if (k % 7 == 0) c.flags |= collider_flag::shootthrough;
        l.colliders.push_back(c);
    }
    CollisionModel rock;
    rock.mesh = floor_mesh({-32, 0, -32}, 64, 8, 0);
    for (Vec3& v : rock.mesh.vertices) v.y = 20 * std::sin(v.x * 0.2f) * std::cos(v.z * 0.15f);
    l.models.push_back(rock);
    for (int k = 0; k < 40; ++k) {
        Instance in;
        const float x = u(rng) * extent, z = u(rng) * extent;
        in.pos = {x, terrain_y(x, z), z};
        const float a = u(rng) * 3.14159f;
        in.rot = {0, std::sin(a), 0, std::cos(a)};
        in.scale3 = splat(0.5f + 1.5f * u(rng));
        Collider c;
        c.shape = in;
        c.lo = in.pos - splat(100);
        c.hi = in.pos + splat(100);
        c.kind = ColliderKind::Prop;
        l.colliders.push_back(c);
    }
    return l;
}

struct Shot {
    Vec3 origin, dir;
    float length;
};

// Sky rays from points over the terrain (cosine-weighted over the upper
// hemisphere, 16 from each point), long sun rays, rays down onto vertices
// and onto points of the edges shared by two triangles or two patches, and
// rays skimming along the terrain.
std::vector<Shot> terrain_shots(int side, float size) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(0, 1);
    const float extent = side * size, step = size / 8;
    std::vector<Shot> shots;
    for (int k = 0; k < 3000; ++k) {
        const float x = u(rng) * extent, z = u(rng) * extent;
        const Vec3 at{x, terrain_y(x, z) + 4 + 12 * u(rng), z};
        for (int r = 0; r < 16; ++r) {
            const float r1 = u(rng), r2 = u(rng), rr = std::sqrt(r1), phi = 6.2831853f * r2;
            shots.push_back({at, {rr * std::cos(phi), std::sqrt(std::max(0.0f, 1 - r1)), rr * std::sin(phi)}, 2048});
        }
        shots.push_back({at, {0.45f, 0.35f, 0.2f}, 16384});
        shots.push_back({at, {-0.3f, 0.08f, 0.6f}, 16384});
    }
    for (int k = 0; k < 6000; ++k) {
        // A vertex of the lattice, or the middle of a lattice edge (along
        // x, along z or the diagonal that two triangles share).
        const int i = static_cast<int>(u(rng) * side * 8), j = static_cast<int>(u(rng) * side * 8);
        const int kind = k % 4;
        const float x = (i + (kind == 1 || kind == 3 ? 0.5f : 0.0f)) * step;
        const float z = (j + (kind == 2 || kind == 3 ? 0.5f : 0.0f)) * step;
        const Vec3 target{x, terrain_y(x, z), z};
        shots.push_back({target + Vec3{0, 100, 0}, {0, -1, 0}, 400});
        const Vec3 from = target + Vec3{(u(rng) - 0.5f) * 300, 30 + 200 * u(rng), (u(rng) - 0.5f) * 300};
        shots.push_back({from, target - from, 2000});
    }
    for (int k = 0; k < 2000; ++k) {
        const float x = u(rng) * extent, z = u(rng) * extent;
        const float a = u(rng) * 6.2831853f;
        shots.push_back({{x, terrain_y(x, z) + 1, z}, {std::cos(a), 0.002f * (u(rng) - 0.5f), std::sin(a)}, 4000});
    }
    return shots;
}

// The world's ray tree against a brute force of the plain rule (every
// collider in index order, every triangle of a mesh one at a time): hit,
// distance, point and normal bit for bit, and the collider.
TEST(TraceTree, TerrainRaysGiveTheBruteForceAnswerBitForBit) {
    const int side = 12;
    const float size = 256.0f;
    const TerrainLevel level = terrain_level(side, size);
    SimWorld w = build_sim_world(level.colliders, level.models, {}, {});
    const SimWorld plain = testing::plain_world(w);
    ASSERT_TRUE(w.shared->rays);
    ASSERT_FALSE(w.shared->rays->nodes.empty());
    const std::vector<Shot> shots = terrain_shots(side, size);
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    auto same = [&](const std::optional<RayHit>& a, const std::optional<RayHit>& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        return a->collider == b->collider && bits(a->distance) == bits(b->distance) &&
               bits(a->point.x) == bits(b->point.x) && bits(a->point.y) == bits(b->point.y) &&
               bits(a->point.z) == bits(b->point.z) && bits(a->normal.x) == bits(b->normal.x) &&
               bits(a->normal.y) == bits(b->normal.y) && bits(a->normal.z) == bits(b->normal.z);
    };
    int mismatches = 0, hits = 0, terrain_hits = 0;
    for (RayPass pass : {RayPass::Shootthrough, RayPass::Nothing}) {
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const Shot& s = shots[i];
            const auto fast = trace_ray(w, s.origin, s.dir, s.length, Walk::Auto, pass);
            const auto brute = trace_ray(plain, s.origin, s.dir, s.length, Walk::Everything, pass);
            hits += brute.has_value();
            terrain_hits += brute && *brute->collider < static_cast<std::uint32_t>(side * side);
            if (!same(fast, brute) && ++mismatches <= 8)
                ADD_FAILURE() << "shot " << i << " pass " << static_cast<int>(pass) << ": brute force "
                              << (brute ? brute->distance : -1.0f) << " collider "
                              << (brute ? *brute->collider : ~0u) << ", tree " << (fast ? fast->distance : -1.0f)
                              << " collider " << (fast ? *fast->collider : ~0u);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Enough hits of each kind that the comparison means something.
    EXPECT_GT(hits, 20000);
    EXPECT_GT(terrain_hits, 15000);
}


struct BoxShot {
    Vec3 half, start, end;
    float skin;
};

// Player-sized and smaller boxes over the same terrain: drops from above
// (as at spawns), drops whose sides lie on the lines of the lattice (ties
// between the triangles of a quad, of neighbouring quads and of
// neighbouring patches), moves skimming along the slopes, and moves that
// start inside the ground.
std::vector<BoxShot> terrain_boxes(int side, float size) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(0, 1);
    const float extent = side * size, step = size / 8;
    const Vec3 halves[] = {{16, 28, 16}, {8, 8, 8}, {24, 4, 24}, {16, 16, 4}};
    std::vector<BoxShot> shots;
    for (int k = 0; k < 4000; ++k) {
        const Vec3 h = halves[k % 4];
        const float skin = k % 3 == 0 ? 0.0f : 0.03125f;
        const float x = u(rng) * extent, z = u(rng) * extent;
        const Vec3 s{x, terrain_y(x, z) + 20 + 40 * u(rng), z};
        shots.push_back({h, s, s + Vec3{(u(rng) - 0.5f) * 64, -96 - 100 * u(rng), (u(rng) - 0.5f) * 64}, skin});
        // On the lattice: the box's sides on lattice lines, straight down.
        const float lx = std::floor(u(rng) * side * 8) * step, lz = std::floor(u(rng) * side * 8) * step;
        const Vec3 on{lx + h.x * (k % 2 == 0 ? 1.0f : 0.0f), terrain_y(lx, lz) + 60, lz + h.z};
        shots.push_back({h, on, on - Vec3{0, 200, 0}, skin});
        // Along the ground, from just above it.
        const float a = u(rng) * 6.2831853f;
        const Vec3 g{x, terrain_y(x, z) + 2, z};
        shots.push_back({h, g, g + Vec3{std::cos(a) * 300, 6 * (u(rng) - 0.5f), std::sin(a) * 300}, skin});
        // From inside the ground.
        const Vec3 in{x, terrain_y(x, z) - 3, z};
        shots.push_back({h, in, in + Vec3{(u(rng) - 0.5f) * 40, 10 * (u(rng) - 0.5f), (u(rng) - 0.5f) * 40}, skin});
    }
    return shots;
}

// The mesh trees' box sweeps against the plain rule (each mesh's triangles
// over its grid cells one at a time), through the grids and through every
// collider in index order: fraction, end, normal and start-solid bit for
// bit, and the collider.
TEST(TraceTree, TerrainBoxesGiveThePlainAnswerBitForBit) {
    const int side = 12;
    const float size = 256.0f;
    const TerrainLevel level = terrain_level(side, size);
    const SimWorld w = build_sim_world(level.colliders, level.models, {}, {});
    const SimWorld plain = testing::plain_world(w);
    const std::vector<BoxShot> shots = terrain_boxes(side, size);
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    auto same3 = [&](Vec3 a, Vec3 b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z); };
    auto same = [&](const TraceHit& a, const TraceHit& b) {
        return bits(a.fraction) == bits(b.fraction) && a.collider == b.collider && a.start_solid == b.start_solid &&
               same3(a.end, b.end) && a.normal.has_value() == b.normal.has_value() &&
               (!a.normal || same3(*a.normal, *b.normal));
    };
    int mismatches = 0, hits = 0, solid = 0, terrain_hits = 0;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const BoxShot& s = shots[i];
        for (Walk walk : {Walk::Auto, Walk::Everything}) {
            const TraceHit fast = trace_box(w, s.half, s.start, s.end, s.skin, walk);
            const TraceHit ref = trace_box(plain, s.half, s.start, s.end, s.skin, walk);
            if (walk == Walk::Everything) {
                hits += ref.fraction < 1.0f;
                solid += ref.start_solid;
                terrain_hits += ref.collider && *ref.collider < static_cast<std::uint32_t>(side * side);
            }
            if (!same(fast, ref) && ++mismatches <= 8)
                ADD_FAILURE() << "box " << i << " walk " << static_cast<int>(walk) << ": plain " << ref.fraction
                              << " collider " << (ref.collider ? *ref.collider : ~0u) << ", tree " << fast.fraction
                              << " collider " << (fast.collider ? *fast.collider : ~0u);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(hits, 10000);
    EXPECT_GT(solid, 3000);
    EXPECT_GT(terrain_hits, 10000);
}

// Every item in exactly one leaf of at most max_leaf items, the leaves
// covering the order, each child's box holding what lies below it, and no
// node left with a single child above a leaf.
void expect_tree_holds_every_box_once(const std::vector<Aabb>& boxes, std::uint32_t max_leaf) {
    const std::size_t n = boxes.size();
    const Bvh8 tree = build_bvh8(boxes, max_leaf);
    ASSERT_FALSE(tree.nodes.empty());
    ASSERT_EQ(tree.order.size(), n);
    std::vector<int> seen(n, 0), covered(n, 0);
    // Walks node i, whose box (as its parent holds it) is lo..hi.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::tuple<std::uint32_t, Vec3, Vec3>> stack{{0, splat(-inf), splat(inf)}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        const auto [i, plo, phi] = stack.back();
        stack.pop_back();
        ASSERT_LT(i, tree.nodes.size());
        ++visited;
        const Bvh8Node& node = tree.nodes[i];
        ASSERT_NE(node.used, 0);
        for (int c = 0; c < 8; ++c) {
            if (!(node.used >> c & 1u)) continue;
            const Vec3 lo{node.bound[0][0][c], node.bound[0][1][c], node.bound[0][2][c]};
            const Vec3 hi{node.bound[1][0][c], node.bound[1][1][c], node.bound[1][2][c]};
            EXPECT_TRUE(lo.x >= plo.x && lo.y >= plo.y && lo.z >= plo.z && hi.x <= phi.x && hi.y <= phi.y &&
                        hi.z <= phi.z);
            if (node.count[c] == 0) {
                stack.emplace_back(node.child[c], lo, hi);
                continue;
            }
            EXPECT_LE(node.count[c], max_leaf);
            for (std::uint32_t k = node.child[c]; k < node.child[c] + node.count[c]; ++k) {
                ASSERT_LT(k, n);
                ++covered[k];
                const std::uint32_t item = tree.order[k];
                ASSERT_LT(item, n);
                ++seen[item];
                const Aabb& b = boxes[item];
                EXPECT_TRUE(b.lo.x >= lo.x && b.lo.y >= lo.y && b.lo.z >= lo.z && b.hi.x <= hi.x &&
                            b.hi.y <= hi.y && b.hi.z <= hi.z);
            }
        }
        if (n > max_leaf) {
            EXPECT_GE(std::popcount(static_cast<unsigned>(node.used)), 2);
        }
    }
    EXPECT_EQ(visited, tree.nodes.size());  // every node reached once
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(seen[k], 1) << "item " << k;
        EXPECT_EQ(covered[k], 1) << "place " << k;
    }
}

// The tree builder over random boxes (clusters, duplicates, flat and point
// boxes) for several leaf sizes.
TEST(TraceTree, TreesHoldEveryItemOnceInBoxesThatHoldThem) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(0, 1);
    for (const std::uint32_t max_leaf : {1u, 2u, 4u, 7u}) {
        for (const std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{33},
                                    std::size_t{257}, std::size_t{2049}, std::size_t{5000}}) {
            std::vector<Aabb> boxes(n);
            for (std::size_t i = 0; i < n; ++i) {
                const float s = i % 5 == 0 ? 0.0f : 10 * u(rng);
                Vec3 lo{100 * u(rng), 40 * u(rng) * (i % 3 == 0 ? 0.0f : 1.0f), 100 * u(rng)};
                if (i % 7 == 3 && i > 0) lo = boxes[i - 1].lo;  // duplicates
                boxes[i] = {lo, lo + Vec3{s, s * u(rng), s}};
            }
            SCOPED_TRACE(::testing::Message() << "max_leaf " << max_leaf << " items " << n);
            expect_tree_holds_every_box_once(boxes, max_leaf);
        }
    }
}

// Finite boxes near the float limits, as a level's colliders too large for
// the ray rooms bring them: centres that overflow to infinity and spans of
// centres past the largest float, whose bin scale is zero. Each set holds
// more items than a leaf, so the builder bins them.
TEST(TraceTree, TreesOfBoxesAtTheFloatLimitsHoldEveryItemOnce) {
    const float big = std::numeric_limits<float>::max();
    const Aabb at_top{splat(big), splat(big)};           // centre (big + big) / 2 is infinite
    const Aabb at_bottom{splat(-big), splat(-big)};      // centre minus infinity
    const Aabb high{splat(3e38f), splat(3e38f)};         // finite centres 6e38 apart
    const Aabb low{splat(-3e38f), splat(-3e38f)};
    const Aabb middle{splat(0.0f), splat(1.0f)};
    const Aabb whole{splat(-big), splat(big)};           // centre 0
    const std::vector<std::vector<Aabb>> sets = {
        {high, low, middle, high, low, middle, middle, high, low},
        {at_top, middle, at_top, middle, at_top, middle, middle, at_top, middle},
        {at_top, at_bottom, middle, whole, high, low, at_top, at_bottom, middle, whole, high, low},
        {at_top, at_top, at_top, at_top, at_top, at_top, at_top, at_top, at_top},
    };
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (const std::uint32_t max_leaf : {1u, 2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "set " << s << " max_leaf " << max_leaf);
            expect_tree_holds_every_box_once(sets[s], max_leaf);
        }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] int node_test_avx2(const RayNodes& r, const Bvh8Node& n, float limit, float entry[8]) {
    return r.test_wide(n, limit, entry);
}
#endif

// The eight-wide node test (as rays built for AVX2 take it, and as built
// without) against the four-wide one: the same children met and the same
// entry fractions bit for bit, over random nodes (unused children, flat and
// point boxes, boxes behind and around the origin) and random segments (axis
// parallel ones among them).
TEST(TraceTree, EightWideNodeTestIsTheFourWideOne) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> u(-1, 1);
    const float inf = std::numeric_limits<float>::infinity();
#if defined(__x86_64__) && defined(__GNUC__)
    const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    int met = 0;
    for (int k = 0; k < 20000; ++k) {
        Bvh8Node n{};
        for (int c = 0; c < 8; ++c) {
            if (k % 5 != 0 && u(rng) < -0.7f) {
                for (int a = 0; a < 3; ++a) {
                    n.bound[0][a][c] = inf;
                    n.bound[1][a][c] = -inf;
                }
                continue;
            }
            n.used |= static_cast<std::uint8_t>(1u << c);
            for (int a = 0; a < 3; ++a) {
                const float lo = 100 * u(rng), w = c % 3 == 0 ? 0.0f : 40 * (u(rng) + 1);
                n.bound[0][a][c] = lo;
                n.bound[1][a][c] = lo + w;
            }
        }
        Vec3 o{100 * u(rng), 100 * u(rng), 100 * u(rng)};
        Vec3 d{200 * u(rng), 200 * u(rng), 200 * u(rng)};
        if (k % 7 == 1) d.x = 0.0f;
        if (k % 11 == 2) d.y = -0.0f;
        if (k % 13 == 3) d = {0, 0, 150};
        const float limit = k % 4 == 0 ? 1.0f : (u(rng) + 1) * 0.5f;
        const RayNodes r(o, d, k % 3 == 0 ? 0.0f : 0.5f);
        alignas(32) float e4[8], e8[8];
        const int m4 = r.test(n, limit, e4);
        const int m8 = r.test_wide(n, limit, e8);
        met += m4 != 0;
        ASSERT_EQ(m4, m8) << "node " << k;
        for (int c = 0; c < 8; ++c) ASSERT_EQ(std::bit_cast<std::uint32_t>(e4[c]), std::bit_cast<std::uint32_t>(e8[c]));
#if defined(__x86_64__) && defined(__GNUC__)
        if (avx2) {
            alignas(32) float ev[8];
            ASSERT_EQ(m4, node_test_avx2(r, n, limit, ev)) << "node " << k;
            for (int c = 0; c < 8; ++c)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(e4[c]), std::bit_cast<std::uint32_t>(ev[c]));
        }
#endif
    }
    EXPECT_GT(met, 1000);  // enough nodes met for the comparison to mean something
}

}  // namespace
}  // namespace zemt::trace
