// What a user's build makes (`scripts/setup.sh run`: the target
// zemt-programs), laid out alone in a folder of its own as that build leaves
// it in build/bin: from there the program bakes a map with its stills,
// answers a probe through its worker child and lists the maps. A program the
// window or the worker starts that the user's build does not make is missing
// here, and the run fails.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"

namespace zemt::app::testing {
namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;

// The files the user's build makes, from the build's list ("|" between them).
std::vector<fs::path> run_program_files() {
    std::vector<fs::path> files;
    std::string_view all = ZEMT_RUN_PROGRAM_FILES;
    while (!all.empty()) {
        const std::size_t bar = all.find('|');
        files.emplace_back(all.substr(0, bar));
        if (bar == std::string_view::npos) break;
        all.remove_prefix(bar + 1);
    }
    return files;
}

TEST(WorkerRunTree, TheUserBuildsProgramsBakeWithStillsProbeAndListAlone) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir dir;
    const fs::path bin = dir.path() / "build" / "bin";
    fs::create_directories(bin);
    const std::vector<fs::path> files = run_program_files();
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
        ASSERT_TRUE(fs::is_regular_file(f)) << f;
        fs::copy_file(f, bin / f.filename());
    }
    const std::string zemt = (bin / "zemt").string();
    ASSERT_TRUE(fs::is_regular_file(zemt)) << "the user's build makes no bin/zemt";
    const std::string baseoa = ::zemt::bake::testing::baseoa_folder().string();

    const auto list = run_program(zemt, {"list", "--pk3", baseoa});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_NE(std::find(list.out.begin(), list.out.end(), "oa_dm1"), list.out.end())
        << ::testing::PrintToString(list.out);

    // The default preset: the worker renders the three stills into the level.
    const fs::path level = dir.path() / "build" / "levels" / "oa_dm1.zemt";
    const auto bake = run_program(zemt, {"bake", "--pk3", baseoa, "--map", "oa_dm1", "--out", level.string()});
    ASSERT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err) << ::testing::PrintToString(bake.out);
    auto file = zemt::LevelFile::open(level);
    ASSERT_TRUE(file) << file.error().to_string();
    auto shots = zemt::read_shots_section(*file);
    ASSERT_TRUE(shots) << shots.error().to_string();
    std::set<std::string> names;
    for (const auto& s : *shots) names.insert(s.name);
    EXPECT_EQ(names, (std::set<std::string>{"thumb", "wide", "uhd"}));

    WorkerChild probe(zemt);
    probe.send_request(zp::request::Probe{level.string(), false});
    const auto all = probe.rest();
    EXPECT_EQ(tags_of(all), (std::vector<std::string>{"hello", "probed", "bye"}));
    EXPECT_TRUE(probe.all_stdout().starts_with(level.string() + ": ")) << probe.all_stdout();
    EXPECT_EQ(probe.wait(), 0);
}

}  // namespace
}  // namespace zemt::app::testing
