// The queue panel in the headless window: the run row's buttons by the
// run's state, the jobs list and its glyphs, the log's colours and its hold
// on the end, and the job detail's blocks and buttons.

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/ui_harness.hpp"
#include "zemt-app/ui/hooks.hpp"
#include "zemt-app/ui/job_detail.hpp"
#include "zemt-app/ui/queue_panel.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/tests/queue_fixture.hpp"
#include "zemt-bake/games/command_line.hpp"

namespace queue_panel_tests {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using zemt::app::queue_testing::children_of_this_process;
using zemt::app::queue_testing::StandInWorker;
using zemt::app::queue_testing::wait_until;

using Panel = zemt::app::queue_testing::QueuePanelApp;

// The queue's three columns: the defaults (jobs 220, log 45 %), dragged
// widths within their least, and the job's details keeping a third of the
// room (up to 200 points) in a narrow queue, as in a 1024-point window.
TEST(QueuePanel, TheColumnsKeepTheirLeastAndTheDetailsKeepRoom) {
    struct Case {
        float avail, jobs, log;
        float want_jobs, want_detail, want_log;
    };
    const Case cases[] = {
        {1000, 220, 0, 220, 1000 - 16 - 220 - 450, 450},  // the defaults
        {1000, 50, 100, 96, 1000 - 16 - 96 - 100, 100},   // jobs no narrower than 96
        {1000, 220, 20, 220, 1000 - 16 - 220 - 96, 96},   // the log no narrower than 96
        {1000, 900, 0, 1000 - 16 - 96 - 200, 200, 96},    // the details keep 200
    };
    for (const Case& c : cases) {
        const ui::QueueColumns q = ui::queue_columns(c.avail, 8, c.jobs, c.log);
        EXPECT_EQ(q.jobs, c.want_jobs) << c.avail << " " << c.jobs << " " << c.log;
        EXPECT_EQ(q.detail, c.want_detail) << c.avail << " " << c.jobs << " " << c.log;
        EXPECT_EQ(q.log, c.want_log) << c.avail << " " << c.jobs << " " << c.log;
    }
    // A narrow queue (a 1024-point window with both side panels): the log
    // and the jobs at their least or near it, the details a third.
    const ui::QueueColumns narrow = ui::queue_columns(324, 8, 220, 0);
    EXPECT_EQ(narrow.log, 96);
    EXPECT_NEAR(narrow.detail, 308.0f / 3, 1e-3);
    EXPECT_NEAR(narrow.jobs + narrow.detail + narrow.log, 308, 1e-3);
}

// Every state's mark fills most of its line-high square and stays inside
// it: never a part of a glyph, never a dot where a mark should be.
TEST(QueuePanel, TheStateMarksAreDrawnToTheLinesHeight) {
    zemt::app::testui::UiHarness ui;
    ui.empty_frame();  // the draw lists' shared data (fonts, line textures) is set up by a frame
    ImDrawList dl(ImGui::GetDrawListSharedData());
    const float h = 15;
    const ImRect box(ImVec2(100, 200), ImVec2(100 + h, 200 + h));
    for (const JobState s : {JobState::Waiting, JobState::Running, JobState::Done, JobState::Failed,
                             JobState::Cancelled, JobState::Skipped}) {
        SCOPED_TRACE(static_cast<int>(s));
        dl._ResetForNewFrame();
        dl.PushClipRectFullScreen();
        dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
        ui::paint_job_mark(&dl, box, s, IM_COL32_WHITE);
        ASSERT_GT(dl.VtxBuffer.Size, 0);
        ImRect ink(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
        for (const ImDrawVert& v : dl.VtxBuffer) ink.Add(v.pos);
        EXPECT_GE(ink.Min.x, box.Min.x - 1);
        EXPECT_GE(ink.Min.y, box.Min.y - 1);
        EXPECT_LE(ink.Max.x, box.Max.x + 1);
        EXPECT_LE(ink.Max.y, box.Max.y + 1);
        const float least = s == JobState::Waiting || s == JobState::Cancelled ? 0.2f : 0.5f;
        EXPECT_GE(std::max(ink.GetWidth(), ink.GetHeight()), least * h);
    }
}

TEST(QueuePanel, TheRunRowFollowsTheRun) {
    Panel p({"a", "b", "c"});
    p.frame();
    EXPECT_TRUE(p.has("button", "Open folder"));
    EXPECT_TRUE(p.has("button", "Bake again"));
    EXPECT_FALSE(p.has("button", "Skip"));
    EXPECT_TRUE(p.has("progress", "0%")) << p.ui->dump();  // every map waiting
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u00b7 a", "\u00b7 b", "\u00b7 c"}));

    for (QueuedJob& q : p.run().queue) q.state = JobState::Failed;
    p.frame();
    EXPECT_TRUE(p.has("progress", "100%"));
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u2716 a", "\u2716 b", "\u2716 c"}));

    // The bar leaves 190 points of the row for the buttons.
    const ui::Item* bar = p.ui->find("progress", "100%");
    const ui::Item* panel = p.ui->find("panel", "queue");
    ASSERT_TRUE(bar && panel);
    EXPECT_NEAR(bar->rect.GetWidth(), panel->rect.GetWidth() - 16 - 190, 1.0f);
}

TEST(QueuePanel, CancelEndsTheRunAndBakeAgainBakesItAgain) {
    Panel p({"a", "b", "c"});
    StandInWorker& w = *p.worker;
    w.script(1, {StandInWorker::say(zp::wire::JobStart{0, 3, "a", ""})});
    w.script(2, {StandInWorker::say(zp::wire::JobStart{0, 3, "a", ""}),
                 StandInWorker::say(zp::wire::Bake{0, zp::event::Stage{"textures", 0}})});
    p.start_worker();
    ASSERT_TRUE(wait_until([&] { return p.has("selectable", "\u25b6 a"); }, [&] { p.frame(); })) << p.ui->dump();
    EXPECT_TRUE(p.has("button", "Skip"));
    EXPECT_TRUE(p.has("button", "Cancel"));
    EXPECT_FALSE(p.has("button", "Bake again"));
    const int pid = p.run().worker->child.pid();

    ASSERT_TRUE(p.ui->click(*p.app, "Cancel"));
    p.frame();
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u2013 a", "\u2013 b", "\u2013 c"}));
    EXPECT_TRUE(p.has("button", "Open folder"));
    EXPECT_TRUE(p.has("button", "Bake again"));
    EXPECT_FALSE(p.has("button", "Cancel"));
    EXPECT_FALSE(p.has("button", "Skip"));
    EXPECT_TRUE(p.has("text", "Cancelled. Nothing was written."));
    EXPECT_FALSE(fs::exists(w.partial(pid)));

    p.run().log.push_back({"info", "from the first run"});
    ASSERT_TRUE(p.ui->click(*p.app, "Bake again"));
    ASSERT_TRUE(p.run().worker);
    EXPECT_EQ(p.run().first_job, 0u);
    ASSERT_TRUE(wait_until([&] { return p.has("text", "textures"); }, [&] { p.frame(); })) << p.ui->dump();
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u25b6 a", "\u00b7 b", "\u00b7 c"}));
    for (const RunLogLine& l : p.run().log) EXPECT_NE(l.text, "from the first run");
    EXPECT_EQ(w.launches(), 2);
}

// The status bar's run text counts the maps baked apart from those that
// failed, were skipped or were cancelled, and the log says when a skip or a
// cancel stopped a worker.
TEST(QueuePanel, TheCountersTellFailedSkippedAndCancelledMapsApart) {
    Panel p({"a", "b", "c", "d"});
    StandInWorker& w = *p.worker;
    const zp::Failure failure{zp::FailureKind::Refused, "no such map", {}};
    w.script(1, {StandInWorker::say(zp::wire::JobStart{0, 4, "a", ""}),
                 StandInWorker::say(zp::wire::JobDone{0, failure}),
                 StandInWorker::say(zp::wire::JobStart{1, 4, "b", ""})});
    w.script(2, {StandInWorker::say(zp::wire::JobStart{0, 2, "c", ""}),
                 StandInWorker::say(zp::wire::JobDone{0, std::nullopt}),
                 StandInWorker::say(zp::wire::JobStart{1, 2, "d", ""})});
    p.start_worker();
    const auto status_is = [&](std::string_view text) {
        return wait_until([&] { return p.has("button", text); }, [&] { p.frame(); });
    };
    ASSERT_TRUE(status_is("baking b \u00b7 0/4, 1 failed")) << p.ui->dump();
    const int first = p.run().worker->child.pid();
    ASSERT_TRUE(p.ui->click(*p.app, "Skip"));
    ASSERT_TRUE(status_is("baking d \u00b7 1/4, 1 failed, 1 skipped")) << p.ui->dump();
    const int second = p.run().worker->child.pid();
    ASSERT_TRUE(p.ui->click(*p.app, "Cancel"));
    p.frame();
    EXPECT_TRUE(p.has("button", "baked 1/4, 1 failed, 1 skipped, 1 cancelled")) << p.ui->dump();
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u2716 a", "\u00bb b", "\u2714 c", "\u2013 d"}));
    std::vector<std::string> ends;
    for (const RunLogLine& l : p.run().log)
        if (l.text.starts_with("skipped ") || l.text.starts_with("cancelled: ")) ends.push_back(l.text);
    EXPECT_EQ(ends, (std::vector<std::string>{
                        fmt::format("skipped b: worker {} stopped and its unfinished files removed", first),
                        fmt::format("cancelled: worker {} stopped and its unfinished files removed; 1 map not baked",
                                    second)}));
}

TEST(QueuePanel, ARunOfOneMapHasNoSkip) {
    Panel p({"only"});
    p.start_worker();
    p.frame();
    EXPECT_TRUE(p.has("button", "Cancel"));
    EXPECT_FALSE(p.has("button", "Skip"));
}

TEST(QueuePanel, SkipFromTheRowGoesOnWithTheRest) {
    Panel p({"a", "b", "c"});
    StandInWorker& w = *p.worker;
    w.script(1, {StandInWorker::say(zp::wire::JobStart{0, 3, "a", ""})});
    p.start_worker();
    ASSERT_TRUE(wait_until([&] { return p.has("selectable", "\u25b6 a"); }, [&] { p.frame(); }));
    ASSERT_TRUE(p.ui->click(*p.app, "Skip"));
    p.frame();
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"\u00bb a", "\u00b7 b", "\u00b7 c"}));
    EXPECT_EQ(p.run().first_job, 1u);
    EXPECT_TRUE(wait_until([&] { return w.launches() == 2; }));
    EXPECT_TRUE(p.has("button", "Cancel"));
}

