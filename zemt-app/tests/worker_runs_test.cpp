// The bake run client and the small tool clients: plans from progress.toml,
// starting and cancelling a run's worker (only its own partial folder goes),
// failed starts, the store-check, probe and stills clients, cameras for a
// map's next bake, and paths that cannot travel as text.

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/clients.hpp"
#include "zemt-app/runs.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-proto/protocol.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using zemt::app::testing::fake_worker_program;

zp::BakeJob job(std::string map, zp::BakePreset preset = zp::BakePreset::Default) {
    zp::BakeJob j;
    j.map = std::move(map);
    j.preset = preset;
    return j;
}

TEST(WorkerRuns, PlansFromTheProgressFile) {
    ProgressFile none;
    auto q = new_queued_job(job("dm1"), "q3", none);
    EXPECT_EQ(q.state, JobState::Waiting);
    EXPECT_EQ(q.plan.size(), 15u);
    EXPECT_EQ(q.plan, (StageTimes{{"acoustic edges", 3}, {"acoustic enclosure", 2}, {"acoustic lattice", 1},
                                   {"assemble", 2}, {"colliders", 2}, {"collision", 6}, {"geometry", 3},
                                   {"minimap", 2}, {"models", 3}, {"probes", 2}, {"skies", 2},
                                   {"sky visibility", 3}, {"sun visibility", 3}, {"textures", 6}, {"write", 1}}));
    EXPECT_EQ(q.shown, 0.0f);
    EXPECT_FALSE(q.current);

    ProgressFile p;
    p.maps["q3/dm1/fast"] = {{"textures", 1.5f}};
    p.engines["q3"] = {{"textures", 4.0f}, {"write", 0.5f}};
    EXPECT_EQ(new_queued_job(job("dm1", zp::BakePreset::Fast), "q3", p).plan, (StageTimes{{"textures", 1.5f}}));
    EXPECT_EQ(new_queued_job(job("dm1"), "q3", p).plan, (StageTimes{{"textures", 4.0f}, {"write", 0.5f}}));
    EXPECT_EQ(new_queued_job(job("dm1"), "source", p).plan, builtin_stage_times());

    ProgressFile empty_entry;
    empty_entry.maps["q3/dm2/default"] = {};
    empty_entry.engines["q3"] = {{"textures", 4.0f}};
    EXPECT_TRUE(new_queued_job(job("dm2"), "q3", empty_entry).plan.empty());
}

BakeRun run_in(const fs::path& dir, std::vector<std::string> maps) {
    BakeRun run;
    run.output_dir = dir;
    run.source = zp::source::Pk3{{"/games/baseoa"}};
    run.engine = "q3";
    for (auto& m : maps) {
        auto j = job(m);
        j.out = (dir / (m + ".zemt")).string();
        run.queue.push_back(new_queued_job(j, run.engine, ProgressFile{}));
    }
    return run;
}

std::vector<zp::BakeJob> jobs_of(const BakeRun& run) {
    std::vector<zp::BakeJob> jobs;
    for (const auto& q : run.queue) jobs.push_back(q.job);
    return jobs;
}

// Waits for the first stage event of the run's worker.
bool wait_for_stage(WorkerRun& w) {
    while (auto l = w.lines->recv_for(std::chrono::seconds(20))) {
        auto* m = std::get_if<zp::Wire>(&*l);
        if (m && std::holds_alternative<zp::wire::Bake>(*m)) return true;
    }
    return false;
}

TEST(WorkerRuns, CancellingWithoutAWorkerCancelsTheUnfinishedJobs) {
    BakeRun run = run_in("/nowhere", {"a", "b", "c", "d", "e", "f"});
    const std::vector<JobState> before = {JobState::Waiting, JobState::Running, JobState::Done,
                                          JobState::Failed,  JobState::Skipped, JobState::Cancelled};
    for (std::size_t i = 0; i < before.size(); ++i) run.queue[i].state = before[i];
    cancel_bake_run(run);
    const std::vector<JobState> after = {JobState::Cancelled, JobState::Cancelled, JobState::Done,
                                         JobState::Failed,    JobState::Skipped,   JobState::Cancelled};
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(run.queue[i].state, after[i]) << i;
    EXPECT_FALSE(run.worker);
}

