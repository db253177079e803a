// The selection scope: every chosen element with its line, its details, its
// problems and its neighbours; the materials the scope mentioned; the
// problems on the selection and on its neighbours. With the details it is
// built from: the collider shape and symbol lines, the surface floor, run and
// symbol lines, the long prop line, the stand probe and the neighbour query.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/saturating.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::diag {

using namespace dump_detail;

// ---------------------------------------------------------------------------
// Element details

std::string prop_detail_line(const DiagView& level, std::uint32_t i) {
    const Props& props = props_of(level);
    const Prop* p = at(props.props, i);
    if (!p) return fmt::format("R{}  (no such prop)", i);
    const PropModel* m = at(props.models, p->model);
    const auto placed = prop_world_bounds(props, i);
    const PropOrientation o = prop_orientation(*p);
    const Vec3 s = p->scale3;
    const std::string scale = s.x == s.y && s.z == s.y ? fmt::format("{:.2f}", s.x) : vec2d_text(s);
    std::uint64_t tris = 0;
    std::uint64_t lods = 0;
    if (m) {
        std::uint64_t first = 0, count = m->meshes.size();
        if (!m->lods.empty()) {
            first = m->lods[0].first_mesh;
            count = m->lods[0].mesh_count;
        }
        if (first + count <= m->meshes.size())
            for (std::uint64_t k = first; k < first + count; ++k) tris += m->meshes[static_cast<std::size_t>(k)].index_count / 3;
        lods = std::max<std::uint64_t>(m->lods.size(), 1);
    }
    const auto collider = prop_instance_collider(level.colliders, *p);
    std::string_view solidity = p->solidity == PropSolidity::Solid      ? "Solid"
                                : p->solidity == PropSolidity::PushAway ? "PushAway"
                                : p->solidity == PropSolidity::Debris   ? "Debris"
                                                                        : "?";
    return fmt::format("R{}  m{} {}  {}  at {}  {} placed ({} model)  scale {}  tilt {:.0f}  up {}  forward {}  quat "
                       "{:.3f},{:.3f},{:.3f},{:.3f}  {} {}  tris {}  lods {}  collider {}",
                       i, p->model, m ? std::string_view(m->name) : std::string_view("?"),
                       p->entity ? fmt::format("E{}", *p->entity) : std::string("static"), point_text(p->pos),
                       placed ? size_text(placed->lo, placed->hi) : std::string("0x0x0"),
                       m ? size_text(m->lo, m->hi) : std::string(), scale, o.tilt, vec2d_text(o.up),
                       vec2d_text(o.forward), p->rot.x, p->rot.y, p->rot.z, p->rot.w, prop_motion_text(p->motion),
                       solidity, tris, lods, collider ? fmt::format("C{}", *collider) : std::string("-"));
}

void write_stand_probe(DumpWriter& w, Vec3 point) {
    const trace::SimWorld& world = w.index().world;
    const DumpFacts& f = w.ctx.facts;
    const Vec3 start{point.x, point.y + 4.0f, point.z};
    // "   stand: free  crouch: free  floor 0.0u below  ceiling 0u" at the least.
    dump_lazy(w, 58, [&] {
        const trace::TraceHit stand = trace::trace_box(world, f.stand_half, start, start, f.skin);
        const trace::TraceHit crouch = trace::trace_box(world, f.crouch_half, start, start, f.skin);
        const trace::TraceHit down =
            trace::trace_box(world, f.stand_half, start, Vec3{start.x, start.y - 2000.0f, start.z}, f.skin);
        const trace::TraceHit up =
            trace::trace_box(world, f.stand_half, start, Vec3{start.x, start.y + 512.0f, start.z}, f.skin);
        const std::string floor_hit = down.collider ? fmt::format(" (C{})", *down.collider) : std::string();
        const std::string ceiling = up.fraction >= 1.0f ? std::string("512+u")
                                                        : fmt::format("{:.0f}u", 2.0f * f.stand_half.y + up.fraction * 512.0f);
        return fmt::format("   stand: {}  crouch: {}  floor {:.1f}u below{}  ceiling {}",
                           stand.start_solid ? "BLOCKED" : "free", crouch.start_solid ? "BLOCKED" : "free",
                           down.fraction * 2000.0f, floor_hit, ceiling);
    });

    std::vector<std::uint32_t> column;
    colliders_in_column(w.index(), point.x, point.z, column);
    std::vector<std::pair<std::uint32_t, float>> tops;
    for (std::uint32_t i : column) {
        const Collider* k = at(w.level.colliders, i);
        if (!k) continue;
        if (!(k->lo.x - 32.0f <= point.x && point.x <= k->hi.x + 32.0f && k->lo.z - 32.0f <= point.z &&
              point.z <= k->hi.z + 32.0f))
            continue;
        const float top = k->hi.y;
        if (top >= point.y - 256.0f && top <= point.y + 72.0f) tops.emplace_back(i, top);
    }
    if (tops.empty()) return;
    std::sort(tops.begin(), tops.end(), [](const auto& a, const auto& b) {
        if (const auto o = std::strong_order(b.second, a.second); o != 0) return o < 0;
        return a.first < b.first;
    });
    std::string list;
    for (std::size_t k = 0; k < tops.size() && k < 8; ++k) {
        if (k) list += "  ";
        fmt::format_to(std::back_inserter(list), "C{} top {:.0f}", tops[k].first, tops[k].second);
    }
    dump_line(w, fmt::format("   column below: {}", list));
}

