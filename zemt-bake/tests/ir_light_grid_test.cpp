// Light grids into the level's light-grid images: the reader cap, the cell
// order and layout, the ambient-cube sampler, the gain, the face and
// sun-visibility images. Every image is decoded again to check its bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/tests/decoded_images.hpp"

namespace zb = zemt::bake;
using zemt::LightmapEncoding;
using Px = std::array<std::uint8_t, 4>;

namespace {

// Log lines of a test as (level, target, text).
struct Logged {
    std::vector<std::tuple<platform::log::Level, std::string, std::string>> lines;
    std::mutex mu;
    Logged() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            std::lock_guard lock(mu);
            lines.emplace_back(level, std::string(target), std::string(text));
        });
    }
    ~Logged() { platform::log::set_sink(nullptr); }
};

zb::RgbaImage decoded(const zemt::Image& img) {
    auto px = imgtest::png_pixels(img);
    EXPECT_TRUE(px.has_value()) << "not a PNG of its stated size";
    return px.value_or(zb::RgbaImage{});
}

zb::IrLightGrid grid_of(std::array<std::uint32_t, 3> dims, LightmapEncoding enc) {
    zb::IrLightGrid g;
    g.dims = dims;
    g.encoding = enc;
    const std::size_t n = static_cast<std::size_t>(dims[0]) * dims[1] * dims[2];
    for (auto& f : g.faces) f.assign(n, zb::Vec3f{0, 0, 0});
    return g;
}

}  // namespace

