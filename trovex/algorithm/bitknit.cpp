#include "trovex/algorithm/bitknit.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "trovex/algorithm/cmov.hpp"
#include "trovex/decoder/pointer.hpp"

namespace trovex {

namespace {

// Why a step stopped; the error value is made from it only on the way out,
// so the loop carries no error objects.
enum class BkStop : uint8_t {
    None,
    ShortInput,      // v1 wanted, v2 read position
    SearchIndex,     // v1 index, v2 bound (N + 1)
    AdaptIndex,      // v1 index, v2 bound (N)
    LookupRun,       // v1 run start, v2 run end, v3 lookup size
    LiteralPastEnd,  // v1 position
    LiteralSource,   // v1 position, v2 last distance
    FillBefore,      // v1 position
    FillPastEnd,     // v1 position, v2 length
    DistanceAbove,   // v1 distance, v2 position
    MatchPastEnd,    // v1 end
};

struct BkFail {
    BkStop stop = BkStop::None;
    BitknitModelKind kind = BitknitModelKind::Literal;
    uint64_t v1 = 0, v2 = 0, v3 = 0;
};

// The most input bytes one step of the loop reads (six 16-bit words).
constexpr uint64_t kBkStepInput = 16;

template <typename M>
bool bk_rebuild(M& m, BkFail& f) {
    int32_t at = 0;
    for (unsigned s = 0; s < M::kSymbols; ++s) {
        const int32_t end = ((int32_t(m.cum[s + 1]) - 1) >> M::kShift) + 1;
        if (end < at || end > int32_t(M::kLookup)) [[unlikely]] {
            f = {BkStop::LookupRun, M::kKind, uint64_t(int64_t(at)), uint64_t(int64_t(end)), M::kLookup};
            return false;
        }
        std::fill(m.lookup + at, m.lookup + end, uint16_t(s));
        at = end;
    }
    return true;
}

template <typename M>
bool bk_adapt(M& m, uint32_t s, BkFail& f) {
    m.countdown = 1024;
    if (s >= M::kSymbols) [[unlikely]] {
        f = {BkStop::AdaptIndex, M::kKind, s, M::kSymbols, 0};
        return false;
    }
    m.freq[s] = uint16_t(m.freq[s] + M::kBoost);
    int32_t sum = 0;
    for (unsigned i = 0; i < M::kSymbols; ++i) {
        sum += m.freq[i];
        m.cum[i + 1] = uint16_t(m.cum[i + 1] + ((sum - int32_t(m.cum[i + 1])) >> 1));
        m.freq[i] = 1;
    }
    return bk_rebuild(m, f);
}

#define BK_INLINE [[gnu::always_inline]] inline

template <typename M>
BK_INLINE bool bk_count(M& m, uint32_t s, BkFail& f) {
    m.freq[s] = uint16_t(m.freq[s] + 31);
    if (--m.countdown == 0) [[unlikely]]
        return bk_adapt(m, s, f);
    return true;
}

template <typename M>
BK_INLINE bool bk_decode(M& m, uint32_t& a, uint32_t& sym, BkFail& f) {
    const uint32_t v = a & 0x7FFF;
    // The search from the lookup's symbol: the lookup names the symbol
    // itself for most values, and a branch the predictor takes lets the
    // reads of its bounds start at once, where a step without a branch would
    // make them wait for a read and a compare.
    uint32_t s = m.lookup[v >> M::kShift];
    for (;;) {
        if (s + 1 >= M::kSymbols + 1) [[unlikely]] {
            f = {BkStop::SearchIndex, M::kKind, s + 1, M::kSymbols + 1, 0};
            return false;
        }
        if (v < m.cum[s + 1]) break;
        ++s;
    }
    const uint32_t lo = m.cum[s];
    a = v - lo + (uint32_t(m.cum[s + 1]) - lo) * (a >> 15);
    sym = s;
    return bk_count(m, s, f);
}

template <typename M>
void bk_init_model(M& m, uint32_t (*cum_of)(uint32_t)) {
    for (unsigned i = 0; i <= M::kSymbols; ++i) m.cum[i] = uint16_t(cum_of(i));
    std::fill(std::begin(m.freq), std::end(m.freq), uint16_t(1));
    m.countdown = 1024;
    BkFail f;
    if (!bk_rebuild(m, f)) throw DecoderFault("initializer should not fail");
}

// The cursor's fields in locals while the loop runs.
struct BkRun {
    BitknitState* s;
    const uint8_t* in;
    uint64_t in_len;
    uint64_t rd;
    uint8_t* out;
    uint64_t len;
    uint64_t pos;
    uint32_t a, b;
    uint32_t order;
    std::array<uint8_t, 4> lit_models, lsb_models;
    // Apart from the run, so that the run's fields can stay in registers.
    BkFail* f;
};

template <bool kChecked>
BK_INLINE bool bk_read16(BkRun& r, uint32_t& w) {
    if constexpr (kChecked) {
        if (r.in_len - r.rd < 2) [[unlikely]] {
            *r.f = {BkStop::ShortInput, BitknitModelKind::Literal, 2, r.rd, 0};
            return false;
        }
    }
    w = uint32_t(r.in[r.rd]) | uint32_t(r.in[r.rd + 1]) << 8;
    r.rd += 2;
    return true;
}

// With enough input known to be left the word is read in any case and
// taken without a branch.
template <bool kChecked>
BK_INLINE bool bk_renorm_swap(BkRun& r) {
    if constexpr (kChecked) {
        if (r.a < 0x10000) {
            uint32_t w;
            if (!bk_read16<true>(r, w)) return false;
            r.a = r.a << 16 | w;
        }
    } else {
        const uint32_t low = r.a < 0x10000;
        const uint32_t w = uint32_t(r.in[r.rd]) | uint32_t(r.in[r.rd + 1]) << 8;
        // A state falls below 0x10000 after a few symbols in no learnable order.
        r.a = cmov_select(low != 0, r.a << 16 | w, r.a);
        r.rd += 2 * low;
    }
    std::swap(r.a, r.b);
    return true;
}

BK_INLINE bool bk_write_literal(BkRun& r, uint32_t sym) {
    if (r.pos >= r.len) [[unlikely]] {
        *r.f = {BkStop::LiteralPastEnd, BitknitModelKind::Literal, r.pos, 0, 0};
        return false;
    }
    const uint32_t last = r.s->last_match_distance;
    if (last > r.pos) [[unlikely]] {
        *r.f = {BkStop::LiteralSource, BitknitModelKind::Literal, r.pos, last, 0};
        return false;
    }
    r.out[r.pos] = uint8_t(sym + r.out[r.pos - last]);
    ++r.pos;
    return true;
}

BK_INLINE bool bk_copy(BkRun& r, uint32_t dist, uint32_t length) {
    uint8_t* out = r.out;
    const uint64_t pos = r.pos;
    if (dist == 1) {
        if (pos == 0) [[unlikely]] {
            *r.f = {BkStop::FillBefore, BitknitModelKind::Literal, pos, 0, 0};
            return false;
        }
        if (length > r.len - pos) [[unlikely]] {
            *r.f = {BkStop::FillPastEnd, BitknitModelKind::Literal, pos, length, 0};
            return false;
        }
        std::memset(out + pos, out[pos - 1], length);
    } else {
        if (dist > pos) [[unlikely]] {
            *r.f = {BkStop::DistanceAbove, BitknitModelKind::Literal, dist, pos, 0};
            return false;
        }
        if (length > r.len - pos) [[unlikely]] {
            *r.f = {BkStop::MatchPastEnd, BitknitModelKind::Literal, pos + length, 0, 0};
            return false;
        }
        uint8_t* dst = out + pos;
        const uint8_t* src = dst - dist;
        const uint64_t room = r.len - pos;
        if (dist >= 16 && length + 16 <= room) {
            // Pieces may write past the match inside the quantum, where
            // later steps write again.
            for (uint32_t i = 0; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
        } else if (dist >= 8 && length + 8 <= room) {
            for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
        } else if (length < dist) {
            std::memcpy(dst, src, length);
        } else {
            uint32_t i = 0;
            if (dist >= 8) {
                for (; i + 8 <= length; i += 8) std::memcpy(dst + i, src + i, 8);
            } else if (dist >= 4) {
                for (; i + 4 <= length; i += 4) std::memcpy(dst + i, src + i, 4);
            }
            for (; i < length; ++i) dst[i] = src[i];
        }
    }
    r.pos = pos + length;
    return true;
}

#define BK_TRY(expr)              \
    do {                          \
        if (!(expr)) [[unlikely]] \
            return false;         \
    } while (0)

// One step of the loop: a literal or a match.
template <bool kChecked>
BK_INLINE bool bk_step(BkRun& r) {
    BitknitState& s = *r.s;
    const unsigned p3 = unsigned(r.pos & 3);
    uint32_t sym;
    BK_TRY(bk_decode(s.literal[r.lit_models[p3] & 3], r.a, sym, *r.f));
    BK_TRY(bk_renorm_swap<kChecked>(r));
    if (sym < 256) return bk_write_literal(r, sym);
    uint32_t length;
    if (sym < 288) {
        length = sym - 254;
    } else {
        const uint32_t nb = sym - 287;
        const uint32_t bits = r.a & ((uint32_t(1) << nb) - 1);
        r.a >>= nb;
        BK_TRY(bk_renorm_swap<kChecked>(r));
        length = (uint32_t(1) << nb) + bits + 32;
    }
    uint32_t d;
    BK_TRY(bk_decode(s.distance_lsb[r.lsb_models[p3] & 3], r.a, d, *r.f));
    BK_TRY(bk_renorm_swap<kChecked>(r));
    uint32_t dist;
    if (d < 8) {
        dist = s.recent_distances[(r.order >> (3 * d)) & 7];
        r.order = bitknit_order_after_recent(r.order, d);
    } else {
        uint32_t nb;
        BK_TRY(bk_decode(s.distance_bits, r.a, nb, *r.f));
        BK_TRY(bk_renorm_swap<kChecked>(r));
        const uint32_t low = nb & 15;
        uint32_t bits = r.a & ((uint32_t(1) << low) - 1);
        r.a >>= low;
        BK_TRY(bk_renorm_swap<kChecked>(r));
        if (nb >= 16) {
            uint32_t w;
            BK_TRY(bk_read16<kChecked>(r, w));
            bits = bits << 16 | w;
        }
        dist = 32 * (uint32_t(1) << nb) + 32 * bits + d - 39;
        const uint32_t f6 = (r.order >> 18) & 7, f7 = (r.order >> 21) & 7;
        s.recent_distances[f7] = s.recent_distances[f6];
        s.recent_distances[f6] = dist;
    }
    BK_TRY(bk_copy(r, dist, length));
    s.last_match_distance = dist;
    return true;
}

#undef BK_TRY
#undef BK_INLINE

bool bk_fast_loop(BkRun& shared) {
    BkRun r = shared;
    bool ok = true;
    while (r.pos + 4 < r.len && r.in_len - r.rd >= kBkStepInput) {
        if (!bk_step<false>(r)) [[unlikely]] {
            ok = false;
            break;
        }
    }
    shared = r;
    return ok;
}

TrovexError bk_with_model_context(BitknitModelKind kind, TrovexError e) {
    switch (kind) {
        case BitknitModelKind::Literal: return with_literal_context(std::move(e));
        case BitknitModelKind::DistanceLsb: return with_distance_lsb_context(std::move(e));
        case BitknitModelKind::DistanceBits: return with_distance_bits_context(std::move(e));
    }
    return wrap_error_source(std::move(e));
}

Status bk_model_check(BitknitModelKind kind, uint64_t a, uint64_t b) {
    switch (kind) {
        case BitknitModelKind::Literal: return expect_less_literal(a, b);
        case BitknitModelKind::DistanceLsb: return expect_less_distance_lsb(a, b);
        case BitknitModelKind::DistanceBits: return expect_less_distance_bits(a, b);
    }
    return {};
}

const char* bk_kind_name(BitknitModelKind kind) {
    switch (kind) {
        case BitknitModelKind::Literal: return "Literal";
        case BitknitModelKind::DistanceLsb: return "DistanceLsb";
        case BitknitModelKind::DistanceBits: return "DistanceBits";
    }
    return "";
}

// The error of a step, innermost link first: the model steps' failures
// carry the model's name, every other step's failure one plain link.
TrovexError bk_error(const BkFail& f, uint64_t in_len, uint64_t out_len) {
    switch (f.stop) {
        case BkStop::ShortInput:
            return wrap_error_source(
                TrovexError::message(fmt::format("Can't read {} bytes from [{}] at {}", f.v1, in_len, f.v2)));
        case BkStop::SearchIndex:
        case BkStop::AdaptIndex: {
            Status s = bk_model_check(f.kind, f.v1, f.v2);
            return bk_with_model_context(f.kind, std::move(s).error());
        }
        case BkStop::LookupRun:
            return bk_with_model_context(
                f.kind, TrovexError::with_context(fmt::format("{}..{} can't index [{}]", int64_t(f.v1),
                                                              int64_t(f.v2), f.v3),
                                                  bk_kind_name(f.kind)));
        case BkStop::LiteralPastEnd:
            return wrap_error_source(TrovexError::message(fmt::format("Expected {} < {}", f.v1, out_len)));
        case BkStop::LiteralSource:
            return wrap_error_source(TrovexError::message(fmt::format("[_; {}][{} - {}]", out_len, f.v1, f.v2)));
        case BkStop::FillBefore:
            return wrap_error_source(TrovexError::message(
                fmt::format("Error getting {} from slice with length {}", int64_t(f.v1) - 1, out_len)));
        case BkStop::FillPastEnd:
            return wrap_error_source(TrovexError::message(
                fmt::format("Error getting {}..Len({}) from slice with length {}", f.v1, f.v2, out_len)));
        case BkStop::DistanceAbove:
            return wrap_error_source(TrovexError::message(fmt::format("Expected {} <= {}", f.v1, f.v2)));
        case BkStop::MatchPastEnd:
            return wrap_error_source(TrovexError::message(fmt::format("Expected {} <= {}", f.v1, out_len)));
        case BkStop::None: break;
    }
    return TrovexError::fault("BitKnit step stopped without a reason");
}

BkRun bk_run_of(BitknitCursor& c, BkFail& f) {
    BkRun r;
    r.f = &f;
    r.s = c.state;
    r.in = c.input.data();
    r.in_len = c.input.size();
    r.rd = c.read_pos;
    r.out = c.output.data();
    r.len = c.output.size();
    r.pos = c.write_pos;
    r.a = c.a;
    r.b = c.b;
    r.order = c.state->recent_order;
    r.lit_models = c.literal_models;
    r.lsb_models = c.distance_lsb_models;
    return r;
}

void bk_store(BitknitCursor& c, const BkRun& r) {
    c.read_pos = r.rd;
    c.write_pos = r.pos;
    c.a = r.a;
    c.b = r.b;
}

uint32_t bk_literal_cum(uint32_t i) { return i <= 264 ? i * 32732 / 264 : i + 32468; }
uint32_t bk_lsb_cum(uint32_t i) { return i * 32768 / 40; }
uint32_t bk_bits_cum(uint32_t i) { return i * 32768 / 21; }

BitknitState bk_initial_state() {
    BitknitState s;
    std::fill(std::begin(s.recent_distances), std::end(s.recent_distances), 1u);
    s.last_match_distance = 1;
    s.recent_order = kBitknitInitialOrder;
    for (auto& m : s.literal) bk_init_model(m, bk_literal_cum);
    for (auto& m : s.distance_lsb) bk_init_model(m, bk_lsb_cum);
    bk_init_model(s.distance_bits, bk_bits_cum);
    return s;
}

}  // namespace

BitknitState init_bitknit_state() {
    static const BitknitState initial = bk_initial_state();
    return initial;
}

BitknitCursor make_bitknit_cursor(BitknitState& state, std::span<const uint8_t> input, std::span<uint8_t> output,
                                  uint64_t write_pos) {
    BitknitCursor c;
    c.state = &state;
    c.input = input;
    c.output = output;
    c.write_pos = write_pos;
    return c;
}

Status bitknit_renorm_and_swap(BitknitCursor& c) {
    BkFail f;
    BkRun r = bk_run_of(c, f);
    if (!bk_renorm_swap<true>(r)) return err(bk_error(*r.f, c.input.size(), c.output.size()));
    bk_store(c, r);
    return {};
}

template <typename M>
Result<uint32_t> bitknit_decode_symbol(M& m, uint32_t& a) {
    BkFail f;
    uint32_t sym = 0;
    if (!bk_decode(m, a, sym, f)) return err(bk_error(f, 0, 0));
    return sym;
}

template <typename M>
Status bitknit_count_symbol(M& m, uint32_t s) {
    BkFail f;
    if (s >= M::kSymbols) f = {BkStop::AdaptIndex, M::kKind, s, M::kSymbols, 0};
    else if (bk_count(m, s, f)) return {};
    return err(bk_error(f, 0, 0));
}

template <typename M>
Status bitknit_adapt_model(M& m, uint32_t s) {
    BkFail f;
    if (!bk_adapt(m, s, f)) return err(bk_error(f, 0, 0));
    return {};
}

template <typename M>
Status bitknit_rebuild_lookup(M& m) {
    BkFail f;
    if (!bk_rebuild(m, f)) return err(bk_error(f, 0, 0));
    return {};
}

#define TROVEX_BITKNIT_MODEL(M)                                                 \
    template Result<uint32_t> bitknit_decode_symbol<M>(M&, uint32_t&);          \
    template Status bitknit_count_symbol<M>(M&, uint32_t);                      \
    template Status bitknit_adapt_model<M>(M&, uint32_t);                       \
    template Status bitknit_rebuild_lookup<M>(M&);
TROVEX_BITKNIT_MODEL(BitknitLiteralModel)
TROVEX_BITKNIT_MODEL(BitknitDistanceLsbModel)
TROVEX_BITKNIT_MODEL(BitknitDistanceBitsModel)
#undef TROVEX_BITKNIT_MODEL

Status bitknit_write_literal(BitknitCursor& c, uint32_t symbol) {
    BkFail f;
    BkRun r = bk_run_of(c, f);
    if (!bk_write_literal(r, symbol)) return err(bk_error(*r.f, c.input.size(), c.output.size()));
    bk_store(c, r);
    return {};
}

Status bitknit_copy_match(BitknitCursor& c, uint32_t distance, uint32_t length) {
    BkFail f;
    BkRun r = bk_run_of(c, f);
    if (!bk_copy(r, distance, length)) return err(bk_error(*r.f, c.input.size(), c.output.size()));
    bk_store(c, r);
    return {};
}

Result<uint64_t> decode_bitknit_quantum(BitknitCursor& c) {
    BkFail f;
    BkRun r = bk_run_of(c, f);
    const uint64_t in_len = r.in_len, out_len = r.len;
    auto fail = [&]() { return err(bk_error(*r.f, in_len, out_len)); };

    // ---- set-up: the two states packed into the first words
    uint32_t lo, hi;
    if (!bk_read16<true>(r, lo)) {
        r.f->v1 = 4;
        return fail();
    }
    if (!bk_read16<true>(r, hi)) {
        *r.f = {BkStop::ShortInput, BitknitModelKind::Literal, 4, r.rd - 2, 0};
        return fail();
    }
    const uint32_t v = lo | hi << 16;
    if (v < 0x10000) return uint64_t(0);
    const uint32_t n = v & 0xF;
    uint32_t a = v >> 4;
    uint32_t w;
    if (v < 0x100000) {
        if (!bk_read16<true>(r, w)) return fail();
        a = a << 16 | w;
    }
    r.a = a >> n;
    if (r.a < 0x10000) {
        if (!bk_read16<true>(r, w)) return fail();
        r.a = r.a << 16 | w;
    }
    if (!bk_read16<true>(r, w)) return fail();
    r.b = ((a << 16) | w) & ((uint32_t(0x10000) << n) - 1);
    r.b |= uint32_t(0x10000) << n;
    if (r.pos == 0) {
        if (out_len == 0) return err(TrovexError::message(fmt::format("Expected {} < {}", 0, 0)));
        r.out[0] = uint8_t(r.a);
        r.a >>= 8;
        if (!bk_renorm_swap<true>(r)) return fail();
        r.pos = 1;
    }

    // ---- the commands, up to the 4 bytes of the final states
    bool ok = true;
    while (ok && r.pos + 4 < r.len) {
        ok = bk_fast_loop(r);
        if (ok && r.pos + 4 < r.len) ok = bk_step<true>(r);
    }
    if (!ok) return fail();

    // ---- closing: the low 16 bits of A, then of B
    bk_store(c, r);
    for (int k = 0; k < 2; ++k) {
        const uint64_t at = r.pos + 2 * k;
        if (at > r.len || r.len - at < 2) return err(TrovexError::message(fmt::format("{} out of bounds", at)));
        const uint32_t x = k == 0 ? r.a : r.b;
        r.out[at] = uint8_t(x);
        r.out[at + 1] = uint8_t(x >> 8);
    }
    c.state->recent_order = r.order;
    return r.rd;
}

}  // namespace trovex
