#include "zemt-diag/index.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/saturating.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::diag {

std::int32_t key_of(float v, float d) {
    const float f = std::floor(v / d);
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

ColumnKey column_key(float x, float z) { return {key_of(x, kColumnSize), key_of(z, kColumnSize)}; }
CellKey cell_key(Vec3 p) { return {key_of(p.x, kCellSize), key_of(p.y, kCellSize), key_of(p.z, kCellSize)}; }

namespace {
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}
}  // namespace

std::size_t KeyHash::operator()(const ColumnKey& k) const noexcept {
    return static_cast<std::size_t>(
        mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.x)) << 32) | static_cast<std::uint32_t>(k.z)));
}
namespace {
// The occupancy block of a cell and the cell's bit in it.
CellKey block_of(CellKey k) { return {k.x >> 4, k.y >> 4, k.z >> 4}; }
std::size_t block_bit(CellKey k) {
    return static_cast<std::size_t>((((k.x & 15) * 16) + (k.y & 15)) * 16 + (k.z & 15));
}
}  // namespace

std::size_t KeyHash::operator()(const CellKey& k) const noexcept {
    const std::uint64_t a =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.x)) << 32) | static_cast<std::uint32_t>(k.y);
    return static_cast<std::size_t>(mix(a ^ mix(static_cast<std::uint32_t>(k.z) + 0x9E3779B97F4A7C15ull)));
}

