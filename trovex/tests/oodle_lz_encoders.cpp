#include "trovex/tests/oodle_lz_encoders.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace trovex::testenc {

namespace {

void need(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

void add(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

constexpr unsigned kHashBits = 18;
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

// ------------------------------------------------------------------ parser

LzParser::LzParser(std::span<const uint8_t> data, const ParseOptions& opt)
    : data_(data), opt_(opt), head_(size_t(1) << kHashBits, kNone),
      prev_(std::min<size_t>(size_t(1) << opt.window_log, std::max<size_t>(data.size(), 1)), kNone) {}

uint32_t LzParser::hash_at(size_t pos) const {
    uint32_t v;
    std::memcpy(&v, data_.data() + pos, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

void LzParser::insert_upto(size_t pos) {
    const size_t stop = std::min(pos, data_.size() >= 4 ? data_.size() - 3 : 0);
    for (; inserted_ < stop; ++inserted_) {
        const uint32_t h = hash_at(inserted_);
        prev_[inserted_ % prev_.size()] = head_[h];
        head_[h] = uint32_t(inserted_);
    }
}

uint32_t LzParser::match_length(size_t a, size_t b, size_t end) const {
    // a < b: compares data[a..] with data[b..] up to end (for b).
    const size_t limit = std::min<size_t>(end - b, opt_.max_match);
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, data_.data() + a + n, 8);
        std::memcpy(&y, data_.data() + b + n, 8);
        if (x != y) return uint32_t(n + (std::countr_zero(x ^ y) >> 3));
        n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) ++n;
    return uint32_t(n);
}

LzParse LzParser::parse(size_t begin, size_t end, size_t floor, const RecentDistances& recent) {
    LzParse out;
    const uint64_t window = prev_.size();
    auto best_at = [&](size_t pos, uint32_t& best_len, uint32_t& best_dist, bool& is_rep) {
        best_len = 0;
        best_dist = 0;
        is_rep = false;
        for (uint32_t dist : recent.candidates()) {
            if (dist < opt_.min_distance || dist > pos - floor) continue;
            const uint32_t n = match_length(pos - dist, pos, end);
            if (n >= 2 && n > best_len) {
                best_len = n;
                best_dist = dist;
                is_rep = true;
            }
        }
        if (pos + 4 > data_.size()) return;
        uint32_t cand = head_[hash_at(pos)];
        for (unsigned depth = 0; depth < opt_.chain_depth && cand != kNone; ++depth) {
            if (cand >= pos) break;
            const uint64_t dist = pos - cand;
            if (dist >= window || cand < floor) break;
            if (dist >= opt_.min_distance) {
                const uint32_t n = match_length(cand, pos, end);
                // A new distance costs more than a recent one.
                if (n >= opt_.min_match && n > best_len + (is_rep ? 2u : 0u)) {
                    best_len = n;
                    best_dist = uint32_t(dist);
                    is_rep = false;
                }
            }
            cand = prev_[cand % window];
        }
    };

    size_t pos = begin, lit_start = begin;
    while (pos < end) {
        insert_upto(pos);
        uint32_t len, dist;
        bool rep;
        best_at(pos, len, dist, rep);
        if (len < 2 || (!rep && len < opt_.min_match)) {
            ++pos;
            continue;
        }
        // One step of lazy matching.
        if (pos + 1 < end && len < 32) {
            insert_upto(pos + 1);
            uint32_t len2, dist2;
            bool rep2;
            best_at(pos + 1, len2, dist2, rep2);
            if (len2 > len + 1 && (rep2 || len2 >= opt_.min_match)) {
                ++pos;
                continue;
            }
        }
        out.tokens.push_back({uint32_t(pos - lit_start), len, dist});
        recent.use(dist);
        pos += len;
        lit_start = pos;
    }
    insert_upto(end);
    out.trailing_literals = uint32_t(end - lit_start);
    return out;
}

// ------------------------------------------------------------------ entropy chunks

Bytes stored_chunk_long(std::span<const uint8_t> data) {
    need(data.size() < (1u << 18), "stored chunk too large");
    Bytes out{uint8_t(data.size() >> 16), uint8_t(data.size() >> 8), uint8_t(data.size())};
    add(out, data);
    return out;
}

Bytes entropy_chunk(std::span<const uint8_t> data, EntropyChoice choice, bool long_form) {
    Bytes best = long_form ? stored_chunk_long(data) : stored_chunk(data);
    if (choice == EntropyChoice::Stored || data.size() < 8) return best;
    auto consider = [&](unsigned type, auto make) {
        try {
            Bytes payload = make();
            if (payload.size() >= data.size()) return;
            Bytes c = compressed_chunk(type, payload, data.size(), long_form);
            if (c.size() < best.size()) best = std::move(c);
        } catch (const std::logic_error&) {
            // That chunk kind cannot hold these bytes; keep another.
        }
    };
    if (choice == EntropyChoice::Huffman || choice == EntropyChoice::Best)
        consider(2, [&] { return huffman_payload(data); });
    if (choice == EntropyChoice::Tans || (choice == EntropyChoice::Best && data.size() >= 64))
        consider(1, [&] { return tans_payload(data); });
    return best;
}

// ------------------------------------------------------------------ stream writer

void StreamWriter::block(DecoderType type, bool restart, bool uncompressed, bool checksums) {
    bytes.push_back(uint8_t(0x0C | (uncompressed ? 0x40 : 0) | (restart ? 0x80 : 0)));
    bytes.push_back(uint8_t(uint8_t(type) | (checksums ? 0x80 : 0)));
}
void StreamWriter::raw(std::span<const uint8_t> b) { add(bytes, b); }
void StreamWriter::lz_compressed(std::span<const uint8_t> payload) {
    need(!payload.empty() && payload.size() < 0x40000, "LZ quantum size");
    const uint32_t v = uint32_t(payload.size() - 1);
    bytes.insert(bytes.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    add(bytes, payload);
}
void StreamWriter::lz_memset(uint8_t value) { bytes.insert(bytes.end(), {0x07, 0xFF, 0xFF, value}); }
void StreamWriter::small_compressed(std::span<const uint8_t> payload) {
    need(!payload.empty() && payload.size() < 0x4000, "small quantum size");
    const uint32_t v = uint32_t(payload.size() - 1);
    bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
    add(bytes, payload);
}
void StreamWriter::small_memset(uint8_t value) { bytes.insert(bytes.end(), {0x7F, 0xFF, value}); }
void StreamWriter::small_raw(std::span<const uint8_t> b) {
    bytes.insert(bytes.end(), {0xBF, 0xFF});
    add(bytes, b);
}
void StreamWriter::small_whole_match(uint64_t distance) {
    need(distance >= 1, "whole-match distance");
    bytes.insert(bytes.end(), {0x3F, 0xFF});
    if (distance <= 0x8000) {
        const uint32_t w = uint32_t(distance + 0x7FFF);
        bytes.insert(bytes.end(), {uint8_t(w >> 8), uint8_t(w)});
        return;
    }
    const uint64_t rest = distance - 0x8001;
    const uint64_t dw = rest % 0x8000;
    uint64_t x = rest / 0x8000;
    bytes.insert(bytes.end(), {uint8_t(dw >> 8), uint8_t(dw)});
    while (x >= 0x80) {
        const uint8_t b = uint8_t(x & 0x7F);
        bytes.push_back(b);
        x = (x - (uint64_t(b) + 0x80)) >> 7;
    }
    bytes.push_back(uint8_t(x + 0x80));
}

// ------------------------------------------------------------------ sub-chunks

Bytes sub_chunk_header(uint32_t mode, uint64_t src_used) {
    need(src_used <= 0x7FFFF && mode < 16, "sub-chunk header fields");
    const uint32_t h = 0x800000u | mode << 19 | uint32_t(src_used);
    return {uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
}

Bytes smallest_sub_chunk(Bytes lz, std::span<const uint8_t> piece, EntropyChoice entropy, bool raw_where_smaller,
                         bool force_lz) {
    Bytes best = std::move(lz);
    if (force_lz && !best.empty()) return best;
    if (raw_where_smaller || best.empty()) {
        const size_t n = piece.size();
        Bytes raw = sub_chunk_header(0, n);
        add(raw, piece);
        if (best.empty() || raw.size() < best.size()) best = std::move(raw);
        // One entropy chunk for the whole sub-chunk; its first byte keeps bit 7 clear.
        if (n >= 8 && entropy != EntropyChoice::Stored) {
            Bytes e = entropy_chunk(piece, entropy, true);
            if (e.size() >= 4 && e[0] >= 0x10 && e.size() < best.size()) best = std::move(e);
        }
    }
    return best;
}

// ------------------------------------------------------------------ Kraken

namespace {

// Kraken's three recent distances, in the decoder's order.
struct KrakenRecent {
    uint32_t slot[3] = {8, 8, 8};
    int index_of(uint32_t dist) const {
        for (int i = 0; i < 3; ++i)
            if (slot[i] == dist) return i;
        return 3;
    }
    void use(uint32_t dist) {
        const int i = index_of(dist);
        if (i == 3) {
            slot[2] = slot[1];
            slot[1] = slot[0];
        } else {
            for (int k = i; k > 0; --k) slot[k] = slot[k - 1];
        }
        slot[0] = dist;
    }
};

// The LZ payload of one sub-chunk in literal mode `mode`.
Bytes kraken_payload(std::span<const uint8_t> data, size_t begin, size_t end, bool first, const LzParse& p,
                     int mode, const KrakenOptions& opt) {
    Bytes lits, cmds;
    std::vector<int32_t> offsets;
    std::vector<uint32_t> lengths;
    KrakenRecent recent;
    size_t pos = begin + (first ? 8 : 0);
    uint32_t last = 8;
    auto put_literals = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++pos)
            lits.push_back(mode == 1 ? data[pos] : uint8_t(data[pos] - data[pos - last]));
    };
    for (const LzToken& t : p.tokens) {
        unsigned lit_code = t.lit_len < 3 ? t.lit_len : 3;
        if (lit_code == 3) lengths.push_back(t.lit_len);
        put_literals(t.lit_len);
        const int idx = recent.index_of(t.distance);
        if (idx == 3) offsets.push_back(-int32_t(t.distance));
        unsigned ml_code = t.match_len <= 16 ? t.match_len - 2 : 15;
        if (ml_code == 15) lengths.push_back(t.match_len - 14);
        cmds.push_back(uint8_t(lit_code | ml_code << 2 | unsigned(idx) << 6));
        recent.use(t.distance);
        last = t.distance;
        pos += t.match_len;
    }
    put_literals(p.trailing_literals);
    need(pos == end, "parse does not cover the sub-chunk");

    const OffsetStreams os = offset_streams(offsets, lengths, opt.offset_scale);
    Bytes out;
    if (first) add(out, data.subspan(begin, 8));
    add(out, entropy_chunk(lits, opt.entropy, true));
    add(out, entropy_chunk(cmds, opt.entropy, false));
    if (opt.offset_scale >= 1) out.push_back(uint8_t(127 + opt.offset_scale));
    add(out, entropy_chunk(os.packed_offsets, opt.entropy, opt.offset_scale == 0));
    if (opt.offset_scale >= 2) add(out, entropy_chunk(os.low_bits, opt.entropy, false));
    add(out, entropy_chunk(os.packed_lengths, opt.entropy, false));
    add(out, os.region);
    return out;
}

}  // namespace

Bytes kraken_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                       const KrakenOptions& opt) {
    const size_t n = end - begin;
    need(n > 0 && n <= 0x20000, "sub-chunk size");
    const bool first = begin == floor;
    Bytes best;
    if (!first || n > 8) {
        KrakenRecent recent;
        RecentDistances rd{[&] { return std::span<const uint32_t>(recent.slot, 3); },
                           [&](uint32_t d) { recent.use(d); }};
        LzParse p = parser.parse(begin + (first ? 8 : 0), end, floor, rd);
        for (int mode = 0; mode <= 1; ++mode) {
            if (opt.literal_mode >= 0 && mode != opt.literal_mode) continue;
            Bytes payload = kraken_payload(data, begin, end, first, p, mode, opt);
            if (payload.size() < 13 || payload.size() >= n) continue;
            Bytes c = sub_chunk_header(uint32_t(mode), payload.size());
            add(c, payload);
            if (best.empty() || c.size() < best.size()) best = std::move(c);
        }
    } else {
        parser.parse(begin, end, floor, RecentDistances{[] { return std::span<const uint32_t>(); }, [](uint32_t) {}});
    }
    return smallest_sub_chunk(std::move(best), data.subspan(begin, n), opt.entropy, opt.raw_where_smaller,
                              opt.force_lz);
}

Bytes kraken_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                     const KrakenOptions& opt) {
    Bytes out;
    for (size_t at = begin; at < end; at += 0x20000)
        add(out, kraken_sub_chunk(parser, data, floor, at, std::min(end, at + 0x20000), opt));
    return out;
}

namespace {

void encode_blocks(StreamWriter& w, std::span<const uint8_t> data, const StreamOptions& opt,
                   const LzBlockCodec& codec) {
    LzParser parser(data, opt.kraken.parse);
    size_t block = 0;
    for (size_t at = 0; at < data.size(); at += kBlockSize, ++block) {
        const size_t end = std::min(data.size(), at + kBlockSize);
        bool restart = false;
        switch (opt.restart) {
            case RestartPolicy::None: break;
            case RestartPolicy::First: restart = block == 0; break;
            case RestartPolicy::All: restart = true; break;
            case RestartPolicy::Alternate: restart = block % 2 == 0; break;
        }
        const auto piece = data.subspan(at, end - at);
        const DecoderType type = codec.type(block);
        if (opt.allow_memset && std::all_of(piece.begin(), piece.end(), [&](uint8_t v) { return v == piece[0]; })) {
            // The parser still sees these bytes, for later matches.
            parser.parse(at, end, 0, RecentDistances{[] { return std::span<const uint32_t>(); }, [](uint32_t) {}});
            w.block(type, restart, false, opt.checksums);
            w.lz_memset(piece[0]);
            continue;
        }
        Bytes q = codec.quantum(type, parser, data, at, end);
        if (q.size() >= 0x40000 || q.size() >= piece.size() + 3) {
            w.block(type, restart, true, opt.checksums);
            w.raw(piece);
        } else {
            w.block(type, restart, false, opt.checksums);
            w.lz_compressed(q);
        }
    }
}

}  // namespace

Bytes encode_lz_stream(std::span<const uint8_t> data, const StreamOptions& opt, const LzBlockCodec& codec) {
    StreamWriter w;
    encode_blocks(w, data, opt, codec);
    return std::move(w.bytes);
}

LzBlockCodec kraken_codec(const StreamOptions& opt) {
    need(opt.type == DecoderType::Kraken, "only Kraken streams are encoded here");
    const KrakenOptions& k = opt.kraken;
    return {[](size_t) { return DecoderType::Kraken; },
            [&k](DecoderType, LzParser& parser, std::span<const uint8_t> all, size_t begin, size_t end) {
                return kraken_quantum(parser, all, 0, begin, end, k);
            }};
}

Bytes encode_stream(std::span<const uint8_t> data, const StreamOptions& opt) {
    return encode_lz_stream(data, opt, kraken_codec(opt));
}

Bytes encode_lz_span_stream(std::span<const uint8_t> data, size_t span_size, const StreamOptions& opt,
                            const LzBlockCodec& codec) {
    need(span_size > 0 && span_size % kBlockSize == 0, "span size");
    StreamOptions o = opt;
    if (o.restart == RestartPolicy::None) o.restart = RestartPolicy::First;
    Bytes out;
    for (size_t at = 0; at < data.size(); at += span_size) {
        const size_t n = std::min(span_size, data.size() - at);
        add(out, encode_lz_stream(data.subspan(at, n), o, codec));
    }
    return out;
}

Bytes encode_span_stream(std::span<const uint8_t> data, size_t span_size, const StreamOptions& opt) {
    return encode_lz_span_stream(data, span_size, opt, kraken_codec(opt));
}

}  // namespace trovex::testenc
