#pragma once
// A scripted stand-in for the bake worker, for the queue's tests: a shell
// script started as the worker (`BakeRun::worker_program`). Each start
// counts its launch, makes its partial folder (".zemt-partial-" and its
// process id) in the output folder, passes its request back on standard
// output, runs the fragment of its launch (launch n runs "script-<n>": message lines on
// standard error, waits for files), and then waits for its standard input to
// close, as the real worker does, and exits 2.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "zemt-proto/protocol.hpp"

namespace zemt::app::queue_testing {

namespace fs = std::filesystem;

class StandInWorker {
public:
    StandInWorker(const fs::path& dir, const fs::path& out) : dir_(dir), out_(out) {
        fs::create_directories(dir_);
        fs::create_directories(out_);
        program_ = dir_ / "stand-in-worker";
        // The launch is counted (the count replaced whole, never seen
        // half written) and the partial folder made before the request is
        // echoed, so a test that has seen the request sees both.
        std::ofstream(program_) << "#!/bin/sh\n"
                                   "IFS= read -r request\n"
                                   "n=0\n"
                                   "[ -f '" << (dir_ / "launches").string() << "' ] && read -r n < '"
                                << (dir_ / "launches").string() << "'\n"
                                   "n=$((n+1))\n"
                                   "echo $n > '" << (dir_ / "launches.new").string() << "'\n"
                                   "mv '" << (dir_ / "launches.new").string() << "' '" << (dir_ / "launches").string() << "'\n"
                                   "mkdir -p '" << out_.string() << "/.zemt-partial-'$$\n"
                                   "printf '%s\\n' \"$request\"\n"
                                   "[ -f '" << dir_.string() << "/script-'$n ] && . '" << dir_.string()
                                << "/script-'$n\n"
                                   "while IFS= read -r more; do :; done\n"
                                   "exit 2\n";
        fs::permissions(program_, fs::perms::owner_all);
    }

    const fs::path& program() const { return program_; }
    fs::path partial(int pid) const { return out_ / (".zemt-partial-" + std::to_string(pid)); }
    fs::path file(const std::string& name) const { return dir_ / name; }

    // The fragment launch n runs: lines made by say() and wait_for().
    void script(int launch, const std::vector<std::string>& lines) const {
        std::ofstream f(dir_ / ("script-" + std::to_string(launch)));
        for (const std::string& l : lines) f << l << '\n';
    }
    // How many times a worker was started.
    int launches() const {
        std::ifstream f(dir_ / "launches");
        int n = 0;
        f >> n;
        return n;
    }

    static std::string say(const proto::Wire& w) { return "printf '%s\\n' '" + proto::write_wire_json(w) + "' >&2"; }
    std::string wait_for(const std::string& name) const {
        return "while [ ! -e '" + (dir_ / name).string() + "' ]; do sleep 0.02; done";
    }
    void touch(const std::string& name) const { std::ofstream(dir_ / name) << "go\n"; }

private:
    fs::path dir_, out_, program_;
};

// Polls `done` every 10 ms, running `step` before each look, for at most a
// minute; true once it held.
inline bool wait_until(const std::function<bool()>& done, const std::function<void()>& step = {},
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (step) step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The processes whose parent is this one (alive or not yet reaped).
inline std::vector<int> children_of_this_process() {
    std::vector<int> kids;
    const std::string me = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: the state, then the parent's id.
        std::string state, ppid;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> ppid;
        if (ppid == me) kids.push_back(std::stoi(name));
    }
    return kids;
}

}  // namespace zemt::app::queue_testing