TEST(IrLightGrid, ReaderCapCountsRowsIn64Bits) {
    struct Case {
        std::uint32_t nx, ny, nz;
        bool fits;
    };
    const Case cases[] = {
        {16384, 1, 16384, true},  {16385, 1, 1, false},  {1, 128, 129, false}, {1, 128, 128, true},
        {16384, 16384, 1, true},  {1, 16385, 1, false},  // 65536 x 65536 wraps to 0 in 32 bits
        {1, 65536, 65536, false}, {0, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zb::light_grid_within_reader_cap(c.nx, c.ny, c.nz), c.fits) << c.nx << "x" << c.ny << "x" << c.nz;
}

TEST(IrLightGrid, GridsPastTheCapAreLoggedAndNeverSampled) {
    const std::array<std::uint32_t, 3> refused[] = {{16385, 1, 1}, {1, 128, 129}};
    const char* texts[] = {
        "a 16385x1x1 light grid is past what a reader accepts: the level goes without one",
        "a 1x128x129 light grid is past what a reader accepts: the level goes without one",
    };
    for (std::size_t i = 0; i < 2; ++i) {
        Logged log;
        std::size_t calls = 0;
        auto r = zb::encode_light_grid({0, 0, 0}, {1, 1, 1}, refused[i], [&](std::uint32_t, std::uint32_t, std::uint32_t) {
            ++calls;
            return zb::LightGridSample{};
        });
        EXPECT_FALSE(r.has_value());
        EXPECT_EQ(calls, 0u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(std::get<0>(log.lines[0]), platform::log::Level::Error);
        EXPECT_EQ(std::get<1>(log.lines[0]), "zemt_bake::ir");
        EXPECT_EQ(std::get<2>(log.lines[0]), texts[i]);
    }
}

TEST(IrLightGrid, GridsWithoutCellsGiveNothingSilently) {
    const std::array<std::uint32_t, 3> empty[] = {{0, 4, 4}, {4, 0, 4}, {4, 4, 0}, {0, 0, 0}};
    for (const auto& dims : empty) {
        Logged log;
        std::size_t calls = 0;
        auto r = zb::encode_light_grid({0, 0, 0}, {1, 1, 1}, dims, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
            ++calls;
            return zb::LightGridSample{};
        });
        EXPECT_FALSE(r.has_value());
        EXPECT_EQ(calls, 0u);
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(IrLightGrid, CellOrderLayoutAndTruncatedDirections) {
    // 4 x 5 x 6 cells: each cell's ambient colour is its own (x, y, z).
    std::vector<std::array<std::uint32_t, 3>> calls;
    auto sampler = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        calls.push_back({x, y, z});
        zb::LightGridSample s;
        s.ambient = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z)};
        s.directional = {static_cast<std::uint8_t>(200 + x), 7, 9};
        // (-1, 0, 1) at cell (2, 1, 3); elsewhere values whose truncation and
        // rounding differ (-0.5 gives 63.75).
        s.direction = (x == 2 && y == 1 && z == 3) ? zb::Vec3f{-1, 0, 1} : zb::Vec3f{0.5f, -0.5f, 0.25f};
        return s;
    };
    auto r = zb::encode_light_grid({1, 2, 3}, {8, 16, 32}, {4, 5, 6}, sampler);
    ASSERT_TRUE(r.has_value());

    std::vector<std::array<std::uint32_t, 3>> order;
    for (std::uint32_t z = 0; z < 6; ++z)
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) order.push_back({x, y, z});
    EXPECT_EQ(calls, order);

    EXPECT_EQ(r->kind, zemt::LightGridKind::AmbientDirectional);
    EXPECT_EQ(r->encoding, LightmapEncoding::LinearHdr);
    EXPECT_EQ(r->gain, 1.0f);
    EXPECT_FALSE(r->faces.has_value());
    EXPECT_FALSE(r->sun_visibility.has_value());
    EXPECT_EQ(r->origin, (zemt::Vec3{1, 2, 3}));
    EXPECT_EQ(r->step, (zemt::Vec3{8, 16, 32}));
    EXPECT_EQ(r->dims, (zemt::GridDims{4, 5, 6}));

    for (const zemt::Image* img : {&r->ambient, &r->directional, &r->direction}) {
        EXPECT_EQ(img->width, 4u);
        EXPECT_EQ(img->height, 30u);
        EXPECT_EQ(img->mips, 1);
        EXPECT_EQ(img->layers, 1);
    }
    const auto ambient = decoded(r->ambient);
    const auto directional = decoded(r->directional);
    const auto direction = decoded(r->direction);
    ASSERT_EQ(ambient.pixels.size(), 4u * 30 * 4);
    EXPECT_EQ(imgtest::texel(ambient, 2, 16), (Px{2, 1, 3, 255}));
    for (std::uint32_t z = 0; z < 6; ++z)
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const std::uint32_t row = y + 5 * z;
                EXPECT_EQ(imgtest::texel(ambient, x, row),
                          (Px{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z), 255}));
                EXPECT_EQ(imgtest::texel(directional, x, row), (Px{static_cast<std::uint8_t>(200 + x), 7, 9, 255}));
                const Px want = (x == 2 && y == 1 && z == 3) ? Px{0, 127, 255, 255} : Px{191, 63, 159, 255};
                EXPECT_EQ(imgtest::texel(direction, x, row), want) << x << " " << y << " " << z;
            }
}

TEST(IrLightGrid, WideAndTallGridsAtTheCapAreKept) {
    // The cap itself: 16384 columns, and 16384 rows made of 128 slices.
    const std::array<std::uint32_t, 3> kept[] = {{16384, 1, 1}, {1, 128, 128}};
    for (const auto& dims : kept) {
        auto r = zb::encode_light_grid({0, 0, 0}, {1, 1, 1}, dims, [](std::uint32_t, std::uint32_t, std::uint32_t) {
            return zb::LightGridSample{};
        });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->ambient.width, dims[0]);
        EXPECT_EQ(r->ambient.height, dims[1] * dims[2]);
    }
}

