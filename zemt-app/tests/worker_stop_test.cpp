// A bake of a real OpenArena map stopped at several moments, from every
// side: the shell front, its worker and the front's whole process group,
// each with the signals a user or a terminal sends. Every time the older
// level stays as it was or the finished new one took its place, nothing of
// the stopped bake is left beside it, and the front's exit code says which:
// 0 when the new level stands, the stop's code when the older one does.

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zemt::app::testing::zemt_program;

constexpr const char* kStopMap = "oa_ctf2";
const std::string kOlder = "the older level, which must survive every stop";

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<fs::path> partial_folders(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(".zemt-partial-")) out.push_back(it->path());
    return out;
}

// Whether a staging folder holds a file being written (the publisher's
// temporary).
bool writing(const fs::path& dir) {
    for (const fs::path& folder : partial_folders(dir)) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".tmp") return true;
    }
    return false;
}

// A process that is gone or only waits to be reaped.
bool process_gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// `zemt bake` as the user runs it, leading a process group of its own as a
// shell would start it; its lines gathered as they come.
class Front {
public:
    explicit Front(const fs::path& out, bool fast = true) {
        platform::SpawnOptions o;
        o.args = {"bake", "--pk3", zemt::bake::testing::baseoa_folder().string(), "--map", kStopMap, "--out", out.string()};
        if (fast) o.args.push_back("--fast");
        o.pipe_stdout = o.pipe_stderr = true;
        o.own_process_group = true;
        auto c = platform::spawn(zemt_program(), o);
        EXPECT_TRUE(c) << (c ? "" : c.error().to_string());
        if (!c) return;
        child_ = std::move(*c);
        out_reader_ = std::thread(&Front::gather, this, std::move(*child_.take_stdout()), &out_);
        err_reader_ = std::thread(&Front::gather, this, std::move(*child_.take_stderr()), &err_);
    }
    ~Front() { (void)finish(); }

    int pid() const { return child_.pid(); }
    bool has_out_line(const std::string& line) const {
        std::lock_guard lock(mu_);
        return std::find(out_.begin(), out_.end(), line) != out_.end();
    }
    std::vector<std::string> err() const {
        std::lock_guard lock(mu_);
        return err_;
    }
    bool ended() const {
        std::lock_guard lock(mu_);
        return readers_done_ == 2;
    }
    // Its exit code, once it has ended.
    std::optional<int> finish() {
        if (out_reader_.joinable()) out_reader_.join();
        if (err_reader_.joinable()) err_reader_.join();
        if (!code_ && child_.pid() > 0)
            if (auto c = child_.wait()) code_ = *c;
        return code_;
    }

private:
    void gather(platform::Pipe pipe, std::vector<std::string>* into) {
        platform::LineReader reader(pipe.fd());
        for (;;) {
            std::string line;
            auto more = reader.read_line(line);
            if (!more || !*more) break;
            if (line.ends_with('\n')) line.pop_back();
            std::lock_guard lock(mu_);
            into->push_back(std::move(line));
        }
        std::lock_guard lock(mu_);
        ++readers_done_;
    }

    platform::Child child_;
    mutable std::mutex mu_;
    std::vector<std::string> out_, err_;
    int readers_done_ = 0;
    std::thread out_reader_, err_reader_;
    std::optional<int> code_;
};

enum class Target { Front, Worker, Group };
enum class Moment { Textures, Assemble, Writing };

const char* name_of(Target t) { return t == Target::Front ? "front" : t == Target::Worker ? "worker" : "group"; }
const char* name_of(Moment m) {
    return m == Moment::Textures ? "textures" : m == Moment::Assemble ? "assemble" : "writing the level";
}

// Waits for the moment; false when the bake ended first.
bool wait_for(Moment m, const Front& front, const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (front.ended()) return false;
        switch (m) {
            case Moment::Textures:
                if (front.has_out_line("  textures") && !partial_folders(dir).empty()) return true;
                break;
            case Moment::Assemble:
                if (front.has_out_line("  assemble")) return true;
                break;
            case Moment::Writing:
                if (writing(dir)) return true;
                break;
        }
        std::this_thread::sleep_for(m == Moment::Writing ? 200us : 2ms);
    }
    return false;
}

std::optional<int> worker_pid(const fs::path& dir) {
    for (const fs::path& f : partial_folders(dir)) return std::stoi(f.filename().string().substr(14));
    return std::nullopt;
}

// A level as a finished bake writes it: its header's magic, and a size
// within a few bytes of the reference bake's (its texts carry times).
bool a_whole_level(const std::string& bytes, const std::string& reference) {
    const auto a = static_cast<long long>(bytes.size()), b = static_cast<long long>(reference.size());
    return bytes.substr(0, 4) == reference.substr(0, 4) && a > b - 256 && a < b + 256;
}

