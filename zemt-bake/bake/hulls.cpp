#include "zemt-bake/bake/hulls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/pool.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using namespace zemt::trace;  // Vec3 arithmetic
using trace::cross;
using trace::dot;
using trace::length;

Vec3 v3(const Vec3f& a) { return {a[0], a[1], a[2]}; }
Vec3f f3(Vec3 a) { return {a.x, a.y, a.z}; }

// A signed integer whose order is IEEE total order of the float.
std::int32_t total_order_key(float f) {
    const auto i = std::bit_cast<std::int32_t>(f);
    return i ^ ((i >> 31) & 0x7fffffff);
}

void check_index(std::size_t i, std::size_t n) {
    if (i >= n) throw std::out_of_range("point index " + std::to_string(i) + " outside " + std::to_string(n) + " points");
}

// Puts a face of at least four points into loop order about its normal.
void sort_face_loop(std::span<const Vec3f> points, Vec3 normal, std::vector<std::uint32_t>& face) {
    const float count = static_cast<float>(face.size());
    Vec3 c{};
    for (std::uint32_t i : face) c = c + v3(points[i]) / count;
    const Vec3 h = std::fabs(normal.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 t1 = cross(normal, h);
    const float len = length(t1);
    if (!(len > 1e-6f)) return;
    t1 = t1 / len;
    const Vec3 t2 = cross(normal, t1);
    std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
    keyed.reserve(face.size());
    for (std::uint32_t i : face) {
        const Vec3 d = v3(points[i]) - c;
        keyed.emplace_back(total_order_key(std::atan2(dot(d, t2), dot(d, t1))), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < face.size(); ++k) face[k] = keyed[k].second;
}

}  // namespace

HullFaces hull_from_points(std::span<const Vec3f> points) {
    HullFaces out;
    const std::size_t n = points.size();
    if (n < 4) return out;
    std::vector<Vec3> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = v3(points[i]);
    std::vector<Vec3> normals;  // the planes found, for the duplicate test
    std::vector<float> dists;
    auto found = [&](Vec3 normal, float distance) {
        for (std::size_t f = 0; f < normals.size(); ++f)
            if (dot(normal, normals[f]) > 0.999f && std::fabs(dists[f] - distance) < 0.01f) return true;
        return false;
    };
    // While few planes are found, a triple's plane is tested against them in
    // both of its orientations before the points are: a triple whose plane
    // is found either way is passed over whatever the points say, and one
    // found in one orientation only needs the points up to the first that
    // rules that orientation in. Point sets with large flat faces (every
    // triple of a face giving its plane again) then cost a few tests per
    // triple instead of a pass over every point.
    constexpr std::size_t kFoundFirst = 32;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Vec3 e1 = p[j] - p[i];
            for (std::size_t k = j + 1; k < n; ++k) {
                const Vec3 m = cross(e1, p[k] - p[i]);
                const float len = length(m);
                // Collinear or repeated points; a length that is not a finite
                // number (a NaN or infinite coordinate) gives no plane either.
                if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
                Vec3 normal = m / len;
                float distance = dot(normal, p[i]);
                if (!std::isfinite(distance)) continue;
                const bool early = normals.size() <= kFoundFirst;
                const bool found_kept = early && found(normal, distance);
                const bool found_turned = early && found(-normal, -distance);
                if (found_kept && found_turned) continue;
                // Points on both sides: no face. A point below keeps the
                // orientation and one above turns it, so a found orientation
                // settles the triple as soon as a point says it is kept.
                bool above = false, below = false, settled = false;
                for (std::size_t q = 0; q < n; ++q) {
                    const float s = dot(normal, p[q]) - distance;
                    above |= s > 0.001f;
                    below |= s < -0.001f;
                    if ((above && below) || (found_kept && below) || (found_turned && above)) {
                        settled = true;
                        break;
                    }
                }
                if (settled) continue;
                if (above) {
                    normal = -normal;
                    distance = -distance;
                }
                if (early ? (above ? found_turned : found_kept) : found(normal, distance)) continue;
                normals.push_back(normal);
                dists.push_back(distance);
                std::vector<std::uint32_t> face;
                for (std::size_t q = 0; q < n; ++q)
                    if (std::fabs(dot(normal, p[q]) - distance) < 0.001f) face.push_back(static_cast<std::uint32_t>(q));
                if (face.size() >= 4) sort_face_loop(points, normal, face);
                out.planes.push_back({f3(normal), distance});
                out.faces.push_back(std::move(face));
            }
        }
    }
    return out;
}

