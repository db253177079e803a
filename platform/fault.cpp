#include "platform/fault.hpp"

#include <mutex>

#include <fmt/format.h>

namespace platform {

namespace {

std::mutex& fault_mutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& fault_slot() {
    static std::optional<std::string> text;
    return text;
}

}  // namespace

void fault(std::string_view text, std::source_location where) {
    std::string located = fmt::format("{} at {}:{}", text, where.file_name(), where.line());
    {
        std::lock_guard lock(fault_mutex());
        fault_slot() = std::move(located);
    }
    throw Fault(std::string(text), where);
}

std::optional<std::string> last_fault_text() {
    std::lock_guard lock(fault_mutex());
    return fault_slot();
}

void clear_last_fault() {
    std::lock_guard lock(fault_mutex());
    fault_slot().reset();
}

}  // namespace platform
