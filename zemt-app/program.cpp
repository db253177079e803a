#include "zemt-app/program.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/glfw_window.hpp"
#include "zemt-app/view/stills_gpu.hpp"
#include "zemt-app/worker/real_services.hpp"
#include "zemt-app/worker/worker.hpp"

namespace zemt::app {

int program_main(int argc, char** argv, const std::function<AppHooks()>& window_hooks) {
    if (argc >= 2 && std::string_view(argv[1]) == "--worker") {
        worker::RealServices services(view::render_stills_on_gpu, view::warm_up_headless_gpu);
        worker::exit_worker_process(worker::run_worker(services));
    }
    const std::string_view command = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);

    using Front = int (*)(std::span<const std::string>, const FrontIo&);
    static constexpr std::pair<std::string_view, Front> kFronts[] = {
        {"bake", [](std::span<const std::string> w, const FrontIo& io) { return run_bake_front(w, io); }},
        {"list", [](std::span<const std::string> w, const FrontIo& io) { return run_list_front(w, io); }},
        {"probe", &run_probe_front},
        {"info", &run_info_front},
        {"dump", &run_dump_front},
        {"embed", &run_embed_front},
    };
    for (const auto& [name, front] : kFronts) {
        if (command != name) continue;
        install_log_sink(true);
        return front(words, FrontIo::standard());
    }
    if (command == "--help" || command == "-h") {
        platform::write_stdout_line(program_usage());
        return 0;
    }
    // A first word that reads as a command but is none: say so rather than
    // open a window the user did not ask for.
    if (argc >= 2 && looks_like_command(std::string(command))) {
        platform::write_stderr_line(fmt::format("zemt: unknown command {}; the commands are:", platform::utf8_lossy(command)));
        platform::write_stderr_line(command_list());
        return kUsageExit;
    }
    return run_window_process(window_hooks ? window_hooks() : AppHooks{});
}

}  // namespace zemt::app