std::optional<IrPointBrush> convex_collider_from_points(std::string label, const ColliderAttributes& attributes,
                                                        std::span<const Vec3f> points) {
    if (points.size() < 4) return std::nullopt;
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3f lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const Vec3f& q : points) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], q[a]);
            hi[a] = std::fmax(hi[a], q[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        if (!(hi[a] - lo[a] >= 0.001f)) return std::nullopt;
    HullFaces hull = hull_from_points(points);
    if (hull.planes.size() <= 3) return std::nullopt;
    IrPointBrush brush;
    brush.label = std::move(label);
    if (!is_axis_box(hull.planes)) brush.planes = std::move(hull.planes);
    brush.attributes = attributes;
    brush.lo = lo;
    brush.hi = hi;
    return brush;
}

std::optional<HurtVolume> hurt_volume_from_points(std::string name, const HurtKind& kind,
                                                  std::span<const Vec3f> points) {
    std::optional<IrPointBrush> brush = convex_collider_from_points({}, ColliderAttributes{}, points);
    if (!brush) return std::nullopt;
    HurtVolume v;
    v.name = std::move(name);
    v.kind = kind;
    v.lo = Vec3{brush->lo[0], brush->lo[1], brush->lo[2]};
    v.hi = Vec3{brush->hi[0], brush->hi[1], brush->hi[2]};
    v.planes.reserve(brush->planes.size());
    for (const IrPlane& p : brush->planes) v.planes.push_back(Plane{Vec3{p.normal[0], p.normal[1], p.normal[2]}, p.d});
    return v;
}

std::optional<IrMeshHull> extrude_polygon_hull(std::span<const Vec3f> points, const HullPolygon& polygon,
                                               std::uint32_t flags, ColliderKind kind) {
    const std::size_t k = polygon.indices.size();
    for (std::uint32_t i : polygon.indices) check_index(i, points.size());
    if (k < 3) return std::nullopt;
    const Vec3 normal = v3(polygon.normal);
    std::vector<Vec3> top(k);
    for (std::size_t i = 0; i < k; ++i) top[i] = v3(points[polygon.indices[i]]);
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo = inf, hi = -inf;
    for (const Vec3& t : top) {
        const float h = dot(t, normal);
        lo = std::fmin(lo, h);
        hi = std::fmax(hi, h);
    }
    const float spread = hi - lo;
    float a = 0.0f;
    for (std::size_t i = 2; i < k; ++i) a += length(cross(top[i - 1] - top[0], top[i] - top[0]));
    // Twice the area below 0.001, or not a number: no solid.
    if (!(a >= 0.001f)) return std::nullopt;
    const float w = spread + 4.0f;
    IrMeshHull hull;
    hull.points.reserve(2 * k);
    for (const Vec3& t : top) hull.points.push_back(f3(t));
    for (const Vec3& t : top) hull.points.push_back(f3(t - normal * w));
    const auto ku = static_cast<std::uint32_t>(k);
    std::vector<std::uint32_t> face(k);
    for (std::uint32_t i = 0; i < ku; ++i) face[i] = i;
    hull.faces.push_back(face);
    for (std::uint32_t i = 0; i < ku; ++i) face[i] = 2 * ku - 1 - i;
    hull.faces.push_back(std::move(face));
    for (std::uint32_t i = 0; i < ku; ++i) {
        const std::uint32_t j = (i + 1) % ku;
        hull.faces.push_back({i, j, ku + j, ku + i});
    }
    hull.flags = flags;
    hull.kind = kind;
    return hull;
}

namespace {

bool corner_convex(Vec3 pa, Vec3 pb, Vec3 pc, Vec3 normal) {
    const Vec3 e1 = pb - pa;
    const Vec3 e2 = pc - pb;
    const float s = dot(normal, cross(e1, e2)) / std::fmax(length(e1) * length(e2), 1e-6f);
    if (s < -1e-4f) return false;
    if (std::fabs(s) <= 1e-4f) return dot(e1, e2) >= 0.0f;
    return true;
}

bool loop_convex(std::span<const Vec3f> points, std::span<const std::uint32_t> loop, Vec3 normal) {
    const std::size_t n = loop.size();
    if (n < 3) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!corner_convex(v3(points[loop[i]]), v3(points[loop[(i + 1) % n]]), v3(points[loop[(i + 2) % n]]), normal))
            return false;
    }
    return true;
}

}  // namespace

