#include "trovex/decoder/entropy.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "trovex/decoder/bit_reader.hpp"
#include "trovex/decoder/huffman.hpp"
#include "trovex/decoder/tans.hpp"

namespace trovex {

namespace {

// Input left after `at` up to `end`; none when `at` already lies past it.
constexpr uint64_t left_after(uint64_t at, uint64_t end) { return at <= end ? end - at : 0; }

// Counts one level of chunk nesting for as long as it lives.
class NestingGuard {
public:
    explicit NestingGuard(DecoderBuffers& b) : b_(b) { ++b_.nesting; }
    ~NestingGuard() { --b_.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    DecoderBuffers& b_;
};

struct ChunkHeader {
    uint8_t type = 0;
    uint64_t header_len = 0;
    uint64_t src_size = 0;  // payload length (stored: its size)
    uint64_t dst_size = 0;  // decoded size (stored: its size)
};

template <PointerKind K>
Status copy_stored(DecoderBuffers& b, uint64_t dst, uint64_t src, uint64_t n) {
    if constexpr (K == PointerKind::Output) return copy_input_to_output(b, dst, src, n);
    else if constexpr (K == PointerKind::Scratch) return copy_input_to_scratch(b, dst, src, n);
    else return copy_input_to_temp(b, dst, src, n);
}

}  // namespace

// ---------------------------------------------------------------- framing

template <PointerKind K>
Result<uint64_t> decode_entropy_chunk(DecoderBuffers& b, uint64_t dst_start, uint64_t src_start, uint64_t src_end,
                                      uint64_t& decoded_size, uint64_t capacity, uint64_t scratch_cursor) {
    if (b.nesting >= kMaxChunkNesting) [[unlikely]]
        return err(b.indexed(fmt::format("entropy chunks nest deeper than {} levels", kMaxChunkNesting)));
    NestingGuard guard(b);
    const uint64_t avail = left_after(src_start, src_end);
    TROVEX_TRY_VOID(b.expect_at_most(2, avail));
    TROVEX_TRY(uint8_t b0, read_byte_at<PointerKind::Input>(b, src_start));
    const uint8_t type = (b0 >> 4) & 7;
    if (type == 0) {
        uint64_t size, hl;
        if (b0 & 0x80) {
            TROVEX_TRY(uint8_t b1, read_byte_at<PointerKind::Input>(b, src_start + 1));
            size = uint64_t(b0 & 0x0F) * 256 + b1;
            hl = 2;
        } else {
            TROVEX_TRY_VOID(b.expect_at_most(3, avail));
            auto v = read_uint_be<PointerKind::Input>(b, src_start, 3);
            if (!v) return err(with_index_context(b, std::move(v).error()));
            TROVEX_TRY_VOID(b.expect_equal(*v & 0xFC0000, 0));
            size = *v;
            hl = 3;
        }
        TROVEX_TRY_VOID(b.expect_at_most(size, capacity));
        TROVEX_TRY_VOID(b.expect_at_most(size, left_after(src_start + hl, src_end)));
        decoded_size = size;
        if (auto r = copy_stored<K>(b, dst_start, src_start + hl, size); !r)
            return err(with_index_context(b, std::move(r).error()));
        return hl + size;
    }

    uint64_t src_size, dst_size, hl;
    if (b0 & 0x80) {
        TROVEX_TRY_VOID(b.expect_at_most(3, avail));
        auto v = read_uint_be<PointerKind::Input>(b, src_start, 3);
        if (!v) return err(with_index_context(b, std::move(v).error()));
        src_size = *v & 0x3FF;
        dst_size = src_size + ((*v >> 10) & 0x3FF) + 1;
        hl = 3;
    } else {
        TROVEX_TRY_VOID(b.expect_at_most(5, avail));
        auto w = read_uint_be<PointerKind::Input>(b, src_start + 1, 4);
        if (!w) return err(with_index_context(b, std::move(w).error()));
        src_size = *w & 0x3FFFF;
        dst_size = uint64_t(b0 & 0x0F) * 16384 + (*w >> 18) + 1;
        TROVEX_TRY_VOID(b.expect_less(src_size, dst_size));
        hl = 5;
    }
    const uint64_t payload = src_start + hl;
    TROVEX_TRY_VOID(b.expect_at_most(src_size, left_after(payload, src_end)));
    TROVEX_TRY_VOID(b.expect_at_most(dst_size, capacity));
    const uint64_t sub_scratch = scratch_cursor + dst_size;
    Result<uint64_t> used = 0;
    switch (type) {
        case 1: used = decode_tans_chunk<K>(b, payload, src_size, dst_start, dst_size); break;
        case 2: used = decode_huffman_chunk<K>(b, payload, src_size, dst_start, dst_size, 1); break;
        case 3:
            if constexpr (K == PointerKind::Scratch)
                used = decode_rle_chunk<K>(b, payload, src_size, dst_start, dst_size, sub_scratch);
            else
                used = decode_rle_chunk<K>(b, payload, src_size, dst_start, dst_size);
            break;
        case 4: used = decode_huffman_chunk<K>(b, payload, src_size, dst_start, dst_size, 2); break;
        case 5:
            if constexpr (K == PointerKind::Scratch)
                used = decode_recursive_chunk<K>(b, payload, src_size, dst_start, dst_size, sub_scratch);
            else
                used = decode_recursive_chunk<K>(b, payload, src_size, dst_start, dst_size);
            break;
        default: return err(b.error(fmt::format("{}", unsigned(type))));
    }
    if (!used) return err(with_index_context(b, std::move(used).error()));
    TROVEX_TRY_VOID(with_chunk_type(b.expect_equal(*used, src_size), type));
    decoded_size = dst_size;
    return hl + src_size;
}

Result<uint64_t> peek_entropy_chunk_size(const DecoderBuffers& b, uint64_t src_start, uint64_t src_end,
                                         uint64_t capacity) {
    TROVEX_TRY(uint8_t b0, read_byte_at<PointerKind::Input>(b, src_start));
    const uint8_t type = (b0 >> 4) & 7;
    if (type > 5) return err(b.indexed(fmt::format("Expected {} < {}", unsigned(type), 6)));
    if (type == 0) {
        uint64_t size, hl;
        if (b0 & 0x80) {
            TROVEX_TRY(uint8_t b1, read_byte_at<PointerKind::Input>(b, src_start + 1));
            size = uint64_t(b0 & 0x0F) * 256 + b1;
            hl = 2;
        } else {
            auto v = read_uint_be<PointerKind::Input>(b, src_start, 3);
            if (!v) return err(with_index_context(b, std::move(v).error()));
            TROVEX_TRY_VOID(b.expect_equal(*v & 0xFC0000, 0));
            size = *v;
            hl = 3;
        }
        TROVEX_TRY_VOID(b.expect_at_most(size, capacity));
        TROVEX_TRY_VOID(b.expect_at_most(size, left_after(src_start + hl, src_end)));
        return size;
    }
    uint64_t src_size, dst_size, hl;
    if (b0 & 0x80) {
        auto v = read_uint_be<PointerKind::Input>(b, src_start, 3);
        if (!v) return err(with_index_context(b, std::move(v).error()));
        src_size = *v & 0x3FF;
        dst_size = src_size + ((*v >> 10) & 0x3FF) + 1;
        hl = 3;
    } else {
        auto w = read_uint_be<PointerKind::Input>(b, src_start + 1, 4);
        if (!w) return err(with_index_context(b, std::move(w).error()));
        src_size = *w & 0x3FFFF;
        dst_size = uint64_t(b0 & 0x0F) * 16384 + (*w >> 18) + 1;
        TROVEX_TRY_VOID(b.expect_less(src_size, dst_size));
        hl = 5;
    }
    TROVEX_TRY_VOID(b.expect_at_most(src_size, left_after(src_start + hl, src_end)));
    TROVEX_TRY_VOID(b.expect_at_most(dst_size, capacity));
    return dst_size;
}

// ---------------------------------------------------------------- RLE

namespace {

// The command loop over a command buffer in C (Input or Scratch), writing K.
template <PointerKind C, PointerKind K>
Status rle_commands(DecoderBuffers& b, uint64_t start, uint64_t end, uint64_t dst, uint64_t dst_size) {
    uint64_t p = start, e = end;
    uint8_t fill = 0;
    uint64_t o = dst;
    const uint64_t out_end = dst + dst_size;
    auto wrapped = [&](TrovexError x) { return err(with_index_context(b, std::move(x))); };
    auto word = [&]() -> Result<uint64_t> {
        auto r = read_uint_le<C>(b, e - 2, 2);
        if (!r) return wrapped(std::move(r).error());
        return r;
    };
    auto literals_and_run = [&](uint64_t L, uint64_t R) -> Status {
        TROVEX_TRY_VOID(b.expect_at_most(L + R, out_end - o));
        TROVEX_TRY_VOID(b.expect_at_most(L, left_after(p, e)));
        if (auto r = copy_to<C, K>(b, o, p, L); !r) return wrapped(std::move(r).error());
        if (auto r = fill_at<K>(b, o + L, R, fill); !r) return wrapped(std::move(r).error());
        p += L;
        o += L + R;
        return {};
    };
    while (p < e) {
        TROVEX_TRY(uint8_t c, read_byte_at<C>(b, e - 1));
        if (c == 0x00 || c >= 0x30) {
            e -= 1;
            const uint64_t L = c == 0 ? 15 : (~c) & 15;
            const uint64_t R = c == 0 ? 0 : c >> 4;
            TROVEX_TRY_VOID(literals_and_run(L, R));
        } else if (c >= 0x10) {
            TROVEX_TRY(uint64_t w, word());
            e -= 2;
            TROVEX_TRY_VOID(literals_and_run((w - 0x1000) & 63, (w - 0x1000) >> 6));
        } else if (c == 0x01) {
            TROVEX_TRY(fill, read_byte_at<C>(b, p));
            p += 1;
            e -= 1;
        } else if (c >= 0x09) {
            TROVEX_TRY(uint64_t w, word());
            e -= 2;
            const uint64_t R = (w - 0x8FF) * 128;
            TROVEX_TRY_VOID(b.expect_at_most(R, out_end - o));
            if (auto r = fill_at<K>(b, o, R, fill); !r) return wrapped(std::move(r).error());
            o += R;
        } else {
            TROVEX_TRY(uint64_t w, word());
            e -= 2;
            const uint64_t L = (w - 0x1FF) * 64;
            TROVEX_TRY_VOID(b.expect_at_most(L, left_after(p, e)));
            TROVEX_TRY_VOID(b.expect_at_most(L, out_end - o));
            if (auto r = copy_to<C, K>(b, o, p, L); !r) return wrapped(std::move(r).error());
            p += L;
            o += L;
        }
    }
    if (p != e) return err(b.indexed(fmt::format("Expected {} == {}", show<C>(p), show<C>(e))));
    if (o != out_end) return err(b.indexed(fmt::format("Expected {} == {}", show<K>(o), show<K>(out_end))));
    return {};
}

}  // namespace

template <PointerKind K>
Result<uint64_t> decode_rle_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                  uint64_t dst_size, uint64_t scratch_cursor) {
    TROVEX_TRY_VOID(b.expect_not_equal(src_size, 0));
    if (src_size == 1) {
        TROVEX_TRY(uint8_t v, read_byte_at<PointerKind::Input>(b, src));
        if (auto r = fill_at<K>(b, dst, dst_size, v); !r) return err(with_index_context(b, std::move(r).error()));
        return 1;
    }
    TROVEX_TRY(uint8_t first, read_byte_at<PointerKind::Input>(b, src));
    Status loop;
    if (first == 0) {
        loop = rle_commands<PointerKind::Input, K>(b, src + 1, src + src_size, dst, dst_size);
    } else {
        const uint64_t S = K == PointerKind::Scratch ? scratch_cursor : 0;
        uint64_t d = 0;
        auto n = decode_entropy_chunk<PointerKind::Scratch>(b, S, src, src + src_size, d, kNoLimit, S);
        if (!n) return err(with_index_context(b, std::move(n).error()));
        TROVEX_TRY_VOID(b.expect_less(0, *n));
        if (auto r = copy_input_to_scratch(b, S + d, src + *n, src_size - *n); !r)
            return err(with_index_context(b, std::move(r).error()));
        loop = rle_commands<PointerKind::Scratch, K>(b, S, S + d + src_size - *n, dst, dst_size);
    }
    if (!loop) return err(with_index_context(b, std::move(loop).error()));
    return src_size;
}

// ---------------------------------------------------------------- multi-array

namespace {

// The block decoder for destination K; s0 is where the stored arrays go in
// Scratch, scratch_cursor what the Scratch form hands to output chunks.
template <PointerKind K>
Result<uint64_t> multi_array(DecoderBuffers& b, uint64_t src, uint64_t src_end, uint64_t dst, uint64_t dst_end,
                             std::span<ArraySpan> spans, uint64_t& total, uint64_t s0, uint64_t scratch_cursor) {
    auto wrapped = [&](TrovexError x) { return err(with_index_context(b, std::move(x))); };
    TROVEX_TRY_VOID(b.expect_at_most(4, left_after(src, src_end)));
    TROVEX_TRY(uint8_t h, read_byte_at<PointerKind::Input>(b, src));
    TROVEX_TRY_VOID(b.expect_not_equal(h & 0x80, 0));
    const uint32_t F = h & 0x3F;
    uint64_t pos = src + 1;

    if (F == 0) {
        uint64_t w = dst;
        for (ArraySpan& span : spans) {
            uint64_t ds = 0;
            auto used = decode_entropy_chunk<K>(b, w, pos, src_end, ds, dst_end - w, scratch_cursor);
            if (!used) return wrapped(std::move(used).error());
            span = ArraySpan{w, ds};
            w += ds;
            pos += *used;
        }
        total = w - dst;
        return pos - src;
    }

    uint64_t read_pos[64] = {};
    uint64_t bytes_left[64] = {};
    uint64_t cur = s0;
    for (uint32_t k = 1; k <= F; ++k) {
        uint64_t ds = 0;
        auto used = decode_entropy_chunk<PointerKind::Scratch>(b, cur, pos, src_end, ds, kNoLimit, cur);
        if (!used) return wrapped(std::move(used).error());
        read_pos[k] = cur;
        bytes_left[k] = ds;
        cur += ds;
        pos += *used;
    }
    const uint64_t T = cur - s0;
    total = T;
    const uint64_t L = cur;

    TROVEX_TRY_VOID(b.expect_at_most(3, left_after(pos, src_end)));
    auto control_r = read_uint_le<PointerKind::Input>(b, pos, 2);
    if (!control_r) return wrapped(std::move(control_r).error());
    const uint64_t control = *control_r;
    pos += 2;
    auto ni_r = peek_entropy_chunk_size(b, pos, src_end, T);
    if (!ni_r) return wrapped(std::move(ni_r).error());
    const uint64_t ni = *ni_r;
    const bool packed = (control & 0x8000) != 0;

    uint64_t ds = 0;
    auto used = decode_entropy_chunk<PointerKind::Scratch>(b, L + ni, pos, src_end, ds, ni, L + 2 * ni);
    if (!used) return wrapped(std::move(used).error());
    TROVEX_TRY_VOID(b.expect_equal(ds, ni));
    pos += *used;
    uint64_t num_lens;
    if (!packed) {
        num_lens = ni - spans.size();
        uint64_t ds2 = 0;
        auto used2 = decode_entropy_chunk<PointerKind::Scratch>(b, L, pos, src_end, ds2, num_lens, L + 2 * ni);
        if (!used2) return wrapped(std::move(used2).error());
        TROVEX_TRY_VOID(b.expect_equal(ds2, num_lens));
        pos += *used2;
        for (uint64_t t = 0; t < num_lens; ++t) {
            TROVEX_TRY(uint8_t c, read_byte_at<PointerKind::Scratch>(b, L + t));
            TROVEX_TRY_VOID(b.expect_at_most_16(c));
        }
    } else {
        for (uint64_t t = 0; t < ni; ++t) {
            TROVEX_TRY(uint8_t x, read_byte_at<PointerKind::Scratch>(b, L + ni + t));
            if (auto r = write_byte_at<PointerKind::Scratch>(b, L + t, x >> 4); !r) return wrapped(std::move(r).error());
            if (auto r = write_byte_at<PointerKind::Scratch>(b, L + ni + t, x & 0x0F); !r)
                return wrapped(std::move(r).error());
        }
        num_lens = ni;
    }

    const uint64_t vstart = pos;
    const uint64_t C = control & 0x3FFF;
    TROVEX_TRY_VOID(b.expect_at_most(C, left_after(vstart, src_end)));
    const uint64_t vend = vstart + C;

    // Piece lengths: class n is 2^n plus n bits, the bit stream read from both ends.
    std::vector<uint32_t> lengths;
    lengths.reserve(num_lens);
    {
        const uint64_t in_len = b.input.size();
        auto mask = [](uint32_t i) -> uint32_t { return i >= 31 ? 0xFFFFFFFFu : (2u << i) - 1; };
        uint64_t fp = vstart, bp = vend;
        uint32_t fb = 0, bb = 0;
        int32_t fc = 24, bc = 24;
        auto forward_word = [&]() -> Result<uint32_t> {
            if (fp > in_len)
                return wrapped(TrovexError::message(fmt::format("oob {}..{}", show<PointerKind::Input>(fp), fp + 4)));
            uint32_t w = 0;
            const uint64_t have = std::min<uint64_t>(4, in_len - fp);
            for (uint64_t i = 0; i < have; ++i) w |= uint32_t(b.input[fp + i]) << (24 - 8 * i);
            return w >> (24 - fc);
        };
        for (uint64_t pr = 0; pr < num_lens / 2; ++pr) {
            TROVEX_TRY(uint32_t W, forward_word());
            if (bp < 4 || bp > in_len)
                return wrapped(
                    TrovexError::message(fmt::format("oob {}..{}", show<PointerKind::Input>(bp - 4), bp)));
            uint32_t V;
            std::memcpy(&V, b.input.data() + bp - 4, 4);
            V >>= (24 - bc);
            TROVEX_TRY(uint8_t ca, read_byte_at<PointerKind::Scratch>(b, L + 2 * pr));
            TROVEX_TRY(uint8_t cb, read_byte_at<PointerKind::Scratch>(b, L + 2 * pr + 1));
            if (ca > 16 || cb > 16) [[unlikely]] return raise_fault("length class above 16");
            fb = std::rotl(fb | W | 1, ca);
            bb = std::rotl(bb | V | 1, cb);
            lengths.push_back(fb & mask(ca));
            lengths.push_back(bb & mask(cb));
            fp += uint64_t(int64_t((fc + 7) >> 3));
            bp -= uint64_t(int64_t((bc + 7) >> 3));
            fc = fc - ((fc + 7) & ~7) + ca;
            bc = bc - ((bc + 7) & ~7) + cb;
            fb &= ~mask(ca);
            bb &= ~mask(cb);
        }
        if (num_lens & 1) {
            TROVEX_TRY(uint32_t W, forward_word());
            TROVEX_TRY(uint8_t c, read_byte_at<PointerKind::Scratch>(b, L + num_lens - 1));
            if (c > 16) [[unlikely]] return raise_fault("length class above 16");
            lengths.push_back(std::rotl(fb | W | 1, c) & mask(c));
        }
    }

    TROVEX_TRY(uint8_t last, read_byte_at<PointerKind::Scratch>(b, L + 2 * ni - 1));
    TROVEX_TRY_VOID(b.expect_equal(last, 0));

    uint64_t i = 0, j = 0, w = dst;
    const uint64_t step = packed ? 1 : 0;
    for (ArraySpan& span : spans) {
        TROVEX_TRY_VOID(b.expect_less(i, ni));
        const uint64_t start = w;
        for (;;) {
            TROVEX_TRY(uint8_t s, read_byte_at<PointerKind::Scratch>(b, L + ni + i));
            i += 1;
            if (s == 0) break;
            TROVEX_TRY_VOID(b.expect_at_most(s, F));
            TROVEX_TRY_VOID(b.expect_less(j, num_lens));
            const uint64_t len = lengths[j];
            TROVEX_TRY_VOID(b.expect_at_most(len, bytes_left[s]));
            TROVEX_TRY_VOID(b.expect_at_most(len, left_after(w, dst_end)));
            const uint64_t from = read_pos[s];
            read_pos[s] += len;
            bytes_left[s] -= len;
            if (auto r = copy_to<PointerKind::Scratch, K>(b, w, from, len); !r) return wrapped(std::move(r).error());
            j += 1;
            w += len;
        }
        j += step;
        span = ArraySpan{start, w - start};
    }
    TROVEX_TRY_VOID(b.expect_equal(i, ni));
    TROVEX_TRY_VOID(b.expect_equal(j, num_lens));
    for (uint32_t k = 1; k <= F; ++k) TROVEX_TRY_VOID(b.expect_equal(bytes_left[k], 0));
    return vend - src;
}

}  // namespace

Result<uint64_t> decode_multi_array(DecoderBuffers& b, uint64_t src, uint64_t src_end, uint64_t dst,
                                    uint64_t dst_end, std::span<ArraySpan> spans, uint64_t& total) {
    return multi_array<PointerKind::Temp>(b, src, src_end, dst, dst_end, spans, total, 0, 0);
}

// ---------------------------------------------------------------- recursive

template <PointerKind K>
Result<uint64_t> decode_recursive_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                        uint64_t dst_size, uint64_t scratch_cursor) {
    TROVEX_TRY_VOID(b.expect_at_most(6, src_size));
    TROVEX_TRY(uint8_t h, read_byte_at<PointerKind::Input>(b, src));
    const uint32_t n = h & 0x7F;
    TROVEX_TRY_VOID(b.expect_at_most(2, n));
    const uint64_t src_end = src + src_size;
    const uint64_t dst_end = dst + dst_size;
    if (h & 0x80) {
        uint64_t total = 0;
        ArraySpan span;
        Result<uint64_t> used = 0;
        if constexpr (K == PointerKind::Temp) {
            used = decode_multi_array(b, src, src_end, dst, dst_end, std::span<ArraySpan>(&span, 1), total);
            if (!used) return err(with_index_context(b, std::move(used).error()));
        } else {
            const uint64_t s0 = K == PointerKind::Scratch ? scratch_cursor : 0;
            used = multi_array<K>(b, src, src_end, dst, dst_end, std::span<ArraySpan>(&span, 1), total, s0,
                                  scratch_cursor);
            if (!used) return used;
        }
        if (total != dst_size)
            return err(b.indexed(fmt::format("Expected {} == {}", show<K>(dst + total), show<K>(dst_end))));
        return used;
    }
    uint64_t pos = src + 1, out = dst;
    for (uint32_t k = 0; k < n; ++k) {
        uint64_t ds = 0;
        auto used = decode_entropy_chunk<K>(b, out, pos, src_end, ds, dst_end - out, scratch_cursor);
        if (!used) return err(with_index_context(b, std::move(used).error()));
        out += ds;
        pos += *used;
    }
    if (out != dst_end) return err(b.indexed(fmt::format("Expected {} == {}", show<K>(out), show<K>(dst_end))));
    return pos - src;
}

