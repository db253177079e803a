#include "zemt-bake/assemble/assemble_skies.hpp"

#include <cmath>
#include <utility>

#include "zemt-bake/assemble/assemble_lighting.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/image/cubemap.hpp"

namespace zemt::bake {

platform::Result<Sky> sky_entry(std::string name, const CubeFaces& cube, float cloud_height, std::uint32_t samples) {
    ZEMT_TRY(Image image, cube_mip_images(cube, samples));
    return Sky{std::move(name), std::move(image), cloud_height};
}

Vec3 sky_ambient_color(const CubeFaces& cube) {
    // Halving reads the cube without copying it whole first.
    CubeFaces halved;
    const CubeFaces* c = &cube;
    while (c->size > 32) {
        halved = render_cube(*c, c->size / 2);
        c = &halved;
    }
    const std::uint32_t n = c->size;
    double sum[3] = {0.0, 0.0, 0.0};
    std::uint64_t count = 0;
    for (const std::size_t f : {0, 1, 4, 5}) {
        const std::vector<float>& face = c->faces[f];
        for (std::uint32_t r = n / 2; r < n; ++r)
            for (std::uint32_t col = 0; col < n; ++col) {
                const std::size_t at = (static_cast<std::size_t>(r) * n + col) * 3;
                if (at + 3 > face.size()) continue;  // a face shorter than its size
                for (std::size_t k = 0; k < 3; ++k) {
                    const float v = face[at + k];
                    const float m = v > 0.0f ? v : 0.0f;
                    sum[k] += static_cast<double>(std::pow(m / (m + 1.0f), 0.45454544f));
                }
                ++count;
            }
    }
    if (count == 0) return kSkylessFogColor;
    const double d = static_cast<double>(count);
    return {static_cast<float>(sum[0] / d), static_cast<float>(sum[1] / d), static_cast<float>(sum[2] / d)};
}

std::array<Vec3, 9> sky_ambient_light(const CubeFaces& cube) {
    const std::array<float, 27> v = cube_sh9(cube);
    std::array<Vec3, 9> out;
    for (std::size_t k = 0; k < 9; ++k) out[k] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
    return out;
}

float sky_mean_luminance(const CubeFaces& cube) {
    const std::array<float, 3> m = mean_point(cube);
    return 0.2126f * m[0] + 0.7152f * m[1] + 0.0722f * m[2];
}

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
