#include "zemt-bake/ir/ir_lightmap.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/saturating.hpp"

namespace zemt::bake {

namespace {

// The texel count of a page and the bytes it needs, or an error when the
// input holds fewer.
platform::Result<std::size_t> page_texels(std::size_t width, std::size_t height,
                                          std::size_t have) {
    std::size_t n = 0;
    std::size_t need = 0;
    if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, std::size_t{3}, &need))
        return platform::failf("a {}x{} lightmap page is larger than memory can hold", width, height);
    if (have < need)
        return platform::failf("a {}x{} lightmap page needs {} bytes, the map gives {}", width,
                               height, need, have);
    return n;
}

float srgb_to_linear(std::uint32_t c) {
    const float x = static_cast<float>(c) / 255.0f;
    if (x <= 0.04045f) return x / 12.92f;
    return std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

platform::Result<IrLightmapPage> lightmap_page_from_rgb8(std::size_t width, std::size_t height,
                                                         std::span<const std::uint8_t> bytes) {
    ZEMT_TRY(const std::size_t n, page_texels(width, height, bytes.size()));
    IrLightmapPage page;
    page.width = width;
    page.height = height;
    page.texels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* b = bytes.data() + 3 * i;
        page.texels[i] = {static_cast<float>(b[0]) / 255.0f, static_cast<float>(b[1]) / 255.0f,
                          static_cast<float>(b[2]) / 255.0f};
    }
    return page;
}

platform::Result<IrLightmapPage> lightmap_page_from_srgb8(std::size_t width, std::size_t height,
                                                          std::span<const std::uint8_t> bytes,
                                                          std::uint32_t shift) {
    ZEMT_TRY(const std::size_t n, page_texels(width, height, bytes.size()));
    const std::uint32_t s = shift & 31u;
    IrLightmapPage page;
    page.width = width;
    page.height = height;
    page.texels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* b = bytes.data() + 3 * i;
        std::uint32_t r = static_cast<std::uint32_t>(b[0]) << s;
        std::uint32_t g = static_cast<std::uint32_t>(b[1]) << s;
        std::uint32_t bl = static_cast<std::uint32_t>(b[2]) << s;
        if ((r | g | bl) >= 256u) {
            // 255 * c cannot wrap: c <= m, and the scaling is done in 64 bits.
            const std::uint64_t m = std::max({r, g, bl});
            r = static_cast<std::uint32_t>(std::uint64_t{r} * 255u / m);
            g = static_cast<std::uint32_t>(std::uint64_t{g} * 255u / m);
            bl = static_cast<std::uint32_t>(std::uint64_t{bl} * 255u / m);
        }
        page.texels[i] = {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(bl)};
    }
    return page;
}

platform::Status check_lightmap_tile(const IrLightmapTile& tile, std::size_t width,
                                     std::size_t height) {
    const std::size_t n = platform::sat_mul(width, height);
    if (tile.bump) {
        for (std::size_t p = 0; p < 3; ++p) {
            const auto& plane = (*tile.bump)[p];
            if (plane.size() != n)
                return platform::failf("bump plane {} has {} texels for a {}x{} tile", p,
                                       plane.size(), width, height);
        }
    }
    for (std::size_t i = 0; i < tile.styles.size(); ++i) {
        const IrLightmapStyle& layer = tile.styles[i];
        if (layer.texels.size() != n)
            return platform::failf("style {} layer has {} texels for a {}x{} tile", layer.style,
                                   layer.texels.size(), width, height);
        for (std::size_t j = 0; j < i; ++j)
            if (tile.styles[j].style == layer.style)
                return platform::failf("style {} appears twice on one tile", layer.style);
    }
    return {};
}

LightmapRaster::LightmapRaster(std::size_t w, std::size_t h) : width(w), height(h) {
    std::size_t n = 0;
    if (__builtin_mul_overflow(w, h, &n)) throw std::length_error("lightmap raster size");
    texels.assign(n, Rgbf{0.0f, 0.0f, 0.0f});
    covered.assign(n, 0);
}

void rasterize_lightmap_triangle(LightmapRaster& raster, const std::array<std::array<float, 2>, 3>& uv,
                                 const std::array<Rgbf, 3>& colours) {
    rasterize_lightmap_triangle_rows(raster, uv, colours, 0, raster.height);
}