bool corner_is_convex(std::span<const Vec3f> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                      const Vec3f& normal) {
    check_index(a, points.size());
    check_index(b, points.size());
    check_index(c, points.size());
    return corner_convex(v3(points[a]), v3(points[b]), v3(points[c]), v3(normal));
}

bool loop_is_convex(std::span<const Vec3f> points, std::span<const std::uint32_t> loop, const Vec3f& normal) {
    for (std::uint32_t i : loop) check_index(i, points.size());
    return loop_convex(points, loop, v3(normal));
}

// ---------------------------------------------------------------------------
// Merging one plane group

namespace {

struct Box {
    Vec3 lo, hi;
};

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

class GroupMerger {
public:
    GroupMerger(std::span<const Vec3f> points, const PlaneGroup& group, const HullSettings& settings, Vec3 n)
        : points_(points), settings_(settings), n_(n) {
        const std::size_t count = group.corners.size() / 3;
        polys_.resize(count);
        area_.resize(count);
        box_.resize(count);
        depth_.resize(count);
        convex_.resize(count);
        parts_.resize(count);
        pending_.assign(count, 1);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint32_t> tri{group.corners[3 * i], group.corners[3 * i + 1], group.corners[3 * i + 2]};
            area_[i] = signed_area(tri);
            measure(i, tri);
            parts_[i].push_back(tri);
            polys_[i] = std::move(tri);
        }
        for (std::size_t i = 0; i < count; ++i) enter_edges(static_cast<std::uint32_t>(i), *polys_[i]);
    }

    std::vector<HullPolygon> run(float d) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (std::size_t i = 0; i < polys_.size(); ++i) {
                if (!pending_[i] || !polys_[i]) continue;
                if (process(static_cast<std::uint32_t>(i))) changed = true;
            }
        }
        std::vector<HullPolygon> out;
        const Vec3f nf = f3(n_);
        auto emit = [&](std::vector<std::uint32_t> loop) {
            if (loop.size() >= 3) out.push_back({std::move(loop), nf, d});
        };
        for (std::size_t i = 0; i < polys_.size(); ++i) {
            if (!polys_[i]) continue;
            const std::vector<std::uint32_t>& poly = *polys_[i];
            const float a0 = signed_area(poly);
            std::vector<std::uint32_t> simple = simplified(poly);
            const float tol = std::fmax(std::fabs(a0), 1.0f) * settings_.area_tolerance + 1.0f;
            if (std::fabs(signed_area(simple) - a0) <= tol && simple.size() >= 3 && loop_convex(points_, simple, n_)) {
                emit(std::move(simple));
            } else if (poly.size() >= 3 && loop_convex(points_, poly, n_)) {
                emit(poly);
            } else {
                for (auto& part : parts_[i]) emit(std::move(part));
            }
        }
        return out;
    }

