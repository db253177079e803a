#include "trovex/decoder/tans.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trovex {

namespace {

Status append_single(TansTableDesc& d, uint32_t symbol) {
    if (d.singles_used >= 256) [[unlikely]] return raise_fault("tANS single-weight list is full");
    d.singles[d.singles_used++] = uint8_t(symbol);
    return {};
}
Status append_multi(TansTableDesc& d, uint32_t symbol, uint32_t weight) {
    if (d.multis_used >= 256) [[unlikely]] return raise_fault("tANS weight list is full");
    d.multis[d.multis_used++] = (symbol << 16) + weight;
    return {};
}

}  // namespace

Result<TansTableDesc> read_tans_table(BitReader& reader, const DecoderBuffers& b, uint32_t l_bits) {
    TansTableDesc d;
    const int32_t l = int32_t(1u << l_bits);
    auto refill = [&]() -> Status {
        if (auto r = reader.refill(b); !r) return err(wrap_error_source(std::move(r).error()));
        return {};
    };
    TROVEX_TRY_VOID(refill());
    if (reader.take_bit() == 0) {
        // Explicit list: 2 to 9 symbols with non-decreasing weights, the last takes the rest.
        const uint32_t count = reader.take(3) + 1;
        const uint32_t max_delta_bits = reader.take(4);
        if (max_delta_bits == 0) return raise_fault("assertion failed: max_delta_bits > 0");
        if (max_delta_bits > l_bits) return raise_fault("assertion failed: max_delta_bits <= l_bits");
        bool seen[256] = {};
        int32_t weight = 0, total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            TROVEX_TRY_VOID(refill());
            const uint32_t sym = reader.take(8);
            if (seen[sym]) return raise_fault(fmt::format("{}", sym));
            weight += int32_t(reader.take(max_delta_bits));
            if (weight == 0) return raise_fault("assertion failed: weight != 0");
            seen[sym] = true;
            if (weight == 1) TROVEX_TRY_VOID(append_single(d, sym));
            else TROVEX_TRY_VOID(append_multi(d, sym, uint32_t(weight)));
            total += weight;
        }
        TROVEX_TRY_VOID(refill());
        const uint32_t last = reader.take(8);
        if (seen[last]) return raise_fault(fmt::format("{}", last));
        const int32_t rest = l - total;
        if (!(rest >= weight)) return raise_fault("assertion failed: l - total_weights >= weight");
        if (!(rest > 1)) return raise_fault("assertion failed: l - total_weights > 1");
        TROVEX_TRY_VOID(append_multi(d, last, uint32_t(rest)));
        std::sort(d.singles, d.singles + d.singles_used);
        std::sort(d.multis, d.multis + d.multis_used);
        return d;
    }

    // Coded set: 2 to 256 symbols as ranges, each weight a Golomb-Rice code
    // around a running average.
    const uint32_t q = reader.take(3);
    const uint32_t nsm1 = reader.take(8);
    if (nsm1 == 0) return raise_fault("assertion failed: num_symbols >= 2");
    const uint32_t num_symbols = nsm1 + 1;
    uint32_t extra = 0;
    if (num_symbols != 256) {
        const uint32_t x = std::min(257 - num_symbols, num_symbols);
        const uint32_t y = uint32_t(std::bit_width(2 * x - 1));
        const uint32_t z = (1u << y) - 2 * x;
        const uint32_t u = reader.window >> (32 - y);
        if ((u >> 1) < z) {
            extra = u >> 1;
            reader.take(y - 1);
        } else {
            extra = u - z;
            reader.take(y);
        }
    }
    BitCursor cursor{reader.position - uint64_t(int64_t((31 - reader.bitpos) >> 3)), reader.limit,
                     uint32_t(reader.bitpos & 7)};
    uint8_t unary[528] = {};
    if (auto r = read_unary_runs(b, unary, num_symbols + extra, cursor); !r)
        return err(wrap_error_source(std::move(r).error()));
    reader.position = cursor.position;
    reader.window = 0;
    reader.bitpos = 24;
    TROVEX_TRY_VOID(refill());
    reader.window <<= cursor.bit_offset;
    reader.bitpos += int32_t(cursor.bit_offset);
    auto ranges_r = read_symbol_ranges(b, num_symbols, extra, unary, reader);
    if (!ranges_r) return err(wrap_error_source(std::move(ranges_r).error()));
    TROVEX_TRY_VOID(refill());
    int32_t average = 6, sum = 0;
    uint32_t ui = 0;
    for (const SymbolRange& range : *ranges_r) {
        for (uint32_t k = 0; k < range.count; ++k) {
            const uint32_t sym = uint32_t(range.first) + k;
            TROVEX_TRY_VOID(refill());
            if (ui >= num_symbols) [[unlikely]] return raise_fault("tANS weight codes run out");
            const uint32_t nextra = q + unary[ui++];
            if (nextra > 15) return raise_fault("assertion failed: nextra <= 15");
            int32_t v = int32_t(reader.take(nextra) + (1u << nextra) - (1u << q));
            const int32_t a = average >> 2;
            int32_t limit = 2 * a;
            if (v <= limit) v = a + ((-(v & 1)) ^ (v >> 1));
            limit = std::min(limit, v);
            const int32_t weight = v + 1;
            if (weight == 1) TROVEX_TRY_VOID(append_single(d, sym));
            else TROVEX_TRY_VOID(append_multi(d, sym, uint32_t(weight)));
            sum += weight;
            average += limit - a;
        }
    }
    if (auto r = expect_equal_i32(sum, l); !r) return err(wrap_error_source(std::move(r).error()));
    return d;
}

