#include "zemt-bake/archive/zip.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include <lzma.h>
#include <zlib.h>

#include "platform/file.hpp"
#include "platform/large_pages.hpp"
#include "platform/log.hpp"
#include "platform/memory.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/archive/vfs.hpp"

namespace zemt::bake {

using platform::Error;
using platform::Result;

namespace {

constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kLocatorSig = 0x07064B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint64_t kEndWindow = 66022;  // 22-byte end record + a comment of up to 65535 bytes + locator
// Output buffers start at most this large and grow as the stream delivers.
constexpr std::size_t kReserveCap = std::size_t{32} << 20;

std::uint16_t le16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | (std::to_integer<unsigned>(p[1]) << 8));
}
std::uint32_t le32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | (std::to_integer<std::uint32_t>(p[1]) << 8) |
           (std::to_integer<std::uint32_t>(p[2]) << 16) | (std::to_integer<std::uint32_t>(p[3]) << 24);
}

// Reads fixed fields of the directory buffer, failing with the field's offset.
struct DirCursor {
    std::span<const std::byte> buf;
    Result<std::uint16_t> u16(std::uint64_t at) const {
        if (at > buf.size() || buf.size() - at < 2) return platform::failf("truncated zip at {}", at);
        return le16(buf.data() + at);
    }
    Result<std::uint32_t> u32(std::uint64_t at) const {
        if (at > buf.size() || buf.size() - at < 4) return platform::failf("truncated zip at {}", at);
        return le32(buf.data() + at);
    }
};

using platform::sat_add;

Result<std::uint64_t> backing_size(const Pk3Backing& backing) {
    if (auto* b = std::get_if<Pk3BytesBacking>(&backing)) return b->bytes.size();
    const auto& path = std::get<Pk3FileBacking>(backing).path;
    auto meta = platform::stat(path);
    if (!meta) {
        Error e(meta.error().message());
        e.context("stat " + path.string());
        return std::unexpected(std::move(e));
    }
    return meta->size;
}

std::size_t initial_reserve(std::uint64_t size) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, kReserveCap));
}

// Room for the whole recorded output (at most one entry's cap), taken
// before a decoder writes past its first room: the output then grows
// inside it and is never copied again, so the bytes live once while they
// are made, as the memory plan counts them (growing by doubling held the
// old room and the new one together, half as much again as the entry).
// Room not yet written costs no memory.
void take_whole_room(Bytes& out, std::uint64_t size) {
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxZipEntrySize)));
}

// No deflate stream makes more than this many bytes for each of its own
// (a match of 258 bytes in under two bits at best).
constexpr std::uint64_t kDeflateMostRatio = 1032;
// The least first room, for the few bytes a decoder holds beyond the ratio.
constexpr std::uint64_t kFirstRoomLeast = std::uint64_t{64} << 10;

// The room a decoder takes before it writes, for an output recorded as
// `size` bytes from `packed` bytes of stream: the whole when the stream
// could make that much at deflate's greatest ratio (every real entry and
// lump), else what it could make. A header that claims more than its bytes
// hold so costs what they hold; an LZMA stream that does make more (it can
// pass that ratio) takes the whole recorded size once it fills this room,
// copying what it made once.
std::uint64_t first_room(std::uint64_t size, std::uint64_t packed) {
    return std::min({size, kMaxZipEntrySize,
                     std::max(kFirstRoomLeast, platform::sat_mul(packed, kDeflateMostRatio))});
}

// Makes `out` `want` bytes long (at most `size`), growing it past its
// first room into the whole recorded size.
void grow_output(Bytes& out, std::uint64_t want, std::uint64_t size) {
    if (want > out.capacity()) take_whole_room(out, size);
    out.resize(static_cast<std::size_t>(want));
}

}  // namespace

Result<Bytes> read_range(const Pk3Backing& backing, std::uint64_t offset, std::uint64_t length) {
    if (auto* b = std::get_if<Pk3BytesBacking>(&backing)) {
        if (sat_add(offset, length) > b->bytes.size()) return platform::failf("truncated zip at {}+{}", offset, length);
        auto first = b->bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
    }
    const auto& path = std::get<Pk3FileBacking>(backing).path;
    auto file = platform::File::open(path, platform::Access::Read);
    if (!file) {
        Error e(file.error().message());
        e.context("open " + path.string());
        return std::unexpected(std::move(e));
    }
    auto read_error = [&](std::string cause) {
        Error e(std::move(cause));
        e.context(fmt::format("{}: read {} bytes at {}", path.string(), length, offset));
        return std::unexpected(std::move(e));
    };
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        Error e("offset is past any file");
        e.context(fmt::format("{}: seek to {}", path.string(), offset));
        return std::unexpected(std::move(e));
    }
    // The length comes from the archive: it is held against the file's size
    // before a buffer of that size is made.
    auto size = file->size();
    if (!size) return read_error(size.error().message());
    if (sat_add(offset, length) > *size) return read_error("unexpected end of file");
    Bytes out(static_cast<std::size_t>(length));
    auto got = file->read_at(offset, out);
    if (!got) return read_error(got.error().message());
    if (*got != out.size()) return read_error("unexpected end of file");
    return out;
}

