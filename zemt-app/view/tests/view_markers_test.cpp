// The view's markers, primitives, highlights, name tags and SipHash on small
// hand-made indices with exact vertex lists.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zemt-app/app_log.hpp"
#include "zemt-app/view/collider_meshes.hpp"
#include "zemt-app/view/highlights.hpp"
#include "zemt-app/view/markers.hpp"
#include "zemt-app/view/name_tags.hpp"
#include "zemt-app/view/siphash.hpp"
#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::app::view {
namespace {

using render::OverlayVertex;
using V = std::vector<OverlayVertex>;

bool near(float a, float b) { return std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(b)); }

// Lists equal vertex by vertex (positions within 1/1000, colours exact).
::testing::AssertionResult same(const V& got, const V& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " vertices, want " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            if (!near(got[i].pos[k], want[i].pos[k]))
                return ::testing::AssertionFailure() << "vertex " << i << " axis " << k << ": " << got[i].pos[k]
                                                     << ", want " << want[i].pos[k];
        if (got[i].color != want[i].color)
            return ::testing::AssertionFailure() << "vertex " << i << " colour " << got[i].color[0] << ","
                                                 << got[i].color[1] << "," << got[i].color[2] << ","
                                                 << got[i].color[3];
    }
    return ::testing::AssertionSuccess();
}