namespace {

TansEntry as_entry(TansEntry e, TansEntry*) { return e; }
uint64_t as_entry(TansEntry e, uint64_t*) { return pack_tans_entry(e); }

// The table in either form; Entry is TansEntry or the packed uint64_t.
// Every entry is written on success (the checks at the end see each sub-table
// filled), so `table` needs no clearing first.
template <class Entry>
Status fill_tans_table(const TansTableDesc& desc, uint32_t l_bits, std::vector<Entry>& table) {
    const uint32_t l = 1u << l_bits;
    if (desc.singles_used > l || desc.multis_used > 256) [[unlikely]]
        return raise_fault("tANS description holds more weights than the table");
    table.resize(l);
    auto make = [](uint32_t mask, uint32_t base, uint32_t bc, uint32_t symbol) {
        return as_entry(TansEntry{mask, uint16_t(base), uint8_t(bc), uint8_t(symbol)}, static_cast<Entry*>(nullptr));
    };
    const uint32_t slots = l - desc.singles_used;
    for (uint32_t k = 0; k < desc.singles_used; ++k) table[slots + k] = make(l - 1, 0, l_bits, desc.singles[k]);
    const uint32_t sa = slots >> 2, r = slots & 3;
    uint32_t start[5];
    start[0] = 0;
    start[1] = sa + (r > 0);
    start[2] = start[1] + sa + (r > 1);
    start[3] = start[2] + sa + (r > 2);
    start[4] = slots;
    uint32_t cursor[4] = {start[0], start[1], start[2], start[3]};
    uint32_t S = 0;
    for (uint32_t m = 0; m < desc.multis_used; ++m) {
        const uint32_t symbol = desc.multis[m] >> 16;
        const uint32_t w = desc.multis[m] & 0xFFFF;
        if (w == 0) return raise_fault("assertion failed: weight > 0");
        uint32_t y = w;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t yj = (w + ((S - j - 1) & 3)) >> 2;
            // The entries one by one would fail at the first that finds its
            // sub-table full or its y of more than l_bits + 1 bits (that test
            // second); those before it are written either way and then dropped.
            const uint64_t room = start[j + 1] - cursor[j];
            const uint64_t fit = y >> (l_bits + 1) ? 0 : (uint64_t(2) << l_bits) - y;
            if (yj > room || yj > fit) [[unlikely]] {
                return room <= fit ? raise_fault("tANS sub-table overflows")
                                   : raise_fault("tANS weight exceeds the table");
            }
            // Runs of y of one bit width share their bit count and mask.
            Entry* at = table.data() + cursor[j];
            cursor[j] += yj;
            for (uint32_t t = 0; t < yj;) {
                const uint32_t lg = uint32_t(std::bit_width(y)) - 1;
                const uint32_t bc = l_bits - lg;
                const uint32_t run = std::min(yj - t, (2u << lg) - y);
                if constexpr (std::is_same_v<Entry, uint64_t>) {
                    // Packed, the entries of a run step by their base's step.
                    uint64_t e = pack_tans_entry(TansEntry{0, uint16_t((y << bc) - l), uint8_t(bc), uint8_t(symbol)});
                    const uint64_t step = uint64_t(1) << (bc + 16);
                    for (uint32_t k = 0; k < run; ++k, e += step) at[k] = e;
                    at += run;
                    y += run;
                } else {
                    const uint32_t mask = (1u << bc) - 1;
                    for (uint32_t k = 0; k < run; ++k, ++y) *at++ = make(mask, (y << bc) - l, bc, symbol);
                }
                t += run;
            }
        }
        S += w;
    }
    for (uint32_t j = 0; j < 4; ++j)
        if (cursor[j] != start[j + 1]) [[unlikely]] return raise_fault("tANS sub-tables not filled");
    return {};
}

}  // namespace