std::optional<Aabb> neighbour_box(const DiagView& l, ElementRef ref) {
    const std::uint32_t i = ref.index();
    std::optional<Aabb> box;
    auto around = [](Vec3 p, float d) { return Aabb{grown(p, -d), grown(p, d)}; };
    switch (ref.kind()) {
        case ElementKind::Collider:
            if (const Collider* c = at(l.colliders, i)) box = Aabb{c->lo, c->hi};
            break;
        case ElementKind::Surface:
            if (const Batch* b = at(l.batches, i)) box = b->bounds;
            break;
        case ElementKind::Breakable:
            if (const Breakable* b = at(l.breakables, i)) box = Aabb{b->lo, b->hi};
            break;
        case ElementKind::Door:
            if (const Door* d = at(l.doors, i)) box = Aabb{d->lo, d->hi};
            break;
        case ElementKind::Trigger:
            if (const Trigger* t = at(l.triggers, i)) box = Aabb{t->lo, t->hi};
            break;
        case ElementKind::Teleport:
            if (const TeleportDest* d = at(l.teleport_dests, i)) box = around(d->pos, 48.0f);
            break;
        case ElementKind::Spawn:
            if (const Spawn* s = at(l.spawns, i)) box = around(s->pos, 32.0f);
            break;
        case ElementKind::Light:
            if (const PunctualLight* p = at(l.lights, i)) box = around(p->pos, 32.0f);
            break;
        case ElementKind::Prop: box = prop_world_bounds(props_of(l), i); break;
        default: break;
    }
    if (!box) return std::nullopt;
    return Aabb{grown(box->lo, -16.0f), grown(box->hi, 16.0f)};
}

namespace {

// The neighbours of an element whose colliders were already found in its
// box (the element itself left out of both lists).
ElementNeighbours neighbours_with(DumpWriter& w, ElementRef ref, const Aabb& box, std::vector<std::uint32_t> colliders) {
    ElementNeighbours out;
    out.colliders = std::move(colliders);
    if (ref.kind() == ElementKind::Collider) std::erase(out.colliders, ref.index());
    out.batches = batches_with_vertices_in(w.index(), w.mesh, box.lo, box.hi);
    if (ref.kind() == ElementKind::Surface) std::erase(out.batches, ref.index());
    return out;
}

std::uint64_t column_span(std::int32_t lo, std::int32_t hi) {
    return hi < lo ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
}
// The number of collider columns a box spans (saturating), as the index counts them.
std::uint64_t columns_of(Vec3 lo, Vec3 hi) {
    const ColumnKey a = column_key(lo.x, lo.z), b = column_key(hi.x, hi.z);
    return platform::sat_mul(column_span(a.x, b.x), column_span(a.z, b.z));
}

// Whether a collider's bounds (or the collider) overlap the box, touching counting.
template <typename Bounds>
bool box_overlaps(const Bounds& c, const Aabb& q) {
    return q.lo.x <= c.hi.x && q.hi.x >= c.lo.x && q.lo.y <= c.hi.y && q.hi.y >= c.lo.y && q.lo.z <= c.hi.z &&
           q.hi.z >= c.lo.z;
}

}  // namespace

ElementNeighbours element_neighbours(DumpWriter& w, ElementRef ref) {
    const std::optional<Aabb> box = neighbour_box(w.level, ref);
    if (!box) return {};
    std::vector<std::uint32_t> colliders;
    colliders_in_box(w.index(), w.level.colliders, box->lo, box->hi, colliders);
    return neighbours_with(w, ref, *box, std::move(colliders));
}

namespace {

// Four boxes side by side by coordinate.
struct alignas(16) BoxRound {
    float lo_x[4], lo_y[4], lo_z[4], hi_x[4], hi_y[4], hi_z[4];
    std::uint32_t index[4];
};

// Bit j set when the collider's bounds overlap box j of the round (touching
// counts, NaN meets nothing): the test of box_overlaps, four at a time.
unsigned round_meets(const BoxRound& r, const Aabb& c) {
#if defined(__SSE2__)
    auto le = [](const float* a, float b) { return _mm_cmple_ps(_mm_load_ps(a), _mm_set1_ps(b)); };
    auto ge = [](const float* a, float b) { return _mm_cmple_ps(_mm_set1_ps(b), _mm_load_ps(a)); };
    const __m128 x = _mm_and_ps(le(r.lo_x, c.hi.x), ge(r.hi_x, c.lo.x));
    const __m128 y = _mm_and_ps(le(r.lo_y, c.hi.y), ge(r.hi_y, c.lo.y));
    const __m128 z = _mm_and_ps(le(r.lo_z, c.hi.z), ge(r.hi_z, c.lo.z));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(x, _mm_and_ps(y, z))));
