// Publishing a file: temporary beside the target, flushed, renamed, and no
// temporary left behind after a failure.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/publish.hpp"
#include "platform/testing.hpp"

using namespace platform;

namespace {

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

Status write_text(const std::filesystem::path& p, std::string_view text) {
    ZEMT_TRY(File f, File::open(p, Access::Truncate));
    return f.write_all_at(0, std::as_bytes(std::span(text.data(), text.size())));
}

std::string text_of(const std::filesystem::path& p) {
    auto b = read_file(p, 1 << 20);
    EXPECT_TRUE(b);
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : std::string();
}

}  // namespace

TEST(Publish, WritesBesideTheTargetAndRenamesOverIt) {
    testutil::TempDir dir;
    const auto target = dir / "level.zemt";
    ASSERT_TRUE(write_text(target, "old"));
    std::filesystem::path seen;
    auto st = publish_file(target, [&](const std::filesystem::path& temp) {
        seen = temp;
        EXPECT_EQ(temp.parent_path(), target.parent_path());
        EXPECT_EQ(temp.filename().string().rfind("level.zemt.", 0), 0u) << temp;
        EXPECT_EQ(text_of(target), "old");  // the target is untouched while the file is written
        return write_text(temp, "new");
    });
    ASSERT_TRUE(st) << st.error().to_string();
    EXPECT_EQ(text_of(target), "new");
    EXPECT_FALSE(std::filesystem::exists(seen));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"level.zemt"});

    // Two publishes of one target in one process get temporaries of their own.
    EXPECT_NE(publish_temp_path(target), publish_temp_path(target));
}

TEST(Publish, AFailedWriteRemovesTheTemporaryAndKeepsTheTarget) {
    testutil::TempDir dir;
    const auto target = dir / "level.zemt";
    ASSERT_TRUE(write_text(target, "old"));
    auto st = publish_file(target, [&](const std::filesystem::path& temp) -> Status {
        ZEMT_TRY_VOID(write_text(temp, "half a lev"));
        return fail("the writer broke");
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), "the writer broke");  // passed up unchanged
    EXPECT_EQ(text_of(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"level.zemt"});

    // A writer that fails before it creates anything leaves nothing either.
    st = publish_file(dir / "other", [](const std::filesystem::path&) -> Status { return fail("refused"); });
    EXPECT_EQ(st.error().to_string(), "refused");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"level.zemt"});
}

TEST(Publish, AFailedRenameRemovesOrKeepsTheTemporaryAsAsked) {
    testutil::TempDir dir;
    const auto target = dir / "taken";
    ASSERT_TRUE(create_dirs(target / "inside"));  // a folder with contents cannot be replaced by a file
    auto st = publish_file(target, [](const std::filesystem::path& temp) { return write_text(temp, "x"); });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string().rfind("rename ", 0), 0u) << st.error().to_string();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});

    PublishOptions keep;
    keep.temp = dir / "taken.42.tmp";
    keep.keep_after_failed_rename = true;
    keep.rename_context = "move " + target.string() + " into place";
    st = publish_file(target, [](const std::filesystem::path& temp) { return write_text(temp, "x"); }, keep);
    ASSERT_FALSE(st);
    const std::string text = st.error().to_string();
    EXPECT_EQ(text.rfind("move " + target.string() + " into place: ", 0), 0u) << text;
    EXPECT_EQ(st.error().chain().size(), 1u) << text;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"taken", "taken.42.tmp"}));
    EXPECT_EQ(text_of(dir / "taken.42.tmp"), "x");
}

TEST(Publish, ASideTaskReadsTheCompleteFileWhileItIsFlushed) {
    testutil::TempDir dir;
    const auto target = dir / "level.zemt";
    ASSERT_TRUE(write_text(target, "old"));
    PublishOptions o;
    std::vector<std::string> seen;
    o.while_flushing = [&](const std::filesystem::path& temp) -> Status {
        seen.push_back(text_of(temp));
        return {};
    };
    auto st = publish_file(target, [](const std::filesystem::path& temp) { return write_text(temp, "new"); }, o);
    ASSERT_TRUE(st) << st.error().to_string();
    EXPECT_EQ(seen, std::vector<std::string>{"new"});
    EXPECT_EQ(text_of(target), "new");

    // Its failure fails the publish: the target stays, the temporary goes.
    o.while_flushing = [](const std::filesystem::path&) -> Status { return fail("the side task broke"); };
    st = publish_file(target, [](const std::filesystem::path& temp) { return write_text(temp, "newer"); }, o);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), "the side task broke");
    EXPECT_EQ(text_of(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"level.zemt"});

    // A writer that fails leaves the side task unstarted.
    seen.clear();
    o.while_flushing = [&](const std::filesystem::path& temp) -> Status {
        seen.push_back(text_of(temp));
        return {};
    };
    st = publish_file(target, [](const std::filesystem::path&) -> Status { return fail("refused"); }, o);
    EXPECT_EQ(st.error().to_string(), "refused");
    EXPECT_TRUE(seen.empty());
}
