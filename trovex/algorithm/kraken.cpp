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
    std::vector<int32_t> offsets(O);
    std::vector<uint32_t> lengths(N);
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
    // The three recent offsets, most recent first, and the pending new one.
    int32_t r0 = -8, r1 = -8, r2 = -8, fresh = 0;
    int32_t last_offset = -8;
    uint64_t lit = 0, next_offset = 0, next_length = 0;
    bool pending = false;
    for (uint64_t i = 0; i < C; ++i) {
        const uint8_t cmd = commands[i];
        uint64_t lit_len = cmd & 3;
        if (lit_len == 3) {
            if (next_length >= N) return fail("len stream empty");
            lit_len = lengths[next_length++];
        }
        if (!pending) {
            if (next_offset < O) {
                fresh = offsets[next_offset++];
                pending = true;
            } else {
                fresh = 0;
            }
        }
        const uint64_t ref = d + uint64_t(int64_t(last_offset));
        const uint64_t lit_span = lz::overcopy_span(lit_len);
        const uint64_t back = uint64_t(-int64_t(last_offset));
        if (d + lit_span <= fast_end && lit + lit_span <= scratch_len && (mode == 1 || (back >= 8 && back <= d)))
            [[likely]] {
            if (mode == 1) lz::overcopy(out + d, scr + lit, lit_len, 16);
            else lz::overcopy_delta(out + d, scr + lit, lit_len, back);
        } else if (!(mode == 1 ? lz::raw_fast<PointerKind::Scratch>(b, d, lit, lit_len)
                               : lz::delta_fast<PointerKind::Scratch>(b, d, lit, ref, lit_len))) [[unlikely]] {
            Status r = mode == 1 ? copy_scratch_to_output(b, d, lit, lit_len)
                                 : copy_delta_literals<PointerKind::Scratch>(b, d, lit, ref, lit_len);
            if (!r) return err(wrap_error_source(std::move(r).error()));
        }
        d += lit_len;

        // Offset idx of the recent ones (3: the new one) moves to the front,
        // those before it one place back. Kept in registers: an array moved in
        // place stalls every command on loads of the bytes just stored.
        const unsigned idx = cmd >> 6;
        const int32_t offset = idx == 0 ? r0 : idx == 1 ? r1 : idx == 2 ? r2 : fresh;
        r2 = idx >= 2 ? r1 : r2;
        r1 = idx >= 1 ? r0 : r1;
        r0 = offset;
        last_offset = offset;
        if (idx == 3) pending = false;
        // An offset of 0 would copy bytes onto themselves and report as decoded
        // what the output held before.
        if (offset == 0) return fail(fmt::format("match of offset 0 at {}", show<PointerKind::Output>(d)));

        const unsigned code = (cmd >> 2) & 15;
        uint64_t match_len;
        if (code == 15) {
            if (next_length >= N) return fail("len stream empty");
            match_len = uint32_t(lengths[next_length++] + 14u);
        } else {
            match_len = code + 2;
        }
        const uint64_t src = d + uint64_t(int64_t(offset));
        if (d + lz::overcopy_span(match_len) <= fast_end && src < d && d - src >= 8) [[likely]] {
            lz::overcopy(out + d, out + src, match_len, d - src);
        } else if (!lz::match_fast(b, d, src, match_len)) [[unlikely]] {
            if (auto r = copy_match(b, d, src, match_len); !r) return err(wrap_error_source(std::move(r).error()));
        }
        d += match_len;
        lit += lit_len;
    }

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
