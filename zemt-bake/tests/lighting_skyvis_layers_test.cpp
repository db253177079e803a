// The sky visibility grid with its layers on the pool, against the
// plain rule: every z layer through sky_visibility_cells in order, then one
// fill of the solid cells, for pool sizes below, at and above the layer count.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/bake/sky_visibility.hpp"
#include "zemt-bake/tests/spawns_worlds.hpp"
#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {
namespace {

using testworld::add_room;
using testworld::box_collider;
using testworld::world_of;

TEST(LightingSkyVisibility, LayersOnThePoolMatchThePlainRule) {
    // A room whose roof covers part of it, pillars inside (solid cells) and a
    // slab above the region's side: layers differ in cost and in value.
    std::vector<Collider> colliders;
    add_room(colliders, {0, 0, 0}, {640, 220, 480});
    colliders[1] = box_collider({-32, 220, -32}, {400, 252, 300});
    for (int i = 0; i < 5; ++i) {
        const float x = 60.0f + 110.0f * static_cast<float>(i);
        colliders.push_back(box_collider({x, 0, 100.0f + 40.0f * static_cast<float>(i)}, {x + 50, 180, 180.0f + 40.0f * static_cast<float>(i)}));
    }
    colliders.push_back(box_collider({500, 330, -64}, {700, 340, 200}));
    const trace::SimWorld world = world_of(colliders);
    const Vec3 lo{0, 0, 0}, hi{640, 420, 480};
    const auto plan = plan_sky_grid(lo, hi);
    ASSERT_TRUE(plan);
    const auto dirs = sky_ray_directions();
    const std::size_t layer = std::size_t{plan->dims.x} * plan->dims.y;
    std::vector<std::uint8_t> plain(plan->cells(), 0), solid(plan->cells(), 0);
    for (std::uint32_t z = 0; z < plan->dims.z; ++z)
        sky_visibility_cells(world, *plan, trace::splat(plan->step / 4.0f), dirs, lo, hi, z,
                             std::span(plain).subspan(layer * z, layer), std::span(solid).subspan(layer * z, layer));
    const std::vector<std::uint8_t> source = plain;
    skyvis_fill_solid(plan->dims, solid, source, plain);
    // The case holds open, shaded, solid and filled cells.
    ASSERT_GT(std::count(solid.begin(), solid.end(), 1), 0);
    ASSERT_GT(std::count(plain.begin(), plain.end(), 255), 0);
    ASSERT_GT(std::count_if(plain.begin(), plain.end(), [](std::uint8_t v) { return v > 0 && v < 255; }), 0);
    for (unsigned threads : {1u, 2u, 3u, plan->dims.z, plan->dims.z + 5}) {
        std::vector<std::uint8_t> pooled;
        platform::pool::with_threads(threads, [&] { pooled = sky_visibility_values(world, *plan, dirs, lo, hi); });
        EXPECT_EQ(pooled, plain) << threads << " threads for " << plan->dims.z << " layers";
    }
}

}  // namespace
}  // namespace zemt::bake
