// The element rows of hand-made level indexes, as (caption, value) pairs in
// drawing order: the conditions of the computed rows (art inside, the picked
// triangle, teleport sources, entity keys) and their order.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-diag/index.hpp"

namespace zemt::app::ui {
namespace {

using view::Target;
namespace tag = view::target_tag;
using Rows = std::vector<std::pair<std::string, std::string>>;

struct PanelsRows : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    testui::UiHarness ui;
    std::unique_ptr<App> app;
    std::function<void(Toolkit&)> body;

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        hooks.show_view = [this](App&, Toolkit& tk) {
            if (body) body(tk);
        };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        app->view.level_path = dir.path() / "x.zemt";
        app->view.load_error = "no GPU here";
    }
    // The rows of one target: each weak caption with the value after it.
    Rows rows(const view::LevelIndex& ix, const Target& t, const view::PickHit* picked = nullptr) {
        body = [&](Toolkit& tk) {
            SelectionAction action;
            RowsContext cx{tk, action, ix, nullptr, picked};
            if (ImGui::BeginTable("rows", 2)) {
                element_rows(cx, t);
                ImGui::EndTable();
            }
        };
        ui.frame(*app);
        body = nullptr;
        Rows out;
        std::optional<std::string> caption;
        for (const ui::Item& it : ui.items()) {
            if (it.kind == "weak") caption = it.label;
            if ((it.kind == "copy" || it.kind == "link") && caption) {
                out.emplace_back(*caption, it.label);
                caption.reset();
            }
        }
        return out;
    }
};

// A floor of `n` separate quads along x, one batch and one material each,
// 100 units apart.
view::LevelIndex quads(std::uint32_t n) {
    view::LevelIndex ix;
    diag::DiagLevel& d = ix.diag;
    for (std::uint32_t q = 0; q < n; ++q) {
        const float x = 100.0f * static_cast<float>(q);
        const std::uint32_t base = static_cast<std::uint32_t>(d.positions.size());
        d.positions.insert(d.positions.end(), {{x, 0, 0}, {x + 10, 0, 0}, {x + 10, 0, 10}, {x, 0, 10}});
        d.lightmap_uv.insert(d.lightmap_uv.end(), 4, {0.25f, 0.25f});
        const std::uint32_t first = static_cast<std::uint32_t>(d.indices.size());
        d.indices.insert(d.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        Material m;
        m.name = "mat" + std::to_string(q);
        d.materials.push_back(m);
        Batch b;
        b.material = q;
        b.first_index = first;
        b.index_count = 6;
        b.bounds = {{x, 0, 0}, {x + 10, 0, 10}};
        d.batches.push_back(b);
    }
    ix.diag_index = diag::build_diag_index(ix.view(), ix.mesh());
    return ix;
}

TEST_F(PanelsRows, ArtInsideListsTheFirstEightBatchesWithin16Units) {
    view::LevelIndex ix = quads(12);
    Collider wide;
    wide.shape = Planes{};
    wide.lo = {-5, -20, -5};
    wide.hi = {1200, -15, 20};  // 15 units under the floor: within reach
    Collider below = wide;
    below.lo.y = -40;
    below.hi.y = -17;  // 17 units under it: nothing
    ix.diag.colliders = {wide, below};
    const Rows a = rows(ix, Target(tag::kCollider, 0));
    Rows art;
    for (const auto& r : a)
        if (r.first == "art inside") art.push_back(r);
    ASSERT_EQ(art.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(art[k].second, "S" + std::to_string(k) + " mat" + std::to_string(k));
    EXPECT_EQ(a.back(), art.back());
    // Every row of the other collider, in order.
    const Rows b = rows(ix, Target(tag::kCollider, 1));
    EXPECT_EQ(b, (Rows{{"shape", "0 planes"},
                       {"kind", "brush"},
                       {"bounds", "-5..1200 -40..-17 -5..20"},
                       {"size", "1205x23x25"},
                       {"flags", "concrete"},
                       {"art inside", "none: nothing is drawn here"}}));
}

TEST_F(PanelsRows, ThePickedTriangleShowsOnlyOnItsSurfaceWithSymbols) {
    view::LevelIndex ix = quads(2);
    view::PickHit hit;
    hit.target = Target(tag::kSurface, 1);
    hit.triangle = 3;
    const Rows plain = {{"material", "mat1"}, {"kind", "opaque sort3"}, {"triangles", "2"},
                        {"indices", "6..12"}, {"lit by", "vertex or grid"}};
    EXPECT_EQ(rows(ix, Target(tag::kSurface, 1), &hit), plain);  // no symbols
    ix.symbols.emplace();
    Rows with = plain;
    with.push_back({"triangle", "3"});
    with.push_back({"from", "-"});
    EXPECT_EQ(rows(ix, Target(tag::kSurface, 1), &hit), with);
    EXPECT_EQ(rows(ix, Target(tag::kSurface, 0), &hit).size(), plain.size());  // another surface
    hit.triangle.reset();
    EXPECT_EQ(rows(ix, Target(tag::kSurface, 1), &hit), plain);
    EXPECT_EQ(rows(ix, Target(tag::kSurface, 1), nullptr), plain);
}

TEST_F(PanelsRows, TeleportSourcesEntityKeysAndLookupsPastTheirLists) {
    view::LevelIndex ix;
    diag::DiagLevel& d = ix.diag;
    d.teleport_dests = {TeleportDest{{1, 2, 3}, 90.25f}, TeleportDest{}};
    for (std::uint32_t k = 0; k < 5; ++k) {
        Trigger t;
        t.kind = Teleport{k % 2};
        if (k == 3) t.kind = Push{};
        d.triggers.push_back(t);
    }
    EXPECT_EQ(rows(ix, Target(tag::kTeleport, 0)),
              (Rows{{"at", "1,2,3"}, {"yaw", "90.2"}, {"from", "G0"}, {"from", "G2"}, {"from", "G4"}}));
    Entity bare, many;
    bare.classname = "worldspawn";
    many.classname = "light";
    for (int k = 0; k < 40; ++k) many.keys.push_back({"k" + std::to_string(k), "v" + std::to_string(k)});
    d.entities = {bare, many};
    EXPECT_EQ(rows(ix, Target(tag::kEntity, 0)), (Rows{{"classname", "worldspawn"}}));
    const Rows m = rows(ix, Target(tag::kEntity, 1));
    ASSERT_EQ(m.size(), 41u);
    EXPECT_EQ(m[40], (std::pair<std::string, std::string>{"k39", "v39"}));
    // A collider whose material and instanced model lie past their lists.
    Collider c;
    Instance in;
    in.model = 4;
    c.shape = in;
    c.material = 9;
    c.source = 2;
    c.ride = 1;
    d.colliders = {c};
    const Rows cr = rows(ix, Target(tag::kCollider, 0));
    ASSERT_GE(cr.size(), 7u);
    EXPECT_EQ(cr[0], (std::pair<std::string, std::string>{"shape", "instance of ?"}));
    EXPECT_EQ(cr[5], (std::pair<std::string, std::string>{"material", "?"}));
    EXPECT_EQ(cr[6], (std::pair<std::string, std::string>{"moves", "mover None ride Some(1)"}));
    for (const auto& r : cr) EXPECT_NE(r.first, "source");
    // A prop whose model lies past the list has no "model" row.
    Prop p;
    p.model = 3;
    d.props.props = {p};
    EXPECT_EQ(rows(ix, Target(tag::kProp, 0)).front().first, "at");
}

}  // namespace
}  // namespace zemt::app::ui
