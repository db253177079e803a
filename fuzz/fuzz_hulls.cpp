// Builds the hull of arbitrary point sets with hull_from_points and checks it
// against the plain rule it must agree with (every triple, every point up to
// the first that splits it, every plane found): the same planes bit for bit,
// in the same order, with the same points on each face. A set past the
// build's bound must give the plain rule's hull of its support points
// instead, its faces naming the caller's points, within the bound on faces
// and face indices. Any difference, crash or sanitizer report is a bug.
//
// The first byte picks how the rest makes points, so that the sets the
// hull's shortcuts and its bound care about come up often: raw floats (NaN,
// infinity and huge values included); small integers times a scale (grids,
// flat sets, repeats, points a tolerance apart); points on a sphere moved in
// or out by a little (convex sets whose faces are close to the tolerance);
// clusters of up to 4,096 points drawn from a seed in a cube a few
// tolerances across (the sets that keep thousands of faces by the rule);
// and clouds of up to 4,096 points of any spread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/tests/hulls_plain.hpp"

namespace {

using zemt::bake::Vec3f;
// The plain rule's planes, each with its face's points in index order.
using PlainHull = std::vector<std::pair<zemt::bake::IrPlane, zemt::bake::testing::HullLoop>>;

// Sets of raw or patterned points: enough for the pair shortcuts to start.
constexpr std::size_t kMaxPoints = 48;
// Drawn sets: past the bound's point count.
constexpr std::size_t kMaxDrawn = 4096;
// The plain rule is run on sets of at most this many points (about a
// millisecond); larger sets within the bound are checked against their planes.
constexpr std::size_t kPlainMax = 48;

float float_at(const std::uint8_t* p) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, p, 4);
    return std::bit_cast<float>(bits);
}

std::uint32_t u32_at(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// n points from a seed: each coordinate corner + side * (a xorshift draw in [0, 1)).
std::vector<Vec3f> drawn(std::uint32_t seed, std::size_t n, Vec3f corner, float side) {
    std::uint32_t s = seed | 1u;
    const auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
    };
    std::vector<Vec3f> pts(n);
    for (Vec3f& p : pts) {
        const float x = next(), y = next(), z = next();
        p = {corner[0] + side * x, corner[1] + side * y, corner[2] + side * z};
    }
    return pts;
}

