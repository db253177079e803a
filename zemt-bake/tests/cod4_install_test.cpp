// Mounting a Call of Duty 4 install and listing it: the three folders a
// request may name, the language folder chosen, the archives as layers in
// name order, the zone names that are not maps, the images of the archives;
// the fastfile header checks, the inflate errors and its bound, and the zone
// names refused before a file is opened.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace c4 = zemt::bake::cod4;
using platform::testutil::TempDir;
using Strings = std::vector<std::string>;
using namespace std::literals;

void touch(const fs::path& p) { cod4test::write_file(p, std::vector<std::uint8_t>{}); }

std::string error_of(const platform::Result<c4::Cod4Vfs>& r) { return r ? "(mounted)" : r.error().to_string(); }

TEST(Cod4Install, InstallZoneAndLanguageFolderGiveOneZoneDir) {
    TempDir dir;
    const fs::path install = dir / "cod4";
    cod4test::write_cod4_install(install);
    const fs::path english = install / "zone" / "english";
    for (const fs::path& given : {install, install / "zone", english}) {
        auto m = c4::mount_cod4_install(given);
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(m->zone_dir, english) << given;
        EXPECT_EQ(m->root, install) << given;
        EXPECT_EQ(m->archive_count, 2u);
        EXPECT_EQ(c4::list_cod4_maps(*m), Strings{"mp_zemt_cod4"});
    }
}

TEST(Cod4Install, LanguageFolderChoice) {
    struct Case {
        Strings folders;
        std::string want;  // empty: the no-language message
    };
    const Case cases[] = {{{"french", "english"}, "english"}, {{"german", "french"}, "french"}, {{}, ""}};
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir / "zone");
        touch(dir / "zone" / "readme.txt");
        for (const std::string& f : c.folders) fs::create_directories(dir / "zone" / f);
        auto m = c4::mount_cod4_install(dir.path());
        if (c.want.empty()) {
            EXPECT_EQ(error_of(m), (dir / "zone").string() + " holds no language folder");
        } else {
            ASSERT_TRUE(m) << m.error().to_string();
            EXPECT_EQ(m->zone_dir, dir / "zone" / c.want);
        }
    }
}

TEST(Cod4Install, RefusedFolders) {
    TempDir dir;
    // "Zone" is not the zone folder, neither named nor as a language folder's parent.
    fs::create_directories(dir / "game" / "Zone" / "english");
    touch(dir / "file");
    const fs::path upper = dir / "game" / "Zone";
    EXPECT_EQ(error_of(c4::mount_cod4_install(upper)),
              upper.string() + " holds no zone/ folder; pass the Call of Duty 4 install directory");
    EXPECT_EQ(error_of(c4::mount_cod4_install(upper / "english")),
              (upper / "english").string() + " holds no zone/ folder; pass the Call of Duty 4 install directory");
    EXPECT_EQ(error_of(c4::mount_cod4_install(dir / "file")), (dir / "file").string() + " is not a directory");
    EXPECT_EQ(error_of(c4::mount_cod4_install(dir / "missing")), (dir / "missing").string() + " is not a directory");
}

TEST(Cod4Install, LaterArchiveWinsAndImagesAreListedOnce) {
    TempDir dir;
    cod4test::write_cod4_install(dir.path());
    cod4test::write_file(dir / "main" / "iw_02.IWD",
                         q3test::make_zip({q3test::stored("Images/Foo.IWI", "foo"),
                                           q3test::stored("images/.iwi", "empty name"),
                                           q3test::stored("images/x.iwix", "not an image"),
                                           q3test::stored("textures/y.iwi", "not below images")}));
    auto m = c4::mount_cod4_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_EQ(m->layers.layers.size(), 3u);
    EXPECT_EQ(std::get<zemt::bake::Pk3ArchivePtr>(m->layers.layers[0])->label, (dir / "main" / "iw_00.iwd").string());
    EXPECT_EQ(std::get<zemt::bake::Pk3ArchivePtr>(m->layers.layers[1])->label, (dir / "main" / "iw_01.iwd").string());
    auto floor = c4::load_cod4_image(*m, "zemt_floor");
    ASSERT_TRUE(floor);
    EXPECT_EQ(q3test::to_string(*floor), "iw_01 floor");
    EXPECT_EQ(c4::list_cod4_images(*m), (Strings{"", "foo", "zemt_floor", "zemt_sky_ft", "zemt_wall"}));
    EXPECT_FALSE(c4::load_cod4_image(*m, "nothing"));
}

TEST(Cod4Install, NoMainFolderMountsWithoutLayers) {
    TempDir dir;
    fs::create_directories(dir / "zone" / "english");
    auto m = c4::mount_cod4_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->archive_count, 0u);
    EXPECT_TRUE(m->layers.layers.empty());
    EXPECT_TRUE(c4::list_cod4_images(*m).empty());
}

TEST(Cod4Install, BrokenArchiveFailsBelowItsPath) {
    TempDir dir;
    fs::create_directories(dir / "zone" / "english");
    cod4test::write_file(dir / "main" / "iw_00.iwd", std::vector<std::uint8_t>(40, 7));
    const std::string got = error_of(c4::mount_cod4_install(dir.path()));
    const std::string archive = (dir / "main" / "iw_00.iwd").string();
    EXPECT_EQ(got.rfind(archive + ": ", 0), 0u) << got;
}

