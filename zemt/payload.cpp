#include "zemt/payload.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zstd.h>
#include <zstd_errors.h>

#include "platform/pool.hpp"

namespace zemt {

using platform::Result;

namespace {

void put_u32(std::byte* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const std::byte* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint32_t>(p[i]);
    return v;
}

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxDeleter {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// A scratch buffer per pool thread, kept between chunks so that compressing
// a chunk does not fault in fresh pages each time.
Bytes& scratch_for(std::size_t size) {
    thread_local Bytes scratch;
    if (scratch.size() < size) scratch.resize(size);
    return scratch;
}

}  // namespace

EncodedChunk encode_chunk(std::span<const std::byte> chunk) {
    EncodedChunk out;
    if (chunk.empty()) return out;
    // One context per pool thread, reset to the same parameters for every
    // chunk, so the output never depends on which thread compressed it.
    thread_local std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
    if (!cctx) return out;
    if (ZSTD_isError(ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kPayloadZstdLevel)))
        return out;
    const std::size_t bound = ZSTD_compressBound(chunk.size());
    Bytes& scratch = scratch_for(bound);
    const std::size_t n = ZSTD_compress2(cctx.get(), scratch.data(), bound, chunk.data(), chunk.size());
    if (ZSTD_isError(n) || n >= chunk.size()) return out;  // kept raw
    out.codec = ChunkCodec::Zstd;
    out.bytes.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

void encode_chunk_table(std::span<const ChunkEntry> chunks, Bytes& out) {
    const std::size_t at = out.size();
    out.resize(at + kChunkEntrySize * chunks.size() + 4);
    std::byte* p = out.data() + at;
    for (const ChunkEntry& c : chunks) {
        put_u32(p, c.stored);
        put_u32(p + 4, c.raw);
        p[8] = static_cast<std::byte>(c.codec);
        p[9] = p[10] = p[11] = std::byte{0};
        p += kChunkEntrySize;
    }
    put_u32(p, static_cast<std::uint32_t>(chunks.size()));
}

Bytes encode_chunk_table(std::span<const ChunkEntry> chunks) {
    Bytes out;
    encode_chunk_table(chunks, out);
    return out;
}

Bytes encode_payload(std::span<const std::byte> contents) {
    const std::size_t n = static_cast<std::size_t>(chunk_count_for(contents.size()));
    auto chunk_of = [&](std::size_t i) {
        const std::size_t begin = i * kChunkSize;
        return contents.subspan(begin, std::min<std::size_t>(kChunkSize, contents.size() - begin));
    };
    std::vector<EncodedChunk> encoded =
        platform::pool::map<EncodedChunk>(n, [&](std::size_t i) { return encode_chunk(chunk_of(i)); });

    std::vector<ChunkEntry> table(n);
    std::size_t data_len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto raw = chunk_of(i);
        const bool zstd = encoded[i].codec == ChunkCodec::Zstd;
        table[i].raw = static_cast<std::uint32_t>(raw.size());
        table[i].stored = static_cast<std::uint32_t>(zstd ? encoded[i].bytes.size() : raw.size());
        table[i].codec = static_cast<std::uint8_t>(encoded[i].codec);
        data_len += table[i].stored;
    }

