#include "zemt-diag/props.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <vector>

#include "platform/pool.hpp"

namespace zemt::diag {

namespace {

inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float axis(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// The rotation divided by its length; one of length 0 or not finite is the identity.
Quat unit_quat(Quat q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(len) || len == 0.0f) return Quat{};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Vec3 rotate(Quat q, Vec3 v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = scale(cross(u, v), 2.0f);
    return add(add(v, scale(t, q.w)), cross(u, t));
}

Quat conj(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }

// Triangle test of picking: the t of a hit, or none.
std::optional<float> ray_triangle(Vec3 o, Vec3 d, Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 e1 = sub(p1, p0), e2 = sub(p2, p0);
    const Vec3 p = cross(d, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-8f) return std::nullopt;
    const Vec3 s = sub(o, p0);
    const float u = dot(s, p) / det;
    if (!(u >= 0.0f && u <= 1.0f)) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const float v = dot(d, q) / det;
    if (!(v >= 0.0f && u + v <= 1.0f)) return std::nullopt;
    return dot(e2, q) / det;
}

// Accepts t against the current best: beyond 1e-4, within best, and strictly
// nearer than an existing hit.
bool accept(float t, float best, bool have) {
    if (!(t > 1e-4f && t <= best)) return false;
    return !have || t < best;
}

}  // namespace

std::optional<float> ray_box(Vec3 origin, Vec3 dir, Vec3 lo, Vec3 hi) {
    float entry = 0.0f;
    float exit = 3.4028235e38f;
    for (int a = 0; a < 3; ++a) {
        const float o = axis(origin, a), d = axis(dir, a), l = axis(lo, a), h = axis(hi, a);
        if (std::fabs(d) < 1e-9f) {
            if (o < l || o > h) return std::nullopt;
            continue;
        }
        const float t1 = (l - o) / d, t2 = (h - o) / d;
        const float tn = std::fmin(t1, t2), tf = std::fmax(t1, t2);
        if (tn > entry) entry = tn;
        if (tf < exit) exit = tf;
        if (entry > exit) return std::nullopt;
    }
    return entry;
}

std::optional<BatchHit> pick_batch(const DiagMesh& mesh, std::span<const Batch> batches, Vec3 origin, Vec3 dir,
                                   float max_t) {
    float best = max_t;
    std::optional<BatchHit> hit;
    const std::uint64_t n = mesh.indices.size();
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        const auto entry = ray_box(origin, dir, batch.bounds.lo, batch.bounds.hi);
        if (!entry || *entry > best) continue;
        if (batch.index_count < 3) continue;
        const std::uint64_t t0 = batch.first_index / 3, t1 = t0 + batch.index_count / 3;
        for (std::uint64_t t = t0; t < t1; ++t) {
            if (3 * t + 3 > n) break;
            const std::uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
            if (i0 >= mesh.positions.size() || i1 >= mesh.positions.size() || i2 >= mesh.positions.size()) continue;
            const Vec3 p0 = mesh.positions[i0], p1 = mesh.positions[i1], p2 = mesh.positions[i2];
            const auto th = ray_triangle(origin, dir, p0, p1, p2);
            if (!th || !accept(*th, best, hit.has_value())) continue;
            best = *th;
            Vec3 nrm = cross(sub(p1, p0), sub(p2, p0));
            const float len = std::sqrt(dot(nrm, nrm));
            nrm = len > 0.0f ? scale(nrm, 1.0f / len) : Vec3{};
            hit = BatchHit{*th, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(t), add(origin, scale(dir, *th)),
                           nrm};
        }
    }
    return hit;
}

namespace {
struct Transform {
    Vec3 pos;
    Quat q;
    Vec3 s;
    Vec3 apply(Vec3 p) const { return add(pos, rotate(q, {s.x * p.x, s.y * p.y, s.z * p.z})); }
};
Transform transform_of(const Prop& p) { return {p.pos, unit_quat(p.rot), p.scale3}; }
}  // namespace

std::optional<std::array<Vec3, 8>> prop_box_corners(const Props& props, std::uint32_t prop) {
    if (prop >= props.props.size()) return std::nullopt;
    const Prop& p = props.props[prop];
    if (p.model >= props.models.size()) return std::nullopt;
    const PropModel& m = props.models[p.model];
    const Transform tf = transform_of(p);
    std::array<Vec3, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] =
            tf.apply({(i & 1) ? m.hi.x : m.lo.x, (i & 2) ? m.hi.y : m.lo.y, (i & 4) ? m.hi.z : m.lo.z});
    return out;
}

std::optional<Aabb> prop_world_bounds(const Props& props, std::uint32_t prop) {
    const auto corners = prop_box_corners(props, prop);
    if (!corners) return std::nullopt;
    constexpr float big = 3.4028235e38f;
    Aabb b{{big, big, big}, {-big, -big, -big}};
    for (const Vec3& c : *corners) {
        b.lo = {std::fmin(b.lo.x, c.x), std::fmin(b.lo.y, c.y), std::fmin(b.lo.z, c.z)};
        b.hi = {std::fmax(b.hi.x, c.x), std::fmax(b.hi.y, c.y), std::fmax(b.hi.z, c.z)};
    }
    return b;
}

