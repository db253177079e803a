#include "platform/log.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform::log {

namespace {
std::mutex g_mu;
Sink g_sink;
std::atomic<int> g_min{static_cast<int>(Level::Info)};

const char* level_name(Level l) {
    switch (l) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "?";
}
}  // namespace

void set_sink(Sink sink) {
    std::lock_guard lock(g_mu);
    g_sink = std::move(sink);
}

void set_min_level(Level level) { g_min.store(static_cast<int>(level)); }

bool enabled(Level level) { return static_cast<int>(level) >= g_min.load(); }

void write(Level level, std::string_view target, std::string_view text) {
    if (!enabled(level)) return;
    std::lock_guard lock(g_mu);
    if (g_sink) {
        g_sink(level, target, text);
        return;
    }
    if (level >= Level::Warn)
        std::fprintf(stderr, "%s %.*s: %.*s\n", level_name(level), static_cast<int>(target.size()),
                     target.data(), static_cast<int>(text.size()), text.data());
}

}  // namespace platform::log
