#include "trovex/tests/oodle_encoders.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <numeric>
#include <queue>
#include <random>
#include <stdexcept>

#include "trovex/decoder/tans.hpp"

namespace trovex::testenc {

void MsbWriter::put(uint64_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

void LsbWriter::put(uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= uint8_t(1u << (bits_ % 8));
        ++bits_;
    }
}

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

void append(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

uint32_t zigzag(int32_t d) { return d >= 0 ? uint32_t(2 * d) : uint32_t(-2 * d - 1); }

// Truncated binary code of x below q, as the table descriptions read it.
void put_truncated(MsbWriter& w, uint32_t x, uint32_t q) {
    const uint32_t y = uint32_t(std::bit_width(q - 1));
    const uint32_t t = (1u << y) - q;
    if (x < t) w.put(x, y - 1);
    else w.put(x + t, y);
}

// The extra entries and range bits that describe which symbols are present.
struct RangeCode {
    std::vector<uint32_t> extra_unary;  // classes, in read order
    std::vector<std::pair<uint32_t, unsigned>> bits;  // value, width
};
RangeCode range_code(const std::vector<uint32_t>& symbols) {
    RangeCode rc;
    // Runs of consecutive symbols.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t s : symbols) {
        if (!runs.empty() && runs.back().first + runs.back().second == s) ++runs.back().second;
        else runs.push_back({s, 1});
    }
    auto gap = [&](uint32_t G) {
        const unsigned g1 = unsigned(std::bit_width(G + 1)) - 1;  // g + 1
        rc.extra_unary.push_back(g1 - 1);
        rc.bits.push_back({G + 1 - (1u << g1), g1});
    };
    if (runs.front().first > 0) gap(runs.front().first);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        const uint32_t count = runs[i].second;
        const unsigned a = unsigned(std::bit_width(count)) - 1;
        rc.extra_unary.push_back(a);
        rc.bits.push_back({count - (1u << a), a});
        gap(runs[i + 1].first - (runs[i].first + count));
    }
    return rc;
}
void put_range_bits(MsbWriter& w, const RangeCode& rc) {
    for (auto [v, n] : rc.bits) w.put(v, n);
}
void put_extra_count(MsbWriter& w, uint32_t n, uint32_t extra) {
    if (n == 256) return;
    const uint32_t m = std::min(257 - n, n);
    put_truncated(w, extra, 2 * m);
}

// Weights summing to l over the symbols present (at least two).
std::vector<uint32_t> normalize(const std::vector<uint64_t>& counts, uint32_t l) {
    std::vector<uint32_t> w(256, 0);
    uint64_t total = 0;
    unsigned present = 0;
    for (unsigned s = 0; s < 256; ++s) {
        total += counts[s];
        present += counts[s] > 0;
    }
    std::vector<uint64_t> c = counts;
    if (present < 2) {
        // A phantom symbol so that the table has two.
        for (unsigned s = 0; s < 256 && present < 2; ++s)
            if (c[s] == 0) c[s] = 1, ++present, ++total;
    }
    uint64_t sum = 0;
    for (unsigned s = 0; s < 256; ++s) {
        if (!c[s]) continue;
        w[s] = uint32_t(std::max<uint64_t>(1, (c[s] * l + total / 2) / total));
        sum += w[s];
    }
    while (sum != l) {
        unsigned best = 0;
        for (unsigned s = 1; s < 256; ++s)
            if (w[s] > w[best]) best = s;
        if (sum > l) {
            // Take from the largest weight that can give.
            w[best] -= 1;
            --sum;
        } else {
            w[best] += 1;
            ++sum;
        }
    }
    return w;
}

}  // namespace

