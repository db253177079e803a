#pragma once
// tANS chunks (entropy chunk type 1): the weight description, the decoding
// table built from it, and the five-state decode over two bit streams.

#include <cstdint>
#include <span>
#include <vector>

#include "trovex/decoder/bit_reader.hpp"
#include "trovex/decoder/pointer.hpp"

namespace trovex {

struct TansTableDesc {
    uint8_t singles[256] = {};    // symbols of weight 1
    uint32_t multis[256] = {};    // (symbol << 16) + weight, weight 2 or more
    uint32_t singles_used = 0;
    uint32_t multis_used = 0;
};

struct TansEntry {
    uint32_t mask = 0;
    uint16_t state_base = 0;
    uint8_t bit_count = 0;
    uint8_t symbol = 0;
    bool operator==(const TansEntry&) const = default;
};
static_assert(sizeof(TansEntry) == 8);

// Reads the weight description; the reader stands just after the chunk's three
// header bits and is left just after the description.
Result<TansTableDesc> read_tans_table(BitReader& reader, const DecoderBuffers& b, uint32_t l_bits);

// The decoding table of 1 << l_bits entries.
Result<std::vector<TansEntry>> build_tans_table(const TansTableDesc& desc, uint32_t l_bits);

// The decoder's packed form of an entry, one 8-byte load: the bit count in
// bits 0-7, the symbol in bits 8-15 and the state base in bits 16-31 (the mask
// is always (1 << bit count) - 1).
constexpr uint64_t pack_tans_entry(const TansEntry& e) {
    return uint64_t(e.bit_count) | uint64_t(e.symbol) << 8 | uint64_t(e.state_base) << 16;
}

// build_tans_table in the packed form: the same entries, the same faults.
Result<std::vector<uint64_t>> build_packed_tans_table(const TansTableDesc& desc, uint32_t l_bits);

struct TansStreams {
    std::span<const uint64_t> table;  // packed entries
    uint64_t dst = 0;
    uint64_t dst_end = 0;
    uint64_t fwd_pos = 0;
    uint64_t bwd_pos = 0;
    uint64_t fwd_bits = 0;
    uint64_t bwd_bits = 0;
    uint64_t states[5] = {};
    int32_t fwd_bit_pos = 0;
    int32_t bwd_bit_pos = 0;
};

template <PointerKind K>
Status decode_tans_streams(TansStreams& s, DecoderBuffers& b);

// Which form decodes the whole rounds, for one thread: 0 the bounded loop only,
// 1 the plain fast rounds, 2 the fastest the processor has (the tests compare
// all three).
inline thread_local int tans_rounds_form = 2;

// Decodes a type-1 payload Input[src, src + src_size) into dst_size bytes at
// dst of buffer K; returns the input bytes used (always src_size).
template <PointerKind K>
Result<uint64_t> decode_tans_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                   uint64_t dst_size);

}  // namespace trovex