#else
    unsigned mask = 0;
    for (unsigned j = 0; j < 4; ++j)
        mask |= static_cast<unsigned>((r.lo_x[j] <= c.hi.x) & (r.hi_x[j] >= c.lo.x) & (r.lo_y[j] <= c.hi.y) &
                                      (r.hi_y[j] >= c.lo.y) & (r.lo_z[j] <= c.hi.z) & (r.hi_z[j] >= c.lo.z))
                << j;
    return mask;
#endif
}

}  // namespace

std::vector<std::vector<std::uint32_t>> colliders_in_boxes(const DiagIndex& index, std::span<const Collider> colliders,
                                                          std::span<const Aabb> boxes) {
    std::vector<std::vector<std::uint32_t>> out(boxes.size());
    if (boxes.empty()) return out;
    if (index.world.collider_count() != colliders.size() || index.collider_boxes.size() != colliders.size()) {
        // An index of other colliders: only its own query knows its lists.
        for (std::size_t b = 0; b < boxes.size(); ++b)
            colliders_in_box(index, colliders, boxes[b].lo, boxes[b].hi, out[b]);
        return out;
    }
    // What the index's query makes of each collider and each box. A wide
    // collider is tested against every box; a box over more columns than the
    // limit against every collider; a box over no column finds only the wide
    // colliders, and a collider over no column is found only by those boxes
    // that test every collider. Every other pair is found through the
    // columns exactly when the two boxes overlap, since overlapping boxes
    // share a column (column keys grow with the coordinate).
    std::vector<std::uint8_t> wide(colliders.size(), 0);
    for (std::uint32_t i : index.wide_colliders)
        if (i < colliders.size()) wide[i] = 1;
    std::vector<std::uint32_t> every, spanned;  // boxes testing every collider; boxes found through columns
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const std::uint64_t n = columns_of(boxes[b].lo, boxes[b].hi);
        if (n > kMaxColumns)
            every.push_back(static_cast<std::uint32_t>(b));
        else if (n > 0)
            spanned.push_back(static_cast<std::uint32_t>(b));
    }
    // The spanned boxes binned on a grid of 32 x 32 cells over their
    // extent. The cell of a coordinate never decreases with it, so a
    // collider whose box is not inverted meets every box it overlaps in some
    // cell; the pair is taken in the one cell where both lower corners are
    // passed. Each box is listed from two reaches (reach: half a cell) below
    // its lower corner: a collider at most a reach wide on x and on z that
    // overlaps it has its lower corner inside that range, and such a
    // collider looks in the cell of its lower corner only.
    static constexpr double big = 3.4e38;
    double gx0 = big, gz0 = big, gx1 = -big, gz1 = -big;
    auto finite = [](double v) { return std::clamp(v, -big, big); };
    for (std::uint32_t b : spanned) {
        const Aabb& q = boxes[b];
        gx0 = std::min(gx0, finite(std::fmin(q.lo.x, q.hi.x)));
        gz0 = std::min(gz0, finite(std::fmin(q.lo.z, q.hi.z)));
        gx1 = std::max(gx1, finite(std::fmax(q.lo.x, q.hi.x)));
        gz1 = std::max(gz1, finite(std::fmax(q.lo.z, q.hi.z)));
    }
    constexpr std::size_t kSide = 32;
    // In single precision: any cell function that never decreases with the
    // coordinate serves, and this one is the cheapest per collider.
    const auto ox = static_cast<float>(gx0), oz = static_cast<float>(gz0);
    const auto sx = static_cast<float>(gx1 > gx0 ? kSide / (gx1 - gx0) : 0.0);
    const auto sz = static_cast<float>(gz1 > gz0 ? kSide / (gz1 - gz0) : 0.0);
    // With a scale of 0 every coordinate falls in the first cell, and any
    // collider may look there alone.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float reach_x = sx > 0.0f ? 0.5f / sx : inf, reach_z = sz > 0.0f ? 0.5f / sz : inf;
    auto cell = [](float v, float origin, float scale) {
        float t = (v - origin) * scale;
        t = t > 0.0f ? t : 0.0f;  // NaN too
        t = t < static_cast<float>(kSide - 1) ? t : static_cast<float>(kSide - 1);
        return static_cast<std::uint32_t>(t);
    };
    // Each spanned box with its first listed cell, and after them one box
    // that meets nothing (NaN); each cell's list of them back to back,
    // filled up to a multiple of four with that one, so that most cells are
    // read in one round of four. The boxes are few and small to hold; the
    // lists name them rather than copy them.
    struct Binned {
        Aabb box;
        std::uint32_t index = 0;
        std::uint32_t x0 = 0, z0 = 0;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Binned> binned;
    binned.reserve(spanned.size() + 1);
    std::vector<std::array<std::uint32_t, 4>> ranges;  // cells x0, x1, z0, z1 of each spanned box
    std::vector<std::uint32_t> cell_start(spanned.empty() ? 0 : kSide * kSide + 1, 0);
    for (std::uint32_t b : spanned) {
        const Aabb& q = boxes[b];
        const float lx = std::fmin(q.lo.x, q.hi.x), lz = std::fmin(q.lo.z, q.hi.z);
        const std::uint32_t x0 = cell(lx - 2.0f * reach_x, ox, sx), x1 = cell(std::fmax(q.lo.x, q.hi.x), ox, sx);
        const std::uint32_t z0 = cell(lz - 2.0f * reach_z, oz, sz), z1 = cell(std::fmax(q.lo.z, q.hi.z), oz, sz);
        binned.push_back({q, b, x0, z0});
        ranges.push_back({x0, x1, z0, z1});
        for (std::uint32_t x = x0; x <= x1; ++x)
            for (std::uint32_t z = z0; z <= z1; ++z) ++cell_start[x * kSide + z + 1];
    }
    const auto none = static_cast<std::uint32_t>(binned.size());
    binned.push_back({Aabb{{nan, nan, nan}, {nan, nan, nan}}, 0, 0, 0});
    for (std::size_t k = 1; k < cell_start.size(); ++k) cell_start[k] = (cell_start[k] + 3) / 4 * 4;
    for (std::size_t k = 1; k < cell_start.size(); ++k) cell_start[k] += cell_start[k - 1];
    std::vector<std::uint32_t> cell_items(cell_start.empty() ? 0 : cell_start.back(), none);
    {
        std::vector<std::uint32_t> fill(cell_start.begin(), cell_start.end() - (cell_start.empty() ? 0 : 1));
        for (std::uint32_t n = 0; n < ranges.size(); ++n) {
            const auto& r = ranges[n];
            for (std::uint32_t x = r[0]; x <= r[1]; ++x)
                for (std::uint32_t z = r[2]; z <= r[3]; ++z) cell_items[fill[x * kSide + z]++] = n;
        }
    }

    // The pass reads the index's copy of the colliders' bounds, held in a
    // row, in place of the colliders themselves. It files every pair it
    // finds as (box, collider) in one list, colliders ascending, and deals
    // them out to the boxes after. A candidate is written whether or not it
    // is taken, and kept by moving past it when it is: whether a box is
    // taken follows no pattern the processor could guess.
    // The lists in rounds of four, their boxes side by side by coordinate,
    // so that a collider is judged against the four at once.
    std::vector<BoxRound> rounds(cell_items.size() / 4);
    for (std::size_t r = 0; r < rounds.size(); ++r)
        for (std::size_t j = 0; j < 4; ++j) {
            const Binned& q = binned[cell_items[4 * r + j]];
            rounds[r].lo_x[j] = q.box.lo.x;
            rounds[r].lo_y[j] = q.box.lo.y;
            rounds[r].lo_z[j] = q.box.lo.z;
            rounds[r].hi_x[j] = q.box.hi.x;
            rounds[r].hi_y[j] = q.box.hi.y;
            rounds[r].hi_z[j] = q.box.hi.z;
            rounds[r].index[j] = q.index;
        }
    const std::span<const Aabb> bounds(index.collider_boxes);
    std::size_t capacity = std::max<std::size_t>(bounds.size(), 1024), taken = 0;
    auto pairs = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    auto room = [&](std::size_t more) {
        if (taken + more <= capacity) return;
        capacity = std::max(capacity * 2, taken + more);
        auto grown_pairs = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
        std::copy(pairs.get(), pairs.get() + taken, grown_pairs.get());
        pairs = std::move(grown_pairs);
    };
    auto pair = [](std::uint32_t box, std::uint32_t collider) { return (std::uint64_t{box} << 32) | collider; };
    auto take_if = [&](bool yes, std::uint32_t box, std::uint32_t collider) {
        if (yes) {
            room(1);
            pairs[taken++] = pair(box, collider);
        }
    };
    // Without boxes that test every collider, a narrow one needs its cell alone.
    const bool cells_alone = every.empty() && !spanned.empty();
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const Aabb& c = bounds[k];
        const auto i = static_cast<std::uint32_t>(k);
        auto meets = [&](const Binned& q) {
            return (q.box.lo.x <= c.hi.x) & (q.box.hi.x >= c.lo.x) & (q.box.lo.y <= c.hi.y) & (q.box.hi.y >= c.lo.y) &
                   (q.box.lo.z <= c.hi.z) & (q.box.hi.z >= c.lo.z);
        };
        const float wx = c.hi.x - c.lo.x, wz = c.hi.z - c.lo.z;
        const bool narrow = (wx >= 0.0f) & (wx <= reach_x) & (wz >= 0.0f) & (wz <= reach_z);
        if (narrow && cells_alone && !wide[k]) {
            // Narrow: the cell of its lower corner alone, in rounds of four.
            const std::size_t at = cell(c.lo.x, ox, sx) * kSide + cell(c.lo.z, oz, sz);
            const std::uint32_t first = cell_start[at] / 4, end = cell_start[at + 1] / 4;
            room(4 * (end - first));
            std::uint64_t* const to = pairs.get();
            std::size_t t = taken;
            for (std::uint32_t n = first; n < end; ++n) {
                const BoxRound& r = rounds[n];
                const unsigned mask = round_meets(r, c);
                for (unsigned j = 0; j < 4; ++j) {
                    to[t] = pair(r.index[j], i);
                    t += (mask >> j) & 1u;
                }
            }
            taken = t;
            continue;
        }
        if (wide[k]) {
            for (std::size_t b = 0; b < boxes.size(); ++b) take_if(box_overlaps(c, boxes[b]), static_cast<std::uint32_t>(b), i);
            continue;
        }
        for (std::uint32_t b : every) take_if(box_overlaps(c, boxes[b]), b, i);
        if (spanned.empty()) continue;
        if (!(c.lo.x <= c.hi.x && c.lo.z <= c.hi.z)) {
            // Inverted (or NaN): listed in a column only when its keys are
            // not inverted; such a collider is judged against every box.
            const ColumnKey a = column_key(c.lo.x, c.lo.z), e = column_key(c.hi.x, c.hi.z);
            if (a.x > e.x || a.z > e.z) continue;
            for (std::uint32_t b : spanned) take_if(box_overlaps(c, boxes[b]), b, i);
            continue;
        }
        const std::uint32_t cx0 = cell(c.lo.x, ox, sx), cx1 = cell(c.hi.x, ox, sx);
        const std::uint32_t cz0 = cell(c.lo.z, oz, sz), cz1 = cell(c.hi.z, oz, sz);
        for (std::uint32_t x = cx0; x <= cx1; ++x)
            for (std::uint32_t z = cz0; z <= cz1; ++z) {
                const std::size_t at = x * kSide + z;
                room(cell_start[at + 1] - cell_start[at]);
                for (std::uint32_t n = cell_start[at]; n < cell_start[at + 1]; ++n) {
                    const Binned& q = binned[cell_items[n]];
                    const std::uint32_t fx = std::max(cx0, q.x0), fz = std::max(cz0, q.z0);
                    const bool first = (x == fx) & (z == fz), met = meets(q);
                    pairs[taken] = pair(q.index, i);
                    taken += (first & met) ? 1 : 0;
                }
            }
    }
    std::vector<std::uint32_t> counts(boxes.size(), 0);
    for (std::size_t n = 0; n < taken; ++n) ++counts[pairs[n] >> 32];
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        out[b].resize(counts[b]);
        counts[b] = 0;
    }
    for (std::size_t n = 0; n < taken; ++n) {
        const auto b = static_cast<std::size_t>(pairs[n] >> 32);
        out[b][counts[b]++] = static_cast<std::uint32_t>(pairs[n]);
    }
    return out;
}

