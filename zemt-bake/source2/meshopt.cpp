#include "zemt-bake/source2/meshopt.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

constexpr std::array<unsigned, 4> kWidthsV0 = {0, 2, 4, 8};
constexpr std::array<unsigned, 5> kWidthsV1 = {0, 1, 2, 4, 8};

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

// Bytes k to k + 3 of a block's m vertices from their four byte planes
// (each mm long), in one channel mode, each vertex from the one before it
// (the first from `before`); the vertices lie `stride` bytes apart.
[[maybe_unused]] void rebuild_group_scalar(const std::uint8_t* planes, std::size_t mm, std::size_t m, unsigned mode, unsigned shift,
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

#if defined(__SSE2__)
// The same, 16 vertices at a time: the running sums (or xors) as prefix
// steps inside a register, the four planes interleaved into 4-byte groups.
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

void rebuild_group(const std::uint8_t* planes, std::size_t mm, std::size_t m, unsigned mode, unsigned shift,
                   const std::uint8_t* before, std::uint8_t* dst, std::size_t stride) {
    const std::uint8_t* p[4] = {planes, planes + mm, planes + 2 * mm, planes + 3 * mm};
    alignas(16) std::uint32_t rows[16];
    __m128i c[4];
    if (mode == 0) {
        for (int j = 0; j < 4; ++j) c[j] = _mm_set1_epi8(static_cast<char>(before[j]));
    } else if (mode == 1) {
        c[0] = _mm_set1_epi16(static_cast<short>(before[0] | before[1] << 8));
        c[1] = _mm_set1_epi16(static_cast<short>(before[2] | before[3] << 8));
    } else {
        std::uint32_t v;
        std::memcpy(&v, before, 4);
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        c[0] = _mm_set1_epi32(static_cast<int>(v));
    }
    const int rot = static_cast<int>((32 - shift) % 32);
    const __m128i left = _mm_cvtsi32_si128(rot), right = _mm_cvtsi32_si128(32 - rot);
    for (std::size_t i = 0; i < m; i += 16) {
        __m128i v[4];
        for (int j = 0; j < 4; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[j] + i));
        __m128i q[4];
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
        for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(rows + 4 * j), q[j]);
        const std::size_t n = std::min<std::size_t>(16, m - i);
        std::uint8_t* d = dst + i * stride;
        for (std::size_t t = 0; t < n; ++t, d += stride) std::memcpy(d, rows + t, 4);
    }
}
#else
void rebuild_group(const std::uint8_t* planes, std::size_t mm, std::size_t m, unsigned mode, unsigned shift,
                   const std::uint8_t* before, std::uint8_t* dst, std::size_t stride) {
    rebuild_group_scalar(planes, mm, m, mode, shift, before, dst, stride);
}
#endif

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

platform::Result<std::vector<std::byte>> meshopt_decode_vertex_buffer(std::span<const std::byte> data,
                                                                      std::uint64_t vertex_count,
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

    std::array<std::uint8_t, 256> prev{};
    std::memcpy(prev.data(), p + n - tail, size);
    const std::uint8_t* channels = version == 1 ? p + n - size / 4 : nullptr;
    std::vector<std::byte> out_bytes(static_cast<std::size_t>(vertex_count * vertex_size));
    auto* out = reinterpret_cast<std::uint8_t*>(out_bytes.data());

    // Byte planes of one block: plane k holds byte k of every vertex.
    std::array<std::uint8_t, 8192> planes;
    std::size_t pos = 1;
    for (std::uint64_t start = 0; start < vertex_count; start += per_block) {
        const std::size_t m = static_cast<std::size_t>(std::min(per_block, vertex_count - start));
        const std::size_t mm = (m + 15) & ~std::size_t{15};
        const std::uint8_t* control = nullptr;
        if (version == 1) {
            if (size / 4 > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
            control = p + pos;
            pos += size / 4;
        }
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned ctrl = version == 1 ? (control[k / 4] >> ((k % 4) * 2)) & 3 : 0;
            std::uint8_t* plane = planes.data() + k * mm;
            if (ctrl == 2) {
                std::memset(plane, 0, mm);
                continue;
            }
            if (ctrl == 3) {
                if (m > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
                std::memcpy(plane, p + pos, m);
                pos += m;
                continue;
            }
            const std::size_t groups = mm / 16;
            const std::size_t header_bytes = (groups + 3) / 4;
            if (header_bytes > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
            const std::uint8_t* header = p + pos;
            pos += header_bytes;
            for (std::size_t g = 0; g < groups; ++g) {
                const unsigned sel = (header[g / 4] >> ((g % 4) * 2)) & 3;
                const unsigned width = version == 0 ? kWidthsV0[sel] : kWidthsV1[sel + ctrl];
                std::uint8_t* dst = plane + g * 16;
                if (width == 0) {
                    std::memset(dst, 0, 16);
                } else if (width == 8) {
                    if (16 > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
                    std::memcpy(dst, p + pos, 16);
                    pos += 16;
                } else {
                    const std::size_t packed = 2 * width;
                    if (packed > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
                    unpack_group(p + pos, width, dst);
                    pos += packed;
                    const std::uint8_t all = static_cast<std::uint8_t>((1u << width) - 1);
                    std::size_t escapes = 0;
                    for (unsigned i = 0; i < 16; ++i) escapes += dst[i] == all;
                    if (escapes > 0) {
                        if (escapes > n - pos) return std::unexpected(meshopt_stream_ended_error(pos));
                        for (unsigned i = 0; i < 16; ++i)
                            if (dst[i] == all) dst[i] = p[pos++];
                    }
                }
            }
        }

        // The vertices of the block, 4-byte group by group, each from the
        // one before it.
        std::uint8_t* base = out + start * size;
        for (std::size_t k = 0; k < size; k += 4) {
            const unsigned ch = version == 1 ? channels[k / 4] : 0;
            const unsigned mode = ch & 3;
            if (mode == 3) return std::unexpected(Error("meshopt: channel mode 3 is not valid"));
            rebuild_group(planes.data() + k * mm, mm, m, mode, ch >> 4, prev.data() + k, base + k, size);
        }
        std::memcpy(prev.data(), base + (m - 1) * size, size);
    }
    if (n - pos != padded)
        return std::unexpected(Error::format("meshopt: {} bytes left after the vertex data, expected a {} byte tail",
                                             n - pos, padded));
    return out_bytes;
}

}  // namespace zemt::bake::source2
