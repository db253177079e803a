#pragma once
// Huffman chunks (entropy chunk types 2 and 4): the 11-bit lookup table built
// from the code lengths, and the three-stream decode.

#include <array>
#include <cstdint>

#include "trovex/decoder/bit_reader.hpp"
#include "trovex/decoder/pointer.hpp"

namespace trovex {

// First slot of each code length in `sorted_symbols` (index = length).
inline constexpr std::array<uint64_t, 12> CODE_SLOT_STARTS = {0, 0, 2, 6, 14, 30, 62, 126, 254, 510, 766, 1022};

struct HuffmanLut {
    uint8_t code_lengths[2048];
    uint8_t code_symbols[2048];
};

// Builds the lookup table from the symbols grouped by code length.
Status build_huffman_lut(const DecoderBuffers& b, const std::array<uint64_t, 12>& slot_cursors,
                         const uint8_t (&sorted_symbols)[1280], HuffmanLut& lut);

struct HuffmanStreams {
    uint64_t out_pos = 0, out_end = 0;
    uint64_t fwd_pos = 0, mid_pos = 0, back_pos = 0, fwd_stop = 0;
    uint32_t fwd_window = 0, mid_window = 0, back_window = 0;
    int32_t fwd_valid = 0, mid_valid = 0, back_valid = 0;
};

template <PointerKind K>
Status decode_huffman_streams(HuffmanStreams& s, DecoderBuffers& b, const HuffmanLut& lut);

// Decodes a type-2 (mode 1) or type-4 (mode 2) payload Input[src, src + src_size)
// into dst_size bytes at dst of buffer K; returns the input bytes used.
template <PointerKind K>
Result<uint64_t> decode_huffman_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                      uint64_t dst_size, uint32_t mode);

// The three description forms; the reader stands after the selector bits.
Result<int32_t> read_huffman_lengths_gamma(const DecoderBuffers& b, BitReader& reader,
                                           uint8_t (&sorted_symbols)[1280], std::array<uint64_t, 12>& slot_cursors);
Result<int32_t> read_huffman_lengths_rice(const DecoderBuffers& b, BitReader& reader,
                                          uint8_t (&sorted_symbols)[1280], std::array<uint64_t, 12>& slot_cursors);

}  // namespace trovex