void write_element_problems(DumpWriter& w, ElementRef ref) {
    const auto list = w.findings_of(ref);
    if (list.empty()) {
        dump_text_line(w, "   problems: none");
        return;
    }
    const auto& all = w.findings().findings;
    for (std::uint32_t k : list) {
        const Finding& f = all[k];
        dump_lazy(w, kShortestProblemLine,
                  [&] { return fmt::format("   problem: {} {} \"{}\"", f.id, severity_name(f.severity), f.message); });
    }
}

std::vector<std::uint32_t> prop_materials(const Props& props, std::uint32_t i) {
    std::vector<std::uint32_t> out;
    const Prop* p = at(props.props, i);
    if (!p) return out;
    const PropModel* m = at(props.models, p->model);
    if (!m) return out;
    for (const PropMesh& part : m->meshes)
        if (std::find(out.begin(), out.end(), part.material) == out.end()) out.push_back(part.material);
    return out;
}

// ---------------------------------------------------------------------------
// Collider and surface details

namespace {

std::string plane_entry(const Plane& q) {
    static constexpr std::pair<std::string_view, Vec3> axes[] = {{"+x", {1, 0, 0}}, {"-x", {-1, 0, 0}},
                                                                 {"+y", {0, 1, 0}}, {"-y", {0, -1, 0}},
                                                                 {"+z", {0, 0, 1}}, {"-z", {0, 0, -1}}};
    for (const auto& [word, u] : axes)
        if (std::fabs(q.normal.x - u.x) < 0.001f && std::fabs(q.normal.y - u.y) < 0.001f &&
            std::fabs(q.normal.z - u.z) < 0.001f)
            return fmt::format("{} {:.1f}", word, q.distance);
    return fmt::format("({}) {:.1f}", vec2d_text(q.normal), q.distance);
}

std::string shape_line(const DiagView& l, const Collider& c) {
    if (const auto* p = std::get_if<Planes>(&c.shape)) {
        std::string list;
        const std::size_t shown = std::min<std::size_t>(p->planes.size(), 32);
        for (std::size_t k = 0; k < shown; ++k) {
            if (k) list += "  ";
            list += plane_entry(p->planes[k]);
        }
        if (p->planes.size() > shown) {
            if (!list.empty()) list += "  ";
            fmt::format_to(std::back_inserter(list), "... and {} more", p->planes.size() - shown);
        }
        return "   planes: " + list;
    }
    if (const auto* h = std::get_if<Hull>(&c.shape)) {
        std::string sizes;
        const std::size_t shown = std::min<std::size_t>(h->sizes.size(), 24);
        for (std::size_t k = 0; k < shown; ++k) {
            if (k) sizes += ',';
            sizes += std::to_string(h->sizes[k]);
        }
        return fmt::format("   hull: {} points, {} faces (sizes {}{})", h->points.size(), h->sizes.size(), sizes,
                           h->sizes.size() > shown ? ",..." : "");
    }
    if (const auto* m = std::get_if<Mesh>(&c.shape)) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const Vec3& v : m->vertices) {
            lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
            hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        }
        auto extent = [](float a, float b) { return b >= a ? b - a : 0.0f; };
        return fmt::format("   mesh: {} triangles, {} vertices, {:.0f}x{:.0f}x{:.0f}", m->indices.size() / 3,
                           m->vertices.size(), extent(lo.x, hi.x), extent(lo.y, hi.y), extent(lo.z, hi.z));
    }
    const Instance& in = std::get<Instance>(c.shape);
    const CollisionModel* model = at(l.collision_models, in.model);
    const Vec3 s = in.scale3;
    return fmt::format("   instance: collision model {} {} ({} triangles) at {} scale {} rot [{:.3f} {:.3f} {:.3f} "
                       "{:.3f}]",
                       in.model, model ? std::string_view(model->name) : std::string_view("?"),
                       model ? model->mesh.indices.size() / 3 : 0, point_text(in.pos),
                       s.x == s.y && s.y == s.z ? fmt::format("{:.2f}", s.x) : vec2d_text(s), in.rot.x, in.rot.y,
                       in.rot.z, in.rot.w);
}

