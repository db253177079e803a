#pragma once
// The spatial index of a diagnostic model: colliders by 128-unit X-Z column,
// floor triangles by column, mesh vertices by 16-unit cube, the first batch
// of every vertex, the trace world of the colliders and the play region.
// Built once on the caller's thread; immutable and shared afterwards.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zemt-diag/findings.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::diag {

// Column grid and cell grid sizes, and the limits of one query.
inline constexpr float kColumnSize = 128.0f;
inline constexpr float kCellSize = 16.0f;
inline constexpr std::uint64_t kMaxColumns = 4096;
inline constexpr std::uint64_t kMaxCells = 100000;

// floor(v / d) as i32: saturating, NaN giving 0.
std::int32_t key_of(float v, float d);

struct ColumnKey {
    std::int32_t x = 0;
    std::int32_t z = 0;
    bool operator==(const ColumnKey&) const = default;
};
struct CellKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    bool operator==(const CellKey&) const = default;
};
ColumnKey column_key(float x, float z);
CellKey cell_key(Vec3 p);

struct KeyHash {
    std::size_t operator()(const ColumnKey& k) const noexcept;
    std::size_t operator()(const CellKey& k) const noexcept;
};

// A map from key to an ascending list of u32, its lists held back to back.
template <typename K>
struct ListMap {
    struct Range {
        std::uint64_t start = 0;
        std::uint32_t count = 0;
    };
    std::unordered_map<K, Range, KeyHash> ranges;
    std::vector<std::uint32_t> items;

    // The list of the key; empty when the key holds none.
    std::span<const std::uint32_t> find(const K& key) const {
        const auto it = ranges.find(key);
        if (it == ranges.end()) return {};
        return std::span<const std::uint32_t>(items).subspan(it->second.start, it->second.count);
    }
    bool contains(const K& key) const { return ranges.find(key) != ranges.end(); }
    std::size_t size() const { return ranges.size(); }
};

// Which vertex cells are occupied, by blocks of 16 x 16 x 16 cells: lets a
// box walk skip empty cells without a lookup each. Bit (x * 16 + y) * 16 + z
// of a block stands for the cell at those offsets inside it; the vertex
// list of an occupied cell is found from its rank among the block's bits.
struct CellBlock {
    std::array<std::uint64_t, 64> bits{};
    std::array<std::uint16_t, 64> before{};  // occupied cells in the words before each word
    std::uint32_t first = 0;                 // the block's first cell in CellBlocks::cells
    bool test(std::size_t bit) const { return (bits[bit >> 6] >> (bit & 63)) & 1; }
    std::size_t rank(std::size_t bit) const {
        return first + before[bit >> 6] +
               static_cast<std::size_t>(std::popcount(bits[bit >> 6] & ((std::uint64_t{1} << (bit & 63)) - 1)));
    }
};
struct CellBlocks {
    std::vector<CellKey> keys;    // each block's key
    std::vector<CellBlock> list;  // the blocks
    // Open addressing by KeyHash: a block's number plus one, 0 for none; a
    // power of two long, at most half full.
    std::vector<std::uint32_t> slots;
    std::vector<ListMap<CellKey>::Range> cells;  // the vertex lists of the occupied cells, block by block
    // The block of that key, or none.
    const CellBlock* find(const CellKey& key) const {
        if (slots.empty()) return nullptr;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t h = KeyHash{}(key) & mask;; h = (h + 1) & mask) {
            const std::uint32_t s = slots[h];
            if (s == 0) return nullptr;
            if (keys[s - 1] == key) return &list[s - 1];
        }
    }
};

struct FloorTri {
    std::uint32_t triangle = 0;
    std::uint32_t batch = 0;
    Vec3 centroid;
    float area = 0.0f;
};

// The floor triangles of one batch: where they start in floor_tris and how
// many, the first of the lowest centroids and the areas summed in list order.
struct BatchFloor {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t lowest = 0;  // meaningful when count > 0
    double area = 0.0;
};