    Bytes out;
    out.reserve(data_len + kChunkEntrySize * n + 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (encoded[i].codec == ChunkCodec::Zstd) {
            out.insert(out.end(), encoded[i].bytes.begin(), encoded[i].bytes.end());
            Bytes().swap(encoded[i].bytes);
        } else {
            const auto raw = chunk_of(i);
            out.insert(out.end(), raw.begin(), raw.end());
        }
    }
    encode_chunk_table(table, out);
    return out;
}

Result<ChunkTable> parse_chunk_table(std::span<const std::byte> stored, std::uint64_t expected_len) {
    const std::uint64_t len = stored.size();
    if (len < 4) return platform::fail("section is too short to hold a chunk count");
    const std::uint32_t n = get_u32(stored.data() + len - 4);
    const std::uint64_t table_len = std::uint64_t{kChunkEntrySize} * n + 4;  // cannot overflow
    if (len < table_len) return platform::failf("section claims {} chunks it has no room for", n);

    ChunkTable out;
    out.data_len = len - table_len;
    out.chunks.reserve(std::min<std::uint32_t>(n, 65'536));
    const std::byte* p = stored.data() + out.data_len;
    std::uint64_t stored_sum = 0;
    std::uint64_t raw_sum = 0;
    for (std::uint32_t i = 0; i < n; ++i, p += kChunkEntrySize) {
        ChunkEntry e;
        e.stored = get_u32(p);
        e.raw = get_u32(p + 4);
        e.codec = static_cast<std::uint8_t>(p[8]);
        if (e.codec > 1) return platform::failf("unknown section codec {}", e.codec);
        if (e.raw > kChunkSize)
            return platform::failf("a chunk claims {} B where a chunk holds at most {}", e.raw, kChunkSize);
        if (e.codec == 0 && e.stored != e.raw)
            return platform::failf("a raw chunk claims {} B of {} B", e.raw, e.stored);
        stored_sum += e.stored;  // at most 2^32 entries of < 2^32: no overflow
        if (stored_sum > out.data_len) return platform::fail("chunks run past the section");
        raw_sum += e.raw;
        out.chunks.push_back(e);
    }
    if (raw_sum != expected_len)
        return platform::failf("chunks hold {} B where the section claims {} B", raw_sum, expected_len);
    return out;
}

namespace {

// Decodes the chunks of a parsed table into `out`, whose length is the sum of
// the chunks' raw lengths: the chunks' output ranges cover it exactly, and a
// chunk succeeds only when it wrote all of its range, so on success every
// byte of `out` has been written. On failure its contents are unspecified.
platform::Status decode_chunks(std::span<const std::byte> stored, const ChunkTable& table, std::span<std::byte> out) {
    const std::size_t n = table.chunks.size();
    std::vector<std::uint64_t> src(n), dst(n);
    std::uint64_t s = 0, d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        src[i] = s;
        dst[i] = d;
        s += table.chunks[i].stored;
        d += table.chunks[i].raw;
    }

    auto decode_one = [&](std::size_t i) -> platform::Status {
        const ChunkEntry& c = table.chunks[i];
        const std::byte* in = stored.data() + src[i];
        std::byte* to = out.data() + dst[i];
        if (c.codec == static_cast<std::uint8_t>(ChunkCodec::Raw)) {
            if (c.raw) std::memcpy(to, in, c.raw);
            return {};
        }
        thread_local std::unique_ptr<ZSTD_DCtx, DCtxDeleter> dctx(ZSTD_createDCtx());
        if (!dctx || ZSTD_isError(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters))) return platform::failf("zstd: {}", "cannot create a decompression context");
        // A compressed chunk is exactly one frame: only the first frame is
        // decoded, and bytes after it (a second frame, or anything else)
        // make the chunk as wrong as a frame of the wrong length.
        const std::size_t frame = ZSTD_findFrameCompressedSize(in, c.stored);
        if (ZSTD_isError(frame)) return platform::failf("zstd: {}", ZSTD_getErrorName(frame));
        const std::size_t got = ZSTD_decompressDCtx(dctx.get(), to, c.raw, in, frame);
        if (ZSTD_isError(got)) return platform::failf("zstd: {}", ZSTD_getErrorName(got));
        if (got != c.raw) return platform::failf("{} B where {} were promised", got, c.raw);
        if (frame != c.stored)
            return platform::failf("zstd: {}", ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
        return {};
    };
    return platform::pool::try_for_each(n, decode_one);
}

}  // namespace

Result<Bytes> decode_payload(std::span<const std::byte> stored, std::uint64_t expected_len) {
    ZEMT_TRY(ChunkTable table, parse_chunk_table(stored, expected_len));
    // The sum of raw lengths equals expected_len and each chunk holds at most
    // 4 MiB, so the output is bounded by what the table can describe.
    Bytes out(static_cast<std::size_t>(expected_len));
    ZEMT_TRY_VOID(decode_chunks(stored, table, out));
    return out;
}

Result<ByteBuffer> decode_payload_buffer(std::span<const std::byte> stored, std::uint64_t expected_len) {
    ZEMT_TRY(ChunkTable table, parse_chunk_table(stored, expected_len));
    ByteBuffer out(static_cast<std::size_t>(expected_len));
    ZEMT_TRY_VOID(decode_chunks(stored, table, out.span()));
    return out;
}

}  // namespace zemt