// ---------------------------------------------------------------- Huffman descriptions

namespace {

Status place_symbol(uint8_t (&sorted)[1280], std::array<uint64_t, 12>& cursors, uint32_t symbol, uint32_t length) {
    if (length < 1 || length > 11 || cursors[length] >= 1280) [[unlikely]]
        return raise_fault("Huffman code group overflows its slots");
    sorted[cursors[length]++] = uint8_t(symbol);
    return {};
}

}  // namespace

Result<int32_t> read_huffman_lengths_gamma(const DecoderBuffers& b, BitReader& reader,
                                           uint8_t (&sorted_symbols)[1280], std::array<uint64_t, 12>& slot_cursors) {
    auto refill = [&]() -> Status {
        if (auto r = reader.refill(b); !r) return err(with_index_context(b, std::move(r).error()));
        return {};
    };
    auto gamma = [&]() -> Result<uint32_t> {
        TROVEX_TRY_VOID(b.expect_not_equal(reader.window & 0xFF000000u, 0));
        const unsigned z = unsigned(std::countl_zero(reader.window));
        return reader.take(2 * z + 2);
    };

    if (reader.take_bit() == 0) {
        // List form: each symbol with its length.
        const uint32_t n = reader.take(8);
        TROVEX_TRY_VOID(b.expect_not_equal(n, 0));
        if (n == 1) {
            sorted_symbols[0] = uint8_t(reader.take(8));
            return 1;
        }
        const uint32_t w = reader.take(3);
        TROVEX_TRY_VOID(b.expect_at_most(w, 4));
        for (uint32_t i = 0; i < n; ++i) {
            TROVEX_TRY_VOID(refill());
            const uint32_t sym = reader.take(8);
            const uint32_t len = reader.take(w) + 1;
            if (len > 11) return raise_fault(fmt::format("{}", len));
            TROVEX_TRY_VOID(place_symbol(sorted_symbols, slot_cursors, sym, len));
        }
        return int32_t(n);
    }

    // Gamma form: runs of present and absent symbols, lengths as adaptive deltas.
    const uint32_t L = reader.take(2);
    const uint32_t T = 1u << (31 - (20 >> L));
    TROVEX_TRY_VOID(refill());
    const bool starts_at_zero = reader.take_bit() == 1;
    int32_t a = 32;
    uint32_t s = 0;
    int32_t c = 0;
    for (bool first = true;; first = false) {
        if (!(first && starts_at_zero)) {
            TROVEX_TRY(uint32_t g, gamma());
            s += g - 1;
            if (s >= 256) break;
        }
        TROVEX_TRY_VOID(refill());
        TROVEX_TRY(uint32_t g, gamma());
        const uint32_t k = g - 1;
        TROVEX_TRY_VOID(b.expect_at_most(uint64_t(s) + k, 256));
        TROVEX_TRY_VOID(refill());
        c += int32_t(k);
        for (uint32_t i = 0; i < k; ++i) {
            TROVEX_TRY_VOID(b.expect_at_most(T, reader.window));
            const int32_t z = std::countl_zero(reader.window);
            const int32_t bits = int32_t(reader.take(unsigned(z) + L + 1));
            const int32_t v = bits + ((z - 1) << L);
            const int32_t d = (v >> 1) ^ -(v & 1);
            const int32_t l = d + ((a + 2) >> 2);
            if (l < 1) return err(b.indexed(fmt::format("Expected {} <= {}", 1, l)));
            if (l > 11) return err(b.indexed(fmt::format("Expected {} <= {}", l, 11)));
            TROVEX_TRY_VOID(refill());
            TROVEX_TRY_VOID(place_symbol(sorted_symbols, slot_cursors, s, uint32_t(l)));
            a = l + ((3 * a + 2) >> 2);
            s += 1;
        }
        if (s == 256) break;
    }
    TROVEX_TRY_VOID(b.expect_256(int32_t(s)));
    TROVEX_TRY_VOID(b.expect_at_least_2(c));
    return c;
}

