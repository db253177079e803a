// The minimap raster passing over tiles a triangle cannot rise above, against
// every triangle looking at every sample of its box: the same picture and
// overlays on layered floors, on coplanar floors whose heights round apart
// (a raw top height would turn away a triangle that still wins samples), on
// decals, holed and blended layers, at heights near the float limits and
// below the smallest normal, and on levels with a height that is not a
// bounded number (where nothing is passed over); and a stack of layers
// looking at about what its top layer covers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/assemble/minimap.hpp"
#include "zemt-bake/tests/minimap_levels.hpp"

namespace zb = zemt::bake;
using zemt::Vec3;

namespace {

struct Layers {
    zemt::Level level;
    std::vector<zb::RgbaImage> previews;

    // A material of one texture of 2 x 2 texels (so alpha can vary across it).
    std::uint32_t material(std::array<std::uint8_t, 16> texels, zemt::MaterialKind kind = {}) {
        zb::RgbaImage img;
        img.width = img.height = 2;
        img.pixels.assign(texels.begin(), texels.end());
        return minimaptest::add_material(level, previews, std::move(img), kind);
    }
    std::uint32_t solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, zemt::MaterialKind kind = {}) {
        return material({r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255}, kind);
    }
    void triangle(std::uint32_t mat, Vec3 a, Vec3 b, Vec3 c, std::uint8_t shade) {
        auto& g = level.geometry;
        const auto base = static_cast<std::uint32_t>(g.vertices.size());
        const auto first = static_cast<std::uint32_t>(g.indices.size());
        for (const Vec3& p : {a, b, c}) {
            zemt::Vertex v{};
            v.pos = p;
            v.normal = {0, 1, 0};
            v.uv = {p.x / 37.0f, p.z / 23.0f};
            v.color = {shade, static_cast<std::uint8_t>(255 - shade), 200, 255};
            g.vertices.push_back(v);
        }
        for (std::uint32_t k : {0u, 1u, 2u}) g.indices.push_back(base + k);
        g.batches.push_back(zemt::Batch{mat, first, 3});
    }
    // A square of side 2 x half at height y cut into two triangles along
    // one diagonal or the other.
    void square(std::uint32_t mat, float cx, float cz, float half, float y, std::uint8_t shade, bool other = false) {
        const Vec3 a{cx - half, y, cz - half}, b{cx + half, y, cz - half}, c{cx + half, y, cz + half},
            d{cx - half, y, cz + half};
        if (other) {
            triangle(mat, a, b, d, shade);
            triangle(mat, b, c, d, shade);
        } else {
            triangle(mat, a, b, c, shade);
            triangle(mat, a, c, d, shade);
        }
    }
};

using minimaptest::kind_of;

struct Drawn {
    zb::MinimapOutcome outcome;
    std::uint64_t visited = 0;
};

std::optional<Drawn> draw(const Layers& l, bool floors, std::uint32_t resolution = 256) {
    zb::testing::set_minimap_floors(floors);
    const std::uint64_t before = zb::testing::minimap_samples_visited();
    auto r = zb::raster_minimap(l.level, l.previews, {resolution, 3}, [](float) {});
    const std::uint64_t after = zb::testing::minimap_samples_visited();
    zb::testing::set_minimap_floors(true);
    if (!r || !*r) {
        ADD_FAILURE() << (r ? std::string("no minimap") : r.error().to_string());
        return std::nullopt;
    }
    return Drawn{std::move(**r), after - before};
}

// The picture, the overlays and the figures with and without the floors;
// the floors' samples looked at, which are never more.
std::optional<std::pair<std::uint64_t, std::uint64_t>> compare(const Layers& l) {
    const auto with = draw(l, true), without = draw(l, false);
    if (!with || !without) return std::nullopt;
    EXPECT_EQ(with->outcome.minimap, without->outcome.minimap);
    EXPECT_EQ(with->outcome.stats, without->outcome.stats);
    EXPECT_LE(with->visited, without->visited);
    return std::pair{with->visited, without->visited};
}

