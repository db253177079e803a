#include "platform/cpu_time.hpp"

#include <sys/resource.h>
#include <time.h>

namespace platform {

std::optional<double> process_cpu_seconds() {
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0) return std::nullopt;
    const auto secs = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_stime.tv_sec);
    const auto usecs = static_cast<double>(u.ru_utime.tv_usec) + static_cast<double>(u.ru_stime.tv_usec);
    return secs + usecs / 1e6;
}

std::optional<double> thread_cpu_seconds() {
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return std::nullopt;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace platform
