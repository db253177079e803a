#include "zemt-bake/source2/meshopt.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#define ZEMT_MESHOPT_X86 1
#include <immintrin.h>
#else
#define ZEMT_MESHOPT_X86 0
#endif

namespace zemt::bake::source2 {

using platform::Error;

Error meshopt_stream_ended_error(std::uint64_t position) {
    return Error::format("meshopt: stream ended at {}", position);
}

namespace {

// ---- index codec ---------------------------------------------------------

struct IndexState {
    std::array<std::array<std::uint32_t, 2>, 16> edges;
    std::array<std::uint32_t, 16> verts;
    unsigned edge_at = 0;
    unsigned vert_at = 0;
    std::uint32_t next = 0;
    std::uint32_t last = 0;

    IndexState() {
        for (auto& e : edges) e = {0xFFFFFFFFu, 0xFFFFFFFFu};
        verts.fill(0xFFFFFFFFu);
    }
    void push_vertex(std::uint32_t v) {
        verts[vert_at] = v;
        vert_at = (vert_at + 1) & 15;
    }
    void push_edge(std::uint32_t a, std::uint32_t b) {
        edges[edge_at] = {a, b};
        edge_at = (edge_at + 1) & 15;
    }
    // The vertex `back` places behind the write offset (1 is the newest).
    std::uint32_t vertex_back(unsigned back) const { return verts[(vert_at - back) & 15]; }
};

// The data area: bytes are read while the position is below its end, the
// start of the code-aux table.
struct IndexData {
    const std::uint8_t* p;
    std::size_t pos;
    std::size_t end;
    bool ended = false;

    std::uint8_t byte() {
        if (pos >= end) [[unlikely]] {
            ended = true;
            return 0;
        }
        return p[pos++];
    }
    // A free index: a variable-length value of up to five bytes, turned into
    // a difference from the last free index.
    std::uint32_t free_index(IndexState& s) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 5; ++i) {
            const std::uint8_t b = byte();
            if (i == 4) {
                v |= std::uint32_t{b} << 28;
                break;
            }
            v |= std::uint32_t{b & 0x7Fu} << (7 * i);
            if ((b & 0x80) == 0) break;
        }
        s.last += (v >> 1) ^ (0u - (v & 1));
        return s.last;
    }
};

// ---- vertex codec --------------------------------------------------------
//
// A block's byte planes are decoded group by group, then its vertices are
// rebuilt from them. Both stages have a scalar form (the reference, and the
// only one off x86; it rebuilds one 4-byte group of every vertex at a time)
// and vector forms: SSSE3 groups with an SSE2 rebuild of 16 vertices a step,
// and the same groups in AVX2 encoding with a rebuild of 32 vertices a step;
// both rebuild sixteen bytes of a vertex at a time where the vertex has them.
// Every form gives the same bytes and fails at the same read with the same
// position.

// The widths the four selectors of a plane's groups stand for: version 0,
// then version 1 under control 0 and control 1.
constexpr std::array<unsigned, 4> kWidthsV0 = {0, 2, 4, 8};
constexpr std::array<unsigned, 4> kWidthsV1Control0 = {0, 1, 2, 4};
constexpr std::array<unsigned, 4> kWidthsV1Control1 = {1, 2, 4, 8};

std::uint64_t block_vertices(std::uint64_t vertex_size) {
    return std::min<std::uint64_t>((8192 / vertex_size) & ~std::uint64_t{15}, 256);
}

inline std::uint8_t unzigzag8(std::uint8_t v) { return static_cast<std::uint8_t>((v >> 1) ^ (0u - (v & 1u))); }
inline std::uint16_t unzigzag16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 1) ^ (0u - (v & 1u)));
}

// One group of 16 values of width 1, 2 or 4 from its packed bytes.
inline void unpack_group(const std::uint8_t* in, unsigned width, std::uint8_t* out) {
    switch (width) {
    case 1:
        for (unsigned i = 0; i < 16; ++i) out[i] = (in[i >> 3] >> (i & 7)) & 1;
        break;
    case 2:
        for (unsigned j = 0; j < 4; ++j) {
            const std::uint8_t b = in[j];
            out[4 * j + 0] = b >> 6;
            out[4 * j + 1] = (b >> 4) & 3;
            out[4 * j + 2] = (b >> 2) & 3;
            out[4 * j + 3] = b & 3;
        }
        break;
    default:
        for (unsigned j = 0; j < 8; ++j) {
            out[2 * j] = in[j] >> 4;
            out[2 * j + 1] = in[j] & 15;
        }
        break;
    }
}

// One group of 16 values at p[pos] into dst; false, with pos where the read
// that does not fit would start, when the stream ends first.
inline bool group_scalar(const std::uint8_t* p, std::size_t n, std::size_t& pos, unsigned width, std::uint8_t* dst) {
    if (width == 0) {
        std::memset(dst, 0, 16);
        return true;
    }
    if (width == 8) {
        if (16 > n - pos) return false;
        std::memcpy(dst, p + pos, 16);
        pos += 16;
        return true;
    }
    const std::size_t packed = 2 * width;
    if (packed > n - pos) return false;
    unpack_group(p + pos, width, dst);
    pos += packed;
    const std::uint8_t all = static_cast<std::uint8_t>((1u << width) - 1);
    std::size_t escapes = 0;
    for (unsigned i = 0; i < 16; ++i) escapes += dst[i] == all;
    if (escapes > 0) {
        if (escapes > n - pos) return false;
        for (unsigned i = 0; i < 16; ++i)
            if (dst[i] == all) dst[i] = p[pos++];
    }
    return true;
}

// The groups of one byte plane under control 0 or 1: the group headers,
// then every group, into plane (groups × 16 bytes).
using PlaneFn = bool (*)(const std::uint8_t* p, std::size_t n, std::size_t& pos, std::size_t groups,
                         const std::array<unsigned, 4>& widths, std::uint8_t* plane);