Result<int32_t> read_huffman_lengths_rice(const DecoderBuffers& b, BitReader& reader,
                                          uint8_t (&sorted_symbols)[1280], std::array<uint64_t, 12>& slot_cursors) {
    auto wrapped = [&](TrovexError x) { return err(with_index_context(b, std::move(x))); };
    const uint32_t L = reader.take(2);
    const uint32_t n = reader.take(8) + 1;
    uint32_t x = 0;
    if (n != 256) {
        const uint32_t m = std::min(257 - n, n);
        const uint32_t q = 2 * m;
        const uint32_t y = uint32_t(std::bit_width(q - 1));
        const uint32_t t = (1u << y) - q;
        const uint32_t h = y > 1 ? reader.window >> (32 - (y - 1)) : 0;
        if (h < t) {
            reader.take(y - 1);
            x = h;
        } else {
            x = reader.take(y) - t;
        }
    }
    BitCursor cursor{reader.position - uint64_t(int64_t((31 - reader.bitpos) >> 3)), reader.limit,
                     uint32_t(reader.bitpos & 7)};
    uint8_t E[512] = {};
    if (auto r = read_unary_runs(b, E, n + x, cursor); !r) return wrapped(std::move(r).error());

    if (L > 0) {
        const uint64_t B = uint64_t(L) * n + cursor.bit_offset;
        TROVEX_TRY_VOID(b.expect_less((B + 7) >> 3, left_after(cursor.position, cursor.end)));
        const uint32_t groups = (n + 7) / 8;
        for (uint32_t g = 0; g < groups; ++g) {
            auto word = read_uint_be<PointerKind::Input>(b, cursor.position + uint64_t(g) * L, 4);
            if (!word) return wrapped(std::move(word).error());
            const uint32_t bits = uint32_t((uint32_t(*word) << cursor.bit_offset) >> (32 - 8 * L));
            uint64_t entries = 0;
            std::memcpy(&entries, E + 8 * g, 8);
            entries <<= L;
            uint8_t bytes[8];
            std::memcpy(bytes, &entries, 8);
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t field = (bits >> (8 * L - L * (i + 1))) & ((1u << L) - 1);
                bytes[i] = uint8_t(bytes[i] + field);
            }
            const uint32_t count = std::min<uint32_t>(8, n - 8 * g);
            std::memcpy(E + 8 * g, bytes, count);
        }
        cursor.position += B >> 3;
        cursor.bit_offset = uint32_t(B & 7);
    }

    reader.position = cursor.position;
    reader.window = 0;
    reader.bitpos = 24;
    if (auto r = reader.refill(b); !r) return wrapped(std::move(r).error());
    reader.window <<= cursor.bit_offset;
    reader.bitpos += int32_t(cursor.bit_offset);

    uint32_t r = 30;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = E[i];
        const uint32_t d = (e >> 1) ^ (0u - (e & 1));
        const uint32_t length = (d + (r >> 2) + 1) & 0xFF;
        if (length == 0) return err(b.indexed(fmt::format("Expected {} <= {}", 1, length)));
        if (length > 11) return err(b.indexed(fmt::format("Expected {} <= {}", length, 11)));
        E[i] = uint8_t(length);
        r += d;
    }
    auto ranges = read_symbol_ranges(b, n, x, E, reader);
    if (!ranges) return wrapped(std::move(ranges).error());
    uint32_t idx = 0;
    for (const SymbolRange& range : *ranges) {
        for (uint32_t k = 0; k < range.count; ++k) {
            if (idx >= n) [[unlikely]] return raise_fault("Huffman ranges hold more symbols than lengths");
            TROVEX_TRY_VOID(place_symbol(sorted_symbols, slot_cursors, uint32_t(range.first) + k, E[idx++]));
        }
    }
    return int32_t(n);
}

