#pragma once
// The LZNA codec: an LZ coder whose every decision is read through adaptive
// probability models from two interleaved rANS states. A quantum covers at
// most 0x4000 output bytes; the models and the match history carry over from
// quantum to quantum (and block to block) until a restart block resets them,
// while every quantum opens a fresh pair of rANS states.
//
// Three model kinds, every entry an unsigned 16-bit number:
// - nibble model: 16 starts of a cumulative distribution of total 0x8000;
// - 3-bit model: the same for 8 symbols;
// - bit model: the probability of a 0, at scale 2^13 or 2^14.
// The nibble and 3-bit steps are one vector compare and update (SSE2 where the
// target has it), equal lane for lane to the scalar rule below.
//
// The model steps and the history moves are public: the tests' encoder runs
// the decoder's own models.

#include <bit>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "trovex/error.hpp"

namespace trovex {

struct alignas(32) LznaNibbleModel {
    uint16_t p[16];
};
struct alignas(16) Lzna3BitModel {
    uint16_t p[8];
};

struct LznaLiteralSet {
    LznaNibbleModel upper[16];
    LznaNibbleModel lower[16];
    LznaNibbleModel unmatched[16];
};
struct LznaNearDistance {
    uint16_t third[2][16];
    LznaNibbleModel first;
    uint16_t second[16];
};
struct LznaFarDistance {
    LznaNibbleModel first_lo;
    LznaNibbleModel first_hi;
    uint16_t third[2][31];
    uint16_t second[31];
};
struct LznaLowDistance {
    LznaNibbleModel d[2];
    uint16_t v;
};
struct LznaLongLength {
    LznaNibbleModel first[4];
    LznaNibbleModel second;
    LznaNibbleModel third;
};

inline constexpr unsigned kLznaStates = 12;

// The models and the match history of one LZNA decompression. Slots 4..7 of
// the history are the four recent distances (4 the most recent); slots 0..3
// are working slots and keep their reset value.
struct LznaState {
    LznaLiteralSet literal[4];                       // by output position & 3
    LznaNibbleModel decision[kLznaStates * 8];       // [state][position & 7]
    Lzna3BitModel short_rep_length[4 * 4];           // [recent index][position & 3]
    LznaNearDistance near_distance[2];               // by the near selector bit
    LznaFarDistance far_distance;
    uint16_t literal_flag[kLznaStates * 8];          // 13-bit, [state][position & 7]
    LznaLongLength rep_long_length;
    LznaLowDistance low_distance[2];
    LznaLongLength far_long_length;
    uint32_t history[8];
    uint16_t near_selector[kLznaStates * 4];         // 14-bit, [state][position & 3]
    Lzna3BitModel far_short_length;
};

// Every model at its initial value, every history slot 1.
LznaState init_lzna_state();

// Decodes output[pos, end) from the quantum's compressed bytes; returns the
// input bytes consumed. `output` reaches from the stream's first output byte
// to at least `end`; matches may reach back to output[0].
Result<uint64_t> decode_lzna_quantum(LznaState& state, std::span<const uint8_t> input, std::span<uint8_t> output,
                                     uint64_t pos, uint64_t end);

// ------------------------------------------------------------------ model steps

// A decoded symbol with the part of the distribution it owns: [start, end).
struct LznaSymbol {
    uint32_t symbol;
    int32_t start;
    int32_t end;
};

// The nibble step for the 15-bit value t: k is the first entry above t
// (signed 16-bit compare; 16 when none), the symbol k - 1. Entry 0 is 0 and
// stays 0 (it is never above t), so k is at least 1. Every entry then
// moves 1/128 of the way to 0x7FD9 + 8i (entries above t) or 8i (the others),
// in 16-bit wrapping arithmetic with an arithmetic shift.
[[gnu::always_inline]] inline LznaSymbol lzna_nibble_step(LznaNibbleModel& m, uint32_t t) {
#if defined(__SSE2__)
    const __m128i base0 = _mm_setr_epi16(0, 8, 16, 24, 32, 40, 48, 56);
    const __m128i base1 = _mm_setr_epi16(64, 72, 80, 88, 96, 104, 112, 120);
    __m128i* v = reinterpret_cast<__m128i*>(m.p);
    const __m128i lo = _mm_load_si128(v), hi = _mm_load_si128(v + 1);
    const __m128i tv = _mm_set1_epi16(int16_t(t));
    const __m128i glo = _mm_cmpgt_epi16(lo, tv), ghi = _mm_cmpgt_epi16(hi, tv);
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(glo, ghi))) | 0x10000u;
    const unsigned k = unsigned(std::countr_zero(mask));
    const __m128i top = _mm_set1_epi16(0x7FD9);
    const __m128i tlo = _mm_add_epi16(base0, _mm_and_si128(glo, top));
    const __m128i thi = _mm_add_epi16(base1, _mm_and_si128(ghi, top));
    const __m128i nlo = _mm_add_epi16(lo, _mm_srai_epi16(_mm_sub_epi16(tlo, lo), 7));
    const __m128i nhi = _mm_add_epi16(hi, _mm_srai_epi16(_mm_sub_epi16(thi, hi), 7));
    // k = 0 (entry 0 above t) is for tables a stream cannot make: on its own
    // path, so that the symbol k - 1 and the read of its start need no wrap
    // (two steps fewer between the compare and the next model's address).
    if (k == 0) [[unlikely]] {
        const int32_t first = int16_t(_mm_cvtsi128_si32(lo));
        _mm_store_si128(v, nlo);
        _mm_store_si128(v + 1, nhi);
        return {15, 0, first};
    }
    const int32_t start = int16_t(m.p[k - 1]), above = int16_t(m.p[k & 15]);
    const int32_t end = k < 16 ? above : 0x8000;
    _mm_store_si128(v, nlo);
    _mm_store_si128(v + 1, nhi);
    return {k - 1, start, end};
