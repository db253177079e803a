// Brush colliders against the real OpenArena maps Debian installs: every
// brush whose axis sides bound a box gives exactly that box in level axes.
// Skipped with a message when the packages are absent.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "platform/pool.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"

namespace zemt::bake {
namespace {

struct BrushCounts {
    std::uint64_t brushes = 0;
    std::uint64_t boxed = 0;        // brushes that brush_box bounds
    std::uint64_t matched = 0;      // of those, colliders with exactly that box
    std::uint64_t near_sides = 0;   // boxed brushes with two sides on one axis within 0.001
    std::uint64_t corners = 0;      // brushes whose bounds came from the corner enumeration
    std::uint64_t no_collider = 0;  // brushes that give no collider
};

TEST(AssembleOpenArena, BrushCollidersKeepTheBrushBox) {
    ZEMT_REQUIRE_OPENARENA_MAPS(maps);
    auto counts = platform::pool::try_map<BrushCounts>(maps.size(), [&](std::size_t i) -> platform::Result<BrushCounts> {
        const auto& m = maps[i];
        ZEMT_TRY(Bytes bytes, pk3_read_entry(*m.archive, m.key));
        auto map = q3::read_ibsp(bytes);
        if (!map) return std::unexpected(std::move(map.error()).context(m.key));
        BrushCounts c;
        for (std::size_t b = 0; b < map->brushes.size(); ++b) {
            const q3::BspBrush& br = map->brushes[b];
            IrBrush brush;
            bool sides_ok = true;
            for (std::int32_t s = 0; s < br.num_sides; ++s) {
                const std::size_t side = static_cast<std::size_t>(br.first_side) + static_cast<std::size_t>(s);
                if (br.first_side < 0 || side >= map->brush_sides.size()) {
                    sides_ok = false;
                    break;
                }
                const std::int32_t plane = map->brush_sides[side].plane;
                if (plane < 0 || static_cast<std::size_t>(plane) >= map->planes.size()) {
                    sides_ok = false;
                    break;
                }
                const q3::BspPlane& p = map->planes[static_cast<std::size_t>(plane)];
                brush.planes.push_back({p.normal, p.dist});
            }
            if (!sides_ok) continue;
            ++c.brushes;
            const auto planes = clean_brush_planes(brush.planes, {0, 0, 0});
            if (!axis_plane_bounds(planes) && planes.size() > 3 && polytope_vertex_bounds(planes)) ++c.corners;
            auto collider = planes_collider(brush, {}, {0, 0, 0});
            if (!collider) ++c.no_collider;
            auto box = q3::brush_box(*map, static_cast<std::int64_t>(b));
            if (!box) continue;
            ++c.boxed;
            const Vec3 lo{box->mins[0], box->mins[2], -box->maxs[1]};
            const Vec3 hi{box->maxs[0], box->maxs[2], -box->mins[1]};
            EXPECT_TRUE(collider) << m.key << " brush " << b;
            if (!collider) continue;
            // Two different axis sides facing one way within 0.001 are one
            // plane: the first is kept, and the box may move by less than
            // 0.001 from the tighter side brush_box takes.
            bool near_pair = false;
            for (std::size_t x = 0; x < brush.planes.size() && !near_pair; ++x)
                for (std::size_t y = 0; y < x && !near_pair; ++y)
                    near_pair = brush.planes[x].normal == brush.planes[y].normal &&
                                brush.planes[x].d != brush.planes[y].d &&
                                std::fabs(brush.planes[x].d - brush.planes[y].d) < 0.001f;
            if (near_pair) {
                ++c.near_sides;
                for (auto [got, want] : {std::pair{collider->lo, lo}, std::pair{collider->hi, hi}}) {
                    EXPECT_NEAR(got.x, want.x, 0.001) << m.key << " brush " << b;
                    EXPECT_NEAR(got.y, want.y, 0.001) << m.key << " brush " << b;
                    EXPECT_NEAR(got.z, want.z, 0.001) << m.key << " brush " << b;
                }
                continue;
            }
            EXPECT_EQ(collider->lo, lo) << m.key << " brush " << b;
            EXPECT_EQ(collider->hi, hi) << m.key << " brush " << b;
            if (collider->lo == lo && collider->hi == hi) ++c.matched;
        }
        return c;
    });
    ASSERT_TRUE(counts) << counts.error().to_string();
    BrushCounts total;
    for (const BrushCounts& c : *counts) {
        total.brushes += c.brushes;
        total.boxed += c.boxed;
        total.matched += c.matched;
        total.near_sides += c.near_sides;
        total.corners += c.corners;
        total.no_collider += c.no_collider;
    }
    std::printf("%zu maps: %llu brushes, %llu with a box, %llu colliders with exactly that box, %llu with two "
                "sides within 0.001; %llu took the corner enumeration, %llu gave no collider\n",
                maps.size(), static_cast<unsigned long long>(total.brushes),
                static_cast<unsigned long long>(total.boxed), static_cast<unsigned long long>(total.matched),
                static_cast<unsigned long long>(total.near_sides),
                static_cast<unsigned long long>(total.corners), static_cast<unsigned long long>(total.no_collider));
    EXPECT_GT(total.boxed, 0u);
    EXPECT_EQ(total.matched + total.near_sides, total.boxed);
}

}  // namespace
}  // namespace zemt::bake
