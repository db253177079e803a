#include "zemt-bake/bake/atlas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/saturating.hpp"

namespace zemt::bake {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// The smallest power of two not below v (1 for 0 and 1), saturating.
std::uint64_t next_pow2(std::uint64_t v) {
    if (v <= 1) return 1;
    if (v > (std::uint64_t{1} << 63)) return kMax64;
    return std::bit_ceil(v);
}

// A non-negative double as u64, saturating.
std::uint64_t to_u64(double v) {
    if (!(v >= 0.0)) return 0;
    if (v >= 18446744073709551615.0) return kMax64;
    return static_cast<std::uint64_t>(v);
}

// The index of column col, row row of a plane width wide, saturating.
std::uint64_t texel_index(std::uint64_t col, std::uint64_t row, std::uint64_t width) {
    return platform::sat_add(col, platform::sat_mul(row, width));
}

// The column (or row) of a page read for position c of its padded cell:
// min(s - 1, max(c - 4, 0)); a side of 0 wraps s - 1 as the index rule does,
// and the index then lies past the page's lists.
std::uint64_t source_line(std::uint64_t c, std::uint64_t s) {
    const std::uint64_t inner = c < 4 ? 0 : c - 4;
    return std::min(s - 1, inner);
}

// The tiles that belong to a page: those below the page count.
std::size_t kept_tiles(std::size_t pages, std::size_t tiles) { return std::min(pages, tiles); }

// Checks every kept tile against its page and collects their distinct style
// numbers, ascending.
platform::Result<std::vector<std::uint8_t>> atlas_styles(std::span<const IrLightmapPage> pages,
                                                         std::span<const IrLightmapTile> tiles) {
    const std::size_t n = kept_tiles(pages.size(), tiles.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ok = check_lightmap_tile(tiles[i], pages[i].width, pages[i].height);
        if (!ok) return platform::failf("lightmap tile {}: {}", i, ok.error().to_string());
    }
    std::vector<std::uint8_t> styles;
    for (std::size_t i = 0; i < n; ++i)
        for (const IrLightmapStyle& layer : tiles[i].styles) styles.push_back(layer.style);
    std::sort(styles.begin(), styles.end());
    styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
    if (styles.size() > kAtlasStyleLayers)
        return platform::failf("lightmap tiles use {} light styles, the format holds {} layers",
                               styles.size(), kAtlasStyleLayers);
    return styles;
}

platform::Status check_atlas_cap(const AtlasLayout& layout) {
    if (layout.width > kAtlasSideCap || layout.height > kAtlasSideCap)
        return platform::failf("the lightmap atlas needs {}x{} texels, over the {} cap on a side",
                               layout.width, layout.height, kAtlasSideCap);
    return {};
}

Rgbf mean4(const Rgbf& a, const Rgbf& b, const Rgbf& c, const Rgbf& d) {
    return {(a[0] + b[0] + c[0] + d[0]) / 4.0f, (a[1] + b[1] + c[1] + d[1]) / 4.0f,
            (a[2] + b[2] + c[2] + d[2]) / 4.0f};
}

std::uint8_t mean4_byte(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const std::uint32_t v = (a + b + c + d + 2) / 4;  // to nearest, halves up
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}

// Walks the output texels of a halving and hands fn the four source indices
// (x0 y0, x1 y0, x0 y1, x1 y1) and the output index.
template <typename F>
void halving_walk(std::size_t width, std::size_t height, F&& fn) {
    const std::size_t nw = std::max<std::size_t>(1, width / 2);
    const std::size_t nh = std::max<std::size_t>(1, height / 2);
    const std::uint64_t wl = static_cast<std::uint64_t>(width) - 1;  // wraps for 0 as the rule does
    const std::uint64_t hl = static_cast<std::uint64_t>(height) - 1;
    for (std::size_t y = 0; y < nh; ++y) {
        const std::uint64_t r0 = std::min<std::uint64_t>(hl, 2 * std::uint64_t{y});
        const std::uint64_t r1 = std::min<std::uint64_t>(hl, 2 * std::uint64_t{y} + 1);
        for (std::size_t x = 0; x < nw; ++x) {
            const std::uint64_t c0 = std::min<std::uint64_t>(wl, 2 * std::uint64_t{x});
            const std::uint64_t c1 = std::min<std::uint64_t>(wl, 2 * std::uint64_t{x} + 1);
            fn(texel_index(c0, r0, width), texel_index(c1, r0, width), texel_index(c0, r1, width),
               texel_index(c1, r1, width), y * nw + x);
        }
    }
}

std::size_t halved_count(std::size_t width, std::size_t height) {
    const std::uint64_t n = platform::sat_mul(std::max<std::size_t>(1, width / 2),
                                              std::max<std::size_t>(1, height / 2));
    return static_cast<std::size_t>(n);
}

template <typename T>
const T& at_or(const std::vector<T>& list, std::uint64_t i, const T& fallback) {
    return i < list.size() ? list[static_cast<std::size_t>(i)] : fallback;
}

}  // namespace

