#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "platform/user_dirs.hpp"

using namespace platform;

namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct DirsCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> config, data, cache, local_data;  // config none: no folders
};

}  // namespace

TEST(UserDirs, XdgAndHomeCases) {
    const DirsCase cases[] = {
        {"home only", {{"HOME", "/home/user"}},
         "/home/user/.config/zemt", "/home/user/.local/state/zemt", "/home/user/.cache/zemt",
         "/home/user/.local/share/zemt"},
        {"every variable",
         {{"HOME", "/home/user"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"},
          {"XDG_CACHE_HOME", "/k"}, {"XDG_DATA_HOME", "/d"}},
         "/c/zemt", "/s/zemt", "/k/zemt", "/d/zemt"},
        {"empty and relative variables ignored",
         {{"HOME", "/home/user"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", "rel/state"},
          {"XDG_CACHE_HOME", "./c"}, {"XDG_DATA_HOME", "~/d"}},
         "/home/user/.config/zemt", "/home/user/.local/state/zemt", "/home/user/.cache/zemt",
         "/home/user/.local/share/zemt"},
        {"variables without HOME",
         {{"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
         "/c/zemt", "/s/zemt", std::nullopt, std::nullopt},
        {"empty HOME counts as unset",
         {{"HOME", ""}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}, {"XDG_CACHE_HOME", "/k"}},
         "/c/zemt", "/s/zemt", "/k/zemt", std::nullopt},
        {"no HOME, no config variable", {{"XDG_STATE_HOME", "/s"}},
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no HOME, relative state variable", {{"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "s"}},
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"nothing at all", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = user_dirs_from(env_of(c.env));
        if (!c.config) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->config, *c.config);
        EXPECT_EQ(d->data, *c.data);
        EXPECT_EQ(d->cache ? std::optional<std::string>(d->cache->string()) : std::nullopt, c.cache);
        EXPECT_EQ(d->local_data ? std::optional<std::string>(d->local_data->string()) : std::nullopt,
                  c.local_data);
    }
}

TEST(UserDirs, DefaultOutputFolder) {
    testutil::TempDir tmp;
    std::string home = tmp.path().string();
    ASSERT_TRUE(create_dirs(tmp.path() / ".config"));
    ASSERT_TRUE(create_dirs(tmp.path() / "cfg"));
    auto put = [](const std::filesystem::path& p, std::string_view text) {
        ASSERT_TRUE(write_file_atomic(p, testutil::as_bytes(text)));
    };
    put(tmp.path() / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    put(tmp.path() / "cfg" / "user-dirs.dirs",
        "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n  XDG_DOCUMENTS_DIR = \"/srv/my \\\"docs\\\"\"\n");

    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const Case cases[] = {
        {"documents variable", {{"HOME", "/home/user"}, {"XDG_DOCUMENTS_DIR", "/home/user/Documents"}},
         "/home/user/Documents/zemt"},
        {"relative documents variable, no user-dirs file",
         {{"HOME", "/nonexistent/home"}, {"XDG_DOCUMENTS_DIR", "Documents"}}, "/nonexistent/home/zemt"},
        {"user-dirs line with $HOME", {{"HOME", home}}, home + "/Dokumente/zemt"},
        {"user-dirs in XDG_CONFIG_HOME, last line wins, quotes unescaped",
         {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/cfg"}}, "/srv/my \"docs\"/zemt"},
        {"no documents at all", {{"HOME", "/nonexistent/home"}}, "/nonexistent/home/zemt"},
        {"no HOME: relative zemt whatever the documents say",
         {{"XDG_DOCUMENTS_DIR", "/home/user/Documents"}}, "zemt"},
        {"empty HOME", {{"HOME", ""}, {"XDG_DOCUMENTS_DIR", "/d"}}, "zemt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_output_dir_from(env_of(c.env)).string(), c.expected);
    }
}
