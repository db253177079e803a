#include "trovex/algorithm/mermaid.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "trovex/algorithm/lz.hpp"
#include "trovex/decoder/entropy.hpp"

namespace trovex {

namespace {
namespace mer {

constexpr uint64_t kHalf = 0x10000;

using lz::fail;
using lz::left;
using lz::wrapped;

Result<uint64_t> read_u16(const DecoderBuffers& b, uint64_t at) {
    auto v = read_uint_le<PointerKind::Input>(b, at, 2);
    if (!v) return wrapped(std::move(v));
    return *v;
}

// What both halves share: the literal and length positions, the recent
// offset and the 16-bit offset queue.
struct Runs {
    DecoderBuffers& b;
    const uint8_t* commands;
    uint64_t lit;
    uint64_t lit_end;
    uint64_t length_stream;
    uint64_t src_end;
    int32_t recent = -8;
    // The 16-bit offsets; one readable 0 lies past their end.
    std::span<const uint16_t> near;
    size_t near_next = 0;

    // L0: one byte b, or for b of 252 or more b + 4 * the u16 that follows.
    Result<uint64_t> length() {
        if (length_stream >= src_end)
            return fail(fmt::format("Expected {} < {}", show<PointerKind::Input>(length_stream),
                                    show<PointerKind::Input>(src_end)));
        auto first = read_byte_at<PointerKind::Input>(b, length_stream);
        if (!first) return wrapped(std::move(first));
        if (*first < 252) {
            length_stream += 1;
            return uint64_t(*first);
        }
        if (src_end - length_stream < 3) return raise_fault("assertion failed: (src_end - length_stream) >= 3");
        TROVEX_TRY(uint64_t w, read_u16(b, length_stream + 1));
        length_stream += 3;
        return uint64_t(*first) + 4 * w;
    }

    // n literals at d, each raw or plus the byte at the recent offset.
    template <bool Delta>
    [[gnu::always_inline]] bool literals_fast(uint64_t d, uint64_t n) {
        const bool done = Delta ? lz::delta_fast<PointerKind::Temp>(b, d, lit, d + uint64_t(int64_t(recent)), n)
                                : lz::raw_fast<PointerKind::Temp>(b, d, lit, n);
        lit += done ? n : 0;
        return done;
    }
    template <bool Delta>
    [[gnu::noinline]] Status literals_slow(uint64_t d, uint64_t n) {
        Status s = Delta ? copy_delta_literals<PointerKind::Temp>(b, d, lit, d + uint64_t(int64_t(recent)), n)
                         : copy_temp_to_output(b, d, lit, n);
        if (!s) return wrapped(std::move(s));
        lit += n;
        return {};
    }
    template <bool Delta>
    [[gnu::always_inline]] Status literals(uint64_t d, uint64_t n) {
        if (literals_fast<Delta>(d, n)) [[likely]] return {};
        return literals_slow<Delta>(d, n);
    }

    [[gnu::noinline]] Status match_slow(uint64_t d, uint64_t source, uint64_t n) {
        // A source equal to its destination would leave the bytes as they were
        // and report them as decoded.
        if (source == d && n) return fail(fmt::format("match of offset 0 at {}", show<PointerKind::Output>(d)));
        if (auto s = copy_match(b, d, source, n); !s) return wrapped(std::move(s));
        return {};
    }
    [[gnu::always_inline]] Status match(uint64_t d, uint64_t source, uint64_t n) {
        if (lz::match_fast(b, d, source, n)) [[likely]] return {};
        return match_slow(d, source, n);
    }

