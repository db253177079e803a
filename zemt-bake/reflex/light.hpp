#pragma once
// Reflex .light files, the baked light beside a map: a regular grid of
// light samples (second-order polynomial coefficients per cell, seven planes
// of half floats) and, optionally, reflection probes with six BC1 faces
// each. `read_light_file` checks the header, widens the grid to floats and
// cuts out the top mip of every probe face. Everything is in the file's own
// frame, whose z axis is mirrored against the level's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

inline constexpr std::size_t kLightHeaderBytes = 60;
inline constexpr std::uint16_t kLightVersion = 2;
inline constexpr std::uint16_t kLightGridTag = 0x1323;
inline constexpr std::uint16_t kLightProbeTag = 0x1324;
inline constexpr std::uint64_t kLightMaxCells = std::uint64_t{1} << 26;
inline constexpr std::size_t kLightCoefficients = 28;  // per cell: seven planes of four
inline constexpr char kLightLog[] = "zemt_bake::reflex::light";

struct LightProbeRecord {
    Vec3f position{};
    std::uint8_t byte = 0;  // not used
    // The top mip of each face, in the order +x, -x, +y, -y, +z, -z.
    std::array<std::vector<std::byte>, 6> faces;
    bool operator==(const LightProbeRecord&) const = default;
};

struct LightFile {
    std::uint32_t nx = 0, ny = 0, nz = 0;
    float cell_size = 0.0f;
    Vec3f origin{};  // the grid's minimum corner
    // Cell-major: the 28 values a0 .. a27 of cell 0, then of cell 1, ...;
    // cell (x, y, z) is x + nx (y + ny z).
    std::vector<float> coefficients;
    std::vector<std::uint8_t> cell_bytes;  // one per cell, not used
    std::vector<LightProbeRecord> probes;
    bool operator==(const LightFile&) const = default;
};

// A half float widened exactly; infinities and NaNs give 0.
float light_half(std::uint16_t bits);

// The whole file or its first fault, a plain message: "{} bytes is too
// short for a light file", "magic {:#06x} is not a light file", "light file
// version {} is not read", "light grid of {} cells at {} units", "{} cells
// need {} bytes of probes, file has {}", "a reflection probe record runs
// past the end of the file". A probe section of another face size than 64
// or mip count than 5 logs "reflex light probes are {}px with {} mips".
platform::Result<LightFile> read_light_file(std::span<const std::byte> file);

}  // namespace zemt::bake::reflex
