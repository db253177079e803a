#pragma once
// The inner loops of the IW lightmap raster and converter, eight texels at a
// time with AVX2 (chosen at run time). Each lane does the scalar loops' float
// operations in their order, without fused multiply-adds, so a texel gets
// the scalar loops' bits; the one transcendental, the sRGB decode's power,
// is a table-and-polynomial form that hands the rare inputs whose result
// lies near a rounding midpoint to std::pow (lightmaps.cpp keeps the scalar
// loops, which the tests compare these with).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/iw/lightmaps.hpp"

namespace zemt::bake::iw::kernels {

// Whether this processor runs the AVX2 loops.
bool have_avx2();

// std::fmax and std::fmin, inline: a NaN operand gives the other operand,
// equal operands the first.
inline float fmax_(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? b : a); }
inline float fmin_(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

// Directional weight of the baked light when the alphas hold it raw.
float raw_weight(float aa, float da);

// x^2.4f for eight floats with std::pow(x, 2.4f)'s bits: the form covers
// [kPowFormLow, kPowFormHigh) and answers there unless the result lies near
// a float rounding midpoint; every other lane (NaN and infinities included)
// is std::pow's own answer.
inline constexpr float kPowFormLow = 0.0625f, kPowFormHigh = 8.0f;
void pow24_avx2(const float* x, float* out, std::size_t n);

// One axis of a bilinear sample: the two texels and the weight of the second.
struct AxisTap {
    std::uint64_t i0 = 0, i1 = 0;
    float t = 0.0f;
};
AxisTap axis_tap(float u, std::uint64_t n);

// What the converter's rows share: the planes and mask with their taps per
// raster column, the raster, the sun colour and scale, and the output page.
struct ConvertPage {
    const Rgba4f* ambient = nullptr;
    const Rgba4f* directional = nullptr;
    std::uint64_t plane_width = 0;
    const std::uint8_t* mask = nullptr;
    std::uint64_t mask_width = 0;
    const AxisTap* plane_columns = nullptr;  // one per raster column
    const AxisTap* mask_columns = nullptr;
    // Per run of eight columns: 1 when the eight mask taps all fall on
    // texel centres (weight 0).
    const std::uint8_t* exact_mask_columns = nullptr;
    // Likewise for the planes' taps, and whether any run is.
    const std::uint8_t* exact_plane_columns = nullptr;
    bool any_exact_plane_run = false;
    const Vec3f* dir = nullptr;  // the raster, row-major
    const std::uint8_t* sunlit = nullptr;
    std::uint64_t width = 0;  // of the raster
    Vec3f sun_colour{};
    float scale = 1.0f;
    bool raw = false;
    std::array<float, 3>* texels = nullptr;
    std::array<std::uint8_t, 9>* l1 = nullptr;
    std::uint8_t* sun = nullptr;
};

// Whether every float of plane row y of both planes is finite with its sign
// clear (+0 included): what makes each product with a weight of 0 a +0, so
// that a tap on a texel centre samples the texel itself.
bool plain_plane_row(const ConvertPage& page, std::uint64_t y);

// Columns [0, end) of raster row `row`, end a multiple of 8, with the row's
// plane and mask taps; plain_rows: both plane rows of the taps are plain.
void convert_row_avx2(const ConvertPage& page, std::uint64_t row, const AxisTap& plane_row, const AxisTap& mask_row,
                      bool plain_rows, std::uint64_t end);

// One triangle as the rasteriser sets it up: corners in texels, doubled
// area and its sign, the edge thresholds, the corners' frames.
struct RasterTriangle {
    float px[3]{}, py[3]{};
    float area = 0.0f, sgn = 1.0f;
    float reach[3]{};  // -0.75 x the length of the edge opposite each corner
    bool degenerate = false;
    Vec3f normal[3]{};
    std::array<float, 4> tangent[3]{};
    bool has_tangent[3]{};
    bool any_tangent = false;
    std::uint8_t lit = 1;
};

struct RasterPlanes {
    Vec3f* dir = nullptr;
    std::uint8_t* covered = nullptr;
    std::uint8_t* sunlit = nullptr;
    std::uint64_t width = 0;
    std::uint64_t size = 0;  // texels
};

// Writes the texels of rows [y0, y1] and columns [x0, x1] that no earlier
// call covered and the triangle takes.
void raster_triangle_avx2(const RasterTriangle& t, const Vec3f& sun, const RasterPlanes& out, std::int64_t x0,
                          std::int64_t x1, std::int64_t y0, std::int64_t y1);

}  // namespace zemt::bake::iw::kernels
