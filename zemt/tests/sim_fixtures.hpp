#pragma once
// Records and hand-built buffers for the simulation section tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "zemt/level/sim.hpp"
#include "zemt/schema/level_generated.h"

namespace sim_test {

using namespace zemt;
using Bytes = std::vector<std::byte>;
using Builder = flatbuffers::FlatBufferBuilder;

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline Bytes finished(Builder& b) {
    const auto* p = reinterpret_cast<const std::byte*>(b.GetBufferPointer());
    return Bytes(p, p + b.GetSize());
}

template <typename R>
std::string message_of(const R& r) {
    return r ? std::string("ok") : r.error().message();
}

// A Sim root holding only the given fields; `fill` adds them between
// StartTable and EndTable after creating any children it needs first.
// Children are made by `children` (run before the table starts).
inline Bytes sim_root(const std::function<void(Builder&, flatbuffers::uoffset_t)>& add,
                      const std::function<void(Builder&)>& children = {}) {
    Builder b;
    if (children) children(b);
    const auto start = b.StartTable();
    add(b, start);
    b.Finish(flatbuffers::Offset<fb::Sim>(b.EndTable(start)));
    return finished(b);
}

// A Sim root whose one list field at `slot` holds one table made by `element`.
template <typename T>
Bytes sim_with_one(flatbuffers::voffset_t slot,
                   const std::function<flatbuffers::Offset<T>(Builder&)>& element) {
    Builder b;
    const auto e = element(b);
    const auto v = b.CreateVector(std::vector<flatbuffers::Offset<T>>{e});
    const auto start = b.StartTable();
    b.AddOffset(slot, v);
    b.Finish(flatbuffers::Offset<fb::Sim>(b.EndTable(start)));
    return finished(b);
}

// A table with only the given fields, made by `add` between start and end.
template <typename T>
flatbuffers::Offset<T> raw_table(Builder& b, const std::function<void(Builder&)>& add) {
    const auto start = b.StartTable();
    add(b);
    return flatbuffers::Offset<T>(b.EndTable(start));
}

// A collider of every shape, and a level that uses every list with
// optional members both present (0 included) and absent.
inline Sim rich_sim() {
    Sim s;
    s.name = "q3dm17";
    s.bounds = Aabb{{-1024, -64, -2048}, {1024, 512, 2048}};
    s.kill_y = -600.5f;

    Collider brush;
    brush.shape = Planes{{Plane{{1, 0, 0}, 16}, Plane{{-1, 0, 0}, 16}, Plane{{0, 1, 0}, 32}}};
    brush.lo = {-16, -16, -16};
    brush.hi = {16, 16, 16};
    brush.flags = 0xfffffe01u;
    brush.breakable = 0;
    brush.source = 0;
    brush.material = 7;
    brush.gametypes = 0;
    s.colliders.push_back(brush);

    Collider hull;
    hull.shape = Hull{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 0, 1, 3}, {3, 3}};
    hull.kind = ColliderKind::Detail;
    hull.door = 0;
    hull.mover = 1;
    hull.variants = 0;
    s.colliders.push_back(hull);

    Collider mesh;
    mesh.shape = Mesh{{{0, 0, 0}, {8, 0, 0}, {0, 0, 8}}, {0, 1, 2}};
    mesh.kind = ColliderKind::Volume;
    mesh.ride = 0;
    mesh.climb = 0;
    mesh.variants_not = 5;
    s.colliders.push_back(mesh);

    Collider inst;
    inst.shape = Instance{0, {100, 0, 50}, Quat{0, 0.7071f, 0, 0.7071f}, {1, 3, 2}};
    inst.kind = ColliderKind::Prop;
    s.colliders.push_back(inst);

    Collider empty_planes;
    empty_planes.shape = Planes{};
    s.colliders.push_back(empty_planes);

    s.collision_models.push_back(CollisionModel{"models/crate.md3", Mesh{{{0, 0, 0}, {1, 1, 1}}, {0, 1, 1}},
                                                {0, 0, 0}, {1, 1, 1}});
    s.collision_models.push_back(CollisionModel{});
    s.collider_sources = {"worldspawn", "", "func_door 3"};

    Breakable glass;
    glass.model = 4;
    glass.health = 10;
    glass.lo = {1, 2, 3};
    glass.hi = {4, 5, 6};
    glass.door = 0;
    glass.site = 2;
    glass.stages = {BreakableStage{5, {1, 2}, {0}}, BreakableStage{}, BreakableStage{0, {}, {4}}};
    glass.explodes = 64;
    glass.harmed_by = 0;
    s.breakables.push_back(glass);
    Breakable flesh;
    flesh.kind = BreakableKind::Flesh;
    flesh.mover = 0;
    flesh.gametypes = 3;
    flesh.variants = 0;
    flesh.variants_not = 0;
    s.breakables.push_back(flesh);

