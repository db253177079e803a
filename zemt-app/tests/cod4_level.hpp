#pragma once
// A level the tests open in the window: the Call of Duty 4 fixture install
// (its map zone, the shared zone and the archives' images) baked by the
// built `zemt` with the fast preset.

#include <filesystem>

#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace zemt::app::testing {

struct BakedCod4Level {
    std::filesystem::path level;  // <dir>/levels/mp_zemt_cod4.zemt
    ProgramRun bake;              // the `zemt bake` run that wrote it
};

// Writes the install under <dir>/cod4 and bakes its map to
// <dir>/levels/mp_zemt_cod4.zemt; the caller tests the run's exit code.
inline BakedCod4Level bake_cod4_level(const std::filesystem::path& dir) {
    cod4test::write_cod4_install(dir / "cod4", {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});
    BakedCod4Level out;
    out.level = dir / "levels" / "mp_zemt_cod4.zemt";
    out.bake = run_program(zemt_program(), {"bake", "--cod4", (dir / "cod4").string(), "--map", "mp_zemt_cod4",
                                            "--out", out.level.string(), "--fast"});
    return out;
}

}  // namespace zemt::app::testing
