// The minimap pass: triangles seen from above, the view, the supersampled
// raster on the pool driven from a thread of its own, the downsample, the
// grade and shading of the picture and the site overlays.

#include "platform/saturating.hpp"
#include "zemt-bake/assemble/minimap.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/stage_thread.hpp"

namespace zemt::bake {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::mutex g_hook_mutex;
std::function<void(std::size_t)> g_chunk_hook;
std::atomic<bool> g_chunk_lists{true};
std::atomic<bool> g_skip_repeats{true};
std::atomic<bool> g_floors{true};

// floor or ceil of a float as an integer, saturating, NaN as 0.
std::int64_t to_int(float v) { return platform::saturating_cast<std::int64_t>(v); }
std::int64_t floor_int(float v) { return to_int(std::floor(v)); }
// floor of a texel coordinate, saturating at the 32-bit limits, NaN as 0.
std::int64_t floor_i32(float v) {
    return std::clamp<std::int64_t>(floor_int(v), std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}
std::int64_t ceil_int(float v) { return to_int(std::ceil(v)); }

std::uint32_t sat_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// The IEEE total order of a float as a signed integer key.
std::int32_t total_key(float f) {
    const auto b = std::bit_cast<std::int32_t>(f);
    return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

// A unit value as a byte, rounded; not-a-number (a colour from a fetch at
// coordinates that are not finite) gives 0, as every float-to-integer
// conversion of the raster does.
std::uint8_t unit_byte(float v) {
    return platform::saturating_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// A triangle projected onto a raster: corners, signed doubled area and its
// box of samples (unclamped).
struct Projected {
    float X[3], Y[3];
    float area = 0.0f;
    std::int64_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};

Projected project(const Vertex* v[3], float ox, float oz, float scale, float shift_x, float shift_y) {
    Projected p;
    for (int k = 0; k < 3; ++k) {
        p.X[k] = (v[k]->pos.x - ox) * scale - shift_x;
        p.Y[k] = (v[k]->pos.z - oz) * scale - shift_y;
    }
    p.area = (p.X[1] - p.X[0]) * (p.Y[2] - p.Y[0]) - (p.X[2] - p.X[0]) * (p.Y[1] - p.Y[0]);
    p.c0 = floor_int(std::min({p.X[0], p.X[1], p.X[2]}));
    p.c1 = ceil_int(std::max({p.X[0], p.X[1], p.X[2]}));
    p.r0 = floor_int(std::min({p.Y[0], p.Y[1], p.Y[2]}));
    p.r1 = ceil_int(std::max({p.Y[0], p.Y[1], p.Y[2]}));
    return p;
}

// The barycentric weights of sample (c, r) (its centre at +0.5); false when
// it lies outside (all three must be at least 0, edges included).
bool weights(const Projected& p, std::int64_t c, std::int64_t r, float w[3]) {
    const float px = static_cast<float>(c) + 0.5f, py = static_cast<float>(r) + 0.5f;
    w[0] = ((py - p.Y[1]) * (p.X[2] - p.X[1]) - (px - p.X[1]) * (p.Y[2] - p.Y[1])) / p.area;
    w[1] = ((py - p.Y[2]) * (p.X[0] - p.X[2]) - (px - p.X[2]) * (p.Y[0] - p.Y[2])) / p.area;
    w[2] = 1.0f - w[0] - w[1];
    return w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f;
}

// The box rows or columns [lo, hi] within [first, last]; a box wholly
// outside it is empty (its clamped edge samples all lie outside the
// triangle, at least half a sample beyond its box).
bool within(std::int64_t& lo, std::int64_t& hi, std::int64_t first, std::int64_t last) {
    lo = std::max(lo, first);
    hi = std::min(hi, last);
    return lo <= hi;
}

struct MinimapMaterial {
    std::uint64_t texture = 0;
    std::optional<AlphaTest> alpha_test;
    BlendMode blend = BlendMode::Opaque;
    bool env_map = false;
    bool polygon_offset = false;
};

// b / 255 for every byte b, as sample_texel divides.
constexpr std::array<float, 256> kByteUnit = [] {
    std::array<float, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = static_cast<float>(b) / 255.0f;
    return t;
}();

std::atomic<std::uint64_t> g_samples_visited{0};
std::atomic<std::uint64_t> g_floor_samples_visited{0};

// The corners of a triangle as bits, for telling exact repeats.
using Corners = std::array<std::uint32_t, 10>;
Corners corners_of(const std::vector<Vertex>& verts, const MinimapTriangle& t, std::uint32_t extra) {
    Corners c{};
    const std::uint32_t idx[3] = {t.i0, t.i1, t.i2};
    for (int k = 0; k < 3; ++k) {
        const Vec3& p = verts[idx[k]].pos;
        c[3 * k] = std::bit_cast<std::uint32_t>(p.x);
        c[3 * k + 1] = std::bit_cast<std::uint32_t>(p.y);
        c[3 * k + 2] = std::bit_cast<std::uint32_t>(p.z);
    }
    c[9] = extra;
    return c;
}

// Marks each triangle of the list whose corners and key an earlier triangle
// that `counts` accepts repeats exactly. Triangles are found by a hash of
// their corners; within a run of equal hashes a few distinct corner sets are
// told apart, and past that the rest are left unmarked.
std::vector<std::uint8_t> mark_repeats(const std::vector<Vertex>& verts, const std::vector<MinimapTriangle>& tris,
                                       const std::function<std::uint32_t(const MinimapTriangle&)>& key,
                                       const std::function<bool(const MinimapTriangle&)>& counts) {
    std::vector<std::uint8_t> marked(tris.size(), 0);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(tris.size());
    for (std::size_t t = 0; t < tris.size(); ++t) {
        std::uint64_t h = 14695981039346656037ull;
        for (const std::uint32_t w : corners_of(verts, tris[t], key(tris[t]))) h = (h ^ w) * 1099511628211ull;
        keyed[t] = {h, static_cast<std::uint32_t>(t)};
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t a = 0; a < keyed.size();) {
        std::size_t b = a + 1;
        while (b < keyed.size() && keyed[b].first == keyed[a].first) ++b;
        struct Seen {
            Corners corners;
            bool counted;
        };
        std::array<Seen, 4> seen{};
        std::size_t n = 0;
        for (std::size_t i = a; i < b; ++i) {
            const MinimapTriangle& t = tris[keyed[i].second];
            const Corners c = corners_of(verts, t, key(t));
            std::size_t k = 0;
            while (k < n && seen[k].corners != c) ++k;
            if (k == n) {
                if (n == seen.size()) break;
                seen[n++] = {c, false};
            } else if (seen[k].counted) {
                marked[keyed[i].second] = 1;
            }
            seen[k].counted = seen[k].counted || counts(t);
        }
        a = b;
    }
    return marked;
}

// Whether every corner height of the list is a finite number within 1e30:
// then each sample's height is a finite number, so a sample's stored height
// never goes down and never becomes not-a-number.
bool heights_bounded(const Level& level, const std::vector<MinimapTriangle>& triangles) {
    const Geometry& g = level.geometry;
    for (const MinimapTriangle& t : triangles)
        for (const std::uint32_t i : {t.i0, t.i1, t.i2})
            if (!(std::fabs(g.vertices[i].pos.y) <= 1e30f)) return false;
    return true;
}

}  // namespace

std::vector<std::uint8_t> minimap_raster_repeats(const Level& level, const std::vector<MinimapTriangle>& triangles) {
    const Geometry& g = level.geometry;
    // Without bounded heights, nothing is marked.
    if (!heights_bounded(level, triangles)) return std::vector<std::uint8_t>(triangles.size(), 0);
    const auto offset = [&](const MinimapTriangle& t) -> std::uint32_t {
        return g.materials[t.material].kind.polygon_offset ? 1u : 0u;
    };
    // A material without an alpha test that is not alpha blended writes every
    // sample its height passes.
    const auto writes_all = [&](const MinimapTriangle& t) {
        const MaterialKind& k = g.materials[t.material].kind;
        return !k.alpha_test && k.blend != BlendMode::Alpha;
    };
    return mark_repeats(g.vertices, triangles, offset, writes_all);
}

std::vector<std::uint8_t> minimap_floor_repeats(const Level& level, const std::vector<MinimapTriangle>& triangles) {
    return mark_repeats(
        level.geometry.vertices, triangles, [](const MinimapTriangle&) { return 0u; },
        [](const MinimapTriangle& t) { return t.normal_y >= 0.6f; });
}

std::array<float, 4> minimap_bilinear(const TexelImage& img, float u, float v, bool wrap) {
    const float tx = static_cast<float>(img.width) * u - 0.5f, ty = static_cast<float>(img.height) * v - 0.5f;
    const float flx = std::floor(tx), fly = std::floor(ty);
    const std::int64_t x0 = floor_i32(tx), y0 = floor_i32(ty);
    const float fx = tx - flx, fy = ty - fly;
    std::array<float, 4> a, b, c, d;
    const std::int64_t w = img.width, h = img.height;
    if (w <= 0 || h <= 0 || img.texels.size() < static_cast<std::uint64_t>(w * h)) {
        a = b = c = d = {0, 0, 0, 0};
    } else {
        // The two columns and two rows sample_texel would address, each
        // wrapped or clamped once.
        std::int64_t xa, xb, ya, yb;
        if (wrap) {
            // ((i % n) + n) % n with one division; i is within 32 bits.
            const auto repeat = [](std::int64_t i, std::int64_t n) -> std::int64_t {
                if (i >= 0 && i < n) return i;
                std::int64_t r;
                if (n <= std::numeric_limits<std::int32_t>::max())
                    r = static_cast<std::int32_t>(i) % static_cast<std::int32_t>(n);
                else
                    r = i % n;
                return r < 0 ? r + n : r;
            };
            xa = repeat(x0, w);
            xb = xa + 1 == w ? 0 : xa + 1;
            ya = repeat(y0, h);
            yb = ya + 1 == h ? 0 : ya + 1;
        } else {
            xa = std::clamp<std::int64_t>(x0, 0, w - 1);
            xb = std::clamp<std::int64_t>(x0 + 1, 0, w - 1);
            ya = std::clamp<std::int64_t>(y0, 0, h - 1);
            yb = std::clamp<std::int64_t>(y0 + 1, 0, h - 1);
        }
        const auto texel = [&](std::int64_t x, std::int64_t y) {
            const std::uint32_t t = img.texels[static_cast<std::size_t>(x + w * y)];
            return std::array<float, 4>{kByteUnit[t & 0xFF], kByteUnit[t >> 8 & 0xFF], kByteUnit[t >> 16 & 0xFF],
                                        kByteUnit[t >> 24]};
        };
        a = texel(xa, ya);
        b = texel(xb, ya);
        c = texel(xa, yb);
        d = texel(xb, yb);
    }
    std::array<float, 4> out;
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] * (1.0f - fx) + b[k] * fx;
        const float bottom = c[k] * (1.0f - fx) + d[k] * fx;
        out[k] = top * (1.0f - fy) + bottom * fy;
        // A coordinate that is not finite (or overflows with the side) leaves
        // a fraction of not-a-number, and the blend then carries whichever
        // operand's not-a-number the compiler put first: one value instead,
        // so that no result depends on how the blend was compiled.
        if (std::isnan(out[k])) out[k] = std::numeric_limits<float>::quiet_NaN();
    }
    return out;
}

namespace {

// Everything a raster chunk reads.
struct Raster {
    const Level* level = nullptr;
    const std::vector<MinimapTriangle>* triangles = nullptr;
    std::vector<Projected> projected;  // per triangle, at the sample scale
    // The triangles whose sample box meets each chunk's rows, in list order:
    // those of chunk k are order[first[k] .. first[k + 1]).
    std::uint32_t rows = 1;
    std::vector<std::size_t> first;
    std::vector<std::uint32_t> order;
    bool listed = false;  // else every chunk walks the whole list
    // The chunks the pool is handed first: those with the most samples
    // under their triangles' boxes (index order without lists). Any order
    // gives the same planes, each chunk owning its rows.
    std::vector<std::uint32_t> chunk_order;
    std::vector<MinimapMaterial> materials;
    // Triangles that change no sample (minimap_raster_repeats): not drawn.
    std::vector<std::uint8_t> repeats;
    // Every height of the list is a finite number within 1e30, so every
    // height drawn is finite and a sample's height only rises: the chunks
    // keep floors of their tiles (ChunkFloors) and pass over what lies under them.
    bool floors = false;
    const MinimapTextures* textures = nullptr;
    std::uint32_t SW = 0, SH = 0;
    // Left unset when made: each chunk sets its own rows of heights and
    // coverage before it draws, so the planes' first fill is shared by the
    // pool too. A colour is read only where a sample is covered, which
    // writes it first, so the colour plane is never filled.
    std::unique_ptr<float[]> heights, colors;
    std::unique_ptr<std::uint8_t[]> covered;
};

// The most chunk list entries held: 16 M, or four per triangle when that is more.
constexpr std::size_t kMaxListed = std::size_t{1} << 24;

// The chunk lists: a triangle is listed for every chunk its sample box,
// clamped to the columns and to the chunk's rows, is not empty in; the
// others draw nothing there.
void list_chunk_triangles(Raster& R, std::size_t chunks) {
    R.chunk_order.resize(chunks);
    for (std::size_t k = 0; k < chunks; ++k) R.chunk_order[k] = static_cast<std::uint32_t>(k);
    const std::int64_t last_c = static_cast<std::int64_t>(R.SW) - 1, last_r = static_cast<std::int64_t>(R.SH) - 1;
    std::vector<std::uint32_t> span(2 * R.projected.size(), 0);
    std::vector<std::size_t> count(chunks + 1, 0);
    for (std::size_t t = 0; t < R.projected.size(); ++t) {
        const Projected& p = R.projected[t];
        if (std::fabs(p.area) < 1e-9f || R.repeats[t]) continue;
        std::int64_t c0 = p.c0, c1 = p.c1, r0 = p.r0, r1 = p.r1;
        if (!within(c0, c1, 0, last_c) || !within(r0, r1, 0, last_r)) continue;
        const auto k0 = static_cast<std::uint32_t>(r0 / R.rows), k1 = static_cast<std::uint32_t>(r1 / R.rows);
        span[2 * t] = k0;
        span[2 * t + 1] = k1 + 1;
        for (std::uint32_t k = k0; k <= k1; ++k) ++count[k + 1];
    }
    for (std::size_t k = 0; k < chunks; ++k) count[k + 1] += count[k];
    // Many triangles each over many chunks (a hostile level): the chunks walk
    // the whole list instead of holding a list this large.
    if (count[chunks] > std::max<std::size_t>(kMaxListed, 4 * R.projected.size()) ||
        !g_chunk_lists.load(std::memory_order_relaxed))
        return;
    R.listed = true;
    R.first = count;
    R.order.resize(count[chunks]);
    std::vector<std::uint64_t> cost(chunks, 0);
    for (std::size_t t = 0; t < R.projected.size(); ++t) {
        if (span[2 * t + 1] == 0) continue;
        const Projected& p = R.projected[t];
        const auto columns = static_cast<std::uint64_t>(std::min(p.c1, last_c) - std::max<std::int64_t>(p.c0, 0) + 1);
        const std::int64_t r0 = std::max<std::int64_t>(p.r0, 0), r1 = std::min(p.r1, last_r);
        for (std::uint32_t k = span[2 * t]; k < span[2 * t + 1]; ++k) {
            R.order[count[k]++] = static_cast<std::uint32_t>(t);
            const std::int64_t k0 = std::int64_t{k} * R.rows, k1 = k0 + R.rows - 1;
            cost[k] += columns * static_cast<std::uint64_t>(std::min(r1, k1) - std::max(r0, k0) + 1);
        }
    }
    std::stable_sort(R.chunk_order.begin(), R.chunk_order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return cost[a] > cost[b]; });
}

// The samples of a chunk in tiles of 8 x 8, and those in blocks of 8 x 8
// tiles, each keeping a floor: a height no stored height of its samples is
// below. Heights only rise while a chunk is drawn (every height is a finite
// number, `Raster::floors`), so a floor stays true as the chunk goes on; one
// drawn over since it was taken is marked stale and taken again when a
// triangle would be turned away by a fresher one. A triangle none of whose
// heights can exceed a tile's floor changes none of its samples: each of them
// already holds at least that height, and an equal height keeps what was
// drawn first.
class ChunkFloors {
public:
    static constexpr std::int64_t kTile = 8, kBlock = 8 * kTile;

