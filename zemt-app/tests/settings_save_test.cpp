#include <string>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"

using namespace zemt::app;
using platform::testutil::TempDir;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
    auto b = platform::read_file(p, 1 << 24);
    if (!b) return "<" + b.error().to_string() + ">";
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

void put_file(const fs::path& p, std::string_view text) {
    ASSERT_TRUE(platform::write_file_atomic(p, platform::testutil::as_bytes(text)));
}

}  // namespace

TEST(SettingsSave, FirstRunCreatesTheFolderAndWritesTheDefaults) {
    TempDir tmp;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", tmp.path().string());
    fs::path folder = tmp.path() / ".config" / "zemt";
    EXPECT_EQ(config_folder(), folder);
    EXPECT_TRUE(first_run_needed());
    Settings s = load_settings();
    EXPECT_EQ(s, settings_default());
    EXPECT_EQ(s.output_dir, (tmp.path() / "zemt").string());
    ASSERT_TRUE(save_settings_file(s));
    EXPECT_FALSE(first_run_needed());
    EXPECT_EQ(file_text(folder / "settings.toml"), *write_settings_toml(s));
    EXPECT_FALSE(fs::exists(folder / "settings.toml.partial"));

    s.author = "Ann";
    push_recent(s, "/levels/a.zemt");
    ASSERT_TRUE(save_settings_file(s));
    EXPECT_EQ(load_settings(), s);
}

TEST(SettingsSave, WithoutPerUserFolders) {
    testenv::EnvGuard env;
    env.isolate();
    EXPECT_EQ(config_folder(), std::nullopt);
    EXPECT_TRUE(first_run_needed());
    Settings s = load_settings();
    EXPECT_EQ(s, settings_default());
    EXPECT_EQ(s.output_dir, "zemt");
    auto st = save_settings_file(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), "this platform names no config folder");
    EXPECT_EQ(save_notice(st.error()), "The settings were not saved: this platform names no config folder");
}

// Failures that hold for root too; each leaves the old file as it was.
TEST(SettingsSave, FailuresNameTheStepAndKeepTheOldFile) {
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", "/home/user");
    Settings s = settings_default();
    s.author = "new";
    const std::string old = "author = \"old\"\n";
    {
        SCOPED_TRACE("a file where the folder goes");
        TempDir tmp;
        put_file(tmp / "blocker", old);
        fs::path folder = tmp / "blocker" / "zemt";
        auto st = save_settings_to(folder, s);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().chain(), std::vector<std::string>{"make " + folder.string()});
        EXPECT_EQ(st.error().message(), "Not a directory");
        EXPECT_EQ(save_notice(st.error()),
                  "The settings were not saved: make " + folder.string() + ": Not a directory");
        EXPECT_EQ(file_text(tmp / "blocker"), old);
    }
    {
        SCOPED_TRACE("a folder named settings.toml.partial");
        TempDir tmp;
        put_file(tmp / "settings.toml", old);
        ASSERT_TRUE(platform::create_dirs(tmp / "settings.toml.partial"));
        auto st = save_settings_to(tmp.path(), s);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().to_string(),
                  "write " + (tmp / "settings.toml.partial").string() + ": Is a directory");
        EXPECT_EQ(file_text(tmp / "settings.toml"), old);
        EXPECT_TRUE(fs::is_directory(tmp / "settings.toml.partial"));
    }
    {
        SCOPED_TRACE("a folder in place of settings.toml");
        TempDir tmp;
        ASSERT_TRUE(platform::create_dirs(tmp / "settings.toml"));
        put_file(tmp / "settings.toml" / "inside", old);
        auto st = save_settings_to(tmp.path(), s);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().to_string(),
                  "write " + (tmp / "settings.toml").string() + ": Is a directory");
        EXPECT_EQ(file_text(tmp / "settings.toml" / "inside"), old);
        EXPECT_FALSE(fs::exists(tmp / "settings.toml.partial"));
    }
    {
        SCOPED_TRACE("XDG_CONFIG_HOME naming a file");
        TempDir tmp;
        put_file(tmp / "cfg", old);
        env.set("XDG_CONFIG_HOME", (tmp / "cfg").string());
        auto st = save_settings_file(s);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().chain(), std::vector<std::string>{"make " + (tmp / "cfg" / "zemt").string()});
        EXPECT_EQ(file_text(tmp / "cfg"), old);
        env.unset("XDG_CONFIG_HOME");
    }
}

TEST(SettingsSave, SaveReplacesAStalePartialFile) {
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", "/home/user");
    TempDir tmp;
    put_file(tmp / "settings.toml.partial", "left behind by a crash, much longer than anything else");
    Settings s = settings_default();
    ASSERT_TRUE(save_settings_to(tmp.path(), s));
    EXPECT_FALSE(fs::exists(tmp / "settings.toml.partial"));
    EXPECT_EQ(load_settings_from(tmp.path()), s);
}
