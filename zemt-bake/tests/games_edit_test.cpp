// The metadata edit of a finished level: the same file refused before
// anything is read, a complete new file for every edit, images kept in a
// shared store beside the level, the origin taken before the overrides, the
// symbols file carried over (or a warning), and an existing output left as
// it was when the edit fails.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/job/edit.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt/checks.hpp"
#include "zemt/level_write.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace g = zemt::bake::games;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_level(const fs::path& p, const zemt::Level& level) {
    auto st = zemt::write_level_file(p, level);
    ASSERT_TRUE(st) << st.error().to_string();
}

// The level at the path loaded alone (no stores at hand) and verified.
platform::Result<zemt::Level> load_alone(const fs::path& p) {
    ZEMT_TRY(zemt::LevelFile f, zemt::LevelFile::open(p));
    return zemt::load_and_verify_level(f);
}

std::uint64_t identity_of(const fs::path& p) {
    auto id = zemt::bake::open_level_header(p);
    EXPECT_TRUE(id) << id.error().to_string();
    return id.value_or(0);
}

TEST(GamesEdit, SameFileIsRefusedBeforeReading) {
    TempDir dir;
    // Not a level at all: reading it would fail with another message.
    jobstest::write_bytes(dir / "lvl.zemt", std::string_view("not a level"));
    fs::create_directories(dir / "sub");
    fs::create_symlink(dir / "lvl.zemt", dir / "link.zemt");
    fs::create_symlink(dir.path(), dir / "folder-link");
    const fs::path same[] = {
        dir / "lvl.zemt",
        dir / "sub/../lvl.zemt",
        dir / "./lvl.zemt",
        dir.path().string() + "//lvl.zemt",
        dir / "link.zemt",
        dir / "folder-link/lvl.zemt",
    };
    for (const fs::path& out : same) {
        auto r = g::save_edited_level(dir / "lvl.zemt", out, {}, true);
        ASSERT_FALSE(r) << out;
        EXPECT_EQ(r.error().to_string(), g::kEditSameFile) << out;
        // And the other way round: the link as the source.
        auto back = g::save_edited_level(out, dir / "lvl.zemt", {}, false);
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().to_string(), g::kEditSameFile) << out;
    }
    // A relative form through the working folder.
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    auto rel = g::save_edited_level("lvl.zemt", dir / "lvl.zemt", {}, false);
    fs::current_path(was);
    ASSERT_FALSE(rel);
    EXPECT_EQ(rel.error().to_string(), g::kEditSameFile);
    EXPECT_EQ(slurp(dir / "lvl.zemt"), "not a level");
    EXPECT_TRUE(fs::is_symlink(dir / "link.zemt"));
}

TEST(GamesEdit, AnEditThatChangesNothingWritesACompleteNewFile) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    const zemt::Level level = zemt::blobstest::image_level();
    write_level(dir / "in.zemt", level);
    auto before = load_alone(dir / "in.zemt");
    ASSERT_TRUE(before) << before.error().to_string();

    const fs::path out = dir / "new folder" / "out.zemt";
    auto edited = g::save_edited_level(dir / "in.zemt", out, {}, false);
    ASSERT_TRUE(edited) << edited.error().to_string();
    EXPECT_EQ(edited->out, out.string());
    EXPECT_EQ(edited->before, identity_of(dir / "in.zemt"));
    EXPECT_EQ(edited->identity, identity_of(out));
    auto after = load_alone(out);
    ASSERT_TRUE(after) << after.error().to_string();
    // The same level, every image in the new file itself.
    EXPECT_EQ(after->name(), before->name());
    EXPECT_EQ(after->meta(), before->meta());
    EXPECT_EQ(after->textures, before->textures);
    EXPECT_EQ(after->skies, before->skies);
    zemt::leveltest::expect_same_geometry(after->geometry, before->geometry);
    // Nothing but the level in its folder: the temporary file is gone.
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir / "new folder")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"out.zemt"});
}

TEST(GamesEdit, MetaOverridesAndTheOrigin) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    zemt::Level level = jobstest::tiny_level("q3dm17");
    level.meta().kind = static_cast<zemt::MapKind>(3);
    level.meta().origin = zemt::MapOrigin{"older", 0x55, static_cast<zemt::MapKind>(1)};
    level.meta().tags = {{"mode", "ffa"}};
    write_level(dir / "in.zemt", level);
    const std::uint64_t before = identity_of(dir / "in.zemt");

    zemt::proto::MetaPatch meta;
    meta.name = "q3dm17_night";
    meta.title = "The Longest Night";
    meta.author = "me";
    meta.description = "darker";
    meta.version = 4;
    meta.tags = std::vector<zemt::proto::TagPair>{{"mode", "ctf"}, {"mode", "ffa"}};

    struct Case {
        bool origin;
        zemt::MapOrigin want;
    };
    // With the flag, the origin is the source level, named as before the edit.
    const Case cases[] = {{true, {"q3dm17", before, static_cast<zemt::MapKind>(3)}},
                          {false, {"older", 0x55, static_cast<zemt::MapKind>(1)}}};
    for (const Case& c : cases) {
        const fs::path out = dir / (c.origin ? "with.zemt" : "without.zemt");
        auto edited = g::save_edited_level(dir / "in.zemt", out, meta, c.origin);
        ASSERT_TRUE(edited) << edited.error().to_string();
        EXPECT_EQ(edited->before, before);
        EXPECT_NE(edited->identity, before);
        auto got = load_alone(out);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(got->name(), "q3dm17_night");
        EXPECT_EQ(got->meta().title, "The Longest Night");
        EXPECT_EQ(got->meta().author, "me");
        EXPECT_EQ(got->meta().description, "darker");
        EXPECT_EQ(got->meta().version, 4u);
        EXPECT_EQ(got->meta().tags, (std::vector<zemt::KeyValue>{{"mode", "ctf"}, {"mode", "ffa"}}));
        EXPECT_EQ(got->meta().origin, c.want);
    }
}

