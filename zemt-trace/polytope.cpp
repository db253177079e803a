#include "zemt-trace/polytope.hpp"

#include <algorithm>
#include <unordered_map>
#include <array>
#include <cmath>
#include <numeric>
#include <set>

#include "zemt-trace/vec.hpp"

namespace zemt::trace {

namespace {

Vec3 newell(std::span<const Vec3> pts) {
    Vec3 n;
    const std::size_t k = pts.size();
    for (std::size_t i = 0; i < k; ++i) {
        const Vec3 a = pts[i];
        const Vec3 b = pts[(i + 1) % k];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

Vec3 mean_of(std::span<const Vec3> pts) {
    Vec3 s;
    for (const Vec3& p : pts) s = s + p;
    return pts.empty() ? s : s / static_cast<float>(pts.size());
}

// Orders the points by their angle about their mean, in the plane of the unit normal n.
void sort_by_angle(std::vector<Vec3>& pts, Vec3 n) {
    const float s = std::signbit(n.z) ? -1.0f : 1.0f;
    const float a = -1.0f / (s + n.z);
    const float b = n.x * n.y * a;
    const Vec3 u{b, s + n.y * n.y * a, -n.y};
    const Vec3 v = cross(n, u);
    const Vec3 c = mean_of(pts);
    std::vector<std::pair<float, Vec3>> keyed;
    keyed.reserve(pts.size());
    for (const Vec3& p : pts) {
        const Vec3 r = p - c;
        keyed.emplace_back(std::atan2(dot(r, v), dot(r, u)), p);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = keyed[i].second;
}

}  // namespace

Face polygon_normal_extent(std::vector<Vec3> points, Vec3 reference) {
    Face face;
    if (points.empty()) {
        face.points = std::move(points);
        return face;
    }
    Vec3 n = newell(points);
    Vec3 lo = points[0], hi = points[0];
    for (const Vec3& p : points) {
        lo = vmin(lo, p);
        hi = vmax(hi, p);
    }
    const float m = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.0f});
    Vec3 unit = n;
    bool have = normalize(unit) && length(n) >= 0.001f * m * m;
    if (!have) {
        // Points out of order, collinear or duplicated: find the plane from
        // the widest triangle, then order the points around it.
        const Vec3 a = points[0];
        std::size_t bi = 0;
        float best = -1.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float d = length_sq(points[i] - a);
            if (d >= best) {
                best = d;
                bi = i;
            }
        }
        const Vec3 b = points[bi];
        Vec3 wide;
        best = -1.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vec3 c = cross(b - a, points[i] - a);
            const float d = length(c);
            if (d >= best) {
                best = d;
                wide = c;
            }
        }
        if (!(length_sq(wide) > 1e-12f)) {
            face.points = std::move(points);
            return face;  // zero normal, no orientation
        }
        Vec3 wn = wide / length(wide);
        sort_by_angle(points, wn);
        unit = newell(points);
        if (!normalize(unit)) unit = wn;
    }
    if (dot(unit, mean_of(points) - reference) < 0.0f) unit = -unit;
    face.normal = unit;
    face.points = std::move(points);
    return face;
}

std::vector<Face> hull_faces(std::span<const std::uint16_t> sizes, std::span<const std::uint16_t> loops,
                             std::span<const Vec3> points, Vec3 reference) {
    std::vector<Face> faces;
    std::size_t at = 0;
    for (std::uint16_t size : sizes) {
        if (size > loops.size() - at) break;  // the run reaches past the end of loops
        const auto run = loops.subspan(at, size);
        at += size;
        if (size <= 2) continue;
        if (std::any_of(run.begin(), run.end(), [&](std::uint16_t i) { return i >= points.size(); })) continue;
        std::vector<Vec3> pts;
        pts.reserve(size);
        for (std::uint16_t i : run) pts.push_back(points[i]);
        faces.push_back(polygon_normal_extent(std::move(pts), reference));
    }
    return faces;
}

void add_polytope_plane(std::vector<Plane>& planes, std::span<const Vec3> points, Vec3 d) {
    if (!normalize(d)) return;
    float dist = -3.4028235e38f;
    for (const Vec3& p : points) dist = std::max(dist, dot(d, p));
    for (const Plane& pl : planes) {
        if (dot(pl.normal, d) > 0.9999f && std::fabs(pl.distance - dist) <= 0.001f) return;
    }
    planes.push_back({d, dist});
}

namespace {

// The planes of a polytope being built, with the duplicate test of
// add_polytope_plane answered from a hash of normal directions: two unit
// normals whose dot product passes 0.9999 differ by less than 0.0142 on every
// axis, so only the cells next to a direction's own cell (cells of 1/64) can
// hold an equal plane. The answer is the one a scan of every plane gives.
class PlaneSet {
public:
    explicit PlaneSet(std::span<const Vec3> points) : points_(points) {}

