#include "zemt-app/worker/worker.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/error.hpp"
#include "platform/pool.hpp"
#include "platform/signals.hpp"
#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/worker/dispatch.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::app::worker {

namespace {

using platform::log::Level;

std::atomic<bool> g_done{false};
// The memory the bakes plan with, for the refusal of a job that ran out of it.
std::atomic<std::uint64_t> g_plan_memory{0};

// Reads the one request line (up to and including its line feed).
platform::Result<std::string> read_request_line() {
    std::string line;
    auto r = platform::read_stdin_line(line);
    if (!r) return std::unexpected(platform::Error(r.error().to_string()).context("read the request"));
    if (!platform::is_valid_utf8(line))
        return std::unexpected(platform::Error("stream did not contain valid UTF-8").context("read the request"));
    return line;
}

void install_worker_logger() {
    platform::log::set_sink([](Level level, std::string_view target, std::string_view text) {
        if (!log_passes(level, target)) return;
        write_wire_line(proto::wire::Log{std::string(log_level_word(level)), std::string(text)});
    });
    platform::log::set_min_level(Level::Info);
}

}  // namespace

bool log_passes(Level level, std::string_view target) {
    switch (level) {
        case Level::Error:
        case Level::Warn: return true;
        case Level::Info: return target.size() >= 4 && target.substr(0, 4) == "zemt";
        case Level::Debug:
        case Level::Trace: return false;
    }
    return false;
}

std::string_view log_level_word(Level level) {
    switch (level) {
        case Level::Error: return "error";
        case Level::Warn: return "warn";
        case Level::Info: return "info";
        case Level::Debug: return "debug";
        case Level::Trace: return "trace";
    }
    return "info";
}

void write_wire_line(const proto::Wire& message) {
    std::string text;
    text.reserve(128);
    text = proto::write_wire_json(message);
    platform::write_stderr_line(text);
}

void watch_worker_stdin() {
    std::string scratch;
    for (;;) {
        scratch.clear();
        auto more = platform::read_stdin_line(scratch);
        if (!more || !*more || !platform::is_valid_utf8(scratch)) break;
    }
    if (g_done.load()) return;
    // The window went away mid-request: the job's unfinished output goes
    // with this process.
    remove_running_staging();
    std::_Exit(2);
}

int run_worker(Services& services) {
    platform::ignore_sigpipe();
    install_worker_logger();
    // A fault that escapes a job's protection, on any thread, ends the
    // process with 101 and prints nothing; the parent reports the code. A
    // job that ran out of memory on a thread of its own is refused as it is
    // on the job's thread, and the worker ends after it.
    std::set_terminate([] {
        if (end_running_job_out_of_memory(std::current_exception(), Output::standard(), g_plan_memory.load())) {
            write_wire_line(proto::wire::Bye{});
            exit_worker_process(1);
        }
        std::_Exit(101);
    });

    const Budget budget = services.budget();
    g_plan_memory.store(budget.memory);
    platform::pool::set_threads(static_cast<unsigned>(budget.threads));

    write_wire_line(proto::wire::Hello{kProtocol, std::string(kVersion), services.engines(), budget.threads,
                                       budget.memory});

    platform::Status outcome;
    std::optional<proto::Request> request;
    if (auto line = read_request_line(); !line) {
        outcome = std::unexpected(std::move(line).error());
    } else if (auto parsed = proto::read_request_json(*line); !parsed) {
        outcome = std::unexpected(std::move(parsed).error().context("parse the request"));
    } else {
        request = std::move(*parsed);
    }

    std::thread(watch_worker_stdin).detach();

    if (request) outcome = dispatch_request(*request, services, Output::standard());

    int code = 0;
    if (!outcome) {
        write_wire_line(proto::wire::Failed{proto::error_chain_strings(outcome.error())});
        code = 1;
    }
    g_done.exchange(true);
    write_wire_line(proto::wire::Bye{});
    return code;
}

void exit_worker_process(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace zemt::app::worker
