#pragma once
// Collects the log lines of a test as "<target> <text>" while it lives.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace q3test {

struct LogCapture {
    std::vector<std::string> lines;
    std::mutex mu;
    LogCapture() {
        platform::log::set_sink([this](platform::log::Level, std::string_view target, std::string_view text) {
            std::lock_guard lock(mu);
            lines.push_back(std::string(target) + " " + std::string(text));
        });
    }
    ~LogCapture() { platform::log::set_sink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace q3test
