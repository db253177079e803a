#pragma once
// Starting a worker: this same program with `--worker`, its three standard
// streams on pipes, the request written as one line on its standard input
// (kept open: closing it is what ends a worker still busy), and two reader
// threads that turn its standard error and standard output into
// `WorkerLine`s on one channel, asking the window for a frame after each.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/channel.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

// The shared handle through which any thread asks the window for a new
// frame. It never blocks; a default handle asks nothing.
class RepaintHandle {
public:
    RepaintHandle() = default;
    explicit RepaintHandle(std::function<void()> request)
        : request_(std::make_shared<const std::function<void()>>(std::move(request))) {}
    void request_repaint() const {
        if (request_ && *request_) (*request_)();
    }

private:
    std::shared_ptr<const std::function<void()>> request_;
};

// A line of a worker that is not one message: every standard-output line,
// and standard-error lines that are not exactly one JSON message.
struct WorkerText {
    std::string text;
    bool operator==(const WorkerText&) const = default;
};
using WorkerLine = std::variant<proto::Wire, WorkerText>;
using WorkerLines = platform::Channel<WorkerLine>;

// What a launcher keeps of one running worker. Dropping it closes the
// child's standard input and the receiving end of its lines; it neither
// kills the child nor waits for it (the child ends itself when it sees its
// input close, and is reaped when it does).
class WorkerRun {
public:
    WorkerRun() = default;
    WorkerRun(platform::Child child, std::shared_ptr<WorkerLines> lines, std::string op)
        : child(std::move(child)), lines(std::move(lines)), op(std::move(op)) {}
    ~WorkerRun() { let_go(); }
    WorkerRun(WorkerRun&&) noexcept = default;
    WorkerRun& operator=(WorkerRun&& o) noexcept;
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    platform::Child child;               // the process and its standard input
    std::shared_ptr<WorkerLines> lines;  // what both reader threads send, in arrival order
    std::string op;                      // the request's "op" text, for log lines
    bool ended = false;                  // set by the window once both readers have finished

private:
    void let_go();
};

// The variables a child gets on top of this process's environment:
// ZEMT_BAKE_THREADS and ZEMT_BAKE_MEMORY as plain decimals, each only when
// its value is not 0.
std::vector<std::pair<std::string, std::string>> worker_environment(std::uint64_t jobs, std::uint32_t memory_gib);

// The program started as the worker: none means this program itself
// (tests name a built one).
using WorkerProgram = std::optional<std::filesystem::path>;

// Starts the worker for the request: the system's errors come back under
// "find this program", "start the bake worker" or "send the request", or as
// "the worker has no stdin", "... stderr", "... stdout". A child already
// started is let go, not killed.
platform::Result<WorkerRun> launch_worker(const proto::Request& request, std::uint64_t jobs,
                                          std::uint32_t memory_gib, const RepaintHandle& repaint,
                                          const WorkerProgram& program = {});

// The pipes of a freshly started child, taken out of it.
platform::Result<platform::Pipe> take_worker_stderr(platform::Child& child);
platform::Result<platform::Pipe> take_worker_stdout(platform::Child& child);

// Bodies of the two reader threads. Each reads its pipe line by line (an
// 8 KiB buffer), stops at the end of the stream, at a read error, at the
// first line that is not UTF-8 (lost) and once the receiving end is gone;
// the standard-error reader asks for one more frame when it stops.
void read_worker_stderr(platform::Sender<WorkerLine> lines, RepaintHandle repaint, platform::Pipe pipe);
void read_worker_stdout(platform::Sender<WorkerLine> lines, RepaintHandle repaint, platform::Pipe pipe);

// A standard-error line as the reader sends it: the message when the line
// is exactly one JSON message (blanks around it allowed), else the text.
WorkerLine parse_worker_stderr_line(std::string line);

// Drops a line's line feed and then a carriage return right before it; a
// line without a line feed is kept whole.
void strip_line_end(std::string& line);

}  // namespace zemt::app