Bytes stored_chunk(std::span<const uint8_t> data) {
    Bytes out;
    const uint64_t n = data.size();
    require(n < (1u << 18), "stored chunk too large");
    if (n <= 4095) {
        out = {uint8_t(0x80 | (n >> 8)), uint8_t(n)};
    } else {
        out = {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    }
    append(out, data);
    return out;
}

Bytes compressed_chunk(unsigned type, std::span<const uint8_t> payload, uint64_t dst_size, bool long_form) {
    const uint64_t src = payload.size();
    require(type >= 1 && type <= 7 && src < dst_size && dst_size <= 262144, "bad compressed chunk sizes");
    Bytes out;
    if (!long_form && src <= 1023 && dst_size - src - 1 <= 1023) {
        const uint32_t v = (uint32_t(0x80 | type << 4) << 16) | uint32_t(dst_size - src - 1) << 10 | uint32_t(src);
        out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    } else {
        const uint32_t w = uint32_t((dst_size - 1) & 0x3FFF) << 18 | uint32_t(src);
        out = {uint8_t(type << 4 | ((dst_size - 1) >> 14)), uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8),
               uint8_t(w)};
    }
    append(out, payload);
    return out;
}

// ------------------------------------------------------------------ tANS

Bytes tans_payload(std::span<const uint8_t> data, const TansOptions& opt) {
    require(data.size() >= 5, "tANS needs five bytes");
    const uint32_t l_bits = opt.l_bits, l = 1u << l_bits;
    const size_t steps = data.size() - 5;
    std::vector<uint64_t> counts(256, 0);
    for (size_t i = 0; i < steps; ++i) ++counts[data[i]];
    const std::vector<uint32_t> w = normalize(counts, l);
    std::vector<uint32_t> syms;
    for (uint32_t s = 0; s < 256; ++s)
        if (w[s]) syms.push_back(s);

    MsbWriter d;
    d.put(0, 1);
    d.put(l_bits - 8, 2);
    const bool explicit_list = opt.form == 0 || (opt.form < 0 && syms.size() <= 9);
    if (explicit_list) {
        require(syms.size() >= 2 && syms.size() <= 9, "explicit list holds 2 to 9 symbols");
        std::vector<uint32_t> order = syms;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return w[a] != w[b] ? w[a] < w[b] : a < b; });
        uint32_t max_delta = 0, prev = 0;
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            max_delta = std::max(max_delta, w[order[i]] - prev);
            prev = w[order[i]];
        }
        const uint32_t mdb = std::max<uint32_t>(1, uint32_t(std::bit_width(max_delta)));
        require(mdb <= l_bits, "delta too wide");
        d.put(0, 1);
        d.put(order.size() - 2, 3);
        d.put(mdb, 4);
        prev = 0;
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            d.put(order[i], 8);
            d.put(w[order[i]] - prev, mdb);
            prev = w[order[i]];
        }
        d.put(order.back(), 8);
    } else {
        const uint32_t n = uint32_t(syms.size());
        const uint32_t q = opt.q;
        RangeCode rc = range_code(syms);
        d.put(1, 1);
        d.put(q, 3);
        d.put(n - 1, 8);
        put_extra_count(d, n, uint32_t(rc.extra_unary.size()));
        // Weight codes: Golomb-Rice around the running average.
        std::vector<uint32_t> unary;
        std::vector<std::pair<uint32_t, unsigned>> wbits;
        int32_t average = 6;
        for (uint32_t s : syms) {
            const int32_t v = int32_t(w[s]) - 1;
            const int32_t a = average >> 2;
            const int32_t limit2 = 2 * a;
            int32_t raw;
            if (v <= limit2) raw = v >= a ? 2 * (v - a) : 2 * (a - v) - 1;
            else raw = v;
            uint32_t nextra = q;
            while (uint32_t(raw) >= (1u << (nextra + 1)) - (1u << q)) ++nextra;
            require(nextra <= 15, "weight code too long");
            unary.push_back(nextra - q);
            wbits.push_back({uint32_t(raw) - ((1u << nextra) - (1u << q)), nextra});
            const int32_t limit = std::min(limit2, v);
            average += limit - a;
        }
        for (uint32_t u : unary) d.unary(u);
        for (uint32_t u : rc.extra_unary) d.unary(u);
        put_range_bits(d, rc);
        for (auto [v, nb] : wbits) d.put(v, nb);
    }
    Bytes out = d.finish();

    // The encoder's table is the decoder's, built from the same weights.
    TansTableDesc desc;
    for (uint32_t s : syms) {
        if (w[s] == 1) desc.singles[desc.singles_used++] = uint8_t(s);
        else desc.multis[desc.multis_used++] = (s << 16) | w[s];
    }
    auto table = build_tans_table(desc, l_bits);
    require(table.has_value(), "table build failed");
    // enc[symbol][next state] = the state that emits symbol and moves there.
    std::vector<std::vector<uint16_t>> enc(256);
    for (uint32_t s = 0; s < l; ++s) {
        const TansEntry& t = (*table)[s];
        auto& e = enc[t.symbol];
        if (e.empty()) e.assign(l, 0xFFFF);
        for (uint32_t v = 0; v <= t.mask; ++v) e[t.state_base + v] = uint16_t(s);
    }
    uint64_t states[5];
    for (int j = 0; j < 5; ++j) states[j] = data[steps + j];
    std::vector<std::pair<uint32_t, unsigned>> step_bits(steps);
    for (size_t i = steps; i-- > 0;) {
        const unsigned slot = (i % 10) % 5;
        const uint16_t s = enc[data[i]][states[slot]];
        require(s != 0xFFFF, "no tANS state for symbol");
        const TansEntry& t = (*table)[s];
        step_bits[i] = {uint32_t(states[slot] - t.state_base), t.bit_count};
        states[slot] = s;
    }
    LsbWriter fwd, bwd;
    fwd.put(states[0], l_bits);
    fwd.put(states[2], l_bits);
    fwd.put(states[4], l_bits);
    bwd.put(states[1], l_bits);
    bwd.put(states[3], l_bits);
    for (size_t i = 0; i < steps; ++i) {
        if ((i % 10) < 5) fwd.put(step_bits[i].first, step_bits[i].second);
        else bwd.put(step_bits[i].first, step_bits[i].second);
    }
    Bytes f = fwd.finish(), b = bwd.finish();
    append(out, f);
    std::reverse(b.begin(), b.end());
    append(out, b);
    return out;
}

