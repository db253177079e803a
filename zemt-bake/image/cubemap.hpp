#pragma once
// Float cube maps: building them from face images, resampling, lookup by
// direction, the mean colour, a nine-coefficient spherical-harmonic
// projection, halving to a limit, a prefiltered mip chain stored as one
// BC6H cube image, and the six-face strip picture written beside a level.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt/level/image.hpp"

namespace zemt::bake {

// Takes six faces of size x size x 3 floats; the first face of another
// length fails ("a cube face has {} floats, not {}").
platform::Result<CubeFaces> cube_from_float_faces(std::array<std::vector<float>, 6> faces, std::uint32_t size);

// Six RGBA8 faces of size x size texels, their colour decoded from sRGB to
// linear light (alpha dropped); a face of another length fails ("a cube face
// has {} bytes, not {}").
platform::Result<CubeFaces> cube_from_rgba8_faces(std::array<std::span<const std::uint8_t>, 6> faces,
                                                  std::uint32_t size);

// Six faces of zeros.
CubeFaces empty_cube(std::uint32_t size);

// A cube of the given size whose every texel samples the source at its
// centre's direction; faces and rows on the pool.
CubeFaces render_cube(const CubeFaces& source, std::uint32_t size);

// The bilinear colour of the cube in a direction (any length), within the
// face it meets (edges clamped on that face). A cube of size 0 gives black.
std::array<float, 3> sample_cube(const CubeFaces& cube, std::array<float, 3> direction);

// sample_cube of each direction into out (the shorter span's count), the
// same bits as one call each, several directions at a time where the CPU
// allows.
void sample_cube_batch(const CubeFaces& cube, std::span<const std::array<float, 3>> directions,
                       std::span<std::array<float, 3>> out);

// The mean colour of all texels, summed in double; black for no texels.
std::array<float, 3> mean_point(const CubeFaces& cube);

// Nine spherical-harmonic coefficients (R, G, B each, coefficient-major),
// each texel weighted by its solid angle and the weights scaled to 4 pi.
std::array<float, 27> cube_sh9(const CubeFaces& cube);

// Halves the cube (by render_cube) while its size exceeds the limit; limit
// 0 keeps it.
CubeFaces shrink_cube(const CubeFaces& cube, std::uint32_t limit);

// `levels` cubes: the cube itself, then levels of half the size each,
// prefiltered for rising roughness with `samples` importance samples of a
// GGX lobe read from the box pyramid entry nearest twice their size.
std::vector<CubeFaces> prefilter_cube_levels(const CubeFaces& cube, std::uint32_t levels, std::uint32_t samples);

// The index of the entry whose size is nearest `want`, the earlier entry on
// a tie (the prefilter reads each level from the pyramid entry nearest twice
// its size).
std::size_t nearest_pyramid_entry(std::span<const std::uint32_t> sizes, std::uint64_t want);

// One BC6H cube image of the levels (level 0 first; level i of size
// max(size0 >> i, 1)), level-major, faces in order, faces encoded in parallel.
platform::Result<Image> cube_levels_image(std::span<const CubeFaces> levels);

// The prefiltered chain down to 1 x 1 as one BC6H cube image.
platform::Result<Image> cube_mip_images(const CubeFaces& cube, std::uint32_t samples);

// The six faces side by side in face order (6n x n), each channel v as
// round(min(max(v, 0)^(1/2.2), 1) * 255), written as a PNG or a JPEG by the
// path's extension and published through a temporary file.
platform::Status cube_strip_image(const CubeFaces& cube, const std::filesystem::path& path);

}  // namespace zemt::bake