    ChunkFloors(const float* heights, std::uint32_t sw, std::int64_t r0, std::int64_t r1)
        : heights_(heights), sw_(sw), r0_(r0), r1_(r1),
          tiles_x_((static_cast<std::int64_t>(sw) + kTile - 1) / kTile),
          tiles_y_((r1 - r0 + 1 + kTile - 1) / kTile),
          blocks_x_((tiles_x_ + 7) / 8),
          blocks_y_((tiles_y_ + 7) / 8),
          tile_floor_(static_cast<std::size_t>(tiles_x_ * tiles_y_), -kInf),
          tile_stale_(static_cast<std::size_t>(tiles_x_ * tiles_y_), 0),
          block_floor_(static_cast<std::size_t>(blocks_x_ * blocks_y_), -kInf),
          block_stale_(static_cast<std::size_t>(blocks_x_ * blocks_y_), 0) {}

    // Whether every sample of block (bx, by) holds at least `top`.
    bool block_covers(std::int64_t bx, std::int64_t by, double top) {
        const std::size_t b = static_cast<std::size_t>(by * blocks_x_ + bx);
        if (static_cast<double>(block_floor_[b]) >= top) return true;
        if (!block_stale_[b]) return false;
        float low = kInf;
        for (std::int64_t ty = by * 8; ty < std::min(by * 8 + 8, tiles_y_); ++ty)
            for (std::int64_t tx = bx * 8; tx < std::min(bx * 8 + 8, tiles_x_); ++tx) {
                const std::size_t t = static_cast<std::size_t>(ty * tiles_x_ + tx);
                if (tile_stale_[t]) retake_tile(tx, ty);
                low = std::min(low, tile_floor_[t]);
            }
        block_floor_[b] = low;
        block_stale_[b] = 0;
        return static_cast<double>(low) >= top;
    }

