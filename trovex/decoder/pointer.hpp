#pragma once
// The buffer set of one stream decoder and the bounded operations every
// decoder reads and writes through. Positions are unsigned 64-bit indices into
// one of the buffers, never raw addresses, and every read, write and copy tests
// its range first. Which buffer an operation touches is a template argument,
// fixed where the caller is written.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "trovex/error.hpp"

namespace trovex {

enum class PointerKind : uint8_t { Null, Input, Output, Scratch, Temp };

constexpr std::string_view kind_name(PointerKind k) {
    switch (k) {
        case PointerKind::Null: return "Null";
        case PointerKind::Input: return "Input";
        case PointerKind::Output: return "Output";
        case PointerKind::Scratch: return "Scratch";
        case PointerKind::Temp: return "Temp";
    }
    return "Null";
}

// A position in one buffer.
struct Pointer {
    PointerKind kind = PointerKind::Null;
    uint64_t index = 0;

    // "Output[4096]"
    std::string display() const { return fmt::format("{}[{}]", kind_name(kind), index); }
    // "Pointer { index: 4096 }"
    std::string debug() const { return fmt::format("Pointer {{ index: {} }}", index); }
};

// "Output[4096]" for a kind known at compile time.
template <PointerKind K>
std::string show(uint64_t index) {
    return fmt::format("{}[{}]", kind_name(K), index);
}
inline std::string show_debug(uint64_t index) { return fmt::format("Pointer {{ index: {} }}", index); }
// "(Pointer { index: 4096 }, 16)"
inline std::string show_debug_pair(uint64_t index, uint64_t n) {
    return fmt::format("(Pointer {{ index: {} }}, {})", index, n);
}

// The most entropy chunks that may nest inside each other (RLE command streams,
// recursive sub-chunks, multi-array pieces). Real streams nest a few levels;
// the bound keeps a hostile stream from exhausting the stack.
inline constexpr uint32_t kMaxChunkNesting = 16;

inline constexpr uint64_t kWorkBufferSize = 0x40000;

struct DecoderBuffers {
    std::span<const uint8_t> input;
    std::span<uint8_t> output;
    std::span<uint8_t> scratch;
    std::span<uint8_t> temp;
    uint64_t src_index = 0;
    uint64_t dst_index = 0;
    // How many entropy chunks are being decoded inside each other right now.
    uint32_t nesting = 0;

    template <PointerKind K>
    uint64_t size() const {
        if constexpr (K == PointerKind::Input) return input.size();
        else if constexpr (K == PointerKind::Output) return output.size();
        else if constexpr (K == PointerKind::Scratch) return scratch.size();
        else if constexpr (K == PointerKind::Temp) return temp.size();
        else return 0;
    }
    template <PointerKind K>
    const uint8_t* cdata() const {
        if constexpr (K == PointerKind::Input) return input.data();
        else if constexpr (K == PointerKind::Output) return output.data();
        else if constexpr (K == PointerKind::Scratch) return scratch.data();
        else if constexpr (K == PointerKind::Temp) return temp.data();
        else return nullptr;
    }
    template <PointerKind K>
    uint8_t* data() {
        static_assert(K != PointerKind::Input && K != PointerKind::Null, "Input is never written");
        if constexpr (K == PointerKind::Output) return output.data();
        else if constexpr (K == PointerKind::Scratch) return scratch.data();
        else return temp.data();
    }

    // "Source index: {}, destination index: {}"
    std::string index_context() const {
        return fmt::format("Source index: {}, destination index: {}", src_index, dst_index);
    }
    // An error with a message and the index context.
    TrovexError indexed(std::string msg, std::source_location place = std::source_location::current()) const {
        return TrovexError::with_context(std::move(msg), index_context(), place);
    }