// ------------------------------------------------------------------ Huffman

namespace {

std::vector<uint8_t> huffman_from_counts(std::vector<uint64_t> counts) {
    for (;;) {
        // Plain Huffman over the present symbols.
        std::vector<uint8_t> len(256, 0);
        std::vector<int> parent;
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> pq;
        std::vector<int> leaf_node(256, -1);
        for (int s = 0; s < 256; ++s) {
            if (counts[s]) {
                leaf_node[s] = int(parent.size());
                parent.push_back(-1);
                pq.push({counts[s], leaf_node[s]});
            }
        }
        if (pq.size() < 2) return len;
        while (pq.size() > 1) {
            auto a = pq.top();
            pq.pop();
            auto b = pq.top();
            pq.pop();
            int id = int(parent.size());
            parent.push_back(-1);
            parent[a.second] = id;
            parent[b.second] = id;
            pq.push({a.first + b.first, id});
        }
        unsigned maxlen = 0;
        for (int s = 0; s < 256; ++s) {
            if (leaf_node[s] < 0) continue;
            unsigned d = 0;
            for (int n = leaf_node[s]; parent[n] >= 0; n = parent[n]) ++d;
            len[s] = uint8_t(d);
            maxlen = std::max(maxlen, d);
        }
        if (maxlen <= 11) return len;
        for (auto& c : counts)
            if (c) c = (c + 1) / 2;
    }
}

struct Code {
    uint32_t bits = 0;
    uint8_t len = 0;
};

// Canonical codes: shorter first, then in the given order within a length.
std::vector<Code> canonical(const std::vector<uint8_t>& len, const std::vector<uint32_t>& order) {
    std::vector<Code> codes(256);
    uint32_t slot = 0;
    for (unsigned L = 1; L <= 11; ++L) {
        for (uint32_t s : order) {
            if (len[s] != L) continue;
            codes[s] = Code{slot >> (11 - L), uint8_t(L)};
            slot += 1u << (11 - L);
        }
    }
    require(slot == 2048, "code is not complete");
    return codes;
}

void put_code(LsbWriter& w, const Code& c) {
    for (unsigned i = c.len; i-- > 0;) w.put((c.bits >> i) & 1, 1);
}

// Three streams for symbols [from, to): forward, middle, backward.
Bytes three_streams(std::span<const uint8_t> data, const std::vector<Code>& codes, bool with_split_field,
                    unsigned split_bytes) {
    LsbWriter f, m, b;
    for (size_t i = 0; i < data.size(); ++i) {
        LsbWriter& w = i % 3 == 0 ? f : (i % 3 == 1 ? b : m);
        put_code(w, codes[data[i]]);
    }
    Bytes fb = f.finish(), mb = m.finish(), bb = b.finish();
    Bytes out;
    if (with_split_field) {
        require(fb.size() <= 0xFFFF, "forward stream too long");
        for (unsigned i = 0; i < split_bytes; ++i) out.push_back(uint8_t(fb.size() >> (8 * i)));
    }
    append(out, fb);
    append(out, mb);
    std::reverse(bb.begin(), bb.end());
    append(out, bb);
    return out;
}

}  // namespace

