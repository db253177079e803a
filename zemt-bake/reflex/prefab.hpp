#pragma once
// A parsed Reflex map in world terms: the global section walked with every
// prefab instance (an entity of type "Prefab" naming a prefab section)
// replaced, recursively, by the prefab's entities moved by the instance's
// position and angles. WorldSpawn brushes of any depth join the world
// brushes; every other entity becomes a placed entity with its world
// position and rotation. Instances that cannot be expanded are dropped and
// counted in the bake's report; the walk never fails.
//
// Expanding every instance anew lets a few lines of text (ten instances of a
// prefab of ten instances, eight deep) ask for 10^8 entities: once the items
// placed reach a limit, every further instance is dropped whole without being
// walked, counted as "prefab (over the expansion limit)", with one note.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

// A 3x3 matrix of columns: the images of the x, y and z axes.
using ReflexMatrix = std::array<Vec3f, 3>;

inline constexpr ReflexMatrix kReflexIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// Prefab instances nest at most this deep: an instance met at depth 8 is dropped.
inline constexpr std::uint32_t kReflexPrefabDepth = 8;
// The items (below) a walk places before it drops further instances.
inline constexpr std::uint64_t kReflexExpansionLimit = 4194304;

struct ReflexPlacement {
    Vec3f translation{};
    ReflexMatrix rotation = kReflexIdentity;
};

struct PlacedReflexEntity {
    std::string kind;  // the entity's type
    ReflexEntity entity;  // a copy without brushes
    std::vector<ReflexBrush> brushes;  // the entity's own, moved into world space
    // The prefab name, as its instance wrote it, of the innermost instance the
    // entity was reached through; none in the global section.
    std::optional<std::string> prefab;
    Vec3f position{};
    ReflexMatrix rotation = kReflexIdentity;
    bool operator==(const PlacedReflexEntity&) const = default;
};

struct FlatReflexMap {
    std::vector<ReflexBrush> world_brushes;  // in world space, in walk order
    std::vector<PlacedReflexEntity> entities;  // in walk order
    // A copy, as read, of the first WorldSpawn of the global section itself.
    std::optional<ReflexEntity> world;
    bool operator==(const FlatReflexMap&) const = default;
};

// The state of one walk. Items count what copies cost: one for each placed
// entity and each of its properties, one for each 64 bytes of a property's
// text, one for each copied brush vertex and face vertex index.
struct ReflexWalk {
    std::vector<std::string> open;  // lowercased names of the instances being expanded, innermost last
    std::uint64_t limit = kReflexExpansionLimit;
    std::uint64_t items = 0;
    std::uint64_t over_limit = 0;  // instances dropped at the limit
};

// R = Ry(a0) Rx(a1) Rz(a2) of angles in degrees, in 32-bit floats.
ReflexMatrix reflex_rotation(const Vec3f& angles_degrees);
// m v and a b, in 32-bit floats.
Vec3f reflex_apply(const ReflexMatrix& m, const Vec3f& v);
ReflexMatrix reflex_multiply(const ReflexMatrix& a, const ReflexMatrix& b);

// Walks the global section from the identity placement at depth 0; a walk
// that dropped instances at the limit adds one note.
FlatReflexMap flatten_reflex_map(const ReflexMap& map, BakeStats& stats,
                                 std::uint64_t limit = kReflexExpansionLimit);

// One level of the walk over `entities`, placed by `placement`, reached
// through the instance that names `prefab` (none for the global section).
void expand_reflex_entities(const ReflexMap& map, std::span<const ReflexEntity> entities,
                            const ReflexPlacement& placement, const std::optional<std::string>& prefab,
                            std::uint32_t depth, ReflexWalk& walk, FlatReflexMap& out, BakeStats& stats);

}  // namespace zemt::bake::reflex