// ---------------------------------------------------------------- offsets and lengths

namespace {

// The two readers of the offset and length codes as bit addresses, for the
// stretch where every byte a code can touch lies inside the region: the
// forward reader's next bit is the top bit left of byte (a >> 3) at bit
// (a & 7); the backward reader's is that of byte (origin - 1 - (a >> 3)), its
// bytes taken from high addresses down. Both read most significant bit first,
// as `BitReader` does. Between codes a `BitReader` that has just refilled holds
// 24 to 31 bits, the count fixed by its bit address, so the two forms convert
// into each other exactly at every code boundary.
struct CodeBits {
    const uint8_t* in = nullptr;
    uint64_t addr = 0;
    uint64_t origin = 0;   // backward: the byte after the region's last byte
    uint64_t lo = 0, hi = 0;  // the bytes [lo, hi) a load may touch
    bool backward = false;

    // The 57 or more bits from the reader's next one, at the top.
    [[gnu::always_inline]] uint64_t peek() const {
        uint64_t v;
        if (!backward) {
            std::memcpy(&v, in + (addr >> 3), 8);
            v = __builtin_bswap64(v);
        } else {
            std::memcpy(&v, in + (origin - 1 - (addr >> 3)) - 7, 8);
        }
        return v << (addr & 7);
    }
    // True when the next 8 bytes of the stream all lie inside [lo, hi).
    [[gnu::always_inline]] bool room() const {
        const uint64_t byte = addr >> 3;
        if (!backward) return byte >= lo && byte + 8 <= hi;
        return byte + 8 <= origin - lo && origin - 1 - byte < hi;
    }
    // The same for a direction fixed where the caller is written.
    template <bool Backward>
    [[gnu::always_inline]] uint64_t peek_dir() const {
        uint64_t v;
        if constexpr (!Backward) {
            std::memcpy(&v, in + (addr >> 3), 8);
            v = __builtin_bswap64(v);
        } else {
            std::memcpy(&v, in + (origin - 1 - (addr >> 3)) - 7, 8);
        }
        return v << (addr & 7);
    }
    template <bool Backward>
    [[gnu::always_inline]] bool room_dir() const {
        const uint64_t byte = addr >> 3;
        if constexpr (!Backward) return byte >= lo && byte + 8 <= hi;
        else return byte + 8 <= origin - lo && origin - 1 - byte < hi;
    }
    static CodeBits from(const BitReader& r, const uint8_t* in, uint64_t lo, uint64_t hi, bool backward,
                         uint64_t origin) {
        CodeBits c;
        c.in = in;
        c.lo = lo;
        c.hi = hi;
        c.backward = backward;
        c.origin = origin;
        const uint64_t valid = uint64_t(24 - r.bitpos);
        c.addr = backward ? 8 * (origin - r.position) - valid : 8 * r.position - valid;
        return c;
    }
    // The reader as the bounded loop would hold it at this code boundary, once
    // it has read a code here: its window's bytes lie inside the 8 bytes that
    // code had room for.
    void to(BitReader& r) const {
        const uint64_t valid = 24 + ((0 - addr) & 7);
        const uint64_t bytes = (addr + valid) >> 3;
        uint64_t v = 0;
        for (uint64_t k = addr >> 3; k < bytes; ++k) v = v << 8 | in[backward ? origin - 1 - k : k];
        // v holds the bytes from the one of the next bit on; drop its used bits.
        const uint64_t have = 8 * (bytes - (addr >> 3));
        r.position = backward ? origin - bytes : bytes;
        r.bitpos = int32_t(24 - int64_t(valid));
        r.window = uint32_t((v & ((uint64_t(1) << (have - (addr & 7))) - 1)) << (32 - valid));
    }
};

// Region and reader set-ups the bit addresses hold for: the region inside the
// input, both readers having refilled (24 to 31 bits each).
bool code_bits_apply(const DecoderBuffers& b, uint64_t start, uint64_t end, const BitReader& A,
                     const BitReader& Bk) {
    return start <= end && end <= b.input.size() && A.bitpos <= 0 && A.bitpos > -8 && Bk.bitpos <= 0 &&
           Bk.bitpos > -8 && A.position >= start && Bk.position <= end && end - start >= 32;
}

}  // namespace


