#include "zemt-bake/bake/hulls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// Which pairs of points no hull plane can pass through: those whose midpoint
// lies deeper than `margin` inside the hull of a few of the points (the
// points extreme along spread directions), worked out in double. Every plane
// through such a pair's line has points of the set on both sides by more
// than the face tolerance, so no triple whose computed plane passes that
// close to both points of the pair makes a face (see plane_run).
class PairsInside {
public:
    PairsInside(std::span<const Vec3f> points) : n_(points.size()) {
        const std::size_t n = points.size();
        // The pair table is n^2 bytes: larger sets go without it.
        if (n < 8 || n > 2048) return;
        p_.resize(n);
        std::vector<char> finite(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            p_[i] = {points[i][0], points[i][1], points[i][2]};
            finite[i] = std::isfinite(p_[i][0]) && std::isfinite(p_[i][1]) && std::isfinite(p_[i][2]);
            if (finite[i])
                for (double c : p_[i]) reach_ = std::fmax(reach_, std::fabs(c));
        }
        // The extreme points along 32 directions spread over the sphere, kept
        // when no three of them are close to a line, so that the small hull's
        // faces are worked out accurately.
        std::vector<std::size_t> few;
        constexpr int kDirections = 32;
        for (int d = 0; d < kDirections; ++d) {
            const double t = 1.0 - (2.0 * d + 1.0) / kDirections, r = std::sqrt(1.0 - t * t);
            const double a = 2.399963229728653 * d;
            const D3 u{r * std::cos(a), r * std::sin(a), t};
            std::size_t best = n;
            double best_h = 0;
            for (std::size_t q = 0; q < n; ++q) {
                if (!finite[q]) continue;
                const double h = dot3(u, p_[q]);
                if (best == n || h > best_h) {
                    best = q;
                    best_h = h;
                }
            }
            if (best == n || std::find(few.begin(), few.end(), best) != few.end()) continue;
            bool straight = false;
            for (std::size_t x = 0; x < few.size() && !straight; ++x)
                for (std::size_t y = x + 1; y < few.size() && !straight; ++y)
                    straight = near_line(p_[few[x]], p_[few[y]], p_[best]);
            if (!straight) few.push_back(best);
        }
        if (few.size() < 4) return;
        const double slack = 1e-12 * reach_;
        for (std::size_t a = 0; a < few.size(); ++a)
            for (std::size_t b = a + 1; b < few.size(); ++b)
                for (std::size_t c = b + 1; c < few.size(); ++c) {
                    const D3& pa = p_[few[a]];
                    const D3 m = cross3(sub3(p_[few[b]], pa), sub3(p_[few[c]], pa));
                    const double len = std::sqrt(dot3(m, m));
                    const D3 u{m[0] / len, m[1] / len, m[2] / len};
                    const double d = dot3(u, pa);
                    bool above = false, below = false;
                    for (std::size_t q : few) {
                        const double s = dot3(u, p_[q]) - d;
                        above |= s > slack;
                        below |= s < -slack;
                    }
                    if (!above) faces_.push_back({u[0], u[1], u[2], d});
                    if (!below) faces_.push_back({-u[0], -u[1], -u[2], -d});
                }
        if (faces_.empty()) return;
        // The depth a midpoint needs: the tolerance, what rounding moves a
        // float plane and its side tests by over the set's reach, and room.
        const double margin = 0.0011 + 2e-5 * reach_;
        inside_.assign(n * n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite[i]) continue;
            for (std::size_t j = i + 1; j < n; ++j) {
                if (!finite[j]) continue;
                const D3 mid{(p_[i][0] + p_[j][0]) / 2, (p_[i][1] + p_[j][1]) / 2, (p_[i][2] + p_[j][2]) / 2};
                bool deep = true;
                for (const auto& f : faces_)
                    if (!(f[3] - (f[0] * mid[0] + f[1] * mid[1] + f[2] * mid[2]) >= margin)) {
                        deep = false;
                        break;
                    }
                inside_[i * n + j] = inside_[j * n + i] = deep;
            }
        }
        any_ = true;
    }

    bool any() const { return any_; }
    bool inside(std::size_t i, std::size_t j) const { return any_ && inside_[i * n_ + j] != 0; }

    // The largest coordinate of a finite point, in magnitude.
    double reach() const { return reach_; }

