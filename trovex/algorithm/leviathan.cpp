#include "trovex/algorithm/leviathan.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "trovex/algorithm/lz.hpp"

namespace trovex {

namespace {
namespace lev {

using lz::fail;
using lz::wrapped;

// "Expected {} <= {}": a stream asked for n bytes with `left` left.
Status take(uint64_t n, uint64_t pos, uint64_t stop, std::source_location place = std::source_location::current()) {
    if (n <= stop - pos) [[likely]] return {};
    return fail(fmt::format("Expected {} <= {}", n, stop - pos), place);
}

// The state of the run loop between commands, as the fast loop takes and
// leaves it.
struct RunState {
    uint64_t i, d, lpos, next_offset, front, back;
    // The seven recent offsets, most recent first (r[0] is also the last one).
    int32_t r[7];
};

// The ends the fast loop's checks hold the cursors to.
struct FastBounds {
    const uint8_t* commands;
    uint64_t command_count;
    const int32_t* offsets;
    uint64_t offset_count;
    const uint32_t* lengths;
    const uint8_t* temp;
    uint64_t temp_len, lstop;
    uint8_t* out;
    uint64_t fast_end, window;
};

// The commands of a one-stream Delta or Raw sub-chunk while each takes the
// over-copies (see lz.hpp) and no check can fail; the first command that would
// take another path, or fail, is left untouched for the run loop, with the
// state as that loop would hold it (no new offset pending: a new-offset
// command takes the offset stream's next value, or 0 once it is used up, as
// the run loop does after loading it). The recent offsets live in a ring of
// eight slots: a new offset, nearly every command's, is one store and a step
// of the ring's head. Without calls on its path the cursors stay in registers.
template <uint32_t Mode>
[[gnu::noinline]] void fast_commands(const FastBounds& in, RunState& st) {
    const uint8_t* cp = in.commands + st.i;
    const uint8_t* const ce = in.commands + in.command_count;
    const int32_t* op = in.offsets + st.next_offset;
    const int32_t* const oe = in.offsets + in.offset_count;
    const uint32_t* lf = in.lengths + st.front;
    const uint32_t* lb = in.lengths + st.back;
    const uint8_t* sp = in.temp + st.lpos;
    // A run of n literals must lie in its stream, and its pieces (fewer than n
    // + 16 bytes) in Temp: sp + n + 16 may not pass the lesser of the stream's
    // end + 16 and Temp's end. That end lies at or past sp.
    const uint8_t* const lim = in.temp + std::min(in.lstop + 16, in.temp_len);
    uint8_t* const out = in.out;
    uint8_t* dp = out + st.d;
    uint8_t* const fe = out + in.fast_end;
    const uint8_t* const wp = out + in.window;
    int32_t ring[8];
    unsigned h = 0;
    for (unsigned k = 0; k < 7; ++k) ring[k] = st.r[k];
    for (; cp != ce; ++cp) {
        const uint8_t cmd = *cp;
        // The lengths the command takes: a literal one from the front, a
        // match one from the back, while the cursors have not met.
        const uint32_t* nf = lf;
        const uint32_t* nb = lb;
        uint64_t n = (cmd >> 3) & 3;
        if (n == 3) {
            if (nf >= nb) [[unlikely]]
                break;
            n = *nf++ & 0xFFFFFF;
        }
        const int32_t r0 = ring[h];
        const uint64_t behind = uint64_t(-int64_t(r0));
        if (!(n + 16 <= uint64_t(lim - sp) && (Mode == 1 || (behind >= 8 && behind <= uint64_t(dp - out)))))
            [[unlikely]]
            break;
        const unsigned idx = cmd >> 5;
        // A used-up offset stream gives offset 0, which the distance test below refuses.
        const int32_t offset = idx == 7 ? (op != oe ? *op : 0) : ring[(h + idx) & 7];
        // A third of the commands take a match length from the back, too many
        // to guess: it is read without a branch on the command (from the
        // stream's last unused length, or a zero once the cursors have met)
        // and kept or dropped by a mask.
        const uint32_t escape = uint32_t((cmd & 7) == 7);
        static constexpr uint32_t kNoLength = 0;
        const uint32_t v = *(nf < nb ? nb - 1 : &kNoLength);
        if ((uint32_t(nf >= nb) | (v >> 31)) & escape) [[unlikely]]
            break;
        // Without a length (cmd & 7) + 2 bytes; with one, 9 + v - 3.
        const uint64_t m = (cmd & 7) + 2 + ((uint64_t(v) - 3) & (0 - uint64_t(escape)));
        nb -= escape;
        // dp lies at or below fe; the literals' pieces end no later than the
        // match's, and 8 bytes are left past a long match as the run loop
        // asks.
        if (!(n + lz::overcopy_span(m) + 8 <= uint64_t(fe - dp))) [[unlikely]]
            break;
        uint8_t* const mp = dp + n;
        const uint64_t dist = uint64_t(-int64_t(offset));
        if (!(dist >= 8 && dist <= uint64_t(mp - wp))) [[unlikely]]
            break;
        if constexpr (Mode == 0) lz::overcopy_delta(dp, sp, n, behind);
        else lz::overcopy(dp, sp, n, 16);
        lz::overcopy(mp, mp - dist, m, dist);
        if (idx == 7) [[likely]] {
            h = (h - 1) & 7;
            ring[h] = offset;
            ++op;
        } else {
            for (unsigned j = idx; j > 0; --j) ring[(h + j) & 7] = ring[(h + j - 1) & 7];
            ring[h] = offset;
        }
        lf = nf;
        lb = nb;
        sp += n;
        dp = mp + m;
    }
    st.i = uint64_t(cp - in.commands);
    st.d = uint64_t(dp - out);
    st.lpos = uint64_t(sp - in.temp);
    st.next_offset = uint64_t(op - in.offsets);
    st.front = uint64_t(lf - in.lengths);
    st.back = uint64_t(lb - in.lengths);
    for (unsigned k = 0; k < 7; ++k) st.r[k] = ring[(h + k) & 7];
}

template <uint32_t Mode>
class Runs {
public:
    Runs(LeviathanStreams& s, DecoderBuffers& b, uint64_t dst, uint64_t dst_count, uint64_t offset)
        : s_(s), b_(b), dst_(dst), end_(dst + dst_count), window_(dst - offset),
          zone_(dst_count < 16 ? dst : dst + dst_count - 16), temp_(b.temp.data()),
          fast_end_(lz::offsets_reach_back_8(s.offsets) ? std::min(end_, uint64_t(b.output.size())) : 0) {
        constexpr unsigned n = leviathan_literal_streams(Mode);
        for (unsigned k = 0; k < n; ++k) {
            // The position modes pick a stream by (p - dst); the slot of stream k
            // is the one that the low bits of p pick.
            const unsigned slot = (Mode == 3 || Mode == 5) ? unsigned((dst + k) & (n - 1)) : k;
            pos_[slot] = s.literals[k].start;
            stop_[slot] = s.literals[k].start + s.literals[k].len;
        }
        for (unsigned k = 0; k < 8; ++k) {
            cpos_[k] = s.commands[k].start;
            cstop_[k] = s.commands[k].start + s.commands[k].len;
        }
    }

