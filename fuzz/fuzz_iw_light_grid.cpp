// Reads arbitrary bytes as an IW light grid and a probe image: a header of
// axes, flags, bounds and range lengths, then the grid's four byte ranges
// (row starts, row data, entries, colour sets), then a zone cube image's
// pixels. Runs column lookups over the bounds, the volume conversion, point
// samples in and around the grid and the probe face decode.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/iw/probes.hpp"
#include "zemt-bake/tests/iw_light_grid_writer.hpp"

namespace iw = zemt::bake::iw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < iwtest::kLightGridFuzzHeader) return 0;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)); };
    iw::WorldLightGrid g;
    g.row_axis = data[0] % 4;
    g.col_axis = data[1] % 4;
    const bool packed = (data[2] & 1) != 0;
    for (std::size_t a = 0; a < 3; ++a) {
        g.mins[a] = u16(4 + 2 * a);
        g.maxs[a] = static_cast<std::uint16_t>(g.mins[a] + data[10 + a] % 48);
    }
    const std::uint32_t sun = data[13];
    std::size_t at = iwtest::kLightGridFuzzHeader;
    std::span<const std::uint8_t>* ranges[4] = {&g.row_starts, &g.row_data, &g.entries, &g.colors};
    for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t n = std::min<std::size_t>(u16(14 + 2 * r), size - at);
        *ranges[r] = std::span<const std::uint8_t>(data + at, n);
        at += n;
    }
    g.sun_light_index = sun;

    for (std::uint32_t dx = 0; dx < 3; ++dx)
        for (std::uint32_t dy = 0; dy < 3; ++dy) {
            const std::array<std::uint32_t, 3> cell = {std::uint32_t{g.mins[0]} + dx, std::uint32_t{g.mins[1]} + dy,
                                                       g.mins[2]};
            if (auto c = iw::find_light_grid_column(g, cell)) {
                if (c->count == 0) __builtin_trap();
            }
        }
    if (auto v = iw::light_grid_volume(g, sun, packed, 0.0625f)) {
        const std::uint64_t cells = std::uint64_t{v->dims[0]} * v->dims[1] * v->dims[2];
        if (cells == 0 || cells > 2'000'000 || v->sun_visibility.size() != cells) __builtin_trap();
        for (const auto& f : v->faces)
            if (f.size() != cells) __builtin_trap();
    }
    const float base[3] = {(static_cast<float>(g.mins[0]) - 4096.0f) * 32.0f, (static_cast<float>(g.mins[1]) - 4096.0f) * 32.0f,
                           (static_cast<float>(g.mins[2]) - 2048.0f) * 64.0f};
    for (int k = 0; k < 4; ++k) {
        const zemt::bake::Vec3f p = {base[0] + 8.0f * k, base[1] + 11.0f * k, base[2] + 21.0f * k};
        if (auto s = iw::sample_light_grid(g, sun, p, packed, 0.0625f)) {
            if (!(s->sun >= 0.0f && s->sun <= 1.0f)) __builtin_trap();
            (void)iw::sample_direction_lattice(s->colours, {1.0f, -0.5f, 0.25f});
        }
    }

    iw::IwImageRecord probe;
    probe.kind_byte = (data[2] & 2) ? iw::kIwImageKindCube : iw::kIwImageKind2d;
    probe.width = std::clamp<std::uint16_t>(data[22], 1, 32);
    probe.height = std::clamp<std::uint16_t>(data[23], 1, 32);
    constexpr std::uint32_t formats[] = {21, 22, 0x31545844, 0x33545844, 0x35545844, 50};
    probe.format = formats[data[3] % 6];
    probe.data.assign(data + at, data + size);
    if (auto faces = iw::decode_probe_cubes(probe)) {
        if (faces->size() != 6) __builtin_trap();
        for (const auto& f : *faces)
            if (f.pixels.size() != std::size_t{probe.width} * probe.height * 4) __builtin_trap();
        (void)iw::images_are_uniform(*faces);
    }
    return 0;
}
