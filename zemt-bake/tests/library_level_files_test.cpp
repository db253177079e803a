// Finding level files: extensions, depth, sorting, repeats and link loops.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/job/level_files.hpp"

namespace fs = std::filesystem;
using zemt::bake::has_level_extension;
using zemt::bake::list_level_files;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& p : found) out.push_back(p.lexically_relative(root).string());
    return out;
}

}  // namespace

TEST(LevelFiles, ExtensionIsExactlyZemt) {
    struct Case {
        const char* name;
        bool level;
    };
    const Case cases[] = {
        {"a.zemt", true},   {"a..b.zemt", true}, {"B.ZEMT", false},     {".zemt", false},
        {"c.zemt.tmp", false}, {"zemt", false},  {"x.", false},         {"dir/a.zemt", true},
        {"a.Zemt", false},  {"..", false},       {"x.vusk", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_level_extension(c.name), c.level) << c.name;
}

TEST(LevelFiles, FolderWalkSortsAndKeepsOnlyLevels) {
    platform::testutil::TempDir dir;
    const fs::path root = dir.path() / "maps";
    for (const char* f : {"a.zemt", "b.ZEMT", ".zemt", "c.zemt.tmp", "sub/d.zemt", "a..b.zemt", "sub/deeper/e.zemt",
                          "Z.zemt"}) {
        touch(root / f);
    }
    const std::vector<fs::path> given{root};
    EXPECT_EQ(relative(list_level_files(given), root),
              (std::vector<std::string>{"Z.zemt", "a..b.zemt", "a.zemt", "sub/d.zemt", "sub/deeper/e.zemt"}));
}

TEST(LevelFiles, ComponentOrderNotTextOrder) {
    // "a/b.zemt" sorts before "a-b.zemt" by components ('a' < 'a-b'), though
    // '-' < '/' as text.
    platform::testutil::TempDir dir;
    touch(dir / "a-b.zemt");
    touch(dir / "a/b.zemt");
    const std::vector<fs::path> given{dir.path()};
    EXPECT_EQ(relative(list_level_files(given), dir.path()), (std::vector<std::string>{"a/b.zemt", "a-b.zemt"}));
}

TEST(LevelFiles, GivenFilesMissingPathsRepeatsAndEmpty) {
    platform::testutil::TempDir dir;
    touch(dir / "one.zemt");
    touch(dir / "f/two.zemt");
    touch(dir / "notes.txt");
    EXPECT_TRUE(list_level_files({}).empty());
    const std::vector<fs::path> given{dir / "one.zemt", dir / "missing", dir / "missing.zemt", dir / "f",
                                      dir / "f", dir / "notes.txt"};
    EXPECT_EQ(relative(list_level_files(given), dir.path()),
              (std::vector<std::string>{"f/two.zemt", "f/two.zemt", "one.zemt"}));
}

TEST(LevelFiles, LinksAreFollowedAndLoopsEnd) {
    platform::testutil::TempDir dir;
    const fs::path root = dir / "lib";
    touch(root / "a.zemt");
    touch(root / "inner/b.zemt");
    touch(dir / "elsewhere/c.zemt");
    fs::create_directory_symlink(root, root / "inner/up");              // a loop back to the root
    fs::create_directory_symlink(root / "inner", root / "inner/again");  // a loop to itself
    fs::create_directory_symlink(dir / "elsewhere", root / "out");       // a folder outside
    fs::create_symlink(dir / "nowhere.zemt", root / "dangling.zemt");   // a link to nothing
    fs::create_symlink(root / "a.zemt", root / "alias.zemt");           // a link to a level
    const std::vector<fs::path> given{root};
    EXPECT_EQ(relative(list_level_files(given), root),
              (std::vector<std::string>{"a.zemt", "alias.zemt", "inner/b.zemt", "out/c.zemt"}));
}

TEST(LevelFiles, SameFolderTwiceDownTwoBranchesIsListedTwice) {
    // Only a folder met again on its own way down is cut: a folder reached
    // through two sibling links is entered both times.
    platform::testutil::TempDir dir;
    touch(dir / "shared/s.zemt");
    fs::create_directories(dir / "lib");
    fs::create_directory_symlink(dir / "shared", dir / "lib/x");
    fs::create_directory_symlink(dir / "shared", dir / "lib/y");
    const std::vector<fs::path> given{dir / "lib"};
    EXPECT_EQ(relative(list_level_files(given), dir / "lib"), (std::vector<std::string>{"x/s.zemt", "y/s.zemt"}));
}
