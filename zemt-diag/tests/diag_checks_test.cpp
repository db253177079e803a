// The sixty checks: a clean closed room written with the level writer and
// read back gives no finding; each row adds one fault and lists every
// finding the run then gives, its own first with its message, elements,
// measure and position. Rows whose outcome depends on the symbols run with
// and without them.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-diag/checks/collider.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt-diag/tests/quads.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::diag {
namespace {

namespace fs = std::filesystem;
using symbols::Symbols;

std::vector<Plane> box_planes(Vec3 lo, Vec3 hi) {
    return {{{1, 0, 0}, hi.x}, {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
            {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z}, {{0, 0, -1}, -lo.z}};
}

Collider brush(Vec3 lo, Vec3 hi, std::uint32_t flags = 0, ColliderKind kind = ColliderKind::Brush) {
    Collider c;
    c.shape = Planes{box_planes(lo, hi)};
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    c.kind = kind;
    return c;
}
// A solid volume-kind collider: it draws no art by design, so only the check a row aims at fires.
Collider volume(Vec3 lo, Vec3 hi, std::uint32_t flags = 0) { return brush(lo, hi, flags, ColliderKind::Volume); }

std::uint8_t g_tag = 0;

Vertex vert(Vec3 p) {
    Vertex v{};
    v.pos = p;
    v.normal = {0, 1, 0};
    ++g_tag;
    v.lm_uv = {static_cast<float>(g_tag) / 256.0f, static_cast<float>(g_tag % 7) / 8.0f};
    v.color = {g_tag, 1, 2, 255};
    return v;
}

// A batch of quads a, b, c, d (two triangles a b c, a c d each), bounds from its vertices.
std::uint32_t add_batch(Level& l, const std::vector<std::array<Vec3, 4>>& quads, std::uint32_t material = 0) {
    return diagtest::add_quad_batch(l, quads, material, vert);
}

// A quad in the box's diagonal plane, facing down: its bounds are the box.
std::array<Vec3, 4> diagonal_quad(Vec3 lo, Vec3 hi) {
    return {Vec3{lo.x, lo.y, lo.z}, Vec3{hi.x, lo.y, lo.z}, Vec3{hi.x, hi.y, hi.z}, Vec3{lo.x, hi.y, hi.z}};
}

Image texture(std::uint32_t side) {
    Image i;
    i.width = side;
    i.height = side;
    i.encoding = ImageEncoding::Bc1;
    i.mips = 1;
    i.layers = 1;
    i.bytes = leveltest::pattern((side / 4) * (side / 4) * 8, side);
    return i;
}

constexpr float R = 512.0f;  // the room's half width and height

// The clean room: floor, ceiling and four walls as slabs 16 thick outside
// the drawn faces; the floor drawn as a 4 x 4 grid of quads, the other faces
// as one quad each; one spawn; every section the section checks look for.
Level base_level() {
    g_tag = 0;
    Level l;
    l.sim.name = "room";
    l.sim.meta.title = "Room";
    l.sim.bounds = {{-R - 16, -16, -R - 16}, {R + 16, R + 16, R + 16}};
    l.sim.kill_y = -500;
    l.sim.collider_sources = {"room"};
    l.sim.colliders = {brush({-R, -16, -R}, {R, 0, R}),        brush({-R, R, -R}, {R, R + 16, R}),
                       brush({-R - 16, 0, -R}, {-R, R, R}),   brush({R, 0, -R}, {R + 16, R, R}),
                       brush({-R, 0, -R - 16}, {R, R, -R}),   brush({-R, 0, R}, {R, R, R + 16})};
    for (Collider& c : l.sim.colliders) c.source = 0;
    Material m;
    m.name = "textures/base/wall";
    m.texture = 0;
    l.geometry.materials.push_back(m);
    l.textures.push_back(texture(128));
    std::vector<std::array<Vec3, 4>> floor;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float x0 = -R + 256.0f * i, z0 = -R + 256.0f * j, x1 = x0 + 256, z1 = z0 + 256;
            floor.push_back({Vec3{x0, 0, z0}, Vec3{x0, 0, z1}, Vec3{x1, 0, z1}, Vec3{x1, 0, z0}});  // facing up
        }
    add_batch(l, floor);
    add_batch(l, {{Vec3{-R, R, -R}, Vec3{R, R, -R}, Vec3{R, R, R}, Vec3{-R, R, R}}});       // ceiling, facing down
    add_batch(l, {{Vec3{-R, 0, -R}, Vec3{-R, R, -R}, Vec3{-R, R, R}, Vec3{-R, 0, R}}});     // walls
    add_batch(l, {{Vec3{R, 0, -R}, Vec3{R, 0, R}, Vec3{R, R, R}, Vec3{R, R, -R}}});
    add_batch(l, {{Vec3{-R, 0, -R}, Vec3{R, 0, -R}, Vec3{R, R, -R}, Vec3{-R, R, -R}}});
    add_batch(l, {{Vec3{-R, 0, R}, Vec3{-R, R, R}, Vec3{R, R, R}, Vec3{R, 0, R}}});
    Spawn s;
    s.pos = {0, 0, 0};
    l.sim.spawns.push_back(s);
    Lightmap lm;
    lm.color = leveltest::bc1(3);
    lm.gain = 1;
    l.lightmaps.push_back(lm);
    l.skies.push_back(Sky{"space", leveltest::bc1(4, 6), 512.0f});
    Minimap mm;
    mm.bounds = Rect{-R, -R, R, R};
    mm.image = leveltest::png(5);
    l.minimap = mm;
    l.lighting.profiles = {default_lighting_profile()};
    l.entities = {Entity{"worldspawn", {{"message", "room"}}},
                  Entity{"info_player_deathmatch", {{"origin", "0 0 0"}}}};
    Site site;
    site.name = "middle";
    site.lo = {-64, 0, -64};
    site.hi = {64, 64, 64};
    l.sites.push_back(site);
    return l;
}

// Symbols naming one source per group of colliders: the room (label "room walls").
Symbols base_symbols(const Level& l) {
    Symbols s;
    s.strings = {"room walls"};
    symbols::SymbolSource src;
    src.kind = symbols::SourceKind::Brush;
    src.label = 0;
    s.sources.push_back(src);
    for (std::size_t i = 0; i < l.sim.colliders.size(); ++i) s.colliders.push_back({0, static_cast<std::uint32_t>(i)});
    return s;
}

struct Want {
    std::string_view id;
    Severity severity;
};

struct Row {
    const char* name;
    std::function<void(Level&, Symbols&)> fault;
    // The row's own finding.
    std::string_view id;
    Severity severity;
    std::string message;
    std::vector<ElementRef> elements;
    std::optional<float> measure;
    Vec3 position;
    // Every other finding of the run, in sorted order around the row's own.
    std::vector<Want> others;
    // 0: with and without symbols; 1: with symbols only; 2: without only.
    int symbols = 0;
    std::function<void(const fs::path&, RewriteEdits&)> edit;
};

// Writes, reads back and checks a level; the findings of the run.
Findings run_level(const Level& level, const Symbols* sy, const std::function<void(const fs::path&, RewriteEdits&)>& edit,
                   std::vector<SkippedCheck>* skipped = nullptr) {
    platform::testutil::TempDir dir;
    const fs::path p = dir / "level.zemt";
    // Written as it is: the checks must find what a level holds, including
    // the faults the writer of this build would refuse (older files hold them).
    auto w = zemt::detail::write_level_file_unchecked(p, level);
    EXPECT_TRUE(w) << w.error().to_string();
    fs::path read = p;
    if (edit) {
        RewriteEdits e;
        edit(p, e);
        auto src = LevelFile::open(p);
        EXPECT_TRUE(src);
        read = dir / "edited.zemt";
        auto r = rewrite_level(*src, read, e);
        EXPECT_TRUE(r) << r.error().to_string();
    }
    auto file = LevelFile::open(read);
    EXPECT_TRUE(file) << file.error().to_string();
    auto loaded = load_level(*file);
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    DiagLevel d = build_diag_level(*loaded);
    d.sections = summarize_sections(*file, {});
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    Findings f = run_checks(ix, view(d), mesh(d), sy, CheckOptions{});
    if (skipped) *skipped = f.skipped;
    return f;
}

std::string describe(const Findings& f) {
    std::string s;
    for (const Finding& x : f.findings) s += fmt::format("  {} {} \"{}\"\n", severity_name(x.severity), x.id, x.message);
    return s;
}

Vec3 mid(Vec3 a, Vec3 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

TEST(DiagChecks, CleanRoomGivesNoFinding) {
    const Level l = base_level();
    const Symbols s = base_symbols(l);
    std::vector<SkippedCheck> skipped;
    const Findings with = run_level(l, &s, {}, &skipped);
    EXPECT_TRUE(with.findings.empty()) << describe(with);
    EXPECT_TRUE(skipped.empty());
    const Findings without = run_level(l, nullptr, {}, &skipped);
    EXPECT_TRUE(without.findings.empty()) << describe(without);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0], (SkippedCheck{"collider.hollow_clip", "the .qelt sidecar is missing, so clip volumes cannot be grouped"}));
    EXPECT_EQ(with.totals.at("surface.floor_no_collider"), (FindingTotal{0, 0.0}));
}

