// The worker process over scripted services (ZEMT_FAKE_WORKER), for the
// tests that need a worker whose jobs fault, wait or print odd lines.

#include <string_view>

#include "zemt-app/tests/fake_services.hpp"
#include "zemt-app/worker/worker.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "--worker") return 64;
    auto services = zemt::app::testing::FakeServices::from_env();
    zemt::app::worker::exit_worker_process(zemt::app::worker::run_worker(services));
}