struct FloorProbe {
    bool blocked = false;
    bool crouch_only = false;
    float drop = 0.0f;
};

struct DiagIndex {
    std::vector<std::uint32_t> wide_colliders;
    ListMap<ColumnKey> collider_columns;
    std::vector<Aabb> collider_boxes;       // the colliders' bounds, in a row
    std::vector<std::uint16_t> collider_tallies;  // collider_tally_key of each collider
    std::vector<FloorTri> floor_tris;       // batch by batch, each batch's in triangle order
    std::vector<BatchFloor> batch_floors;   // one per batch
    ListMap<ColumnKey> floor_columns;
    trace::SimWorld world;
    std::vector<std::int32_t> vertex_batch;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tri_runs;  // first triangle, batch
    ListMap<CellKey> vertex_cells;  // its lists in the order of vertex_blocks.cells
    CellBlocks vertex_blocks;        // the occupied cells of vertex_cells
    // Beside each item of vertex_cells: the vertex's position and first
    // batch, read by the box queries in place of the mesh when they are
    // given the mesh the index was built over.
    std::vector<Vec3> cell_positions;
    std::vector<std::int32_t> cell_batches;
    Aabb play_region;
    std::uint32_t build_ms = 0;
};

DiagIndex build_diag_index(const DiagView& view, const DiagMesh& mesh);

// The slot of a collider's shape (2 bits: planes, hull, mesh, instance),
// face count bucket (<7, 7, 8..12, >12) and largest extent bucket (<16,
// 16..128, 128..1024, >1024; 0 when every extent is below 0 or NaN): 6 bits.
std::uint32_t collider_shape_slot(const Collider& c);
// What the map summary tallies of a collider: its flag bits 0 to 8, its
// shape slot above them, and kColliderTallyRare when it has a mesh shape, a
// breakable or a door (the summary reads the collider itself then).
inline constexpr std::uint32_t kColliderTallyRare = 0x8000;
std::uint16_t collider_tally_key(const Collider& c);

// Colliders whose box overlaps [lo, hi] (touching counts), ascending.
void colliders_in_box(const DiagIndex& index, std::span<const Collider> colliders, Vec3 lo, Vec3 hi,
                      std::vector<std::uint32_t>& out);
// The colliders listed in the column of (x, z), then the wide colliders.
void colliders_in_column(const DiagIndex& index, float x, float z, std::vector<std::uint32_t>& out);
// The vertices inside [lo, hi] in cell order; false (and nothing) when the box
// spans more than 100000 cells.
bool vertices_in_box(const DiagIndex& index, std::span<const Vec3> positions, Vec3 lo, Vec3 hi,
                     std::vector<std::uint32_t>& out);
struct VertexBounds {
    std::uint64_t count = 0;
    Vec3 lo;
    Vec3 hi;
};
std::optional<VertexBounds> vertex_bounds_in_box(const DiagIndex& index, std::span<const Vec3> positions, Vec3 lo,
                                                 Vec3 hi);
// 0 no occupied cell touches the box, 1 one does, 2 refused.
int vertex_cells_in_box(const DiagIndex& index, Vec3 lo, Vec3 hi);
// Whether the vertex queries refuse the box (it spans more than 100000 cells).
bool vertex_box_refused(Vec3 lo, Vec3 hi);
// The batches owning a vertex inside the box, ascending, without repeats.
std::vector<std::uint32_t> batches_with_vertices_in(const DiagIndex& index, const DiagMesh& mesh, Vec3 lo, Vec3 hi);
// Whether the point lies in the collider's solid: Planes within 0.001 of
// every plane and inside the box, Hull inside the box, never Mesh or Instance.
bool collider_contains_point(const Collider& collider, Vec3 p);
// Whether a player box fits at the point and how far it falls (up to 2000).
FloorProbe probe_floor(const DiagIndex& index, const CheckOptions& options, Vec3 point);

}  // namespace zemt::diag
