#include "zemt-bake/apex/collision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/apex/view.hpp"

namespace zemt::bake::apex {

namespace {

template <typename T>
T coll_get(std::span<const std::byte> b, std::uint64_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

struct WorkItem {
    std::uint64_t index;
    std::uint32_t kind;
    std::uint32_t contents;
};

class TreeWalk {
public:
    TreeWalk(const CollisionTree& t, CollisionWalkStats& s, const CollisionSink& sink)
        : t_(t), stats_(s), sink_(sink), node_count_(t.nodes.size() / 64), full_count_(t.full.size() / 12),
          packed_count_(t.packed.size() / 6), leaf_count_(t.leaves.size() / 4), contents_count_(t.contents.size() / 4),
          max_triangles_(kCollisionTrianglesPerLeafWord * leaf_count_ + 1024) {}

    platform::Status run() {
        stack_.push_back({t_.root, kCollNode, 0});
        while (!stack_.empty()) {
            if (triangles_ > max_triangles_) return too_many_triangles();
            const WorkItem item = stack_.back();
            stack_.pop_back();
            ++steps_;
            if (steps_ > kMaxCollisionSteps) return too_many();
            switch (item.kind) {
                case kCollNode: ZEMT_TRY_VOID(node(item)); break;
                case kCollBundle: ZEMT_TRY_VOID(bundle(item)); break;
                case kCollTriangles:
                case kCollTrianglesPacked:
                case kCollQuads:
                case kCollQuadsPacked: leaf(item); break;
                case kCollOwnSpace: ZEMT_TRY_VOID(own_space(item)); break;
                case kCollProp: ++stats_.placed_props; break;
                default: break;
            }
        }
        if (triangles_ > max_triangles_) return too_many_triangles();
        return {};
    }

private:
    // A face word gives at most two triangles; a tree whose walk gives many
    // times more names its leaves over and over (a hostile loop whose
    // triangles would fill memory long before the step limit).
    platform::Status too_many_triangles() const {
        return platform::failf("the collision tree gives more than {} triangles from {} leaf words", max_triangles_,
                               leaf_count_);
    }
    // An own-space leaf reads its hull points on every visit, faces or not:
    // a tree that names such leaves over and over is bounded as one that
    // names triangle leaves over and over.
    platform::Status too_many_hull_points() const {
        return platform::failf("the collision tree reads more than {} hull points from {} leaf words", max_triangles_,
                               leaf_count_);
    }
    platform::Status too_many() const {
        return platform::failf("the collision tree did not end after {} steps", kMaxCollisionSteps);
    }
    // Every waiting item would be popped as a step: a tree whose waiting
    // items already pass the limit fails now, before they fill memory.
    platform::Status push(WorkItem item) {
        if (steps_ + stack_.size() + 1 > kMaxCollisionSteps) return too_many();
        stack_.push_back(item);
        return {};
    }
    std::uint32_t contents_word(std::uint64_t index) const {
        return index < contents_count_ ? coll_get<std::uint32_t>(t_.contents, 4 * index) : 0;
    }
    // Leaf word `index` counted from the tree's base, or none past the end.
    std::optional<std::uint32_t> word(std::uint64_t index) const {
        if (index >= leaf_count_ || t_.leaf_base > leaf_count_ - 1 - index) return std::nullopt;
        return coll_get<std::uint32_t>(t_.leaves, 4 * (t_.leaf_base + index));
    }
    Vec3f full_vertex(std::uint64_t v) const {
        if (v >= full_count_ || t_.full_base > full_count_ - 1 - v) return {0, 0, 0};
        const std::uint64_t at = 12 * (t_.full_base + v);
        return {coll_get<float>(t_.full, at), coll_get<float>(t_.full, at + 4), coll_get<float>(t_.full, at + 8)};
    }
    static Vec3f unpack(const std::array<std::int16_t, 3>& p, const Vec3f& origin, float scale) {
        const float s = scale * 65535.0f;
        return {origin[0] + float(p[0]) * s, origin[1] + float(p[1]) * s, origin[2] + float(p[2]) * s};
    }
    Vec3f packed_vertex(std::uint64_t v) const {
        if (v >= packed_count_) return t_.origin;
        const std::uint64_t at = 6 * v;
        return unpack({coll_get<std::int16_t>(t_.packed, at), coll_get<std::int16_t>(t_.packed, at + 2),
                       coll_get<std::int16_t>(t_.packed, at + 4)},
                      t_.origin, t_.scale);
    }

    platform::Status node(const WorkItem& item) {
        if (item.index >= node_count_) return {};
        ++stats_.nodes;
        const std::uint64_t at = 64 * item.index;
        const std::uint32_t w[4] = {coll_get<std::uint32_t>(t_.nodes, at + 48), coll_get<std::uint32_t>(t_.nodes, at + 52),
                                    coll_get<std::uint32_t>(t_.nodes, at + 56), coll_get<std::uint32_t>(t_.nodes, at + 60)};
        const std::uint32_t contents = contents_word(w[0] & 0xFF);
        const std::uint32_t kinds[4] = {w[2] & 0xF, (w[2] >> 4) & 0xF, w[3] & 0xF, (w[3] >> 4) & 0xF};
        for (int c = 0; c < 4; ++c)
            if (kinds[c] != kCollEmpty) ZEMT_TRY_VOID(push({w[c] >> 8, kinds[c], contents}));
        return {};
    }

    platform::Status bundle(const WorkItem& item) {
        const auto n = word(item.index);
        if (!n) return {};
        std::uint64_t child = item.index + std::uint64_t(*n) + 1;
        for (std::uint64_t e = 1; e <= *n; ++e) {
            const auto entry = word(item.index + e);
            if (!entry) break;
            ZEMT_TRY_VOID(push({child, (*entry >> 8) & 0xFF, contents_word(*entry & 0xFF)}));
            child += *entry >> 16;
        }
        return {};
    }

    // The faces of one run (a leaf or an own-space run) whose header is at
    // `at`; answers the word after its last face, or none when a word was
    // past the end.
    template <typename Vertex>
    std::optional<std::uint64_t> faces(std::uint64_t at, bool quads, std::uint32_t contents, const Vertex& vertex) {
        const auto header = word(at);
        if (!header) return std::nullopt;
        const std::uint32_t count = ((*header >> 12) & 0xF) + 1;
        std::uint64_t running = std::uint64_t(*header >> 16) << 10;
        for (std::uint32_t f = 1; f <= count; ++f) {
            const auto face = word(at + f);
            if (!face) return std::nullopt;
            const std::uint32_t w = *face;
            if (quads) {
                running += w & 0x3FF;
                const Vec3f p0 = vertex(running), p1 = vertex(running + ((w >> 10) & 0x1FF) + 1),
                            p2 = vertex(running + ((w >> 19) & 0x1FF) + 1);
                const Vec3f p3{p1[0] + p2[0] - p0[0], p1[1] + p2[1] - p0[1], p1[2] + p2[2] - p0[2]};
                ++stats_.quad_faces;
                triangles_ += 2;
                sink_(CollisionTriangle{{p0, p1, p2}}, contents);
                sink_(CollisionTriangle{{p1, p3, p2}}, contents);
            } else {
                running += w & 0x7FF;
                const Vec3f p0 = vertex(running), p1 = vertex(running + ((w >> 11) & 0x1FF) + 1),
                            p2 = vertex(running + ((w >> 20) & 0x1FF) + 1);
                ++stats_.triangle_faces;
                ++triangles_;
                sink_(CollisionTriangle{{p0, p1, p2}}, contents);
            }
        }
        return at + count + 1;
    }

    void leaf(const WorkItem& item) {
        const bool quads = item.kind == kCollQuads || item.kind == kCollQuadsPacked;
        const bool packed = item.kind == kCollTrianglesPacked || item.kind == kCollQuadsPacked;
        if (packed)
            faces(item.index, quads, item.contents, [&](std::uint64_t v) { return packed_vertex(v); });
        else
            faces(item.index, quads, item.contents, [&](std::uint64_t v) { return full_vertex(v); });
    }

    platform::Status own_space(const WorkItem& item) {
        const auto head = word(item.index);
        if (!head) return {};
        ++stats_.own_space_leaves;
        const std::uint32_t a = *head & 0xFF, b = (*head >> 8) & 0xFF, c = (*head >> 16) & 0xFF, d = *head >> 24;
        hull_points_ += a;
        if (hull_points_ > max_triangles_) return too_many_hull_points();
        float frame[4] = {0, 0, 0, 0};
        for (std::uint64_t k = 0; k < 4; ++k)
            if (const auto w = word(item.index + 1 + k)) frame[k] = std::bit_cast<float>(*w);
        const Vec3f origin{frame[0], frame[1], frame[2]};
        const float scale = frame[3];
        const std::uint64_t first = t_.leaf_base + item.index + 5;
        const std::vector<std::array<std::int16_t, 3>> points = read_hull_vertices(t_.leaves, first, a);
        auto vertex = [&](std::uint64_t v) {
            return v < points.size() ? unpack(points[std::size_t(v)], origin, scale) : origin;
        };
        std::uint64_t at = item.index + 5 + (6ull * a + 3ull * b + 3) / 4;
        for (std::uint32_t r = 0; r < c; ++r) {
            const auto next = faces(at, false, item.contents, vertex);
            if (!next) return {};
            at = *next;
        }
        for (std::uint32_t r = 0; r < d; ++r) {
            const auto next = faces(at, true, item.contents, vertex);
            if (!next) return {};
            at = *next;
        }
        return {};
    }

    const CollisionTree& t_;
    CollisionWalkStats& stats_;
    const CollisionSink& sink_;
    std::uint64_t node_count_, full_count_, packed_count_, leaf_count_, contents_count_;
    std::uint64_t steps_ = 0;
    std::uint64_t triangles_ = 0;
    std::uint64_t hull_points_ = 0;
    std::uint64_t max_triangles_ = 0;
    std::vector<WorkItem> stack_;
};

// Corner bits to vertex index: open addressing over a power-of-two table of
// vertex indices (the keys are the part's own vertices, compared by their
// bits), grown at half full. Each corner costs one probe run.
class CornerMap {
public:
    // The index of `p` among `vertices`, which only this map appends to; p
    // is appended when no vertex has its bits.
    std::uint32_t find_or_add(const Vec3f& p, std::vector<Vec3f>& vertices) {
        if (2 * (vertices.size() + 1) > slots_.size()) grow(vertices);
        const std::array<std::uint32_t, 3> key = bits(p);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const std::uint32_t s = slots_[i];
            if (s == kEmpty) {
                slots_[i] = std::uint32_t(vertices.size());
                vertices.push_back(p);
                return slots_[i];
            }
            if (bits(vertices[s]) == key) return s;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static std::array<std::uint32_t, 3> bits(const Vec3f& p) {
        return {std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]), std::bit_cast<std::uint32_t>(p[2])};
    }
    static std::size_t hash(const std::array<std::uint32_t, 3>& k) {
        std::uint64_t h = std::uint64_t(k[0]) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(k[1]) * 0xC2B2AE3D27D4EB4Full ^
                          std::uint64_t(k[2]) * 0x165667B19E3779F9ull;
        h ^= h >> 32;
        h *= 0xBF58476D1CE4E5B9ull;
        return std::size_t(h ^ (h >> 29));
    }
    void grow(const std::vector<Vec3f>& vertices) {
        slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), kEmpty);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t v = 0; v < vertices.size(); ++v) {
            std::size_t i = hash(bits(vertices[v])) & mask;
            while (slots_[i] != kEmpty) i = (i + 1) & mask;
            slots_[i] = v;
        }
    }
    std::vector<std::uint32_t> slots_;
};