    // The checks: one comparison on success; texts built only on failure.
    Status expect_equal(uint64_t a, uint64_t b, std::source_location place = std::source_location::current()) const {
        if (a == b) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} == {}", a, b), place));
    }
    Status expect_at_most(uint64_t a, uint64_t b, std::source_location place = std::source_location::current()) const {
        if (a <= b) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} <= {}", a, b), place));
    }
    Status expect_less(uint64_t a, uint64_t b, std::source_location place = std::source_location::current()) const {
        if (a < b) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} < {}", a, b), place));
    }
    Status expect_not_equal(uint64_t a, uint64_t b, std::source_location place = std::source_location::current()) const {
        if (a != b) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} != {}", a, b), place));
    }
    Status expect_zero(uint8_t x, std::source_location place = std::source_location::current()) const {
        if (x == 0) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} == {}", unsigned(x), 0), place));
    }
    Status expect_256(int32_t n, std::source_location place = std::source_location::current()) const {
        if (n == 256) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} == {}", n, 256), place));
    }
    Status expect_at_most_16(uint8_t x, std::source_location place = std::source_location::current()) const {
        if (x <= 16) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} <= {}", unsigned(x), 16), place));
    }
    Status expect_at_least_2(int32_t n, std::source_location place = std::source_location::current()) const {
        if (n > 1) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} <= {}", 2, n), place));
    }
    Status expect_same_position(uint64_t p, uint64_t q,
                                std::source_location place = std::source_location::current()) const {
        if (p == q) [[likely]] return {};
        return err(indexed(fmt::format("Expected {} == {}", show<PointerKind::Input>(p), show<PointerKind::Input>(q)),
                           place));
    }
    template <typename T>
    Result<std::span<T>> first_of_512(std::span<T, 512> table, uint64_t n,
                                      std::source_location place = std::source_location::current()) const {
        if (n <= 512) [[likely]] return table.first(n);
        return err(indexed(fmt::format("Error getting {}..Idx({}) from slice with length {}", 0, n, 512), place));
    }
    TrovexError error(std::string text, std::source_location place = std::source_location::current()) const {
        return indexed(std::move(text), place);
    }
};

// A new error with no message, the index context and `inner` as its source.
// Faults pass unchanged.
inline TrovexError with_index_context(const DecoderBuffers& b, TrovexError inner,
                                      std::source_location place = std::source_location::current()) {
    return TrovexError::wrap(std::move(inner), b.index_context(), place);
}

// Checks without the buffer set (used by the stream codecs).
Status expect_equal(uint64_t a, uint64_t b, std::source_location place = std::source_location::current());
Status expect_equal_i32(int32_t a, int32_t b, std::source_location place = std::source_location::current());
Status expect_same_output_position(uint64_t p, uint64_t q,
                                   std::source_location place = std::source_location::current());
Status expect_131(uint8_t x, std::source_location place = std::source_location::current());
Status expect_less_literal(uint64_t a, uint64_t b, std::source_location place = std::source_location::current());
Status expect_less_distance_bits(uint64_t a, uint64_t b,
                                 std::source_location place = std::source_location::current());
Status expect_less_distance_lsb(uint64_t a, uint64_t b,
                                std::source_location place = std::source_location::current());
// The message m of a failure becomes "{m} for chunk type {t}"; context and source stay.
template <typename T>
Result<T> with_chunk_type(Result<T> r, uint8_t chunk_type) {
    if (!r && !r.error().is_fault()) {
        r.error().set_message(fmt::format("{} for chunk type {}", r.error().message().value_or(""), unsigned(chunk_type)));
    }
    return r;
}
// The block-level errors of the quantum step; `block_context` is
// "block header: {}, input bytes read: {}" as the stream decoder fills it.
TrovexError block_error(std::string text, std::string block_context,
                        std::source_location place = std::source_location::current());
Result<std::span<const uint8_t>> block_slice(std::span<const uint8_t> bytes, uint64_t start, uint64_t count,
                                             std::string_view block_context,
                                             std::source_location place = std::source_location::current());

// True when [index, index + n) lies inside a buffer of length len (no wrap).
constexpr bool range_ok(uint64_t index, uint64_t n, uint64_t len) { return index <= len && n <= len - index; }

// ---- byte, number and range access ----