const symbols::SymbolSource* symbol_source(const symbols::Symbols& sy, std::uint32_t source) {
    return at(sy.sources, source);
}

void write_collider_details(DumpWriter& w, std::uint32_t i) {
    const Collider& c = w.level.colliders[i];
    // Every shape line starts "   mesh: " or longer.
    dump_lazy(w, 9, [&] { return shape_line(w.level, c); });
    if (!w.symbols) return;
    const symbols::Symbols& sy = *w.symbols;
    const symbols::ColliderPart* part = at(sy.colliders, i);
    if (!part) return;
    const symbols::SymbolSource* src = symbol_source(sy, part->source);
    if (!src) return;
    dump_lazy(w, 8, [&] {
        return fmt::format("   sym: {}  part {}  surface_flags {:#x} contents_flags {:#x}", symbols::describe_source(sy, *src),
                           part->part, src->surface_flags, src->contents_flags);
    });
    if (src->material != symbols::kNone)
        if (const symbols::SymbolMaterial* m = at(sy.materials, src->material))
            dump_lazy(w, 17, [&] { return fmt::format("   sym material: {}", symbol_material_text(*m)); });
    // An entity of 0 is the world itself and names no entity here.
    if (src->entity != symbols::kNone && src->entity != 0)
        if (const Entity* e = at(w.level.entities, src->entity))
            dump_lazy(w, 18, [&] { return fmt::format("   sym entity: E{} {}", src->entity, entity_keys_text(e->keys)); });
}

