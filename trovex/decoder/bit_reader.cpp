#include "trovex/decoder/bit_reader.hpp"

namespace trovex {

namespace {
Status expect_less_input(const DecoderBuffers& b, uint64_t p, uint64_t q,
                         std::source_location place = std::source_location::current()) {
    if (p < q) return {};
    return err(b.indexed(fmt::format("Expected {} < {}", show<PointerKind::Input>(p), show<PointerKind::Input>(q)),
                         place));
}
}  // namespace

Status read_unary_runs(const DecoderBuffers& b, std::span<uint8_t> out, uint64_t n, BitCursor& cursor) {
    if (n > out.size()) [[unlikely]] return raise_fault("unary run count exceeds its array");
    TROVEX_TRY_VOID(expect_less_input(b, cursor.position, cursor.end));
    TROVEX_TRY(uint8_t first, read_byte_at<PointerKind::Input>(b, cursor.position));
    if (n == 0) return {};
    uint32_t byte = first & (0xFFu >> (cursor.bit_offset & 7));
    int64_t carried = -int64_t(cursor.bit_offset & 7);
    uint64_t stored = 0;
    for (;;) {
        if (byte == 0) {
            carried += 8;
        } else {
            // Zero runs before each set bit, from bit 7 down.
            uint8_t runs[8] = {};
            int bits[8] = {};
            unsigned k = 0;
            int prev = 8;
            for (int bit = 7; bit >= 0; --bit) {
                if (byte & (1u << bit)) {
                    runs[k] = uint8_t(prev - 1 - bit);
                    bits[k] = bit;
                    ++k;
                    prev = bit;
                }
            }
            uint32_t w1 = uint32_t(runs[0]) | uint32_t(runs[1]) << 8 | uint32_t(runs[2]) << 16 |
                          uint32_t(runs[3]) << 24;
            w1 += uint32_t(uint64_t(carried));
            uint8_t codes[8];
            for (int i = 0; i < 4; ++i) codes[i] = uint8_t(w1 >> (8 * i));
            for (int i = 4; i < 8; ++i) codes[i] = runs[i];
            const uint64_t wanted = n - stored;
            if (k >= wanted) {
                for (uint64_t i = 0; i < wanted; ++i) out[stored + i] = codes[i];
                const int last = bits[wanted - 1];
                if (last == 0) {
                    cursor.position += 1;
                    cursor.bit_offset = 0;
                } else {
                    cursor.bit_offset = uint32_t(8 - last);
                }
                return {};
            }
            for (unsigned i = 0; i < k; ++i) out[stored + i] = codes[i];
            stored += k;
            carried = bits[k - 1];
        }
        TROVEX_TRY_VOID(expect_less_input(b, cursor.position + 1, cursor.end));
        cursor.position += 1;
        TROVEX_TRY(uint8_t next, read_byte_at<PointerKind::Input>(b, cursor.position));
        byte = next;
    }
}

Result<std::vector<SymbolRange>> read_symbol_ranges(const DecoderBuffers& b, uint32_t n_symbols,
                                                    uint32_t extra_count, std::span<const uint8_t> lengths,
                                                    BitReader& reader) {
    uint64_t i = n_symbols;
    uint32_t s = 0, u = 0;
    std::vector<SymbolRange> ranges;
    ranges.reserve(extra_count / 2 + 1);
    auto entry = [&](uint64_t idx) -> Result<uint8_t> {
        if (idx >= lengths.size()) [[unlikely]] return raise_fault("symbol range entry past its array");
        return lengths[idx];
    };
    auto refill = [&]() -> Status {
        if (auto r = reader.refill(b); !r) return err(with_index_context(b, std::move(r).error()));
        return {};
    };
    if (extra_count & 1) {
        TROVEX_TRY_VOID(refill());
        TROVEX_TRY(uint8_t g, entry(i));
        i += 1;
        TROVEX_TRY_VOID(b.expect_less(g, 8));
        s = (1u << (g + 1)) - 1 + reader.take(g + 1);
    }
    for (uint32_t pass = 0; pass < extra_count / 2; ++pass) {
        TROVEX_TRY_VOID(refill());
        TROVEX_TRY(uint8_t a, entry(i));
        TROVEX_TRY_VOID(b.expect_less(a, 9));
        uint32_t count = (1u << a) + reader.take(a);
        TROVEX_TRY(uint8_t g, entry(i + 1));
        TROVEX_TRY_VOID(b.expect_less(g, 8));
        uint32_t gap = (1u << (g + 1)) - 1 + reader.take(g + 1);
        ranges.push_back(SymbolRange{uint16_t(s), uint16_t(count)});
        u += count;
        s += count + gap;
        i += 2;
    }
    TROVEX_TRY_VOID(b.expect_less(s, 256));
    TROVEX_TRY_VOID(b.expect_less(u, n_symbols));
    TROVEX_TRY_VOID(b.expect_at_most(uint64_t(n_symbols) + s - u, 256));
    ranges.push_back(SymbolRange{uint16_t(s), uint16_t(n_symbols - u)});
    return ranges;
}

}  // namespace trovex
