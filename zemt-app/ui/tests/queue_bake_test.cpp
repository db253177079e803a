// A real bake followed by the queue: two OpenArena maps from their Pk3
// archives at the fast preset, through start_bake_worker and the built
// `zemt --worker`, pumped by headless frames. Skipped without OpenArena.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/front.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/ui/job_detail.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/tests/queue_fixture.hpp"
#include "zemt-bake/games/command_line.hpp"

namespace queue_bake_tests {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using zemt::app::queue_testing::children_of_this_process;
using zemt::app::queue_testing::QueuePanelApp;
using zemt::app::queue_testing::wait_until;

// The first map is the slower of the two, so a skip finds it running.
const std::vector<std::string> kMaps = {"am_lavactfxl", "oa_dm1"};

struct RealBake : QueuePanelApp {
    RealBake() : QueuePanelApp(kMaps) {
        run().source = zp::source::Pk3{{zemt::bake::testing::baseoa_folder().string()}};
        run().worker_program = fs::path(ZEMT_PROGRAM);
    }
    fs::path partial(int pid) const { return dir / "out" / (".zemt-partial-" + std::to_string(pid)); }
};

// The detail's bar: the second progress item of the panel (the run row's
// is the first).
std::optional<std::string> detail_bar(const testui::UiHarness& ui) {
    int seen = 0;
    for (const ui::Item& it : ui.items())
        if (it.kind == "progress" && it.label.ends_with("%") && ++seen == 2) return it.label;
    return std::nullopt;
}

TEST(QueueBake, TwoBaseoaMapsBakeInTheQueue) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    RealBake b;
    // The library scans the run's output folder when the worker ends.
    b.app->settings.output_dir = (b.dir / "out").string();
    b.app->hooks.spawn_library_scan = &ui::spawn_library_scan;
    b.start_worker();
    std::set<std::string> stages_seen;
    std::vector<int> percents;
    bool second_waited = false;
    const bool ended = wait_until([&] { return b.run().ended; }, [&] {
        b.frame();
        const QueuedJob& first = b.run().queue[0];
        if (first.state != JobState::Running) return;
        if (b.has("selectable", "\u00b7 oa_dm1")) second_waited = true;
        if (first.current && b.has("text", first.current->name)) stages_seen.insert(first.current->name);
        if (auto bar = detail_bar(*b.ui)) percents.push_back(std::stoi(*bar));
    }, std::chrono::seconds(240));
    ASSERT_TRUE(ended) << b.ui->dump();
    const BakeRun& run = b.run();
    ASSERT_EQ(run.queue[0].state, JobState::Done) << (run.queue[0].failure ? run.queue[0].failure->message : "");
    ASSERT_EQ(run.queue[1].state, JobState::Done) << (run.queue[1].failure ? run.queue[1].failure->message : "");
    EXPECT_TRUE(second_waited);
    EXPECT_GE(stages_seen.size(), 2u);
    ASSERT_GE(percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.front(), percents.back());
    EXPECT_LT(percents.back(), 100);

    // Done: what was written, its timings, sections and report.
    b.frame();
    b.run().selected_job = 0;
    b.frame();
    for (const QueuedJob& q : run.queue) {
        ASSERT_TRUE(q.wrote);
        EXPECT_TRUE(fs::is_regular_file(q.wrote->path));
        EXPECT_TRUE(q.timings);
        EXPECT_FALSE(q.sections.empty());
        EXPECT_FALSE(q.report.empty());
    }
    EXPECT_TRUE(b.has("selectable", "\u2714 am_lavactfxl"));
    EXPECT_TRUE(b.has("selectable", "\u2714 oa_dm1"));
    EXPECT_TRUE(b.has("strong", "Where the time went"));
    EXPECT_TRUE(b.has("header", "Sections"));
    EXPECT_TRUE(b.has("header", "Report"));
    EXPECT_TRUE(b.has("text", run.queue[0].report.front()));
    EXPECT_TRUE(b.has("text", ui::written_level_text(*run.queue[0].wrote))) << b.ui->dump();

