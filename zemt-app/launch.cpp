#include "zemt-app/launch.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/stdio.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::app {

namespace {

using platform::Error;

enum class Stream { Stderr, Stdout };

void read_worker_pipe(Stream stream, platform::Sender<WorkerLine> lines, RepaintHandle repaint, platform::Pipe pipe) {
    platform::LineReader reader(pipe.fd(), 8192);
    for (;;) {
        std::string line;
        auto more = reader.read_line(line);
        if (!more || !*more) break;
        strip_line_end(line);
        if (!platform::is_valid_utf8(line)) break;
        WorkerLine message =
            stream == Stream::Stderr ? parse_worker_stderr_line(std::move(line)) : WorkerLine(WorkerText{std::move(line)});
        if (!lines.send(std::move(message))) break;
        repaint.request_repaint();
    }
    pipe.close();
    if (stream == Stream::Stderr) repaint.request_repaint();
}

// The request's "op" text, empty when it yields none.
std::string op_text(const proto::Request& request) {
    auto tree = proto::request_to_value(request);
    if (!tree) return {};
    const auto* object = std::get_if<proto::JsonObject>(&tree->data);
    if (!object) return {};
    auto it = object->find("op");
    if (it == object->end()) return {};
    const auto* text = std::get_if<std::string>(&it->second.data);
    return text ? *text : std::string();
}

}  // namespace

WorkerRun& WorkerRun::operator=(WorkerRun&& o) noexcept {
    if (this != &o) {
        let_go();
        child = std::move(o.child);
        lines = std::move(o.lines);
        op = std::move(o.op);
        ended = o.ended;
    }
    return *this;
}

void WorkerRun::let_go() {
    if (lines) lines->close();
    lines.reset();
    child.release();
}

void strip_line_end(std::string& line) {
    if (!line.ends_with('\n')) return;
    line.pop_back();
    if (line.ends_with('\r')) line.pop_back();
}

WorkerLine parse_worker_stderr_line(std::string line) {
    if (auto wire = proto::read_wire_json(line)) return std::move(*wire);
    return WorkerText{std::move(line)};
}

std::vector<std::pair<std::string, std::string>> worker_environment(std::uint64_t jobs, std::uint32_t memory_gib) {
    std::vector<std::pair<std::string, std::string>> env;
    if (jobs != 0) env.emplace_back("ZEMT_BAKE_THREADS", std::to_string(jobs));
    if (memory_gib != 0) env.emplace_back("ZEMT_BAKE_MEMORY", std::to_string(memory_gib));
    return env;
}

platform::Result<platform::Pipe> take_worker_stderr(platform::Child& child) {
    if (auto p = child.take_stderr()) return std::move(*p);
    return platform::fail("the worker has no stderr");
}

platform::Result<platform::Pipe> take_worker_stdout(platform::Child& child) {
    if (auto p = child.take_stdout()) return std::move(*p);
    return platform::fail("the worker has no stdout");
}

void read_worker_stderr(platform::Sender<WorkerLine> lines, RepaintHandle repaint, platform::Pipe pipe) {
    read_worker_pipe(Stream::Stderr, std::move(lines), std::move(repaint), std::move(pipe));
}

void read_worker_stdout(platform::Sender<WorkerLine> lines, RepaintHandle repaint, platform::Pipe pipe) {
    read_worker_pipe(Stream::Stdout, std::move(lines), std::move(repaint), std::move(pipe));
}

platform::Result<WorkerRun> launch_worker(const proto::Request& request, std::uint64_t jobs,
                                          std::uint32_t memory_gib, const RepaintHandle& repaint,
                                          const WorkerProgram& named) {
    RepaintHandle own = repaint;

    std::filesystem::path program;
    if (named) {
        program = *named;
    } else {
        auto self = platform::current_executable();
        if (!self) return std::unexpected(Error(self.error().message()).context("find this program"));
        program = std::move(*self);
    }

    platform::SpawnOptions options;
    options.args = {"--worker"};
    options.env = worker_environment(jobs, memory_gib);
    options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = true;
    // A terminal's Ctrl-C or hang-up reaches the front alone, which then
    // stops the worker and removes what it left; a worker whose front is
    // gone ends itself when its input closes.
    options.own_process_group = true;
    auto started = platform::spawn(program, options);
    if (!started) return std::unexpected(Error(started.error().message()).context("start the bake worker"));
    platform::Child child = std::move(*started);
    // From here a failure lets the child go without a kill: it ends itself
    // once it sees its input close.
    auto give_up = [&child](Error e) {
        child.release();
        return std::unexpected(std::move(e));
    };

    auto text = proto::write_request_json(request);
    if (!text) return give_up(std::move(text).error());
    const std::string op = op_text(request);

    log_line(fmt::format("worker {} started: {}", child.pid(), op));

    if (!child.has_stdin()) return give_up(Error("the worker has no stdin"));
    text->push_back('\n');
    if (auto sent = child.write_stdin({reinterpret_cast<const std::byte*>(text->data()), text->size()}); !sent)
        return give_up(Error(sent.error().message()).context("send the request"));

    auto channel = std::make_shared<WorkerLines>();
    auto first = platform::Sender<WorkerLine>::of(channel);
    auto second = first;

    auto err = take_worker_stderr(child);
    if (!err) return give_up(std::move(err).error());
    auto out = take_worker_stdout(child);
    if (!out) return give_up(std::move(out).error());

    try {
        std::thread(read_worker_stderr, std::move(first), RepaintHandle(own), std::move(*err)).detach();
        std::thread(read_worker_stdout, std::move(second), std::move(own), std::move(*out)).detach();
    } catch (const std::system_error& e) {
        channel->close();
        return give_up(Error(e.what()).context("start a reader of the worker"));
    }
    return WorkerRun(std::move(child), std::move(channel), op);
}

}  // namespace zemt::app
