#include "zemt-app/app_log.hpp"

#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "platform/file.hpp"

namespace zemt::app {

namespace {

// Made on first use, so that a line logged while the program starts up
// finds them.
struct Kept {
    std::mutex mu;
    std::deque<std::string> lines;
};
Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

std::string utc_time_prefix(std::int64_t unix_ns) {
    std::int64_t secs = unix_ns / 1'000'000'000;
    if (unix_ns % 1'000'000'000 < 0) --secs;
    std::int64_t day = secs % 86400;
    if (day < 0) day += 86400;
    return fmt::format("{:02}:{:02}:{:02} ", day / 3600, day / 60 % 60, day % 60);
}

void log_line(std::string_view text) {
    std::string line = utc_time_prefix(platform::now_unix_ns());
    line.append(text);
    Kept& k = kept();
    std::lock_guard lock(k.mu);
    k.lines.push_back(std::move(line));
    while (k.lines.size() > kKeptLogLines) k.lines.pop_front();
}

std::vector<std::string> recent_log_lines() {
    Kept& k = kept();
    std::lock_guard lock(k.mu);
    return {k.lines.begin(), k.lines.end()};
}

}  // namespace zemt::app
