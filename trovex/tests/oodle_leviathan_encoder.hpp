#pragma once
// Test-only Leviathan encoder on the shared hash-chain parser: sub-chunks in
// any of the six literal modes, with one or eight command streams and every
// offset form (distance codes, scaled codes, scaled codes with low bits); and
// streams whose blocks take Kraken, Mermaid and Leviathan in turn. It exists
// to make streams for the decoder tests, the benchmark and the fuzz seeds.

#include <cstdint>
#include <span>
#include <vector>

#include "trovex/tests/oodle_lz_encoders.hpp"
#include "trovex/tests/oodle_mermaid_encoder.hpp"

namespace trovex::testenc {

struct LeviathanOptions {
    int literal_mode = 1;  // 0..5; -1 the smaller of Delta and Raw; -2 the smallest of all six
    int offset_scale = 0;  // 0, 1 or 2..128
    bool eight_commands = false;
    EntropyChoice entropy = EntropyChoice::Best;
    // Literal arrays of modes 2..5 as a multi-array block with stored arrays
    // cut into pieces; otherwise one entropy chunk per array.
    bool stored_arrays = false;
    bool raw_where_smaller = true;  // raw or entropy-only sub-chunks where smaller
    bool force_lz = false;          // keep the LZ form even where another is smaller
};

// One Leviathan sub-chunk with its 3-byte header, of data[begin, end) (at most
// 0x20000 bytes), matches reaching back to data[floor]; the first 8 bytes raw
// when begin == floor.
Bytes leviathan_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                          const LeviathanOptions& opt);
Bytes leviathan_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                        const LeviathanOptions& opt);

// A stream whose block k takes codecs[k % codecs.size()].
struct CodecStreamOptions {
    std::vector<DecoderType> codecs = {DecoderType::Leviathan};
    StreamOptions stream{};  // restarts, checksums, fills, the Kraken options and the parse (stream.kraken.parse)
    MermaidOptions mermaid{};
    LeviathanOptions leviathan{};
};

// The codec of such streams (it refers to `opt`, which must outlive it).
LzBlockCodec codec_of(const CodecStreamOptions& opt);
Bytes encode_codec_stream(std::span<const uint8_t> data, const CodecStreamOptions& opt);
// Each piece of `span_size` bytes a stream of its own (see encode_span_stream).
Bytes encode_codec_span_stream(std::span<const uint8_t> data, size_t span_size, const CodecStreamOptions& opt);

}  // namespace trovex::testenc
