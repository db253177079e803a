// The commands on finished files from a shell, on a level the built `zemt`
// bakes from the synthetic Call of Duty 4 install: `zemt info` prints the
// Level tab's lines, `zemt probe` the probe's report and `zemt dump` the
// probe's dump of one scope, each with its --help and words it refuses;
// `zemt embed` brings the images a thin level takes from the store beside it
// inside, and keys a level that carries them inline.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zemt::app::testing::ProgramRun;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;
using W = std::vector<std::string>;

// The synthetic install's map, baked once for every test here.
class ShellTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new platform::testutil::TempDir;
        cod4test::write_cod4_install(*dir_ / "cod4", {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});
        const auto bake = run_program(zemt_program(), {"bake", "--cod4", (*dir_ / "cod4").string(), "--map",
                                                       "mp_zemt_cod4", "--out", level().string(), "--fast"});
        ASSERT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path level() { return *dir_ / "levels" / "mp_zemt_cod4.zemt"; }
    static fs::path dir() { return dir_->path(); }
    static ProgramRun zemt(W args) { return run_program(zemt_program(), std::move(args)); }

private:
    static platform::testutil::TempDir* dir_;
};
platform::testutil::TempDir* ShellTools::dir_ = nullptr;

std::string joined(const W& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// A dump without its line of the index's and the checks' times.
std::string without_times(std::string dump) {
    const std::size_t at = dump.find("\nindex built in ");
    if (at != std::string::npos) dump.erase(at + 1, dump.find('\n', at + 1) - at);
    return dump;
}

bool prints_line(const W& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The probe's text as the library writes it, split into lines.
W probe_lines(const fs::path& level, const zemt::bake::ProbeOptions& options) {
    std::string text;
    auto r = zemt::bake::run_probe(level, options, [&](std::string_view t) { text.append(t); });
    EXPECT_TRUE(r) << r.error().to_string();
    W lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

TEST_F(ShellTools, InfoPrintsTheLevelTabsLines) {
    const auto info = zemt({"info", level().string()});
    ASSERT_EQ(info.code, 0) << joined(info.err);
    ASSERT_FALSE(info.out.empty());
    EXPECT_TRUE(info.out[0].starts_with(level().string() + ": mp_zemt_cod4 (cod4) v0, container v0, identity "))
        << info.out[0];
    auto summary = zemt::bake::inspect_level(level());
    ASSERT_TRUE(summary) << summary.error().to_string();
    EXPECT_EQ(info.out, zemt::bake::describe_level(*summary));
    EXPECT_TRUE(info.err.empty()) << joined(info.err);

    // A file that is no level, one that is not there: each says why, the
    // level among them is still printed, and the exit code is 1.
    const fs::path text = dir() / "notes.zemt";
    zemt::blobstest::write_bytes(text, std::as_bytes(std::span(std::string_view("not a level"))));
    const auto mixed = zemt({"info", text.string(), level().string(), (dir() / "gone.zemt").string()});
    EXPECT_EQ(mixed.code, 1);
    EXPECT_EQ(mixed.out, info.out);
    ASSERT_EQ(mixed.err.size(), 2u) << joined(mixed.err);
    EXPECT_TRUE(mixed.err[0].starts_with("failed: ")) << mixed.err[0];
    EXPECT_NE(mixed.err[1].find("gone.zemt"), std::string::npos) << mixed.err[1];
}

TEST_F(ShellTools, ProbePrintsTheProbesReport) {
    const auto probe = zemt({"probe", level().string(), "--materials", "--region", "0,0,100000"});
    ASSERT_EQ(probe.code, 0) << joined(probe.err);
    ASSERT_GE(probe.out.size(), 3u);
    EXPECT_TRUE(probe.out[0].starts_with(level().string() + ": ")) << probe.out[0];
    EXPECT_TRUE(probe.out[0].ends_with(" triangles")) << probe.out[0];
    // The region's numbers are level units: a scale of 1 when none is given.
    EXPECT_EQ(probe.out[2], "  region: within 100000 units of x 0 z 0");
    EXPECT_TRUE(prints_line(probe.out, "  drawn materials by triangle count:")) << joined(probe.out);
    auto options = zemt::bake::default_probe_settings();
    options.list_materials = true;
    options.region = zemt::bake::ProbeRegion{0, 0, 100000};
    options.region_scale = 1;
    EXPECT_EQ(probe.out, probe_lines(level(), options));

    // A dump scope, a texture slot and collider and triangle lookups reach the
    // probe as it names them; its own messages are lines of the report.
    const auto asked = zemt({"probe", level().string(), "--dump", "Map", "--collider", "0", "--material", "zzz",
                             "--lightmap-out", (dir() / "lm.png").string(), "--lightmap-band", "3"});
    EXPECT_EQ(asked.code, 0) << joined(asked.err);
    EXPECT_TRUE(prints_line(asked.out, "  no dump scope called `Map`; try map, problems, near or selection"))
        << joined(asked.out);
    EXPECT_TRUE(prints_line(asked.out, "  collider C0: no symbols sidecar")) << joined(asked.out);
    EXPECT_TRUE(prints_line(asked.out, "  drawn materials matching `zzz`:")) << joined(asked.out);
    EXPECT_TRUE(prints_line(asked.out, "    none drawn")) << joined(asked.out);

    // A level it cannot open fails with the open's error; words it cannot
    // read end it with 2 and the usage.
    const auto missing = zemt({"probe", (dir() / "gone.zemt").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.empty());
    ASSERT_FALSE(missing.err.empty());
    EXPECT_TRUE(missing.err[0].starts_with("failed: ")) << missing.err[0];
    struct Refused {
        W words;
        std::string error;
    };
    const std::vector<Refused> refused = {
        {{}, "probe needs a level file: zemt probe LEVEL"},
        {{"a.zemt", "b.zemt"}, "b.zemt is not a word of zemt probe"},
        {{"a.zemt", "--at", "1,2"}, "--at expects three finite numbers X,Y,Z, not 1,2"},
        {{"a.zemt", "--look", "1,2,3,4,5,6"}, "--look expects five finite numbers X,Y,Z,YAW,PITCH, not 1,2,3,4,5,6"},
        {{"a.zemt", "--skin", "thin"}, "--skin expects a number, not thin"},
        {{"a.zemt", "--texture-out", "t.png"}, "--texture-out goes with --material TEXT"},
        {{"a.zemt", "--lightmap-band", "1"}, "--lightmap-band goes with --lightmap-out FILE"},
        {{"a.zemt", "--region-scale", "2"}, "--region-scale goes with --region X,Z,R"},
        {{"a.zemt", "--dump", "map", "--dump", "near"}, "--dump is given twice"},
        {{"a.zemt", "--fast"}, "--fast is not a word of zemt probe"},
    };
    for (const Refused& r : refused) {
        W words = {"probe"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        const auto run = zemt(words);
        EXPECT_EQ(run.code, 2) << ::testing::PrintToString(words);
        ASSERT_GE(run.err.size(), 2u) << ::testing::PrintToString(words);
        EXPECT_EQ(run.err[0], "zemt probe: " + r.error);
        EXPECT_EQ(run.err[1], "usage: zemt probe LEVEL [OPTION...]");
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(ShellTools, DumpWritesOneScopeAsTheProbeDoes) {
    struct Case {
        W words;  // after the level
        std::string first_line;
        zemt::diag::DumpScope scope;
        std::optional<zemt::bake::ProbeLook> look;
    };
    const std::vector<Case> cases = {
        {{"map"}, "# zemt level dump: mp_zemt_cod4  scope=map", zemt::diag::DumpMap{}, std::nullopt},
        {{"problems"}, "# zemt level dump: mp_zemt_cod4  scope=problems", zemt::diag::DumpProblems{}, std::nullopt},
        {{"near", "--at", "0,64,0"}, "# zemt level dump: mp_zemt_cod4  scope=near",
         zemt::diag::DumpNear{false, {0, 64, 0}, std::nullopt}, std::nullopt},
        {{"near", "--look", "0,64,0,90,-10"}, "# zemt level dump: mp_zemt_cod4  scope=near",
         zemt::diag::DumpNear{true, {0, 64, 0}, std::nullopt}, zemt::bake::ProbeLook{{0, 64, 0}, 90, -10}},
        {{"selection", "--select", "C0,c1,W0"}, "# zemt level dump: mp_zemt_cod4  scope=selection (3 items)",
         zemt::diag::DumpSelection{{*zemt::diag::parse_element_ref("C0"), *zemt::diag::parse_element_ref("C1"),
                                    *zemt::diag::parse_element_ref("W0")}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        W words = {"dump", level().string()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto dump = zemt(words);
        ASSERT_EQ(dump.code, 0) << ::testing::PrintToString(words) << joined(dump.err);
        ASSERT_FALSE(dump.out.empty());
        EXPECT_EQ(dump.out[0], c.first_line);
        auto text = zemt::bake::probe_dump(level(), zemt::bake::default_probe_settings(), c.scope, c.look);
        ASSERT_TRUE(text) << text.error().to_string();
        EXPECT_EQ(without_times(joined(dump.out)), without_times(*text)) << ::testing::PrintToString(words);
    }

    struct Refused {
        W words;
        int code;
        std::string error;
    };
    const std::string level_text = level().string();
    const std::vector<Refused> refused = {
        {{level_text}, 2, "zemt dump: dump needs a level file and a scope: zemt dump LEVEL SCOPE, the scope map, "
                          "problems, near or selection"},
        {{level_text, "Map"}, 2, "zemt dump: no dump scope called Map; try map, problems, near or selection"},
        {{level_text, "map", "--at", "0,0,0"}, 2, "zemt dump: --at goes with the near scope"},
        {{level_text, "near", "--at", "0,0,0", "--look", "0,0,0,0,0"}, 2,
         "zemt dump: --at and --look cannot be given together: the near scope has one centre"},
        {{level_text, "selection"}, 2, "zemt dump: the selection scope needs --select C12,S3,..."},
        {{level_text, "selection", "--select", "C0,Q9"}, 2,
         "zemt dump: --select: Q9 is not an element such as C12 or S3"},
        {{"zone", "--bo3", "/games/bo3"}, 2, "zemt dump: dump zone needs --bo3 PATH --map NAME"},
        {{(dir() / "gone.zemt").string(), "map"}, 1, "failed: "},
        {{"zone", "--bo3", "/games/bo3", "--map", "mp_sector"}, 1,
         "failed: this build cannot show what the Black Ops III zone mp_sector holds: it has no reader of a zone's "
         "asset index yet"},
    };
    for (const Refused& r : refused) {
        W words = {"dump"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        const auto run = zemt(words);
        EXPECT_EQ(run.code, r.code) << ::testing::PrintToString(words);
        ASSERT_FALSE(run.err.empty()) << ::testing::PrintToString(words);
        EXPECT_TRUE(run.err[0].starts_with(r.error)) << run.err[0];
        if (r.code == 2) {
            EXPECT_EQ(run.err[1], "usage: zemt dump LEVEL SCOPE [OPTION...]");
        }
        EXPECT_TRUE(run.out.empty());
    }
}

// The level's images moved out to a `shared.vusk` beside a thinned copy,
// and the same level with its textures and skies carried inline.
TEST_F(ShellTools, EmbedCarriesTheImagesALevelNamesAndKeysInlineOnes) {
    using namespace zemt::blobstest;
    const fs::path folder = dir() / "embed";
    fs::create_directories(folder);
    export_assets(level(), folder / "shared.vusk");
    {
        zemt::LevelFile keyed = open_ok(level());
        auto id = zemt::thin_level(keyed, folder / "thin.zemt");
        ASSERT_TRUE(id) << error_text(id);
    }
    auto images_line = [](const W& info) {
        for (const std::string& l : info)
            if (l.starts_with("  images: ")) return l;
        return std::string();
    };
    const auto before = zemt({"info", (folder / "thin.zemt").string()});
    ASSERT_EQ(before.code, 0) << joined(before.err);
    const std::string thin_images = images_line(before.out);
    EXPECT_NE(thin_images.find("; 0 inside, 0.0 MB; "), std::string::npos) << thin_images;

    const fs::path fat = folder / "out" / "fat.zemt";
    const auto embed = zemt({"embed", (folder / "thin.zemt").string(), "--out", fat.string()});
    ASSERT_EQ(embed.code, 0) << joined(embed.err);
    ASSERT_EQ(embed.out.size(), 1u);
    EXPECT_TRUE(embed.out[0].starts_with("wrote " + fat.string() + ": identity ")) << embed.out[0];
    // The identity stays: only the store, outside it, was added.
    auto thin_file = open_ok(folder / "thin.zemt");
    EXPECT_NE(embed.out[0].find(fmt::format("identity {:016x} (was {:016x}), ", thin_file.identity(),
                                            thin_file.identity())),
              std::string::npos)
        << embed.out[0];
    // Without the store beside it, the written level still has every image.
    fs::remove(folder / "shared.vusk");
    const auto after = zemt({"info", fat.string()});
    ASSERT_EQ(after.code, 0) << joined(after.err);
    const std::string fat_images = images_line(after.out);
    EXPECT_NE(fat_images.find(" from blob files at hand; none missing"), std::string::npos) << fat_images;
    EXPECT_EQ(fat_images.find("; 0 inside,"), std::string::npos) << fat_images;
    // The thin level, left as it was, now misses them.
    EXPECT_EQ(images_line(zemt({"info", (folder / "thin.zemt").string()}).out).find("none missing"),
              std::string::npos);
    const auto missing = zemt({"embed", (folder / "thin.zemt").string(), "--out-dir", (folder / "again").string()});
    EXPECT_EQ(missing.code, 1);
    ASSERT_FALSE(missing.err.empty());
    EXPECT_TRUE(missing.err[0].starts_with("failed: ")) << missing.err[0];
    EXPECT_FALSE(fs::exists(folder / "again" / "thin.zemt"));

    // A level with inline images: written over itself, keyed, with a new
    // identity; a thin copy of it is then allowed.
    {
        zemt::LevelFile keyed = open_ok(level());
        auto model = zemt::load_level(keyed);
        ASSERT_TRUE(model) << error_text(model);
        write_inline_level(folder / "inline.zemt", *model);
    }
    EXPECT_EQ(images_line(zemt({"info", (folder / "inline.zemt").string()}).out),
              "  images: inline, as a level baked before keys; `zemt embed` keys it and renames it once");
    const std::uint64_t inline_id = open_ok(folder / "inline.zemt").identity();
    const auto keyed = zemt({"embed", (folder / "inline.zemt").string()});
    ASSERT_EQ(keyed.code, 0) << joined(keyed.err);
    const std::uint64_t keyed_id = open_ok(folder / "inline.zemt").identity();
    EXPECT_NE(keyed_id, inline_id);
    ASSERT_EQ(keyed.out.size(), 1u);
    EXPECT_NE(keyed.out[0].find(fmt::format("identity {:016x} (was {:016x}), ", keyed_id, inline_id)),
              std::string::npos)
        << keyed.out[0];
    zemt::LevelFile now = open_ok(folder / "inline.zemt");
    EXPECT_TRUE(zemt::thin_level(now, folder / "inline-thin.zemt"));
}

TEST_F(ShellTools, EmbedRefusesWordsItCannotRead) {
    struct Refused {
        W words;
        std::string error;
    };
    const std::vector<Refused> refused = {
        {{}, "embed needs a level file: zemt embed LEVEL..."},
        {{"a.zemt", "--out", "x.zemt", "--out-dir", "d"}, "--out and --out-dir cannot be given together"},
        {{"a.zemt", "--out"}, "--out needs a value"},
        {{"a.zemt", "--thin"}, "--thin is not a word of zemt embed"},
    };
    for (const Refused& r : refused) {
        W words = {"embed"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        const auto run = zemt(words);
        EXPECT_EQ(run.code, 2) << ::testing::PrintToString(words);
        ASSERT_GE(run.err.size(), 2u);
        EXPECT_EQ(run.err[0], "zemt embed: " + r.error);
        EXPECT_TRUE(run.err[1].starts_with("usage: zemt embed LEVEL..."));
    }
}

}  // namespace