    // The short and far commands while d lies below fast_below and each takes
    // the over-copies (every offset of the sub-chunk lies 8 or more bytes back):
    // n literals (at most 7), then a match of at most 15 bytes at the recent
    // offset or at the next 16-bit one; or a far match of cmd + 5 bytes (at most
    // 28). The first other command, or one whose checks would fail, is left
    // untouched for the exact path. The short commands, most of a sub-chunk,
    // run in a loop of their own with the fewest values live: a short command
    // reads the next 16-bit offset whether it takes it or not (past the list
    // lies a 0, which the distance test refuses), and its literals are tested
    // once against the nearer of the literal stream's end and Temp's room.
    template <bool Delta>
    [[gnu::noinline]] void fast_commands(uint64_t half_start, uint64_t& d_io, uint64_t& i_io, uint64_t c_end,
                                         const std::vector<uint32_t>& far_list, size_t& far_next_io,
                                         uint64_t fast_below, uint64_t lit_room) {
        const uint64_t lit_stop = std::min(lit_end, lit_room);
        if (lit > lit_stop) [[unlikely]]
            return;
        uint8_t* const out = b.output.data();
        const uint8_t* const tmp = b.temp.data();
        const uint8_t* cp = commands + i_io;
        const uint8_t* const ce = commands + c_end;
        uint8_t* dp = out + d_io;
        uint8_t* const fe = out + fast_below;
        const uint8_t* lp = tmp + lit;
        const uint8_t* const lit_cap = tmp + lit_stop;
        const uint16_t* np = near.data() + near_next;
        const uint32_t* const far = far_list.data();
        const size_t far_count = far_list.size();
        size_t far_at = far_next_io;
        uint64_t back = uint64_t(-int64_t(recent));
        while (cp != ce && dp < fe) {
            for (;;) {
                const uint32_t cmd = *cp;
                if (cmd < 24) break;
                const uint64_t n = cmd & 7;
                const bool near_cmd = !(cmd & 0x80);
                const uint64_t nv = *np;
                const uint64_t mback = near_cmd ? nv : back;
                const uint64_t d = uint64_t(dp - out);
                if (!(n <= uint64_t(lit_cap - lp) && back >= 8 && (!Delta || back <= d) && mback >= 8 &&
                      mback <= d + n)) [[unlikely]]
                    goto leave;
                if constexpr (Delta) lz::overcopy_delta(dp, lp, n, back);
                else lz::detail::piece8(dp, lp);
                lp += n;
                dp += n;
                np += near_cmd;
                back = mback;
                lz::overcopy(dp, dp - mback, (cmd >> 3) & 15, mback);
                dp += (cmd >> 3) & 15;
                if (++cp == ce || dp >= fe) [[unlikely]]
                    goto leave;
            }
            const uint32_t cmd = *cp;
            if (cmd < 3) break;
            const uint64_t v = far_at < far_count ? far[far_at] : ~uint64_t(0);
            const uint64_t d = uint64_t(dp - out);
            if (!(v <= half_start && half_start - v + 8 <= d)) [[unlikely]]
                break;
            const uint64_t source = half_start - v;
            ++far_at;
            lz::overcopy(dp, out + source, uint64_t(cmd) + 5, d - source);
            back = d - source;
            dp += uint64_t(cmd) + 5;
            ++cp;
        }
    leave:
        d_io = uint64_t(dp - out), i_io = uint64_t(cp - commands), lit = uint64_t(lp - tmp);
        near_next = size_t(np - near.data()), far_next_io = far_at;
        recent = int32_t(-int64_t(back));
    }

