// The built `zemt --worker` given a "probe" request: the probe's report on
// standard output, then "probed" with the verdict.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt-trace/tests/fixtures.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt::app::testing {
namespace {

namespace fs = std::filesystem;
using trace::testing::box_brush;
namespace zp = zemt::proto;

TEST(WorkerProbe, TheRealWorkerPrintsTheReportAndSendsTheVerdict) {
    platform::testutil::TempDir dir;
    const fs::path path = dir.path() / "stuck.zemt";
    Level l = leveltest::minimal_level();
    l.sim.colliders = {box_brush({-512, -16, -512}, {512, 0, 512}), box_brush({100, 0, 100}, {200, 100, 200})};
    l.sim.bounds = {{-512, -16, -512}, {512, 512, 512}};
    Spawn team;
    team.pos = {150, 0, 150};
    team.kind = SpawnKind::Team;
    team.team = "red";
    Spawn open;
    open.pos = {0, 0, 0};
    l.sim.spawns = {team, open};
    blobstest::write_ok(path, l);

    for (const bool problems : {false, true}) {
        bake::ProbeOptions o = bake::default_probe_settings();
        o.problems = problems;
        std::string expected;
        auto here = bake::run_probe(path, o, [&](std::string_view t) { expected += t; });
        ASSERT_TRUE(here) << here.error().to_string();
        ASSERT_TRUE(*here);

        WorkerChild w(zemt_program());
        w.send_request(zp::request::Probe{path.string(), problems});
        const auto all = w.rest();
        ASSERT_EQ(tags_of(all), (std::vector<std::string>{"hello", "probed", "bye"})) << problems;
        EXPECT_EQ(std::get<zp::wire::Probed>(all[1]), zp::wire::Probed{true});
        const std::string printed = w.all_stdout();
        const auto timings = [](std::string text) {
            const std::size_t at = text.find("index built in ");
            if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
            return text;
        };
        EXPECT_EQ(timings(printed), timings(expected));
        EXPECT_TRUE(printed.starts_with(path.string() + ": 2 spawns, 2 colliders, 0 batches, 1 triangles\n")) << printed;
        EXPECT_EQ(printed.find("## Problems") != std::string::npos, problems);
        EXPECT_EQ(w.wait(), 0);
    }
}

TEST(WorkerProbe, ALevelThatIsNotThereFailsTheRequest) {
    platform::testutil::TempDir dir;
    WorkerChild w(zemt_program());
    w.send_request(zp::request::Probe{(dir.path() / "gone.zemt").string(), false});
    const auto all = w.rest();
    ASSERT_EQ(tags_of(all), (std::vector<std::string>{"hello", "failed", "bye"}));
    EXPECT_NE(std::get<zp::wire::Failed>(all[1]).failure.message.find("gone.zemt"), std::string::npos);
    EXPECT_EQ(w.all_stdout(), "");
    EXPECT_EQ(w.wait(), 1);
}

}  // namespace
}  // namespace zemt::app::testing
