#pragma once
// What every IW install mounted through the job layer must do, for the test
// files of each game: the mount of the install folder, its zone folder and
// a folder inside that (taken as the fastfiles' folder), with its information line and the maps of
// `list_mount_maps`; the bake refused while the game has no importer, or
// failing with the importer's own message on the install's empty map zone;
// failures below "{flag} {path}"; "steam" found in a Steam library of the
// test's own home.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace iwtest {

struct IwMountGame {
    std::string flag;          // "--mw2"
    std::string importer;      // "mw2"
    std::string steam_folder;  // the game's folder below steamapps/common
    std::string install_text;  // how the "holds no zone/ folder" message names the install
    std::function<void(const std::filesystem::path&)> write_install;
    std::string fastfile_folder;  // the folder of the fastfiles below zone
    std::vector<std::string> maps;
    std::optional<std::string> bake_error;  // the importer's message; none: the refusal
};

// S is the game's proto source, K its mount kind (holding `install`).
template <typename S, typename K>
void check_iw_mount(const IwMountGame& g) {
    namespace zb = zemt::bake;
    namespace fs = std::filesystem;
    platform::testutil::TempDir dir;
    const fs::path install = dir / g.steam_folder;
    g.write_install(install);
    // Another folder below zone, which is taken as given: it holds no maps.
    const fs::path inner = install / "zone" / "inner";
    fs::create_directories(inner);
    q3test::LogCapture log;
    zb::Options o = zb::options_default();
    // With information records off nothing is listed or written.
    platform::log::set_min_level(platform::log::Level::Warn);
    ASSERT_TRUE(zb::mount_source(S{install.string()}, o, {}));
    platform::log::set_min_level(platform::log::Level::Info);
    EXPECT_TRUE(log.lines.empty());
    const fs::path zone = install / "zone" / g.fastfile_folder;
    for (const auto& [given, zone_dir] :
         {std::pair{install, zone}, std::pair{install / "zone", zone}, std::pair{inner, inner}}) {
        log.lines.clear();
        auto m = zb::mount_source(S{given.string()}, o, {});
        ASSERT_TRUE(m) << m.error().to_string();
        ASSERT_TRUE(std::holds_alternative<K>(*m));
        EXPECT_EQ(std::get<K>(*m).install.root, install) << given;
        EXPECT_EQ(std::get<K>(*m).install.zone_dir, zone_dir) << given;
        EXPECT_EQ(zb::list_mount_maps(*m), given == inner ? std::vector<std::string>{} : g.maps) << given;
        EXPECT_EQ(log.lines, std::vector<std::string>{fmt::format(
                                 "zemt_bake::job {} maps under {}, 2 archives under {}", given == inner ? 0 : g.maps.size(),
                                 zone_dir.string(), (install / "main").string())});
    }
    EXPECT_EQ(o, zb::options_default());

    auto m = zb::mount_source(S{install.string()}, o, {});
    ASSERT_TRUE(m);
    o.map = g.maps.front();
    zb::NoProgress progress;
    auto baked = zb::bake_mount(*m, o, progress);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().to_string(),
              g.bake_error.value_or(fmt::format("this build has no {} importer, so it cannot read {}", g.importer, g.flag)));

    // Failures below the switch and the path.
    auto error = [](const S& s) {
        zb::Options d = zb::options_default();
        auto r = zb::mount_source(s, d, {});
        return r ? "(mounted)" : r.error().to_string();
    };
    fs::create_directories(dir / "empty");
    const std::string none = (dir / "none").string(), empty = (dir / "empty").string();
    EXPECT_EQ(error(S{none}), g.flag + " " + none + ": " + none + " is not a directory");
    EXPECT_EQ(error(S{empty}), g.flag + " " + empty + ": " + empty + " holds no zone/ folder; pass the " +
                                   g.install_text + " install directory");

    // "steam": the game's folder in the Steam library of this home.
    platform::testutil::TempDir home;
    zemt::blobstest::EnvGuard h("HOME", home.path().string());
    zemt::blobstest::EnvGuard x("XDG_DATA_HOME", (home / "data").string());
    ::unsetenv("ProgramFiles");
    ::unsetenv("ProgramFiles(x86)");
    EXPECT_EQ(error(S{"steam"}), g.flag + " steam: no " + g.steam_folder + " folder in the local Steam libraries");
    const fs::path game = home / ".local/share/Steam/steamapps/common" / g.steam_folder;
    g.write_install(game);
    auto steam = zb::mount_source(S{"steam"}, o, {});
    ASSERT_TRUE(steam) << steam.error().to_string();
    EXPECT_EQ(std::get<K>(*steam).install.zone_dir,
              fs::canonical(home.path()) / ".local/share/Steam/steamapps/common" / g.steam_folder / "zone" /
                  g.fastfile_folder);
    EXPECT_EQ(zb::list_mount_maps(*steam), g.maps);
}

}  // namespace iwtest