template <PointerKind K>
inline Result<uint8_t> read_byte_at(const DecoderBuffers& b, uint64_t index,
                                    std::source_location place = std::source_location::current()) {
    if (index < b.size<K>()) [[likely]] return b.cdata<K>()[index];
    return err(TrovexError::message(show_debug(index), place));
}

template <PointerKind K>
inline Status write_byte_at(DecoderBuffers& b, uint64_t index, uint8_t v,
                            std::source_location place = std::source_location::current()) {
    if (index < b.size<K>()) [[likely]] {
        b.data<K>()[index] = v;
        return {};
    }
    return err(TrovexError::message(fmt::format("Setting byte at {}", show<K>(index)), place));
}

template <PointerKind K>
inline Result<uint64_t> read_uint_le(const DecoderBuffers& b, uint64_t index, unsigned n,
                                     std::source_location place = std::source_location::current()) {
    if (range_ok(index, n, b.size<K>())) [[likely]] {
        const uint8_t* p = b.cdata<K>() + index;
        uint64_t v = 0;
        for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
        return v;
    }
    return err(TrovexError::message(fmt::format("oob {}..{}", show<K>(index), index + n), place));
}

template <PointerKind K>
inline Result<uint64_t> read_uint_be(const DecoderBuffers& b, uint64_t index, unsigned n,
                                     std::source_location place = std::source_location::current()) {
    if (range_ok(index, n, b.size<K>())) [[likely]] {
        const uint8_t* p = b.cdata<K>() + index;
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }
    return err(TrovexError::message(fmt::format("oob {}..{}", show<K>(index), index + n), place));
}

template <PointerKind K>
inline Status write_uint_le(DecoderBuffers& b, uint64_t index, uint64_t value, unsigned n,
                            std::source_location place = std::source_location::current()) {
    if (range_ok(index, n, b.size<K>())) [[likely]] {
        uint8_t* p = b.data<K>() + index;
        for (unsigned i = 0; i < n; ++i) p[i] = uint8_t(value >> (8 * i));
        return {};
    }
    return err(TrovexError::message(fmt::format("Writing {} bytes to {}", n, show<K>(index)), place));
}

template <PointerKind K>
inline Result<std::span<const uint8_t>> range_for_read(const DecoderBuffers& b, uint64_t index, uint64_t n,
                                                       std::source_location place = std::source_location::current()) {
    if (range_ok(index, n, b.size<K>())) [[likely]] return std::span<const uint8_t>(b.cdata<K>() + index, n);
    return err(TrovexError::message(show_debug_pair(index, n), place));
}

// A write range: out of Output an error, out of Scratch or Temp a fault.
template <PointerKind K>
inline Result<std::span<uint8_t>> range_for_write(DecoderBuffers& b, uint64_t index, uint64_t n,
                                                  std::source_location place = std::source_location::current()) {
    if (range_ok(index, n, b.size<K>())) [[likely]] return std::span<uint8_t>(b.data<K>() + index, n);
    if constexpr (K == PointerKind::Output) return err(TrovexError::message(show_debug_pair(index, n), place));
    else return raise_fault(fmt::format("write range {}..{} leaves the buffer", show<K>(index), index + n), place);
}

template <PointerKind K>
inline Status fill_at(DecoderBuffers& b, uint64_t index, uint64_t n, uint8_t v,
                      std::source_location place = std::source_location::current()) {
    TROVEX_TRY(auto r, range_for_write<K>(b, index, n, place));
    if (n) std::memset(r.data(), v, n);
    return {};
}

// k bytes at index, zero-padded past the end; index past the end is a fault.
template <PointerKind K, unsigned G>
inline Status read_group_padded(const DecoderBuffers& b, uint64_t index, uint8_t (&out)[G],
                                std::source_location place = std::source_location::current()) {
    uint64_t len = b.size<K>();
    if (index > len) [[unlikely]]
        return raise_fault(fmt::format("group read at {} past the end {}", show<K>(index), len), place);
    uint64_t m = std::min<uint64_t>(G, len - index);
    std::memset(out, 0, G);
    if (m) std::memcpy(out, b.cdata<K>() + index, m);
    return {};
}

