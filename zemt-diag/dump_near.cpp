// The near scope: the colliders around a point with an automatic or given
// radius, the aim from the eye, the solids holding the point, the column of
// colliders and the floor art below it, the art around it, and the problems
// near it.

#include <cmath>
#include <map>
#include <unordered_set>

#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::diag {

using namespace dump_detail;

namespace {

struct NearCollider {
    float distance = 0.0f;
    std::uint32_t collider = 0;
};

struct ColumnTop {
    std::uint32_t collider = 0;
    float top = 0.0f;
    bool sky = false;
};

struct FloorArt {
    float height = 0.0f;
    std::uint32_t batch = 0;
};

// The gap from c to [lo, hi] on one axis; NaN bounds give no gap.
float axis_gap(float lo, float hi, float c) {
    float g = 0.0f;
    if (lo - c > g) g = lo - c;
    if (c - hi > g) g = c - hi;
    return g;
}

float box_distance(const Collider& k, Vec3 c) {
    const float gx = axis_gap(k.lo.x, k.hi.x, c.x), gy = axis_gap(k.lo.y, k.hi.y, c.y), gz = axis_gap(k.lo.z, k.hi.z, c.z);
    return std::sqrt(gx * gx + gy * gy + gz * gz);
}

float point_distance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The colliders within r of the centre, by distance then index.
std::vector<NearCollider> near_colliders(DumpWriter& w, Vec3 centre, float r) {
    std::vector<std::uint32_t> found;
    colliders_in_box(w.index(), w.level.colliders, grown(centre, -r), grown(centre, r), found);
    std::vector<NearCollider> out;
    for (std::uint32_t i : found) {
        const Collider* k = at(w.level.colliders, i);
        if (!k) continue;
        const float d = box_distance(*k, centre);
        if (d <= r) out.push_back({d, i});
    }
    std::sort(out.begin(), out.end(), [](const NearCollider& a, const NearCollider& b) {
        if (const auto c = std::strong_order(a.distance, b.distance); c != 0) return c < 0;
        return a.collider < b.collider;
    });
    return out;
}

void write_aim_line(DumpWriter& w, Vec3 eye, Vec3 dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const float inv = 1.0f / len;
    const Vec3 n = std::isfinite(inv) && inv > 0.0f ? Vec3{dir.x * inv, dir.y * inv, dir.z * inv} : Vec3{};
    const Vec3 end{eye.x + 2048.0f * n.x, eye.y + 2048.0f * n.y, eye.z + 2048.0f * n.z};
    const float skin = w.ctx.facts.skin;
    const trace::TraceHit ray = trace::trace_box(w.index().world, Vec3{}, eye, end, skin);
    const trace::TraceHit box = trace::trace_box(w.index().world, w.ctx.facts.stand_half, eye, end, skin);
    auto hit = [](const trace::TraceHit& h) {
        return h.collider ? fmt::format("C{}", *h.collider) : std::string("nothing");
    };
    dump_line(w, fmt::format("aim: ray hits {} at {:.0f}u ({}); player box stops at {:.0f}u ({}) hitting {}{}", hit(ray),
                             point_distance(ray.end, eye), point_text(ray.end), point_distance(box.end, eye), point_text(box.end),
                             hit(box), box.start_solid ? " START SOLID" : ""));
}

void write_solids_line(DumpWriter& w, Vec3 centre, const std::vector<NearCollider>& near) {
    std::vector<std::uint32_t> solids;
    for (const NearCollider& e : near) {
        if (e.distance != 0.0f) break;
        if (solid_holds_point(w.index(), w.level.colliders, e.collider, centre)) solids.push_back(e.collider);
    }
    std::string list;
    for (std::size_t i = 0; i < solids.size(); ++i) {
        if (i) list += ' ';
        fmt::format_to(std::back_inserter(list), "C{}", solids[i]);
    }
    dump_line(w, fmt::format("solids containing the centre: {}  {}", solids.size(), list));
}

std::vector<ColumnTop> column_below(DumpWriter& w, Vec3 c) {
    std::vector<std::uint32_t> column;
    colliders_in_column(w.index(), c.x, c.z, column);
    std::vector<ColumnTop> out;
    for (std::uint32_t i : column) {
        const Collider* k = at(w.level.colliders, i);
        if (!k) continue;
        if (!(k->lo.x - 1.0f <= c.x && c.x <= k->hi.x + 1.0f && k->lo.z - 1.0f <= c.z && c.z <= k->hi.z + 1.0f))
            continue;
        if (!(k->hi.y <= c.y + 8.0f)) continue;
        out.push_back({i, k->hi.y, (k->flags & collider_flag::sky) != 0});
    }
    std::sort(out.begin(), out.end(), [](const ColumnTop& a, const ColumnTop& b) {
        if (const auto o = std::strong_order(b.top, a.top); o != 0) return o < 0;
        return a.collider < b.collider;
    });
    return out;
}

void write_column_line(DumpWriter& w, const std::vector<ColumnTop>& column) {
    std::string tops;
    for (std::size_t i = 0; i < column.size() && i < 8; ++i) {
        if (i) tops += "  ";
        fmt::format_to(std::back_inserter(tops), "{:.1f} (C{}{})", column[i].top, column[i].collider,
                       column[i].sky ? " sky" : "");
    }
    dump_line(w, fmt::format("column below the centre: {} colliders   tops at {}", column.size(),
                             column.empty() ? std::string("-") : tops));
}

std::optional<std::uint32_t> batch_material(const DiagView& l, std::uint32_t b) {
    const Batch* batch = at(l.batches, b);
    if (!batch) return std::nullopt;
    return batch->material;
}

// The floor triangles under the centre whose centroid shares its column, by
// height from the top, one entry per material within 2 u.
std::vector<FloorArt> floor_art_under(DumpWriter& w, Vec3 c) {
    const DiagIndex& ix = w.index();
    const std::span<const std::uint32_t> indices = w.mesh.indices;
    const std::span<const Vec3> pos = w.mesh.positions;
    std::vector<FloorArt> found;
    for (std::uint32_t k : ix.floor_columns.find(column_key(c.x, c.z))) {
        const FloorTri* ft = at(ix.floor_tris, k);
        if (!ft) continue;
        const std::uint64_t base = std::uint64_t{ft->triangle} * 3;
        if (base + 3 > indices.size()) continue;
        const std::uint32_t i0 = indices[base], i1 = indices[base + 1], i2 = indices[base + 2];
        if (i0 >= pos.size() || i1 >= pos.size() || i2 >= pos.size()) continue;
        const Vec3 p0 = pos[i0], p1 = pos[i1], p2 = pos[i2];
        const float e0 = (c.z - p0.z) * (p1.x - p0.x) - (c.x - p0.x) * (p1.z - p0.z);
        const float e1 = (c.z - p1.z) * (p2.x - p1.x) - (c.x - p1.x) * (p2.z - p1.z);
        const float e2 = (c.z - p2.z) * (p0.x - p2.x) - (c.x - p2.x) * (p0.z - p2.z);
        const bool over = (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) || (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f);
        if (!over) continue;
        const float s = e0 + e1 + e2;
        if (std::fabs(s) < 1e-9f) continue;
        const float y = (p0.y * e1 + p1.y * e2 + p2.y * e0) / s;
        if (c.y - 2000.0f < y && y <= c.y + 8.0f) found.push_back({y, ft->batch});
    }
    std::sort(found.begin(), found.end(), [](const FloorArt& a, const FloorArt& b) {
        if (const auto o = std::strong_order(b.height, a.height); o != 0) return o < 0;
        return a.batch < b.batch;
    });
    std::vector<FloorArt> merged;
    for (const FloorArt& e : found) {
        if (!merged.empty()) {
            const auto m = batch_material(w.level, e.batch), last = batch_material(w.level, merged.back().batch);
            if (m && last && *m == *last && std::fabs(e.height - merged.back().height) < 2.0f) continue;
        }
        merged.push_back(e);
    }
    return merged;
}

void write_floor_art(DumpWriter& w, const std::vector<FloorArt>& art, const std::vector<ColumnTop>& column) {
    if (art.empty()) {
        dump_text_line(w, "horizontal art under the centre: none");
        return;
    }
    dump_line(w, fmt::format("horizontal art under the centre: {}", art.size()));
    for (std::size_t i = 0; i < art.size() && i < 8; ++i) {
        const FloorArt& e = art[i];
        const bool covered = std::any_of(column.begin(), column.end(),
                                         [&](const ColumnTop& t) { return std::fabs(t.top - e.height) < 4.0f; });
        const auto m = batch_material(w.level, e.batch);
        const Material* mat = m ? at(w.level.materials, *m) : nullptr;
        dump_line(w, fmt::format("  y {:.1f}  S{} M{} {}{}", e.height, e.batch, m ? std::to_string(*m) : std::string("?"),
                                 mat ? std::string_view(mat->name) : std::string_view("?"),
                                 covered ? "" : "   <- NO COLLIDER"));
    }
}

void write_art_within(DumpWriter& w, Vec3 centre, float r) {
    std::vector<std::uint32_t> verts;
    if (!vertices_in_box(w.index(), w.mesh.positions, grown(centre, -r), grown(centre, r), verts)) {
        dump_line(w, fmt::format("art within {:.0f}u: not counted (the box spans more than 100000 vertex cells)", r));
        return;
    }
    const auto& table = w.index().vertex_batch;
    std::map<std::uint32_t, float> nearest;  // material -> smallest distance
    for (std::uint32_t v : verts) {
        if (v >= table.size() || table[v] < 0 || v >= w.mesh.positions.size()) continue;
        const auto m = batch_material(w.level, static_cast<std::uint32_t>(table[v]));
        if (!m) continue;
        const float d = point_distance(w.mesh.positions[v], centre);
        if (d > r) continue;
        auto [it, fresh] = nearest.try_emplace(*m, d);
        if (!fresh && d < it->second) it->second = d;
    }
    std::vector<std::pair<std::uint32_t, float>> list(nearest.begin(), nearest.end());
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (const auto o = std::strong_order(a.second, b.second); o != 0) return o < 0;
        return a.first < b.first;
    });
    dump_line(w, fmt::format("art within {:.0f}u: {} materials", r, list.size()));
    for (std::size_t i = 0; i < list.size() && i < 10; ++i) {
        const Material* m = at(w.level.materials, list[i].first);
        dump_line(w, fmt::format("  {:6.1f}u  M{} {}", list[i].second, list[i].first,
                                 m ? std::string_view(m->name) : std::string_view("?")));
    }
    if (list.size() > 10) dump_line(w, fmt::format("  ... and {} more {}", list.size() - 10, "materials"));
}

}  // namespace

