#pragma once
// Child processes: spawn a program with some of its standard streams on
// pipes (every pipe end close-on-exec in the parent), kill it, reap it.
// A child that ends by a signal reports the negative signal number.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// One end of a pipe, closed when dropped.
class Pipe {
public:
    Pipe() = default;
    explicit Pipe(int fd) : fd_(fd) {}
    ~Pipe() { close(); }
    Pipe(Pipe&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Pipe& operator=(Pipe&& o) noexcept;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads up to out.size() bytes; 0 at the end of the stream. Interrupted
    // reads are retried.
    Result<std::size_t> read(std::span<std::byte> out) const;
    // Writes all bytes, looping over short writes.
    Status write_all(std::span<const std::byte> data) const;
    void close();

private:
    int fd_ = -1;
};

// A new pipe: (read end, write end), both close-on-exec.
Result<std::pair<Pipe, Pipe>> make_pipe();

struct SpawnOptions {
    std::vector<std::string> args;                            // argv[1..]
    std::vector<std::pair<std::string, std::string>> env;     // set on top of this process's environment
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    // The child leads a process group of its own, so that the signals a
    // terminal sends to its foreground group (Ctrl-C, a hang-up) reach only
    // the parent, which then decides what becomes of the child.
    bool own_process_group = false;
    // Non-zero: the signal the child gets once the thread that started it
    // ends (Linux's parent-death signal), so that a child of a process killed
    // outright does not outlive it. The signal comes when that *thread* ends,
    // not the process: only for a child started from a thread that lives as
    // long as the child should. A child started so is made by fork and exec
    // rather than posix_spawn.
    int parent_death_signal = 0;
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
    bool has_stdin() const { return in_ >= 0; }
    // Writes all bytes to the child's standard input.
    Status write_stdin(std::span<const std::byte> data);
    void close_stdin();
    // Reads up to out.size() bytes of the child's standard output; 0 at its end.
    Result<std::size_t> read_stdout(std::span<std::byte> out);
    // The read ends of the child's standard output and standard error, taken
    // out of the child (none when that stream is not a pipe or was taken).
    std::optional<Pipe> take_stdout();
    std::optional<Pipe> take_stderr();
    // Sends SIGKILL.
    Status kill();
    // Waits for the child to end: its exit code, or minus the signal that ended it.
    Result<int> wait();
    // As wait, and the most memory the child, or any child of its that it
    // waited for, held at once (the kernel's resident peak, in bytes).
    Result<std::pair<int, std::uint64_t>> wait_with_peak();
    // As wait, without waiting: none while the child runs.
    Result<std::optional<int>> try_wait();
    // Lets the child go without killing it: closes the pipes still held
    // (standard input first) and hands the process to a thread that reaps it
    // whenever it ends, so it never stays a zombie.
    void release();

private:
    friend Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options);
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    void close_fds();
    void reset();
};

Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options);
// Whether a process with this id exists (one that is ours or not).
bool process_exists(std::uint32_t pid);
// "SIGKILL" for a signal number the system names, else "signal <n>".
std::string signal_name(int signal);

// The running program's own executable.
Result<std::filesystem::path> current_executable();
// The first executable file called `program` in the folders of PATH (in
// order, empty entries skipped; "/usr/bin:/bin" when PATH is unset), or none.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

}  // namespace platform