private:
    using D3 = std::array<double, 3>;
    static D3 sub3(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
    static double dot3(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static D3 cross3(const D3& a, const D3& b) {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }
    // Whether three points are within a sine of 0.001 of one line (or repeat).
    static bool near_line(const D3& a, const D3& b, const D3& c) {
        const double ab = dot3(sub3(b, a), sub3(b, a)), ac = dot3(sub3(c, a), sub3(c, a)),
                     bc = dot3(sub3(c, b), sub3(c, b));
        const double longest = std::fmax(ab, std::fmax(ac, bc));
        const double second = ab + ac + bc - longest - std::fmin(ab, std::fmin(ac, bc));
        const D3 m = cross3(sub3(b, a), sub3(c, a));
        return !(dot3(m, m) >= 1e-6 * longest * second) || second == 0;
    }

    std::size_t n_;
    std::vector<D3> p_;
    double reach_ = 0;
    std::vector<std::array<double, 4>> faces_;
    std::vector<char> inside_;
    bool any_ = false;
};

// The planes of the triples (i, j, k) of one pair for a run of points k: a is
// p[j] - p[i], p[k] is (x[t], y[t], z[t]); each as cross, length, division and
// dot make it for one triple, four triples at a time where the machine has
// the vector operations (each rounds as its scalar form does).
//
// And whether each triple's plane passes within rounding of all three of its
// points: the float cross product's error is within 11 * 2^-24 |a| |b|, so
// with 4 |m| > |a| |b| max(|a|, |b|) (lengths over the set's reach, `scale`
// its inverse) the plane misses p[j] and p[k] by less than 7e-6 of the reach.
// Such a plane through a pair whose midpoint lies deep inside the set has
// points on both sides. Triangles too small to tell (the product under
// 1e-30) do not count as following.
struct PlaneRun {
    float ax, ay, az, ix, iy, iz, scale;
    const float *x, *y, *z;
    float *nx, *ny, *nz, *nd, *nl, *follows;
};

void plane_run(const PlaneRun& r, std::size_t from, std::size_t to) {
    const float sx = r.ax * r.scale, sy = r.ay * r.scale, sz = r.az * r.scale;
    const float aa = sx * sx + sy * sy + sz * sz;
    std::size_t t = from;
#if defined(__SSE2__)
    const __m128 ax = _mm_set1_ps(r.ax), ay = _mm_set1_ps(r.ay), az = _mm_set1_ps(r.az);
    const __m128 ix = _mm_set1_ps(r.ix), iy = _mm_set1_ps(r.iy), iz = _mm_set1_ps(r.iz);
    const __m128 vs = _mm_set1_ps(r.scale), vsx = _mm_set1_ps(sx), vsy = _mm_set1_ps(sy), vsz = _mm_set1_ps(sz);
    const __m128 vaa = _mm_set1_ps(aa), fifteen = _mm_set1_ps(15.0f), tiny = _mm_set1_ps(1e-30f),
                 one = _mm_set1_ps(1.0f);
    for (; t + 4 <= to; t += 4) {
        const __m128 bx = _mm_sub_ps(_mm_loadu_ps(r.x + t), ix), by = _mm_sub_ps(_mm_loadu_ps(r.y + t), iy),
                     bz = _mm_sub_ps(_mm_loadu_ps(r.z + t), iz);
        const __m128 mx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
        const __m128 my = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
        const __m128 mz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
        const __m128 len =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my)), _mm_mul_ps(mz, mz)));
        const __m128 ux = _mm_div_ps(mx, len), uy = _mm_div_ps(my, len), uz = _mm_div_ps(mz, len);
        _mm_storeu_ps(r.nl + t, len);
        _mm_storeu_ps(r.nx + t, ux);
        _mm_storeu_ps(r.ny + t, uy);
        _mm_storeu_ps(r.nz + t, uz);
        _mm_storeu_ps(r.nd + t, _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ix), _mm_mul_ps(uy, iy)), _mm_mul_ps(uz, iz)));
        const __m128 cx = _mm_mul_ps(bx, vs), cy = _mm_mul_ps(by, vs), cz = _mm_mul_ps(bz, vs);
        const __m128 qx = _mm_sub_ps(_mm_mul_ps(vsy, cz), _mm_mul_ps(vsz, cy));
        const __m128 qy = _mm_sub_ps(_mm_mul_ps(vsz, cx), _mm_mul_ps(vsx, cz));
        const __m128 qz = _mm_sub_ps(_mm_mul_ps(vsx, cy), _mm_mul_ps(vsy, cx));
        const __m128 bb = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cy, cy)), _mm_mul_ps(cz, cz));
        const __m128 product = _mm_mul_ps(_mm_mul_ps(vaa, bb), _mm_max_ps(vaa, bb));
        const __m128 qq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz));
        const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(_mm_mul_ps(fifteen, qq), product), _mm_cmpge_ps(product, tiny));
        _mm_storeu_ps(r.follows + t, _mm_and_ps(ok, one));
    }
