#pragma once

#include <string_view>

#include "platform/log.hpp"

namespace zemt::fuzz {

// Drops every log line from the first call on: the readers warn of each
// broken input, and a fuzzer's output needs none of it.
inline void quiet_logs() {
    static const bool quiet = [] {
        platform::log::set_sink([](platform::log::Level, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
}

}  // namespace zemt::fuzz
