#include "zemt-bake/source2/light_grid.hpp"

#include <algorithm>
#include <cmath>

#include "platform/saturating.hpp"

namespace zemt::bake::source2 {

std::uint8_t source2_grid_byte(float c, float scale) {
    const float v = c * scale;
    if (!(v > 0.0f)) return 0;  // negative and NaN
    const float b = std::round(std::pow(v, 0.4545454f) * 255.0f);
    return platform::saturating_cast<std::uint8_t>(std::min(b, 255.0f));
}

LightGridSample source2_light_grid_cell(const Source2GridSampler& s, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const Vec3f point{s.origin[0] + s.step * static_cast<float>(x),
                      s.origin[1] + s.step * (static_cast<float>(s.depth) - 1.0f - static_cast<float>(z)),
                      s.origin[2] + s.step * static_cast<float>(y)};
    ProbeSample sample;
    if (s.probes != nullptr) {
        sample = sample_probe_volumes(*s.probes, point);
    }
    Vec3f ambient{0, 0, 0};
    for (const Vec3f& f : sample.cube)
        for (int c = 0; c < 3; ++c) ambient[c] += f[c] / 6.0f;
    const float w = sample.inside ? 1.0f - sample.shadow : 0.0f;
    Vec3f directional{}, direction{};
    if (w > 0.05f && s.light) {
        for (int c = 0; c < 3; ++c) directional[c] = w * s.light->color[c];
        direction = s.light->direction;
    } else {
        // Faces +X, +Y, +Z, -X, -Y, -Z of the world; their axes in the level's.
        static constexpr Vec3f kAxis[6] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        std::size_t best = 0;
        float best_luma = 0;
        for (std::size_t f = 0; f < 6; ++f) {
            const Vec3f& c = sample.cube[f];
            const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            if (f == 0 || luma > best_luma) {
                best = f;
                best_luma = luma;
            }
        }
        for (int c = 0; c < 3; ++c) directional[c] = std::max(sample.cube[best][c] - ambient[c], 0.0f);
        direction = kAxis[best];
    }
    const float len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    LightGridSample out;
    if (len > 0.0f && std::isfinite(len)) out.direction = {direction[0] / len, direction[1] / len, direction[2] / len};
    for (int c = 0; c < 3; ++c) {
        out.ambient[c] = source2_grid_byte(ambient[c], s.scale);
        out.directional[c] = source2_grid_byte(directional[c], s.scale);
    }
    return out;
}

LightGridSampler source2_light_grid_sampler(const Source2GridSampler& s) {
    return [s](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return source2_light_grid_cell(s, x, y, z); };
}

}  // namespace zemt::bake::source2