#endif
    for (; t < to; ++t) {
        const float bx = r.x[t] - r.ix, by = r.y[t] - r.iy, bz = r.z[t] - r.iz;
        const float mx = r.ay * bz - r.az * by, my = r.az * bx - r.ax * bz, mz = r.ax * by - r.ay * bx;
        const float len = std::sqrt(mx * mx + my * my + mz * mz);
        const float ux = mx / len, uy = my / len, uz = mz / len;
        r.nl[t] = len;
        r.nx[t] = ux;
        r.ny[t] = uy;
        r.nz[t] = uz;
        r.nd[t] = ux * r.ix + uy * r.iy + uz * r.iz;
        const float cx = bx * r.scale, cy = by * r.scale, cz = bz * r.scale;
        const float qx = sy * cz - sz * cy, qy = sz * cx - sx * cz, qz = sx * cy - sy * cx;
        const float bb = cx * cx + cy * cy + cz * cz;
        const float product = aa * bb * std::fmax(aa, bb);
        r.follows[t] = (15.0f * (qx * qx + qy * qy + qz * qz) > product && product >= 1e-30f) ? 1.0f : 0.0f;
    }
}

// The planes found so far, for the duplicate test: whether one has a normal
// within 0.999 in the dot product and a distance within 0.01.
//
// Each is filed by the cell of its normal (an eighth of each axis), and
// again, turned, by the cell of its normal turned, so that one look answers
// for a plane in both orientations. Unit normals that close differ by less
// than 0.0448 on every axis (|a - b|^2 = 2 - 2 a.b, with room for normals a
// few roundings off unit length), so a plane matching a normal lies in a
// cell between those of each of its components moved by 0.05 either way: at
// most two cells per axis, and the answer is the same as over the whole
// list. The planes that matched last are asked first; the other comparisons
// are counted.
class FoundPlanes {
public:
    // What a look can say: that a found plane matches, that none does, or
    // (when it gave up) nothing.
    enum class Answer : std::uint8_t { no, yes, unknown };

    // The comparisons with planes in the cells made so far.
    std::uint64_t compared() const { return compared_; }

    // Whether the plane is a duplicate of one found.
    bool has(Vec3 normal, float distance) {
        Answer kept = Answer::no, turned = Answer::no;
        either(normal, distance, std::numeric_limits<std::size_t>::max(), kept, turned);
        return kept == Answer::yes;
    }

