#pragma once
// Bit readers over the Input buffer: a 32-bit window refilled one byte at a
// time, forwards from the start of a region or backwards from its end, the
// byte-and-bit cursor of the Golomb-Rice table parts, and the codes that more
// than one decoder reads through them.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "trovex/decoder/pointer.hpp"

namespace trovex {

struct BitReader {
    // Positions at or above this have wrapped below index 0 (backward reader).
    static constexpr uint64_t kWrapped = uint64_t(1) << 63;

    uint64_t position = 0;  // next byte to load (backward: the last byte loaded)
    uint64_t limit = 0;     // forward: region end; backward: region start
    uint32_t window = 0;    // pending bits, the next at bit 31
    int32_t bitpos = 24;    // 24 minus the valid bits at the top of the window

    // A reader with an empty window; call refill (or refill_backwards) next.
    static BitReader at(uint64_t position, uint64_t limit) { return BitReader{position, limit, 0, 24}; }

    // Takes n bits (n at most 24) from the top of the window.
    uint32_t take(unsigned n) {
        if (n == 0) return 0;
        uint32_t v = window >> (32 - n);
        window <<= n;
        bitpos += int32_t(n);
        return v;
    }
    uint32_t take_bit() { return take(1); }

    Status refill(const DecoderBuffers& b) {
        if (bitpos > 24) [[unlikely]] return raise_fault("assertion failed: self.bitpos <= 24");
        while (bitpos > 0) {
            if (position < limit) {
                TROVEX_TRY(uint8_t v, read_byte_at<PointerKind::Input>(b, position));
                window |= uint32_t(v) << bitpos;
            }
            bitpos -= 8;
            position += 1;
        }
        return {};
    }
    Status refill_backwards(const DecoderBuffers& b) {
        if (bitpos > 24) [[unlikely]] return raise_fault("assertion failed: self.bitpos <= 24");
        while (bitpos > 0) {
            // A position that has stepped below index 0 wraps; it lies below
            // the region like any other and loads as zero.
            position -= 1;
            if (position >= limit && position < kWrapped) {
                TROVEX_TRY(uint8_t v, read_byte_at<PointerKind::Input>(b, position));
                window |= uint32_t(v) << bitpos;
            }
            bitpos -= 8;
        }
        return {};
    }

    template <bool Backward>
    Status refill_dir(const DecoderBuffers& b) {
        if constexpr (Backward) return refill_backwards(b);
        else return refill(b);
    }

    // The codes of the offset and length streams; a failed byte load comes back
    // wrapped in a link with no message and no context.
    template <bool Backward = false>
    Result<uint32_t> read_bits_wide(const DecoderBuffers& b, unsigned n);
    template <bool Backward = false>
    Result<uint32_t> read_length_code(const DecoderBuffers& b);
    template <bool Backward = false>
    Result<uint32_t> read_distance_code(const DecoderBuffers& b, uint32_t v);

    Result<uint32_t> read_bits_wide_backwards(const DecoderBuffers& b, unsigned n) {
        return read_bits_wide<true>(b, n);
    }
    Result<uint32_t> read_length_code_backwards(const DecoderBuffers& b) { return read_length_code<true>(b); }
    Result<uint32_t> read_distance_code_backwards(const DecoderBuffers& b, uint32_t v) {
        return read_distance_code<true>(b, v);
    }
};

// A byte position with a bit offset; each byte is read from its top bit down.
struct BitCursor {
    uint64_t position = 0;
    uint64_t end = 0;
    uint32_t bit_offset = 0;  // bits of the current byte already consumed
};

struct SymbolRange {
    uint16_t first = 0;
    uint16_t count = 0;
    bool operator==(const SymbolRange&) const = default;
};

// Reads n unary codes (zero runs closed by a one bit) into out[0..n).
Status read_unary_runs(const DecoderBuffers& b, std::span<uint8_t> out, uint64_t n, BitCursor& cursor);

// The symbol ranges described by extra_count entries of lengths from index
// n_symbols on, plus bits from the forward reader.
Result<std::vector<SymbolRange>> read_symbol_ranges(const DecoderBuffers& b, uint32_t n_symbols,
                                                    uint32_t extra_count, std::span<const uint8_t> lengths,
                                                    BitReader& reader);

template <bool Backward>
Result<uint32_t> BitReader::read_bits_wide(const DecoderBuffers& b, unsigned n) {
    uint32_t v;
    if (n <= 24) {
        v = take(n);
    } else {
        uint32_t first = take(24);
        if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
        uint32_t second = take(n - 24);
        v = (first << (n - 24)) | second;
    }
    if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
    return v;
}

template <bool Backward>
Result<uint32_t> BitReader::read_length_code(const DecoderBuffers& b) {
    if (window < (1u << 19)) [[unlikely]] return raise_fault("assertion failed: n <= 12");
    unsigned z = unsigned(std::countl_zero(window));
    take(z);
    if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
    uint32_t v = take(z + 7) - 64;
    if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
    return v;
}

template <bool Backward>
Result<uint32_t> BitReader::read_distance_code(const DecoderBuffers& b, uint32_t v) {
    uint32_t result;
    if (v < 240) {
        unsigned n = (v >> 4) + 4;
        uint32_t x = take(n);
        result = (((1u << n) + x) << 4) + (v & 15) - 248;
    } else {
        unsigned n = v - 236;
        uint32_t x = take(n);
        if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
        uint32_t y = take(12);
        result = (((1u << n) + x) << 12) + y + 8322816u;
    }
    if (auto r = refill_dir<Backward>(b); !r) return err(wrap_error_source(std::move(r).error()));
    return result;
}

}  // namespace trovex