std::vector<uint8_t> huffman_lengths(std::span<const uint8_t> data) {
    std::vector<uint64_t> counts(256, 0);
    for (uint8_t v : data) ++counts[v];
    return huffman_from_counts(counts);
}

Bytes huffman_payload(std::span<const uint8_t> data, const HuffOptions& opt) {
    require(!data.empty(), "Huffman needs a byte");
    std::vector<uint8_t> len = huffman_lengths(data);
    std::vector<uint32_t> syms;
    for (uint32_t s = 0; s < 256; ++s)
        if (len[s]) syms.push_back(s);
    MsbWriter d;
    if (syms.empty()) {
        // One symbol: the list form names it alone.
        d.put(0, 1);
        d.put(0, 1);
        d.put(1, 8);
        d.put(data[0], 8);
        return d.finish();
    }
    if (opt.form == HuffForm::List) {
        d.put(0, 1);
        d.put(0, 1);
        require(syms.size() <= 255, "list form names at most 255 symbols");
        d.put(syms.size(), 8);
        unsigned maxl = 0;
        for (uint32_t s : syms) maxl = std::max<unsigned>(maxl, len[s] - 1);
        const unsigned w = unsigned(std::bit_width(maxl));
        d.put(w, 3);
        for (uint32_t s : syms) {
            d.put(s, 8);
            d.put(len[s] - 1u, w);
        }
    } else if (opt.form == HuffForm::Gamma) {
        d.put(0, 1);
        d.put(1, 1);
        // Length deltas as Golomb codes with L low bits; the smallest L whose codes fit.
        unsigned L = 0;
        for (; L < 4; ++L) {
            int32_t a = 32;
            bool ok = true;
            for (uint32_t s : syms) {
                const uint32_t v = zigzag(int32_t(len[s]) - ((a + 2) >> 2));
                if ((v >> L) > (20u >> L)) ok = false;
                a = len[s] + ((3 * a + 2) >> 2);
            }
            if (ok) break;
        }
        require(L < 4, "no low-bit count fits");
        d.put(L, 2);
        auto gamma = [&](uint32_t g) {
            const unsigned z = unsigned(std::bit_width(g)) - 2;
            d.put(g, 2 * z + 2);
        };
        const bool at_zero = syms.front() == 0;
        d.put(at_zero ? 1 : 0, 1);
        int32_t a = 32;
        uint32_t s = 0;
        size_t i = 0;
        bool first = true;
        while (i < syms.size()) {
            if (!(first && at_zero)) gamma(syms[i] - s + 1);
            first = false;
            s = syms[i];
            size_t j = i;
            while (j + 1 < syms.size() && syms[j + 1] == syms[j] + 1) ++j;
            gamma(uint32_t(j - i + 2));
            for (size_t k = i; k <= j; ++k) {
                const uint32_t v = zigzag(int32_t(len[syms[k]]) - ((a + 2) >> 2));
                d.put_zeros(v >> L);
                d.put(1, 1);
                d.put(v & ((1u << L) - 1), L);
                a = len[syms[k]] + ((3 * a + 2) >> 2);
            }
            s = syms[j] + 1;
            i = j + 1;
        }
        if (s < 256) gamma(256 - s + 1);
    } else {
        d.put(1, 1);
        d.put(0, 1);
        const unsigned L = opt.low_bits;
        const uint32_t n = uint32_t(syms.size());
        d.put(L, 2);
        d.put(n - 1, 8);
        RangeCode rc = range_code(syms);
        put_extra_count(d, n, uint32_t(rc.extra_unary.size()));
        std::vector<uint32_t> e(n);
        uint32_t r = 30;
        for (uint32_t k = 0; k < n; ++k) {
            int32_t dd = int32_t((len[syms[k]] - 1u - (r >> 2)) & 0xFF);
            if (dd >= 128) dd -= 256;
            e[k] = zigzag(dd);
            r += uint32_t(dd);
        }
        for (uint32_t k = 0; k < n; ++k) d.unary(e[k] >> L);
        for (uint32_t u : rc.extra_unary) d.unary(u);
        for (uint32_t k = 0; k < n; ++k) d.put(e[k] & ((1u << L) - 1), L);
        put_range_bits(d, rc);
    }
    Bytes out = d.finish();
    const std::vector<Code> codes = canonical(len, syms);
    if (opt.mode == 1) {
        append(out, three_streams(data, codes, true, 2));
        require(out.size() >= 3 + d.finish().size(), "type 2 needs a byte after its split");
    } else {
        const size_t h = (data.size() + 1) / 2;
        Bytes first = three_streams(data.subspan(0, h), codes, true, 2);
        Bytes second = three_streams(data.subspan(h), codes, true, 2);
        // The second half's middle and backward streams must hold two bytes at least.
        const size_t fwd2 = size_t(second[0]) | size_t(second[1]) << 8;
        require(second.size() >= 2 + fwd2 + 2, "type 4 halves too small for their streams");
        const uint64_t m = first.size();
        out.push_back(uint8_t(m));
        out.push_back(uint8_t(m >> 8));
        out.push_back(uint8_t(m >> 16));
        append(out, first);
        append(out, second);
    }
    return out;
}