Result<Pk3ArchivePtr> pk3_open(std::string label, Pk3Backing backing) {
    ZEMT_TRY(std::uint64_t size, backing_size(backing));
    if (size <= 21) return platform::failf("{}: {} bytes is too short to be a zip", label, size);
    const std::uint64_t window_len = std::min(size, kEndWindow);
    ZEMT_TRY(Bytes window, read_range(backing, size - window_len, window_len));

    std::optional<std::size_t> end_at;
    for (std::size_t pos = window.size() - 22 + 1; pos-- > 0;) {
        if (le32(window.data() + pos) == kEndSig) {
            end_at = pos;
            break;
        }
    }
    if (!end_at) return platform::failf("{}: no zip end-of-central-directory", label);
    const std::byte* end = window.data() + *end_at;
    const std::uint16_t total = le16(end + 10);
    const std::uint32_t dir_size = le32(end + 12);
    const std::uint32_t dir_offset = le32(end + 16);
    if (total == 0xFFFF || dir_offset == 0xFFFFFFFFu ||
        (*end_at >= 20 && le32(window.data() + *end_at - 20) == kLocatorSig))
        return platform::failf("{}: zip64 is not supported", label);
    if (std::uint64_t{dir_offset} + dir_size > size)
        return platform::failf("{}: the central directory at {}+{} runs past the {} byte file", label, dir_offset,
                               dir_size, size);
    window = {};
    ZEMT_TRY(Bytes dir, read_range(backing, dir_offset, dir_size));

    auto archive = std::make_shared<Pk3Archive>();
    // Room for the entries the directory's bytes can hold (46 bytes each at
    // least), not for what the end record claims.
    archive->entries.reserve(std::min<std::size_t>(total, dir.size() / 46));
    DirCursor cur{dir};
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (at == dir.size())
            return platform::failf("{}: the end record claims {} entries, the central directory holds {}", label,
                                   total, i);
        ZEMT_TRY(std::uint32_t sig, cur.u32(at));
        if (sig != kCentralSig) return platform::failf("{}: bad central directory entry", label);
        ZEMT_TRY(std::uint16_t flags, cur.u16(at + 8));
        ZEMT_TRY(std::uint16_t method, cur.u16(at + 10));
        ZEMT_TRY(std::uint32_t crc, cur.u32(at + 16));
        ZEMT_TRY(std::uint32_t csize, cur.u32(at + 20));
        ZEMT_TRY(std::uint32_t usize, cur.u32(at + 24));
        ZEMT_TRY(std::uint16_t n, cur.u16(at + 28));
        ZEMT_TRY(std::uint16_t x, cur.u16(at + 30));
        ZEMT_TRY(std::uint16_t c, cur.u16(at + 32));
        ZEMT_TRY(std::uint32_t local, cur.u32(at + 42));
        const std::uint64_t name_at = at + 46;
        if (name_at + n > dir.size()) return platform::failf("{}: truncated entry name", label);
        std::string name = utf8_lossy(std::span<const std::byte>(dir.data() + name_at, n));
        if (flags & 1) {
            platform::log::warn("zemt_bake::q3::pk3", "{}: {} is encrypted; skipped", label, name);
        } else if (!(name.size() > 0 && name.back() == '/')) {
            archive->entries.insert_or_assign(vfs_key(name), Pk3Entry{csize, usize, local, method, crc});
        }
        at = name_at + n + x + c;
    }
    archive->label = std::move(label);
    archive->backing = std::move(backing);
    return Pk3ArchivePtr(std::move(archive));
}

Result<Pk3ArchivePtr> open_zip(const std::filesystem::path& path) {
    return pk3_open(path.string(), Pk3FileBacking{path});
}

bool pk3_contains(const Pk3Archive& archive, std::string_view name) {
    return archive.entries.contains(vfs_key(name));
}

