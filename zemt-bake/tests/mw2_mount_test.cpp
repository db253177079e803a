// Modern Warfare 2 sources through the job layer: the checks every IW
// install passes (iw_mount_checks.hpp) on the synthetic install.

#include <gtest/gtest.h>

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/iw_mount_checks.hpp"

namespace {

TEST(Mw2Mount, MountsListsFailsAWorldlessMapAndFindsSteam) {
    iwtest::check_iw_mount<zemt::proto::source::Mw2, zemt::bake::mount::Mw2>(
        {.flag = "--mw2",
         .importer = "mw2",
         .steam_folder = "Call of Duty Modern Warfare 2",
         .install_text = "Modern Warfare 2",
         .write_install = [](const std::filesystem::path& p) { iwtest::write_mw2_install(p); },
         .fastfile_folder = "english",
         .maps = {"mp_zemt_mw2"},
         .bake_error = "mp_zemt_mw2: the zone holds no gfxworld; is it a map?"});
}

}  // namespace
