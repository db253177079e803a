// Lightmap atlas: padding, power-of-two sides, shelf packing, the fullbright
// cell, plane fills and borders, halving, and the fit loop with its note and
// the side cap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/bake/atlas.hpp"

namespace zemt::bake {
namespace {

IrLightmapPage page_of(std::size_t w, std::size_t h, Rgbf fill = {0.5f, 0.5f, 0.5f}) {
    IrLightmapPage p;
    p.width = w;
    p.height = h;
    p.texels.assign(w * h, fill);
    return p;
}

// A page whose texel (x, y) is (x, y, 1).
IrLightmapPage coordinate_page(std::size_t w, std::size_t h) {
    IrLightmapPage p;
    p.width = w;
    p.height = h;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            p.texels.push_back({static_cast<float>(x), static_cast<float>(y), 1.0f});
    return p;
}

Rgbf at(const LightmapAtlas& a, std::uint64_t x, std::uint64_t y) { return a.texels[y * a.width + x]; }

TEST(AtlasPad, RaisesToFourAndAddsEight) {
    struct Case {
        std::uint64_t side, pad;
    };
    const Case cases[] = {{0, 8}, {1, 12}, {3, 12}, {4, 12}, {5, 16}, {10, 20}, {6, 16}, {1024, 1032}};
    for (const Case& c : cases) EXPECT_EQ(atlas_pad(c.side), c.pad) << c.side;
}

TEST(AtlasLayout, SidesShelvesAndTheFullbrightCell) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::size_t>> pages;
        std::uint64_t width, height;
        std::vector<AtlasPlacement> placements;  // pages then the fullbright cell
    };
    const Case cases[] = {
        // 464 * 1.15 = 533.6, side 24, width 32; the cell fits at x = 20.
        {"one 10x6 page", {{10, 6}}, 32, 16, {{4, 4, 10, 6}, {24, 4, 2, 2}}},
        // No pages: 144 * 1.15 = 165.6, side 13, width 16, the cell alone.
        {"no pages", {}, 16, 16, {{4, 4, 2, 2}}},
        // A tall page that fits the shelf's width joins it and raises the
        // shelf; the cell then opens a new shelf below.
        {"tall page joins the shelf", {{4, 4}, {4, 20}}, 32, 64, {{4, 4, 4, 4}, {16, 4, 4, 20}, {4, 32, 2, 2}}},
        // The same tall page after two short ones does not fit: a new shelf.
        {"tall page opens a shelf",
         {{4, 4}, {4, 4}, {4, 20}},
         32,
         64,
         {{4, 4, 4, 4}, {16, 4, 4, 4}, {4, 16, 4, 20}, {16, 16, 2, 2}}},
        // The widest page sets the side: pad(300) = 308, width 512.
        {"widest page", {{300, 10}}, 512, 32, {{4, 4, 300, 10}, {312, 4, 2, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<IrLightmapPage> pages;
        for (auto [w, h] : c.pages) pages.push_back(page_of(w, h));
        const AtlasLayout l = layout_lightmap_atlas(pages);
        EXPECT_EQ(l.width, c.width) << c.what;
        EXPECT_EQ(l.height, c.height) << c.what;
        EXPECT_EQ(l.placements, c.placements) << c.what;
    }
}

TEST(AtlasPack, TenBySixPageBordersAndFullbrightCell) {
    auto atlas = pack_lightmap_atlas(std::vector{coordinate_page(10, 6)}, {}, 2.5f, LightmapEncoding::Gamma8);
    ASSERT_TRUE(atlas) << atlas.error().to_string();
    EXPECT_EQ(atlas->width, 32u);
    EXPECT_EQ(atlas->height, 16u);
    EXPECT_EQ(atlas->fullbright_cell, 1u);
    EXPECT_EQ(atlas->gain, 2.5f);
    EXPECT_EQ(atlas->encoding, LightmapEncoding::Gamma8);
    EXPECT_EQ(atlas->texels.size(), 32u * 16u);
    EXPECT_FALSE(atlas->l1);
    EXPECT_FALSE(atlas->sun_visibility);
    EXPECT_FALSE(atlas->bump);
    EXPECT_TRUE(atlas->styles.empty());
    struct Probe {
        std::uint64_t x, y;
        Rgbf want;
    };
    const Probe probes[] = {
        {0, 0, {0, 0, 1}},    // corner border repeats texel (0, 0)
        {3, 4, {0, 0, 1}},    // left border
        {4, 4, {0, 0, 1}},    // first content texel
        {7, 6, {3, 2, 1}},    // content
        {13, 9, {9, 5, 1}},   // last content texel
        {17, 13, {9, 5, 1}},  // far corner of the border
        {10, 0, {6, 0, 1}},   // top border repeats row 0
        {18, 4, {0, 0, 0}},   // padded columns past width + 8 keep the fill
        {19, 4, {0, 0, 0}},
        {4, 14, {0, 0, 0}},   // padded rows past height + 8
        {20, 0, {1, 1, 1}},   // the fullbright cell's 10 x 10 block from (20, 0)
        {29, 9, {1, 1, 1}},
        {30, 0, {0, 0, 0}},
        {20, 10, {0, 0, 0}},
    };
    for (const Probe& p : probes) EXPECT_EQ(at(*atlas, p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST(AtlasPack, OneTexelPageFillsANineByNineBlock) {
    auto atlas = pack_lightmap_atlas(std::vector{page_of(1, 1, {0.25f, 0.5f, 0.75f})}, {}, 1.0f,
                                     LightmapEncoding::LinearHdr);
    ASSERT_TRUE(atlas);
    int filled = 0;
    for (std::uint64_t y = 0; y < 12; ++y)
        for (std::uint64_t x = 0; x < 12; ++x) {
            const bool inside = x < 9 && y < 9;
            if (inside) ++filled;
            const Rgbf want = inside ? Rgbf{0.25f, 0.5f, 0.75f} : Rgbf{0, 0, 0};
            EXPECT_EQ(at(*atlas, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(filled, 81);
}

TEST(AtlasPack, PlanesOfPagesAndTiles) {
    // Page 0 carries l1, sun visibility, a bump tile and style layers 2 and 5;
    // page 1 has none of them and no tile.
    IrLightmapPage p0 = page_of(2, 2, {0.5f, 0.5f, 0.5f});
    p0.l1.emplace(4);
    for (auto& t : *p0.l1) t.fill(10);
    p0.sun_visibility.emplace(4, std::uint8_t{7});
    IrLightmapPage p1 = page_of(2, 2, {0.125f, 0.25f, 0.375f});
    IrLightmapTile t0;
    t0.styles.push_back({5, std::vector<Rgbf>(4, Rgbf{5, 5, 5})});
    t0.styles.push_back({2, std::vector<Rgbf>(4, Rgbf{2, 2, 2})});
    t0.bump.emplace();
    for (std::size_t p = 0; p < 3; ++p) (*t0.bump)[p].assign(4, Rgbf{float(p), float(p), float(p)});

    auto atlas = pack_lightmap_atlas(std::vector{p0, p1}, std::vector{t0}, 1.0f, LightmapEncoding::LinearHdr);
    ASSERT_TRUE(atlas) << atlas.error().to_string();
    const auto& pl = atlas->placements;
    ASSERT_EQ(pl.size(), 3u);
    ASSERT_EQ(atlas->styles.size(), 2u);
    EXPECT_EQ(atlas->styles[0].style, 2);  // ascending
    EXPECT_EQ(atlas->styles[1].style, 5);
    ASSERT_TRUE(atlas->l1 && atlas->sun_visibility && atlas->bump);
    const std::uint64_t W = atlas->width;
    auto o = [&](const AtlasPlacement& p) { return p.y * W + p.x; };

    // Page 0 writes its planes.
    EXPECT_EQ((*atlas->l1)[o(pl[0])][0], 10);
    EXPECT_EQ((*atlas->sun_visibility)[o(pl[0])], 7);
    EXPECT_EQ((*atlas->bump)[2][o(pl[0])], (Rgbf{2, 2, 2}));
    EXPECT_EQ(atlas->styles[0].texels[o(pl[0])], (Rgbf{2, 2, 2}));
    EXPECT_EQ(atlas->styles[1].texels[o(pl[0])], (Rgbf{5, 5, 5}));
    // Page 1 without l1 or sun keeps their fills; without a tile its colour
    // fills every bump plane and its style planes stay zero.
    EXPECT_EQ((*atlas->l1)[o(pl[1])][4], 128);
    EXPECT_EQ((*atlas->sun_visibility)[o(pl[1])], 255);
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ((*atlas->bump)[p][o(pl[1])], (Rgbf{0.125f, 0.25f, 0.375f}));
    EXPECT_EQ(atlas->styles[0].texels[o(pl[1])], (Rgbf{0, 0, 0}));
    // The fullbright cell is white in the colour and bump planes only.
    EXPECT_EQ(atlas->texels[o(pl[2])], (Rgbf{1, 1, 1}));
    EXPECT_EQ((*atlas->bump)[0][o(pl[2])], (Rgbf{1, 1, 1}));
    EXPECT_EQ((*atlas->l1)[o(pl[2])][0], 128);
    EXPECT_EQ((*atlas->sun_visibility)[o(pl[2])], 255);
    EXPECT_EQ(atlas->styles[1].texels[o(pl[2])], (Rgbf{0, 0, 0}));
}

TEST(AtlasPack, Errors) {
    auto styled = [](std::vector<std::uint8_t> styles, std::size_t texels) {
        IrLightmapTile t;
        for (auto s : styles) t.styles.push_back({s, std::vector<Rgbf>(texels)});
        return t;
    };
    struct Case {
        const char* what;
        std::vector<IrLightmapTile> tiles;
        std::string message;
    };
    const Case cases[] = {
        {"four styles across tiles",
         {styled({1, 2}, 4), styled({3, 4}, 4)},
         "lightmap tiles use 4 light styles, the format holds 3 layers"},
        {"short style layer",
         {styled({1}, 4), styled({3}, 1)},
         "lightmap tile 1: style 3 layer has 1 texels for a 2x2 tile"},
    };
    for (const Case& c : cases) {
        auto r = pack_lightmap_atlas(std::vector{page_of(2, 2), page_of(2, 2)}, c.tiles, 1.0f,
                                     LightmapEncoding::LinearHdr);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().to_string(), c.message) << c.what;
    }
    // Three styles pass.
    auto ok = pack_lightmap_atlas(std::vector{page_of(2, 2), page_of(2, 2)},
                                  std::vector{styled({1, 2}, 4), styled({2, 3}, 4)}, 1.0f,
                                  LightmapEncoding::LinearHdr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->styles.size(), 3u);
}

TEST(AtlasPack, TilesPastThePagesAddNothing) {
    IrLightmapTile stray;
    stray.styles.push_back({9, std::vector<Rgbf>(1)});
    stray.bump.emplace();
    IrLightmapTile a, b, c;
    a.styles.push_back({1, std::vector<Rgbf>(4)});
    b.styles.push_back({2, std::vector<Rgbf>(4)});
    c.styles.push_back({3, std::vector<Rgbf>(4)});
    // Three styles on the two pages' tiles and two stray tiles with a fourth
    // style and bump planes: no error, no fourth plane, no bump planes.
    auto r = pack_lightmap_atlas(std::vector{page_of(2, 2), page_of(2, 2)},
                                 std::vector{a, [&] {
                                                 IrLightmapTile t = b;
                                                 t.styles.push_back(c.styles[0]);
                                                 return t;
                                             }(),
                                             stray, stray},
                                 1.0f, LightmapEncoding::LinearHdr);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->styles.size(), 3u);
    EXPECT_EQ(r->styles[2].style, 3);
    EXPECT_FALSE(r->bump);

    BakeStats stats;
    auto fit = fit_lightmap_atlas({page_of(2, 2)}, {IrLightmapTile{}, stray}, 1.0f, LightmapEncoding::LinearHdr,
                                  4096, stats);
    ASSERT_TRUE(fit && *fit);
    EXPECT_TRUE((*fit)->styles.empty());
    EXPECT_FALSE((*fit)->bump);
}

TEST(AtlasHalving, PlanesRoundAndReadPastTheEnd) {
    // 3 x 1 reads texels 0 and 1 of its row, each twice.
    IrLightmapPage row;
    row.width = 3;
    row.height = 1;
    row.texels = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    IrLightmapPage half = halve_lightmap_page(row);
    EXPECT_EQ(half.width, 1u);
    EXPECT_EQ(half.height, 1u);
    EXPECT_EQ(half.texels, (std::vector<Rgbf>{{0.5f, 0.5f, 0.0f}}));
    EXPECT_FALSE(half.l1);
    EXPECT_FALSE(half.sun_visibility);

    // 2 x 2 with three texels given in every plane: the missing one counts as
    // 0 (colour), 128 (l1) and 255 (sun visibility).
    IrLightmapPage p;
    p.width = 2;
    p.height = 2;
    p.texels = {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
    p.l1.emplace();
    auto bytes9 = [](std::uint8_t a, std::uint8_t b) {
        std::array<std::uint8_t, 9> t;
        t.fill(a);
        t[8] = b;
        return t;
    };
    // Byte 0: 1 + 1 + 0 + 128 = 130, 32.5 -> 33; byte 8: 1 + 2 + 2 + 128 = 133, 33.25 -> 33.
    p.l1->push_back(bytes9(1, 1));
    p.l1->push_back(bytes9(1, 2));
    p.l1->push_back(bytes9(0, 2));
    // 1 + 0 + 2 + 255 = 258, 64.5 -> 65.
    p.sun_visibility = std::vector<std::uint8_t>{1, 0, 2};
    half = halve_lightmap_page(p);
    EXPECT_EQ(half.texels, (std::vector<Rgbf>{{3, 3, 3}}));
    ASSERT_TRUE(half.l1);
    EXPECT_EQ((*half.l1)[0][0], 33);
    EXPECT_EQ((*half.l1)[0][8], 33);
    ASSERT_TRUE(half.sun_visibility);
    EXPECT_EQ(*half.sun_visibility, (std::vector<std::uint8_t>{65}));

    // Sizes: floor halves, never below 1.
    struct Size {
        std::size_t w, h, nw, nh;
    };
    for (Size s : {Size{5, 4, 2, 2}, Size{1, 1, 1, 1}, Size{0, 7, 1, 3}, Size{9, 1, 4, 1}}) {
        IrLightmapPage q = halve_lightmap_page(page_of(s.w, s.h));
        EXPECT_EQ(q.width, s.nw);
        EXPECT_EQ(q.height, s.nh);
        EXPECT_EQ(q.texels.size(), s.nw * s.nh);
    }

    // A tile halves its style and bump planes for its page's size.
    IrLightmapTile tile;
    tile.styles.push_back({4, {{2, 2, 2}, {4, 4, 4}, {6, 6, 6}, {8, 8, 8}}});
    IrLightmapTile ht = halve_lightmap_tile(tile, 2, 2);
    ASSERT_EQ(ht.styles.size(), 1u);
    EXPECT_EQ(ht.styles[0].style, 4);
    EXPECT_EQ(ht.styles[0].texels, (std::vector<Rgbf>{{5, 5, 5}}));
    EXPECT_FALSE(ht.bump);
}

TEST(AtlasFit, SideNoteAndCap) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::size_t>> pages;
        std::uint32_t option;
        std::uint64_t width, height;
        std::vector<std::string> notes;
    };
    std::vector<std::pair<std::size_t, std::size_t>> ones(600, {1, 1});
    const Case cases[] = {
        {"fits as it is", {{10, 6}}, 4096, 32, 16, {}},
        // A side below 256 is raised to 256: one halving suffices.
        {"side raised to 256", {{300, 10}}, 100, 256, 16, {"lightmap tiles halved 1 times to fit a 256 atlas"}},
        {"three passes", {{1024, 4}}, 256, 256, 16, {"lightmap tiles halved 3 times to fit a 256 atlas"}},
        // A request for 65536 is held to 16384 on a side.
        {"side clamped to the cap", {{20000, 1}}, 65536, 16384, 16,
         {"lightmap tiles halved 1 times to fit a 16384 atlas"}},
        // Pages of one texel cannot shrink: the atlas stays oversized.
        {"cannot shrink", ones, 256, 512, 256, {}},
    };
    for (const Case& c : cases) {
        std::vector<IrLightmapPage> pages;
        for (auto [w, h] : c.pages) pages.push_back(page_of(w, h));
        BakeStats stats;
        auto r = fit_lightmap_atlas(std::move(pages), {}, 1.0f, LightmapEncoding::LinearHdr, c.option, stats);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        ASSERT_TRUE(*r) << c.what;
        EXPECT_EQ((*r)->width, c.width) << c.what;
        EXPECT_EQ((*r)->height, c.height) << c.what;
        EXPECT_EQ(stats.notes, c.notes) << c.what;
    }

    BakeStats stats;
    auto none = fit_lightmap_atlas({}, {}, 1.0f, LightmapEncoding::LinearHdr, 4096, stats);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_TRUE(stats.notes.empty());
}

TEST(AtlasFit, HalvingCarriesTheTiles) {
    IrLightmapPage p = page_of(1024, 4, {0.5f, 0.5f, 0.5f});
    IrLightmapTile t;
    t.styles.push_back({6, std::vector<Rgbf>(1024 * 4, Rgbf{0.25f, 0.25f, 0.25f})});
    BakeStats stats;
    auto r = fit_lightmap_atlas({p}, {t}, 1.0f, LightmapEncoding::LinearHdr, 256, stats);
    ASSERT_TRUE(r && *r);
    const LightmapAtlas& a = **r;
    EXPECT_EQ(a.placements[0], (AtlasPlacement{4, 4, 128, 1}));
    ASSERT_EQ(a.styles.size(), 1u);
    const std::size_t o = 4 * a.width + 4;
    EXPECT_EQ(a.texels[o], (Rgbf{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(a.styles[0].texels[o], (Rgbf{0.25f, 0.25f, 0.25f}));
}

TEST(AtlasFit, AnAtlasOverTheCapFails) {
    // 3,650,000 empty pages of 8 x 8 padded texels: 32768 wide on shelves of
    // 4096, 891 full shelves and 464 more pages, the cell beside them, used
    // height 7140.
    std::vector<IrLightmapPage> pages(3650000);
    BakeStats stats;
    auto r = fit_lightmap_atlas(std::move(pages), {}, 1.0f, LightmapEncoding::LinearHdr, 65536, stats);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "the lightmap atlas needs 32768x8192 texels, over the 16384 cap on a side");
    EXPECT_TRUE(stats.notes.empty());
}

}  // namespace
}  // namespace zemt::bake
