#include "zemt-bake/image/sky_sources.hpp"

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

CubeFaces limited_sky_copy(const CubeFaces& cube, std::uint32_t max_face) {
    if (max_face == 0 || cube.size <= max_face) return cube;
    // The first halving reads the held cube itself, so a large cube is never
    // copied whole before it shrinks.
    CubeFaces out = render_cube(cube, cube.size / 2);
    while (out.size > max_face) out = render_cube(out, out.size / 2);
    return out;
}

platform::Result<CubeFaces> load_rendered_sky(const std::optional<CubeFaces>& rendered, std::string_view name,
                                              std::uint32_t max_face) {
    if (!rendered) return platform::failf("{}: no sky was rendered for this map", name);
    return limited_sky_copy(*rendered, max_face);
}

platform::Result<CubeFaces> load_sky_swbf2(std::string_view sky_name, const CubeFaces& cube, std::string_view name,
                                           std::uint32_t max_face) {
    if (!ascii_iequal(name, sky_name)) return platform::failf("{}: this map has only the sky `{}`", name, sky_name);
    return limited_sky_copy(cube, max_face);
}

platform::Result<CubeFaces> load_sky_apex(std::string_view name) {
    return platform::failf("{}: this build reads no Apex skies yet", name);
}

}  // namespace zemt::bake