namespace {

// Walks the cells of [a, b] (x outer, then y, then z) that the occupancy
// blocks mark, calling visit(key, rank in CellBlocks::cells) for each until it
// returns false. The blocks of a box are looked up once each.
template <typename Visit>
void walk_occupied(const CellBlocks& occ, CellKey a, CellKey b, Visit&& visit) {
    const std::int64_t bx0 = a.x >> 4, by0 = a.y >> 4, bz0 = a.z >> 4;
    const std::int64_t nbx = (b.x >> 4) - bx0 + 1, nby = (b.y >> 4) - by0 + 1, nbz = (b.z >> 4) - bz0 + 1;
    // Most boxes span a few blocks: their lookups are held on the stack.
    std::array<const CellBlock*, 64> few{};
    std::vector<const CellBlock*> many;
    const bool cached = nbx > 0 && nby > 0 && nbz > 0 && nbx * nby * nbz <= 4096;
    const CellBlock** cache = few.data();
    if (cached) {
        if (nbx * nby * nbz > static_cast<std::int64_t>(few.size())) {
            many.resize(static_cast<std::size_t>(nbx * nby * nbz));
            cache = many.data();
        }
        std::size_t n = 0;
        for (std::int64_t x = 0; x < nbx; ++x)
            for (std::int64_t y = 0; y < nby; ++y)
                for (std::int64_t z = 0; z < nbz; ++z) {
                    cache[n++] = occ.find(CellKey{static_cast<std::int32_t>(bx0 + x), static_cast<std::int32_t>(by0 + y),
                                                  static_cast<std::int32_t>(bz0 + z)});
                }
    }
    for (std::int64_t x = a.x; x <= b.x; ++x)
        for (std::int64_t y = a.y; y <= b.y; ++y) {
            std::int64_t z = a.z;
            while (z <= b.z) {
                const CellKey k{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(z)};
                const CellKey bk = block_of(k);
                const CellBlock* block = nullptr;
                if (cached) {
                    block = cache[static_cast<std::size_t>(((bk.x - bx0) * nby + (bk.y - by0)) * nbz + (bk.z - bz0))];
                } else {
                    block = occ.find(bk);
                }
                // The last z of this block, or the end of the range.
                const std::int64_t block_end = std::min<std::int64_t>((std::int64_t{k.z >> 4} << 4) + 15, b.z);
                if (!block) {
                    z = block_end + 1;
                    continue;
                }
                // The row's 16 z bits lie side by side in one word: its
                // occupied cells from z to block_end are taken from a mask
                // in z order.
                const std::size_t row = block_bit(CellKey{k.x, k.y, 0});
                const std::uint64_t word = block->bits[row >> 6];
                const auto z_lo = static_cast<unsigned>(z & 15), z_hi = static_cast<unsigned>(block_end & 15);
                std::uint64_t mask = (word >> (row & 63)) & 0xFFFFu;
                mask &= ((std::uint64_t{2} << z_hi) - 1) & ~((std::uint64_t{1} << z_lo) - 1);
                const std::int64_t z_base = z - (z & 15);
                for (; mask != 0; mask &= mask - 1) {
                    const auto dz = static_cast<unsigned>(std::countr_zero(mask));
                    const CellKey c{k.x, k.y, static_cast<std::int32_t>(z_base + dz)};
                    if (!visit(c, block->rank(row + dz))) return;
                }
                z = block_end + 1;
            }
        }
}

// Number of keys from lo to hi on one axis; 0 when hi is below lo.
std::uint64_t key_span(std::int32_t lo, std::int32_t hi) {
    return hi < lo ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
}

// Fills a list map in two passes over a generator that emits (key, value)
// in list order: first counting, then placing.
template <typename K, typename Gen>
void fill_list_map(ListMap<K>& m, Gen&& gen) {
    gen([&](const K& k, std::uint32_t) { ++m.ranges[k].count; });
    std::uint64_t start = 0;
    for (auto& [k, r] : m.ranges) {
        r.start = start;
        start += r.count;
        r.count = 0;
    }
    m.items.resize(static_cast<std::size_t>(start));
    gen([&](const K& k, std::uint32_t v) {
        auto& r = m.ranges.find(k)->second;
        m.items[static_cast<std::size_t>(r.start + r.count++)] = v;
    });
}

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross3(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

bool overlaps(const Collider& c, Vec3 lo, Vec3 hi) {
    return lo.x <= c.hi.x && hi.x >= c.lo.x && lo.y <= c.hi.y && hi.y >= c.lo.y && lo.z <= c.hi.z && hi.z >= c.lo.z;
}

bool inside(Vec3 p, Vec3 lo, Vec3 hi) {
    return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
}

std::uint32_t ms_since(std::chrono::steady_clock::time_point t0) {
    const auto d = std::chrono::steady_clock::now() - t0;
    const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return whole_ms(ns / 1000000000ull, ns % 1000000000ull);
}

}  // namespace

std::uint32_t collider_shape_slot(const Collider& c) {
    const std::size_t shape = c.shape.index();
    std::size_t faces = 0;
    if (shape == 0)
        faces = std::get_if<Planes>(&c.shape)->planes.size();
    else if (shape == 1)
        faces = std::get_if<Hull>(&c.shape)->sizes.size();
    const std::uint32_t face_bucket =
        static_cast<std::uint32_t>(faces >= 7) + static_cast<std::uint32_t>(faces >= 8) + static_cast<std::uint32_t>(faces >= 13);
    const float ex = c.hi.x - c.lo.x, ey = c.hi.y - c.lo.y, ez = c.hi.z - c.lo.z;
    float e = ex > 0.0f ? ex : 0.0f;
    e = ey > e ? ey : e;
    e = ez > e ? ez : e;
    const std::uint32_t size_bucket = static_cast<std::uint32_t>(e >= 16.0f) + static_cast<std::uint32_t>(e >= 128.0f) +
                                      static_cast<std::uint32_t>(e >= 1024.0f);
    const std::uint32_t kind = shape > 3 ? 3u : static_cast<std::uint32_t>(shape);
    return kind << 4 | face_bucket << 2 | size_bucket;
}


std::uint16_t collider_tally_key(const Collider& c) {
    const bool rare = c.shape.index() == 2 || c.breakable || c.door;
    return static_cast<std::uint16_t>((c.flags & 0x1ffu) | collider_shape_slot(c) << 9 | (rare ? kColliderTallyRare : 0u));
}

DiagIndex build_diag_index(const DiagView& view, const DiagMesh& mesh) {
    const auto t0 = std::chrono::steady_clock::now();
    DiagIndex ix;
    const auto nverts = mesh.positions.size();
    const std::uint64_t nidx = mesh.indices.size();
    ix.vertex_batch.assign(nverts, -1);
    ix.tri_runs.reserve(view.batches.size());
    for (std::size_t b = 0; b < view.batches.size(); ++b) {
        const Batch& batch = view.batches[b];
        ix.tri_runs.emplace_back(batch.first_index / 3, static_cast<std::uint32_t>(b));
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{batch.first_index} + batch.index_count, nidx);
        for (std::uint64_t k = batch.first_index; k < end; ++k) {
            const std::uint32_t v = mesh.indices[k];
            if (v < nverts && ix.vertex_batch[v] == -1) ix.vertex_batch[v] = static_cast<std::int32_t>(b);
        }
    }
    std::stable_sort(ix.tri_runs.begin(), ix.tri_runs.end());

