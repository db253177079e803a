#include "zemt-app/toolkit.hpp"

#include <algorithm>

namespace zemt::app {

FakeToolkit::FakeToolkit() : thread_repaints_(std::make_shared<std::atomic<int>>(0)) {}

RepaintHandle FakeToolkit::repaint_handle() {
    return RepaintHandle([count = thread_repaints_] { ++*count; });
}

void FakeToolkit::request_repaint_after(std::chrono::nanoseconds delay) {
    std::lock_guard lock(mu_);
    const std::int64_t d = std::max<std::int64_t>(delay.count(), 0);
    if (!deadline_ || d < *deadline_) deadline_ = d;
}

bool FakeToolkit::key_held(Key key) const { return std::find(held_.begin(), held_.end(), key) != held_.end(); }

void FakeToolkit::hold(Key key, bool down) {
    std::erase(held_, key);
    if (down) held_.push_back(key);
}

void FakeToolkit::next_frame() {
    input_ = FrameInput{};
    close_asked_ = false;
    close_cancelled_ = false;
}

std::optional<std::int64_t> FakeToolkit::take_repaint_deadline() {
    std::lock_guard lock(mu_);
    return std::exchange(deadline_, std::nullopt);
}

int FakeToolkit::repaints_from_threads() const { return thread_repaints_->load(); }

}  // namespace zemt::app
