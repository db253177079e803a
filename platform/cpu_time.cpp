#include "platform/cpu_time.hpp"

#include <sys/resource.h>

namespace platform {

std::optional<double> process_cpu_seconds() {
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0) return std::nullopt;
    const auto secs = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_stime.tv_sec);
    const auto usecs = static_cast<double>(u.ru_utime.tv_usec) + static_cast<double>(u.ru_stime.tv_usec);
    return secs + usecs / 1e6;
}

}  // namespace platform