bool plane_scalar(const std::uint8_t* p, std::size_t n, std::size_t& pos, std::size_t groups,
                  const std::array<unsigned, 4>& widths, std::uint8_t* plane) {
    const std::size_t header_bytes = (groups + 3) / 4;
    if (header_bytes > n - pos) return false;
    const std::uint8_t* header = p + pos;
    pos += header_bytes;
    for (std::size_t g = 0; g < groups; ++g) {
        const unsigned sel = (header[g / 4] >> ((g % 4) * 2)) & 3;
        if (!group_scalar(p, n, pos, widths[sel], plane + g * 16)) return false;
    }
    return true;
}

// Bytes k to k + 3 of a block's m vertices from their four byte planes
// (each mm long), in one channel mode, each vertex from the one before it
// (the first from `before`); the vertices lie `stride` bytes apart.
void rebuild_scalar(const std::uint8_t* planes, std::size_t mm, std::size_t m, unsigned mode, unsigned shift,
                    const std::uint8_t* before, std::uint8_t* dst, std::size_t stride) {
    const std::uint8_t* p0 = planes;
    const std::uint8_t* p1 = p0 + mm;
    const std::uint8_t* p2 = p1 + mm;
    const std::uint8_t* p3 = p2 + mm;
    if (mode == 0) {
        std::uint8_t b0 = before[0], b1 = before[1], b2 = before[2], b3 = before[3];
        for (std::size_t i = 0; i < m; ++i, dst += stride) {
            b0 = static_cast<std::uint8_t>(b0 + unzigzag8(p0[i]));
            b1 = static_cast<std::uint8_t>(b1 + unzigzag8(p1[i]));
            b2 = static_cast<std::uint8_t>(b2 + unzigzag8(p2[i]));
            b3 = static_cast<std::uint8_t>(b3 + unzigzag8(p3[i]));
            dst[0] = b0;
            dst[1] = b1;
            dst[2] = b2;
            dst[3] = b3;
        }
    } else if (mode == 1) {
        auto lo = static_cast<std::uint16_t>(before[0] | before[1] << 8);
        auto hi = static_cast<std::uint16_t>(before[2] | before[3] << 8);
        for (std::size_t i = 0; i < m; ++i, dst += stride) {
            lo = static_cast<std::uint16_t>(lo + unzigzag16(static_cast<std::uint16_t>(p0[i] | p1[i] << 8)));
            hi = static_cast<std::uint16_t>(hi + unzigzag16(static_cast<std::uint16_t>(p2[i] | p3[i] << 8)));
            dst[0] = static_cast<std::uint8_t>(lo);
            dst[1] = static_cast<std::uint8_t>(lo >> 8);
            dst[2] = static_cast<std::uint8_t>(hi);
            dst[3] = static_cast<std::uint8_t>(hi >> 8);
        }
    } else {
        const int rot = static_cast<int>((32 - shift) % 32);
        std::uint32_t v = std::uint32_t{before[0]} | std::uint32_t{before[1]} << 8 | std::uint32_t{before[2]} << 16 |
                          std::uint32_t{before[3]} << 24;
        for (std::size_t i = 0; i < m; ++i, dst += stride) {
            const std::uint32_t x = std::uint32_t{p0[i]} | std::uint32_t{p1[i]} << 8 | std::uint32_t{p2[i]} << 16 |
                                    std::uint32_t{p3[i]} << 24;
            v ^= std::rotl(x, rot);
            dst[0] = static_cast<std::uint8_t>(v);
            dst[1] = static_cast<std::uint8_t>(v >> 8);
            dst[2] = static_cast<std::uint8_t>(v >> 16);
            dst[3] = static_cast<std::uint8_t>(v >> 24);
        }
    }
}

// The whole block: m vertices of `size` bytes from their planes (each mm
// long), the channel byte of each 4-byte group (none in version 0: mode 0),
// the vertex before the block and the block's place in the output.
using RebuildFn = void (*)(const std::uint8_t* planes, std::size_t mm, std::size_t m, std::size_t size,
                           const std::uint8_t* channels, const std::uint8_t* before, std::uint8_t* dst);

void block_scalar(const std::uint8_t* planes, std::size_t mm, std::size_t m, std::size_t size,
                  const std::uint8_t* channels, const std::uint8_t* before, std::uint8_t* dst) {
    for (std::size_t k = 0; k < size; k += 4) {
        const unsigned ch = channels ? channels[k / 4] : 0;
        rebuild_scalar(planes + k * mm, mm, m, ch & 3, ch >> 4, before + k, dst + k, size);
    }
}

#if ZEMT_MESHOPT_X86
// ---- SSSE3 groups --------------------------------------------------------

// For an 8-bit mask of escaped values: the byte shuffle that takes lane i
// from the escape bytes' index (the number of escaped lanes below i), or
// zero (0x80) for a lane that is not escaped.
constexpr std::array<std::uint64_t, 256> kEscapeShuffle = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t s = 0;
        unsigned next = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint64_t lane = (mask >> i) & 1 ? next++ : 0x80;
            s |= lane << (8 * i);
        }
        t[mask] = s;
    }
    return t;
}();

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i unpack_simd(const std::uint8_t* in, unsigned width) {
    if (width == 1) {
        // Byte 0 to lanes 0-7, byte 1 to lanes 8-15, then bit i & 7 of each.
        std::uint16_t b;
        std::memcpy(&b, in, 2);
        const __m128i x = _mm_shuffle_epi8(_mm_cvtsi32_si128(b), _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
        const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(x, bits), bits), _mm_set1_epi8(1));
    }
    if (width == 2) {
        // The four 2-bit fields of each byte, top first, interleaved.
        std::uint32_t b;
        std::memcpy(&b, in, 4);
        const __m128i x = _mm_cvtsi32_si128(static_cast<int>(b));
        const __m128i m3 = _mm_set1_epi8(3);
        const __m128i f0 = _mm_and_si128(_mm_srli_epi16(x, 6), m3);
        const __m128i f1 = _mm_and_si128(_mm_srli_epi16(x, 4), m3);
        const __m128i f2 = _mm_and_si128(_mm_srli_epi16(x, 2), m3);
        const __m128i f3 = _mm_and_si128(x, m3);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(f0, f1), _mm_unpacklo_epi8(f2, f3));
    }
    // Width 4: the high nibble of each byte, then the low one.
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i m15 = _mm_set1_epi8(15);
    return _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), m15), _mm_and_si128(x, m15));
}