private:
    Vec3 pt(std::uint32_t i) const { return v3(points_[i]); }

    float signed_area(std::span<const std::uint32_t> loop) const {
        Vec3 s{};
        const std::size_t m = loop.size();
        for (std::size_t k = 0; k < m; ++k) s = s + cross(pt(loop[k]), pt(loop[(k + 1) % m]));
        return 0.5f * dot(n_, s);
    }

    Box box_of(std::span<const std::uint32_t> loop) const {
        constexpr float inf = std::numeric_limits<float>::infinity();
        Box b{{inf, inf, inf}, {-inf, -inf, -inf}};
        for (std::uint32_t v : loop) {
            const Vec3 p = pt(v);
            b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
            b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        }
        return b;
    }

    std::pair<float, float> depth_of(std::span<const std::uint32_t> loop) const {
        constexpr float inf = std::numeric_limits<float>::infinity();
        float lo = inf, hi = -inf;
        for (std::uint32_t v : loop) {
            const float h = dot(n_, pt(v));
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        return {lo, hi};
    }

    void measure(std::size_t i, std::span<const std::uint32_t> loop) {
        box_[i] = box_of(loop);
        depth_[i] = depth_of(loop);
        convex_[i] = loop_convex(points_, loop, n_);
    }

    bool fits_extent(const Box& b) const {
        return b.hi.x - b.lo.x <= settings_.max_extent && b.hi.y - b.lo.y <= settings_.max_extent &&
               b.hi.z - b.lo.z <= settings_.max_extent;
    }

    void enter_edges(std::uint32_t poly, std::span<const std::uint32_t> loop) {
        const std::size_t m = loop.size();
        for (std::size_t k = 0; k < m; ++k)
            edges_[edge_key(loop[k], loop[(k + 1) % m])] = {poly, static_cast<std::uint32_t>(k)};
    }

    void remove_edges(std::span<const std::uint32_t> loop) {
        const std::size_t m = loop.size();
        for (std::size_t k = 0; k < m; ++k) edges_.erase(edge_key(loop[k], loop[(k + 1) % m]));
    }

    // Scans polygon i's edges for a neighbour to absorb, restarting after each
    // merge; true when something merged.
    bool process(std::uint32_t i) {
        std::vector<std::uint32_t> p = std::move(*polys_[i]);
        polys_[i].reset();
        bool merged_any = false;
        std::size_t k = 0;
        while (k < p.size()) {
            if (try_merge(i, p, k)) {
                merged_any = true;
                k = 0;
            } else {
                ++k;
            }
        }
        polys_[i] = std::move(p);
        pending_[i] = 0;
        return merged_any;
    }

    // Tries to merge the polygon across its edge at position k; on success p
    // holds the merged loop and the state is updated.
    bool try_merge(std::uint32_t i, std::vector<std::uint32_t>& p, std::size_t k) {
        const std::size_t n = p.size();
        const std::uint32_t u = p[k], v = p[(k + 1) % n];
        const auto it = edges_.find(edge_key(v, u));
        if (it == edges_.end()) return false;
        const auto [j, kk] = it->second;
        if (j == i || !polys_[j]) return false;
        const std::vector<std::uint32_t>& q = *polys_[j];
        const std::size_t m = q.size();
        if (kk >= m || q[kk] != v || q[(kk + 1) % m] != u) return false;

        // Widen the shared run forward and backward.
        const std::size_t cap = std::min(n, m);
        std::size_t shared = 1, fwd = 0, bwd = 0;
        auto pi = [&](std::ptrdiff_t x) { return p[static_cast<std::size_t>(((x % static_cast<std::ptrdiff_t>(n)) + n) % n)]; };
        auto qi = [&](std::ptrdiff_t x) { return q[static_cast<std::size_t>(((x % static_cast<std::ptrdiff_t>(m)) + m) % m)]; };
        const auto kp = static_cast<std::ptrdiff_t>(k), kq = static_cast<std::ptrdiff_t>(kk);
        while (pi(kp + 2 + static_cast<std::ptrdiff_t>(fwd)) == qi(kq - 1 - static_cast<std::ptrdiff_t>(fwd))) {
            if (shared + 1 >= cap) return false;
            ++shared;
            ++fwd;
        }
        while (pi(kp - 1 - static_cast<std::ptrdiff_t>(bwd)) == qi(kq + 2 + static_cast<std::ptrdiff_t>(bwd))) {
            if (shared + 1 >= cap) return false;
            ++shared;
            ++bwd;
        }
        if (n + m < 2 * shared + 3) return false;

        // P from the last shared point forward to the first, then Q's unshared points.
        std::vector<std::uint32_t> merged;
        merged.reserve(n + m - 2 * shared);
        const std::size_t p_count = n - shared + 1;
        for (std::size_t t = 0; t < p_count; ++t) merged.push_back(pi(kp + 1 + static_cast<std::ptrdiff_t>(fwd + t)));
        const std::size_t q_count = m - shared - 1;
        for (std::size_t t = 0; t < q_count; ++t) merged.push_back(qi(kq + 2 + static_cast<std::ptrdiff_t>(bwd + t)));
        const std::size_t mn = merged.size();
        auto at = [&](std::size_t x) { return pt(merged[x % mn]); };

        if (convex_[i] && convex_[j]) {
            if (!corner_convex(at(mn - 1), at(0), at(1), n_)) return false;
            if (!corner_convex(at(p_count - 2), at(p_count - 1), at(p_count), n_)) return false;
        }
        {
            std::vector<std::uint32_t> qs(merged.begin() + static_cast<std::ptrdiff_t>(p_count), merged.end());
            std::sort(qs.begin(), qs.end());
            for (std::size_t t = 0; t < p_count; ++t)
                if (std::binary_search(qs.begin(), qs.end(), merged[t])) return false;
        }
        if (!(convex_[i] && convex_[j]) && !loop_convex(points_, merged, n_)) return false;
        const float flat = settings_.flatness;
        if (!(std::max(depth_[i].second, depth_[j].second) - std::min(depth_[i].first, depth_[j].first) <= flat)) {
            const auto [lo, hi] = depth_of(merged);
            if (!(hi - lo <= flat)) return false;
        }
        const Box both{{std::min(box_[i].lo.x, box_[j].lo.x), std::min(box_[i].lo.y, box_[j].lo.y),
                        std::min(box_[i].lo.z, box_[j].lo.z)},
                       {std::max(box_[i].hi.x, box_[j].hi.x), std::max(box_[i].hi.y, box_[j].hi.y),
                        std::max(box_[i].hi.z, box_[j].hi.z)}};
        if (!fits_extent(both) && !fits_extent(box_of(merged))) return false;
        const float a = area_[i] + area_[j];
        const float a_merged = signed_area(merged);
        if (!(std::fabs(a_merged - a) <= std::fmax(std::fabs(a), 1.0f) * settings_.area_tolerance + 1.0f)) return false;

        // Merge j into i.
        remove_edges(q);
        remove_edges(p);
        polys_[j].reset();
        enter_edges(i, merged);
        for (std::size_t t = 0; t < mn; ++t) {
            const auto r = edges_.find(edge_key(merged[(t + 1) % mn], merged[t]));
            if (r != edges_.end()) pending_[r->second.first] = 1;
        }
        measure(i, merged);
        area_[i] = a;
        area_[j] = 0.0f;
        for (auto& part : parts_[j]) parts_[i].push_back(std::move(part));
        parts_[j].clear();
        p = std::move(merged);
        return true;
    }

    // The loop without the points it passes straight through: again and again
    // the first corner whose turn is within 0.0001 of the span goes, while
    // four points or more are left.
    std::vector<std::uint32_t> simplified(std::vector<std::uint32_t> loop) const {
        auto flat_at = [&](std::size_t t) {
            const std::size_t m = loop.size();
            const Vec3 a = pt(loop[(t + m - 1) % m]), b = pt(loop[t]), c = pt(loop[(t + 1) % m]);
            return std::fabs(dot(n_, cross(b - a, c - b))) <= 0.0001f * std::fmax(length(c - a), 1.0f);
        };
        std::size_t t = 0;
        while (loop.size() >= 4 && t < loop.size()) {
            if (!flat_at(t)) {
                ++t;
                continue;
            }
            const bool last = t + 1 == loop.size();
            loop.erase(loop.begin() + static_cast<std::ptrdiff_t>(t));
            // Only the neighbours of the removed point changed: the earlier
            // corners stay as they were tested, save the first one when the
            // last point went (its predecessor changed).
            t = (t == 0 || last) ? 0 : t - 1;
        }
        return loop;
    }

    std::span<const Vec3f> points_;
    const HullSettings& settings_;
    Vec3 n_;
    std::vector<std::optional<std::vector<std::uint32_t>>> polys_;
    std::vector<float> area_;
    std::vector<Box> box_;
    std::vector<std::pair<float, float>> depth_;
    std::vector<char> convex_;
    std::vector<std::vector<std::vector<std::uint32_t>>> parts_;
    std::vector<char> pending_;
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> edges_;
};

}  // namespace