// Adds a collider and its symbols entry (source 0 unless given).
std::uint32_t add_collider(Level& l, Symbols& s, Collider c, std::uint32_t source = 0) {
    l.sim.colliders.push_back(std::move(c));
    s.colliders.push_back({source, 0});
    return static_cast<std::uint32_t>(l.sim.colliders.size() - 1);
}

std::uint32_t add_source(Symbols& s, const std::string& label) {
    s.strings.push_back(label);
    symbols::SymbolSource src;
    src.label = static_cast<std::uint32_t>(s.strings.size() - 1);
    s.sources.push_back(src);
    return static_cast<std::uint32_t>(s.sources.size() - 1);
}

const Vec3 kBox{200, 200, 200}, kBoxHi{264, 264, 264};  // a 64 u cube inside the room

std::vector<Row> rows() {
    std::vector<Row> r;
    const Severity E = Severity::Error, W = Severity::Warn, I = Severity::Info;
    // ---- collider pass
    r.push_back({"degenerate: 3 planes", [](Level& l, Symbols& s) {
                     Collider c = volume({-4, 100, -4}, {4, 108, 4});
                     std::get<Planes>(c.shape).planes.resize(3);
                     add_collider(l, s, c);
                 },
                 "collider.degenerate", E, "8x8x8 with 3 planes cannot bound a volume", {collider_ref(6)}, {}, {0, 104, 0}});
    r.push_back({"degenerate: inverted and a mesh of 7 indices", [](Level& l, Symbols& s) {
                     Collider c = volume({310, 100, 300}, {300, 110, 310});
                     Mesh m;
                     m.vertices.resize(3);
                     m.indices = {0, 1, 2, 0, 1, 2, 0};
                     c.shape = m;
                     add_collider(l, s, c);
                 },
                 "collider.degenerate", E, "-10x10x10 with 2 triangles cannot bound a volume", {collider_ref(6)}, {},
                 {305, 105, 305}});
    r.push_back({"degenerate: hull sizes 3 and 3 over 5 loop entries", [](Level& l, Symbols& s) {
                     Collider c = volume({300, 100, 300}, {310, 110, 310});
                     Hull h;
                     h.points.resize(4);
                     h.loops = {0, 1, 2, 0, 1};
                     h.sizes = {3, 3};
                     c.shape = h;
                     add_collider(l, s, c);
                 },
                 "collider.degenerate", E, "10x10x10 with 2 planes cannot bound a volume", {collider_ref(6)}, {},
                 {305, 105, 305}});
    r.push_back({"degenerate: instance of a missing model", [](Level& l, Symbols& s) {
                     Collider c = volume({300, 100, 300}, {310, 110, 310});
                     c.shape = Instance{0, {305, 105, 305}, {}, {1, 1, 1}};
                     add_collider(l, s, c);
                 },
                 "collider.degenerate", E, "10x10x10 with collision model 0 cannot bound a volume", {collider_ref(6)}, {},
                 {305, 105, 305}});
    r.push_back({"outside bounds by 1.5", [](Level& l, Symbols& s) { add_collider(l, s, volume({510, 100, 0}, {529.5f, 120, 20})); },
                 "collider.outside_bounds", W, "20x20x20 reaches outside the level bounds", {collider_ref(6)}, {},
                 {519.75f, 110, 10}});
    r.push_back({"below the kill plane", [](Level& l, Symbols& s) {
                     l.sim.bounds.lo.y = -640;
                     add_collider(l, s, volume({300, -620, 300}, {310, -610, 310}));
                 },
                 "collider.below_kill", I, "10x10x10 sits entirely below the kill plane", {collider_ref(6)}, {},
                 {305, -615, 305}});
    r.push_back({"tiny: thinner than a unit", [](Level& l, Symbols& s) { add_collider(l, s, volume({300, 100, 300}, {300.5f, 100.5f, 300.9f})); },
                 "collider.tiny", W, "0x0x1 is thinner than a unit on every axis", {collider_ref(6)}, 300.9f - 300.0f,
                 {300.25f, 100.25f, 300.45f}});
    r.push_back({"tiny: under 4 u", [](Level& l, Symbols& s) { add_collider(l, s, volume({300, 100, 300}, {303.9f, 100.2f, 301})); },
                 "collider.tiny", I, "4x0x1 is smaller than 4u on every axis", {collider_ref(6)}, 303.9f - 300.0f,
                 {301.95f, 100.1f, 300.5f}});
    r.push_back({"water without material", [](Level& l, Symbols& s) {
                     add_collider(l, s, volume({300, 100, 300}, {364, 164, 364}, collider_flag::water));
                 },
                 "water.no_material", I, "64x64x64 water volume names no surface material", {collider_ref(6)}, {},
                 {332, 132, 332}});
    r.push_back({"huge: an eighth of the level", [](Level& l, Symbols& s) { add_collider(l, s, volume({-400, 100, -400}, {400, 400, 400})); },
                 "collider.huge", I, "800x300x800 covers an unusually large part of the level", {collider_ref(6)}, 800.0f,
                 {0, 250, 0}});
    r.push_back({"ladder without art", [](Level& l, Symbols& s) {
                     add_collider(l, s, brush({300, 100, 300}, {316, 300, 316}, collider_flag::ladder));
                 },
                 "ladder.no_art", W, "16x200x16 ladder volume has nothing drawn near it", {collider_ref(6)}, 51200.0f,
                 {308, 200, 308}});
    r.push_back({"clip with art near", [](Level& l, Symbols& s) {
                     add_collider(l, s, brush({240, 0, 240}, {272, 32, 272}, collider_flag::nodraw));
                 },
                 "collider.clip", I, "32x32x32 is solid and never drawn by design", {collider_ref(6)}, {}, {256, 16, 256}});
    r.push_back({"clip from a caulk source", [](Level& l, Symbols& s) {
                     add_collider(l, s, brush({300, 100, 300}, {332, 132, 332}, collider_flag::nodraw),
                                  add_source(s, "textures/common/caulk"));
                 },
                 "collider.clip", I, "32x32x32 is solid and never drawn by design", {collider_ref(6)}, {}, {316, 116, 316},
                 {}, 1});
    r.push_back({"clip without art: Caulk capitalised", [](Level& l, Symbols& s) {
                     add_collider(l, s, brush({300, 100, 300}, {332, 132, 332}, collider_flag::nodraw),
                                  add_source(s, "textures/common/Caulk"));
                 },
                 "collider.clip_no_art", W, "32x32x32 clip volume has nothing drawn inside it: a wall the player cannot see",
                 {collider_ref(6)}, 32768.0f, {316, 116, 316}});
    r.push_back({"invisible wall", [](Level& l, Symbols& s) { add_collider(l, s, brush({300, 100, 300}, {332, 132, 332})); },
                 "collider.invisible", W, "32x32x32 has no drawn art inside it: a wall the player cannot see",
                 {collider_ref(6)}, 32768.0f, {316, 116, 316}});
    r.push_back({"fat by 33", [](Level& l, Symbols& s) { add_collider(l, s, brush({228, -16, 228}, {284, 33, 284})); },
                 "collider.fat", I, "56x49x56 reaches 33u past the art inside it", {collider_ref(6)}, 33.0f,
                 {256, 8.5f, 256}});
    r.push_back({"hollow clip shell", [](Level& l, Symbols& s) {
                     const std::uint32_t src = add_source(s, "shell");
                     const Vec3 lo{200, 200, 200}, hi{264, 264, 264};
                     const float t = 8;
                     const Aabb walls[6] = {{{lo.x, lo.y, lo.z}, {lo.x + t, hi.y, hi.z}}, {{hi.x - t, lo.y, lo.z}, hi},
                                            {{lo.x, lo.y, lo.z}, {hi.x, lo.y + t, hi.z}}, {{lo.x, hi.y - t, lo.z}, hi},
                                            {{lo.x, lo.y, lo.z}, {hi.x, hi.y, lo.z + t}}, {{lo.x, lo.y, hi.z - t}, hi}};
                     for (const Aabb& w : walls) add_collider(l, s, brush(w.lo, w.hi, collider_flag::nodraw), src);
                 },
                 "collider.hollow_clip", W,
                 "64x64x64 clip volume is a 6-part shell with nothing drawn inside it: an invisible box the player walks into",
                 {collider_ref(6), collider_ref(7), collider_ref(8), collider_ref(9), collider_ref(10), collider_ref(11)},
                 262144.0f, {232, 232, 232},
                 {{"collider.clip_no_art", W}, {"collider.clip_no_art", W}, {"collider.clip_no_art", W},
                  {"collider.clip_no_art", W}, {"collider.clip_no_art", W}, {"collider.clip_no_art", W}},
                 1});
    r.push_back({"duplicate colliders", [](Level& l, Symbols& s) {
                     add_collider(l, s, volume({300.1f, 100, 300}, {332, 132, 332}));
                     add_collider(l, s, volume({300.2f, 100, 300}, {332, 132, 332}));
                 },
                 "collider.duplicate", I, "2 colliders share the same box, plane count and flags at 316,116,316",
                 {collider_ref(6), collider_ref(7)}, 2.0f, {316.05f, 116, 316}});
    // ---- surfaces pass
    r.push_back({"batch of 4 indices", [](Level& l, Symbols&) {
                     Batch b = l.geometry.batches[1];
                     b.index_count = 4;
                     l.geometry.batches.push_back(b);
                 },
                 "batch.empty", E, "batch of textures/base/wall draws 4 indices", {surface_ref(6), material_ref(0)}, {},
                 {0, R, 0}});
    r.push_back({"bounds 1.5 off", [](Level& l, Symbols&) { l.geometry.batches[1].bounds.lo.x -= 1.5f; },
                 "batch.bounds_mismatch", W, "batch of textures/base/wall stores bounds 2u off its vertices", {surface_ref(1)},
                 1.5f, {-0.75f, R, 0}});
    r.push_back({"surface outside the bounds", [](Level& l, Symbols&) { l.geometry.batches[1].bounds.hi.y = 529.5f; },
                 "surface.outside_bounds", W, "batch of textures/base/wall (1024x18x1024) reaches outside the level bounds",
                 {surface_ref(1)}, {}, {0, 520.75f, 0}, {{"batch.bounds_mismatch", W}}});
    r.push_back({"surface below the kill plane", [](Level& l, Symbols&) {
                     l.sim.bounds.lo.y = -640;
                     add_batch(l, {{Vec3{300, -600, 300}, Vec3{364, -600, 300}, Vec3{364, -600, 364}, Vec3{300, -600, 364}}});
                 },
                 "surface.below_kill", I, "batch of textures/base/wall is drawn entirely below the kill plane",
                 {surface_ref(6)}, {}, {332, -600, 332}});
    r.push_back({"surface without lightmap", [](Level& l, Symbols&) {
                     const Batch& b = l.geometry.batches[1];
                     for (std::uint32_t k = b.first_index; k < b.first_index + b.index_count; ++k)
                         l.geometry.vertices[l.geometry.indices[k]].lm_uv = {0.5f, 0.5f};
                 },
                 "surface.no_lightmap", W, "2 triangles of textures/base/wall have no lightmap: the surface draws fullbright",
                 {surface_ref(1), material_ref(0)}, 2.0f, {0, R, 0}});
    r.push_back({"floating floor", [](Level& l, Symbols&) {
                     add_batch(l, {{Vec3{300, 300, 300}, Vec3{300, 300, 364}, Vec3{364, 300, 364}, Vec3{364, 300, 300}}});
                 },
                 "surface.floor_no_collider", W,
                 "4096 u^2 of walkable-height art (textures/base/wall) with nothing to stand on: the player falls through",
                 {surface_ref(6), material_ref(0)}, 4096.0f, {300 + 64.0f / 3, 300, 300 + 128.0f / 3}});
    r.push_back({"duplicate vertices", [](Level& l, Symbols&) {
                     // Four quads of six records each, two of them repeating another.
                     const std::uint32_t b = add_batch(l, {{Vec3{300, 400, 300}, Vec3{364, 400, 300}, Vec3{364, 400, 364}, Vec3{300, 400, 364}}});
                     Geometry& g = l.geometry;
                     g.indices.resize(g.batches[b].first_index);
                     for (int q = 0; q < 4; ++q) {
                         const float y = 400.0f + 10.0f * q;
                         const auto base = static_cast<std::uint32_t>(g.vertices.size());
                         const Vertex a = vert({300, y, 300}), c = vert({364, y, 364});
                         g.vertices.push_back(a);
                         g.vertices.push_back(vert({364, y, 300}));
                         g.vertices.push_back(c);
                         g.vertices.push_back(a);
                         g.vertices.push_back(c);
                         g.vertices.push_back(vert({300, y, 364}));
                         for (std::uint32_t k = 0; k < 6; ++k) g.indices.push_back(base + k);
                     }
                     g.batches[b].index_count = 24;
                     g.batches[b].bounds = {{300, 400, 300}, {364, 430, 364}};
                 },
                 "mesh.duplicate_vertices", I, "8 of 108 referenced vertices are exact duplicates within their batch (7.4%)", {},
                 800.0f / 108.0f, {0, 0, 0}});
    r.push_back({"degenerate triangle", [](Level& l, Symbols&) {
                     Geometry& g = l.geometry;
                     Batch b;
                     b.first_index = static_cast<std::uint32_t>(g.indices.size());
                     b.index_count = 3;
                     b.bounds = {{256, 256, 256}, {256, 256, 256}};
                     for (int k = 0; k < 3; ++k) {
                         g.indices.push_back(static_cast<std::uint32_t>(g.vertices.size()));
                         g.vertices.push_back(vert({256, 256, 256}));
                     }
                     g.batches.push_back(b);
                 },
                 "mesh.degenerate_triangles", I, "1 triangles have no area", {}, 1.0f, {0, 0, 0}});
    // ---- gameplay pass
    auto spawn_at = [](Vec3 p, float yaw = 0) {
        Spawn s;
        s.pos = p;
        s.yaw = yaw;
        return s;
    };
    r.push_back({"spawn inside the floor", [=](Level& l, Symbols&) { l.sim.spawns.push_back(spawn_at({0, -30, 0})); },
                 "spawn.blocked", W, "Deathmatch spawn at 0,-30,0 starts inside a solid", {spawn_ref(1)}, {}, {0, -30, 0},
                 {{"spawn.outside_bounds", W}}});
    r.push_back({"team spawn inside the floor", [=](Level& l, Symbols&) {
                     Spawn s = spawn_at({0, -30, 0});
                     s.kind = SpawnKind::Team;
                     s.team = "red";
                     l.sim.spawns.push_back(s);
                 },
                 "spawn.blocked", E, "Team red spawn at 0,-30,0 starts inside a solid", {spawn_ref(1)}, {}, {0, -30, 0},
                 {{"spawn.outside_bounds", W}}});
    r.push_back({"spawn under a low ceiling", [=](Level& l, Symbols& s) {
                     add_collider(l, s, volume({200, 52, 200}, {300, 100, 300}));
                     l.sim.spawns.push_back(spawn_at({250, 0, 250}));
                 },
                 "spawn.low_ceiling", W, "Deathmatch spawn at 250,0,250 only fits a crouching player", {spawn_ref(1)}, {},
                 {250, 0, 250}});
    r.push_back({"spawn without floor", [=](Level& l, Symbols&) { l.sim.spawns.push_back(spawn_at({700, 0, 0})); },
                 "spawn.no_floor", W, "Deathmatch spawn at 700,0,0 has no floor within 2000u below it", {spawn_ref(1)},
                 2000.0f, {700, 0, 0}, {{"spawn.outside_bounds", W}}});
    r.push_back({"spawn outside the bounds", [=](Level& l, Symbols&) { l.sim.spawns.push_back(spawn_at({700, 0, 0})); },
                 "spawn.outside_bounds", W, "Deathmatch spawn at 700,0,0 is outside the level bounds", {spawn_ref(1)}, {},
                 {700, 0, 0}, {{"spawn.no_floor", W}}});
    r.push_back({"spawn facing a wall", [=](Level& l, Symbols&) { l.sim.spawns.push_back(spawn_at({0, 0, -R + 16})); },
                 "spawn.facing_wall", I, "Deathmatch spawn at 0,0,-496 faces a wall 16u away", {spawn_ref(1), collider_ref(4)},
                 16.0f, {0, 0, -R + 16}});
    auto dest = [](Level& l, Vec3 p, bool used) {
        l.sim.teleport_dests.push_back(TeleportDest{p, 0});
        if (used) {
            Trigger t;
            t.kind = Teleport{static_cast<std::uint32_t>(l.sim.teleport_dests.size() - 1)};
            t.lo = {100, 0, 100};
            t.hi = {164, 64, 164};
            l.sim.triggers.push_back(t);
        }
    };
    r.push_back({"destination without floor", [=](Level& l, Symbols&) { dest(l, {700, 0, 0}, true); },
                 "teleport.dest_no_floor", W, "teleport destination at 700,0,0 has no floor below it", {teleport_ref(0)},
                 2000.0f, {700, 0, 0}});
    r.push_back({"destination in solid", [=](Level& l, Symbols&) { dest(l, {0, -30, 0}, true); },
                 "teleport.dest_in_solid", E, "teleport destination at 0,-30,0 is inside a solid", {teleport_ref(0)}, {},
                 {0, -30, 0}});
    r.push_back({"destination unused", [=](Level& l, Symbols&) { dest(l, {100, 0, 100}, false); },
                 "teleport.dest_unused", I, "teleport destination at 100,0,100 is the target of no trigger", {teleport_ref(0)},
                 {}, {100, 0, 100}});
    // Breakables and doors: a 64 u cube drawn (batch 6) and solid (collider 6).
    auto breakable = [](Level& l, Symbols& s, bool drawn, bool solid, float shift, std::optional<std::uint32_t> door,
                        std::optional<std::uint32_t> piece_door) {
        Breakable b;
        b.lo = kBox;
        b.hi = kBoxHi;
        b.door = door;
        l.sim.breakables.push_back(b);
        if (drawn) {
            const std::uint32_t j = add_batch(l, {diagonal_quad(kBox, kBoxHi)});
            l.geometry.batches[j].breakable = 0;
            l.geometry.batches[j].door = piece_door;
        }
        if (solid) {
            Collider c = volume({kBox.x + shift, kBox.y, kBox.z}, {kBoxHi.x + shift, kBoxHi.y, kBoxHi.z});
            c.breakable = 0;
            c.door = piece_door;
            add_collider(l, s, c);
        }
    };
    auto door = [](Level& l, DoorTrigger trig) {
        Door d;
        d.lo = kBox;
        d.hi = kBoxHi;
        d.trigger = trig;
        l.sim.doors.push_back(d);
    };
    const Vec3 kMid = mid(kBox, kBoxHi);
    r.push_back({"breakable shifted 34", [=](Level& l, Symbols& s) { breakable(l, s, true, true, 34, {}, {}); },
                 "breakable.mismatch", W,
                 "Glass breakable 64x64x64 is drawn at 200..264 200..264 200..264 but solid at 234..298 200..264 200..264",
                 {breakable_ref(0), collider_ref(6), surface_ref(6)}, {}, kMid});
    r.push_back({"breakable only solid", [=](Level& l, Symbols& s) { breakable(l, s, false, true, 0, {}, {}); },
                 "breakable.no_batch", W, "Glass breakable 64x64x64 is solid but nothing drawn belongs to it",
                 {breakable_ref(0), collider_ref(6)}, {}, kMid});
    r.push_back({"breakable only drawn", [=](Level& l, Symbols& s) { breakable(l, s, true, false, 0, {}, {}); },
                 "breakable.no_collider", W, "Glass breakable 64x64x64 is drawn but nothing solid belongs to it",
                 {breakable_ref(0), surface_ref(6)}, {}, kMid});
    r.push_back({"breakable names a door nothing rides", [=](Level& l, Symbols& s) {
                     breakable(l, s, false, false, 0, 0u, {});
                     door(l, DoorTrigger::Use);
                 },
                 "breakable.door_unmoved", W,
                 "Glass breakable 64x64x64 names door D0 but nothing belonging to it moves with that door",
                 {breakable_ref(0), door_ref(0)}, {}, kMid, {{"door.no_batch", W}, {"door.no_collider", W}}});
    r.push_back({"breakable moved by an unnamed door", [=](Level& l, Symbols& s) {
                     breakable(l, s, true, true, 0, {}, 0u);
                     door(l, DoorTrigger::Use);
                 },
                 "breakable.door_unnamed", W,
                 "Glass breakable 64x64x64 is moved by door D0 but does not name it, so a reader spawns its debris at the "
                 "closed pose",
                 {breakable_ref(0), door_ref(0), collider_ref(6), surface_ref(6)}, {}, kMid});
    r.push_back({"breakable names another door", [=](Level& l, Symbols& s) {
                     breakable(l, s, true, true, 0, 1u, 0u);
                     door(l, DoorTrigger::Use);
                     door(l, DoorTrigger::Use);
                 },
                 "breakable.door_mismatch", W, "Glass breakable 64x64x64 names door D1 but its pieces are moved by D0",
                 {breakable_ref(0), door_ref(1), collider_ref(6), surface_ref(6)}, {}, kMid,
                 {{"door.no_batch", W}, {"door.no_collider", W}}});
    r.push_back({"breakable buried in the floor", [=](Level& l, Symbols& s) {
                     Breakable b;
                     b.lo = {240, -10, 240};
                     b.hi = {272, -2, 272};
                     l.sim.breakables.push_back(b);
                     const std::uint32_t j = add_batch(l, {diagonal_quad(b.lo, b.hi)});
                     l.geometry.batches[j].breakable = 0;
                     Collider c = volume(b.lo, b.hi);
                     c.breakable = 0;
                     add_collider(l, s, c);
                 },
                 "breakable.buried", W, "Glass breakable 32x8x32 sits entirely inside a solid world collider, so a shot never reaches it",
                 {breakable_ref(0), collider_ref(0), collider_ref(6), surface_ref(6)}, {}, {256, -6, 256}});
    auto door_pieces = [](Level& l, Symbols& s, bool drawn, bool solid) {
        if (drawn) l.geometry.batches[add_batch(l, {diagonal_quad(kBox, kBoxHi)})].door = 0;
        if (solid) {
            Collider c = volume(kBox, kBoxHi);
            c.door = 0;
            add_collider(l, s, c);
        }
    };
    r.push_back({"door moves nothing drawn", [=](Level& l, Symbols& s) {
                     door(l, DoorTrigger::Use);
                     door_pieces(l, s, false, true);
                 },
                 "door.no_batch", W, "door 64x64x64 moves nothing drawn", {door_ref(0), collider_ref(6)}, {}, kMid});
    r.push_back({"door moves nothing solid", [=](Level& l, Symbols& s) {
                     door(l, DoorTrigger::Use);
                     door_pieces(l, s, true, false);
                 },
                 "door.no_collider", W, "door 64x64x64 moves nothing solid", {door_ref(0), surface_ref(6)}, {}, kMid});
    r.push_back({"proximity door without trigger box", [=](Level& l, Symbols& s) {
                     door(l, DoorTrigger::Proximity);
                     door_pieces(l, s, true, true);
                 },
                 "door.no_trigger_box", I, "door 64x64x64 opens on proximity but has no trigger box", {door_ref(0)}, {}, kMid});
    r.push_back({"hinge 17 beyond the box", [=](Level& l, Symbols& s) {
                     door(l, DoorTrigger::Use);
                     Swing sw;
                     sw.hinge = {kBoxHi.x + 17, 232, 232};
                     l.sim.doors[0].kind = sw;
                     door_pieces(l, s, true, true);
                 },
                 "door.hinge_outside", W, "door 64x64x64 swings about a hinge outside its box", {door_ref(0)}, {}, kMid});
    r.push_back({"trigger without height", [](Level& l, Symbols&) {
                     Trigger t;
                     t.kind = Push{{0, 800, 0}};
                     t.lo = {100, 0, 100};
                     t.hi = {164, 0, 164};
                     l.sim.triggers.push_back(t);
                 },
                 "trigger.empty", W, "trigger 64x0x64 has no volume", {trigger_ref(0)}, {}, {132, 0, 132}});
    r.push_back({"push of almost nothing", [](Level& l, Symbols&) {
                     Trigger t;
                     t.kind = Push{{0, 0.0005f, 0}};
                     t.lo = {100, 0, 100};
                     t.hi = {164, 64, 164};
                     l.sim.triggers.push_back(t);
                 },
                 "trigger.push_zero", W, "push trigger 64x64x64 pushes with zero velocity", {trigger_ref(0)}, {},
                 {132, 32, 132}});
    // ---- content pass
    const std::vector<ElementRef> drawn_by_0 = {material_ref(0), surface_ref(0), surface_ref(1), surface_ref(2),
                                                surface_ref(3), surface_ref(4), surface_ref(5)};
    const Vec3 floor_mid{0, 0, 0};
    r.push_back({"material drawn by nothing", [](Level& l, Symbols&) {
                     Material m = l.geometry.materials[0];
                     m.name = "textures/base/spare";
                     l.geometry.materials.push_back(m);
                 },
                 "material.unused", I, "textures/base/spare is never drawn", {material_ref(1)}, {}, {0, 0, 0}});
    r.push_back({"unresolved texture", [](Level&, Symbols& s) { s.report.unresolved = {"Textures/Base/Wall (no image)"}; },
                 "material.unresolved", W,
                 "textures/base/wall could not find its texture at bake time and draws a placeholder over 42 triangles",
                 drawn_by_0, 42.0f, floor_mid, {}, 1});
    r.push_back({"small texture", [](Level& l, Symbols&) { l.textures[0] = texture(64); },
                 "material.small_texture", I, "textures/base/wall draws 42 triangles with a small 64x64 texture", drawn_by_0,
                 42.0f, floor_mid});
    r.push_back({"slick and water parms", [](Level& l, Symbols&) { l.geometry.materials[0].pbr.parms = 4 | 8; },
                 "material.parm_unsupported", I,
                 "textures/base/wall carries slick which the collider flag word cannot hold, so play ignores it", drawn_by_0,
                 {}, floor_mid});
    r.push_back({"sky material without skybox", [](Level& l, Symbols&) {
                     l.geometry.materials[0].kind.sky = true;
                     l.skies.clear();
                 },
                 "material.sky_no_skybox", W, "textures/base/wall is a sky material but the level has no skybox",
                 {material_ref(0)}, {}, floor_mid, {{"section.missing", I}}});
    r.push_back({"texture nothing uses", [](Level& l, Symbols&) { l.textures.push_back(texture(128)); },
                 "texture.unused", I, "1 textures are referenced by no material", {texture_ref(1)}, 1.0f, {0, 0, 0}});
    r.push_back({"unhandled class", [](Level& l, Symbols&) { l.entities.push_back(Entity{"trigger_hurt", {{"origin", "10 20 30"}}}); },
                 "entity.unhandled", I, "1 trigger_hurt entities are kept as text and do nothing in play", {entity_ref(2)},
                 1.0f, {10, 30, -20}});
    r.push_back({"target nobody names", [](Level& l, Symbols&) {
                     l.entities.push_back(Entity{"func_door", {{"target", "door1"}, {"origin", "1 x 2 3"}}});
                     l.entities.push_back(Entity{"func_door", {{"targetname", "Door1"}}});
                 },
                 "entity.target_missing", W, "func_door targets `door1` and nothing has that targetname", {entity_ref(2)}, {},
                 {1, 3, -2}});
    r.push_back({"dropped entities", [](Level&, Symbols& s) { s.report.dropped_entities = {{"func_rotating", 4}}; },
                 "entity.dropped", I, "the bake dropped 4 func_rotating entities", {}, 4.0f, {0, 0, 0}, {}, 1});
    r.push_back({"batch with a missing material", [](Level& l, Symbols&) { l.geometry.batches[5].material = 7; },
                 "level.invalid", E, "batch 5 wants material 7 of 1", {surface_ref(5)}, {}, {0, 0, 0}});
    r.push_back({"no spawn", [](Level& l, Symbols&) { l.sim.spawns.clear(); },
                 "level.no_spawns", E, "the level has no spawn points", {}, {}, {0, 0, 0}});
    r.push_back({"kill plane 63.5 under the spawn", [](Level& l, Symbols&) { l.sim.kill_y = -63.5f; },
                 "level.kill_y_high", E, "the kill plane at y -64 is within 64u of the lowest spawn at y 0", {}, -63.5f,
                 {0, 0, 0}});
    r.push_back({"spawn touching a kill volume", [](Level& l, Symbols&) {
                     HurtVolume v;
                     v.name = "lava";
                     v.kind = Kill{};
                     v.lo = {16, 72, 16};
                     v.hi = {100, 100, 100};
                     l.sim.hurt_volumes.push_back(v);
                 },
                 "level.spawn_in_hurt_volume", E, "the spawn at 0,0,0 stands inside the kill volume `lava`", {}, {},
                 {58, 86, 58}});
    r.push_back({"bounds 64.5 off", [](Level& l, Symbols&) { l.sim.bounds.hi.x += 64.5f; },
                 "level.bounds_mismatch", W, "the stored bounds are 64u off the union of colliders and batches", {}, 64.5f,
                 {0, 0, 0}});
    r.push_back({"no collider sources", [](Level& l, Symbols&) {
                     l.sim.collider_sources.clear();
                     for (Collider& c : l.sim.colliders) c.source.reset();
                 },
                 "level.no_sources", I,
                 "collider_sources is empty and no symbols sidecar was found: `src` and `sym` read `-` for every collider", {},
                 {}, {0, 0, 0}, {}, 2});
    auto drop = [](std::string tag) {
        return [tag](const fs::path&, RewriteEdits& e) { e.drops.push_back(tag); };
    };
    Row blobs{"images not at hand", [](Level&, Symbols&) {}, "section.blobs_missing", W,
              "section textures names 1 of its 1 images by key and neither its zemt.assets nor any blob file at hand holds them",
              {section_ref(3)}, {}, {0, 0, 0}, {{"section.blobs_missing", W}}};
    blobs.edit = drop("zemt.assets");
    r.push_back(blobs);
    Row stale{"minimap stored at v2", [](Level&, Symbols&) {}, "section.stale", W, "section minimap is v2 where this build reads v1",
              {section_ref(6)}, {}, {0, 0, 0}};
    stale.edit = [](const fs::path& p, RewriteEdits& e) {
        auto f = LevelFile::open(p);
        auto bytes = fetch_section_payload(*f, *f->find("minimap"));
        e.replacements.push_back(SectionReplacement{*bytes, "minimap", 2, true});
    };
    r.push_back(stale);
    Row missing{"no sites section", [](Level&, Symbols&) {}, "section.missing", I, "the level has no sites section", {}, {},
                {0, 0, 0}};
    missing.edit = drop("sites");
    r.push_back(missing);
    return r;
}