struct WeldingPart {
    CollisionPart part;
    CornerMap corners;
};

void weld_triangle(WeldingPart& w, const CollisionTriangle& t) {
    for (const Vec3f& p : t.p) w.part.indices.push_back(w.corners.find_or_add(p, w.part.vertices));
}

// Whether the triangle has an area worth keeping: the squared length of the
// cross product at least the f32 nearest 0.000001, and finite.
bool has_area(const CollisionTriangle& t) {
    const Vec3f& a = t.p[0];
    const float ux = t.p[1][0] - a[0], uy = t.p[1][1] - a[1], uz = t.p[1][2] - a[2];
    const float vx = t.p[2][0] - a[0], vy = t.p[2][1] - a[1], vz = t.p[2][2] - a[2];
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const float sq = cx * cx + cy * cy + cz * cz;
    return std::isfinite(sq) && !(sq < 0.000001f);
}

std::uint32_t size_class_of(float extent) {
    if (extent <= 1024.0f) return 1024;
    if (extent <= 8192.0f) return 8192;
    if (extent <= 65536.0f) return 65536;
    return 524288;
}

float largest_extent(std::span<const Vec3f> points) {
    if (points.empty()) return 0.0f;
    Vec3f lo = points[0], hi = points[0];
    for (const Vec3f& p : points)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
        }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