TEST(QueuePanel, RowsChooseTheDetailAndAStartingMapChoosesItself) {
    Panel p({"a", "b", "c"});
    p.start_worker();
    p.line(zp::wire::JobStart{0, 3, "a", ""});
    p.frame();
    EXPECT_TRUE(p.has("strong", "a"));
    ASSERT_TRUE(p.ui->click(*p.app, "\u00b7 c", "selectable"));
    p.frame();
    EXPECT_EQ(p.run().selected_job, 2u);
    EXPECT_TRUE(p.has("strong", "c"));
    EXPECT_TRUE(p.has("text", "Waiting its turn."));
    p.line(zp::wire::JobDone{0, std::nullopt});
    p.line(zp::wire::JobStart{1, 3, "b", ""});
    p.frame();
    EXPECT_TRUE(p.has("strong", "b"));
    // A selection past the end shows the last map.
    p.run().selected_job = 7;
    p.frame();
    EXPECT_TRUE(p.has("strong", "c"));
}

TEST(QueuePanel, TheLogColoursByLevelAndKeepsToItsEnd) {
    Panel p({"a"});
    for (int i = 0; i < 500; ++i) p.run().log.push_back({i == 499 ? "error" : "info", "line " + std::to_string(i)});
    p.run().log[497] = {"Error", "capital"};
    p.run().log[498] = {"warn", "warned"};
    p.frame();
    p.frame();
    EXPECT_TRUE(p.has("text", "line 499")) << p.ui->dump();  // the error colour
    EXPECT_TRUE(p.has("text", "warned"));
    EXPECT_TRUE(p.has("weak", "capital"));
    EXPECT_FALSE(p.has("weak", "line 0"));
    int drawn = 0;
    for (const ui::Item& it : p.ui->items())
        if (it.label.starts_with("line ")) ++drawn;
    EXPECT_LT(drawn, 120);  // only the lines in view

    // At the end, new lines come into view.
    p.run().log.push_back({"info", "line 500"});
    p.frame();
    p.frame();
    EXPECT_TRUE(p.has("weak", "line 500"));

    // Scrolled up, they do not pull the view down.
    const ui::Item* last = p.ui->find("weak", "line 500");
    ASSERT_TRUE(last);
    p.ui->move_mouse(last->rect.GetCenter());
    ImGui::GetIO().MouseWheel = 20;
    p.frame();
    p.frame();
    p.run().log.push_back({"info", "line 501"});
    p.frame();
    p.frame();
    EXPECT_FALSE(p.has("weak", "line 501"));
    EXPECT_FALSE(p.has("weak", "line 500"));
    // Back at the end, they do.
    ImGui::GetIO().MouseWheel = -1000;
    p.frame();
    p.frame();
    p.run().log.push_back({"info", "line 502"});
    p.frame();
    p.frame();
    EXPECT_TRUE(p.has("weak", "line 502"));
}

