#pragma once
// Lays out an IW light grid's byte ranges for tests and fuzz seeds: rows at
// 4-byte steps of the row data with their starts (0xFFFF for rows never
// laid), 4-byte entries and 168-byte colour sets.

#include <array>
#include <cstdint>
#include <vector>

#include "zemt-bake/iw/light_grid.hpp"

namespace iwtest {

using ColourSet = std::array<std::array<std::uint8_t, 3>, 56>;

struct GridBytes {
    std::vector<std::uint8_t> row_starts, row_data, entries, colors;
    zemt::bake::iw::WorldLightGrid grid;

    void row(std::size_t r, std::uint16_t first_col, std::uint16_t cols, std::uint16_t first_z, std::uint32_t first_entry,
             const std::vector<std::uint8_t>& runs) {
        if (row_starts.size() < 2 * (r + 1)) row_starts.resize(2 * (r + 1), 0xFF);
        while (row_data.size() % 4) row_data.push_back(0);
        const auto start = static_cast<std::uint16_t>(row_data.size() / 4);
        row_starts[2 * r] = start & 0xFF, row_starts[2 * r + 1] = start >> 8;
        for (std::uint16_t v : {first_col, cols, first_z, std::uint16_t{0}})
            row_data.insert(row_data.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        for (int i = 0; i < 4; ++i) row_data.push_back(static_cast<std::uint8_t>(first_entry >> (8 * i)));
        row_data.insert(row_data.end(), runs.begin(), runs.end());
    }
    void entry(std::uint16_t set, std::uint8_t light) {
        entries.insert(entries.end(), {static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(set >> 8), light, 0});
    }
    void set(const ColourSet& s) {
        for (const auto& c : s) colors.insert(colors.end(), c.begin(), c.end());
    }
    void flat_set(std::uint8_t v) {
        ColourSet s;
        for (auto& c : s) c = {v, v, v};
        set(s);
    }
    const zemt::bake::iw::WorldLightGrid& view(std::array<std::uint16_t, 3> mins, std::array<std::uint16_t, 3> maxs,
                                               std::uint32_t row_axis = 0, std::uint32_t col_axis = 1) {
        grid = zemt::bake::iw::WorldLightGrid{row_starts, row_data, entries, colors, 0, row_axis, col_axis, mins, maxs};
        return grid;
    }
};

// The light grid fuzz target's input: axes, flags, bounds, sun and the four
// range lengths, then the ranges, then a probe image's size and pixels.
struct LightGridFuzzInput {
    std::uint8_t row_axis = 0, col_axis = 1, flags = 0, format = 0;
    std::array<std::uint16_t, 3> mins{};
    std::array<std::uint8_t, 3> extents{};  // maxs = mins + extents
    std::uint8_t sun = 0;
    std::uint8_t probe_width = 1, probe_height = 1;
};

inline constexpr std::size_t kLightGridFuzzHeader = 24;

inline std::vector<std::uint8_t> light_grid_fuzz_input(const LightGridFuzzInput& in, const GridBytes& g,
                                                       const std::vector<std::uint8_t>& probe) {
    std::vector<std::uint8_t> out = {in.row_axis, in.col_axis, in.flags, in.format};
    for (std::uint16_t m : in.mins) out.insert(out.end(), {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8)});
    out.insert(out.end(), in.extents.begin(), in.extents.end());
    out.push_back(in.sun);
    for (const auto* r : {&g.row_starts, &g.row_data, &g.entries, &g.colors}) {
        const auto n = static_cast<std::uint16_t>(r->size());
        out.insert(out.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
    }
    out.push_back(in.probe_width), out.push_back(in.probe_height);
    for (const auto* r : {&g.row_starts, &g.row_data, &g.entries, &g.colors}) out.insert(out.end(), r->begin(), r->end());
    out.insert(out.end(), probe.begin(), probe.end());
    return out;
}

}  // namespace iwtest
