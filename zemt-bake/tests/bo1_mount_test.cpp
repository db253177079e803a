// Black Ops sources through the job layer: the checks every IW install
// passes (iw_mount_checks.hpp) on the synthetic install.

#include <gtest/gtest.h>

#include "zemt-bake/tests/iw_install_writer.hpp"
#include "zemt-bake/tests/iw_mount_checks.hpp"

namespace {

TEST(Bo1Mount, MountsListsRefusesTheBakeAndFindsSteam) {
    iwtest::check_iw_mount<zemt::proto::source::Bo1, zemt::bake::mount::Bo1>(
        {.flag = "--bo1",
         .importer = "bo1",
         .steam_folder = "Call of Duty Black Ops",
         .install_text = "Call of Duty: Black Ops",
         .write_install = [](const std::filesystem::path& p) { iwtest::write_bo1_install(p); },
         .fastfile_folder = "Common",
         .maps = {"mp_fixture", "zombie_fixture"}});
}

}  // namespace
