#include "trovex/algorithm/kraken.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "trovex/algorithm/lz.hpp"
#include "trovex/decoder/entropy.hpp"

namespace trovex {

namespace {

using lz::fail;

// Decodes one stream of the stream table into Scratch at `at`; advances src.
Status scratch_stream(DecoderBuffers& b, uint64_t at, uint64_t& src, uint64_t src_end, uint64_t cap,
                      uint64_t& decoded) {
    auto used = decode_entropy_chunk<PointerKind::Scratch>(b, at, src, src_end, decoded, cap, at);
    if (!used) return err(wrap_error_source(std::move(used).error()));
    src += *used;
    return {};
}

// The state of the LZ runs between commands.
struct RunState {
    uint64_t i = 0;  // the next command
    uint64_t d = 0;  // the output position
    uint64_t lit = 0, next_offset = 0, next_length = 0;
    // The three recent offsets, most recent first, and the pending new one.
    int32_t r0 = -8, r1 = -8, r2 = -8, fresh = 0;
    int32_t last_offset = -8;
    bool pending = false;
};

struct RunStreams {
    const uint8_t* commands;
    uint64_t C;
    const int32_t* offsets;
    uint64_t O;
    const uint32_t* lengths;
    uint64_t N;
    uint8_t* out;
    const uint8_t* scr;
    uint64_t fast_end, scratch_len;
};

// The commands while each takes the over-copies (see lz.hpp) and no check can
// fail: the first command that would take another path, or fail, is left
// untouched for the bounded loop, with the state as that loop would hold it.
// Commands without a length escape (most of them) run in a loop of their own
// that needs neither the length list nor more than one 16-byte piece a copy;
// the offset list has a 0 past its end, so that a new-offset command reads it
// unconditionally and the distance test refuses a list that is used up. With
// no calls on its path and no value carried from one command to the next but
// the cursors and the three recent offsets, the state stays in registers.
template <uint32_t Mode>
[[gnu::noinline]] void fast_runs(const RunStreams& in, RunState& st) {
    // The most recent offset is the last one used (both start at -8 and every
    // command sets both): r0 stands for last_offset.
    if (st.d > in.fast_end || st.lit > in.scratch_len || st.next_offset > in.O || st.next_length > in.N ||
        st.last_offset != st.r0) [[unlikely]]
        return;
    // A pending new offset is the one just before next_offset: give it back,
    // so that a new-offset command takes the next one of the stream (or 0 when
    // none is left), as the bounded loop does after loading it.
    uint64_t next_offset = st.next_offset;
    if (st.pending) {
        if (next_offset == 0 || in.offsets[next_offset - 1] != st.fresh) [[unlikely]]
            return;
        --next_offset;
    }
    const uint8_t* cp = in.commands + st.i;
    const uint8_t* const ce = in.commands + in.C;
    const int32_t* op = in.offsets + next_offset;
    const uint32_t* lp = in.lengths + st.next_length;
    const uint32_t* const le = in.lengths + in.N;
    const uint8_t* sp = in.scr + st.lit;
    const uint8_t* const se = in.scr + in.scratch_len;
    uint8_t* const out = in.out;
    uint8_t* dp = out + st.d;
    uint8_t* const fe = out + in.fast_end;
    // The second and third recent offsets share one register: r1 in the low
    // half, r2 in the high one.
    int32_t r0 = st.r0;
    uint64_t r12 = uint64_t(uint32_t(st.r1)) | uint64_t(uint32_t(st.r2)) << 32;
    // The offset a command's index names (3: the next new one), and, once its
    // copies are made, that offset moved to the front of the recent ones.
    auto offset_of = [&](unsigned idx) __attribute__((always_inline)) {
        return idx == 0 ? r0 : idx == 1 ? int32_t(uint32_t(r12)) : idx == 2 ? int32_t(r12 >> 32) : *op;
    };
    auto use_offset = [&](unsigned idx, int32_t offset) __attribute__((always_inline)) {
        const uint64_t high = idx >= 2 ? r12 << 32 : r12 & ~uint64_t(0xFFFFFFFF);
        r12 = idx == 0 ? r12 : high | uint32_t(r0);
        r0 = offset;
        op += idx == 3;
    };
    while (cp != ce) {
        // Commands without a length escape: at most 2 literals and 16 match
        // bytes, each one 16-byte piece.
        for (;;) {
            const uint32_t cmd = *cp;
            if ((cmd & 3) == 3 || (cmd & 0x3C) == 0x3C) break;
            const uint64_t lit_len = cmd & 3;
            const uint64_t back = uint64_t(-int64_t(r0));
            const unsigned idx = cmd >> 6;
            const int32_t offset = offset_of(idx);
            const uint64_t match_len = ((cmd >> 2) & 15) + 2;
            uint8_t* const mp = dp + lit_len;
            const uint64_t dist = uint64_t(-int64_t(offset));
            if (!(16 <= uint64_t(se - sp) && (Mode == 1 || (back >= 8 && back <= uint64_t(dp - out))) &&
                  lit_len + 16 <= uint64_t(fe - dp) && dist >= 8 && dist <= uint64_t(mp - out))) [[unlikely]]
                goto leave;
            if constexpr (Mode == 1) lz::detail::piece16(dp, sp);
            else lz::overcopy_delta(dp, sp, lit_len, back);
            lz::overcopy(mp, mp - dist, match_len, dist);
            use_offset(idx, offset);
            sp += lit_len;
            dp = mp + match_len;
            if (++cp == ce) [[unlikely]]
                goto leave;
        }
        {
            const uint32_t cmd = *cp;
            const uint32_t* nl = lp;
            uint64_t lit_len = cmd & 3;
            if (lit_len == 3) {
                if (nl == le) [[unlikely]]
                    break;
                lit_len = *nl++;
            }
            const uint64_t back = uint64_t(-int64_t(r0));
            if (!(lz::overcopy_span(lit_len) <= uint64_t(se - sp) &&
                  (Mode == 1 || (back >= 8 && back <= uint64_t(dp - out))))) [[unlikely]]
                break;
            const unsigned idx = cmd >> 6;
            const int32_t offset = offset_of(idx);
            const unsigned code = (cmd >> 2) & 15;
            uint64_t match_len = code + 2;
            if (code == 15) {
                if (nl == le) [[unlikely]]
                    break;
                match_len = uint32_t(*nl++ + 14u);
            }
            // dp lies at or below fe; the literals' pieces end no later than
            // the match's (a literal run of n bytes writes fewer than n + 16),
            // so one test holds both inside the part the sub-chunk writes.
            if (!(lit_len + lz::overcopy_span(match_len) <= uint64_t(fe - dp))) [[unlikely]]
                break;
            uint8_t* const mp = dp + lit_len;
            const uint64_t dist = uint64_t(-int64_t(offset));
            if (!(dist >= 8 && dist <= uint64_t(mp - out))) [[unlikely]]
                break;
            if constexpr (Mode == 1) lz::overcopy(dp, sp, lit_len, 16);
            else lz::overcopy_delta(dp, sp, lit_len, back);
            lz::overcopy(mp, mp - dist, match_len, dist);
            use_offset(idx, offset);
            lp = nl;
            sp += lit_len;
            dp = mp + match_len;
            ++cp;
        }
    }
leave:
    st.i = uint64_t(cp - in.commands);
    st.d = uint64_t(dp - out);
    st.lit = uint64_t(sp - in.scr);
    st.next_offset = uint64_t(op - in.offsets);
    st.next_length = uint64_t(lp - in.lengths);
    st.r0 = r0, st.r1 = int32_t(uint32_t(r12)), st.r2 = int32_t(r12 >> 32), st.fresh = 0, st.last_offset = r0;
    st.pending = false;
}

}  // namespace

Status decode_kraken_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                             uint64_t dst, uint64_t dst_count) {
    if (mode > 1) return fail(fmt::format("Expected {} <= {}", mode, 1));
    if (src_used < 13) return fail(fmt::format("Expected {} <= {}", 13, src_used));
    const uint64_t src_end = src + src_used;
    uint64_t d = dst;
    if (dst == dst_start) {
        if (auto r = copy_input_to_output(b, dst, src, 8); !r) return err(wrap_error_source(std::move(r).error()));
        src += 8;
        d += 8;
    }

    // ---- the stream table
    {
        auto first = read_byte_at<PointerKind::Input>(b, src);
        if (!first) return err(wrap_error_source(std::move(first).error()));
        if (*first & 0x80) {
            if (*first & 0x40) return fail(fmt::format("reserved flag set {:X}", unsigned(*first)));
            return fail("excess bytes not supported");
        }
    }
    uint64_t L = 0, C = 0, O = 0, N = 0;
    TROVEX_TRY_VOID(scratch_stream(b, 0, src, src_end, dst_count, L));
    TROVEX_TRY_VOID(scratch_stream(b, L, src, src_end, dst_count, C));
    if (src_end - src < 3) return fail(fmt::format("Expected {} <= {}", 3, src_end - src));
    auto mode_byte = read_byte_at<PointerKind::Input>(b, src);
    if (!mode_byte) return err(wrap_error_source(std::move(mode_byte).error()));
    int32_t scale = 0;
    if (*mode_byte >= 0x80) {
        ++src;
        scale = int32_t(*mode_byte) - 127;
    }
    const uint64_t offsets_at = L + C;
    TROVEX_TRY_VOID(scratch_stream(b, offsets_at, src, src_end, C, O));
    std::optional<uint64_t> low_bits_at;
    uint64_t lengths_at = offsets_at + O;
    if (scale >= 2) {
        uint64_t extra = 0;
        low_bits_at = offsets_at + O;
        TROVEX_TRY_VOID(scratch_stream(b, *low_bits_at, src, src_end, O, extra));
        TROVEX_TRY_VOID(expect_equal(extra, O));
        lengths_at = *low_bits_at + O;
    }
    TROVEX_TRY_VOID(scratch_stream(b, lengths_at, src, src_end, dst_count >> 2, N));
    // The lists, kept from one sub-chunk to the next: they are written whole
    // before they are read, and the offsets have a 0 past their end for the
    // fast loop.
    thread_local std::vector<int32_t> offset_list;
    thread_local std::vector<uint32_t> length_list;
    if (offset_list.size() < O + 1) offset_list.resize(O + 1);
    offset_list[O] = 0;
    if (length_list.size() < N) length_list.resize(N);
    const std::span<int32_t> offsets(offset_list.data(), O);
    const std::span<uint32_t> lengths(length_list.data(), N);
    if (auto r = unpack_offsets_and_lengths<PointerKind::Scratch>(b, src, src_end, offsets_at, low_bits_at, scale,
                                                                  lengths_at, offsets, lengths);
        !r)
        return err(wrap_error_source(std::move(r).error()));

    // ---- the LZ runs
    // With every offset 8 or more bytes back, literals and matches take
    // over-copies while their pieces stay inside the sub-chunk and Scratch.
    uint8_t* const out = b.output.data();
    const uint8_t* const scr = b.scratch.data();
    const uint64_t fast_end = lz::offsets_reach_back_8(offsets) ? std::min(dst + dst_count, uint64_t(b.output.size())) : 0;
    const uint64_t scratch_len = b.scratch.size();
    const uint8_t* commands = b.scratch.data() + L;
    const RunStreams streams{commands, C, offsets.data(), O, lengths.data(), N, out, scr, fast_end, scratch_len};
    RunState st;
    st.d = d;
    // The bounded form of one command; any command the fast loop leaves comes here.
    for (;;) {
        if (fast_end) {
            if (mode == 1) fast_runs<1>(streams, st);
            else fast_runs<0>(streams, st);
        }
        if (st.i >= C) break;
        const uint8_t cmd = commands[st.i];
        uint64_t lit_len = cmd & 3;
        if (lit_len == 3) {
            if (st.next_length >= N) return fail("len stream empty");
            lit_len = lengths[st.next_length++];
        }
        if (!st.pending) {
            if (st.next_offset < O) {
                st.fresh = offsets[st.next_offset++];
                st.pending = true;
            } else {
                st.fresh = 0;
            }
        }
        const uint64_t ref = st.d + uint64_t(int64_t(st.last_offset));
        const uint64_t lit_span = lz::overcopy_span(lit_len);
        const uint64_t back = uint64_t(-int64_t(st.last_offset));
        if (st.d + lit_span <= fast_end && st.lit + lit_span <= scratch_len &&
            (mode == 1 || (back >= 8 && back <= st.d))) {
            if (mode == 1) lz::overcopy(out + st.d, scr + st.lit, lit_len, 16);
            else lz::overcopy_delta(out + st.d, scr + st.lit, lit_len, back);
        } else if (!(mode == 1 ? lz::raw_fast<PointerKind::Scratch>(b, st.d, st.lit, lit_len)
                               : lz::delta_fast<PointerKind::Scratch>(b, st.d, st.lit, ref, lit_len))) {
            Status r = mode == 1 ? copy_scratch_to_output(b, st.d, st.lit, lit_len)
                                 : copy_delta_literals<PointerKind::Scratch>(b, st.d, st.lit, ref, lit_len);
            if (!r) return err(wrap_error_source(std::move(r).error()));
        }
        st.d += lit_len;

        // Offset idx of the recent ones (3: the new one) moves to the front,
        // those before it one place back.
        const unsigned idx = cmd >> 6;
        const int32_t offset = idx == 0 ? st.r0 : idx == 1 ? st.r1 : idx == 2 ? st.r2 : st.fresh;
        st.r2 = idx >= 2 ? st.r1 : st.r2;
        st.r1 = idx >= 1 ? st.r0 : st.r1;
        st.r0 = offset;
        st.last_offset = offset;
        if (idx == 3) st.pending = false;
        // An offset of 0 would copy bytes onto themselves and report as decoded
        // what the output held before.
        if (offset == 0) return fail(fmt::format("match of offset 0 at {}", show<PointerKind::Output>(st.d)));

        const unsigned code = (cmd >> 2) & 15;
        uint64_t match_len;
        if (code == 15) {
            if (st.next_length >= N) return fail("len stream empty");
            match_len = uint32_t(lengths[st.next_length++] + 14u);
        } else {
            match_len = code + 2;
        }
        const uint64_t src = st.d + uint64_t(int64_t(offset));
        if (st.d + lz::overcopy_span(match_len) <= fast_end && src < st.d && st.d - src >= 8) {
            lz::overcopy(out + st.d, out + src, match_len, st.d - src);
        } else if (!lz::match_fast(b, st.d, src, match_len)) {
            if (auto r = copy_match(b, st.d, src, match_len); !r) return err(wrap_error_source(std::move(r).error()));
        }
        st.d += match_len;
        st.lit += lit_len;
        ++st.i;
    }
    d = st.d;
    const uint64_t lit = st.lit, next_offset = st.next_offset, next_length = st.next_length;
    const bool pending = st.pending;
    const int32_t last_offset = st.last_offset;

    TROVEX_TRY_VOID(expect_equal((O - next_offset) + (pending ? 1 : 0), 0));
    TROVEX_TRY_VOID(expect_equal(N - next_length, 0));
    const uint64_t out_left = dst + dst_count - d;
    TROVEX_TRY_VOID(expect_equal(out_left, L - lit));
    if (mode == 1) {
        if (auto r = copy_scratch_to_output(b, d, lit, out_left); !r) return err(wrap_error_source(std::move(r).error()));
    } else {
        if (auto r = copy_delta_literals<PointerKind::Scratch>(b, d, lit, d + uint64_t(int64_t(last_offset)), out_left);
            !r)
            return err(wrap_error_source(std::move(r).error()));
    }
    return {};
}

}  // namespace trovex
