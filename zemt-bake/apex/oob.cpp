#include "zemt-bake/apex/oob.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/entities.hpp"

namespace zemt::bake::apex {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

using LatticeKey = std::array<std::int64_t, 3>;
struct LatticeHash {
    std::size_t operator()(const LatticeKey& k) const {
        std::uint64_t h = std::uint64_t(k[0]) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 31)) + std::uint64_t(k[1]) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 29)) + std::uint64_t(k[2]) * 0x94D049BB133111EBull;
        return std::size_t(h ^ (h >> 32));
    }
};

std::int64_t lattice(float v) { return platform::saturating_cast<std::int64_t>(std::round(v * 100.0f)); }

std::uint32_t oob_find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

std::optional<std::vector<std::byte>> decode_base64(std::string_view text) {
    std::vector<std::byte> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6 | std::uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::byte((acc >> bits) & 0xFF));
        }
    }
    return out;
}

platform::Result<std::vector<CollisionTriangle>> collision_model_triangles(std::span<const std::byte> bytes) {
    std::vector<CollisionTriangle> out;
    CollisionWalkStats stats;
    const CollisionSink sink = [&](const CollisionTriangle& t, std::uint32_t) { out.push_back(t); };
    ZEMT_TRY_VOID(for_each_collision_tree(
        bytes, [&](const CollisionTree& t) { return walk_collision_tree(t, stats, sink); }));
    return out;
}

std::vector<std::vector<Vec3f>> out_of_bounds_pieces(std::span<const CollisionTriangle> triangles) {
    std::vector<Vec3f> points;
    std::vector<std::uint32_t> parent;
    std::unordered_map<LatticeKey, std::uint32_t, LatticeHash> index;
    for (const CollisionTriangle& t : triangles) {
        std::uint32_t ids[3];
        for (int c = 0; c < 3; ++c) {
            const Vec3f& p = t.p[std::size_t(c)];
            const LatticeKey key{lattice(p[0]), lattice(p[1]), lattice(p[2])};
            auto [it, fresh] = index.try_emplace(key, std::uint32_t(points.size()));
            if (fresh) {
                points.push_back(p);
                parent.push_back(it->second);
            }
            ids[c] = it->second;
        }
        for (int c = 1; c < 3; ++c) {
            const std::uint32_t ra = oob_find(parent, ids[0]);
            const std::uint32_t rb = oob_find(parent, ids[c]);
            if (ra != rb) parent[rb] = ra;
        }
    }
    std::unordered_map<std::uint32_t, std::size_t> piece_of_root;
    std::vector<std::vector<Vec3f>> pieces;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const std::uint32_t r = oob_find(parent, i);
        auto [it, fresh] = piece_of_root.try_emplace(r, pieces.size());
        if (fresh) pieces.emplace_back();
        pieces[it->second].push_back(points[i]);
    }
    auto bits = [](const Vec3f& p) {
        return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                                            std::bit_cast<std::uint32_t>(p[2])};
    };
    std::sort(pieces.begin(), pieces.end(),
              [&](const std::vector<Vec3f>& a, const std::vector<Vec3f>& b) { return bits(a[0]) < bits(b[0]); });
    return pieces;
}

OutOfBoundsVolumes read_out_of_bounds_volumes(std::span<const IrEntity> entities) {
    OutOfBoundsVolumes out;
    for (const IrEntity& e : entities) {
        const auto classname = entity_get(e, "classname");
        if (!classname || *classname != "trigger_out_of_bounds") continue;
        if (const auto survival = entity_get(e, "gamemode_survival"); survival && *survival == "0") {
            ++out.survival_left_out;
            continue;
        }
        const auto target = entity_get(e, "targetname");
        const std::string name = target ? std::string(*target) : std::string("trigger_out_of_bounds");
        const Vec3f origin = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        std::string text;
        for (std::uint64_t k = 0;; ++k) {
            const auto part = entity_get(e, fmt::format("*coll{}", k));
            if (!part) break;
            text += *part;
        }
        const std::size_t before = out.volumes.size();
        if (const auto bytes = decode_base64(text)) {
            if (auto triangles = collision_model_triangles(*bytes)) {
                for (std::vector<Vec3f>& piece : out_of_bounds_pieces(*triangles)) {
                    if (piece.size() > kMaxOutOfBoundsPiecePoints) continue;
                    for (Vec3f& p : piece) p = {p[0] + origin[0], p[2] + origin[2], -(p[1] + origin[1])};
                    HullWork work;
                    auto brush = convex_collider_from_points(name, {}, piece, work);
                    if (!brush) continue;
                    out.hulls_reduced += work.reduced;
                    HurtVolume v;
                    v.name = brush->label;
                    v.kind = Kill{};
                    v.lo = {brush->lo[0], brush->lo[1], brush->lo[2]};
                    v.hi = {brush->hi[0], brush->hi[1], brush->hi[2]};
                    for (const IrPlane& pl : brush->planes)
                        v.planes.push_back({{pl.normal[0], pl.normal[1], pl.normal[2]}, pl.d});
                    out.volumes.push_back(std::move(v));
                }
            }
        }
        if (out.volumes.size() == before) ++out.unreadable;
    }
    return out;
}

}  // namespace zemt::bake::apex
