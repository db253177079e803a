#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace trovex::testenc {

namespace {

void adaptive_need(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

// Reverse rANS over one kind of state: states stay in [low, low << word_bits)
// between steps, as the decoder's renormalisation keeps them.
RansStart adaptive_rans_reverse(const RansSteps& steps, uint64_t active, uint64_t waiting, uint64_t low, unsigned word_bits) {
    const size_t count = steps.coded_count();
    uint64_t x[2];
    x[count % 2] = active;
    x[(count + 1) % 2] = waiting;
    adaptive_need(active >= low && waiting >= low && active < (low << word_bits) && waiting < (low << word_bits),
                  "final rANS states out of range");
    std::vector<uint32_t> reversed;
    const uint64_t word_mask = (uint64_t(1) << word_bits) - 1;
    size_t k = count;
    const auto& all = steps.steps();
    for (size_t i = all.size(); i-- > 0;) {
        const RansStep& st = all[i];
        if (st.is_word) {
            reversed.push_back(st.start);
            continue;
        }
        --k;
        uint64_t& s = x[k % 2];
        const uint64_t limit = ((low >> st.bits) << word_bits) * st.width;
        if (s >= limit) {
            reversed.push_back(uint32_t(s & word_mask));
            s >>= word_bits;
        }
        s = ((s / st.width) << st.bits) + (s % st.width) + st.start;
    }
    std::reverse(reversed.begin(), reversed.end());
    return {x[0], x[1], std::move(reversed)};
}

}  // namespace

void RansSteps::coded(uint32_t start, uint32_t width, unsigned bits) {
    adaptive_need(width >= 1 && bits <= 31 && uint64_t(start) + width <= (uint64_t(1) << bits), "rANS step range");
    steps_.push_back({start, width, uint8_t(bits), false});
    ++coded_;
}

void RansSteps::word(uint32_t w) { steps_.push_back({w, 0, 0, true}); }

RansStart lzna_rans_reverse(const RansSteps& steps, uint64_t active, uint64_t waiting) {
    return adaptive_rans_reverse(steps, active, waiting, uint64_t(1) << 31, 32);
}

RansStart bitknit_rans_reverse(const RansSteps& steps, uint32_t active, uint32_t waiting) {
    return adaptive_rans_reverse(steps, active, waiting, uint64_t(1) << 16, 16);
}

Bytes lzna_state_header(uint64_t state) {
    const uint64_t high = state >> 4;
    const unsigned count = unsigned((std::bit_width(high) + 7) / 8);
    Bytes out{uint8_t(count << 4 | (state & 15))};
    for (unsigned i = count; i-- > 0;) out.push_back(uint8_t(high >> (8 * i)));
    return out;
}

Bytes bitknit_setup_words(uint32_t a, uint32_t b) {
    adaptive_need(a >= 0x10000 && b >= 0x10000, "BitKnit start states below 0x10000");
    // B keeps its top bit at 16 + n: its bits 16 .. 16+n-1 travel as the low
    // n bits of the packed value, its low 16 bits as the last word.
    const unsigned n = unsigned(std::bit_width(b)) - 17;
    const uint32_t b_bits = (b >> 16) & ((uint32_t(1) << n) - 1);
    Bytes out;
    auto put16 = [&](uint32_t w) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    };
    // A is the packed value shifted down by n, or (when that does not fit)
    // its high half, with its low half read as a renormalisation word.
    uint64_t packed;
    bool renorm = false;
    if (uint64_t(a) << n < (uint64_t(1) << 32)) {
        packed = uint64_t(a) << n | b_bits;
    } else {
        packed = uint64_t(a >> 16) << n | b_bits;
        renorm = true;
    }
    adaptive_need(packed >= 0x10000 && packed < (uint64_t(1) << 32), "BitKnit packed value");
    if (packed < (uint64_t(1) << 28)) {
        const uint32_t v = uint32_t(packed << 4 | n);
        put16(v & 0xFFFF);
        put16(v >> 16);
    } else {
        const uint32_t v = uint32_t((packed >> 16) << 4 | n);
        put16(v & 0xFFFF);
        put16(v >> 16);
        put16(uint32_t(packed & 0xFFFF));
    }
    if (renorm) put16(a & 0xFFFF);
    put16(b & 0xFFFF);
    return out;
}

