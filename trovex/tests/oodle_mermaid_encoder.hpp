#pragma once
// Test-only Mermaid encoder on the shared hash-chain parser: sub-chunks in
// two halves with short commands, literal runs, near matches by 16-bit
// offsets (raw words or high and low byte chunks) and far matches by 3- or
// 4-byte offsets, in either literal mode. It exists to make streams for the
// decoder tests, the benchmark and the fuzz seeds.

#include <cstdint>
#include <span>

#include "trovex/tests/oodle_lz_encoders.hpp"

namespace trovex::testenc {

struct MermaidOptions {
    int literal_mode = 1;  // 0 delta, 1 raw, -1 the smaller
    int near_form = -1;    // 0 raw words, 1 high and low byte chunks, -1 the smaller
    EntropyChoice entropy = EntropyChoice::Best;
    bool raw_where_smaller = true;  // raw or entropy-only sub-chunks where smaller
    bool force_lz = false;          // keep the LZ form even where another is smaller
    bool far_only = false;          // matches before the half as far matches only
};

// One Mermaid sub-chunk with its 3-byte header, of data[begin, end) (at most
// 0x20000 bytes), matches reaching back to data[floor]; the first 8 bytes raw
// when begin == floor.
Bytes mermaid_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                        const MermaidOptions& opt);
// The payload of one quantum: sub-chunks of data[begin, end) (at most 0x40000 bytes).
Bytes mermaid_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                      const MermaidOptions& opt);

}  // namespace trovex::testenc