    // has() for the plane and for it turned, giving up on what is not yet
    // found after `budget` comparisons. A yes or no is has()'s answer.
    void either(Vec3 normal, float distance, std::size_t budget, Answer& kept, Answer& turned) {
        kept = turned = Answer::no;
        if (normals_.empty()) return;
        bool k = false, t = false;
        const Vec3 turned_normal = -normal;
        const float turned_distance = -distance;
        if (last_[0] != kNone) k = matches(last_[0], normal, distance);
        if (last_[1] != kNone) t = matches(last_[1], turned_normal, turned_distance);
        if (k && t) {
            kept = turned = Answer::yes;
            return;
        }
        constexpr float kReach = 0.05f * 8.0f;
        const float vx = place(normal.x), vy = place(normal.y), vz = place(normal.z);
        const int x0 = cell(vx - kReach), x1 = cell(vx + kReach), y0 = cell(vy - kReach), y1 = cell(vy + kReach),
                  z0 = cell(vz - kReach), z1 = cell(vz + kReach);
        std::size_t compared = 0;
        bool gave_up = false;
        // Each list once, until both are found or the budget is spent.
        const auto walk = [&](std::uint32_t f, int as_turned, bool& found) {
            const Vec3 u = as_turned != 0 ? turned_normal : normal;
            const float d = as_turned != 0 ? turned_distance : distance;
            for (; f != kNone && !found; f = next_[2 * f + as_turned]) {
                if (compared == budget) {
                    gave_up = true;
                    return;
                }
                ++compared;
                if (matches(f, u, d)) {
                    found = true;
                    last_[as_turned] = f;
                }
            }
        };
        for (int x = x0; x <= x1 && !gave_up && !(k && t); ++x)
            for (int y = y0; y <= y1 && !gave_up && !(k && t); ++y)
                for (int z = z0; z <= z1 && !gave_up && !(k && t); ++z) {
                    const std::size_t c = key(x, y, z);
                    if (!k) walk(head_[2 * c], 0, k);
                    if (!t && !gave_up) walk(head_[2 * c + 1], 1, t);
                }
        compared_ += compared;
        const Answer none = gave_up ? Answer::unknown : Answer::no;
        kept = k ? Answer::yes : none;
        turned = t ? Answer::yes : none;
    }

    // Plane f in list 2c of its normal's cell c and, turned, in list 2c' + 1
    // of its turned normal's cell c' (links 2f and 2f + 1).
    void add(Vec3 normal, float distance) {
        const auto f = static_cast<std::uint32_t>(normals_.size());
        normals_.push_back(normal);
        dists_.push_back(distance);
        if (head_.empty()) head_.assign(2 * static_cast<std::size_t>(kCells) * kCells * kCells, kNone);
        next_.resize(2 * normals_.size(), kNone);
        for (std::uint32_t turned = 0; turned < 2; ++turned) {
            const Vec3 u = turned != 0 ? -normal : normal;
            const std::size_t list = 2 * key(cell(place(u.x)), cell(place(u.y)), cell(place(u.z))) + turned;
            next_[2 * f + turned] = head_[list];
            head_[list] = f;
        }
    }

private:
    static constexpr int kCells = 17;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // A component c placed on the axis as (c + 1) * 8 + 0.5 (so that -1, 0
    // and 1 lie in the middle of a cell), and the cell of a place: rising
    // with it, 0 to 16.
    static float place(float c) { return (c + 1.0f) * 8.0f + 0.5f; }
    static int cell(float v) {
        constexpr float top = static_cast<float>(kCells - 1);
        return v > 0.0f ? static_cast<int>(v < top ? v : top) : 0;
    }
    static std::size_t key(int x, int y, int z) { return (static_cast<std::size_t>(x) * kCells + y) * kCells + z; }
    // The duplicate test of the rule, against plane f.
    bool matches(std::size_t f, Vec3 normal, float distance) const {
        return dot(normal, normals_[f]) > 0.999f && std::fabs(dists_[f] - distance) < 0.01f;
    }

    std::vector<Vec3> normals_;
    std::vector<float> dists_;
    std::vector<std::uint32_t> head_, next_;
    std::array<std::uint32_t, 2> last_{kNone, kNone};
    std::uint64_t compared_ = 0;
};

}  // namespace

HullFaces hull_from_points(std::span<const Vec3f> points) {
    HullWork work;
    return hull_from_points(points, work);
}

