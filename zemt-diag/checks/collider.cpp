// The collider pass: the per-collider checks over the pool, then the
// hollow-clip and duplicate checks over groups of colliders.

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-diag/checks/collider.hpp"
#include "zemt-diag/checks/common.hpp"

namespace zemt::diag {

using namespace checks;

namespace {

bool finite3(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The shape text of a degenerate collider, or none when the shape passes its test.
std::optional<std::string> degenerate_shape(const Collider& c, std::size_t models, bool box_bad) {
    switch (c.shape.index()) {
    case 0: {
        const auto& p = std::get<Planes>(c.shape).planes;
        if (box_bad || p.size() < 4) return fmt::format("{} planes", p.size());
        return std::nullopt;
    }
    case 1: {
        const Hull& h = std::get<Hull>(c.shape);
        std::uint64_t sum = 0;
        for (std::uint16_t s : h.sizes) sum += s;
        bool bad = box_bad || sum != h.loops.size() || h.points.size() < 4;
        for (std::uint16_t k : h.loops)
            if (k >= h.points.size()) bad = true;
        if (bad) return fmt::format("{} planes", h.sizes.size());
        return std::nullopt;
    }
    case 2: {
        const Mesh& m = std::get<Mesh>(c.shape);
        bool bad = box_bad || m.indices.size() % 3 != 0 || m.indices.size() < 3;
        for (std::uint32_t k : m.indices)
            if (k >= m.vertices.size()) bad = true;
        if (bad) return fmt::format("{} triangles", m.indices.size() / 3);
        return std::nullopt;
    }
    default: {
        const Instance& in = std::get<Instance>(c.shape);
        if (box_bad || in.model >= models) return fmt::format("collision model {}", in.model);
        return std::nullopt;
    }
    }
}

}  // namespace

float art_reach(Vec3 art_lo, Vec3 art_hi, const Collider& c) {
    float r = 0.0f;
    const float per[3] = {std::max(art_lo.x - c.lo.x, c.hi.x - art_hi.x), std::max(art_lo.y - c.lo.y, c.hi.y - art_hi.y),
                          std::max(art_lo.z - c.lo.z, c.hi.z - art_hi.z)};
    for (float v : per)
        if (v > r) r = v;
    return r;
}

std::vector<Finding> check_collider(const ColliderContext& cx, std::uint32_t i, const Collider& c) {
    std::vector<Finding> out;
    const Vec3 lo = c.lo, hi = c.hi;
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    const std::string label = size_text(lo, hi);
    auto make = [&](std::string_view id, Severity s, std::string msg) {
        return Finding(id, s, std::move(msg)).with_element(collider_ref(i)).with_box(lo, hi);
    };
    const bool box_bad = !finite3(lo) || !finite3(hi) || lo.x > hi.x || lo.y > hi.y || lo.z > hi.z;
    if (auto shape = degenerate_shape(c, cx.view.collision_models.size(), box_bad)) {
        out.push_back(make("collider.degenerate", Severity::Error, fmt::format("{} with {} cannot bound a volume", label, *shape)));
        return out;
    }
    const float m = std::max({0.0f, dx, dy, dz});
    const double volume = static_cast<double>(dx) * static_cast<double>(dy) * static_cast<double>(dz);
    const Aabb& lb = cx.view.bounds;
    if (lb.lo.x - 1 > lo.x || lb.lo.y - 1 > lo.y || lb.lo.z - 1 > lo.z || hi.x > lb.hi.x + 1 || hi.y > lb.hi.y + 1 ||
        hi.z > lb.hi.z + 1)
        out.push_back(make("collider.outside_bounds", Severity::Warn, fmt::format("{} reaches outside the level bounds", label)));
    if (cx.view.kill_y > hi.y)
        out.push_back(make("collider.below_kill", Severity::Info, fmt::format("{} sits entirely below the kill plane", label)));
    if (m < 1.0f)
        out.push_back(make("collider.tiny", Severity::Warn, fmt::format("{} is thinner than a unit on every axis", label))
                          .with_measure(m));
    else if (dx < 4.0f && dy < 4.0f && dz < 4.0f)
        out.push_back(make("collider.tiny", Severity::Info, fmt::format("{} is smaller than {}u on every axis", label, 4))
                          .with_measure(m));
    const bool water = (c.flags & collider_flag::water) != 0;
    const bool sky = (c.flags & collider_flag::sky) != 0;
    const bool ladder = (c.flags & collider_flag::ladder) != 0;
    const bool nodraw = (c.flags & collider_flag::nodraw) != 0;
    if (water && !c.material)
        out.push_back(make("water.no_material", Severity::Info, fmt::format("{} water volume names no surface material", label)));
    if (!sky && !water && (m > 4096.0f || (cx.level_volume > 0.0 && volume > cx.level_volume * 0.125)))
        out.push_back(make("collider.huge", Severity::Info, fmt::format("{} covers an unusually large part of the level", label))
                          .with_measure(m));
    const Vec3 art_lo = grow(lo, -16.0f), art_hi = grow(hi, 16.0f);
    const bool brush = is_brush_shape(c);
    if (brush && ladder && vertex_cells_in_box(cx.index, art_lo, art_hi) == 0)
        out.push_back(make("ladder.no_art", Severity::Warn, fmt::format("{} ladder volume has nothing drawn near it", label))
                          .with_measure(static_cast<float>(volume)));
    if (!brush || sky || water || c.breakable || c.door) return out;
    const int art = vertex_cells_in_box(cx.index, art_lo, art_hi);  // 0 none, 1 some, 2 refused
    if (nodraw) {
        const Finding clip = make("collider.clip", Severity::Info, fmt::format("{} is solid and never drawn by design", label));
        if (art != 0 || m > 4096.0f) {
            out.push_back(clip);
            return out;
        }
        const auto src = source_label(cx.symbols, i);
        if (src && names_hidden_source(*src)) {
            out.push_back(clip);
            return out;
        }
        out.push_back(make("collider.clip_no_art", Severity::Warn,
                           fmt::format("{} clip volume has nothing drawn inside it: a wall the player cannot see", label))
                          .with_measure(static_cast<float>(volume)));
        return out;
    }
    if (ladder || art == 2 || c.kind == ColliderKind::Volume) return out;
    if (art == 0) {
        out.push_back(make("collider.invisible", Severity::Warn,
                           fmt::format("{} has no drawn art inside it: a wall the player cannot see", label))
                          .with_measure(static_cast<float>(volume)));
        return out;
    }
    const auto vb = vertex_bounds_in_box(cx.index, cx.mesh.positions, art_lo, art_hi);
    if (!vb || vb->count == 0) return out;
    const float reach = art_reach(vb->lo, vb->hi, c);
    if (reach > 32.0f)
        out.push_back(make("collider.fat", Severity::Info, fmt::format("{} reaches {:.0f}u past the art inside it", label, reach))
                          .with_measure(reach));
    return out;
}

void check_hollow_clip(const DiagView& view, const DiagMesh& mesh, const DiagIndex& index,
                       const symbols::Symbols* symbols, Findings& out) {
    if (!symbols) {
        out.skip("collider.hollow_clip", "the .qelt sidecar is missing, so clip volumes cannot be grouped");
        return;
    }
    std::unordered_map<std::uint32_t, std::size_t> group_of;
    std::vector<std::vector<std::uint32_t>> groups;  // in order of their first collider
    for (std::size_t i = 0; i < view.colliders.size(); ++i) {
        const Collider& c = view.colliders[i];
        if (!(c.flags & collider_flag::nodraw) || c.breakable || c.door) continue;
        if (i >= symbols->colliders.size()) continue;
        const std::uint32_t src = symbols->colliders[i].source;
        if (src == symbols::kNone) continue;
        auto [it, fresh] = group_of.try_emplace(src, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(static_cast<std::uint32_t>(i));
    }
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& g : groups) {
        if (g.size() < 4) continue;
        Aabb u{{inf, inf, inf}, {-inf, -inf, -inf}};
        for (std::uint32_t i : g) {
            const Collider& c = view.colliders[i];
            u.lo = {std::fmin(u.lo.x, c.lo.x), std::fmin(u.lo.y, c.lo.y), std::fmin(u.lo.z, c.lo.z)};
            u.hi = {std::fmax(u.hi.x, c.hi.x), std::fmax(u.hi.y, c.hi.y), std::fmax(u.hi.z, c.hi.z)};
        }
        const float ex[3] = {u.hi.x - u.lo.x, u.hi.y - u.lo.y, u.hi.z - u.lo.z};
        bool ok = true;
        for (float e : ex)
            if (!std::isfinite(e) || !(e >= 48.0f)) ok = false;
        if (!ok || largest_extent(u.lo, u.hi) > 4096.0f) continue;
        for (std::uint32_t i : g) {
            const Collider& c = view.colliders[i];
            if (largest_extent(c.lo, c.hi) > 4096.0f) {
                ok = false;
                break;
            }
            const auto label = source_label(symbols, i);
            if (label && names_hidden_source(*label)) {
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        const auto inner = vertex_bounds_in_box(index, mesh.positions, grow(u.lo, 16.0f), grow(u.hi, -16.0f));
        if (!inner || inner->count > 0) continue;
        Finding f("collider.hollow_clip", Severity::Warn,
                  fmt::format("{} clip volume is a {}-part shell with nothing drawn inside it: an invisible box the player "
                              "walks into",
                              size_text(u.lo, u.hi), g.size()));
        for (std::uint32_t i : g) f = std::move(f).with_element(collider_ref(i));
        const double vol = static_cast<double>(ex[0]) * static_cast<double>(ex[1]) * static_cast<double>(ex[2]);
        out.push(std::move(f).with_box(u.lo, u.hi).with_measure(static_cast<float>(vol)));
    }
}

namespace {

std::int32_t doubled_key(float v) {
    const float r = std::round(v * 2.0f);
    if (std::isnan(r)) return 0;
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

struct DupKey {
    std::int32_t box[6];
    std::uint64_t planes;
    std::uint32_t flags;
    bool operator==(const DupKey& o) const {
        return std::equal(box, box + 6, o.box) && planes == o.planes && flags == o.flags;
    }
};
struct DupHash {
    std::size_t operator()(const DupKey& k) const noexcept {
        std::uint64_t h = 0xCBF29CE484222325ull;
        auto mixin = [&](std::uint64_t v) {
            h ^= v;
            h *= 0x100000001B3ull;
            h ^= h >> 29;
        };
        for (std::int32_t b : k.box) mixin(static_cast<std::uint32_t>(b));
        mixin(k.planes);
        mixin(k.flags);
        return static_cast<std::size_t>(h);
    }
};

}  // namespace

void check_duplicate(const DiagView& view, Findings& out) {
    std::unordered_map<DupKey, std::size_t, DupHash> group_of;
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::size_t i = 0; i < view.colliders.size(); ++i) {
        const Collider& c = view.colliders[i];
        std::uint64_t planes = 0;
        if (const Planes* p = std::get_if<Planes>(&c.shape))
            planes = p->planes.size();
        else if (const Hull* h = std::get_if<Hull>(&c.shape))
            planes = h->sizes.size();
        else
            continue;
        const DupKey key{{doubled_key(c.lo.x), doubled_key(c.lo.y), doubled_key(c.lo.z), doubled_key(c.hi.x),
                          doubled_key(c.hi.y), doubled_key(c.hi.z)},
                         planes,
                         c.flags};
        auto [it, fresh] = group_of.try_emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(static_cast<std::uint32_t>(i));
    }
    for (const auto& g : groups) {
        if (g.size() < 2) continue;
        const Collider& first = view.colliders[g[0]];
        Finding f("collider.duplicate", Severity::Info,
                  fmt::format("{} colliders share the same box, plane count and flags at {}", g.size(),
                              pos_text(centre(first.lo, first.hi))));
        for (std::uint32_t i : g) f = std::move(f).with_element(collider_ref(i));
        out.push(std::move(f).with_box(first.lo, first.hi).with_measure(static_cast<float>(g.size())));
    }
}

Findings collider_pass(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                       const symbols::Symbols* symbols, const CheckOptions& options) {
    Findings out(options.max_per_id);
    const Aabb& b = view.bounds;
    const double ex = std::max(0.0f, b.hi.x - b.lo.x), ey = std::max(0.0f, b.hi.y - b.lo.y),
                 ez = std::max(0.0f, b.hi.z - b.lo.z);
    const ColliderContext cx{view, index, mesh, symbols, ex * ey * ez};
    auto lists = platform::pool::map<std::vector<Finding>>(
        view.colliders.size(),
        [&](std::size_t i) { return check_collider(cx, static_cast<std::uint32_t>(i), view.colliders[i]); }, 256);
    for (auto& l : lists)
        for (Finding& f : l) out.push(std::move(f));
    check_hollow_clip(view, mesh, index, symbols, out);
    check_duplicate(view, out);
    return out;
}

}  // namespace zemt::diag
