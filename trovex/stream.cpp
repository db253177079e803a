#include "trovex/stream.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "trovex/algorithm/kraken.hpp"
#include "trovex/algorithm/leviathan.hpp"
#include "trovex/algorithm/mermaid.hpp"
#include "trovex/decoder/entropy.hpp"

namespace trovex {

namespace {

constexpr std::string_view kLogStream = "trovex::trovex";
constexpr std::string_view kLogDecoder = "trovex::decoder";

const char* bool_text(bool b) { return b ? "true" : "false"; }

template <size_t N>
uint64_t big_endian(const std::array<uint8_t, N>& a) {
    uint64_t v = 0;
    for (uint8_t x : a) v = (v << 8) | x;
    return v;
}

}  // namespace

std::string_view decoder_type_name(DecoderType t) {
    switch (t) {
        case DecoderType::Lzna: return "Lzna";
        case DecoderType::Kraken: return "Kraken";
        case DecoderType::Mermaid: return "Mermaid";
        case DecoderType::Bitknit: return "Bitknit";
        case DecoderType::Leviathan: return "Leviathan";
    }
    return "Lzna";
}

std::string BlockHeader::debug() const {
    return fmt::format("BlockHeader {{ decoder_type: {}, restart_decoder: {}, uncompressed: {}, use_checksums: {} }}",
                       decoder_type_name(decoder_type), bool_text(restart_decoder), bool_text(uncompressed),
                       bool_text(use_checksums));
}

std::string quantum_header_text(const QuantumHeader& q) {
    struct Visit {
        std::string operator()(const QuantumCompressed& c) const {
            return fmt::format("Compressed {{ compressed_size: {} }}", c.compressed_size);
        }
        std::string operator()(const QuantumWholeMatch& w) const {
            return fmt::format("WholeMatch {{ whole_match_distance: {} }}", w.whole_match_distance);
        }
        std::string operator()(const QuantumMemset& m) const {
            return fmt::format("Memset {{ value: {} }}", unsigned(m.value));
        }
        std::string operator()(const QuantumUncompressed&) const { return "Uncompressed"; }
    };
    return std::visit(Visit{}, q);
}

std::string StreamDecoder::block_context() const {
    return fmt::format("block header: {}, input bytes read: {}", header.debug(), input_bytes_read);
}

TrovexError StreamDecoder::block_error(std::string msg, std::source_location place) const {
    return TrovexError::with_context(std::move(msg), block_context(), place);
}

StreamDecoder new_stream_decoder() {
    StreamDecoder d;
    d.scratch.assign(kWorkBufferSize, 0);
    d.temp.assign(kWorkBufferSize, 0);
    return d;
}

// ------------------------------------------------------------------ input reader

std::string InputReader::overrun_text(uint64_t wanted) const {
    // A truncated stream of many megabytes would otherwise make an error text
    // four times its size.
    constexpr size_t kShown = 64;
    std::string list = "[";
    const size_t shown = std::min(data_.size(), kShown);
    for (size_t i = 0; i < shown; ++i) {
        if (i) list += ", ";
        list += fmt::format("{}", unsigned(data_[i]));
    }
    if (data_.size() > kShown) list += fmt::format(", .. {} bytes", data_.size());
    list += "]";
    return fmt::format("({}, {}, {})", pos_, list, wanted);
}

Status InputReader::read_exact(std::span<uint8_t> dst, std::source_location place) {
    const uint64_t n = dst.size();
    if (!range_ok(pos_, n, data_.size())) return err(TrovexError::message(overrun_text(n), place));
    if (n) std::memcpy(dst.data(), data_.data() + pos_, n);
    pos_ += n;
    return {};
}

Result<std::span<const uint8_t>> InputReader::take(uint64_t n, std::source_location place) {
    if (!range_ok(pos_, n, data_.size())) return err(TrovexError::message(overrun_text(n), place));
    auto view = data_.subspan(pos_, n);
    pos_ += n;
    return view;
}

template <size_t N>
Result<std::array<uint8_t, N>> read_header_bytes(StreamDecoder& d, InputReader& reader, uint64_t n,
                                                 std::source_location place) {
    std::array<uint8_t, N> out{};
    if (n > N) return err(d.block_error(fmt::format("Expected {} <= {}", n, N), place));
    d.input_bytes_read += n;
    TROVEX_TRY_VOID(reader.read_exact(std::span<uint8_t>(out.data() + (N - n), n), place));
    return out;
}

template Result<std::array<uint8_t, 1>> read_header_bytes<1>(StreamDecoder&, InputReader&, uint64_t,
                                                             std::source_location);
template Result<std::array<uint8_t, 2>> read_header_bytes<2>(StreamDecoder&, InputReader&, uint64_t,
                                                             std::source_location);
template Result<std::array<uint8_t, 8>> read_header_bytes<8>(StreamDecoder&, InputReader&, uint64_t,
                                                             std::source_location);

Result<DecoderType> parse_decoder_type(const StreamDecoder& d, uint8_t byte) {
    switch (byte) {
        case 5: return DecoderType::Lzna;
        case 6: return DecoderType::Kraken;
        case 10: return DecoderType::Mermaid;
        case 11: return DecoderType::Bitknit;
        case 12: return DecoderType::Leviathan;
        default: return err(d.block_error(fmt::format("Unknown decoder type {:X}", unsigned(byte))));
    }
}

// ------------------------------------------------------------------ block loop

Result<uint64_t> decode_blocks(StreamDecoder& d, InputReader& reader, std::span<uint8_t> output) {
    platform::log::debug(kLogStream, "reading to buf with size {}", output.size());
    uint64_t written = 0;
    while (written < output.size()) {
        if (written % kBlockSize == 0) {
            auto hb = read_header_bytes<2>(d, reader, 2);
            if (!hb) return err(TrovexError::wrap(std::move(hb).error(), d.block_context()));
            const uint8_t b0 = (*hb)[0], b1 = (*hb)[1];
            if ((b0 & 0x3F) != 0x0C)
                return err(d.block_error(fmt::format("Invalid header {:X}", unsigned(b1) << 8 | b0)));
            auto type = parse_decoder_type(d, b1 & 0x7F);
            if (!type) return err(TrovexError::wrap(std::move(type).error(), d.block_context()));
            d.header.restart_decoder = (b0 & 0x80) != 0;
            d.header.uncompressed = (b0 & 0x40) != 0;
            d.header.use_checksums = (b1 & 0x80) != 0;
            d.header.decoder_type = *type;
        }
        platform::log::debug(kLogStream, "Parsed header {}", d.header.debug());
        TROVEX_TRY(uint64_t n, decode_quantum(d, reader, output, written));
        if (n == 0) break;
        written += n;
    }
    platform::log::debug(kLogStream, "Output filled. Wrote {} bytes", written);
    return written;
}

namespace {

// The quantum header of a Kraken, Mermaid or Leviathan block (3 bytes).
Result<QuantumHeader> read_lz_quantum_header(StreamDecoder& d, InputReader& reader) {
    TROVEX_TRY(auto a, read_header_bytes<8>(d, reader, 3));
    const uint64_t v = big_endian(a);
    if ((v & 0x3FFFF) != 0x3FFFF) return QuantumCompressed{(v & 0x3FFFF) + 1};
    if ((v >> 18) == 1) {
        TROVEX_TRY(auto m, read_header_bytes<1>(d, reader, 1));
        return QuantumMemset{m[0]};
    }
    return err(d.block_error(fmt::format("Invalid header data {}", v)));
}

// The quantum header of an LZNA or BitKnit block (2 bytes, then a distance or
// a fill byte where the kind asks for one).
Result<QuantumHeader> read_small_quantum_header(StreamDecoder& d, InputReader& reader) {
    TROVEX_TRY(auto a, read_header_bytes<2>(d, reader, 2));
    const uint64_t v = big_endian(a);
    if ((v & 0x3FFF) != 0x3FFF) return QuantumCompressed{(v & 0x3FFF) + 1};
    switch (v >> 14) {
        case 0: {
            TROVEX_TRY(auto w, read_header_bytes<8>(d, reader, 2));
            const uint64_t dw = big_endian(w);
            if (dw >= 0x8000) return QuantumWholeMatch{dw - 0x7FFF};
            uint64_t x = 0, s = 0;
            for (;;) {
                auto b = read_header_bytes<1>(d, reader, 1);
                if (!b) return err(d.block_error(fmt::format("{}, {}, {}", dw, x, s)));
                const uint64_t byte = (*b)[0];
                if (byte < 0x80) {
                    x += (byte + 0x80) << (s % 64);
                    s += 7;
                } else {
                    x += (byte - 0x80) << (s % 64);
                    break;
                }
            }
            return QuantumWholeMatch{x * 0x8000 + dw + 0x8001};
        }
        case 1: {
            TROVEX_TRY(auto m, read_header_bytes<1>(d, reader, 1));
            return QuantumMemset{m[0]};
        }
        case 2: return QuantumUncompressed{};
        default: return err(d.block_error(fmt::format("unexpected match type {}", v)));
    }
}

// The adaptive codecs' compressed quanta: the model restart once per block,
// then the codec on the output cut at the quantum's end.
template <typename State, typename Decode>
Result<uint64_t> small_codec_quantum(StreamDecoder& d, std::optional<State>& slot, State (*init)(),
                                     const char* uninitialized, std::span<uint8_t> output, uint64_t end,
                                     Decode decode) {
    if (d.header.restart_decoder) {
        slot = init();
        d.header.restart_decoder = false;
    }
    if (end > output.size())
        return err(d.block_error(fmt::format("Error getting {}..Idx({}) from slice with length {}", 0, end,
                                             output.size())));
    if (!slot) return err(TrovexError::message(uninitialized));
    auto r = decode(*slot, output.first(end));
    if (!r) return err(TrovexError::wrap(std::move(r).error(), d.block_context()));
    return r;
}

}  // namespace

Result<uint64_t> decode_quantum(StreamDecoder& d, InputReader& reader, std::span<uint8_t> output, uint64_t written) {
    const DecoderType type = d.header.decoder_type;
    const uint64_t len = std::min(quantum_size(type), output.size() - written);
    if (d.header.uncompressed) {
        TROVEX_TRY_VOID(with_block_context(d, reader.read_exact(output.subspan(written, len))));
        d.input_bytes_read += len;
        return len;
    }
    Result<QuantumHeader> qh = is_lz_codec(type) ? read_lz_quantum_header(d, reader) : read_small_quantum_header(d, reader);
    if (!qh) return err(std::move(qh).error());
    platform::log::debug(kLogStream, "Parsed quantum {}", quantum_header_text(*qh));

    if (auto* c = std::get_if<QuantumCompressed>(&*qh)) {
        const uint64_t size = c->compressed_size;
        TROVEX_TRY(auto bytes, reader.take(size));
        d.input_bytes_read += size;
        uint64_t consumed = 0;
        if (type == DecoderType::Lzna) {
            TROVEX_TRY(consumed, small_codec_quantum(d, d.lzna_state, init_lzna_state, "Lzna uninitialized", output,
                                                     written + len, [&](LznaState& s, std::span<uint8_t> out) {
                                                         return decode_lzna_quantum(s, bytes, out, written, out.size());
                                                     }));
        } else if (type == DecoderType::Bitknit) {
            TROVEX_TRY(consumed, small_codec_quantum(d, d.bitknit_state, init_bitknit_state, "Bitknit uninitialized",
                                                     output, written + len, [&](BitknitState& s, std::span<uint8_t> out) {
                                                         BitknitCursor c = make_bitknit_cursor(s, bytes, out, written);
                                                         return decode_bitknit_quantum(c);
                                                     }));
        } else {
            auto r = decode_lz_quantum(d, type, bytes, output, written, len);
            if (!r) return err(TrovexError::wrap(std::move(r).error(), d.block_context()));
            consumed = *r;
        }
        if (consumed != size) return err(d.block_error(fmt::format("Expected {} == {}", consumed, size)));
        platform::log::debug(kLogStream, "Extracted {} bytes from {}", len, size);
        return len;
    }
    if (auto* w = std::get_if<QuantumWholeMatch>(&*qh)) {
        const uint64_t dist = w->whole_match_distance;
        // A distance of 0 would copy the quantum onto itself and report as
        // decoded what the output held before.
        if (dist > written || dist == 0)
            return err(d.block_error(fmt::format("Distance {} invalid - only {} bytes buffered", dist, written)));
        std::memmove(output.data() + written, output.data() + written - dist, len);
        return len;
    }
    if (auto* m = std::get_if<QuantumMemset>(&*qh)) {
        std::memset(output.data() + written, m->value, len);
        platform::log::debug(kLogStream, "Set block to {}", unsigned(m->value));
        return len;
    }
    TROVEX_TRY_VOID(with_block_context(d, reader.read_exact(output.subspan(written, len))));
    d.input_bytes_read += len;
    return len;
}

// ------------------------------------------------------------------ sub-chunk loop

Result<uint64_t> decode_lz_quantum(StreamDecoder& d, DecoderType type, std::span<const uint8_t> input,
                                   std::span<uint8_t> output, uint64_t written, uint64_t len) {
    DecoderBuffers b;
    b.input = input;
    b.output = output;
    b.scratch = d.scratch;
    b.temp = d.temp;
    b.src_index = 0;
    b.dst_index = written;
    const uint64_t out_end = written + len;
    while (b.dst_index < out_end) {
        const uint64_t dst_count = std::min(out_end - b.dst_index, kSubChunkSize);
        TROVEX_TRY_VOID(b.expect_at_most(4, input.size() - b.src_index));
        auto hr = read_uint_be<PointerKind::Input>(b, b.src_index, 3);
        if (!hr) return err(with_index_context(b, std::move(hr).error()));
        const uint64_t h = *hr;
        platform::log::debug(kLogDecoder, "index: {}, chunk header: {}", b.src_index, h);
        if (h & 0x800000) {
            b.src_index += 3;
            const uint64_t src_used = h & 0x7FFFF;
            const uint32_t mode = uint32_t((h >> 19) & 0xF);
            TROVEX_TRY_VOID(b.expect_at_most(src_used, input.size() - b.src_index));
            if (src_used < dst_count) {
                platform::log::debug(kLogDecoder, "processing with {}", decoder_type_name(type));
                Status r;
                switch (type) {
                    case DecoderType::Mermaid:
                        r = decode_mermaid_quantum(b, mode, b.src_index, src_used, 0, b.dst_index, dst_count);
                        break;
                    case DecoderType::Leviathan:
                        r = decode_leviathan_quantum(b, mode, b.src_index, src_used, 0, b.dst_index, dst_count);
                        break;
                    case DecoderType::Kraken:
                        r = decode_kraken_quantum(b, mode, b.src_index, src_used, 0, b.dst_index, dst_count);
                        break;
                    default: r = raise_fault("LZ sub-chunks of a codec that has none"); break;
                }
                if (!r) return err(with_index_context(b, std::move(r).error()));
            } else if (src_used == dst_count && mode == 0) {
                platform::log::debug(kLogDecoder, "copying {} bytes", dst_count);
                if (auto r = copy_input_to_output(b, b.dst_index, b.src_index, dst_count); !r)
                    return err(with_index_context(b, std::move(r).error()));
            } else {
                return err(b.error(
                    fmt::format("Bad data. src_used: {}, dst_count: {}, mode: {}", src_used, dst_count, mode)));
            }
            b.src_index += src_used;
        } else {
            platform::log::debug(kLogDecoder, "Stored as entropy without any match copying.");
            uint64_t decoded = 0;
            auto used = decode_entropy_chunk<PointerKind::Output>(b, b.dst_index, b.src_index, input.size(), decoded,
                                                                  dst_count);
            if (!used) return err(with_index_context(b, std::move(used).error()));
            TROVEX_TRY_VOID(b.expect_equal(decoded, dst_count));
            b.src_index += *used;
        }
        b.dst_index += dst_count;
    }
    return b.src_index;
}

// ------------------------------------------------------------------ entry

Result<uint64_t> decompress_stream(StreamDecoder& d, std::span<const uint8_t> input, std::span<uint8_t> output) {
    const bool panic = panic_env_set();
    PanicScope scope(panic);
    InputReader reader(input);
    if (panic) return decode_blocks(d, reader, output);
    Result<uint64_t> r = [&]() -> Result<uint64_t> {
        try {
            return decode_blocks(d, reader, output);
        } catch (const DecoderFault&) {
            return err(TrovexError::fault("fault"));
        }
    }();
    if (!r && r.error().is_fault())
        return err(TrovexError::with_context("the decoder rejected the stream", d.block_context()));
    return r;
}

}  // namespace trovex
