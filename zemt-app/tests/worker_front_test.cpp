// The shell front over the real launcher and a worker child with scripted
// services: its words, the lines it prints, exit codes for a written level,
// a refused or faulting job and a worker that stops early, listing maps,
// and Ctrl-C, which stops the worker as cancelling a run does.

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "platform/testing.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using zemt::app::testing::fake_worker_program;

// The test program as a front of its own, for the Ctrl-C test: the words
// come from ZEMT_FRONT_CHILD, separated by line feeds.
struct FrontChildEntry {
    FrontChildEntry() {
        const char* words = std::getenv("ZEMT_FRONT_CHILD");
        if (!words) return;
        std::vector<std::string> list;
        std::string cur;
        for (const char* p = words; *p; ++p) {
            if (*p == '\n') {
                list.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(*p);
            }
        }
        ::_exit(run_bake_front(list, FrontIo::standard(), fake_worker_program()));
    }
} front_child_entry;

struct Printed {
    std::vector<std::string> out, err;
    std::vector<WorkerLine> seen;
    FrontIo io() {
        return FrontIo{[this](std::string_view l) { out.emplace_back(l); },
                       [this](std::string_view l) { err.emplace_back(l); },
                       [this](const WorkerLine& l) { seen.push_back(l); }};
    }
};

TEST(WorkerFront, Banner) {
    struct Case {
        std::uint64_t threads, memory;
        std::string line;
    };
    for (const Case& k : {Case{14, 17179869184ull, "zemt 0.12.0, 14 threads, 16 GiB to plan with"},
                          Case{1, 1610612736ull, "zemt 0.12.0, 1 threads, 2 GiB to plan with"},
                          Case{6, 2684354560ull, "zemt 0.12.0, 6 threads, 2 GiB to plan with"},
                          Case{4, 1073741824ull, "zemt 0.12.0, 4 threads, 1 GiB to plan with"},
                          // Under 1 GiB the plan shows in MiB, not as 0 GiB.
                          Case{4, 134217728ull, "zemt 0.12.0, 4 threads, 128 MiB to plan with"},
                          Case{4, 536870912ull, "zemt 0.12.0, 4 threads, 512 MiB to plan with"},
                          Case{6, 0, "zemt 0.12.0, 6 threads, 0 MiB to plan with"}})
        EXPECT_EQ(banner_line(zp::wire::Hello{1, "0.12.0", {"q3"}, k.threads, k.memory}), k.line);
}

TEST(WorkerFront, ABakeThatWritesItsLevel) {
    platform::testutil::TempDir dir;
    const std::string out = (dir / "maps" / "dm1.zemt").string();
    Printed p;
    const int code = run_bake_front(std::vector<std::string>{"--pk3", "/games/baseoa", "--map", "dm1", "--out", out},
                                    p.io(), fake_worker_program());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.out, (std::vector<std::string>{"zemt 0.12.0, 3 threads, 5 GiB to plan with", "opened 2 maps in 0.0s",
                                               "baking dm1 into " + out, "  textures", "  write", "map dm1",
                                               "  0.8s in all",
                                               "wrote " + out + " (9 bytes in 0.8s), identity 0123456789abcdef"}));
    EXPECT_TRUE(p.err.empty());
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(p.seen.empty());
}

TEST(WorkerFront, BakesThatWriteNothing) {
    struct Case {
        std::string map;
        std::string env;
        std::vector<std::string> err;  // whole lines, or a start for the first
    };
    const std::vector<Case> cases = {
        {"refuse", "", {"failed: maps/refuse.bsp: not an IBSP file"}},
        {"fault", "", {"failed: the fake importer broke at ", std::string(
            "The importer broke on this map. That is a bug worth reporting, with the map.")}},
        {"dm1", "mount-error", {"failed: --pk3 /nowhere: no such file or directory: /nowhere"}},
        {"dm1", "mount-fault", {"failed: the worker stopped without finishing this map (exit 101)"}},
    };
    for (const Case& k : cases) {
        platform::testutil::TempDir dir;
        testenv::EnvGuard env;
        env.set("ZEMT_FAKE_WORKER", k.env);
        Printed p;
        const int code = run_bake_front(
            std::vector<std::string>{"--pk3", "/games", "--map", k.map, "--out", (dir / "x.zemt").string(), "--fast"},
            p.io(), fake_worker_program());
        EXPECT_EQ(code, 1) << k.map;
        ASSERT_EQ(p.err.size(), k.err.size()) << k.map;
        EXPECT_TRUE(p.err[0].starts_with(k.err[0])) << p.err[0];
        for (std::size_t i = 1; i < k.err.size(); ++i) EXPECT_EQ(p.err[i], k.err[i]);
        EXPECT_FALSE(fs::exists(dir / "x.zemt"));
    }
}

