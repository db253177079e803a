#pragma once
// The Leviathan codec: one LZ sub-chunk of at most 0x20000 output bytes. The
// first phase lays every stream out in Temp (packed offsets, extra offsets,
// packed lengths, one to sixteen literal streams, one or eight command
// streams) and unpacks offsets and lengths from the bit region at the end; the
// second replays the commands, each a literal run in the manner of the
// sub-chunk's literal mode and then a match.

#include <array>
#include <cstdint>
#include <vector>

#include "trovex/decoder/entropy.hpp"
#include "trovex/decoder/pointer.hpp"

namespace trovex {

// The literal mode of a Leviathan sub-chunk (the mode of its header).
enum class LeviathanLiterals : uint32_t { Delta = 0, Raw = 1, DeltaRunHead = 2, DeltaPos4 = 3, Order1 = 4, DeltaPos16 = 5 };

// How many literal streams a literal mode has (0 for a mode above 5).
constexpr unsigned leviathan_literal_streams(uint32_t mode) {
    constexpr unsigned counts[6] = {1, 1, 2, 4, 16, 16};
    return mode < 6 ? counts[mode] : 0;
}

// The stream table the first phase hands to the second. Every stream is a
// stretch of Temp.
struct LeviathanStreams {
    bool eight_commands = false;
    // Single layout: commands[0]; eight layout: the eight streams.
    std::array<ArraySpan, 8> commands{};
    uint64_t command_count = 0;
    std::array<ArraySpan, 16> literals{};
    // Added to the output position, each gives a match source.
    std::vector<int32_t> offsets;
    // Long literal runs from the front, long matches from the back.
    std::vector<uint32_t> lengths;
};

// Replays the commands of `streams` into Output[dst, dst + dst_count); the
// window begins at dst - offset (offset 0: the sub-chunk begins the output and
// its first 8 bytes are already there).
Status process_leviathan_runs(LeviathanStreams& streams, DecoderBuffers& b, uint32_t mode, uint64_t dst,
                              uint64_t dst_count, uint64_t offset);

// Decodes the sub-chunk whose payload is Input[src, src + src_used) into
// Output[dst, dst + dst_count) with literal mode `mode` (0..5).
Status decode_leviathan_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                                uint64_t dst, uint64_t dst_count);

}  // namespace trovex
