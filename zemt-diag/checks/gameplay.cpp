// The gameplay pass: spawns and teleport destinations (a player box put at
// each), then the pieces of breakables and doors, then triggers.

#include <algorithm>
#include <cmath>
#include <vector>

#include "zemt-diag/checks/common.hpp"
#include "zemt-diag/text.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::diag {

using namespace checks;

namespace {

constexpr float kSearchDepth = 2000.0f;

void spawn_checks(const DiagView& view, const DiagIndex& index, const CheckOptions& o, Findings& out) {
    for (std::size_t i = 0; i < view.spawns.size(); ++i) {
        const Spawn& s = view.spawns[i];
        const std::string label = s.team ? fmt::format("{} {} spawn", spawn_kind_text(s.kind), *s.team)
                                         : fmt::format("{} spawn", spawn_kind_text(s.kind));
        const std::string at = pos_text(s.pos);
        const Severity grave = (s.kind == SpawnKind::Team || s.team) ? Severity::Error : Severity::Warn;
        auto make = [&](std::string_view id, Severity sev, std::string msg) {
            return Finding(id, sev, std::move(msg)).at(s.pos).with_element(spawn_ref(static_cast<std::uint32_t>(i)));
        };
        const FloorProbe p = probe_floor(index, o, s.pos);
        if (p.blocked) {
            out.push(make("spawn.blocked", grave, fmt::format("{} at {} starts inside a solid", label, at)));
        } else {
            if (p.crouch_only)
                out.push(make("spawn.low_ceiling", Severity::Warn, fmt::format("{} at {} only fits a crouching player", label, at)));
            if (p.drop >= kSearchDepth)
                out.push(make("spawn.no_floor", grave,
                              fmt::format("{} at {} has no floor within {:.0f}u below it", label, at, kSearchDepth))
                             .with_measure(p.drop));
        }
        const Aabb& b = view.bounds;
        if (s.pos.x < b.lo.x || s.pos.y < b.lo.y || s.pos.z < b.lo.z || s.pos.x > b.hi.x || s.pos.y > b.hi.y ||
            s.pos.z > b.hi.z)
            out.push(make("spawn.outside_bounds", Severity::Warn, fmt::format("{} at {} is outside the level bounds", label, at)));
        const Vec3 eye{s.pos.x, s.pos.y + o.eye, s.pos.z};
        const float yaw = s.yaw * 0.017453292f;
        const Vec3 dir{-std::sin(yaw), 0.0f, -std::cos(yaw)};
        if (const auto hit = trace::trace_ray(index.world, eye, dir, 24.0f)) {
            Finding f = make("spawn.facing_wall", Severity::Info,
                             fmt::format("{} at {} faces a wall {:.0f}u away", label, at, hit->distance))
                            .with_measure(hit->distance);
            if (hit->collider) f = std::move(f).with_element(collider_ref(*hit->collider));
            out.push(std::move(f));
        }
    }
}

void teleport_checks(const DiagView& view, const DiagIndex& index, const CheckOptions& o, Findings& out) {
    std::vector<std::uint8_t> used(view.teleport_dests.size(), 0);
    for (const Trigger& t : view.triggers)
        if (const Teleport* tp = std::get_if<Teleport>(&t.kind))
            if (tp->dest < used.size()) used[tp->dest] = 1;
    for (std::size_t i = 0; i < view.teleport_dests.size(); ++i) {
        const Vec3 pos = view.teleport_dests[i].pos;
        const std::string at = pos_text(pos);
        auto make = [&](std::string_view id, Severity sev, std::string msg) {
            return Finding(id, sev, std::move(msg)).at(pos).with_element(teleport_ref(static_cast<std::uint32_t>(i)));
        };
        const FloorProbe p = probe_floor(index, o, pos);
        if (p.blocked)
            out.push(make("teleport.dest_in_solid", Severity::Error, fmt::format("teleport destination at {} is inside a solid", at)));
        else if (p.drop >= kSearchDepth)
            out.push(make("teleport.dest_no_floor", Severity::Warn,
                          fmt::format("teleport destination at {} has no floor below it", at))
                         .with_measure(p.drop));
        if (!used[i])
            out.push(make("teleport.dest_unused", Severity::Info,
                          fmt::format("teleport destination at {} is the target of no trigger", at)));
    }
}

struct OwnerPieces {
    std::vector<std::uint32_t> batches;
    std::vector<std::uint32_t> colliders;
    std::vector<std::uint32_t> doors;
    std::optional<Aabb> batch_box;
    std::optional<Aabb> collider_box;
};

void add_door(std::vector<std::uint32_t>& doors, std::uint32_t d) {
    if (std::find(doors.begin(), doors.end(), d) == doors.end()) doors.push_back(d);
}

bool within(Vec3 p, const Aabb& b, float g) {
    return b.lo.x - g <= p.x && p.x <= b.hi.x + g && b.lo.y - g <= p.y && p.y <= b.hi.y + g && b.lo.z - g <= p.z &&
           p.z <= b.hi.z + g;
}

Finding with_pieces(Finding f, const OwnerPieces& p) {
    for (std::uint32_t c : p.colliders) f = std::move(f).with_element(collider_ref(c));
    for (std::uint32_t b : p.batches) f = std::move(f).with_element(surface_ref(b));
    return f;
}

void owner_checks(const DiagView& view, const DiagIndex& index, Findings& out) {
    std::vector<OwnerPieces> brk(view.breakables.size()), door(view.doors.size());
    for (std::size_t j = 0; j < view.batches.size(); ++j) {
        const Batch& b = view.batches[j];
        if (b.breakable && *b.breakable < brk.size()) {
            OwnerPieces& p = brk[*b.breakable];
            grow_box(p.batch_box, b.bounds.lo, b.bounds.hi);
            p.batches.push_back(static_cast<std::uint32_t>(j));
            if (b.door) add_door(p.doors, *b.door);
        }
        if (b.door && *b.door < door.size()) {
            OwnerPieces& p = door[*b.door];
            grow_box(p.batch_box, b.bounds.lo, b.bounds.hi);
            p.batches.push_back(static_cast<std::uint32_t>(j));
        }
    }
    for (std::size_t j = 0; j < view.colliders.size(); ++j) {
        const Collider& c = view.colliders[j];
        if (c.breakable && *c.breakable < brk.size()) {
            OwnerPieces& p = brk[*c.breakable];
            grow_box(p.collider_box, c.lo, c.hi);
            p.colliders.push_back(static_cast<std::uint32_t>(j));
            if (c.door) add_door(p.doors, *c.door);
        }
        if (c.door && *c.door < door.size()) {
            OwnerPieces& p = door[*c.door];
            grow_box(p.collider_box, c.lo, c.hi);
            p.colliders.push_back(static_cast<std::uint32_t>(j));
        }
    }
    std::vector<std::uint32_t> cands;
    for (std::size_t l = 0; l < view.breakables.size(); ++l) {
        const Breakable& br = view.breakables[l];
        const OwnerPieces& p = brk[l];
        const std::string label = fmt::format("{} breakable {}", breakable_kind_text(br.kind), size_text(br.lo, br.hi));
        auto make = [&](std::string_view id, std::string msg, std::optional<ElementRef> second = std::nullopt) {
            Finding f = Finding(id, Severity::Warn, std::move(msg)).with_element(breakable_ref(static_cast<std::uint32_t>(l)));
            if (second) f = std::move(f).with_element(*second);
            return with_pieces(std::move(f), p).with_box(br.lo, br.hi);
        };
        if (p.batch_box && p.collider_box) {
            const bool agree = within(centre(p.collider_box->lo, p.collider_box->hi), *p.batch_box, 1.0f) &&
                               within(centre(p.batch_box->lo, p.batch_box->hi), *p.collider_box, 1.0f);
            if (!agree)
                out.push(make("breakable.mismatch", fmt::format("{} is drawn at {} but solid at {}", label,
                                                                box_text(*p.batch_box), box_text(*p.collider_box))));
        } else if (p.collider_box) {
            out.push(make("breakable.no_batch", fmt::format("{} is solid but nothing drawn belongs to it", label)));
        } else if (p.batch_box) {
            out.push(make("breakable.no_collider", fmt::format("{} is drawn but nothing solid belongs to it", label)));
        }
        if (p.doors.empty() && br.door) {
            out.push(make("breakable.door_unmoved",
                          fmt::format("{} names door D{} but nothing belonging to it moves with that door", label, *br.door),
                          door_ref(*br.door)));
        } else if (!p.doors.empty() && !br.door) {
            out.push(make("breakable.door_unnamed",
                          fmt::format("{} is moved by door D{} but does not name it, so a reader spawns its debris at the "
                                      "closed pose",
                                      label, p.doors[0]),
                          door_ref(p.doors[0])));
        } else if (!p.doors.empty() && std::find(p.doors.begin(), p.doors.end(), *br.door) == p.doors.end()) {
            std::string list;
            for (std::uint32_t d : p.doors) list += (list.empty() ? "" : ", ") + fmt::format("D{}", d);
            out.push(make("breakable.door_mismatch",
                          fmt::format("{} names door D{} but its pieces are moved by {}", label, *br.door, list),
                          door_ref(*br.door)));
        }
        if (p.collider_box) {
            const Aabb& cb = *p.collider_box;
            colliders_in_box(index, view.colliders, cb.lo, cb.hi, cands);
            for (std::uint32_t k : cands) {
                const Collider& c = view.colliders[k];
                if (c.breakable || c.door || (c.flags & collider_flag::shootthrough) || !is_brush_shape(c)) continue;
                if (!(c.lo.x - 1 <= cb.lo.x && c.lo.y - 1 <= cb.lo.y && c.lo.z - 1 <= cb.lo.z && cb.hi.x <= c.hi.x + 1 &&
                      cb.hi.y <= c.hi.y + 1 && cb.hi.z <= c.hi.z + 1))
                    continue;
                out.push(make("breakable.buried",
                              fmt::format("{} sits entirely inside a solid world collider, so a shot never reaches it", label),
                              collider_ref(k)));
                break;
            }
        }
    }
    for (std::size_t d = 0; d < view.doors.size(); ++d) {
        const Door& dr = view.doors[d];
        const OwnerPieces& p = door[d];
        const std::string label = fmt::format("door {}", size_text(dr.lo, dr.hi));
        auto make = [&](std::string_view id, Severity sev, std::string msg, bool pieces) {
            Finding f = Finding(id, sev, std::move(msg)).with_element(door_ref(static_cast<std::uint32_t>(d)));
            if (pieces) f = with_pieces(std::move(f), p);
            return std::move(f).with_box(dr.lo, dr.hi);
        };
        if (!p.batch_box) out.push(make("door.no_batch", Severity::Warn, fmt::format("{} moves nothing drawn", label), true));
        if (!p.collider_box) out.push(make("door.no_collider", Severity::Warn, fmt::format("{} moves nothing solid", label), true));
        if (dr.trigger == DoorTrigger::Proximity && !dr.trigger_box)
            out.push(make("door.no_trigger_box", Severity::Info,
                          fmt::format("{} opens on proximity but has no trigger box", label), false));
        if (const Swing* sw = std::get_if<Swing>(&dr.kind)) {
            const Vec3 h = sw->hinge;
            if (h.x < dr.lo.x - 16 || h.y < dr.lo.y - 16 || h.z < dr.lo.z - 16 || h.x > dr.hi.x + 16 ||
                h.y > dr.hi.y + 16 || h.z > dr.hi.z + 16)
                out.push(make("door.hinge_outside", Severity::Warn, fmt::format("{} swings about a hinge outside its box", label),
                              false));
        }
    }
}

void trigger_checks(const DiagView& view, Findings& out) {
    for (std::size_t g = 0; g < view.triggers.size(); ++g) {
        const Trigger& t = view.triggers[g];
        const std::string size = size_text(t.lo, t.hi);
        auto make = [&](std::string_view id, std::string msg) {
            return Finding(id, Severity::Warn, std::move(msg))
                .with_element(trigger_ref(static_cast<std::uint32_t>(g)))
                .with_box(t.lo, t.hi);
        };
        if (t.hi.x - t.lo.x <= 0 || t.hi.y - t.lo.y <= 0 || t.hi.z - t.lo.z <= 0)
            out.push(make("trigger.empty", fmt::format("trigger {} has no volume", size)));
        if (const Push* p = std::get_if<Push>(&t.kind))
            if (std::fabs(p->velocity.x) < 0.001f && std::fabs(p->velocity.y) < 0.001f && std::fabs(p->velocity.z) < 0.001f)
                out.push(make("trigger.push_zero", fmt::format("push trigger {} pushes with zero velocity", size)));
    }
}

}  // namespace

Findings check_gameplay(const DiagIndex& index, const DiagView& view, const DiagMesh&, const symbols::Symbols*,
                        const CheckOptions& options) {
    Findings out(options.max_per_id);
    spawn_checks(view, index, options, out);
    teleport_checks(view, index, options, out);
    owner_checks(view, index, out);
    trigger_checks(view, out);
    return out;
}

}  // namespace zemt::diag
