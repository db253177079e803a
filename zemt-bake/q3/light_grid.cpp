#include "zemt-bake/q3/light_grid.hpp"

#include <cmath>
#include <limits>

#include "zemt-bake/light_grid_encode.hpp"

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
    const float lng = static_cast<float>(u8(6)) * 6.2831855f / 255.0f;
    const float lat = static_cast<float>(u8(7)) * 6.2831855f / 255.0f;
    const float dx = std::cos(lat) * std::sin(lng);
    const float dy = std::cos(lng);
    const float dz = -(std::sin(lat) * std::sin(lng));
    const float f = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    if (std::isfinite(f) && f > 0.0f) cell.direction = {dx * f, dy * f, dz * f};
    return cell;
}

std::optional<LightGrid> place_light_grid(const Ibsp& map, const Vec3f& grid_size) {
    const auto p = light_grid_placement(map, grid_size);
    if (!p) return std::nullopt;
    const std::span<const std::byte> lump = map.light_grid;
    const std::uint32_t nx = p->map_nx, ny = p->map_ny;
    auto grid = encode_light_grid({p->origin.x, p->origin.y, p->origin.z}, {p->step.x, p->step.y, p->step.z},
                                  p->dims, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
                                      const LightGridCell c = q3_light_grid_sample(nx, ny, lump, x, y, z);
                                      return LightGridSample{c.direction, c.ambient, c.directed};
                                  });
    if (grid) grid->encoding = LightmapEncoding::Gamma8;
    return grid;
}

}  // namespace zemt::bake::q3
