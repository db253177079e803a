#include "trovex/algorithm/lzna.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace trovex {

namespace {

void lzna_init_nibble(LznaNibbleModel& m) {
    for (unsigned i = 0; i < 16; ++i) m.p[i] = uint16_t(i * 0x800);
}
void lzna_init_3bit(Lzna3BitModel& m) {
    for (unsigned i = 0; i < 8; ++i) m.p[i] = uint16_t(i * 0x1000);
}
template <size_t N>
void lzna_init_bits(uint16_t (&p)[N], uint16_t value) {
    for (uint16_t& x : p) x = value;
}
void lzna_init_long_length(LznaLongLength& m) {
    for (auto& f : m.first) lzna_init_nibble(f);
    lzna_init_nibble(m.second);
    lzna_init_nibble(m.third);
}

// A state falls below this before a word is shifted in.
constexpr uint64_t kLznaRenormBound = uint64_t(1) << 31;
// The most input bytes one step of the loop can read (13 primitives of at most
// 4 bytes): with this much left the step needs no input checks.
constexpr size_t kLznaStepInput = 64;

enum class LznaStop : uint8_t { None, ShortInput, MatchByte, DistanceZero, DistanceAbove, MatchPastEnd };

// The reading position of one quantum: the two rANS states (a the active
// one), the input left, the output position and the decoder state number.
struct LznaCursor {
    LznaState* s;
    uint8_t* out;
    uint64_t pos;
    uint64_t end;
    uint64_t a;
    uint64_t b;
    const uint8_t* in;
    const uint8_t* in_end;
    unsigned state;
    LznaStop stop;
    uint64_t stop_value;
    uint64_t stop_extra;
};

#define LZNA_INLINE [[gnu::always_inline]] inline

LZNA_INLINE uint32_t lzna_load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// Renormalises the state a primitive left and swaps the two states. With
// enough input known to be left the word is read in any case and taken
// without a branch.
template <bool kChecked>
LZNA_INLINE bool lzna_next(LznaCursor& c, uint64_t x) {
    if constexpr (kChecked) {
        if (x < kLznaRenormBound) {
            if (c.in_end - c.in < 4) [[unlikely]] {
                c.stop = LznaStop::ShortInput;
                c.stop_value = uint64_t(c.in_end - c.in);
                return false;
            }
            x = x << 32 | lzna_load_le32(c.in);
            c.in += 4;
        }
    } else {
        const bool low = x < kLznaRenormBound;
        const uint64_t word = lzna_load_le32(c.in);
        x = low ? (x << 32 | word) : x;
        c.in += low ? 4 : 0;
    }
    c.a = c.b;
    c.b = x;
    return true;
}

template <bool kChecked, unsigned N, unsigned R>
LZNA_INLINE bool lzna_bit(LznaCursor& c, uint16_t& p, uint32_t& bit) {
    const uint64_t x = c.a;
    const uint32_t pv = p;
    const uint64_t q = (x >> N) * pv;
    const uint64_t low = x & ((uint64_t(1) << N) - 1);
    const bool one = low >= pv;
    bit = one;
    const uint64_t nx = one ? x - q - pv : q + low;
    p = uint16_t(one ? pv - (pv >> R) : pv + (((1u << N) - pv) >> R));
    return lzna_next<kChecked>(c, nx);
}

LZNA_INLINE uint64_t lzna_after_symbol(uint64_t x, const LznaSymbol& s) {
    return (x >> 15) * uint64_t(int64_t(s.end) - int64_t(s.start)) + (x & 0x7FFF) - uint64_t(int64_t(s.start));
}

template <bool kChecked>
LZNA_INLINE bool lzna_nibble(LznaCursor& c, LznaNibbleModel& m, uint32_t& sym) {
    const LznaSymbol s = lzna_nibble_step(m, uint32_t(c.a & 0x7FFF));
    sym = s.symbol;
    return lzna_next<kChecked>(c, lzna_after_symbol(c.a, s));
}

template <bool kChecked>
LZNA_INLINE bool lzna_3bit(LznaCursor& c, Lzna3BitModel& m, uint32_t& sym) {
    const LznaSymbol s = lzna_3bit_step(m, uint32_t(c.a & 0x7FFF));
    sym = s.symbol;
    return lzna_next<kChecked>(c, lzna_after_symbol(c.a, s));
}

template <bool kChecked>
LZNA_INLINE bool lzna_raw(LznaCursor& c, unsigned n, uint32_t& value) {
    value = uint32_t(c.a & ((uint64_t(1) << n) - 1));
    return lzna_next<kChecked>(c, c.a >> n);
}

#define LZNA_TRY(expr)        \
    do {                      \
        if (!(expr)) [[unlikely]] \
            return false;     \
    } while (0)

// The rising part x of a distance: a count c, up to two modelled bits below
// its top bit, then c - 2 raw bits.
template <bool kChecked, size_t S>
LZNA_INLINE bool lzna_distance_bits(LznaCursor& c, unsigned count, uint16_t (&second)[S], uint16_t (&third)[2][S],
                               uint32_t& x) {
    if (count == 0) {
        x = 1;
        return true;
    }
    uint32_t b1, b2;
    LZNA_TRY((lzna_bit<kChecked, 14, 6>(c, second[count - 1], b1)));
    x = b1 + 2;
    if (count >= 2) {
        LZNA_TRY((lzna_bit<kChecked, 14, 6>(c, third[b1][count - 1], b2)));
        x = 2 * x + b2;
    }
    if (count >= 3) {
        uint32_t raw;
        LZNA_TRY(lzna_raw<kChecked>(c, count - 2, raw));
        x = (x << (count - 2)) + raw;
    }
    return true;
}

// The low part: distance = (x - 1) * 32 + 1 + 2e + v, kept to 32 bits.
template <bool kChecked>
LZNA_INLINE bool lzna_low_part(LznaCursor& c, uint32_t x, uint32_t& distance) {
    LznaLowDistance& low = c.s->low_distance[x == 1 ? 1 : 0];
    // The distance lies in (base, base + 32]: its source is fetched while
    // the low part decodes.
    const uint64_t base = (uint64_t(x) - 1) * 32;
    if (base + 32 <= c.pos) {
        __builtin_prefetch(c.out + (c.pos - base - 32));
        __builtin_prefetch(c.out + (c.pos - base - 1));
    }
    uint32_t v, e;
    LZNA_TRY((lzna_bit<kChecked, 14, 6>(c, low.v, v)));
    LZNA_TRY(lzna_nibble<kChecked>(c, low.d[v], e));
    distance = uint32_t((uint64_t(x) - 1) * 32 + 1 + 2 * e + v);
    return true;
}

template <bool kChecked>
LZNA_INLINE bool lzna_near_distance(LznaCursor& c, unsigned set, uint32_t& distance) {
    LznaNearDistance& m = c.s->near_distance[set];
    uint32_t count, x;
    LZNA_TRY(lzna_nibble<kChecked>(c, m.first, count));
    LZNA_TRY(lzna_distance_bits<kChecked>(c, count, m.second, m.third, x));
    return lzna_low_part<kChecked>(c, x, distance);
}

template <bool kChecked>
LZNA_INLINE bool lzna_far_distance(LznaCursor& c, uint32_t& distance) {
    LznaFarDistance& m = c.s->far_distance;
    uint32_t count, x;
    LZNA_TRY(lzna_nibble<kChecked>(c, m.first_lo, count));
    if (count == 15) {
        uint32_t more;
        LZNA_TRY(lzna_nibble<kChecked>(c, m.first_hi, more));
        count += more;
    }
    LZNA_TRY(lzna_distance_bits<kChecked>(c, count, m.second, m.third, x));
    return lzna_low_part<kChecked>(c, x, distance);
}

template <bool kChecked>
LZNA_INLINE bool lzna_long_length(LznaCursor& c, LznaLongLength& m, uint32_t& length) {
    uint32_t l;
    LZNA_TRY(lzna_nibble<kChecked>(c, m.first[c.pos & 3], l));
    if (l >= 12) {
        uint32_t b;
        LZNA_TRY(lzna_nibble<kChecked>(c, m.second, b));
        if (b == 15) {
            uint32_t more;
            LZNA_TRY(lzna_nibble<kChecked>(c, m.third, more));
            b += more;
        }
        unsigned k = 0;
        uint32_t base = 0;
        if (b != 0) {
            k = (b - 1) >> 1;
            base = ((((b - 1) & 1) + 2) << k) - 1;
        }
        uint32_t raw;
        LZNA_TRY(lzna_raw<kChecked>(c, k, raw));
        l += (raw + base) * 4;
    }
    length = l;
    return true;
}

// Copies n bytes to dst from d bytes back, as a forward byte-by-byte copy
// would (a distance below the length repeats the pattern of its last d
// bytes). `room` bytes from dst are the quantum's: pieces may write past n
// inside them, where later steps write again.
LZNA_INLINE void lzna_copy_bytes(uint8_t* dst, uint64_t d, uint64_t n, uint64_t room) {
    const uint8_t* src = dst - d;
    if (d >= 16 && n + 16 <= room) {
        for (uint64_t i = 0; i < n; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (d >= 8 && n + 8 <= room) {
        for (uint64_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (d == 1) {
        std::memset(dst, src[0], n);
    } else if (n < d) {
        std::memcpy(dst, src, n);
    } else {
        for (uint64_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Copies n bytes from distance d back.
LZNA_INLINE bool lzna_copy(LznaCursor& c, uint32_t d, uint32_t n) {
    if (d == 0) [[unlikely]] {
        c.stop = LznaStop::DistanceZero;
        return false;
    }
    if (d > c.pos) [[unlikely]] {
        c.stop = LznaStop::DistanceAbove;
        c.stop_value = d;
        return false;
    }
    if (n > c.end - c.pos) [[unlikely]] {
        c.stop = LznaStop::MatchPastEnd;
        c.stop_value = n;
        return false;
    }
    lzna_copy_bytes(c.out + c.pos, d, n, c.end - c.pos);
    c.pos += n;
    return true;
}

// A literal with match byte m.
template <bool kChecked>
LZNA_INLINE bool lzna_literal(LznaCursor& c, uint32_t m) {
    LznaLiteralSet& set = c.s->literal[c.pos & 3];
    uint32_t hi, lo;
    LZNA_TRY(lzna_nibble<kChecked>(c, set.upper[m >> 4], hi));
    LznaNibbleModel* low = hi == (m >> 4) ? &set.lower[m & 15] : &set.unmatched[hi];
    LZNA_TRY(lzna_nibble<kChecked>(c, *low, lo));
    c.out[c.pos++] = uint8_t(hi << 4 | lo);
    c.state = kLznaNextAfterLiteral[c.state];
    return true;
}

// One step of the loop: a literal, a single-byte repeat or a match.
template <bool kChecked>
LZNA_INLINE bool lzna_step(LznaCursor& c) {
    LznaState& s = *c.s;
    const uint32_t recent = s.history[4];
    if (recent > c.pos) [[unlikely]] {
        c.stop = LznaStop::MatchByte;
        c.stop_value = recent;
        return false;
    }
    const uint32_t m = c.out[c.pos - recent];
    const unsigned p7 = unsigned(c.pos & 7), p3 = unsigned(c.pos & 3);
    uint32_t flag;
    LZNA_TRY((lzna_bit<kChecked, 13, 5>(c, s.literal_flag[c.state * 8 + p7], flag)));
    if (flag == 0) return lzna_literal<kChecked>(c, m);
    uint32_t d;
    LZNA_TRY(lzna_nibble<kChecked>(c, s.decision[c.state * 8 + p7], d));
    uint32_t length, distance;
    switch (d) {
        case 0:
            c.out[c.pos++] = uint8_t(m);
            c.state = lzna_after_short_rep(c.state);
            return true;
        case 1: {
            uint32_t set;
            LZNA_TRY((lzna_bit<kChecked, 14, 4>(c, s.near_selector[c.state * 4 + p3], set)));
            length = 3 + set;
            LZNA_TRY(lzna_near_distance<kChecked>(c, set, distance));
            lzna_push_distance(s, distance);
            c.state = lzna_after_match(c.state);
            break;
        }
        case 2:
        case 3:
            if (d == 2) {
                LZNA_TRY(lzna_3bit<kChecked>(c, s.far_short_length, length));
                length += 5;
            } else {
                LZNA_TRY(lzna_long_length<kChecked>(c, s.far_long_length, length));
                length += 13;
            }
            LZNA_TRY(lzna_far_distance<kChecked>(c, distance));
            lzna_push_distance(s, distance);
            c.state = lzna_after_match(c.state);
            break;
        default: {
            unsigned j;
            if (d >= 12) {
                j = d - 12;
                length = 2;
            } else {
                j = (d - 4) >> 1;
                if ((d & 1) == 0) {
                    LZNA_TRY(lzna_3bit<kChecked>(c, s.short_rep_length[j * 4 + p3], length));
                    length += 3;
                } else {
                    LZNA_TRY(lzna_long_length<kChecked>(c, s.rep_long_length, length));
                    length += 11;
                }
            }
            distance = s.history[4 + j];
            lzna_move_to_front(s, j);
            c.state = lzna_after_rep(c.state);
            break;
        }
    }
    return lzna_copy(c, distance, length);
}

#undef LZNA_TRY
#undef LZNA_INLINE

// Steps while at least kLznaStepInput input bytes remain: no input checks.
bool lzna_fast_loop(LznaCursor& shared) {
    LznaCursor c = shared;
    bool ok = true;
    while (c.pos + 8 < c.end && c.in_end - c.in >= ptrdiff_t(kLznaStepInput)) {
        if (!lzna_step<false>(c)) [[unlikely]] {
            ok = false;
            break;
        }
    }
    shared = c;
    return ok;
}

// Reads one state header: a byte whose high nibble counts the bytes that
// follow (big-endian), its low nibble the state's low 4 bits.
Result<uint64_t> lzna_state_header(std::span<const uint8_t> input, size_t& at) {
    auto byte = [&](uint8_t& v) -> Status {
        if (at >= input.size()) return err(TrovexError::message(fmt::format("Expected {} <= {}", 1, 0)));
        v = input[at++];
        return {};
    };
    uint8_t b;
    if (auto r = byte(b); !r) return err(wrap_error_source(std::move(r).error()));
    const unsigned count = b >> 4;
    if (count > 8) return raise_fault(fmt::format("{}", count));
    uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t x;
        if (auto r = byte(x); !r) return err(wrap_error_source(std::move(r).error()));
        v = v << 8 | x;
    }
    return v * 16 + (b & 15);
}

}  // namespace

LznaState init_lzna_state() {
    LznaState s;
    for (auto& set : s.literal) {
        for (auto& m : set.upper) lzna_init_nibble(m);
        for (auto& m : set.lower) lzna_init_nibble(m);
        for (auto& m : set.unmatched) lzna_init_nibble(m);
    }
    for (auto& m : s.decision) lzna_init_nibble(m);
    for (auto& m : s.short_rep_length) lzna_init_3bit(m);
    for (auto& n : s.near_distance) {
        for (auto& t : n.third) lzna_init_bits(t, 0x2000);
        lzna_init_nibble(n.first);
        lzna_init_bits(n.second, 0x2000);
    }
    lzna_init_nibble(s.far_distance.first_lo);
    lzna_init_nibble(s.far_distance.first_hi);
    for (auto& t : s.far_distance.third) lzna_init_bits(t, 0x2000);
    lzna_init_bits(s.far_distance.second, 0x2000);
    lzna_init_bits(s.literal_flag, 0x1000);
    lzna_init_long_length(s.rep_long_length);
    for (auto& l : s.low_distance) {
        lzna_init_nibble(l.d[0]);
        lzna_init_nibble(l.d[1]);
        l.v = 0x2000;
    }
    lzna_init_long_length(s.far_long_length);
    for (uint32_t& h : s.history) h = 1;
    lzna_init_bits(s.near_selector, 0x2000);
    lzna_init_3bit(s.far_short_length);
    return s;
}

Result<uint64_t> decode_lzna_quantum(LznaState& state, std::span<const uint8_t> input, std::span<uint8_t> output,
                                     uint64_t pos, uint64_t end) {
    if (end > output.size() || pos >= end)
        return raise_fault(fmt::format("quantum Output[{}]..Output[{}] outside an output of {} bytes", pos, end,
                                       output.size()));
    lzna_fix_history(state);
    size_t at = 0;
    TROVEX_TRY(uint64_t first, lzna_state_header(input, at));
    TROVEX_TRY(uint64_t second, lzna_state_header(input, at));

    LznaCursor c{};
    c.s = &state;
    c.out = output.data();
    c.pos = pos;
    c.end = end;
    c.a = first;
    c.b = second;
    c.in = input.data() + at;
    c.in_end = input.data() + input.size();
    c.state = kLznaInitialState;
    c.stop = LznaStop::None;

    bool ok = true;
    if (pos == 0) {
        uint32_t zero;
        ok = lzna_raw<true>(c, 1, zero);
        if (ok) {
            if (zero) c.out[c.pos++] = 0;
            else ok = lzna_literal<true>(c, 0);
        }
    }
    while (ok && c.pos + 8 < c.end) {
        ok = lzna_fast_loop(c);
        if (ok && c.pos + 8 < c.end) ok = lzna_step<true>(c);
    }
    if (!ok) {
        switch (c.stop) {
            case LznaStop::ShortInput:
                return err(wrap_error_source(TrovexError::message(fmt::format("Expected {} <= {}", 4, c.stop_value))));
            case LznaStop::MatchByte:
                return raise_fault(fmt::format("match byte from distance {} before Output[{}]", c.stop_value, c.pos));
            case LznaStop::DistanceZero: return raise_fault(fmt::format("match of distance 0 at Output[{}]", c.pos));
            case LznaStop::DistanceAbove:
                return raise_fault(fmt::format("match distance {} above Output[{}]", c.stop_value, c.pos));
            case LznaStop::MatchPastEnd:
                return raise_fault(
                    fmt::format("match of {} bytes at Output[{}] passes Output[{}]", c.stop_value, c.pos, c.end));
            case LznaStop::None: break;
        }
        return raise_fault("LZNA step stopped without a reason");
    }
    if (c.pos + 8 != c.end)
        return err(TrovexError::message(fmt::format("Expected {} == {}", c.pos, int64_t(c.end) - 8)));
    uint8_t* tail = c.out + c.end - 8;
    for (unsigned i = 0; i < 4; ++i) {
        tail[i] = uint8_t(c.a >> (8 * i));
        tail[4 + i] = uint8_t(c.b >> (8 * i));
    }
    return uint64_t(c.in - input.data());
}

}  // namespace trovex
