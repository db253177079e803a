// Stacked copies in the minimap pass: a triangle that an earlier one repeats
// exactly is not drawn again, the picture and overlays stay what drawing it
// gives, and a map whose floor brush is repeated 5,000 times costs the
// raster about what one floor does; a long raster shows its chunks finishing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/tests/minimap_levels.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/reflex_layers.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using zemt::Vec3;

namespace repeatstest {

// A level of flat quads, each its own batch, each corner with its own
// texture, lightmap and vertex colour so that which copy is drawn shows.
struct Level {
    zemt::Level level;
    std::vector<zb::RgbaImage> previews;

    std::uint32_t material(std::array<std::uint8_t, 4> texel, zemt::MaterialKind kind = {}) {
        zb::RgbaImage img;
        img.width = img.height = 1;
        img.pixels.assign(texel.begin(), texel.end());
        return minimaptest::add_material(level, previews, std::move(img), kind);
    }
    // Corners in the order given; `shade` is the vertex colour.
    void quad(std::uint32_t mat, std::array<Vec3, 4> corners, std::uint8_t shade) {
        auto& g = level.geometry;
        const auto base = static_cast<std::uint32_t>(g.vertices.size());
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (const Vec3& p : corners) {
            zemt::Vertex v{};
            v.pos = p;
            v.normal = {0, 1, 0};
            v.uv = {0.5f, 0.5f};
            v.color = {shade, shade, shade, 255};
            g.vertices.push_back(v);
        }
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + k);
        g.batches.push_back(zemt::Batch{mat, first, 6});
    }
    void floor(std::uint32_t mat, float y, std::uint8_t shade) {
        quad(mat, {Vec3{-100, y, -100}, Vec3{100, y, -100}, Vec3{100, y, 100}, Vec3{-100, y, 100}}, shade);
    }
};

std::optional<zb::MinimapOutcome> raster(const Level& l) {
    auto r = zb::raster_minimap(l.level, l.previews, {256, 3}, [](float) {});
    if (!r) {
        ADD_FAILURE() << r.error().to_string();
        return std::nullopt;
    }
    return *r;
}

using minimaptest::kind_of;

// dm1 of the synthetic install with its floor brush (the map's first brush)
// written `copies` times.
std::string stacked_dm1(int copies) {
    const std::string text = reflextest::synthetic_dm1();
    const std::size_t from = text.find("\tbrush\n");
    const std::size_t to = text.find("\tbrush\n", from + 1);
    std::string out = text.substr(0, to);
    for (int i = 1; i < copies; ++i) out += text.substr(from, to - from);
    out += text.substr(to);
    return out;
}

}  // namespace repeatstest