Result<Bytes> inflate_raw(std::span<const std::byte> data, std::uint64_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return platform::fail("cannot start the deflate decoder");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&zs};
    Bytes out;
    const std::uint64_t first = first_room(limit, data.size());
    out.reserve(static_cast<std::size_t>(first));
    out.resize(initial_reserve(first));
    std::size_t produced = 0;
    std::size_t fed = 0;
    std::byte probe[1];
    for (;;) {
        if (zs.avail_in == 0 && fed < data.size()) {
            const std::size_t chunk = std::min<std::size_t>(data.size() - fed, std::size_t{1} << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data() + fed));
            zs.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        if (produced == out.size() && out.size() < limit)
            grow_output(out, std::min<std::uint64_t>(limit, std::max<std::size_t>(out.size() * 2, 4096)), limit);
        // Once the recorded size is reached, a one-byte probe tells whether
        // the stream wants to go on.
        const bool probing = produced == out.size();
        std::byte* dst = probing ? probe : out.data() + produced;
        const std::size_t room = probing ? 1 : std::min<std::size_t>(out.size() - produced, std::size_t{1} << 30);
        zs.next_out = reinterpret_cast<Bytef*>(dst);
        zs.avail_out = static_cast<uInt>(room);
        const uInt in_before = zs.avail_in;
        const int r = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = room - zs.avail_out;
        if (probing && got > 0)
            return platform::failf("the stream inflates past the entry's recorded {} bytes", limit);
        produced += got;
        if (r == Z_STREAM_END) break;
        if (r == Z_OK && (got > 0 || zs.avail_in != in_before)) continue;
        if (r == Z_OK || r == Z_BUF_ERROR) {
            if (zs.avail_in == 0 && fed >= data.size())
                return platform::fail("the deflate stream ends before its final block");
            if (got == 0 && zs.avail_in == in_before) return platform::fail("the deflate decoder made no progress");
            continue;
        }
        return platform::failf("bad deflate data: {}", zs.msg ? zs.msg : "decoder error");
    }
    out.resize(produced);
    return out;
}

