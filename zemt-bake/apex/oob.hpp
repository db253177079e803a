#pragma once
// Out-of-bounds volumes: every "trigger_out_of_bounds" entity carries its
// shape as a collision model in Base64 text spread over the keys "*coll0",
// "*coll1", ... Its triangles are welded on a 0.01-unit lattice, split into
// connected pieces, and each piece becomes a convex kill volume in the
// level's axes. Never fails: a trigger that yields nothing is counted.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/sim.hpp"

namespace zemt::bake::apex {

// Pieces of more points than this give no volume: the hull of a piece costs
// the fourth power of its points, and real trigger pieces hold far fewer.
inline constexpr std::size_t kMaxOutOfBoundsPiecePoints = 128;

struct OutOfBoundsVolumes {
    std::vector<HurtVolume> volumes;
    std::uint64_t unreadable = 0;
    std::uint64_t survival_left_out = 0;
    std::uint64_t hulls_reduced = 0;  // made from their support points past the hull build's bound
};

// RFC 4648 Base64: the first "=" ends the text, any other character outside
// the alphabet makes it unreadable (none), leftover bits are dropped.
std::optional<std::vector<std::byte>> decode_base64(std::string_view text);

// Every triangle a collision model's trees produce, contents ignored.
platform::Result<std::vector<CollisionTriangle>> collision_model_triangles(std::span<const std::byte> bytes);

// Corners welded on the 0.01 lattice (each point the first corner of its
// key) and split into connected pieces, ordered by their first point's bits.
std::vector<std::vector<Vec3f>> out_of_bounds_pieces(std::span<const CollisionTriangle> triangles);

OutOfBoundsVolumes read_out_of_bounds_volumes(std::span<const IrEntity> entities);

}  // namespace zemt::bake::apex