TEST(QueuePanel, OpenFolderStartsTheDesktopsOpenerWithTheFolderAsOneWord) {
    Panel p({"a"});
    const fs::path bin = p.dir / "bin";
    fs::create_directories(bin);
    const fs::path said = p.dir / "opened";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << said.string() << ".partial'\n"
                                    << "mv '" << said.string() << ".partial' '" << said.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    p.env.set("PATH", bin.string() + ":/usr/bin:/bin");
    p.run().output_dir = p.dir / "out; rm -rf 'x' $(y)";
    p.frame();
    ASSERT_TRUE(p.ui->click(*p.app, "Open folder"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(said); }));
    std::ifstream f(said);
    std::string count, word;
    std::getline(f, count);
    std::getline(f, word);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(word, p.run().output_dir.string());
    EXPECT_TRUE(wait_until([] { return children_of_this_process().empty(); }));
}

// ---- the job detail ----

zp::Timings some_timings() {
    return zp::Timings{{{"textures", 10.0f, 12.0f},
                        {"geometry", 5.0f, 12.5f},
                        {"collision", 1.5f, 1.0f},
                        {"skies", 0.05f, std::nullopt},
                        {"probes", 0.04f, std::nullopt}},
                       16.59f,
                       1342177280};
}

TEST(QueueDetail, AFinishedMapShowsWhatItWroteAndHowItWent) {
    Panel p({"a", "b"});
    std::vector<std::vector<zp::SectionRow>> tables;
    ui::queue_seams().section_rows_table = [&](const std::vector<zp::SectionRow>& rows) { tables.push_back(rows); };
    struct ClearSeam {
        ~ClearSeam() { ui::queue_seams().section_rows_table = nullptr; }
    } clear_seam;
    QueuedJob& q = p.run().queue[0];
    q.state = JobState::Done;
    // A path of a fixed length, shown whole: one in the temporary folder is
    // as long as TMPDIR makes it, and a long one is cut (the next test).
    const std::string path = "/levels/out/a.zemt";
    q.wrote = zp::event::Wrote{path, 1572864, 12.3f, 0x1f};
    q.shots = {{"thumb", 512, 288, 1500}};
    q.timings = some_timings();
    q.sections = {{"zemt.geometry", 1, 10, 20, "0123456789abcdef0123456789abcdef", true}};
    q.report = {"textures: 3", "  note: the sky is missing", "Note: capital"};
    p.frame();
    EXPECT_TRUE(p.has("strong", "a"));
    EXPECT_TRUE(p.has("text", "1.5 MB in 12.3s"));
    EXPECT_TRUE(p.has("weak", "identity 000000000000001f"));
    EXPECT_TRUE(p.has("text", "Stills: thumb 512\u00d7288 (1 KiB)"));
    EXPECT_TRUE(p.has("text", path));
    EXPECT_TRUE(p.has("strong", "Where the time went"));
    EXPECT_TRUE(p.has("weak", "16.6s in all, 1.25 GB at peak"));
    EXPECT_TRUE(p.has("text", "\u00d71.2 serial"));
    EXPECT_TRUE(p.has("text", "\u00d72.5"));
    EXPECT_TRUE(p.has("text", "\u00d70.7"));
    EXPECT_TRUE(p.has("text", "skies"));
    EXPECT_FALSE(p.has("text", "probes"));
    EXPECT_TRUE(p.has("header", "Sections"));
    EXPECT_TRUE(tables.empty());  // closed at first
    EXPECT_TRUE(p.has("header", "Report"));
    EXPECT_TRUE(p.has("text", "  note: the sky is missing"));  // open at first, blanks kept
    EXPECT_TRUE(p.has("text", "Note: capital"));

    ASSERT_TRUE(p.ui->click(*p.app, "Sections", "header"));
    p.frame();
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(tables.back(), q.sections);

    ASSERT_TRUE(p.ui->click(*p.app, "Copy path"));
    EXPECT_EQ(p.ui->toolkit().clipboard(), path);
    ASSERT_TRUE(p.ui->click(*p.app, "Copy CLI command"));
    // The line names the program the run's workers start from, and the
    // job's words after it.
    const std::string line = p.ui->toolkit().clipboard();
    EXPECT_EQ(line, job_command_line(p.run().worker_program->string(), p.run().source, q.job));
    EXPECT_TRUE(line.starts_with(zemt::bake::games::shell_quote(p.run().worker_program->string()) + " bake ")) << line;
    EXPECT_NE(p.ui->toolkit().clipboard().find("'/games/my baseoa'"), std::string::npos);

    // Inspect: the next update opens the level and clears the request.
    ASSERT_TRUE(p.ui->click(*p.app, "Inspect"));
    p.frame();
    EXPECT_FALSE(p.run().open_request);
    ASSERT_TRUE(p.app->inspector.level_path);
    EXPECT_EQ(*p.app->inspector.level_path, fs::path(path));
}

