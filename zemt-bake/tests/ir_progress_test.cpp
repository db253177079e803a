// The job's progress reporter on a test clock: stage events on label
// changes, progress events at most every 100 ms, phases per label.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "zemt-bake/ir/job_progress.hpp"

namespace zb = zemt::bake;
using namespace std::chrono;

namespace {

// A clock the test moves by hand, and a processor time that may fail.
struct TestClock {
    zb::JobClock::TimePoint t{seconds(1000)};
    std::optional<double> cpu = 0.0;

    zb::JobClock clock() {
        return zb::JobClock{[this] { return t; }, [this] { return cpu; }};
    }
    void advance(milliseconds ms) { t += ms; }
};

struct Recorder {
    std::vector<zemt::proto::Event> events;
    zb::JobProgress::Sink sink() {
        return [this](zemt::proto::Event e) { events.push_back(std::move(e)); };
    }
};

zemt::proto::Event stage(const char* n, float at) { return zemt::proto::event::Stage{n, at}; }
zemt::proto::Event progress(const char* n, float f, float at) {
    return zemt::proto::event::Progress{n, f, at};
}

}  // namespace

TEST(IrProgress, EventListsOfTheWorkedCases) {
    struct Step {
        const char* label;
        float f;
        int after_ms;  // clock moves this much before the call
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<zemt::proto::Event> events;
    };
    const Case cases[] = {
        {"0.5 after 10 ms is dropped, 1.0 after 150 ms more is sent",
         {{"a", 0.0f, 0}, {"a", 0.5f, 10}, {"a", 1.0f, 150}},
         {stage("a", 0.0f), progress("a", 1.0f, 0.16f)}},
        {"the first call is a stage event even right at the start",
         {{"a", 0.3f, 5}},
         {stage("a", 0.005f)}},
        {"a progress call within 100 ms of a stage event sends nothing",
         {{"a", 0.0f, 0}, {"b", 0.0f, 200}, {"b", 0.5f, 99}, {"b", 0.6f, 1}},
         {stage("a", 0.0f), stage("b", 0.2f), progress("b", 0.6f, 0.3f)}},
        {"a stage ending less than 100 ms after its last progress event does not report 1.0",
         {{"a", 0.0f, 0}, {"a", 0.5f, 100}, {"a", 1.0f, 50}},
         {stage("a", 0.0f), progress("a", 0.5f, 0.1f)}},
        {"returning to a label is a new stage",
         {{"a", 0.0f, 0}, {"b", 0.0f, 10}, {"a", 0.0f, 10}},
         {stage("a", 0.0f), stage("b", 0.01f), stage("a", 0.02f)}},
        {"exactly 100 ms is enough, 1 s and more too",
         {{"a", 0.0f, 0}, {"a", 0.1f, 100}, {"a", 0.2f, 1000}},
         {stage("a", 0.0f), progress("a", 0.1f, 0.1f), progress("a", 0.2f, 1.1f)}},
    };
    for (const auto& c : cases) {
        TestClock tc;
        Recorder rec;
        zb::JobProgress p(tc.clock(), rec.sink());
        for (const auto& s : c.steps) {
            tc.advance(milliseconds(s.after_ms));
            p.report(s.label, s.f);
        }
        EXPECT_EQ(rec.events, c.events) << c.what;
    }
}

TEST(IrProgress, ClockReadingBeforeTheLastEventSendsNothing) {
    TestClock tc;
    Recorder rec;
    zb::JobProgress p(tc.clock(), rec.sink());
    p.report("a", 0.0f);
    tc.t -= seconds(5);
    p.report("a", 0.5f);
    EXPECT_EQ(rec.events, (std::vector{stage("a", 0.0f)}));
    // A new stage before the job start gets at 0.
    p.report("b", 0.0f);
    EXPECT_EQ(rec.events.back(), stage("b", 0.0f));
}

TEST(IrProgress, PhasesAddUpPerLabelInOrderOfFirstClosing) {
    TestClock tc;
    Recorder rec;
    zb::JobProgress p(tc.clock(), rec.sink());
    tc.advance(milliseconds(50));  // before the first stage: not in any phase
    p.report("a", 0.0f);
    tc.advance(milliseconds(250));
    tc.cpu = 0.5;
    p.report("b", 0.0f);
    tc.advance(milliseconds(500));
    tc.cpu = 0.75;
    p.report("a", 0.0f);
    tc.advance(milliseconds(125));
    tc.cpu = 1.0;
    const auto phases = p.finish();
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0].name, "a");
    EXPECT_FLOAT_EQ(phases[0].wall, 0.375f);
    ASSERT_TRUE(phases[0].cpu);
    EXPECT_FLOAT_EQ(*phases[0].cpu, 0.75f);
    EXPECT_EQ(phases[1].name, "b");
    EXPECT_FLOAT_EQ(phases[1].wall, 0.5f);
    ASSERT_TRUE(phases[1].cpu);
    EXPECT_FLOAT_EQ(*phases[1].cpu, 0.25f);
    EXPECT_EQ(rec.events.size(), 3u);
}

TEST(IrProgress, NoCpuWhenTheReaderFails) {
    // Unavailable throughout: every phase has a wall time and no cpu.
    {
        TestClock tc;
        tc.cpu = std::nullopt;
        zb::JobProgress p(tc.clock(), nullptr);
        p.report("a", 0.0f);
        tc.advance(milliseconds(10));
        p.report("b", 0.0f);
        tc.advance(milliseconds(20));
        const auto phases = p.finish();
        ASSERT_EQ(phases.size(), 2u);
        for (const auto& ph : phases) EXPECT_FALSE(ph.cpu) << ph.name;
        EXPECT_FLOAT_EQ(phases[1].wall, 0.02f);
    }
    // Failing once: the period it spoils leaves its phase without cpu, even
    // when a later period of the same label measures well.
    {
        TestClock tc;
        zb::JobProgress p(tc.clock(), nullptr);
        p.report("a", 0.0f);
        tc.cpu = std::nullopt;
        p.report("b", 0.0f);  // closes a: invalid
        tc.cpu = 1.0;
        p.report("a", 0.0f);  // closes b: its start reading failed
        tc.cpu = 2.0;
        p.report("c", 0.0f);  // closes a again: valid, yet a stays without cpu
        const auto phases = p.finish();
        ASSERT_EQ(phases.size(), 3u);
        EXPECT_FALSE(phases[0].cpu);
        EXPECT_FALSE(phases[1].cpu);
        ASSERT_TRUE(phases[2].cpu);
        EXPECT_FLOAT_EQ(*phases[2].cpu, 0.0f);
    }
    // A reporter that never ran a stage closes nothing.
    {
        TestClock tc;
        zb::JobProgress p(tc.clock(), nullptr);
        EXPECT_TRUE(p.finish().empty());
    }
}

TEST(IrProgress, SecondsAreWholeSecondsPlusNanoseconds) {
    const zb::JobClock::TimePoint t0{seconds(10)};
    EXPECT_EQ(zb::seconds_between(t0, t0 + milliseconds(1500)), 1.5f);
    EXPECT_EQ(zb::seconds_between(t0, t0 + nanoseconds(3'000'000'001)), 3.0f + 1e-9f);
    EXPECT_EQ(zb::seconds_between(t0 + seconds(1), t0), 0.0f);
}

TEST(IrProgress, SystemClockReadsProcessorTime) {
    const zb::JobClock c = zb::JobClock::system();
    const auto a = c.now();
    EXPECT_LE(a, c.now());
    const auto cpu = c.cpu_seconds();
    ASSERT_TRUE(cpu);
    EXPECT_GE(*cpu, 0.0);
}