Result<std::vector<TansEntry>> build_tans_table(const TansTableDesc& desc, uint32_t l_bits) {
    std::vector<TansEntry> table;
    TROVEX_TRY_VOID(fill_tans_table(desc, l_bits, table));
    return table;
}

Result<std::vector<uint64_t>> build_packed_tans_table(const TansTableDesc& desc, uint32_t l_bits) {
    std::vector<uint64_t> table;
    TROVEX_TRY_VOID(fill_tans_table(desc, l_bits, table));
    return table;
}

// The whole rounds of the fast loop below: the five states, the two streams'
// bit addresses and, after the last round, where the refills before step 4
// stood.
struct TansRounds {
    uint64_t st[5];
    uint64_t fa, ba, fa_refill, ba_refill;
    uint64_t dst;
};

namespace {

// One round of ten steps, five on each stream's window (whose bits the steps
// take from the bottom), as a macro so that each form below compiles it with
// its own instructions: STEP(w, st, k) writes o[k] and moves w and st on.
//
// Each stream's five steps take their bits from one 64-bit load at the
// stream's bit address (five codes of at most 11 bits fit the 57 bits it
// holds). The load's top bit is replaced by a marker: the bits the steps take
// never reach it (at most 55), and after them it stands as many places lower
// as they took, so the bits taken are the count of zeros above it. Bit
// addresses: the forward stream's next bit is bit (fa & 7) of byte fa >> 3; the
// backward stream's is bit (ba & 7) of byte (E - 1 - (ba >> 3)), bytes taken
// from high addresses down. The last round notes the refill positions.
#define TROVEX_TANS_ROUNDS(STEP)                                                        \
    constexpr uint64_t marker = uint64_t(1) << 63;                                      \
    uint64_t st0 = r.st[0], st1 = r.st[1], st2 = r.st[2], st3 = r.st[3], st4 = r.st[4]; \
    uint64_t fa = r.fa, ba = r.ba;                                                      \
    uint8_t* o = out + r.dst;                                                           \
    for (uint64_t k = 0; k < rounds; ++k, o += 10) {                                    \
        uint64_t w;                                                                     \
        std::memcpy(&w, in + (fa >> 3), 8);                                             \
        w = (w >> (fa & 7)) | marker;                                                   \
        STEP(w, st0, 0);                                                                \
        STEP(w, st1, 1);                                                                \
        STEP(w, st2, 2);                                                                \
        STEP(w, st3, 3);                                                                \
        if (last && k + 1 == rounds) r.fa_refill = fa + uint64_t(std::countl_zero(w));  \
        STEP(w, st4, 4);                                                                \
        fa += uint64_t(std::countl_zero(w));                                            \
        uint64_t v;                                                                     \
        std::memcpy(&v, in + (E - 1 - (ba >> 3)) - 7, 8);                               \
        v = (__builtin_bswap64(v) >> (ba & 7)) | marker;                                \
        STEP(v, st0, 5);                                                                \
        STEP(v, st1, 6);                                                                \
        STEP(v, st2, 7);                                                                \
        STEP(v, st3, 8);                                                                \
        if (last && k + 1 == rounds) r.ba_refill = ba + uint64_t(std::countl_zero(v));  \
        STEP(v, st4, 9);                                                                \
        ba += uint64_t(std::countl_zero(v));                                            \
    }                                                                                   \
    r.st[0] = st0, r.st[1] = st1, r.st[2] = st2, r.st[3] = st3, r.st[4] = st4;          \
    r.fa = fa, r.ba = ba;                                                               \
    r.dst += 10 * rounds

// A packed entry t: the bit count in its low byte, the symbol above it, the
// state base from bit 16.
#define TROVEX_TANS_PLAIN_STEP(w, st, k)                                  \
    do {                                                                  \
        const uint64_t t = table[st];                                     \
        const uint32_t bc = uint32_t(t) & 0xFF;                           \
        o[k] = uint8_t(t >> 8);                                           \
        st = (w & ((uint64_t(1) << bc) - 1)) + (t >> 16);                 \
        w >>= bc;                                                         \
    } while (0)

void tans_rounds_plain(TansRounds& r, const uint64_t* table, const uint8_t* in, uint64_t E, uint8_t* out,
                       uint64_t rounds, bool last) {
    TROVEX_TANS_ROUNDS(TROVEX_TANS_PLAIN_STEP);
}

// The same rounds with BMI2 and LZCNT, for processors that have them: BZHI and
// SHRX take the bit count straight from the entry's low byte (its bits 6 and 7
// are clear, the count being at most 11).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TROVEX_TANS_BMI2_STEP(w, st, k)                                   \
    do {                                                                  \
        const uint64_t t = table[st];                                     \
        o[k] = uint8_t(t >> 8);                                           \
        st = _bzhi_u64(w, uint32_t(t)) + (t >> 16);                       \
        w >>= t & 63;                                                     \
    } while (0)

[[gnu::target("bmi,bmi2,lzcnt")]] void tans_rounds_bmi2(TansRounds& r, const uint64_t* table, const uint8_t* in,
                                                        uint64_t E, uint8_t* out, uint64_t rounds, bool last) {
    TROVEX_TANS_ROUNDS(TROVEX_TANS_BMI2_STEP);
}
#undef TROVEX_TANS_BMI2_STEP

// The rounds without the refill notes (every round but the last), written out
// in assembly. A step loads the entry into RBX and stores its second byte (BH,
// the symbol) as it stands; BZHI and SHRX take the bit count from its low
// byte; the state base (bits 16-31, the two bytes above it zero) is a load of
// its own, made before the state register takes the new bits. The compiler's
// form of the step (above) extracts the symbol and the base with shifts and
// copies. A stream's bits taken in a round are the sum of its five steps' bit
// counts, which is the low byte of the sum of their entries (five counts of at
// most 11 bits stay below 256): the next window's address then waits only for
// the entries, not for the chain of shifts through the window. The forward
// bit address is kept from the input's first bit, so that its window needs no
// base register. Operands: the states, the bit addresses, the output
// position (RDI, which a BH store may address), the window, the sum and two
// scratch registers; the backward stream's base and the output end in memory.
#define TROVEX_TANS_ASM_STEP(S, K)                    \
    "movl 2(%[T],%[" S "],8), %k[x]\n\t"              \
    "movq (%[T],%[" S "],8), %%rbx\n\t"               \
    "movb %%bh, " K "(%%rdi)\n\t"                     \
    "bzhiq %%rbx, %[w], %[" S "]\n\t"                 \
    "addq %[x], %[" S "]\n\t"                         \
    "shrxq %%rbx, %[w], %[w]\n\t"                     \
    "addq %%rbx, %[acc]\n\t"

[[gnu::target("bmi,bmi2,lzcnt")]] void tans_rounds_asm(TansRounds& r, const uint64_t* table, const uint8_t* in,
                                                       uint64_t E, uint8_t* out, uint64_t rounds) {
    if (rounds == 0) return;
    uint64_t s0 = r.st[0], s1 = r.st[1], s2 = r.st[2], s3 = r.st[3], s4 = r.st[4];
    const uint64_t in8 = 8 * uint64_t(reinterpret_cast<uintptr_t>(in));
    uint64_t fa = r.fa + in8, ba = r.ba;
    uint8_t* o = out + r.dst;
    uint8_t* const oe = o + 10 * rounds;
    const uint8_t* const bb = in + E - 8;
    uint64_t w, x, e, acc;
    asm volatile(
        "1:\n\t"
        "movq %[fa], %%rbx\n\t"
        "shrq $3, %%rbx\n\t"
        "movq (%%rbx), %[w]\n\t"
        "movl %k[fa], %k[x]\n\t"
        "andl $7, %k[x]\n\t"
        "shrxq %[x], %[w], %[w]\n\t"
        "xorl %k[acc], %k[acc]\n\t"
        TROVEX_TANS_ASM_STEP("s0", "0")
        TROVEX_TANS_ASM_STEP("s1", "1")
        TROVEX_TANS_ASM_STEP("s2", "2")
        TROVEX_TANS_ASM_STEP("s3", "3")
        TROVEX_TANS_ASM_STEP("s4", "4")
        "movzbl %b[acc], %k[acc]\n\t"
        "addq %[acc], %[fa]\n\t"
        "movq %[ba], %%rbx\n\t"
        "shrq $3, %%rbx\n\t"
        "movq %[bb], %[w]\n\t"
        "subq %%rbx, %[w]\n\t"
        "movq (%[w]), %[w]\n\t"
        "bswapq %[w]\n\t"
        "movl %k[ba], %k[x]\n\t"
        "andl $7, %k[x]\n\t"
        "shrxq %[x], %[w], %[w]\n\t"
        "xorl %k[acc], %k[acc]\n\t"
        TROVEX_TANS_ASM_STEP("s0", "5")
        TROVEX_TANS_ASM_STEP("s1", "6")
        TROVEX_TANS_ASM_STEP("s2", "7")
        TROVEX_TANS_ASM_STEP("s3", "8")
        TROVEX_TANS_ASM_STEP("s4", "9")
        "movzbl %b[acc], %k[acc]\n\t"
        "addq %[acc], %[ba]\n\t"
        "addq $10, %%rdi\n\t"
        "cmpq %[oe], %%rdi\n\t"
        "jne 1b\n\t"
        : [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3), [s4] "+r"(s4), [fa] "+r"(fa), [ba] "+r"(ba),
          [o] "+D"(o), [w] "=&r"(w), [x] "=&r"(x), [e] "=&b"(e), [acc] "=&r"(acc)
        : [T] "r"(table), [bb] "m"(bb), [oe] "m"(oe)
        : "cc", "memory");
    r.st[0] = s0, r.st[1] = s1, r.st[2] = s2, r.st[3] = s3, r.st[4] = s4;
    r.fa = fa - in8, r.ba = ba;
    r.dst += 10 * rounds;
}
#undef TROVEX_TANS_ASM_STEP

bool have_bmi2() {
    static const bool yes = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
    return yes;
}
#endif
#undef TROVEX_TANS_PLAIN_STEP
#undef TROVEX_TANS_ROUNDS

void tans_rounds(TansRounds& r, const uint64_t* table, const uint8_t* in, uint64_t E, uint8_t* out, uint64_t rounds,
                 bool last) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (tans_rounds_form >= 2 && have_bmi2()) {
        if (last) return tans_rounds_bmi2(r, table, in, E, out, rounds, true);
        return tans_rounds_asm(r, table, in, E, out, rounds);
    }
#endif
    tans_rounds_plain(r, table, in, E, out, rounds, last);
}

}  // namespace