std::span<const std::byte> tail(std::span<const std::byte> b, std::int64_t offset, std::size_t record) {
    if (offset < 0 || std::uint64_t(offset) >= b.size()) return {};
    const std::span<const std::byte> rest = b.subspan(std::size_t(offset));
    return rest.first(rest.size() / record * record);
}

}  // namespace

std::vector<std::array<std::int16_t, 3>> read_hull_vertices(std::span<const std::byte> leaves, std::uint64_t word,
                                                           std::uint64_t count) {
    std::vector<std::array<std::int16_t, 3>> out(static_cast<std::size_t>(count));
    // word is at most 2^34: no wrap.
    const std::uint64_t first = 4 * word;
    const std::uint64_t whole =
        first >= leaves.size() ? 0 : std::min<std::uint64_t>(count, (leaves.size() - first) / 6);
    for (std::uint64_t v = 0; v < whole; ++v)
        for (std::uint64_t c = 0; c < 3; ++c) {
            const std::size_t at = static_cast<std::size_t>(first + 6 * v + 2 * c);
            out[std::size_t(v)][std::size_t(c)] = std::int16_t(
                std::uint16_t(std::uint16_t(leaves[at]) | std::uint16_t(leaves[at + 1]) << 8));
        }
    for (std::uint64_t v = whole; v < count; ++v)
        for (std::uint64_t c = 0; c < 3; ++c) {
            std::uint16_t raw = 0;
            for (std::uint64_t k = 0; k < 2; ++k) {
                const std::uint64_t at = 4 * word + 6 * v + 2 * c + k;  // word is at most 2^34: no wrap
                if (at < leaves.size()) raw = std::uint16_t(raw | std::uint16_t(leaves[std::size_t(at)]) << (8 * k));
            }
            out[std::size_t(v)][std::size_t(c)] = std::int16_t(raw);
        }
    return out;
}