Bytes lzna_payload(const RansSteps& steps, uint64_t active, uint64_t waiting) {
    const RansStart start = lzna_rans_reverse(steps, active, waiting);
    Bytes out = lzna_state_header(start.first);
    const Bytes second = lzna_state_header(start.second);
    out.insert(out.end(), second.begin(), second.end());
    for (uint32_t word : start.words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
    return out;
}

Bytes bitknit_payload(const RansSteps& steps, uint32_t active, uint32_t waiting) {
    const RansStart start = bitknit_rans_reverse(steps, active, waiting);
    Bytes out = bitknit_setup_words(uint32_t(start.first), uint32_t(start.second));
    for (uint32_t word : start.words) {
        out.push_back(uint8_t(word));
        out.push_back(uint8_t(word >> 8));
    }
    return out;
}

// ------------------------------------------------------------------ streams

namespace {

bool adaptive_uniform(std::span<const uint8_t> piece) {
    return std::all_of(piece.begin(), piece.end(), [&](uint8_t v) { return v == piece[0]; });
}

// One codec's model slot as the decoder keeps it, and the restart the
// current block asks for.
template <typename State>
struct AdaptiveSlot {
    std::optional<State> state;
    bool pending_reset = false;
};

template <typename State, typename Init, typename Encode>
void adaptive_block(StreamWriter& w, std::span<const uint8_t> data, size_t at, size_t end, AdaptiveSlot<State>& slot,
                    const AdaptiveStreamOptions& opt, Init init, Encode encode) {
    for (size_t q = at; q < end; q += kSmallQuantumSize) {
        const size_t q_end = std::min(end, q + size_t(kSmallQuantumSize));
        const auto piece = data.subspan(q, q_end - q);
        if (opt.allow_memset && adaptive_uniform(piece)) {
            w.small_memset(piece[0]);
            continue;
        }
        std::optional<Bytes> payload;
        State trial;
        if (slot.pending_reset || slot.state) {
            trial = slot.pending_reset ? init() : *slot.state;
            payload = encode(trial, q, q_end);
        }
        if (payload && payload->size() <= 0x3FFF && (opt.force_compressed || payload->size() < piece.size())) {
            w.small_compressed(*payload);
            slot.state = trial;
            slot.pending_reset = false;
        } else {
            w.small_raw(piece);
        }
    }
}

}  // namespace

Bytes encode_adaptive_stream(std::span<const uint8_t> data, const AdaptiveStreamOptions& opt) {
    adaptive_need(!opt.block_types.empty(), "no block types");
    StreamWriter w;
    LzParser parser(data, opt.parse);
    LzParser kraken_parser(data, opt.kraken.parse);
    AdaptiveSlot<LznaState> lzna;
    AdaptiveSlot<BitknitState> bitknit;
    size_t seen[3] = {0, 0, 0};  // blocks so far of LZNA, BitKnit, Kraken
    size_t block = 0;
    for (size_t at = 0; at < data.size(); at += kBlockSize, ++block) {
        const size_t end = std::min(data.size(), at + size_t(kBlockSize));
        const DecoderType type = opt.block_types[block % opt.block_types.size()];
        const int codec = type == DecoderType::Lzna ? 0 : type == DecoderType::Bitknit ? 1 : 2;
        adaptive_need(codec < 2 || type == DecoderType::Kraken, "block type");
        const size_t nth = seen[codec]++;
        bool restart = false;
        switch (opt.restart) {
            case RestartPolicy::None: break;
            case RestartPolicy::First: restart = nth == 0; break;
            case RestartPolicy::All: restart = true; break;
            case RestartPolicy::Alternate: restart = nth % 2 == 0; break;
        }
        w.block(type, restart);
        if (codec == 0) {
            lzna.pending_reset = restart;
            adaptive_block(w, data, at, end, lzna, opt, init_lzna_state, [&](LznaState& s, size_t b, size_t e) {
                return lzna_quantum(parser, data, b, e, s, opt.quantum);
            });
        } else if (codec == 1) {
            bitknit.pending_reset = restart;
            adaptive_block(w, data, at, end, bitknit, opt, init_bitknit_state,
                           [&](BitknitState& s, size_t b, size_t e) {
                               return bitknit_quantum(parser, data, b, e, s, opt.quantum);
                           });
        } else {
            const auto piece = data.subspan(at, end - at);
            if (opt.allow_memset && adaptive_uniform(piece)) {
                w.lz_memset(piece[0]);
                continue;
            }
            Bytes q = kraken_quantum(kraken_parser, data, 0, at, end, opt.kraken);
            if (q.size() >= 0x40000 || q.size() >= piece.size() + 3) {
                // The header just written becomes a raw block's.
                w.bytes[w.bytes.size() - 2] |= 0x40;
                w.raw(piece);
            } else {
                w.lz_compressed(q);
            }
        }
    }
    return std::move(w.bytes);
}

}  // namespace trovex::testenc