TEST(WorkerRuns, CancelKillsTheWorkerAndRemovesOnlyItsPartialFolder) {
    platform::testutil::TempDir dir;
    BakeRun run = run_in(dir.path(), {"slow", "dm2"});
    fs::create_directories(dir / ".zemt-partial-1" / "sub");
    std::ofstream(dir / ".zemt-partial-1" / "sub" / "left.zemt") << "x";
    start_bake_worker(run, jobs_of(run), 0, RepaintHandle{}, fake_worker_program());
    ASSERT_TRUE(run.worker);
    ASSERT_FALSE(run.failure);
    const int pid = run.worker->child.pid();
    ASSERT_TRUE(wait_for_stage(*run.worker));
    ASSERT_TRUE(fs::is_directory(dir / (".zemt-partial-" + std::to_string(pid))));
    run.queue[0].state = JobState::Running;
    cancel_bake_run(run);
    EXPECT_FALSE(run.worker);
    EXPECT_FALSE(fs::exists(dir / (".zemt-partial-" + std::to_string(pid))));
    EXPECT_TRUE(fs::exists(dir / ".zemt-partial-1" / "sub" / "left.zemt"));
    EXPECT_EQ(run.queue[0].state, JobState::Cancelled);
    EXPECT_EQ(run.queue[1].state, JobState::Cancelled);
}

TEST(WorkerRuns, AStartWithNoJobsStillStartsAWorker) {
    platform::testutil::TempDir dir;
    BakeRun run = run_in(dir.path(), {});
    run.first_job = 4;
    start_bake_worker(run, {}, 0, RepaintHandle{}, fake_worker_program());
    ASSERT_TRUE(run.worker);
    EXPECT_EQ(run.first_job, 0u);
    EXPECT_EQ(run.worker->op, "bake");
    std::vector<std::string> tags;
    while (auto l = run.worker->lines->recv_for(std::chrono::seconds(20)))
        if (auto* m = std::get_if<zp::Wire>(&*l)) tags.emplace_back(zp::wire_tag(*m));
    EXPECT_EQ(tags, (std::vector<std::string>{"hello", "mounted", "bye"}));
}

TEST(WorkerRuns, AFailedStartKeepsTheEarlierWorker) {
    platform::testutil::TempDir dir;
    BakeRun run = run_in(dir.path(), {"slow"});
    start_bake_worker(run, jobs_of(run), 0, RepaintHandle{}, fake_worker_program());
    ASSERT_TRUE(run.worker);
    const int pid = run.worker->child.pid();
    start_bake_worker(run, jobs_of(run), 7, RepaintHandle{}, dir / "no-such-worker");
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure, (zp::Failure{zp::FailureKind::Refused, "start the bake worker: No such file or directory",
                                          {"start the bake worker", "No such file or directory"}}));
    ASSERT_TRUE(run.worker);
    EXPECT_EQ(run.worker->child.pid(), pid);
    EXPECT_EQ(run.first_job, 0u);
    EXPECT_EQ(run.queue[0].state, JobState::Waiting);
    // A later start that works clears the failure.
    cancel_bake_run(run);
    start_bake_worker(run, {}, 0, RepaintHandle{}, fake_worker_program());
    EXPECT_FALSE(run.failure);
    EXPECT_TRUE(run.worker);
}

TEST(WorkerRuns, RemovePartialFolderLeavesWhatIsNotThatFolder) {
    platform::testutil::TempDir dir;
    std::ofstream(dir / ".zemt-partial-5") << "a file";
    fs::create_directories(dir / "elsewhere" / "keep");
    fs::create_symlink(dir / "elsewhere", dir / ".zemt-partial-6");
    fs::create_directories(dir / ".zemt-partial-7" / "a" / "b");
    remove_partial_folder(dir.path(), 5);
    remove_partial_folder(dir.path(), 6);
    remove_partial_folder(dir.path(), 7);
    remove_partial_folder(dir.path(), 8);  // missing: nothing happens
    remove_partial_folder(dir / "missing-folder", 7);
    EXPECT_TRUE(fs::is_regular_file(dir / ".zemt-partial-5"));
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere" / "keep"));
    EXPECT_TRUE(fs::is_symlink(dir / ".zemt-partial-6"));
    EXPECT_FALSE(fs::exists(dir / ".zemt-partial-7"));
}