std::vector<Vec3f> points_of(const std::uint8_t* data, std::size_t size) {
    std::vector<Vec3f> pts;
    if (size < 1) return pts;
    const std::uint8_t mode = data[0] % 5;
    ++data;
    --size;
    if (mode == 0) {
        for (std::size_t at = 0; at + 12 <= size && pts.size() < kMaxPoints; at += 12)
            pts.push_back({float_at(data + at), float_at(data + at + 4), float_at(data + at + 8)});
    } else if (mode == 1) {
        if (size < 4) return pts;
        const float scale = float_at(data);
        for (std::size_t at = 4; at + 3 <= size && pts.size() < kMaxPoints; at += 3)
            pts.push_back({static_cast<std::int8_t>(data[at]) * scale, static_cast<std::int8_t>(data[at + 1]) * scale,
                           static_cast<std::int8_t>(data[at + 2]) * scale});
    } else if (mode == 2) {
        if (size < 8) return pts;
        const float radius = float_at(data), wobble = float_at(data + 4);
        for (std::size_t at = 8; at + 3 <= size && pts.size() < kMaxPoints; at += 3) {
            const float a = static_cast<float>(data[at]) * (6.2831853f / 256.0f);
            const float t = static_cast<float>(data[at + 1]) / 127.5f - 1.0f;
            const float r = std::sqrt(std::max(0.0f, 1.0f - t * t));
            const float k = radius + wobble * (static_cast<float>(data[at + 2]) - 128.0f);
            pts.push_back({k * r * std::cos(a), k * r * std::sin(a), k * t});
        }
    } else {
        // Seed (4 bytes), count (2 bytes), the cube's corner (12 bytes) and,
        // for a cloud, its side (4 bytes); a cluster's side is 0.0005 to
        // 0.05 in 256 steps (1 byte). Points given after that replace the
        // first drawn ones.
        if (size < 19) return pts;
        const std::uint32_t seed = u32_at(data);
        const std::size_t n = (static_cast<std::size_t>(data[4]) | static_cast<std::size_t>(data[5]) << 8) % (kMaxDrawn + 1);
        const Vec3f corner{float_at(data + 6), float_at(data + 10), float_at(data + 14)};
        std::size_t at = 18;
        float side = 0;
        if (mode == 3) {
            side = 0.0005f + 0.05f * static_cast<float>(data[at]) / 255.0f;
            at += 1;
        } else {
            if (size < at + 4) return pts;
            side = float_at(data + at);
            at += 4;
        }
        pts = drawn(seed, n, corner, side);
        for (std::size_t i = 0; at + 12 <= size && i < pts.size(); at += 12, ++i)
            pts[i] = {float_at(data + at), float_at(data + at + 4), float_at(data + at + 8)};
    }
    return pts;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The hull equals the plain rule's hull `want` of the points `keep` names
// (all of them when there is no list), its faces naming the caller's points.
void expect_plain(const PlainHull& want, const std::vector<std::uint32_t>* keep, const zemt::bake::HullFaces& got) {
    if (got.planes.size() != want.size() || got.faces.size() != want.size()) __builtin_trap();
    for (std::size_t f = 0; f < want.size(); ++f) {
        for (int a = 0; a < 3; ++a)
            if (!same_bits(got.planes[f].normal[a], want[f].first.normal[a])) __builtin_trap();
        if (!same_bits(got.planes[f].d, want[f].first.d)) __builtin_trap();
        std::vector<std::uint32_t> face = got.faces[f];
        std::sort(face.begin(), face.end());
        std::vector<std::uint32_t> named = want[f].second;
        if (keep != nullptr)
            for (std::uint32_t& v : named) v = (*keep)[v];
        if (face != named) __builtin_trap();
    }
}

// The plain rule's hull of the points `keep` names. Its side test stops at
// the first point that, with one before it, lies on the other side: the
// triple is passed over then whatever the rest say, so the hull is the same.
PlainHull plain_of(const std::vector<Vec3f>& pts, const std::vector<std::uint32_t>& keep) {
    std::vector<Vec3f> sub;
    for (std::uint32_t v : keep) sub.push_back(pts[v]);
    return zemt::bake::testing::plain_hull(sub, true);
}

// The first point farthest along each of the 26 directions (or the six
// axes), not-a-number products passed over, ascending.
std::vector<std::uint32_t> support_of(const std::vector<Vec3f>& pts, bool axes_only) {
    std::vector<char> taken(pts.size(), 0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                const int nonzero = (i != 0) + (j != 0) + (k != 0);
                if (nonzero == 0 || (axes_only && nonzero != 1)) continue;
                std::size_t best = pts.size();
                float best_h = 0;
                for (std::size_t v = 0; v < pts.size(); ++v) {
                    const float h = float(i) * pts[v][0] + float(j) * pts[v][1] + float(k) * pts[v][2];
                    if (std::isnan(h)) continue;
                    if (best == pts.size() || h > best_h) best = v, best_h = h;
                }
                if (best != pts.size()) taken[best] = 1;
            }
    std::vector<std::uint32_t> out;
    for (std::size_t v = 0; v < pts.size(); ++v)
        if (taken[v]) out.push_back(static_cast<std::uint32_t>(v));
    return out;
}

// Whether a hull stays within the bound on faces and face indices.
bool within_bound(const PlainHull& hull) {
    std::size_t indices = 0;
    for (const auto& f : hull) indices += f.second.size();
    return hull.size() <= zemt::bake::kHullMaxFaces && indices <= zemt::bake::kHullMaxFaceIndices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Vec3f> pts = points_of(data, size);
    zemt::bake::HullWork work;
    const zemt::bake::HullFaces got = zemt::bake::hull_from_points(pts, work);
    // Fewer than four points make no hull (the plain rule would give three
    // points their plane).
    if (pts.size() < 4) {
        if (!got.planes.empty() || !got.faces.empty() || work.reduced) __builtin_trap();
        return 0;
    }
    if (got.planes.size() != got.faces.size()) __builtin_trap();
    std::size_t indices = 0;
    for (const auto& face : got.faces) {
        indices += face.size();
        for (std::uint32_t v : face)
            if (v >= pts.size()) __builtin_trap();
    }
    if (pts.size() <= zemt::bake::kHullSupportDirections && work.reduced) __builtin_trap();
    if (pts.size() > zemt::bake::kHullMaxPoints && !work.reduced) __builtin_trap();
    if (work.reduced) {
        // The support points' hull, or past its bound the six axes' one.
        const std::vector<std::uint32_t> support = support_of(pts, false);
        const auto support_hull = plain_of(pts, support);
        if (support.size() >= 4 && within_bound(support_hull)) {
            expect_plain(support_hull, &support, got);
        } else {
            const std::vector<std::uint32_t> axes = support_of(pts, true);
            if (axes.size() < 4) {
                if (!got.planes.empty()) __builtin_trap();
            } else {
                expect_plain(plain_of(pts, axes), &axes, got);
            }
        }
        return 0;
    }
    if (got.faces.size() > zemt::bake::kHullMaxFaces || indices > zemt::bake::kHullMaxFaceIndices) __builtin_trap();
    if (pts.size() <= kPlainMax) {
        expect_plain(zemt::bake::testing::plain_hull(pts, true), nullptr, got);
        return 0;
    }
    // Larger sets within the bound: every finite point on or behind every
    // plane, every face's points on its plane.
    for (std::size_t f = 0; f < got.planes.size(); ++f) {
        const auto& pl = got.planes[f];
        for (const Vec3f& p : pts) {
            const float s = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.d;
            if (s > 0.001f) __builtin_trap();
        }
        for (std::uint32_t v : got.faces[f]) {
            const Vec3f& p = pts[v];
            const float s = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.d;
            if (!(std::fabs(s) < 0.001f)) __builtin_trap();
        }
    }
    return 0;
}
