#include "zemt-bake/reflex/light.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/reflex/fields.hpp"
#include "zemt/bc/block.hpp"

namespace zemt::bake::reflex {

namespace {

using platform::sat_add;
using platform::sat_mul;

constexpr std::size_t kPlanes = 7;
constexpr std::uint64_t kProbeHeaderBytes = 16;
constexpr std::uint64_t kProbeFixedBytes = 13;  // position and the byte after it
constexpr std::uint32_t kExpectedFaceSize = 64;
constexpr std::uint32_t kExpectedMips = 5;

// BC1 bytes of a square mip of the side: 8 per 4 x 4 block.
std::uint64_t bc1_square_bytes(std::uint64_t side) {
    const std::uint64_t blocks = (side + 3) / 4;
    return sat_mul(sat_mul(blocks, blocks), 8);
}

// F: a face's whole mip chain. Past mip 31 (and once the side is down to
// one texel) every mip is one block, so the sum is closed after 32 terms and
// saturates instead of wrapping.
std::uint64_t face_chain_bytes(std::uint32_t face_size, std::uint32_t mips) {
    std::uint64_t total = 0;
    for (std::uint32_t m = 0; m < std::min(mips, 32u); ++m)
        total = sat_add(total, bc1_square_bytes(std::max(face_size >> m, 1u)));
    if (mips > 32) total = sat_add(total, sat_mul(mips - 32, 8));
    return total;
}

}  // namespace

float light_half(std::uint16_t bits) {
    if ((bits & 0x7C00) == 0x7C00) return 0.0f;
    return bc::half_to_float(bits);
}

platform::Result<LightFile> read_light_file(std::span<const std::byte> file) {
    const std::uint64_t length = file.size();
    if (length < kLightHeaderBytes) return platform::failf("{} bytes is too short for a light file", length);
    const auto tag = reflex_le<std::uint16_t>(file, 2);
    if (tag != kLightGridTag) return platform::failf("magic {:#06x} is not a light file", tag);
    const auto version = reflex_le<std::uint16_t>(file, 0);
    if (version != kLightVersion) return platform::failf("light file version {} is not read", version);
    LightFile out;
    out.cell_size = reflex_le<float>(file, 4);
    out.nx = reflex_le<std::uint32_t>(file, 8);
    out.ny = reflex_le<std::uint32_t>(file, 12);
    out.nz = reflex_le<std::uint32_t>(file, 16);
    const std::uint64_t cells = sat_mul(sat_mul(out.nx, out.ny), out.nz);
    if (cells < 1 || cells > kLightMaxCells || !(out.cell_size > 0.0f))
        return platform::failf("light grid of [{}, {}, {}] cells at {} units", out.nx, out.ny, out.nz,
                               games::plain_single(out.cell_size));
    const std::uint64_t grid_end = kLightHeaderBytes + 57 * cells;
    if (length < grid_end) return platform::failf("{} cells need {} bytes of probes, file has {}", cells, grid_end, length);
    for (std::size_t i = 0; i < 3; ++i) out.origin[i] = reflex_le<float>(file, 24 + 4 * i);

    // Plane p, cell c: four halves at 60 + (p cells + c) 8, values 4p to 4p + 3 of the cell.
    const auto n = static_cast<std::size_t>(cells);
    out.coefficients.resize(n * kLightCoefficients);
    const std::byte* plane = file.data() + kLightHeaderBytes;
    for (std::size_t p = 0; p < kPlanes; ++p)
        for (std::size_t c = 0; c < n; ++c, plane += 8) {
            std::uint16_t halves[4];
            std::memcpy(halves, plane, sizeof halves);
            float* dst = out.coefficients.data() + c * kLightCoefficients + 4 * p;
            for (std::size_t i = 0; i < 4; ++i) dst[i] = light_half(halves[i]);
        }
    const auto* cell_bytes = reinterpret_cast<const std::uint8_t*>(plane);
    out.cell_bytes.assign(cell_bytes, cell_bytes + n);

    const std::uint64_t probes = grid_end;
    if (length - probes < kProbeHeaderBytes || reflex_le<std::uint16_t>(file, probes + 2) != kLightProbeTag)
        return out;
    const auto count = reflex_le<std::uint32_t>(file, probes + 4);
    const auto face_size = reflex_le<std::uint32_t>(file, probes + 8);
    const auto mips = reflex_le<std::uint32_t>(file, probes + 12);
    const std::uint64_t chain = face_chain_bytes(face_size, mips);
    const std::uint64_t top = bc1_square_bytes(face_size);
    const std::uint64_t record = sat_add(kProbeFixedBytes, sat_mul(6, chain));
    // The last face's top mip, from the record's start.
    const std::uint64_t last_top_end = sat_add(sat_add(kProbeFixedBytes, sat_mul(5, chain)), top);
    std::uint64_t at = probes + kProbeHeaderBytes;
    // Room for no more records than the file can hold.
    out.probes.reserve(std::min<std::uint64_t>(count, (length - at) / record));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t left = length - at;
        if (record > left || last_top_end > left)
            return platform::fail("a reflection probe record runs past the end of the file");
        const auto r = file.subspan(static_cast<std::size_t>(at));
        LightProbeRecord probe;
        for (std::size_t k = 0; k < 3; ++k) probe.position[k] = reflex_le<float>(r, 4 * k);
        probe.byte = reflex_le<std::uint8_t>(r, 12);
        for (std::size_t f = 0; f < 6; ++f) {
            const auto face = r.subspan(static_cast<std::size_t>(kProbeFixedBytes + f * chain), static_cast<std::size_t>(top));
            probe.faces[f].assign(face.begin(), face.end());
        }
        out.probes.push_back(std::move(probe));
        at += record;
    }
    if (face_size != kExpectedFaceSize || mips != kExpectedMips)
        platform::log::info(kLightLog, "reflex light probes are {}px with {} mips", face_size, mips);
    return out;
}

}  // namespace zemt::bake::reflex