    // Whether every sample of tile (tx, ty) holds at least `top`.
    bool tile_covers(std::int64_t tx, std::int64_t ty, double top) {
        const std::size_t t = static_cast<std::size_t>(ty * tiles_x_ + tx);
        if (static_cast<double>(tile_floor_[t]) >= top) return true;
        if (!tile_stale_[t]) return false;
        retake_tile(tx, ty);
        return static_cast<double>(tile_floor_[t]) >= top;
    }

    // Tile (tx, ty) has been drawn over.
    void drawn(std::int64_t tx, std::int64_t ty) {
        tile_stale_[static_cast<std::size_t>(ty * tiles_x_ + tx)] = 1;
        block_stale_[static_cast<std::size_t>((ty / 8) * blocks_x_ + tx / 8)] = 1;
    }

private:
    void retake_tile(std::int64_t tx, std::int64_t ty) {
        float low = kInf;
        const std::int64_t c1 = std::min((tx + 1) * kTile, static_cast<std::int64_t>(sw_));
        const std::int64_t rows_end = std::min(r0_ + (ty + 1) * kTile, r1_ + 1);
        for (std::int64_t r = r0_ + ty * kTile; r < rows_end; ++r) {
            const float* row = heights_ + static_cast<std::size_t>(r) * sw_;
            for (std::int64_t c = tx * kTile; c < c1; ++c) low = std::min(low, row[c]);
        }
        const std::size_t t = static_cast<std::size_t>(ty * tiles_x_ + tx);
        tile_floor_[t] = low;
        tile_stale_[t] = 0;
    }

