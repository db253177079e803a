#include "trovex/decoder/pointer.hpp"

namespace trovex {

Status expect_equal(uint64_t a, uint64_t b, std::source_location place) {
    if (a == b) return {};
    return err(TrovexError::message(fmt::format("Expected {} == {}", a, b), place));
}
Status expect_equal_i32(int32_t a, int32_t b, std::source_location place) {
    if (a == b) return {};
    return err(TrovexError::message(fmt::format("Expected {} == {}", a, b), place));
}
Status expect_same_output_position(uint64_t p, uint64_t q, std::source_location place) {
    if (p == q) return {};
    return err(TrovexError::message(
        fmt::format("Expected {} == {}", show<PointerKind::Output>(p), show<PointerKind::Output>(q)), place));
}
Status expect_131(uint8_t x, std::source_location place) {
    if (x == 131) return {};
    return err(TrovexError::message(fmt::format("Expected {} == {}", unsigned(x), 131), place));
}
static Status expect_less_named(uint64_t a, uint64_t b, const char* ctx, std::source_location place) {
    if (a < b) return {};
    return err(TrovexError::with_context(fmt::format("Expected {} < {}", a, b), ctx, place));
}
Status expect_less_literal(uint64_t a, uint64_t b, std::source_location place) {
    return expect_less_named(a, b, "Literal", place);
}
Status expect_less_distance_bits(uint64_t a, uint64_t b, std::source_location place) {
    return expect_less_named(a, b, "DistanceBits", place);
}
Status expect_less_distance_lsb(uint64_t a, uint64_t b, std::source_location place) {
    return expect_less_named(a, b, "DistanceLsb", place);
}

TrovexError block_error(std::string text, std::string block_context, std::source_location place) {
    return TrovexError::with_context(std::move(text), std::move(block_context), place);
}

Result<std::span<const uint8_t>> block_slice(std::span<const uint8_t> bytes, uint64_t start, uint64_t count,
                                             std::string_view block_context, std::source_location place) {
    if (range_ok(start, count, bytes.size())) return bytes.subspan(start, count);
    return err(TrovexError::with_context(
        fmt::format("Error getting {}..Len({}) from slice with length {}", start, count, bytes.size()),
        std::string(block_context), place));
}

Status copy_match(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n, std::source_location place) {
    const uint64_t len = b.output.size();
    const uint64_t d = dst > src ? dst - src : src - dst;
    const uint64_t hi = std::max(dst, src);
    uint8_t* out = b.output.data();
    if (n < d) {
        if (!range_ok(hi, n, len)) [[unlikely]]
            return err(b.indexed(fmt::format("Expected {} <= {}", hi + n, len), place));
        std::memcpy(out + dst, out + src, n);
        return {};
    }
    if (!range_ok(hi, n, len)) [[unlikely]]
        return err(TrovexError::message(fmt::format("{}, {}, {}, {}", n, show<PointerKind::Output>(src),
                                                    show<PointerKind::Output>(dst), len),
                                        place));
    for (uint64_t k = 0; k < n; k += 8) {
        uint64_t m = std::min<uint64_t>(8, n - k);
        uint8_t tmp[8];
        std::memcpy(tmp, out + src + k, m);
        std::memcpy(out + dst + k, tmp, m);
    }
    return {};
}

template <PointerKind L>
Status copy_delta_literals(DecoderBuffers& b, uint64_t dst, uint64_t lit, uint64_t match, uint64_t n) {
    if (n == 0) return {};
    const uint64_t dist = dst > match ? dst - match : match - dst;
    auto run = [&]<unsigned G>() -> Status {
        const uint64_t groups = (n + G - 1) / G;
        for (uint64_t j = 0; j < groups; ++j) {
            uint8_t a[G], m[G];
            TROVEX_TRY_VOID((read_group_padded<L, G>(b, lit + j * G, a)));
            TROVEX_TRY_VOID((read_group_padded<PointerKind::Output, G>(b, match + j * G, m)));
            for (unsigned i = 0; i < G; ++i) a[i] = uint8_t(a[i] + m[i]);
            TROVEX_TRY_VOID((write_group_clipped<PointerKind::Output, G>(b, dst + j * G, a)));
        }
        return {};
    };
    if (n >= 9 && dist >= 16) return run.template operator()<16>();
    return run.template operator()<8>();
}

template Status copy_delta_literals<PointerKind::Scratch>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t);
template Status copy_delta_literals<PointerKind::Temp>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t);

template <size_t N>
static Status write_sub_literal(DecoderBuffers& b, std::array<uint64_t, N>& positions, uint64_t& dst,
                                int32_t last_offset) {
    const size_t c = dst & (N - 1);
    TROVEX_TRY(uint8_t a, read_byte_at<PointerKind::Temp>(b, positions[c]));
    TROVEX_TRY(uint8_t m, read_byte_at<PointerKind::Output>(b, dst + uint64_t(int64_t(last_offset))));
    TROVEX_TRY_VOID(write_byte_at<PointerKind::Output>(b, dst, uint8_t(a + m)));
    positions[c] += 1;
    dst += 1;
    return {};
}

Status write_sub_literal_ctx16(DecoderBuffers& b, std::array<uint64_t, 16>& positions, uint64_t& dst,
                               int32_t last_offset) {
    return write_sub_literal(b, positions, dst, last_offset);
}
Status write_sub_literal_ctx4(DecoderBuffers& b, std::array<uint64_t, 4>& positions, uint64_t& dst,
                              int32_t last_offset) {
    return write_sub_literal(b, positions, dst, last_offset);
}

}  // namespace trovex