std::string signal_words(int signal) {
    return signal == SIGKILL ? "killed by SIGKILL, perhaps out of memory" : "killed by " + platform::signal_name(signal);
}

TEST(WorkerStop, KillsAndInterruptsAtSeveralMomentsOfARealBake) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const fs::path dir = tmp / "levels";
    const fs::path out = dir / (std::string(kStopMap) + ".zemt");

    // A finished bake, to know a new level when one took the older's place.
    std::string baked;
    {
        Front front(tmp / "reference" / out.filename());
        ASSERT_EQ(front.finish(), 0) << ::testing::PrintToString(front.err());
        baked = read_file(tmp / "reference" / out.filename());
        ASSERT_GT(baked.size(), 4096u);
    }

    struct Case {
        Target target;
        int signal;
        Moment moment;
    };
    const std::vector<Case> cases = {
        {Target::Front, SIGINT, Moment::Textures},   {Target::Front, SIGINT, Moment::Writing},
        {Target::Front, SIGTERM, Moment::Assemble},  {Target::Front, SIGHUP, Moment::Writing},
        {Target::Front, SIGKILL, Moment::Textures},  {Target::Front, SIGKILL, Moment::Writing},
        {Target::Worker, SIGKILL, Moment::Assemble}, {Target::Worker, SIGKILL, Moment::Writing},
        {Target::Worker, SIGINT, Moment::Textures},  {Target::Worker, SIGTERM, Moment::Writing},
        {Target::Worker, SIGHUP, Moment::Assemble},  {Target::Group, SIGINT, Moment::Textures},
        {Target::Group, SIGINT, Moment::Writing},    {Target::Group, SIGTERM, Moment::Assemble},
        {Target::Group, SIGHUP, Moment::Writing},
    };
    for (const Case& c : cases) {
        const std::string what = fmt::format("{} {} at {}", name_of(c.target), platform::signal_name(c.signal),
                                             name_of(c.moment));
        SCOPED_TRACE(what);
        // A moment can slip by (the level is written in a few milliseconds,
        // and a stop that comes once it is in place is a finished bake): the
        // case is tried again with a fresh older level.
        bool stopped = false;
        for (int attempt = 0; attempt < 12 && !stopped; ++attempt) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::ofstream(out, std::ios::binary) << kOlder;

            Front front(out);
            if (!wait_for(c.moment, front, dir)) {
                (void)front.finish();
                continue;
            }
            const auto worker = worker_pid(dir);
            ASSERT_TRUE(worker);
            const int to = c.target == Target::Front ? front.pid() : c.target == Target::Worker ? *worker : -front.pid();
            ASSERT_EQ(::kill(to, c.signal), 0);
            const auto code = front.finish();
            ASSERT_TRUE(code);
            if (*code == 0) {
                // The level was in place before the stop: the bake succeeded.
                EXPECT_TRUE(a_whole_level(read_file(out), baked));
                EXPECT_TRUE(partial_folders(dir).empty());
                continue;
            }
            stopped = true;

            if (c.target == Target::Front && c.signal == SIGKILL) {
                EXPECT_EQ(*code, -SIGKILL);
                // The orphaned worker sees its input close and ends itself,
                // taking its staging folder with it.
                const auto deadline = std::chrono::steady_clock::now() + 60s;
                while (!process_gone(*worker) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(5ms);
                EXPECT_TRUE(process_gone(*worker));
            } else if (c.target == Target::Worker) {
                EXPECT_EQ(*code, 1);
                const auto err = front.err();
                EXPECT_NE(std::find(err.begin(), err.end(),
                                    "failed: the worker stopped without finishing this map (" +
                                        signal_words(c.signal) + ")"),
                          err.end())
                    << ::testing::PrintToString(err);
            } else {
                EXPECT_EQ(*code, 128 + c.signal);
            }
            EXPECT_TRUE(partial_folders(dir).empty()) << ::testing::PrintToString(partial_folders(dir));
            // A front that reports a stop tells the truth: the older level
            // stands. Only a front killed outright cannot say, and then
            // either level may stand, whole.
            const std::string now = read_file(out);
            if (c.target == Target::Front && c.signal == SIGKILL) {
                EXPECT_TRUE(now == kOlder || a_whole_level(now, baked)) << now.size() << " bytes";
            } else {
                EXPECT_EQ(now, kOlder) << now.size() << " bytes";
            }
        }
        EXPECT_TRUE(stopped) << "the bake never stood at that moment";
    }

    // The next bake finishes and leaves only its level.
    Front front(out);
    EXPECT_EQ(front.finish(), 0);
    EXPECT_TRUE(partial_folders(dir).empty());
    EXPECT_TRUE(a_whole_level(read_file(out), baked));
}

}  // namespace