// A group read needs at most 2 × 4 packed bytes and 16 escape bytes; with
// this many bytes left every read of a group fits and whole 16-byte loads
// stay inside the stream.
constexpr std::size_t kGroupSlack = 32;

[[gnu::target("ssse3"), gnu::always_inline]] inline bool plane_simd(const std::uint8_t* p, std::size_t n,
                                                                     std::size_t& pos, std::size_t groups,
                                                                     const std::array<unsigned, 4>& widths,
                                                                     std::uint8_t* plane) {
    const std::size_t header_bytes = (groups + 3) / 4;
    if (header_bytes > n - pos) return false;
    const std::uint8_t* header = p + pos;
    pos += header_bytes;
    for (std::size_t g = 0; g < groups; ++g) {
        const unsigned width = widths[(header[g / 4] >> ((g % 4) * 2)) & 3];
        std::uint8_t* dst = plane + g * 16;
        if (n - pos < kGroupSlack) [[unlikely]] {
            if (!group_scalar(p, n, pos, width, dst)) return false;
            continue;
        }
        __m128i v;
        if (width == 0) {
            v = _mm_setzero_si128();
        } else if (width == 8) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
            pos += 16;
        } else {
            v = unpack_simd(p + pos, width);
            pos += 2 * width;
            const __m128i escaped = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>((1u << width) - 1)));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
            if (mask != 0) {
                const unsigned low = mask & 0xFF;
                const auto below = static_cast<std::uint64_t>(std::popcount(low));
                const __m128i shuffle =
                    _mm_set_epi64x(static_cast<long long>(kEscapeShuffle[mask >> 8] + below * 0x0101010101010101u),
                                   static_cast<long long>(kEscapeShuffle[low]));
                const __m128i extra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
                v = _mm_or_si128(_mm_andnot_si128(escaped, v), _mm_shuffle_epi8(extra, shuffle));
                pos += static_cast<std::size_t>(std::popcount(mask));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    }
    return true;
}

[[gnu::target("ssse3")]] bool plane_ssse3(const std::uint8_t* p, std::size_t n, std::size_t& pos, std::size_t groups,
                                          const std::array<unsigned, 4>& widths, std::uint8_t* plane) {
    return plane_simd(p, n, pos, groups, widths, plane);
}
[[gnu::target("avx2")]] bool plane_avx2(const std::uint8_t* p, std::size_t n, std::size_t& pos, std::size_t groups,
                                        const std::array<unsigned, 4>& widths, std::uint8_t* plane) {
    return plane_simd(p, n, pos, groups, widths, plane);
}

// ---- SSE2 rebuild --------------------------------------------------------
//
// 16 vertices at a time: the running sums (or xors) as prefix steps inside
// a register, the four planes interleaved into 4-byte groups.
inline __m128i unzigzag8x16(__m128i x) {
    const __m128i odd = _mm_and_si128(x, _mm_set1_epi8(1));
    const __m128i half = _mm_and_si128(_mm_srli_epi16(x, 1), _mm_set1_epi8(0x7F));
    return _mm_xor_si128(half, _mm_sub_epi8(_mm_setzero_si128(), odd));
}
inline __m128i unzigzag16x8(__m128i x) {
    const __m128i odd = _mm_and_si128(x, _mm_set1_epi16(1));
    return _mm_xor_si128(_mm_srli_epi16(x, 1), _mm_sub_epi16(_mm_setzero_si128(), odd));
}
inline __m128i prefix_add8(__m128i x, __m128i carry) {
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    return _mm_add_epi8(x, carry);
}
inline __m128i prefix_add16(__m128i x, __m128i carry) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    return _mm_add_epi16(x, carry);
}
inline __m128i prefix_xor32(__m128i x, __m128i carry) {
    x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
    x = _mm_xor_si128(x, _mm_slli_si128(x, 8));
    return _mm_xor_si128(x, carry);
}
inline __m128i last_byte(__m128i x) { return _mm_set1_epi8(static_cast<char>(_mm_extract_epi16(x, 7) >> 8)); }
inline __m128i last_u16(__m128i x) { return _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(x, 7))); }
inline __m128i last_u32(__m128i x) { return _mm_shuffle_epi32(x, 0xFF); }

// The carries of the four planes (mode 0), the two halves (mode 1) or the
// 32-bit value (mode 2) from the bytes before the first vertex.
inline void start_carries(unsigned mode, const std::uint8_t* before, __m128i c[4]) {
    for (int j = 0; j < 4; ++j) c[j] = _mm_setzero_si128();
    if (mode == 0) {
        for (int j = 0; j < 4; ++j) c[j] = _mm_set1_epi8(static_cast<char>(before[j]));
    } else if (mode == 1) {
        c[0] = _mm_set1_epi16(static_cast<short>(before[0] | before[1] << 8));
        c[1] = _mm_set1_epi16(static_cast<short>(before[2] | before[3] << 8));
    } else {
        c[0] = _mm_set1_epi32(static_cast<int>(std::uint32_t{before[0]} | std::uint32_t{before[1]} << 8 |
                                               std::uint32_t{before[2]} << 16 | std::uint32_t{before[3]} << 24));
    }
}

