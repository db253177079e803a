#pragma once
// The simulation section of a level in memory: the level's name, bounds and
// kill height, its colliders and the collision models that instanced
// colliders point to, and the gameplay records (breakables, doors, triggers,
// teleport destinations, spawns, hurt volumes, movers, rides, climbs, uses).
//
// Plain records only. Indices from one list into another are u32 positions
// carried as stored; the level's reference check reports the ones out of
// range. Fields held in a std::optional are present or absent as stored: a
// present 0 (or empty string) is a value, not the same as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zemt/level/meta.hpp"
#include "zemt/level/shapes.hpp"
#include "zemt/level/types.hpp"

namespace zemt {

// Bit set of the game types in which a record exists.
using GameTypes = std::uint32_t;

namespace game_type {
inline constexpr GameTypes free_for_all = 1u << 0;
inline constexpr GameTypes last_man_standing = 1u << 1;
inline constexpr GameTypes team_deathmatch = 1u << 2;
inline constexpr GameTypes team_survivor = 1u << 3;
inline constexpr GameTypes follow_the_leader = 1u << 4;
inline constexpr GameTypes capture_and_hold = 1u << 5;
inline constexpr GameTypes capture_the_flag = 1u << 6;
inline constexpr GameTypes bomb = 1u << 7;
inline constexpr GameTypes jump = 1u << 8;
inline constexpr GameTypes freeze_tag = 1u << 9;
inline constexpr GameTypes gun_game = 1u << 10;
}  // namespace game_type

// ---------------------------------------------------------------------------
// Colliders and collision models

enum class ColliderKind : std::uint8_t {
    Brush = 0,
    Detail = 1,
    Patch = 2,
    Prop = 3,
    Mesh = 4,
    Volume = 5,
};

// Bits of Collider::flags. All 32 bits are carried unchanged.
namespace collider_flag {
inline constexpr std::uint32_t ladder = 0x001;
inline constexpr std::uint32_t footstep_mask = 0x006;  // 0 concrete, 1 metal, 2 wood (3 reads as concrete)
inline constexpr unsigned footstep_shift = 1;
inline constexpr std::uint32_t sky = 0x008;
inline constexpr std::uint32_t nodraw = 0x010;
inline constexpr std::uint32_t shootthrough = 0x020;
inline constexpr std::uint32_t water = 0x040;
inline constexpr std::uint32_t playerthrough = 0x080;
inline constexpr std::uint32_t projectilethrough = 0x100;
}  // namespace collider_flag

// A convex brush: the bounding planes, in order.
struct Planes {
    std::vector<Plane> planes;
    bool operator==(const Planes&) const = default;
};

// A placed collision model. scale3 alone carries the scale (per axis).
struct Instance {
    std::uint32_t model = 0;  // index into Sim::collision_models
    Vec3 pos;
    Quat rot;
    Vec3 scale3{1.0f, 1.0f, 1.0f};
    bool operator==(const Instance&) const = default;
};

// The shape of a collider; the stored type byte is the alternative's index + 1
// (1 Planes, 2 Hull, 3 Mesh, 4 Instance).
using ColliderShape = std::variant<Planes, Hull, Mesh, Instance>;

struct Collider {
    ColliderShape shape;
    Vec3 lo;  // the collider's axis-aligned bounds
    Vec3 hi;
    std::uint32_t flags = 0;  // collider_flag bits
    std::optional<std::uint32_t> breakable;  // index into Sim::breakables
    std::optional<std::uint32_t> door;       // index into Sim::doors
    std::optional<std::uint32_t> source;     // index into Sim::collider_sources
    std::optional<std::uint32_t> material;   // index into the level's materials
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> mover;  // index into Sim::movers
    std::optional<std::uint32_t> ride;   // index into Sim::rides
    std::optional<std::uint32_t> climb;  // index into Sim::climbs
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    ColliderKind kind = ColliderKind::Brush;
    bool operator==(const Collider&) const = default;
};

struct CollisionModel {
    std::string name;
    Mesh mesh;
    Vec3 lo;  // the model's bounds
    Vec3 hi;
    bool operator==(const CollisionModel&) const = default;
};

// ---------------------------------------------------------------------------
// Breakables

enum class BreakableKind : std::uint8_t {
    Glass = 0,
    Other = 1,
    Wood = 2,
    Metal = 3,
    Stone = 4,
    Tile = 5,
    Flesh = 6,
};

// Bits of Breakable::harmed_by (bits 4 to 7 stay 0).
namespace harm {
inline constexpr std::uint8_t bullet = 0x1;
inline constexpr std::uint8_t melee = 0x2;
inline constexpr std::uint8_t blast = 0x4;
inline constexpr std::uint8_t crush = 0x8;
}  // namespace harm

struct BreakableStage {
    std::uint32_t health = 0;
    std::vector<std::uint32_t> batches;    // indices of geometry batches
    std::vector<std::uint32_t> colliders;  // indices into Sim::colliders
    bool operator==(const BreakableStage&) const = default;
};

struct Breakable {
    std::uint32_t model = 0;  // the source map's brush model number
    BreakableKind kind = BreakableKind::Glass;
    std::uint32_t health = 0;
    Vec3 lo;
    Vec3 hi;
    std::optional<std::uint32_t> door;   // index into Sim::doors
    std::optional<std::uint32_t> mover;  // index into Sim::movers
    std::optional<std::uint32_t> site;   // index into the sites section's list
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    std::vector<BreakableStage> stages;
    float explodes = 0.0f;  // blast radius, 0 when it does not explode
    // harm bits of what can break it; absent: every kind of damage; 0: only a trigger.
    std::optional<std::uint8_t> harmed_by;
    bool operator==(const Breakable&) const = default;
};

// ---------------------------------------------------------------------------
// Doors

// What sets a door (or a mover) off.
enum class DoorTrigger : std::uint8_t {
    Proximity = 0,
    Use = 1,
    Automation = 2,
};

struct Slide {
    Vec3 dir;  // unit direction it opens along
    float distance = 0.0f;
    bool operator==(const Slide&) const = default;
};

struct Swing {
    Vec3 hinge;  // a point on the line it turns about
    float degrees = 0.0f;
    Vec3 axis{0.0f, 1.0f, 0.0f};
    bool operator==(const Swing&) const = default;
};

// How a door moves; the stored type byte is the alternative's index + 1 (1 Slide, 2 Swing).
using DoorKind = std::variant<Slide, Swing>;

struct Door {
    std::uint32_t model = 0;
    std::uint32_t health = 0;
    DoorKind kind;
    float speed = 0.0f;
    float wait = 0.0f;
    DoorTrigger trigger = DoorTrigger::Proximity;
    Vec3 lo;
    Vec3 hi;
    std::optional<Aabb> trigger_box;
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    std::optional<std::string> team;
    bool operator==(const Door&) const = default;
};

// ---------------------------------------------------------------------------
// Triggers and teleport destinations

struct Push {
    Vec3 velocity;  // level units per second
    bool operator==(const Push&) const = default;
};

struct Teleport {
    std::uint32_t dest = 0;  // index into Sim::teleport_dests
    bool operator==(const Teleport&) const = default;
};

// What a trigger does; the stored type byte is the alternative's index + 1 (1 Push, 2 Teleport).
using TriggerKind = std::variant<Push, Teleport>;

struct Trigger {
    std::uint32_t model = 0;
    TriggerKind kind;
    Vec3 lo;
    Vec3 hi;
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Trigger&) const = default;
};

