#include "platform/memory.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A whole decimal number that fits 64 bits, nothing else.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::string> read_small_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// The process's own cgroup v2 folder, from the "0::" line of /proc/self/cgroup.
std::optional<std::string> cgroup_folder() {
    const auto lines = read_small_text("/proc/self/cgroup");
    if (!lines) return std::nullopt;
    std::string_view rest(*lines);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.starts_with("0::")) {
            line.remove_prefix(3);
            // A path that climbs out of the cgroup mount is not followed.
            if (line.find("..") != std::string_view::npos) return std::nullopt;
            return "/sys/fs/cgroup" + std::string(line);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo) {
    std::string_view rest = meminfo;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.starts_with("MemAvailable:")) continue;
        line = trim_blanks(line.substr(13));
        if (!line.ends_with("kB")) return std::nullopt;
        const auto kib = parse_u64(trim_blanks(line.substr(0, line.size() - 2)));
        if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> cgroup_room(std::string_view max_text, std::string_view current_text) {
    const auto max = parse_u64(trim_blanks(max_text));
    if (!max) return std::nullopt;
    const auto current = parse_u64(trim_blanks(current_text));
    if (!current) return *max;
    return *current >= *max ? 0 : *max - *current;
}

std::optional<std::uint64_t> available_memory_bytes() {
    const auto meminfo = read_small_text("/proc/meminfo");
    if (!meminfo) return std::nullopt;
    auto available = parse_mem_available(*meminfo);
    if (!available) return std::nullopt;
    if (const auto folder = cgroup_folder()) {
        const auto max = read_small_text((*folder + "/memory.max").c_str());
        const auto current = read_small_text((*folder + "/memory.current").c_str());
        if (max) {
            if (const auto room = cgroup_room(*max, current.value_or(""))) available = std::min(*available, *room);
        }
    }
    return available;
}

std::optional<std::uint64_t> address_space_limit_bytes() {
    rlimit l{};
    if (::getrlimit(RLIMIT_AS, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(l.rlim_cur);
}

std::optional<std::uint64_t> peak_memory_bytes() {
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0 || u.ru_maxrss < 0) return std::nullopt;
    return static_cast<std::uint64_t>(u.ru_maxrss) * 1024;
}

namespace {

std::atomic<std::uint64_t> g_memory_plan{0};
// The bytes every MemoryReservation of the process holds.
std::atomic<std::uint64_t> g_memory_reserved{0};

std::string one_decimal(double value, std::string_view unit) {
    std::string text = fmt::format("{:.1f}", value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return fmt::format("{} {}", text, unit);
}

}  // namespace

void set_memory_plan(std::uint64_t bytes) { g_memory_plan.store(bytes); }

std::uint64_t memory_plan() { return g_memory_plan.load(); }

Status check_memory_need(std::string_view what, std::uint64_t need) {
    const std::uint64_t plan = memory_plan();
    if (plan == 0 || need <= plan) return {};
    return failf("{} {}, more than the {} this bake may use", what, memory_text(need), memory_text(plan));
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& o) noexcept {
    if (this != &o) {
        release();
        bytes_ = o.bytes_;
        o.bytes_ = 0;
    }
    return *this;
}

Status MemoryReservation::grow(std::string_view stage, std::string_view counted, std::uint64_t bytes) {
    if (bytes == 0) return {};
    // Without a plan only a sum past 64 bits is refused.
    const std::uint64_t plan = memory_plan();
    const std::uint64_t limit = plan != 0 ? plan : std::numeric_limits<std::uint64_t>::max();
    std::uint64_t held = g_memory_reserved.load();
    for (;;) {
        if (held > limit || bytes > limit - held) {
            Error e(fmt::format("the bake ran out of memory (it plans with {})", memory_text(limit)));
            // What the other shares hold at this moment depends on the
            // threads' timing, so the line names only what this share asked
            // for: the same refusal reads the same on every run.
            e.context(fmt::format("{}: {} need {} beside the bytes already held", stage, counted, memory_text(bytes)));
            return std::unexpected(std::move(e));
        }
        if (g_memory_reserved.compare_exchange_weak(held, held + bytes)) break;
    }
    bytes_ += bytes;
    return {};
}

void MemoryReservation::shrink_to(std::uint64_t bytes) {
    if (bytes >= bytes_) return;
    g_memory_reserved.fetch_sub(bytes_ - bytes);
    bytes_ = bytes;
}

void MemoryReservation::merge(MemoryReservation&& other) {
    if (&other == this) return;
    bytes_ += other.bytes_;
    other.bytes_ = 0;
}

void MemoryReservation::release() {
    if (bytes_ == 0) return;
    g_memory_reserved.fetch_sub(bytes_);
    bytes_ = 0;
}

Result<MemoryReservation> reserve_memory(std::string_view stage, std::string_view counted, std::uint64_t bytes) {
    MemoryReservation r;
    ZEMT_TRY_VOID(r.grow(stage, counted, bytes));
    return r;
}

bool is_memory_refusal(const Error& e) { return e.message().starts_with("the bake ran out of memory (it plans with "); }

std::uint64_t memory_reserved() { return g_memory_reserved.load(); }

std::string memory_text(std::uint64_t bytes) {
    const double gib = static_cast<double>(bytes) / 1073741824.0;
    if (gib >= 0.95) return one_decimal(gib, "GiB");
    return one_decimal(static_cast<double>(bytes) / 1048576.0, "MiB");
}

}  // namespace platform
