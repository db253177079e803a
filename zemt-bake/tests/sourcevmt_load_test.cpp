// Loading materials through the search path: names as maps write them, the
// patch include read from another mount, bytes that are not UTF-8, and the
// one warning (or none) of each way a material is not there.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source/vmt_load.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace src = zemt::bake::source;
using platform::testutil::TempDir;
using sourcetest::bytes_of;

struct Install {
    TempDir tmp;
    src::SourceVfs vfs;
    Install() {
        auto put = [&](std::string_view path, std::string_view text) {
            sourcetest::write_file(tmp / "game" / path, bytes_of(text));
        };
        put("materials/Brick/Wall01.vmt", "LightmappedGeneric { $basetexture brick/wall01 }");
        put("materials/brick/patched.vmt",
            "patch { include materials/brick/wall01.vmt replace { $surfaceprop brick } }");
        put("materials/bad/missing.vmt", "patch { include \"materials/none.vmt\" }");
        put("materials/bad/loop.vmt", "patch { include \"materials/bad/Loop.vmt\" }");
        put("materials/bad/syntax.vmt", "LightmappedGeneric { $a }");
        put("materials/text/latin1.vmt", "UnlitGeneric { $note \"caf\xE9\" }");
        sourcetest::VpkSetWriter w;
        w.add("materials/vpk/base.vmt", "VertexLitGeneric { $basetexture vpk/base $alpha 1 }");
        w.add("materials/vpk/over.vmt", "patch { include materials/vpk/base.vmt insert { $alpha 0 $extra 2 } }");
        auto dir = src::open_vpk_dir(w.write(tmp / "vpk", "pak01"));
        EXPECT_TRUE(dir.has_value());
        vfs.mounts.push_back(src::vpk_mount(*dir));
        vfs.mounts.push_back(src::dir_mount(tmp / "game"));
    }
};

std::vector<std::string> scene_warnings(const q3test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.starts_with("zemt_bake::source::scene ")) out.push_back(l.substr(25));
    return out;
}

TEST(VmtLoad, FoundParsedAndResolved) {
    Install in;
    q3test::LogCapture log;
    for (std::string_view name : {"brick/wall01", "Materials\\BRICK\\Wall01.vmt", "/brick/wall01.VMT"}) {
        auto got = src::load_vmt(in.vfs, name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->path, "materials/brick/wall01.vmt");
        EXPECT_EQ(got->vmt.shader, "lightmappedgeneric");
        EXPECT_EQ(got->vmt.params.at("$basetexture"), "brick/wall01");
    }
    auto patched = src::load_vmt(in.vfs, "brick/patched");
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->path, "materials/brick/patched.vmt");
    EXPECT_EQ(patched->vmt.shader, "lightmappedgeneric");
    EXPECT_EQ(patched->vmt.params.at("$surfaceprop"), "brick");

    auto over = src::load_vmt(in.vfs, "vpk/over");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->vmt.params.at("$alpha"), "1");
    EXPECT_EQ(over->vmt.params.at("$extra"), "2");

    auto latin = src::load_vmt(in.vfs, "text/latin1");
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->vmt.params.at("$note"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(scene_warnings(log), std::vector<std::string>{});

    EXPECT_EQ(src::source_vfs_read_text(in.vfs, "materials/text/latin1.vmt"), "UnlitGeneric { $note \"caf\xEF\xBF\xBD\" }");
    EXPECT_EQ(src::source_vfs_read_text(in.vfs, "materials/none.vmt"), std::nullopt);
}

TEST(VmtLoad, MissingSilentBrokenWarnedOnce) {
    Install in;
    const struct {
        std::string_view name;
        std::optional<std::string> warning;
    } cases[] = {
        {"brick/absent", std::nullopt},
        {"bad/missing", "materials/bad/missing.vmt: patch include `materials/none.vmt` not found"},
        {"bad/loop", "materials/bad/loop.vmt: patch include cycle through `materials/bad/Loop.vmt`"},
        {"bad/syntax", "materials/bad/syntax.vmt: key `$a` on line 1 has no value"},
    };
    for (const auto& c : cases) {
        q3test::LogCapture log;
        EXPECT_FALSE(src::load_vmt(in.vfs, c.name)) << c.name;
        const auto warnings = scene_warnings(log);
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<std::string>{*c.warning}) << c.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.lines.front();
        }
    }
}

}  // namespace