std::optional<std::uint32_t> collider_flags_of_contents(std::uint32_t c) {
    const std::uint32_t base = (c & 0x20000000u) ? 0x21u : 0u;
    if ((c & 0x2041400Bu) == 0) return std::nullopt;
    if ((c & 0x2001400Bu) == 0) return base | 0x80u;
    if ((c & 0x00404003u) != 0) return base;
    if ((c & 0x00230000u) != 0 && (c & 8u) == 0) return base | 0x120u;
    return base | 0x20u;
}

platform::Status walk_collision_tree(const CollisionTree& tree, CollisionWalkStats& stats, const CollisionSink& sink) {
    return TreeWalk(tree, stats, sink).run();
}

platform::Status for_each_collision_tree(std::span<const std::byte> bytes,
                                         const std::function<platform::Status(const CollisionTree&)>& fn) {
    const LabelledView view(bytes, "the collision model");
    ZEMT_TRY(std::int32_t n, view.i32(12));
    if (n <= 0 || n == kNoCollisionHeaders) return {};
    if (n > kMaxCollisionHeaders) return platform::failf("{} collision headers", n);
    ZEMT_TRY(std::int32_t contents_at, view.i32(0));
    const std::span<const std::byte> contents = tail(bytes, contents_at, 4);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint64_t h = 16 + 40ull * std::uint64_t(k);
        ZEMT_TRY(std::int32_t nodes_at, view.i32(h + 4));
        ZEMT_TRY(std::int32_t verts_at, view.i32(h + 8));
        ZEMT_TRY(std::int32_t leaves_at, view.i32(h + 12));
        if (nodes_at < 0 || verts_at < 0 || leaves_at < 0)
            return platform::failf("collision header {} has a negative offset", k);
        CollisionTree t;
        t.nodes = tail(bytes, nodes_at, 64);
        t.full = tail(bytes, verts_at, 12);
        t.packed = tail(bytes, verts_at, 6);
        t.leaves = tail(bytes, leaves_at, 4);
        t.contents = contents;
        ZEMT_TRY(t.origin, view.vec3(h + 24));
        ZEMT_TRY(t.scale, view.f32(h + 36));
        ZEMT_TRY_VOID(fn(t));
    }
    return {};
}

