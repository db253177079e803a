// The collider display: the filter and its key, the shown flags, the cell
// upkeep (reach, budget, one build at a time, stale builds dropped) and the
// cell meshes with their colours, on small hand-made indices.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/pool.hpp"
#include "zemt-app/view/colliders.hpp"
#include "zemt-app/view/pick.hpp"
#include "zemt-app/view/siphash.hpp"
#include "zemt-app/view/viewport.hpp"
#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::app::view {
namespace {

using trace::testing::box_brush;

std::shared_ptr<LevelIndex> index_of(std::vector<Collider> colliders) {
    auto ix = std::make_shared<LevelIndex>();
    ix->diag.colliders = std::move(colliders);
    ix->diag_index.world = trace::build_sim_world(ix->diag.colliders, {}, {}, {});
    ix->collider_cells = collider_cells(ix->diag.colliders);
    return ix;
}

Collider sourced(Vec3 lo, Vec3 hi, std::uint32_t source, std::uint32_t flags = 0) {
    Collider c = box_brush(lo, hi, flags);
    c.source = source;
    return c;
}

TEST(ViewColliderFilter, WordsKeyAndShownFlags) {
    auto ix = index_of({sourced({0, 0, 0}, {8, 8, 8}, 0), sourced({0, 0, 0}, {8, 8, 8}, 1),
                        sourced({0, 0, 0}, {8, 8, 8}, 2), sourced({0, 0, 0}, {8, 8, 8}, 3, collider_flag::sky),
                        box_brush({0, 0, 0}, {8, 8, 8}, collider_flag::water)});
    ix->diag.collider_sources = {"textures/liquids/Water", "textures/common/waterclip", "textures/base/stone",
                                 "textures/skies/sky"};
    EXPECT_EQ(collider_search_text(*ix, 0), "textures/liquids/water concrete brush");
    EXPECT_EQ(collider_search_text(*ix, 4), " concrete water brush");
    EXPECT_EQ(filter_words("  Water\t-CLIP\xE2\x80\x83x\xC2\xA0 "), (std::vector<std::string>{"water", "-clip", "x"}));

    DebugView o;
    o.hide_sky = false;
    const ColliderSet none;
    const auto flags = [&](std::string filter, const ColliderSet& sel = {}) {
        o.filter = filter;
        return collider_shown_flags(o, sel, filter_words(filter), *ix);
    };
    using F = std::vector<std::uint8_t>;
    EXPECT_EQ(flags(""), (F{1, 1, 1, 1, 1}));
    EXPECT_EQ(flags("-"), (F{0, 0, 0, 0, 0})) << "a lone minus hides all";
    EXPECT_EQ(flags("water -clip"), (F{1, 0, 0, 0, 1}));
    EXPECT_EQ(flags("WATER -Clip"), (F{1, 0, 0, 0, 1})) << "upper case makes no difference";
    EXPECT_EQ(flags("stone brush"), (F{0, 0, 1, 0, 0}));
    o.hide_sky = true;
    EXPECT_EQ(flags(""), (F{1, 1, 1, 0, 1}));
    o.isolate = true;
    EXPECT_EQ(flags("", none), (F{0, 0, 0, 0, 0})) << "isolate with none selected: 0 shown";
    EXPECT_EQ(colliders_shown(flags("", none)), 0u);
    EXPECT_EQ(flags("", {1, 3}), (F{0, 1, 0, 0, 0}));

    // The key: trimmed and lower-cased filter, the selection only while isolated.
    DebugView a, b;
    a.filter = " Water ";
    b.filter = "water";
    EXPECT_EQ(collider_settings_key(a, {}), collider_settings_key(b, {}));
    EXPECT_EQ(collider_settings_key(a, {1}), collider_settings_key(a, {}));
    b.filter = "water clip";
    EXPECT_NE(collider_settings_key(a, {}), collider_settings_key(b, {}));
    a.isolate = true;
    EXPECT_NE(collider_settings_key(a, {1}), collider_settings_key(a, {}));
    EXPECT_NE(collider_settings_key(a, {1}), collider_settings_key(a, {2}));
    for (const auto change : {+[](DebugView& v) { v.color_by = ColorBy::Size; },
                              +[](DebugView& v) { v.colliders = CollisionMode::Edges; },
                              +[](DebugView& v) { v.hide_sky = !v.hide_sky; }}) {
        DebugView c;
        const auto before = collider_settings_key(c, {});
        change(c);
        EXPECT_NE(collider_settings_key(c, {}), before);
    }
    DebugView x;
    x.xray = true;
    x.radius = DrawRadius::Far;
    EXPECT_EQ(collider_settings_key(x, {}), collider_settings_key(DebugView{}, {})) << "x-ray and reach are not in the key";

    Selection sel = {Target(target_tag::kSurface, 4), Target(target_tag::kCollider, 9), Target(target_tag::kCollider, 2),
                     Target(target_tag::kCollider, 9)};
    EXPECT_EQ(selected_collider_set(sel), (ColliderSet{2, 9}));
}

TEST(ViewColliderFilter, FlagsEqualForOneAndEightThreads) {
    std::vector<Collider> cs;
    for (std::uint32_t i = 0; i < 6000; ++i)
        cs.push_back(sourced({float(i), 0, 0}, {float(i) + 1, 1, 1}, i % 7, (i % 5 == 0 ? collider_flag::water : 0) |
                                                                                (i % 11 == 0 ? collider_flag::sky : 0)));
    auto ix = index_of(std::move(cs));
    ix->diag.collider_sources = {"a/water", "b/clip", "c/waterclip", "d", "e/Water", "f", "g"};
    DebugView o;
    o.filter = "water -clip";
    std::vector<std::uint8_t> one, eight;
    platform::pool::with_threads(1, [&] { one = collider_shown_flags(o, {}, filter_words(o.filter), *ix); });
    platform::pool::with_threads(8, [&] { eight = collider_shown_flags(o, {}, filter_words(o.filter), *ix); });
    EXPECT_EQ(one, eight);
    EXPECT_GT(colliders_shown(one), 0u);
    EXPECT_LT(colliders_shown(one), 6000u);
}

TEST(ViewColliderCells, ReachAndAutoRadius) {
    const auto r = std::optional<float>(1024.0f);
    EXPECT_TRUE(cell_in_reach({1, 1}, r, 0, 0));   // about 1086
    EXPECT_TRUE(cell_in_reach({2, 0}, r, 0, 0));   // about 1305
    EXPECT_FALSE(cell_in_reach({3, 0}, r, 0, 0));  // about 1810
    EXPECT_FALSE(cell_in_reach({0, 0}, r, std::nanf(""), 0));
    EXPECT_TRUE(cell_in_reach({3000, 0}, std::nullopt, 0, 0));
    EXPECT_EQ(collider_reach(DrawRadius::Auto, 20000), std::nullopt);
    EXPECT_EQ(collider_reach(DrawRadius::Auto, 20001), 2048.0f);
    EXPECT_EQ(collider_reach(DrawRadius::All, 90000), std::nullopt);
    EXPECT_EQ(collider_reach(DrawRadius::Near, 1), 1024.0f);
    EXPECT_EQ(collider_reach(DrawRadius::Mid, 1), 2048.0f);
    EXPECT_EQ(collider_reach(DrawRadius::Far, 1), 4096.0f);
}

// The upkeep with a build starter the test runs by hand: each build is
// recorded and its result sent when the test says so, built by the real
// cell builder.
struct Builds {
    struct Pending {
        ColliderMeshStart start;
        std::shared_ptr<platform::Channel<std::vector<ColliderCellMesh>>> channel;
    };
    std::vector<Pending> started;
    std::vector<render::Rgba> first_colours;  // of every buffer made
    ColliderUpkeepServices services() {
        ColliderUpkeepServices s;
        s.start_build = [this](ColliderMeshStart start) {
            auto ch = std::make_shared<platform::Channel<std::vector<ColliderCellMesh>>>(0);
            started.push_back({std::move(start), ch});
            return TaskReceiver<std::vector<ColliderCellMesh>>(ch);
        };
        s.make_buffer = [this](const std::vector<render::OverlayVertex>& list, bool) {
            first_colours.push_back(list.at(0).color);
            return std::make_shared<const render::OverlayBuffer>();
        };
        return s;
    }
    void finish(std::size_t i) {
        const auto& p = started.at(i);
        p.channel->send(build_collider_meshes(*p.start.index, *p.start.shown, p.start.options.colliders,
                                              p.start.options.color_by, p.start.cells));
    }
};

std::shared_ptr<LevelIndex> row_of_cells(int n) {
    std::vector<Collider> cs;
    for (int i = 0; i < n; ++i) cs.push_back(box_brush({i * 512.0f + 200, 0, 200}, {i * 512.0f + 300, 64, 300}));
    return index_of(std::move(cs));
}

TEST(ViewColliderUpkeep, AtMost24NearestCellsPerBuildOneBuildAtATime) {
    auto ix = row_of_cells(30);
    DebugView o;
    o.colliders = CollisionMode::Both;
    o.radius = DrawRadius::All;
    ColliderView cv;
    std::vector<std::uint8_t> vis;
    Builds b;
    const Vec3 eye{30 * 512, 0, 0};  // the far end of the row: the last cells are nearest
    auto items = collider_upkeep(cv, vis, ix, o, {}, eye, b.services());
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(vis, std::vector<std::uint8_t>(30, 1));
    EXPECT_EQ(cv.colliders_shown, 30u);
    ASSERT_EQ(b.started.size(), 1u);
    ASSERT_EQ(b.started[0].start.cells.size(), 24u);
    EXPECT_EQ(b.started[0].start.cells.front(), (CellKey{29, 0}));
    EXPECT_EQ(b.started[0].start.cells.back(), (CellKey{6, 0}));
    collider_upkeep(cv, vis, ix, o, {}, eye, b.services());
    EXPECT_EQ(b.started.size(), 1u) << "one build at a time";
    b.finish(0);
    items = collider_upkeep(cv, vis, ix, o, {}, eye, b.services());
    EXPECT_EQ(cv.cell_cache.size(), 24u);
    EXPECT_EQ(cv.cached_vertices, 24u * (24 + 36));
    ASSERT_EQ(b.started.size(), 2u) << "the rest asked for in the same frame";
    EXPECT_EQ(b.started[1].start.cells,
              (std::vector<CellKey>{{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}));
    ASSERT_EQ(items.size(), 48u);
    EXPECT_FALSE(items[0].on_top) << "solids first, never on top";
    EXPECT_FALSE(items[1].on_top) << "lines on top only with x-ray";
    b.finish(1);
    o.xray = true;
    items = collider_upkeep(cv, vis, ix, o, {}, eye, b.services());
    EXPECT_EQ(cv.cell_cache.size(), 30u);
    EXPECT_EQ(b.started.size(), 2u);
    ASSERT_EQ(items.size(), 60u);
    EXPECT_TRUE(items[1].on_top);
    // Off: nothing drawn, nothing asked for.
    o.colliders = CollisionMode::Off;
    EXPECT_TRUE(collider_upkeep(cv, vis, ix, o, {}, eye, b.services()).empty());
    EXPECT_TRUE(cv.cell_cache.empty()) << "switching off changes the key";
    EXPECT_EQ(b.started.size(), 2u);
}

TEST(ViewColliderUpkeep, AChangedKeyAbandonsTheRunningBuild) {
    auto ix = row_of_cells(2);
    DebugView o;
    o.colliders = CollisionMode::Edges;
    o.color_by = ColorBy::Flags;
    ColliderView cv;
    std::vector<std::uint8_t> vis;
    Builds b;
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    ASSERT_EQ(b.started.size(), 1u);
    o.color_by = ColorBy::Size;
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    ASSERT_EQ(b.started.size(), 2u) << "built again in the new colours";
    b.finish(0);  // the old build ends: its receiver is gone
    b.finish(1);
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    EXPECT_EQ(cv.cell_cache.size(), 2u);
    ASSERT_EQ(b.first_colours.size(), 2u);
    for (const auto& c : b.first_colours) EXPECT_EQ(c, (render::Rgba{1.0f, 0.7f, 0.25f, 0.85f})) << "size colours";

    // A result under an old key is dropped.
    ColliderView late;
    std::vector<std::uint8_t> vis2;
    Builds b2;
    o.color_by = ColorBy::Flags;
    collider_upkeep(late, vis2, ix, o, {}, {0, 0, 0}, b2.services());
    b2.finish(0);
    late.build_key ^= 1;  // as if the settings had moved on since the start
    collider_upkeep(late, vis2, ix, o, {}, {0, 0, 0}, b2.services());
    EXPECT_TRUE(late.cell_cache.empty());
}

TEST(ViewColliderUpkeep, TheVertexBudget) {
    auto ix = row_of_cells(4);
    DebugView o;
    o.colliders = CollisionMode::Edges;
    o.radius = DrawRadius::Near;  // cells 0, 1 and 2 in reach of the eye at x 0, cell 3 not
    const auto settle = [&](ColliderView& cv, std::vector<std::uint8_t>& vis, Builds& b) {
        collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
        b.finish(0);
        collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
        ASSERT_EQ(cv.cell_cache.size(), 3u);
    };
    for (const std::uint64_t far_count : {kColliderVertexBudget - 48, kColliderVertexBudget - 47}) {
        SCOPED_TRACE(far_count);
        ColliderView cv;
        std::vector<std::uint8_t> vis;
        Builds b;
        settle(cv, vis, b);
        // A far cell cached earlier brings the total to exactly the budget, or one above.
        cv.cell_cache.erase(CellKey{1, 0});
        cv.cached_vertices = 48;
        cv.cell_cache[CellKey{9, 0}] = CachedCell{nullptr, nullptr, far_count};
        cv.cached_vertices += far_count;
        collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
        const bool over = far_count + 48 > kColliderVertexBudget;
        EXPECT_EQ(cv.cell_cache.contains(CellKey{9, 0}), !over) << "exactly the budget: nothing evicted";
        EXPECT_EQ(b.started.size(), 2u) << "missing cell 1 is asked for";
        EXPECT_FALSE(cv.far_colliders_left_out);
    }
    // Over the budget within reach: nothing evicted, nothing asked for.
    ColliderView cv;
    std::vector<std::uint8_t> vis;
    Builds b;
    settle(cv, vis, b);
    cv.cell_cache.erase(CellKey{1, 0});
    cv.cell_cache[CellKey{0, 0}].vertex_count = kColliderVertexBudget + 1;
    cv.cached_vertices = kColliderVertexBudget + 1 + 24;
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    EXPECT_TRUE(cv.far_colliders_left_out);
    EXPECT_EQ(b.started.size(), 1u);
    EXPECT_EQ(cv.cell_cache.size(), 2u);
}

TEST(ViewColliderMeshes, CellsShapesAndColours) {
    // Cube: 12 segments and 12 triangles.
    auto ix = index_of({box_brush({0, 0, 0}, {16, 16, 16}), box_brush({40, 0, 0}, {50, 10, 10}),
                        box_brush({100, 0, 0}, {110, 10, 10})});
    const std::vector<std::uint8_t> shown = {1, 0};  // row 1 hidden, row 2 past the flags
    const CellKey cell{0, 0};
    const auto both = build_collider_cell(*ix, shown, CollisionMode::Both, ColorBy::Size, cell);
    EXPECT_EQ(both.lines.size(), 24u);
    EXPECT_EQ(both.solids.size(), 36u);
    EXPECT_EQ(both.vertex_count(), 60u);
    for (const auto& v : both.lines) EXPECT_EQ(v.color, (render::Rgba{1.0f, 0.7f, 0.25f, 0.85f})) << "16 units";
    for (const auto& v : both.solids) EXPECT_EQ(v.color, (render::Rgba{1.0f, 0.7f, 0.25f, 0.2f}));
    const auto edges = build_collider_cell(*ix, shown, CollisionMode::Edges, ColorBy::Flags, cell);
    EXPECT_EQ(edges.lines.size(), 24u);
    EXPECT_TRUE(edges.solids.empty());
    const auto solids = build_collider_cell(*ix, shown, CollisionMode::Solids, ColorBy::Flags, cell);
    EXPECT_TRUE(solids.lines.empty());
    EXPECT_EQ(solids.solids.size(), 36u);
    const std::vector<std::uint8_t> flag2 = {2, 2, 2};
    EXPECT_EQ(build_collider_cell(*ix, flag2, CollisionMode::Both, ColorBy::Flags, cell).vertex_count(), 0u)
        << "flag 1 only";

    // The list: one entry per cell, in order, an empty one for a cell not in the map.
    const std::vector<CellKey> cells = {{5, 5}, {0, 0}};
    const auto out = build_collider_meshes(*ix, shown, CollisionMode::Both, ColorBy::Flags, cells);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].cell, (CellKey{5, 5}));
    EXPECT_EQ(out[0].vertex_count(), 0u);
    EXPECT_EQ(out[1].vertex_count(), 60u);