std::uint64_t atlas_pad(std::uint64_t s) {
    const std::uint64_t r = s % 4 == 0 ? s : platform::sat_add(s, 4 - s % 4);
    return platform::sat_add(r, 8);
}

AtlasLayout layout_lightmap_atlas(std::span<const IrLightmapPage> pages) {
    std::uint64_t area = 0;
    std::uint64_t widest = 1;
    bool any = false;
    for (const IrLightmapPage& p : pages) {
        area = platform::sat_add(area, platform::sat_mul(atlas_pad(p.width), atlas_pad(p.height)));
        const std::uint64_t pw = atlas_pad(p.width);
        widest = any ? std::max(widest, pw) : pw;
        any = true;
    }
    area = platform::sat_add(area, 144);
    std::uint64_t side = to_u64(std::ceil(std::sqrt(static_cast<double>(area) * 1.15)));
    side = std::max(side, widest);
    side = std::max<std::uint64_t>(side, 12);

    AtlasLayout out;
    out.width = next_pow2(side);
    out.placements.reserve(pages.size() + 1);
    std::uint64_t x = 0, y = 0, t = 0;
    for (const IrLightmapPage& p : pages) {
        const std::uint64_t pw = atlas_pad(p.width);
        const std::uint64_t ph = atlas_pad(p.height);
        if (platform::sat_add(x, pw) > out.width) {
            y = platform::sat_add(y, t);
            x = 0;
            t = ph;
        } else {
            t = std::max(t, ph);
        }
        out.placements.push_back({x + 4, platform::sat_add(y, 4), p.width, p.height});
        x = platform::sat_add(x, pw);
    }
    std::uint64_t used = 0;
    if (platform::sat_add(x, 12) > out.width) {
        out.placements.push_back({4, platform::sat_add(platform::sat_add(y, t), 4), 2, 2});
        used = platform::sat_add(platform::sat_add(y, t), 12);
    } else {
        out.placements.push_back({x + 4, platform::sat_add(y, 4), 2, 2});
        used = platform::sat_add(y, std::max<std::uint64_t>(t, 12));
    }
    out.height = next_pow2(used);
    return out;
}

