#include "trovex/tests/oodle_leviathan_encoder.hpp"

#include <algorithm>
#include <stdexcept>

namespace trovex::testenc {

namespace {
namespace leviathan_enc {

void require(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

void append(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

constexpr unsigned kStreams[6] = {1, 1, 2, 4, 16, 16};

// Leviathan's seven recent distances, the most recent first.
struct Recent {
    uint32_t slot[7] = {8, 8, 8, 8, 8, 8, 8};
    unsigned index_of(uint32_t dist) const {
        for (unsigned i = 0; i < 7; ++i)
            if (slot[i] == dist) return i;
        return 7;
    }
    void use(uint32_t dist) {
        unsigned i = std::min(index_of(dist), 6u);
        for (; i > 0; --i) slot[i] = slot[i - 1];
        slot[0] = dist;
    }
};

// The commands and streams of one sub-chunk in one literal mode.
class Builder {
public:
    Builder(std::span<const uint8_t> data, size_t begin, size_t end, int mode, bool eight)
        : data_(data), begin_(begin), end_(end), mode_(mode), eight_(eight), lits_(kStreams[mode]) {}

    void build(const LzParse& p, bool first) {
        pos_ = begin_ + (first ? 8 : 0);
        const size_t zone = end_ - begin_ < 16 ? begin_ : end_ - 16;
        size_t carry = 0;
        for (const LzToken& t : p.tokens) {
            const size_t n = carry + t.lit_len;
            const size_t at = pos_ + n;
            // A literal run that would pass the match-zone end: the rest of the
            // sub-chunk becomes the final run.
            const bool zoned = (mode_ == 2 && n > 0) || ((mode_ == 3 || mode_ == 5) && n >= 3);
            if (zoned && pos_ <= zone && n > zone - pos_) break;
            // A long match leaves the last 8 bytes of the sub-chunk alone.
            size_t m = t.match_len;
            if (m >= 9 && end_ - at >= 8 && m > end_ - at - 8) m = end_ - at - 8 >= 9 ? end_ - at - 8 : 8;
            carry = t.match_len - m;

            const unsigned lit_code = n <= 2 ? unsigned(n) : 3;
            if (lit_code == 3) front_.push_back(uint32_t(n));
            const unsigned idx = recent_.index_of(t.distance);
            if (idx == 7) offsets_.push_back(-int32_t(t.distance));
            const unsigned m_code = m <= 8 ? unsigned(m - 2) : 7;
            if (m_code == 7) back_.push_back(uint32_t(m - 6));
            cmds_[eight_ ? (pos_ - begin_) & 7 : 0].push_back(uint8_t(m_code | lit_code << 3 | idx << 5));
            run(n);
            recent_.use(t.distance);
            last_ = t.distance;
            pos_ = at + m;
        }
        run(end_ - pos_);
    }

    Bytes payload(bool raw8, int scale, const LeviathanOptions& opt) const {
        std::vector<uint32_t> lengths = front_;
        lengths.insert(lengths.end(), back_.rbegin(), back_.rend());
        const OffsetStreams os = offset_streams(offsets_, lengths, scale);
        Bytes out;
        if (raw8) append(out, data_.subspan(begin_, 8));
        if (scale >= 1) out.push_back(uint8_t(127 + scale));
        append(out, entropy_chunk(os.packed_offsets, opt.entropy, scale == 0));
        if (scale >= 2) append(out, entropy_chunk(os.low_bits, opt.entropy, false));
        append(out, entropy_chunk(os.packed_lengths, opt.entropy, false));
        if (mode_ <= 1) {
            append(out, entropy_chunk(lits_[0], opt.entropy, false));
        } else if (opt.stored_arrays) {
            MultiOptions mo;
            mo.stored_arrays = 3;
            mo.max_piece_class = 9;
            mo.seed = uint32_t(begin_ + mode_);
            mo.compress_stored = opt.entropy != EntropyChoice::Stored;
            append(out, multi_array_block(lits_, mo));
        } else {
            std::vector<Bytes> chunks;
            for (const Bytes& s : lits_) chunks.push_back(entropy_chunk(s, opt.entropy, false));
            append(out, multi_array_direct(chunks));
        }
        if (eight_) {
            out.push_back(0x83);
            std::vector<Bytes> chunks;
            for (const Bytes& c : cmds_) chunks.push_back(entropy_chunk(c, opt.entropy, false));
            append(out, multi_array_direct(chunks));
        } else {
            append(out, entropy_chunk(cmds_[0], opt.entropy, true));
        }
        append(out, os.region);
        return out;
    }

private:
    // The literals of positions pos_ .. pos_ + n - 1, one run.
    void run(size_t n) {
        for (size_t i = 0; i < n; ++i, ++pos_) {
            const uint8_t v = data_[pos_];
            const uint8_t delta = uint8_t(v - data_[pos_ - last_]);
            switch (mode_) {
                case 0: lits_[0].push_back(delta); break;
                case 1: lits_[0].push_back(v); break;
                case 2: lits_[i == 0 ? 1 : 0].push_back(delta); break;
                case 3: lits_[(pos_ - begin_) & 3].push_back(delta); break;
                case 4: lits_[data_[pos_ - 1] >> 4].push_back(v); break;
                default: lits_[(pos_ - begin_) & 15].push_back(delta); break;
            }
        }
    }

    std::span<const uint8_t> data_;
    size_t begin_, end_;
    int mode_;
    bool eight_;
    size_t pos_ = 0;
    uint32_t last_ = 8;
    Recent recent_;
    std::vector<Bytes> lits_;
    Bytes cmds_[8];
    std::vector<int32_t> offsets_;
    std::vector<uint32_t> front_, back_;
};

}  // namespace leviathan_enc
}  // namespace

Bytes leviathan_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                          const LeviathanOptions& opt) {
    const size_t n = end - begin;
    leviathan_enc::require(n > 0 && n <= 0x20000, "sub-chunk size");
    const bool first = begin == floor;
    Bytes best;
    if (!first || n > 8) {
        leviathan_enc::Recent recent;
        RecentDistances rd{[&] { return std::span<const uint32_t>(recent.slot, 7); },
                           [&](uint32_t d) { recent.use(d); }};
        const LzParse p = parser.parse(begin + (first ? 8 : 0), end, floor, rd);
        for (int mode = 0; mode <= 5; ++mode) {
            if (opt.literal_mode >= 0 ? mode != opt.literal_mode : (opt.literal_mode == -1 && mode > 1)) continue;
            leviathan_enc::Builder builder(data, begin, end, mode, opt.eight_commands);
            builder.build(p, first);
            Bytes payload;
            try {
                payload = builder.payload(first, opt.offset_scale, opt);
            } catch (const std::logic_error&) {
                continue;  // e.g. stored arrays too small for their pieces
            }
            if (payload.size() < 13 || payload.size() >= n) continue;
            Bytes c = sub_chunk_header(uint32_t(mode), payload.size());
            leviathan_enc::append(c, payload);
            if (best.empty() || c.size() < best.size()) best = std::move(c);
        }
    } else {
        parser.parse(begin, end, floor, RecentDistances{[] { return std::span<const uint32_t>(); }, [](uint32_t) {}});
    }
    return smallest_sub_chunk(std::move(best), data.subspan(begin, n), opt.entropy, opt.raw_where_smaller,
                              opt.force_lz);
}

Bytes leviathan_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                        const LeviathanOptions& opt) {
    Bytes out;
    for (size_t at = begin; at < end; at += 0x20000)
        leviathan_enc::append(out, leviathan_sub_chunk(parser, data, floor, at, std::min(end, at + 0x20000), opt));
    return out;
}

LzBlockCodec codec_of(const CodecStreamOptions& opt) {
    leviathan_enc::require(!opt.codecs.empty(), "no codec");
    return {[&opt](size_t block) { return opt.codecs[block % opt.codecs.size()]; },
            [&opt](DecoderType type, LzParser& parser, std::span<const uint8_t> data, size_t begin, size_t end) {
                switch (type) {
                    case DecoderType::Kraken: return kraken_quantum(parser, data, 0, begin, end, opt.stream.kraken);
                    case DecoderType::Mermaid: return mermaid_quantum(parser, data, 0, begin, end, opt.mermaid);
                    case DecoderType::Leviathan: return leviathan_quantum(parser, data, 0, begin, end, opt.leviathan);
                    default: throw std::logic_error("not an LZ codec");
                }
            }};
}

Bytes encode_codec_stream(std::span<const uint8_t> data, const CodecStreamOptions& opt) {
    return encode_lz_stream(data, opt.stream, codec_of(opt));
}

Bytes encode_codec_span_stream(std::span<const uint8_t> data, size_t span_size, const CodecStreamOptions& opt) {
    return encode_lz_span_stream(data, span_size, opt.stream, codec_of(opt));
}

}  // namespace trovex::testenc
