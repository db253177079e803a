// A worker that says what it is told: it reads its request line, then runs
// the script in the file named by ZEMT_LINE_WORKER, one command a line:
//   out <text>     a line on standard output
//   err <text>     a line on standard error (a JSON message is one)
//   exit <n>       exits with n
//   signal <n>     ends by that signal
//   wait <file>    waits for its standard input to close, writes the file
//                  ("stdin closed") and exits 2, as the real worker does
//   hold <file>    waits until the file exists, then goes on (exits 3 when
//                  it has not come within two minutes)
// At the end of the script it exits 0.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "--worker") return 64;
    std::string request;
    std::getline(std::cin, request);
    const char* script_path = std::getenv("ZEMT_LINE_WORKER");
    if (!script_path) return 65;
    std::ifstream script(script_path);
    std::string line;
    while (std::getline(script, line)) {
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "out") {
            std::cout << rest << '\n' << std::flush;
        } else if (word == "err") {
            std::cerr << rest << '\n' << std::flush;
        } else if (word == "exit") {
            std::exit(std::stoi(rest));
        } else if (word == "signal") {
            std::signal(std::stoi(rest), SIG_DFL);
            std::raise(std::stoi(rest));
        } else if (word == "hold") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!std::filesystem::exists(rest)) {
                if (std::chrono::steady_clock::now() > deadline) std::exit(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (word == "wait") {
            std::string more;
            while (std::getline(std::cin, more)) {
            }
            std::ofstream(rest) << "stdin closed\n";
            std::exit(2);
        }
    }
    return 0;
}
