// The view panel's frame-time corner takes its colliders' line from the
// collider display itself: ", building" while a collider mesh build runs
// (its receiver is present) and ", far ones left out" when the upkeep left
// wanted cells out, both in that order; nothing of it with collision off.
// Headless harness, a small written level, no GPU render state.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/view/panel.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt-app/view/view_menus.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

using testui::UiHarness;

struct CornerCase {
    const char* name;
    CollisionMode mode;
    bool building;
    bool far_left_out;
    const char* suffix;  // after "{shown}/{count} colliders"; null: no such line
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

class ViewCorner : public ::testing::TestWithParam<CornerCase> {};

TEST_P(ViewCorner, TheCollidersLineFollowsTheColliderDisplay) {
    const CornerCase& c = GetParam();
    platform::testutil::TempDir dir;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", (dir.path() / "home").string());
    UiHarness ui;
    AppHooks hooks;
    hooks.show_view = [](App& a, Toolkit& tk) { show_view(a, tk); };
    auto app = create_app({&ui.toolkit(), false}, std::move(hooks));
    app->open_tool.reset();  // the first run's Settings window

    // A loaded and indexed level, as the jobs deliver it.
    const auto level = dir.path() / "small.zemt";
    ASSERT_TRUE(write_level_file(level, testing::small_level()));
    ViewState& v = app->view;
    v.level_path = level;
    v.load_error.reset();
    auto upload = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
    auto index = std::make_shared<platform::Channel<ViewIndexMessage>>(0);
    v.load_rx.emplace(upload);
    v.index_rx.emplace(index);
    {
        auto file = LevelFile::open(level);
        ASSERT_TRUE(file);
        auto prepared = render::prepare_scene(render::GpuCaps{}, *file);
        ASSERT_TRUE(prepared) << prepared.error().to_string();
        auto m = std::make_shared<ViewUpload>();
        m->prepared.emplace(std::move(*prepared));
        ASSERT_TRUE(upload->send(std::move(m)));
        auto ix = index_level(level, *file);
        ASSERT_TRUE(ix);
        ViewIndexMessage im;
        im.index = std::make_shared<const LevelIndex>(std::move(*ix));
        ASSERT_TRUE(index->send(std::move(im)));
    }
    v.options.hud = true;
    v.options.colliders = c.mode;
    ui.frame(*app);
    ASSERT_TRUE(v.loaded && v.index) << ui.dump();

    // The collider display's state: a build whose result has not come yet,
    // and the budget's flag.
    auto build = std::make_shared<platform::Channel<std::vector<ColliderCellMesh>>>(0);
    if (c.building) v.collider_view.collider_build_rx.emplace(build);
    v.collider_view.far_colliders_left_out = c.far_left_out;
    v.collider_view.colliders_shown = 1;
    ui.frame(*app);

    const auto lines = ui.labels("corner");
    ASSERT_FALSE(lines.empty()) << "no frame-time corner: " << ui.dump();
    const std::uint64_t count = v.index->diag.colliders.size();
    ASSERT_EQ(count, 2u);
    std::vector<std::string> collider_lines;
    for (const auto& l : lines)
        if (l.find(" colliders") != std::string::npos) collider_lines.push_back(l);
    if (!c.suffix) {
        EXPECT_TRUE(collider_lines.empty()) << collider_lines.front();
        EXPECT_EQ(lines.size(), 5u);
        return;
    }
    ASSERT_EQ(collider_lines.size(), 1u) << ui.dump();
    EXPECT_EQ(collider_lines.front(), fmt::format("{}/{} colliders{}", view_colliders_shown(v), count, c.suffix));
    EXPECT_EQ(lines.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ViewCorner,
    ::testing::Values(CornerCase{"neither", CollisionMode::Edges, false, false, ""},
                      CornerCase{"building", CollisionMode::Edges, true, false, ", building"},
                      CornerCase{"far_left_out", CollisionMode::Solids, false, true, ", far ones left out"},
                      CornerCase{"both", CollisionMode::Both, true, true, ", building, far ones left out"},
                      CornerCase{"off", CollisionMode::Off, true, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zemt::app::view
