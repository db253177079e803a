#pragma once
// The payload form shared by level sections and store blobs: the contents cut
// into chunks of at most 4 MiB, each one zstd frame or kept raw, followed by a
// table of 12-byte chunk entries and the u32 chunk count as the last 4 bytes.
//
// Encoding is deterministic: the same contents give the same stored bytes on
// every run and with any number of pool threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt {

using Bytes = std::vector<std::byte>;

// Largest number of content bytes one chunk holds.
inline constexpr std::uint32_t kChunkSize = 4'194'304;
// Bytes of one chunk entry in the chunk table.
inline constexpr std::uint32_t kChunkEntrySize = 12;
// The zstd level chunks are compressed at.
inline constexpr int kPayloadZstdLevel = 3;

enum class ChunkCodec : std::uint8_t {
    Raw = 0,   // stored bytes are the contents (stored == raw)
    Zstd = 1,  // one zstd frame
};

struct ChunkEntry {
    std::uint32_t stored = 0;  // bytes of the chunk in the chunk data
    std::uint32_t raw = 0;     // bytes it decodes to, at most kChunkSize
    std::uint8_t codec = 0;    // ChunkCodec value as stored
    bool operator==(const ChunkEntry&) const = default;
};

struct ChunkTable {
    std::vector<ChunkEntry> chunks;
    // Length of the chunk data area: everything before the table. The chunks'
    // stored lengths may add up to less; the bytes after them are ignored.
    std::uint64_t data_len = 0;
};

// Number of chunks contents of `len` bytes are cut into.
constexpr std::uint64_t chunk_count_for(std::uint64_t len) {
    return len / kChunkSize + (len % kChunkSize != 0 ? 1 : 0);
}

// Stored length of contents of `len` bytes written with every chunk raw.
constexpr std::uint64_t raw_payload_size(std::uint64_t len) {
    return len + kChunkEntrySize * chunk_count_for(len) + 4;
}

// One chunk as the encoder stores it: compressed at level 3 when that makes it
// strictly smaller, else raw (its bytes unchanged, codec Raw).
struct EncodedChunk {
    ChunkCodec codec = ChunkCodec::Raw;
    Bytes bytes;  // the compressed frame; empty for a raw chunk (the contents are the bytes)
};
// Compresses one chunk of at most kChunkSize bytes on the calling thread.
EncodedChunk encode_chunk(std::span<const std::byte> chunk);

// Encodes contents into the payload form, compressing the chunks in parallel
// on the data-parallel pool. Cannot fail (short of memory).
Bytes encode_payload(std::span<const std::byte> contents);

// Appends the table of the given chunks and the u32 count to out.
void encode_chunk_table(std::span<const ChunkEntry> chunks, Bytes& out);
Bytes encode_chunk_table(std::span<const ChunkEntry> chunks);

// Reads and tests the chunk table of stored bytes whose contents are expected
// to be `expected_len` bytes long.
platform::Result<ChunkTable> parse_chunk_table(std::span<const std::byte> stored,
                                               std::uint64_t expected_len);

// Decodes stored bytes into contents of exactly `expected_len` bytes, the
// chunks decompressed in parallel on the data-parallel pool. Every range is
// tested before anything is decompressed.
platform::Result<Bytes> decode_payload(std::span<const std::byte> stored, std::uint64_t expected_len);

// Bytes of a fixed length that are not zero-filled when allocated, for
// contents that are written whole before anyone reads them (a decoded
// section, the stored bytes read from a file): the first touch of their
// pages happens where they are written, on the pool, and no thread fills
// them with zeros first. Whoever makes one writes every byte before handing
// it out; the decoder below gives none when it fails.
class ByteBuffer {
public:
    ByteBuffer() = default;
    // `size` bytes, uninitialised.
    explicit ByteBuffer(std::size_t size)
        : bytes_(size ? std::make_unique_for_overwrite<std::byte[]>(size) : nullptr), size_(size) {}

    std::byte* data() { return bytes_.get(); }
    const std::byte* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::byte> span() { return {bytes_.get(), size_}; }
    std::span<const std::byte> span() const { return {bytes_.get(), size_}; }
    operator std::span<const std::byte>() const { return span(); }

private:
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t size_ = 0;
};

// decode_payload into a buffer that is not zero-filled first: the same
// checks, the same errors, the same contents. On success every byte has been
// written by a chunk; on failure no buffer is returned.
platform::Result<ByteBuffer> decode_payload_buffer(std::span<const std::byte> stored, std::uint64_t expected_len);

}  // namespace zemt