// Vertices i to i + 15 from the planes p, carrying c: q[j] holds vertices
// 4j to 4j + 3.
[[gnu::always_inline]] inline void compute16(const std::uint8_t* const p[4], std::size_t i, unsigned mode,
                                             __m128i left, __m128i right, __m128i c[4], __m128i q[4]) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[j] + i));
    if (mode == 0) {
        for (int j = 0; j < 4; ++j) {
            v[j] = prefix_add8(unzigzag8x16(v[j]), c[j]);
            c[j] = last_byte(v[j]);
        }
    }
    if (mode == 1) {
        __m128i lo0 = unzigzag16x8(_mm_unpacklo_epi8(v[0], v[1]));
        __m128i lo1 = unzigzag16x8(_mm_unpackhi_epi8(v[0], v[1]));
        __m128i hi0 = unzigzag16x8(_mm_unpacklo_epi8(v[2], v[3]));
        __m128i hi1 = unzigzag16x8(_mm_unpackhi_epi8(v[2], v[3]));
        lo0 = prefix_add16(lo0, c[0]);
        lo1 = prefix_add16(lo1, last_u16(lo0));
        c[0] = last_u16(lo1);
        hi0 = prefix_add16(hi0, c[1]);
        hi1 = prefix_add16(hi1, last_u16(hi0));
        c[1] = last_u16(hi1);
        q[0] = _mm_unpacklo_epi16(lo0, hi0);
        q[1] = _mm_unpackhi_epi16(lo0, hi0);
        q[2] = _mm_unpacklo_epi16(lo1, hi1);
        q[3] = _mm_unpackhi_epi16(lo1, hi1);
    } else {
        const __m128i ab0 = _mm_unpacklo_epi8(v[0], v[1]), ab1 = _mm_unpackhi_epi8(v[0], v[1]);
        const __m128i cd0 = _mm_unpacklo_epi8(v[2], v[3]), cd1 = _mm_unpackhi_epi8(v[2], v[3]);
        q[0] = _mm_unpacklo_epi16(ab0, cd0);
        q[1] = _mm_unpackhi_epi16(ab0, cd0);
        q[2] = _mm_unpacklo_epi16(ab1, cd1);
        q[3] = _mm_unpackhi_epi16(ab1, cd1);
        if (mode == 2) {
            for (int j = 0; j < 4; ++j) {
                const __m128i r = _mm_or_si128(_mm_sll_epi32(q[j], left), _mm_srl_epi32(q[j], right));
                q[j] = prefix_xor32(r, c[0]);
                c[0] = last_u32(q[j]);
            }
        }
    }
}

// Vertices i to i + 15 (of which n are stored), 4 bytes each.
[[gnu::always_inline]] inline void rebuild16(const std::uint8_t* const p[4], std::size_t i, std::size_t n,
                                             unsigned mode, __m128i left, __m128i right, __m128i c[4],
                                             std::uint8_t* d, std::size_t stride) {
    alignas(16) std::uint32_t rows[16];
    __m128i q[4];
    compute16(p, i, mode, left, right, c, q);
    for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(rows + 4 * j), q[j]);
    for (std::size_t t = 0; t < n; ++t, d += stride) std::memcpy(d, rows + t, 4);
}

// One 4-byte group's planes, mode, rotation and carries.
struct GroupRun {
    const std::uint8_t* p[4];
    unsigned mode;
    __m128i left, right;
    __m128i c[4];
};

inline void start_group(GroupRun& g, const std::uint8_t* planes, std::size_t mm, unsigned channel,
                        const std::uint8_t* before) {
    for (int j = 0; j < 4; ++j) g.p[j] = planes + j * mm;
    g.mode = channel & 3;
    const int rot = static_cast<int>((32 - (channel >> 4)) % 32);
    g.left = _mm_cvtsi32_si128(rot);
    g.right = _mm_cvtsi32_si128(32 - rot);
    start_carries(g.mode, before, g.c);
}

// Four groups' registers for four vertices (q[g] holds group g of them)
// turned into each vertex's 16 bytes.
[[gnu::always_inline]] inline void transpose4(const __m128i q[4], __m128i out[4]) {
    const __m128i t0 = _mm_unpacklo_epi32(q[0], q[1]), t1 = _mm_unpacklo_epi32(q[2], q[3]);
    const __m128i t2 = _mm_unpackhi_epi32(q[0], q[1]), t3 = _mm_unpackhi_epi32(q[2], q[3]);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

// Bytes k to k + 15 of vertices i to i + 15 (n of them stored) from four
// groups at once: one 16-byte store per vertex.
[[gnu::always_inline]] inline void rebuild16_quad(GroupRun g[4], std::size_t i, std::size_t n, std::uint8_t* d,
                                                  std::size_t stride) {
    __m128i q[4][4];
    for (int k = 0; k < 4; ++k) compute16(g[k].p, i, g[k].mode, g[k].left, g[k].right, g[k].c, q[k]);
    for (std::size_t j = 0; j < 4; ++j) {
        const __m128i in[4] = {q[0][j], q[1][j], q[2][j], q[3][j]};
        __m128i v[4];
        transpose4(in, v);
        for (std::size_t t = 0; t < 4 && 4 * j + t < n; ++t)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (4 * j + t) * stride), v[t]);
    }
}