    // add_polytope_plane for direction d.
    void add(Vec3 d) {
        if (!normalize(d)) return;
        float dist = -3.4028235e38f;
        for (const Vec3& p : points_) dist = std::max(dist, dot(d, p));
        const auto c = cell_of(d);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    auto it = cells_.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
                    if (it == cells_.end()) continue;
                    for (std::uint32_t i : it->second) {
                        const Plane& pl = planes_[i];
                        if (dot(pl.normal, d) > 0.9999f && std::fabs(pl.distance - dist) <= 0.001f) return;
                    }
                }
        cells_[key(c[0], c[1], c[2])].push_back(static_cast<std::uint32_t>(planes_.size()));
        planes_.push_back({d, dist});
    }
    std::size_t size() const { return planes_.size(); }
    std::vector<Plane> take() { return std::move(planes_); }

private:
    static std::array<int, 3> cell_of(Vec3 d) {
        // A unit vector's components lie in -1..1; not-a-number cannot reach here.
        return {static_cast<int>(std::floor(d.x * 64.0f)), static_cast<int>(std::floor(d.y * 64.0f)),
                static_cast<int>(std::floor(d.z * 64.0f))};
    }
    static std::uint32_t key(int x, int y, int z) {
        return static_cast<std::uint32_t>(x + 128) | (static_cast<std::uint32_t>(y + 128) << 8) |
               (static_cast<std::uint32_t>(z + 128) << 16);
    }
    std::span<const Vec3> points_;
    std::vector<Plane> planes_;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> cells_;
};

}  // namespace

SimCollider bounding_polytope(std::span<const Vec3> points, std::span<const Face> faces) {
    PlaneSet planes(points);
    // Every plane tried costs a pass over the points. A hull from a file could
    // ask for millions; past a budget far above any real shape no more planes
    // are tried, and the planes found still bound the points.
    std::int64_t work = 0;
    auto add = [&](Vec3 d) {
        if (planes.size() >= max_polytope_planes || work > max_polytope_work) return;
        work += static_cast<std::int64_t>(points.size()) + 1;
        planes.add(d);
    };
    for (const Face& f : faces) add(f.normal);
    static constexpr std::array<Vec3, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const Vec3& a : axes) planes.add(a);
    static constexpr std::array<Vec3, 3> units{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const Face& f : faces) {
        const std::size_t k = f.points.size();
        for (std::size_t i = 0; i < k; ++i) {
            const Vec3 edge = f.points[(i + 1) % k] - f.points[i];
            for (const Vec3& a : units) {
                Vec3 c = cross(a, edge);
                if (length_sq(c) < 1e-6f) continue;
                if (!normalize(c)) continue;
                add(c);
                add(-c);
            }
        }
    }
    SimCollider out;
    if (!points.empty()) {
        out.lo = out.hi = points[0];
        for (const Vec3& p : points) {
            out.lo = vmin(out.lo, p);
            out.hi = vmax(out.hi, p);
        }
    }
    out.shape = SimPlanes{planes.take()};
    out.enabled = true;
    return out;
}

std::vector<PlaneFace> planes_to_faces(std::span<const Plane> planes) {
    std::vector<Vec3> corners;
    const std::size_t n = planes.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                const Plane& pi = planes[i];
                const Plane& pj = planes[j];
                const Plane& pk = planes[k];
                const Vec3 jk = cross(pj.normal, pk.normal);
                const float t = dot(pi.normal, jk);
                if (std::fabs(t) < 1e-6f) continue;
                const Vec3 x = (jk * pi.distance + cross(pk.normal, pi.normal) * pj.distance +
                                cross(pi.normal, pj.normal) * pk.distance) /
                               t;
                if (!finite(x)) continue;
                bool inside = true;
                for (const Plane& p : planes) {
                    if (dot(p.normal, x) - p.distance > 0.001f) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) continue;
                bool dup = std::any_of(corners.begin(), corners.end(),
                                       [&](const Vec3& c) { return length_sq(c - x) < 1e-4f; });
                if (!dup) corners.push_back(x);
            }
        }
    }
    std::vector<PlaneFace> faces;
    for (const Plane& p : planes) {
        std::vector<Vec3> pts;
        for (const Vec3& c : corners) {
            if (std::fabs(dot(p.normal, c) - p.distance) < 0.02f) pts.push_back(c);
        }
        if (pts.size() < 3) continue;
        sort_by_angle(pts, p.normal);
        const Vec3 nw = newell(pts);
        if (length(nw) < 0.001f) continue;
        if (dot(nw, p.normal) < 0.0f) std::reverse(pts.begin(), pts.end());
        faces.push_back({std::move(pts), p});
    }
    return faces;
}

namespace {

std::int32_t quantise(float v) {
    const float s = std::round(v * 64.0f);  // halves away from zero
    if (std::isnan(s)) return 0;
    if (s >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (s < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(s);
}

template <typename F>
std::vector<std::pair<Vec3, Vec3>> edges_of(std::span<const F> faces) {
    using Key = std::array<std::int32_t, 3>;
    std::set<std::pair<Key, Key>> seen;
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const F& f : faces) {
        const std::size_t k = f.points.size();
        for (std::size_t i = 0; i < k; ++i) {
            const Vec3 a = f.points[i];
            const Vec3 b = f.points[(i + 1) % k];
            Key ka{quantise(a.x), quantise(a.y), quantise(a.z)};
            Key kb{quantise(b.x), quantise(b.y), quantise(b.z)};
            if (kb < ka) std::swap(ka, kb);
            if (seen.insert({ka, kb}).second) out.emplace_back(a, b);
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<Vec3, Vec3>> unique_face_edges(std::span<const PlaneFace> faces) {
    return edges_of(faces);
}
std::vector<std::pair<Vec3, Vec3>> unique_face_edges(std::span<const Face> faces) {
    return edges_of(faces);
}

}  // namespace zemt::trace
