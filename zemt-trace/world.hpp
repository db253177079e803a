#pragma once
// The trace world: a level's colliders converted for sweeping, binned into a
// broad phase, with the level's triggers and teleport destinations.
//
// The bulk (collider list and index) lives in one reference-counted SimShared
// that clones of a world share; a change through a shared reference copies it
// first. Colliders that belong to a breakable or a door also get a private
// copy in the world, so switching them on or off never copies the shared value.
//
// A built world is read-only for traces, which may run from any number of
// threads at once. Changing a world needs exclusive access to that SimWorld.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "zemt-trace/bvh.hpp"
#include "zemt/level/shapes.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/types.hpp"

namespace zemt::trace {

inline constexpr std::uint32_t no_slot = 0xFFFFFFFFu;
// Triangle entries a mesh grid may hold; a mesh needing more keeps no grid.
inline constexpr std::int64_t max_mesh_grid_entries = std::int64_t{1} << 26;

// The uniform grid of a triangle mesh: r cells per axis.
struct MeshGrid {
    std::vector<std::uint32_t> starts;     // r^3 + 1 entries
    std::vector<std::uint32_t> triangles;  // triangle numbers, cell after cell, ascending in a cell
    std::array<std::int32_t, 3> counts{};  // all r
    Vec3 inv_cell;                         // r / extent per axis
};

// One triangle a, b, c of a mesh, prepared for testing rays.
struct SimTriangle {
    Vec3 a;
    Vec3 e1;      // b - a
    Vec3 e2;      // c - a
    Vec3 unit;    // n / |n| with n = (a - c) x (b - a)
    Vec3 lo, hi;  // box of the three vertices
    float n2 = 0.0f;     // |n|^2
    bool valid = false;  // whole, indices inside the vertices
};

// The triangle a, b, c as the sweeps test it.
SimTriangle sim_triangle(Vec3 a, Vec3 b, Vec3 c);

// Four triangles of a tree leaf side by side, lane by lane: corner a and the
// edges b - a, c - a per axis, and the box. An unused lane has zero edges (no
// triangle test passes it), the empty box and the number no_triangle.
inline constexpr std::uint32_t no_triangle = 0xFFFFFFFFu;
struct alignas(64) TrianglePacket {
    alignas(16) float a[3][4];
    alignas(16) float e1[3][4];
    alignas(16) float e2[3][4];
    std::uint32_t number[4];
    // The triangles' boxes (SimTriangle::lo, hi) per axis; the empty box
    // (+inf, -inf) in an unused lane.
    alignas(16) float lo[3][4];
    alignas(16) float hi[3][4];
};
static_assert(sizeof(TrianglePacket) == 256);

struct SimMesh {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    std::optional<MeshGrid> grid;  // present from 384 indices (128 triangles) up
    Vec3 min;  // bounds of the vertices; the zero box when not finite or empty
    Vec3 max;
    std::vector<SimTriangle> triangles;  // one per whole triangle, derived from the lists above
    // An eight-wide tree over the valid triangles that have an area and finite
    // corners; its leaves are packets. Walks through it find what the
    // candidate walk of the grid (or of every triangle) finds: the same
    // candidates, and among triangles hit at exactly the same fraction the one
    // that walk meets first.
    std::vector<Bvh8Node> bvh;
    std::vector<TrianglePacket> packets;
    std::vector<std::uint32_t> loose;  // valid triangles with an area left out of the tree: tested beside it
    Aabb tree_box;      // union of the tree triangles' boxes
    float reach = 0.0f;  // largest coordinate magnitude of the tree triangles
};

struct SimPlanes {
    std::vector<Plane> planes;
};
struct SimMeshShape {
    std::shared_ptr<const SimMesh> mesh;
};
// A collision model placed by a pose: world point = pos + rot(scale * local point).
struct SimInstance {
    std::shared_ptr<const SimMesh> mesh;
    Vec3 pos;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Quat rot;  // unit
};
using SimShape = std::variant<SimPlanes, SimMeshShape, SimInstance>;

// The shape a collider had in the level; hulls are traced as plane sets, so
// passes that treat brushes apart from hulls ask this.
enum class LevelShapeKind : std::uint8_t { Planes = 0, Hull = 1, Mesh = 2, Instance = 3 };

struct SimCollider {
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    SimShape shape;
    LevelShapeKind shape_kind = LevelShapeKind::Planes;
    std::optional<std::uint32_t> breakable;
    std::optional<std::uint32_t> door;
    std::optional<std::uint32_t> source;
    std::optional<std::uint32_t> material;
    std::optional<std::uint32_t> gametypes;
    Vec3 lo;
    Vec3 hi;
    bool ladder = false;
    bool water = false;
    bool playerthrough = false;
    bool shootthrough = false;
    bool projectilethrough = false;
    bool enabled = true;
    std::uint8_t footstep = 0;  // 0 concrete, 1 metal, 2 wood
};

struct SimTrigger {
    TriggerKind kind;
    std::optional<std::uint32_t> gametypes;
    std::optional<std::uint32_t> variants;
    std::optional<std::uint32_t> variants_not;
    Vec3 lo;
    Vec3 hi;
};

// One broad-phase grid of cubic cells.
struct SimGrid {
    std::vector<std::uint32_t> starts;    // n + 1 entries for n cells; empty for an empty grid
    std::vector<std::uint32_t> entries;   // collider indices, cell after cell
    std::vector<std::uint32_t> unplaced;  // colliders covering more than 4096 cells
    Vec3 origin;
    float cell = 0.0f;
    std::int32_t nx = 0, ny = 0, nz = 0;
    float fill = 0.0f;
    bool empty() const { return starts.empty(); }
};

struct SimIndex {
    SimGrid fine;                           // longest axis up to 4096 units
    SimGrid coarse;                         // above 4096, up to 65536 units
    std::vector<std::uint32_t> everywhere;  // tested by every trace; ascending
};

// An empty packet: every lane unused.
TrianglePacket empty_packet();

// Where each collider sits in the broad phase.
enum class Home : std::uint8_t { Everywhere = 0, Fine = 1, Coarse = 2 };

// Four triangles of mesh colliders in the world's ray tree, with their
// colliders: the lanes of a TrianglePacket that the ray test reads (corner a,
// edges b - a and c - a), so that a packet takes three cache lines. An unused
// lane has zero edges and the number no_triangle.
struct alignas(64) WorldPacket {
    alignas(16) float a[3][4];
    alignas(16) float e1[3][4];
    alignas(16) float e2[3][4];
    std::uint32_t number[4];
    std::uint32_t collider[4];
};
static_assert(sizeof(WorldPacket) == 192);
// A leaf of the world's ray tree whose count has this bit holds collider
// items (plane sets and instances); one without it holds a packet.
inline constexpr std::uint32_t collider_leaf = 0x80u;

// What rays walk: one eight-wide tree over the triangles of the mesh
// colliders and, beside them under the same root, the plane sets (by the box
// their axis planes close, or else by the box their plane triples bound) and
// the instances (by their placed triangles); and the colliders that every ray
// tests apart (plane sets with no such box, meshes with corners that are not
// finite). Derived from the colliders' shapes and the index, and shared by
// every holder of the index.
struct RayWorld {
    std::vector<Bvh8Node> nodes;
    std::vector<WorldPacket> packets;   // leaves without collider_leaf
    std::vector<std::uint32_t> items;   // collider indices of the collider leaves
    std::vector<std::uint32_t> always;  // ascending
    // The same colliders by their boxes, for the queries that need only
    // those whose box meets the query box: a tree over the finite boxes
    // (items always_items), and the rest in a list.
    std::vector<Bvh8Node> always_nodes;
    std::vector<std::uint32_t> always_items;
    std::vector<std::uint32_t> always_unboxed;
    std::vector<Home> home;             // one per collider
    float reach = 0.0f;                 // largest coordinate magnitude of the tree's boxes
    // When the everywhere list is long (a level of many doors), the colliders
    // a box trace visits one by one (the everywhere list, and every collider
    // when it skips the grids) by their boxes as well, so that a trace finds
    // those whose box meets its query box without passing over the others.
    // Empty (not `built`) for a short list.
    struct BoxList {
        bool built = false;
        std::vector<Bvh8Node> nodes;          // over the finite, ordered boxes
        std::vector<std::uint32_t> items;     // collider indices of the tree's leaves
        std::vector<std::uint32_t> unboxed;   // the rest, ascending
    };
    BoxList everywhere_boxes, all_boxes;
};

// An everywhere list longer than this gets its box lists.
inline constexpr std::size_t boxed_everywhere_min = 64;

struct SimShared {
    std::vector<SimCollider> colliders;  // collider i of the level is collider i here
    std::vector<std::uint32_t> slots;    // index into SimWorld::copies, or no_slot
    SimIndex index;
    std::vector<std::uint32_t> water_list;  // ascending
    std::vector<Aabb> boxes;  // each collider's lo and hi, packed for the traces' first test
    std::shared_ptr<const RayWorld> rays;  // built with the index
};

struct SimWorld {
    std::vector<SimCollider> copies;  // breakable and door colliders, in collider order
    std::vector<SimTrigger> triggers;
    std::vector<TeleportDest> teleport_dests;
    std::optional<std::uint32_t> gametype;  // match-type filter; none after building
    std::shared_ptr<SimShared> shared = std::make_shared<SimShared>();
    std::uint32_t variant_mask = 0;  // variant filter; 0 after building

