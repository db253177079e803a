// The Problems and Outliner tabs in the real window under Xvfb, on a baked
// OpenArena level (its kill plane raised, for an error among its warnings)
// dropped on the window: the Problems rows' dots are drawn
// in the error and warning colours, and a click on the first row of the
// Outliner's "Spawns" gives that row the selection colour and the Selection
// tab a header naming the spawn. Skipped without Xvfb or the levels.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"
#include "zemt-app/ui/outliner_rows.hpp"
#include "zemt-app/view/hover_text.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace fs = std::filesystem;
using namespace zemt::app;
using namespace zemt::app::testx;
namespace diag = zemt::diag;

namespace {

int ch(std::uint32_t c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }

bool near_colour(std::uint32_t c, std::array<int, 3> want, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(ch(c, k) - want[k]) > tolerance) return false;
    return true;
}


// The rows, entries and combos of a frame, for a failure's message.
std::string listed(const std::optional<Items>& f) {
    std::string out;
    if (f)
        for (const UiItem& it : f->items)
            if (it.kind.starts_with("row") || it.kind == "entry" || it.kind == "combo" || it.kind == "selectable")
                out += fmt::format("\n{} \"{}\" {:.0f},{:.0f}", it.kind, it.label, it.x, it.y);
    return out;
}

// A level, indexed and checked in-process as the window does it.
struct Checked {
    fs::path path;
    view::LevelIndex index;
    diag::Findings findings;
};

// A baked level with its kill plane raised to its lowest spawn, so that its
// checks give an error ("level.kill_y_high") beside the level's own warnings,
// written to `path`; then indexed and checked.
std::optional<Checked> level_with_an_error(const fs::path& baked, const fs::path& path, std::string& why) {
    auto file = zemt::LevelFile::open(baked);
    if (!file) {
        why = file.error().to_string();
        return std::nullopt;
    }
    auto level = zemt::load_level(*file);
    if (!level) {
        why = level.error().to_string();
        return std::nullopt;
    }
    if (level->sim.spawns.empty()) {
        why = "no spawns";
        return std::nullopt;
    }
    float lowest = level->sim.spawns.front().pos.y;
    for (const auto& s : level->sim.spawns) lowest = std::min(lowest, s.pos.y);
    level->sim.kill_y = lowest;
    if (auto st = zemt::write_level_file(path, *level); !st) {
        why = st.error().to_string();
        return std::nullopt;
    }
    auto written = zemt::LevelFile::open(path);
    if (!written) {
        why = written.error().to_string();
        return std::nullopt;
    }
    auto ix = view::index_level(path, *written);
    if (!ix) {
        why = ix.error().to_string();
        return std::nullopt;
    }
    Checked c{path, std::move(*ix), {}};
    c.findings = view::checks_job(c.index);
    return c;
}

