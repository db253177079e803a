// Cameras files: rows as tables or arrays, defaults, the value faults placed
// at their values, the row checks in order, the file read; and a bake job
// given a file, which replaces the level's cameras before its own list does.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/stills/cameras_file.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt/level_read.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;
using zemt::BakedCamera;
using zemt::CameraPurpose;

namespace {

BakedCamera cam(std::string name, CameraPurpose purpose, zemt::Vec3 pos, float yaw, float pitch, float roll = 0,
                float fov = 100) {
    return BakedCamera{std::move(name), purpose, pos, yaw, pitch, roll, fov};
}

std::string parse_error(std::string_view text) {
    auto got = zb::parse_cameras(text);
    if (got) return "parsed " + std::to_string(got->size()) + " cameras";
    return got.error().to_string();
}

TEST(CamerasFile, RowsAsTablesAndArraysWithTheirDefaults) {
    struct Case {
        const char* text;
        std::vector<BakedCamera> want;
    };
    const Case cases[] = {
        {"", {}},
        {"title = \"no cameras here\"\nother = [1, 2]\n", {}},
        {"camera = []\n", {}},
        // Integers and floats alike, fov_x from 1 to 179, extra keys ignored.
        {"[[camera]]\nname = \"a\"\npos = [1, 2.5, -3]\nyaw = 90\npitch = -10.5\nfov_x = 1\nextra = { x = 1 }\n"
         "[[camera]]\nname = \"b\"\npurpose = \"thumbnail\"\npos = [0, 0, 0, 99]\nyaw = 0.1\npitch = 0\nroll = 2\n"
         "fov_x = 179\n",
         {cam("a", CameraPurpose::Other, {1, 2.5f, -3}, 90, -10.5f, 0, 1),
          cam("b", CameraPurpose::Thumbnail, {0, 0, 0}, 0.1f, 0, 2, 179)}},
        // Every purpose word; an empty purpose is other; two rows may share a name.
        {"camera = [\n"
         "  { name = \"o\", purpose = \"\", pos = [0, 0, 0], yaw = 0, pitch = 0 },\n"
         "  { name = \"o\", purpose = \"other\", pos = [0, 0, 0], yaw = 0, pitch = 0 },\n"
         "  { name = \"v\", purpose = \"overview\", pos = [0, 0, 0], yaw = 0, pitch = 0 },\n"
         "  { name = \"m\", purpose = \"menu\", pos = [0, 0, 0], yaw = 0, pitch = 0 },\n"
         "]\n",
         {cam("o", CameraPurpose::Other, {0, 0, 0}, 0, 0), cam("o", CameraPurpose::Other, {0, 0, 0}, 0, 0),
          cam("v", CameraPurpose::Overview, {0, 0, 0}, 0, 0), cam("m", CameraPurpose::Menu, {0, 0, 0}, 0, 0)}},
        // Rows as arrays: five values take roll 0 and fov_x 100; seven set
        // both; values after the seventh are ignored.
        {"camera = [[\"door\", \"\", [0, 0, 64], 90, -10]]\n",
         {cam("door", CameraPurpose::Other, {0, 0, 64}, 90, -10)}},
        {"camera = [[\"d\", \"menu\", [1, 2, 3], 4, 5, 6, 7, \"more\", false]]\n",
         {cam("d", CameraPurpose::Menu, {1, 2, 3}, 4, 5, 6, 7)}},
        {"camera = [[\"d\", \"\", [1, 2, 3], 4, 5, 6]]\n", {cam("d", CameraPurpose::Other, {1, 2, 3}, 4, 5, 6)}},
        // The nearest f32: 0.1 and 16777217 round; a float beyond the f32
        // range is infinite, and so refused.
        {"[[camera]]\nname = \"n\"\npos = [16777217, 0.1, 1e-50]\nyaw = 0\npitch = 0\n",
         {cam("n", CameraPurpose::Other, {16777216.0f, 0.1f, 0.0f}, 0, 0)}},
    };
    for (const Case& c : cases) {
        auto got = zb::parse_cameras(c.text);
        ASSERT_TRUE(got) << c.text << "\n" << got.error().to_string();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(CamerasFile, FaultsCarryTheirExactTextsAtTheValuesPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::string head = "[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n";
    const Case cases[] = {
        // A single table where rows are wanted; rows of the wrong kind.
        {"[camera]\nname = \"a\"\n", "line 1, column 1: invalid type: map, expected a sequence"},
        {"camera = 5\n", "line 1, column 10: invalid type: integer `5`, expected a sequence"},
        {"camera = [true]\n", "line 1, column 11: invalid type: boolean `true`, expected struct Row"},
        {"camera = [\"x\"]\n", "line 1, column 11: invalid type: string \"x\", expected struct Row"},
        // Missing fields in the row's own order, at the row.
        {"[[camera]]\npos = [0, 0, 0]\n", "line 1, column 1: missing field `name`"},
        {"[[camera]]\nname = \"a\"\nyaw = 1\npitch = 2\n", "line 1, column 1: missing field `pos`"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\npitch = 2\n", "line 1, column 1: missing field `yaw`"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 2\n", "line 1, column 1: missing field `pitch`"},
        // Values of the wrong kind, the first in the text reported first.
        {"[[camera]]\nname = 5\npos = \"p\"\n", "line 2, column 8: invalid type: integer `5`, expected a string"},
        {"[[camera]]\npos = \"p\"\nname = 5\n",
         "line 2, column 7: invalid type: string \"p\", expected an array of length 3"},
        {"[[camera]]\nname = \"a\"\npurpose = 1.5\n",
         "line 3, column 11: invalid type: floating point `1.5`, expected a string"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = \"90\"\npitch = 0\n",
         "line 4, column 7: invalid type: string \"90\", expected f32"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = [1]\n",
         "line 5, column 9: invalid type: sequence, expected f32"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nroll = {}\n",
         "line 6, column 8: invalid type: map, expected f32"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nfov_x = 100\nroll = true\n",
         "line 7, column 8: invalid type: boolean `true`, expected f32"},
        {"[[camera]]\nname = \"a\"\npos = [0, \"y\", 0]\n", "line 3, column 11: invalid type: string \"y\", expected f32"},
        {"[[camera]]\nname = \"a\"\npos = [1.0, 2.0]\nyaw = 0\npitch = 0\n",
         "line 3, column 7: invalid length 2, expected an array of length 3"},
        {"[[camera]]\nname = \"a\"\npos = []\nyaw = 0\npitch = 0\n",
         "line 3, column 7: invalid length 0, expected an array of length 3"},
        // Rows as arrays that end too early: the first missing required value.
        {"camera = [[]]\n", "line 1, column 11: invalid length 0, expected struct Row with 7 elements"},
        {"camera = [[\"a\"]]\n", "line 1, column 11: invalid length 2, expected struct Row with 7 elements"},
        {"camera = [[\"a\", \"\"]]\n", "line 1, column 11: invalid length 2, expected struct Row with 7 elements"},
        {"camera = [[\"a\", \"\", [0, 0, 0]]]\n",
         "line 1, column 11: invalid length 3, expected struct Row with 7 elements"},
        {"camera = [[\"a\", \"\", [0, 0, 0], 1]]\n",
         "line 1, column 11: invalid length 4, expected struct Row with 7 elements"},
        {"camera = [[\"a\", 7]]\n", "line 1, column 17: invalid type: integer `7`, expected a string"},
        {"camera = [[\"a\", \"\", [0, 0, 0], 1, 2, 3, 0.0]]\n", "camera \"a\": fov_x 0 is out of range"},
        // The checks, in their order, after every row was read.
        {"[[camera]]\nname = \"\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n", "camera 1 has no name"},
        {"[[camera]]\nname = \"x\\ty\"\npurpose = \"Thumbnail\"\npos = [0, 0, 0]\nyaw = nan\npitch = 0\n",
         "camera \"x\\ty\": purpose \"Thumbnail\" is not one of other, thumbnail, overview, menu"},
        {"[[camera]]\nname = \"a\"\npurpose = \" menu\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n",
         "camera \"a\": purpose \" menu\" is not one of other, thumbnail, overview, menu"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = nan\npitch = 0\nfov_x = 0.5\n",
         "camera \"a\" has a value that is not a number"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nroll = inf\n",
         "camera \"a\" has a value that is not a number"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 1e39]\nyaw = 0\npitch = 0\n",
         "camera \"a\" has a value that is not a number"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nfov_x = 0.5\n",
         "camera \"a\": fov_x 0.5 is out of range"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nfov_x = 180\n",
         "camera \"a\": fov_x 180 is out of range"},
        {"[[camera]]\nname = \"a\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\nfov_x = 179.00002\n",
         "camera \"a\": fov_x 179.00002 is out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;

    // The second of three rows without a name: nothing is returned.
    const std::string three = head + "[[camera]]\nname = \"\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n" + head;
    EXPECT_EQ(parse_error(three), "camera 2 has no name");
    // A type fault of a later row comes before a check fault of an earlier one.
    const std::string later = "[[camera]]\nname = \"\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n"
                              "[[camera]]\nname = \"b\"\npos = [0, 0]\nyaw = 0\npitch = 0\n";
    EXPECT_EQ(parse_error(later), "line 8, column 7: invalid length 2, expected an array of length 3");
}

TEST(CamerasFile, SyntaxErrorsAreTheReadersAtTheirPlace) {
    // A key given twice, and text that is not TOML.
    for (const char* text : {"[[camera]]\nname = \"a\"\nname = \"b\"\n", "camera = [\n", "= 1\n"}) {
        auto got = zb::parse_cameras(text);
        ASSERT_FALSE(got) << text;
        ASSERT_EQ(got.error().chain().size(), 1u) << got.error().to_string();
        EXPECT_TRUE(got.error().chain()[0].starts_with("line ")) << got.error().to_string();
        EXPECT_FALSE(got.error().message().empty());
    }
}

TEST(CamerasFile, TheFileReadCarriesItsPath) {
    TempDir dir;
    const fs::path good = dir / "c.toml";
    jobstest::write_bytes(good, "[[camera]]\nname = \"a\"\npos = [1, 2, 3]\nyaw = 90\npitch = 0\n");
    auto got = zb::read_cameras_file(good);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, std::vector<BakedCamera>{cam("a", CameraPurpose::Other, {1, 2, 3}, 90, 0)});

    const fs::path bad = dir / "bad.toml";
    jobstest::write_bytes(bad, "[[camera]]\nname = \"\"\npos = [1, 2, 3]\nyaw = 90\npitch = 0\n");
    EXPECT_EQ(zb::read_cameras_file(bad).error().to_string(), bad.string() + ": camera 1 has no name");

    const fs::path latin1 = dir / "latin1.toml";
    jobstest::write_bytes(latin1, "# caf\xe9\n");
    EXPECT_EQ(zb::read_cameras_file(latin1).error().to_string(), latin1.string() + ": the file is not UTF-8 text");

    const fs::path missing = dir / "none.toml";
    EXPECT_EQ(zb::read_cameras_file(missing).error().to_string(),
              missing.string() + ": No such file or directory");
    EXPECT_EQ(zb::read_cameras_file(dir.path()).error().chain().front(), dir.path().string());
}

// A bake of the tiny level with two cameras of its own.
zb::BakeFn tiny_bake() {
    return [](const zb::Options& options, zb::StageProgress&) -> platform::Result<zb::BakedLevel> {
        zb::BakedLevel out{jobstest::tiny_level(options.map), zb::BakeStats(options.map)};
        out.level.cameras = {cam("own1", CameraPurpose::Thumbnail, {0, 0, 0}, 0, 0),
                             cam("own2", CameraPurpose::Other, {0, 0, 0}, 0, 0)};
        zemt::symbols::Symbols sym;
        sym.level.name = options.map;
        zb::finish_level(out.stats, options, out.level, std::move(sym));
        return out;
    };
}

struct CamerasRun {
    platform::Result<zb::BakedMap> done;
    std::vector<zemt::proto::Event> events;
};

CamerasRun run_with(const zb::BakeTarget& target) {
    zb::Options options = zb::options_default();
    options.shots.presets.clear();
    options.map = "dm1";
    CamerasRun run{platform::fail("not run"), {}};
    run.done = zb::run_bake_job_with(tiny_bake(), options, target,
                                     [&](zemt::proto::Event e) { run.events.push_back(std::move(e)); }, nullptr,
                                     zb::JobSeams::system());
    return run;
}

const zemt::proto::event::Cameras* cameras_event(const CamerasRun& run) {
    for (const auto& e : run.events)
        if (const auto* c = std::get_if<zemt::proto::event::Cameras>(&e)) return c;
    return nullptr;
}

std::vector<BakedCamera> stored_cameras(const fs::path& level) {
    auto f = zemt::LevelFile::open(level);
    EXPECT_TRUE(f) << f.error().to_string();
    if (!f) return {};
    auto l = zemt::load_level(*f);
    EXPECT_TRUE(l) << l.error().to_string();
    return l ? l->cameras : std::vector<BakedCamera>{};
}

TEST(CamerasFile, ABakeGivenAFileStoresItsCamerasThenTheJobsOwn) {
    TempDir dir;
    const fs::path file = dir / "cams.toml";
    jobstest::write_bytes(file, "[[camera]]\nname = \"door\"\npos = [0, 0, 64]\nyaw = 90\npitch = -10\n"
                                "[[camera]]\nname = \"top\"\npurpose = \"thumbnail\"\npos = [1, 2, 3]\nyaw = 0\n"
                                "pitch = -90\nfov_x = 60\n");
    zb::BakeTarget target{dir / "a.zemt", std::nullopt, std::nullopt, {}, false};

    // No file and no list: the baked cameras stay, and no event goes out.
    CamerasRun plain = run_with(target);
    ASSERT_TRUE(plain.done) << plain.done.error().to_string();
    EXPECT_EQ(cameras_event(plain), nullptr);
    EXPECT_EQ(stored_cameras(target.level_path).size(), 2u);

    // The file replaces them.
    target.cameras_file = file;
    CamerasRun from_file = run_with(target);
    ASSERT_TRUE(from_file.done) << from_file.done.error().to_string();
    EXPECT_EQ(stored_cameras(target.level_path),
              (std::vector<BakedCamera>{cam("door", CameraPurpose::Other, {0, 0, 64}, 90, -10),
                                        cam("top", CameraPurpose::Thumbnail, {1, 2, 3}, 0, -90, 0, 60)}));
    ASSERT_NE(cameras_event(from_file), nullptr);
    EXPECT_EQ(*cameras_event(from_file), (zemt::proto::event::Cameras{2, "top"}));

    // The job's own list applies after the file.
    target.cameras = std::vector<BakedCamera>{cam("mine", CameraPurpose::Overview, {5, 5, 5}, 1, 2)};
    CamerasRun both = run_with(target);
    ASSERT_TRUE(both.done) << both.done.error().to_string();
    EXPECT_EQ(stored_cameras(target.level_path), *target.cameras);
    EXPECT_EQ(*cameras_event(both), (zemt::proto::event::Cameras{1, std::nullopt}));

    // An empty file clears them.
    const fs::path empty = dir / "empty.toml";
    jobstest::write_bytes(empty, "");
    target.cameras.reset();
    target.cameras_file = empty;
    target.level_path = dir / "e.zemt";
    CamerasRun cleared = run_with(target);
    ASSERT_TRUE(cleared.done) << cleared.done.error().to_string();
    EXPECT_TRUE(stored_cameras(target.level_path).empty());
    EXPECT_EQ(*cameras_event(cleared), (zemt::proto::event::Cameras{0, std::nullopt}));
}

TEST(CamerasFile, ABadFileFailsTheJobAndWritesNoLevel) {
    TempDir dir;
    const fs::path file = dir / "cams.toml";
    jobstest::write_bytes(file, "[[camera]]\nname = \"a\"\npos = [0, 0]\nyaw = 0\npitch = 0\n");
    const fs::path long_name = dir / "long.toml";
    jobstest::write_bytes(long_name, "[[camera]]\nname = \"" + std::string(300, 'n') +
                                         "\"\npos = [0, 0, 0]\nyaw = 0\npitch = 0\n");
    struct Case {
        fs::path file;
        std::string error;
    };
    const Case cases[] = {
        {file, "--cameras " + file.string() + ": " + file.string() +
                   ": line 3, column 7: invalid length 2, expected an array of length 3"},
        {dir / "none.toml", "--cameras " + (dir / "none.toml").string() + ": " + (dir / "none.toml").string() +
                                ": No such file or directory"},
    };
    for (const Case& c : cases) {
        zb::BakeTarget target{dir / "b.zemt", std::nullopt, std::nullopt, {}, false};
        target.cameras_file = c.file;
        CamerasRun run = run_with(target);
        ASSERT_FALSE(run.done);
        EXPECT_EQ(run.done.error().to_string(), c.error);
        EXPECT_FALSE(fs::exists(target.level_path));
        EXPECT_EQ(cameras_event(run), nullptr);
    }
    // A name the level could not hold is refused under the same line.
    zb::BakeTarget target{dir / "b.zemt", std::nullopt, std::nullopt, {}, false};
    target.cameras_file = long_name;
    CamerasRun run = run_with(target);
    ASSERT_FALSE(run.done);
    EXPECT_TRUE(run.done.error().to_string().starts_with("--cameras " + long_name.string() + ": "))
        << run.done.error().to_string();
    EXPECT_FALSE(fs::exists(target.level_path));
}

}  // namespace