TEST(WorkerClients, PathsToStrings) {
    EXPECT_EQ(*paths_to_strings({}), std::vector<std::string>{});
    EXPECT_EQ(*paths_to_strings({"/b/shared.vusk", "/a/cache.vusk", "rel/ü.vusk"}),
              (std::vector<std::string>{"/b/shared.vusk", "/a/cache.vusk", "rel/ü.vusk"}));
    auto bad = paths_to_strings({"/ok.vusk", fs::path("/stores/caf\xe9.vusk")});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(),
              "the path /stores/caf\xef\xbf\xbd.vusk is not valid UTF-8, so it cannot be sent to a worker");
}

TEST(WorkerClients, BlobRunReportsAFailedLaunchAsOneLine) {
    platform::testutil::TempDir dir;
    BlobFilesTool tool;
    tool.lines = {"old line"};
    start_blob_run(tool, 0, 0, zp::request::Vusk{"verify", {"/a.vusk"}, {}, false}, RepaintHandle{},
                   dir / "no-such-worker");
    EXPECT_TRUE(tool.lines.empty());
    EXPECT_EQ(tool.error, "start the bake worker: No such file or directory");
    EXPECT_FALSE(tool.worker);

    start_blob_run(tool, 0, 0, zp::request::Vusk{"verify", {"/a.vusk"}, {}, false}, RepaintHandle{},
                   fake_worker_program());
    EXPECT_FALSE(tool.error);
    ASSERT_TRUE(tool.worker);
    EXPECT_EQ(tool.worker->op, "vusk");
    std::vector<std::string> texts;
    while (auto l = tool.worker->lines->recv_for(std::chrono::seconds(20)))
        if (auto* t = std::get_if<WorkerText>(&*l)) texts.push_back(t->text);
    EXPECT_EQ(texts, std::vector<std::string>{"/a.vusk: 0 blobs match their keys"});
}

TEST(WorkerClients, ProbeRun) {
    platform::testutil::TempDir dir;
    ClientApp app;
    app.probe_lines = {"kept"};
    app.probe_verdict = ProbeVerdict::SomeStuck;
    start_probe_run(app, 0, 0, false, RepaintHandle{}, fake_worker_program());  // no level open
    EXPECT_EQ(app.probe_lines, std::vector<std::string>{"kept"});
    EXPECT_EQ(app.probe_verdict, ProbeVerdict::SomeStuck);
    EXPECT_FALSE(app.probe_worker);

    app.level_path = dir / "dm1.zemt";
    start_probe_run(app, 0, 0, true, RepaintHandle{}, dir / "no-such-worker");
    EXPECT_EQ(app.probe_lines, std::vector<std::string>{"start the bake worker: No such file or directory"});
    EXPECT_EQ(app.probe_verdict, ProbeVerdict::None);

    start_probe_run(app, 0, 0, true, RepaintHandle{}, fake_worker_program());
    ASSERT_TRUE(app.probe_worker);
    EXPECT_TRUE(app.probe_lines.empty());
    const int first = app.probe_worker->child.pid();
    start_probe_run(app, 0, 0, false, RepaintHandle{}, fake_worker_program());  // replaces the first run
    ASSERT_TRUE(app.probe_worker);
    EXPECT_NE(app.probe_worker->child.pid(), first);

    app.level_path = fs::path("/levels/d\xfc.zemt");
    start_probe_run(app, 0, 0, false, RepaintHandle{}, fake_worker_program());
    EXPECT_EQ(app.probe_lines,
              std::vector<std::string>{"the path /levels/d\xef\xbf\xbd.zemt is not valid UTF-8, so it cannot be sent to a worker"});
}