platform::Result<LightmapAtlas> pack_lightmap_atlas(std::span<const IrLightmapPage> pages,
                                                    std::span<const IrLightmapTile> tiles, float gain,
                                                    LightmapEncoding encoding) {
    tiles = tiles.first(kept_tiles(pages.size(), tiles.size()));
    ZEMT_TRY(std::vector<std::uint8_t> styles, atlas_styles(pages, tiles));
    AtlasLayout layout = layout_lightmap_atlas(pages);
    ZEMT_TRY_VOID(check_atlas_cap(layout));

    const std::uint64_t W = layout.width;
    const std::uint64_t H = layout.height;
    const std::size_t n = static_cast<std::size_t>(W * H);

    LightmapAtlas atlas;
    atlas.width = W;
    atlas.height = H;
    atlas.fullbright_cell = pages.size();
    atlas.gain = gain;
    atlas.encoding = encoding;
    atlas.texels.assign(n, Rgbf{0.0f, 0.0f, 0.0f});
    for (std::uint8_t s : styles) atlas.styles.push_back({s, std::vector<Rgbf>(n, Rgbf{0.0f, 0.0f, 0.0f})});
    if (std::any_of(pages.begin(), pages.end(), [](const IrLightmapPage& p) { return p.l1.has_value(); })) {
        std::array<std::uint8_t, 9> grey;
        grey.fill(128);
        atlas.l1.emplace(n, grey);
    }
    if (std::any_of(pages.begin(), pages.end(),
                    [](const IrLightmapPage& p) { return p.sun_visibility.has_value(); }))
        atlas.sun_visibility.emplace(n, std::uint8_t{255});
    if (std::any_of(tiles.begin(), tiles.end(), [](const IrLightmapTile& t) { return t.bump.has_value(); })) {
        atlas.bump.emplace();
        for (auto& plane : *atlas.bump) plane.assign(n, Rgbf{0.0f, 0.0f, 0.0f});
    }

    const Rgbf zero{0.0f, 0.0f, 0.0f};
    std::array<std::uint8_t, 9> grey;
    grey.fill(128);
    const std::uint8_t full_sun = 255;

    std::vector<const IrLightmapStyle*> layers(atlas.styles.size());
    std::vector<std::uint64_t> cols;
    for (std::size_t j = 0; j < pages.size(); ++j) {
        const IrLightmapPage& page = pages[j];
        const AtlasPlacement& pl = layout.placements[j];
        const IrLightmapTile* tile = j < tiles.size() ? &tiles[j] : nullptr;
        for (std::size_t k = 0; k < atlas.styles.size(); ++k) {
            layers[k] = nullptr;
            if (!tile) continue;
            for (const IrLightmapStyle& layer : tile->styles)
                if (layer.style == atlas.styles[k].style) {
                    layers[k] = &layer;
                    break;
                }
        }
        const bool page_l1 = atlas.l1 && page.l1;
        const bool page_sun = atlas.sun_visibility && page.sun_visibility;
        const bool tile_bump = atlas.bump && tile && tile->bump;

        // The padded cell from (x - 4, y - 4), clipped to the atlas.
        const std::uint64_t ax0 = pl.x - 4;
        const std::uint64_t ay0 = pl.y - 4;
        const std::uint64_t cell_w = std::min(platform::sat_add(page.width, 8), W - std::min(W, ax0));
        const std::uint64_t cell_h = std::min(platform::sat_add(page.height, 8), H - std::min(H, ay0));
        cols.resize(static_cast<std::size_t>(cell_w));
        for (std::uint64_t c = 0; c < cell_w; ++c) cols[c] = source_line(c, page.width);
        for (std::uint64_t r = 0; r < cell_h; ++r) {
            const std::uint64_t row = source_line(r, page.height);
            const std::size_t base = static_cast<std::size_t>((ay0 + r) * W + ax0);
            for (std::uint64_t c = 0; c < cell_w; ++c) {
                const std::uint64_t idx = texel_index(cols[c], row, page.width);
                const std::size_t o = base + static_cast<std::size_t>(c);
                const Rgbf colour = at_or(page.texels, idx, zero);
                atlas.texels[o] = colour;
                if (page_l1) (*atlas.l1)[o] = at_or(*page.l1, idx, grey);
                if (page_sun) (*atlas.sun_visibility)[o] = at_or(*page.sun_visibility, idx, full_sun);
                if (atlas.bump) {
                    for (std::size_t p = 0; p < 3; ++p)
                        (*atlas.bump)[p][o] = tile_bump ? at_or((*tile->bump)[p], idx, colour) : colour;
                }
                for (std::size_t k = 0; k < layers.size(); ++k)
                    if (layers[k]) atlas.styles[k].texels[o] = at_or(layers[k]->texels, idx, zero);
            }
        }
    }

    // The fullbright cell: 10 x 10 texels of white from 4 up and left of it.
    const AtlasPlacement& fb = layout.placements.back();
    const Rgbf white{1.0f, 1.0f, 1.0f};
    for (std::uint64_t r = 0; r < 10; ++r) {
        const std::uint64_t ay = fb.y - 4 + r;
        if (ay >= H) break;
        for (std::uint64_t c = 0; c < 10; ++c) {
            const std::uint64_t ax = fb.x - 4 + c;
            if (ax >= W) break;
            const std::size_t o = static_cast<std::size_t>(ay * W + ax);
            atlas.texels[o] = white;
            if (atlas.bump)
                for (auto& plane : *atlas.bump) plane[o] = white;
        }
    }
    atlas.placements = std::move(layout.placements);
    return atlas;
}

