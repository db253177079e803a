#pragma once
// Zip archives as the game archives use them (.pk3 and the zips of other
// games): the end record and central directory are indexed at open, entries
// are read one at a time, stored, deflated or LZMA-compressed. An opened
// archive never changes and may be read from any number of threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "platform/memory.hpp"
#include "platform/utf8.hpp"

namespace zemt::bake {

using Bytes = std::vector<std::byte>;

// The archive file itself: every read opens it, reads and closes it again.
struct Pk3FileBacking {
    std::filesystem::path path;
};
// The whole archive held in memory.
struct Pk3BytesBacking {
    Bytes bytes;
};
using Pk3Backing = std::variant<Pk3FileBacking, Pk3BytesBacking>;

struct Pk3Entry {
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;           // uncompressed size as the directory records it
    std::uint64_t header_offset = 0;  // where the local header starts
    std::uint16_t method = 0;         // 0 stored, 8 deflate, 14 LZMA
    std::uint32_t crc32 = 0;          // CRC-32 of the uncompressed bytes as the directory records it
};

struct Pk3Archive {
    std::string label;  // heads every message about this archive
    Pk3Backing backing;
    std::unordered_map<std::string, Pk3Entry> entries;  // by vfs_key of the name
};

using Pk3ArchivePtr = std::shared_ptr<const Pk3Archive>;

// The largest entry (compressed or not) this reader will produce. A zip
// entry's sizes are 32-bit numbers read from the file; one that claims more
// than this is refused before anything is allocated for it.
inline constexpr std::uint64_t kMaxZipEntrySize = std::uint64_t{1} << 30;

// Finds the end record, reads the central directory and indexes it.
platform::Result<Pk3ArchivePtr> pk3_open(std::string label, Pk3Backing backing);
// pk3_open with the path as label and a file backing of that path.
platform::Result<Pk3ArchivePtr> open_zip(const std::filesystem::path& path);

// The uncompressed bytes of the entry whose key equals vfs_key(name),
// checked against the size and CRC-32 the directory records for it: an
// entry whose bytes differ is refused as damaged, naming what differs.
// The read takes a share of the memory plan for what it holds (the stored
// bytes and what they unpack to) before it reads, refused as a share is,
// with the archive's label as the stage and the entry's name as its count;
// the share is given back when the read ends, or moved into `keep`, when
// given, to be held while the bytes live. Every name of the directory is
// read on its own: names that share one stored stream are counted once for
// each read.
platform::Result<Bytes> pk3_read_entry(const Pk3Archive& archive, std::string_view name,
                                       platform::MemoryReservation* keep = nullptr);
// Whether vfs_key(name) is indexed; reads nothing.
bool pk3_contains(const Pk3Archive& archive, std::string_view name);
// Exactly `length` bytes at `offset` of the backing.
platform::Result<Bytes> read_range(const Pk3Backing& backing, std::uint64_t offset, std::uint64_t length);

// Raw deflate (no zlib header) into at most `limit` bytes; more is an error.
platform::Result<Bytes> inflate_raw(std::span<const std::byte> data, std::uint64_t limit);
// Where a zlib inflate may end early, for output whose first bytes say how
// long it is: once `head` bytes are out, `most` sees them and answers how
// many bytes the caller can use at most. The output is then never longer
// than that: a stream that holds more ends the inflate with exactly that
// many bytes, without its rest (or its Adler-32) being read. Until the head
// is out, no more room than `head` is taken. Where the head only tells the
// output's length (`declared`), that length is taken as room at once, so a
// large output is never copied as it grows, but it bounds nothing: a stream
// that holds more grows past it. With `most` and no `declared`, `most` is
// the room. A length of more than `kMostBelievedRatio` times the stream's
// is not believed (the room then grows as the output comes).
struct InflateStop {
    std::size_t head = 0;
    std::function<std::uint64_t(std::span<const std::uint8_t> head)> most;
    std::function<std::uint64_t(std::span<const std::uint8_t> head)> declared;
};
// Zones and chunks inflate a few times their stream's length; this is far
// above that, and keeps the room a hostile head can ask for proportional to
// the bytes it came in.
inline constexpr std::uint64_t kMostBelievedRatio = 64;
// A zlib stream (RFC 1950: the two-byte header, deflate data, the Adler-32
// of the output, which must match) into a vector that starts with `reserve`
// bytes of room and grows as needed: once the first MiB of the stream is
// read, to what its ratio so far says the whole takes. The stream is read in
// place; bytes after its end are ignored. A stream whose bytes are all read
// before its end fails with "incomplete deflate stream", bad data or a wrong
// checksum with "corrupt deflate stream", and output that would pass `limit`
// bytes with "the zone inflates past {limit} bytes" (the zones of the IW
// games are its callers).
platform::Result<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> data, std::uint64_t limit,
                                                         std::uint64_t reserve = 0, const InflateStop& stop = {});
// The same, appended to `out` (which keeps what it held, and grows from its
// own capacity): at most `limit` bytes are added. On failure `out` holds what
// was inflated before it.
platform::Status inflate_zlib_append(std::span<const std::uint8_t> data, std::uint64_t limit,
                                     std::vector<std::uint8_t>& out);
// An LZMA1 stream of exactly `size` unpacked bytes, with or without an end
// marker, given its five property bytes.
platform::Result<Bytes> lzma1_decode(std::span<const std::byte> props, std::span<const std::byte> stream,
                                     std::uint64_t size);

// Text of bytes with every invalid UTF-8 sequence replaced by U+FFFD.
using platform::utf8_lossy;

}  // namespace zemt::bake
