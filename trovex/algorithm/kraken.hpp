#pragma once
// The Kraken codec: one LZ sub-chunk of at most 0x20000 output bytes, rebuilt
// from literal runs and matches against everything already in the output.
//
// The payload holds (8 raw bytes when the sub-chunk begins the output) the
// literal, command, packed offset, optional extra offset and packed length
// streams as entropy chunks, decoded end to end into Scratch, then the two bit
// streams of the offset and length unpacker up to the payload's end.

#include <cstdint>

#include "trovex/decoder/pointer.hpp"

namespace trovex {

// Decodes the sub-chunk whose payload is Input[src, src + src_used) into
// Output[dst, dst + dst_count). `mode` 0 takes delta literals, 1 raw ones.
Status decode_kraken_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                             uint64_t dst, uint64_t dst_count);

}  // namespace trovex
