#pragma once
// Source 2 physics blocks (the PHYS block of a world or model, binary KV3):
// collision attributes with their group and interaction tags, surface
// property hashes, convex hulls (half-edge faces walked into polygons) and
// triangle meshes; the collision-group tokens that name groups and tags; and
// the three tests that reduce an attribute to what the level's colliders
// carry, with the collider flag word and the collision material name.
//
// Reading never fails: absent keys, values of other kinds and indices out of
// range give empty or dropped items.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2 {

struct SurfaceProperties;

struct CollisionAttribute {
    std::string group;  // lower case; empty when unnamed or unresolved
    std::vector<std::string> interact_as, interact_with, interact_exclude;
    std::vector<std::uint32_t> unresolved;  // each hash once, in the order met
    bool operator==(const CollisionAttribute&) const = default;
};

struct PhysicsHull {
    std::vector<Vec3f> vertices;
    std::vector<std::vector<std::uint32_t>> faces;  // at least 4, each of 3 or more valid indices
    std::uint32_t collision_attribute = 0;
    std::uint32_t surface_property = 0;
    bool operator==(const PhysicsHull&) const = default;
};

struct PhysicsMesh {
    std::vector<Vec3f> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // at least one, every index valid
    std::vector<std::uint32_t> materials;  // empty, or one per triangle
    std::uint32_t collision_attribute = 0;
    std::uint32_t surface_property = 0;
    bool operator==(const PhysicsMesh&) const = default;
};

// The collision attributes of a block by their position in the block's list
// (shapes name them by position). Only an attribute that holds something
// takes a record: an element that is not an object, or an object that names
// nothing, is a position that reads as the empty attribute, so a list of
// millions of empty elements costs no memory.
class CollisionAttributes {
public:
    CollisionAttributes() = default;
    // Each attribute at the next position, in order.
    CollisionAttributes(std::initializer_list<CollisionAttribute> list) {
        for (const CollisionAttribute& a : list) push_back(a);
    }
    // The next position: a record unless the attribute is empty.
    void push_back(CollisionAttribute a) {
        if (a != CollisionAttribute{}) {
            records_.push_back(std::move(a));
            positions_.push_back(size_);
        }
        ++size_;
    }
    // n more positions without a record.
    void skip(std::size_t n = 1) { size_ += n; }
    // Positions.
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The attribute at a position below size(): its record, or the empty one.
    const CollisionAttribute& operator[](std::size_t position) const;
    // The attributes that hold something, in position order, and their positions.
    std::span<const CollisionAttribute> records() const { return records_; }
    std::span<const std::size_t> positions() const { return positions_; }

private:
    std::vector<CollisionAttribute> records_;
    std::vector<std::size_t> positions_;  // ascending, one per record
    std::size_t size_ = 0;
};

struct Source2Physics {
    std::vector<PhysicsHull> hulls;
    std::vector<PhysicsMesh> meshes;
    CollisionAttributes attributes;
    std::vector<std::uint32_t> surface_hashes;
    // Hulls left out for holding more than kPhysicsHullMaxVertices vertices,
    // and hulls whose faces were rebuilt from their support points because
    // their vertices passed the hull build's bound (see hull_from_points).
    std::uint64_t hulls_too_large = 0;
    std::uint64_t hulls_reduced = 0;
};

// The bytes the hulls' vertices and faces take: 12 a vertex, 4 a face index
// and 24 a face.
std::uint64_t physics_hull_bytes(const Source2Physics& physics);

// The report's note on a physics resource's hulls left out or reduced; none
// when there are neither.
std::optional<std::string> physics_hull_note(const Source2Physics& physics, std::string_view source);

// A hull's vertices are at most this many: half-edges name their start vertex
// by one byte, so a hull the format can describe has no more.
inline constexpr std::size_t kPhysicsHullMaxVertices = 256;
// Half-edges name the next half-edge and faces their first by one byte too:
// a face walk goes at most this many steps, and a hull of more faces has its
// faces rebuilt from its vertices.
inline constexpr std::size_t kPhysicsHullMaxHalfEdges = 256;

// The 32-bit MurmurHash2 of a name's bytes with the seed 0x31415926: the
// token of a collision group or tag, and the hash of a surface property name.
std::uint32_t collision_group_token(std::string_view name);

// The known collision group and tag names by their tokens, built once.
const std::unordered_map<std::uint32_t, std::string_view>& collision_group_names();

Source2Physics read_source2_physics(const Kv3Value& root);
CollisionAttribute read_collision_attribute(const Kv3Value& element);
// One tag list: the strings of strings_key when it holds any (lower case),
// else the names of the known tokens of hashes_key, the others appended to
// unresolved once each.
std::vector<std::string> read_collision_tags(const Kv3Value& attribute, std::string_view strings_key,
                                             std::string_view hashes_key, std::vector<std::uint32_t>& unresolved);

bool attribute_blocks_players(const CollisionAttribute& a);
bool attribute_blocks_all_but_players(const CollisionAttribute& a);
bool attribute_lets_projectiles_through(const CollisionAttribute& a);
// Whether a shape of this attribute becomes collision at all.
bool attribute_keeps_collision(const CollisionAttribute& a);

// Collider flag bits set from attributes.
inline constexpr std::uint32_t kS2FlagLadder = 0x1;
inline constexpr std::uint32_t kS2FlagSky = 0x8;
inline constexpr std::uint32_t kS2FlagNodraw = 0x10;
inline constexpr std::uint32_t kS2FlagShootThrough = 0x20;
inline constexpr std::uint32_t kS2FlagPlayerThrough = 0x80;
inline constexpr std::uint32_t kS2FlagProjectileThrough = 0x100;

struct CollisionFlagContext {
    const Source2Physics& physics;
    const SurfaceProperties& surfaces;
    std::uint32_t base_flags = 0;
};

// The collider flag word of a shape: its surface's bits and the base flags,
// then the bits its attribute gives when the index is inside the list.
std::uint32_t collision_attribute_flags(const CollisionFlagContext& context, std::uint32_t attribute,
                                        std::uint32_t surface);

// "{group} as {as} with {with} not {exclude}", lists joined by "+" ("-" when
// empty, "?" for no group), then " unresolved {hashes}" when there are any.
std::string collision_attribute_name(const CollisionAttribute& a);

}  // namespace zemt::bake::source2