    // Collider columns.
    const auto& cs = view.colliders;
    ix.collider_boxes.resize(cs.size());
    ix.collider_tallies.resize(cs.size());
    for (std::size_t i = 0; i < cs.size(); ++i) {
        ix.collider_boxes[i] = Aabb{cs[i].lo, cs[i].hi};
        ix.collider_tallies[i] = collider_tally_key(cs[i]);
    }
    std::vector<std::uint8_t> placed(cs.size(), 0);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const ColumnKey a = column_key(cs[i].lo.x, cs[i].lo.z);
        const ColumnKey b = column_key(cs[i].hi.x, cs[i].hi.z);
        const std::uint64_t n = platform::sat_mul(key_span(a.x, b.x), key_span(a.z, b.z));
        if (n > kMaxColumns)
            ix.wide_colliders.push_back(static_cast<std::uint32_t>(i));
        else
            placed[i] = 1;
    }
    fill_list_map(ix.collider_columns, [&](auto&& emit) {
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (!placed[i]) continue;
            const ColumnKey a = column_key(cs[i].lo.x, cs[i].lo.z);
            const ColumnKey b = column_key(cs[i].hi.x, cs[i].hi.z);
            for (std::int64_t x = a.x; x <= b.x; ++x)
                for (std::int64_t z = a.z; z <= b.z; ++z)
                    emit(ColumnKey{static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)},
                         static_cast<std::uint32_t>(i));
        }
    });

    // Vertex cells. The lists are laid out in the order of the cells'
    // ranks in their occupancy blocks, so that a walk along z reads them in
    // a row; beside the list items, the vertices' positions and first
    // batches.
    {
        std::vector<CellKey> keys(nverts);
        for (std::size_t v = 0; v < nverts; ++v) keys[v] = cell_key(mesh.positions[v]);
        auto& ranges = ix.vertex_cells.ranges;
        ranges.reserve(nverts / 4 + 16);
        for (std::size_t v = 0; v < nverts; ++v) ++ranges[keys[v]].count;
        CellBlocks& occ = ix.vertex_blocks;
        {
            std::unordered_map<CellKey, std::uint32_t, KeyHash> numbers;
            for (const auto& [k, r] : ranges) {
                const auto [it, fresh] = numbers.try_emplace(block_of(k), static_cast<std::uint32_t>(occ.list.size()));
                if (fresh) {
                    occ.keys.push_back(it->first);
                    occ.list.emplace_back();
                }
                const std::size_t bit = block_bit(k);
                occ.list[it->second].bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            }
            occ.slots.assign(std::bit_ceil(2 * occ.list.size() + 2), 0);
            const std::size_t mask = occ.slots.size() - 1;
            for (std::size_t n = 0; n < occ.keys.size(); ++n) {
                std::size_t h = KeyHash{}(occ.keys[n]) & mask;
                while (occ.slots[h] != 0) h = (h + 1) & mask;
                occ.slots[h] = static_cast<std::uint32_t>(n + 1);
            }
        }
        std::uint32_t cells = 0;
        for (CellBlock& block : occ.list) {
            block.first = cells;
            std::uint32_t run = 0;
            for (std::size_t w = 0; w < block.bits.size(); ++w) {
                block.before[w] = static_cast<std::uint16_t>(run);
                run += static_cast<std::uint32_t>(std::popcount(block.bits[w]));
            }
            cells += run;
        }
        occ.cells.resize(cells);
        for (const auto& [k, r] : ranges) occ.cells[occ.find(block_of(k))->rank(block_bit(k))].count = r.count;
        std::uint64_t start = 0;
        for (auto& c : occ.cells) {
            c.start = start;
            start += c.count;
        }
        for (auto& [k, r] : ranges) {
            r.start = occ.cells[occ.find(block_of(k))->rank(block_bit(k))].start;
            r.count = 0;
        }
        auto& items = ix.vertex_cells.items;
        items.resize(static_cast<std::size_t>(start));
        ix.cell_positions.resize(items.size());
        ix.cell_batches.resize(items.size());
        for (std::size_t v = 0; v < nverts; ++v) {
            auto& r = ranges.find(keys[v])->second;
            const auto at = static_cast<std::size_t>(r.start + r.count++);
            items[at] = static_cast<std::uint32_t>(v);
            ix.cell_positions[at] = mesh.positions[v];
            ix.cell_batches[at] = ix.vertex_batch[v];
        }
    }

    // Floor triangles.
    ix.batch_floors.resize(view.batches.size());
    for (std::size_t b = 0; b < view.batches.size(); ++b) {
        const Batch& batch = view.batches[b];
        BatchFloor& floor = ix.batch_floors[b];
        floor.first = static_cast<std::uint32_t>(ix.floor_tris.size());
        if (batch.index_count < 3) continue;
        const std::uint64_t t0i = batch.first_index / 3;
        const std::uint64_t t1i = t0i + batch.index_count / 3;
        for (std::uint64_t t = t0i; t < t1i; ++t) {
            if (3 * t + 3 > nidx) break;
            const std::uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
            if (i0 >= nverts || i1 >= nverts || i2 >= nverts) continue;
            const Vec3 p0 = mesh.positions[i0], p1 = mesh.positions[i1], p2 = mesh.positions[i2];
            const Vec3 n = cross3(sub(p1, p0), sub(p2, p0));
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (!(len >= 1e-6f) || !(n.y / len >= 0.7f) || !(n.y / 2.0f >= 16.0f)) continue;
            const Vec3 c{(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f, (p0.z + p1.z + p2.z) / 3.0f};
            const FloorTri tri{static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(b), c, n.y / 2.0f};
            if (floor.count == 0 || tri.centroid.y < ix.floor_tris[floor.lowest].centroid.y)
                floor.lowest = static_cast<std::uint32_t>(ix.floor_tris.size());
            floor.area += static_cast<double>(tri.area);
            ++floor.count;
            ix.floor_tris.push_back(tri);
        }
    }
    fill_list_map(ix.floor_columns, [&](auto&& emit) {
        for (std::size_t k = 0; k < ix.floor_tris.size(); ++k) {
            const Vec3 c = ix.floor_tris[k].centroid;
            emit(column_key(c.x, c.z), static_cast<std::uint32_t>(k));
        }
    });

    ix.world = trace::build_sim_world(view.colliders, view.collision_models, view.triggers, view.teleport_dests);

    if (!view.spawns.empty()) {
        Vec3 lo = view.spawns[0].pos, hi = lo;
        for (const Spawn& s : view.spawns) {
            lo = {std::min(lo.x, s.pos.x), std::min(lo.y, s.pos.y), std::min(lo.z, s.pos.z)};
            hi = {std::max(hi.x, s.pos.x), std::max(hi.y, s.pos.y), std::max(hi.z, s.pos.z)};
        }
        ix.play_region = Aabb{{lo.x - 6000.0f, lo.y - 1000.0f, lo.z - 6000.0f},
                              {hi.x + 6000.0f, hi.y + 3000.0f, hi.z + 6000.0f}};
    } else {
        ix.play_region = view.bounds;
    }
    ix.build_ms = ms_since(t0);
    return ix;
}

