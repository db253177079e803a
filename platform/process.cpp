#include "platform/process.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.hpp"
#include "platform/signals.hpp"

extern char** environ;

namespace platform {

namespace {

int status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

int wait_pid(int pid, int& status, int flags) {
    for (;;) {
        int r = ::waitpid(pid, &status, flags);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// fork and exec with a parent-death signal set in the child before exec
// (posix_spawn has no way to set it). Between fork and exec the child makes
// async-signal-safe calls only. An exec that fails reports its errno through
// a close-on-exec pipe; the child's error, or 0, is returned.
int fork_exec_with_death_signal(pid_t& pid, const char* program, char* const* argv, char* const* envp,
                                std::span<const std::pair<int, int>> redirects, bool own_group, int signal) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return err;
    }
    if (pid == 0) {
        int err = 0;
        if (::prctl(PR_SET_PDEATHSIG, signal) != 0) err = errno;
        // The parent may have ended before the signal was asked for.
        if (err == 0 && ::getppid() != parent) ::_exit(127);
        if (err == 0 && own_group && ::setpgid(0, 0) != 0) err = errno;
        for (auto [from, to] : redirects) {
            if (err != 0 || from < 0) continue;
            // dup2 onto the standard stream clears close-on-exec on the copy.
            if (from == to ? ::fcntl(to, F_SETFD, 0) != 0 : ::dup2(from, to) < 0) err = errno;
        }
        if (err == 0) {
            ::execve(program, argv, envp);
            err = errno;
        }
        while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
        int st = 0;
        (void)wait_pid(pid, st, 0);
        pid = -1;
        return err;
    }
    return 0;
}

// One read of a descriptor, retried when interrupted.
Result<std::size_t> read_some(int fd, std::span<std::byte> out, const std::string& what) {
    for (;;) {
        ssize_t n = ::read(fd, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error(errno, what));
    }
}

// Writes every byte, continuing short and interrupted writes.
Status write_every(int fd, std::span<const std::byte> data, const std::string& what) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, what));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Pipe& Pipe::operator=(Pipe&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Pipe::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::size_t> Pipe::read(std::span<std::byte> out) const {
    if (fd_ < 0) return fail("read from a closed pipe");
    return read_some(fd_, out, "read from a pipe");
}

Status Pipe::write_all(std::span<const std::byte> data) const {
    if (fd_ < 0) return fail("write to a closed pipe");
    return write_every(fd_, data, "write to a pipe");
}

Result<std::pair<Pipe, Pipe>> make_pipe() {
    ignore_sigpipe();
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno, "make a pipe"));
    return std::pair<Pipe, Pipe>(Pipe(fds[0]), Pipe(fds[1]));
}

Child::~Child() { reset(); }

void Child::reset() {
    close_fds();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        wait_pid(pid_, st, 0);
        pid_ = -1;
    }
}

void Child::release() {
    close_fds();
    if (pid_ <= 0) return;
    const int pid = pid_;
    pid_ = -1;
    try {
        std::thread([pid] {
            int st = 0;
            wait_pid(pid, st, 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: the child stays a zombie until this process ends.
    }
}

Child::Child(Child&& o) noexcept : pid_(o.pid_), in_(o.in_), out_(o.out_), err_(o.err_) {
    o.pid_ = o.in_ = o.out_ = o.err_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        reset();
        pid_ = o.pid_;
        in_ = o.in_;
        out_ = o.out_;
        err_ = o.err_;
        o.pid_ = o.in_ = o.out_ = o.err_ = -1;
    }
    return *this;
}

void Child::close_fds() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    in_ = out_ = err_ = -1;
}

std::optional<Pipe> Child::take_stdout() {
    if (out_ < 0) return std::nullopt;
    Pipe p(out_);
    out_ = -1;
    return p;
}

std::optional<Pipe> Child::take_stderr() {
    if (err_ < 0) return std::nullopt;
    Pipe p(err_);
    err_ = -1;
    return p;
}

void Child::close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

Status Child::write_stdin(std::span<const std::byte> data) {
    if (in_ < 0) return fail("the child's standard input is not a pipe");
    return write_every(in_, data, fmt::format("write to process {}", pid_));
}

Result<std::size_t> Child::read_stdout(std::span<std::byte> out) {
    if (out_ < 0) return fail("the child's standard output is not a pipe");
    return read_some(out_, out, fmt::format("read from process {}", pid_));
}

Status Child::kill() {
    if (pid_ <= 0) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH)
        return std::unexpected(os_error(errno, fmt::format("kill process {}", pid_)));
    return {};
}