namespace {

// The one zlib inflater: appends the stream's output to `out`, taking at
// first `reserve` bytes of room past what `out` holds (it never takes less
// than its own capacity gives) and at most `limit` new bytes.
platform::Status inflate_zlib_onto(std::span<const std::uint8_t> data, std::uint64_t limit, std::uint64_t reserve,
                                   const InflateStop& stop, std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return platform::fail("cannot start the deflate decoder");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&zs};
    const std::uint64_t start = out.size();
    // No more than `ceiling` bytes are ever added: one past the limit, so a
    // stream that passes it is seen without writing more, and while a stop's
    // head is awaited (for its bound or its length), the head.
    std::uint64_t ceiling = platform::sat_add(limit, 1);
    const bool awaits_head = (stop.most || stop.declared) && stop.head > 0;
    if (awaits_head) ceiling = std::min<std::uint64_t>(ceiling, stop.head);
    bool head_out = !awaits_head;
    std::optional<std::uint64_t> most;
    // Fresh room is written once, as it comes out: large-page memory, so
    // that a large output faults in 2 MiB at a time.
    const auto fresh_room = [&](std::size_t room) {
        out.reserve(room);
        platform::advise_large_pages(out.data() + out.size(), out.capacity() - out.size());
    };
    const auto take_room = [&](std::uint64_t want) {
        const std::uint64_t room = platform::sat_add(start, std::min({want, limit, ceiling}));
        if (room > out.capacity()) fresh_room(static_cast<std::size_t>(room));
    };
    take_room(reserve);
    // Whether the head told the output's length and the room holds it: the
    // ratio's estimate below is then not needed.
    bool sized = false;
    // Once this much of the stream is read (or all of it), the ratio so far
    // says how much the whole gives, and the room then grows at once to that
    // and an eighth more: a large output grows while it is small, not by
    // copying itself at each doubling.
    constexpr std::size_t kEstimateAfter = std::size_t{1} << 20;
    std::optional<std::uint64_t> estimate;
    // Growth is never less than doubling, so that appending chunk after
    // chunk copies the output a bounded number of times, and never passes
    // the ceiling.
    const auto grow = [&] {
        const std::uint64_t grown = std::max<std::uint64_t>({out.capacity() * 2, 65536, estimate.value_or(0)});
        fresh_room(static_cast<std::size_t>(std::min(grown, platform::sat_add(start, ceiling))));
    };
    std::size_t fed = 0;
    std::uint64_t produced = 0;
    for (;;) {
        // The input goes in whole (zlib reads it in place, never writes it),
        // in slices of what a uInt counts: fed in small pieces, zlib copies
        // its window after each, which costs as much again as the output.
        if (zs.avail_in == 0 && fed < data.size()) {
            const std::size_t n = std::min<std::size_t>(data.size() - fed, std::numeric_limits<uInt>::max());
            zs.next_in = const_cast<Bytef*>(data.data() + fed);
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        // Output goes straight into the vector's spare room, which never
        // passes the ceiling.
        if (out.size() == out.capacity()) grow();
        // At most 1 MiB a round is zeroed before zlib writes it, and hardly
        // more than the input left can give (deflate's largest ratio is 1032,
        // with the few bytes zlib holds and a pending match of at most 258):
        // the last round of a stream, which often only reads its check,
        // zeroes little. A round that fills its room gets another.
        const std::size_t before = out.size();
        const std::uint64_t can_give = platform::sat_add(platform::sat_mul(std::uint64_t{zs.avail_in} + 8, 1032), 1024);
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
            {out.capacity() - before, platform::sat_add(start, ceiling) - before, std::uint64_t{1} << 20, can_give}));
        out.resize(before + room);
        zs.next_out = out.data() + before;
        zs.avail_out = static_cast<uInt>(room);
        const int r = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = room - zs.avail_out;
        out.resize(before + got);
        produced += got;
        if (produced > limit) return platform::failf("the zone inflates past {} bytes", limit);
        if (!head_out && produced >= stop.head) {
            head_out = true;
            const auto head = std::span<const std::uint8_t>(out).subspan(static_cast<std::size_t>(start), stop.head);
            ceiling = platform::sat_add(limit, 1);
            if (stop.most) {
                most = stop.most(head);
                ceiling = std::min(ceiling, *most);
            }
            const std::uint64_t length = stop.declared ? stop.declared(head) : most.value_or(0);
            sized = length > stop.head && length <= platform::sat_mul(std::uint64_t{data.size()}, kMostBelievedRatio);
            take_room(sized ? std::max(reserve, length) : reserve);
        }
        if (most && produced >= *most) {
            out.resize(static_cast<std::size_t>(start + *most));
            return {};
        }
        if (const std::uint64_t consumed = fed - zs.avail_in;
            !sized && !estimate && consumed > 0 && consumed >= std::min(data.size(), kEstimateAfter)) {
            const std::uint64_t whole = platform::sat_mul(produced, data.size()) / consumed;
            estimate = platform::sat_add(start, platform::sat_add(whole, whole / 8));
            // The room grows now only where the ratio says the output needs
            // more than the room it has: the eighth more is spare room, not
            // a reason to copy what an append holds.
            if (platform::sat_add(start, whole) > out.capacity()) grow();
        }
        if (r == Z_STREAM_END) break;
        // No progress (Z_BUF_ERROR) only asks for more input or more room,
        // which the next round gives; with every byte read and room left
        // over, the stream ended early.
        if (r == Z_OK || (r == Z_BUF_ERROR && (zs.avail_in == 0 || zs.avail_out == 0))) {
            if (zs.avail_in == 0 && fed >= data.size() && zs.avail_out != 0)
                return platform::fail("incomplete deflate stream");
            continue;
        }
        if (r == Z_MEM_ERROR) return platform::fail("the deflate decoder ran out of memory");
        return platform::fail("corrupt deflate stream");
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> data, std::uint64_t limit,
                                               std::uint64_t reserve, const InflateStop& stop) {
    std::vector<std::uint8_t> out;
    ZEMT_TRY_VOID(inflate_zlib_onto(data, limit, reserve, stop, out));
    return out;
}

platform::Status inflate_zlib_append(std::span<const std::uint8_t> data, std::uint64_t limit,
                                     std::vector<std::uint8_t>& out) {
    return inflate_zlib_onto(data, limit, 0, {}, out);
}