// ------------------------------------------------------------------ RLE

Bytes rle_payload(std::span<const uint8_t> data, RleNest nest) {
    Bytes literals;
    std::vector<Bytes> cmds;  // in execution order
    uint8_t fill = 0;
    auto word = [&](uint32_t w) { cmds.push_back({uint8_t(w), uint8_t(w >> 8)}); };
    auto emit_lit_run = [&](uint64_t L, uint64_t R) {
        while (L > 63) {
            const uint64_t k = std::min<uint64_t>(L / 64, 0x700);
            word(uint32_t(0x1FF + k));
            L -= k * 64;
        }
        if (R > 127) {
            if (L > 0) word(uint32_t(0x1000 + L));
            L = 0;
            while (R >= 128) {
                const uint64_t k = std::min<uint64_t>(R / 128, 0x700);
                word(uint32_t(0x8FF + k));
                R -= k * 128;
            }
        }
        if (L == 0 && R == 0) return;
        if (L == 15 && R == 0) cmds.push_back({0x00});
        else if (L <= 15 && R >= 3 && R <= 15) cmds.push_back({uint8_t(R << 4 | (15 - L))});
        else word(uint32_t(0x1000 + L + (R << 6)));
    };
    size_t i = 0, lit_start = 0;
    while (i < data.size()) {
        size_t j = i;
        while (j < data.size() && data[j] == data[i]) ++j;
        if (j - i >= 4) {
            // Literals so far plus this run.
            if (data[i] != fill) {
                // Set the fill byte first: it is read from the literal stream.
                emit_lit_run(i - lit_start, 0);
                append(literals, data.subspan(lit_start, i - lit_start));
                cmds.push_back({0x01});
                literals.push_back(data[i]);
                fill = data[i];
                emit_lit_run(0, j - i);
            } else {
                emit_lit_run(i - lit_start, j - i);
                append(literals, data.subspan(lit_start, i - lit_start));
            }
            lit_start = j;
        }
        i = j;
    }
    emit_lit_run(data.size() - lit_start, 0);
    append(literals, data.subspan(lit_start));
    Bytes buffer = literals;
    for (size_t k = cmds.size(); k-- > 0;) append(buffer, cmds[k]);
    Bytes out;
    if (nest == RleNest::None) {
        out.push_back(0);
        append(out, buffer);
        return out;
    }
    // A nested chunk holds the front of the command buffer; the rest follows raw.
    const size_t front = buffer.size() / 2 + 1 > buffer.size() ? buffer.size() : buffer.size() / 2 + 1;
    std::span<const uint8_t> head(buffer.data(), front);
    Bytes chunk;
    if (nest == RleNest::Huffman && head.size() >= 8) {
        Bytes p = huffman_payload(head);
        if (p.size() < head.size()) chunk = compressed_chunk(2, p, head.size());
    }
    if (chunk.empty()) {
        require(head.size() <= 4095, "nested head too large for the short stored form");
        chunk = stored_chunk(head);
    }
    out = chunk;
    append(out, std::span<const uint8_t>(buffer).subspan(front));
    return out;
}

