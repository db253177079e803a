#pragma once
// Target-based logging facade: libraries log with a target ("zemt::file",
// "render"); the program installs one sink that decides where lines go.

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::log {

enum class Level { Trace, Debug, Info, Warn, Error };

using Sink = std::function<void(Level, std::string_view target, std::string_view text)>;

// Installs the sink (nullptr restores the default: warnings and errors to stderr).
void set_sink(Sink sink);
void set_min_level(Level level);
// Whether a record of this level would reach the sink: callers skip work
// that only feeds a log line (listing a game's maps for a count) when not.
bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view text);

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace platform::log