namespace {

// Which way one decoding of an LZMA stream ended.
enum class LzmaEnd { done, failed, needs_larger_dictionary };

// The decoder's own memory (its dictionary, the larger part) is taken
// through operator new as every other buffer of the bake is, so that it is
// counted with them; none to be had is the decoder's memory error.
void* lzma_take(void*, std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return ::operator new(bytes ? bytes : 1, std::nothrow);
}
void lzma_give(void*, void* p) { ::operator delete(p); }
constexpr lzma_allocator kLzmaAllocator{lzma_take, lzma_give, nullptr};

// Decodes the stream once with a dictionary of `dict_size` bytes into `out`
// (its room kept from an earlier try), leaving the bytes made in `produced`;
// `can_grow`: a larger dictionary may be tried.
LzmaEnd lzma1_decode_with(const lzma_options_lzma& base, std::uint32_t dict_size, bool can_grow,
                          std::span<const std::byte> stream, std::uint64_t size, Bytes& out, std::size_t& produced,
                          platform::Error& error) {
    lzma_options_lzma opt = base;
    opt.dict_size = dict_size;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream zs = LZMA_STREAM_INIT;
    zs.allocator = &kLzmaAllocator;
    lzma_ret r = lzma_raw_decoder(&zs, filters);
    if (r != LZMA_OK) {
        error = Error(fmt::format("the lzma decoder refused the properties (code {})", static_cast<int>(r)));
        return LzmaEnd::failed;
    }
    struct Guard {
        lzma_stream* z;
        ~Guard() { lzma_end(z); }
    } guard{&zs};
    produced = 0;
    zs.next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    zs.avail_in = stream.size();
    std::uint8_t probe[1];
    for (;;) {
        if (produced == out.size() && out.size() < size)
            grow_output(out, std::min<std::uint64_t>(size, std::max<std::size_t>(out.size() * 2, 4096)), size);
        const bool probing = produced == out.size();
        std::uint8_t* dst = probing ? probe : reinterpret_cast<std::uint8_t*>(out.data() + produced);
        const std::size_t room = probing ? 1 : out.size() - produced;
        zs.next_out = dst;
        zs.avail_out = room;
        r = lzma_code(&zs, LZMA_FINISH);
        const std::size_t got = room - zs.avail_out;
        if (probing && got > 0) {
            error = Error(fmt::format("the stream decodes past its recorded {} bytes", size));
            return LzmaEnd::failed;
        }
        produced += got;
        if (r == LZMA_STREAM_END) return LzmaEnd::done;
        if (r == LZMA_OK) continue;
        if (r == LZMA_DATA_ERROR && produced == size) {
            error = Error(fmt::format("the stream decodes past its recorded {} bytes", size));
            return LzmaEnd::failed;
        }
        // A match may reach back as far as the bytes made so far: once those
        // come near the dictionary's size (the decoder keeps a little of it
        // for itself), the stream may only need a larger one.
        if (r == LZMA_DATA_ERROR && can_grow && produced >= dict_size / 2) return LzmaEnd::needs_larger_dictionary;
        switch (r) {
            case LZMA_BUF_ERROR: error = Error("the lzma stream is truncated"); break;
            case LZMA_DATA_ERROR: error = Error("the lzma stream is corrupt"); break;
            case LZMA_MEM_ERROR: error = Error("out of memory in the lzma decoder"); break;
            case LZMA_OPTIONS_ERROR: error = Error("unsupported lzma options"); break;
            default: error = Error(fmt::format("the lzma decoder failed (code {})", static_cast<int>(r))); break;
        }
        return LzmaEnd::failed;
    }
}

}  // namespace

Result<Bytes> lzma1_decode(std::span<const std::byte> props, std::span<const std::byte> stream, std::uint64_t size) {
    if (props.size() != 5) return platform::fail("lzma properties must be 5 bytes");
    const unsigned d = std::to_integer<unsigned>(props[0]);
    if (d >= 9 * 5 * 5) return platform::failf("bad lzma properties byte {}", d);
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 6)) return platform::fail("cannot set up the lzma decoder");
    opt.lc = d % 9;
    opt.lp = (d / 9) % 5;
    opt.pb = d / 45;
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt.ext_size_low = static_cast<std::uint32_t>(size);
    opt.ext_size_high = static_cast<std::uint32_t>(size >> 32);
    // No match reaches further back than the output is long, so a
    // dictionary larger than the output is never needed. The decoder takes
    // its dictionary whole when it starts: at first no larger than the room
    // the stream's own length gives its output, so a stream that claims more
    // than it makes costs what it makes. A stream that makes more and then
    // reaches further back is decoded again (to the same bytes) with a
    // dictionary eight times larger, or twice what it made: the dictionary
    // stays within sixteen times what the stream made, the tries within a
    // few, and their work within a few times the output's.
    const std::uint32_t dict = le32(props.data() + 1);
    const std::uint64_t whole = std::max<std::uint64_t>(std::min<std::uint64_t>(dict, size), LZMA_DICT_SIZE_MIN);
    const std::uint64_t first = first_room(size, stream.size());
    std::uint64_t dict_size = std::max<std::uint64_t>(std::min(whole, first), LZMA_DICT_SIZE_MIN);
    Bytes out;
    out.reserve(static_cast<std::size_t>(first));
    out.resize(initial_reserve(first));
    std::size_t produced = 0;
    Error error;
    for (;;) {
        const LzmaEnd end = lzma1_decode_with(opt, static_cast<std::uint32_t>(dict_size), dict_size < whole, stream,
                                              size, out, produced, error);
        if (end == LzmaEnd::done) break;
        if (end == LzmaEnd::failed) return std::unexpected(std::move(error));
        dict_size = std::min(whole, std::max(platform::sat_mul(dict_size, 8), platform::sat_mul(produced, 2)));
    }
    out.resize(produced);
    return out;
}

