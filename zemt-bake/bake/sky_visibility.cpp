#include "platform/saturating.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/bake/played_area.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using trace::operator+;
using trace::operator-;
using trace::operator*;

constexpr float kGoldenAngle = 2.3999631f;
constexpr float kMinAxisComponent = 0.000001f;
// Counts past this saturate: any grid this wide widens its step anyway.
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 40;

// ceil(e / s) + 2, saturating.
std::uint64_t axis_count(float e, float s) {
    const float q = std::ceil(e / s);
    if (!(q < static_cast<float>(kCountCap))) return kCountCap;
    return static_cast<std::uint64_t>(q) + 2;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// A fraction of rays as a byte: the nearest integer to share * 255, halves
// away from zero, clamped.
std::uint8_t share_byte(std::uint32_t escaped, std::uint32_t of) {
    const float v = std::round(static_cast<float>(escaped) / static_cast<float>(of) * 255.0f);
    return platform::saturating_cast<std::uint8_t>(v);
}

void check_cells(GridDims dims, std::size_t have, const char* what) {
    const std::uint64_t n = std::uint64_t{dims.x} * dims.y * dims.z;
    if (n != have) platform::fault(std::string(what) + " does not match the sky visibility grid");
}

}  // namespace

float ray_exit_distance(Vec3 p, Vec3 d, Vec3 lo, Vec3 hi) {
    float len = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        const float da = trace::axis(d, a);
        if (!(std::fabs(da) >= kMinAxisComponent)) continue;
        const float t_lo = (trace::axis(lo, a) - trace::axis(p, a)) / da;
        const float t_hi = (trace::axis(hi, a) - trace::axis(p, a)) / da;
        const float t = std::max(t_lo, t_hi);
        if (t < len) len = t;
    }
    // Not positive (or not a number): the ray is already out.
    return len > 0.0f ? len : 0.0f;
}

std::array<Vec3, kSkyRayCount> sky_ray_directions() {
    std::array<Vec3, kSkyRayCount> dirs{};
    for (std::size_t k = 0; k < kSkyRayCount; ++k) {
        const float t = (static_cast<float>(k) + 0.5f) / static_cast<float>(kSkyRayCount);
        const float phi = static_cast<float>(k) * kGoldenAngle;
        const float r = std::sqrt(t);
        dirs[k] = {std::cos(phi) * r, std::sqrt(1.0f - t), std::sin(phi) * r};
    }
    return dirs;
}

std::optional<SkyGridPlan> plan_sky_grid(Vec3 lo, Vec3 hi) {
    if (!trace::finite(lo) || !trace::finite(hi)) return std::nullopt;
    const Vec3 e = {std::max(hi.x - lo.x, 1.0f), std::max(hi.y - lo.y, 1.0f), std::max(hi.z - lo.z, 1.0f)};
    if (!trace::finite(e)) return std::nullopt;
    const float largest = std::max({e.x, e.y, e.z});
    float s = kSkyVisFirstStep;
    std::uint64_t n[3];
    auto count = [&] {
        n[0] = axis_count(e.x, s);
        n[1] = axis_count(e.y, s);
        n[2] = axis_count(e.z, s);
    };
    count();
    auto too_big = [&] {
        return saturating_mul(saturating_mul(n[0], n[1]), n[2]) > kSkyVisMaxCells || n[0] > kSkyVisMaxSide ||
               saturating_mul(n[1], n[2]) > kSkyVisMaxSide;
    };
    while (too_big() && s <= largest) {
        s *= 1.5f;
        count();
    }
    // Either the grid fits, or the step passed the largest extent and every
    // axis holds at most three cells.
    SkyGridPlan plan;
    plan.step = s;
    plan.origin = {lo.x - s, lo.y - s, lo.z - s};
    plan.dims = {static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[1]), static_cast<std::uint32_t>(n[2])};
    return plan;
}