// Held with the stored 16-byte layout: pos x, y, z, then yaw (degrees about the up axis).
struct TeleportDest {
    Vec3 pos;
    float yaw = 0.0f;
    bool operator==(const TeleportDest&) const = default;
};
static_assert(sizeof(TeleportDest) == 16);

// ---------------------------------------------------------------------------
// Spawns

enum class SpawnKind : std::uint8_t {
    Deathmatch = 0,
    Start = 1,
    UrbanTerror = 2,
    Team = 3,
};

struct Spawn {
    Vec3 pos;
    float yaw = 0.0f;
    SpawnKind kind = SpawnKind::Deathmatch;
    std::optional<std::string> team;
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Spawn&) const = default;
};

// ---------------------------------------------------------------------------
// Hurt volumes

struct Kill {
    bool operator==(const Kill&) const = default;
};

struct Damage {
    float amount = 0.0f;    // health taken each time
    float interval = 0.0f;  // seconds between two takes
    bool operator==(const Damage&) const = default;
};

// The stored type byte is the alternative's index + 1 (1 Kill, 2 Damage).
using HurtKind = std::variant<Kill, Damage>;

struct HurtVolume {
    std::string name;
    HurtKind kind;
    Vec3 lo;
    Vec3 hi;
    std::vector<Plane> planes;  // empty when the box alone describes the volume
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const HurtVolume&) const = default;
};

