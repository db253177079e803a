#pragma once
// The window process's log: each line the UTC time of day ("HH:MM:SS "), a
// blank and the text; the last 200 lines kept in memory for "Copy
// diagnostics", and every line appended to zemt-app.log in the data folder
// once the log is set up. The fault hook turns an internal fault on any
// thread into a "PANIC panicked at <file>:<line>:<column>" line.
//
// The log's state is made on first use and never destroyed: detached
// threads may still log while the process exits.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace zemt::app {

inline constexpr std::size_t kKeptLogLines = 200;
inline constexpr std::string_view kLogFileName = "zemt-app.log";
inline constexpr std::string_view kOldLogFileName = "zemt-app.log.old";
// A log larger than this is moved aside when the window process starts.
inline constexpr std::uint64_t kLogRotateBytes = 4'194'304;
// The first line of every run.
inline constexpr std::string_view kLogFirstLine = "zemt-app 0.12.0 on linux x86_64";

// Adds the time and keeps the line, then appends it to the log file when one
// is open, in one write. Callable from any thread at any time; reports no
// failure. The kept lines' lock and the file's lock are taken one after the
// other, never together.
void log_line(std::string_view text);
// The kept lines, oldest first: all of them, or the newest `n`.
std::vector<std::string> recent_log_lines();
std::vector<std::string> recent_log_lines(std::size_t n);

// "HH:MM:SS " of a wall-clock reading in nanoseconds since the Unix epoch; a
// reading before 1970 counts as the epoch itself ("00:00:00 ").
std::string utc_time_prefix(std::int64_t unix_ns);

// The wall clock log lines read, in nanoseconds since the Unix epoch. Tests
// put their own in; nullptr puts the system clock back.
using LogClock = std::int64_t (*)();
void set_log_clock(LogClock clock);

// Opens data_folder/zemt-app.log for appending (the folder made with its
// parents; a file above kLogRotateBytes first renamed to zemt-app.log.old,
// replacing an older one) and makes it the log file, closing any earlier
// one. Every failure is swallowed: false, and no file for this run.
bool open_log_file(const std::filesystem::path& data_folder);
// Closes the log file; later lines are only kept in memory.
void close_log_file();

// The window process's log record as one line: the level in capitals, a
// blank, the target, ": " and the message ("WARN zemt_bake::q3: ...").
std::string window_log_text(platform::log::Level level, std::string_view target, std::string_view text);

// Makes log_line the destination of the platform::log facade: errors and
// warnings of any target, "info" only of targets that begin with "zemt",
// each as "LEVEL target: text" (also on standard error when asked: the
// shell front shows them to the person who started it).
void install_log_sink(bool also_stderr);

// The whole set-up of the window process, in order: the log file in the
// per-user data folder (none without per-user folders), the facade's sink,
// the fault hook, then the first line.
void set_up_app_log();

// "PANIC panicked at <file>:<line>:<column>", then ":\n<message>" when the
// fault carries a message.
std::string panic_text(std::string_view file, std::uint32_t line, std::uint32_t column, std::string_view message);
// The panic text of an exception: a platform::Fault gives the place it was
// raised and its text; any other exception "<unknown>:0:0" and what() it
// says (nothing for a value that is not a std::exception).
std::string panic_text_of(std::exception_ptr fault);

// Installs a std::set_terminate handler that logs the panic text of the
// exception in flight, then calls the handler that was in place before. A
// second call installs nothing more.
void install_fault_hook();

}  // namespace zemt::app