void sky_visibility_cells(const trace::SimWorld& world, const SkyGridPlan& grid, Vec3 half,
                          std::span<const Vec3, kSkyRayCount> dirs, Vec3 lo, Vec3 hi, std::uint32_t z,
                          std::span<std::uint8_t> values, std::span<std::uint8_t> solid) {
    const std::uint32_t nx = grid.dims.x;
    const std::uint32_t ny = grid.dims.y;
    const std::size_t layer = std::size_t{nx} * ny;
    if (values.size() != layer || solid.size() != layer)
        platform::fault("a sky visibility layer does not match the grid");
    const float pz = grid.origin.z + grid.step * static_cast<float>(z);
    for (std::uint32_t y = 0; y < ny; ++y) {
        const float py = grid.origin.y + grid.step * static_cast<float>(y);
        for (std::uint32_t x = 0; x < nx; ++x) {
            const std::size_t i = x + std::size_t{nx} * y;
            const Vec3 p = {grid.origin.x + grid.step * static_cast<float>(x), py, pz};
            // The box's bottom face sits on the traced point: its top face
            // goes through the cell point.
            const Vec3 foot = {p.x, p.y - 2.0f * half.y, p.z};
            if (trace::trace_box(world, half, foot, foot, 0.0f).start_solid) {
                solid[i] = 1;
                values[i] = 0;
                continue;
            }
            std::uint32_t escaped = 0;
            for (const Vec3& d : dirs) {
                if (!trace::ray_blocked(world, p, d, ray_exit_distance(p, d, lo, hi))) ++escaped;
            }
            solid[i] = 0;
            values[i] = share_byte(escaped, static_cast<std::uint32_t>(dirs.size()));
        }
    }
}

void skyvis_fill_solid(GridDims dims, std::span<const std::uint8_t> solid, std::span<const std::uint8_t> source,
                       std::span<std::uint8_t> values) {
    check_cells(dims, solid.size(), "the solid flags");
    check_cells(dims, source.size(), "the source values");
    check_cells(dims, values.size(), "the values");
    const std::uint32_t nx = dims.x, ny = dims.y, nz = dims.z;
    const std::size_t layer = std::size_t{nx} * ny;
    platform::pool::for_each(nz, [&](std::size_t z) {
        for (std::uint32_t y = 0; y < ny; ++y) {
            for (std::uint32_t x = 0; x < nx; ++x) {
                const std::size_t i = x + std::size_t{nx} * y + layer * z;
                if (!solid[i]) continue;
                int best = -1;
                auto look = [&](std::size_t j) {
                    if (!solid[j]) best = std::max(best, static_cast<int>(source[j]));
                };
                if (x > 0) look(i - 1);
                if (x + 1 < nx) look(i + 1);
                if (y > 0) look(i - nx);
                if (y + 1 < ny) look(i + nx);
                if (z > 0) look(i - layer);
                if (z + 1 < nz) look(i + layer);
                values[i] = best < 0 ? 0 : static_cast<std::uint8_t>(best);
            }
        }
    });
}

std::vector<std::uint8_t> sky_visibility_values(const trace::SimWorld& world, const SkyGridPlan& grid,
                                                std::span<const Vec3, kSkyRayCount> dirs, Vec3 lo, Vec3 hi) {
    const std::size_t layer = std::size_t{grid.dims.x} * grid.dims.y;
    const std::size_t cells = layer * grid.dims.z;
    std::vector<std::uint8_t> values(cells, 0);
    std::vector<std::uint8_t> solid(cells, 0);
    const Vec3 half = trace::splat(grid.step / 4.0f);
    platform::pool::for_each(grid.dims.z, [&](std::size_t z) {
        sky_visibility_cells(world, grid, half, dirs, lo, hi, static_cast<std::uint32_t>(z),
                             std::span(values).subspan(layer * z, layer), std::span(solid).subspan(layer * z, layer));
    });
    const std::vector<std::uint8_t> source = values;
    skyvis_fill_solid(grid.dims, solid, source, values);
    return values;
}

RgbaImage grey_picture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> values) {
    if (values.size() != std::uint64_t{width} * height) platform::fault("a grey picture does not match its size");
    RgbaImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        img.pixels[4 * i] = img.pixels[4 * i + 1] = img.pixels[4 * i + 2] = values[i];
        img.pixels[4 * i + 3] = 255;
    }
    return img;
}