    Door slide;
    slide.kind = Slide{{0, 1, 0}, 96};
    slide.model = 1;
    slide.speed = 200;
    slide.wait = -1;
    slide.trigger = DoorTrigger::Automation;
    slide.trigger_box = Aabb{};
    slide.team = "";
    slide.health = 3;
    s.doors.push_back(slide);
    Door swing;
    swing.kind = Swing{{8, 0, 8}, -90, {0, 0, 1}};
    swing.trigger = DoorTrigger::Use;
    swing.gametypes = 0;
    swing.team = "red";
    swing.variants = 1;
    s.doors.push_back(swing);

    s.triggers.push_back(Trigger{2, Push{{0, 800, 300}}, {0, 0, 0}, {64, 16, 64}, 0, {}, {}});
    s.triggers.push_back(Trigger{0, Teleport{0}, {}, {}, {}, 0, 7});
    s.triggers.push_back(Trigger{3, Teleport{9}, {}, {}, {}, {}, {}});

    s.teleport_dests = {TeleportDest{{1, 2, 3}, 90}, TeleportDest{{5, -0.0f, kInf}, 180}};

    s.spawns.push_back(Spawn{{10, 20, 30}, 45, SpawnKind::Team, "blue", 4, 0, {}});
    s.spawns.push_back(Spawn{});
    s.spawns.push_back(Spawn{{}, 0, SpawnKind::UrbanTerror, "", {}, {}, 0});

    s.meta.author = "id Software";
    s.meta.description = "space";
    s.meta.created_unix = 1'700'000'000;
    s.meta.generator = "zemt";
    s.meta.kind = MapKind::Q3;
    s.meta.origin = MapOrigin{"maps/q3dm17.bsp", 0x0123456789abcdefull, MapKind::Bo3};

    s.hurt_volumes.push_back(HurtVolume{"lava", Damage{10, 0.5f}, {0, -100, 0}, {10, -90, 10},
                                        {Plane{{0, 1, 0}, -90}}, 0, {}});
    s.hurt_volumes.push_back(HurtVolume{"", Kill{}, {}, {}, {}, {}, 3});
    s.hurt_volumes.push_back(HurtVolume{"slime", Damage{}, {}, {}, {}, {}, {}});

    Mover train;
    train.kind = MoverKind::Train;
    train.path = {PathPoint{{0, 0, 0}, 0, 100}, PathPoint{{0, 128, 0}, 2.5f, kInf},
                  PathPoint{{7, 0, 0}, -1, 0}};
    train.spin = {0, 90, 0};
    train.turn = 45;
    train.hinge = {1, 1, 1};
    train.batches = {3, 4};
    train.props = {0};
    train.start = MoverStart::Running;
    train.trigger = DoorTrigger::Automation;
    train.trigger_box = Aabb{{0, 0, 0}, {1, 1, 1}};
    train.gametypes = 0;
    train.team = "";
    train.variants = 2;
    train.variants_not = 0;
    s.movers.push_back(train);
    Mover other;
    other.kind = MoverKind::Other;
    other.start = MoverStart::Paused;
    s.movers.push_back(other);
    s.movers.push_back(Mover{});

    Ride zip;
    zip.kind = RideKind::Rail;
    zip.path = {{0, 0, 0}, {100, 50, 0}};
    zip.speed = 300;
    zip.radius = 8;
    zip.two_way = true;
    zip.mounts = {0, 5};
    zip.gametypes = 1;
    zip.team = "ct";
    zip.variants = 0;
    s.rides.push_back(zip);
    s.rides.push_back(Ride{});

    s.climbs.push_back(Climb{{0, 0, 0}, {16, 256, 4}, {0, 1, 0}, {0, 0, -1}, {8, 256, 2}, {8, 0, 2}, 0, {}, 6});
    s.climbs.push_back(Climb{});

    Use button;
    button.kind = UseKind::Pickup;
    button.lo = {1, 1, 1};
    button.hi = {2, 2, 2};
    button.look = {1.5f, 1.5f, 1.5f};
    button.reach = 64;
    button.hold = 1.5f;
    button.once = true;
    button.targets = {UseTarget{TargetKind::Door, 0}, UseTarget{TargetKind::Use, 0},
                      UseTarget{TargetKind::Ride, 99}};
    button.team = "";
    button.gametypes = 0;
    button.variants_not = 1;
    s.uses.push_back(button);
    s.uses.push_back(Use{});
    return s;
}

// Bitwise float comparison, for records that carry NaN.
inline bool same_bits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace sim_test
