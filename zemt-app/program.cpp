#include "zemt-app/program.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/worker/real_services.hpp"
#include "zemt-app/worker/worker.hpp"

namespace zemt::app {

namespace {

using platform::log::Level;

std::string_view level_capitals(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

// The window's logger: the filter both processes share, each line kept by
// log_line. From a shell the line also goes to standard error, where the
// person who started the command sees it.
void install_window_logger(bool to_stderr) {
    platform::log::set_sink([to_stderr](Level level, std::string_view target, std::string_view text) {
        if (!worker::log_passes(level, target)) return;
        const std::string line = window_log_text(level, target, text);
        log_line(line);
        if (to_stderr) platform::write_stderr_line(line);
    });
    platform::log::set_min_level(Level::Info);
}

}  // namespace

std::string window_log_text(Level level, std::string_view target, std::string_view text) {
    return fmt::format("{} {}: {}", level_capitals(level), target, text);
}

int program_main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--worker") {
        worker::RealServices services;
        worker::exit_worker_process(worker::run_worker(services));
    }
    const std::string_view command = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);

    const bool front = command == "bake" || command == "list";
    install_window_logger(front);
    if (command == "bake") return run_bake_front(words, FrontIo::standard());
    if (command == "list") return run_list_front(words, FrontIo::standard());
    if (!command.empty() && command != "--help" && command != "-h")
        platform::write_stderr_line(fmt::format("zemt: {} is not supported here yet", platform::utf8_lossy(command)));
    platform::write_stderr_line(kProgramUsage);
    return command == "--help" || command == "-h" ? 0 : 1;
}

}  // namespace zemt::app
