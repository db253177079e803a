#pragma once
// Helpers of the renderer's tests: the GPU's error records of a test.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"
#include "zemt-render/gpu.hpp"

namespace zemt::render::rtest {

// Collects, while it lives, the error-level records logged under the GPU's
// target, and every other record apart.
class GpuLogCapture {
public:
    GpuLogCapture() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            std::lock_guard lock(mu_);
            if (level == platform::log::Level::Error && target == kGpuLogTarget) errors_.emplace_back(text);
            else other_.push_back(std::string(target) + " " + std::string(text));
        });
    }
    ~GpuLogCapture() { platform::log::set_sink(nullptr); }
    GpuLogCapture(const GpuLogCapture&) = delete;
    GpuLogCapture& operator=(const GpuLogCapture&) = delete;

    std::vector<std::string> errors() const {
        std::lock_guard lock(mu_);
        return errors_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> errors_;
    std::vector<std::string> other_;
};

}  // namespace zemt::render::rtest
