#pragma once
// Entropy chunks: the framing that every coded stream of a quantum uses, its
// dispatch to the chunk decoders, the RLE, recursive and multi-array chunk
// kinds (which nest further chunks), and the unpacking of the offset and length
// streams of the LZ codecs.
//
// Every decoder exists once per writable destination (Output, Scratch, Temp),
// chosen by the template argument. Nested chunks share one depth bound,
// `kMaxChunkNesting`.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "trovex/decoder/pointer.hpp"

namespace trovex {

inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Decodes the chunk at Input[src_start] (using at most up to src_end) into
// buffer K at dst_start; at most `capacity` bytes. Sets `decoded_size` and
// returns the input bytes the chunk occupied (header included). The Scratch
// form takes `scratch_cursor`, the first Scratch index not in use by the caller.
template <PointerKind K>
Result<uint64_t> decode_entropy_chunk(DecoderBuffers& b, uint64_t dst_start, uint64_t src_start, uint64_t src_end,
                                      uint64_t& decoded_size, uint64_t capacity, uint64_t scratch_cursor = 0);

// The decoded size of the chunk at Input[src_start], from its header alone.
Result<uint64_t> peek_entropy_chunk_size(const DecoderBuffers& b, uint64_t src_start, uint64_t src_end,
                                         uint64_t capacity);

// Type 3: literal stretches and runs of a fill byte.
template <PointerKind K>
Result<uint64_t> decode_rle_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                  uint64_t dst_size, uint64_t scratch_cursor = 0);

// Type 5: a list of sub-chunks, or a multi-array block for one output array.
template <PointerKind K>
Result<uint64_t> decode_recursive_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                        uint64_t dst_size, uint64_t scratch_cursor = 0);

struct ArraySpan {
    uint64_t start = 0;
    uint64_t len = 0;
    bool operator==(const ArraySpan&) const = default;
};

// A multi-array block at Input[src, src_end) decoded into Temp from dst (not
// past dst_end; kNoLimit for none), filling `spans`; sets `total` and returns
// the input bytes used.
Result<uint64_t> decode_multi_array(DecoderBuffers& b, uint64_t src, uint64_t src_end, uint64_t dst,
                                    uint64_t dst_end, std::span<ArraySpan> spans, uint64_t& total);

// Combines the packed offset, low-bit and length bytes (in work buffer W,
// Scratch for Kraken, Temp for Leviathan) with the bit region Input[start, end)
// into `offsets` (one per packed offset byte) and `lengths` (one per packed
// length byte). `low_bits_at` is absent exactly when offset_scale is below 2.
template <PointerKind W>
Status unpack_offsets_and_lengths(DecoderBuffers& b, uint64_t start, uint64_t end, uint64_t packed_offsets_at,
                                  std::optional<uint64_t> low_bits_at, int32_t offset_scale,
                                  uint64_t packed_lengths_at, std::span<int32_t> offsets,
                                  std::span<uint32_t> lengths);

}  // namespace trovex