template <PointerKind W>
Status unpack_offsets_and_lengths(DecoderBuffers& b, uint64_t start, uint64_t end, uint64_t packed_offsets_at,
                                  std::optional<uint64_t> low_bits_at, int32_t offset_scale,
                                  uint64_t packed_lengths_at, std::span<int32_t> offsets,
                                  std::span<uint32_t> lengths) {
    auto wrapped = [&](TrovexError x) { return err(with_index_context(b, std::move(x))); };
    BitReader A{start + 3, end, 0, 0};
    BitReader Bk{end - 3, start, 0, 0};
    // A's three start bytes first, then B's: when the region runs past the
    // input, the first byte that fails names the failing reader.
    for (uint64_t i = 0; i < 3; ++i) {
        if (start + i < end) {
            auto r = read_byte_at<PointerKind::Input>(b, start + i);
            if (!r) return wrapped(std::move(r).error());
            A.window |= uint32_t(*r) << (24 - 8 * i);
        }
    }
    for (uint64_t i = 0; i < 3; ++i) {
        if (end >= start + i + 1) {
            auto r = read_byte_at<PointerKind::Input>(b, end - 1 - i);
            if (!r) return wrapped(std::move(r).error());
            Bk.window |= uint32_t(*r) << (24 - 8 * i);
        }
    }
    TROVEX_TRY_VOID(b.expect_at_most(8192, Bk.window));
    const unsigned z = unsigned(std::countl_zero(Bk.window));
    Bk.take(z);
    if (auto r = Bk.refill_backwards(b); !r) return wrapped(std::move(r).error());
    const uint32_t v = Bk.take(z + 1);
    if (auto r = Bk.refill_backwards(b); !r) return wrapped(std::move(r).error());
    const uint64_t escape_count = v - 1;

    const uint64_t count = offsets.size();
    const bool straight = code_bits_apply(b, start, end, A, Bk);
    uint64_t i = 0;
    if (straight && range_ok(packed_offsets_at, count, b.size<W>())) {
        // The codes while both readers are well inside the region; a scale whose
        // width fails its check leaves that offset to the loop below.
        CodeBits fa = CodeBits::from(A, b.input.data(), start, end, false, end);
        CodeBits fb = CodeBits::from(Bk, b.input.data(), start, end, true, end);
        const uint8_t* packed = b.cdata<W>() + packed_offsets_at;
        // The codes alternate between the readers, A's first; each pair runs
        // with both directions fixed, so that the readers stay in registers.
        // A code without room, or of a scale width that fails its check,
        // stops the loop before it.
        auto code = [&]<bool Back, bool Scaled, bool Checked = true>(CodeBits& r) __attribute__((always_inline)) -> bool {
            if constexpr (Checked) {
                if (!r.template room_dir<Back>()) return false;
            }
            const uint32_t c = packed[i];
            const uint64_t x = r.template peek_dir<Back>();
            if constexpr (!Scaled) {
                uint32_t d;
                if (c < 240) {
                    const unsigned n = (c >> 4) + 4;
                    d = (((1u << n) + uint32_t(x >> (64 - n))) << 4) + (c & 15) - 248;
                    r.addr += n;
                } else {
                    const unsigned n = c - 236;
                    const uint32_t hi = uint32_t(x >> (64 - n));
                    const uint32_t lo = uint32_t((x << n) >> 52);
                    d = (((1u << n) + hi) << 12) + lo + 8322816u;
                    r.addr += n + 12;
                }
                offsets[i] = int32_t(0u - d);
            } else {
                const uint32_t sw = c >> 3;
                if (sw > 26) return false;
                const uint32_t v = sw ? uint32_t(x >> (64 - sw)) : 0;
                r.addr += sw;
                offsets[i] = int32_t(8u - ((((c & 7u) + 8u) << sw) | v));
            }
            ++i;
            return true;
        };
        // How many more codes a reader has room for, counting from now: a code
        // takes at most 31 bits, and a reader only moves away from the side
        // of the region it started at, so the room test of each of those codes
        // would pass.
        auto sure = [](const CodeBits& r, uint64_t end_byte) -> uint64_t {
            const uint64_t last = 8 * end_byte;  // a code from bit last - 64 or before has its 8 bytes
            if (end_byte < 8 || r.addr + 64 > last) return 0;
            return (last - 64 - r.addr) / 31 + 1;
        };
        // Pairs of codes without the room tests while both readers are sure of
        // room; false when a code of a failing scale width stopped them.
        auto pairs = [&]<bool Scaled>(CodeBits& a, CodeBits& bk) __attribute__((always_inline)) -> bool {
            for (;;) {
                if (!a.template room_dir<false>() || !bk.template room_dir<true>()) return true;
                uint64_t k = std::min({sure(a, a.hi), sure(bk, bk.origin - bk.lo), (count - i) / 2});
                if (k < 4) return true;
                for (; k != 0; --k) {
                    if (!code.template operator()<false, Scaled, false>(a)) return false;
                    if (!code.template operator()<true, Scaled, false>(bk)) return false;
                }
            }
        };
        if (offset_scale == 0) {
            if (pairs.template operator()<false>(fa, fb)) {
                while (i < count) {
                    if (!code.template operator()<false, false>(fa)) break;
                    if (i >= count || !code.template operator()<true, false>(fb)) break;
                }
            }
        } else {
            if (pairs.template operator()<true>(fa, fb)) {
                while (i < count) {
                    if (!code.template operator()<false, true>(fa)) break;
                    if (i >= count || !code.template operator()<true, true>(fb)) break;
                }
            }
        }
        if (i > 1) {
            fa.to(A);
            fb.to(Bk);
        } else if (i == 1) {
            fa.to(A);
        }
    }
    for (; i < count; ++i) {
        TROVEX_TRY(uint8_t c, read_byte_at<W>(b, packed_offsets_at + i));
        const bool back = (i & 1) != 0;
        if (offset_scale == 0) {
            auto d = back ? Bk.read_distance_code_backwards(b, c) : A.read_distance_code(b, c);
            if (!d) return wrapped(std::move(d).error());
            offsets[i] = int32_t(0u - *d);
        } else {
            const uint32_t s = c >> 3;
            TROVEX_TRY_VOID(b.expect_at_most(s, 26));
            auto x = back ? Bk.read_bits_wide_backwards(b, s) : A.read_bits_wide(b, s);
            if (!x) return wrapped(std::move(x).error());
            offsets[i] = int32_t(8u - ((((c & 7u) + 8u) << s) | *x));
        }
    }
    if (offset_scale >= 2) {
        if (!low_bits_at) return raise_fault("low-bit stream is absent for a scaled offset");
        uint64_t i = 0;
        if (range_ok(*low_bits_at, count, b.size<W>())) {
            const uint8_t* low = b.cdata<W>() + *low_bits_at;
            for (; i < count; ++i) offsets[i] = int32_t(uint32_t(offset_scale) * uint32_t(offsets[i]) - uint32_t(low[i]));
        }
        for (; i < count; ++i) {
            auto lb = read_byte_at<W>(b, *low_bits_at + i);
            if (!lb) return wrapped(std::move(lb).error());
            offsets[i] = int32_t(uint32_t(offset_scale) * uint32_t(offsets[i]) - uint32_t(*lb));
        }
    }
    TROVEX_TRY_VOID(b.expect_at_most(escape_count, 512));
    uint32_t escapes[512] = {};
    uint64_t j = 0;
    if (straight) {
        CodeBits fa = CodeBits::from(A, b.input.data(), start, end, false, end);
        CodeBits fb = CodeBits::from(Bk, b.input.data(), start, end, true, end);
        // A's code first, then B's, as for the offsets.
        auto escape = [&]<bool Back>(CodeBits& r) __attribute__((always_inline)) -> bool {
            if (!r.template room_dir<Back>()) return false;
            const uint64_t x = r.template peek_dir<Back>();
            // Thirteen zero bits are a fault: the loop below raises it.
            if ((x >> 51) == 0) return false;
            const unsigned z = unsigned(std::countl_zero(x));
            escapes[j] = uint32_t((x << z) >> (64 - (z + 7))) - 64;
            r.addr += 2 * z + 7;
            ++j;
            return true;
        };
        while (j < escape_count) {
            if (!escape.template operator()<false>(fa)) break;
            if (j >= escape_count || !escape.template operator()<true>(fb)) break;
        }
        if (j > 1) {
            fa.to(A);
            fb.to(Bk);
        } else if (j == 1) {
            fa.to(A);
        }
    }
    for (; j < escape_count; ++j) {
        auto e = (j & 1) ? Bk.read_length_code_backwards(b) : A.read_length_code(b);
        if (!e) return wrapped(std::move(e).error());
        escapes[j] = *e;
    }
    TROVEX_TRY_VOID(b.expect_same_position(A.position - uint64_t(int64_t((24 - A.bitpos) >> 3)),
                                           Bk.position + uint64_t(int64_t((24 - Bk.bitpos) >> 3))));
    uint64_t k = 0;
    uint64_t n = 0;
    if (range_ok(packed_lengths_at, lengths.size(), b.size<W>())) {
        const uint8_t* packed = b.cdata<W>() + packed_lengths_at;
        for (; n < lengths.size(); ++n) {
            uint32_t len = packed[n];
            if (len == 255) {
                if (k >= 512) return raise_fault("more than 512 length escapes used");
                len = 255 + escapes[k++];
            }
            lengths[n] = len + 3;
        }
    }
    for (uint64_t i = n; i < lengths.size(); ++i) {
        TROVEX_TRY(uint8_t pb, read_byte_at<W>(b, packed_lengths_at + i));
        uint32_t len = pb;
        if (pb == 255) {
            if (k >= 512) return raise_fault("more than 512 length escapes used");
            len = 255 + escapes[k++];
        }
        lengths[i] = len + 3;
    }
    TROVEX_TRY_VOID(b.expect_equal(k, escape_count));
    return {};
}

