#pragma once
// Shared pieces of the block encoders: the principal axis of a set of points
// and a least-squares endpoint pair for given interpolation weights. Floats
// are combined in one fixed order; the encoder sources are built without
// floating-point contraction, so results do not depend on the processor.

#include <cmath>
#include <cstdint>

namespace zemt::bc::encdetail {

// Mean and principal axis of n points of nc channels (pts[i * 4 + c]).
// The axis has unit length, or is all zero when the points coincide.
template <int NC>
inline void principal_axis(const float* pts, int n, float mean[NC], float axis[NC]) {
    for (int c = 0; c < NC; ++c) mean[c] = 0.0f;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < NC; ++c) mean[c] += pts[i * 4 + c];
    const float inv = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (int c = 0; c < NC; ++c) mean[c] *= inv;
    float cov[NC][NC] = {};
    for (int i = 0; i < n; ++i) {
        float d[NC];
        for (int c = 0; c < NC; ++c) d[c] = pts[i * 4 + c] - mean[c];
        for (int a = 0; a < NC; ++a)
            for (int b = a; b < NC; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < NC; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    // Start from the row of the largest diagonal entry: never orthogonal to
    // the principal axis unless the matrix is zero.
    int big = 0;
    for (int c = 1; c < NC; ++c)
        if (cov[c][c] > cov[big][big]) big = c;
    float v[NC];
    for (int c = 0; c < NC; ++c) v[c] = cov[big][c];
    for (int it = 0; it < 6; ++it) {
        float w[NC];
        float m = 0.0f;
        for (int a = 0; a < NC; ++a) {
            float s = 0.0f;
            for (int b = 0; b < NC; ++b) s += cov[a][b] * v[b];
            w[a] = s;
            const float aa = std::fabs(s);
            if (aa > m) m = aa;
        }
        if (!(m > 1e-12f)) {
            for (int c = 0; c < NC; ++c) axis[c] = 0.0f;
            return;
        }
        const float im = 1.0f / m;
        for (int c = 0; c < NC; ++c) v[c] = w[c] * im;
    }
    float len = 0.0f;
    for (int c = 0; c < NC; ++c) len += v[c] * v[c];
    len = std::sqrt(len);
    if (!(len > 1e-12f)) {
        for (int c = 0; c < NC; ++c) axis[c] = 0.0f;
        return;
    }
    for (int c = 0; c < NC; ++c) axis[c] = v[c] / len;
}

// Endpoints a, b minimising sum |p_i - ((1 - t_i) a + t_i b)|^2 for weights
// t_i in [0, 1]. False when the weights do not determine both endpoints.
template <int NC>
inline bool least_squares_endpoints(const float* pts, const float* t, int n, float a[NC], float b[NC]) {
    float aa = 0, ab = 0, bb = 0;
    float ax[NC] = {}, bx[NC] = {};
    for (int i = 0; i < n; ++i) {
        const float w1 = t[i], w0 = 1.0f - t[i];
        aa += w0 * w0;
        ab += w0 * w1;
        bb += w1 * w1;
        for (int c = 0; c < NC; ++c) {
            ax[c] += w0 * pts[i * 4 + c];
            bx[c] += w1 * pts[i * 4 + c];
        }
    }
    const float det = aa * bb - ab * ab;
    if (!(std::fabs(det) > 1e-6f)) return false;
    const float id = 1.0f / det;
    for (int c = 0; c < NC; ++c) {
        a[c] = (ax[c] * bb - bx[c] * ab) * id;
        b[c] = (bx[c] * aa - ax[c] * ab) * id;
    }
    return true;
}

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

inline int round_to_int(float v) {
    // Halves away from zero; NaN reads as 0.
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483520.0f) return -2147483647;
    return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

// The blocks of encode_bc1_block, encode_bc3_block and encode_bc4_block
// found the long way: every candidate pair indexed in full, none passed
// over by a bound, no error kept from one trial to the next. The library's
// encoders give exactly these bytes, faster.
void encode_bc1_block_exhaustive(const std::uint8_t rgba[64], std::uint8_t out[8]);
void encode_bc3_block_exhaustive(const std::uint8_t rgba[64], std::uint8_t out[16]);
void encode_bc4_block_exhaustive(const std::uint8_t values[16], std::uint8_t out[8]);

}  // namespace zemt::bc::encdetail