    // progress.toml has the engine's times and both maps'.
    const ProgressFile saved = load_progress_from(b.dir / "home" / ".local" / "state" / "zemt" / "progress.toml");
    EXPECT_TRUE(saved.engines.contains("q3"));
    EXPECT_TRUE(saved.maps.contains("q3/am_lavactfxl/fast"));
    EXPECT_TRUE(saved.maps.contains("q3/oa_dm1/fast"));

    // At the worker's end the library was scanned: both levels with their
    // names, the engine and the file's size.
    ASSERT_TRUE(wait_until([&] { return !b.app->library.scan_rx && b.app->library.levels.size() == 2; },
                           [&] { b.frame(); }))
        << b.app->library.levels.size();
    for (const QueuedJob& q : run.queue) {
        const auto it = std::find_if(b.app->library.levels.begin(), b.app->library.levels.end(),
                                     [&](const LibraryEntry& e) { return e.path == fs::path(q.wrote->path); });
        ASSERT_NE(it, b.app->library.levels.end()) << q.wrote->path;
        EXPECT_EQ(it->name, q.job.map);
        EXPECT_EQ(it->engine, "q3");
        EXPECT_EQ(it->bytes, fs::file_size(q.wrote->path));
        EXPECT_FALSE(it->error) << *it->error;
    }

    // Inspect opens the level: the Level tab's loader reads it.
    const QueuedJob& first = run.queue[0];
    ASSERT_TRUE(b.ui->click(*b.app, "Inspect")) << b.ui->dump();
    ASSERT_TRUE(wait_until([&] { return b.app->inspector.summary.has_value() || b.app->inspector.load_error; },
                           [&] { b.frame(); }));
    ASSERT_TRUE(b.app->inspector.summary) << *b.app->inspector.load_error;
    EXPECT_EQ(b.app->inspector.summary->path, fs::path(first.wrote->path));
    EXPECT_EQ(b.app->inspector.summary->identity, first.wrote->identity);
    // The command line copied is the job's (at the detail's end: scrolled there first).
    const ui::Item* name = b.ui->find("strong", "am_lavactfxl");
    ASSERT_TRUE(name);
    b.ui->move_mouse(name->rect.GetCenter());
    ImGui::GetIO().MouseWheel = -1000;
    b.frame();
    b.frame();
    ASSERT_TRUE(b.ui->click(*b.app, "Copy CLI command"));
    EXPECT_EQ(b.ui->toolkit().clipboard(), job_command_line(ZEMT_PROGRAM, run.source, first.job));
    // The library's listing of the two levels waits for the library scan.
    EXPECT_TRUE(wait_until([] { return children_of_this_process().empty(); }));
}

TEST(QueueBake, SkippingTheFirstMapRemovesItsPartialFolderAndTheSecondStillBakes) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    RealBake b;
    b.start_worker();
    const int pid = b.run().worker->child.pid();
    ASSERT_TRUE(wait_until([&] { return b.run().queue[0].current.has_value(); }, [&] { b.frame(); },
                           std::chrono::seconds(240)));
    ASSERT_TRUE(fs::is_directory(b.partial(pid)));
    ASSERT_TRUE(b.ui->click(*b.app, "Skip"));
    EXPECT_EQ(b.run().queue[0].state, JobState::Skipped);
    EXPECT_FALSE(fs::exists(b.partial(pid)));
    ASSERT_TRUE(b.run().worker);
    EXPECT_EQ(b.run().first_job, 1u);
    ASSERT_TRUE(wait_until([&] { return b.run().ended; }, [&] { b.frame(); }, std::chrono::seconds(240)));
    EXPECT_EQ(b.run().queue[0].state, JobState::Skipped);
    EXPECT_EQ(b.run().queue[1].state, JobState::Done);
    EXPECT_FALSE(fs::exists(b.dir / "out" / "am_lavactfxl.zemt"));
    EXPECT_TRUE(fs::is_regular_file(b.dir / "out" / "oa_dm1.zemt"));
    b.run().selected_job = 0;
    b.frame();
    EXPECT_TRUE(b.has("text", "Skipped. Nothing was written."));
    EXPECT_TRUE(wait_until([] { return children_of_this_process().empty(); }));
}

}  // namespace queue_bake_tests