TEST(GamesEdit, AnExistingOtherLevelIsReplaced) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    write_level(dir / "in.zemt", jobstest::tiny_level("first"));
    write_level(dir / "out.zemt", jobstest::tiny_level("second"));
    const std::uint64_t old = identity_of(dir / "out.zemt");
    auto edited = g::save_edited_level(dir / "in.zemt", dir / "out.zemt", {}, false);
    ASSERT_TRUE(edited) << edited.error().to_string();
    EXPECT_NE(edited->identity, old);
    EXPECT_EQ(edited->identity, identity_of(dir / "out.zemt"));
    EXPECT_EQ(load_alone(dir / "out.zemt")->name(), "first");
}

TEST(GamesEdit, ImagesInASharedStoreBesideTheLevel) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    const zemt::Level level = zemt::blobstest::image_level();
    zemt::blobstest::write_thin_level(dir.path(), level, dir / "shared.vusk");
    fs::create_directories(dir / "out");

    // With the store at hand: the copy holds every image itself.
    auto edited = g::save_edited_level(dir / "level.zemt", dir / "out/copy.zemt", {}, false);
    ASSERT_TRUE(edited) << edited.error().to_string();
    fs::rename(dir / "shared.vusk", dir / "out/moved.vusk.bak");
    auto copy = load_alone(dir / "out/copy.zemt");
    ASSERT_TRUE(copy) << copy.error().to_string();
    EXPECT_EQ(copy->textures, level.textures);

    // With the store moved away: the edit fails and writes nothing; an
    // existing output stays as it was.
    write_level(dir / "out/old.zemt", jobstest::tiny_level("old"));
    const std::string old_bytes = slurp(dir / "out/old.zemt");
    for (const char* name : {"none.zemt", "old.zemt"}) {
        auto r = g::save_edited_level(dir / "level.zemt", dir / "out" / name, {}, false);
        ASSERT_FALSE(r) << name;
        const auto chain = r.error().chain();
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), (dir / "level.zemt").string() + ": every image must be at hand to write a copy");
        EXPECT_TRUE(zemt::is_missing_blobs(r.error())) << r.error().to_string();
    }
    EXPECT_FALSE(fs::exists(dir / "out/none.zemt"));
    EXPECT_EQ(slurp(dir / "out/old.zemt"), old_bytes);
}

TEST(GamesEdit, ASourceThatDoesNotOpen) {
    TempDir dir;
    auto r = g::save_edited_level(dir / "none.zemt", dir / "out.zemt", {}, false);
    ASSERT_FALSE(r);
    const auto chain = r.error().chain();
    ASSERT_EQ(chain.size(), 2u) << r.error().to_string();
    EXPECT_EQ(chain[0], (dir / "none.zemt").string());
    EXPECT_EQ(chain[1], "open " + (dir / "none.zemt").string());
    EXPECT_FALSE(fs::exists(dir / "out.zemt"));
}

TEST(GamesEdit, SymbolsCarriedOverOrWarned) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    write_level(dir / "in.zemt", jobstest::tiny_level());
    write_level(dir / "plain.zemt", jobstest::tiny_level("plain"));
    zemt::symbols::Symbols s;
    auto written = zemt::symbols::write_symbols_file(dir / "in.zemt", s);
    ASSERT_TRUE(written) << written.error().to_string();

    q3test::LogCapture log;
    // Carried: the new sidecar matches the new level.
    ASSERT_TRUE(g::save_edited_level(dir / "in.zemt", dir / "a.zemt", {}, false));
    EXPECT_TRUE(std::holds_alternative<zemt::symbols::Matches>(zemt::symbols::symbols_status(dir / "a.zemt").status));
    // No symbols file beside the source: no warning.
    ASSERT_TRUE(g::save_edited_level(dir / "plain.zemt", dir / "b.zemt", {}, false));
    EXPECT_FALSE(fs::exists(dir / "b.qelt"));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    // The sidecar's place is taken by a folder: a warning, and the edit stands.
    fs::create_directories(dir / "c.qelt" / "inside");
    auto edited = g::save_edited_level(dir / "in.zemt", dir / "c.zemt", {}, false);
    ASSERT_TRUE(edited) << edited.error().to_string();
    EXPECT_EQ(edited->identity, identity_of(dir / "c.zemt"));
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string head = "zemt_bake::job " + (dir / "c.zemt").string() + ": symbols not carried over: ";
    EXPECT_EQ(log.lines[0].substr(0, head.size()), head) << log.lines[0];
    EXPECT_GT(log.lines[0].size(), head.size());
}

TEST(GamesEdit, AFailedWriteLeavesTheExistingOutput) {
    zemt::blobstest::NoVuskDirs no_env;
    TempDir dir;
    jobstest::SmallTmpfs disk(dir / "disk");
    if (!disk.mounted()) ZEMT_SKIP_HERE("cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)");
    zemt::Level big = jobstest::tiny_level("big");
    big.textures.push_back(jobstest::incompressible_image());
    write_level(dir / "big.zemt", big);
    const fs::path out = dir / "disk" / "out.zemt";
    write_level(out, jobstest::tiny_level("old"));
    const std::string before = slurp(out);

    auto r = g::save_edited_level(dir / "big.zemt", out, {}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "No space left on device") << r.error().to_string();
    EXPECT_EQ(slurp(out), before);
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir / "disk")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"out.zemt"});
}

}  // namespace