// The run holding triangle t, or none.
const symbols::TriRun* run_holding(const symbols::Symbols& sy, std::uint64_t t) {
    const auto it = std::upper_bound(sy.tri_runs.begin(), sy.tri_runs.end(), t,
                                     [](std::uint64_t v, const symbols::TriRun& r) { return v < r.first; });
    if (it == sy.tri_runs.begin()) return nullptr;
    const symbols::TriRun& r = *(it - 1);
    if (t >= std::uint64_t{r.first} + r.count) return nullptr;
    return &r;
}

void write_surface_details(DumpWriter& w, std::uint32_t i) {
    const Batch& b = w.level.batches[i];
    const std::span<const FloorTri> floor = floor_tris_of(w.index(), i);
    // "   floor tris: 1 upward (area 0 u^2)" at the least; the area is summed
    // only for a line that may fit.
    if (!floor.empty())
        dump_lazy(w, 36, [&] {
            return fmt::format("   floor tris: {} upward (area {:.0f} u^2)", floor.size(), w.floor_of(i).area);
        });
    if (!w.symbols) return;
    const symbols::Symbols& sy = *w.symbols;
    const std::uint64_t first = b.first_index / 3, end = first + b.index_count / 3;
    std::uint64_t t = first;
    for (int taken = 0; t < end && taken < 8; ++taken) {
        const auto it = std::upper_bound(sy.tri_runs.begin(), sy.tri_runs.end(), t,
                                         [](std::uint64_t v, const symbols::TriRun& r) { return v < r.first; });
        if (it == sy.tri_runs.begin()) break;
        const symbols::TriRun& r = *(it - 1);
        const std::uint64_t run_end = std::min<std::uint64_t>(std::uint64_t{r.first} + r.count, 4294967295u);
        if (t >= run_end) break;
        const symbols::SymbolSource* src = symbol_source(sy, r.source);
        dump_lazy(w, 17, [&] {
            return fmt::format("   run tris {}..{}: {}", std::max<std::uint64_t>(r.first, first), std::min(end, run_end),
                               src ? symbols::describe_source(sy, *src) : std::string("-"));
        });
        t = run_end;
    }
    if (const symbols::TriRun* r = run_holding(sy, first))
        if (const symbols::SymbolSource* src = symbol_source(sy, r->source); src && src->material != symbols::kNone)
            if (const symbols::SymbolMaterial* m = at(sy.materials, src->material))
                dump_lazy(w, 17, [&] { return fmt::format("   sym material: {}", symbol_material_text(*m)); });
}