TEST(Cod4Install, ZoneNamesThatAreNotMaps) {
    TempDir dir;
    const fs::path english = dir / "zone" / "english";
    for (const char* name :
         {"common_mp.ff", "localized_common_mp.ff", "mp_crash_load.ff", "ui_mp.ff", "code_post_gfx_mp.ff", "mod.ff",
          "simplecredits.ff", "MP_UPPER.FF", "mp_crash.ff", "mp_crash.ff.bak", "Common_x.ff", "notes.txt"})
        touch(english / name);
    c4::Cod4Vfs vfs;
    vfs.zone_dir = english;
    EXPECT_EQ(c4::list_cod4_maps(vfs), (Strings{"Common_x", "MP_UPPER", "mp_crash"}));
    vfs.zone_dir = dir / "nowhere";
    EXPECT_TRUE(c4::list_cod4_maps(vfs).empty());
}

// ---- fastfiles ----

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string fastfile_error(const std::vector<std::uint8_t>& file, std::uint64_t limit = c4::kMaxZoneBytes) {
    auto r = c4::read_iw3_fastfile(file, limit);
    return r ? "(read)" : r.error().to_string();
}

TEST(Cod4Fastfile, HeaderChecks) {
    const std::vector<std::uint8_t> zone = cod4test::empty_iw3_zone();
    std::vector<std::uint8_t> signed_ff = cod4test::write_iw3_fastfile(zone, 6, 5, "IWff0100");
    std::vector<std::uint8_t> bad_magic = cod4test::write_iw3_fastfile(zone, 6, 5, "IWff\xff\x31\x30\x30");
    // The header alone: "IWffu100" then version 5.
    const std::vector<std::uint8_t> header_only = {'I', 'W', 'f', 'f', 'u', '1', '0', '0', 5, 0, 0, 0};
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {bytes_of("IWffu100\x05\x00\x00"sv), "11 bytes is too short for a fastfile"},
        {{}, "0 bytes is too short for a fastfile"},
        {signed_ff, "not an unsigned IW3 fastfile (magic IWff0100)"},
        {bad_magic, "not an unsigned IW3 fastfile (magic IWff\xEF\xBF\xBD" "100)"},
        {cod4test::write_iw3_fastfile(zone, 6, 1), "fastfile version 1, expected 5"},
        {header_only, "inflate: incomplete deflate stream"},
    };
    for (const auto& [file, want] : cases) EXPECT_EQ(fastfile_error(file), want);
}

TEST(Cod4Fastfile, BodyErrorsSitBelowInflate) {
    std::vector<std::uint8_t> zone(100000);
    for (std::size_t i = 0; i < zone.size(); ++i) zone[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    const std::vector<std::uint8_t> good = cod4test::write_iw3_fastfile(zone);
    auto r = c4::read_iw3_fastfile(good);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, zone);
    // Bytes after the stream's end are ignored.
    std::vector<std::uint8_t> trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(fastfile_error(trailing), "(read)");

    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    EXPECT_EQ(fastfile_error(cut), "inflate: incomplete deflate stream");
    std::vector<std::uint8_t> flipped = good;
    flipped.back() ^= 0x01;  // the last byte of the Adler-32
    EXPECT_EQ(fastfile_error(flipped), "inflate: corrupt deflate stream");
    std::vector<std::uint8_t> bad_header = good;
    bad_header[12] = 0x78;
    bad_header[13] = 0x00;  // the check bits fail
    EXPECT_EQ(fastfile_error(bad_header), "inflate: corrupt deflate stream");
}

TEST(Cod4Fastfile, ABombStopsAtTheLimit) {
    const std::vector<std::uint8_t> mib(1 << 20, 0);
    const std::vector<std::uint8_t> bomb = cod4test::write_iw3_fastfile(mib, 9);
    ASSERT_LT(bomb.size(), 4096u);
    EXPECT_EQ(fastfile_error(bomb, 65536), "inflate: the zone inflates past 65536 bytes");
    EXPECT_EQ(fastfile_error(bomb, (1 << 20) - 1), "inflate: the zone inflates past 1048575 bytes");
    auto exact = c4::read_iw3_fastfile(bomb, 1 << 20);
    ASSERT_TRUE(exact) << exact.error().to_string();
    EXPECT_EQ(exact->size(), std::size_t{1} << 20);
}

TEST(Cod4Fastfile, OpenZoneByName) {
    TempDir dir;
    cod4test::write_cod4_install(dir.path());
    auto m = c4::mount_cod4_install(dir.path());
    ASSERT_TRUE(m) << m.error().to_string();
    auto zone = c4::open_cod4_zone(*m, "mp_zemt_cod4");
    ASSERT_TRUE(zone) << zone.error().to_string();
    EXPECT_EQ(*zone, cod4test::empty_iw3_zone());

    const fs::path missing = m->zone_dir / "mp_nothing.ff";
    auto none = c4::open_cod4_zone(*m, "mp_nothing");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), missing.string() + ": No such file or directory");

    cod4test::write_file(m->zone_dir / "mp_cut.ff", bytes_of("IWffu100\x05\x00\x00\x00\x78"sv));
    auto cut = c4::open_cod4_zone(*m, "mp_cut");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().to_string(), (m->zone_dir / "mp_cut.ff").string() + ": inflate: incomplete deflate stream");

    // A name that leaves the language folder is refused before any file is opened.
    cod4test::write_file(m->zone_dir / ".." / "x.ff", cod4test::write_iw3_fastfile(cod4test::empty_iw3_zone()));
    fs::create_directories(m->zone_dir / "a");
    cod4test::write_file(m->zone_dir / "a" / "b.ff", cod4test::write_iw3_fastfile(cod4test::empty_iw3_zone()));
    for (const char* name : {"../x", "a/b", "..", ".", "", "a\\b"}) {
        auto r = c4::open_cod4_zone(*m, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().to_string(), std::string(name) + " is not a zone name");
    }
}

}  // namespace
