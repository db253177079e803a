// The built `zemt` program itself: the commands it knows and refuses, the
// real worker's greeting with the budget from its environment and its
// refusal of a request it cannot parse, a map listing of OpenArena's baseoa
// folder from a shell, and a bake whose source cannot be mounted.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/program.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/worker/real_services.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using zemt::app::testing::run_program;
using zemt::app::testing::tags_of;
using zemt::app::testing::WorkerChild;
using zemt::app::testing::zemt_program;

using zemt::bake::testing::baseoa_folder;

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WorkerProgram, CommandsKnownAndRefused) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err_line;  // a line standard error must hold
    };
    // A path or no argument opens the window; with no display it cannot,
    // and says so.
    const std::string no_window =
        "It needs a display and a graphics driver with OpenGL 4.5. Updating the graphics driver usually fixes this.";
    const std::vector<Case> cases = {
        {{}, 1, no_window},
        {{"dump", "level"}, 2,
         "zemt dump: dump needs a level file and a scope: zemt dump LEVEL SCOPE, the scope map, problems, near or "
         "selection"},
        {{"level.zemt"}, 1, no_window},
        {{"bake", "--pk3", "x"}, 2, "zemt bake: bake needs --map NAME"},
        {{"bake", "--pk3", "x", "--map", "m", "--out", "o.zemt", "--symbol"}, 2,
         "zemt bake: --symbol is not a word of zemt bake"},
        {{"list"}, 2, "zemt list: list needs a source: --pk3 PATH, or another game's source word (zemt list --help)"},
        {{"list", "--map", "m"}, 2, "usage: zemt list SOURCE"},
    };
    platform::testutil::TempDir home;
    std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", ""}, {"HOME", home.path().string()}};
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) env.emplace_back(v, "");
    for (const Case& c : cases) {
        const auto run = run_program(zemt_program(), c.args, env);
        std::string words;
        for (const auto& a : c.args) words += a + " ";
        EXPECT_EQ(run.code, c.code) << words;
        EXPECT_TRUE(has_line(run.err, c.err_line)) << words << "\n" << ::testing::PrintToString(run.err);
        EXPECT_TRUE(run.out.empty()) << words;
    }
}

// The real worker greets with its budget as ZEMT_BAKE_THREADS and
// ZEMT_BAKE_MEMORY give it (a thread count held to 1024), names the
// importers this build carries (Quake III, Source, Source 2, Apex Legends, Call of Duty 4, Black Ops,
// Black Ops III, whose maps it lists, Halo 2, Modern Warfare 2, Reflex and Star Wars Battlefront II),
// and refuses a lone line feed.
TEST(WorkerProgram, RealWorkerGreetsAndRefusesAnEmptyRequest) {
    struct Case {
        std::string threads, memory;
        std::uint64_t want_threads, want_memory;
    };
    const std::vector<Case> cases = {
        {"3", "2", 3, 2ull << 30},
        {"18446744073709551615", "0.5", 1024, 536870912},
        {" +7 ", "1e1", 7, 10ull << 30},
    };
    for (const Case& c : cases) {
        WorkerChild w(zemt_program(), {{"ZEMT_BAKE_THREADS", c.threads}, {"ZEMT_BAKE_MEMORY", c.memory}});
        w.send("\n");
        auto all = w.rest();
        ASSERT_EQ(tags_of(all), (std::vector<std::string>{"hello", "failed", "bye"})) << c.threads;
        EXPECT_EQ(std::get<zp::wire::Hello>(all[0]),
                  (zp::wire::Hello{1,
                                   "0.12.0",
                                   {"q3", "source", "source2", "apex", "cod4", "bo1", "bo3", "halo2", "mw2", "reflex",
                                    "swbf2"},
                                   c.want_threads,
                                   c.want_memory}));
        const auto& failure = std::get<zp::wire::Failed>(all[1]).failure;
        EXPECT_EQ(failure.kind, zp::FailureKind::Refused);
        EXPECT_TRUE(failure.message.starts_with("parse the request: EOF while parsing a value")) << failure.message;
        EXPECT_EQ(w.wait(), 1);
    }
}

TEST(WorkerProgram, ListFromAShell) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    const auto vfs = zemt::bake::testing::mount_baseoa();
    ASSERT_TRUE(vfs);
    const auto maps = zemt::bake::list_q3_maps(*vfs);
    ASSERT_EQ(maps.size(), 85u);

    const auto run = run_program(zemt_program(), {"list", "--pk3", baseoa_folder().string()});
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
    EXPECT_EQ(run.out, maps);
}

// The worker answers a list request for the synthetic Call of Duty 4
// install with its one map.
TEST(WorkerProgram, ListsTheCod4Install) {
    platform::testutil::TempDir tmp;
    const fs::path install = tmp / "Call of Duty 4";
    cod4test::write_cod4_install(install);
    WorkerChild w(zemt_program());
    w.send_request(zp::request::List{zp::source::Cod4{install.string()}});
    const auto all = w.rest();
    // The mount's information line comes first.
    EXPECT_EQ(tags_of(all), (std::vector<std::string>{"hello", "log", "mounted", "list", "bye"}));
    if (all.size() > 1) {
        if (const auto* log = std::get_if<zp::wire::Log>(&all[1])) {
            EXPECT_TRUE(log->message.starts_with("1 maps under ")) << log->message;
        }
    }
    std::vector<std::string> maps;
    for (const auto& wire : all)
        if (const auto* l = std::get_if<zp::wire::List>(&wire)) maps = l->maps;
    EXPECT_EQ(maps, std::vector<std::string>{"mp_zemt_cod4"});
    EXPECT_EQ(w.wait(), 0);
}

// A source the worker cannot mount fails the whole request, and the shell
// says why in the worker's words: the switch and the path, then the cause.
TEST(WorkerProgram, ABakeWhoseSourceCannotBeMounted) {
    platform::testutil::TempDir tmp;
    const std::string missing = (tmp / "no-such-game").string();
    const std::string out = (tmp / "maps" / "x.zemt").string();
    const auto run = run_program(zemt_program(), {"bake", "--pk3", missing, "--map", "x", "--out", out, "--fast"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(has_line(run.err, "failed: --pk3 " + missing + ": no such file or directory: " + missing))
        << ::testing::PrintToString(run.err);
    EXPECT_FALSE(fs::exists(out));
    ASSERT_FALSE(run.out.empty());
    EXPECT_TRUE(run.out.front().starts_with("zemt 0.12.0, ")) << run.out.front();
}

TEST(WorkerProgram, WindowLogLines) {
    EXPECT_EQ(zemt::app::window_log_text(platform::log::Level::Warn, "zemt_bake::q3::pk3", "a broken entry"),
              "WARN zemt_bake::q3::pk3: a broken entry");
    EXPECT_EQ(zemt::app::window_log_text(platform::log::Level::Info, "zemt_bake::job", "x"),
              "INFO zemt_bake::job: x");
}

}  // namespace