namespace {

std::uint32_t crc32_of(std::span<const std::byte> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    for (std::size_t left = bytes.size(); left > 0;) {
        const std::size_t chunk = std::min<std::size_t>(left, std::size_t{1} << 30);
        crc = crc32(crc, p, static_cast<uInt>(chunk));
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// The entry's bytes held against what the directory records of them.
Result<Bytes> checked(Result<Bytes> bytes, const Pk3Archive& archive, std::string_view name, const Pk3Entry& e) {
    if (!bytes) return bytes;
    if (bytes->size() != e.size)
        return platform::failf("{}: {} is damaged: it holds {} bytes where the directory records {}", archive.label,
                               name, bytes->size(), e.size);
    if (const std::uint32_t crc = crc32_of(*bytes); crc != e.crc32)
        return platform::failf("{}: {} is damaged: its CRC-32 is {:08x} where the directory records {:08x}",
                               archive.label, name, crc, e.crc32);
    return bytes;
}

Result<Bytes> decoded_entry(const Pk3Archive& archive, std::string_view name, const Pk3Entry& e,
                            platform::MemoryReservation& share) {
    const auto& label = archive.label;
    if (e.size > kMaxZipEntrySize || e.compressed_size > kMaxZipEntrySize)
        return platform::failf("{}: {} claims {} bytes ({} stored), over the {} bytes one entry may have", label, name,
                               e.size, e.compressed_size, kMaxZipEntrySize);
    // What the entry unpacks to is held against the bake's memory plan
    // before it is read.
    ZEMT_TRY_VOID(platform::check_memory_need(fmt::format("{}: {} needs", label, name), e.size));
    // The stored bytes, and for a packed entry what they unpack to, are held
    // from the plan while the entry is read.
    ZEMT_TRY_VOID(share.grow(label, name, e.method == 0 ? e.compressed_size : e.compressed_size + e.size));
    ZEMT_TRY(Bytes local, read_range(archive.backing, e.header_offset, 30));
    if (le32(local.data()) != kLocalSig) return platform::failf("{}: bad local header for {}", label, name);
    const std::uint64_t data_at = e.header_offset + 30 + le16(local.data() + 26) + le16(local.data() + 28);
    auto data = read_range(archive.backing, data_at, e.compressed_size);
    if (!data) {
        data.error().context(fmt::format("{}: {} runs past the file", label, name));
        return std::unexpected(std::move(data).error());
    }
    switch (e.method) {
        case 0: return std::move(*data);
        case 8: return platform::with_context(inflate_raw(*data, e.size), fmt::format("{}: inflate {}", label, name));
        case 14: {
            if (data->size() <= 8) return platform::failf("{}: {} has a truncated lzma header", label, name);
            std::span<const std::byte> all(*data);
            return platform::with_context(lzma1_decode(all.subspan(4, 5), all.subspan(9), e.size),
                                          fmt::format("{}: {}", label, name));
        }
        default: return platform::failf("{}: {} uses zip method {}", label, name, e.method);
    }
}

}  // namespace

Result<Bytes> pk3_read_entry(const Pk3Archive& archive, std::string_view name, platform::MemoryReservation* keep) {
    auto it = archive.entries.find(vfs_key(name));
    if (it == archive.entries.end()) return platform::failf("{}: no entry {}", archive.label, name);
    platform::MemoryReservation share;
    auto bytes = checked(decoded_entry(archive, name, it->second, share), archive, name, it->second);
    if (bytes && keep) {
        // What the read held beside the bytes is gone with it.
        share.shrink_to(bytes->size());
        keep->merge(std::move(share));
    }
    return bytes;
}

}  // namespace zemt::bake
