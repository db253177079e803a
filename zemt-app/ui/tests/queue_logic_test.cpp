// The queue's logic without a worker: the running map's estimate, the stage
// record, the worker's lines applied to the run, and the texts of the job
// detail, the timings and the report.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/ui/job_detail.hpp"
#include "zemt-app/ui/queue_panel.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/queue_timings.hpp"

namespace queue_logic_tests {

namespace zp = zemt::proto;
using namespace zemt::app;
using namespace zemt::app::ui;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kLineClock = 100 * kSecond;

QueuedJob planned(StageTimes plan, std::vector<std::string> finished, std::optional<LiveStage> current) {
    QueuedJob q;
    q.plan = std::move(plan);
    q.finished_stages = std::move(finished);
    q.current = std::move(current);
    q.state = JobState::Running;
    return q;
}

TEST(QueueEstimate, TheEdgeCases) {
    const StageTimes three = {{"textures", 6}, {"collision", 6}, {"geometry", 3}};
    const float one_e = 6.0f * (1.0f - std::exp(-1.0f));
    struct Case {
        const char* what;
        QueuedJob job;
        float now;
        float want;
    };
    std::vector<Case> cases = {
        {"reported fraction inside (0, 1)", planned(three, {"textures"}, LiveStage{"collision", 10, 0.5f}), 16, 0.6f},
        {"fraction 0: the time curve", planned(three, {"textures"}, LiveStage{"collision", 10, 0.0f}), 16,
         (6 + one_e) / 15},
        {"fraction 1: the same curve", planned(three, {"textures"}, LiveStage{"collision", 10, 1.0f}), 16,
         (6 + one_e) / 15},
        {"a tiny stage uses 0.05 s as its time constant",
         planned({{"tiny", 0.01f}, {"rest", 0.99f}}, {}, LiveStage{"tiny", 0, 0}), 1,
         0.01f * (1 - std::exp(-20.0f)) / 1.0f},
        {"stages the plan does not hold add nothing",
         planned(three, {"unknown", "textures"}, LiveStage{"also unknown", 0, 0.5f}), 100, 6.0f / 15},
        {"an empty plan gives 0", planned({}, {"textures"}, LiveStage{"collision", 0, 0.5f}), 5, 0.0f},
        {"no more than 0.99", planned(three, {"textures", "collision", "geometry"}, std::nullopt), 0, 0.99f},
        {"now before the stage began counts as no time",
         planned(three, {"textures"}, LiveStage{"collision", 10, 0.0f}), 4, 6.0f / 15},
    };
    for (Case& c : cases) EXPECT_NEAR(estimate_map_progress(c.job, c.now), c.want, 1e-5f) << c.what;

    // Never lower than what it showed before, and it keeps the higher value.
    QueuedJob q = planned(three, {"textures"}, LiveStage{"collision", 10, 0.5f});
    q.shown = 0.8f;
    EXPECT_EQ(estimate_map_progress(q, 16), 0.8f);
    q.shown = 0.1f;
    EXPECT_NEAR(estimate_map_progress(q, 16), 0.6f, 1e-6f);
    EXPECT_NEAR(q.shown, 0.6f, 1e-6f);
    q.current->fraction = 0.25f;
    EXPECT_NEAR(estimate_map_progress(q, 16), 0.6f, 1e-6f);
    // A NaN estimate leaves the shown value.
    q.current->fraction = 0.0f;
    EXPECT_NEAR(estimate_map_progress(q, std::numeric_limits<float>::quiet_NaN()), 0.6f, 1e-6f);
}

TEST(QueueEstimate, TheWorkerClock) {
    QueuedJob q;
    EXPECT_EQ(worker_clock(q, 50 * kSecond), 0.0f);
    q.started_at = 10 * kSecond;
    EXPECT_EQ(worker_clock(q, 50 * kSecond), 0.0f);  // no offset yet
    q.clock_offset = 1.5f;
    EXPECT_FLOAT_EQ(worker_clock(q, 14 * kSecond), 2.5f);
    EXPECT_EQ(worker_clock(q, 11 * kSecond), 0.0f);  // never below 0
    q.plan = {{"a", 2}};
    q.current = LiveStage{"a", 0.0f, 0.5f};
    EXPECT_FLOAT_EQ(estimate_map_progress_at(q, 14 * kSecond), 0.5f);
}

TEST(QueueStages, BeginStageKeepsTheRecord) {
    QueuedJob q;
    q.plan = {{"a", 4}};
    begin_stage(q, "a", 0);
    begin_stage(q, "b", 2);
    begin_stage(q, "a", 5);  // a begins again: no longer finished
    EXPECT_EQ(q.finished_stages, (std::vector<std::string>{"b"}));
    begin_stage(q, "c", 6);
    EXPECT_EQ(q.finished_stages, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(q.measured, (std::vector<std::pair<std::string, float>>{{"a", 3}, {"b", 3}, {"c", 0}}));
    EXPECT_EQ(q.current, (LiveStage{"c", 6, 0}));
    EXPECT_EQ(q.plan, (StageTimes{{"a", 4}, {"b", 1}, {"c", 1}}));  // unknown stages expect 1 s
}

zp::Wire bake(std::uint64_t index, zp::Event e) { return zp::wire::Bake{index, std::move(e)}; }

TEST(QueueLines, TheLineTable) {
    BakeRun run;
    run.engine = "q3";
    for (const char* m : {"zero", "dm1", "dm2"}) {
        zp::BakeJob j;
        j.map = m;
        run.queue.push_back(new_queued_job(j, "q3", ProgressFile{}));
    }
    run.first_job = 1;
    ProgressFile progress;
    constexpr std::int64_t t0 = kLineClock;
    auto apply = [&](WorkerLine l, std::int64_t now = kLineClock) { apply_bake_line(run, progress, l, now); };

    apply(zp::Wire{zp::wire::Hello{1, "0.12.0", {"q3"}, 6, (5ull << 30) / 2}});
    EXPECT_EQ(run.status, "zemt 0.12.0, 6 threads, 2 GiB to plan with");  // 2.5 GiB: ties go to even
    apply(zp::Wire{zp::wire::Mounted{85, 1.25f}});
    apply(zp::Wire{zp::wire::Log{"warn", "a warning"}});
    apply(WorkerText{"plain"});
    EXPECT_EQ(run.log, (std::vector<RunLogLine>{{"info", "opened 85 maps in 1.2s"}, {"warn", "a warning"},
                                                {"text", "plain"}}));

    run.queue[2].failure = zp::Failure{};
    apply(zp::Wire{zp::wire::JobStart{1, 2, "dm2", "/out/dm2.zemt"}});
    EXPECT_EQ(run.queue[2].state, JobState::Running);
    EXPECT_FALSE(run.queue[2].failure);
    EXPECT_EQ(run.queue[2].started_at, t0);
    EXPECT_EQ(run.selected_job, 2u);
    // Past the end of the queue: dropped.
    apply(zp::Wire{zp::wire::JobStart{2, 3, "x", "x"}});
    apply(zp::Wire{zp::wire::JobDone{std::numeric_limits<std::uint64_t>::max(), std::nullopt}});
    EXPECT_EQ(run.queue[0].state, JobState::Waiting);
    EXPECT_EQ(run.selected_job, 2u);

    // The first stage event sets the clock offset, a later one does not.
    apply(zp::Wire{bake(1, zp::event::Stage{"textures", 0.5f})}, t0 + 2 * kSecond);
    ASSERT_TRUE(run.queue[2].clock_offset);
    EXPECT_FLOAT_EQ(*run.queue[2].clock_offset, 1.5f);
    apply(zp::Wire{bake(1, zp::event::Progress{"textures", 0.4f, 1.0f})});
    EXPECT_EQ(run.queue[2].current, (LiveStage{"textures", 0.5f, 0.4f}));
    // A progress event of another stage begins it with the fraction 0.
    apply(zp::Wire{bake(1, zp::event::Progress{"geometry", 0.7f, 3.0f})});
    EXPECT_EQ(run.queue[2].current, (LiveStage{"geometry", 3.0f, 0.0f}));
    apply(zp::Wire{bake(1, zp::event::Stage{"write", 4.0f})}, t0 + 9 * kSecond);
    EXPECT_FLOAT_EQ(*run.queue[2].clock_offset, 1.5f);
    EXPECT_EQ(run.queue[2].finished_stages, (std::vector<std::string>{"textures", "geometry"}));

    const zp::Timings timings{{{"textures", 2.0f, 3.0f}, {"write", 0.5f, std::nullopt}}, 2.5f, 1ull << 30};
    apply(zp::Wire{bake(1, timings)});
    EXPECT_EQ(run.queue[2].timings, timings);
    EXPECT_EQ(progress.maps.at("q3/dm2/default"), (StageTimes{{"textures", 2.0f}, {"write", 0.5f}}));
    EXPECT_EQ(progress.engines.at("q3"), (StageTimes{{"textures", 2.0f}, {"write", 0.5f}}));
    const zp::event::Wrote wrote{"/out/dm2.zemt", 1572864, 12.3f, 0x1f};
    apply(zp::Wire{bake(1, wrote)});
    apply(zp::Wire{bake(1, zp::event::Report{{"a", "b"}})});
    apply(zp::Wire{bake(1, zp::event::Sections{{{"zemt.geometry", 1, 10, 20, "00", true}}})});
    apply(zp::Wire{bake(1, zp::event::Shots{{}, 0, 0, 90, -1, {{"thumb", 512, 288, 1500}}})});
    apply(zp::Wire{bake(1, zp::event::Symbols{"/out/dm2.qelt", 1, 2, 3})});
    apply(zp::Wire{bake(1, zp::event::Plan{"/out/dm2.png", {}})});
    const QueuedJob& q = run.queue[2];
    EXPECT_EQ(q.wrote, wrote);
    EXPECT_EQ(q.report, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(q.sections.size(), 1u);
    EXPECT_EQ(q.sections[0].name, "zemt.geometry");
    EXPECT_EQ(q.shots, (std::vector<zp::ShotRow>{{"thumb", 512, 288, 1500}}));
    EXPECT_EQ(q.symbols, "/out/dm2.qelt");

    apply(zp::Wire{zp::wire::JobDone{1, std::nullopt}});
    EXPECT_EQ(run.queue[2].state, JobState::Done);
    const zp::Failure refused{zp::FailureKind::Refused, "no such map", {"no such map"}};
    apply(zp::Wire{zp::wire::JobDone{0, refused}});
    EXPECT_EQ(run.queue[1].state, JobState::Failed);
    EXPECT_EQ(run.queue[1].failure, refused);
    apply(zp::Wire{zp::wire::Failed{refused}});
    EXPECT_EQ(run.failure, refused);
    // job_start applies whatever state the job is in.
    apply(zp::Wire{zp::wire::JobStart{0, 2, "dm1", ""}});
    EXPECT_EQ(run.queue[1].state, JobState::Running);
    EXPECT_FALSE(run.queue[1].failure);
    apply(zp::Wire{zp::wire::Bye{}});
    EXPECT_EQ(run.log.size(), 3u);
}

TEST(QueueLines, TheWorkersEndTexts) {
    EXPECT_EQ(stopped_without_finishing(-11), "the worker stopped without finishing this map (killed by SIGSEGV)");
    EXPECT_EQ(stopped_without_finishing(3), "the worker stopped without finishing this map (exit 3)");
    EXPECT_EQ(stopped_without_finishing(std::nullopt), "the worker stopped without finishing this map (exit unknown)");
    EXPECT_EQ(stopped_without_finishing(-9),
              "the worker stopped without finishing this map (killed by SIGKILL, perhaps out of memory)");
    EXPECT_EQ(stopped_without_finishing(-15), "the worker stopped without finishing this map (killed by SIGTERM)");
}

// The window's status says what the bake front's banner says: a plan under
// 1 GiB in MiB, not as 0 GiB.
TEST(QueueLines, TheHelloStatusOfASmallPlan) {
    EXPECT_EQ(hello_status(zp::wire::Hello{1, "0.12.0", {"q3"}, 4, 134217728ull}),
              "zemt 0.12.0, 4 threads, 128 MiB to plan with");
    EXPECT_EQ(hello_status(zp::wire::Hello{1, "0.12.0", {"q3"}, 4, 1073741824ull}),
              "zemt 0.12.0, 4 threads, 1 GiB to plan with");
}

TEST(QueueLines, CloneBakeJobCopiesEverything) {
    zp::BakeJob j;
    j.map = "maps/dm1.bsp";
    j.out = "/out/dm1.zemt";
    j.preset = zp::BakePreset::Fast;
    j.options.textures_max = 512;
    j.options.shots = std::vector<std::string>{"thumb"};
    j.meta.title = "One";
    j.meta.tags = std::vector<zp::TagPair>{{"a", "b"}};
    j.cameras = std::vector<zp::BakedCamera>(1);
    j.symbols = true;
    const zp::BakeJob copy = clone_bake_job(j);
    EXPECT_EQ(copy, j);
    j.options.shots->push_back("wide");
    EXPECT_EQ(copy.options.shots->size(), 1u);  // its own lists
}

TEST(QueueTexts, FormatSeconds) {
    struct Case {
        float secs;
        const char* want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : std::vector<Case>{{89.9f, "89.9s"},
                                           {90.0f, "1m 30s"},
                                           {605.0f, "10m 05s"},
                                           {12.34f, "12.3s"},
                                           {0.0f, "0.0s"},
                                           {119.99f, "1m 59s"},
                                           {760.0f, "12m 40s"},
                                           {-1.5f, "-1.5s"},
                                           {-0.04f, "-0.0s"},
                                           {3e9f, "50000000m 00s"},
                                           {inf, "\u221e"},
                                           {-inf, "-\u221e"},
                                           {std::numeric_limits<float>::quiet_NaN(), "NaN"}})
        EXPECT_EQ(format_seconds(c.secs), c.want) << c.secs;
    // The largest float: whole minutes and two digits of seconds.
    const std::string most = format_seconds(std::numeric_limits<float>::max());
    EXPECT_EQ(most.size(), 37u + 5u) << most;
    EXPECT_TRUE(most.starts_with("567137")) << most;
    EXPECT_EQ(most.substr(most.size() - 5, 2), "m ") << most;
}

TEST(QueueTexts, SizesIdentitiesAndFailures) {
    EXPECT_EQ(mb_text(1572864), "1.5 MB");
    EXPECT_EQ(mb_text(0), "0.0 MB");
    EXPECT_EQ(kib_text(1500), "1 KiB");
    EXPECT_EQ(kib_text(1023), "0 KiB");
    EXPECT_EQ(gb_text(1342177280), "1.25 GB");
    EXPECT_EQ(identity_text(0x1f), "identity 000000000000001f");
    EXPECT_EQ(identity_text(0xfedcba9876543210ull), "identity fedcba9876543210");
    EXPECT_EQ(written_level_text({"/o/a.zemt", 1572864, 12.3f, 0}), "1.5 MB in 12.3s");
    EXPECT_EQ(written_level_text({"/o/a.zemt", 3 * 1048576, 95.0f, 0}), "3.0 MB in 1m 35s");
    EXPECT_EQ(stills_text({{"thumb", 512, 288, 1500}, {"wide", 1920, 816, 307200}}),
              "Stills: thumb 512\u00d7288 (1 KiB), wide 1920\u00d7816 (300 KiB)");

    EXPECT_EQ(failure_headline(zp::FailureKind::Refused), "This map did not bake.");
    EXPECT_EQ(failure_headline(zp::FailureKind::Panic),
              "The importer broke on this map. That is a bug worth reporting, with the map.");
    EXPECT_EQ(failure_lines({zp::FailureKind::Refused, "bake dm1: open: gone", {"bake dm1", "open", "gone"}}),
              (std::vector<std::string>{"bake dm1", "  open", "    gone"}));
    EXPECT_EQ(failure_lines({zp::FailureKind::Panic, "it broke", {}}), (std::vector<std::string>{"it broke"}));
}

TEST(QueueTexts, TimingsRowsAndCells) {
    EXPECT_FALSE(phase_shown({"a", 0.04f, std::nullopt}));
    EXPECT_TRUE(phase_shown({"a", 0.05f, std::nullopt}));
    struct Case {
        zp::Phase phase;
        CpuCell want;
    };
    for (const Case& c : std::vector<Case>{
             {{"short", 1.5f, 1.0f}, {"\u00d70.7", "CPU seconds per second of waiting", false}},
             {{"serial", 10.0f, 12.0f}, {"\u00d71.2 serial", "Long, and barely using a second core", true}},
             {{"wide", 10.0f, 25.0f}, {"\u00d72.5", "CPU seconds per second of waiting", false}},
             {{"exactly 2 s", 2.0f, 2.0f}, {"\u00d71.0 serial", "Long, and barely using a second core", true}},
             {{"no wall time", 0.0f, 0.002f}, {"\u00d72.0", "CPU seconds per second of waiting", false}},
             {{"no cpu", 10.0f, std::nullopt}, {"", "", false}},
         })
        EXPECT_EQ(cpu_cell(c.phase), c.want) << c.phase.name;

    const zp::Timings t{{{"textures", 8.0f, 9.0f}, {"geometry", 4.0f, std::nullopt}}, 12.5f, std::nullopt};
    EXPECT_EQ(timings_scale(t), 8.0f);
    EXPECT_EQ(phase_bar(t.phases[0], 8.0f), 1.0f);
    EXPECT_EQ(phase_bar(t.phases[1], 8.0f), 0.5f);
    EXPECT_EQ(phase_bar({"over", 20.0f, std::nullopt}, 8.0f), 1.0f);
    EXPECT_EQ(timings_scale({{{"tiny", 0.0f, std::nullopt}}, 0, std::nullopt}), 0.001f);
    EXPECT_EQ(timings_scale({}), 1.0f);
    EXPECT_EQ(timings_total_text(t), "12.5s in all");
    EXPECT_EQ(timings_total_text({{}, 95.0f, 1342177280}), "1m 35s in all, 1.25 GB at peak");
}

TEST(QueueTexts, ReportLinesThatWarn) {
    struct Case {
        std::string line;
        bool warns;
    };
    for (const Case& c : std::vector<Case>{
             {"note: the sky is missing", true},
             {"  note: indented by two blanks", true},
             {"\t\u00a0\u3000note: after Unicode white space", true},
             {"Note: with a capital", false},
             {"Note: with a capital, but 3 textures unresolved", true},
             {"2 models skipped", true},
             {"Skipped with a capital", false},
             {"x note: not at the start", false},
             {"\u200bnote: a zero-width space is not white space", false},
             {"", false},
             {"textures: 14", false},
         })
        EXPECT_EQ(report_line_warns(c.line), c.warns) << c.line;
}

TEST(QueueTexts, GlyphsAndLogColours) {
    EXPECT_EQ(job_glyph(JobState::Waiting), "\u00b7");
    EXPECT_EQ(job_glyph(JobState::Running), "\u25b6");
    EXPECT_EQ(job_glyph(JobState::Done), "\u2714");
    EXPECT_EQ(job_glyph(JobState::Failed), "\u2716");
    EXPECT_EQ(job_glyph(JobState::Cancelled), "\u2013");
    EXPECT_EQ(job_glyph(JobState::Skipped), "\u00bb");
    EXPECT_EQ(log_line_colour("error"), LogColour::Error);
    EXPECT_EQ(log_line_colour("warn"), LogColour::Warning);
    EXPECT_EQ(log_line_colour("Error"), LogColour::Weak);
    EXPECT_EQ(log_line_colour("warning"), LogColour::Weak);
    EXPECT_EQ(log_line_colour("info"), LogColour::Weak);
    EXPECT_EQ(log_line_colour("text"), LogColour::Weak);
}

TEST(QueueLive, TheStageRowAndGrid) {
    QueuedJob q;
    q.plan = {{"textures", 6}, {"collision", 6}, {"geometry", 3}, {"write", 1}};
    q.finished_stages = {"textures"};
    q.measured = {{"textures", 5.0f}, {"collision", 0.0f}};
    q.current = LiveStage{"collision", 5.0f, 0.5f};
    LiveFigures f = live_stage_figures(q, 8.0f);
    EXPECT_FLOAT_EQ(f.fraction, 0.5f);
    EXPECT_FLOAT_EQ(f.left, 3 + 1 + 0.5f * 6);
    EXPECT_EQ(live_stage_seconds(q, 8.0f), (std::vector<std::pair<std::string, float>>{{"textures", 5}, {"collision", 3}}));
    EXPECT_EQ(live_stage_seconds(q, 2.0f)[1].second, 0.0f);  // never below what it had

    // The fractions 0 and 1 are drawn from the time spent.
    for (float reported : {0.0f, 1.0f}) {
        q.current->fraction = reported;
        f = live_stage_figures(q, 11.0f);
        EXPECT_FLOAT_EQ(f.fraction, 1 - std::exp(-1.0f)) << reported;
        EXPECT_FLOAT_EQ(f.left, 3 + 1 + std::exp(-1.0f) * 6) << reported;
    }
    // A stage the plan does not name: 1 − e^(−t), and (1 − f) seconds left.
    q.current = LiveStage{"surprise", 5.0f, 0.0f};
    f = live_stage_figures(q, 7.0f);
    EXPECT_FLOAT_EQ(f.fraction, 1 - std::exp(-2.0f));
    EXPECT_FLOAT_EQ(f.left, 6 + 3 + 1 + std::exp(-2.0f));
    // A tiny expected time uses 0.05 s for the curve but its own for the rest.
    q.plan["surprise"] = 0.01f;
    f = live_stage_figures(q, 5.1f);
    EXPECT_NEAR(f.fraction, 1 - std::exp(-2.0f), 1e-5f);
    EXPECT_NEAR(f.left, 6 + 3 + 1 + std::exp(-2.0f) * 0.01f, 1e-5f);
}

}  // namespace queue_logic_tests
