// Mounting a Modern Warfare 2 install: the folders a request may name and
// the language folder each leads to, the refusals with their messages, the
// archives as layers in byte order of their names; the map zones of a
// language folder; the images of the layers; fastfiles opened by name from
// the synthetic install.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/mw2/vfs.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace mw2_install_test {
namespace {

namespace fs = std::filesystem;
namespace mw2 = zemt::bake::mw2;
using platform::testutil::TempDir;
using Strings = std::vector<std::string>;

void touch(const fs::path& p) { iwtest::write_file(p, std::vector<std::uint8_t>{}); }

std::string mounted(const platform::Result<mw2::Mw2Install>& r) { return r ? "(mounted)" : r.error().to_string(); }

TEST(Mw2Install, FoldersARequestMayName) {
    TempDir dir;
    const fs::path game = dir / "game";
    iwtest::write_mw2_install(game);
    // french and german, no english.
    fs::create_directories(dir / "eu" / "zone" / "german");
    fs::create_directories(dir / "eu" / "zone" / "french");
    touch(dir / "eu" / "zone" / "aaa.txt");
    // A folder named Zone is not the zone folder.
    fs::create_directories(dir / "upper" / "Zone" / "english");
    fs::create_directories(dir / "bare" / "zone");
    touch(dir / "file");
    const std::string rule4 = " holds no zone/ folder; pass the Modern Warfare 2 install directory";
    struct Case {
        fs::path given;
        fs::path root, zone_dir;  // when mounted
        std::string error;        // else
    };
    const Case cases[] = {
        {game, game, game / "zone" / "english", ""},
        {game / "zone", game, game / "zone" / "english", ""},
        {game / "zone" / "english", game, game / "zone" / "english", ""},
        // Rule 3 takes the folder given, whatever it is called.
        {game / "zone" / "french", game, game / "zone" / "french", ""},
        {dir / "eu", dir / "eu", dir / "eu" / "zone" / "french", ""},
        {dir / "eu" / "zone", dir / "eu", dir / "eu" / "zone" / "french", ""},
        {dir / "upper" / "Zone", {}, {}, (dir / "upper" / "Zone").string() + rule4},
        {dir / "upper" / "Zone" / "english", {}, {}, (dir / "upper" / "Zone" / "english").string() + rule4},
        {dir / "upper", {}, {}, (dir / "upper").string() + rule4},
        {dir / "bare", {}, {}, (dir / "bare" / "zone").string() + " holds no language folder"},
        {dir / "file", {}, {}, (dir / "file").string() + " is not a directory"},
        {dir / "missing", {}, {}, (dir / "missing").string() + " is not a directory"},
    };
    for (const Case& c : cases) {
        auto m = mw2::mount_mw2_install(c.given);
        if (!c.error.empty()) {
            EXPECT_EQ(mounted(m), c.error) << c.given;
            continue;
        }
        ASSERT_TRUE(m) << c.given << ": " << m.error().to_string();
        EXPECT_EQ(m->root, c.root) << c.given;
        EXPECT_EQ(m->zone_dir, c.zone_dir) << c.given;
        const std::size_t archives = c.root == game ? 2 : 0;
        EXPECT_EQ(m->archive_count, archives) << c.given;
        EXPECT_EQ(m->layers.layers.size(), archives) << c.given;
    }
}

TEST(Mw2Install, ArchivesInByteOrderTheLastWinning) {
    TempDir dir;
    fs::create_directories(dir / "zone" / "english");
    for (const char* name : {"b.iwd", "A.iwd", "a.IWD"})
        iwtest::write_file(dir / "main" / name,
                           q3test::make_zip({q3test::stored("images/shared.iwi", name),
                                             q3test::stored(std::string("images/only_") + name[0] + ".iwi", name)}));
    iwtest::write_file(dir / "main" / "notes.txt", std::vector<std::uint8_t>{1, 2, 3});
    auto m = mw2::mount_mw2_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_EQ(m->archive_count, 3u);
    Strings labels;
    for (const auto& layer : m->layers.layers) labels.push_back(std::get<zemt::bake::Pk3ArchivePtr>(layer)->label);
    EXPECT_EQ(labels, (Strings{(dir / "main" / "A.iwd").string(), (dir / "main" / "a.IWD").string(),
                               (dir / "main" / "b.iwd").string()}));
    mw2::Mw2ImageSource images(*m);
    auto shared = images.load_iw_image("Shared");
    ASSERT_TRUE(shared);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared->data()), shared->size()), "b.iwd");
    EXPECT_FALSE(images.load_iw_image("nothing"));
    EXPECT_EQ(images.list_images(), (Strings{"only_a", "only_b", "shared"}));
    EXPECT_EQ(mw2::list_mw2_images(*m), images.list_images());

    // An archive that does not open fails the mount below its path.
    iwtest::write_file(dir / "main" / "c.iwd", std::vector<std::uint8_t>(40, 7));
    const std::string got = mounted(mw2::mount_mw2_install(dir.path()));
    EXPECT_EQ(got.rfind((dir / "main" / "c.iwd").string() + ": ", 0), 0u) << got;
}