template <PointerKind K>
Status decode_tans_streams(TansStreams& s, DecoderBuffers& b) {
    if (s.fwd_pos > s.bwd_pos) [[unlikely]]
        return raise_fault(fmt::format("{} > {}", show_debug(s.fwd_pos), show_debug(s.bwd_pos)));
    const uint8_t* in = b.input.data();
    const uint64_t in_len = b.input.size();
    uint8_t* out = b.data<K>();
    const uint64_t out_len = b.size<K>();
    const uint64_t* table = s.table.data();
    uint64_t dst = s.dst;
    const uint64_t dst_end = s.dst_end;
    uint64_t fwd_pos = s.fwd_pos, bwd_pos = s.bwd_pos;
    uint64_t fwd_bits = s.fwd_bits, bwd_bits = s.bwd_bits;
    int32_t fwd_bit_pos = s.fwd_bit_pos, bwd_bit_pos = s.bwd_bit_pos;
    uint64_t st0 = s.states[0], st1 = s.states[1], st2 = s.states[2], st3 = s.states[3], st4 = s.states[4];

    Status failure;
    auto fail_read_fwd = [&]() {
        failure = err(TrovexError::message(fmt::format("oob {}..{}", show<PointerKind::Input>(fwd_pos), fwd_pos + 4)));
    };
    auto fail_read_bwd = [&]() {
        failure = err(TrovexError::message(
            fmt::format("oob {}..{}", show<PointerKind::Input>(bwd_pos - 4), bwd_pos - 4 + 4)));
    };

#define TROVEX_TANS_REFILL_FWD()                                                 \
    do {                                                                         \
        if (!range_ok(fwd_pos, 4, in_len)) [[unlikely]] {                        \
            fail_read_fwd();                                                     \
            goto done;                                                           \
        }                                                                        \
        uint32_t w;                                                              \
        std::memcpy(&w, in + fwd_pos, 4);                                        \
        fwd_bits |= uint64_t(w) << fwd_bit_pos;                                  \
        fwd_pos += uint64_t((31 - fwd_bit_pos) >> 3);                            \
        fwd_bit_pos |= 24;                                                       \
    } while (0)
#define TROVEX_TANS_REFILL_BWD()                                                 \
    do {                                                                         \
        if (bwd_pos < 4 || bwd_pos > in_len) [[unlikely]] {                      \
            fail_read_bwd();                                                     \
            goto done;                                                           \
        }                                                                        \
        uint32_t w;                                                              \
        std::memcpy(&w, in + bwd_pos - 4, 4);                                    \
        bwd_bits |= uint64_t(__builtin_bswap32(w)) << bwd_bit_pos;               \
        bwd_pos -= uint64_t((31 - bwd_bit_pos) >> 3);                            \
        bwd_bit_pos |= 24;                                                       \
    } while (0)
    // One test per step: `limit` is where the steps stop, or the end of the
    // destination buffer if that comes first. A step refills before it writes,
    // so when the next write would fall outside the buffer the refill that
    // precedes it (if that step has one) runs first, and its read error wins
    // over the write error; ON_FULL names the tail that does so.
    const uint64_t limit = std::min(dst_end, out_len);
#define TROVEX_TANS_STEP(bits, bitpos, st, ON_FULL)                              \
    do {                                                                         \
        const uint64_t t = table[st];                                            \
        const uint32_t bc = uint32_t(t) & 0xFF;                                  \
        out[dst++] = uint8_t(t >> 8);                                            \
        bitpos -= int32_t(bc);                                                   \
        st = (bits & ((uint64_t(1) << bc) - 1)) + (t >> 16);                     \
        bits >>= bc;                                                             \
        if (dst >= limit) [[unlikely]] {                                        \
            if (dst >= dst_end) goto finished;                                   \
            goto ON_FULL;                                                        \
        }                                                                        \
    } while (0)

    if (dst < dst_end && dst < out_len && tans_rounds_form > 0) {
        // Whole rounds of ten steps while every read and write of the round lies
        // well inside its buffer (tans_rounds). The rounds leave the state that
        // the bounded loop below would have left (positions and bit counts as
        // its refills set them), so that loop takes over where they stop.
        const uint64_t E = in_len + 8;
        TansRounds r{{st0, st1, st2, st3, st4},
                     8 * fwd_pos - uint64_t(int64_t(fwd_bit_pos)),
                     8 * (E - bwd_pos) - uint64_t(int64_t(bwd_bit_pos)),
                     0,
                     0,
                     dst};
        bool ran = false;
        // Room for the bytes that the bounded loop's refills of one round touch:
        // up to 14 bytes past a stream's next byte; a round moves a stream on by
        // at most 7 bytes (five codes of at most 11 bits).
        auto rounds_left = [&]() -> uint64_t {
            if (fwd_pos > in_len || bwd_pos > in_len || r.dst + 10 >= limit) return 0;
            const uint64_t f = r.fa >> 3;              // the forward stream's next byte
            const uint64_t j = E - 1 - (r.ba >> 3);    // the backward stream's next byte
            if (f + 16 > in_len || j >= in_len || j < 16) return 0;
            return std::min({(limit - r.dst - 1) / 10, (in_len - 16 - f) / 7 + 1, (j - 16) / 7 + 1});
        };
        uint64_t n = rounds_left();
        while (n > 1) {
            tans_rounds(r, table, in, E, out, n - 1, false);
            n = rounds_left();
        }
        if (n == 1) {
            tans_rounds(r, table, in, E, out, 1, true);
            ran = true;
        }
        st0 = r.st[0], st1 = r.st[1], st2 = r.st[2], st3 = r.st[3], st4 = r.st[4];
        dst = r.dst;
        const uint64_t fa = r.fa, ba = r.ba, fa_refill = r.fa_refill, ba_refill = r.ba_refill;
        if (ran) {
            // The bounded loop's refill before step 4 of each stream filled its
            // bit count to 24 + the bits left in a partly used byte.
            const int32_t fp = int32_t(24 + ((0 - fa_refill) & 7));
            fwd_pos = (fa_refill + uint64_t(fp)) >> 3;
            fwd_bit_pos = fp - int32_t(fa - fa_refill);
            fwd_bits = 0;
            if (fwd_bit_pos > 0) {
                uint64_t x;
                std::memcpy(&x, in + (fa >> 3), 8);
                fwd_bits = (x >> (fa & 7)) & ((uint64_t(1) << fwd_bit_pos) - 1);
            }
            const int32_t bp = int32_t(24 + ((0 - ba_refill) & 7));
            bwd_pos = E - ((ba_refill + uint64_t(bp)) >> 3);
            bwd_bit_pos = bp - int32_t(ba - ba_refill);
            bwd_bits = 0;
            if (bwd_bit_pos > 0) {
                uint64_t x;
                std::memcpy(&x, in + (E - 1 - (ba >> 3)) - 7, 8);
                bwd_bits = (__builtin_bswap64(x) >> (ba & 7)) & ((uint64_t(1) << bwd_bit_pos) - 1);
            }
        }
    }
    if (dst < dst_end) {
        if (dst >= out_len) [[unlikely]] goto full_after_fwd_refill;
        for (;;) {
            TROVEX_TANS_REFILL_FWD();
            TROVEX_TANS_STEP(fwd_bits, fwd_bit_pos, st0, full);
            TROVEX_TANS_STEP(fwd_bits, fwd_bit_pos, st1, full_after_fwd_refill);
            TROVEX_TANS_REFILL_FWD();
            TROVEX_TANS_STEP(fwd_bits, fwd_bit_pos, st2, full);
            TROVEX_TANS_STEP(fwd_bits, fwd_bit_pos, st3, full_after_fwd_refill);
            TROVEX_TANS_REFILL_FWD();
            TROVEX_TANS_STEP(fwd_bits, fwd_bit_pos, st4, full_after_bwd_refill);
            TROVEX_TANS_REFILL_BWD();
            TROVEX_TANS_STEP(bwd_bits, bwd_bit_pos, st0, full);
            TROVEX_TANS_STEP(bwd_bits, bwd_bit_pos, st1, full_after_bwd_refill);
            TROVEX_TANS_REFILL_BWD();
            TROVEX_TANS_STEP(bwd_bits, bwd_bit_pos, st2, full);
            TROVEX_TANS_STEP(bwd_bits, bwd_bit_pos, st3, full_after_bwd_refill);
            TROVEX_TANS_REFILL_BWD();
            TROVEX_TANS_STEP(bwd_bits, bwd_bit_pos, st4, full_after_fwd_refill);
        }
    }
    goto finished;
    // The next write falls outside the destination buffer.
full_after_fwd_refill:
    TROVEX_TANS_REFILL_FWD();
    goto full;
full_after_bwd_refill:
    TROVEX_TANS_REFILL_BWD();
full:
    failure = err(TrovexError::message(fmt::format("Setting byte at {}", show<K>(dst))));
    goto done;
#undef TROVEX_TANS_REFILL_FWD
#undef TROVEX_TANS_REFILL_BWD
#undef TROVEX_TANS_STEP
finished:
    s.dst = dst;
    s.fwd_pos = fwd_pos;
    s.bwd_pos = bwd_pos;
    s.fwd_bits = fwd_bits;
    s.bwd_bits = bwd_bits;
    s.fwd_bit_pos = fwd_bit_pos;
    s.bwd_bit_pos = bwd_bit_pos;
    s.states[0] = st0, s.states[1] = st1, s.states[2] = st2, s.states[3] = st3, s.states[4] = st4;
    {
        if (bwd_pos + uint64_t(int64_t(fwd_bit_pos >> 3)) + uint64_t(int64_t(bwd_bit_pos >> 3)) != fwd_pos)
            [[unlikely]]
            return raise_fault(fmt::format("assertion `left == right` failed: left: {}, right: {}",
                                           bwd_pos + uint64_t(int64_t(fwd_bit_pos >> 3)) +
                                               uint64_t(int64_t(bwd_bit_pos >> 3)),
                                           fwd_pos));
        const uint64_t all = st0 | st1 | st2 | st3 | st4;
        if (all > 0xFF) [[unlikely]] return raise_fault(fmt::format("{:X}", all));
        const uint64_t v = st0 | st1 << 8 | st2 << 16 | st3 << 24 | st4 << 32;
        return write_uint_le<K>(b, dst_end, v, 5);
    }
done:
    return failure;
}