    // A door's copy is drawn; a copy slot past the copies is skipped.
    Collider door = box_brush({0, 0, 0}, {8, 8, 8});
    door.door = 0;
    auto dx = index_of({door});
    ASSERT_FALSE(dx->diag_index.world.copies.empty());
    EXPECT_EQ(world_collider(dx->diag_index.world, 0), &dx->diag_index.world.copies[0]);
    EXPECT_EQ(world_collider(dx->diag_index.world, 1), nullptr);
    dx->diag_index.world.copies.clear();
    EXPECT_EQ(world_collider(dx->diag_index.world, 0), nullptr);
    EXPECT_EQ(build_collider_cell(*dx, std::vector<std::uint8_t>{1}, CollisionMode::Both, ColorBy::Flags, cell)
                  .vertex_count(),
              0u);
}

TEST(ViewColliderMeshes, TheJobSendsEveryCellInOrderThenAsksForARepaint) {
    auto ix = row_of_cells(5);
    auto shown = std::make_shared<const std::vector<std::uint8_t>>(5, 1);
    ColliderMeshStart start;
    start.cells = {{4, 0}, {9, 9}, {0, 0}};
    start.options.colliders = CollisionMode::Both;
    start.options.color_by = ColorBy::Kind;
    start.index = ix;
    start.shown = shown;
    // (The pool starts on the test's thread, before the job's.)
    const auto want = build_collider_meshes(*ix, *shown, CollisionMode::Both, ColorBy::Kind, start.cells);
    auto repaints = std::make_shared<std::atomic<int>>(0);
    auto rx = collider_mesh_job(start, RepaintHandle([repaints] { ++*repaints; }));
    auto m = rx.recv_for(std::chrono::seconds(60));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*m)[i].cell, start.cells[i]);
        EXPECT_EQ((*m)[i].vertex_count(), want[i].vertex_count());
    }
    EXPECT_EQ((*m)[1].vertex_count(), 0u);
    // The repaint follows the send; wait for it rather than for time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (repaints->load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(repaints->load(), 1);
    // One task per cell on the pool: the same cells for 1 and 8 threads.
    std::vector<ColliderCellMesh> one, eight;
    platform::pool::with_threads(1, [&] { one = build_collider_meshes(*ix, *shown, CollisionMode::Both, ColorBy::Size, start.cells); });
    platform::pool::with_threads(8, [&] { eight = build_collider_meshes(*ix, *shown, CollisionMode::Both, ColorBy::Size, start.cells); });
    ASSERT_EQ(one.size(), eight.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].lines.size(), eight[i].lines.size());
        for (std::size_t v = 0; v < one[i].lines.size(); ++v) EXPECT_EQ(one[i].lines[v].pos, eight[i].lines[v].pos);
    }
}