TEST(DiagChecks, OneFaultPerRow) {
    std::set<std::string_view> ids;
    for (const Row& row : rows()) {
        ids.insert(row.id);
        for (int with = 0; with < 2; ++with) {
            if ((row.symbols == 1 && !with) || (row.symbols == 2 && with)) continue;
            SCOPED_TRACE(fmt::format("{} ({} symbols)", row.name, with ? "with" : "without"));
            Level l = base_level();
            Symbols s = base_symbols(l);
            row.fault(l, s);
            const Findings f = run_level(l, with ? &s : nullptr, row.edit);
            std::vector<Want> want = row.others;
            want.push_back({row.id, row.severity});
            std::sort(want.begin(), want.end(), [](const Want& a, const Want& b) {
                return a.severity != b.severity ? a.severity < b.severity : a.id < b.id;
            });
            std::vector<std::pair<std::string_view, Severity>> got, expected;
            for (const Finding& x : f.findings) got.emplace_back(x.id, x.severity);
            for (const Want& w : want) expected.emplace_back(w.id, w.severity);
            EXPECT_EQ(got, expected) << describe(f);
            const auto own = std::find_if(f.findings.begin(), f.findings.end(),
                                          [&](const Finding& x) { return x.id == row.id && x.message == row.message; });
            ASSERT_NE(own, f.findings.end()) << "no finding " << row.id << " \"" << row.message << "\"\n" << describe(f);
            EXPECT_EQ(own->severity, row.severity);
            EXPECT_EQ(own->elements, row.elements);
            EXPECT_EQ(own->measure.has_value(), row.measure.has_value());
            if (own->measure && row.measure) {
                EXPECT_NEAR(*own->measure, *row.measure, 1e-3f);
            }
            EXPECT_NEAR(own->position.x, row.position.x, 1e-3f);
            EXPECT_NEAR(own->position.y, row.position.y, 1e-3f);
            EXPECT_NEAR(own->position.z, row.position.z, 1e-3f);
            EXPECT_EQ(own->cell, ground_cell(own->position));
        }
    }
    EXPECT_EQ(ids.size(), 60u);
}

}  // namespace
}  // namespace zemt::diag
