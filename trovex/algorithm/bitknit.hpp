#pragma once
// The BitKnit codec: an LZ coder whose literals, match lengths and distances
// are coded with adaptive frequency models through two interleaved rANS
// states of 32 bits with 15-bit probabilities, read straight from a quantum's
// input bytes (little-endian 16-bit words).
//
// The models, the eight recent distances with their order word and the last
// match distance live in `BitknitState` and carry over from quantum to quantum
// until a restart block resets them; the two rANS states are set up afresh
// from the first bytes of every quantum, and their final values are the
// quantum's last 4 output bytes.
//
// The model steps are public: the tests' encoder runs the decoder's own models.

#include <array>
#include <cstdint>
#include <span>

#include "trovex/error.hpp"

namespace trovex {

enum class BitknitModelKind : uint8_t { Literal, DistanceLsb, DistanceBits };

// One adaptive model: cum holds the N + 1 cumulative frequencies (cum[0] = 0,
// cum[N] = 0x8000, strictly increasing; symbol s owns cum[s] .. cum[s+1]-1),
// freq the counts gathered since the last adaptation, lookup the symbol that
// owns value b << kShift for every entry b.
template <BitknitModelKind K, unsigned N, unsigned L, unsigned Shift, uint16_t Boost>
struct BitknitModel {
    static constexpr BitknitModelKind kKind = K;
    static constexpr unsigned kSymbols = N;
    static constexpr unsigned kLookup = L;
    static constexpr unsigned kShift = Shift;
    static constexpr uint16_t kBoost = Boost;

    uint16_t cum[N + 1];
    uint16_t freq[N];
    uint16_t lookup[L];
    uint16_t countdown;
};

// 0..255 literal bytes (added to the byte at the last match distance),
// 256..287 match lengths 2..33, 288..299 long lengths with 1..12 extra bits.
using BitknitLiteralModel = BitknitModel<BitknitModelKind::Literal, 300, 512, 6, 725>;
// 0..7 a recent distance by order position, 8..39 the low part of a new one.
using BitknitDistanceLsbModel = BitknitModel<BitknitModelKind::DistanceLsb, 40, 64, 9, 985>;
// The count of further distance bits, 0..20.
using BitknitDistanceBitsModel = BitknitModel<BitknitModelKind::DistanceBits, 21, 64, 9, 1004>;

inline constexpr uint32_t kBitknitInitialOrder = 0xFAC688;

struct BitknitState {
    uint32_t recent_distances[8];
    uint32_t last_match_distance;
    // Eight 3-bit fields: field j names the slot recent-distance symbol j uses.
    uint32_t recent_order;
    BitknitLiteralModel literal[4];
    BitknitDistanceLsbModel distance_lsb[4];
    BitknitDistanceBitsModel distance_bits;
};

// A fresh state: every slot and the last distance 1, the order 0xFAC688, the
// models at their initial tables. A failure to build the initial lookups is a
// broken invariant and throws `DecoderFault` "initializer should not fail".
BitknitState init_bitknit_state();

// The transient record of one quantum.
struct BitknitCursor {
    BitknitState* state = nullptr;
    std::span<const uint8_t> input;
    uint64_t read_pos = 0;
    // The output from index 0 up to the quantum's end.
    std::span<uint8_t> output;
    uint64_t write_pos = 0;
    std::array<uint8_t, 4> literal_models{0, 1, 2, 3};
    std::array<uint8_t, 4> distance_lsb_models{0, 1, 2, 3};
    uint32_t a = 0x10000;
    uint32_t b = 0x10000;
};

// A cursor as the stream layer makes one for every compressed quantum.
BitknitCursor make_bitknit_cursor(BitknitState& state, std::span<const uint8_t> input, std::span<uint8_t> output,
                                  uint64_t write_pos);

// Decodes the quantum from the cursor's write position to the end of its
// output; returns the input bytes consumed (0 when the first word is below
// 0x10000).
Result<uint64_t> decode_bitknit_quantum(BitknitCursor& cursor);

// ------------------------------------------------------------------ steps

// If A is below 0x10000 a 16-bit word is shifted in; then A and B trade places.
Status bitknit_renorm_and_swap(BitknitCursor& c);
// Decodes one symbol of `m` from A (A is replaced) and counts it.
template <typename M>
Result<uint32_t> bitknit_decode_symbol(M& m, uint32_t& a);
// Counts symbol s (31 more in its count) and adapts after 1024 symbols.
template <typename M>
Status bitknit_count_symbol(M& m, uint32_t s);
// Moves the cumulative table halfway to the counts (symbol s boosted) and
// rebuilds the lookup.
template <typename M>
Status bitknit_adapt_model(M& m, uint32_t s);
template <typename M>
Status bitknit_rebuild_lookup(M& m);
// Writes symbol + the byte at the last match distance at the write position.
Status bitknit_write_literal(BitknitCursor& c, uint32_t symbol);
// Copies a match of `length` bytes from `distance` back at the write position
// (forward, byte by byte in effect) and advances.
Status bitknit_copy_match(BitknitCursor& c, uint32_t distance, uint32_t length);

// The order word after recent-distance symbol d: its slot moves to the front.
constexpr uint32_t bitknit_order_after_recent(uint32_t order, uint32_t d) {
    const uint32_t k = (order >> (3 * d)) & 7;
    const uint32_t fields = (uint32_t(1) << (3 * (d + 1))) - 1;
    return (order & ~fields) | ((order << 3) & fields & ~uint32_t(7)) | k;
}

}  // namespace trovex