namespace {

// What a bounded build may spend and keep; a build that would pass any of
// them stops and answers false.
struct HullBound {
    std::uint64_t tests;
    std::size_t faces;
    std::size_t indices;
};
constexpr HullBound kBound{kHullMaxTests, kHullMaxFaces, kHullMaxFaceIndices};


// The hull by the rule over every triple. With a bound, false as soon as
// the build passes it (what `out` holds then is of no use); without one it
// always ends with the rule's hull.
bool exact_hull(std::span<const Vec3f> points, HullWork& work, const HullBound* bound, HullFaces& out) {
    const std::size_t n = points.size();
    std::size_t indices = 0;
    const std::uint64_t tests_before = work.side_tests + work.found_tests;
    // The points apart by coordinate, so that a pair's triples are worked out
    // side by side.
    std::vector<float> px(n), py(n), pz(n);
    for (std::size_t i = 0; i < n; ++i) {
        px[i] = points[i][0];
        py[i] = points[i][1];
        pz[i] = points[i][2];
    }
    const PairsInside pairs(points);
    FoundPlanes found;
    const std::uint64_t found_before = work.found_tests;
    // The planes of one pair's triples (i, j, k) for every k after j, each
    // worked out exactly as dot, cross and length do for one triple.
    std::vector<float> tx(n), ty(n), tz(n), td(n), tl(n), tf(n);
    const float scale = pairs.any() ? static_cast<float>(1.0 / pairs.reach()) : 0.0f;
    // The points nearest p[i] first: a plane through p[i] close to a face
    // of the hull has its points above, if any, near p[i].
    std::vector<std::uint32_t> order(n);
    std::vector<std::pair<float, std::uint32_t>> near(n);
    // Which side of a triple's plane a point lies on, tested against the
    // points that last showed a plane to have points above and below it
    // before the rest: neighbouring triples' planes are close, so those
    // points most often settle the next triple at once. The side flags do
    // not depend on the order the points are tested in.
    std::size_t witness_above = 0, witness_below = 0;
    // A triple's plane is looked up among the planes found in both of its
    // orientations before it is tested against the points: a triple whose
    // plane is found either way is passed over whatever the points say, and
    // one found in one orientation only needs the points up to the first
    // that rules that orientation in. Point sets with large flat faces
    // (every triple of a face giving its plane again) then cost a few tests
    // per triple instead of a pass over every point. A lookup that gives up
    // (past kFoundBudget planes in the cells it asks) leaves the triple to
    // the points and has().
    constexpr std::size_t kFoundBudget = 32;
    for (std::size_t i = 0; i < n; ++i) {
        const float ix = px[i], iy = py[i], iz = pz[i];
        for (std::size_t q = 0; q < n; ++q) {
            const float dx = px[q] - ix, dy = py[q] - iy, dz = pz[q] - iz;
            const float d2 = dx * dx + dy * dy + dz * dz;
            near[q] = {std::isnan(d2) ? std::numeric_limits<float>::infinity() : d2, static_cast<std::uint32_t>(q)};
        }
        std::sort(near.begin(), near.end());
        for (std::size_t q = 0; q < n; ++q) order[q] = near[q].second;
        for (std::size_t j = i + 1; j < n; ++j) {
            const float ax = px[j] - ix, ay = py[j] - iy, az = pz[j] - iz;
            plane_run({ax, ay, az, ix, iy, iz, scale, px.data(), py.data(), pz.data(), tx.data(), ty.data(),
                       tz.data(), td.data(), tl.data(), tf.data()},
                      j + 1, n);
            const bool pair_inside = pairs.inside(i, j);
            for (std::size_t k = j + 1; k < n; ++k) {
                const float len = tl[k];
                // Collinear or repeated points; a length that is not a finite
                // number (a NaN or infinite coordinate) gives no plane either.
                if (!(len >= 1e-6f) || !std::isfinite(len)) continue;
                // A pair deep inside makes no face with any third point whose
                // triple's plane follows the pair.
                if (tf[k] != 0.0f && (pair_inside || pairs.inside(i, k) || pairs.inside(j, k))) continue;
                Vec3 normal{tx[k], ty[k], tz[k]};
                float distance = td[k];
                if (!std::isfinite(distance)) continue;
                FoundPlanes::Answer kept = FoundPlanes::Answer::no, turned = FoundPlanes::Answer::no;
                found.either(normal, distance, kFoundBudget, kept, turned);
                const bool found_kept = kept == FoundPlanes::Answer::yes, found_turned = turned == FoundPlanes::Answer::yes;
                if (found_kept && found_turned) continue;
                // Points on both sides: no face. A point below keeps the
                // orientation and one above turns it, so a found orientation
                // settles the triple as soon as a point says it is kept.
                bool above = false, below = false;
                std::size_t last_above = witness_above, last_below = witness_below;
                const auto side = [&](std::size_t q) {
                    const float s = normal.x * px[q] + normal.y * py[q] + normal.z * pz[q] - distance;
                    if (s > 0.001f) {
                        above = true;
                        last_above = q;
                    }
                    if (s < -0.001f) {
                        below = true;
                        last_below = q;
                    }
                    return (above && below) || (found_kept && below) || (found_turned && above);
                };
                // A found orientation is settled by a point on the other
                // side: its witness goes first.
                std::size_t tests = 1;
                bool settled = found_kept ? side(witness_below) : side(witness_above);
                if (!settled) {
                    settled = found_kept ? side(witness_above) : side(witness_below);
                    ++tests;
                }
                std::size_t q = 0;
                for (; q < n && !settled; ++q) settled = side(order[q]);
                ++work.planes;
                work.side_tests += tests + q;
                if (settled) {
                    witness_above = last_above;
                    witness_below = last_below;
                    continue;
                }
                if (above) {
                    normal = -normal;
                    distance = -distance;
                }
                const FoundPlanes::Answer known = above ? turned : kept;
                if (known == FoundPlanes::Answer::yes ||
                    (known == FoundPlanes::Answer::unknown && found.has(normal, distance)))
                    continue;
                found.add(normal, distance);
                work.side_tests += n;
                std::vector<std::uint32_t> face;
                for (std::size_t q = 0; q < n; ++q)
                    if (std::fabs(normal.x * px[q] + normal.y * py[q] + normal.z * pz[q] - distance) < 0.001f)
                        face.push_back(static_cast<std::uint32_t>(q));
                if (face.size() >= 4) sort_face_loop(points, normal, face);
                indices += face.size();
                out.planes.push_back({f3(normal), distance});
                out.faces.push_back(std::move(face));
                if (bound != nullptr && (out.faces.size() > bound->faces || indices > bound->indices)) return false;
            }
            work.found_tests = found_before + found.compared();
            if (bound != nullptr && work.side_tests + work.found_tests - tests_before > bound->tests) return false;
        }
    }
    work.found_tests = found_before + found.compared();
    return true;
}

// The first point farthest along each of the directions (i, j, k), each of
// -1, 0 and 1 and not all 0, or only along the six axes: each point once,
// ascending. Coordinates that are not numbers never win; a direction where
// every point's product is not a number gives none.
std::vector<std::uint32_t> support_points(std::span<const Vec3f> points, bool axes_only) {
    std::vector<char> taken(points.size(), 0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                if ((i == 0 && j == 0 && k == 0) || (axes_only && std::abs(i) + std::abs(j) + std::abs(k) != 1))
                    continue;
                std::size_t best = points.size();
                float best_h = 0.0f;
                for (std::size_t v = 0; v < points.size(); ++v) {
                    const Vec3f& p = points[v];
                    const float h = static_cast<float>(i) * p[0] + static_cast<float>(j) * p[1] +
                                    static_cast<float>(k) * p[2];
                    if (std::isnan(h)) continue;
                    if (best == points.size() || h > best_h) {
                        best = v;
                        best_h = h;
                    }
                }
                if (best != points.size()) taken[best] = 1;
            }
    std::vector<std::uint32_t> out;
    for (std::size_t v = 0; v < points.size(); ++v)
        if (taken[v]) out.push_back(static_cast<std::uint32_t>(v));
    return out;
}

// The hull of some of the points, its faces naming the points by their
// places in the whole list.
bool subset_hull(std::span<const Vec3f> points, std::span<const std::uint32_t> keep, HullWork& work,
                 const HullBound* bound, HullFaces& out) {
    std::vector<Vec3f> sub;
    sub.reserve(keep.size());
    for (std::uint32_t v : keep) sub.push_back(points[v]);
    out = {};
    if (sub.size() < 4) return true;
    if (!exact_hull(sub, work, bound, out)) return false;
    for (auto& face : out.faces)
        for (std::uint32_t& v : face) v = keep[v];
    return true;
}

}  // namespace