void add_site(Layers& l) {
    zemt::Site site;
    site.kind = zemt::SiteKind::Bombsite;
    site.name = "A";
    site.lo = {-40, -10, -40};
    site.hi = {40, 60, 40};
    l.level.sites.push_back(site);
}

}  // namespace

// Each case a small level of layers over one another; the raster with the
// floors gives what it gives without them.
TEST(MinimapFloors, LayeredLevelsDrawAsEveryTriangleDoes) {
    using zemt::AlphaTest;
    using zemt::BlendMode;
    struct Case {
        const char* name;
        void (*build)(Layers&);
    };
    const std::vector<Case> cases = {
        {"layers 0.01 apart, each square cut the other way than the last",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
             for (int i = 0; i < 60; ++i)
                 l.square(i % 2 ? a : b, 0, 0, 100, 0.01f * static_cast<float>(i), static_cast<std::uint8_t>(i * 4), i % 2);
         }},
        {"coplanar floors of other cuts at one height: the first keeps every sample it reaches",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60), c = l.solid(60, 60, 200);
             l.square(a, 0, 0, 100, 5.0f, 10);
             l.square(b, 0, 0, 100, 5.0f, 90, true);
             l.square(c, 3, -7, 60, 5.0f, 170);
         }},
        {"a decal with a height bias on a floor, and a floor 0.25 above under it",
         [](Layers& l) {
             const std::uint32_t floor = l.solid(120, 120, 120), decal = l.solid(250, 250, 0, kind_of(std::nullopt, BlendMode::Opaque, true));
             l.square(floor, 0, 0, 100, 0.25f, 40);
             l.square(floor, 0, 0, 100, 0.0f, 80, true);
             l.square(decal, 10, 10, 30, 0.0f, 120);
             l.square(floor, 0, 0, 100, -0.01f, 160);
         }},
        {"a holed top layer and a blended one: lower layers show through",
         [](Layers& l) {
             const std::uint32_t holed = l.material({255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 0, 255},
                                                    kind_of(AlphaTest::Ge128, BlendMode::Opaque, false));
             const std::uint32_t blended = l.material({255, 0, 0, 10, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 10},
                                                      kind_of(std::nullopt, BlendMode::Alpha, false));
             const std::uint32_t floor = l.solid(90, 90, 90);
             l.square(holed, 0, 0, 100, 2.0f, 30);
             l.square(blended, 0, 0, 100, 1.0f, 60, true);
             for (int i = 0; i < 20; ++i) l.square(floor, 0, 0, 100, -0.01f * static_cast<float>(i), 90, i % 2);
         }},
        {"coplanar floors at a large height, whose drawn heights round apart",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
             std::mt19937 rng(7);
             std::uniform_real_distribution<float> at(-100.0f, 100.0f);
             for (int i = 0; i < 40; ++i)
                 l.triangle(i % 2 ? a : b, Vec3{at(rng), 123456.7f, at(rng)}, Vec3{at(rng), 123456.7f, at(rng)},
                            Vec3{at(rng), 123456.7f, at(rng)}, static_cast<std::uint8_t>(i * 6));
         }},
        {"sloped layers a rounding step apart",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
             float y = 1000.0f;
             for (int i = 0; i < 30; ++i, y = std::nextafter(y, 0.0f))
                 l.triangle(i % 2 ? a : b, Vec3{-100, y, -100}, Vec3{100, y - 50.0f, -90 + static_cast<float>(i)},
                            Vec3{-80 + static_cast<float>(i), y - 20.0f, 100}, static_cast<std::uint8_t>(i * 8));
         }},
        {"heights near 1e30 and below the smallest normal float",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
             for (int i = 0; i < 10; ++i) l.square(i % 2 ? a : b, 0, 0, 100, 1e30f - 1e24f * static_cast<float>(i), 10, i % 2);
             const float tiny = std::numeric_limits<float>::denorm_min();
             for (int i = 0; i < 10; ++i) l.square(i % 2 ? a : b, 150, 150, 40, tiny * static_cast<float>(9 - i), 90, i % 2);
             for (int i = 0; i < 10; ++i) l.square(i % 2 ? a : b, -150, 150, 40, -tiny * static_cast<float>(i), 170, i % 2);
         }},
        {"a height past 1e30: nothing is passed over",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60);
             for (int i = 0; i < 10; ++i) l.square(a, 0, 0, 100, 0.01f * static_cast<float>(i), 10, i % 2);
             l.square(a, 300, 300, 5, 2e30f, 10);
         }},
        {"a height of not-a-number: nothing is passed over",
         [](Layers& l) {
             const std::uint32_t a = l.solid(200, 60, 60);
             for (int i = 0; i < 10; ++i) l.square(a, 0, 0, 100, 0.01f * static_cast<float>(i), 10, i % 2);
             l.triangle(a, Vec3{300, 0, 300}, Vec3{310, std::numeric_limits<float>::quiet_NaN(), 300}, Vec3{310, 0, 310}, 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layers l;
        add_site(l);
        c.build(l);
        compare(l);
    }
}

// Over chunkings of other sizes too: the floors live within a chunk, so the
// pool's size changes which tiles exist but not the picture.
TEST(MinimapFloors, AnyPoolSizeDrawsTheSamePicture) {
    Layers l;
    const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
    for (int i = 0; i < 40; ++i)
        l.square(i % 2 ? a : b, static_cast<float>(i), 0, 100 - static_cast<float>(i), 0.01f * static_cast<float>(i),
                 static_cast<std::uint8_t>(i * 6), i % 3 == 0);
    const auto reference = draw(l, false);
    ASSERT_TRUE(reference);
    for (const unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(threads);
        platform::pool::set_threads(threads);
        const auto with = draw(l, true);
        platform::pool::set_threads(0);
        ASSERT_TRUE(with);
        EXPECT_EQ(with->outcome.minimap, reference->outcome.minimap);
    }
}

// 2,000 layers 0.01 apart, each cut the other way than the last, under a
// site as large as the floor: the raster and the overlays' floor pass look
// at a few times the samples one layer covers, not 2,000 times.
TEST(MinimapFloors, AStackOfLayersLooksAtAboutWhatItsTopCovers) {
    const auto stack = [](int layers) {
        Layers l;
        zemt::Site site;
        site.kind = zemt::SiteKind::Bombsite;
        site.name = "A";
        site.lo = {-100, -10, -100};
        site.hi = {100, 60, 100};
        l.level.sites.push_back(site);
        const std::uint32_t a = l.solid(200, 60, 60), b = l.solid(60, 200, 60);
        for (int i = 0; i < layers; ++i)
            l.square(i % 2 ? a : b, 0, 0, 100, 0.01f * static_cast<float>(i), static_cast<std::uint8_t>(i), i % 2);
        return l;
    };
    const std::uint64_t f0 = zb::testing::minimap_floor_samples_visited();
    const auto one = draw(stack(1), true);
    const std::uint64_t f1 = zb::testing::minimap_floor_samples_visited();
    const auto many = draw(stack(2000), true);
    const std::uint64_t f2 = zb::testing::minimap_floor_samples_visited();
    const auto every = draw(stack(2000), false);
    const std::uint64_t f3 = zb::testing::minimap_floor_samples_visited();
    ASSERT_TRUE(one && many && every);
    EXPECT_EQ(many->outcome.minimap, every->outcome.minimap);
    EXPECT_EQ(many->outcome.minimap.overlays.size(), 1u);
    EXPECT_LT(many->visited, 4 * one->visited);
    EXPECT_GT(every->visited, 1000 * one->visited);
    EXPECT_GT(f1 - f0, 0u);
    EXPECT_LT(f2 - f1, 4 * (f1 - f0));
    EXPECT_GT(f3 - f2, 1000 * (f1 - f0));
}
