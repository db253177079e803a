#pragma once
// Test-only encoders for every entropy chunk kind. They exist to produce
// streams for the decoder tests and benchmarks; nothing in the product uses them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trovex::testenc {

using Bytes = std::vector<uint8_t>;

// Bits written most significant first into bytes (the order the BitReader reads).
class MsbWriter {
public:
    void put(uint64_t value, unsigned n);
    void put_zeros(unsigned n) { put(0, n); }
    void unary(unsigned zeros) {
        put_zeros(zeros);
        put(1, 1);
    }
    uint64_t bits() const { return bits_; }
    Bytes finish() const { return bytes_; }

private:
    Bytes bytes_;
    uint64_t bits_ = 0;
};

// Bits written least significant first (the Huffman and tANS stream order).
class LsbWriter {
public:
    void put(uint64_t value, unsigned n);
    uint64_t bits() const { return bits_; }
    Bytes finish() const { return bytes_; }

private:
    Bytes bytes_;
    uint64_t bits_ = 0;
};

// A stored chunk (2-byte header up to 4095 bytes, else 3-byte).
Bytes stored_chunk(std::span<const uint8_t> data);
// A compressed chunk header plus payload; the short form when it fits unless `long_form`.
Bytes compressed_chunk(unsigned type, std::span<const uint8_t> payload, uint64_t dst_size, bool long_form = false);

struct TansOptions {
    uint32_t l_bits = 11;
    int form = -1;  // -1 choose, 0 explicit list, 1 coded set
    uint32_t q = 0;
};
// A type-1 payload for data (at least 5 bytes).
Bytes tans_payload(std::span<const uint8_t> data, const TansOptions& opt = {});

enum class HuffForm { Gamma, List, Rice };
struct HuffOptions {
    unsigned mode = 1;  // 1: type 2, 2: type 4
    HuffForm form = HuffForm::Gamma;
    unsigned low_bits = 1;  // Rice form: L
};
// A type-2 or type-4 payload for data (at least 1 byte). Code lengths <= 11.
Bytes huffman_payload(std::span<const uint8_t> data, const HuffOptions& opt = {});
// Code lengths (0 = absent) limited to 11 bits.
std::vector<uint8_t> huffman_lengths(std::span<const uint8_t> data);

enum class RleNest { None, Stored, Huffman };
// A type-3 payload: literal stretches and runs; the commands optionally in a nested chunk.
Bytes rle_payload(std::span<const uint8_t> data, RleNest nest = RleNest::None);

// A type-5 list payload: n (2..127) complete chunks.
Bytes recursive_list_payload(const std::vector<Bytes>& chunks);

struct MultiOptions {
    unsigned stored_arrays = 2;  // F, 1..15 for packed indexes
    bool packed = false;
    unsigned max_piece_class = 4;
    uint32_t seed = 1;
    bool compress_stored = false;  // stored arrays as tANS chunks where that is smaller
};
// A multi-array block (header included) holding `arrays`; pieces are cut from
// the arrays and spread over F stored arrays.
Bytes multi_array_block(const std::vector<Bytes>& arrays, const MultiOptions& opt = {});
// A block with no stored arrays: one chunk per array.
Bytes multi_array_direct(const std::vector<Bytes>& chunks);

// The bit region of the offset and length streams, with the packed bytes the
// decoder reads from the work buffer.
struct OffsetStreams {
    Bytes region;
    Bytes packed_offsets;
    Bytes low_bits;
    Bytes packed_lengths;
};
// offset_scale 0: distances (offset = -distance, distance >= 8) by distance
// codes; 1..128: offsets as scaled codes (offsets <= 0). Lengths >= 3.
OffsetStreams offset_streams(const std::vector<int32_t>& offsets, const std::vector<uint32_t>& lengths,
                             int32_t offset_scale);

// Bytes that resemble text: words from a small vocabulary with spaces and punctuation.
Bytes text_like(size_t n, uint32_t seed);
// Bytes drawn from a skewed distribution over `symbols` distinct values.
Bytes skewed(size_t n, uint32_t seed, unsigned symbols = 40);
Bytes random_bytes(size_t n, uint32_t seed);

}  // namespace trovex::testenc
