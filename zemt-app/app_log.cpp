#include "zemt-app/app_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/stdio.hpp"
#include "platform/user_dirs.hpp"
#include "zemt-app/worker/worker.hpp"

namespace zemt::app {

namespace {

// The kept lines.
struct KeptLines {
    std::mutex mu;
    std::deque<std::string> lines;
};
// The open log file: a descriptor opened with O_APPEND, -1 when none.
struct LogFile {
    std::mutex mu;
    int fd = -1;
};

// Both made on first use, so that a line logged while the program starts
// up finds them, and never destroyed, so that a detached thread logging at
// exit finds them still.
KeptLines& kept_lines() {
    static KeptLines* k = new KeptLines;
    return *k;
}
LogFile& log_file() {
    static LogFile* f = new LogFile;
    return *f;
}

std::atomic<LogClock> g_log_clock{nullptr};
std::atomic<bool> g_fault_hook_installed{false};
std::terminate_handler g_previous_terminate = nullptr;

std::int64_t log_now() {
    const LogClock clock = g_log_clock.load(std::memory_order_relaxed);
    return clock ? clock() : platform::now_unix_ns();
}

void install_log_fd(int fd) {
    LogFile& f = log_file();
    int old = -1;
    {
        std::lock_guard lock(f.mu);
        old = f.fd;
        f.fd = fd;
    }
    if (old >= 0) ::close(old);
}

[[noreturn]] void log_fault_and_go_on() {
    if (std::exception_ptr e = std::current_exception()) log_line(panic_text_of(e));
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string utc_time_prefix(std::int64_t unix_ns) {
    const std::int64_t secs = unix_ns > 0 ? unix_ns / 1'000'000'000 : 0;
    const std::int64_t day = secs % 86400;
    return fmt::format("{:02}:{:02}:{:02} ", day / 3600, day % 3600 / 60, day % 60);
}

void set_log_clock(LogClock clock) { g_log_clock.store(clock); }

void log_line(std::string_view text) {
    std::string line = utc_time_prefix(log_now());
    line.append(text);
    {
        KeptLines& k = kept_lines();
        std::lock_guard lock(k.mu);
        k.lines.push_back(line);
        while (k.lines.size() > kKeptLogLines) k.lines.pop_front();
    }
    line.push_back('\n');
    LogFile& f = log_file();
    std::lock_guard lock(f.mu);
    if (f.fd < 0) return;
    // One write per line: with O_APPEND, lines of several threads (and
    // processes) never mix inside a line. A failed write is ignored.
    while (::write(f.fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> recent_log_lines() { return recent_log_lines(kKeptLogLines); }

std::vector<std::string> recent_log_lines(std::size_t n) {
    KeptLines& k = kept_lines();
    std::lock_guard lock(k.mu);
    const std::size_t take = std::min(n, k.lines.size());
    return {k.lines.end() - static_cast<std::ptrdiff_t>(take), k.lines.end()};
}

bool open_log_file(const std::filesystem::path& data_folder) {
    if (!platform::create_dirs(data_folder)) {
        install_log_fd(-1);
        return false;
    }
    const std::filesystem::path path = data_folder / kLogFileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kLogRotateBytes)
        (void)::rename(path.c_str(), (data_folder / kOldLogFileName).c_str());
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    install_log_fd(fd);
    return fd >= 0;
}

void close_log_file() { install_log_fd(-1); }

std::string window_log_text(platform::log::Level level, std::string_view target, std::string_view text) {
    using platform::log::Level;
    std::string_view name = "INFO";
    switch (level) {
        case Level::Error: name = "ERROR"; break;
        case Level::Warn: name = "WARN"; break;
        case Level::Info: name = "INFO"; break;
        case Level::Debug: name = "DEBUG"; break;
        case Level::Trace: name = "TRACE"; break;
    }
    return fmt::format("{} {}: {}", name, target, text);
}

void install_log_sink(bool also_stderr) {
    using platform::log::Level;
    platform::log::set_sink([also_stderr](Level level, std::string_view target, std::string_view text) {
        if (!worker::log_passes(level, target)) return;
        const std::string line = window_log_text(level, target, text);
        log_line(line);
        if (also_stderr) platform::write_stderr_line(line);
    });
    platform::log::set_min_level(Level::Info);
}

void set_up_app_log() {
    if (auto dirs = platform::user_dirs()) open_log_file(dirs->data);
    install_log_sink(false);
    install_fault_hook();
    log_line(kLogFirstLine);
}

std::string panic_text(std::string_view file, std::uint32_t line, std::uint32_t column, std::string_view message) {
    std::string text = fmt::format("PANIC panicked at {}:{}:{}", file, line, column);
    if (!message.empty()) {
        text += ":\n";
        text += message;
    }
    return text;
}

std::string panic_text_of(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const platform::Fault& f) {
        const std::source_location& at = f.where();
        const std::string_view file = at.file_name() && *at.file_name() ? at.file_name() : "<unknown>";
        return panic_text(file, at.line(), at.column(), f.text());
    } catch (const std::exception& e) {
        return panic_text("<unknown>", 0, 0, e.what());
    } catch (...) {
        return panic_text("<unknown>", 0, 0, {});
    }
}

void install_fault_hook() {
    if (g_fault_hook_installed.exchange(true)) return;
    g_previous_terminate = std::set_terminate(log_fault_and_go_on);
}

}  // namespace zemt::app