TEST(IrLightGrid, AmbientCubeSamplerCases) {
    struct Case {
        const char* what;
        std::array<zb::Vec3f, 6> faces;
        LightmapEncoding enc;
        float scale;
        std::array<std::uint8_t, 3> ambient, directional;
        zb::Vec3f direction;
    };
    const zb::Vec3f O{0, 0, 0};
    const zb::Vec3f H{0.5f, 0.5f, 0.5f};
    const zb::Vec3f T{0.0031308f, 0.0031308f, 0.0031308f};
    const zb::Vec3f W{1, 1, 1};
    const Case cases[] = {
        {"six equal faces: no directional light, direction +X", {H, H, H, H, H, H}, LightmapEncoding::Gamma8, 1.0f,
         {128, 128, 128}, {0, 0, 0}, {1, 0, 0}},
        {"+X and -X tie as the brightest: +X", {zb::Vec3f{1, 0, 0}, zb::Vec3f{1, 0, 0}, O, O, O, O},
         LightmapEncoding::Gamma8, 1.0f, {85, 0, 0}, {170, 0, 0}, {1, 0, 0}},
        {"directional clamped to 1", {O, O, O, O, zb::Vec3f{1.2f, 1.2f, 1.2f}, O}, LightmapEncoding::Gamma8, 1.0f,
         {51, 51, 51}, {255, 255, 255}, {0, 0, 1}},
        {"brightest by luminance, not by red", {zb::Vec3f{0.9f, 0, 0}, O, zb::Vec3f{0, 0.5f, 0}, O, O, O},
         LightmapEncoding::Gamma8, 1.0f, {38, 21, 0}, {0, 106, 0}, {0, 1, 0}},
        {"the scale applies before the clamp", {zb::Vec3f{4, 0, 0}, zb::Vec3f{2, 0, 0}, O, O, O, O},
         LightmapEncoding::Gamma8, 0.25f, {64, 0, 0}, {191, 0, 0}, {1, 0, 0}},
        {"linear 0.0031308 gives 10", {T, T, T, T, T, T}, LightmapEncoding::LinearHdr, 1.0f, {10, 10, 10}, {0, 0, 0},
         {1, 0, 0}},
        {"linear 1.0 gives 255", {W, W, W, W, W, W}, LightmapEncoding::LinearHdr, 1.0f, {255, 255, 255}, {0, 0, 0},
         {1, 0, 0}},
        {"-Z brightest", {O, O, O, O, O, zb::Vec3f{0, 0, 0.6f}}, LightmapEncoding::Gamma8, 1.0f, {0, 0, 26},
         {0, 0, 128}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        zb::IrLightGrid g = grid_of({1, 1, 1}, c.enc);
        for (int f = 0; f < 6; ++f) g.faces[f][0] = c.faces[f];
        const zb::LightGridSample s = zb::ambient_cube_sampler(g, c.scale)(0, 0, 0);
        EXPECT_EQ(s.ambient, c.ambient) << c.what;
        EXPECT_EQ(s.directional, c.directional) << c.what;
        EXPECT_EQ(s.direction, c.direction) << c.what;
    }
}

TEST(IrLightGrid, SamplerReadsTheCellIndex) {
    // Cell (1, 2, 1) of a 2 x 3 x 2 grid is entry 1 + 2 (2 + 3 1) = 11.
    zb::IrLightGrid g = grid_of({2, 3, 2}, LightmapEncoding::Gamma8);
    g.faces[3][11] = {0.0f, 0.0f, 0.9f};
    const auto s = zb::ambient_cube_sampler(g, 1.0f);
    EXPECT_EQ(s(1, 2, 1).direction, (zb::Vec3f{0, -1, 0}));
    EXPECT_EQ(s(1, 2, 1).ambient, (std::array<std::uint8_t, 3>{0, 0, 38}));
    EXPECT_EQ(s(1, 2, 1).directional, (std::array<std::uint8_t, 3>{0, 0, 191}));
    EXPECT_EQ(s(0, 2, 1).direction, (zb::Vec3f{1, 0, 0}));
    EXPECT_EQ(s(0, 2, 1).ambient, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(IrLightGrid, LightingGainFacesAndKind) {
    zb::IrLightGrid g = grid_of({1, 1, 1}, LightmapEncoding::Gamma8);
    g.faces[0][0] = {4, 0, 0};
    g.faces[1][0] = {2, 0, 0};
    g.origin = {5, 6, 7};
    g.step = {64, 64, 128};
    auto r = zb::encode_lighting(g);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->gain, 4.0f);
    EXPECT_EQ(r->kind, zemt::LightGridKind::AmbientCube);
    EXPECT_EQ(r->encoding, LightmapEncoding::Gamma8);
    EXPECT_EQ(r->origin, (zemt::Vec3{5, 6, 7}));
    EXPECT_EQ(r->step, (zemt::Vec3{64, 64, 128}));
    EXPECT_EQ(r->dims, (zemt::GridDims{1, 1, 1}));
    EXPECT_FALSE(r->sun_visibility.has_value());
    // Everything divided by 4: mean 1 -> 0.25, +X above the mean 3 -> 0.75.
    EXPECT_EQ(imgtest::texel(decoded(r->ambient), 0, 0), (Px{64, 0, 0, 255}));
    EXPECT_EQ(imgtest::texel(decoded(r->directional), 0, 0), (Px{191, 0, 0, 255}));
    EXPECT_EQ(imgtest::texel(decoded(r->direction), 0, 0), (Px{255, 127, 127, 255}));
    ASSERT_TRUE(r->faces.has_value());
    const Px faces[6] = {{255, 0, 0, 255}, {128, 0, 0, 255}, {0, 0, 0, 255},
                         {0, 0, 0, 255},   {0, 0, 0, 255},   {0, 0, 0, 255}};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(imgtest::texel(decoded((*r->faces)[f]), 0, 0), faces[f]) << f;
}

TEST(IrLightGrid, LightingGainCases) {
    struct Case {
        const char* what;
        std::vector<zb::Vec3f> plus_x;
        float gain;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"every channel at most 1: gain 1", {{0.8f, 0.2f, 1.0f}, {0, 0, 0}}, 1.0f},
        {"the largest channel of any cell", {{0.1f, 2.5f, 0.0f}, {3.0f, 0, 0}}, 3.0f},
        {"a NaN never wins", {{nan, 2.0f, nan}, {nan, nan, nan}}, 2.0f},
    };
    for (const Case& c : cases) {
        zb::IrLightGrid g = grid_of({2, 1, 1}, LightmapEncoding::LinearHdr);
        g.faces[0] = c.plus_x;
        auto r = zb::encode_lighting(g);
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->gain, c.gain) << c.what;
    }
}