void colliders_in_box(const DiagIndex& index, std::span<const Collider> colliders, Vec3 lo, Vec3 hi,
                      std::vector<std::uint32_t>& out) {
    out.clear();
    const ColumnKey a = column_key(lo.x, lo.z);
    const ColumnKey b = column_key(hi.x, hi.z);
    const std::uint64_t n = platform::sat_mul(key_span(a.x, b.x), key_span(a.z, b.z));
    if (n > kMaxColumns) {
        for (std::size_t i = 0; i < colliders.size(); ++i)
            if (overlaps(colliders[i], lo, hi)) out.push_back(static_cast<std::uint32_t>(i));
        return;
    }
    if (n > 0 && !index.collider_columns.ranges.empty()) {
        for (std::int64_t x = a.x; x <= b.x; ++x)
            for (std::int64_t z = a.z; z <= b.z; ++z) {
                const auto list = index.collider_columns.find({static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
                out.insert(out.end(), list.begin(), list.end());
            }
    }
    out.insert(out.end(), index.wide_colliders.begin(), index.wide_colliders.end());
    if (out.size() > colliders.size() / 256) {
        // Many listed: one bit per collider gives them ascending and once
        // each without sorting the list.
        std::vector<std::uint64_t> bits(colliders.size() / 64 + 1, 0);
        for (std::uint32_t i : out)
            if (i < colliders.size()) bits[i / 64] |= std::uint64_t{1} << (i % 64);
        out.clear();
        for (std::size_t w = 0; w < bits.size(); ++w)
            for (std::uint64_t b = bits[w]; b != 0; b &= b - 1) {
                const auto i = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(b)));
                if (overlaps(colliders[i], lo, hi)) out.push_back(i);
            }
        return;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::erase_if(out, [&](std::uint32_t i) { return i >= colliders.size() || !overlaps(colliders[i], lo, hi); });
}

void colliders_in_column(const DiagIndex& index, float x, float z, std::vector<std::uint32_t>& out) {
    out.clear();
    const auto list = index.collider_columns.find(column_key(x, z));
    out.assign(list.begin(), list.end());
    out.insert(out.end(), index.wide_colliders.begin(), index.wide_colliders.end());
}

namespace {
// The cell range of a box, or none when it spans more than the limit.
struct CellRange {
    CellKey a, b;
    std::uint64_t count = 0;
};
std::optional<CellRange> cell_range(Vec3 lo, Vec3 hi) {
    CellRange r{cell_key(lo), cell_key(hi), 0};
    r.count = platform::sat_mul(platform::sat_mul(key_span(r.a.x, r.b.x), key_span(r.a.y, r.b.y)), key_span(r.a.z, r.b.z));
    if (r.count > kMaxCells) return std::nullopt;
    return r;
}
}  // namespace

namespace {
// Calls take(slot, vertex) for every vertex inside [lo, hi], in cell order,
// slot being its place among vertex_cells' items; false when refused. The
// positions are read from the index's copy when they are the ones the index
// was built over (as many), else from the given ones.
template <typename Take>
bool for_vertices_in_box(const DiagIndex& index, std::span<const Vec3> positions, Vec3 lo, Vec3 hi, Take&& take) {
    const auto r = cell_range(lo, hi);
    if (!r) return false;
    if (r->count == 0 || index.vertex_cells.ranges.empty()) return true;
    const std::span<const std::uint32_t> items(index.vertex_cells.items);
    const auto& cells = index.vertex_blocks.cells;
    const bool copied = positions.size() == index.cell_positions.size() && items.size() == positions.size();
    // The occupied cells are gathered a batch at a time and their lists and
    // positions asked for ahead, so that the misses of a batch overlap
    // rather than follow one another.
    std::array<std::uint32_t, 128> batch;
    std::size_t held = 0;
    auto flush = [&] {
        for (std::size_t n = 0; n < held; ++n) __builtin_prefetch(&cells[batch[n]]);
        if (copied)
            for (std::size_t n = 0; n < held; ++n) {
                const auto first = static_cast<std::size_t>(cells[batch[n]].start);
                if (first < index.cell_positions.size()) __builtin_prefetch(&index.cell_positions[first]);
            }
        for (std::size_t n = 0; n < held; ++n) {
            const ListMap<CellKey>::Range& cell = cells[batch[n]];
            const auto first = static_cast<std::size_t>(cell.start), end = first + cell.count;
            if (end > items.size()) continue;
            if (copied) {
                for (std::size_t j = first; j < end; ++j)
                    if (inside(index.cell_positions[j], lo, hi)) take(j, items[j]);
            } else {
                for (std::size_t j = first; j < end; ++j)
                    if (const std::uint32_t v = items[j]; v < positions.size() && inside(positions[v], lo, hi)) take(j, v);
            }
        }
        held = 0;
    };
    walk_occupied(index.vertex_blocks, r->a, r->b, [&](CellKey, std::size_t rank) {
        batch[held++] = static_cast<std::uint32_t>(rank);
        if (held == batch.size()) flush();
        return true;
    });
    flush();
    return true;
}
}  // namespace

bool vertices_in_box(const DiagIndex& index, std::span<const Vec3> positions, Vec3 lo, Vec3 hi,
                     std::vector<std::uint32_t>& out) {
    out.clear();
    return for_vertices_in_box(index, positions, lo, hi, [&](std::size_t, std::uint32_t v) { out.push_back(v); });
}

std::optional<VertexBounds> vertex_bounds_in_box(const DiagIndex& index, std::span<const Vec3> positions, Vec3 lo,
                                                 Vec3 hi) {
    std::vector<std::uint32_t> found;
    if (!vertices_in_box(index, positions, lo, hi, found)) return std::nullopt;
    constexpr float big = 3.4028235e38f;
    VertexBounds b{found.size(), {big, big, big}, {-big, -big, -big}};
    for (std::uint32_t v : found) {
        const Vec3 p = positions[v];
        b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y), std::fmin(b.lo.z, p.z)};
        b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y), std::fmax(b.hi.z, p.z)};
    }
    return b;
}