#else
    unsigned k = 16;
    for (unsigned i = 0; i < 16; ++i)
        if (int16_t(m.p[i]) > int16_t(t)) {
            k = i;
            break;
        }
    const int32_t start = k ? int16_t(m.p[k - 1]) : 0;
    const int32_t end = k < 16 ? int16_t(m.p[k]) : 0x8000;
    for (unsigned i = 0; i < 16; ++i) {
        const uint16_t target = uint16_t((int16_t(m.p[i]) > int16_t(t) ? 0x7FD9 : 0) + 8 * i);
        m.p[i] = uint16_t(m.p[i] + (int16_t(uint16_t(target - m.p[i])) >> 7));
    }
    return {(k - 1) & 15, start, end};
#endif
}

// The 3-bit step: 8 entries, targets 0x7FE5 + 8i or 8i, end 0x8000 past the last.
[[gnu::always_inline]] inline LznaSymbol lzna_3bit_step(Lzna3BitModel& m, uint32_t t) {
#if defined(__SSE2__)
    const __m128i base = _mm_setr_epi16(0, 8, 16, 24, 32, 40, 48, 56);
    __m128i* v = reinterpret_cast<__m128i*>(m.p);
    const __m128i cur = _mm_load_si128(v);
    const __m128i g = _mm_cmpgt_epi16(cur, _mm_set1_epi16(int16_t(t)));
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(g, _mm_setzero_si128()))) | 0x100u;
    const unsigned k = unsigned(std::countr_zero(mask));
    const __m128i target = _mm_add_epi16(base, _mm_and_si128(g, _mm_set1_epi16(0x7FE5)));
    const __m128i next = _mm_add_epi16(cur, _mm_srai_epi16(_mm_sub_epi16(target, cur), 7));
    // k = 0 on its own path, as in the nibble step.
    if (k == 0) [[unlikely]] {
        const int32_t first = int16_t(_mm_cvtsi128_si32(cur));
        _mm_store_si128(v, next);
        return {7, 0, first};
    }
    const int32_t start = int16_t(m.p[k - 1]), above = int16_t(m.p[k & 7]);
    const int32_t end = k < 8 ? above : 0x8000;
    _mm_store_si128(v, next);
    return {k - 1, start, end};
#else
    unsigned k = 8;
    for (unsigned i = 0; i < 8; ++i)
        if (int16_t(m.p[i]) > int16_t(t)) {
            k = i;
            break;
        }
    const int32_t start = k ? int16_t(m.p[k - 1]) : 0;
    const int32_t end = k < 8 ? int16_t(m.p[k]) : 0x8000;
    for (unsigned i = 0; i < 8; ++i) {
        const uint16_t target = uint16_t((int16_t(m.p[i]) > int16_t(t) ? 0x7FE5 : 0) + 8 * i);
        m.p[i] = uint16_t(m.p[i] + (int16_t(uint16_t(target - m.p[i])) >> 7));
    }
    return {(k - 1) & 7, start, end};
#endif
}

// The bit model update after `bit` at scale 2^N with rate R.
template <unsigned N, unsigned R>
[[gnu::always_inline]] inline void lzna_bit_update(uint16_t& p, uint32_t bit) {
    if (bit == 0) p = uint16_t(p + (((1u << N) - p) >> R));
    else p = uint16_t(p - (p >> R));
}

// ------------------------------------------------------------------ history

// Pushes a new distance to the front: slots 4, 5, 6 move to 5, 6, 7.
inline void lzna_push_distance(LznaState& s, uint32_t d) {
    s.history[7] = s.history[6];
    s.history[6] = s.history[5];
    s.history[5] = s.history[4];
    s.history[4] = d;
}
// Moves recent slot 4 + j to the front; the slots before it move back by one.
inline void lzna_move_to_front(LznaState& s, unsigned j) {
    const uint32_t d = s.history[4 + j];
    for (unsigned i = j; i > 0; --i) s.history[4 + i] = s.history[3 + i];
    s.history[4] = d;
}
// The fix-up at the start of every quantum: a most recent distance of 0xC000
// or more gives way to the first later one below 0xC000, else to the distance 4.
inline void lzna_fix_history(LznaState& s) {
    if (s.history[4] < 0xC000) return;
    for (unsigned j = 1; j < 4; ++j) {
        if (s.history[4 + j] < 0xC000) {
            lzna_move_to_front(s, j);
            return;
        }
    }
    lzna_push_distance(s, 4);
}

// The decoder state after each kind of step, from the state before it.
inline constexpr uint8_t kLznaNextAfterLiteral[kLznaStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
constexpr unsigned lzna_after_short_rep(unsigned s) { return s < 7 ? 9 : 11; }
constexpr unsigned lzna_after_match(unsigned s) { return s < 7 ? 7 : 10; }
constexpr unsigned lzna_after_rep(unsigned s) { return s < 7 ? 8 : 11; }
inline constexpr unsigned kLznaInitialState = 5;

}  // namespace trovex