TEST(ViewColliderMeshes, ColourRules) {
    const auto colour = [](Collider c, ColorBy by) {
        auto ix = index_of({c});
        return collider_colour(*ix, by, 0);
    };
    using C = std::array<float, 3>;
    namespace f = collider_flag;
    const Collider plain = box_brush({0, 0, 0}, {200, 10, 10});
    struct Case {
        std::uint32_t flags;
        C want;
    } flag_cases[] = {{f::nodraw, {1, 0.25f, 0.9f}},
                      {f::nodraw | f::playerthrough | f::sky, {0.55f, 0.8f, 1}},
                      {f::ladder | f::water, {1, 0.9f, 0.2f}},
                      {f::water | f::playerthrough, {0.25f, 0.5f, 1}},
                      {f::playerthrough | f::shootthrough, {1, 0.6f, 0.2f}},
                      {f::shootthrough, {0.7f, 1, 0.3f}},
                      {0, {0.92f, 0.92f, 0.92f}}};
    for (const auto& c : flag_cases) {
        Collider k = plain;
        k.flags = c.flags;
        EXPECT_EQ(colour(k, ColorBy::Flags), c.want) << c.flags;
    }
    Collider owner = plain;
    EXPECT_EQ(colour(owner, ColorBy::Owner), (C{0.85f, 0.85f, 0.85f}));
    owner.climb = 0;
    EXPECT_EQ(colour(owner, ColorBy::Owner), (C{1, 0.9f, 0.2f}));
    owner.ride = 0;
    EXPECT_EQ(colour(owner, ColorBy::Owner), (C{0.3f, 0.9f, 1}));
    owner.door = 0;
    EXPECT_EQ(colour(owner, ColorBy::Owner), (C{0.3f, 1, 0.45f}));
    owner.breakable = 0;
    EXPECT_EQ(colour(owner, ColorBy::Owner), (C{1, 0.3f, 0.3f}));
    Collider kind = plain;
    kind.kind = ColliderKind::Patch;
    EXPECT_EQ(colour(kind, ColorBy::Kind), (C{1, 0.75f, 0.3f}));
    const struct {
        float side;
        C want;
    } sizes[] = {{15.9f, {1, 0.3f, 0.3f}}, {16, {1, 0.7f, 0.25f}}, {128, {0.4f, 1, 0.45f}}, {1024, {0.4f, 0.65f, 1}}};
    for (const auto& s : sizes) EXPECT_EQ(colour(box_brush({0, 0, 0}, {s.side, 1, 1}), ColorBy::Size), s.want) << s.side;
    Collider inverted = box_brush({0, 0, 0}, {1, 1, 1});
    inverted.lo = {0, 500, 0};  // a negative side counts as 0
    EXPECT_EQ(colour(inverted, ColorBy::Size), (C{1, 0.3f, 0.3f}));

    // Source hue of key 0: t = 0.13, h = 0.78: (1, 0.868, 0.4).
    const C h0 = source_hue(0);
    EXPECT_FLOAT_EQ(h0[0], 1.0f);
    EXPECT_NEAR(h0[1], 0.868f, 1e-5);
    EXPECT_NEAR(h0[2], 0.4f, 1e-5);
    // Without symbols: the source index is the key; none is grey.
    auto ix = index_of({sourced({0, 0, 0}, {1, 1, 1}, 7), sourced({5, 0, 0}, {6, 1, 1}, 7), sourced({0, 0, 0}, {1, 1, 1}, 8),
                        box_brush({0, 0, 0}, {1, 1, 1})});
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 0), source_hue(7));
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 1), collider_colour(*ix, ColorBy::Source, 0));
    EXPECT_NE(collider_colour(*ix, ColorBy::Source, 2), collider_colour(*ix, ColorBy::Source, 0));
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 3), (C{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(collider_colour(*ix, ColorBy::Flags, 4), (C{1, 1, 1})) << "a row past the model is white";
    // With symbols: the hash of the source's text and 0xFF; same text, same colour.
    symbols::Symbols s;
    s.strings = {"wall", "floor"};
    symbols::SymbolSource a;
    a.name = 0;
    symbols::SymbolSource b = a;
    symbols::SymbolSource c = a;
    c.name = 1;
    s.sources = {a, b, c};
    s.colliders = {{0, 0}, {1, 0}, {2, 0}, {symbols::kNone, 0}};
    ix->symbols = s;
    const auto text = symbols::describe_source(s, a);
    SipHasher hh = sip13();
    hh.write(text);
    hh.write_u8(0xFF);
    EXPECT_EQ(source_key(*ix, 0), hh.finish());
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 0), source_hue(hh.finish()));
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 1), collider_colour(*ix, ColorBy::Source, 0));
    EXPECT_NE(collider_colour(*ix, ColorBy::Source, 2), collider_colour(*ix, ColorBy::Source, 0));
    EXPECT_EQ(collider_colour(*ix, ColorBy::Source, 3), (C{0.5f, 0.5f, 0.5f}));
}