std::vector<HullPolygon> merge_plane_group(std::span<const Vec3f> points, const PlaneGroup& group,
                                           const HullSettings& settings) {
    for (std::uint32_t c : group.corners) check_index(c, points.size());
    const Vec3 w{group.weighted_normal[0], group.weighted_normal[1], group.weighted_normal[2]};
    const float len = length(w);
    if (!(len > 1e-6f)) return {};
    const Vec3 n = w / len;
    const float d = group.weighted_distance / group.total_area;
    return GroupMerger(points, group, settings, n).run(d);
}

std::vector<HullPolygon> build_hulls(std::span<const Vec3f> points, std::span<const SoupTriangle> triangles,
                                     const HullSettings& settings) {
    for (const SoupTriangle& t : triangles)
        for (std::uint32_t c : t) check_index(c, points.size());

    struct KeyHash {
        std::size_t operator()(const std::array<std::int32_t, 4>& k) const {
            std::uint64_t h = 0x9e3779b97f4a7c15ull;
            for (std::int32_t v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001b3ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<std::array<std::int32_t, 4>, std::size_t, KeyHash> index;
    std::vector<PlaneGroup> groups;
    for (const SoupTriangle& t : triangles) {
        const Vec3 a = v3(points[t[0]]), b = v3(points[t[1]]), c = v3(points[t[2]]);
        const Vec3 m = cross(b - a, c - a);
        const float len = length(m);
        // Degenerate triangles go; so do those with a corner that is not a
        // finite point, whose plane is not a number.
        if (!(len > 1e-6f) || !std::isfinite(len)) continue;
        const float area = len / 2.0f;
        const Vec3 n = m / len;
        const float d = dot(n, a);
        if (!std::isfinite(d)) continue;
        float q = settings.normal_quantum, step = settings.plane_step;
        if (std::fabs(n.z) > 0.95f) {
            q = std::fmin(settings.normal_quantum, 64.0f);
            step = std::fmax(settings.flatness, 1.0f);
        }
        const std::array<std::int32_t, 4> key{trace::round_i32(n.x * q), trace::round_i32(n.y * q),
                                              trace::round_i32(n.z * q), trace::round_i32(d / step)};
        auto [it, fresh] = index.try_emplace(key, groups.size());
        if (fresh) {
            groups.emplace_back();
            groups.back().key = key;
        }
        PlaneGroup& g = groups[it->second];
        g.weighted_normal[0] += area * n.x;
        g.weighted_normal[1] += area * n.y;
        g.weighted_normal[2] += area * n.z;
        g.weighted_distance += area * d;
        g.total_area += area;
        g.corners.insert(g.corners.end(), t.begin(), t.end());
    }
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return groups[x].key < groups[y].key; });

    auto per_group = platform::pool::map<std::vector<HullPolygon>>(
        order.size(), [&](std::size_t i) { return merge_plane_group(points, groups[order[i]], settings); });
    std::vector<HullPolygon> out;
    for (auto& list : per_group)
        for (auto& poly : list) out.push_back(std::move(poly));
    return out;
}

}  // namespace zemt::bake