template <PointerKind K>
Result<uint64_t> decode_tans_chunk(DecoderBuffers& b, uint64_t src, uint64_t src_size, uint64_t dst,
                                   uint64_t dst_size) {
    TROVEX_TRY_VOID(b.expect_at_most(8, src_size));
    TROVEX_TRY_VOID(b.expect_at_most(5, dst_size));
    auto wrapped = [&](TrovexError e) { return err(with_index_context(b, wrap_error_source(std::move(e)))); };
    const uint64_t end = src + src_size;
    BitReader reader = BitReader::at(src, end);
    if (auto r = reader.refill(b); !r) return wrapped(std::move(r).error());
    if (reader.take_bit()) return err(b.indexed("reserved bit"));
    const uint32_t l_bits = 8 + reader.take(2);
    auto desc = read_tans_table(reader, b, l_bits);
    if (!desc) return wrapped(std::move(desc).error());
    uint64_t p = reader.position - uint64_t(int64_t((24 - reader.bitpos) / 8));
    if (p >= end)
        return err(b.indexed(
            fmt::format("Expected {} < {}", show<PointerKind::Input>(p), show<PointerKind::Input>(end))));
    // The table, kept from one chunk to the next (the chunks of a stream
    // decode one after another on a thread).
    thread_local std::vector<uint64_t> table;
    if (auto r = fill_tans_table(*desc, l_bits, table); !r) return wrapped(std::move(r).error());

    TansStreams s;
    s.table = table;
    s.dst = dst;
    s.dst_end = dst + dst_size - 5;
    const uint64_t m = (1u << l_bits) - 1;
    uint64_t e = end;
    auto fw = read_uint_le<PointerKind::Input>(b, p, 4);
    if (!fw) return wrapped(std::move(fw).error());
    uint64_t f = *fw;
    p += 4;
    auto bw = read_uint_be<PointerKind::Input>(b, e - 4, 4);
    if (!bw) return wrapped(std::move(bw).error());
    uint64_t bb = *bw;
    e -= 4;
    s.states[0] = f & m;
    s.states[1] = bb & m;
    f >>= l_bits;
    bb >>= l_bits;
    s.states[2] = f & m;
    s.states[3] = bb & m;
    f >>= l_bits;
    bb >>= l_bits;
    const uint32_t k = 32 - 2 * l_bits;
    auto fw2 = read_uint_le<PointerKind::Input>(b, p, 4);
    if (!fw2) return wrapped(std::move(fw2).error());
    f |= *fw2 << k;
    p += (31 - k) >> 3;
    int32_t fb = int32_t(k | 24);
    s.states[4] = f & m;
    f >>= l_bits;
    fb -= int32_t(l_bits);
    s.fwd_bits = f;
    s.fwd_pos = p - uint64_t(fb >> 3);
    s.fwd_bit_pos = fb & 7;
    s.bwd_bits = bb;
    s.bwd_pos = e + (k >> 3);
    s.bwd_bit_pos = int32_t(k & 7);
    if (auto r = decode_tans_streams<K>(s, b); !r) return wrapped(std::move(r).error());
    return src_size;
}

template Result<uint64_t> decode_tans_chunk<PointerKind::Output>(DecoderBuffers&, uint64_t, uint64_t, uint64_t,
                                                                 uint64_t);
template Result<uint64_t> decode_tans_chunk<PointerKind::Scratch>(DecoderBuffers&, uint64_t, uint64_t, uint64_t,
                                                                  uint64_t);
template Result<uint64_t> decode_tans_chunk<PointerKind::Temp>(DecoderBuffers&, uint64_t, uint64_t, uint64_t,
                                                               uint64_t);
template Status decode_tans_streams<PointerKind::Output>(TansStreams&, DecoderBuffers&);
template Status decode_tans_streams<PointerKind::Scratch>(TansStreams&, DecoderBuffers&);
template Status decode_tans_streams<PointerKind::Temp>(TansStreams&, DecoderBuffers&);

}  // namespace trovex
