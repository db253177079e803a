// The Selection, Problems and Outliner tabs in the headless window: a
// written level with every kind indexed by the view's index_level, copy and
// link clicks, the Problems table's clicks, the Outliner's click modes.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/ui/outliner_tab.hpp"
#include "zemt-app/ui/probe_tab.hpp"
#include "zemt-app/ui/problems_tab.hpp"
#include "zemt-app/ui/selection_tab.hpp"
#include "zemt-app/ui/tests/panels_level.hpp"
#include "zemt-app/view/jobs.hpp"

namespace zemt::app::ui {
namespace {

using testui::UiHarness;
using view::Target;
namespace tag = view::target_tag;

enum class Tab { Selection, Problems, Outliner, Probe };

struct PanelsTabs : ::testing::Test {
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    UiHarness ui;
    std::unique_ptr<App> app;
    Tab tab = Tab::Selection;
    float narrow = 0;
    float narrow_left = 0;  // where the narrow panel begins, on screen

    void SetUp() override {
        env.isolate();
        env.set("HOME", (dir.path() / "home").string());
        AppHooks hooks;
        // The tab bodies drawn in the central area, as the panel's frame draws them.
        hooks.show_view = [this](App& a, Toolkit& tk) {
            // A panel `narrow` points wide, when set.
            narrow_left = ImGui::GetCursorScreenPos().x;
            if (narrow > 0) ImGui::BeginChild("narrow", ImVec2(narrow, 700), false);
            switch (tab) {
                case Tab::Selection: selection_tab(a, tk); break;
                case Tab::Problems: problems_tab(a, tk); break;
                case Tab::Outliner: outliner_tab(a, tk); break;
                case Tab::Probe: probe_tab(a.inspector, 1, 1, tk, {}); break;
            }
            if (narrow > 0) ImGui::EndChild();
        };
        app = create_app({&ui.toolkit(), false}, std::move(hooks));
        app->open_tool.reset();
        // The central area hands its body to the hook while a level is open.
        app->view.level_path = dir.path() / "every_kind.zemt";
        app->view.load_error = "no GPU here";
        app->view.index = testlevel::write_and_index(dir.path(), testlevel::every_kind_level());
        ASSERT_TRUE(app->view.index);
    }
    const view::LevelIndex& ix() const { return *app->view.index; }
    std::size_t count(std::string_view kind) const { return ui.labels(kind).size(); }
};

std::size_t list_size(const view::LevelIndex& ix, std::uint16_t t, const diag::Findings* f) {
    const diag::DiagLevel& d = ix.diag;
    switch (t) {
        case tag::kCollider: return d.colliders.size();
        case tag::kSurface: return d.batches.size();
        case tag::kMaterial: return d.materials.size();
        case tag::kTexture: return d.textures.size();
        case tag::kBreakable: return d.breakables.size();
        case tag::kDoor: return d.doors.size();
        case tag::kTrigger: return d.triggers.size();
        case tag::kTeleport: return d.teleport_dests.size();
        case tag::kSpawn: return d.spawns.size();
        case tag::kEntity: return d.entities.size();
        case tag::kLight: return d.lights.size();
        case tag::kSection: return d.sections.size();
        case tag::kProp: return d.props.props.size();
        case tag::kSite: return d.sites.size();
        case tag::kHurt: return d.hurt_volumes.size();
        case tag::kLadder: return ix.ladders.size();
        case tag::kUse: return ix.uses.size();
        case tag::kRide: return ix.rides.size();
        case tag::kReflectionProbe: return ix.reflection_probes.size();
        case tag::kCamera: return ix.cameras.size();
        default: return f ? f->findings.size() : 0;
    }
}

std::shared_ptr<const diag::Findings> two_findings() {
    auto f = std::make_shared<diag::Findings>();
    diag::Finding a("collider.tiny", diag::Severity::Error, "a tiny collider");
    a.elements = {diag::collider_ref(2), diag::section_ref(3)};
    a.measure = 0.5f;
    a.position = {1, 2, 3};
    a.aabb = Aabb{{0, 0, 0}, {10, 10, 10}};
    diag::Finding b("spawn.stuck", diag::Severity::Warn, "a spawn in a wall");
    b.elements = {diag::spawn_ref(0)};
    b.position = {4, 5, 6};
    f->findings = {a, b};
    return f;
}

TEST_F(PanelsTabs, EveryKindDrawsItsRowsAndAnIndexPastItsListOnlyItsHeader) {
    app->view.checks = two_findings();
    const diag::Findings* f = app->view.checks.get();
    for (std::uint16_t t = 0; t <= tag::kProblem; ++t) {
        SCOPED_TRACE(t);
        ASSERT_GT(list_size(ix(), t, f), 0u) << "the level lacks this kind";
        app->view.selection = {Target(t, 0)};
        ui.frame(*app);
        EXPECT_EQ(count("block"), 1u);
        EXPECT_GT(count("copy") + count("link"), 0u) << ui.dump();
        // Past its list: the header alone.
        app->view.selection = {Target(t, static_cast<std::uint32_t>(list_size(ix(), t, f)))};
        ui.frame(*app);
        EXPECT_EQ(count("block"), 1u);
        EXPECT_EQ(count("copy") + count("link"), 0u) << ui.dump();
    }
}

TEST_F(PanelsTabs, RowsShowTheWorkedValues) {
    app->view.checks = two_findings();
    struct Case {
        Target target;
        std::vector<std::string> values;  // shown somewhere among the target's values
    };
    const Case cases[] = {
        {Target(tag::kCollider, 0), {"6 planes", "brush", "concrete", "S0 floor"}},
        {Target(tag::kCollider, 2),
         {"mesh, 12 triangles", "mesh", "mover Some(0) ride None", "0x1a", "worldspawn brush 1", "glass", "B0", "D0",
          "ladder0"}},
        {Target(tag::kCollider, 3), {"instance of crate"}},
        {Target(tag::kCollider, 1), {"none: nothing is drawn here"}},
        {Target(tag::kSurface, 1), {"glass", "2", "0..6", "vertex or grid", "B0", "D0", "T0 4×4 Rgba8"}},
        {Target(tag::kMaterial, 1), {"glass", "1 surfaces, 2 triangles", "yes"}},
        {Target(tag::kTexture, 0), {"4×4 Rgba8"}},
        {Target(tag::kBreakable, 0), {"Wood", "50", "0", "0..8 0..8 0..8", "D0"}},
        {Target(tag::kDoor, 0),
         {"Slide { dir: [0.0, 0.0, 1.0], distance: 96.0 }", "100 / 2.5s", "Proximity", "0..10 0..64 0..2", "red"}},
        {Target(tag::kTrigger, 0), {"-8..8 0..16 -8..8", "0 400 -0"}},
        {Target(tag::kTrigger, 1), {"P0"}},
        {Target(tag::kTeleport, 0), {"100,0,100", "45.0", "G1"}},
        {Target(tag::kSpawn, 0), {"0,0,0", "90.0", "Deathmatch", "0x1a"}},
        {Target(tag::kEntity, 0), {"info_player_deathmatch", "10 20 30"}},
        {Target(tag::kLight, 0),
         {"11,-0,4", "1.00 0.50 0.25", "2", "300", "point", "no, drawn live", "Iw3 { radius: 512.0 }"}},
        {Target(tag::kLight, 1), {"spot, 120°", "yes"}},
        {Target(tag::kProp, 0), {"models/crate.md3", "5,6,7", "[1.0, 1.0, 1.0]", "Fixed", "Solid", "E0", "C3"}},
        {Target(tag::kSite, 0), {"A", "bombsite", "0..64 0..64 0..64", "blue"}},
        {Target(tag::kHurt, 0), {"lava", "10 every 0.5s"}},
        {Target(tag::kLadder, 0), {"0..16 0..128 0..16", "8,0,8", "8,128,8"}},
        {Target(tag::kUse, 0), {"Lever", "64", "1"}},
        {Target(tag::kRide, 0), {"Rope", "2", "300"}},
        {Target(tag::kReflectionProbe, 0), {"1,2,3", "-64..64 -64..64 -64..64", "0"}},
        {Target(tag::kCamera, 0), {"overview", "0,500,0", "90.0 / -45.2", "90°"}},
        {Target(tag::kProblem, 0), {"collider.tiny", "ERROR", "a tiny collider", "1,2,3", "0.5", "C2", "X3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(view::target_short_name(c.target));
        app->view.selection = {c.target};
        ui.frame(*app);
        std::vector<std::string> shown = ui.labels("copy");
        for (const auto& l : ui.labels("link")) shown.push_back(l);
        for (const std::string& v : c.values)
            EXPECT_NE(std::find(shown.begin(), shown.end(), v), shown.end()) << v << "\n" << ui.dump();
    }
}

TEST_F(PanelsTabs, CopyClicksCopyTheShownTextAndLinksSelectTheirTarget) {
    app->view.checks = two_findings();
    const diag::Findings* f = app->view.checks.get();
    std::size_t copies = 0, links = 0;
    for (std::uint16_t t = 0; t <= tag::kProblem; ++t) {
        for (std::uint32_t i = 0; i < list_size(ix(), t, f); ++i) {
            const Target target(t, i);
            app->view.selection = {target};
            ui.frame(*app);
            const std::vector<ui::Item> items = ui.items();
            for (const ui::Item& it : items) {
                if (it.kind != "copy" && it.kind != "link") continue;
                SCOPED_TRACE(view::target_short_name(target) + " " + it.label);
                app->view.selection = {target};
                ui.toolkit().set_clipboard("");
                ui.frame(*app);
                ui.click_at(*app, it.rect.GetCenter());
                if (it.kind == "copy") {
                    ++copies;
                    EXPECT_EQ(ui.toolkit().clipboard(), it.label);
                    EXPECT_EQ(app->view.selection, view::Selection{target});
                    continue;
                }
                ++links;
                ASSERT_EQ(app->view.selection.size(), 1u);
                const Target to = app->view.selection[0];
                if (to.tag() == tag::kMaterial && !it.label.starts_with("M"))
                    EXPECT_EQ(ix().diag.materials.at(to.index()).name, it.label);
                else
                    EXPECT_TRUE(it.label.starts_with(view::target_short_name(to))) << view::target_short_name(to);
                EXPECT_TRUE(ui.toolkit().clipboard().empty());
            }
        }
    }
    EXPECT_GT(copies, 80u);
    EXPECT_GT(links, 15u);
}

TEST_F(PanelsTabs, SelectionBlocksCountsAndProblemLines) {
    // Nothing selected: the hint and the symbols line.
    ui.frame(*app);
    const auto weak = ui.labels("weak");
    ASSERT_EQ(weak.size(), 2u);
    EXPECT_EQ(weak[1], "Symbols: " + ix().symbols_line + ". Indexed in " + std::to_string(ix().index_ms) + " ms.");
    // 30 selected: 24 blocks, the first three open, and "and 6 more"; 25: "and 1 more".
    for (const std::uint32_t n : {30u, 25u, 1u}) {
        app->view.selection.clear();
        for (std::uint32_t i = 0; i < n; ++i) app->view.selection.push_back(Target(tag::kSpawn, i));
        ui.frame(*app);
        EXPECT_EQ(count("block"), std::min(n, 24u));
        EXPECT_EQ(count("button"), std::min(n, 3u)) << ui.dump();  // "Frame" of each open block
        EXPECT_EQ(ui.find("text", std::to_string(n) + " selected") != nullptr, n >= 2);
        if (n > 24) {
            EXPECT_TRUE(ui.find("weak", "and " + std::to_string(n - 24) + " more"));
        }
    }
    // An element named by 45 findings: 45 counted, 40 lines; a click selects the problem and frames it.
    auto f = std::make_shared<diag::Findings>();
    for (int k = 0; k < 45; ++k) {
        diag::Finding x("collider.tiny", k % 2 ? diag::Severity::Warn : diag::Severity::Error, "tiny " + std::to_string(k));
        x.elements = {diag::collider_ref(0)};
        x.position = {float(k), 0, 0};
        f->findings.push_back(x);
    }
    app->view.checks = f;
    app->view.selection = {Target(tag::kCollider, 0), Target(tag::kSite, 0)};
    ui.frame(*app);
    EXPECT_TRUE(ui.find("strong", "Problems · 45") || ui.find("text", "Problems · 45")) << ui.dump();
    EXPECT_EQ(count("problem"), 40u);
    const ui::Item* line = ui.find("problem", "collider.tiny tiny 7");
    ASSERT_TRUE(line);
    const render::Camera before = app->view.fly;
    ui.click_at(*app, line->rect.GetCenter());
    EXPECT_EQ(app->view.selection, view::Selection{Target(tag::kProblem, 7)});
    render::Camera want = before;
    auto box = view::target_bounds(ix(), Target(tag::kProblem, 7), f.get());
    ASSERT_TRUE(box);
    want.frame_box({box->lo.x, box->lo.y, box->lo.z}, {box->hi.x, box->hi.y, box->hi.z});
    EXPECT_EQ(app->view.fly.pos, want.pos);
    // "Frame" keeps the selection.
    app->view.selection = {Target(tag::kSpawn, 0), Target(tag::kDoor, 0)};
    app->view.fly = before;
    ui.frame(*app);
    const auto* frame = ui.find("button", "Frame");
    ASSERT_TRUE(frame);
    ui.click_at(*app, frame->rect.GetCenter());
    EXPECT_EQ(app->view.selection, (view::Selection{Target(tag::kSpawn, 0), Target(tag::kDoor, 0)}));
    EXPECT_NE(app->view.fly.pos, before.pos);
}

TEST_F(PanelsTabs, AProblemsRowSelectsThatProblemAloneAndFramesItsBox) {
    tab = Tab::Problems;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("text", "Running the checks…"));
    app->view.checks = two_findings();
    app->view.selection = {Target(tag::kCollider, 0), Target(tag::kCollider, 1), Target(tag::kCollider, 2)};
    ui.frame(*app);
    EXPECT_TRUE(ui.find("toggle", "1 errors"));
    EXPECT_TRUE(ui.find("toggle", "1 warnings"));
    EXPECT_TRUE(ui.find("toggle", "0 notes"));
    EXPECT_TRUE(ui.find("weak", "2 shown"));
    // The dots are painted in the severity colours.
    const auto painted = zemt::app::testui::painted_vertices;
    EXPECT_GT(painted(IM_COL32(255, 63, 63, 255)), 8u);
    EXPECT_GT(painted(IM_COL32(255, 178, 51, 255)), 8u);
    EXPECT_EQ(painted(IM_COL32(127, 204, 255, 255)), 0u);
    const ui::Item* row = ui.find("problem-row", "collider.tiny a tiny collider");
    ASSERT_TRUE(row) << ui.dump();
    const render::Camera before = app->view.fly;
    ui.click_at(*app, row->rect.GetCenter());
    EXPECT_EQ(app->view.selection, view::Selection{Target(tag::kProblem, 0)});
    render::Camera want = before;
    want.frame_box({0, 0, 0}, {10, 10, 10});
    EXPECT_EQ(app->view.fly.pos, want.pos);
    // "Selected" with only a problem target selected: nothing shown.
    ui.click_at(*app, ui.find("checkbox", "Selected")->rect.GetCenter());
    EXPECT_TRUE(app->tabs.problems_selected_only);
    EXPECT_TRUE(ui.find("weak", "0 shown"));
    // The warnings toggle hides the warning; the counts stay.
    app->tabs.problems_selected_only = false;
    ui.click_at(*app, ui.find("toggle", "1 warnings")->rect.GetCenter());
    EXPECT_FALSE(app->tabs.problems_shown[1]);
    EXPECT_TRUE(ui.find("weak", "1 shown"));
    EXPECT_TRUE(ui.find("toggle", "1 warnings"));
}

TEST_F(PanelsTabs, AgainGivesTheSameFindingsElementByElement) {
    tab = Tab::Problems;
    auto wait_checks = [&] {
        for (int k = 0; k < 6000 && app->view.checks_rx; ++k) {
            if (auto m = app->view.checks_rx->try_recv()) {
                app->view.checks = *m;
                app->view.checks_rx.reset();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    app->view.checks_rx = view::spawn_checks_job(app->view.index, ui.toolkit().repaint_handle());
    wait_checks();
    ASSERT_TRUE(app->view.checks);
    const auto first = app->view.checks;
    app->tabs.problems_filter = "x";
    ui.frame(*app);
    ASSERT_TRUE(ui.click(*app, "Again"));
    EXPECT_FALSE(app->view.checks && app->view.checks == first);
    wait_checks();
    ASSERT_TRUE(app->view.checks);
    EXPECT_EQ(app->tabs.problems_filter, "x");
    const auto& a = first->findings;
    const auto& b = app->view.checks->findings;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].id, b[k].id);
        EXPECT_EQ(a[k].message, b[k].message);
        EXPECT_EQ(a[k].elements, b[k].elements);
        EXPECT_EQ(a[k].severity, b[k].severity);
    }
}

TEST_F(PanelsTabs, OutlinerClickModesAndTheKindComboInTheSameFrame) {
    tab = Tab::Outliner;
    app->view.checks = two_findings();
    ui.frame(*app);
    EXPECT_TRUE(ui.find("combo", "Colliders"));
    EXPECT_TRUE(ui.find("weak", "4 rows")) << ui.dump();
    app->view.selection = {Target(tag::kCollider, 0), Target(tag::kCollider, 1), Target(tag::kCollider, 2)};
    ui.frame(*app);
    EXPECT_EQ(count("row-selected"), 3u);
    // Plain click: that row alone.
    ui.click_at(*app, ui.find("row", "C3")->rect.GetCenter());
    EXPECT_EQ(app->view.selection, view::Selection{Target(tag::kCollider, 3)});
    ui.frame(*app);
    EXPECT_EQ(count("row-selected"), 1u);
    // Shift-click on a selected row changes nothing; Ctrl-click deselects it.
    ui.toolkit().hold(Key::LeftShift, true);
    ui.click_at(*app, ui.find("row-selected", "C3")->rect.GetCenter());
    ui.toolkit().hold(Key::LeftShift, false);
    EXPECT_EQ(app->view.selection, view::Selection{Target(tag::kCollider, 3)});
    ui.toolkit().hold(Key::LeftControl, true);
    ui.click_at(*app, ui.find("row-selected", "C3")->rect.GetCenter());
    EXPECT_TRUE(app->view.selection.empty());
    // Ctrl with a double click: toggled twice, and framed.
    ui.frame(*app);
    const ImVec2 at = ui.find("row", "C1")->rect.GetCenter();
    const render::Camera before = app->view.fly;
    ui.click_at(*app, at);
    ui.click_at(*app, at);
    ui.toolkit().hold(Key::LeftControl, false);
    EXPECT_TRUE(app->view.selection.empty());
    render::Camera want = before;
    const Collider& c1 = ix().diag.colliders[1];
    want.frame_box({c1.lo.x, c1.lo.y, c1.lo.z}, {c1.hi.x, c1.hi.y, c1.hi.z});
    EXPECT_EQ(app->view.fly.pos, want.pos);
    // is:ladder, then Surfaces chosen in the combo: 0 rows in that frame.
    app->tabs.outliner_filter = "is:ladder";
    ui.frame(*app);
    EXPECT_TRUE(ui.find("weak", "1 rows"));
    ui.click_at(*app, ui.find("combo", "Colliders")->rect.GetCenter());
    ui.frame(*app);  // a popup is placed in the frame after it opens
    ASSERT_TRUE(ui.find("entry", "Surfaces")) << ui.dump();
    ui.click_at(*app, ui.find("entry", "Surfaces")->rect.GetCenter());
    EXPECT_EQ(app->tabs.outliner_kind, 1);
    EXPECT_TRUE(ui.find("weak", "0 rows")) << ui.dump();
    // Typed into the filter edit: the list follows in the same frames.
    app->tabs.outliner_kind = 0;
    app->tabs.outliner_filter.clear();
    ui.frame(*app);
    ui.click_at(*app, ui.find("edit", "Words, is:…, -word")->rect.GetCenter());
    ui.type_text("-IS:mesh");
    ui.frame(*app);
    ui.frame(*app);
    EXPECT_EQ(app->tabs.outliner_filter, "-IS:mesh");
    EXPECT_TRUE(ui.find("weak", "2 rows")) << ui.dump();
    // Names from data keep their "##" in the cells and in the block title.
    app->tabs.outliner_filter.clear();
    app->tabs.outliner_kind = 2;
    ui.frame(*app);
    EXPECT_TRUE(ui.find("cell", "a##b ###c")) << ui.dump();
    tab = Tab::Selection;
    app->view.selection = {Target(tag::kMaterial, 2)};
    ui.frame(*app);
    EXPECT_TRUE(ui.find("copy", "a##b ###c"));
    tab = Tab::Outliner;
    // Spawns: a click selects the spawn.
    app->tabs.outliner_filter.clear();
    app->tabs.outliner_kind = 3;
    ui.frame(*app);
    ui.click_at(*app, ui.find("row", "W0")->rect.GetCenter());
    EXPECT_EQ(app->view.selection, view::Selection{Target(tag::kSpawn, 0)});
    ui.frame(*app);
    EXPECT_TRUE(ui.find("row-selected", "W0"));
}

// In a panel 240 points wide, the Selection tab's hint, the Problems tab's
// line on a check that did not run and the Probe tab's lines wrap at its
// width: each is drawn on more than one line and no wider than the panel.
TEST_F(PanelsTabs, LongTextsWrapAtTheTabsWidth) {
    narrow = 240;
    auto findings = std::make_shared<diag::Findings>();
    const std::string reason = "the level has no spawn points, so there is nothing to stand a player on";
    findings->skipped = {diag::SkippedCheck{"spawn.stuck", reason}};
    app->view.checks = findings;
    const std::string probe_line = app->view.level_path->string() +
                                   ": 12 spawns, 3400 colliders, 812 batches, 91230 triangles, 2 teleports";
    app->inspector.probe_lines = {probe_line};
    struct Case {
        Tab tab;
        const char* kind;
        std::string text;
    };
    const Case cases[] = {
        {Tab::Selection, "weak",
         "Click something in the level to see what it is. Shift adds to the selection, Ctrl takes away; F frames it."},
        {Tab::Problems, "weak", "spawn.stuck did not run: " + reason},
        {Tab::Probe, "mono", probe_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tab = c.tab;
        ui.frames(*app, 2);
        const auto* it = ui.find(c.kind, c.text);
        ASSERT_TRUE(it) << ui.dump();
        EXPECT_LE(it->rect.GetWidth(), narrow + 0.5f);
        EXPECT_GT(it->rect.GetHeight(), 1.5f * ImGui::GetTextLineHeight());
    }
}

// The Probe tab's row at the widths the properties panel's inside can
// take (its 280 to 900 points less the margins): the buttons and the verdict
// stay inside, the verdict beside the buttons where the row holds it and on
// a line of its own under them where it does not; far narrower than any
// panel, the verdict alone wraps.
TEST_F(PanelsTabs, TheProbeRowFlowsWithinEveryPanelWidth) {
    tab = Tab::Probe;
    app->inspector.level_path = app->view.level_path;
    app->inspector.probe_failed = true;
    app->inspector.probe_lines = {"a line", "another line"};
    const char* verdict = probe_verdict_text(app->inspector.probe_failed);
    for (const float width : {264.0f, 290.0f, 313.0f, 380.0f, 450.0f, 520.0f, 700.0f, 884.0f}) {
        SCOPED_TRACE(width);
        narrow = width;
        ui.frames(*app, 2);
        const ui::Item* first = ui.find("button", "Probe the spawns");
        const ui::Item* second = ui.find("button", "Probe, with every problem");
        const ui::Item* stuck = ui.find("error", verdict);
        ASSERT_TRUE(first && second && stuck) << ui.dump();
        // The tab's own items: its buttons, the verdict and the lines.
        for (const ui::Item& it : ui.items()) {
            const bool own = it.kind == "button" ? it.label.starts_with("Probe") || it.label == "Copy"
                                                 : (it.kind == "error" && it.label == verdict) ||
                                                       (it.kind == "mono" && it.label.ends_with("line"));
            if (!own) continue;
            EXPECT_LE(it.rect.Max.x, narrow_left + width + 0.5f) << it.kind << " " << it.label;
        }
        EXPECT_GE(stuck->rect.Min.x, narrow_left);
        // One line, beside the buttons or under them.
        EXPECT_LT(stuck->rect.GetHeight(), 1.5f * ImGui::GetTextLineHeight());
        const float row = second->rect.Max.x + ImGui::GetStyle().ItemSpacing.x + stuck->rect.GetWidth();
        const auto beside = [&](const ui::Item& button) {
            return stuck->rect.Min.y >= button.rect.Min.y && stuck->rect.Max.y <= button.rect.Max.y;
        };
        if (second->rect.Min.y == first->rect.Min.y && row <= narrow_left + width) {
            EXPECT_TRUE(beside(*second)) << "beside the buttons";
        } else {
            EXPECT_GE(stuck->rect.Min.y, second->rect.Max.y) << "under the buttons";
        }
    }
    // Wide enough for all three on one row, the verdict on the buttons'
    // text line; too narrow for the verdict beside them.
    narrow = 884;
    ui.frames(*app, 2);
    const ui::Item* button = ui.find("button", "Probe the spawns");
    EXPECT_EQ(ui.find("error", verdict)->rect.Min.y, button->rect.Min.y + ImGui::GetStyle().FramePadding.y);
    narrow = 313;
    ui.frames(*app, 2);
    EXPECT_GE(ui.find("error", verdict)->rect.Min.y, ui.find("button", "Probe the spawns")->rect.Max.y);
    // Narrower than the verdict: it wraps, within the width.
    narrow = 120;
    ui.frames(*app, 2);
    const ui::Item* wrapped = ui.find("error", verdict);
    ASSERT_TRUE(wrapped) << ui.dump();
    EXPECT_LE(wrapped->rect.Max.x, narrow_left + 120.5f);
    EXPECT_GT(wrapped->rect.GetHeight(), 1.5f * ImGui::GetTextLineHeight());
}

}  // namespace
}  // namespace zemt::app::ui