void rasterize_lightmap_triangle_rows(LightmapRaster& raster, const std::array<std::array<float, 2>, 3>& uv,
                                      const std::array<Rgbf, 3>& colours, std::size_t first_row, std::size_t end_row) {
    // An empty raster has no texel to paint: the clamped range below would
    // still name texel 0.
    if (raster.width == 0 || raster.height == 0) return;
    const std::size_t n = raster.width * raster.height;
    if (raster.texels.size() < n || raster.covered.size() < n) return;

    const float W = static_cast<float>(raster.width);
    const float H = static_cast<float>(raster.height);
    std::array<std::array<float, 2>, 3> p;
    for (int k = 0; k < 3; ++k) p[k] = {uv[k][0] * W, uv[k][1] * H};

    const float min_x = std::min({p[0][0], p[1][0], p[2][0]});
    const float max_x = std::max({p[0][0], p[1][0], p[2][0]});
    const float min_y = std::min({p[0][1], p[1][1], p[2][1]});
    const float max_y = std::max({p[0][1], p[1][1], p[2][1]});
    // std::min and std::max pass NaN through in some argument orders only:
    // test every corner.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k][0]) || !std::isfinite(p[k][1])) return;
    if (min_y > H + 1.0f || min_x > W + 1.0f || max_x < -1.0f || max_y < -1.0f) return;

    const float fx0 = std::max(std::floor(min_x - 1.0f), 0.0f);
    const float fy0 = std::max(std::floor(min_y - 1.0f), 0.0f);
    const float fx1 = std::max(std::min(std::ceil(max_x + 1.0f), W - 1.0f), 0.0f);
    const float fy1 = std::max(std::min(std::ceil(max_y + 1.0f), H - 1.0f), 0.0f);
    const auto x0 = static_cast<std::size_t>(fx0);
    const auto x1 = static_cast<std::size_t>(fx1);
    if (end_row == 0) return;
    const auto y0 = std::max(static_cast<std::size_t>(fy0), first_row);
    const auto y1 = std::min(static_cast<std::size_t>(fy1), end_row - 1);
    if (x0 > x1 || y0 > y1) return;

    const float A = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    if (std::fabs(A) <= 1e-6f) {
        const float w = 0.33333334f;
        const Rgbf mean = {colours[0][0] * w + colours[1][0] * w + colours[2][0] * w,
                           colours[0][1] * w + colours[1][1] * w + colours[2][1] * w,
                           colours[0][2] * w + colours[1][2] * w + colours[2][2] * w};
        for (std::size_t y = y0; y <= y1; ++y)
            for (std::size_t x = x0; x <= x1; ++x) {
                raster.texels[y * raster.width + x] = mean;
                raster.covered[y * raster.width + x] = 1;
            }
        return;
    }

    const float sigma = A > 0.0f ? 1.0f : -1.0f;
    const auto len = [](const std::array<float, 2>& a, const std::array<float, 2>& b) {
        const float dx = b[0] - a[0];
        const float dy = b[1] - a[1];
        return std::sqrt(dx * dx + dy * dy);
    };
    const std::array<float, 3> edge_len = {len(p[1], p[2]), len(p[0], p[2]), len(p[0], p[1])};
    // How far outside each edge a centre may lie, and the corner colours,
    // held locally: the stores into the raster below could otherwise alias
    // them, and every texel would load them again.
    const std::array<float, 3> slack = {-0.75f * edge_len[0], -0.75f * edge_len[1], -0.75f * edge_len[2]};
    const std::array<Rgbf, 3> corner = colours;
    Rgbf* const texels = raster.texels.data();
    std::uint8_t* const covered = raster.covered.data();
    const std::size_t width = raster.width;

    for (std::size_t y = y0; y <= y1; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        for (std::size_t x = x0; x <= x1; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            // Doubled signed areas of the centre with the edge opposite each
            // corner; the centre is painted when none lies past its slack.
            const float e0 = (p[1][0] - cx) * (p[2][1] - cy) - (p[2][0] - cx) * (p[1][1] - cy);
            if (!(sigma * e0 >= slack[0])) continue;
            const float e1 = (cx - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (cy - p[0][1]);
            if (!(sigma * e1 >= slack[1])) continue;
            const float e2 = (p[1][0] - p[0][0]) * (cy - p[0][1]) - (cx - p[0][0]) * (p[1][1] - p[0][1]);
            if (!(sigma * e2 >= slack[2])) continue;
            const std::array<float, 3> b = {std::clamp(e0 / A, 0.0f, 1.0f), std::clamp(e1 / A, 0.0f, 1.0f),
                                            std::clamp(e2 / A, 0.0f, 1.0f)};
            float sum = 0.0f;
            for (int i = 0; i < 3; ++i) sum += b[i];
            sum = std::max(sum, 1e-6f);
            Rgbf c{0.0f, 0.0f, 0.0f};
            for (int i = 0; i < 3; ++i) {
                const float wi = b[i] / sum;
                for (int ch = 0; ch < 3; ++ch) c[ch] += corner[i][ch] * wi;
            }
            texels[y * width + x] = c;
            covered[y * width + x] = 1;
        }
    }
}

void dilate_lightmap(LightmapRaster& raster, std::uint32_t passes) {
    if (passes == 0 || raster.width == 0 || raster.height == 0) return;
    const std::size_t w = raster.width;
    const std::size_t h = raster.height;
    if (raster.texels.size() < w * h || raster.covered.size() < w * h) return;
    std::vector<std::uint8_t> before;
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
        before = raster.covered;
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                if (raster.covered[i] != 0) continue;
                Rgbf sum{0.0f, 0.0f, 0.0f};
                std::uint32_t count = 0;
                for (std::size_t ny = (y == 0 ? 0 : y - 1); ny <= std::min(y + 1, h - 1); ++ny)
                    for (std::size_t nx = (x == 0 ? 0 : x - 1); nx <= std::min(x + 1, w - 1); ++nx) {
                        if (nx == x && ny == y) continue;
                        const std::size_t j = ny * w + nx;
                        if (before[j] != 1) continue;
                        for (int ch = 0; ch < 3; ++ch) sum[ch] += raster.texels[j][ch];
                        ++count;
                    }
                if (count == 0) continue;
                const float fc = static_cast<float>(count);
                raster.texels[i] = {sum[0] / fc, sum[1] / fc, sum[2] / fc};
                raster.covered[i] = 1;
            }
        }
    }
}

}  // namespace zemt::bake