// 16 vertices at a time; within a step sixteen bytes of the vertex at a
// time while they last, then 4-byte groups: a step's vertices are written
// whole before the next step's.
[[gnu::always_inline]] inline void steps16(GroupRun g[], std::size_t from, std::size_t m, std::size_t size,
                                           std::uint8_t* dst) {
    const std::size_t groups = size / 4, quads = size / 16;
    for (std::size_t i = from; i < m; i += 16) {
        const std::size_t n = std::min<std::size_t>(16, m - i);
        std::uint8_t* row = dst + i * size;
        for (std::size_t q = 0; q < quads; ++q) rebuild16_quad(g + 4 * q, i, n, row + 16 * q, size);
        for (std::size_t j = 4 * quads; j < groups; ++j)
            rebuild16(g[j].p, i, n, g[j].mode, g[j].left, g[j].right, g[j].c, row + 4 * j, size);
    }
}

void block_sse2(const std::uint8_t* planes, std::size_t mm, std::size_t m, std::size_t size,
                const std::uint8_t* channels, const std::uint8_t* before, std::uint8_t* dst) {
    GroupRun g[64];
    for (std::size_t j = 0; j < size / 4; ++j)
        start_group(g[j], planes + 4 * j * mm, mm, channels ? channels[j] : 0, before + 4 * j);
    steps16(g, 0, m, size, dst);
}

// ---- AVX2 rebuild --------------------------------------------------------
//
// 32 vertices at a time: the prefix steps inside each 128-bit lane, then
// the low lane's last value carried into the high lane; the rest of a
// block (16 vertices at most) goes through the 16-vertex step.

// Lane 1 gets the last byte (mode 0), u16 or u32 of lane 0 added in; the
// last element of the high lane is then broadcast as the next carry.
[[gnu::target("avx2")]] inline __m256i lane_carry(__m256i last_of_each_lane) {
    return _mm256_permute2x128_si256(last_of_each_lane, last_of_each_lane, 0x08);
}
[[gnu::target("avx2")]] inline __m256i high_lane_broadcast(__m256i last_of_each_lane) {
    return _mm256_permute4x64_epi64(last_of_each_lane, 0xFF);
}

[[gnu::target("avx2")]] inline __m256i prefix_add8x32(__m256i x, __m256i& carry) {
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 1));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
    const __m256i last15 = _mm256_set1_epi8(15);
    x = _mm256_add_epi8(x, lane_carry(_mm256_shuffle_epi8(x, last15)));
    x = _mm256_add_epi8(x, carry);
    carry = high_lane_broadcast(_mm256_shuffle_epi8(x, last15));
    return x;
}
[[gnu::target("avx2")]] inline __m256i prefix_add16x16(__m256i x, __m256i& carry) {
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    const __m256i last = _mm256_set1_epi16(0x0F0E);
    x = _mm256_add_epi16(x, lane_carry(_mm256_shuffle_epi8(x, last)));
    x = _mm256_add_epi16(x, carry);
    carry = high_lane_broadcast(_mm256_shuffle_epi8(x, last));
    return x;
}
[[gnu::target("avx2")]] inline __m256i prefix_xor32x8(__m256i x, __m256i& carry) {
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 4));
    x = _mm256_xor_si256(x, _mm256_slli_si256(x, 8));
    x = _mm256_xor_si256(x, lane_carry(_mm256_shuffle_epi32(x, 0xFF)));
    x = _mm256_xor_si256(x, carry);
    carry = high_lane_broadcast(_mm256_shuffle_epi32(x, 0xFF));
    return x;
}
[[gnu::target("avx2")]] inline __m256i unzigzag8x32(__m256i x) {
    const __m256i odd = _mm256_and_si256(x, _mm256_set1_epi8(1));
    const __m256i half = _mm256_and_si256(_mm256_srli_epi16(x, 1), _mm256_set1_epi8(0x7F));
    return _mm256_xor_si256(half, _mm256_sub_epi8(_mm256_setzero_si256(), odd));
}
[[gnu::target("avx2")]] inline __m256i unzigzag16x16(__m256i x) {
    const __m256i odd = _mm256_and_si256(x, _mm256_set1_epi16(1));
    return _mm256_xor_si256(_mm256_srli_epi16(x, 1), _mm256_sub_epi16(_mm256_setzero_si256(), odd));
}

