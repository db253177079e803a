#pragma once
// The seek walk: the places where an Oodle stream can be cut into spans that
// decode independently, found from the block and quantum headers alone. A new
// span begins at every Kraken, Mermaid or Leviathan block whose header asks to
// restart the decoder.

#include <cstdint>
#include <span>
#include <vector>

#include "trovex/error.hpp"

namespace trovex {

struct SeekChunk {
    uint64_t input_start = 0;
    uint64_t input_end = 0;
    uint64_t output_start = 0;
    uint64_t output_end = 0;
    bool operator==(const SeekChunk&) const = default;
};

// The spans of a stream of `output_size` decoded bytes, in stream order, tiling
// the input from 0 to the end of the last quantum and the output from 0 to
// `output_size`. Pure; callable from any thread. A failure returns no spans.
Result<std::vector<SeekChunk>> seek_walk(std::span<const uint8_t> input, uint64_t output_size);

}  // namespace trovex