// "wrote" is printed only once the level is in place: a job whose level
// never arrives fails without it.
TEST(WorkerFront, NoWroteUntilTheLevelIsInPlace) {
    platform::testutil::TempDir dir;
    const std::string out = (dir / "lost.zemt").string();
    Printed p;
    EXPECT_EQ(run_bake_front(std::vector<std::string>{"--pk3", "/games", "--map", "no-file", "--out", out}, p.io(),
                             fake_worker_program()),
              1);
    for (const std::string& l : p.out) EXPECT_FALSE(l.starts_with("wrote ")) << l;
    EXPECT_EQ(p.err, std::vector<std::string>{"failed: move " + out + " into place: No such file or directory"});
}

TEST(WorkerFront, RefusedWordsPrintTheUsage) {
    Printed p;
    EXPECT_EQ(run_bake_front(std::vector<std::string>{"--pk3", "/a", "--region", "1,2"}, p.io(), fake_worker_program()),
              2);
    EXPECT_EQ(p.err, (std::vector<std::string>{"zemt bake: --region expects three finite numbers X,Z,R, not 1,2",
                                               bake_usage()}));
    EXPECT_TRUE(p.out.empty());
    EXPECT_TRUE(p.seen.empty());
    Printed l;
    EXPECT_EQ(run_list_front(std::vector<std::string>{"--pk3"}, l.io(), fake_worker_program()), 2);
    EXPECT_EQ(l.err, (std::vector<std::string>{"zemt list: --pk3 needs a value", list_usage()}));
    EXPECT_TRUE(l.seen.empty());
}

TEST(WorkerFront, AWorkerThatCannotStart) {
    platform::testutil::TempDir dir;
    Printed p;
    EXPECT_EQ(run_bake_front(std::vector<std::string>{"--pk3", "/a", "--map", "m", "--out", "o.zemt"}, p.io(),
                             dir / "missing"),
              1);
    EXPECT_EQ(p.err, std::vector<std::string>{"zemt bake: start the bake worker: No such file or directory"});
}

TEST(WorkerFront, ListPrintsTheMapNames) {
    testenv::EnvGuard env;
    env.set("ZEMT_FAKE_WORKER", "maps=aggressor;dm1;q3dm17");
    Printed p;
    EXPECT_EQ(run_list_front(std::vector<std::string>{"--pk3", "/games/baseoa"}, p.io(), fake_worker_program()), 0);
    EXPECT_EQ(p.out, (std::vector<std::string>{"aggressor", "dm1", "q3dm17"}));
    EXPECT_TRUE(p.err.empty());

    env.set("ZEMT_FAKE_WORKER", "mount-error");
    Printed q;
    EXPECT_EQ(run_list_front(std::vector<std::string>{"--pk3", "/nowhere"}, q.io(), fake_worker_program()), 1);
    EXPECT_TRUE(q.out.empty());
    EXPECT_EQ(q.err, std::vector<std::string>{"failed: --pk3 /nowhere: no such file or directory: /nowhere"});
}