V seg(Vec3f a, Vec3f b, Rgba c) { return {{a, c}, {b, c}}; }
V box(Vec3f lo, Vec3f hi, Rgba c) {
    render::Overlay o;
    render::push_box_edges(o, false, lo, hi, c);
    return o.lines;
}
V cross(Vec3f p, float r, Rgba c) {
    render::Overlay o;
    render::push_cross(o, false, p, r, c);
    return o.lines;
}
V circle(Vec3f p, Vec3f axis, float r, Rgba c) {
    render::Overlay o;
    render::push_circle(o, false, p, axis, r, c);
    return o.lines;
}
V cat(std::initializer_list<V> parts) {
    V out;
    for (const V& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

render::Overlay draw(const LevelIndex& ix, std::uint32_t show, bool xray, Vec3 eye,
                     const diag::Findings* checks = nullptr) {
    render::Overlay o;
    MarkerInput in;
    in.index = &ix;
    in.checks = checks;
    in.show.bits = show;
    in.xray = xray;
    in.eye = eye;
    push_markers(o, in);
    return o;
}

TEST(ViewSipHash, MeetsThePublishedVectors) {
    // Key 00 01 .. 0f, messages 00 01 .. (n - 1): the reference vectors of
    // SipHash-2-4 (with the paper's 15-byte example) and of SipHash-1-3.
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    const struct {
        int c, d, n;
        std::uint64_t want;
    } cases[] = {
        {2, 4, 0, 0x726fdb47dd0e0e31ull}, {2, 4, 1, 0x74f839c593dc67fdull}, {2, 4, 2, 0x0d6c8009d9a94f5aull},
        {2, 4, 3, 0x85676696d7fb7e2dull}, {2, 4, 15, 0xa129ca6149be45e5ull}, {1, 3, 0, 0xabac0158050fc4dcull},
    };
    for (const auto& c : cases) {
        SipHasher h(k0, k1, c.c, c.d);
        for (int i = 0; i < c.n; ++i) h.write_u8(static_cast<std::uint8_t>(i));
        EXPECT_EQ(h.finish(), c.want) << c.c << "-" << c.d << " over " << c.n << " bytes";
    }
    // Pieces of any length give the hash of the whole.
    std::vector<std::uint8_t> bytes(37);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    SipHasher whole = sip13();
    whole.write(bytes);
    SipHasher parts = sip13();
    parts.write(std::span(bytes).first(3));
    parts.write(std::span(bytes).subspan(3, 9));
    parts.write(std::span(bytes).subspan(12));
    EXPECT_EQ(parts.finish(), whole.finish());
    SipHasher ints = sip13();
    ints.write_u64(0x0706050403020100ull);
    ints.write_u32(0x0b0a0908u);
    SipHasher raw = sip13();
    for (int i = 0; i < 12; ++i) raw.write_u8(static_cast<std::uint8_t>(i));
    EXPECT_EQ(ints.finish(), raw.finish()) << "integers are written little-endian";
}

TEST(ViewMarkerPrimitives, TeamColoursInTheirTestOrder) {
    const Rgba fallback{0.1f, 0.2f, 0.3f, 0.4f};
    const struct {
        std::optional<std::string> team;
        Rgba want;
    } cases[] = {
        {"Red", kTeamRed},     {"red team", kTeamRed},       {"1", kTeamRed},       {"t", kTeamRed},
        {"T", kTeamRed},       {"Terrorists", kTeamRed},     {"Blue", kTeamBlue},   {"2", kTeamBlue},
        {"ct", kTeamBlue},     {"CT", kTeamBlue},            {"counter", kTeamBlue}, {"", fallback},
        {"0", fallback},       {"terror counter", kTeamRed}, {"tt", fallback},      {"ctf", fallback},
        {std::nullopt, fallback}, {"BLUE red", kTeamRed},
    };
    for (const auto& c : cases) EXPECT_EQ(team_colour(c.team, fallback), c.want) << c.team.value_or("<none>");
}

TEST(ViewMarkerPrimitives, CornerBoxAndCameraFrustum) {
    std::array<Vec3, 8> k;
    for (int i = 0; i < 8; ++i) k[i] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    render::Overlay o;
    push_box_corner_edges(o, true, k, {1, 1, 1, 1});
    ASSERT_EQ(o.lines_top.size(), 24u);
    EXPECT_TRUE(o.lines.empty());
    const int pairs[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int e = 0; e < 12; ++e) {
        EXPECT_EQ(o.lines_top[2 * e].pos, v3(k[pairs[e][0]])) << e;
        EXPECT_EQ(o.lines_top[2 * e + 1].pos, v3(k[pairs[e][1]])) << e;
    }

    // Yaw 0, pitch 0, fov 90: a rectangle 128 wide and 72 high, 64 ahead along -Z.
    render::Overlay f;
    const Rgba c{1, 1, 1, 0.8f};
    push_camera_frustum(f, {10, 20, 30}, 0, 0, 90, c);
    const Vec3f p{10, 20, 30}, a{-54, 56, -34}, b{74, 56, -34}, cc{74, -16, -34}, d{-54, -16, -34};
    EXPECT_TRUE(same(f.lines_top, cat({seg(p, a, c), seg(a, b, c), seg(p, b, c), seg(b, cc, c), seg(p, cc, c),
                                       seg(cc, d, c), seg(p, d, c), seg(d, a, c)})));
    EXPECT_TRUE(f.lines.empty());
    // Straight up: the right vector falls back to (1, 0, 0).
    render::Overlay up;
    push_camera_frustum(up, {0, 0, 0}, 0, 90, 90, c);
    ASSERT_EQ(up.lines_top.size(), 16u);
    for (const auto& v : up.lines_top) EXPECT_TRUE(std::isfinite(v.pos[0]) && std::isfinite(v.pos[2]));
    EXPECT_TRUE(near(up.lines_top[1].pos[0], -64)) << "A = m - w r + v u with r = (1, 0, 0)";
    EXPECT_TRUE(near(up.lines_top[1].pos[1], 64));
}

LevelIndex empty_index() {
    LevelIndex ix;
    ix.diag.bounds = {{-100, -50, -100}, {100, 50, 100}};
    ix.diag.kill_y = -std::numeric_limits<float>::infinity();
    return ix;
}

TEST(ViewMarkers, EachKindDrawsItsExactList) {
    const Rgba yellow{1, 0.9f, 0.3f, 0.9f}, blue = kTeamBlue, tele{1, 0.35f, 1, 0.9f}, link{1, 0.35f, 1, 0.35f},
               push{1, 0.6f, 0.2f, 0.9f}, door{0.3f, 1, 0.45f, 0.9f}, door_end{0.3f, 1, 0.45f, 0.3f};
    struct Case {
        const char* name;
        std::uint32_t show;
        std::function<void(LevelIndex&)> fill;
        V lines, top;
        Vec3 eye{0, 0, 0};
    };
    const float s90 = std::sin(90 * 0.017453292f), c90 = std::cos(90 * 0.017453292f);
    std::vector<Case> cases;
    cases.push_back({"a Start spawn without team is yellow", MarkerKinds::Spawns,
                     [](LevelIndex& ix) {
                         Spawn s;
                         s.pos = {100, 0, 0};
                         s.yaw = 90;
                         s.kind = SpawnKind::Start;
                         ix.diag.spawns = {s};
                     },
                     cat({box({84, 0, -16}, {116, 72, 16}, yellow),
                          seg({100, 56, 0}, {100 - 40 * s90, 56, -40 * c90}, yellow)}),
                     {}});
    cases.push_back({"a blue spawn is blue whatever its kind", MarkerKinds::Spawns,
                     [](LevelIndex& ix) {
                         Spawn s;
                         s.kind = SpawnKind::Start;
                         s.team = "blue";
                         ix.diag.spawns = {s};
                     },
                     cat({box({-16, 0, -16}, {16, 72, 16}, blue), seg({0, 56, 0}, {0, 56, -40}, blue)}),
                     {}});
    cases.push_back({"a spawn 6000 away is not drawn", MarkerKinds::Spawns,
                     [](LevelIndex& ix) {
                         Spawn s;
                         s.pos = {6016, 0, 0};
                         ix.diag.spawns = {s};
                     },
                     {}, {}});
    cases.push_back({"teleports: the link only to a destination that exists", MarkerKinds::Triggers,
                     [](LevelIndex& ix) {
                         Trigger a, b;
                         a.lo = {0, 0, 0};
                         a.hi = {10, 20, 30};
                         a.kind = Teleport{0};
                         b = a;
                         b.kind = Teleport{1};
                         ix.diag.triggers = {a, b};
                         ix.diag.teleport_dests = {TeleportDest{{100, 0, 100}, 0}};
                     },
                     cat({box({0, 0, 0}, {10, 20, 30}, tele), box({0, 0, 0}, {10, 20, 30}, tele)}),
                     seg({5, 10, 15}, {100, 16, 100}, link)});
    cases.push_back({"push: a quarter of the speed clamped to 1..400, zero stays zero", MarkerKinds::Triggers,
                     [](LevelIndex& ix) {
                         Trigger a;
                         a.hi = {10, 10, 10};
                         a.kind = Push{{0, 1000, 0}};
                         Trigger b = a;
                         b.kind = Push{{0, 0, 0}};
                         Trigger c = a;
                         c.kind = Push{{0, 0, 0.5f}};
                         ix.diag.triggers = {a, b, c};
                     },
                     cat({box({0, 0, 0}, {10, 10, 10}, push), seg({5, 5, 5}, {5, 105, 5}, push),
                          box({0, 0, 0}, {10, 10, 10}, push), seg({5, 5, 5}, {5, 5, 5}, push),
                          box({0, 0, 0}, {10, 10, 10}, push), seg({5, 5, 5}, {5, 5, 5.25f}, push)}),
                     {}});
    cases.push_back({"teleport destinations are always drawn", MarkerKinds::TeleportDestinations,
                     [](LevelIndex& ix) { ix.diag.teleport_dests = {TeleportDest{{9000, 0, 0}, 0}}; },
                     cat({box({8984, 0, -16}, {9016, 32, 16}, tele), seg({9000, 16, 0}, {9000, 16, -40}, tele)}),
                     {}});
    cases.push_back({"a door, its trigger box and its open pose", MarkerKinds::Doors,
                     [](LevelIndex& ix) {
                         Door d;
                         d.lo = {0, 0, 0};
                         d.hi = {10, 10, 10};
                         d.trigger_box = Aabb{{-5, -5, -5}, {15, 15, 15}};
                         d.kind = Slide{{1, 0, 0}, 100};
                         ix.diag.doors = {d};
                     },
                     cat({box({0, 0, 0}, {10, 10, 10}, door), box({-5, -5, -5}, {15, 15, 15}, {0.3f, 1, 0.45f, 0.35f}),
                          box({100, 0, 0}, {110, 10, 10}, door_end)}),
                     {}});
    cases.push_back({"hurt volumes: kill red, damage orange", MarkerKinds::HurtVolumes,
                     [](LevelIndex& ix) {
                         HurtVolume k, d;
                         k.kind = Kill{};
                         k.hi = {1, 1, 1};
                         d.kind = Damage{};
                         d.hi = {2, 2, 2};
                         ix.diag.hurt_volumes = {k, d};
                     },
                     cat({box({0, 0, 0}, {1, 1, 1}, {1, 0.2f, 0.2f, 0.9f}), box({0, 0, 0}, {2, 2, 2}, {1, 0.55f, 0.2f, 0.9f})}),
                     {}});
    cases.push_back({"ladders: the box and bottom to top", MarkerKinds::Ladders,
                     [](LevelIndex& ix) {
                         Climb c;
                         c.hi = {4, 100, 4};
                         c.bottom = {2, 0, 2};
                         c.top = {2, 100, 2};
                         ix.ladders = {c};
                     },
                     cat({box({0, 0, 0}, {4, 100, 4}, {1, 0.9f, 0.2f, 0.9f}), seg({2, 0, 2}, {2, 100, 2}, {1, 0.9f, 0.2f, 0.9f})}),
                     {}});
    cases.push_back({"rides and movers: paths of one point are skipped", MarkerKinds::RidesAndMovers,
                     [](LevelIndex& ix) {
                         Ride r, lone;
                         r.path = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
                         lone.path = {{5, 5, 5}};
                         Mover m;
                         m.path = {PathPoint{{1, 2, 3}, 0, 0}, PathPoint{{4, 5, 6}, 0, 0}};
                         ix.rides = {lone, r};
                         ix.movers = {m};
                     },
                     cat({seg({0, 0, 0}, {10, 0, 0}, {0.3f, 0.9f, 1, 0.9f}), seg({10, 0, 0}, {10, 10, 0}, {0.3f, 0.9f, 1, 0.9f}),
                          seg({1, 2, 3}, {4, 5, 6}, {0.3f, 0.9f, 1, 0.6f})}),
                     {}});
    cases.push_back({"sites are on top in their team's colour", MarkerKinds::Sites,
                     [](LevelIndex& ix) {
                         Site s;
                         s.hi = {8, 8, 8};
                         Site r = s;
                         r.team = "red";
                         ix.diag.sites = {s, r};
                     },
                     {}, cat({box({0, 0, 0}, {8, 8, 8}, {1, 0.5f, 0.2f, 0.9f}), box({0, 0, 0}, {8, 8, 8}, kTeamRed)})});
    cases.push_back({"entities: present and nearer than 3000", MarkerKinds::Entities,
                     [](LevelIndex& ix) {
                         ix.entity_origins = {{1, {2999, 0, 0}}, {1, {3000, 0, 0}}, {0, {0, 0, 0}}};
                     },
                     cross({2999, 0, 0}, 8, {0.9f, 0.9f, 0.9f, 0.8f}), {}});
    cases.push_back({"a spot of radius 0: cross and a 128-unit segment, no range circle", MarkerKinds::Lights,
                     [](LevelIndex& ix) {
                         PunctualLight l;
                         l.pos = {0, 100, 0};
                         l.color = {2, 1, 0};
                         l.radius = 0;
                         l.shape = SpotLight{{0, -2, 0}, 0.9f, 0.5f};
                         ix.diag.lights = {l};
                     },
                     cat({cross({0, 100, 0}, 10, {1, 0.5f, 0, 0.9f}), seg({0, 100, 0}, {0, -28, 0}, {1, 0.5f, 0, 0.9f}),
                          circle({0, -28, 0}, {0, -2, 0}, std::sqrt(1 - 0.25f) * 128 / 0.5f, {1, 0.5f, 0, 0.4f})}),
                     {}});
    cases.push_back({"a point light near the eye: cross and its range circle capped at 4096", MarkerKinds::Lights,
                     [](LevelIndex& ix) {
                         PunctualLight l;
                         l.pos = {10, 0, 0};
                         l.color = {0, 0, 0};
                         l.radius = 5000;
                         ix.diag.lights = {l};
                     },
                     cat({cross({10, 0, 0}, 10, {0, 0, 0, 0.9f}), circle({10, 0, 0}, {0, 1, 0}, 4096, {0, 0, 0, 0.3f})}),
                     {}});
    cases.push_back({"reflection probes: cross and influence box", MarkerKinds::ReflectionProbes,
                     [](LevelIndex& ix) {
                         Probe p;
                         p.pos = {1, 2, 3};
                         p.influence = {{0, 0, 0}, {5, 5, 5}};
                         ix.reflection_probes = {p};
                     },
                     cat({cross({1, 2, 3}, 12, {0.6f, 1, 1, 0.9f}), box({0, 0, 0}, {5, 5, 5}, {0.6f, 1, 1, 0.25f})}), {}});
    cases.push_back({"sound graph: an edge is drawn from its lower probe only", MarkerKinds::SoundGraph,
                     [](LevelIndex& ix) {
                         ix.acoustics.probes.resize(6);
                         for (std::uint32_t i = 0; i < 6; ++i) ix.acoustics.probes[i].pos = {float(i) * 10, 0, 0};
                         // Probe 3 has edges to 5 (door) and 9 (past the list); probe 5 one to 3.
                         for (std::uint32_t i = 0; i <= 3; ++i) ix.acoustics.probes[i].first_edge = 0;
                         ix.acoustics.probes[4].first_edge = 2;
                         ix.acoustics.probes[5].first_edge = 2;
                         AcousticEdge to5, to9, to3;
                         to5.to = 5;
                         to5.door = 1;
                         to9.to = 9;
                         to3.to = 3;
                         to3.obstructed = true;
                         ix.acoustics.edges = {to5, to9, to3};
                     },
                     [] {
                         const Rgba c{0.8f, 0.8f, 1, 0.8f};
                         return cat({cross({0, 0, 0}, 6, c), cross({10, 0, 0}, 6, c), cross({20, 0, 0}, 6, c),
                                     cross({30, 0, 0}, 6, c), seg({30, 0, 0}, {50, 0, 0}, {0.3f, 1, 0.45f, 0.7f}),
                                     cross({40, 0, 0}, 6, c), cross({50, 0, 0}, 6, c)});
                     }(),
                     {}});
    cases.push_back({"cameras: the pyramid on top", MarkerKinds::Cameras,
                     [](LevelIndex& ix) {
                         BakedCamera c;
                         c.fov_x = 90;
                         ix.cameras = {c};
                     },
                     {}, [] {
                         render::Overlay o;
                         push_camera_frustum(o, {0, 0, 0}, 0, 0, 90, {1, 1, 1, 0.8f});
                         return o.lines_top;
                     }()});
    cases.push_back({"bounds on top; no kill grid at minus infinity", MarkerKinds::BoundsAndKillHeight,
                     [](LevelIndex&) {}, {}, box({-100, -50, -100}, {100, 50, 100}, {0.6f, 0.6f, 0.6f, 0.5f})});
    cases.push_back({"no kill grid more than 100,000 below the bounds", MarkerKinds::BoundsAndKillHeight,
                     [](LevelIndex& ix) { ix.diag.kill_y = -100051; }, {},
                     box({-100, -50, -100}, {100, 50, 100}, {0.6f, 0.6f, 0.6f, 0.5f})});
    cases.push_back({"the kill grid: 17 lines each way", MarkerKinds::BoundsAndKillHeight,
                     [](LevelIndex& ix) { ix.diag.kill_y = -80; },
                     [] {
                         V out;
                         const Rgba c{1, 0.25f, 0.25f, 0.35f};
                         for (int i = 0; i <= 16; ++i) {
                             const float x = -100 + i * 12.5f;
                             out = cat({out, seg({x, -80, -100}, {x, -80, 100}, c), seg({-100, -80, x}, {100, -80, x}, c)});
                         }
                         return out;
                     }(),
                     box({-100, -50, -100}, {100, 50, 100}, {0.6f, 0.6f, 0.6f, 0.5f})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelIndex ix = empty_index();
        c.fill(ix);
        const render::Overlay o = draw(ix, c.show, false, c.eye);
        EXPECT_TRUE(same(o.lines, c.lines));
        EXPECT_TRUE(same(o.lines_top, c.top));
        EXPECT_TRUE(o.tris.empty() && o.tris_top.empty());
        // With x-ray every line goes on top, in the same order.
        const render::Overlay x = draw(ix, c.show, true, c.eye);
        EXPECT_TRUE(x.lines.empty());
        if (c.top.empty()) {
            EXPECT_TRUE(same(x.lines_top, c.lines));
        } else {
            EXPECT_EQ(x.lines_top.size(), c.lines.size() + c.top.size());
        }
        // The other kinds draw nothing of it (the bounds box aside).
        // (Teleport destinations are their own kind.)
        std::uint32_t others = 0x7FFFFu & ~c.show & ~MarkerKinds::BoundsAndKillHeight;
        if (c.show == MarkerKinds::Triggers) others &= ~MarkerKinds::TeleportDestinations;
        EXPECT_EQ(draw(ix, others, false, c.eye).vertex_count(), 0u);
    }
}

LevelIndex grid_index(Vec3 step, GridDims dims, std::vector<std::array<std::uint8_t, 3>> covered, std::uint64_t cells) {
    LevelIndex ix = empty_index();
    ix.light_grid_origin = {0, 0, 0};
    ix.light_grid_step = step;
    ix.light_grid_dims = dims;
    LightGridColours c;
    c.cells = cells;
    c.covered = std::move(covered);
    ix.light_grid_colours = c;
    return ix;
}

std::size_t log_count(std::string_view text) {
    std::size_t n = 0;
    for (const auto& l : recent_log_lines())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

TEST(ViewMarkers, TheLightGridDrawsItsCellsWithinReachAndRefusesTooFineGrids) {
    // 3 x 1 x 1 cells 100 apart: a black cell is skipped, the others normalised.
    {
        auto ix = grid_index({100, 100, 100}, {3, 1, 1}, {{{0, 0, 0}}, {{200, 100, 0}}, {{10, 10, 40}}}, 3);
        const auto o = draw(ix, MarkerKinds::LightGrid, false, {0, 0, 0});
        EXPECT_TRUE(same(o.lines, cat({cross({100, 0, 0}, 3, {1, 0.5f, 0, 0.85f}), cross({200, 0, 0}, 3, {0.25f, 0.25f, 1, 0.85f})})));
    }
    // Points farther than 1200 are skipped; z, then y, then x.
    {
        auto ix = grid_index({1000, 1000, 1000}, {2, 2, 2}, std::vector<std::array<std::uint8_t, 3>>(8, {9, 9, 9}), 8);
        const auto o = draw(ix, MarkerKinds::LightGrid, false, {0, 0, 0});
        EXPECT_TRUE(same(o.lines, cat({cross({0, 0, 0}, 3, {1, 1, 1, 0.85f}), cross({1000, 0, 0}, 3, {1, 1, 1, 0.85f}),
                                       cross({0, 1000, 0}, 3, {1, 1, 1, 0.85f}), cross({0, 0, 1000}, 3, {1, 1, 1, 0.85f})})));
    }
    // An ambient image that did not decode: every point a white cross.
    {
        auto ix = grid_index({100, 100, 100}, {2, 1, 1}, {}, 0);
        const auto o = draw(ix, MarkerKinds::LightGrid, false, {0, 0, 0});
        EXPECT_TRUE(same(o.lines, cat({cross({0, 0, 0}, 3, {1, 1, 1, 0.85f}), cross({100, 0, 0}, 3, {1, 1, 1, 0.85f})})));
    }
    // Cells the decoded image did not cover read black.
    {
        auto ix = grid_index({100, 100, 100}, {2, 1, 1}, {{{1, 2, 4}}}, 2);
        const auto o = draw(ix, MarkerKinds::LightGrid, false, {0, 0, 0});
        EXPECT_TRUE(same(o.lines, cross({0, 0, 0}, 3, {0.25f, 0.5f, 1, 0.85f})));
    }
    // The eye's side of a grid: indices below the first are clipped.
    {
        auto ix = grid_index({64, 64, 128}, {100, 100, 100}, std::vector<std::array<std::uint8_t, 3>>(1000000, {50, 50, 50}), 1000000);
        EXPECT_LE(light_grid_points_in_reach(ix, {3200, 3200, 6400}), kMaxLightGridPoints);
        const auto o = draw(ix, MarkerKinds::LightGrid, false, {3200, 3200, 6400});
        EXPECT_GT(o.lines.size(), 0u) << "a grid of 64, 64, 128 draws";
        EXPECT_EQ(o.lines.size() % 6, 0u);
        for (const auto& v : o.lines) EXPECT_EQ(v.color, (Rgba{1, 1, 1, 0.85f}));
    }
    // Step 1: up to 2401^3 points ask for too much; nothing is drawn and the
    // notice is logged once per level.
    {
        const std::string notice = "light grid too fine to draw: ";
        auto ix = std::make_shared<LevelIndex>(grid_index({1, 1, 1}, {5000, 5000, 5000}, {{{1, 1, 1}}}, 125000000000ull));
        EXPECT_EQ(light_grid_points_in_reach(*ix, {2500, 2500, 2500}), 2400ull * 2400 * 2400);
        EXPECT_EQ(light_grid_points_in_reach(*ix, {2500.5f, 2500.5f, 2500.5f}), 2401ull * 2401 * 2401);
        const std::size_t before = log_count(notice);
        MarkerMemo memo;
        for (int frame = 0; frame < 3; ++frame) {
            render::Overlay o;
            MarkerInput in;
            in.index = ix.get();
            in.show.bits = MarkerKinds::LightGrid;
            in.eye = {2500.5f, 2500.5f, 2500.5f};
            push_markers(o, in, &memo, ix);
            EXPECT_EQ(o.vertex_count(), 0u);
        }
        EXPECT_EQ(log_count(notice), before + 1);
        EXPECT_EQ(log_count("light grid too fine to draw: 13841287201 points within 1200 units"), 1u);
        // Another level logs again.
        auto other = std::make_shared<LevelIndex>(*ix);
        render::Overlay o;
        MarkerInput in;
        in.index = other.get();
        in.show.bits = MarkerKinds::LightGrid;
        in.eye = {2500, 2500, 2500};
        push_markers(o, in, &memo, other);
        EXPECT_EQ(log_count(notice), before + 2);
    }
    // Non-finite origin, step or eye: no points, no undefined conversion.
    {
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        auto a = grid_index({nan, 1, 1}, {4, 4, 4}, {}, 0);
        auto b = grid_index({inf, 64, 64}, {4, 4, 4}, {}, 0);
        auto c = grid_index({64, 64, 64}, {4, 4, 4}, {}, 0);
        c.light_grid_origin = {-inf, 0, 0};
        for (const LevelIndex* ix : {&a, &b, &c}) {
            EXPECT_EQ(light_grid_points_in_reach(*ix, {0, 0, 0}), 0u);
            EXPECT_EQ(draw(*ix, MarkerKinds::LightGrid, false, {0, 0, 0}).vertex_count(), 0u);
        }
        auto d = grid_index({64, 64, 64}, {4, 4, 4}, {}, 0);
        EXPECT_EQ(light_grid_points_in_reach(d, {nan, 0, 0}), 0u);
        EXPECT_EQ(draw(d, MarkerKinds::LightGrid, false, {nan, 0, 0}).vertex_count(), 0u);
    }
}

TEST(ViewMarkers, ProblemsFollowTheChecksAndComeAfterTheBounds) {
    LevelIndex ix = empty_index();
    ix.diag.kill_y = 0;
    diag::Findings f;
    diag::Finding e("a.b", diag::Severity::Error, "e");
    e.position = {1, 2, 3};
    diag::Finding w("a.c", diag::Severity::Warn, "w");
    w.position = {0, 0, 0};
    w.aabb = Aabb{{0, 0, 0}, {4, 4, 4}};
    diag::Finding i("a.d", diag::Severity::Info, "i");
    i.position = {6001, 0, 0};
    f.findings = {e, w, i};
    EXPECT_EQ(draw(ix, MarkerKinds::Problems, false, {0, 0, 0}).vertex_count(), 0u) << "no checks: no problems";
    const auto o = draw(ix, MarkerKinds::Problems, false, {0, 0, 0}, &f);
    EXPECT_TRUE(same(o.lines, cat({cross({1, 2, 3}, 12, {1, 0.25f, 0.25f, 1}), box({0, 0, 0}, {4, 4, 4}, {1, 0.7f, 0.2f, 0.7f})})));
    // Bit 18 is drawn before bit 17.
    const auto both = draw(ix, MarkerKinds::Problems | MarkerKinds::BoundsAndKillHeight, false, {0, 0, 0}, &f);
    ASSERT_EQ(both.lines.size(), 17u * 4 + o.lines.size());
    EXPECT_TRUE(same(V(both.lines.end() - o.lines.size(), both.lines.end()), o.lines));
}

// A cube collider of six planes from (0, 0, 0) to (64, 64, 64).
LevelIndex cube_index() {
    LevelIndex ix = empty_index();
    ix.diag.colliders = {trace::testing::box_brush({0, 0, 0}, {64, 64, 64})};
    ix.diag_index.world = trace::build_sim_world(ix.diag.colliders, {}, {}, {});
    ix.collider_cells = collider_cells(ix.diag.colliders);
    return ix;
}

TEST(ViewHighlights, ByKind) {
    // A collider: 12 edges on top, 12 fanned triangles depth-tested at alpha x 0.18.
    {
        const LevelIndex ix = cube_index();
        render::Overlay o;
        draw_target_highlight(o, ix, nullptr, Target(target_tag::kCollider, 0), 0, 0, kSelectionColour);
        EXPECT_EQ(o.lines_top.size(), 24u);
        EXPECT_EQ(o.tris.size(), 36u);
        EXPECT_TRUE(o.lines.empty() && o.tris_top.empty());
        for (const auto& v : o.tris) EXPECT_FLOAT_EQ(v.color[3], 0.18f);
        for (const auto& v : o.lines_top)
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(v.pos[k], 0) || near(v.pos[k], 64));
        // Past the world: nothing.
        render::Overlay past;
        draw_target_highlight(past, ix, nullptr, Target(target_tag::kCollider, 1), 0, 0, kSelectionColour);
        EXPECT_EQ(past.vertex_count(), 0u);
    }
    // Batches of 30,000 and 20,000 triangles: all of the first, 10,000 of the second.
    {
        LevelIndex ix = empty_index();
        ix.diag.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        ix.diag.indices.assign(3 * 50000, 0);
        for (std::size_t t = 0; t < 50000; ++t) ix.diag.indices[3 * t + 1] = 1, ix.diag.indices[3 * t + 2] = 2;
        Batch a, b;
        a.material = 7;
        a.index_count = 90000;
        b.material = 7;
        b.first_index = 90000;
        b.index_count = 60000;
        ix.diag.batches = {a, b};
        render::Overlay o;
        draw_target_highlight(o, ix, nullptr, Target(target_tag::kMaterial, 7), 0, 0, kSelectionColour);
        EXPECT_EQ(o.lines_top.size(), 40000u * 6);
        // A surface hit on its triangle fills it on top at alpha 0.45.
        render::Overlay s;
        draw_target_highlight(s, ix, nullptr, Target(target_tag::kSurface, 1), kHitTriangle, 30001, kHoverColour);
        EXPECT_EQ(s.lines_top.size(), 20000u * 6);
        ASSERT_EQ(s.tris_top.size(), 3u);
        EXPECT_EQ(s.tris_top[0].color, (Rgba{1, 1, 1, 0.45f}));
        render::Overlay w;
        draw_target_highlight(w, ix, nullptr, Target(target_tag::kSurface, 1), 0, 30001, kHoverColour);
        EXPECT_TRUE(w.tris_top.empty()) << "a hit that is not a triangle: the wireframe only";
    }
    // A mesh of 200,000 triangles is outlined by its first 50,000.
    {
        std::vector<Vec3> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        std::vector<std::uint32_t> idx(3 * 200000);
        for (std::size_t t = 0; t < 200000; ++t) idx[3 * t] = 0, idx[3 * t + 1] = 1, idx[3 * t + 2] = 2;
        idx[3] = 3;  // triangle 1 names a corner past the list: skipped
        V segs, tris;
        push_mesh_outline(&segs, &tris, corners, idx, same_point, {1, 1, 1, 1}, {1, 1, 1, 0.18f});
        EXPECT_EQ(segs.size(), 49999u * 6);
        EXPECT_EQ(tris.size(), 49999u * 3);
        trace::SimInstance inst;
        inst.pos = {10, 0, 0};
        inst.scale = {2, 2, 2};
        inst.rot = {0, 0.70710678f, 0, 0.70710678f};  // 90 degrees about +Y
        const Vec3 p = place_instance_point(inst, {1, 0, 0});
        EXPECT_TRUE(near(p.x, 10) && near(p.y, 0) && near(p.z, -2)) << p.x << " " << p.y << " " << p.z;
    }
    // A problem: its cross, its box, and its elements' boxes at alpha 0.5.
    {
        LevelIndex ix = empty_index();
        ix.diag.colliders = {trace::testing::box_brush({1, 2, 3}, {4, 5, 6})};
        diag::Findings f;
        diag::Finding x("a.b", diag::Severity::Warn, "m");
        x.position = {5, 5, 5};
        x.aabb = Aabb{{0, 0, 0}, {1, 1, 1}};
        x.elements = {diag::ElementRef(diag::ElementKind::Collider, 0), diag::ElementRef(diag::ElementKind::Section, 3)};
        f.findings = {x};
        render::Overlay o;
        draw_target_highlight(o, ix, &f, Target(target_tag::kProblem, 0), 0, 0, kSelectionColour);
        const auto spawn_box = target_bounds(ix, Target(target_tag::kCollider, 0), nullptr);
        ASSERT_TRUE(spawn_box);
        EXPECT_TRUE(same(o.lines_top, cat({cross({5, 5, 5}, 24, kSelectionColour), box({0, 0, 0}, {1, 1, 1}, kSelectionColour),
                                           box(v3(spawn_box->lo), v3(spawn_box->hi), {1, 0.85f, 0.15f, 0.5f})})));
        render::Overlay none;
        draw_target_highlight(none, ix, nullptr, Target(target_tag::kProblem, 0), 0, 0, kSelectionColour);
        draw_target_highlight(none, ix, &f, Target(target_tag::kProblem, 1), 0, 0, kSelectionColour);
        EXPECT_EQ(none.vertex_count(), 0u);
    }
}

TEST(ViewHighlights, SelectionGoldWithTheClickedTriangleHoverWhiteUnlessSelected) {
    LevelIndex ix = empty_index();
    ix.diag.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ix.diag.indices = {0, 1, 2};
    Batch b;
    b.index_count = 3;
    ix.diag.batches = {b, b};
    const Target t0(target_tag::kSurface, 0), t1(target_tag::kSurface, 1);
    const PickHit click{0u, t0, 1, {}};
    render::Overlay o;
    push_selection_highlights(o, ix, nullptr, {t0, t1}, click, PickHit{0u, t1, 1, {}});
    EXPECT_EQ(o.lines_top.size(), 12u) << "two wireframes, the hovered one not again";
    ASSERT_EQ(o.tris_top.size(), 3u) << "the clicked triangle on its own target only";
    EXPECT_EQ(o.tris_top[0].color, (Rgba{1, 0.85f, 0.15f, 0.45f}));
    for (const auto& v : o.lines_top) EXPECT_EQ(v.color, kSelectionColour);
    render::Overlay h;
    push_selection_highlights(h, ix, nullptr, {t0}, std::nullopt, PickHit{std::nullopt, t1, 1, {}});
    ASSERT_EQ(h.lines_top.size(), 12u);
    EXPECT_EQ(h.lines_top.back().color, kHoverColour);
    EXPECT_TRUE(h.tris_top.empty());
}

ViewTransform looking_down_minus_z(Vec3 eye) {
    render::Camera cam;
    cam.pos = {eye.x, eye.y, eye.z};
    ViewTransform t;
    t.view_proj = cam.view_proj(16.0 / 9.0);
    t.rect = {0, 0, 1600, 900};
    t.eye = eye;
    return t;
}

TEST(ViewNameTags, TheNearest24InFrontOfTheEye) {
    const auto tags_of = [](const LevelIndex& ix, MarkerKinds show, Vec3 eye, const diag::Findings* f = nullptr) {
        return name_tags(ix, f, show, looking_down_minus_z(eye));
    };
    MarkerKinds all;
    all.bits = 0x7FFFF;
    // 30 sites: the first 24 only, and nothing of another kind.
    {
        LevelIndex ix = empty_index();
        for (int i = 0; i < 30; ++i) {
            Site s;
            s.name = "s" + std::to_string(i);
            s.kind = SiteKind::Bombsite;
            s.lo = {float(i), 0, -100};
            s.hi = {float(i), 0, -100};
            ix.diag.sites.push_back(s);
        }
        PunctualLight l;
        l.pos = {0, 0, -10};
        ix.diag.lights = {l};
        const auto tags = tags_of(ix, all, {0, 0, 0});
        ASSERT_EQ(tags.size(), 24u);
        for (int i = 0; i < 24; ++i) EXPECT_EQ(tags[i].text, "bombsite s" + std::to_string(i));
    }
    // Lights at 1499 and 1500; a spawn whose raised point is 1500 away; an
    // entity with and without a targetname.
    {
        LevelIndex ix = empty_index();
        PunctualLight a, b;
        a.pos = {0, 0, -1499};
        a.intensity = 2.5f;
        b.pos = {0, 0, -1500};
        ix.diag.lights = {a, b};
        Spawn s;
        s.pos = {0, -80, -1500};  // the origin is nearer, the raised point 1500 away
        Spawn t;
        t.pos = {0, -80, -100};
        t.team = "red";
        ix.diag.spawns = {s, t};
        ix.diag.entities = {Entity{"info_x", {{"targetname", "door1"}}}, Entity{"info_y", {{"origin", "0 0 -50"}}}};
        ix.entity_origins = {{1, {0, 0, -40}}, {1, {0, 0, -50}}};
        const auto tags = tags_of(ix, all, {0, 0, 0});
        std::vector<std::string> texts;
        for (const auto& t : tags) texts.push_back(t.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"E0 info_x \"door1\"", "E1 info_y", "W1 red", "L0 2"}));
        // The point: x at the centre for a point straight ahead.
        EXPECT_NEAR(tags[0].point[0], 800, 0.01);
        EXPECT_NEAR(tags[0].point[1], 450, 0.01);
    }
    // The 24 nearest behind the eye: no tag, though farther ones are in front.
    {
        LevelIndex ix = empty_index();
        for (int i = 0; i < 24; ++i) {
            PunctualLight l;
            l.pos = {0, 0, 10.0f + i};
            ix.diag.lights.push_back(l);
        }
        PunctualLight front;
        front.pos = {0, 0, -200};
        ix.diag.lights.push_back(front);
        EXPECT_TRUE(tags_of(ix, all, {0, 0, 0}).empty());
    }
    // Problems only with the checks; the message as it is.
    {
        LevelIndex ix = empty_index();
        diag::Findings f;
        diag::Finding x("a.b", diag::Severity::Warn, "gap under the door");
        x.position = {0, 0, -30};
        f.findings = {x};
        EXPECT_TRUE(tags_of(ix, all, {0, 0, 0}).empty());
        const auto tags = tags_of(ix, all, {0, 0, 0}, &f);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].text, "gap under the door");
        MarkerKinds none;
        none.bits = 0;
        EXPECT_TRUE(tags_of(ix, none, {0, 0, 0}, &f).empty());
    }
}

}  // namespace
}  // namespace zemt::app::view