TEST(IrLightGrid, LinearFaceBytes) {
    zb::IrLightGrid g = grid_of({3, 1, 1}, LightmapEncoding::LinearHdr);
    g.faces[4] = {{1.0f, 0.0031308f, 0.0f}, {0.5f, 0.5f, 0.5f}, {-1.0f, 0.0f, 0.0f}};
    auto r = zb::encode_lighting(g);
    ASSERT_TRUE(r.has_value());
    const auto img = decoded((*r->faces)[4]);
    EXPECT_EQ(imgtest::texel(img, 0, 0), (Px{255, 10, 0, 255}));
    EXPECT_EQ(imgtest::texel(img, 1, 0), (Px{188, 188, 188, 255}));
    EXPECT_EQ(imgtest::texel(img, 2, 0), (Px{0, 0, 0, 255}));
}

TEST(IrLightGrid, SunVisibilityOnlyWithOneValuePerCell) {
    zb::IrLightGrid g = grid_of({2, 1, 2}, LightmapEncoding::LinearHdr);
    g.sun_visibility = {0.5f, 1.5f, -1.0f, 0.2f};
    auto r = zb::encode_lighting(g);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->sun_visibility.has_value());
    const auto sun = decoded(*r->sun_visibility);
    ASSERT_EQ(sun.width, 2u);
    ASSERT_EQ(sun.height, 2u);
    // Grey, no sRGB transfer, clamped; cell i at column i mod 2, row i div 2.
    EXPECT_EQ(imgtest::texel(sun, 0, 0), (Px{128, 128, 128, 255}));
    EXPECT_EQ(imgtest::texel(sun, 1, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(imgtest::texel(sun, 0, 1), (Px{0, 0, 0, 255}));
    EXPECT_EQ(imgtest::texel(sun, 1, 1), (Px{51, 51, 51, 255}));

    for (std::size_t len : {3u, 5u, 0u}) {
        g.sun_visibility.assign(len, 1.0f);
        auto s = zb::encode_lighting(g);
        ASSERT_TRUE(s.has_value()) << len;
        EXPECT_FALSE(s->sun_visibility.has_value()) << len;
    }
}

TEST(IrLightGrid, LightingGivesNothingForEmptyOrInconsistentGrids) {
    Logged log;
    zb::IrLightGrid empty = grid_of({0, 3, 3}, LightmapEncoding::Gamma8);
    EXPECT_FALSE(zb::encode_lighting(empty).has_value());
    EXPECT_FALSE(zb::encode_lighting(zb::IrLightGrid{}).has_value());
    for (int f = 0; f < 6; ++f) {
        zb::IrLightGrid g = grid_of({2, 2, 2}, LightmapEncoding::Gamma8);
        g.faces[f].pop_back();
        EXPECT_FALSE(zb::encode_lighting(g).has_value()) << "face " << f << " one short";
        g.faces[f].resize(9);
        EXPECT_FALSE(zb::encode_lighting(g).has_value()) << "face " << f << " one long";
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST(IrLightGrid, LightingPastTheCapLogsOnce) {
    Logged log;
    zb::IrLightGrid g = grid_of({1, 128, 129}, LightmapEncoding::Gamma8);
    EXPECT_FALSE(zb::encode_lighting(g).has_value());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(std::get<2>(log.lines[0]), "a 1x128x129 light grid is past what a reader accepts: the level goes without one");
}

// The images are encoded side by side on the pool: the same files with one
// thread and with eight, each the encoder's file of its own image.
TEST(IrLightGrid, ImagesAreTheSameOnOneAndEightThreads) {
    zb::IrLightGrid g = grid_of({37, 11, 9}, LightmapEncoding::Gamma8);
    const std::size_t n = g.faces[0].size();
    g.sun_visibility.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t f = 0; f < 6; ++f)
            g.faces[f][i] = {static_cast<float>((i * (f + 3)) % 17) / 8.0f, static_cast<float>(i % 5) / 4.0f,
                             static_cast<float>((i / 7 + f) % 3) / 2.0f};
        g.sun_visibility[i] = static_cast<float>(i % 9) / 8.0f;
    }
    const auto bytes_of = [](const zemt::LightGrid& r) {
        std::vector<std::vector<std::byte>> out = {r.ambient.bytes, r.directional.bytes, r.direction.bytes};
        for (const auto& f : *r.faces) out.push_back(f.bytes);
        out.push_back(r.sun_visibility->bytes);
        return out;
    };
    std::optional<zemt::LightGrid> one, eight;
    platform::pool::with_threads(1, [&] { one = zb::encode_lighting(g); });
    platform::pool::with_threads(8, [&] { eight = zb::encode_lighting(g); });
    ASSERT_TRUE(one && eight);
    ASSERT_TRUE(one->faces && one->sun_visibility && eight->faces && eight->sun_visibility);
    EXPECT_EQ(bytes_of(*one), bytes_of(*eight));
    // Every face image is the encoder's own file of that face.
    for (std::size_t f = 0; f < 6; ++f) {
        const auto img = decoded((*eight->faces)[f]);
        auto alone = zb::encode_image_payload(img);
        ASSERT_TRUE(alone.has_value());
        EXPECT_EQ(alone->bytes, (*eight->faces)[f].bytes) << f;
    }
}
