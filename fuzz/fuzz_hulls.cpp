// Builds the hull of arbitrary point sets with hull_from_points and with the
// plain rule it must agree with (every triple, every point, every plane
// found): the same planes bit for bit, in the same order, with the same
// points on each face. Any difference, crash or sanitizer report is a bug.
//
// The first byte picks how the rest makes points, so that the sets the
// hull's shortcuts care about come up often: raw floats (NaN, infinity and
// huge values included); small integers times a scale (grids, flat sets,
// repeats, points a tolerance apart); points on a sphere moved in or out by
// a little (convex sets whose faces are close to the tolerance).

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

// Enough points for the pair shortcuts to start, few enough that the plain
// rule takes about a millisecond.
constexpr std::size_t kMaxPoints = 48;

float float_at(const std::uint8_t* p) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, p, 4);
    return std::bit_cast<float>(bits);
}

std::vector<zemt::bake::Vec3f> points_of(const std::uint8_t* data, std::size_t size) {
    std::vector<zemt::bake::Vec3f> pts;
    if (size < 1) return pts;
    const std::uint8_t mode = data[0] % 3;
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
    } else {
        if (size < 8) return pts;
        const float radius = float_at(data), wobble = float_at(data + 4);
        for (std::size_t at = 8; at + 3 <= size && pts.size() < kMaxPoints; at += 3) {
            const float a = static_cast<float>(data[at]) * (6.2831853f / 256.0f);
            const float t = static_cast<float>(data[at + 1]) / 127.5f - 1.0f;
            const float r = std::sqrt(std::max(0.0f, 1.0f - t * t));
            const float k = radius + wobble * (static_cast<float>(data[at + 2]) - 128.0f);
            pts.push_back({k * r * std::cos(a), k * r * std::sin(a), k * t});
        }
    }
    return pts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<zemt::bake::Vec3f> pts = points_of(data, size);
    const zemt::bake::HullFaces got = zemt::bake::hull_from_points(pts);
    // Fewer than four points make no hull (the plain rule would give three
    // points their plane).
    if (pts.size() < 4) {
        if (!got.planes.empty() || !got.faces.empty()) __builtin_trap();
        return 0;
    }
    const auto want = zemt::bake::testing::plain_hull(pts);
    if (got.planes.size() != want.size() || got.faces.size() != want.size()) __builtin_trap();
    for (std::size_t f = 0; f < want.size(); ++f) {
        for (int a = 0; a < 3; ++a)
            if (std::bit_cast<std::uint32_t>(got.planes[f].normal[a]) !=
                std::bit_cast<std::uint32_t>(want[f].first.normal[a]))
                __builtin_trap();
        if (std::bit_cast<std::uint32_t>(got.planes[f].d) != std::bit_cast<std::uint32_t>(want[f].first.d))
            __builtin_trap();
        std::vector<std::uint32_t> face = got.faces[f];
        std::sort(face.begin(), face.end());
        if (face != want[f].second) __builtin_trap();
    }
    return 0;
}