// Vertices i to i + 31 of one group, carrying w: r[j] holds vertices 8j to
// 8j + 7.
[[gnu::target("avx2"), gnu::always_inline]] inline void compute32(const std::uint8_t* const p[4], std::size_t i,
                                                                  unsigned mode, __m128i left, __m128i right,
                                                                  __m256i w[4], __m256i r[4]) {
    __m256i v[4];
    for (int j = 0; j < 4; ++j) v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[j] + i));
    if (mode == 1) {
        // Vertices 0-7 | 16-23 and 8-15 | 24-31 as 16-bit values, put
        // back in order, summed, then interleaved low half, high half.
        const __m256i a0 = _mm256_unpacklo_epi8(v[0], v[1]), a1 = _mm256_unpackhi_epi8(v[0], v[1]);
        const __m256i b0 = _mm256_unpacklo_epi8(v[2], v[3]), b1 = _mm256_unpackhi_epi8(v[2], v[3]);
        __m256i lo0 = unzigzag16x16(_mm256_permute2x128_si256(a0, a1, 0x20));
        __m256i lo1 = unzigzag16x16(_mm256_permute2x128_si256(a0, a1, 0x31));
        __m256i hi0 = unzigzag16x16(_mm256_permute2x128_si256(b0, b1, 0x20));
        __m256i hi1 = unzigzag16x16(_mm256_permute2x128_si256(b0, b1, 0x31));
        lo0 = prefix_add16x16(lo0, w[0]);
        lo1 = prefix_add16x16(lo1, w[0]);
        hi0 = prefix_add16x16(hi0, w[1]);
        hi1 = prefix_add16x16(hi1, w[1]);
        const __m256i x0 = _mm256_unpacklo_epi16(lo0, hi0), x1 = _mm256_unpackhi_epi16(lo0, hi0);
        const __m256i x2 = _mm256_unpacklo_epi16(lo1, hi1), x3 = _mm256_unpackhi_epi16(lo1, hi1);
        r[0] = _mm256_permute2x128_si256(x0, x1, 0x20);
        r[1] = _mm256_permute2x128_si256(x0, x1, 0x31);
        r[2] = _mm256_permute2x128_si256(x2, x3, 0x20);
        r[3] = _mm256_permute2x128_si256(x2, x3, 0x31);
        return;
    }
    if (mode == 0)
        for (int j = 0; j < 4; ++j) v[j] = prefix_add8x32(unzigzag8x32(v[j]), w[j]);
    // Interleaved: vertices 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27,
    // 12-15 | 28-31, then put in order.
    const __m256i a0 = _mm256_unpacklo_epi8(v[0], v[1]), a1 = _mm256_unpackhi_epi8(v[0], v[1]);
    const __m256i b0 = _mm256_unpacklo_epi8(v[2], v[3]), b1 = _mm256_unpackhi_epi8(v[2], v[3]);
    const __m256i q0 = _mm256_unpacklo_epi16(a0, b0), q1 = _mm256_unpackhi_epi16(a0, b0);
    const __m256i q2 = _mm256_unpacklo_epi16(a1, b1), q3 = _mm256_unpackhi_epi16(a1, b1);
    r[0] = _mm256_permute2x128_si256(q0, q1, 0x20);
    r[1] = _mm256_permute2x128_si256(q2, q3, 0x20);
    r[2] = _mm256_permute2x128_si256(q0, q1, 0x31);
    r[3] = _mm256_permute2x128_si256(q2, q3, 0x31);
    if (mode == 2)
        for (int j = 0; j < 4; ++j) {
            const __m256i t = _mm256_or_si256(_mm256_sll_epi32(r[j], left), _mm256_srl_epi32(r[j], right));
            r[j] = prefix_xor32x8(t, w[0]);
        }
}

// 32 vertices at a time while 32 remain, then the 16-vertex steps from the
// carries reached; within a step sixteen bytes of the vertex at a time while
// they last (lane 0 of a transposed register is vertex 8j + t, lane 1 vertex
// 8j + 4 + t), then 4-byte groups: a step's vertices are written whole before
// the next step's.
[[gnu::target("avx2")]] void block_avx2(const std::uint8_t* planes, std::size_t mm, std::size_t m, std::size_t size,
                                        const std::uint8_t* channels, const std::uint8_t* before, std::uint8_t* dst) {
    const std::size_t full = m & ~std::size_t{31};
    const std::size_t groups = size / 4, quads = size / 16;
    GroupRun g[64];
    __m256i w[64][4];
    for (std::size_t j = 0; j < groups; ++j) {
        start_group(g[j], planes + 4 * j * mm, mm, channels ? channels[j] : 0, before + 4 * j);
        for (int t = 0; t < 4; ++t) w[j][t] = _mm256_broadcastsi128_si256(g[j].c[t]);
    }
    for (std::size_t i = 0; i < full; i += 32) {
        std::uint8_t* row = dst + i * size;
        for (std::size_t q = 0; q < quads; ++q) {
            __m256i r[4][4];
            for (std::size_t j = 0; j < 4; ++j) {
                const GroupRun& h = g[4 * q + j];
                compute32(h.p, i, h.mode, h.left, h.right, w[4 * q + j], r[j]);
            }
            std::uint8_t* d = row + 16 * q;
            for (std::size_t j = 0; j < 4; ++j) {
                const __m256i t0 = _mm256_unpacklo_epi32(r[0][j], r[1][j]), t1 = _mm256_unpacklo_epi32(r[2][j], r[3][j]);
                const __m256i t2 = _mm256_unpackhi_epi32(r[0][j], r[1][j]), t3 = _mm256_unpackhi_epi32(r[2][j], r[3][j]);
                const __m256i v[4] = {_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1),
                                      _mm256_unpacklo_epi64(t2, t3), _mm256_unpackhi_epi64(t2, t3)};
                for (std::size_t t = 0; t < 4; ++t) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (8 * j + t) * size), _mm256_castsi256_si128(v[t]));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (8 * j + 4 + t) * size),
                                     _mm256_extracti128_si256(v[t], 1));
                }
            }
        }
        for (std::size_t j = 4 * quads; j < groups; ++j) {
            alignas(32) std::uint32_t rows[32];
            __m256i r[4];
            compute32(g[j].p, i, g[j].mode, g[j].left, g[j].right, w[j], r);
            for (int t = 0; t < 4; ++t) _mm256_store_si256(reinterpret_cast<__m256i*>(rows + 8 * t), r[t]);
            std::uint8_t* d = row + 4 * j;
            for (std::size_t t = 0; t < 32; ++t, d += size) std::memcpy(d, rows + t, 4);
        }
    }
    if (full == m) return;
    for (std::size_t j = 0; j < groups; ++j)
        for (int t = 0; t < 4; ++t) g[j].c[t] = _mm256_castsi256_si128(w[j][t]);
    steps16(g, full, m, size, dst);
}
#endif

// The functions of one path.
struct VertexKernels {
    PlaneFn plane;
    RebuildFn rebuild;
};

VertexKernels kernels_of(MeshoptVertexPath path) {
#if ZEMT_MESHOPT_X86
    const auto paths = meshopt_vertex_paths();
    // A path this processor lacks runs as the best one it has below it.
    while (path > paths.back()) path = static_cast<MeshoptVertexPath>(static_cast<int>(path) - 1);
    switch (path) {
    case MeshoptVertexPath::avx2: return {plane_avx2, block_avx2};
    case MeshoptVertexPath::ssse3: return {plane_ssse3, block_sse2};
    case MeshoptVertexPath::scalar: break;
    }
#else
    (void)path;
#endif
    return {plane_scalar, block_scalar};
}