platform::Result<ModelCollision> read_collision_model(std::span<const std::byte> bytes) {
    ModelCollision out;
    std::map<std::uint32_t, WeldingPart> parts;
    CollisionWalkStats stats;
    const CollisionSink sink = [&](const CollisionTriangle& t, std::uint32_t contents) {
        const auto flags = collider_flags_of_contents(contents);
        if (!flags || !has_area(t)) {
            ++out.dropped;
            return;
        }
        WeldingPart& w = parts[*flags];
        w.part.flags = *flags;
        weld_triangle(w, t);
    };
    ZEMT_TRY_VOID(for_each_collision_tree(
        bytes, [&](const CollisionTree& t) { return walk_collision_tree(t, stats, sink); }));
    for (auto& [flags, w] : parts) out.parts.push_back(std::move(w.part));
    std::stable_sort(out.parts.begin(), out.parts.end(), [](const CollisionPart& a, const CollisionPart& b) {
        if (a.indices.size() != b.indices.size()) return a.indices.size() > b.indices.size();
        return a.flags < b.flags;
    });
    return out;
}

platform::Result<CollisionTree> collision_source(const RbspHeader& header, std::uint32_t model) {
    ZEMT_TRY(LumpRecords models, lump_records(header, 14, 64));
    ZEMT_TRY(LumpRecords nodes, lump_records(header, 18, 64));
    ZEMT_TRY(LumpRecords full, lump_records(header, 3, 12));
    ZEMT_TRY(LumpRecords packed, lump_records(header, 20, 6));
    ZEMT_TRY(LumpRecords leaves, lump_records(header, 19, 4));
    ZEMT_TRY(LumpRecords contents, lump_records(header, 16, 4));
    if (model >= models.size()) return platform::failf("the level has no model {}", model);
    auto bytes_of = [](const LumpRecords& r) {
        return r.empty() ? std::span<const std::byte>() : std::span<const std::byte>(r.record(0).data(), r.size() * r.record_size());
    };
    CollisionTree t;
    t.nodes = bytes_of(nodes);
    t.full = bytes_of(full);
    t.packed = bytes_of(packed);
    t.leaves = bytes_of(leaves);
    t.contents = bytes_of(contents);
    const auto base = [](std::int32_t v) { return v < 0 ? 0ull : std::uint64_t(v); };
    t.root = base(models.get<std::int32_t>(model, 32));
    t.leaf_base = base(models.get<std::int32_t>(model, 36));
    t.full_base = base(models.get<std::int32_t>(model, 40));
    t.origin = {models.get<float>(model, 48), models.get<float>(model, 52), models.get<float>(model, 56)};
    t.scale = models.get<float>(model, 60);
    return t;
}

