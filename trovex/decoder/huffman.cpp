#include "trovex/decoder/huffman.hpp"

#include <cstring>

namespace trovex {

namespace {

constexpr std::array<uint16_t, 2048> make_reverse11() {
    std::array<uint16_t, 2048> r{};
    for (uint32_t k = 0; k < 2048; ++k) {
        uint32_t v = 0;
        for (uint32_t bit = 0; bit < 11; ++bit)
            if (k & (1u << bit)) v |= 1u << (10 - bit);
        r[k] = uint16_t(v);
    }
    return r;
}
constexpr std::array<uint16_t, 2048> kReverse11 = make_reverse11();

}  // namespace

Status build_huffman_lut(const DecoderBuffers& b, const std::array<uint64_t, 12>& slot_cursors,
                         const uint8_t (&sorted_symbols)[1280], HuffmanLut& lut) {
    // The checks first, in their order: the canonical codes of lengths 1 to 11,
    // in slots of 2^(11 - L) entries each, must fill the 2048 entries exactly.
    uint64_t currslot = 0;
    for (uint32_t L = 1; L <= 10; ++L) {
        if (slot_cursors[L] < CODE_SLOT_STARTS[L] || slot_cursors[L] > 1280) [[unlikely]]
            return raise_fault("code slot cursor out of its table");
        const uint64_t c = slot_cursors[L] - CODE_SLOT_STARTS[L];
        if (c == 0) continue;
        const uint64_t run = c << (11 - L);
        if (currslot + run > 2048) return raise_fault("assertion failed: currslot + num_to_set <= 2048");
        currslot += run;
    }
    if (slot_cursors[11] < 1022 || slot_cursors[11] > 1280) [[unlikely]]
        return raise_fault("code slot cursor out of its table");
    const uint64_t c11 = slot_cursors[11] - 1022;
    if (c11 > 0) {
        if (currslot + c11 > 2064)
            return err(TrovexError::message(
                fmt::format("Error getting {}..Len({}) from slice with length {}", currslot, c11, 2064)));
        currslot += c11;
    }
    TROVEX_TRY_VOID(b.expect_equal(currslot, 2048));

    // The table is indexed by the next 11 stream bits, first bit lowest: the
    // entry k holds the code whose slot holds entry reverse11(k). A code of
    // length L in slot (code << (11 - L)) owns the entries whose low L bits
    // are reverse_L(code): every 2^L-th entry from reverse11 of its slot.
    currslot = 0;
    for (uint32_t L = 1; L <= 11; ++L) {
        const uint64_t c = slot_cursors[L] - CODE_SLOT_STARTS[L];
        const uint32_t stride = 1u << L;
        const uint64_t step = uint64_t(1) << (11 - L);
        for (uint64_t j = 0; j < c; ++j, currslot += step) {
            const uint8_t symbol = sorted_symbols[CODE_SLOT_STARTS[L] + j];
            for (uint32_t k = kReverse11[currslot]; k < 2048; k += stride) {
                lut.code_lengths[k] = uint8_t(L);
                lut.code_symbols[k] = symbol;
            }
        }
    }
    return {};
}

template <PointerKind K>
Status decode_huffman_streams(HuffmanStreams& s, DecoderBuffers& b, const HuffmanLut& lut) {
    if (s.fwd_pos > s.mid_pos) [[unlikely]]
        return raise_fault(fmt::format("{} > {}", show_debug(s.fwd_pos), show_debug(s.mid_pos)));
    const uint8_t* in = b.input.data();
    const uint64_t in_len = b.input.size();
    uint8_t* out = b.data<K>();
    const uint64_t out_len = b.size<K>();

    uint64_t out_pos = s.out_pos;
    const uint64_t out_end = s.out_end;
    uint64_t fwd_pos = s.fwd_pos, mid_pos = s.mid_pos, back_pos = s.back_pos;
    uint32_t fwd_window = s.fwd_window, mid_window = s.mid_window, back_window = s.back_window;
    int32_t fwd_valid = s.fwd_valid, mid_valid = s.mid_valid, back_valid = s.back_valid;

    auto decode = [&](uint32_t& window, int32_t& valid) -> uint8_t {
        const uint32_t k = window & 2047;
        const uint32_t n = lut.code_lengths[k];
        window >>= n;
        valid -= int32_t(n);
        return lut.code_symbols[k];
    };
    auto decode_n = [&](uint32_t& window, uint32_t& n) -> uint8_t {
        const uint32_t k = window & 2047;
        n = lut.code_lengths[k];
        window >>= n;
        return lut.code_symbols[k];
    };

    if (back_pos - mid_pos >= 4 && out_end - out_pos >= 6) {
        uint64_t B = back_pos - 4;
        const uint64_t L = out_end - 5;
        while (out_pos < L && fwd_pos <= mid_pos && mid_pos <= B) {
            uint32_t wf, wb, wm;
            if (!range_ok(fwd_pos, 4, in_len)) [[unlikely]] {
                auto r = read_uint_le<PointerKind::Input>(b, fwd_pos, 4);
                return err(with_index_context(b, std::move(r).error()));
            }
            if (!range_ok(B, 4, in_len)) [[unlikely]] {
                auto r = read_uint_be<PointerKind::Input>(b, B, 4);
                return err(with_index_context(b, std::move(r).error()));
            }
            if (!range_ok(mid_pos, 4, in_len)) [[unlikely]] {
                auto r = read_uint_le<PointerKind::Input>(b, mid_pos, 4);
                return err(with_index_context(b, std::move(r).error()));
            }
            std::memcpy(&wf, in + fwd_pos, 4);
            std::memcpy(&wb, in + B, 4);
            std::memcpy(&wm, in + mid_pos, 4);
            wb = __builtin_bswap32(wb);
            fwd_window |= wf << fwd_valid;
            fwd_pos += uint64_t((31 - fwd_valid) >> 3);
            back_window |= wb << back_valid;
            B -= uint64_t((31 - back_valid) >> 3);
            mid_window |= wm << mid_valid;
            mid_pos += uint64_t((31 - mid_valid) >> 3);
            fwd_valid |= 24;
            back_valid |= 24;
            mid_valid |= 24;
            uint8_t sym[6];
            sym[0] = decode(fwd_window, fwd_valid);
            sym[1] = decode(back_window, back_valid);
            sym[2] = decode(mid_window, mid_valid);
            sym[3] = decode(fwd_window, fwd_valid);
            sym[4] = decode(back_window, back_valid);
            sym[5] = decode(mid_window, mid_valid);
            if (range_ok(out_pos, 6, out_len)) [[likely]] {
                std::memcpy(out + out_pos, sym, 6);
            } else {
                if (out_pos > out_len) return raise_fault("Huffman store starts past the end of its buffer");
                std::memcpy(out + out_pos, sym, out_len - out_pos);
            }
            out_pos += 6;
        }
        fwd_pos -= uint64_t(fwd_valid >> 3);
        mid_pos -= uint64_t(mid_valid >> 3);
        back_pos = B + 4 + uint64_t(back_valid >> 3);
        fwd_valid &= 7;
        mid_valid &= 7;
        back_valid &= 7;
    }

    auto wrapped = [&](TrovexError e) { return err(wrap_error_source(std::move(e))); };
    while (out_pos < out_end) {
        uint32_t n = 0;
        if (mid_pos - fwd_pos > 1) {
            auto r = read_uint_le<PointerKind::Input>(b, fwd_pos, 2);
            if (!r) return wrapped(std::move(r).error());
            fwd_window |= uint32_t(*r) << fwd_valid;
        } else if (mid_pos - fwd_pos == 1) {
            auto r = read_byte_at<PointerKind::Input>(b, fwd_pos);
            if (!r) return wrapped(std::move(r).error());
            fwd_window |= uint32_t(*r) << fwd_valid;
        }
        uint8_t sym = decode_n(fwd_window, n);
        if (auto r = write_byte_at<K>(b, out_pos, sym); !r) return wrapped(std::move(r).error());
        fwd_pos += uint64_t(int64_t((int32_t(n) - fwd_valid + 7) >> 3));
        fwd_valid = (fwd_valid - int32_t(n)) & 7;
        uint64_t written = 1;
        if (out_pos + 1 < out_end) {
            if (back_pos - mid_pos > 1) {
                auto rb = read_uint_be<PointerKind::Input>(b, back_pos - 2, 2);
                if (!rb) return wrapped(std::move(rb).error());
                back_window |= uint32_t(*rb) << back_valid;
                auto rm = read_uint_le<PointerKind::Input>(b, mid_pos, 2);
                if (!rm) return wrapped(std::move(rm).error());
                mid_window |= uint32_t(*rm) << mid_valid;
            } else if (back_pos - mid_pos == 1) {
                auto r = read_byte_at<PointerKind::Input>(b, mid_pos);
                if (!r) return wrapped(std::move(r).error());
                back_window |= uint32_t(*r) << back_valid;
                mid_window |= uint32_t(*r) << mid_valid;
            }
            sym = decode_n(back_window, n);
            if (auto r = write_byte_at<K>(b, out_pos + 1, sym); !r) return wrapped(std::move(r).error());
            back_pos -= uint64_t(int64_t((int32_t(n) - back_valid + 7) >> 3));
            back_valid = (back_valid - int32_t(n)) & 7;
            written = 2;
            if (out_pos + 2 < out_end) {
                sym = decode_n(mid_window, n);
                if (auto r = write_byte_at<K>(b, out_pos + 2, sym); !r) return wrapped(std::move(r).error());
                mid_pos += uint64_t(int64_t((int32_t(n) - mid_valid + 7) >> 3));
                mid_valid = (mid_valid - int32_t(n)) & 7;
                written = 3;
            }
        }
        if (fwd_pos > mid_pos) [[unlikely]]
            return raise_fault(fmt::format("{} > {}", show_debug(fwd_pos), show_debug(mid_pos)));
        if (mid_pos > back_pos) [[unlikely]]
            return raise_fault(fmt::format("{} > {}", show_debug(mid_pos), show_debug(back_pos)));
        out_pos += written;
    }
    s.out_pos = out_pos;
    s.fwd_pos = fwd_pos;
    s.mid_pos = mid_pos;
    s.back_pos = back_pos;
    s.fwd_window = fwd_window;
    s.mid_window = mid_window;
    s.back_window = back_window;
    s.fwd_valid = fwd_valid;
    s.mid_valid = mid_valid;
    s.back_valid = back_valid;
    if (fwd_pos != s.fwd_stop)
        return err(TrovexError::message(fmt::format("Expected {} == {}", show<PointerKind::Input>(fwd_pos),
                                                    show<PointerKind::Input>(s.fwd_stop))));
    if (back_pos != mid_pos)
        return err(TrovexError::message(fmt::format("Expected {} == {}", show<PointerKind::Input>(back_pos),
                                                    show<PointerKind::Input>(mid_pos))));
    return {};
}

template <PointerKind K>
Result<uint64_t> decode_huffman_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                      uint64_t dst_size, uint32_t mode) {
    auto wrapped = [&](TrovexError e) { return err(with_index_context(b, std::move(e))); };
    const uint64_t end = src + src_size;
    BitReader reader{src + 3, end, 0, 0};
    for (uint64_t i = 0; i < 3; ++i) {
        if (src + i < end) {
            auto r = read_byte_at<PointerKind::Input>(b, src + i);
            if (!r) return wrapped(std::move(r).error());
            reader.window |= uint32_t(*r) << (24 - 8 * i);
        }
    }
    uint8_t sorted_symbols[1280] = {};
    std::array<uint64_t, 12> slot_cursors = CODE_SLOT_STARTS;
    Result<int32_t> n_symbols = 0;
    if (reader.take_bit() == 0) {
        n_symbols = read_huffman_lengths_gamma(b, reader, sorted_symbols, slot_cursors);
    } else {
        if (reader.take_bit() == 1) return err(b.indexed("Bad data"));
        n_symbols = read_huffman_lengths_rice(b, reader, sorted_symbols, slot_cursors);
    }
    if (!n_symbols) return wrapped(std::move(n_symbols).error());
    const uint64_t p = reader.position - uint64_t(int64_t((24 - reader.bitpos) / 8));

    if (*n_symbols == 1) {
        uint8_t symbol = sorted_symbols[0];
        for (uint32_t L = 1; L <= 11; ++L)
            if (slot_cursors[L] > CODE_SLOT_STARTS[L]) symbol = sorted_symbols[CODE_SLOT_STARTS[L]];
        if (auto r = fill_at<K>(b, dst, dst_size, symbol); !r) return wrapped(std::move(r).error());
        return src_size;
    }

    HuffmanLut lut;
    if (auto r = build_huffman_lut(b, slot_cursors, sorted_symbols, lut); !r) return wrapped(std::move(r).error());

    // A description that ran past the payload wraps this difference; the
    // bounded reads of the split fields then refuse the positions past it.
    const uint64_t remaining = end - p;
    auto rd = [&](uint64_t at, unsigned n) -> Result<uint64_t> {
        auto r = read_uint_le<PointerKind::Input>(b, at, n);
        if (!r) return wrapped(std::move(r).error());
        return r;
    };
    auto run = [&](HuffmanStreams s) -> Status {
        if (auto r = decode_huffman_streams<K>(s, b, lut); !r) return wrapped(std::move(r).error());
        return {};
    };
    if (mode == 1) {
        TROVEX_TRY_VOID(b.expect_at_most(3, remaining));
        TROVEX_TRY(uint64_t split, rd(p, 2));
        HuffmanStreams s;
        s.out_pos = dst;
        s.out_end = dst + dst_size;
        s.fwd_pos = p + 2;
        s.mid_pos = s.fwd_stop = p + 2 + split;
        s.back_pos = end;
        TROVEX_TRY_VOID(run(s));
        return src_size;
    }
    TROVEX_TRY_VOID(b.expect_at_most(6, remaining));
    TROVEX_TRY(uint64_t m, rd(p, 3));
    TROVEX_TRY_VOID(b.expect_at_most(m, remaining - 3));
    const uint64_t M = p + 3 + m;
    TROVEX_TRY(uint64_t a, rd(p + 3, 2));
    TROVEX_TRY_VOID(b.expect_at_most(a + 2, end - (p + 5)));
    TROVEX_TRY_VOID(b.expect_at_most(3, end - M));
    TROVEX_TRY(uint64_t bs, rd(M, 2));
    TROVEX_TRY_VOID(b.expect_at_most(bs + 2, end - (M + 2)));
    const uint64_t h = (dst_size + 1) >> 1;
    HuffmanStreams s1;
    s1.out_pos = dst;
    s1.out_end = dst + h;
    s1.fwd_pos = p + 5;
    s1.mid_pos = s1.fwd_stop = p + 5 + a;
    s1.back_pos = M;
    TROVEX_TRY_VOID(run(s1));
    HuffmanStreams s2;
    s2.out_pos = dst + h;
    s2.out_end = dst + dst_size;
    s2.fwd_pos = M + 2;
    s2.mid_pos = s2.fwd_stop = M + 2 + bs;
    s2.back_pos = end;
    TROVEX_TRY_VOID(run(s2));
    return src_size;
}

#define TROVEX_HUFFMAN_FORMS(K)                                                                             \
    template Status decode_huffman_streams<K>(HuffmanStreams&, DecoderBuffers&, const HuffmanLut&);          \
    template Result<uint64_t> decode_huffman_chunk<K>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t, \
                                                      uint32_t);
TROVEX_HUFFMAN_FORMS(PointerKind::Output)
TROVEX_HUFFMAN_FORMS(PointerKind::Scratch)
TROVEX_HUFFMAN_FORMS(PointerKind::Temp)
#undef TROVEX_HUFFMAN_FORMS

}  // namespace trovex