    Status run(uint64_t d) {
        // The seven recent offsets, most recent first, and the pending new one,
        // kept in registers: an array moved in place stalls the next command's
        // load on the bytes just stored.
        int32_t r0 = -8, r1 = -8, r2 = -8, r3 = -8, r4 = -8, r5 = -8, r6 = -8, fresh = 0;
        // Locals the compiler need not reload after every output byte stored.
        const int32_t* const offsets = s_.offsets.data();
        const size_t offset_count = s_.offsets.size();
        const uint32_t* const lengths = s_.lengths.data();
        const uint64_t command_count = s_.command_count;
        const bool eight = s_.eight_commands;
        uint8_t* const out = b_.output.data();
        const uint64_t fast_end = fast_end_, window = window_, end = end_, temp_len = b_.temp.size();
        size_t next_offset = 0, front = 0, back = s_.lengths.size();
        bool pending = false;
        int32_t pending_value = 0;
        int32_t last = last_;
        // Modes 0 and 1: the one literal stream's position.
        uint64_t lpos = pos_[0];
        const uint64_t lstop = stop_[0];
        const uint8_t* single = temp_ + s_.commands[0].start;
        // With one command stream, Delta and Raw runs take the fast loop first;
        // it leaves each command it cannot take to this loop.
        // (The window lies at or below dst for every sub-chunk of a stream.)
        const bool fast = Mode <= 1 && !eight && fast_end != 0 && window <= dst_;
        const FastBounds bounds{single, command_count, offsets, offset_count, lengths, temp_,
                                temp_len, lstop, out, fast_end, window};
        for (uint64_t i = 0;; ++i) {
            // A pending new offset is the one just before next_offset: it goes
            // back to its stream.
            const uint64_t unpended = next_offset - (pending ? 1 : 0);
            if (fast && last == r0 && d <= fast_end && lpos <= lstop && front <= back && unpended <= offset_count &&
                (!pending || (next_offset != 0 && offsets[unpended] == pending_value))) {
                RunState st{i, d, lpos, unpended, front, back, {r0, r1, r2, r3, r4, r5, r6}};
                fast_commands<Mode>(bounds, st);
                i = st.i, d = st.d, lpos = st.lpos, next_offset = st.next_offset, front = st.front, back = st.back;
                r0 = st.r[0], r1 = st.r[1], r2 = st.r[2], r3 = st.r[3], r4 = st.r[4], r5 = st.r[5], r6 = st.r[6];
                last = r0;
                pending = false;
            }
            if (i >= command_count) break;
            uint8_t cmd;
            if (eight) {
                const unsigned k = unsigned((d - dst_) & 7);
                TROVEX_TRY_VOID(take(1, cpos_[k], cstop_[k]));
                cmd = temp_[cpos_[k]++];
            } else {
                cmd = single[i];
            }
            if (!pending && next_offset < offset_count) {
                pending_value = offsets[next_offset++];
                pending = true;
            }
            fresh = pending ? pending_value : 0;

            const unsigned code = (cmd >> 3) & 3;
            uint64_t n = code;
            if (code == 3) {
                if (front >= back) return err(TrovexError::bare());
                const uint32_t v = lengths[front++];
                if constexpr (Mode == 4) {
                    if (int32_t(v) <= 0) return fail(fmt::format("Expected {} < {}", 0, int32_t(v)));
                    n = v;
                } else {
                    n = v & 0xFFFFFF;
                }
            }
            bool copied = false;
            if constexpr (Mode <= 1) {
                const uint64_t span = lz::overcopy_span(n);
                const uint64_t behind = uint64_t(-int64_t(last));
                if (n <= lstop - lpos && d + span <= fast_end && lpos + span <= temp_len &&
                    (Mode == 1 || (behind >= 8 && behind <= d))) [[likely]] {
                    if constexpr (Mode == 0) lz::overcopy_delta(out + d, temp_ + lpos, n, behind);
                    else lz::overcopy(out + d, temp_ + lpos, n, 16);
                    lpos += n;
                    copied = true;
                }
            }
            if (!copied) [[unlikely]] {
                pos_[0] = lpos;
                last_ = last;
                if (!literals_fast(d, n)) [[unlikely]]
                    TROVEX_TRY_VOID(literals(d, n, code, false));
                lpos = pos_[0];
            }
            d += n;

            // Offset idx (7: the new one) moves to the front, those before it
            // one place back.
            const unsigned idx = cmd >> 5;
            const int32_t low = (idx & 2) ? ((idx & 1) ? r3 : r2) : ((idx & 1) ? r1 : r0);
            const int32_t high = (idx & 2) ? ((idx & 1) ? fresh : r6) : ((idx & 1) ? r5 : r4);
            const int32_t offset = (idx & 4) ? high : low;
            r6 = idx >= 6 ? r5 : r6;
            r5 = idx >= 5 ? r4 : r5;
            r4 = idx >= 4 ? r3 : r4;
            r3 = idx >= 3 ? r2 : r3;
            r2 = idx >= 2 ? r1 : r2;
            r1 = idx >= 1 ? r0 : r1;
            r0 = offset;
            last = offset;
            if (idx == 7) pending = false;
            // A source equal to its destination would leave the bytes as they
            // were and report them as decoded.
            if (offset == 0) return fail(fmt::format("match of offset 0 at {}", show<PointerKind::Output>(d)));
            const uint64_t source = d + uint64_t(int64_t(offset));
            if (source < window)
                return fail(fmt::format("Expected {} <= {}", show<PointerKind::Output>(window),
                                        show<PointerKind::Output>(source)));
            int64_t m = (cmd & 7) + 2;
            if (m == 9) {
                if (front >= back) return fail("len stream empty");
                m = int64_t(int32_t(lengths[--back])) + 6;
                if (d <= end && end - d >= 8 && m > int64_t(end - d - 8))
                    return fail(fmt::format("Expected {} <= {}", m, end - d - 8));
            }
            if (d + lz::overcopy_span(uint64_t(m)) <= fast_end && source < d && d - source >= 8) [[likely]] {
                lz::overcopy(out + d, out + source, uint64_t(m), d - source);
            } else if (!lz::match_fast(b_, d, source, uint64_t(m))) [[unlikely]] {
                if (auto r = copy_match(b_, d, source, uint64_t(m)); !r) return wrapped(std::move(r));
            }
            d += uint64_t(m);
        }
        pos_[0] = lpos;
        last_ = last;
        TROVEX_TRY_VOID(expect_equal((offset_count - next_offset) + (pending ? 1 : 0), 0));
        if (front != back) return fail("len stream not finished");
        if (d < end_) {
            const uint64_t n = end_ - d;
            TROVEX_TRY_VOID(literals(d, n, 3, true));
            d += n;
        }
        return expect_same_output_position(d, end_);
    }

private:
    // The straight path of a Delta or Raw run that its stream holds; false
    // (having done nothing) sends the run to `literals`.
    [[gnu::always_inline]] bool literals_fast(uint64_t d, uint64_t n) {
        if constexpr (Mode <= 1) {
            if (n > stop_[0] - pos_[0]) [[unlikely]]
                return false;
            const bool done = Mode == 0 ? lz::delta_fast<PointerKind::Temp>(b_, d, pos_[0],
                                                                            d + uint64_t(int64_t(last_)), n)
                                        : lz::raw_fast<PointerKind::Temp>(b_, d, pos_[0], n);
            pos_[0] += done ? n : 0;
            return done;
        } else {
            return false;
        }
    }

