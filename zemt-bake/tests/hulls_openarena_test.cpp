// build_hulls on the welded planar faces of real OpenArena maps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/tests/hulls_oa_soup.hpp"

namespace zemt::bake {
namespace {

const HullSettings kMapSettings{512.0f, 4.0f, 0.5f, 1024.0f, 0.0001f};

TEST(HullsOpenArena, PlanarFacesMergeIntoConvexPolygons) {
    std::vector<std::string> maps{"oa_dm1"};
    if (!testworld::kSanitizedBuild) maps.push_back("oa_bases5");
    bool any = false;
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        auto soup = testing::oa_planar_soup(map);
        if (!soup) continue;
        any = true;
        ASSERT_GT(soup->triangles.size(), 1000u);
        EXPECT_GT(soup->welded, 0u);
        std::vector<HullPolygon> one, eight;
        platform::pool::with_threads(1, [&] { one = build_hulls(soup->points, soup->triangles, kMapSettings); });
        platform::pool::with_threads(8, [&] { eight = build_hulls(soup->points, soup->triangles, kMapSettings); });
        EXPECT_EQ(one, eight);
        // Merging leaves far fewer polygons than triangles.
        EXPECT_LT(one.size(), soup->triangles.size());
        std::size_t not_convex = 0, too_long = 0;
        for (const HullPolygon& p : one) {
            ASSERT_GE(p.indices.size(), 3u);
            if (!loop_is_convex(soup->points, p.indices, p.normal)) ++not_convex;
            // Merged polygons keep within the extent; a lone triangle may not.
            if (p.indices.size() > 3) {
                Vec3f lo = soup->points[p.indices[0]], hi = lo;
                for (std::uint32_t v : p.indices)
                    for (int a = 0; a < 3; ++a)
                        lo[a] = std::min(lo[a], soup->points[v][a]), hi[a] = std::max(hi[a], soup->points[v][a]);
                for (int a = 0; a < 3; ++a)
                    if (hi[a] - lo[a] > kMapSettings.max_extent) ++too_long;
            }
        }
        EXPECT_EQ(not_convex, 0u);
        EXPECT_EQ(too_long, 0u);
        // Every polygon extrudes into a prism of its own.
        std::size_t solids = 0;
        for (const HullPolygon& p : one)
            if (extrude_polygon_hull(soup->points, p, 0, ColliderKind::Mesh)) ++solids;
        EXPECT_GT(solids, one.size() * 9 / 10);
    }
    if (!any) ZEMT_NEEDS_INSTALL("no OpenArena maps under " << testworld::kOpenArenaDir.string());
}

}  // namespace
}  // namespace zemt::bake
