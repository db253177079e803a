#pragma once
// Progress of a bake job. Every stage reports through StageProgress with its
// label and the fraction done. The job's reporter turns the calls into
// events (a stage event when the label changes, at most one progress event
// per 100 ms while it stays) and cuts the run into phases, one per label,
// with the wall and processor time spent under it.
//
// The reporter is called only from the thread that runs the bake.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zemt-proto/records.hpp"

namespace zemt::bake {

class StageProgress {
public:
    virtual ~StageProgress() = default;
    virtual void report(std::string_view label, float fraction) = 0;
    void operator()(std::string_view label, float fraction) { report(label, fraction); }
};

// A reporter that drops every call.
class NoProgress final : public StageProgress {
public:
    void report(std::string_view, float) override {}
};

// The reporter sends stage and progress events (`at` is seconds since the
// job started) and keeps the job's phases, as the worker protocol carries
// them.
using proto::Phase;

// Where the reporter reads time: a monotonic clock and the process's
// processor time in seconds (none when unavailable). Tests hand in their own.
struct JobClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::function<TimePoint()> now;
    std::function<std::optional<double>()> cpu_seconds;

    // steady_clock and the process's user plus system time.
    static JobClock system();
};

// Seconds from `from` to `to` as whole seconds plus nanoseconds / 1e9 in
// f32; 0 when `to` is earlier.
float seconds_between(JobClock::TimePoint from, JobClock::TimePoint to);

struct PhaseTimer {
    std::vector<Phase> phases;  // one per distinct label, in order of first closing
    JobClock::TimePoint wall_start{};
    float cpu_start = 0.0f;
    bool cpu_ok = false;

    // Starts the running phase at `now`, reading the processor time.
    void start(const JobClock& clock, JobClock::TimePoint now);
};

// Closes the running phase under `label` and starts the next one: the time
// is added to the phase of that name, or a new phase is appended.
void close_phase(PhaseTimer& timer, std::string_view label, const JobClock& clock);

class JobProgress final : public StageProgress {
public:
    // Takes each event the job sends, by value.
    using Sink = std::function<void(proto::Event)>;
    // The job starts now: `at` counts from here, the last-event time is set
    // to it and the running phase starts (the first stage restarts it, so the
    // time before the first stage belongs to no phase).
    JobProgress(JobClock clock, Sink sink);

    void report(std::string_view label, float fraction) override;

    // Closes the running phase under the current stage's label, when a stage
    // ran; the next phase starts now.
    void end_stage();
    // Closes the running phase under a name of the job's own ("write").
    void close(std::string_view name);
    // Seconds since the job started, read now.
    float seconds_since_start() const;

    // Closes the running phase (when a stage ran) and hands over the phases.
    std::vector<Phase> finish();

    const std::string& label() const { return label_; }
    const PhaseTimer& timer() const { return timer_; }

private:
    JobClock clock_;
    Sink sink_;
    JobClock::TimePoint start_;
    JobClock::TimePoint last_;
    std::string label_;
    PhaseTimer timer_;
};

}  // namespace zemt::bake
