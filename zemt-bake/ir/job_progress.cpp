#include "zemt-bake/ir/job_progress.hpp"

#include "platform/cpu_time.hpp"

namespace zemt::bake {

namespace {

using namespace std::chrono;

// Processor time as the f32 seconds the phases count in.
std::optional<float> read_cpu(const JobClock& clock) {
    if (!clock.cpu_seconds) return std::nullopt;
    const auto s = clock.cpu_seconds();
    if (!s) return std::nullopt;
    return static_cast<float>(*s);
}

}  // namespace

JobClock JobClock::system() {
    return JobClock{[] { return steady_clock::now(); }, [] { return platform::process_cpu_seconds(); }};
}

float seconds_between(JobClock::TimePoint from, JobClock::TimePoint to) {
    if (to < from) return 0.0f;
    const auto d = duration_cast<nanoseconds>(to - from);
    const auto secs = d.count() / 1'000'000'000;
    const auto nanos = d.count() % 1'000'000'000;
    return static_cast<float>(secs) + static_cast<float>(nanos) / 1e9f;
}

void PhaseTimer::start(const JobClock& clock, JobClock::TimePoint now) {
    wall_start = now;
    const auto cpu = read_cpu(clock);
    cpu_start = cpu.value_or(0.0f);
    cpu_ok = cpu.has_value();
}

void close_phase(PhaseTimer& timer, std::string_view label, const JobClock& clock) {
    const auto now = clock.now();
    const float wall = seconds_between(timer.wall_start, now);
    const auto cpu_now = read_cpu(clock);
    const bool valid = timer.cpu_ok && cpu_now.has_value();
    const float cpu = valid ? *cpu_now - timer.cpu_start : 0.0f;

    timer.wall_start = now;
    timer.cpu_start = cpu_now.value_or(0.0f);
    timer.cpu_ok = cpu_now.has_value();

    for (Phase& p : timer.phases) {
        if (p.name != label) continue;
        p.wall += wall;
        if (p.cpu && valid) *p.cpu += cpu;
        else p.cpu.reset();
        return;
    }
    timer.phases.push_back(Phase{std::string(label), wall, valid ? std::optional<float>(cpu) : std::nullopt});
}

JobProgress::JobProgress(JobClock clock, Sink sink) : clock_(std::move(clock)), sink_(std::move(sink)) {
    start_ = clock_.now();
    last_ = start_;
    timer_.start(clock_, start_);
}

void JobProgress::report(std::string_view label, float fraction) {
    const auto now = clock_.now();
    if (label == label_) {
        if (now < last_ || now - last_ < milliseconds(100)) return;
        last_ = now;
        if (sink_) sink_(proto::event::Progress{label_, fraction, seconds_between(start_, now)});
        return;
    }
    if (label_.empty()) timer_.start(clock_, now);
    else close_phase(timer_, label_, clock_);
    label_.assign(label);
    last_ = now;
    if (sink_) sink_(proto::event::Stage{label_, seconds_between(start_, now)});
}

void JobProgress::end_stage() {
    if (label_.empty()) return;
    close_phase(timer_, label_, clock_);
    label_.clear();
}

void JobProgress::close(std::string_view name) { close_phase(timer_, name, clock_); }

float JobProgress::seconds_since_start() const { return seconds_between(start_, clock_.now()); }

std::vector<Phase> JobProgress::finish() {
    if (!label_.empty()) close_phase(timer_, label_, clock_);
    label_.clear();
    return std::move(timer_.phases);
}

}  // namespace zemt::bake