bool vertex_box_refused(Vec3 lo, Vec3 hi) { return !cell_range(lo, hi); }

int vertex_cells_in_box(const DiagIndex& index, Vec3 lo, Vec3 hi) {
    const auto r = cell_range(lo, hi);
    if (!r) return 2;
    if (r->count == 0 || index.vertex_cells.ranges.empty()) return 0;
    bool found = false;
    walk_occupied(index.vertex_blocks, r->a, r->b, [&](CellKey, std::size_t) {
        found = true;
        return false;
    });
    return found ? 1 : 0;
}

std::vector<std::uint32_t> batches_with_vertices_in(const DiagIndex& index, const DiagMesh& mesh, Vec3 lo, Vec3 hi) {
    std::vector<std::uint32_t> out;
    const bool copied = index.cell_batches.size() == index.vertex_cells.items.size() &&
                        index.vertex_batch.size() == mesh.positions.size();
    for_vertices_in_box(index, mesh.positions, lo, hi, [&](std::size_t slot, std::uint32_t v) {
        const std::int32_t b = copied ? index.cell_batches[slot]
                               : v < index.vertex_batch.size() ? index.vertex_batch[v]
                                                               : -1;
        // Neighbouring vertices mostly share a batch: a repeat of the last
        // one is left out here rather than by the sort.
        if (b != -1 && (out.empty() || out.back() != static_cast<std::uint32_t>(b)))
            out.push_back(static_cast<std::uint32_t>(b));
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool collider_contains_point(const Collider& c, Vec3 p) {
    if (c.shape.index() != 0 && c.shape.index() != 1) return false;
    if (!inside(p, c.lo, c.hi)) return false;
    if (const Planes* pl = std::get_if<Planes>(&c.shape)) {
        for (const Plane& q : pl->planes)
            if (!(q.normal.x * p.x + q.normal.y * p.y + q.normal.z * p.z <= q.distance + 0.001f)) return false;
    }
    return true;
}

FloorProbe probe_floor(const DiagIndex& index, const CheckOptions& o, Vec3 point) {
    const Vec3 start{point.x, point.y + 4.0f, point.z};
    const Vec3 down{start.x, start.y - 2000.0f, start.z};
    const trace::TraceHit stand = trace::trace_box(index.world, o.stand, start, start, o.skin);
    if (!stand.start_solid) {
        const trace::TraceHit fall = trace::trace_box(index.world, o.stand, start, down, o.skin);
        return FloorProbe{false, false, fall.fraction * 2000.0f};
    }
    const trace::TraceHit crouch = trace::trace_box(index.world, o.crouch, start, start, o.skin);
    if (crouch.start_solid) return FloorProbe{true, false, 0.0f};
    const trace::TraceHit fall = trace::trace_box(index.world, o.crouch, start, down, o.skin);
    return FloorProbe{false, true, fall.fraction * 2000.0f};
}

}  // namespace zemt::diag
