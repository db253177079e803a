#pragma once
// The processor time the process has used so far.

#include <optional>

namespace platform {

// User plus system time of the whole process in seconds (getrusage of the
// process itself); none when the system refuses it.
std::optional<double> process_cpu_seconds();

}  // namespace platform
