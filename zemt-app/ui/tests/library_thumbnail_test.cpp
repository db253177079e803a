// Card thumbnails: the height rule and area averaging against a plain
// double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zemt-app/ui/thumbnail.hpp"

using zemt::app::ui::area_average_rgba;
using zemt::app::ui::thumbnail_height;

namespace {

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    std::uint32_t s = seed;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            s = s * 1664525u + 1013904223u;
            p[0] = static_cast<std::uint8_t>(((x / 3 + y / 5) & 1) ? 255 : 0);  // checks
            p[1] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);           // ramps
            p[2] = static_cast<std::uint8_t>(s >> 24);                         // noise
            p[3] = static_cast<std::uint8_t>(255 - (x & 255));
        }
    }
    return px;
}

// The footprint of output cell o in source pixels, [o·in/out, (o+1)·in/out),
// and the part of each source pixel inside it, all in doubles.
double reference(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, std::uint32_t ow,
                 std::uint32_t oh, std::uint32_t ox, std::uint32_t oy, int c) {
    const double x0 = double(ox) * w / ow, x1 = double(ox + 1) * w / ow;
    const double y0 = double(oy) * h / oh, y1 = double(oy + 1) * h / oh;
    double sum = 0, area = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(std::floor(y0)); y < h && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (std::uint32_t x = static_cast<std::uint32_t>(std::floor(x0)); x < w && x < x1; ++x) {
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            sum += wx * wy * px[(std::size_t{y} * w + x) * 4 + c];
            area += wx * wy;
        }
    }
    return sum / area;
}

}  // namespace

TEST(Thumbnail, HeightAtTheCardWidth) {
    struct Case {
        std::uint32_t w, h, expected;
    };
    for (const Case c : {Case{512, 288, 180}, Case{1920, 816, 136}, Case{3840, 2160, 180}, Case{321, 1, 1},
                         Case{100000, 2, 1}, Case{4000000000u, 4000000000u, 320}}) {
        EXPECT_EQ(thumbnail_height(c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

TEST(Thumbnail, AreaAveragesMatchTheDoubleReference) {
    struct Case {
        std::uint32_t w, h;
    };
    for (const Case c : {Case{512, 288}, Case{321, 1}, Case{1000, 7}, Case{641, 333}, Case{960, 540}}) {
        const std::uint32_t ow = 320, oh = thumbnail_height(c.w, c.h);
        const auto px = pattern(c.w, c.h, c.w * 31 + c.h);
        const auto out = area_average_rgba(px, c.w, c.h, ow, oh);
        ASSERT_EQ(out.size(), std::size_t{ow} * oh * 4);
        for (std::uint32_t y = 0; y < oh; ++y) {
            for (std::uint32_t x = 0; x < ow; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const double ref = reference(px, c.w, c.h, ow, oh, x, y, ch);
                    const int got = out[(std::size_t{y} * ow + x) * 4 + ch];
                    // The nearest value to the true mean (halves may go either way in doubles).
                    ASSERT_LE(std::abs(got - ref), 0.5 + 1e-6)
                        << c.w << "x" << c.h << " at " << x << "," << y << " channel " << ch << ": " << got << " vs "
                        << ref;
                }
            }
        }
    }
}

TEST(Thumbnail, ExactSharesAndFlatColours) {
    // 3 -> 2 across: the middle pixel is split in halves: (0 + 255 / 2) / 1.5 = 85
    // and (255 / 2 + 90) / 1.5 = 145.
    const std::vector<std::uint8_t> row{0, 0, 0, 255, 255, 255, 255, 255, 90, 90, 90, 255};
    EXPECT_EQ(area_average_rgba(row, 3, 1, 2, 1), (std::vector<std::uint8_t>{85, 85, 85, 255, 145, 145, 145, 255}));
    // A flat picture stays flat at any size.
    std::vector<std::uint8_t> flat(std::size_t{777} * 333 * 4);
    for (std::size_t i = 0; i < flat.size(); i += 4) {
        flat[i] = 12, flat[i + 1] = 200, flat[i + 2] = 77, flat[i + 3] = 255;
    }
    const auto out = area_average_rgba(flat, 777, 333, 320, thumbnail_height(777, 333));
    for (std::size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ((std::vector<std::uint8_t>(out.begin() + i, out.begin() + i + 4)),
                  (std::vector<std::uint8_t>{12, 200, 77, 255}));
    }
    // A buffer shorter than the sides claim is refused.
    EXPECT_THROW(area_average_rgba(row, 3, 2, 2, 1), std::invalid_argument);
}
