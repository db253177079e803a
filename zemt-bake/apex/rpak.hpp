#pragma once
// RPak archives (format version 8): the 128-byte header, the tables at the
// start of the decompressed body (streaming file names, segments, pages,
// assets) and reads of the body on demand. An Oodle body is cut by the seek
// walk into spans ("chunks") that decode independently; a chunk is decoded
// the first time a read touches it and stays decoded for the pak's life.
//
// An opened pak is shared read-only between threads; the only thing that
// changes is each chunk's cell, which goes once from empty to filled.
// Decoding runs outside any lock: of two threads decoding the same chunk the
// first to finish stores its buffer and both answer the stored bytes. A
// failed decode leaves the cell empty, so a later read tries again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/mapped_file.hpp"
#include "trovex/seek.hpp"

namespace zemt::bake::apex {

using Bytes = std::vector<std::byte>;

inline constexpr std::uint32_t kRpakMagic = 0x6B615052;  // "RPak"
inline constexpr std::uint64_t kRpakHeaderSize = 128;

// A place in a page: {page, offset}. Null when either word is 0xFFFFFFFF.
struct PagePointer {
    std::uint32_t page = 0xFFFFFFFF;
    std::uint32_t offset = 0xFFFFFFFF;
    bool is_null() const { return page == 0xFFFFFFFF || offset == 0xFFFFFFFF; }
    bool operator==(const PagePointer&) const = default;
};

struct RpakSegment {
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    std::uint64_t size = 0;
    bool operator==(const RpakSegment&) const = default;
};

struct RpakPage {
    std::uint64_t body_offset = 0;  // where the page's bytes start in the body
    std::uint32_t segment = 0;
    std::uint32_t size = 0;
    bool operator==(const RpakPage&) const = default;
};

struct RpakAsset {
    std::uint64_t guid = 0;
    PagePointer header;
    PagePointer data;
    std::int64_t starpak_offset = -1;           // negative: none
    std::int64_t optional_starpak_offset = -1;  // negative: none
    std::uint32_t type = 0;                     // four ASCII letters, little-endian
    std::uint32_t word_44 = 0;
    std::uint32_t word_38 = 0;
    std::uint16_t word_40 = 0;
    std::uint8_t version = 0;
    bool operator==(const RpakAsset&) const = default;
};

// The four letters of an asset type as the little-endian u32 the tables hold.
constexpr std::uint32_t asset_type_code(const char (&letters)[5]) {
    return std::uint32_t(std::uint8_t(letters[0])) | std::uint32_t(std::uint8_t(letters[1])) << 8 |
           std::uint32_t(std::uint8_t(letters[2])) << 16 | std::uint32_t(std::uint8_t(letters[3])) << 24;
}

struct RpakHeader {
    std::uint64_t word_08 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t decompressed_size = 0;
    std::uint32_t count_54 = 0;
    std::uint32_t asset_count = 0;
    std::uint32_t count_5c = 0;
    std::uint32_t count_60 = 0;
    std::uint32_t count_64 = 0;
    std::uint32_t count_68 = 0;
    std::uint32_t count_74 = 0;
    std::uint32_t count_78 = 0;
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
    std::uint16_t starpak_names_size = 0;
    std::uint16_t optional_starpak_names_size = 0;
    std::uint16_t segment_count = 0;
    std::uint16_t page_count = 0;
    std::uint16_t patch_count = 0;
};

// One chunk's cell: empty until the chunk is first decoded, then its bytes
// for good.
class ChunkCell {
public:
    ChunkCell() = default;
    ~ChunkCell() { delete bytes_.load(std::memory_order_relaxed); }
    ChunkCell(const ChunkCell&) = delete;
    ChunkCell& operator=(const ChunkCell&) = delete;

    // The stored bytes, or null while empty.
    const Bytes* get() const { return bytes_.load(std::memory_order_acquire); }
    // The first of the stored bytes, or null while empty (or when the stored
    // bytes are none): one load less than get()->data().
    const std::byte* data() const { return data_.load(std::memory_order_acquire); }
    // Stores `fresh` unless the cell is already filled; answers what the cell
    // holds afterwards (the earlier bytes when another thread won).
    const Bytes* set(std::unique_ptr<Bytes> fresh);

private:
    std::atomic<Bytes*> bytes_{nullptr};
    std::atomic<const std::byte*> data_{nullptr};
};

struct RpakChunk {
    trovex::SeekChunk span;  // input from file offset 128, output in body offsets
};

// Bytes of a body read: borrowed from a decoded chunk (valid as long as the
// pak) or owned (a read that spans chunks).
class RpakBytes {
public:
    RpakBytes() = default;
    static RpakBytes borrowed(std::span<const std::byte> view) {
        RpakBytes b;
        b.view_ = view;
        return b;
    }
    static RpakBytes owned(Bytes bytes) {
        RpakBytes b;
        b.owned_ = std::move(bytes);
        b.is_owned_ = true;
        return b;
    }
    std::span<const std::byte> bytes() const { return is_owned_ ? std::span<const std::byte>(owned_) : view_; }
    std::size_t size() const { return bytes().size(); }
    bool is_borrowed() const { return !is_owned_; }
    // The bytes as an owned buffer (a copy when borrowed).
    Bytes to_owned() && {
        if (is_owned_) return std::move(owned_);
        return Bytes(view_.begin(), view_.end());
    }

private:
    std::span<const std::byte> view_;
    Bytes owned_;
    bool is_owned_ = false;
};

struct Rpak {
    platform::MappedFile map;
    std::vector<RpakChunk> chunks;
    std::unique_ptr<ChunkCell[]> cells;  // one per chunk
    bool chunks_ordered = false;         // each chunk starts at or after the end of the one before
    // When chunk i spans body offsets [i << shift, (i + 1) << shift) (the
    // last one cut at the body's end): shift; else kNoChunkShift.
    static constexpr std::uint8_t kNoChunkShift = 0xFF;
    std::uint8_t chunk_shift = kNoChunkShift;
    std::uint64_t body_start = kRpakHeaderSize;
    std::uint64_t compressed_length = 0;
    std::filesystem::path path;
    std::string name;  // the file name; empty when the path has none or it is not valid text
    std::vector<RpakSegment> segments;
    std::vector<RpakPage> pages;
    std::vector<RpakAsset> assets;
    // Whether the assets' GUIDs never decrease in table order; when they do,
    // the asset indices in GUID order, equal GUIDs in table order (so a
    // lookup costs a search, not a scan of the table).
    bool assets_sorted = false;
    std::vector<std::uint32_t> assets_by_guid;
    std::vector<std::uint64_t> tail_words;
    std::vector<std::string> starpak_names;
    std::vector<std::string> optional_starpak_names;
    RpakHeader header;