HullFaces hull_from_points(std::span<const Vec3f> points, HullWork& work) {
    HullFaces out;
    const std::size_t n = points.size();
    if (n < 4) return out;
    // Sets of up to 26 points cost little whatever they hold; larger ones
    // get the rule's hull while it stays within the bound.
    if (n <= kHullSupportDirections) {
        exact_hull(points, work, nullptr, out);
        return out;
    }
    if (n <= kHullMaxPoints) {
        if (exact_hull(points, work, &kBound, out)) return out;
    }
    // Past the bound: the hull of the support points along 26 directions,
    // and when even that passes its bound, of those along the six axes (at
    // most six points, twenty triples).
    work.reduced = true;
    const std::vector<std::uint32_t> support = support_points(points, false);
    if (subset_hull(points, support, work, &kBound, out)) return out;
    subset_hull(points, support_points(points, true), work, nullptr, out);
    return out;
}

std::optional<IrPointBrush> convex_collider_from_points(std::string label, const ColliderAttributes& attributes,
                                                        std::span<const Vec3f> points) {
    HullWork work;
    return convex_collider_from_points(std::move(label), attributes, points, work);
}

std::optional<IrPointBrush> convex_collider_from_points(std::string label, const ColliderAttributes& attributes,
                                                        std::span<const Vec3f> points, HullWork& work) {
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
    HullFaces hull = hull_from_points(points, work);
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
    HullWork work;
    return hurt_volume_from_points(std::move(name), kind, points, work);
}