void write_entity_details(DumpWriter& w, std::uint32_t i) {
    const Entity& e = w.level.entities[i];
    for (const KeyValue& kv : e.keys) dump_line(w, fmt::format("   {} = {}", kv.key, kv.value));
    const auto target = std::find_if(e.keys.begin(), e.keys.end(), [](const KeyValue& kv) { return kv.key == "target"; });
    if (target == e.keys.end()) return;
    std::string matches;
    for (std::size_t k = 0; k < w.level.entities.size(); ++k) {
        const Entity& o = w.level.entities[k];
        const auto name =
            std::find_if(o.keys.begin(), o.keys.end(), [](const KeyValue& kv) { return kv.key == "targetname"; });
        if (name == o.keys.end() || name->value != target->value) continue;
        if (!matches.empty()) matches += ", ";
        fmt::format_to(std::back_inserter(matches), "E{} {}", k, o.classname);
    }
    dump_line(w, fmt::format("   target `{}` -> {}", target->value, matches.empty() ? std::string("nothing") : matches));
}

// ---------------------------------------------------------------------------
// The scope

// Membership of elements: a flag per collider and per surface of the level,
// a hashed set for every other element.
class ElementSet {
public:
    explicit ElementSet(const DiagView& l) : flags_{std::vector<std::uint8_t>(l.colliders.size(), 0),
                                                    std::vector<std::uint8_t>(l.batches.size(), 0)} {}
    void insert(ElementRef e) {
        if (const int k = list_of(e); k >= 0)
            flags_[static_cast<std::size_t>(k)][e.index()] = 1;
        else
            others_.insert(e);
    }
    bool contains(ElementRef e) const {
        if (const int k = list_of(e); k >= 0) return flags_[static_cast<std::size_t>(k)][e.index()] != 0;
        return others_.count(e) != 0;
    }

private:
    // 0 for a collider, 1 for a surface of the level, -1 for any other element.
    int list_of(ElementRef e) const {
        const int k = e.kind() == ElementKind::Collider ? 0 : e.kind() == ElementKind::Surface ? 1 : -1;
        return k >= 0 && e.index() < flags_[static_cast<std::size_t>(k)].size() ? k : -1;
    }
    std::array<std::vector<std::uint8_t>, 2> flags_;
    std::unordered_set<ElementRef> others_;
};

struct SelectionState {
    explicit SelectionState(const DiagView& l) : neighbours(l) {}
    std::set<std::uint32_t> mentioned;
    ElementSet neighbours;
};

void write_item_details(DumpWriter& w, ElementRef ref, SelectionState& st) {
    const DiagView& l = w.level;
    const std::uint32_t i = ref.index();
    switch (ref.kind()) {
        case ElementKind::Collider:
            if (i >= l.colliders.size()) return;
            write_collider_details(w, i);
            write_element_problems(w, ref);
            return;
        case ElementKind::Surface:
            if (i >= l.batches.size()) return;
            write_surface_details(w, i);
            write_element_problems(w, ref);
            st.mentioned.insert(l.batches[i].material);
            return;
        case ElementKind::Material: {
            st.mentioned.insert(i);
            std::vector<std::uint32_t> users;
            for (std::size_t k = 0; k < l.batches.size(); ++k)
                if (l.batches[k].material == i) users.push_back(static_cast<std::uint32_t>(k));
            dump_line(w, fmt::format("   batches: {}", users.size()));
            const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(users.size(), w.options.table_cap));
            for (std::size_t k = 0; k < shown; ++k)
                dump_lazy(w, 3 + kShortestSurfaceLine, [&] { return "   " + surface_line(w, users[k]); });
            if (users.size() > shown) dump_line(w, fmt::format("  ... and {} more {}", users.size() - shown, "batches"));
            write_element_problems(w, ref);
            return;
        }
        case ElementKind::Breakable:
        case ElementKind::Door: {
            const OwnedPieces& owned = w.owned_by(ref);
            for (std::uint32_t c : owned.colliders) {
                dump_lazy(w, 3 + kShortestColliderLine, [&] { return "   " + element_line(w, collider_ref(c)); });
                st.neighbours.insert(collider_ref(c));
            }
            for (std::uint32_t b : owned.batches) {
                dump_lazy(w, 3 + kShortestSurfaceLine, [&] { return "   " + element_line(w, surface_ref(b)); });
                st.neighbours.insert(surface_ref(b));
                st.mentioned.insert(l.batches[b].material);
            }
            write_element_problems(w, ref);
            return;
        }
        case ElementKind::Teleport:
            if (const TeleportDest* d = at(l.teleport_dests, i)) write_stand_probe(w, d->pos);
            write_element_problems(w, ref);
            return;
        case ElementKind::Spawn:
            if (const Spawn* s = at(l.spawns, i)) write_stand_probe(w, s->pos);
            write_element_problems(w, ref);
            return;
        case ElementKind::Entity:
            if (i >= l.entities.size()) return;
            write_entity_details(w, i);
            write_element_problems(w, ref);
            return;
        case ElementKind::Prop:
            dump_line(w, "   " + prop_detail_line(l, i));
            for (std::uint32_t m : prop_materials(props_of(l), i)) st.mentioned.insert(m);
            write_element_problems(w, ref);
            return;
        default:
            write_element_problems(w, ref);
            return;
    }
}