Result<int> Child::wait() {
    if (pid_ <= 0) return fail("no child to wait for");
    int st = 0;
    if (wait_pid(pid_, st, 0) < 0) return std::unexpected(os_error(errno, fmt::format("wait for process {}", pid_)));
    pid_ = -1;
    close_fds();
    return status_code(st);
}

Result<std::pair<int, std::uint64_t>> Child::wait_with_peak() {
    if (pid_ <= 0) return fail("no child to wait for");
    int st = 0;
    struct rusage usage {};
    for (;;) {
        const int r = ::wait4(pid_, &st, 0, &usage);
        if (r >= 0) break;
        if (errno != EINTR) return std::unexpected(os_error(errno, fmt::format("wait for process {}", pid_)));
    }
    pid_ = -1;
    close_fds();
    return std::pair<int, std::uint64_t>(status_code(st), static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u);
}

Result<std::optional<int>> Child::try_wait() {
    if (pid_ <= 0) return fail("no child to wait for");
    int st = 0;
    const int r = wait_pid(pid_, st, WNOHANG);
    if (r < 0) return std::unexpected(os_error(errno, fmt::format("wait for process {}", pid_)));
    if (r == 0) return std::optional<int>{};
    pid_ = -1;
    close_fds();
    return std::optional<int>(status_code(st));
}

Result<Child> spawn(const std::filesystem::path& program, const SpawnOptions& options) {
    ignore_sigpipe();
    const std::string what = fmt::format("start {}", program.string());
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) ::close(fd);
    };
    // Standard input, standard output and standard error, in that order.
    for (auto [wanted, fds] : {std::pair{options.pipe_stdin, in_pipe}, std::pair{options.pipe_stdout, out_pipe},
                               std::pair{options.pipe_stderr, err_pipe}}) {
        if (wanted && ::pipe2(fds, O_CLOEXEC) != 0) {
            int err = errno;
            close_all();
            return std::unexpected(os_error(err, what));
        }
    }

    std::vector<std::string> argv_s;
    argv_s.push_back(program.string());
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        std::string_view key = kv.substr(0, eq);
        bool replaced = false;
        for (auto& [k, v] : options.env) replaced = replaced || k == key;
        if (!replaced) env_s.emplace_back(kv);
    }
    for (auto& [k, v] : options.env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 0, 1 and 2 clears close-on-exec for the child's copies only.
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (options.pipe_stderr) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.own_process_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    int rc = 0;
    if (options.parent_death_signal == 0) {
        rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    } else {
        const std::pair<int, int> redirects[] = {{options.pipe_stdin ? in_pipe[0] : -1, 0},
                                                 {options.pipe_stdout ? out_pipe[1] : -1, 1},
                                                 {options.pipe_stderr ? err_pipe[1] : -1, 2}};
        rc = fork_exec_with_death_signal(pid, program.c_str(), argv.data(), envp.data(), redirects,
                                         options.own_process_group, options.parent_death_signal);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        close_all();
        return std::unexpected(os_error(rc, what));
    }
    Child c;
    c.pid_ = pid;
    if (options.pipe_stdin) {
        ::close(in_pipe[0]);
        c.in_ = in_pipe[1];
    }
    if (options.pipe_stdout) {
        ::close(out_pipe[1]);
        c.out_ = out_pipe[0];
    }
    if (options.pipe_stderr) {
        ::close(err_pipe[1]);
        c.err_ = err_pipe[0];
    }
    return c;
}

bool process_exists(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string signal_name(int signal) {
    if (const char* abbrev = ::sigabbrev_np(signal)) return fmt::format("SIG{}", abbrev);
    return fmt::format("signal {}", signal);
}

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error(ec.value(), "read /proc/self/exe"));
    return p;
}

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform
