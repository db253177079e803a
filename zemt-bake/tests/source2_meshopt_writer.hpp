#pragma once
// meshoptimizer index and vertex buffer encoders (versions 0 and 1) for tests
// and fuzz seeds. They keep the decoders' state themselves and pick, per
// triangle or per group, among every encoding that decodes back to the same
// data: the most compact one, or one drawn from a seeded generator so that
// a few buffers use every index code, every vertex width, control and
// channel mode. The statistics say which were used.

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace zemt::bake::source2::test {

// ---- index buffers -----------------------------------------------------

struct MeshoptIndexOptions {
    unsigned version = 1;
    std::uint64_t seed = 0;  // 0: the most compact code; else a random one of the codes that fit
    // The code-aux table of codes 0xF0 to 0xFD (the last two entries unused).
    std::array<std::uint8_t, 16> aux = {0x00, 0x01, 0x10, 0x11, 0x12, 0x21, 0x22, 0x13,
                                        0x31, 0x23, 0x32, 0x33, 0x02, 0x20, 0x00, 0x00};
};

struct MeshoptIndexStats {
    std::bitset<256> codes;   // code bytes written
    std::bitset<256> inline_aux;  // aux bytes written after 0xFE and 0xFF
};

namespace meshopt_detail {

struct IndexModel {
    std::array<std::array<std::uint32_t, 2>, 16> edges;
    std::array<std::uint32_t, 16> verts;
    unsigned eo = 0, vo = 0;
    std::uint32_t next = 0, last = 0;
    IndexModel() {
        for (auto& e : edges) e = {0xFFFFFFFFu, 0xFFFFFFFFu};
        verts.fill(0xFFFFFFFFu);
    }
    void pv(std::uint32_t v) { verts[vo] = v, vo = (vo + 1) & 15; }
    void pe(std::uint32_t a, std::uint32_t b) { edges[eo] = {a, b}, eo = (eo + 1) & 15; }
    std::uint32_t back(unsigned n) const { return verts[(vo - n) & 15]; }
};

// One way of writing a triangle: the code byte, the inline aux byte (0xFE,
// 0xFF) and which of a, b, c go out as free indices.
struct IndexCode {
    std::uint8_t code = 0;
    int x = -1;
    bool free_a = false, free_b = false, free_c = false;
    std::size_t cost = 0;
};

inline void put_free(std::vector<std::uint8_t>& data, IndexModel& s, std::uint32_t v) {
    const std::uint32_t d = v - s.last;
    std::uint32_t z = (d << 1) ^ (0u - (d >> 31));
    s.last = v;
    for (int i = 0; i < 4 && z >= 0x80; ++i) {
        data.push_back(static_cast<std::uint8_t>(z | 0x80));
        z >>= 7;
    }
    data.push_back(static_cast<std::uint8_t>(z));
}

// Nibble choices for b or c in a 0xFE/0xFF code: 0 (next), 15 (free) or a
// vertex FIFO entry 1..14.
inline void nibbles(const IndexModel& s, std::uint32_t want, std::uint32_t next, std::vector<unsigned>& out) {
    out.clear();
    if (want == next) out.push_back(0);
    for (unsigned i = 1; i < 15; ++i)
        if (s.back(i) == want) out.push_back(i);
    out.push_back(15);
}

inline std::vector<IndexCode> index_codes(const IndexModel& s, unsigned version, const std::array<std::uint8_t, 16>& aux,
                                          std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::vector<IndexCode> out;
    const unsigned limit = version == 1 ? 13 : 15;
    for (unsigned fe = 0; fe < 15; ++fe) {
        const auto& e = s.edges[(s.eo - 1 - fe) & 15];
        if (e[0] != a || e[1] != b) continue;
        const auto code = [&](unsigned f) { return static_cast<std::uint8_t>(fe << 4 | f); };
        if (c == s.next) out.push_back({code(0), -1, false, false, false, 1});
        for (unsigned f = 1; f < limit; ++f)
            if (s.back(1 + f) == c) out.push_back({code(f), -1, false, false, false, 1});
        if (version == 1 && c == s.last - 1) out.push_back({code(13), -1, false, false, false, 1});
        if (version == 1 && c == s.last + 1) out.push_back({code(14), -1, false, false, false, 1});
        out.push_back({code(15), -1, false, false, true, 3});
    }
    if (a == s.next) {
        for (unsigned i = 0; i < 14; ++i) {
            const unsigned xb = aux[i] >> 4, xc = aux[i] & 15;
            std::uint32_t n = s.next + 1;
            const std::uint32_t bb = xb == 0 ? n++ : s.back(xb);
            const std::uint32_t cc = xc == 0 ? n++ : s.back(xc);
            if (bb == b && cc == c) out.push_back({static_cast<std::uint8_t>(0xF0 + i), -1, false, false, false, 1});
        }
    }
    std::vector<unsigned> nb, nc;
    for (const std::uint8_t lead : {std::uint8_t{0xFE}, std::uint8_t{0xFF}}) {
        const bool free_a = lead == 0xFF;
        // X of 0 restarts next at 0.
        if ((free_a || a == 0) && b == 0 + (free_a ? 0 : 1) && c == b + 1)
            out.push_back({lead, 0, free_a, false, false, std::size_t{free_a ? 5u : 2u}});
        if (!free_a && a != s.next) continue;
        const std::uint32_t nb_next = free_a ? s.next : s.next + 1;
        nibbles(s, b, nb_next, nb);
        for (const unsigned xb : nb) {
            nibbles(s, c, xb == 0 ? nb_next + 1 : nb_next, nc);
            for (const unsigned xc : nc) {
                if (xb == 0 && xc == 0) continue;  // that X restarts next
                const std::size_t cost = 2 + (free_a ? 3 : 0) + (xb == 15 ? 3 : 0) + (xc == 15 ? 3 : 0);
                out.push_back({lead, static_cast<int>(xb << 4 | xc), free_a, xb == 15, xc == 15, cost});
            }
        }
    }
    return out;
}

}  // namespace meshopt_detail

inline std::vector<std::byte> encode_meshopt_indices(std::span<const std::uint32_t> indices,
                                                     const MeshoptIndexOptions& o = {},
                                                     MeshoptIndexStats* stats = nullptr) {
    using namespace meshopt_detail;
    if (indices.size() % 3 != 0) throw std::invalid_argument("meshopt writer: indices in threes");
    IndexModel s;
    std::mt19937_64 rng(o.seed);
    std::vector<std::uint8_t> codes, data;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        const std::vector<IndexCode> all = index_codes(s, o.version, o.aux, a, b, c);
        IndexCode pick = all.front();
        if (o.seed == 0) {
            for (const IndexCode& k : all)
                if (k.cost < pick.cost) pick = k;
        } else {
            pick = all[rng() % all.size()];
        }
        codes.push_back(pick.code);
        if (stats) stats->codes.set(pick.code);
        // Apply the code as the decoder does.
        if (pick.code < 0xF0) {
            const unsigned f = pick.code & 15;
            if (f == 0) {
                ++s.next;
                s.pv(c);
            } else if (f >= (o.version == 1 ? 13u : 15u)) {
                if (f == 15)
                    put_free(data, s, c);
                else
                    s.last = c;
                s.pv(c);
            }
            s.pe(c, b);
            s.pe(a, c);
        } else if (pick.code < 0xFE) {
            const std::uint8_t x = o.aux[pick.code & 15];
            ++s.next;
            if ((x >> 4) == 0) ++s.next;
            if ((x & 15) == 0) ++s.next;
            s.pv(a);
            if ((x >> 4) == 0) s.pv(b);
            if ((x & 15) == 0) s.pv(c);
            s.pe(b, a), s.pe(c, b), s.pe(a, c);
        } else {
            const auto x = static_cast<std::uint8_t>(pick.x);
            data.push_back(x);
            if (stats) stats->inline_aux.set(x);
            if (x == 0) s.next = 0;
            const unsigned xb = x >> 4, xc = x & 15;
            if (pick.code == 0xFE)
                ++s.next;
            else
                put_free(data, s, a);
            if (xb == 0) ++s.next;
            if (xb == 15) put_free(data, s, b);
            if (xc == 0) ++s.next;
            if (xc == 15) put_free(data, s, c);
            s.pv(a);
            if (xb == 0 || xb == 15) s.pv(b);
            if (xc == 0 || xc == 15) s.pv(c);
            s.pe(b, a), s.pe(c, b), s.pe(a, c);
        }
    }
    std::vector<std::byte> out;
    out.reserve(1 + codes.size() + data.size() + 16);
    out.push_back(std::byte(0xE0 | o.version));
    for (const std::uint8_t b : codes) out.push_back(std::byte(b));
    for (const std::uint8_t b : data) out.push_back(std::byte(b));
    for (const std::uint8_t b : o.aux) out.push_back(std::byte(b));
    return out;
}

// ---- vertex buffers ----------------------------------------------------

struct MeshoptVertexOptions {
    unsigned version = 1;
    std::uint64_t seed = 0;  // 0: compact choices, zero starting vertex, byte channels; else random ones
    // Version 1: the channel byte of each 4-byte group (low bits the mode,
    // high nibble the rotation); empty: chosen as the seed says.
    std::vector<std::uint8_t> channels;
};

struct MeshoptVertexStats {
    std::bitset<9> widths;    // group widths 0, 1, 2, 4, 8
    std::bitset<4> controls;  // version 1 byte-plane controls
    std::bitset<3> modes;     // version 1 channel modes
};

namespace meshopt_detail {

inline std::size_t block_size(std::size_t vertex_size) {
    return std::min<std::size_t>((8192 / vertex_size) & ~std::size_t{15}, 256);
}

inline std::size_t group_cost(const std::uint8_t* v, unsigned width) {
    if (width == 0) return std::all_of(v, v + 16, [](std::uint8_t x) { return x == 0; }) ? 0 : SIZE_MAX;
    if (width == 8) return 16;
    const unsigned all = (1u << width) - 1;
    std::size_t n = 2 * width;
    for (int i = 0; i < 16; ++i) n += v[i] >= all;
    return n;
}

inline void put_group(std::vector<std::uint8_t>& out, const std::uint8_t* v, unsigned width) {
    if (width == 0) return;
    if (width == 8) {
        out.insert(out.end(), v, v + 16);
        return;
    }
    const unsigned all = (1u << width) - 1;
    std::array<std::uint8_t, 8> packed{};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned x = std::min<unsigned>(v[i], all);
        if (width == 1)
            packed[i >> 3] |= static_cast<std::uint8_t>(x << (i & 7));
        else if (width == 2)
            packed[i >> 2] |= static_cast<std::uint8_t>(x << (6 - 2 * (i & 3)));
        else
            packed[i >> 1] |= static_cast<std::uint8_t>(x << (4 - 4 * (i & 1)));
    }
    out.insert(out.end(), packed.begin(), packed.begin() + 2 * width);
    for (unsigned i = 0; i < 16; ++i)
        if (v[i] >= all) out.push_back(v[i]);
}

}  // namespace meshopt_detail

inline std::vector<std::byte> encode_meshopt_vertices(std::span<const std::byte> vertices, std::size_t vertex_size,
                                                      const MeshoptVertexOptions& o = {},
                                                      MeshoptVertexStats* stats = nullptr) {
    using namespace meshopt_detail;
    if (vertex_size == 0 || vertex_size > 256 || vertex_size % 4 != 0 || vertices.size() % vertex_size != 0)
        throw std::invalid_argument("meshopt writer: vertex size");
    const bool v1 = o.version == 1;
    std::mt19937_64 rng(o.seed);
    const std::size_t count = vertices.size() / vertex_size;
    const auto* in = reinterpret_cast<const std::uint8_t*>(vertices.data());

    std::vector<std::uint8_t> prev(vertex_size, 0);
    if (o.seed != 0)
        for (auto& b : prev) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> channels(vertex_size / 4, 0);
    if (v1) {
        if (!o.channels.empty()) {
            if (o.channels.size() != vertex_size / 4) throw std::invalid_argument("meshopt writer: channels");
            channels = o.channels;
        } else if (o.seed != 0) {
            for (auto& c : channels) {
                const unsigned mode = static_cast<unsigned>(rng() % 3);
                c = static_cast<std::uint8_t>(mode | (mode == 2 ? (rng() % 16) << 4 : 0));
            }
        }
        if (stats)
            for (const std::uint8_t c : channels) stats->modes.set(c & 3);
    }
    const std::vector<std::uint8_t> start = prev;

    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(0xA0 | o.version)};
    const std::size_t per_block = block_size(vertex_size);
    std::vector<std::uint8_t> plane(256), piece;
    for (std::size_t first = 0; first < count; first += per_block) {
        const std::size_t m = std::min(per_block, count - first);
        const std::size_t mm = (m + 15) & ~std::size_t{15};
        // The delta planes of the block, as the decoder rebuilds them.
        std::vector<std::vector<std::uint8_t>> planes(vertex_size, std::vector<std::uint8_t>(mm, 0));
        for (std::size_t k = 0; k < vertex_size; k += 4) {
            const unsigned mode = v1 ? channels[k / 4] & 3 : 0;
            const unsigned rot = (32 - (channels[k / 4] >> 4)) % 32;
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint8_t* cur = in + (first + i) * vertex_size + k;
                const std::uint8_t* before = i == 0 ? prev.data() + k : cur - vertex_size;
                if (mode == 0) {
                    for (int j = 0; j < 4; ++j) {
                        const auto d = static_cast<std::uint8_t>(cur[j] - before[j]);
                        planes[k + j][i] = static_cast<std::uint8_t>((d << 1) ^ (0u - (d >> 7)));
                    }
                } else if (mode == 1) {
                    for (int h = 0; h < 2; ++h) {
                        const auto c16 = static_cast<std::uint16_t>(cur[2 * h] | cur[2 * h + 1] << 8);
                        const auto b16 = static_cast<std::uint16_t>(before[2 * h] | before[2 * h + 1] << 8);
                        const auto d = static_cast<std::uint16_t>(c16 - b16);
                        const auto z = static_cast<std::uint16_t>((d << 1) ^ (0u - (d >> 15)));
                        planes[k + 2 * h][i] = static_cast<std::uint8_t>(z);
                        planes[k + 2 * h + 1][i] = static_cast<std::uint8_t>(z >> 8);
                    }
                } else {
                    std::uint32_t c32, b32;
                    std::memcpy(&c32, cur, 4);
                    std::memcpy(&b32, before, 4);
                    const std::uint32_t x = std::rotr(c32 ^ b32, static_cast<int>(rot));
                    for (int j = 0; j < 4; ++j) planes[k + j][i] = static_cast<std::uint8_t>(x >> (8 * j));
                }
            }
        }
        std::memcpy(prev.data(), in + (first + m - 1) * vertex_size, vertex_size);

        // Controls (version 1) and the planes' bytes.
        std::vector<std::uint8_t> control(vertex_size / 4, 0);
        std::vector<std::uint8_t> body;
        for (std::size_t k = 0; k < vertex_size; ++k) {
            const std::uint8_t* v = planes[k].data();
            const bool zero = std::all_of(v, v + mm, [](std::uint8_t x) { return x == 0; });
            const std::size_t groups = mm / 16;
            // The widths a control allows, in selector order.
            const auto widths = [&](unsigned ctrl) -> std::array<unsigned, 4> {
                if (!v1) return {0, 2, 4, 8};
                return ctrl == 0 ? std::array<unsigned, 4>{0, 1, 2, 4} : std::array<unsigned, 4>{1, 2, 4, 8};
            };
            const auto encode = [&](unsigned ctrl, bool random, std::vector<std::uint8_t>& dst) {
                const auto w = widths(ctrl);
                std::vector<std::uint8_t> header((groups + 3) / 4, 0);
                std::vector<std::uint8_t> data;
                for (std::size_t g = 0; g < groups; ++g) {
                    unsigned sel = 0;
                    std::size_t best = SIZE_MAX;
                    std::vector<unsigned> fits;
                    for (unsigned s = 0; s < 4; ++s) {
                        const std::size_t c = group_cost(v + g * 16, w[s]);
                        if (c == SIZE_MAX) continue;
                        fits.push_back(s);
                        if (c < best) best = c, sel = s;
                    }
                    if (random) sel = fits[rng() % fits.size()];
                    header[g / 4] |= static_cast<std::uint8_t>(sel << ((g % 4) * 2));
                    put_group(data, v + g * 16, w[sel]);
                    if (stats) stats->widths.set(w[sel]);
                }
                dst.insert(dst.end(), header.begin(), header.end());
                dst.insert(dst.end(), data.begin(), data.end());
            };
            unsigned ctrl = 0;
            if (v1) {
                std::vector<unsigned> options = {0, 1, 3};
                if (zero) options.push_back(2);
                if (o.seed != 0) {
                    ctrl = options[rng() % options.size()];
                } else if (zero) {
                    ctrl = 2;
                } else {
                    std::vector<std::uint8_t> c0, c1;
                    encode(0, false, c0);
                    encode(1, false, c1);
                    ctrl = c1.size() < c0.size() ? 1 : 0;
                    if (m < std::min(c0.size(), c1.size())) ctrl = 3;
                }
                control[k / 4] |= static_cast<std::uint8_t>(ctrl << ((k % 4) * 2));
                if (stats) stats->controls.set(ctrl);
            }
            if (ctrl == 2) continue;
            if (ctrl == 3) {
                body.insert(body.end(), v, v + m);
                continue;
            }
            encode(ctrl, o.seed != 0, body);
        }
        if (v1) out.insert(out.end(), control.begin(), control.end());
        out.insert(out.end(), body.begin(), body.end());
    }
    // The padded tail: filler, the starting vertex, the channel bytes.
    const std::size_t tail = v1 ? vertex_size + vertex_size / 4 : vertex_size;
    const std::size_t padded = std::max<std::size_t>(tail, v1 ? 24 : 32);
    out.insert(out.end(), padded - tail, 0);
    out.insert(out.end(), start.begin(), start.end());
    if (v1) out.insert(out.end(), channels.begin(), channels.end());
    std::vector<std::byte> bytes(out.size());
    std::memcpy(bytes.data(), out.data(), out.size());
    return bytes;
}

}  // namespace zemt::bake::source2::test