// ------------------------------------------------------------------ recursive and multi-array

Bytes recursive_list_payload(const std::vector<Bytes>& chunks) {
    require(chunks.size() >= 2 && chunks.size() <= 127, "2 to 127 sub-chunks");
    Bytes out{uint8_t(chunks.size())};
    for (const Bytes& c : chunks) append(out, c);
    return out;
}

Bytes multi_array_direct(const std::vector<Bytes>& chunks) {
    Bytes out{0xC0};
    for (const Bytes& c : chunks) append(out, c);
    return out;
}

Bytes multi_array_block(const std::vector<Bytes>& arrays, const MultiOptions& opt) {
    const unsigned F = opt.stored_arrays;
    require(F >= 1 && F <= 63 && (!opt.packed || F <= 15), "stored array count");
    std::mt19937 rng(opt.seed);
    std::vector<Bytes> stored(F + 1);
    std::vector<uint8_t> index;
    std::vector<uint32_t> piece_len;  // per length entry
    std::vector<uint8_t> classes;
    const unsigned maxc = std::min(opt.max_piece_class, opt.packed ? 15u : 16u);
    for (const Bytes& a : arrays) {
        size_t at = 0;
        while (at < a.size()) {
            const uint32_t maxlen = uint32_t(std::min<uint64_t>((2u << maxc) - 1, a.size() - at));
            uint32_t len = maxlen <= 2 ? maxlen : 2 + rng() % (maxlen - 1);
            const unsigned c = unsigned(std::bit_width(len)) - 1;
            const unsigned k = 1 + rng() % F;
            append(stored[k], std::span<const uint8_t>(a).subspan(at, len));
            index.push_back(uint8_t(opt.packed ? (c << 4 | k) : k));
            classes.push_back(uint8_t(c));
            piece_len.push_back(len);
            at += len;
        }
        index.push_back(0);
        if (opt.packed) {
            classes.push_back(0);
            piece_len.push_back(1);
        }
    }
    uint64_t T = 0;
    // Bit 6 is not read by the block; set, it lets the header stand as a
    // recursive chunk's form byte (whose low seven bits must reach 2).
    Bytes out{uint8_t(0xC0 | F)};
    for (unsigned k = 1; k <= F; ++k) {
        Bytes chunk;
        if (opt.compress_stored && stored[k].size() >= 32) {
            Bytes p = tans_payload(stored[k]);
            if (p.size() < stored[k].size()) chunk = compressed_chunk(1, p, stored[k].size());
        }
        append(out, chunk.empty() ? stored_chunk(stored[k]) : chunk);
        T += stored[k].size();
    }
    require(index.size() <= T, "too many index entries for the stored bytes");
    MsbWriter fw, bw;
    for (size_t j = 0; j < piece_len.size(); ++j) {
        const unsigned c = classes[j];
        MsbWriter& w = j % 2 == 0 ? fw : bw;
        w.put(piece_len[j] - (1u << c), c);
    }
    Bytes region = fw.finish(), back = bw.finish();
    std::reverse(back.begin(), back.end());
    append(region, back);
    require(region.size() <= 0x3FFF, "length bit stream too long");
    const uint32_t control = (opt.packed ? 0x8000u : 0u) | uint32_t(region.size());
    out.push_back(uint8_t(control));
    out.push_back(uint8_t(control >> 8));
    append(out, stored_chunk(index));
    if (!opt.packed) append(out, stored_chunk(classes));
    append(out, region);
    return out;
}

// ------------------------------------------------------------------ offsets and lengths

