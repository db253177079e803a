#include "zemt-bake/source2/meshopt.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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
            const std::uint8_t* p0 = planes.data() + k * mm;
            const std::uint8_t* p1 = p0 + mm;
            const std::uint8_t* p2 = p1 + mm;
            const std::uint8_t* p3 = p2 + mm;
            std::uint8_t* dst = base + k;
            if (mode == 0) {
                std::uint8_t b0 = prev[k], b1 = prev[k + 1], b2 = prev[k + 2], b3 = prev[k + 3];
                for (std::size_t i = 0; i < m; ++i, dst += size) {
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
                std::uint16_t lo = static_cast<std::uint16_t>(prev[k] | prev[k + 1] << 8);
                std::uint16_t hi = static_cast<std::uint16_t>(prev[k + 2] | prev[k + 3] << 8);
                for (std::size_t i = 0; i < m; ++i, dst += size) {
                    lo = static_cast<std::uint16_t>(lo + unzigzag16(static_cast<std::uint16_t>(p0[i] | p1[i] << 8)));
                    hi = static_cast<std::uint16_t>(hi + unzigzag16(static_cast<std::uint16_t>(p2[i] | p3[i] << 8)));
                    dst[0] = static_cast<std::uint8_t>(lo);
                    dst[1] = static_cast<std::uint8_t>(lo >> 8);
                    dst[2] = static_cast<std::uint8_t>(hi);
                    dst[3] = static_cast<std::uint8_t>(hi >> 8);
                }
            } else {
                const int rot = static_cast<int>((32 - (ch >> 4)) % 32);
                std::uint32_t v = std::uint32_t{prev[k]} | std::uint32_t{prev[k + 1]} << 8 |
                                  std::uint32_t{prev[k + 2]} << 16 | std::uint32_t{prev[k + 3]} << 24;
                for (std::size_t i = 0; i < m; ++i, dst += size) {
                    const std::uint32_t x = std::uint32_t{p0[i]} | std::uint32_t{p1[i]} << 8 |
                                            std::uint32_t{p2[i]} << 16 | std::uint32_t{p3[i]} << 24;
                    v ^= std::rotl(x, rot);
                    dst[0] = static_cast<std::uint8_t>(v);
                    dst[1] = static_cast<std::uint8_t>(v >> 8);
                    dst[2] = static_cast<std::uint8_t>(v >> 16);
                    dst[3] = static_cast<std::uint8_t>(v >> 24);
                }
            }
        }
        std::memcpy(prev.data(), base + (m - 1) * size, size);
    }
    if (n - pos != padded)
        return std::unexpected(Error::format("meshopt: {} bytes left after the vertex data, expected a {} byte tail",
                                             n - pos, padded));
    return out_bytes;
}

}  // namespace zemt::bake::source2
