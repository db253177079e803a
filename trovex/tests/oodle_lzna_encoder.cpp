// The LZNA quantum encoder: literals, single-byte repeats, near, far and rep
// matches over an LZ parse, each written as the primitives the decoder reads.

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"

namespace trovex::testenc {

namespace {

void lzna_need(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

// The largest rising part a near distance can carry (a count of at most 15).
constexpr uint64_t kLznaNearLimitX = uint64_t(1) << 16;
// ... and a far distance (a count of at most 30).
constexpr uint64_t kLznaFarLimitX = uint64_t(1) << 31;

uint64_t lzna_rising_part(uint32_t distance) { return (uint64_t(distance) - 1) / 32 + 1; }

class LznaWriter {
public:
    LznaWriter(LznaState& s, std::span<const uint8_t> data, size_t pos) : s_(s), data_(data), pos_(pos) {}

    RansSteps steps;

    size_t pos() const { return pos_; }

    // The bits the next n bytes would take one by one (literals and
    // single-byte repeats), from the models as they stand now.
    double bytes_cost(uint32_t n, bool repeats) {
        const size_t pos = pos_;
        const unsigned state = state_;
        double c = 0;
        cost_ = &c;
        for (uint32_t i = 0; i < n; ++i) byte(repeats);
        cost_ = nullptr;
        pos_ = pos;
        state_ = state;
        return c;
    }
    // The bits the match would take (infinite when it has no code), from the
    // models as they stand now.
    double match_cost(uint32_t length, uint32_t distance) {
        double c = 0;
        cost_ = &c;
        const bool coded = match(length, distance);
        cost_ = nullptr;
        return coded ? c : std::numeric_limits<double>::infinity();
    }

    // The raw bit at output 0: 1 for a zero byte, else 0 and a literal
    // against the match byte 0.
    void first_byte() {
        if (data_[0] == 0) {
            raw(1, 1);
            ++pos_;
            return;
        }
        raw(0, 1);
        literal_bytes(data_[0], 0);
    }

    // One byte by itself: a single-byte repeat where it equals the byte at
    // the most recent distance, else a literal.
    void byte(bool repeats) {
        const uint32_t recent = s_.history[4];
        lzna_need(recent <= pos_, "match byte before the output");
        const uint8_t m = data_[pos_ - recent];
        if (repeats && data_[pos_] == m) {
            flag(1);
            nibble(s_.decision[state_ * 8 + (pos_ & 7)], 0);
            state_ = lzna_after_short_rep(state_);
            ++pos_;
            return;
        }
        flag(0);
        literal_bytes(data_[pos_], m);
    }

    // A match, coded from a recent distance where one holds it; false when
    // the length and distance have no code (the caller writes bytes).
    bool match(uint32_t length, uint32_t distance) {
        int j = -1;
        for (int i = 0; i < 4; ++i)
            if (s_.history[4 + i] == distance) {
                j = i;
                break;
            }
        const unsigned p3 = unsigned(pos_ & 3);
        if (j >= 0 && length >= 2) {
            unsigned d;
            if (length == 2) d = 12 + unsigned(j);
            else if (length <= 10) d = 4 + 2 * unsigned(j);
            else d = 5 + 2 * unsigned(j);
            flag(1);
            nibble(s_.decision[state_ * 8 + (pos_ & 7)], d);
            if (length >= 3 && length <= 10) three(s_.short_rep_length[unsigned(j) * 4 + p3], length - 3);
            else if (length >= 11) long_length(s_.rep_long_length, length - 11);
            if (cost_) return true;
            lzna_move_to_front(s_, unsigned(j));
            state_ = lzna_after_rep(state_);
        } else if ((length == 3 || length == 4) && lzna_rising_part(distance) < kLznaNearLimitX) {
            const unsigned set = length - 3;
            flag(1);
            nibble(s_.decision[state_ * 8 + (pos_ & 7)], 1);
            bit<14, 4>(s_.near_selector[state_ * 4 + p3], set);
            near_distance(set, distance);
            if (cost_) return true;
            lzna_push_distance(s_, distance);
            state_ = lzna_after_match(state_);
        } else if (length >= 5 && lzna_rising_part(distance) < kLznaFarLimitX) {
            flag(1);
            if (length <= 12) {
                nibble(s_.decision[state_ * 8 + (pos_ & 7)], 2);
                three(s_.far_short_length, length - 5);
            } else {
                nibble(s_.decision[state_ * 8 + (pos_ & 7)], 3);
                long_length(s_.far_long_length, length - 13);
            }
            far_distance(distance);
            if (cost_) return true;
            lzna_push_distance(s_, distance);
            state_ = lzna_after_match(state_);
        } else {
            return false;
        }
        pos_ += length;
        return true;
    }

private:
    // A step is recorded, or only counted while a cost is taken.
    void coded(uint32_t start, uint32_t width, unsigned bits) {
        if (cost_) *cost_ += double(bits) - std::log2(double(width));
        else steps.coded(start, width, bits);
    }
    void raw(uint32_t value, unsigned bits) {
        if (cost_) *cost_ += double(bits);
        else steps.raw(value, bits);
    }

    void flag(uint32_t b) { bit<13, 5>(s_.literal_flag[state_ * 8 + (pos_ & 7)], b); }

    void literal_bytes(uint8_t v, uint32_t m) {
        LznaLiteralSet& set = s_.literal[pos_ & 3];
        const uint32_t hi = v >> 4, lo = v & 15;
        nibble(set.upper[m >> 4], hi);
        nibble(hi == (m >> 4) ? set.lower[m & 15] : set.unmatched[hi], lo);
        state_ = kLznaNextAfterLiteral[state_];
        ++pos_;
    }

    // A symbol is written by running the decoder's step on the value where
    // the symbol starts: the same symbol, the same update.
    void nibble(LznaNibbleModel& model, uint32_t sym) {
        lzna_need(sym < 16, "nibble symbol");
        // A cost is read from a copy: the models stay as they are.
        LznaNibbleModel copy = model;
        LznaNibbleModel& m = cost_ ? copy : model;
        const LznaSymbol r = lzna_nibble_step(m, m.p[sym]);
        lzna_need(r.symbol == sym, "nibble model order");
        coded(uint32_t(r.start), uint32_t(r.end - r.start), 15);
    }
    void three(Lzna3BitModel& model, uint32_t sym) {
        lzna_need(sym < 8, "3-bit symbol");
        Lzna3BitModel copy = model;
        Lzna3BitModel& m = cost_ ? copy : model;
        const LznaSymbol r = lzna_3bit_step(m, m.p[sym]);
        lzna_need(r.symbol == sym, "3-bit model order");
        coded(uint32_t(r.start), uint32_t(r.end - r.start), 15);
    }
    template <unsigned N, unsigned R>
    void bit(uint16_t& p, uint32_t b) {
        if (b == 0) coded(0, p, N);
        else coded(p, (1u << N) - p, N);
        if (!cost_) lzna_bit_update<N, R>(p, b);
    }

    // A long length: values below 12 in the first nibble, larger ones as
    // 12..15 there plus four times a rising code in the second (and third)
    // nibble with raw bits.
    void long_length(LznaLongLength& m, uint32_t value) {
        if (value < 12) {
            nibble(m.first[pos_ & 3], value);
            return;
        }
        const uint32_t l = 12 + (value - 12) % 4;
        const uint32_t u = (value - l) / 4;
        nibble(m.first[pos_ & 3], l);
        uint32_t b = 0, k = 0, base = 0;
        for (;; ++b) {
            lzna_need(b <= 30, "long length too large");
            k = b == 0 ? 0 : (b - 1) >> 1;
            base = b == 0 ? 0 : ((((b - 1) & 1) + 2) << k) - 1;
            if (u >= base && u - base < (uint32_t(1) << k)) break;
        }
        if (b < 15) {
            nibble(m.second, b);
        } else {
            nibble(m.second, 15);
            nibble(m.third, b - 15);
        }
        raw(u - base, k);
    }

    // The rising part x below its top bit: up to two modelled bits, then raw ones.
    template <size_t S>
    void rising_bits(uint32_t x, unsigned count, uint16_t (&second)[S], uint16_t (&third)[2][S]) {
        if (count == 0) return;
        const uint32_t b1 = (x >> (count - 1)) & 1;
        bit<14, 6>(second[count - 1], b1);
        if (count >= 2) bit<14, 6>(third[b1][count - 1], (x >> (count - 2)) & 1);
        if (count >= 3) raw(x & ((uint32_t(1) << (count - 2)) - 1), count - 2);
    }

    void low_part(uint32_t distance, uint64_t x) {
        LznaLowDistance& low = s_.low_distance[x == 1 ? 1 : 0];
        const uint32_t rest = (distance - 1) % 32;
        bit<14, 6>(low.v, rest & 1);
        nibble(low.d[rest & 1], rest >> 1);
    }

    void near_distance(unsigned set, uint32_t distance) {
        LznaNearDistance& m = s_.near_distance[set];
        const uint64_t x = lzna_rising_part(distance);
        const unsigned count = x == 1 ? 0 : unsigned(std::bit_width(x)) - 1;
        nibble(m.first, count);
        rising_bits(uint32_t(x), count, m.second, m.third);
        low_part(distance, x);
    }

    void far_distance(uint32_t distance) {
        LznaFarDistance& m = s_.far_distance;
        const uint64_t x = lzna_rising_part(distance);
        const unsigned count = x == 1 ? 0 : unsigned(std::bit_width(x)) - 1;
        if (count < 15) {
            nibble(m.first_lo, count);
        } else {
            nibble(m.first_lo, 15);
            nibble(m.first_hi, count - 15);
        }
        rising_bits(uint32_t(x), count, m.second, m.third);
        low_part(distance, x);
    }

    LznaState& s_;
    std::span<const uint8_t> data_;
    size_t pos_;
    unsigned state_ = kLznaInitialState;
    // Set while a cost is taken: the steps are counted, nothing moves.
    double* cost_ = nullptr;
};

// The parser's guess at the recent distances: LZNA's four slots, moved as
// the matches it picks would move them.
struct LznaRecent {
    uint32_t slot[4];
    void use(uint32_t d) {
        int j = 3;
        for (int i = 0; i < 4; ++i)
            if (slot[i] == d) {
                j = i;
                break;
            }
        for (int i = j; i > 0; --i) slot[i] = slot[i - 1];
        slot[0] = d;
    }
};

uint32_t lzna_le32_at(std::span<const uint8_t> data, size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

}  // namespace

std::optional<Bytes> lzna_quantum(LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end,
                                  LznaState& state, const AdaptiveQuantumOptions& opt) {
    lzna_need(begin < end && end <= data.size(), "quantum range");
    if (end - begin < (begin == 0 ? 9u : 8u)) return std::nullopt;
    lzna_fix_history(state);
    LznaWriter w(state, data, begin);
    if (begin == 0) w.first_byte();
    const size_t stop = end - 8;

    LznaRecent recent{{state.history[4], state.history[5], state.history[6], state.history[7]}};
    RecentDistances rd{[&] { return std::span<const uint32_t>(recent.slot, 4); }, [&](uint32_t d) { recent.use(d); }};
    LzParse parse;
    if (opt.matches) parse = parser.parse(w.pos(), stop, 0, rd);
    else parse.trailing_literals = uint32_t(stop - w.pos());
    for (const LzToken& t : parse.tokens) {
        for (uint32_t i = 0; i < t.lit_len; ++i) w.byte(opt.single_byte_repeats);
        const bool worth = !opt.weigh_costs || w.match_cost(t.match_len, t.distance) <
                                                   w.bytes_cost(t.match_len, opt.single_byte_repeats);
        if (!worth || !w.match(t.match_len, t.distance)) {
            for (uint32_t i = 0; i < t.match_len; ++i) w.byte(opt.single_byte_repeats);
        }
    }
    for (uint32_t i = 0; i < parse.trailing_literals; ++i) w.byte(opt.single_byte_repeats);
    lzna_need(w.pos() == stop, "LZNA parse does not cover the quantum");

    const uint64_t active = uint64_t(1) << 32 | lzna_le32_at(data, stop);
    const uint64_t waiting = uint64_t(1) << 32 | lzna_le32_at(data, stop + 4);
    return lzna_payload(w.steps, active, waiting);
}

}  // namespace trovex::testenc
