// Children with all three standard streams on pipes, the read ends taken
// out, released children reaped without a kill, the line reader over a
// pipe, and channels whose last sender closes them.

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/channel.hpp"
#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "platform/testing.hpp"

namespace {

using platform::testutil::as_bytes;

platform::Child start_shell(const std::string& script, bool pipes = true) {
    platform::SpawnOptions o;
    o.args = {"-c", script};
    o.pipe_stdin = pipes;
    o.pipe_stdout = pipes;
    o.pipe_stderr = pipes;
    auto c = platform::spawn("/bin/sh", o);
    EXPECT_TRUE(c) << (c ? "" : c.error().to_string());
    return std::move(*c);
}

std::string read_all(platform::Pipe& p) {
    std::string out;
    std::byte buf[256];
    for (;;) {
        auto n = p.read(buf);
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    return out;
}

TEST(WorkerProcess, ThreeStreamsOnPipesAndTakenOut) {
    auto c = start_shell("read line; printf 'out:%s\\n' \"$line\"; printf 'err:%s\\n' \"$line\" >&2; exit 3");
    ASSERT_TRUE(c.has_stdin());
    ASSERT_TRUE(c.write_stdin(as_bytes("hi\n")));
    auto out = c.take_stdout();
    auto err = c.take_stderr();
    ASSERT_TRUE(out && err);
    EXPECT_FALSE(c.take_stdout());  // taken once
    EXPECT_FALSE(c.take_stderr());
    EXPECT_EQ(read_all(*out), "out:hi\n");
    EXPECT_EQ(read_all(*err), "err:hi\n");
    auto code = c.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 3);
}

TEST(WorkerProcess, NoPipesMeansNothingToTake) {
    auto c = start_shell("exit 0", false);
    EXPECT_FALSE(c.has_stdin());
    EXPECT_FALSE(c.take_stdout());
    EXPECT_FALSE(c.take_stderr());
    EXPECT_EQ(*c.wait(), 0);
}

TEST(WorkerProcess, KilledChildReportsMinusTheSignal) {
    auto c = start_shell("sleep 30");
    ASSERT_TRUE(c.kill());
    auto code = c.wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, -9);
}

// A child started with a parent-death signal: pipes and exit codes as
// posix_spawn's, an exec failure reported by its errno, and the signal sent
// once the thread that started it ends, though the process goes on. Without
// the option the child outlives that thread.
TEST(WorkerProcess, ParentDeathSignalComesWhenTheStartingThreadEnds) {
    platform::SpawnOptions o;
    o.args = {"-c", "read line; printf 'out:%s\\n' \"$line\"; exit 4"};
    o.pipe_stdin = o.pipe_stdout = true;
    o.parent_death_signal = SIGTERM;
    auto echo = platform::spawn("/bin/sh", o);
    ASSERT_TRUE(echo) << echo.error().to_string();
    ASSERT_TRUE(echo->write_stdin(as_bytes("hi\n")));
    auto out = echo->take_stdout();
    ASSERT_TRUE(out);
    EXPECT_EQ(read_all(*out), "out:hi\n");
    EXPECT_EQ(*echo->wait(), 4);

    auto missing = platform::spawn("/nonexistent/zemt-no-such-program", o);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().to_string().find("No such file or directory"), std::string::npos)
        << missing.error().to_string();

    for (const int signal : {SIGTERM, 0}) {
        SCOPED_TRACE(signal);
        platform::SpawnOptions s;
        s.args = {"-c", "exec sleep 60"};
        s.parent_death_signal = signal;
        std::optional<platform::Child> child;
        std::thread([&] {
            auto c = platform::spawn("/bin/sh", s);
            if (c) child.emplace(std::move(*c));
        }).join();
        ASSERT_TRUE(child.has_value());
        if (signal != 0) {
            // A deadline that only stops a hang.
            std::optional<int> code;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!code && std::chrono::steady_clock::now() < end) {
                auto ended = child->try_wait();
                ASSERT_TRUE(ended);
                code = *ended;
                if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(code, std::optional<int>(-SIGTERM));
        } else {
            // Still sleeping a moment after its thread ended; the Child's
            // destructor ends it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            auto running = child->try_wait();
            ASSERT_TRUE(running);
            EXPECT_FALSE(running->has_value());
        }
    }
}

// A released child is neither killed nor left a zombie: it ends by itself
// when its input closes, and something reaps it.
TEST(WorkerProcess, ReleaseClosesInputAndReapsWithoutKilling) {
    platform::testutil::TempDir dir;
    const auto mark = dir / "ended";
    auto c = start_shell("cat >/dev/null; echo done > '" + mark.string() + "'");
    const int pid = c.pid();
    auto out = c.take_stdout();  // the test keeps a read end: the child is not stopped by SIGPIPE
    c.release();
    EXPECT_EQ(c.pid(), -1);
    const char state = platform::testutil::wait_until_gone(pid);
    EXPECT_EQ(state, 0) << "process " << pid << " still listed (state " << state << ")";
    std::ifstream f(mark);
    std::string text;
    std::getline(f, text);
    EXPECT_EQ(text, "done");  // it ran to its end: not killed
}

TEST(WorkerProcess, LineReaderKeepsLineFeedsAndTheUnendedLastLine) {
    auto pipe = platform::make_pipe();
    ASSERT_TRUE(pipe);
    auto& [r, w] = *pipe;
    std::string big(20000, 'x');
    std::thread writer([&] {
        ASSERT_TRUE(w.write_all(as_bytes("one\r\n\ntwo\n" + big + "\nlast")));
        w.close();
    });
    platform::LineReader reader(r.fd(), 16);
    std::vector<std::string> lines;
    for (;;) {
        std::string line;
        auto more = reader.read_line(line);
        ASSERT_TRUE(more);
        if (!*more) break;
        lines.push_back(line);
    }
    writer.join();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one\r\n");
    EXPECT_EQ(lines[1], "\n");
    EXPECT_EQ(lines[2], "two\n");
    EXPECT_EQ(lines[3], big + "\n");
    EXPECT_EQ(lines[4], "last");
}

TEST(WorkerProcess, LastSenderDroppedClosesTheChannel) {
    auto ch = std::make_shared<platform::Channel<int>>();
    auto a = platform::Sender<int>::of(ch);
    {
        auto b = a;
        EXPECT_TRUE(b.send(1));
    }
    EXPECT_FALSE(ch->closed());  // one sender left
    EXPECT_TRUE(a.send(2));
    a = {};
    EXPECT_TRUE(ch->closed());
    EXPECT_FALSE(ch->finished());  // two values still waiting
    EXPECT_EQ(ch->try_recv(), 1);
    EXPECT_EQ(ch->recv_for(std::chrono::milliseconds(1)), 2);
    EXPECT_TRUE(ch->finished());
}

TEST(WorkerProcess, SendFailsOnceTheReceiverClosed) {
    auto ch = std::make_shared<platform::Channel<int>>();
    auto s = platform::Sender<int>::of(ch);
    ch->close();
    EXPECT_FALSE(s.send(1));
    EXPECT_FALSE(platform::Sender<int>{}.send(1));
}

TEST(WorkerProcess, RecvForTimesOutOnAnOpenEmptyChannel) {
    platform::Channel<int> ch;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ch.recv_for(std::chrono::milliseconds(30)), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
    EXPECT_FALSE(ch.finished());
}

}  // namespace