std::optional<HurtVolume> hurt_volume_from_points(std::string name, const HurtKind& kind,
                                                  std::span<const Vec3f> points, HullWork& work) {
    std::optional<IrPointBrush> brush = convex_collider_from_points({}, ColliderAttributes{}, points, work);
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
    // fmax(l, 1e-6), l the product of the lengths (never negative; 1e-6 when
    // not a number), without the library call.
    const float l = length(e1) * length(e2);
    const float s = dot(normal, cross(e1, e2)) / (l >= 1e-6f ? l : 1e-6f);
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

// The directed-edge map of one group: an edge's polygon and position, an edge
// entered again replacing its entry. Open addressing over a power-of-two
// table sized for every edge of the group's triangles at once (merging only
// ever holds fewer), with linear probing and backward-shift erasure; a slot
// whose polygon is kNone is free.
class EdgeMap {
public:
    struct Entry {
        std::uint32_t poly, pos;
    };
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    explicit EdgeMap(std::size_t edges) {
        std::size_t size = 16;
        while (size < edges + edges / 2 + 1) size *= 2;
        slots_.assign(size, Slot{0, {kNone, 0}});
        mask_ = size - 1;
        shift_ = 64 - std::countr_zero(size);
    }

    void set(std::uint64_t key, Entry e) {
        std::size_t i = home(key);
        while (slots_[i].e.poly != kNone && slots_[i].key != key) i = (i + 1) & mask_;
        slots_[i] = {key, e};
    }

    const Entry* find(std::uint64_t key) const {
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.e.poly == kNone) return nullptr;
            if (s.key == key) return &s.e;
        }
    }

    void erase(std::uint64_t key) {
        std::size_t i = home(key);
        for (;; i = (i + 1) & mask_) {
            if (slots_[i].e.poly == kNone) return;
            if (slots_[i].key == key) break;
        }
        // Pull later entries of the run back over the hole when their home
        // does not lie cyclically within (hole, slot].
        for (std::size_t j = (i + 1) & mask_; slots_[j].e.poly != kNone; j = (j + 1) & mask_) {
            const std::size_t h = home(slots_[j].key);
            const bool stays = i < j ? (h > i && h <= j) : (h > i || h <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i].e.poly = kNone;
    }

private:
    struct Slot {
        std::uint64_t key;
        Entry e;
    };
    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> shift_) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 0;
};