// A worker killed in the middle of a map (by hand, or by the system for
// want of memory) fails the bake as any failure does: one line that begins
// "failed: " and names how it ended, exit 1, the older level as it was and
// nothing of the worker's left in the folder.
TEST(WorkerFront, AKilledWorkerFailsTheBakeWithAFailedLine) {
    struct Case {
        int signal;
        std::string err;
    };
    const std::vector<Case> cases = {
        {SIGKILL, "failed: the worker stopped without finishing this map (killed by SIGKILL, perhaps out of memory)"},
        {SIGTERM, "failed: the worker stopped without finishing this map (killed by SIGTERM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        platform::testutil::TempDir dir;
        const fs::path level = dir / "level.zemt";
        std::ofstream(level, std::ios::binary) << "the older level";
        const auto partials = [&] {
            std::vector<fs::path> found;
            for (auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with(".zemt-partial-")) found.push_back(e.path());
            return found;
        };
        Printed p;
        FrontIo io = p.io();
        bool killed = false;
        // The "slow" job waits after its first stage: the worker is killed
        // there, found by the staging folder it names after its process id.
        io.seen = [&](const WorkerLine& l) {
            p.seen.push_back(l);
            const auto* w = std::get_if<zp::Wire>(&l);
            const auto* b = w ? std::get_if<zp::wire::Bake>(w) : nullptr;
            if (killed || !b || !std::holds_alternative<zp::event::Stage>(b->event)) return;
            const auto found = partials();
            ASSERT_EQ(found.size(), 1u);
            const int pid = std::stoi(found[0].filename().string().substr(std::string_view(".zemt-partial-").size()));
            ASSERT_EQ(::kill(pid, c.signal), 0);
            killed = true;
        };
        const int code = run_bake_front(
            std::vector<std::string>{"--pk3", "/games", "--map", "slow", "--out", level.string(), "--fast"}, io,
            fake_worker_program());
        ASSERT_TRUE(killed);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(p.err, std::vector<std::string>{c.err});
        for (const std::string& l : p.out) EXPECT_FALSE(l.starts_with("wrote ")) << l;
        EXPECT_TRUE(partials().empty());
        std::ifstream f(level, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "the older level");
    }
}

// Ctrl-C during a bake: the front kills its worker, waits for it and removes
// the worker's partial folder. Which way it ends is decided by whether the
// level was moved into place, not by when the signal came: stopped before,
// the older level stays and the front ends with 130; stopped after, the bake
// has succeeded, "wrote" is printed and the front ends with 0.
TEST(WorkerFront, InterruptStopsTheWorkerAndTheLevelInPlaceDecidesTheEnd) {
    struct Case {
        std::string map;
        std::string moment;  // the stage line after which Ctrl-C comes
        int code;
        std::string err_line;  // the one line of standard error, "" for none
        bool new_level;
    };
    const std::vector<Case> cases = {
        {"slow", "  textures\n", 130, "cancelled: the worker was stopped and its unfinished files removed\n",
         false},
        {"published-slow", "  in place\n", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        platform::testutil::TempDir dir;
        const fs::path level = dir / "level.zemt";
        std::ofstream(level, std::ios::binary) << "the older level";
        auto self = platform::current_executable();
        ASSERT_TRUE(self);
        platform::SpawnOptions o;
        o.env = {{"ZEMT_FRONT_CHILD", "--pk3\n/games\n--map\n" + c.map + "\n--out\n" + level.string() + "\n"}};
        o.pipe_stdout = true;
        o.pipe_stderr = true;
        auto front = platform::spawn(*self, o);
        ASSERT_TRUE(front);
        auto out = front->take_stdout();
        auto err = front->take_stderr();
        platform::LineReader lines(out->fd());
        std::string line;
        bool reached = false;
        while (!reached) {
            line.clear();
            auto more = lines.read_line(line);
            if (!more || !*more) break;
            reached = line == c.moment;
        }
        ASSERT_TRUE(reached);
        auto partials = [&] {
            int n = 0;
            for (auto& e : fs::directory_iterator(dir.path()))
                n += e.path().filename().string().starts_with(".zemt-partial-");
            return n;
        };
        EXPECT_EQ(partials(), 1);
        ASSERT_EQ(::kill(front->pid(), SIGINT), 0);
        auto code = front->wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, c.code);
        EXPECT_EQ(partials(), 0);

        auto all_lines = [](platform::LineReader& r) {
            std::vector<std::string> got;
            for (std::string l;; l.clear()) {
                auto more = r.read_line(l);
                if (!more || !*more) break;
                got.push_back(l);
            }
            return got;
        };
        const std::vector<std::string> rest = all_lines(lines);
        platform::LineReader err_lines(err->fd());
        const std::vector<std::string> errs = all_lines(err_lines);
        if (c.err_line.empty()) {
            EXPECT_TRUE(errs.empty()) << ::testing::PrintToString(errs);
        } else {
            EXPECT_EQ(errs, std::vector<std::string>{c.err_line});
        }
        if (c.new_level) {
            EXPECT_EQ(rest, std::vector<std::string>{"wrote " + level.string() +
                                                     " (64 bytes in 0.8s), identity 0123456789abcdef\n"});
            auto id = zemt::symbols::read_level_identity(level);
            ASSERT_TRUE(id);
            EXPECT_EQ(*id, 0x0123456789abcdefull);
        } else {
            for (const std::string& l : rest) EXPECT_FALSE(l.starts_with("wrote ")) << l;
            std::ifstream f(level, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "the older level");
        }
    }
}

}  // namespace
