// The map list of a mounted Source game, over archives and loose folders.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source/map_list.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source {
namespace {

namespace fs = std::filesystem;
using platform::testutil::TempDir;

TEST(SourceMapList, MapsDirectlyInMapsFolder) {
    TempDir tmp;
    sourcetest::VpkSetWriter w;
    for (const char* name : {"maps/de_dust2.bsp", "maps/cs_office.bsp", "maps/de_dust2.nav", "maps/sub/de_sub.bsp",
                             "maps/de_dust2.bsp.zip", "maps/de_caps.BSP", "materials/maps/x.bsp"})
        w.add(name, std::string_view("x"), sourcetest::in_directory());
    auto dir = open_vpk_dir(w.write(tmp / "vpk"));
    ASSERT_TRUE(dir) << dir.error().to_string();
    const fs::path loose = tmp / "loose";
    for (const char* name : {"maps/de_dust2.bsp", "Maps/De_Loose.bsp", "maps/.bsp", "maps/deep/a.bsp"})
        sourcetest::write_file(loose / name, sourcetest::bytes_of("x"));
    SourceVfs vfs;
    vfs.mounts.push_back(vpk_mount(*dir));
    vfs.mounts.push_back(dir_mount(loose));
    vfs.mounts.push_back(vpk_mount(*dir));  // one mount twice
    // Names are listed as keys, in lower case: the loose De_Loose.bsp and
    // the archive's de_caps.BSP are maps like any other.
    EXPECT_EQ(list_source_maps(vfs), (std::vector<std::string>{"cs_office", "de_caps", "de_dust2", "de_loose"}));
    EXPECT_TRUE(list_source_maps(SourceVfs{}).empty());
}

}  // namespace
}  // namespace zemt::bake::source