// A vertex stream whose header, tail and vertex count passed their checks.
struct VertexStream {
    const std::uint8_t* p;
    std::size_t n;
    unsigned version;
    std::size_t size;
    std::size_t tail;
    std::size_t padded;
};

platform::Result<VertexStream> open_vertex_stream(std::span<const std::byte> data, std::uint64_t vertex_count,
                                                  std::uint64_t vertex_size) {
    if (vertex_size == 0 || vertex_size > 256 || vertex_size % 4 != 0)
        return std::unexpected(
            Error::format("meshopt: vertex size {} is not a multiple of 4 within 256", vertex_size));
    if (data.empty()) return std::unexpected(meshopt_stream_ended_error(0));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t n = data.size();
    if ((p[0] >> 4) != 0xA) return std::unexpected(Error::format("meshopt: not a vertex stream ({:#x})", p[0]));
    const unsigned version = p[0] & 15;
    if (version > 1)
        return std::unexpected(Error::format("meshopt: vertex codec version {} is not supported", version));
    const std::size_t size = static_cast<std::size_t>(vertex_size);
    const std::size_t tail = version == 0 ? size : size + size / 4;
    const std::size_t padded = std::max<std::size_t>(tail, version == 0 ? 32 : 24);
    if (n <= padded) return std::unexpected(Error("meshopt: vertex stream shorter than its tail"));

    // Every block takes at least its group headers (version 0: one byte per
    // byte of the vertex) or its control bytes (version 1: one per 4-byte
    // group), all before the padded tail.
    const std::uint64_t per_block = block_vertices(vertex_size);
    const std::uint64_t blocks = vertex_count / per_block + (vertex_count % per_block != 0 ? 1 : 0);
    std::uint64_t least;
    if (__builtin_mul_overflow(blocks, std::uint64_t{version == 0 ? size : size / 4}, &least) ||
        least > n - 1 - padded)
        return std::unexpected(Error::format("meshopt: {} vertices of {} bytes cannot come from {} bytes",
                                             vertex_count, vertex_size, n));
    return VertexStream{p, n, version, size, tail, padded};
}

