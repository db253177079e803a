#pragma once
// The worker process: what the program becomes when started with
// `--worker`. It greets with `hello`, reads one request line from standard
// input, hands it to the dispatcher, reports a failure of the whole request
// with `failed`, says `bye` and ends with a code that tells how it went:
//   0    the request was carried out (a bake whose jobs failed included)
//   1    the request could not be read or parsed, or its operation failed
//   2    standard input ended before the request was done (nothing more is
//        written: the parent is gone or gave up on this worker)
//   101  an internal fault outside a bake job (nothing more is written)
// Every message is one JSON line on standard error; report text goes to
// standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.hpp"
#include "zemt-app/worker/services.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::worker {

inline constexpr std::string_view kVersion = "0.12.0";
inline constexpr std::uint32_t kProtocol = 1;

// The log filter of both processes: errors and warnings from anywhere, info
// only from the program's own targets (those beginning "zemt"), never debug
// or trace.
bool log_passes(platform::log::Level level, std::string_view target);
// "error", "warn", "info" (and "debug", "trace").
std::string_view log_level_word(platform::log::Level level);

// One message as one line on standard error, whole, under the stream's lock.
void write_wire_line(const proto::Wire& message);

// Body of the standard-input watcher: reads standard input to its end and
// ends the process with code 2 when the request is not done by then.
void watch_worker_stdin();

// The whole worker over the given services; returns 0 or 1.
int run_worker(Services& services);

// Ends a worker process with its code: standard streams flushed, no static
// destructors (the watcher may still be blocked reading standard input).
[[noreturn]] void exit_worker_process(int code);

}  // namespace zemt::app::worker