// A worker program that passes its request line back on standard output.
fs::path echo_worker(const platform::testutil::TempDir& dir) {
    const fs::path p = dir / "echo-worker";
    std::ofstream(p) << "#!/bin/sh\nIFS= read -r line; printf '%s\\n' \"$line\"\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

TEST(WorkerClients, RenderStillsFromTheView) {
    platform::testutil::TempDir dir;
    ClientApp app;
    app.settings.ui.properties = false;
    app.stills_message = "earlier";
    const ViewAction action{ViewAction::Kind::RenderStills, {1.0f, 2.0f, 3.0f, 90.0f, -10.0f, 5.0f, 100.0f}};
    apply_view_action(app, action, RepaintHandle{}, echo_worker(dir));
    EXPECT_EQ(app.stills_message, "earlier");  // no level: nothing sent
    EXPECT_TRUE(app.settings.ui.properties);
    EXPECT_FALSE(app.stills_worker);

    app.level_path = dir / "dm1.zemt";
    app.settings.ui.properties = false;
    app.settings.stills = {"thumb", "uhd"};
    apply_view_action(app, action, RepaintHandle{}, dir / "no-such-worker");
    EXPECT_EQ(app.stills_message, "start the bake worker: No such file or directory");
    EXPECT_TRUE(app.settings.ui.properties);

    apply_view_action(app, action, RepaintHandle{}, echo_worker(dir));
    EXPECT_EQ(app.stills_message, "Rendering stills\u2026");
    ASSERT_TRUE(app.stills_worker);
    auto l = app.stills_worker->lines->recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(l);
    auto request = zp::read_request_json(std::get<WorkerText>(*l).text);
    ASSERT_TRUE(request);
    // The roll is not sent.
    EXPECT_EQ(*request, (zp::Request{zp::request::Shots{(dir / "dm1.zemt").string(), {"thumb", "uhd"},
                                                         std::array<float, 6>{1.0f, 2.0f, 3.0f, 90.0f, -10.0f, 100.0f}}}));
}

TEST(WorkerClients, CamerasForTheNextBake) {
    ClientApp app;
    const ViewAction here{ViewAction::Kind::AddCamera, {1.0f, 2.0f, 3.0f, 45.0f, -5.0f, 2.0f, 90.0f}};
    apply_view_action(app, here, RepaintHandle{});
    EXPECT_EQ(app.status, " has 1 camera for its next bake.");  // no index yet: the empty map name
    ASSERT_EQ(app.cameras[""].size(), 1u);

    app.map_name = "aggressor";
    apply_view_action(app, here, RepaintHandle{});
    EXPECT_EQ(app.status, "aggressor has 1 camera for its next bake.");
    apply_view_action(app, here, RepaintHandle{});
    EXPECT_EQ(app.status, "aggressor has 2 cameras for its next bake.");
    const auto& list = app.cameras["aggressor"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (zemt::BakedCamera{"camera 0", zemt::CameraPurpose::Thumbnail, {1.0f, 2.0f, 3.0f}, 45.0f,
                                         -5.0f, 2.0f, 90.0f}));
    EXPECT_EQ(list[1].name, "camera 1");
    EXPECT_EQ(list[1].purpose, zemt::CameraPurpose::Other);
}

TEST(WorkerClients, OtherViewActionsShowTheSelection) {
    struct Case {
        PropertiesTab before, after;
    };
    for (const Case& k : {Case{PropertiesTab::Level, PropertiesTab::Selection},
                          Case{PropertiesTab::Probe, PropertiesTab::Selection},
                          Case{PropertiesTab::Selection, PropertiesTab::Selection},
                          Case{PropertiesTab::Problems, PropertiesTab::Problems},
                          Case{PropertiesTab::Outliner, PropertiesTab::Outliner}}) {
        ClientApp app;
        app.tab = k.before;
        apply_view_action(app, ViewAction{}, RepaintHandle{});
        EXPECT_EQ(app.tab, k.after);
    }
}

}  // namespace
