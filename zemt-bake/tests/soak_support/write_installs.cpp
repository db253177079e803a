// Writes the synthetic installs the tests bake (Reflex, Star Wars Battlefront
// II, Halo 2, Modern Warfare 2, Black Ops) below a folder, and prints for
// each the source words `zemt list` and `zemt bake` take ("--reflex <folder>"),
// one a line (paths without spaces): what scripts/bake-soak.sh bakes over
// and over.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "zemt-bake/tests/bo1_install_fixture.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"
#include "zemt-bake/tests/mw2_install_fixture.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path root = fs::absolute(argv[1]);
    try {
        reflextest::write_synthetic_install(root / "reflex");
        std::printf("--reflex %s\n", (root / "reflex").c_str());
        swbf2test::write_synthetic_install(root / "swbf2");
        std::printf("--swbf2 %s\n", (root / "swbf2").c_str());
        // The maps folder's path has spaces: it is named through a link.
        const halo2test::Halo2Install halo2 = halo2test::write_halo2_install(root / "halo2");
        fs::create_directory_symlink(halo2.maps, root / "halo2-maps");
        std::printf("--halo2 %s\n", (root / "halo2-maps").c_str());
        mw2test::write_synthetic_mw2_install(root / "mw2");
        std::printf("--mw2 %s\n", (root / "mw2").c_str());
        bo1test::write_synthetic_bo1_install(root / "bo1");
        std::printf("--bo1 %s\n", (root / "bo1").c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
