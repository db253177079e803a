#include "zemt-bake/q3/light_grid.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/pool.hpp"

#include "zemt-bake/assemble/light_grid_encode.hpp"

namespace zemt::bake::q3 {

std::optional<LightGridPlacement> light_grid_placement(const Ibsp& map, const Vec3f& grid_size) {
    if (map.light_grid.empty() || map.models.empty()) return std::nullopt;
    const BspModel& world = map.models[0];
    std::array<std::int64_t, 3> lo{};
    std::array<std::uint32_t, 3> n{};
    for (int a = 0; a < 3; ++a) {
        const float g = grid_size[a];
        if (!(g > 0.0f)) return std::nullopt;
        // The quotients in f32 as the map's tools make them; the grid lines
        // in double, so a NaN or huge value is caught before it becomes an
        // integer.
        const double first = std::ceil(static_cast<double>(world.mins[a] / g));
        const double last = std::floor(static_cast<double>(world.maxs[a] / g));
        constexpr double kLimit = 4294967296.0;
        if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > kLimit || std::fabs(last) > kLimit)
            return std::nullopt;
        if (first > last) return std::nullopt;
        const auto count = static_cast<std::int64_t>(last) - static_cast<std::int64_t>(first) + 1;
        if (count > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
        lo[a] = static_cast<std::int64_t>(first);
        n[a] = static_cast<std::uint32_t>(count);
    }
    // n_x * n_y * n_z * 8 in 64 bits, checked.
    std::uint64_t bytes = 8;
    for (auto c : n) {
        if (c != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / c) return std::nullopt;
        bytes *= c;
    }
    if (bytes != map.light_grid.size()) return std::nullopt;
    const float gx = grid_size[0], gy = grid_size[1], gz = grid_size[2];
    LightGridPlacement p;
    p.origin = {static_cast<float>(lo[0]) * gx, static_cast<float>(lo[2]) * gz,
                -(static_cast<float>(lo[1]) * gy + static_cast<float>(n[1] - 1) * gy)};
    p.step = {gx, gz, gy};
    p.dims = {n[0], n[2], n[1]};
    p.map_nx = n[0];
    p.map_ny = n[1];
    return p;
}

namespace {

// The level-axes unit direction of a cell's longitude and latitude bytes,
// zero when it does not normalise.
std::array<float, 3> cell_direction(std::uint8_t lng_byte, std::uint8_t lat_byte) {
    const float lng = static_cast<float>(lng_byte) * 6.2831855f / 255.0f;
    const float lat = static_cast<float>(lat_byte) * 6.2831855f / 255.0f;
    const float dx = std::cos(lat) * std::sin(lng);
    const float dy = std::cos(lng);
    const float dz = -(std::sin(lat) * std::sin(lng));
    const float f = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isfinite(f) && f > 0.0f) return {dx * f, dy * f, dz * f};
    return {};
}

}  // namespace

LightGridCell q3_light_grid_sample(std::uint32_t map_nx, std::uint32_t map_ny, std::span<const std::byte> lump,
                                   std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    LightGridCell cell;
    if (z >= map_ny) return cell;
    const std::uint64_t index =
        static_cast<std::uint64_t>(x) +
        static_cast<std::uint64_t>(map_nx) *
            (static_cast<std::uint64_t>(map_ny - 1 - z) + static_cast<std::uint64_t>(map_ny) * y);
    if (index >= lump.size() / 8) return cell;
    const std::byte* b = lump.data() + index * 8;
    const auto u8 = [&](int i) { return std::to_integer<std::uint8_t>(b[i]); };
    cell.ambient = {u8(0), u8(1), u8(2)};
    cell.directed = {u8(3), u8(4), u8(5)};
    cell.direction = cell_direction(u8(6), u8(7));
    return cell;
}

std::optional<LightGrid> place_light_grid(const Ibsp& map, const Vec3f& grid_size) {
    const auto p = light_grid_placement(map, grid_size);
    if (!p) return std::nullopt;
    const std::span<const std::byte> lump = map.light_grid;
    const std::uint32_t nx = p->map_nx, ny = p->map_ny;
    const std::uint64_t cells = lump.size() / 8;
    // Each cell's direction bytes depend only on its two angle bytes: they
    // are worked out once for each pair the lump holds, the same as the
    // sampler's for every cell.
    std::vector<std::uint8_t> used(65536, 0);
    for (std::uint64_t i = 0; i < cells; ++i)
        used[std::to_integer<std::size_t>(lump[i * 8 + 6]) << 8 | std::to_integer<std::size_t>(lump[i * 8 + 7])] = 1;
    std::vector<std::array<std::uint8_t, 3>> direction_bytes(65536);
    platform::pool::for_each(256, [&](std::size_t lng) {
        for (std::size_t lat = 0; lat < 256; ++lat) {
            if (!used[lng << 8 | lat]) continue;
            const auto d = cell_direction(static_cast<std::uint8_t>(lng), static_cast<std::uint8_t>(lat));
            direction_bytes[lng << 8 | lat] = {light_grid_direction_byte(d[0]), light_grid_direction_byte(d[1]),
                                               light_grid_direction_byte(d[2])};
        }
    });
    // A cell past the lump reads as the sampler's empty one.
    const std::array<std::uint8_t, 3> no_direction{light_grid_direction_byte(0.0f), light_grid_direction_byte(0.0f),
                                                   light_grid_direction_byte(0.0f)};
    // The level row (y, z) is the map's cells (0 .. nx - 1, ny - 1 - z, y),
    // one run of the lump.
    const auto fill = [&](std::uint32_t y, std::uint32_t z, std::span<std::uint8_t> ambient,
                          std::span<std::uint8_t> directional, std::span<std::uint8_t> direction) {
        const std::size_t width = ambient.size() / 4;
        const std::uint64_t first =
            z < ny ? std::uint64_t{nx} * (std::uint64_t{ny - 1 - z} + std::uint64_t{ny} * y) : cells;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* a = ambient.data() + 4 * x;
            std::uint8_t* l = directional.data() + 4 * x;
            std::uint8_t* d = direction.data() + 4 * x;
            a[3] = l[3] = d[3] = 255;
            const std::uint64_t index = first + x;
            if (index >= cells) {
                d[0] = no_direction[0];
                d[1] = no_direction[1];
                d[2] = no_direction[2];
                continue;
            }
            const auto* b = reinterpret_cast<const std::uint8_t*>(lump.data() + index * 8);
            a[0] = b[0];
            a[1] = b[1];
            a[2] = b[2];
            l[0] = b[3];
            l[1] = b[4];
            l[2] = b[5];
            const auto& bytes = direction_bytes[std::size_t{b[6]} << 8 | b[7]];
            d[0] = bytes[0];
            d[1] = bytes[1];
            d[2] = bytes[2];
        }
    };
    auto grid = encode_light_grid_rows({p->origin.x, p->origin.y, p->origin.z}, {p->step.x, p->step.y, p->step.z},
                                       p->dims, fill);
    if (grid) grid->encoding = LightmapEncoding::Gamma8;
    return grid;
}

}  // namespace zemt::bake::q3