platform::Result<std::vector<IrMeshCollider>> read_world_collision(const RbspHeader& header, std::uint32_t model,
                                                                   std::vector<std::string>& notes) {
    ZEMT_TRY(CollisionTree tree, collision_source(header, model));
    // (cell x, y, z, flags, size class)
    using CellKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    struct CellHash {
        std::size_t operator()(const CellKey& k) const {
            std::uint64_t h = std::uint32_t(std::get<0>(k));
            h = h * 0x9E3779B97F4A7C15ull + std::uint32_t(std::get<1>(k));
            h = h * 0x9E3779B97F4A7C15ull + std::uint32_t(std::get<2>(k));
            h = h * 0x9E3779B97F4A7C15ull + std::get<3>(k);
            h = h * 0x9E3779B97F4A7C15ull + std::get<4>(k);
            return std::size_t(h ^ (h >> 31));
        }
    };
    // Triangles gathered per cell in walk order, then each cell welded on
    // the pool: a cell's corners depend only on its own triangles in order.
    std::unordered_map<CellKey, std::size_t, CellHash> cell_index;
    std::vector<std::pair<CellKey, std::vector<CollisionTriangle>>> cell_triangles;
    std::uint64_t dropped = 0;
    CollisionWalkStats stats;
    const CollisionSink sink = [&](const CollisionTriangle& t, std::uint32_t contents) {
        const auto flags = collider_flags_of_contents(contents);
        if (!flags || !has_area(t)) {
            ++dropped;
            return;
        }
        const Vec3f c{(t.p[0][0] + t.p[1][0] + t.p[2][0]) / 3.0f, (t.p[0][1] + t.p[1][1] + t.p[2][1]) / 3.0f,
                      (t.p[0][2] + t.p[1][2] + t.p[2][2]) / 3.0f};
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) {
            ++dropped;
            return;
        }
        const std::uint32_t s = size_class_of(largest_extent(t.p));
        const float fs = float(s);
        const CellKey key{platform::saturating_cast<std::int32_t>(std::floor(c[0] / fs)),
                          platform::saturating_cast<std::int32_t>(std::floor(c[1] / fs)),
                          platform::saturating_cast<std::int32_t>(std::floor(c[2] / fs)), *flags, s};
        auto [it, fresh] = cell_index.try_emplace(key, cell_triangles.size());
        if (fresh) cell_triangles.emplace_back(key, std::vector<CollisionTriangle>{});
        cell_triangles[it->second].second.push_back(t);
    };
    ZEMT_TRY_VOID(walk_collision_tree(tree, stats, sink));
    cell_index.clear();

    std::vector<std::pair<CellKey, CollisionPart>> parts(cell_triangles.size());
    platform::pool::for_each(cell_triangles.size(), [&](std::size_t i) {
        WeldingPart w;
        w.part.flags = std::get<3>(cell_triangles[i].first);
        w.part.indices.reserve(3 * cell_triangles[i].second.size());
        for (const CollisionTriangle& t : cell_triangles[i].second) weld_triangle(w, t);
        std::vector<CollisionTriangle>().swap(cell_triangles[i].second);
        parts[i] = {cell_triangles[i].first, std::move(w.part)};
    });
    cell_triangles.clear();
    auto first_bits = [](const CollisionPart& p) {
        if (p.vertices.empty()) return std::array<std::uint32_t, 3>{0, 0, 0};
        return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(p.vertices[0][0]),
                                            std::bit_cast<std::uint32_t>(p.vertices[0][1]),
                                            std::bit_cast<std::uint32_t>(p.vertices[0][2])};
    };
    // The cell's key settles what the three keys leave equal, so the hash
    // map's order never shows.
    std::sort(parts.begin(), parts.end(), [&](const auto& a, const auto& b) {
        if (a.second.flags != b.second.flags) return a.second.flags < b.second.flags;
        const auto fa = first_bits(a.second), fb = first_bits(b.second);
        if (fa != fb) return fa < fb;
        if (a.second.indices.size() != b.second.indices.size()) return a.second.indices.size() < b.second.indices.size();
        return a.first < b.first;
    });

    std::vector<IrMeshCollider> out;
    out.reserve(parts.size());
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> classes;  // size class: parts, triangles
    for (auto& [key, p] : parts) {
        if (model == 0) {
            auto& c = classes[size_class_of(largest_extent(p.vertices))];
            ++c.first;
            c.second += p.indices.size() / 3;
        }
        IrMeshCollider m;
        m.points = std::move(p.vertices);
        m.triangles.reserve(p.indices.size() / 3);
        for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3)
            m.triangles.push_back({p.indices[i], p.indices[i + 1], p.indices[i + 2]});
        m.flags = p.flags;
        out.push_back(std::move(m));
    }
    if (model == 0) {
        notes.push_back(fmt::format("collision tree: {} nodes, {} triangle and {} quad leaves, {} own-space leaves, {} "
                                    "placed props",
                                    stats.nodes, stats.triangle_faces, stats.quad_faces, stats.own_space_leaves,
                                    stats.placed_props));
        if (dropped != 0) notes.push_back(fmt::format("{} collision triangles block light or sight and nothing else", dropped));
        std::string cells_text;
        for (const auto& [s, c] : classes) {
            if (!cells_text.empty()) cells_text += ", ";
            cells_text += fmt::format("{} of {}u holding {} triangles", c.first, s, c.second);
        }
        notes.push_back("collision cells: " + cells_text);
    }
    return out;
}

}  // namespace zemt::bake::apex