    // The run of n literals at d; `code` is the literal-length field (3 for an
    // explicit length), `final` marks the run that closes the sub-chunk.
    [[gnu::noinline]] Status literals(uint64_t d, uint64_t n, unsigned code, bool final) {
        if constexpr (Mode == 0) {
            TROVEX_TRY_VOID(take(n, pos_[0], stop_[0]));
            if (auto r = copy_delta_literals<PointerKind::Temp>(b_, d, pos_[0], d + uint64_t(int64_t(last_)), n); !r)
                return wrapped(std::move(r));
            pos_[0] += n;
        } else if constexpr (Mode == 1) {
            TROVEX_TRY_VOID(take(n, pos_[0], stop_[0]));
            if (auto r = copy_temp_to_output(b_, d, pos_[0], n); !r) return wrapped(std::move(r));
            pos_[0] += n;
        } else if constexpr (Mode == 2) {
            if (code == 0) return {};
            if (!final) {
                if (code == 3 && n == 0) return fail(fmt::format("Expected {} != {}", n, 0));
                if (d <= zone_ && n > zone_ - d) return fail(fmt::format("Expected {} <= {}", n, zone_ - d));
            }
            TROVEX_TRY_VOID(take(1, pos_[1], stop_[1]));
            TROVEX_TRY_VOID(take(n - 1, pos_[0], stop_[0]));
            auto m = read_byte_at<PointerKind::Output>(b_, d + uint64_t(int64_t(last_)));
            if (!m) return wrapped(std::move(m));
            if (auto r = write_byte_at<PointerKind::Output>(b_, d, uint8_t(temp_[pos_[1]] + *m)); !r)
                return wrapped(std::move(r));
            pos_[1] += 1;
            if (auto r = lz::delta_literals<PointerKind::Temp>(b_, d + 1, pos_[0], d + 1 + uint64_t(int64_t(last_)),
                                                                n - 1);
                !r)
                return wrapped(std::move(r));
            pos_[0] += n - 1;
        } else if constexpr (Mode == 3 || Mode == 5) {
            constexpr unsigned streams = Mode == 3 ? 4 : 16;
            if (!final && code == 3 && d <= zone_ && n > zone_ - d)
                return fail(fmt::format("Expected {} <= {}", n, zone_ - d));
            std::array<uint64_t, streams> p;
            std::copy_n(pos_.begin(), streams, p.begin());
            for (uint64_t i = 0; i < n; ++i) {
                const unsigned c = unsigned(d & (streams - 1));
                if (auto r = take(1, p[c], stop_[c]); !r) {
                    std::copy_n(p.begin(), streams, pos_.begin());
                    return r;
                }
                Status r;
                if constexpr (Mode == 3) r = write_sub_literal_ctx4(b_, p, d, last_);
                else r = write_sub_literal_ctx16(b_, p, d, last_);
                if (!r) {
                    std::copy_n(p.begin(), streams, pos_.begin());
                    return wrapped(std::move(r));
                }
            }
            std::copy_n(p.begin(), streams, pos_.begin());
        } else {
            static_assert(Mode == 4);
            auto prev = read_byte_at<PointerKind::Output>(b_, d - 1);
            if (!prev) return wrapped(std::move(prev));
            uint8_t ctx = *prev;
            const bool in_output = range_ok(d, n, b_.output.size());
            for (uint64_t i = 0; i < n; ++i) {
                const unsigned c = ctx >> 4;
                TROVEX_TRY_VOID(take(1, pos_[c], stop_[c]));
                const uint8_t v = temp_[pos_[c]++];
                if (in_output) [[likely]] {
                    b_.output[d + i] = v;
                } else if (auto r = write_byte_at<PointerKind::Output>(b_, d + i, v); !r) {
                    return wrapped(std::move(r));
                }
                ctx = v;
            }
        }
        return {};
    }