TEST(PanelsWindow, ProblemDotsInSeverityColoursAndAnOutlinerClickSelectsASpawn) {
    auto started = Xvfb::start();
    ZEMT_REQUIRE_XVFB(started);
    Xvfb x = std::move(*started);
    platform::testutil::TempDir dir;
    const fs::path home = dir / "home";
    {
        // Not a first start.
        testenv::EnvGuard env;
        env.isolate();
        env.set("HOME", home.string());
        ASSERT_TRUE(save_settings_to(home / ".config" / "zemt", settings_default()));
    }
    ZemtWindow w(x, home);
    ASSERT_TRUE(w.started());
    const char* levels = std::getenv("ZEMT_TEST_LEVELS");
    const fs::path baked = fs::path(levels ? levels : "") / "aggressor.zemt";
    if (!levels || !fs::is_regular_file(baked)) ZEMT_NEEDS_INSTALL("no aggressor.zemt in ZEMT_TEST_LEVELS");
    const fs::path level = dir / "maps" / "aggressor.zemt";
    fs::create_directories(level.parent_path());
    std::string why;
    auto checked = level_with_an_error(baked, level, why);
    ASSERT_TRUE(checked) << why;
    {
        // The rows the tab shows first hold both colours.
        bool error = false, warn = false;
        for (std::size_t i = 0; i < checked->findings.findings.size() && i < 8; ++i) {
            error |= checked->findings.findings[i].severity == diag::Severity::Error;
            warn |= checked->findings.findings[i].severity == diag::Severity::Warn;
        }
        ASSERT_TRUE(error && warn) << "the first findings lack an error or a warning";
    }
    ASSERT_TRUE(w.wait_for([](const Items& i) { return i.frame >= 2 && i.has("frame", "start page"); }))
        << w.stderr_text();
    Ran dropped = run_x_tool(x.display(), {ZEMT_X_DROP, w.window_id(), level.string()});
    ASSERT_EQ(dropped.code, 0) << dropped.out;
    ASSERT_TRUE(w.wait_for([](const Items& i) { return i.has("selectable", "Problems"); }, std::chrono::seconds(240)))
        << w.stderr_text();

    // Problems: the rows once the checks have run.
    w.click(*w.items()->find("selectable", "Problems"));
    auto f = w.wait_for([](const Items& i) { return i.find_if("problem-row", [](const UiItem&) { return true; }); },
                        std::chrono::seconds(240));
    ASSERT_TRUE(f) << "no Problems rows: " << w.stderr_text();
    ASSERT_TRUE(f->find("panel", "status"));
    const UiItem away = *f->find("panel", "status");
    const UiItem* status = &away;
    w.click_at(status->cx(), status->cy());  // the pointer away from the rows
    f = w.settled();
    ASSERT_TRUE(f);
    std::map<std::string, diag::Severity> severity_of;
    for (const diag::Finding& fd : checked->findings.findings) severity_of.emplace(fmt::format("{} {}", fd.id, fd.message), fd.severity);
    const Screenshot shot = w.screenshot();
    int rows = 0;
    std::map<diag::Severity, int> dots;
    for (const UiItem& it : f->items) {
        if (it.kind != "problem-row") continue;
        const auto s = severity_of.find(it.label);
        ASSERT_NE(s, severity_of.end()) << "a row of no finding: " << it.label;
        std::array<int, 3> want{127, 204, 255};
        if (s->second == diag::Severity::Error) want = {255, 63, 63};
        if (s->second == diag::Severity::Warn) want = {255, 178, 51};
        // The dot: radius 4 at the left of the row, its centre 10 below the
        // row's top; any pixel of the row's first 20 points in its colour.
        bool found = false;
        for (int y = static_cast<int>(it.y); y < static_cast<int>(it.y + it.h) && !found; ++y)
            for (int xx = static_cast<int>(it.x); xx < static_cast<int>(it.x + 20) && !found; ++xx)
                found = near_colour(shot.at(xx, y), want, 2);
        EXPECT_TRUE(found) << "no dot in the row's colour: " << it.label;
        ++rows;
        if (found) ++dots[s->second];
        if (rows >= 8) break;
    }
    EXPECT_GT(dots[diag::Severity::Error], 0) << "no error dot among " << rows << " rows";
    EXPECT_GT(dots[diag::Severity::Warn], 0) << "no warning dot among " << rows << " rows";

    // Outliner, Spawns: the first row.
    const auto spawns = ui::build_outliner_rows(checked->index, &checked->findings, ui::OutlinerKind::Spawns);
    ASSERT_FALSE(spawns.empty());
    const std::string first = view::target_short_name(spawns.front().target);
    w.click(*f->find("selectable", "Outliner"));
    // The kind combo shows the kind in use.
    const auto kind_combo = [](const Items& i) -> const UiItem* {
        for (std::size_t k = 0; k < ui::kOutlinerKindCount; ++k)
            if (const UiItem* c = i.find("combo", ui::outliner_kind_label(static_cast<std::uint8_t>(k)))) return c;
        return nullptr;
    };
    f = w.wait_for([&](const Items& i) { return kind_combo(i) != nullptr; });
    ASSERT_TRUE(f) << "no Outliner kind combo";
    const UiItem* combo = kind_combo(*f);
    w.click(*combo);
    f = w.wait_for([](const Items& i) { return i.has("entry", "Spawns"); });
    ASSERT_TRUE(f) << "the Outliner's kinds did not open";
    // A list that opens takes its size and place over its first frames.
    f = w.settled();
    ASSERT_TRUE(f && f->has("entry", "Spawns"));
    w.click(*f->find("entry", "Spawns"));
    f = w.wait_for([&](const Items& i) { return i.has("row", first); });
    ASSERT_TRUE(f) << "no Spawns row " << first << ":" << listed(w.items());
    const UiItem row = *f->find("row", first);
    w.click_at(status->cx(), status->cy());
    w.settled();
    const Screenshot unselected = w.screenshot();

    w.click(row);
    f = w.wait_for([&](const Items& i) { return i.has("row-selected", first) || i.has("block", ""); });
    w.click_at(status->cx(), status->cy());  // not hovered: the plain selection colour
    f = w.settled();
    ASSERT_TRUE(f);
    if (!f->has("row-selected", first)) {
        // The click may have brought the Selection tab forward: back to the Outliner.
        const UiItem* tab = f->find("selectable", "Outliner");
        ASSERT_TRUE(tab);
        w.click(*tab);
        w.wait_for([&](const Items& i) { return i.has("row-selected", first); });
        w.click_at(status->cx(), status->cy());
        f = w.settled();
    }
    ASSERT_TRUE(f && f->has("row-selected", first)) << "the clicked row is not selected";
    const UiItem sel = *f->find("row-selected", first);
    const Screenshot selected = w.screenshot();
    // Where the row showed its background (no text), the selection colour
    // (ImGui's dark header colour) now lies over it.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    const ImVec4 header = style.Colors[ImGuiCol_Header];
    const int y = static_cast<int>(sel.cy());
    std::map<std::uint32_t, int> counts;
    for (int xx = static_cast<int>(sel.x); xx < static_cast<int>(sel.x + sel.w); ++xx) ++counts[unselected.at(xx, y)];
    std::uint32_t background = 0;
    int most = 0;
    for (const auto& [c, n] : counts)
        if (n > most) {
            most = n;
            background = c;
        }
    ASSERT_GT(most, 20);
    std::array<int, 3> want{};
    const float hc[3] = {header.x, header.y, header.z};
    for (int k = 0; k < 3; ++k)
        want[k] = static_cast<int>(std::lround(ch(background, k) * (1 - header.w) + 255.0f * hc[k] * header.w));
    int tinted = 0, plain = 0;
    for (int xx = static_cast<int>(sel.x); xx < static_cast<int>(sel.x + sel.w); ++xx) {
        if (unselected.at(xx, y) != background) continue;
        ++plain;
        if (near_colour(selected.at(xx, y), want, 2)) ++tinted;
    }
    EXPECT_GT(tinted, plain * 9 / 10) << fmt::format("{:06x} over {:06x} wanted ({}, {}, {})", selected.at(static_cast<int>(sel.x + sel.w) - 4, y),
                                                     background, want[0], want[1], want[2]);

    // The Selection tab: one header, the spawn's label.
    w.click(*f->find("selectable", "Selection"));
    const std::string label = view::target_label(checked->index, &checked->findings, spawns.front().target);
    f = w.wait_for([&](const Items& i) { return i.has("block", label); });
    ASSERT_TRUE(f) << "no header \"" << label << "\"";
    EXPECT_EQ(spawns.front().target.tag(), view::target_tag::kSpawn);
    EXPECT_TRUE(label.starts_with(first + "  ")) << label;

    w.key("ctrl+q");
    EXPECT_EQ(w.wait_exit(), 0) << w.stderr_text();
}

}  // namespace