    const float* heights_;
    std::uint32_t sw_;
    std::int64_t r0_, r1_;
    std::int64_t tiles_x_, tiles_y_, blocks_x_, blocks_y_;
    std::vector<float> tile_floor_;
    std::vector<std::uint8_t> tile_stale_;
    std::vector<float> block_floor_;
    std::vector<std::uint8_t> block_stale_;
};

// No height a triangle draws at a sample exceeds this: its corners' greatest
// y plus its bias, widened by the rounding of the weights (each in 0 .. 1,
// summing to 1 within 3 float steps) and of the sum (a few steps of the
// largest corner); not a finite number when a corner height is not.
double height_bound(const Vertex* v[3], float bias) {
    const float top = std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
    const float big = std::max({std::fabs(v[0]->pos.y), std::fabs(v[1]->pos.y), std::fabs(v[2]->pos.y)});
    return static_cast<double>(top) + static_cast<double>(bias) +
           (static_cast<double>(big) + static_cast<double>(bias)) * 0x1p-20 + 0x1p-120;
}

void raster_chunk(Raster& R, std::size_t chunk, std::int64_t r0, std::int64_t r1) {
    const auto& verts = R.level->geometry.vertices;
    const auto& tris = *R.triangles;
    const std::size_t begin = R.listed ? R.first[chunk] : 0, end = R.listed ? R.first[chunk + 1] : tris.size();
    std::uint64_t visited = 0;
    std::optional<ChunkFloors> floors;
    if (R.floors) floors.emplace(R.heights.get(), R.SW, r0, r1);
    for (std::size_t at = begin; at < end; ++at) {
        const std::size_t t = R.listed ? R.order[at] : at;
        const MinimapTriangle& tri = tris[t];
        const Projected& p = R.projected[t];
        if (std::fabs(p.area) < 1e-9f || R.repeats[t]) continue;
        std::int64_t c0 = p.c0, c1 = p.c1, rr0 = p.r0, rr1 = p.r1;
        if (!within(c0, c1, 0, static_cast<std::int64_t>(R.SW) - 1) || !within(rr0, rr1, r0, r1)) continue;
        const MinimapMaterial& m = R.materials[tri.material];
        const TexelImage* tex = &R.textures->fallback;
        if (!m.env_map && m.texture < R.textures->textures.size() && !R.textures->textures[m.texture].texels.empty())
            tex = &R.textures->textures[m.texture];
        const bool wrap = !m.env_map;
        const float bias = m.polygon_offset ? 0.25f : 0.0f;
        const Vertex* v[3] = {&verts[tri.i0], &verts[tri.i1], &verts[tri.i2]};
        const TexelImage* light =
            R.textures->lightmap && !R.textures->lightmap->texels.empty() ? &*R.textures->lightmap : nullptr;
        // Draws sample (c, r); true when it was written.
        const auto sample = [&](std::int64_t c, std::int64_t r) {
            float w[3];
            if (!weights(p, c, r, w)) return false;
            const float h = w[0] * v[0]->pos.y + w[1] * v[1]->pos.y + w[2] * v[2]->pos.y + bias;
            const std::size_t idx = static_cast<std::size_t>(r) * R.SW + static_cast<std::size_t>(c);
            if (R.heights[idx] >= h) return false;
            const float u = w[0] * v[0]->uv.x + w[1] * v[1]->uv.x + w[2] * v[2]->uv.x;
            const float vv = w[0] * v[0]->uv.y + w[1] * v[1]->uv.y + w[2] * v[2]->uv.y;
            const auto texel = minimap_bilinear(*tex, u, vv, wrap);
            if (m.alpha_test) {
                if (texel[3] < 0.5f) return false;
            } else if (m.blend == BlendMode::Alpha && texel[3] < 0.125f) {
                return false;
            }
            std::array<float, 4> lit{1.0f, 1.0f, 1.0f, 1.0f};
            if (light) {
                const float lu = w[0] * v[0]->lm_uv.x + w[1] * v[1]->lm_uv.x + w[2] * v[2]->lm_uv.x;
                const float lv = w[0] * v[0]->lm_uv.y + w[1] * v[1]->lm_uv.y + w[2] * v[2]->lm_uv.y;
                lit = minimap_bilinear(*light, lu, lv, false);
            }
            R.heights[idx] = h;
            for (int k = 0; k < 3; ++k) {
                const float vc = (w[0] * static_cast<float>(v[0]->color[k]) + w[1] * static_cast<float>(v[1]->color[k]) +
                                  w[2] * static_cast<float>(v[2]->color[k])) /
                                 255.0f;
                R.colors[3 * idx + static_cast<std::size_t>(k)] = vc * texel[k] * lit[k];
            }
            R.covered[idx] = 1;
            return true;
        };
        if (!floors) {
            visited += static_cast<std::uint64_t>(rr1 - rr0 + 1) * static_cast<std::uint64_t>(c1 - c0 + 1);
            for (std::int64_t r = rr0; r <= rr1; ++r)
                for (std::int64_t c = c0; c <= c1; ++c) sample(c, r);
            continue;
        }
        // Each sample is drawn apart from the others, so the box is walked
        // tile by tile, passing over the tiles whose floor is at or above
        // every height the triangle can draw.
        const double top = height_bound(v, bias);
        constexpr std::int64_t T = ChunkFloors::kTile, B = ChunkFloors::kBlock;
        const std::int64_t y0 = rr0 - r0, y1 = rr1 - r0;
        for (std::int64_t by = y0 / B; by <= y1 / B; ++by)
            for (std::int64_t bx = c0 / B; bx <= c1 / B; ++bx) {
                if (floors->block_covers(bx, by, top)) continue;
                for (std::int64_t ty = std::max(y0, by * B) / T; ty <= std::min(y1, by * B + B - 1) / T; ++ty)
                    for (std::int64_t tx = std::max(c0, bx * B) / T; tx <= std::min(c1, bx * B + B - 1) / T; ++tx) {
                        if (floors->tile_covers(tx, ty, top)) continue;
                        const std::int64_t sr0 = std::max(y0, ty * T) + r0, sr1 = std::min(y1, ty * T + T - 1) + r0;
                        const std::int64_t sc0 = std::max(c0, tx * T), sc1 = std::min(c1, tx * T + T - 1);
                        visited += static_cast<std::uint64_t>(sr1 - sr0 + 1) * static_cast<std::uint64_t>(sc1 - sc0 + 1);
                        bool wrote = false;
                        for (std::int64_t r = sr0; r <= sr1; ++r)
                            for (std::int64_t c = sc0; c <= sc1; ++c) wrote = sample(c, r) || wrote;
                        if (wrote) floors->drawn(tx, ty);
                    }
            }
    }
    g_samples_visited.fetch_add(visited, std::memory_order_relaxed);
}

}  // namespace

namespace testing {
void set_minimap_chunk_hook(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_chunk_hook = std::move(hook);
}

void set_minimap_chunk_lists(bool on) { g_chunk_lists.store(on, std::memory_order_relaxed); }

void set_minimap_repeat_skip(bool on) { g_skip_repeats.store(on, std::memory_order_relaxed); }

void set_minimap_floors(bool on) { g_floors.store(on, std::memory_order_relaxed); }

std::uint64_t minimap_samples_visited() { return g_samples_visited.load(std::memory_order_relaxed); }

std::uint64_t minimap_floor_samples_visited() { return g_floor_samples_visited.load(std::memory_order_relaxed); }
}  // namespace testing