TEST(QueueDetail, ALongPathIsCutToTheRowWithTheWholePathOnHover) {
    Panel p({"a"});
    QueuedJob& q = p.run().queue[0];
    q.state = JobState::Done;
    std::string path = "/levels";
    for (int i = 0; i < 40; ++i) path += "/f\u00f6lder-" + std::to_string(i);
    path += "/a.zemt";
    q.wrote = zp::event::Wrote{path, 1, 1, 1};
    p.frame();
    EXPECT_FALSE(p.has("text", path));
    const ui::Item* cut = nullptr;
    for (const ui::Item& it : p.ui->items())
        if (it.kind == "text" && it.label.ends_with("\u2026")) cut = &it;
    ASSERT_TRUE(cut) << p.ui->dump();
    const std::string kept = cut->label.substr(0, cut->label.size() - 3);
    EXPECT_TRUE(path.starts_with(kept));
    EXPECT_GT(kept.size(), 10u);
    const ui::Item* detail = p.ui->find("strong", "a");
    ASSERT_TRUE(detail);
    EXPECT_LT(cut->rect.Max.x, p.ui->find("panel", "queue")->rect.Max.x);
    // Resting on it shows the whole path.
    p.ui->move_mouse(cut->rect.GetCenter());
    p.frame();
    p.frame();
    EXPECT_TRUE(p.has("text", path)) << p.ui->dump();
}