RgbaImage sky_visibility_picture(GridDims dims, std::span<const std::uint8_t> values) {
    // Row z * ny + y, column x is the cell index x + nx * (y + ny * z): the
    // cells in index order are the picture's texels in row order.
    return grey_picture(dims.x, static_cast<std::uint32_t>(std::uint64_t{dims.y} * dims.z), values);
}

SkyVisStat sky_visibility_stat(const SkyGridPlan& grid, std::span<const std::uint8_t> values,
                               std::span<const Spawn> spawns, std::uint64_t image_bytes) {
    check_cells(grid.dims, values.size(), "the values");
    SkyVisStat st;
    st.bytes = image_bytes;
    st.dims = {grid.dims.x, grid.dims.y, grid.dims.z};
    st.spacing = grid.step;
    if (spawns.empty() || values.empty()) return st;
    auto cell = [&](float p, float o, std::uint32_t n) {
        return static_cast<std::uint32_t>(
            trace::clamp_i32(trace::round_i32((p - o) / grid.step), 0, static_cast<std::int32_t>(n - 1)));
    };
    double sum = 0.0;
    std::uint64_t outdoors = 0;
    for (const Spawn& s : spawns) {
        const std::uint32_t x = cell(s.pos.x, grid.origin.x, grid.dims.x);
        const std::uint32_t y = cell(s.pos.y + 32.0f, grid.origin.y, grid.dims.y);
        const std::uint32_t z = cell(s.pos.z, grid.origin.z, grid.dims.z);
        const std::size_t i = x + std::size_t{grid.dims.x} * (y + std::size_t{grid.dims.y} * z);
        const float v = static_cast<float>(values[i]) / 255.0f;
        sum += v;
        if (v > 0.25f) ++outdoors;
    }
    const double n = static_cast<double>(spawns.size());
    st.mean = static_cast<float>(sum / n);
    st.outdoors = static_cast<float>(static_cast<double>(outdoors) / n);
    return st;
}

void ColliderSwitch::off(std::uint32_t i) {
    if (i >= world_.collider_count() || !world_.collider(i).enabled) return;
    trace::set_collider_enabled(world_, i, false);
    switched_.push_back(i);
}

void ColliderSwitch::restore() {
    for (std::uint32_t i : switched_) trace::set_collider_enabled(world_, i, true);
    switched_.clear();
}

void disable_sky_and_nodraw(const Sim& sim, ColliderSwitch& guard) {
    for (std::size_t i = 0; i < sim.colliders.size(); ++i) {
        if (sim.colliders[i].flags & (collider_flag::sky | collider_flag::nodraw))
            guard.off(static_cast<std::uint32_t>(i));
    }
}

void sky_visibility_stage(Level& level, trace::SimWorld& world, BakeStats& stats, StageProgress& progress) {
    progress("sky visibility", 0.0f);
    if (level.sim.colliders.empty()) {
        progress("sky visibility", 1.0f);
        return;
    }
    const Aabb area = played_area_bounds(level.sim);
    const std::optional<SkyGridPlan> plan = plan_sky_grid(area.lo, area.hi);
    if (!plan) {
        stats.notes.emplace_back("sky visibility: the played area is not finite");
        progress("sky visibility", 1.0f);
        return;
    }
    const std::array<Vec3, kSkyRayCount> dirs = sky_ray_directions();
    std::vector<std::uint8_t> values;
    {
        ColliderSwitch guard(world);
        disable_sky_and_nodraw(level.sim, guard);
        const bool flagged = std::any_of(level.sim.colliders.begin(), level.sim.colliders.end(), [](const Collider& c) {
            return (c.flags & (collider_flag::sky | collider_flag::nodraw)) != 0;
        });
        if (!flagged) stats.notes.emplace_back("no sky or clip brushes: sky visibility is what escapes the map");
        values = sky_visibility_values(world, *plan, dirs, area.lo, area.hi);
    }
    auto image = encode_image_payload(sky_visibility_picture(plan->dims, values));
    if (!image) {
        stats.notes.emplace_back("sky visibility did not encode");
    } else {
        stats.sky_vis = sky_visibility_stat(*plan, values, level.sim.spawns, image->bytes.size());
        level.lighting.sky_vis = SkyVis{plan->origin, plan->step, plan->dims, std::move(*image)};
    }
    progress("sky visibility", 1.0f);
}

}  // namespace zemt::bake