template Status unpack_offsets_and_lengths<PointerKind::Scratch>(DecoderBuffers&, uint64_t, uint64_t, uint64_t,
                                                                 std::optional<uint64_t>, int32_t, uint64_t,
                                                                 std::span<int32_t>, std::span<uint32_t>);
template Status unpack_offsets_and_lengths<PointerKind::Temp>(DecoderBuffers&, uint64_t, uint64_t, uint64_t,
                                                              std::optional<uint64_t>, int32_t, uint64_t,
                                                              std::span<int32_t>, std::span<uint32_t>);

#define TROVEX_ENTROPY_FORMS(K)                                                                                 \
    template Result<uint64_t> decode_entropy_chunk<K>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t&,  \
                                                      uint64_t, uint64_t);                                       \
    template Result<uint64_t> decode_rle_chunk<K>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t,       \
                                                  uint64_t);                                                     \
    template Result<uint64_t> decode_recursive_chunk<K>(DecoderBuffers&, uint64_t, uint64_t, uint64_t, uint64_t, \
                                                        uint64_t);
TROVEX_ENTROPY_FORMS(PointerKind::Output)
TROVEX_ENTROPY_FORMS(PointerKind::Scratch)
TROVEX_ENTROPY_FORMS(PointerKind::Temp)
#undef TROVEX_ENTROPY_FORMS

}  // namespace trovex
