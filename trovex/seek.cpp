#include "trovex/seek.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "trovex/stream.hpp"

namespace trovex {

namespace {

std::unexpected<TrovexError> walk_error(std::string msg, uint64_t at,
                                        std::source_location place = std::source_location::current()) {
    return err(TrovexError::with_context(std::move(msg), fmt::format("seek walk at input byte {}", at), place));
}

// A header whose bytes are missing: an error with neither message nor context.
std::unexpected<TrovexError> missing(std::source_location place = std::source_location::current()) {
    return err(TrovexError::bare(place));
}

}  // namespace

Result<std::vector<SeekChunk>> seek_walk(std::span<const uint8_t> in, uint64_t output_size) {
    std::vector<SeekChunk> spans;
    const uint64_t size = in.size();
    uint64_t p = 0, o = 0, span_in = 0, span_out = 0;
    uint8_t type = 0;
    bool uncompressed = false;
    while (o < output_size) {
        const uint64_t step_start = p;
        if (o % kBlockSize == 0) {
            if (size - p < 2) return missing();
            const uint8_t b0 = in[p], b1 = in[p + 1];
            if ((b0 & 0x3F) != 0x0C)
                return walk_error(fmt::format("invalid block header {:X}", unsigned(b1) << 8 | b0), step_start);
            type = b1 & 0x7F;
            switch (type) {
                case uint8_t(DecoderType::Kraken):
                case uint8_t(DecoderType::Mermaid):
                case uint8_t(DecoderType::Leviathan):
                    if ((b0 & 0x80) && o > span_out) {
                        spans.push_back({span_in, p, span_out, o});
                        span_in = p;
                        span_out = o;
                    }
                    break;
                case uint8_t(DecoderType::Lzna):
                case uint8_t(DecoderType::Bitknit): break;
                default: return walk_error(fmt::format("unknown decoder type {:X}", unsigned(type)), step_start);
            }
            uncompressed = (b0 & 0x40) != 0;
            p += 2;
        }
        const bool lz = type != uint8_t(DecoderType::Lzna) && type != uint8_t(DecoderType::Bitknit);
        const uint64_t len = std::min(output_size - o, lz ? kBlockSize : kSmallQuantumSize);
        if (uncompressed) {
            p += len;
        } else if (lz) {
            if (size - p < 3) return missing();
            const uint64_t v = uint64_t(in[p]) << 16 | uint64_t(in[p + 1]) << 8 | in[p + 2];
            if ((v & 0x3FFFF) != 0x3FFFF) p += 3 + (v & 0x3FFFF) + 1;
            else if ((v >> 18) == 1) p += 4;
            else return walk_error(fmt::format("invalid quantum header {}", v), step_start);
        } else {
            if (size - p < 2) return missing();
            const uint64_t v = uint64_t(in[p]) << 8 | in[p + 1];
            if ((v & 0x3FFF) != 0x3FFF) {
                p += 2 + (v & 0x3FFF) + 1;
            } else {
                switch (v >> 14) {
                    case 0: {
                        if (size - p < 4) return missing();
                        const uint64_t d = uint64_t(in[p + 2]) << 8 | in[p + 3];
                        p += 4;
                        if (d < 0x8000) {
                            // The variable-length distance: up to its first byte
                            // of 0x80 or more, or the end of the input.
                            while (p < size) {
                                const uint8_t b = in[p++];
                                if (b >= 0x80) break;
                            }
                        }
                        break;
                    }
                    case 1: p += 3; break;
                    case 2: p += 2 + len; break;
                    default: return walk_error(fmt::format("unexpected match type {}", v), step_start);
                }
            }
        }
        if (p > size) return walk_error(fmt::format("a block runs {} bytes past the stream", p - size), p);
        o += len;
    }
    spans.push_back({span_in, p, span_out, o});
    return spans;
}

}  // namespace trovex