void write_item_neighbours(DumpWriter& w, const ElementNeighbours& n, SelectionState& st) {
    const std::uint64_t cap = w.options.table_cap;
    if (!n.colliders.empty()) {
        dump_line(w, fmt::format("   neighbours (colliders overlapping +{:.0f}u): {}", 16.0f, n.colliders.size()));
        const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(n.colliders.size(), cap));
        for (std::size_t k = 0; k < shown; ++k)
            dump_lazy(w, 3 + kShortestColliderLine, [&] { return "   " + write_collider_line(w, n.colliders[k]); });
        if (n.colliders.size() > shown)
            dump_line(w, fmt::format("  ... and {} more {}", n.colliders.size() - shown, "colliders"));
    }
    if (!n.batches.empty()) {
        dump_line(w, fmt::format("   neighbours (surfaces with vertices inside +{:.0f}u): {}", 16.0f, n.batches.size()));
        const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(n.batches.size(), cap));
        for (std::size_t k = 0; k < shown; ++k) {
            dump_lazy(w, 3 + kShortestSurfaceLine, [&] { return "   " + surface_line(w, n.batches[k]); });
            if (const Batch* b = at(w.level.batches, n.batches[k])) st.mentioned.insert(b->material);
        }
        if (n.batches.size() > shown)
            dump_line(w, fmt::format("  ... and {} more {}", n.batches.size() - shown, "surfaces"));
    }
    for (std::uint32_t c : n.colliders) st.neighbours.insert(collider_ref(c));
    for (std::uint32_t b : n.batches) st.neighbours.insert(surface_ref(b));
}

}  // namespace

void write_selection_scope(DumpWriter& w, std::span<const ElementRef> items) {
    SelectionState st(w.level);
    // The neighbour boxes of the items. Their colliders come from one pass
    // over the colliders when the boxes span so many columns that the
    // index's column lists would cost more than that pass; both give the
    // same lists.
    std::vector<std::optional<Aabb>> boxes(items.size());
    std::vector<Aabb> found_boxes;
    std::uint64_t columns = 0;
    for (std::size_t n = 0; n < items.size(); ++n) {
        boxes[n] = neighbour_box(w.level, items[n]);
        if (!boxes[n]) continue;
        found_boxes.push_back(*boxes[n]);
        const std::uint64_t c = columns_of(boxes[n]->lo, boxes[n]->hi);
        if (c <= kMaxColumns) columns += c;
    }
    std::vector<std::vector<std::uint32_t>> colliders;
    if (columns * 8 > w.level.colliders.size())
        colliders = colliders_in_boxes(w.index(), w.level.colliders, found_boxes);
    std::size_t next_box = 0;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const ElementRef ref = items[n];
        st.neighbours.insert(ref);
        dump_line(w, fmt::format("## Selection {}: {}", n + 1, element_tag(ref)));
        dump_lazy(w, shortest_line_of(ref.kind()), [&] { return element_line(w, ref); });
        write_item_details(w, ref, st);
        ElementNeighbours neighbours;
        if (boxes[n]) {
            std::vector<std::uint32_t> near;
            if (colliders.empty())
                colliders_in_box(w.index(), w.level.colliders, boxes[n]->lo, boxes[n]->hi, near);
            else
                near = std::move(colliders[next_box]);
            ++next_box;
            neighbours = neighbours_with(w, ref, *boxes[n], std::move(near));
        }
        write_item_neighbours(w, neighbours, st);
        dump_blank(w);
    }
    if (!st.mentioned.empty()) {
        const std::vector<std::uint32_t> list(st.mentioned.begin(), st.mentioned.end());
        write_materials_table(w, fmt::format("{} mentioned", list.size()), list);
        dump_blank(w);
    }
    ElementSet chosen(w.level);
    for (const ElementRef& e : items) chosen.insert(e);
    std::vector<const Finding*> in_selection, on_neighbours;
    for (const Finding& f : w.findings().findings) {
        auto named = [&](auto&& in) { return std::any_of(f.elements.begin(), f.elements.end(), in); };
        if (named([&](const ElementRef& e) { return chosen.contains(e); }))
            in_selection.push_back(&f);
        else if (named([&](const ElementRef& e) { return st.neighbours.contains(e); }))
            on_neighbours.push_back(&f);
    }
    write_problem_groups(w, "Problems in selection", in_selection, std::nullopt);
    write_problem_groups(w, "Problems on neighbours", on_neighbours, w.options.list_cap);
}

}  // namespace zemt::diag