    std::size_t collider_count() const { return shared->colliders.size(); }
    // Collider i as traces see it: its private copy when it has one. An index
    // beyond the list is a fault of the caller and throws std::logic_error
    // "collider {} of {} does not exist".
    const SimCollider& collider(std::uint32_t i) const;
};

// The running and final result of a sweep.
struct TraceHit {
    std::optional<Vec3> normal;  // unit, facing the mover
    std::optional<std::uint32_t> collider;
    float fraction = 1.0f;
    Vec3 end;
    bool start_solid = false;
};

SimWorld build_sim_world(std::span<const Collider> colliders, std::span<const CollisionModel> models,
                         std::span<const Trigger> triggers, std::span<const TeleportDest> dests);
// Convenience: the four lists of a simulation section.
SimWorld build_sim_world(const Sim& sim);

SimCollider sim_collider_from_collider(const Collider& c,
                                       std::span<const std::shared_ptr<const SimMesh>> models);

// Exclusive access to the world's SimShared, copying it first when it is shared.
SimShared& colliders_make_mut(SimWorld& world);
// Switches collider i on or off; an index beyond the list changes nothing.
void set_collider_enabled(SimWorld& world, std::uint32_t i, bool enabled);
// True when a water collider that passes the filter holds p.
bool point_in_water(const SimWorld& world, Vec3 p);
// The collider filter: enabled, match type, variants.
inline bool collider_passes(const SimWorld& w, const SimCollider& c) {
    if (!c.enabled) return false;
    if (w.gametype && c.gametypes && (*w.gametype & *c.gametypes) == 0) return false;
    if (c.variants && (*c.variants & w.variant_mask) == 0) return false;
    if (c.variants_not && (*c.variants_not & w.variant_mask) != 0) return false;
    return true;
}

SimMesh build_sim_mesh(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices);
SimMesh sim_mesh_from_mesh(const Mesh& mesh);
std::array<std::int32_t, 3> mesh_grid_cell(const SimMesh& mesh, const MeshGrid& grid, Vec3 p);

[[noreturn]] void missing_collider(std::size_t i, std::size_t n);

// Collider lookup without the range check of SimWorld::collider, for indices
// that come from the world's own index.
inline const SimCollider& lookup_collider(const SimWorld& w, std::uint32_t i) {
    const SimShared& s = *w.shared;
    std::uint32_t slot = s.slots[i];
    return slot == no_slot ? s.colliders[i] : w.copies[slot];
}

}  // namespace zemt::trace