std::vector<MinimapTriangle> minimap_triangles(const Level& level) {
    const Geometry& g = level.geometry;
    std::vector<MinimapTriangle> out;
    for (const Batch& b : g.batches) {
        if (b.material >= g.materials.size()) continue;
        const MaterialKind& kind = g.materials[b.material].kind;
        if (kind.blend != BlendMode::Opaque && !kind.depth_write) continue;
        if (std::uint64_t{b.first_index} + b.index_count > g.indices.size()) continue;
        for (std::uint32_t k = 0; k + 3 <= b.index_count; k += 3) {
            const std::uint32_t i0 = g.indices[b.first_index + k], i1 = g.indices[b.first_index + k + 1],
                                i2 = g.indices[b.first_index + k + 2];
            if (i0 >= g.vertices.size() || i1 >= g.vertices.size() || i2 >= g.vertices.size()) continue;
            const Vertex &p0 = g.vertices[i0], &p1 = g.vertices[i1], &p2 = g.vertices[i2];
            const float cross_y = (p1.pos.x - p0.pos.x) * (p2.pos.z - p0.pos.z) - (p2.pos.x - p0.pos.x) * (p1.pos.z - p0.pos.z);
            if (std::fabs(cross_y) < 1e-6f) continue;
            float n[3] = {p0.normal.x + p1.normal.x + p2.normal.x, p0.normal.y + p1.normal.y + p2.normal.y,
                          p0.normal.z + p1.normal.z + p2.normal.z};
            if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-9f) {
                const float e1[3] = {p1.pos.x - p0.pos.x, p1.pos.y - p0.pos.y, p1.pos.z - p0.pos.z};
                const float e2[3] = {p2.pos.x - p0.pos.x, p2.pos.y - p0.pos.y, p2.pos.z - p0.pos.z};
                n[0] = e1[1] * e2[2] - e1[2] * e2[1];
                n[1] = e1[2] * e2[0] - e1[0] * e2[2];
                n[2] = e1[0] * e2[1] - e1[1] * e2[0];
            }
            const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float ny = (std::isfinite(inv) && inv > 0.0f) ? n[1] * inv : 0.0f;
            if (ny < -0.2f) continue;
            out.push_back(MinimapTriangle{i0, i1, i2, b.material, std::max({p0.pos.y, p1.pos.y, p2.pos.y}), ny});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const MinimapTriangle& a, const MinimapTriangle& b) {
        return total_key(a.top_y) > total_key(b.top_y);
    });
    return out;
}

platform::Result<std::optional<MinimapView>> choose_minimap_view(const Level& level,
                                                                 const std::vector<MinimapTriangle>& triangles,
                                                                 std::uint32_t resolution) {
    const auto& verts = level.geometry.vertices;
    if (triangles.empty()) return std::nullopt;
    float min_x = kInf, min_z = kInf, max_x = -kInf, max_z = -kInf;
    for (const auto& t : triangles)
        for (std::uint32_t i : {t.i0, t.i1, t.i2}) {
            min_x = std::min(min_x, verts[i].pos.x);
            max_x = std::max(max_x, verts[i].pos.x);
            min_z = std::min(min_z, verts[i].pos.z);
            max_z = std::max(max_z, verts[i].pos.z);
        }
    if (!(min_x < max_x) || !(min_z < max_z)) return std::nullopt;
    // Area histograms of the centroids along x and z.
    std::vector<double> bins_x(512, 0.0), bins_z(512, 0.0);
    double total = 0.0;
    const auto bin = [](float c, float lo, float hi) {
        const float f = std::floor((c - lo) / (hi - lo) * 512.0f);
        return std::min<std::uint32_t>(sat_u32(f), 511);
    };
    for (const auto& t : triangles) {
        const Vec3 &a = verts[t.i0].pos, &b = verts[t.i1].pos, &c = verts[t.i2].pos;
        const double area = 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x));
        if (!(area > 0.0)) continue;
        bins_x[bin((a.x + b.x + c.x) / 3.0f, min_x, max_x)] += area;
        bins_z[bin((a.z + b.z + c.z) / 3.0f, min_z, max_z)] += area;
        total += area;
    }
    const double threshold = total * 0.0025;
    struct Kept {
        float lo, hi;
    };
    const auto keep = [threshold](const std::vector<double>& bins, float lo_v, float hi_v) {
        std::uint32_t lo = 511;
        double run = 0.0;
        for (std::uint32_t i = 0; i <= 510; ++i) {
            run += bins[i];
            if (run > threshold) {
                lo = i;
                break;
            }
        }
        std::uint32_t hi = 512;
        if (lo != 511) {
            hi = lo + 1;
            double tail = 0.0;
            for (std::uint32_t j = 511; j > lo; --j) {
                tail += bins[j];
                if (tail > threshold) {
                    hi = j + 1;
                    break;
                }
            }
        }
        const float extent = hi_v - lo_v, step = extent * 0.001953125f;
        return Kept{lo_v + static_cast<float>(lo) * step, lo_v + static_cast<float>(hi) * step};
    };
    const Kept kx = keep(bins_x, min_x, max_x), kz = keep(bins_z, min_z, max_z);
    MinimapView view;
    view.trimmed = (kx.hi - kx.lo) < 0.85f * (max_x - min_x) || (kz.hi - kz.lo) < 0.85f * (max_z - min_z);
    float lx = kx.lo, hx = kx.hi, lz = kz.lo, hz = kz.hi;
    for (const Spawn& s : level.sim.spawns) {
        lx = std::min(lx, s.pos.x - 96.0f);
        hx = std::max(hx, s.pos.x + 96.0f);
        lz = std::min(lz, s.pos.z - 96.0f);
        hz = std::max(hz, s.pos.z + 96.0f);
    }
    const float margin = 0.01f * std::max(hx - lx, hz - lz);
    lx -= margin, hx += margin, lz -= margin, hz += margin;
    const float width_w = hx - lx, height_w = hz - lz, size = std::max(width_w, height_w);
    if (!(std::isfinite(size) && size > 0.0f)) return std::nullopt;
    view.pixels_per_unit = static_cast<float>(resolution) / size;
    view.width = std::max(sat_u32(std::ceil(width_w * view.pixels_per_unit)), 1u);
    view.height = std::max(sat_u32(std::ceil(height_w * view.pixels_per_unit)), 1u);
    // Every level reader refuses a minimap picture over 16384 a side.
    if (view.width > kImageSideCap || view.height > kImageSideCap)
        return platform::failf("a minimap of {}x{} pixels is larger than the {} a side a level holds", view.width,
                               view.height, kImageSideCap);
    view.bounds = Rect{lx, lz, lx + static_cast<float>(view.width) / view.pixels_per_unit,
                       lz + static_cast<float>(view.height) / view.pixels_per_unit};
    return view;
}

std::uint32_t minimap_supersample(std::uint32_t option, std::uint32_t width, std::uint32_t height) {
    if (option < 2) return 1;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    std::uint64_t ss = option;
    while (ss > 2 && ss * ss * pixels > 16777216u) --ss;
    if (ss * ss * pixels > 16777216u) return 1;
    return static_cast<std::uint32_t>(ss);
}

std::uint32_t minimap_chunk_rows(std::uint64_t sample_rows, unsigned threads) {
    const std::uint64_t t = threads == 0 ? 1 : threads;
    const std::uint64_t rows = (sample_rows + 4 * t - 1) / (4 * t);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(rows, 8));
}