// ---------------------------------------------------------------------------
// Movers

enum class MoverKind : std::uint8_t {
    Bob = 0,
    Plat = 1,
    Train = 2,
    Spin = 3,
    Other = 4,  // accepted and carried; no behaviour of its own
};

// The state a mover starts in. Platforms start Idle (waiting to be set off);
// bobbing, path and spinning movers start Running.
enum class MoverStart : std::uint8_t {
    Idle = 0,
    Paused = 1,
    Running = 2,
};

// Held with the stored 20-byte layout.
struct PathPoint {
    Vec3 pos;             // offset of the point
    float wait = 0.0f;   // pause at the point, seconds
    float speed = 0.0f;  // travel speed, units per second
    bool operator==(const PathPoint&) const = default;
};
static_assert(sizeof(PathPoint) == 20);

struct Mover {
    MoverKind kind = MoverKind::Bob;
    std::vector<PathPoint> path;
    Vec3 spin;  // degrees per second about x, y, z
    float turn = 0.0f;
    Vec3 hinge;
    Vec3 lo;
    Vec3 hi;
    std::vector<std::uint32_t> batches;  // geometry batches that move with it
    std::vector<std::uint32_t> props;    // placed props that move with it
    MoverStart start = MoverStart::Idle;
    DoorTrigger trigger = DoorTrigger::Proximity;
    std::optional<Aabb> trigger_box;
    std::optional<GameTypes> gametypes;
    std::optional<std::string> team;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Mover&) const = default;
};

// ---------------------------------------------------------------------------
// Rides, climbs, uses

enum class RideKind : std::uint8_t {
    Zipline = 0,
    Rope = 1,
    Rail = 2,
};

struct Ride {
    RideKind kind = RideKind::Zipline;
    std::vector<Vec3> path;  // in travel order
    float speed = 0.0f;
    float radius = 0.0f;
    bool two_way = false;
    std::vector<std::uint32_t> mounts;  // indices into path
    std::optional<GameTypes> gametypes;
    std::optional<std::string> team;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Ride&) const = default;
};

struct Climb {
    Vec3 lo;
    Vec3 hi;
    Vec3 up;
    Vec3 facing;
    Vec3 top;
    Vec3 bottom;
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Climb&) const = default;
};

enum class UseKind : std::uint8_t {
    Button = 0,
    Lever = 1,
    Panel = 2,
    Pickup = 3,
};

// Which list of the section a use target's index counts in.
enum class TargetKind : std::uint8_t {
    Door = 0,
    Mover = 1,
    Trigger = 2,
    Breakable = 3,
    Ride = 4,
    Use = 5,
};

struct UseTarget {
    TargetKind kind = TargetKind::Door;
    std::uint32_t index = 0;
    bool operator==(const UseTarget&) const = default;
};

struct Use {
    UseKind kind = UseKind::Button;
    Vec3 lo;
    Vec3 hi;
    Vec3 look;  // the point a player aims at
    float reach = 0.0f;
    float hold = 0.0f;
    bool once = false;
    std::vector<UseTarget> targets;
    std::optional<std::string> team;
    std::optional<GameTypes> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    bool operator==(const Use&) const = default;
};

// ---------------------------------------------------------------------------
// The section

struct Sim {
    std::string name;
    Aabb bounds;
    float kill_y = 0.0f;
    std::vector<Collider> colliders;  // a collider's position here is its index everywhere
    std::vector<CollisionModel> collision_models;
    std::vector<std::string> collider_sources;
    std::vector<Breakable> breakables;
    std::vector<Door> doors;
    std::vector<Trigger> triggers;
    std::vector<TeleportDest> teleport_dests;
    std::vector<Spawn> spawns;
    // The level metadata as this section carries it: author, description,
    // created_unix, generator, kind and origin; title, tags and version stay
    // empty (the meta section carries them).
    LevelMeta meta;
    std::vector<HurtVolume> hurt_volumes;
    std::vector<Mover> movers;
    std::vector<Ride> rides;
    std::vector<Climb> climbs;
    std::vector<Use> uses;
    bool operator==(const Sim&) const = default;
};

}  // namespace zemt