TEST(QueueDetail, TheStatesTexts) {
    Panel p({"a"});
    QueuedJob& q = p.run().queue[0];
    struct Case {
        JobState state;
        std::optional<zp::Failure> failure;
        std::vector<std::pair<std::string, std::string>> want;
    };
    const std::vector<Case> cases = {
        {JobState::Waiting, std::nullopt, {{"text", "Waiting its turn."}}},
        {JobState::Cancelled, std::nullopt, {{"text", "Cancelled. Nothing was written."}}},
        {JobState::Skipped, std::nullopt, {{"text", "Skipped. Nothing was written."}}},
        {JobState::Failed,
         zp::Failure{zp::FailureKind::Refused, "bake a: open x: gone", {"bake a", "open x", "gone"}},
         {{"text", "This map did not bake."}, {"text", "bake a"}, {"text", "  open x"}, {"text", "    gone"}}},
        {JobState::Failed,
         zp::Failure{zp::FailureKind::Panic, "index out of range", {}},
         {{"text", "The importer broke on this map. That is a bug worth reporting, with the map."},
          {"text", "index out of range"}}},
    };
    for (const Case& c : cases) {
        q.state = c.state;
        q.failure = c.failure;
        p.frame();
        for (const auto& [kind, label] : c.want) EXPECT_TRUE(p.has(kind, label)) << label;
        EXPECT_FALSE(p.has("text", "bake a: open x: gone"));
    }
}

TEST(QueueDetail, ARunningMapShowsItsLiveStage) {
    Panel p({"a", "b"});
    p.start_worker();
    p.line(zp::wire::JobStart{0, 2, "a", ""});
    p.frame();
    EXPECT_TRUE(p.has("text", "Opening the game's files\u2026"));
    p.line(zp::wire::Bake{0, zp::event::Stage{"textures", 0.0f}});
    p.line(zp::wire::Bake{0, zp::event::Progress{"textures", 0.5f, 1.0f}});
    p.frame();
    EXPECT_FALSE(p.has("text", "Opening the game's files\u2026"));
    EXPECT_TRUE(p.has("text", "textures"));
    // The built-in plan: 41 s in all, of which textures is 6; half done.
    EXPECT_TRUE(p.has("weak", "about 38.0s left")) << p.ui->dump();
    p.line(zp::wire::Bake{0, zp::event::Stage{"collision", 2.0f}});
    p.frame();
    EXPECT_TRUE(p.has("text", "collision"));
    EXPECT_TRUE(p.has("text", "2.0s"));  // textures in the live grid
}

}  // namespace queue_panel_tests
