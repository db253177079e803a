#include "zemt-bake/assemble_skies.hpp"

#include <utility>

#include "zemt-bake/light_grid_encode.hpp"

namespace zemt::bake {

std::optional<LightGrid> take_level_light_grid(IrScene& scene, BakeStats& stats) {
    std::optional<LightGrid> grid;
    if (scene.ambient_cube_grid) {
        grid = encode_lighting(*scene.ambient_cube_grid);
        scene.ambient_cube_grid.reset();
        if (!grid) {
            stats.notes.emplace_back("the ambient cube light grid could not be encoded");
            grid = std::move(scene.light_grid);
        }
    } else {
        grid = std::move(scene.light_grid);
    }
    scene.light_grid.reset();
    if (grid) stats.light_grid = std::array<std::uint32_t, 3>{grid->dims.x, grid->dims.y, grid->dims.z};
    return grid;
}

}  // namespace zemt::bake