TEST(Mw2Install, MapZonesOfTheLanguageFolder) {
    TempDir dir;
    const fs::path english = dir / "zone" / "english";
    for (const char* name : {"mp_alpha.ff", "mp_alpha_load.ff", "MP_beta.ff", "mp_gamma.FF", "common_mp.ff", "mp_.ff",
                             "mp_load.ff", "mp_x.zip"})
        touch(english / name);
    fs::create_directories(english / "mp_folder.ff");  // no file test: a folder so named lists too
    auto m = mw2::mount_mw2_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(mw2::list_mw2_maps(*m), (Strings{"mp_", "mp_alpha", "mp_folder", "mp_gamma"}));
    mw2::Mw2Install gone = *m;
    gone.zone_dir = dir / "nowhere";
    EXPECT_TRUE(mw2::list_mw2_maps(gone).empty());
}

TEST(Mw2Install, ImagesListedOnceAcrossLayers) {
    TempDir dir;
    fs::create_directories(dir / "zone" / "english");
    iwtest::write_file(dir / "main" / "iw_00.iwd",
                       q3test::make_zip({q3test::stored("Images/Sky_FT.IWI", "one"),
                                         q3test::stored("images/.iwi", "empty name"),
                                         q3test::stored("images/x.iwix", "not an image"),
                                         q3test::stored("textures/y.iwi", "not below images")}));
    iwtest::write_file(dir / "main" / "iw_01.iwd", q3test::make_zip({q3test::stored("images/sky_ft.iwi", "two")}));
    auto m = mw2::mount_mw2_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    // A folder layer holding the same image lists it once more only by name.
    iwtest::write_file(dir / "loose" / "IMAGES" / "sky_ft.iwi", std::vector<std::uint8_t>{1});
    iwtest::write_file(dir / "loose" / "images" / "dir_only.iwi", std::vector<std::uint8_t>{1});
    m->layers.layers.emplace_back(zemt::bake::make_dir_layer(dir / "loose"));
    EXPECT_EQ(mw2::list_mw2_images(*m), (Strings{"", "dir_only", "sky_ft"}));
}

TEST(Mw2Install, FastfilesOpenedByName) {
    TempDir dir;
    iwtest::Mw2InstallZones zones;
    zones.map = iwtest::with_iw4_count(iwtest::empty_zone(iwtest::Game::Iw4));
    zones.map.resize(zones.map.size() + 100, 0x5A);  // the writer sets the count again
    iwtest::write_mw2_install(dir.path(), zones);
    auto m = mw2::mount_mw2_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(mw2::list_mw2_maps(*m), Strings{"mp_zemt_mw2"});
    auto common = mw2::open_mw2_fastfile(*m, "common_mp");
    ASSERT_TRUE(common) << common.error().to_string();
    EXPECT_EQ(*common, iwtest::empty_zone(iwtest::Game::Iw4));
    auto map = mw2::open_mw2_fastfile(*m, "mp_zemt_mw2");
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(*map, iwtest::with_iw4_count(zones.map));

    const fs::path english = dir / "zone" / "english";
    auto missing = mw2::open_mw2_fastfile(*m, "mp_none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain().front(), (english / "mp_none.ff").string());
    // A fastfile that does not read: its path, then the reader's message.
    iwtest::write_file(english / "mp_bad.ff", std::vector<std::uint8_t>(20, 0));
    auto bad = mw2::open_mw2_fastfile(*m, "mp_bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), (english / "mp_bad.ff").string() + ": 20 bytes is too short for a fastfile");
    for (const char* name : {"../french/common_mp", "", "..", "a\\b"}) {
        auto refused = mw2::open_mw2_fastfile(*m, name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().to_string(), std::string(name) + " is not a zone name");
    }
}

}  // namespace
}  // namespace mw2_install_test