std::optional<PropHit> pick_prop(const Props& props, Vec3 origin, Vec3 dir, float max_t) {
    struct Cand {
        float entry;
        std::uint32_t prop;
    };
    const auto slots = platform::pool::map<std::optional<Cand>>(props.props.size(), [&](std::size_t i) -> std::optional<Cand> {
        const auto box = prop_world_bounds(props, static_cast<std::uint32_t>(i));
        if (!box) return std::nullopt;
        const auto e = ray_box(origin, dir, box->lo, box->hi);
        if (!e || !(*e <= max_t)) return std::nullopt;
        return Cand{*e, static_cast<std::uint32_t>(i)};
    }, 64);
    std::vector<Cand> cands;
    for (const auto& c : slots)
        if (c) cands.push_back(*c);
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Cand& a, const Cand& b) { return std::strong_order(a.entry, b.entry) < 0; });
    float best = max_t;
    std::optional<PropHit> hit;
    for (const Cand& c : cands) {
        if (hit && hit->t < c.entry) break;
        const Prop& p = props.props[c.prop];
        if (p.model >= props.models.size()) continue;
        const PropModel& m = props.models[p.model];
        std::uint64_t first = 0, count = m.meshes.size();
        if (!m.lods.empty()) {
            first = m.lods[0].first_mesh;
            count = m.lods[0].mesh_count;
            if (first + count > m.meshes.size()) continue;
        }
        // The ray in model space: inverse scale of the inverse rotation of (o - pos).
        const Quat q = unit_quat(p.rot);
        const Quat qi = conj(q);
        const Vec3 s = p.scale3;
        const Vec3 lo_r = rotate(qi, sub(origin, p.pos));
        const Vec3 ld_r = rotate(qi, dir);
        const Vec3 lo{lo_r.x / s.x, lo_r.y / s.y, lo_r.z / s.z};
        const Vec3 ld{ld_r.x / s.x, ld_r.y / s.y, ld_r.z / s.z};
        auto vertex = [&](std::uint32_t i) { return i < props.vertices.size() ? props.vertices[i].pos : Vec3{}; };
        for (std::uint64_t k = first; k < first + count; ++k) {
            const PropMesh& pm = m.meshes[static_cast<std::size_t>(k)];
            if (std::uint64_t{pm.first_index} + pm.index_count > props.indices.size()) continue;
            for (std::uint64_t t = 0; t < pm.index_count / 3; ++t) {
                const std::uint64_t base = pm.first_index + 3 * t;
                const Vec3 p0 = vertex(props.indices[base]), p1 = vertex(props.indices[base + 1]),
                           p2 = vertex(props.indices[base + 2]);
                const auto th = ray_triangle(lo, ld, p0, p1, p2);
                if (!th || !accept(*th, best, hit.has_value())) continue;
                best = *th;
                hit = PropHit{c.prop, *th, add(origin, scale(dir, *th))};
            }
        }
    }
    return hit;
}

PropOrientation prop_orientation(const Prop& prop) {
    const Quat q = unit_quat(prop.rot);
    PropOrientation o;
    o.up = rotate(q, {0.0f, 1.0f, 0.0f});
    o.forward = rotate(q, {1.0f, 0.0f, 0.0f});
    o.tilt = std::acos(std::clamp(o.up.y, -1.0f, 1.0f)) * 57.29578f;
    return o;
}

std::optional<std::uint32_t> prop_instance_collider(std::span<const Collider> colliders, const Prop& prop) {
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        const Instance* in = std::get_if<Instance>(&colliders[i].shape);
        if (!in) continue;
        if (in->pos.x == prop.pos.x && in->pos.y == prop.pos.y && in->pos.z == prop.pos.z && in->rot.x == prop.rot.x &&
            in->rot.y == prop.rot.y && in->rot.z == prop.rot.z && in->rot.w == prop.rot.w &&
            in->scale3.x == prop.scale3.x && in->scale3.y == prop.scale3.y && in->scale3.z == prop.scale3.z)
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

bool batch_lightmap_spread(const DiagMesh& mesh, const Batch& batch) {
    const std::uint64_t n = mesh.indices.size();
    const std::uint64_t start = std::min<std::uint64_t>(batch.first_index, n);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{batch.first_index} + batch.index_count, n);
    bool have = false;
    std::array<float, 2> ref{};
    for (std::uint64_t k = start; k < end; ++k) {
        const std::uint32_t v = mesh.indices[k];
        if (v >= mesh.lightmap_uv.size()) continue;
        const auto uv = mesh.lightmap_uv[v];
        if (!have) {
            ref = uv;
            have = true;
            continue;
        }
        if (std::fabs(uv[0] - ref[0]) > 1e-6f || std::fabs(uv[1] - ref[1]) > 1e-6f) return true;
    }
    return false;
}

}  // namespace zemt::diag