class GroupMerger {
    static constexpr std::uint32_t kNoPart = std::numeric_limits<std::uint32_t>::max();

public:
    GroupMerger(std::span<const Vec3f> points, const PlaneGroup& group, const HullSettings& settings, Vec3 n)
        : points_(points), corners_(group.corners), settings_(settings), n_(n), edges_(group.corners.size()) {
        const std::size_t count = group.corners.size() / 3;
        polys_.resize(count);
        area_.resize(count);
        box_.resize(count);
        depth_.resize(count);
        convex_.resize(count);
        part_next_.assign(count, kNoPart);
        part_last_.resize(count);
        pending_.assign(count, 1);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint32_t> tri{group.corners[3 * i], group.corners[3 * i + 1], group.corners[3 * i + 2]};
            area_[i] = signed_area(tri);
            measure(i, tri);
            part_last_[i] = static_cast<std::uint32_t>(i);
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
                for (std::uint32_t t = static_cast<std::uint32_t>(i); t != kNoPart; t = part_next_[t])
                    emit({corners_[3 * t], corners_[3 * t + 1], corners_[3 * t + 2]});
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
            edges_.set(edge_key(loop[k], loop[(k + 1) % m]), {poly, static_cast<std::uint32_t>(k)});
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
        const EdgeMap::Entry* it = edges_.find(edge_key(v, u));
        if (!it) return false;
        const auto [j, kk] = *it;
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

        // P from the last shared point forward to the first, then Q's unshared
        // points. The seam corners are tested before the loop is laid out:
        // the checks below are independent, so their order only decides how
        // soon a pair that fails one is let go.
        const std::size_t p_count = n - shared + 1, q_count = m - shared - 1, mn = p_count + q_count;
        const std::size_t p0 = (k + 1 + fwd) % n, q0 = (kk + 2 + bwd) % m;
        auto merged_at = [&](std::size_t x) {
            x %= mn;
            return x < p_count ? p[(p0 + x) % n] : q[(q0 + x - p_count) % m];
        };
        if (convex_[i] && convex_[j]) {
            auto at = [&](std::size_t x) { return pt(merged_at(x)); };
            if (!corner_convex(at(mn - 1), at(0), at(1), n_)) return false;
            if (!corner_convex(at(p_count - 2), at(p_count - 1), at(p_count), n_)) return false;
        }
        std::vector<std::uint32_t>& merged = merged_;
        merged.resize(mn);
        for (std::size_t t = 0, x = p0; t < p_count; ++t, x = x + 1 == n ? 0 : x + 1) merged[t] = p[x];
        for (std::size_t t = 0, x = q0; t < q_count; ++t, x = x + 1 == m ? 0 : x + 1) merged[p_count + t] = q[x];
        if (touches(merged, p_count)) return false;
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
            if (const EdgeMap::Entry* r = edges_.find(edge_key(merged[(t + 1) % mn], merged[t])))
                pending_[r->poly] = 1;
        }
        // Two convex polygons whose seam corners pass make a convex loop
        // (every other corner is one of theirs), and a loop made of any other
        // pair passed the whole-loop test above.
        box_[i] = box_of(merged);
        depth_[i] = depth_of(merged);
        convex_[i] = 1;
        area_[i] = a;
        area_[j] = 0.0f;
        part_next_[part_last_[i]] = j;
        part_last_[i] = part_last_[j];
        p.swap(merged);
        return true;
    }

    // Whether a point of the loop's first `split` points occurs again among
    // the rest: pairwise for short loops, through a sorted copy otherwise.
    bool touches(std::span<const std::uint32_t> loop, std::size_t split) {
        const std::span<const std::uint32_t> head = loop.first(split), rest = loop.subspan(split);
        if (head.size() * rest.size() <= 256) {
            for (std::uint32_t a : head)
                for (std::uint32_t b : rest)
                    if (a == b) return true;
            return false;
        }
        sorted_.assign(rest.begin(), rest.end());
        std::sort(sorted_.begin(), sorted_.end());
        for (std::uint32_t a : head)
            if (std::binary_search(sorted_.begin(), sorted_.end(), a)) return true;
        return false;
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
    std::span<const std::uint32_t> corners_;
    const HullSettings& settings_;
    Vec3 n_;
    std::vector<std::optional<std::vector<std::uint32_t>>> polys_;
    std::vector<float> area_;
    std::vector<Box> box_;
    std::vector<std::pair<float, float>> depth_;
    std::vector<char> convex_;
    // A polygon's parts: the input triangles linked from the polygon's own
    // index through part_next_ in merge order, the last one in part_last_.
    std::vector<std::uint32_t> part_next_, part_last_;
    std::vector<char> pending_;
    EdgeMap edges_;
    std::vector<std::uint32_t> merged_, sorted_;  // scratch of one merge test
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