OffsetStreams offset_streams(const std::vector<int32_t>& offsets, const std::vector<uint32_t>& lengths,
                             int32_t offset_scale) {
    OffsetStreams os;
    MsbWriter A, B;
    std::vector<uint32_t> escapes;
    for (uint32_t len : lengths) {
        require(len >= 3, "lengths are at least 3");
        const uint32_t v = len - 3;
        if (v < 255) {
            os.packed_lengths.push_back(uint8_t(v));
        } else {
            os.packed_lengths.push_back(255);
            escapes.push_back(v - 255);
        }
    }
    const uint32_t ec = uint32_t(escapes.size()) + 1;
    const unsigned ez = unsigned(std::bit_width(ec)) - 1;
    B.put_zeros(ez);
    B.put(ec, ez + 1);
    for (size_t i = 0; i < offsets.size(); ++i) {
        MsbWriter& w = i % 2 == 0 ? A : B;
        if (offset_scale == 0) {
            const uint32_t dist = uint32_t(-int64_t(offsets[i]));
            require(dist >= 8, "distances are at least 8");
            const uint32_t D = dist + 248;
            if ((D >> 4) < (1u << 19)) {
                const uint32_t top = D >> 4;
                const unsigned n = unsigned(std::bit_width(top)) - 1;
                os.packed_offsets.push_back(uint8_t((n - 4) << 4 | (D & 15)));
                w.put(top - (1u << n), n);
            } else {
                const uint32_t D2 = dist - 0x7EFF00u;
                const uint32_t top = D2 >> 12;
                const unsigned n = unsigned(std::bit_width(top)) - 1;
                require(n >= 4 && n <= 19, "distance out of range");
                os.packed_offsets.push_back(uint8_t(236 + n));
                w.put(top - (1u << n), n);
                w.put(D2 & 0xFFF, 12);
            }
        } else {
            int64_t raw = offsets[i];
            if (offset_scale >= 2) {
                // final = scale * raw - low, low in [0, scale)
                raw = -((-int64_t(offsets[i])) / offset_scale);
                const int64_t low = offset_scale * raw - offsets[i];
                require(low >= 0 && low < 256, "low bits");
                os.low_bits.push_back(uint8_t(low));
            }
            require(raw <= 0, "scaled offsets are not positive");
            const uint64_t M = uint64_t(8 - raw);
            const unsigned s = unsigned(std::bit_width(M)) - 4;
            require(s <= 26, "offset too large");
            os.packed_offsets.push_back(uint8_t(s << 3 | ((M >> s) - 8)));
            w.put(M & ((uint64_t(1) << s) - 1), s);
        }
    }
    for (size_t j = 0; j < escapes.size(); ++j) {
        MsbWriter& w = j % 2 == 0 ? A : B;
        const uint32_t V = escapes[j] + 64;
        const unsigned z = unsigned(std::bit_width(V)) - 7;
        w.put_zeros(z);
        w.put(V, z + 7);
    }
    os.region = A.finish();
    Bytes b = B.finish();
    std::reverse(b.begin(), b.end());
    append(os.region, b);
    return os;
}

// ------------------------------------------------------------------ data

Bytes text_like(size_t n, uint32_t seed) {
    static const char* words[] = {"the",   "level",  "map",   "light", "brush", "entity", "origin", "spawn",
                                  "model", "shader", "sky",   "door",  "water", "and",    "of",     "to",
                                  "with",  "texture", "grid", "probe", "wall",  "floor",  "player", "point"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        for (const char* p = w; *p; ++p) out.push_back(uint8_t(*p));
        const uint32_t r = rng() % 16;
        out.push_back(r == 0 ? '\n' : (r == 1 ? ',' : (r == 2 ? '.' : ' ')));
        if (r == 3) {
            const uint32_t num = rng() % 1000;
            for (char c : std::to_string(num)) out.push_back(uint8_t(c));
            out.push_back(' ');
        }
    }
    out.resize(n);
    return out;
}

Bytes skewed(size_t n, uint32_t seed, unsigned symbols) {
    std::mt19937 rng(seed);
    // A geometric distribution needs p < 1: with three symbols or fewer every draw is 0.
    if (3.0 / symbols >= 1.0) return Bytes(n, uint8_t(3));
    std::geometric_distribution<unsigned> g(3.0 / symbols);
    Bytes out(n);
    for (auto& v : out) v = uint8_t((g(rng) % symbols) * 7 + 3);
    return out;
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& v : out) v = uint8_t(rng());
    return out;
}

}  // namespace trovex::testenc