platform::Result<void> decode_vertex_blocks(const VertexStream& s, std::uint64_t vertex_count, std::uint8_t* out,
                                            const VertexKernels& k) {
    const std::uint8_t* p = s.p;
    const std::size_t n = s.n, size = s.size;
    std::array<std::uint8_t, 256> prev{};
    std::memcpy(prev.data(), p + n - s.tail, size);
    const std::uint8_t* channels = s.version == 1 ? p + n - size / 4 : nullptr;
    const std::uint64_t per_block = block_vertices(size);
    // The channel bytes are the same for every block: the first block's
    // rebuild is where a mode 3 one fails.
    bool mode3 = false;
    for (std::size_t b = 0; channels && b < size / 4; ++b) mode3 |= (channels[b] & 3) == 3;

    // Byte planes of one block: plane k holds byte k of every vertex.
    alignas(32) std::array<std::uint8_t, 8192> planes;
    std::size_t pos = 1;
    for (std::uint64_t start = 0; start < vertex_count; start += per_block) {
        const std::size_t m = static_cast<std::size_t>(std::min(per_block, vertex_count - start));
        const std::size_t mm = (m + 15) & ~std::size_t{15};
        const std::uint8_t* control = nullptr;
        if (s.version == 1) {
            if (size / 4 > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
            control = p + pos;
            pos += size / 4;
        }
        for (std::size_t b = 0; b < size; ++b) {
            const unsigned ctrl = s.version == 1 ? (control[b / 4] >> ((b % 4) * 2)) & 3 : 0;
            std::uint8_t* plane = planes.data() + b * mm;
            if (ctrl == 2) {
                // mm is a multiple of 16: whole 16-byte stores, not a memset call.
                for (std::size_t i = 0; i < mm; i += 16) std::memset(plane + i, 0, 16);
                continue;
            }
            if (ctrl == 3) {
                if (m > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
                // Whole 16-byte copies, then the last few bytes of a short block.
                std::size_t i = 0;
                for (; i + 16 <= m; i += 16) std::memcpy(plane + i, p + pos + i, 16);
                for (; i < m; ++i) plane[i] = p[pos + i];
                pos += m;
                continue;
            }
            const auto& widths = s.version == 0 ? kWidthsV0 : ctrl == 0 ? kWidthsV1Control0 : kWidthsV1Control1;
            if (!k.plane(p, n, pos, mm / 16, widths, plane)) return std::unexpected(meshopt_stream_ended_error(pos));
        }

        // The vertices of the block, 4-byte group by group, each from the
        // one before it.
        if (mode3) return std::unexpected(Error("meshopt: channel mode 3 is not valid"));
        std::uint8_t* base = out + start * size;
        k.rebuild(planes.data(), mm, m, size, channels, prev.data(), base);
        std::memcpy(prev.data(), base + (m - 1) * size, size);
    }
    if (n - pos != s.padded)
        return std::unexpected(Error::format("meshopt: {} bytes left after the vertex data, expected a {} byte tail",
                                             n - pos, s.padded));
    return {};
}

}  // namespace

platform::Result<std::vector<std::uint32_t>> meshopt_decode_index_buffer(std::span<const std::byte> data,
                                                                         std::uint64_t index_count) {
    if (index_count % 3 != 0)
        return std::unexpected(Error::format("meshopt: index count {} is not a multiple of 3", index_count));
    const std::uint64_t triangles = index_count / 3;
    // triangles is at most a third of the range: adding 17 cannot wrap.
    if (data.size() < triangles + 17) return std::unexpected(Error("meshopt: index stream too short"));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    if ((p[0] >> 4) != 0xE) return std::unexpected(Error::format("meshopt: not an index stream ({:#x})", p[0]));
    const unsigned version = p[0] & 15;
    if (version > 1)
        return std::unexpected(Error::format("meshopt: index codec version {} is not supported", version));

    const std::size_t end = data.size() - 16;
    const std::uint8_t* aux = p + end;
    const std::uint8_t* codes = p + 1;
    const unsigned free_limit = version == 1 ? 13 : 15;
    IndexState s;
    IndexData d{p, static_cast<std::size_t>(1 + triangles), end};
    // The stream holds at least one byte per triangle, so this is bounded by
    // the input.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(index_count));
    std::uint32_t* o = out.data();
    for (std::uint64_t t = 0; t < triangles; ++t, o += 3) {
        const std::uint8_t code = codes[t];
        std::uint32_t a, b, c;
        if (code < 0xF0) {
            const auto& e = s.edges[(s.edge_at - 1 - (code >> 4)) & 15];
            a = e[0];
            b = e[1];
            const unsigned f = code & 15;
            if (f < free_limit) {
                if (f == 0) {
                    c = s.next++;
                    s.push_vertex(c);
                } else {
                    c = s.vertex_back(1 + f);
                }
            } else {
                if (f == 15) {
                    c = d.free_index(s);
                } else {
                    c = f == 13 ? s.last - 1 : s.last + 1;
                    s.last = c;
                }
                s.push_vertex(c);
            }
            s.push_edge(c, b);
            s.push_edge(a, c);
        } else if (code < 0xFE) {
            const std::uint8_t x = aux[code & 15];
            const unsigned xb = x >> 4, xc = x & 15;
            a = s.next++;
            b = xb == 0 ? s.next++ : s.vertex_back(xb);
            c = xc == 0 ? s.next++ : s.vertex_back(xc);
            s.push_vertex(a);
            if (xb == 0) s.push_vertex(b);
            if (xc == 0) s.push_vertex(c);
            s.push_edge(b, a);
            s.push_edge(c, b);
            s.push_edge(a, c);
        } else {
            const std::uint8_t x = d.byte();
            if (x == 0) s.next = 0;
            const unsigned xb = x >> 4, xc = x & 15;
            a = code == 0xFE ? s.next++ : d.free_index(s);
            b = xb == 0 ? s.next++ : xb == 15 ? d.free_index(s) : s.vertex_back(xb);
            c = xc == 0 ? s.next++ : xc == 15 ? d.free_index(s) : s.vertex_back(xc);
            s.push_vertex(a);
            if (xb == 0 || xb == 15) s.push_vertex(b);
            if (xc == 0 || xc == 15) s.push_vertex(c);
            s.push_edge(b, a);
            s.push_edge(c, b);
            s.push_edge(a, c);
        }
        if (d.ended) [[unlikely]]
            return std::unexpected(meshopt_stream_ended_error(end));
        o[0] = a;
        o[1] = b;
        o[2] = c;
    }
    if (d.pos != end) return std::unexpected(Error::format("meshopt: index data ended at {} of {}", d.pos, end));
    return out;
}

std::span<const MeshoptVertexPath> meshopt_vertex_paths() {
    static const auto paths = [] {
        std::vector<MeshoptVertexPath> v = {MeshoptVertexPath::scalar};
#if ZEMT_MESHOPT_X86
        if (__builtin_cpu_supports("ssse3")) v.push_back(MeshoptVertexPath::ssse3);
        if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2")) v.push_back(MeshoptVertexPath::avx2);
#endif
        return v;
    }();
    return paths;
}

std::string_view meshopt_vertex_path_name(MeshoptVertexPath path) {
    switch (path) {
    case MeshoptVertexPath::ssse3: return "ssse3";
    case MeshoptVertexPath::avx2: return "avx2";
    case MeshoptVertexPath::scalar: break;
    }
    return "scalar";
}

platform::Result<std::vector<std::byte>> meshopt_decode_vertex_buffer(std::span<const std::byte> data,
                                                                      std::uint64_t vertex_count,
                                                                      std::uint64_t vertex_size) {
    return meshopt_decode_vertex_buffer(data, vertex_count, vertex_size, meshopt_vertex_paths().back());
}

platform::Result<std::vector<std::byte>> meshopt_decode_vertex_buffer(std::span<const std::byte> data,
                                                                      std::uint64_t vertex_count,
                                                                      std::uint64_t vertex_size,
                                                                      MeshoptVertexPath path) {
    ZEMT_TRY(const VertexStream s, open_vertex_stream(data, vertex_count, vertex_size));
    std::vector<std::byte> out(static_cast<std::size_t>(vertex_count * vertex_size));
    ZEMT_TRY_VOID(decode_vertex_blocks(s, vertex_count, reinterpret_cast<std::uint8_t*>(out.data()), kernels_of(path)));
    return out;
}

platform::Result<void> meshopt_decode_vertex_buffer_into(std::span<const std::byte> data, std::uint64_t vertex_count,
                                                         std::uint64_t vertex_size, std::span<std::byte> out,
                                                         MeshoptVertexPath path) {
    ZEMT_TRY(const VertexStream s, open_vertex_stream(data, vertex_count, vertex_size));
    if (out.size() != vertex_count * vertex_size)
        return std::unexpected(Error::format("meshopt: an output of {} bytes for {} vertices of {} bytes",
                                             out.size(), vertex_count, vertex_size));
    return decode_vertex_blocks(s, vertex_count, reinterpret_cast<std::uint8_t*>(out.data()), kernels_of(path));
}

}  // namespace zemt::bake::source2
