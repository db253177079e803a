#include "zemt-bake/swbf2/mount.hpp"

#include "zemt-bake/ir/map_names.hpp"

namespace zemt::bake::swbf2 {

platform::Result<Swbf2Install> mount_swbf2_install(std::string_view path) {
    if (path == "steam") {
        std::optional<Swbf2Install> found = find_swbf2_in_steam();
        if (!found) return platform::fail("--swbf2 steam: no Star Wars Battlefront II Classic install in the local Steam libraries");
        return std::move(*found);
    }
    return platform::with_context(resolve_swbf2_install(path), "--swbf2 " + std::string(path));
}

std::vector<std::string> list_swbf2_maps(const Swbf2Install& install) { return map_names(install.maps); }

}  // namespace zemt::bake::swbf2
