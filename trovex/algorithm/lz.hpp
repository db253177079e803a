#pragma once
// What the LZ codecs share: their small error helpers and the copies of their
// run loops, inlined. Each copy takes a straight path when its ranges lie well
// inside the buffers and gives exactly the result of the bounded operation it
// stands for (`copy_match`, `copy_delta_literals`, the Temp and Scratch
// literal copies); otherwise it calls that operation, which also makes the
// error of a range that leaves its buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string>

#include "trovex/decoder/entropy.hpp"
#include "trovex/decoder/pointer.hpp"

namespace trovex::lz {

// An error of the codec's own, with a message.
inline std::unexpected<TrovexError> fail(std::string msg,
                                         std::source_location place = std::source_location::current()) {
    return err(TrovexError::message(std::move(msg), place));
}

// The failure of a lower step as the source of a link without message.
template <typename T>
inline std::unexpected<TrovexError> wrapped(Result<T>&& r,
                                            std::source_location place = std::source_location::current()) {
    return err(wrap_error_source(std::move(r).error(), place));
}

// Bytes left from `at` to `end`; none once `at` lies past it.
constexpr uint64_t left(uint64_t at, uint64_t end) { return at <= end ? end - at : 0; }

// Decodes the entropy chunk at Input[src] (not past src_end, at most `cap`
// bytes) into Temp at `at`; sets `decoded` and advances src by the bytes used.
inline Status temp_stream(DecoderBuffers& b, uint64_t at, uint64_t& src, uint64_t src_end, uint64_t cap,
                          uint64_t& decoded) {
    auto used = decode_entropy_chunk<PointerKind::Temp>(b, at, src, src_end, decoded, cap);
    if (!used) return wrapped(std::move(used));
    src += *used;
    return {};
}

namespace detail {

// n (at most 16) bytes from s to d where every byte read is final before the
// write that needs it: the buffers differ, or s lies 8 or more bytes before d.
[[gnu::always_inline]] inline void small_copy(uint8_t* d, const uint8_t* s, uint64_t n) {
    if (n >= 8) {
        // The second piece rereads bytes the first one wrote: they hold their values.
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else {
        for (uint64_t k = 0; k < n; ++k) d[k] = s[k];
    }
}

template <unsigned G>
[[gnu::always_inline]] inline void delta_groups(uint8_t* out, const uint8_t* lits, uint64_t dst, uint64_t match,
                                                uint64_t groups) {
    for (uint64_t j = 0; j < groups; ++j) {
        uint8_t a[G], m[G];
        std::memcpy(a, lits + j * G, G);
        std::memcpy(m, out + match + j * G, G);
        for (unsigned i = 0; i < G; ++i) a[i] = uint8_t(a[i] + m[i]);
        std::memcpy(out + dst + j * G, a, G);
    }
}

}  // namespace detail

// The straight paths: each does the copy and answers true when its ranges
// allow, and otherwise answers false having done nothing, so that the caller
// runs the bounded operation (which then also names a failure).

// copy_match of n bytes from Output[src] to Output[dst].
[[gnu::always_inline]] inline bool match_fast(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n) {
    if (!(src < dst && dst - src >= 8 && range_ok(dst, n, b.output.size()))) [[unlikely]]
        return false;
    // A distance of 8 or more: each piece reads only bytes already final, so any
    // piece size gives the byte-by-byte forward copy that copy_match's 8-byte
    // steps give.
    uint8_t* d = b.output.data() + dst;
    const uint8_t* s = b.output.data() + src;
    if (n <= 16) [[likely]] {
        detail::small_copy(d, s, n);
        return true;
    }
    uint64_t k = 0;
    if (dst - src >= 16) {
        for (; k + 16 <= n; k += 16) {
            uint8_t t[16];
            std::memcpy(t, s + k, 16);
            std::memcpy(d + k, t, 16);
        }
    }
    for (; k + 8 <= n; k += 8) {
        uint64_t t;
        std::memcpy(&t, s + k, 8);
        std::memcpy(d + k, &t, 8);
    }
    if (k < n) {
        // The last 8 bytes again: the bytes it rewrites get their own values.
        uint64_t t;
        std::memcpy(&t, s + n - 8, 8);
        std::memcpy(d + n - 8, &t, 8);
    }
    return true;
}

// n literal bytes from buffer L (Temp or Scratch) at lit to Output[dst].
template <PointerKind L>
[[gnu::always_inline]] inline bool raw_fast(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t n) {
    if (!(range_ok(dst, n, b.output.size()) && range_ok(lit, n, b.size<L>()))) [[unlikely]]
        return false;
    if (n <= 16) [[likely]] detail::small_copy(b.output.data() + dst, b.cdata<L>() + lit, n);
    else std::memcpy(b.output.data() + dst, b.cdata<L>() + lit, n);
    return true;
}

// copy_delta_literals: Output[dst + i] = L[lit + i] + Output[match + i], in
// groups of 8 or 16, each group read whole before it is written; the last
// group writes its whole width.
template <PointerKind L>
[[gnu::always_inline]] inline bool delta_fast(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t match,
                                              uint64_t n) {
    if (n == 0) return true;
    if (n > kWorkBufferSize) [[unlikely]]
        return false;
    const uint64_t dist = dst > match ? dst - match : match - dst;
    const bool wide = n >= 9 && dist >= 16;
    const uint64_t g = wide ? 16 : 8;
    const uint64_t groups = (n + g - 1) / g, span = groups * g, out_len = b.output.size();
    if (!(range_ok(lit, span, b.size<L>()) && range_ok(match, span, out_len) && range_ok(dst, span, out_len)))
        [[unlikely]]
        return false;
    if (wide) detail::delta_groups<16>(b.output.data(), b.cdata<L>() + lit, dst, match, groups);
    else detail::delta_groups<8>(b.output.data(), b.cdata<L>() + lit, dst, match, groups);
    return true;
}

// ---- over-copies
//
// The run loops' fastest form writes whole 8- or 16-byte pieces, so a copy may
// write up to 15 bytes past its end (delta literals: as the bounded copy does,
// whole groups), bytes that later runs of the same sub-chunk write again. That
// leaves the sub-chunk's bytes as the exact copies leave them as long as no
// copy of the sub-chunk ever reads a byte at or past the position it writes: a
// match or delta reference 8 or more bytes back reads only final bytes in
// 8-byte pieces, and 16 or more back in 16-byte pieces. The loops take this
// form only for a sub-chunk all of whose offsets lie 8 or more bytes back, and
// only while every piece stays inside the part of the output the sub-chunk
// writes and inside its source buffer; elsewhere they take the exact copies.

// Off for one thread, the loops take the exact copies everywhere (the tests
// compare both forms).
inline thread_local bool over_copies = true;

// True when every offset of the list lies 8 or more bytes back.
inline bool offsets_reach_back_8(std::span<const int32_t> offsets) {
    if (!over_copies) return false;
    int32_t worst = -8;
    for (int32_t v : offsets) worst = std::max(worst, v);
    return worst <= -8;
}
// True when every distance of the list is 8 or more.
template <typename T>
inline bool distances_reach_back_8(std::span<const T> distances) {
    if (!over_copies) return false;
    T least = 8;
    for (T v : distances) least = std::min(least, v);
    return least >= 8;
}

namespace detail {
[[gnu::always_inline]] inline void piece16(uint8_t* d, const uint8_t* s) {
    uint8_t t[16];
    std::memcpy(t, s, 16);
    std::memcpy(d, t, 16);
}
[[gnu::always_inline]] inline void piece8(uint8_t* d, const uint8_t* s) {
    uint64_t t;
    std::memcpy(&t, s, 8);
    std::memcpy(d, &t, 8);
}
}  // namespace detail

// How many bytes an over-copy of n bytes writes: n rounded up to 16, at least 16.
constexpr uint64_t overcopy_span(uint64_t n) { return n <= 16 ? 16 : (n + 15) & ~uint64_t(15); }

// n bytes from s to d in pieces of 16 (dist of 16 or more) or 8 (dist 8 to
// 15); s lies dist bytes before d in the same buffer, or in another buffer
// (dist then any value of 16 or more). Writes overcopy_span(n) bytes.
[[gnu::always_inline]] inline void overcopy(uint8_t* d, const uint8_t* s, uint64_t n, uint64_t dist) {
    if (dist >= 16) [[likely]] {
        detail::piece16(d, s);
        for (uint64_t k = 16; k < n; k += 16) detail::piece16(d + k, s + k);
    } else {
        detail::piece8(d, s);
        detail::piece8(d + 8, s + 8);
        for (uint64_t k = 16; k < n; k += 8) detail::piece8(d + k, s + k);
    }
}

// n delta literals, d[i] = lits[i] + d[i - dist] with dist 8 or more, in
// groups of 16 (dist of 16 or more) or 8, each read whole before it is
// written. Writes overcopy_span(n) bytes at most.
[[gnu::always_inline]] inline void overcopy_delta(uint8_t* d, const uint8_t* lits, uint64_t n, uint64_t dist) {
    const uint8_t* m = d - dist;
    auto group = [&]<unsigned G>(uint64_t k) __attribute__((always_inline)) {
        uint8_t a[G], r[G];
        std::memcpy(a, lits + k, G);
        std::memcpy(r, m + k, G);
        for (unsigned i = 0; i < G; ++i) a[i] = uint8_t(a[i] + r[i]);
        std::memcpy(d + k, a, G);
    };
    uint64_t k = 0;
    if (dist >= 16) [[likely]] {
        do {
            group.template operator()<16>(k);
            k += 16;
        } while (k < n);
    } else {
        do {
            group.template operator()<8>(k);
            k += 8;
        } while (k < n);
    }
}

// The same as bounded operations with their errors.
inline Status match(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n) {
    if (match_fast(b, dst, src, n)) return {};
    return copy_match(b, dst, src, n);
}
template <PointerKind L>
inline Status raw_literals(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t n) {
    if (raw_fast<L>(b, dst, lit, n)) return {};
    return copy_between<L, PointerKind::Output>(b, dst, lit, n);
}
template <PointerKind L>
inline Status delta_literals(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t match, uint64_t n) {
    if (delta_fast<L>(b, dst, lit, match, n)) return {};
    return copy_delta_literals<L>(b, dst, lit, match, n);
}

}  // namespace trovex::lz
