#pragma once
// A worker child driven straight through its pipes: the test writes its
// standard input as it likes and reads every standard-error line.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::app::testing {

inline std::string fake_worker_program() { return ZEMT_FAKE_WORKER; }

class WorkerChild {
public:
    WorkerChild(const std::string& program, std::vector<std::pair<std::string, std::string>> env = {}) {
        platform::SpawnOptions o;
        o.args = {"--worker"};
        o.env = std::move(env);
        o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = true;
        auto c = platform::spawn(program, o);
        EXPECT_TRUE(c) << (c ? "" : c.error().to_string());
        if (c) child_ = std::move(*c);
        err_ = child_.take_stderr();
        out_ = child_.take_stdout();
        if (err_) reader_.emplace(err_->fd());
    }

    void send(std::string_view text) {
        EXPECT_TRUE(child_.write_stdin({reinterpret_cast<const std::byte*>(text.data()), text.size()}));
    }
    void send_request(const proto::Request& r) { send(*proto::write_request_json(r) + "\n"); }
    void close_stdin() { child_.close_stdin(); }

    // The next standard-error line without its line feed; none at the end.
    std::optional<std::string> next_line() {
        if (!reader_) return std::nullopt;
        std::string line;
        auto more = reader_->read_line(line);
        if (!more || !*more) return std::nullopt;
        if (line.ends_with('\n')) line.pop_back();
        return line;
    }
    // The next line as a message (a failed expectation when it is not one).
    std::optional<proto::Wire> next_wire() {
        auto line = next_line();
        if (!line) return std::nullopt;
        auto w = proto::read_wire_json(*line);
        EXPECT_TRUE(w) << *line;
        return w ? std::optional<proto::Wire>(std::move(*w)) : std::nullopt;
    }
    // Every remaining standard-error line as a message.
    std::vector<proto::Wire> rest() {
        std::vector<proto::Wire> all;
        while (auto w = next_wire()) all.push_back(std::move(*w));
        return all;
    }
    std::string all_stdout() {
        std::string text;
        if (!out_) return text;
        platform::LineReader r(out_->fd());
        std::string line;
        while (true) {
            auto more = r.read_line(line);
            if (!more || !*more) break;
        }
        return line;
    }
    int wait() {
        auto code = child_.wait();
        EXPECT_TRUE(code);
        return code ? *code : -1000;
    }
    int pid() const { return child_.pid(); }

private:
    platform::Child child_;
    std::optional<platform::Pipe> err_;
    std::optional<platform::Pipe> out_;
    std::optional<platform::LineReader> reader_;
};

inline std::vector<std::string> tags_of(const std::vector<proto::Wire>& ws) {
    std::vector<std::string> t;
    for (const auto& w : ws) {
        std::string tag(proto::wire_tag(w));
        if (auto* b = std::get_if<proto::wire::Bake>(&w)) tag += ":" + std::string(proto::event_tag(b->event));
        t.push_back(tag);
    }
    return t;
}

}  // namespace zemt::app::testing