TEST(ViewColliderUpkeep, AFilterHidingTheWallLetsTheClickReachTheNextCollider) {
    auto ix = index_of({sourced({100, -50, -50}, {100.25f, 50, 50}, 0), sourced({200, -50, -50}, {210, 50, 50}, 1)});
    ix->diag.collider_sources = {"textures/base/wall", "textures/base/pillar"};
    DebugView o;
    o.colliders = CollisionMode::Edges;
    o.filter = "-wall";
    ColliderView cv;
    std::vector<std::uint8_t> vis;
    Builds b;
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    EXPECT_EQ(vis, (std::vector<std::uint8_t>{0, 1}));
    const auto hit = trace_pick(*ix, o, vis, nullptr, {0, 0, 0}, {1, 0, 0}, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, Target(target_tag::kCollider, 1));
    o.filter.clear();
    collider_upkeep(cv, vis, ix, o, {}, {0, 0, 0}, b.services());
    const auto wall = trace_pick(*ix, o, vis, nullptr, {0, 0, 0}, {1, 0, 0}, false);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->target, Target(target_tag::kCollider, 0));
}

TEST(ViewFrameOverlay, EmptiedEachFrameFilledOnlyWithIndexAndGpu) {
    auto ix = row_of_cells(1);
    ix->diag.spawns = {Spawn{}};
    DebugView o;
    o.show.bits = MarkerKinds::Spawns;
    o.colliders = CollisionMode::Both;
    render::Overlay overlay;
    render::push_segment(overlay, false, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
    ColliderView cv;
    std::vector<std::uint8_t> vis;
    MarkerMemo memo;
    Builds b;
    FrameOverlayInput in;
    in.options = &o;
    in.gpu = true;
    EXPECT_TRUE(fill_frame_overlay(overlay, cv, vis, memo, in, b.services()).empty());
    EXPECT_EQ(overlay.vertex_count(), 0u) << "no index: an empty overlay";
    in.index = ix;
    in.gpu = false;
    fill_frame_overlay(overlay, cv, vis, memo, in, b.services());
    EXPECT_EQ(overlay.vertex_count(), 0u) << "no GPU: nothing";
    EXPECT_TRUE(b.started.empty());
    in.gpu = true;
    const Selection sel = {Target(target_tag::kCollider, 0)};
    in.selection = &sel;
    fill_frame_overlay(overlay, cv, vis, memo, in, b.services());
    EXPECT_EQ(overlay.lines.size(), 26u) << "the spawn's box and facing line";
    EXPECT_EQ(overlay.lines_top.size(), 24u) << "the selected collider's edges";
    EXPECT_EQ(overlay.tris.size(), 36u);
    EXPECT_EQ(vis, std::vector<std::uint8_t>{1});
    ASSERT_EQ(b.started.size(), 1u);
    b.finish(0);
    const auto draws = fill_frame_overlay(overlay, cv, vis, memo, in, b.services());
    EXPECT_EQ(draws.size(), 2u) << "the cell's solids and lines";
    EXPECT_EQ(overlay.lines.size(), 26u) << "emptied before it is filled again";
}

}  // namespace
}  // namespace zemt::app::view
