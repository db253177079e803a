#pragma once
// Child processes: spawn a program with some of its standard streams on
// pipes (every pipe end close-on-exec in the parent), kill it, reap it.
// A child that ends by a signal reports the negative signal number.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

struct SpawnOptions {
    std::vector<std::string> args;                            // argv[1..]
    std::vector<std::pair<std::string, std::string>> env;     // set on top of this process's environment
    bool pipe_stdin = false;
    bool pipe_stdout = false;
};

class Child {
public:
    Child() = default;
    ~Child();  // a child still running is killed and reaped
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    // Writes all bytes to the child's standard input.
    Status write_stdin(std::span<const std::byte> data);
    void close_stdin();
    // Reads up to out.size() bytes of the child's standard output; 0 at its end.
    Result<std::size_t> read_stdout(std::span<std::byte> out);
    // Sends SIGKILL.
    Status kill();
    // Waits for the child to end: its exit code, or minus the signal that ended it.
    Result<int> wait();
    // As wait, without waiting: none while the child runs.
    Result<std::optional<int>> try_wait();

private:
    friend Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options);
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    void close_fds();
    void reset();
};

Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options);
// The running program's own executable.
Result<std::filesystem::path> current_executable();

}  // namespace platform