template <PointerKind K, unsigned G>
inline Status write_group_clipped(DecoderBuffers& b, uint64_t index, const uint8_t (&in)[G],
                                  std::source_location place = std::source_location::current()) {
    uint64_t len = b.size<K>();
    if (index > len) [[unlikely]]
        return raise_fault(fmt::format("group write at {} past the end {}", show<K>(index), len), place);
    uint64_t m = std::min<uint64_t>(G, len - index);
    if (m) std::memcpy(b.data<K>() + index, in, m);
    return {};
}

// ---- block copies between buffers ----

// Copies n bytes from buffer From at src to buffer To at dst. The destination
// range is tested first: out of Output it is an error, out of Scratch or Temp a
// fault. A source range outside its buffer is an error.
template <PointerKind From, PointerKind To>
inline Status copy_between(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                           std::source_location place = std::source_location::current()) {
    static_assert(From != To);
    TROVEX_TRY(auto d, range_for_write<To>(b, dst, n, place));
    TROVEX_TRY(auto s, range_for_read<From>(b, src, n, place));
    if (n) std::memcpy(d.data(), s.data(), n);
    return {};
}

inline Status copy_input_to_output(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                   std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Input, PointerKind::Output>(b, dst, src, n, place);
}
inline Status copy_scratch_to_output(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                     std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Scratch, PointerKind::Output>(b, dst, src, n, place);
}
inline Status copy_temp_to_output(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                  std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Temp, PointerKind::Output>(b, dst, src, n, place);
}
inline Status copy_input_to_scratch(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                    std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Input, PointerKind::Scratch>(b, dst, src, n, place);
}
inline Status copy_input_to_temp(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                 std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Input, PointerKind::Temp>(b, dst, src, n, place);
}
inline Status copy_scratch_to_temp(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                   std::source_location place = std::source_location::current()) {
    return copy_between<PointerKind::Scratch, PointerKind::Temp>(b, dst, src, n, place);
}

// Moves n bytes inside Scratch (overlap allowed). Equal indices do nothing at
// all; any range outside Scratch is a fault.
inline Status move_within_scratch(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                                  std::source_location place = std::source_location::current()) {
    if (dst == src) return {};
    uint64_t len = b.scratch.size();
    if (!range_ok(src, n, len) || !range_ok(dst, n, len)) [[unlikely]]
        return raise_fault(fmt::format("move of {} bytes from {} to {} leaves Scratch", n,
                                       show<PointerKind::Scratch>(src), show<PointerKind::Scratch>(dst)),
                           place);
    if (n) std::memmove(b.scratch.data() + dst, b.scratch.data() + src, n);
    return {};
}

// Copies from the source buffer to the destination of kind D, choosing the
// right copy for the pair (Scratch to Scratch is a move).
template <PointerKind From, PointerKind D>
inline Status copy_to(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                      std::source_location place = std::source_location::current()) {
    if constexpr (From == PointerKind::Scratch && D == PointerKind::Scratch)
        return move_within_scratch(b, dst, src, n, place);
    else
        return copy_between<From, D>(b, dst, src, n, place);
}

// ---- copies inside Output ----

// The LZ match copy: source = destination + offset. Overlapping matches move
// in 8-byte steps, each step reading all its bytes before writing any.
Status copy_match(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n,
                  std::source_location place = std::source_location::current());

// n bytes at the Output destination, each a literal (in L) plus the Output
// byte at the match index, in groups of 8 or 16.
template <PointerKind L>
Status copy_delta_literals(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t match, uint64_t n);

// One Leviathan literal from stream (destination & 15) or (destination & 3).
Status write_sub_literal_ctx16(DecoderBuffers& b, std::array<uint64_t, 16>& positions, uint64_t& dst,
                               int32_t last_offset);
Status write_sub_literal_ctx4(DecoderBuffers& b, std::array<uint64_t, 4>& positions, uint64_t& dst,
                              int32_t last_offset);

}  // namespace trovex
