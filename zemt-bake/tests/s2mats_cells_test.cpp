// Texel cells: the last row and column take the texels past the last full
// cell, texels outside the image are ignored, and a cell larger than the
// image makes one cell of all its texels.

#include <gtest/gtest.h>

#include "zemt-bake/source2/slots.hpp"
#include "zemt-bake/source2/texture.hpp"

namespace zemt::bake::source2 {
namespace {

TEST(Source2TexelCells, RowsColumnsAndEdges) {
    TexelCells c = make_texel_cells(10, 10, 4);
    EXPECT_EQ((std::pair{c.rows, c.columns}), (std::pair{2u, 2u}));
    accumulate_texel_cell(c, 9, 9, {1, 2, 3});
    accumulate_texel_cell(c, 10, 0, {5, 5, 5});
    accumulate_texel_cell(c, 0, 10, {5, 5, 5});
    accumulate_texel_cell(c, 3, 4, {1, 1, 1});
    EXPECT_EQ(c.counts, (std::vector<std::uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(c.sums[3], (std::array<float, 3>{1, 2, 3}));

    // Width 3 with cell 4: one cell of all nine texels.
    TexelCells small = make_texel_cells(3, 3, 4);
    EXPECT_EQ((std::pair{small.rows, small.columns}), (std::pair{1u, 1u}));
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) accumulate_texel_cell(small, x, y, {1, 0, 0});
    EXPECT_EQ(small.counts, (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(small.sums[0][0], 9.0f);
    // No texels: no cells, and nothing to add to.
    TexelCells none = make_texel_cells(0, 5, 4);
    accumulate_texel_cell(none, 0, 0, {1, 1, 1});
    EXPECT_TRUE(none.counts.empty());
    EXPECT_EQ(make_texel_cells(8, 8, 0).cell, 1u);
}

TEST(Source2SolidColour, ChannelBytes) {
    const auto first = [](const IrTexture& t) {
        return std::array<std::uint8_t, 4>{t.pixels.pixels[0], t.pixels.pixels[1], t.pixels.pixels[2], t.pixels.pixels[3]};
    };
    const IrTexture t = solid_color_texture({1.2f, 0.5f, -1}, 1);
    EXPECT_EQ((std::pair{t.pixels.width, t.pixels.height}), (std::pair{4u, 4u}));
    ASSERT_EQ(t.pixels.pixels.size(), 64u);
    EXPECT_EQ(first(t), (std::array<std::uint8_t, 4>{255, 128, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(t.pixels.pixels.end() - 4, t.pixels.pixels.end()),
              (std::vector<std::uint8_t>{255, 128, 0, 255}));
    EXPECT_EQ(first(solid_color_texture({0.002f, 0.001f, NAN}, NAN)), (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace zemt::bake::source2