platform::Result<std::optional<MinimapOutcome>> raster_minimap(const Level& level, std::vector<RgbaImage> previews,
                                                               const MinimapOptions& options,
                                                               const std::function<void(float)>& progress) {
    if (options.resolution == 0) return std::nullopt;
    const Geometry& g = level.geometry;
    Raster R;
    R.level = &level;
    for (const Material& m : g.materials)
        R.materials.push_back(MinimapMaterial{m.texture, m.kind.alpha_test, m.kind.blend, m.kind.env_map,
                                              m.kind.polygon_offset});
    const std::vector<MinimapTriangle> triangles = minimap_triangles(level);
    R.triangles = &triangles;
    R.repeats = g_skip_repeats.load(std::memory_order_relaxed) ? minimap_raster_repeats(level, triangles)
                                                                : std::vector<std::uint8_t>(triangles.size(), 0);
    R.floors = g_floors.load(std::memory_order_relaxed) && heights_bounded(level, triangles);
    ZEMT_TRY(const auto chosen, choose_minimap_view(level, triangles, options.resolution));
    if (!chosen) return std::nullopt;
    const MinimapView view = *chosen;
    progress(0.05f);

    ZEMT_TRY(const MinimapTextures textures, prepare_minimap_textures(level, std::move(previews), progress));
    R.textures = &textures;

    const std::uint32_t ss = minimap_supersample(options.supersample, view.width, view.height);
    const std::uint64_t sw = std::uint64_t{view.width} * ss, sh = std::uint64_t{view.height} * ss;
    R.SW = static_cast<std::uint32_t>(sw);
    R.SH = static_cast<std::uint32_t>(sh);
    const std::size_t n = static_cast<std::size_t>(sw * sh);
    R.heights.reset(new float[n]);
    R.colors.reset(new float[n * 3]);
    R.covered.reset(new std::uint8_t[n]);

    // Downsample: the mean of the covered samples of each pixel.
    const std::uint32_t W = view.width, H = view.height;
    // The pixel planes, and the exposure's luminance of each covered pixel
    // (0 elsewhere, which leaves the sum as it is) and the covered pixels of
    // each row. Each row writes all its pixels, so the planes' first fill is
    // on the pool too.
    const std::size_t pixels = std::size_t{W} * H;
    const auto color = std::make_unique_for_overwrite<float[]>(pixels * 3);
    const auto coverage = std::make_unique_for_overwrite<float[]>(pixels);
    const auto height = std::make_unique_for_overwrite<float[]>(pixels);
    const auto luminances = std::make_unique_for_overwrite<float[]>(pixels);
    std::vector<std::uint32_t> row_lit(H, 0);
    std::vector<SumPart> row_sums(H);
    // Each pixel reads only its own samples: a pixel row is made as soon as
    // the chunk holding all its sample rows is drawn, by that chunk's task,
    // and the rows across two chunks on the pool after the raster.
    std::vector<std::uint8_t> row_made(H, 0);
    const auto downsample_row = [&](std::size_t row) {
        const auto y = static_cast<std::uint32_t>(row);
        const std::size_t row_first = std::size_t{y} * W;
        std::fill_n(color.get() + 3 * row_first, 3 * std::size_t{W}, 0.0f);
        std::fill_n(coverage.get() + row_first, W, 0.0f);
        std::fill_n(height.get() + row_first, W, -kInf);
        std::fill_n(luminances.get() + row_first, W, 0.0f);
        for (std::uint32_t x = 0; x < W; ++x) {
            std::uint32_t m = 0;
            float sum[3] = {0, 0, 0}, hsum = 0.0f;
            for (std::uint32_t j = 0; j < ss; ++j)
                for (std::uint32_t i = 0; i < ss; ++i) {
                    const std::size_t idx = (std::size_t{y} * ss + j) * sw + std::size_t{x} * ss + i;
                    if (!R.covered[idx]) continue;
                    ++m;
                    for (int k = 0; k < 3; ++k) sum[k] += R.colors[3 * idx + static_cast<std::size_t>(k)];
                    hsum += R.heights[idx];
                }
            if (m == 0) continue;
            const std::size_t p = std::size_t{y} * W + x;
            for (int k = 0; k < 3; ++k) color[3 * p + static_cast<std::size_t>(k)] = sum[k] / static_cast<float>(m);
            height[p] = hsum / static_cast<float>(m);
            coverage[p] = static_cast<float>(m) / static_cast<float>(ss * ss);
            luminances[p] = luminance(color[3 * p], color[3 * p + 1], color[3 * p + 2]);
            row_sums[row].add(luminances[p]);
            ++row_lit[row];
        }
        row_made[row] = 1;
    };
    const float s = view.pixels_per_unit * static_cast<float>(ss);
    // Each triangle's projection is its own: on the pool, in triangle order.
    R.projected.resize(triangles.size());
    platform::pool::for_each(triangles.size(), [&](std::size_t i) {
        const MinimapTriangle& t = triangles[i];
        const Vertex* v[3] = {&g.vertices[t.i0], &g.vertices[t.i1], &g.vertices[t.i2]};
        R.projected[i] = project(v, view.bounds.lo_x, view.bounds.lo_z, s, 0.0f, 0.0f);
    }, 256);

    const std::uint32_t rows = minimap_chunk_rows(sh, platform::pool::threads());
    const std::size_t chunks = std::max<std::size_t>((sh + rows - 1) / rows, 1);
    R.rows = rows;
    list_chunk_triangles(R, chunks);
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_chunk_hook;
    }
    // The raster on a thread of its own that hands the chunks to the pool;
    // this thread reports the finished chunks every 30 ms until it ends.
    std::atomic<std::size_t> done_chunks{0};
    const std::exception_ptr error = detail::run_polled(
        [&] {
            // Each pool task takes the next chunk of the order until none is
            // left, so the costliest start first.
            std::atomic<std::size_t> next{0};
            platform::pool::for_each(std::min<std::size_t>(chunks, platform::pool::threads()), [&](std::size_t) {
                for (std::size_t at = next.fetch_add(1, std::memory_order_relaxed); at < chunks;
                     at = next.fetch_add(1, std::memory_order_relaxed)) {
                    const std::size_t k = R.chunk_order[at];
                    if (hook) hook(k);
                    const std::int64_t r0 = static_cast<std::int64_t>(k) * rows;
                    const std::int64_t r1 = std::min<std::int64_t>(r0 + rows, static_cast<std::int64_t>(sh)) - 1;
                    const std::size_t first = static_cast<std::size_t>(r0) * sw,
                                      count = static_cast<std::size_t>(r1 - r0 + 1) * sw;
                    std::fill_n(R.heights.get() + first, count, -kInf);
                    std::fill_n(R.covered.get() + first, count, std::uint8_t{0});
                    raster_chunk(R, k, r0, r1);
                    for (std::int64_t y = (r0 + ss - 1) / ss; y < (r1 + 1) / ss; ++y)
                        downsample_row(static_cast<std::size_t>(y));
                    done_chunks.fetch_add(1, std::memory_order_relaxed);
                }
            });
        },
        std::chrono::milliseconds(30),
        [&] {
            progress(0.30f + 0.55f * static_cast<float>(done_chunks.load(std::memory_order_relaxed)) /
                                 static_cast<float>(chunks));
        });
    if (error) platform::fault("minimap raster");
    std::vector<std::size_t> across;
    for (std::size_t y = 0; y < H; ++y)
        if (!row_made[y]) across.push_back(y);
    platform::pool::for_each(across.size(), [&](std::size_t i) { downsample_row(across[i]); });

    R.heights.reset();
    R.colors.reset();
    R.covered.reset();
    progress(0.85f);

    // Exposure: the luminances of the covered pixels summed in f64 in pixel
    // order, from each row's exact part made by the downsample.
    const double lum = sum_in_order(std::span<const float>(luminances.get(), pixels), row_sums);
    std::uint64_t lit = 0;
    for (const std::uint32_t n : row_lit) lit += n;
    float gain = 1.0f;
    if (lit > 0) {
        const float mean = static_cast<float>(lum / static_cast<double>(lit));
        // Raised to 0.6, then lowered to 2.5; a mean of not-a-number (a pixel
        // coloured from coordinates that are not finite) is raised to 0.6.
        gain = std::fmin(std::fmax(0.36f / mean, 0.6f), 2.5f);
    }
    // Grade, darkening at steps and edges, bytes.
    RgbaImage picture;
    picture.width = W;
    picture.height = H;
    picture.pixels.assign(std::size_t{W} * H * 4, 0);
    // Each pixel writes only itself, reading the planes: rows on the pool.
    platform::pool::for_each(H, [&](std::size_t row) {
        const auto y = static_cast<std::uint32_t>(row);
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t p = std::size_t{y} * W + x;
            const float c = coverage[p];
            if (!(c > 0.0f)) continue;
            const float h = height[p];
            float ch[3];
            for (int k = 0; k < 3; ++k) ch[k] = color[3 * p + static_cast<std::size_t>(k)] * gain;
            const float L = luminance(ch[0], ch[1], ch[2]);
            for (float& v : ch) v = ((L + (v - L) * 0.65f) - 0.5f) * 1.3f + 0.5f;
            float e = 0.0f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    const std::int64_t nx = std::int64_t{x} + dx, ny = std::int64_t{y} + dy;
                    float value;
                    if (nx < 0 || ny < 0 || nx >= W || ny >= H) {
                        value = -12.0f;
                    } else {
                        const std::size_t q = static_cast<std::size_t>(ny) * W + static_cast<std::size_t>(nx);
                        value = coverage[q] <= 0.0f ? 52.0f : (height[q] - h) - 12.0f;
                    }
                    float t = std::clamp(value / 52.0f, 0.0f, 1.0f);
                    if (dx != 0 && dy != 0) t *= 0.7f;
                    e = std::max(e, t);
                }
            std::uint8_t* out = &picture.pixels[4 * p];
            for (int k = 0; k < 3; ++k) out[k] = unit_byte(ch[k] * (1.0f - 0.65f * e) * 0.94f + 0.06f);
            out[3] = platform::saturating_cast<std::uint8_t>(std::round(c * 255.0f));
        }
    });
    bleed_transparent_texels(picture, 2);
    progress(0.90f);

    // Site overlays: one per group of sites of one kind, name and team.
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::uint32_t i = 0; i < level.sites.size(); ++i) {
        const Site& site = level.sites[i];
        if (site.kind == SiteKind::Place) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::uint32_t>& grp) {
            const Site& first = level.sites[grp.front()];
            return first.kind == site.kind && first.name == site.name && first.team == site.team;
        });
        if (it == groups.end()) {
            groups.push_back({i});
        } else {
            it->push_back(i);
        }
    }
    Minimap minimap;
    minimap.bounds = view.bounds;
    const float ox = view.bounds.lo_x, oz = view.bounds.lo_z, ppu = view.pixels_per_unit;
    const float S = ppu * static_cast<float>(ss);
    // Each group's overlay reads only the level, the triangles and the view:
    // the groups on the pool, kept in group order (the first failure by
    // group order is the pass's).
    using MadeOverlay = std::optional<MinimapOverlay>;
    const std::vector<std::uint8_t> floor_repeats = !groups.empty() && g_skip_repeats.load(std::memory_order_relaxed)
                                                        ? minimap_floor_repeats(level, triangles)
                                                        : std::vector<std::uint8_t>(triangles.size(), 0);
    const auto make_overlay = [&](std::size_t group) -> platform::Result<MadeOverlay> {
        const std::vector<std::uint32_t>& grp = groups[group];
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        for (std::uint32_t i : grp) {
            const Site& st = level.sites[i];
            lo = {std::min(lo.x, st.lo.x), std::min(lo.y, st.lo.y), std::min(lo.z, st.lo.z)};
            hi = {std::max(hi.x, st.hi.x), std::max(hi.y, st.hi.y), std::max(hi.z, st.hi.z)};
        }
        const float px = ((lo.x + hi.x) / 2.0f - ox) * ppu, pz = ((lo.z + hi.z) / 2.0f - oz) * ppu;
        // The 2-pixel spare is added before the limit, in a range far from
        // the integer limits (a site far outside the plan saturates).
        const auto limit = [](std::int64_t v, std::int64_t spare, std::uint32_t top) {
            return std::clamp<std::int64_t>(std::clamp<std::int64_t>(v, -(std::int64_t{1} << 40), std::int64_t{1} << 40) + spare,
                                            0, top);
        };
        const std::int64_t x0 = limit(floor_int(std::min((lo.x - ox) * ppu, px - 5.0f)), -2, W);
        const std::int64_t x1 = limit(ceil_int(std::max((hi.x - ox) * ppu, px + 5.0f)), 2, W);
        const std::int64_t y0 = limit(floor_int(std::min((lo.z - oz) * ppu, pz - 5.0f)), -2, H);
        const std::int64_t y1 = limit(ceil_int(std::max((hi.z - oz) * ppu, pz + 5.0f)), 2, H);
        if (x1 <= x0 || y1 <= y0) return MadeOverlay{};
        const std::int64_t MW = (x1 - x0) * ss, MH = (y1 - y0) * ss;
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(MW * MH), 0);
        const auto world_x = [&](std::int64_t i) {
            return ox + static_cast<float>(x0 * ss + i) / S + 0.5f / S;
        };
        const auto world_z = [&](std::int64_t j) {
            return oz + static_cast<float>(y0 * ss + j) / S + 0.5f / S;
        };
        bool any = false;
        // A sample no site of the group holds in x and z never takes a mark.
        // The others are counted per 8 x 8 tile while unmarked: a triangle
        // passes over the tiles with none left, and the walk ends once none
        // is left at all (no later triangle could mark a sample).
        constexpr std::int64_t T = 8;
        const std::int64_t TW = (MW + T - 1) / T, TH = (MH + T - 1) / T;
        std::vector<std::uint8_t> open(static_cast<std::size_t>(MW * MH), 0);
        std::vector<std::uint32_t> left(static_cast<std::size_t>(TW * TH), 0);
        std::uint64_t left_all = 0;
        const bool pass_over = g_floors.load(std::memory_order_relaxed);
        for (std::int64_t j = 0; j < MH; ++j)
            for (std::int64_t i = 0; i < MW; ++i) {
                const float x = world_x(i), z = world_z(j);
                if (!pass_over) {
                    // Every sample looked at, as drawing every triangle does.
                    open[static_cast<std::size_t>(j * MW + i)] = 1;
                    ++left[static_cast<std::size_t>((j / T) * TW + i / T)];
                    ++left_all;
                    continue;
                }
                for (std::uint32_t si : grp) {
                    const Site& st = level.sites[si];
                    if (st.lo.x <= x && x <= st.hi.x && st.lo.z <= z && z <= st.hi.z) {
                        open[static_cast<std::size_t>(j * MW + i)] = 1;
                        ++left[static_cast<std::size_t>((j / T) * TW + i / T)];
                        ++left_all;
                        break;
                    }
                }
            }
        std::uint64_t looked = 0;
        for (std::size_t at = 0; at < triangles.size() && (left_all > 0 || !pass_over); ++at) {
            const MinimapTriangle& t = triangles[at];
            if (!(t.normal_y >= 0.6f) || floor_repeats[at]) continue;
            const Vertex* v[3] = {&g.vertices[t.i0], &g.vertices[t.i1], &g.vertices[t.i2]};
            const float low_y = std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
            const float vx_lo = std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
            const float vx_hi = std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
            const float vz_lo = std::min({v[0]->pos.z, v[1]->pos.z, v[2]->pos.z});
            const float vz_hi = std::max({v[0]->pos.z, v[1]->pos.z, v[2]->pos.z});
            if (!(low_y <= hi.y && t.top_y >= lo.y - 24.0f && vx_hi >= lo.x && vx_lo <= hi.x && vz_hi >= lo.z &&
                  vz_lo <= hi.z))
                continue;
            const Projected p = project(v, ox, oz, S, static_cast<float>(x0 * ss), static_cast<float>(y0 * ss));
            if (std::fabs(p.area) < 1e-9f) continue;
            std::int64_t c0 = p.c0, c1 = p.c1, r0 = p.r0, r1 = p.r1;
            if (!within(c0, c1, 0, MW - 1) || !within(r0, r1, 0, MH - 1)) continue;
            for (std::int64_t ty = r0 / T; ty <= r1 / T; ++ty)
                for (std::int64_t tx = c0 / T; tx <= c1 / T; ++tx) {
                    std::uint32_t& tile_left = left[static_cast<std::size_t>(ty * TW + tx)];
                    if (pass_over && tile_left == 0) continue;
                    looked += static_cast<std::uint64_t>(std::min(r1, ty * T + T - 1) - std::max(r0, ty * T) + 1) *
                              static_cast<std::uint64_t>(std::min(c1, tx * T + T - 1) - std::max(c0, tx * T) + 1);
                    for (std::int64_t j = std::max(r0, ty * T); j <= std::min(r1, ty * T + T - 1); ++j)
                        for (std::int64_t i = std::max(c0, tx * T); i <= std::min(c1, tx * T + T - 1); ++i) {
                            const std::size_t idx = static_cast<std::size_t>(j * MW + i);
                            if (!open[idx]) continue;
                            float w[3];
                            if (!weights(p, i, j, w)) continue;
                            const float h = w[0] * v[0]->pos.y + w[1] * v[1]->pos.y + w[2] * v[2]->pos.y;
                            const float x = world_x(i), z = world_z(j);
                            for (std::uint32_t si : grp) {
                                const Site& st = level.sites[si];
                                if (st.lo.x <= x && x <= st.hi.x && st.lo.z <= z && z <= st.hi.z &&
                                    st.lo.y - 24.0f <= h && h <= st.hi.y) {
                                    mask[idx] = 1;
                                    open[idx] = 0;
                                    --tile_left;
                                    --left_all;
                                    any = true;
                                    break;
                                }
                            }
                        }
                }
        }
        g_floor_samples_visited.fetch_add(looked, std::memory_order_relaxed);
        if (!any)
            for (std::int64_t j = 0; j < MH; ++j)
                for (std::int64_t i = 0; i < MW; ++i) {
                    const float x = world_x(i), z = world_z(j);
                    std::uint8_t in = 0;
                    for (std::uint32_t si : grp) {
                        const Site& st = level.sites[si];
                        if (st.lo.x <= x && x <= st.hi.x && st.lo.z <= z && z <= st.hi.z) {
                            in = 1;
                            break;
                        }
                    }
                    mask[static_cast<std::size_t>(j * MW + i)] = in;
                }
        const std::int64_t RW = x1 - x0, RH = y1 - y0;
        std::vector<float> values(static_cast<std::size_t>(RW * RH), 0.0f);
        for (std::int64_t py = 0; py < RH; ++py)
            for (std::int64_t px2 = 0; px2 < RW; ++px2) {
                std::uint32_t count = 0;
                for (std::uint32_t j = 0; j < ss; ++j)
                    for (std::uint32_t i = 0; i < ss; ++i)
                        count += mask[static_cast<std::size_t>((py * ss + j) * MW + px2 * ss + i)];
                values[static_cast<std::size_t>(py * RW + px2)] = static_cast<float>(count) / static_cast<float>(ss * ss);
            }
        struct Box {
            std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
            bool empty() const { return x1 < x0; }
        };
        const auto box_of = [&] {
            Box b{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), -1, -1};
            for (std::int64_t j = 0; j < RH; ++j)
                for (std::int64_t i = 0; i < RW; ++i)
                    if (values[static_cast<std::size_t>(j * RW + i)] > 0.0f) {
                        b.x0 = std::min(b.x0, i), b.x1 = std::max(b.x1, i);
                        b.y0 = std::min(b.y0, j), b.y1 = std::max(b.y1, j);
                    }
            return b;
        };
        Box box = box_of();
        if (box.empty() || box.x1 - box.x0 + 1 < 8 || box.y1 - box.y0 + 1 < 8) {
            for (std::int64_t j = 0; j < RH; ++j)
                for (std::int64_t i = 0; i < RW; ++i) {
                    const float dx = static_cast<float>(x0 + i) + 0.5f - px, dz = static_cast<float>(y0 + j) + 0.5f - pz;
                    float& value = values[static_cast<std::size_t>(j * RW + i)];
                    value = std::max(value, std::clamp(4.5f - std::sqrt(dx * dx + dz * dz), 0.0f, 1.0f));
                }
            box = box_of();
        }
        if (box.empty()) return MadeOverlay{};
        RgbaImage crop;
        crop.width = static_cast<std::uint32_t>(box.x1 - box.x0 + 1);
        crop.height = static_cast<std::uint32_t>(box.y1 - box.y0 + 1);
        crop.pixels.reserve(std::size_t{crop.width} * crop.height * 4);
        for (std::int64_t j = box.y0; j <= box.y1; ++j)
            for (std::int64_t i = box.x0; i <= box.x1; ++i) {
                const float value = values[static_cast<std::size_t>(j * RW + i)];
                crop.pixels.insert(crop.pixels.end(), {255, 255, 255, unit_byte(value)});
            }
        ZEMT_TRY(Image mask_png, encode_image_payload(crop));
        MinimapOverlay overlay;
        overlay.sites = grp;
        overlay.mask = std::move(mask_png);
        overlay.x = static_cast<std::uint32_t>(x0 + box.x0);
        overlay.y = static_cast<std::uint32_t>(y0 + box.y0);
        return MadeOverlay{std::move(overlay)};
    };
    ZEMT_TRY(std::vector<MadeOverlay> made, platform::pool::try_map<MadeOverlay>(groups.size(), make_overlay));
    for (MadeOverlay& overlay : made)
        if (overlay) minimap.overlays.push_back(std::move(*overlay));
    progress(0.95f);
    ZEMT_TRY(minimap.image, encode_image_payload(picture));
    progress(1.0f);
    MinimapOutcome out;
    out.stats.png_bytes = minimap.image.bytes.size();
    out.stats.triangles = triangles.size();
    out.stats.overlays = minimap.overlays.size();
    out.stats.width = W;
    out.stats.height = H;
    out.stats.supersample = ss;
    out.stats.trimmed = view.trimmed;
    out.minimap = std::move(minimap);
    return out;
}

}  // namespace zemt::bake