    // The body's length: the output end of the last chunk.
    std::uint64_t body_size() const { return chunks.empty() ? 0 : chunks.back().span.output_end; }
};

// Opens a pak. `memory_limit` is what the bake may hold: a body that would
// unpack to more is refused before anything is decoded.
platform::Result<Rpak> open_rpak(const std::filesystem::path& path, std::uint64_t memory_limit);

// The names of a name block: NUL-separated, empty pieces skipped, each as
// text (invalid UTF-8 replaced) cut to what follows its last '/' or '\'.
std::vector<std::string> parse_name_list(std::span<const std::byte> block);

// `length` bytes at body offset `offset`: borrowed inside one chunk, owned
// across chunks.
platform::Result<RpakBytes> read_rpak_bytes(const Rpak& pak, std::uint64_t offset, std::uint64_t length);
// Chunk `index` decoded (borrowed).
platform::Result<std::span<const std::byte>> read_rpak_chunk(const Rpak& pak, std::uint64_t index);
namespace detail {

// `length` (> 0) bytes at body offset `offset` when they lie in one chunk
// that is decoded already: the in-chunk path of read_rpak_bytes, inline so
// that a run of small reads overlaps its cache misses. Chunks that tile the
// body in order hold an offset in at most one of them; the chunk this
// thread found last is tried first, then the search by halves (without
// branches). Anything else (a chunk not yet decoded, a read across chunks,
// chunks out of order, every failure) is none, for the full path.
inline const std::byte* rpak_decoded_bytes(const Rpak& pak, std::uint64_t offset, std::uint64_t length) {
    if (!pak.chunks_ordered || pak.chunks.empty()) return nullptr;
    static thread_local std::size_t last = 0;
    const RpakChunk* chunks = pak.chunks.data();
    const std::size_t n = pak.chunks.size();
    // Chunks of one power-of-two size name their own index; else the chunk
    // this thread found last.
    std::size_t i = pak.chunk_shift != Rpak::kNoChunkShift ? static_cast<std::size_t>(offset >> pak.chunk_shift) : last;
    if (!(i < n && chunks[i].span.output_start <= offset && offset < chunks[i].span.output_end)) {
        // The last chunk that starts at or before the offset.
        const RpakChunk* base = chunks;
        for (std::size_t count = n; count > 1;) {
            const std::size_t half = count / 2;
            base = base[half].span.output_start <= offset ? base + half : base;
            count -= half;
        }
        i = static_cast<std::size_t>(base - chunks);
        if (!(chunks[i].span.output_start <= offset && offset < chunks[i].span.output_end)) return nullptr;
        last = i;
    }
    const trovex::SeekChunk& s = chunks[i].span;
    if (length > s.output_end - offset) return nullptr;
    // A decoded chunk holds exactly its span's bytes.
    const std::byte* bytes = pak.cells[i].data();
    return bytes ? bytes + (offset - s.output_start) : nullptr;
}

platform::Result<RpakBytes> rpak_read_at_full(const Rpak& pak, PagePointer at, std::uint64_t length);

}  // namespace detail

// `length` bytes at a page pointer; the offset may equal the page's size.
// A read inside one decoded chunk is answered inline.
inline platform::Result<RpakBytes> rpak_read_at(const Rpak& pak, PagePointer at, std::uint64_t length) {
    if (!at.is_null() && at.page < pak.pages.size() && length != 0) {
        const RpakPage& page = pak.pages[at.page];
        if (at.offset <= page.size)
            if (const std::byte* p = detail::rpak_decoded_bytes(pak, page.body_offset + at.offset, length))
                return RpakBytes::borrowed(std::span<const std::byte>(p, length));
    }
    return detail::rpak_read_at_full(pak, at, length);
}
// The NUL-terminated text at a page pointer, at most 1024 bytes of it,
// invalid UTF-8 replaced.
platform::Result<std::string> rpak_read_cstr(const Rpak& pak, PagePointer at);

// Decodes every chunk now, in parallel; context "decode {path}".
platform::Status decode_all_chunks(const Rpak& pak);
// decode_all_chunks of every pak, in parallel, after checking that their
// bodies together fit `memory_limit`. Of several failures the first in pak
// and chunk order is reported.
platform::Status decode_all_rpaks(std::span<const Rpak* const> paks, std::uint64_t memory_limit);

// The 64-bit name hash assets are stored under: case-blind, '\' as '/'.
std::uint64_t asset_guid(std::span<const std::byte> name);
std::uint64_t asset_guid(std::string_view name);

// The four type letters as text, "????" when they are not valid UTF-8.
std::string asset_type_text(const RpakAsset& asset);

}  // namespace zemt::bake::apex
