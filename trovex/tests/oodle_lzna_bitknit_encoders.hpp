#pragma once
// Test-only encoders of the two adaptive codecs, LZNA and BitKnit, and a
// stream encoder that frames their quanta (and Kraken blocks between them).
//
// Each quantum encoder makes a forward pass that runs the decoder's own models
// over an LZ parse of the quantum and records every rANS step the decoder
// will take (a start and width at a scale, raw bits, or a raw input word),
// then encodes the steps in reverse into the two interleaved states, starting
// from the final states the quantum's last output bytes stand for.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trovex/algorithm/bitknit.hpp"
#include "trovex/algorithm/lzna.hpp"
#include "trovex/tests/oodle_lz_encoders.hpp"

namespace trovex::testenc {

// One step of the decoder's reading, in the decoder's order: a coded step
// takes [start, start + width) of 2^bits from the state whose turn it is (raw
// bits are width 1); a word is read from the input outside both states.
struct RansStep {
    uint32_t start = 0;
    uint32_t width = 0;
    uint8_t bits = 0;
    bool is_word = false;
};

class RansSteps {
public:
    void coded(uint32_t start, uint32_t width, unsigned bits);
    void raw(uint32_t value, unsigned bits) { coded(value, 1, bits); }
    void word(uint32_t w);
    const std::vector<RansStep>& steps() const { return steps_; }
    size_t coded_count() const { return coded_; }

private:
    std::vector<RansStep> steps_;
    size_t coded_ = 0;
};

// The two initial states (the first the decoder's active one) and the input
// words in the decoder's order, for final states `active` and `waiting`.
struct RansStart {
    uint64_t first = 0;
    uint64_t second = 0;
    std::vector<uint32_t> words;
};
// LZNA: 64-bit states renormalised below 2^31 with 32-bit words.
RansStart lzna_rans_reverse(const RansSteps& steps, uint64_t active, uint64_t waiting);
// BitKnit: 32-bit states renormalised below 2^16 with 16-bit words.
RansStart bitknit_rans_reverse(const RansSteps& steps, uint32_t active, uint32_t waiting);

// LZNA's state header: a byte whose high nibble counts the bytes that follow
// (big-endian), its low nibble the state's low 4 bits.
Bytes lzna_state_header(uint64_t state);
// BitKnit's set-up words for start states a (current) and b: the packed
// 32-bit word, its optional extension, A's optional renormalisation word and
// B's low word.
Bytes bitknit_setup_words(uint32_t a, uint32_t b);

// A quantum's compressed bytes from its steps and its final states: LZNA's
// two state headers and 32-bit words; BitKnit's set-up and 16-bit words.
Bytes lzna_payload(const RansSteps& steps, uint64_t active, uint64_t waiting);
Bytes bitknit_payload(const RansSteps& steps, uint32_t active, uint32_t waiting);

struct AdaptiveQuantumOptions {
    // Single-byte repeats (LZNA decision 0) where the byte matches.
    bool single_byte_repeats = true;
    // Matches taken from the parse; off, every byte is a literal.
    bool matches = true;
    // A match of the parse is taken only where it costs fewer bits, under the
    // models as they stand, than its bytes one by one; off, every match that
    // has a code is taken.
    bool weigh_costs = true;
};

// The compressed bytes of data[begin, end) as one LZNA quantum coded against
// `state`, which is updated as the decoder updates it; nullopt when the
// quantum is too short to code (under 8 bytes, or 9 at output 0).
std::optional<Bytes> lzna_quantum(LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end,
                                  LznaState& state, const AdaptiveQuantumOptions& opt = {});
// The same for BitKnit (under 4 bytes, or 5 at output 0, cannot be coded).
std::optional<Bytes> bitknit_quantum(LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end,
                                     BitknitState& state, const AdaptiveQuantumOptions& opt = {});

struct AdaptiveStreamOptions {
    // The codec of block i is block_types[i % size]: Lzna, Bitknit or Kraken.
    std::vector<DecoderType> block_types{DecoderType::Lzna};
    // First: the first block of each codec restarts; All, Alternate (every
    // second block of each codec), None.
    RestartPolicy restart = RestartPolicy::First;
    bool allow_memset = true;
    // Compressed wherever the quantum can be coded in at most 0x3FFF bytes,
    // also where raw bytes would be smaller.
    bool force_compressed = false;
    AdaptiveQuantumOptions quantum{};
    ParseOptions parse{.chain_depth = 16, .min_distance = 1, .min_match = 3, .max_match = 0x4000};
    KrakenOptions kraken{};
};

// A whole stream of data in blocks of 0x40000 bytes and quanta of 0x4000.
Bytes encode_adaptive_stream(std::span<const uint8_t> data, const AdaptiveStreamOptions& opt = {});

}  // namespace trovex::testenc