// Each case: two quads over the same floor, the second after the first in
// the sorted list; whether the second is left out, and the picture and
// overlays the same as with it drawn.
TEST(MinimapRepeats, ExactRepeatsAfterAWriterAreLeftOutAndChangeNothing) {
    using zemt::AlphaTest;
    using zemt::BlendMode;
    const std::array<Vec3, 4> same = {Vec3{-100, 0, -100}, Vec3{100, 0, -100}, Vec3{100, 0, 100}, Vec3{-100, 0, 100}};
    // The same corners, the quad's triangles starting at another corner.
    const std::array<Vec3, 4> turned = {same[1], same[2], same[3], same[0]};
    // One corner a hair higher: not a repeat.
    std::array<Vec3, 4> nudged = same;
    nudged[0].y = std::nextafter(0.0f, 1.0f);
    struct Case {
        const char* name;
        zemt::MaterialKind first, second;
        std::array<Vec3, 4> second_corners;
        float other_height;  // a third floor elsewhere, at this height
        bool left_out;
    };
    const zemt::MaterialKind opaque = repeatstest::kind_of(std::nullopt, BlendMode::Opaque, false);
    const std::vector<Case> cases = {
        {"after an opaque copy", opaque, opaque, same, 0.0f, true},
        {"an alpha-tested copy after an opaque one", opaque,
         repeatstest::kind_of(AlphaTest::Ge128, BlendMode::Opaque, false), same, 0.0f, true},
        {"after an alpha-tested copy, which may leave samples", repeatstest::kind_of(AlphaTest::Ge128, BlendMode::Opaque, false),
         opaque, same, 0.0f, false},
        {"after an alpha-blended copy", repeatstest::kind_of(std::nullopt, BlendMode::Alpha, false), opaque, same, 0.0f,
         false},
        {"after an additive copy that writes depth", repeatstest::kind_of(std::nullopt, BlendMode::Additive, false), opaque,
         same, 0.0f, true},
        {"with a height bias the first lacks", opaque, repeatstest::kind_of(std::nullopt, BlendMode::Opaque, true), same,
         0.0f, false},
        {"corners in another order", opaque, opaque, turned, 0.0f, false},
        {"one corner higher by one step", opaque, opaque, nudged, 0.0f, false},
        {"a height past 1e30 elsewhere", opaque, opaque, same, 2e30f, false},
        {"a height of not-a-number elsewhere", opaque, opaque, same, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repeatstest::Level l;
        // A site over the floor, so that the floor pass of the overlays runs.
        zemt::Site site;
        site.kind = zemt::SiteKind::Bombsite;
        site.name = "A";
        site.lo = {-50, -10, -50};
        site.hi = {50, 60, 50};
        l.level.sites.push_back(site);
        l.quad(l.material({200, 40, 40, 255}, c.first), same, 250);
        l.quad(l.material({40, 200, 40, 100}, c.second), c.second_corners, 90);
        l.floor(l.material({40, 40, 200, 255}), -50, 255);
        const float h = c.other_height;
        l.quad(l.material({90, 90, 90, 255}), {Vec3{300, h, 300}, Vec3{310, h, 300}, Vec3{310, h, 310}, Vec3{300, h, 310}},
               255);
        const std::vector<zb::MinimapTriangle> tris = zb::minimap_triangles(l.level);
        const std::vector<std::uint8_t> marked = zb::minimap_raster_repeats(l.level, tris);
        std::size_t left_out = 0;
        for (const std::uint8_t m : marked) left_out += m;
        EXPECT_EQ(left_out, c.left_out ? 2u : 0u);

        const std::uint64_t v0 = zb::testing::minimap_samples_visited();
        const auto skipping = repeatstest::raster(l);
        const std::uint64_t v1 = zb::testing::minimap_samples_visited();
        zb::testing::set_minimap_repeat_skip(false);
        const auto drawing = repeatstest::raster(l);
        const std::uint64_t v2 = zb::testing::minimap_samples_visited();
        zb::testing::set_minimap_repeat_skip(true);
        ASSERT_TRUE(skipping && drawing);
        EXPECT_EQ(skipping->minimap, drawing->minimap);
        EXPECT_EQ(skipping->stats, drawing->stats);
        EXPECT_EQ(skipping->minimap.overlays.size(), 1u);
        if (c.left_out) {
            EXPECT_LT(v1 - v0, v2 - v1);
        } else {
            EXPECT_EQ(v1 - v0, v2 - v1);
        }
    }
}

// The overlays' floor pass: a repeat of a walkable floor is left out there
// even when its material leaves samples in the raster.
TEST(MinimapRepeats, FloorPassLeavesOutRepeatsOfWalkableFloors) {
    repeatstest::Level l;
    const auto tested = repeatstest::kind_of(zemt::AlphaTest::Ge128, zemt::BlendMode::Opaque, false);
    l.floor(l.material({200, 40, 40, 10}, tested), 0, 255);
    l.floor(l.material({40, 200, 40, 10}, tested), 0, 255);
    const std::vector<zb::MinimapTriangle> tris = zb::minimap_triangles(l.level);
    const std::vector<std::uint8_t> raster = zb::minimap_raster_repeats(l.level, tris);
    const std::vector<std::uint8_t> floor = zb::minimap_floor_repeats(l.level, tris);
    EXPECT_EQ(raster, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(floor, (std::vector<std::uint8_t>{0, 0, 1, 1}));
}

// The synthetic dm1 with its floor brush written 5,000 times, baked with the
// default preset: the raster looks at no more samples than for one floor but
// the few the repeats' boxes add nowhere, and the picture and overlays are
// those of drawing every copy.
TEST(MinimapRepeats, AFloorBrushRepeatedFiveThousandTimesCostsOneFloor) {
    platform::testutil::TempDir install;
    reflextest::write_synthetic_install(install.path());
    reflextest::write_text(install.path() / "maps" / "one.map", repeatstest::stacked_dm1(1));
    reflextest::write_text(install.path() / "maps" / "stacked.map", repeatstest::stacked_dm1(5000));
    const auto bake = [&](const std::string& map) { return reflextest::bake_default(install.path(), map); };
    const std::uint64_t v0 = zb::testing::minimap_samples_visited();
    auto one = bake("one");
    const std::uint64_t v1 = zb::testing::minimap_samples_visited();
    auto stacked = bake("stacked");
    const std::uint64_t v2 = zb::testing::minimap_samples_visited();
    ASSERT_TRUE(one) << one.error().to_string();
    ASSERT_TRUE(stacked) << stacked.error().to_string();
    ASSERT_TRUE(one->level.minimap && stacked->level.minimap);
    EXPECT_GT(v1 - v0, 0u);
    EXPECT_LE(v2 - v1, v1 - v0);
    // Every copy's top face is in the list; none of the repeats is drawn.
    const std::vector<zb::MinimapTriangle> tris = zb::minimap_triangles(stacked->level);
    const std::vector<std::uint8_t> marked = zb::minimap_raster_repeats(stacked->level, tris);
    std::size_t left_out = 0;
    for (const std::uint8_t m : marked) left_out += m;
    EXPECT_EQ(tris.size(), zb::minimap_triangles(one->level).size() + 2 * 4999);
    EXPECT_EQ(left_out, 2u * 4999);
    // The same picture as drawing every copy, on a level this size.
    auto drawn_once = zb::raster_minimap(stacked->level, {}, zb::MinimapOptions{128, 3}, [](float) {});
    zb::testing::set_minimap_repeat_skip(false);
    auto drawn_all = zb::raster_minimap(stacked->level, {}, zb::MinimapOptions{128, 3}, [](float) {});
    zb::testing::set_minimap_repeat_skip(true);
    ASSERT_TRUE(drawn_once && drawn_all && *drawn_once && *drawn_all);
    EXPECT_EQ((*drawn_once)->minimap, (*drawn_all)->minimap);
}

// A raster long enough to be polled shows fractions between the lightmap's
// 0.30 and the downsample's 0.85, rising, as its chunks finish. Every chunk
// after the first waits until a fraction past 0.30 has been reported, so the
// poll sees one whatever the number of threads or the machine's load (the
// waits give up a minute after the start: a raster that never reports
// only fails).
TEST(MinimapRepeats, ALongRasterShowsItsChunksFinishing) {
    repeatstest::Level l;
    l.floor(l.material({90, 90, 90, 255}), 0, 255);
    std::atomic<int> started{0};
    std::atomic<bool> reported{false};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    zb::testing::set_minimap_chunk_hook([&](std::size_t) {
        if (started.fetch_add(1) == 0) return;
        while (!reported.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::vector<float> seen;
    auto r = zb::raster_minimap(l.level, l.previews, {256, 3}, [&](float f) {
        seen.push_back(f);
        if (f > 0.30f) reported = true;
    });
    zb::testing::set_minimap_chunk_hook({});
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float f) { return f > 0.30f && f < 0.85f; }));
}
