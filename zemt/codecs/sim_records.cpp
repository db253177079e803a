// Gameplay records of the simulation section: breakables, doors, triggers and
// teleport destinations, spawns, hurt volumes, movers, rides, climbs, uses.

#include "zemt/codecs/sim_records.hpp"

#include <cstring>
#include <type_traits>
#include <variant>

#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim_util.hpp"

namespace zemt::codecs {

namespace {

template <typename E>
platform::Result<E> enum_below(std::uint8_t byte, std::uint8_t count, const char* subject) {
    if (byte >= count) return platform::failf("unknown {} {}", subject, byte);
    return static_cast<E>(byte);
}

flatbuffers::Offset<flatbuffers::String> optional_text(flatbuffers::FlatBufferBuilder& b,
                                                        const std::optional<std::string>& s) {
    if (!s) return 0;
    return b.CreateString(*s);
}

flatbuffers::Offset<flatbuffers::Vector<std::uint32_t>> u32s_unless_empty(
    flatbuffers::FlatBufferBuilder& b, const std::vector<std::uint32_t>& v) {
    if (v.empty()) return 0;
    return b.CreateVector(v);
}

std::uint64_t optional_string_bound(const std::optional<std::string>& s) {
    return s ? bound::string(s->size()) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Enumerations

platform::Result<BreakableKind> breakable_kind_from_u8(std::uint8_t byte) {
    return enum_below<BreakableKind>(byte, 7, "breakable kind");
}
platform::Result<DoorTrigger> door_trigger_from_u8(std::uint8_t byte) {
    return enum_below<DoorTrigger>(byte, 3, "door trigger");
}
platform::Result<SpawnKind> spawn_kind_from_u8(std::uint8_t byte) {
    return enum_below<SpawnKind>(byte, 4, "spawn kind");
}
platform::Result<MoverKind> mover_kind_from_u8(std::uint8_t byte) {
    return enum_below<MoverKind>(byte, 5, "mover kind");
}
platform::Result<MoverStart> mover_start_from_u8(std::uint8_t byte) {
    return enum_below<MoverStart>(byte, 3, "mover start");
}
platform::Result<RideKind> ride_kind_from_u8(std::uint8_t byte) {
    return enum_below<RideKind>(byte, 3, "ride kind");
}
platform::Result<UseKind> use_kind_from_u8(std::uint8_t byte) {
    return enum_below<UseKind>(byte, 4, "use kind");
}
platform::Result<TargetKind> target_kind_from_u8(std::uint8_t byte) {
    return enum_below<TargetKind>(byte, 6, "target kind");
}

// ---------------------------------------------------------------------------
// Breakables

platform::Result<Breakable> decode_breakable(const fb::Breakable& t) {
    Breakable r;
    r.model = t.model();
    ZEMT_TRY(r.kind, breakable_kind_from_u8(t.kind()));
    r.health = t.health();
    r.lo = struct_or<Vec3>(&t, fb::Breakable::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Breakable::VT_HI);
    r.door = from_optional(t.door());
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    r.mover = from_optional(t.mover());
    r.site = from_optional(t.site());
    if (const auto* stages = t.stages()) {
        r.stages.reserve(stages->size());
        for (const fb::BreakableStage* s : *stages) {
            r.stages.push_back(BreakableStage{s->health(), schema::collect_u32s(s->batches()),
                                              schema::collect_u32s(s->colliders())});
        }
    }
    r.explodes = t.explodes();
    r.harmed_by = from_optional(t.harmed_by());
    return r;
}

flatbuffers::Offset<fb::Breakable> encode_breakable(flatbuffers::FlatBufferBuilder& b,
                                                    const Breakable& r) {
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::BreakableStage>>> stages;
    if (!r.stages.empty()) {
        std::vector<flatbuffers::Offset<fb::BreakableStage>> tables;
        tables.reserve(r.stages.size());
        for (const BreakableStage& s : r.stages) {
            const auto batches = u32s_unless_empty(b, s.batches);
            const auto colliders = u32s_unless_empty(b, s.colliders);
            tables.push_back(fb::CreateBreakableStage(b, s.health, batches, colliders));
        }
        stages = b.CreateVector(tables);
    }
    const fb::Vec3 lo = fb_vec3(r.lo);
    const fb::Vec3 hi = fb_vec3(r.hi);
    return fb::CreateBreakable(b, r.model, static_cast<std::uint8_t>(r.kind), r.health, &lo, &hi,
                               to_optional(r.door), to_optional(r.gametypes), stages,
                               to_optional(r.mover), r.explodes, to_optional(r.variants),
                               to_optional(r.variants_not), to_optional(r.harmed_by),
                               to_optional(r.site));
}

std::uint64_t breakable_bound(const Breakable& r) {
    std::uint64_t n = bound::table(14) + 2 * bound::struct_field(12) +
                      bound::vector(r.stages.size(), 4);
    for (const BreakableStage& s : r.stages) {
        n += bound::table(3) + bound::vector(s.batches.size(), 4) +
             bound::vector(s.colliders.size(), 4);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Doors

platform::Result<Door> decode_door(const fb::Door& t) {
    Door r;
    const auto type = static_cast<std::uint8_t>(t.kind_type());
    if (type != 1 && type != 2) return platform::failf("unknown door kind {}", type);
    const void* value = t.kind();
    if (!value) return platform::failf("door kind {} without its table", type);
    if (type == 1) {
        const auto* s = static_cast<const fb::Slide*>(value);
        r.kind = Slide{struct_or<Vec3>(s, fb::Slide::VT_DIR), s->distance()};
    } else {
        const auto* s = static_cast<const fb::Swing*>(value);
        r.kind = Swing{struct_or<Vec3>(s, fb::Swing::VT_HINGE), s->degrees(),
                       struct_or<Vec3>(s, fb::Swing::VT_AXIS, Vec3{0.0f, 1.0f, 0.0f})};
    }
    r.model = t.model();
    r.speed = t.speed();
    r.wait = t.wait();
    ZEMT_TRY(r.trigger, door_trigger_from_u8(t.trigger()));
    r.lo = struct_or<Vec3>(&t, fb::Door::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Door::VT_HI);
    r.trigger_box = struct_at<Aabb>(&t, fb::Door::VT_TRIGGER_BOX);
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    r.team = optional_string(t.team());
    r.health = t.health();
    return r;
}

flatbuffers::Offset<fb::Door> encode_door(flatbuffers::FlatBufferBuilder& b, const Door& r) {
    flatbuffers::Offset<void> kind;
    fb::DoorKind type = fb::DoorKind::NONE;
    if (const auto* swing = std::get_if<Swing>(&r.kind)) {
        const fb::Vec3 hinge = fb_vec3(swing->hinge);
        const fb::Vec3 axis = fb_vec3(swing->axis);
        kind = fb::CreateSwing(b, &hinge, swing->degrees, &axis).Union();
        type = fb::DoorKind::Swing;
    } else {
        const Slide& slide = std::get<Slide>(r.kind);
        const fb::Vec3 dir = fb_vec3(slide.dir);
        kind = fb::CreateSlide(b, &dir, slide.distance).Union();
        type = fb::DoorKind::Slide;
    }
    const auto team = optional_text(b, r.team);
    const fb::Vec3 lo = fb_vec3(r.lo);
    const fb::Vec3 hi = fb_vec3(r.hi);
    fb::Aabb box;
    if (r.trigger_box) box = fb_aabb(*r.trigger_box);
    return fb::CreateDoor(b, r.model, type, kind, r.speed, r.wait,
                          static_cast<std::uint8_t>(r.trigger), &lo, &hi,
                          r.trigger_box ? &box : nullptr, to_optional(r.gametypes), team, r.health,
                          to_optional(r.variants), to_optional(r.variants_not));
}

std::uint64_t door_bound(const Door& r) {
    return bound::table(3) + 2 * bound::struct_field(12) + optional_string_bound(r.team) +
           bound::table(14) + 2 * bound::struct_field(12) + bound::struct_field(24);
}

// ---------------------------------------------------------------------------
// Triggers and teleport destinations

platform::Result<Trigger> decode_trigger(const fb::Trigger& t) {
    Trigger r;
    const auto type = static_cast<std::uint8_t>(t.kind_type());
    if (type != 1 && type != 2) return platform::failf("unknown trigger kind {}", type);
    const void* value = t.kind();
    if (!value) return platform::failf("trigger kind {} without its table", type);
    if (type == 1) {
        r.kind = Push{struct_or<Vec3>(static_cast<const fb::Push*>(value), fb::Push::VT_VELOCITY)};
    } else {
        r.kind = Teleport{static_cast<const fb::Teleport*>(value)->dest()};
    }
    r.model = t.model();
    r.lo = struct_or<Vec3>(&t, fb::Trigger::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Trigger::VT_HI);
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    return r;
}

std::vector<TeleportDest> decode_teleport_dests(
    const flatbuffers::Vector<const fb::TeleportDest*>* v) {
    return copy_structs<TeleportDest>(v);
}

flatbuffers::Offset<fb::Trigger> encode_trigger(flatbuffers::FlatBufferBuilder& b,
                                                const Trigger& r) {
    flatbuffers::Offset<void> kind;
    fb::TriggerKind type = fb::TriggerKind::NONE;
    if (const auto* tp = std::get_if<Teleport>(&r.kind)) {
        kind = fb::CreateTeleport(b, tp->dest).Union();
        type = fb::TriggerKind::Teleport;
    } else {
        const fb::Vec3 velocity = fb_vec3(std::get<Push>(r.kind).velocity);
        kind = fb::CreatePush(b, &velocity).Union();
        type = fb::TriggerKind::Push;
    }
    const fb::Vec3 lo = fb_vec3(r.lo);
    const fb::Vec3 hi = fb_vec3(r.hi);
    return fb::CreateTrigger(b, r.model, type, kind, &lo, &hi, to_optional(r.gametypes),
                             to_optional(r.variants), to_optional(r.variants_not));
}

flatbuffers::Offset<flatbuffers::Vector<const fb::TeleportDest*>> encode_teleport_dests(
    flatbuffers::FlatBufferBuilder& b, const std::vector<TeleportDest>& dests) {
    return create_structs<fb::TeleportDest>(b, dests);
}

std::uint64_t trigger_bound(const Trigger&) {
    return bound::table(1) + bound::struct_field(12) + bound::table(8) +
           2 * bound::struct_field(12);
}

// ---------------------------------------------------------------------------
// Spawns

platform::Result<Spawn> decode_spawn(const fb::Spawn& t) {
    Spawn r;
    r.pos = struct_or<Vec3>(&t, fb::Spawn::VT_POS);
    r.yaw = t.yaw();
    ZEMT_TRY(r.kind, spawn_kind_from_u8(t.kind()));
    r.team = optional_string(t.team());
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    return r;
}

flatbuffers::Offset<fb::Spawn> encode_spawn(flatbuffers::FlatBufferBuilder& b, const Spawn& r) {
    const auto team = optional_text(b, r.team);
    const fb::Vec3 pos = fb_vec3(r.pos);
    return fb::CreateSpawn(b, &pos, r.yaw, static_cast<std::uint8_t>(r.kind), team,
                           to_optional(r.gametypes), to_optional(r.variants),
                           to_optional(r.variants_not));
}

std::uint64_t spawn_bound(const Spawn& r) {
    return optional_string_bound(r.team) + bound::table(7) + bound::struct_field(12);
}

// ---------------------------------------------------------------------------
// Hurt volumes

platform::Result<HurtVolume> decode_hurt_volume(const fb::HurtVolume& t) {
    HurtVolume r;
    const auto type = static_cast<std::uint8_t>(t.kind_type());
    if (type != 1 && type != 2) return platform::failf("unknown hurt kind {}", type);
    if (type == 2) {
        const auto* d = t.kind_as_Damage();
        if (!d) return platform::failf("hurt kind {} without its table", type);
        r.kind = Damage{d->amount(), d->interval()};
    } else {
        if (!t.kind()) return platform::failf("hurt kind {} without its table", type);
        r.kind = Kill{};
    }
    r.name = schema::copy_string(t.name());
    r.lo = struct_or<Vec3>(&t, fb::HurtVolume::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::HurtVolume::VT_HI);
    r.planes = copy_structs<Plane>(t.planes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    return r;
}

flatbuffers::Offset<fb::HurtVolume> encode_hurt_volume(flatbuffers::FlatBufferBuilder& b,
                                                       const HurtVolume& r) {
    const auto name = b.CreateString(r.name);
    flatbuffers::Offset<void> kind;
    fb::HurtKind type = fb::HurtKind::NONE;
    if (const auto* d = std::get_if<Damage>(&r.kind)) {
        kind = fb::CreateDamage(b, d->amount, d->interval).Union();
        type = fb::HurtKind::Damage;
    } else {
        kind = fb::CreateKill(b).Union();
        type = fb::HurtKind::Kill;
    }
    const auto planes = create_structs<fb::Plane>(b, r.planes);
    const fb::Vec3 lo = fb_vec3(r.lo);
    const fb::Vec3 hi = fb_vec3(r.hi);
    return fb::CreateHurtVolume(b, name, type, kind, &lo, &hi, planes, to_optional(r.variants),
                                to_optional(r.variants_not));
}

std::uint64_t hurt_volume_bound(const HurtVolume& r) {
    return bound::string(r.name.size()) + bound::table(2) + bound::vector(r.planes.size(), 16) +
           bound::table(8) + 2 * bound::struct_field(12);
}

// ---------------------------------------------------------------------------
// Movers

platform::Result<Mover> decode_mover(const fb::Mover& t) {
    Mover r;
    ZEMT_TRY(r.kind, mover_kind_from_u8(t.kind()));
    r.path = copy_structs<PathPoint>(t.path());
    r.spin = struct_or<Vec3>(&t, fb::Mover::VT_SPIN);
    r.turn = t.turn();
    r.hinge = struct_or<Vec3>(&t, fb::Mover::VT_HINGE);
    r.lo = struct_or<Vec3>(&t, fb::Mover::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Mover::VT_HI);
    r.batches = schema::collect_u32s(t.batches());
    r.props = schema::collect_u32s(t.props());
    ZEMT_TRY(r.start, mover_start_from_u8(t.start()));
    ZEMT_TRY(r.trigger, door_trigger_from_u8(t.trigger()));
    r.trigger_box = struct_at<Aabb>(&t, fb::Mover::VT_TRIGGER_BOX);
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    r.team = optional_string(t.team());
    return r;
}

flatbuffers::Offset<fb::Mover> encode_mover(flatbuffers::FlatBufferBuilder& b, const Mover& r) {
    flatbuffers::Offset<flatbuffers::Vector<const fb::PathPoint*>> path;
    if (!r.path.empty()) path = create_structs<fb::PathPoint>(b, r.path);
    const auto batches = u32s_unless_empty(b, r.batches);
    const auto props = u32s_unless_empty(b, r.props);
    const auto team = optional_text(b, r.team);
    const fb::Vec3 spin = fb_vec3(r.spin);
    const fb::Vec3 hinge = fb_vec3(r.hinge);
    const fb::Vec3 lo = fb_vec3(r.lo);
    const fb::Vec3 hi = fb_vec3(r.hi);
    fb::Aabb box;
    if (r.trigger_box) box = fb_aabb(*r.trigger_box);
    return fb::CreateMover(b, static_cast<std::uint8_t>(r.kind), path, &spin, r.turn, &hinge, &lo,
                           &hi, batches, props, static_cast<std::uint8_t>(r.start),
                           static_cast<std::uint8_t>(r.trigger), r.trigger_box ? &box : nullptr,
                           to_optional(r.gametypes), team, to_optional(r.variants),
                           to_optional(r.variants_not));
}

std::uint64_t mover_bound(const Mover& r) {
    return bound::vector(r.path.size(), 20) + bound::vector(r.batches.size(), 4) +
           bound::vector(r.props.size(), 4) + optional_string_bound(r.team) + bound::table(16) +
           4 * bound::struct_field(12) + bound::struct_field(24);
}

// ---------------------------------------------------------------------------
// Rides

platform::Result<Ride> decode_ride(const fb::Ride& t) {
    Ride r;
    ZEMT_TRY(r.kind, ride_kind_from_u8(t.kind()));
    r.path = copy_structs<Vec3>(t.path());
    r.speed = t.speed();
    r.radius = t.radius();
    r.two_way = t.two_way();
    r.mounts = schema::collect_u32s(t.mounts());
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    r.team = optional_string(t.team());
    return r;
}

flatbuffers::Offset<fb::Ride> encode_ride(flatbuffers::FlatBufferBuilder& b, const Ride& r) {
    flatbuffers::Offset<flatbuffers::Vector<const fb::Vec3*>> path;
    if (!r.path.empty()) path = create_structs<fb::Vec3>(b, r.path);
    const auto mounts = u32s_unless_empty(b, r.mounts);
    const auto team = optional_text(b, r.team);
    return fb::CreateRide(b, static_cast<std::uint8_t>(r.kind), path, r.speed, r.radius, r.two_way,
                          mounts, to_optional(r.gametypes), team, to_optional(r.variants),
                          to_optional(r.variants_not));
}

std::uint64_t ride_bound(const Ride& r) {
    return bound::vector(r.path.size(), 12) + bound::vector(r.mounts.size(), 4) +
           optional_string_bound(r.team) + bound::table(10);
}

// ---------------------------------------------------------------------------
// Climbs

Climb decode_climb(const fb::Climb& t) {
    Climb r;
    r.lo = struct_or<Vec3>(&t, fb::Climb::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Climb::VT_HI);
    r.up = struct_or<Vec3>(&t, fb::Climb::VT_UP);
    r.facing = struct_or<Vec3>(&t, fb::Climb::VT_FACING);
    r.top = struct_or<Vec3>(&t, fb::Climb::VT_TOP);
    r.bottom = struct_or<Vec3>(&t, fb::Climb::VT_BOTTOM);
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    return r;
}

flatbuffers::Offset<fb::Climb> encode_climb(flatbuffers::FlatBufferBuilder& b, const Climb& r) {
    const fb::Vec3 lo = fb_vec3(r.lo), hi = fb_vec3(r.hi), up = fb_vec3(r.up),
                   facing = fb_vec3(r.facing), top = fb_vec3(r.top), bottom = fb_vec3(r.bottom);
    return fb::CreateClimb(b, &lo, &hi, &up, &facing, &top, &bottom, to_optional(r.gametypes),
                           to_optional(r.variants), to_optional(r.variants_not));
}

std::uint64_t climb_bound(const Climb&) { return bound::table(9) + 6 * bound::struct_field(12); }

// ---------------------------------------------------------------------------
// Uses

platform::Result<Use> decode_use(const fb::Use& t) {
    Use r;
    if (const auto* targets = t.targets()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(targets->Data());
        r.targets.reserve(targets->size());
        for (flatbuffers::uoffset_t i = 0; i < targets->size(); ++i) {
            const std::uint8_t* e = bytes + std::size_t{i} * sizeof(fb::UseTarget);
            UseTarget target;
            ZEMT_TRY(target.kind, target_kind_from_u8(e[0]));
            target.index = flatbuffers::ReadScalar<std::uint32_t>(e + 4);
            r.targets.push_back(target);
        }
    }
    ZEMT_TRY(r.kind, use_kind_from_u8(t.kind()));
    r.lo = struct_or<Vec3>(&t, fb::Use::VT_LO);
    r.hi = struct_or<Vec3>(&t, fb::Use::VT_HI);
    r.look = struct_or<Vec3>(&t, fb::Use::VT_LOOK);
    r.reach = t.reach();
    r.hold = t.hold();
    r.once = t.once();
    r.team = optional_string(t.team());
    r.gametypes = from_optional(t.gametypes());
    r.variants = from_optional(t.variants());
    r.variants_not = from_optional(t.variants_not());
    return r;
}

flatbuffers::Offset<fb::Use> encode_use(flatbuffers::FlatBufferBuilder& b, const Use& r) {
    flatbuffers::Offset<flatbuffers::Vector<const fb::UseTarget*>> targets;
    if (!r.targets.empty()) {
        std::vector<fb::UseTarget> stored;
        stored.reserve(r.targets.size());
        for (const UseTarget& t : r.targets) {
            stored.emplace_back(static_cast<std::uint8_t>(t.kind), t.index);
        }
        targets = b.CreateVectorOfStructs(stored.data(), stored.size());
    }
    const auto team = optional_text(b, r.team);
    const fb::Vec3 lo = fb_vec3(r.lo), hi = fb_vec3(r.hi), look = fb_vec3(r.look);
    return fb::CreateUse(b, static_cast<std::uint8_t>(r.kind), &lo, &hi, &look, r.reach, r.hold,
                         r.once, targets, team, to_optional(r.gametypes), to_optional(r.variants),
                         to_optional(r.variants_not));
}

std::uint64_t use_bound(const Use& r) {
    return bound::vector(r.targets.size(), 8) + optional_string_bound(r.team) + bound::table(12) +
           3 * bound::struct_field(12);
}

}  // namespace zemt::codecs
