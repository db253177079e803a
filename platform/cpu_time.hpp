#pragma once
// The processor time the process, or the calling thread, has used so far.

#include <optional>

namespace platform {

// User plus system time of the whole process in seconds (getrusage of the
// process itself); none when the system refuses it.
std::optional<double> process_cpu_seconds();
// User plus system time of the calling thread alone in seconds; none when the
// system refuses it.
std::optional<double> thread_cpu_seconds();

}  // namespace platform
