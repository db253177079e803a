// The BitKnit quantum encoder: literal and match symbols over an LZ parse,
// recent distances through the order word, new distances by their low part
// and bit count.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "trovex/tests/oodle_lzna_bitknit_encoders.hpp"

namespace trovex::testenc {

namespace {

void bitknit_need(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

constexpr uint32_t kBitknitLongestMatch = 8223;
// A new distance has at most 20 further bits: 32 * (2^21 - 1) at most.
constexpr uint32_t kBitknitFarthest = 32 * ((uint32_t(1) << 21) - 1);

class BitknitWriter {
public:
    BitknitWriter(BitknitState& s, std::span<const uint8_t> data, size_t pos) : s_(s), data_(data), pos_(pos) {}

    RansSteps steps;

    size_t pos() const { return pos_; }

    // The bits the next n bytes would take as literals, from the models as
    // they stand now.
    double literals_cost(uint32_t n) {
        const size_t pos = pos_;
        double c = 0;
        cost_ = &c;
        for (uint32_t i = 0; i < n; ++i) literal();
        cost_ = nullptr;
        pos_ = pos;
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

    void first_byte() {
        raw(data_[0], 8);
        ++pos_;
    }

    void literal() {
        const uint32_t last = s_.last_match_distance;
        bitknit_need(last <= pos_, "literal source before the output");
        symbol(s_.literal[pos_ & 3], uint8_t(data_[pos_] - data_[pos_ - last]));
        ++pos_;
    }

    // A match of at most kBitknitLongestMatch bytes; false when the distance has no code.
    bool match(uint32_t length, uint32_t distance) {
        bitknit_need(length >= 2 && length <= kBitknitLongestMatch, "match length");
        int j = -1;
        for (int i = 0; i < 8; ++i)
            if (s_.recent_distances[(s_.recent_order >> (3 * i)) & 7] == distance) {
                j = i;
                break;
            }
        if (j < 0 && (distance == 0 || distance > kBitknitFarthest)) return false;
        BitknitLiteralModel& lit = s_.literal[pos_ & 3];
        if (length <= 33) {
            symbol(lit, length + 254);
        } else {
            const uint32_t nb = unsigned(std::bit_width(length - 32)) - 1;
            symbol(lit, 287 + nb);
            raw(length - 32 - (uint32_t(1) << nb), nb);
        }
        BitknitDistanceLsbModel& lsb = s_.distance_lsb[pos_ & 3];
        if (j >= 0) {
            symbol(lsb, uint32_t(j));
            if (cost_) return true;
            s_.recent_order = bitknit_order_after_recent(s_.recent_order, uint32_t(j));
        } else {
            const uint32_t q = (distance + 31) >> 5;
            const uint32_t d = ((distance + 31) & 31) + 8;
            const uint32_t nb = unsigned(std::bit_width(q)) - 1;
            const uint32_t bits = q - (uint32_t(1) << nb);
            symbol(lsb, d);
            symbol(s_.distance_bits, nb);
            if (nb < 16) {
                raw(bits, nb);
            } else {
                raw(bits >> 16, nb - 16);
                if (cost_) *cost_ += 16;
                else steps.word(bits & 0xFFFF);
            }
            if (cost_) return true;
            const uint32_t f6 = (s_.recent_order >> 18) & 7, f7 = (s_.recent_order >> 21) & 7;
            s_.recent_distances[f7] = s_.recent_distances[f6];
            s_.recent_distances[f6] = distance;
        }
        s_.last_match_distance = distance;
        pos_ += length;
        return true;
    }

private:
    template <typename M>
    void symbol(M& m, uint32_t sym) {
        bitknit_need(sym < M::kSymbols, "symbol");
        const uint32_t width = uint32_t(m.cum[sym + 1]) - m.cum[sym];
        if (cost_) {
            // A cost leaves the models as they are.
            *cost_ += 15 - std::log2(double(width));
            return;
        }
        steps.coded(m.cum[sym], width, 15);
        bitknit_need(bitknit_count_symbol(m, sym).has_value(), "model count");
    }

    void raw(uint32_t value, unsigned bits) {
        if (cost_) *cost_ += double(bits);
        else steps.raw(value, bits);
    }

    BitknitState& s_;
    std::span<const uint8_t> data_;
    size_t pos_;
    // Set while a cost is taken: the steps are counted, nothing moves.
    double* cost_ = nullptr;
};

uint32_t bitknit_le16_at(std::span<const uint8_t> data, size_t at) { return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8; }

}  // namespace

std::optional<Bytes> bitknit_quantum(LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end,
                                     BitknitState& state, const AdaptiveQuantumOptions& opt) {
    bitknit_need(begin < end && end <= data.size(), "quantum range");
    if (end - begin < (begin == 0 ? 5u : 4u)) return std::nullopt;
    BitknitWriter w(state, data, begin);
    if (begin == 0) w.first_byte();
    const size_t stop = end - 4;

    // The parser's guess at the recent distances: the slots and their order
    // moved as the matches it picks would move them. The writer finds each
    // distance in the slots as they really are when it is written.
    uint32_t guess[8];
    std::copy(std::begin(state.recent_distances), std::end(state.recent_distances), guess);
    uint32_t guess_order = state.recent_order;
    uint32_t slots[8];
    auto refresh = [&] {
        for (int i = 0; i < 8; ++i) slots[i] = guess[(guess_order >> (3 * i)) & 7];
    };
    refresh();
    RecentDistances rd{[&] { return std::span<const uint32_t>(slots, 8); },
                       [&](uint32_t d) {
                           int j = -1;
                           for (int i = 0; i < 8; ++i)
                               if (slots[i] == d) {
                                   j = i;
                                   break;
                               }
                           if (j >= 0) {
                               guess_order = bitknit_order_after_recent(guess_order, uint32_t(j));
                           } else {
                               guess[(guess_order >> 21) & 7] = guess[(guess_order >> 18) & 7];
                               guess[(guess_order >> 18) & 7] = d;
                           }
                           refresh();
                       }};
    LzParse parse;
    if (opt.matches) parse = parser.parse(w.pos(), stop, 0, rd);
    else parse.trailing_literals = uint32_t(stop - w.pos());
    for (const LzToken& t : parse.tokens) {
        for (uint32_t i = 0; i < t.lit_len; ++i) w.literal();
        if (opt.weigh_costs && t.match_len <= kBitknitLongestMatch &&
            w.match_cost(t.match_len, t.distance) >= w.literals_cost(t.match_len)) {
            for (uint32_t i = 0; i < t.match_len; ++i) w.literal();
            continue;
        }
        uint32_t left = t.match_len;
        while (left > 0) {
            // A remainder of one byte goes as a literal.
            const uint32_t n = left > kBitknitLongestMatch ? (left - kBitknitLongestMatch >= 2 ? kBitknitLongestMatch : left - 2) : left;
            if (n < 2 || !w.match(n, t.distance)) {
                for (uint32_t i = 0; i < left; ++i) w.literal();
                break;
            }
            left -= n;
        }
    }
    for (uint32_t i = 0; i < parse.trailing_literals; ++i) w.literal();
    bitknit_need(w.pos() == stop, "BitKnit parse does not cover the quantum");

    const uint32_t active = 0x10000 | bitknit_le16_at(data, stop);
    const uint32_t waiting = 0x10000 | bitknit_le16_at(data, stop + 2);
    return bitknit_payload(w.steps, active, waiting);
}

}  // namespace trovex::testenc
