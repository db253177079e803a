#pragma once
// The Mermaid codec: one LZ sub-chunk of at most 0x20000 output bytes, rebuilt
// in two halves of at most 0x10000 bytes from literal runs and matches against
// everything already in the output.
//
// The payload holds (8 raw bytes when the sub-chunk begins the output) the
// literal and command streams as entropy chunks decoded into Temp, the command
// count of the first half (sub-chunks over 0x10000 bytes), a queue of 16-bit
// offsets (raw words, or a high and a low byte chunk), the counts and values of
// the two halves' far offsets (3 or 4 bytes each), and a byte-wise length
// stream that runs to the payload's end.

#include <cstdint>
#include <vector>

#include "trovex/decoder/pointer.hpp"

namespace trovex {

// The far offsets of one sub-chunk: list 0 for the first half, 1 for the second.
struct MermaidFarOffsets {
    std::vector<uint32_t> list[2];
};

// Appends `count` far offsets read from Input[src, src_end) to list `which`;
// every value is at most `bound`. Values are 3 bytes, little-endian; when the
// bound is 0xBFFFFF or more a value of 0xC00000 or more takes a fourth byte b
// and becomes value + b * 2^22. Returns the input bytes read.
Result<uint64_t> decode_far_offsets(MermaidFarOffsets& far, const DecoderBuffers& b, uint64_t src, uint64_t src_end,
                                    unsigned which, uint64_t count, uint64_t bound);

// Decodes the sub-chunk whose payload is Input[src, src + src_used) into
// Output[dst, dst + dst_count). `mode` 0 takes delta literals, 1 raw ones.
Status decode_mermaid_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                              uint64_t dst, uint64_t dst_count);

}  // namespace trovex