    LeviathanStreams& s_;
    DecoderBuffers& b_;
    const uint64_t dst_, end_, window_, zone_;
    const uint8_t* const temp_;
    // Over-copies (every offset 8 or more bytes back) write below this.
    const uint64_t fast_end_;
    int32_t last_ = -8;
    std::array<uint64_t, 16> pos_{}, stop_{};
    std::array<uint64_t, 8> cpos_{}, cstop_{};
};

// Every stream of the table must lie inside Temp.
Status streams_in_temp(const LeviathanStreams& s, uint64_t temp_len) {
    auto inside = [&](const ArraySpan& a) { return range_ok(a.start, a.len, temp_len); };
    for (const ArraySpan& a : s.literals)
        if (!inside(a)) return raise_fault("a literal stream lies outside Temp");
    for (const ArraySpan& a : s.commands)
        if (!inside(a)) return raise_fault("a command stream lies outside Temp");
    if (!s.eight_commands && s.command_count > s.commands[0].len)
        return raise_fault("more commands than the command stream holds");
    return {};
}

}  // namespace lev
}  // namespace

Status process_leviathan_runs(LeviathanStreams& streams, DecoderBuffers& b, uint32_t mode, uint64_t dst,
                              uint64_t dst_count, uint64_t offset) {
    if (mode > 5) return lz::fail(fmt::format("Invalid mode: {}", mode));
    TROVEX_TRY_VOID(lev::streams_in_temp(streams, b.temp.size()));
    const uint64_t d = offset == 0 ? dst + 8 : dst;
    switch (mode) {
        case 0: return lev::Runs<0>(streams, b, dst, dst_count, offset).run(d);
        case 1: return lev::Runs<1>(streams, b, dst, dst_count, offset).run(d);
        case 2: return lev::Runs<2>(streams, b, dst, dst_count, offset).run(d);
        case 3: return lev::Runs<3>(streams, b, dst, dst_count, offset).run(d);
        case 4: return lev::Runs<4>(streams, b, dst, dst_count, offset).run(d);
        default: return lev::Runs<5>(streams, b, dst, dst_count, offset).run(d);
    }
}

Status decode_leviathan_quantum(DecoderBuffers& b, uint32_t mode, uint64_t src, uint64_t src_used, uint64_t dst_start,
                                uint64_t dst, uint64_t dst_count) {
    if (mode > 5) return lz::fail(fmt::format("Expected {} <= {}", mode, 5));
    if (src_used < 13) return lz::fail(fmt::format("Expected {} <= {}", 13, src_used));
    const uint64_t src_end = src + src_used;
    if (dst == dst_start) {
        if (auto r = copy_input_to_output(b, dst, src, 8); !r) return lz::wrapped(std::move(r));
        src += 8;
    }

    // ---- the stream table
    auto first = read_byte_at<PointerKind::Input>(b, src);
    if (!first) return lz::wrapped(std::move(first));
    int32_t scale = 0;
    if (*first >= 0x80) {
        ++src;
        scale = int32_t(*first) - 127;
    }
    uint64_t O = 0, N = 0;
    TROVEX_TRY_VOID(lz::temp_stream(b, 0, src, src_end, dst_count / 3, O));
    std::optional<uint64_t> low_bits_at;
    uint64_t lengths_at = O;
    if (scale >= 2) {
        uint64_t extra = 0;
        low_bits_at = O;
        TROVEX_TRY_VOID(lz::temp_stream(b, O, src, src_end, dst_count / 3, extra));
        TROVEX_TRY_VOID(expect_equal(extra, O));
        lengths_at = 2 * O;
    }
    TROVEX_TRY_VOID(lz::temp_stream(b, lengths_at, src, src_end, dst_count / 5, N));

    LeviathanStreams s;
    const uint64_t literals_at = lengths_at + N;
    uint64_t literal_bytes = 0;
    if (mode <= 1) {
        TROVEX_TRY_VOID(lz::temp_stream(b, literals_at, src, src_end, dst_count, literal_bytes));
        s.literals[0] = {literals_at, literal_bytes};
    } else {
        auto used = decode_multi_array(b, src, src_end, literals_at, kNoLimit,
                                       std::span<ArraySpan>(s.literals.data(), leviathan_literal_streams(mode)),
                                       literal_bytes);
        if (!used) return lz::wrapped(std::move(used));
        src += *used;
    }
    if (src >= src_end)
        return lz::fail(fmt::format("Expected {} < {}", show<PointerKind::Input>(src), show<PointerKind::Input>(src_end)));
    auto layout = read_byte_at<PointerKind::Input>(b, src);
    if (!layout) return lz::wrapped(std::move(layout));
    const uint64_t commands_at = literals_at + literal_bytes;
    if (*layout >= 0x80) {
        TROVEX_TRY_VOID(expect_131(*layout));
        ++src;
        s.eight_commands = true;
        auto used = decode_multi_array(b, src, src_end, commands_at, kNoLimit, s.commands, s.command_count);
        if (!used) return lz::wrapped(std::move(used));
        src += *used;
    } else {
        TROVEX_TRY_VOID(lz::temp_stream(b, commands_at, src, src_end, dst_count, s.command_count));
        s.commands[0] = {commands_at, s.command_count};
    }

    // The lists' storage is kept from one sub-chunk to the next (per thread):
    // fresh lists of this size would be mapped and faulted in anew for each.
    thread_local std::vector<int32_t> offset_store;
    thread_local std::vector<uint32_t> length_store;
    s.offsets.swap(offset_store);
    s.lengths.swap(length_store);
    struct GiveBack {
        LeviathanStreams& s;
        ~GiveBack() {
            s.offsets.swap(offset_store);
            s.lengths.swap(length_store);
        }
    } give_back{s};
    s.offsets.assign(O, 0);
    s.lengths.assign(N, 0);
    if (auto r = unpack_offsets_and_lengths<PointerKind::Temp>(b, src, src_end, 0, low_bits_at, scale, lengths_at,
                                                               s.offsets, s.lengths);
        !r)
        return lz::wrapped(std::move(r));
    if (auto r = process_leviathan_runs(s, b, mode, dst, dst_count, dst - dst_start); !r)
        return lz::wrapped(std::move(r));
    return {};
}

}  // namespace trovex
