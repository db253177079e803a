#pragma once
// Test-only LZ encoders: a hash-chain parser over all output so far (shared by
// the Kraken, Mermaid and Leviathan encoders), the Kraken sub-chunk encoder and
// a stream writer that frames blocks and quanta of every kind. They exist to
// make streams for the decoder tests, the benchmarks and the fuzz seeds.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "trovex/stream.hpp"
#include "trovex/tests/oodle_encoders.hpp"

namespace trovex::testenc {

// One LZ step: lit_len literals, then match_len bytes copied from distance back.
struct LzToken {
    uint32_t lit_len = 0;
    uint32_t match_len = 0;
    uint32_t distance = 0;
};

struct LzParse {
    std::vector<LzToken> tokens;
    uint32_t trailing_literals = 0;
};

struct ParseOptions {
    unsigned chain_depth = 16;
    // Distances below this are not used: matches and delta literals copy in
    // 8-byte pieces, so a shorter distance would read bytes not yet final.
    uint32_t min_distance = 8;
    uint32_t min_match = 4;
    uint32_t max_match = 0x20000;
    unsigned window_log = 23;  // distances up to 2^window_log - 1
};

// The recent distances a codec keeps; the parser tries them before the chains.
struct RecentDistances {
    std::function<std::span<const uint32_t>()> candidates;
    std::function<void(uint32_t distance)> use;
};

// A hash-chain matcher over one buffer; parse() may be called for successive
// ranges, each seeing every earlier position down to its floor.
class LzParser {
public:
    LzParser(std::span<const uint8_t> data, const ParseOptions& opt = {});
    // Parses [begin, end); matches reach no further back than `floor` and not
    // past `end`. `begin` must not be below the end of the previous range.
    LzParse parse(size_t begin, size_t end, size_t floor, const RecentDistances& recent);

private:
    void insert_upto(size_t pos);
    uint32_t hash_at(size_t pos) const;
    uint32_t match_length(size_t a, size_t b, size_t end) const;

    std::span<const uint8_t> data_;
    ParseOptions opt_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> prev_;
    size_t inserted_ = 0;
};

enum class EntropyChoice { Stored, Huffman, Tans, Best };

// One entropy chunk holding `data`: stored, Huffman type 2 or tANS, the
// smallest of those asked for. `long_form` keeps bit 7 of the first byte clear.
Bytes entropy_chunk(std::span<const uint8_t> data, EntropyChoice choice, bool long_form);
// A stored chunk in its 3-byte form.
Bytes stored_chunk_long(std::span<const uint8_t> data);

struct KrakenOptions {
    int literal_mode = 1;    // 0 delta, 1 raw, -1 the smaller
    int offset_scale = 0;    // 0, 1 or 2..128
    EntropyChoice entropy = EntropyChoice::Best;
    bool raw_where_smaller = true;  // raw or entropy-only sub-chunks where smaller
    bool force_lz = false;          // keep the LZ form even where another is smaller
    ParseOptions parse{};
};

enum class RestartPolicy { None, First, All, Alternate };

struct StreamOptions {
    DecoderType type = DecoderType::Kraken;
    RestartPolicy restart = RestartPolicy::First;
    bool checksums = false;
    bool allow_memset = true;
    KrakenOptions kraken{};
};

// Frames blocks and quanta. Lengths are not checked against the output; the
// caller lays the stream out.
class StreamWriter {
public:
    void block(DecoderType type, bool restart, bool uncompressed = false, bool checksums = false);
    void raw(std::span<const uint8_t> bytes);
    // Kraken, Mermaid and Leviathan quanta (3-byte headers).
    void lz_compressed(std::span<const uint8_t> payload);
    void lz_memset(uint8_t value);
    // LZNA and BitKnit quanta (2-byte headers).
    void small_compressed(std::span<const uint8_t> payload);
    void small_memset(uint8_t value);
    void small_raw(std::span<const uint8_t> bytes);
    void small_whole_match(uint64_t distance);

    Bytes bytes;
};

// The 3-byte header of an LZ sub-chunk with `src_used` payload bytes.
Bytes sub_chunk_header(uint32_t mode, uint64_t src_used);
// The smallest form of one sub-chunk of `piece`: the LZ sub-chunk `lz` (empty
// when there is none), a raw sub-chunk or one entropy chunk of the whole
// piece; `force_lz` keeps `lz` whenever there is one.
Bytes smallest_sub_chunk(Bytes lz, std::span<const uint8_t> piece, EntropyChoice entropy, bool raw_where_smaller,
                         bool force_lz);

// The payload of one LZ quantum: sub-chunks of data[begin, end) (at most
// 0x40000 bytes), their matches reaching back to data[floor].
Bytes kraken_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                     const KrakenOptions& opt);
// One Kraken sub-chunk with its 3-byte header, of data[begin, end) (at most
// 0x20000 bytes); the first 8 bytes raw when begin == floor.
Bytes kraken_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                       const KrakenOptions& opt);

// What the stream encoder asks of the codecs: the type of block `block`
// (counted from 0) and the payload of its quantum data[begin, end), matches
// reaching back to data[0] through the parser shared by every block.
struct LzBlockCodec {
    std::function<DecoderType(size_t block)> type;
    std::function<Bytes(DecoderType type, LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end)>
        quantum;
};

// A whole stream of data in blocks of 0x40000 bytes (Kraken's, or of the
// codecs `codec` names); the parser takes opt.kraken.parse. Blocks of one byte
// value become fills, blocks that do not shrink raw blocks.
Bytes encode_stream(std::span<const uint8_t> data, const StreamOptions& opt = {});
Bytes encode_lz_stream(std::span<const uint8_t> data, const StreamOptions& opt, const LzBlockCodec& codec);
// Kraken in every block, with opt.kraken (which must outlive the codec).
LzBlockCodec kraken_codec(const StreamOptions& opt);
// A stream meant for span decoding: each piece of `span_size` bytes (a
// multiple of 0x40000) encoded as a stream of its own, opening with a restart
// block; the pieces concatenated.
Bytes encode_span_stream(std::span<const uint8_t> data, size_t span_size, const StreamOptions& opt = {});
Bytes encode_lz_span_stream(std::span<const uint8_t> data, size_t span_size, const StreamOptions& opt,
                            const LzBlockCodec& codec);

}  // namespace trovex::testenc
