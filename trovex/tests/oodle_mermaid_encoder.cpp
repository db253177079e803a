#include "trovex/tests/oodle_mermaid_encoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace trovex::testenc {

namespace {
namespace mermaid_enc {

constexpr size_t kHalf = 0x10000;

void require(bool ok, const char* what) {
    if (!ok) throw std::logic_error(what);
}

void append(Bytes& out, std::span<const uint8_t> more) { out.insert(out.end(), more.begin(), more.end()); }

void put_le(Bytes& out, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The commands and streams of one sub-chunk, built token by token.
class Builder {
public:
    Builder(std::span<const uint8_t> data, size_t floor, size_t begin, size_t end, int mode, bool far_only)
        : data_(data), floor_(floor), begin_(begin), end_(end), mode_(mode), far_only_(far_only) {}

    // One half [half_start, half_end), writing from `from`, with its parse.
    void half(size_t half_start, size_t from, size_t half_end, const LzParse& p, unsigned which) {
        half_start_ = half_start;
        which_ = which;
        pos_ = from;
        size_t pending = 0;
        for (const LzToken& t : p.tokens) {
            pending += t.lit_len;
            if (!match(pending, t.match_len, t.distance)) pending += t.match_len;
            else pending = 0;
        }
        pending += p.trailing_literals;
        // The closing fill of the half: literals only.
        literal_bytes(pending);
        require(pos_ == half_end, "parse does not cover the half");
        if (which == 0) first_half_commands_ = cmds_.size();
    }

    Bytes payload(bool raw8, int near_form, EntropyChoice entropy) const {
        const size_t n = end_ - begin_;
        Bytes out;
        if (raw8) append(out, data_.subspan(begin_, 8));
        append(out, entropy_chunk(lits_, entropy, false));
        append(out, entropy_chunk(cmds_, entropy, false));
        if (n > kHalf) put_le(out, first_half_commands_, 2);
        if (near_form == 1) {
            Bytes hi, lo;
            for (uint16_t v : near_) {
                hi.push_back(uint8_t(v >> 8));
                lo.push_back(uint8_t(v));
            }
            put_le(out, 0xFFFF, 2);
            append(out, entropy_chunk(hi, entropy, false));
            append(out, entropy_chunk(lo, entropy, false));
        } else {
            require(near_.size() < 0xFFFF, "too many raw 16-bit offsets");
            put_le(out, near_.size(), 2);
            for (uint16_t v : near_) put_le(out, v, 2);
        }
        const size_t c1 = far_[0].size(), c2 = far_[1].size();
        require(c1 <= 0xFFFF && c2 <= 0xFFFF, "far offset counts");
        put_le(out, std::min<size_t>(c1, 0xFFF) << 12 | std::min<size_t>(c2, 0xFFF), 3);
        if (c1 >= 0xFFF) put_le(out, c1, 2);
        if (c2 >= 0xFFF) put_le(out, c2, 2);
        const uint64_t bound = begin_ - floor_;
        for (unsigned which = 0; which < 2; ++which) {
            for (uint32_t v : far_[which]) {
                if (bound + which * kHalf >= 0xBFFFFF && v >= 0xC00000) {
                    const uint32_t hi = (v - 0xC00000) >> 22;
                    require(hi <= 255, "far offset too large");
                    put_le(out, v - (hi << 22), 3);
                    out.push_back(uint8_t(hi));
                } else {
                    put_le(out, v, 3);
                }
            }
        }
        append(out, lengths_);
        return out;
    }

private:
    // n literal bytes from pos_, raw or less the byte at the recent distance.
    void literal_bytes(size_t n) {
        for (size_t i = 0; i < n; ++i, ++pos_)
            lits_.push_back(mode_ == 1 ? data_[pos_] : uint8_t(data_[pos_] - data_[pos_ - recent_]));
    }

    void length(uint64_t l0) {
        if (l0 < 252) {
            lengths_.push_back(uint8_t(l0));
            return;
        }
        const uint64_t b = 252 + ((l0 - 252) & 3);
        const uint64_t w = (l0 - b) / 4;
        require(w <= 0xFFFF, "length too large");
        lengths_.push_back(uint8_t(b));
        put_le(lengths_, w, 2);
    }

    // Literals ahead of a command that carries none of them; up to 7 are left
    // for a short command to carry when `keep` is set.
    size_t flush_literals(size_t n, bool keep) {
        if (n >= 64) {
            const size_t run = keep ? n - (n & 7) : n;
            cmds_.push_back(0);
            length(run - 64);
            literal_bytes(run);
            n -= run;
        }
        while (n > (keep ? 7u : 0u)) {
            const size_t k = std::min<size_t>(n, 7);
            cmds_.push_back(uint8_t(0x80 | k));  // literals, reused offset, no match
            literal_bytes(k);
            n -= k;
        }
        return n;
    }

    // Short commands with the recent distance for the rest of a match.
    void reuse_pieces(size_t m) {
        while (m > 0) {
            const size_t k = std::min<size_t>(m, 15);
            cmds_.push_back(uint8_t(0x80 | k << 3));
            m -= k;
        }
    }

    // The match of m bytes at `distance` after n literals; false when
    // Mermaid cannot say it (the bytes then stay literals).
    bool match(size_t n, size_t m, size_t distance) {
        const size_t at = pos_ + n;
        const size_t source = at - distance;
        const bool near_ok = distance <= 0xFFFF && !(far_only_ && source < half_start_);
        const bool far_ok = source <= half_start_ && m >= 8 && !(source == half_start_ && at == half_start_);
        const bool rep = distance == recent_;
        auto pieces = [&] {
            const size_t k = flush_literals(n, true);
            const size_t first = std::min<size_t>(m, 15);
            cmds_.push_back(uint8_t(0x80 | first << 3 | k));
            literal_bytes(k);
            reuse_pieces(m - first);
        };
        if (near_ok && m >= 91) {
            flush_literals(n, false);
            cmds_.push_back(1);
            length(m - 91);
            near_.push_back(uint16_t(distance));
        } else if (rep && (near_ok || !(far_ok && m >= 60))) {
            pieces();
        } else if (near_ok && m >= 3) {
            const size_t k = flush_literals(n, true);
            const size_t first = std::min<size_t>(m, 15);
            cmds_.push_back(uint8_t(first << 3 | k));
            literal_bytes(k);
            near_.push_back(uint16_t(distance));
            recent_ = distance;
            reuse_pieces(m - first);
        } else if (far_ok) {
            flush_literals(n, false);
            if (m >= 29) {
                cmds_.push_back(2);
                length(m - 29);
            } else {
                cmds_.push_back(uint8_t(m - 5));
            }
            far_[which_].push_back(uint32_t(half_start_ - source));
        } else if (rep) {
            pieces();
        } else {
            return false;
        }
        recent_ = distance;
        pos_ = at + m;
        return true;
    }

    std::span<const uint8_t> data_;
    size_t floor_, begin_, end_;
    int mode_;
    bool far_only_;
    size_t half_start_ = 0, pos_ = 0;
    unsigned which_ = 0;
    size_t recent_ = 8;
    size_t first_half_commands_ = 0;
    Bytes lits_, cmds_, lengths_;
    std::vector<uint16_t> near_;
    std::vector<uint32_t> far_[2];
};

}  // namespace mermaid_enc
}  // namespace

Bytes mermaid_sub_chunk(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                        const MermaidOptions& opt) {
    const size_t n = end - begin;
    mermaid_enc::require(n > 0 && n <= 0x20000, "sub-chunk size");
    const bool first = begin == floor;
    const size_t half_end = begin + std::min(n, mermaid_enc::kHalf);
    Bytes best;
    if (!first || n > 8) {
        // One recent distance, as the decoder keeps it.
        uint32_t recent = 8;
        RecentDistances rd{[&] { return std::span<const uint32_t>(&recent, 1); }, [&](uint32_t d) { recent = d; }};
        const size_t from = begin + (first ? 8 : 0);
        const LzParse p1 = parser.parse(from, half_end, floor, rd);
        const LzParse p2 = n > mermaid_enc::kHalf ? parser.parse(half_end, end, floor, rd) : LzParse{};
        for (int mode = 0; mode <= 1; ++mode) {
            if (opt.literal_mode >= 0 && mode != opt.literal_mode) continue;
            mermaid_enc::Builder builder(data, floor, begin, end, mode, opt.far_only);
            builder.half(begin, from, half_end, p1, 0);
            if (n > mermaid_enc::kHalf) builder.half(half_end, half_end, end, p2, 1);
            for (int form = 0; form <= 1; ++form) {
                if (opt.near_form >= 0 && form != opt.near_form) continue;
                Bytes payload;
                try {
                    payload = builder.payload(first, form, opt.entropy);
                } catch (const std::logic_error&) {
                    continue;  // this form cannot hold these offsets
                }
                if (payload.size() < 10 || payload.size() >= n) continue;
                Bytes c = sub_chunk_header(uint32_t(mode), payload.size());
                mermaid_enc::append(c, payload);
                if (best.empty() || c.size() < best.size()) best = std::move(c);
            }
        }
    } else {
        parser.parse(begin, end, floor, RecentDistances{[] { return std::span<const uint32_t>(); }, [](uint32_t) {}});
    }
    return smallest_sub_chunk(std::move(best), data.subspan(begin, n), opt.entropy, opt.raw_where_smaller,
                              opt.force_lz);
}

Bytes mermaid_quantum(LzParser& parser, std::span<const uint8_t> data, size_t floor, size_t begin, size_t end,
                      const MermaidOptions& opt) {
    Bytes out;
    for (size_t at = begin; at < end; at += 0x20000)
        mermaid_enc::append(out, mermaid_sub_chunk(parser, data, floor, at, std::min(end, at + 0x20000), opt));
    return out;
}

}  // namespace trovex::testenc
