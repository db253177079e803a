// The inspector tabs over the baked levels of ZEMT_TEST_LEVELS: every
// Outliner kind builds, every row's target draws its rows in the headless
// window, and every finding of the checks frames a finite box.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/ui/outliner_rows.hpp"
#include "zemt-app/ui/problems_tab.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/targets.hpp"

namespace zemt::app::ui {
namespace {

bool finite(const Aabb& b) {
    for (float v : {b.lo.x, b.lo.y, b.lo.z, b.hi.x, b.hi.y, b.hi.z})
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(PanelsLevels, EveryKindBuildsEveryRowDrawsEveryProblemFrames) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir.path() / "home").string());
    testui::UiHarness ui;
    std::function<void(Toolkit&)> body;
    AppHooks hooks;
    hooks.show_view = [&](App&, Toolkit& tk) {
        if (body) body(tk);
    };
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();
    app->view.level_path = dir.path() / "x.zemt";
    app->view.load_error = "no GPU here";
    for (const auto& path : levels) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto made = view::index_level(path, *file);
        ASSERT_TRUE(made) << made.error().to_string();
        const auto index = std::make_shared<const view::LevelIndex>(std::move(*made));
        const diag::Findings findings = view::checks_job(*index);
        for (std::size_t k = 0; k < findings.findings.size(); ++k) {
            const auto box = view::target_bounds(*index, view::Target(view::target_tag::kProblem, std::uint32_t(k)),
                                                 &findings);
            ASSERT_TRUE(box) << findings.findings[k].id;
            EXPECT_TRUE(finite(*box)) << findings.findings[k].id;
        }
        for (const OutlinerKindRow& kind : kOutlinerKinds) {
            SCOPED_TRACE(kind.label);
            const std::vector<OutlinerRow> rows = build_outliner_rows(*index, &findings, kind.kind);
            const std::size_t want = kind.kind == OutlinerKind::Colliders ? index->diag.colliders.size()
                                     : kind.kind == OutlinerKind::Surfaces ? index->diag.batches.size()
                                     : kind.kind == OutlinerKind::Spawns   ? index->diag.spawns.size()
                                                                           : rows.size();
            EXPECT_EQ(rows.size(), want);
            // Every row's target draws at least one row, a few thousand a frame.
            for (std::size_t start = 0; start < rows.size(); start += 2000) {
                std::size_t drawn = 0, empty = 0;
                body = [&](Toolkit& tk) {
                    SelectionAction action;
                    RowsContext cx{tk, action, *index, &findings, nullptr};
                    for (std::size_t r = start; r < rows.size() && r < start + 2000; ++r) {
                        if (!ImGui::BeginTable("rows", 2)) continue;
                        const std::size_t before = frame_items().size();
                        element_rows(cx, rows[r].target);
                        ++drawn;
                        if (frame_items().size() == before) ++empty;
                        ImGui::EndTable();
                    }
                };
                ui.frame(*app);
                EXPECT_EQ(empty, 0u);
                EXPECT_EQ(drawn, std::min<std::size_t>(2000, rows.size() - start));
            }
            body = nullptr;
        }
    }
}

}  // namespace
}  // namespace zemt::app::ui
