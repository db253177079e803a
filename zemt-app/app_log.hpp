#pragma once
// The application's log lines: each one the UTC time of day ("HH:MM:SS ")
// and the text, the last 200 kept in memory for "Copy diagnostics", and
// appended to the application log file once one is open.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemt::app {

inline constexpr std::size_t kKeptLogLines = 200;

// Adds the time and keeps the line; reports no failure.
void log_line(std::string_view text);
// The kept lines, oldest first.
std::vector<std::string> recent_log_lines();

// "HH:MM:SS " of a wall-clock reading in nanoseconds since the Unix epoch
// (a reading before 1970 counts from midnight backwards into the day before).
std::string utc_time_prefix(std::int64_t unix_ns);

}  // namespace zemt::app