void write_near_scope(DumpWriter& w, Vec3 centre, std::optional<float> radius, bool from_eye) {
    float r = radius ? *radius : 96.0f;
    std::vector<NearCollider> near;
    for (;;) {
        near = near_colliders(w, centre, r);
        if (radius || near.size() >= 8 || !(r < 512.0f)) break;
        r = r < 192.0f ? 192.0f : r < 384.0f ? 384.0f : 512.0f;
    }
    const auto& eye = w.ctx.eye;
    const auto& dir = w.ctx.dir;
    std::string eye_text;
    if (eye && dir) eye_text = fmt::format("  eye {} dir {}", point_text(*eye), vec2d_text(*dir));
    std::string found;
    if (!radius) found = fmt::format(" ({} colliders found)", near.size());
    dump_line(w, fmt::format("## Near: centre {} from {}{}  radius {:.0f}u{}", point_text(centre),
                             from_eye ? "eye" : "cursor hit", eye_text, r, found));
    if (eye && dir) write_aim_line(w, *eye, *dir);

    dump_line(w, fmt::format("colliders within {:.0f}u: {}", r, near.size()));
    for (std::size_t i = 0; i < near.size() && i < 48; ++i)
        dump_lazy(w, 11 + kShortestColliderLine, [&] {
            return fmt::format("  {:6.1f}u  {}", near[i].distance, write_collider_line(w, near[i].collider));
        });
    if (near.size() > 48) dump_line(w, fmt::format("  ... and {} more {}", near.size() - 48, "colliders"));

    write_solids_line(w, centre, near);
    const std::vector<ColumnTop> column = column_below(w, centre);
    write_column_line(w, column);
    const std::vector<FloorArt> art = floor_art_under(w, centre);
    write_floor_art(w, art, column);
    write_art_within(w, centre, r);
    dump_blank(w);

    std::unordered_set<ElementRef> near_set;
    for (const NearCollider& e : near) near_set.insert(collider_ref(e.collider));
    for (const FloorArt& e : art) near_set.insert(surface_ref(e.batch));
    std::vector<const Finding*> selected;
    for (const Finding& f : w.findings().findings) {
        const bool named = std::any_of(f.elements.begin(), f.elements.end(),
                                       [&](const ElementRef& e) { return near_set.count(e) != 0; });
        if (named || point_distance(f.position, centre) <= r) selected.push_back(&f);
    }
    write_problem_groups(w, "Problems near", selected, std::nullopt);
}

}  // namespace zemt::diag
