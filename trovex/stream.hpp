#pragma once
// The decompressor's front door: the state one decompression carries from
// block to block, the entry `decompress_stream` with its fault guard, the
// block and quantum headers, the in-memory input reader, the block loop and
// the quantum step with its sub-chunk loop.
//
// An Oodle stream is a sequence of blocks, each opening with a 2-byte header
// and covering 0x40000 output bytes (the last block less). Kraken, Mermaid and
// Leviathan blocks hold one quantum of up to 0x40000 bytes; LZNA and BitKnit
// blocks hold quanta of up to 0x4000 bytes. Every quantum of a compressed block
// opens with a quantum header: compressed bytes, a fill, a copy of earlier
// output or raw bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "trovex/algorithm/bitknit.hpp"
#include "trovex/algorithm/lzna.hpp"
#include "trovex/decoder/pointer.hpp"
#include "trovex/error.hpp"

namespace trovex {

inline constexpr uint64_t kBlockSize = 0x40000;
inline constexpr uint64_t kSmallQuantumSize = 0x4000;
inline constexpr uint64_t kSubChunkSize = 0x20000;

enum class DecoderType : uint8_t { Lzna = 5, Kraken = 6, Mermaid = 10, Bitknit = 11, Leviathan = 12 };

// "Lzna", "Kraken", ...
std::string_view decoder_type_name(DecoderType t);
// Quantum size of blocks of this codec: 0x4000 for LZNA and BitKnit, else 0x40000.
constexpr uint64_t quantum_size(DecoderType t) {
    return (t == DecoderType::Lzna || t == DecoderType::Bitknit) ? kSmallQuantumSize : kBlockSize;
}
// True for the codecs whose quanta are cut into LZ sub-chunks.
constexpr bool is_lz_codec(DecoderType t) {
    return t == DecoderType::Kraken || t == DecoderType::Mermaid || t == DecoderType::Leviathan;
}

struct BlockHeader {
    bool restart_decoder = false;
    bool uncompressed = false;
    bool use_checksums = false;
    DecoderType decoder_type = DecoderType::Lzna;

    // BlockHeader { decoder_type: Kraken, restart_decoder: true, uncompressed: false, use_checksums: false }
    std::string debug() const;
    bool operator==(const BlockHeader&) const = default;
};

struct QuantumCompressed {
    uint64_t compressed_size = 0;
};
struct QuantumWholeMatch {
    uint64_t whole_match_distance = 0;
};
struct QuantumMemset {
    uint8_t value = 0;
};
struct QuantumUncompressed {};
using QuantumHeader = std::variant<QuantumCompressed, QuantumWholeMatch, QuantumMemset, QuantumUncompressed>;
// Compressed { compressed_size: N }, WholeMatch { whole_match_distance: N }, Memset { value: N }, Uncompressed
std::string quantum_header_text(const QuantumHeader& q);

// The state of one decompression; never shared between threads. The two
// model slots are independent: a stream that changes codec between blocks
// keeps both.
struct StreamDecoder {
    std::optional<LznaState> lzna_state;
    uint64_t input_bytes_read = 0;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> temp;
    BlockHeader header;
    std::optional<BitknitState> bitknit_state;

    // "block header: {}, input bytes read: {}" as things stand now.
    std::string block_context() const;
    // An error with a message and the block context.
    TrovexError block_error(std::string msg, std::source_location place = std::source_location::current()) const;
};

// Scratch and temp of 0x40000 zero bytes, both model slots empty, the header
// preset to Lzna with every flag clear.
StreamDecoder new_stream_decoder();

// Wraps the error of `r` in a link with the block context; a success passes.
template <typename T>
Result<T> with_block_context(const StreamDecoder& d, Result<T> r,
                             std::source_location place = std::source_location::current()) {
    if (r) return r;
    return err(TrovexError::wrap(std::move(r).error(), d.block_context(), place));
}

// The input reader over an in-memory span. Reads never leave the span.
class InputReader {
public:
    explicit InputReader(std::span<const uint8_t> data) : data_(data) {}

    uint64_t position() const { return pos_; }
    uint64_t size() const { return data_.size(); }
    // Copies dst.size() bytes and advances; past the end nothing is copied.
    Status read_exact(std::span<uint8_t> dst, std::source_location place = std::source_location::current());
    // A view of the next n bytes; advances.
    Result<std::span<const uint8_t>> take(uint64_t n, std::source_location place = std::source_location::current());
    // The reader's text when a read of `wanted` bytes runs past the input:
    // (position, [the input's bytes], wanted). Inputs longer than 64 bytes show
    // their first 64 values, then ".. N bytes]".
    std::string overrun_text(uint64_t wanted) const;

private:
    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;
};

// The next n header bytes in the last n of N bytes (the others 0); counts them
// in `input_bytes_read` before reading.
template <size_t N>
Result<std::array<uint8_t, N>> read_header_bytes(StreamDecoder& d, InputReader& reader, uint64_t n,
                                                 std::source_location place = std::source_location::current());

Result<DecoderType> parse_decoder_type(const StreamDecoder& d, uint8_t byte);

// Decodes a whole stream into `output`; returns the bytes written.
Result<uint64_t> decode_blocks(StreamDecoder& d, InputReader& reader, std::span<uint8_t> output);
// Decodes the quantum that begins at output[written]; returns its length.
Result<uint64_t> decode_quantum(StreamDecoder& d, InputReader& reader, std::span<uint8_t> output, uint64_t written);
// Cuts a compressed Kraken, Mermaid or Leviathan quantum of `len` output bytes
// at output[written] into sub-chunks and decodes them; returns the input bytes
// the quantum used.
Result<uint64_t> decode_lz_quantum(StreamDecoder& d, DecoderType type, std::span<const uint8_t> input,
                                   std::span<uint8_t> output, uint64_t written, uint64_t len);

// The entry: decodes `input` into `output` and returns the bytes written.
// TROVEX_PANIC is looked up on every call. Unset, an internal fault becomes the
// error "the decoder rejected the stream" with the block context of that
// moment; set (with any value, "" included), it throws `DecoderFault`.
Result<uint64_t> decompress_stream(StreamDecoder& d, std::span<const uint8_t> input, std::span<uint8_t> output);

}  // namespace trovex