    // Commands [c_begin, c_end) of the half [half_start, dst_end), writing from
    // d. With `over` (every offset of the sub-chunk lies 8 or more bytes back)
    // the short and far commands take over-copies while 32 bytes of the half
    // are left past d; a command whose checks would fail takes the exact path.
    template <bool Delta>
    Status half(uint64_t half_start, uint64_t d, uint64_t dst_end, uint64_t c_begin, uint64_t c_end,
                const std::vector<uint32_t>& far, bool over) {
        size_t far_next = 0;
        auto next_far = [&]() -> Result<uint32_t> {
            if (far_next >= far.size()) return raise_fault("far offset list is used up");
            return far[far_next++];
        };
        auto ends_by_dst_end = [&](uint64_t at, uint64_t length) { return at <= dst_end && dst_end - at >= length; };
        // Below this d leaves 32 bytes of the half: the most an over-copied
        // command writes. Nothing lies below 0 when over-copies are off.
        const uint64_t fast_below = over && dst_end >= 32 && dst_end <= b.output.size() ? dst_end - 31 : 0;
        const uint64_t lit_room = b.temp.size() >= 16 ? b.temp.size() - 16 : 0;
        for (uint64_t i = c_begin;; ++i) {
            if (fast_below) fast_commands<Delta>(half_start, d, i, c_end, far, far_next, fast_below, lit_room);
            if (i >= c_end) break;
            const uint8_t cmd = commands[i];
            if (cmd >= 24) {
                const uint64_t n = cmd & 7;
                if (n > lit_end - lit) [[unlikely]]
                    return fail(fmt::format("Expected {} <= {}", n, lit_end - lit));
                if (!literals_fast<Delta>(d, n)) [[unlikely]]
                    TROVEX_TRY_VOID(literals_slow<Delta>(d, n));
                d += n;
                if (!(cmd & 0x80)) {
                    if (near_next >= near.size()) [[unlikely]]
                        return raise_fault("16-bit offset queue is empty");
                    const uint16_t v = near[near_next++];
                    if (v == 0) [[unlikely]]
                        return fail(fmt::format("match of offset 0 at {}", show<PointerKind::Output>(d)));
                    recent = -int32_t(v);
                }
                const uint64_t m = (cmd >> 3) & 15;
                const uint64_t source = d + uint64_t(int64_t(recent));
                if (!lz::match_fast(b, d, source, m)) [[unlikely]]
                    TROVEX_TRY_VOID(match_slow(d, source, m));
                d += m;
            } else if (cmd >= 3) {
                const uint64_t length = uint64_t(cmd) + 5;
                TROVEX_TRY(const uint32_t v, next_far());
                if (!ends_by_dst_end(d, length)) return raise_fault("assertion failed: (dst_end - dst) >= length");
                const uint64_t source = half_start - v;
                TROVEX_TRY_VOID(match(d, source, length));
                recent = int32_t(int64_t(source - d));
                d += length;
            } else if (cmd == 0) {
                TROVEX_TRY(const uint64_t l0, length());
                const uint64_t n = l0 + 64;
                if (!ends_by_dst_end(d, n)) return raise_fault("assertion failed: (dst_end - dst) >= length");
                if (lit_end - lit < n) return raise_fault("assertion failed: (lit_stream_end - lit_stream) >= length");
                TROVEX_TRY_VOID(literals<Delta>(d, n));
                d += n;
            } else if (cmd == 1) {
                TROVEX_TRY(const uint64_t l0, length());
                const uint64_t n = l0 + 91;
                if (near_next >= near.size()) return fail("offset_stream_empty");
                const uint16_t v = near[near_next++];
                TROVEX_TRY_VOID(match(d, d - v, n));
                recent = -int32_t(v);
                d += n;
            } else {
                TROVEX_TRY(const uint64_t l0, length());
                const uint64_t n = l0 + 29;
                TROVEX_TRY(const uint32_t v, next_far());
                const uint64_t source = half_start - v;
                TROVEX_TRY_VOID(match(d, source, n));
                recent = int32_t(int64_t(source - d));
                d += n;
            }
        }
        // The rest of the half is literals; a match that ran past dst_end makes
        // this count wrap, and no literal run may pass the literal stream's end.
        const uint64_t n = dst_end - d;
        if (n > lit_end - lit) return fail(fmt::format("Expected {} <= {}", n, lit_end - lit));
        return literals<Delta>(d, n);
    }
};

}  // namespace mer
}  // namespace

Result<uint64_t> decode_far_offsets(MermaidFarOffsets& far, const DecoderBuffers& b, uint64_t src, uint64_t src_end,
                                    unsigned which, uint64_t count, uint64_t bound) {
    std::vector<uint32_t>& list = far.list[which & 1];
    list.reserve(list.size() + count);
    uint64_t at = src;
    const bool four = bound >= 0xBFFFFF;
    for (uint64_t i = 0; i < count; ++i) {
        if (lz::left(at, src_end) < 3) return raise_fault("assertion failed: (src_end - src_cur) >= 3");
        auto v3 = read_uint_le<PointerKind::Input>(b, at, 3);
        if (!v3) return lz::wrapped(std::move(v3));
        at += 3;
        uint64_t v = *v3;
        if (four && v >= 0xC00000) {
            if (at >= src_end) return raise_fault("assertion failed: src_cur < src_end");
            auto hi = read_byte_at<PointerKind::Input>(b, at);
            if (!hi) return lz::wrapped(std::move(hi));
            at += 1;
            v += uint64_t(*hi) << 22;
        }
        if (v > bound) return raise_fault("assertion failed: off <= offset");
        list.push_back(uint32_t(v));
    }
    return at - src;
}

Status decode_mermaid_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                              uint64_t dst, uint64_t dst_count) {
    if (mode > 1) return raise_fault(fmt::format("{}", mode));
    if (src_used < 10) return raise_fault("assertion failed: (src_end - src) >= 10");
    const uint64_t src_end = src + src_used;
    const bool raw8 = dst == dst_start;
    if (raw8) {
        if (auto r = copy_input_to_output(b, dst, src, 8); !r) return lz::wrapped(std::move(r));
        src += 8;
    }

    // ---- the stream table
    uint64_t L = 0, C = 0;
    TROVEX_TRY_VOID(lz::temp_stream(b, 0, src, src_end, dst_count, L));
    TROVEX_TRY_VOID(lz::temp_stream(b, L, src, src_end, dst_count, C));
    uint64_t cmd2 = C;
    if (dst_count > mer::kHalf) {
        if (lz::left(src, src_end) < 2) return raise_fault("assertion failed: (src_end - src) >= 2");
        TROVEX_TRY(cmd2, mer::read_u16(b, src));
        if (cmd2 > C) return raise_fault("assertion failed: self.cmd_stream_2_offs <= self.cmd_stream_2_offs_end");
        src += 2;
    }
    if (lz::left(src, src_end) < 2) return raise_fault("assertion failed: (src_end - src) >= 2");
    TROVEX_TRY(const uint64_t off16_count, mer::read_u16(b, src));
    std::vector<uint16_t> near;
    if (off16_count == 0xFFFF) {
        src += 2;
        const uint64_t hi_at = L + C;
        uint64_t hi_n = 0, lo_n = 0;
        TROVEX_TRY_VOID(lz::temp_stream(b, hi_at, src, src_end, dst_count / 2, hi_n));
        TROVEX_TRY_VOID(lz::temp_stream(b, hi_at + hi_n, src, src_end, dst_count / 2, lo_n));
        TROVEX_TRY_VOID(expect_equal(lo_n, hi_n));
        near.resize(hi_n);
        const uint8_t* hi = b.temp.data() + hi_at;
        const uint8_t* lo = hi + hi_n;
        for (uint64_t i = 0; i < hi_n; ++i) near[i] = uint16_t(hi[i] << 8 | lo[i]);
    } else {
        const uint64_t words = src + 2;
        if (!range_ok(words, 2 * off16_count, b.input.size())) {
            // Name the first word that leaves the input.
            const uint64_t whole = words <= b.input.size() ? (b.input.size() - words) / 2 : 0;
            TROVEX_TRY_VOID(mer::read_u16(b, words + 2 * whole));
        }
        near.resize(off16_count);
        if (off16_count) std::memcpy(near.data(), b.input.data() + words, 2 * off16_count);
        if constexpr (std::endian::native == std::endian::big)
            for (uint16_t& v : near) v = uint16_t(v << 8 | v >> 8);
        src = words + 2 * off16_count;
    }

    // T and the far offsets; a position already past src_end fails here too.
    if (lz::left(src, src_end) < 3) return raise_fault("assertion failed: (src_end - src) >= 3");
    TROVEX_TRY(const uint64_t T, [&]() -> Result<uint64_t> {
        auto v = read_uint_le<PointerKind::Input>(b, src, 3);
        if (!v) return lz::wrapped(std::move(v));
        return *v;
    }());
    src += 3;
    MermaidFarOffsets far;
    if (T != 0) {
        uint64_t counts[2] = {T >> 12, T & 0xFFF};
        for (uint64_t& n : counts) {
            if (n != 0xFFF) continue;
            if (lz::left(src, src_end) < 2) return raise_fault("assertion failed: (src_end - src) >= 2");
            TROVEX_TRY(n, mer::read_u16(b, src));
            src += 2;
        }
        const uint64_t bound = dst - dst_start;
        TROVEX_TRY(const uint64_t used1, decode_far_offsets(far, b, src, src_end, 0, counts[0], bound));
        src += used1;
        TROVEX_TRY(const uint64_t used2, decode_far_offsets(far, b, src, src_end, 1, counts[1], bound + mer::kHalf));
        src += used2;
    }

    // ---- the two halves
    // Over-copies need every distance of the sub-chunk to be 8 or more: the
    // 16-bit ones, the far ones (a far match lies at least its value back),
    // and the first recent offset, 8.
    near.push_back(0);
    const std::span<const uint16_t> near_offsets(near.data(), near.size() - 1);
    const bool over = lz::distances_reach_back_8(near_offsets) &&
                      lz::distances_reach_back_8(std::span<const uint32_t>(far.list[0])) &&
                      lz::distances_reach_back_8(std::span<const uint32_t>(far.list[1]));
    mer::Runs runs{b, b.temp.data() + L, 0, L, src, src_end, -8, near_offsets};
    const uint64_t first_end = dst + std::min(dst_count, mer::kHalf);
    auto halves = [&]<bool Delta>() -> Status {
        TROVEX_TRY_VOID(runs.half<Delta>(dst, raw8 ? dst + 8 : dst, first_end, 0, cmd2, far.list[0], over));
        if (dst_count > mer::kHalf)
            TROVEX_TRY_VOID(
                runs.half<Delta>(dst + mer::kHalf, dst + mer::kHalf, dst + dst_count, cmd2, C, far.list[1], over));
        return {};
    };
    TROVEX_TRY_VOID(mode == 0 ? halves.template operator()<true>() : halves.template operator()<false>());
    return expect_equal(runs.length_stream, src_end);
}

}  // namespace trovex
