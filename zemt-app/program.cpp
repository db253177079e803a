#include "zemt-app/program.hpp"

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
        worker::RealServices services(view::render_stills_on_gpu);
        worker::exit_worker_process(worker::run_worker(services));
    }
    const std::string_view command = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);

    const bool front = command == "bake" || command == "list";
    if (front) install_log_sink(true);
    if (command == "bake") return run_bake_front(words, FrontIo::standard());
    if (command == "list") return run_list_front(words, FrontIo::standard());
    if (command == "--help" || command == "-h") {
        platform::write_stdout_line(program_usage());
        return 0;
    }
    return run_window_process(window_hooks ? window_hooks() : AppHooks{});
}

}  // namespace zemt::app