std::vector<Rgbf> halve_texel_plane(std::span<const Rgbf> texels, std::size_t width, std::size_t height) {
    std::vector<Rgbf> out(halved_count(width, height));
    const Rgbf zero{0.0f, 0.0f, 0.0f};
    auto get = [&](std::uint64_t i) -> const Rgbf& { return i < texels.size() ? texels[i] : zero; };
    halving_walk(width, height, [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                    std::size_t o) { out[o] = mean4(get(a), get(b), get(c), get(d)); });
    return out;
}

IrLightmapPage halve_lightmap_page(const IrLightmapPage& page) {
    IrLightmapPage out;
    out.width = std::max<std::size_t>(1, page.width / 2);
    out.height = std::max<std::size_t>(1, page.height / 2);
    out.texels = halve_texel_plane(page.texels, page.width, page.height);
    if (page.l1) {
        const auto& src = *page.l1;
        std::array<std::uint8_t, 9> grey;
        grey.fill(128);
        auto& dst = out.l1.emplace(halved_count(page.width, page.height));
        halving_walk(page.width, page.height,
                     [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::size_t o) {
                         const auto& ta = at_or(src, a, grey);
                         const auto& tb = at_or(src, b, grey);
                         const auto& tc = at_or(src, c, grey);
                         const auto& td = at_or(src, d, grey);
                         for (std::size_t k = 0; k < 9; ++k) dst[o][k] = mean4_byte(ta[k], tb[k], tc[k], td[k]);
                     });
    }
    if (page.sun_visibility) {
        const auto& src = *page.sun_visibility;
        const std::uint8_t full = 255;
        auto& dst = out.sun_visibility.emplace(halved_count(page.width, page.height));
        halving_walk(page.width, page.height,
                     [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::size_t o) {
                         dst[o] = mean4_byte(at_or(src, a, full), at_or(src, b, full), at_or(src, c, full),
                                             at_or(src, d, full));
                     });
    }
    return out;
}

IrLightmapTile halve_lightmap_tile(const IrLightmapTile& tile, std::size_t width, std::size_t height) {
    IrLightmapTile out;
    out.styles.reserve(tile.styles.size());
    for (const IrLightmapStyle& layer : tile.styles)
        out.styles.push_back({layer.style, halve_texel_plane(layer.texels, width, height)});
    if (tile.bump) {
        auto& dst = out.bump.emplace();
        for (std::size_t p = 0; p < 3; ++p) dst[p] = halve_texel_plane((*tile.bump)[p], width, height);
    }
    return out;
}

platform::Result<std::optional<LightmapAtlas>> fit_lightmap_atlas(std::vector<IrLightmapPage> pages,
                                                                  std::vector<IrLightmapTile> tiles,
                                                                  float gain, LightmapEncoding encoding,
                                                                  std::uint32_t lightmap_atlas,
                                                                  BakeStats& stats) {
    if (pages.empty()) return std::optional<LightmapAtlas>();
    const std::uint64_t side =
        std::min<std::uint64_t>(std::max<std::uint32_t>(lightmap_atlas, kAtlasSideMin), kAtlasSideCap);
    // Tiles past the pages belong to no page: they add no plane and no style.
    tiles.resize(kept_tiles(pages.size(), tiles.size()));
    // The tile checks of the first pack; halving keeps every tile matching
    // its page, so the later packs pass them.
    ZEMT_TRY_VOID(atlas_styles(pages, tiles));

    // Only the layout is needed to decide on halving: the planes are filled
    // once, for the pack that is kept.
    AtlasLayout layout = layout_lightmap_atlas(pages);
    std::uint32_t passes = 0;
    while (layout.width > side || layout.height > side) {
        const bool can_shrink = std::any_of(pages.begin(), pages.end(), [](const IrLightmapPage& p) {
            return p.width > 1 || p.height > 1;
        });
        if (!can_shrink) break;
        for (std::size_t i = 0; i < tiles.size(); ++i)
            tiles[i] = halve_lightmap_tile(tiles[i], pages[i].width, pages[i].height);
        for (IrLightmapPage& p : pages) p = halve_lightmap_page(p);
        layout = layout_lightmap_atlas(pages);
        ++passes;
    }
    if (passes > 0)
        stats.notes.push_back(fmt::format("lightmap tiles halved {} times to fit a {} atlas", passes, side));
    ZEMT_TRY(LightmapAtlas atlas, pack_lightmap_atlas(pages, tiles, gain, encoding));
    return std::optional<LightmapAtlas>(std::move(atlas));
}

}  // namespace zemt::bake
