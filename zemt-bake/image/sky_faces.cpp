#include "zemt-bake/image/sky_faces.hpp"

#include <algorithm>
#include <array>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/image/image.hpp"

namespace zemt::bake {

platform::Result<CubeFaces> sky_from_face_images(std::span<const RgbaImage> faces, std::uint32_t limit) {
    if (faces.size() != kCubeFaceCount) return platform::failf("a sky needs six faces, got {}", faces.size());
    std::uint32_t size = 0;
    for (const RgbaImage& f : faces) size = std::max({size, f.width, f.height});
    if (size == 0) return platform::fail("a sky face is empty");

    // Only the faces of another size are copied; the rest are read in place.
    std::array<RgbaImage, kCubeFaceCount> resized;
    std::array<std::span<const std::uint8_t>, kCubeFaceCount> texels;
    for (std::size_t i = 0; i < kCubeFaceCount; ++i) {
        const RgbaImage& f = faces[i];
        if (f.width == size && f.height == size) {
            texels[i] = f.pixels;
        } else {
            resized[i] = resize_triangle(f, size, size);
            texels[i] = resized[i].pixels;
        }
    }
    ZEMT_TRY(CubeFaces cube, cube_from_rgba8_faces(texels, size));
    if (limit != 0)
        while (cube.size > limit) cube = render_cube(cube, cube.size / 2);
    return cube;
}

}  // namespace zemt::bake
