// The view's markers.

#include "zemt-app/view/markers.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "zemt-app/app_log.hpp"
#include "zemt-diag/props.hpp"
#include "zemt/model.hpp"

namespace zemt::app::view {

namespace {

constexpr float kDeg = 0.017453292f;

Vec3f madd(Vec3f a, Vec3f b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f mmul(Vec3f a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3f box_mid(Vec3 lo, Vec3 hi) { return {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f}; }

bool has_word(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

struct Painter {
    Overlay& o;
    bool xray;
    void box(Vec3 lo, Vec3 hi, const Rgba& c) { render::push_box_edges(o, xray, v3(lo), v3(hi), c); }
    void seg(Vec3f a, Vec3f b, const Rgba& c) { render::push_segment(o, xray, a, b, c); }
    void cross(Vec3f p, float r, const Rgba& c) { render::push_cross(o, xray, p, r, c); }
};

void spawns(Painter& p, const LevelIndex& ix, Vec3 eye) {
    for (const Spawn& s : ix.diag.spawns) {
        const Vec3 lo{s.pos.x - 16, s.pos.y, s.pos.z - 16}, hi{s.pos.x + 16, s.pos.y + 72, s.pos.z + 16};
        if (!(box_distance(eye, lo, hi) < 6000)) continue;
        const Rgba kind = s.kind == SpawnKind::Start ? Rgba{1, 0.9f, 0.3f, 0.9f} : Rgba{0.4f, 1, 0.5f, 0.9f};
        const Rgba c = team_colour(s.team, kind);
        p.box(lo, hi, c);
        const float a = s.yaw * kDeg;
        p.seg({s.pos.x, s.pos.y + 56, s.pos.z}, {s.pos.x - 40 * std::sin(a), s.pos.y + 56, s.pos.z - 40 * std::cos(a)},
              c);
    }
}

void triggers(Painter& p, const LevelIndex& ix, Vec3 eye) {
    for (const Trigger& t : ix.diag.triggers) {
        if (!(box_distance(eye, t.lo, t.hi) < 6000)) continue;
        const Vec3f mid = box_mid(t.lo, t.hi);
        if (const auto* tp = std::get_if<Teleport>(&t.kind)) {
            p.box(t.lo, t.hi, {1, 0.35f, 1, 0.9f});
            if (tp->dest < ix.diag.teleport_dests.size()) {
                const Vec3 d = ix.diag.teleport_dests[tp->dest].pos;
                render::push_segment(p.o, true, mid, {d.x, d.y + 16, d.z}, {1, 0.35f, 1, 0.35f});
            }
        } else if (const auto* push = std::get_if<Push>(&t.kind)) {
            const Rgba c{1, 0.6f, 0.2f, 0.9f};
            p.box(t.lo, t.hi, c);
            const Vec3f v = v3(push->velocity);
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            Vec3f dir{0, 0, 0};
            if (len > 0 && std::isfinite(len)) dir = mmul(v, 1.0f / len);
            p.seg(mid, madd(mid, mmul(dir, 0.25f * std::clamp(len, 1.0f, 400.0f))), c);
        }
    }
}

void teleport_dests(Painter& p, const LevelIndex& ix) {
    const Rgba c{1, 0.35f, 1, 0.9f};
    for (const TeleportDest& d : ix.diag.teleport_dests) {
        const Vec3 q{d.pos.x, d.pos.y + 16, d.pos.z};
        p.box({q.x - 16, q.y - 16, q.z - 16}, {q.x + 16, q.y + 16, q.z + 16}, c);
        const float a = d.yaw * kDeg;
        p.seg(v3(q), {q.x - 40 * std::sin(a), q.y, q.z - 40 * std::cos(a)}, c);
    }
}

void doors(Painter& p, const LevelIndex& ix, Vec3 eye) {
    for (const Door& d : ix.diag.doors) {
        if (!(box_distance(eye, d.lo, d.hi) < 6000)) continue;
        p.box(d.lo, d.hi, {0.3f, 1, 0.45f, 0.9f});
        if (d.trigger_box) p.box(d.trigger_box->lo, d.trigger_box->hi, {0.3f, 1, 0.45f, 0.35f});
        const Mat4 m = door_transform_at(d.kind, 1.0f, false);
        for (const auto& [a, b] : render::box_edge_points(v3(d.lo), v3(d.hi))) {
            const Vec3 ta = transform_point(m, {a[0], a[1], a[2]}), tb = transform_point(m, {b[0], b[1], b[2]});
            p.seg(v3(ta), v3(tb), {0.3f, 1, 0.45f, 0.3f});
        }
    }
}

template <typename List, typename Colour>
void boxes(Painter& p, const List& list, Vec3 eye, Colour colour) {
    for (const auto& e : list)
        if (box_distance(eye, e.lo, e.hi) < 6000) p.box(e.lo, e.hi, colour(e));
}

void polyline(Painter& p, std::span<const Vec3> pts, const Rgba& c) {
    if (pts.size() < 2) return;
    for (std::size_t i = 1; i < pts.size(); ++i) p.seg(v3(pts[i - 1]), v3(pts[i]), c);
}

void rides_and_movers(Painter& p, const LevelIndex& ix) {
    for (const Ride& r : ix.rides) polyline(p, r.path, {0.3f, 0.9f, 1, 0.9f});
    std::vector<Vec3> pts;
    for (const Mover& m : ix.movers) {
        pts.clear();
        for (const PathPoint& q : m.path) pts.push_back(q.pos);
        polyline(p, pts, {0.3f, 0.9f, 1, 0.6f});
    }
}

void lights(Painter& p, const LevelIndex& ix, Vec3 eye) {
    for (const PunctualLight& l : ix.diag.lights) {
        const float d = point_distance(eye, l.pos);
        if (!(d <= 6000)) continue;
        const float m = std::max({l.color.x, l.color.y, l.color.z, 0.001f});
        const float r = l.color.x / m, g = l.color.y / m, b = l.color.z / m;
        const Vec3f pos = v3(l.pos);
        p.cross(pos, 10, {r, g, b, 0.9f});
        if (d < 2048 && l.radius > 0)
            render::push_circle(p.o, p.xray, pos, {0, 1, 0}, std::min(l.radius, 4096.0f), {r, g, b, 0.3f});
        if (const auto* spot = std::get_if<SpotLight>(&l.shape)) {
            const float reach = l.radius > 0 ? std::min(l.radius, 256.0f) : 128.0f;
            const Vec3f dir = v3(spot->dir);
            const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            Vec3f unit{0, 0, 0};
            if (len > 0 && std::isfinite(len)) unit = mmul(dir, 1.0f / len);
            const Vec3f end = madd(pos, mmul(unit, reach));
            p.seg(pos, end, {r, g, b, 0.9f});
            const float k = spot->outer_cos;
            const float radius = std::sqrt(std::max(1 - k * k, 0.0f)) * reach / std::max(k, 0.05f);
            render::push_circle(p.o, p.xray, end, dir, radius, {r, g, b, 0.4f});
        }
    }
}

// The clipped index range [first, end) of one axis; empty when nothing is
// within reach.
struct Range {
    std::int64_t first = 0, end = 0;
    std::uint64_t size() const { return end > first ? static_cast<std::uint64_t>(end - first) : 0; }
};

Range axis_range(float eye, float origin, float step, std::uint32_t n) {
    const double s = std::max(double(step), 1.0);
    const double lo = std::floor((double(eye) - 1200.0 - origin) / s);
    const double hi = std::ceil((double(eye) + 1200.0 - origin) / s);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    Range r;
    r.first = lo < 0 ? 0 : static_cast<std::int64_t>(std::min(lo, double(n)));
    r.end = hi > double(n) ? std::int64_t{n} : static_cast<std::int64_t>(std::max(hi, -1.0));
    if (r.end < 0 || r.end <= r.first) return {};
    return r;
}

bool finite3(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct GridRanges {
    Range x, y, z;
    std::uint64_t count = 0;  // saturated at UINT64_MAX
};

std::optional<GridRanges> grid_ranges(const LevelIndex& ix, Vec3 eye) {
    if (!ix.light_grid_colours) return std::nullopt;
    const Vec3 o = ix.light_grid_origin, s = ix.light_grid_step;
    if (!finite3(o) || !finite3(s) || !finite3(eye)) return std::nullopt;
    const GridDims& n = ix.light_grid_dims;
    GridRanges g{axis_range(eye.x, o.x, s.x, n.x), axis_range(eye.y, o.y, s.y, n.y), axis_range(eye.z, o.z, s.z, n.z)};
    std::uint64_t xy = 0;
    if (__builtin_mul_overflow(g.x.size(), g.y.size(), &xy) || __builtin_mul_overflow(xy, g.z.size(), &g.count))
        g.count = UINT64_MAX;
    return g;
}

void light_grid(Painter& p, const LevelIndex& ix, Vec3 eye, MarkerMemo* memo,
                const std::shared_ptr<const LevelIndex>& level) {
    const auto g = grid_ranges(ix, eye);
    if (!g || g->count == 0) return;
    if (g->count > kMaxLightGridPoints) {
        const bool logged = memo && level && !memo->grid_logged_for.expired() &&
                            !memo->grid_logged_for.owner_before(level) && !level.owner_before(memo->grid_logged_for);
        if (!logged) {
            log_line(fmt::format("light grid too fine to draw: {} points within 1200 units", g->count));
            if (memo && level) memo->grid_logged_for = level;
        }
        return;
    }
    const Vec3 o = ix.light_grid_origin, s = ix.light_grid_step;
    const GridDims& n = ix.light_grid_dims;
    const LightGridColours& colours = *ix.light_grid_colours;
    for (std::int64_t z = g->z.first; z < g->z.end; ++z)
        for (std::int64_t y = g->y.first; y < g->y.end; ++y)
            for (std::int64_t x = g->x.first; x < g->x.end; ++x) {
                const Vec3 pt{float(x) * s.x + o.x, float(y) * s.y + o.y, float(z) * s.z + o.z};
                if (point_distance(eye, pt) > 1200) continue;
                const std::uint64_t cell =
                    (std::uint64_t(z) * n.y + std::uint64_t(y)) * n.x + std::uint64_t(x);
                // An ambient image that did not decode holds no cells: every
                // point reads as the mid grey past the list.
                std::array<std::uint8_t, 3> c{128, 128, 128};
                if (cell < colours.covered.size() || colours.cells != 0) c = colours.colour(cell);
                if (c[0] == 0 && c[1] == 0 && c[2] == 0) continue;
                const float m = std::max({c[0], c[1], c[2]});
                p.cross(v3(pt), 3, {c[0] / m, c[1] / m, c[2] / m, 0.85f});
            }
}

void sound_graph(Painter& p, const LevelIndex& ix, Vec3 eye) {
    const auto& probes = ix.acoustics.probes;
    const auto& edges = ix.acoustics.edges;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const AcousticProbe& a = probes[i];
        if (!(point_distance(eye, a.pos) <= 3000)) continue;
        p.cross(v3(a.pos), 6, {0.8f, 0.8f, 1, 0.8f});
        const std::uint64_t first = a.first_edge;
        const std::uint64_t end = i + 1 < probes.size() ? probes[i + 1].first_edge : edges.size();
        if (end <= first || end > edges.size()) continue;
        for (std::uint64_t e = first; e < end; ++e) {
            const AcousticEdge& edge = edges[e];
            if (edge.to <= i || edge.to >= probes.size()) continue;
            const Rgba c = edge.door       ? Rgba{0.3f, 1, 0.45f, 0.7f}
                           : edge.obstructed ? Rgba{1, 0.6f, 0.2f, 0.7f}
                                             : Rgba{0.6f, 0.6f, 0.7f, 0.45f};
            p.seg(v3(a.pos), v3(probes[edge.to].pos), c);
        }
    }
}

void bounds_and_kill(Painter& p, const LevelIndex& ix) {
    const Aabb& b = ix.diag.bounds;
    render::push_box_edges(p.o, true, v3(b.lo), v3(b.hi), {0.6f, 0.6f, 0.6f, 0.5f});
    const float h = ix.diag.kill_y;
    if (!(std::isfinite(h) && h > b.lo.y - 100000.0f)) return;
    const Rgba c{1, 0.25f, 0.25f, 0.35f};
    for (int i = 0; i <= 16; ++i) {
        const float t = float(i) * 0.0625f;
        const float x = b.lo.x + t * (b.hi.x - b.lo.x), z = b.lo.z + t * (b.hi.z - b.lo.z);
        p.seg({x, h, b.lo.z}, {x, h, b.hi.z}, c);
        p.seg({b.lo.x, h, z}, {b.hi.x, h, z}, c);
    }
}

void problems(Painter& p, const diag::Findings& f, Vec3 eye) {
    for (const diag::Finding& x : f.findings) {
        if (!(point_distance(eye, x.position) <= 6000)) continue;
        Rgba c;
        switch (x.severity) {
            case diag::Severity::Error: c = {1, 0.25f, 0.25f, 1}; break;
            case diag::Severity::Warn: c = {1, 0.7f, 0.2f, 1}; break;
            default: c = {0.5f, 0.8f, 1, 0.9f}; break;
        }
        if (x.aabb) p.box(x.aabb->lo, x.aabb->hi, {c[0], c[1], c[2], 0.7f});
        else p.cross(v3(x.position), 12, c);
    }
}

}  // namespace

Rgba team_colour(const std::optional<std::string>& team, const Rgba& fallback) {
    if (!team) return fallback;
    std::string t = *team;
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (has_word(t, "red") || t == "1" || has_word(t, "terror") || t == "t") return kTeamRed;
    if (has_word(t, "blue") || t == "2" || has_word(t, "counter") || t == "ct") return kTeamBlue;
    return fallback;
}

void push_box_corner_edges(Overlay& o, bool on_top, const std::array<Vec3, 8>& k, const Rgba& colour) {
    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) render::push_segment(o, on_top, v3(k[e[0]]), v3(k[e[1]]), colour);
}

void push_camera_frustum(Overlay& o, Vec3 pos, float yaw, float pitch, float fov_x, const Rgba& colour) {
    const double y = double(yaw) * 0.017453292, pt = double(pitch) * 0.017453292;
    const Vec3f f{float(-std::sin(y) * std::cos(pt)), float(std::sin(pt)), float(-std::cos(y) * std::cos(pt))};
    Vec3f r{-f[2], 0, f[0]};
    const float inv = 1.0f / std::sqrt(r[0] * r[0] + r[2] * r[2]);
    if (std::isfinite(inv) && std::isnormal(inv) && inv > 0) r = mmul(r, inv);
    else r = {1, 0, 0};
    const Vec3f u{r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float w = 64.0f * std::tan(fov_x * 0.017453292f / 2), v = 0.5625f * w;
    const Vec3f p = v3(pos), m = madd(p, mmul(f, 64));
    const Vec3f a = madd(m, madd(mmul(r, -w), mmul(u, v))), b = madd(m, madd(mmul(r, w), mmul(u, v)));
    const Vec3f c = madd(m, madd(mmul(r, w), mmul(u, -v))), d = madd(m, madd(mmul(r, -w), mmul(u, -v)));
    const Vec3f seq[8][2] = {{p, a}, {a, b}, {p, b}, {b, c}, {p, c}, {c, d}, {p, d}, {d, a}};
    for (const auto& s : seq) render::push_segment(o, true, s[0], s[1], colour);
}

float box_distance(Vec3 eye, Vec3 lo, Vec3 hi) {
    const float dx = eye.x - std::clamp(eye.x, std::min(lo.x, hi.x), std::max(lo.x, hi.x));
    const float dy = eye.y - std::clamp(eye.y, std::min(lo.y, hi.y), std::max(lo.y, hi.y));
    const float dz = eye.z - std::clamp(eye.z, std::min(lo.z, hi.z), std::max(lo.z, hi.z));
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float point_distance(Vec3 eye, Vec3 p) {
    const float dx = eye.x - p.x, dy = eye.y - p.y, dz = eye.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::uint64_t light_grid_points_in_reach(const LevelIndex& index, Vec3 eye) {
    const auto g = grid_ranges(index, eye);
    return g ? g->count : 0;
}

void push_markers(Overlay& o, const MarkerInput& in, MarkerMemo* memo, const std::shared_ptr<const LevelIndex>& level) {
    if (!in.index) return;
    const LevelIndex& ix = *in.index;
    const Vec3 eye = in.eye;
    Painter p{o, in.xray};
    const auto on = [&](std::uint32_t bit) { return in.show.has(bit); };
    if (on(MarkerKinds::Spawns)) spawns(p, ix, eye);
    if (on(MarkerKinds::Triggers)) triggers(p, ix, eye);
    if (on(MarkerKinds::TeleportDestinations)) teleport_dests(p, ix);
    if (on(MarkerKinds::Doors)) doors(p, ix, eye);
    if (on(MarkerKinds::Breakables)) boxes(p, ix.diag.breakables, eye, [](const auto&) { return Rgba{0.3f, 0.95f, 1, 0.9f}; });
    if (on(MarkerKinds::HurtVolumes))
        boxes(p, ix.diag.hurt_volumes, eye, [](const HurtVolume& h) {
            return std::holds_alternative<Kill>(h.kind) ? Rgba{1, 0.2f, 0.2f, 0.9f} : Rgba{1, 0.55f, 0.2f, 0.9f};
        });
    if (on(MarkerKinds::Ladders))
        for (const Climb& c : ix.ladders) {
            if (!(box_distance(eye, c.lo, c.hi) < 6000)) continue;
            p.box(c.lo, c.hi, {1, 0.9f, 0.2f, 0.9f});
            p.seg(v3(c.bottom), v3(c.top), {1, 0.9f, 0.2f, 0.9f});
        }
    if (on(MarkerKinds::UseVolumes)) boxes(p, ix.uses, eye, [](const auto&) { return Rgba{0.75f, 0.6f, 1, 0.9f}; });
    if (on(MarkerKinds::RidesAndMovers)) rides_and_movers(p, ix);
    if (on(MarkerKinds::Sites))
        for (const Site& s : ix.diag.sites)
            render::push_box_edges(o, true, v3(s.lo), v3(s.hi), team_colour(s.team, {1, 0.5f, 0.2f, 0.9f}));
    if (on(MarkerKinds::Entities))
        for (const EntityOrigin& e : ix.entity_origins)
            if (e.present && point_distance(eye, e.point) < 3000) p.cross(v3(e.point), 8, {0.9f, 0.9f, 0.9f, 0.8f});
    if (on(MarkerKinds::Lights)) lights(p, ix, eye);
    if (on(MarkerKinds::ReflectionProbes))
        for (const Probe& r : ix.reflection_probes) {
            if (!(point_distance(eye, r.pos) <= 6000)) continue;
            p.cross(v3(r.pos), 12, {0.6f, 1, 1, 0.9f});
            p.box(r.influence.lo, r.influence.hi, {0.6f, 1, 1, 0.25f});
        }
    if (on(MarkerKinds::LightGrid)) light_grid(p, ix, eye, memo, level);
    if (on(MarkerKinds::SoundGraph)) sound_graph(p, ix, eye);
    if (on(MarkerKinds::PropBounds))
        for (std::size_t i = 0; i < ix.diag.props.props.size(); ++i)
            if (auto k = diag::prop_box_corners(ix.diag.props, static_cast<std::uint32_t>(i)))
                if (point_distance(eye, (*k)[0]) <= 3000) push_box_corner_edges(o, in.xray, *k, {0.6f, 1, 0.5f, 0.6f});
    if (on(MarkerKinds::Cameras))
        for (const BakedCamera& c : ix.cameras) push_camera_frustum(o, c.pos, c.yaw, c.pitch, c.fov_x, {1, 1, 1, 0.8f});
    if (on(MarkerKinds::BoundsAndKillHeight)) bounds_and_kill(p, ix);
    if (on(MarkerKinds::Problems) && in.checks) problems(p, *in.checks, eye);
}

}  // namespace zemt::app::view
