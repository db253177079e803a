#include "zemt/file.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"

namespace zemt {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

using platform::sat_add;
using platform::sat_mul;

void put_le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xff));
}

std::uint64_t get_le(const std::byte* p, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint64_t>(p[i]);
    return v;
}

bool tag_byte_ok(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// A format fault found in a named file: the path alone is the outer context line.
Error in_file(Error e, const std::filesystem::path& path) {
    e.context(path.string());
    return e;
}

// An I/O failure while reading a named file: the system's text under "read <path>".
Error read_failure(const Error& io, const std::filesystem::path& path) {
    Error e(io.message());
    e.context(fmt::format("read {}", path.string()));
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tags

TagFault check_section_tag(const SectionTag& tag) {
    if (tag[0] == 0) return TagFault::Empty;
    bool ended = false;
    for (std::uint8_t c : tag) {
        if (ended) {
            if (c != 0) return TagFault::Malformed;
        } else if (c == 0) {
            ended = true;
        } else if (!tag_byte_ok(c)) {
            return TagFault::Malformed;
        }
    }
    return TagFault::None;
}

std::optional<SectionTag> make_section_tag(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    SectionTag tag{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (!tag_byte_ok(c)) return std::nullopt;
        tag[i] = c;
    }
    return tag;
}

std::string section_tag_str(const SectionTag& tag) {
    std::size_t n = 0;
    while (n < tag.size() && tag[n] != 0) ++n;
    // Valid text: plain ASCII (anything else is not shown).
    for (std::size_t i = 0; i < n; ++i)
        if (tag[i] >= 0x80) return {};
    return std::string(reinterpret_cast<const char*>(tag.data()), n);
}

bool is_extension_tag(const SectionTag& tag) {
    for (std::uint8_t c : tag) {
        if (c == 0) break;
        if (c == '.') return true;
    }
    return false;
}

bool is_extension_tag(std::string_view text) { return text.find('.') != std::string_view::npos; }

bool is_writer_owned_tag(std::string_view text) {
    return text == "zemt.assets" || text == "zemt.blobs" || text == "zemt.packs";
}

// ---------------------------------------------------------------------------
// Encoding and digests

void encode_level_header(const LevelHeader& h, Bytes& out) {
    for (std::uint8_t b : kLevelMagic) out.push_back(static_cast<std::byte>(b));
    put_le(out, h.format_version, 4);
    put_le(out, 0, 4);
    put_le(out, h.identity, 8);
    put_le(out, h.table_digest, 8);
    put_le(out, h.section_count, 4);
    put_le(out, 0, 4);
    put_le(out, h.table_offset, 8);
    put_le(out, h.payload_floor, 8);
    put_le(out, 0, 8);
}

void encode_section_entry(const SectionEntry& e, Bytes& out) {
    for (std::uint8_t b : e.tag) out.push_back(static_cast<std::byte>(b));
    put_le(out, e.version, 2);
    put_le(out, e.flags, 2);
    put_le(out, 0, 4);
    put_le(out, e.offset, 8);
    put_le(out, e.stored, 8);
    put_le(out, e.unpacked, 8);
    for (std::uint8_t b : e.digest) out.push_back(static_cast<std::byte>(b));
}

SectionEntry decode_section_entry(std::span<const std::byte, 64> b) {
    SectionEntry e;
    for (std::size_t i = 0; i < 16; ++i) e.tag[i] = static_cast<std::uint8_t>(b[i]);
    e.version = static_cast<std::uint16_t>(get_le(b.data() + 16, 2));
    e.flags = static_cast<std::uint16_t>(get_le(b.data() + 18, 2));
    e.offset = get_le(b.data() + 24, 8);
    e.stored = get_le(b.data() + 32, 8);
    e.unpacked = get_le(b.data() + 40, 8);
    for (std::size_t i = 0; i < 16; ++i) e.digest[i] = static_cast<std::uint8_t>(b[48 + i]);
    return e;
}

Digest16 section_digest(std::span<const std::byte> stored) { return blake3_16(stored); }

namespace {
void feed_prefix(Hasher& h, std::uint32_t count) {
    Bytes prefix;
    for (std::uint8_t b : kLevelMagic) prefix.push_back(static_cast<std::byte>(b));
    put_le(prefix, 0, 4);
    put_le(prefix, count, 4);
    h.update(prefix);
}
}  // namespace

std::uint64_t table_digest(std::span<const std::byte> reserved_region, std::uint32_t section_count) {
    Hasher h;
    feed_prefix(h, section_count);
    h.update(reserved_region);
    return h.finalize_u64();
}

std::uint64_t level_identity(std::span<const SectionEntry> entries) {
    std::vector<const SectionEntry*> in;
    for (const SectionEntry& e : entries)
        if (e.in_identity()) in.push_back(&e);
    std::sort(in.begin(), in.end(), [](const SectionEntry* a, const SectionEntry* b) { return a->tag < b->tag; });
    Hasher h;
    feed_prefix(h, static_cast<std::uint32_t>(in.size()));
    for (const SectionEntry* e : in) {
        Bytes b;
        for (std::uint8_t c : e->tag) b.push_back(static_cast<std::byte>(c));
        put_le(b, e->version, 2);
        put_le(b, 0, 6);
        put_le(b, e->unpacked, 8);
        for (std::uint8_t c : e->digest) b.push_back(static_cast<std::byte>(c));
        h.update(b);
    }
    return h.finalize_u64();
}

std::string identity_hex(std::uint64_t identity) { return fmt::format("{:016x}", identity); }

std::uint64_t payload_floor_for(std::uint64_t n) { return ((128 * n + 1088) & ~std::uint64_t{4095}) + 4096; }

// ---------------------------------------------------------------------------
// Opening

std::uint64_t used_end(std::span<const SectionEntry> entries, std::uint64_t floor) {
    std::uint64_t end = floor;
    for (const SectionEntry& e : entries) end = std::max(end, sat_add(e.offset, e.stored));
    return end;
}

Status check_section_table(std::span<const SectionEntry> entries, std::uint64_t floor, std::uint64_t file_len) {
    if (floor > file_len) return platform::fail("`.zemt` reserved region does not fit in the file");
    std::uint64_t used = floor;
    std::uint64_t unpacked_total = 0;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const SectionEntry& e = entries[j];
        switch (check_section_tag(e.tag)) {
            case TagFault::Empty:
                return std::unexpected(Error("a section tag is empty").context(fmt::format("`.zemt` section {}", j)));
            case TagFault::Malformed:
                return std::unexpected(
                    Error("a section tag is malformed").context(fmt::format("`.zemt` section {}", j)));
            case TagFault::None: break;
        }
        const std::string tag = e.tag_str();
        if (e.stored > kMaxSectionStored) return platform::failf("`.zemt` section {} claims {} B stored", tag, e.stored);
        if (e.offset < floor || e.stored > kU64Max - e.offset || e.offset + e.stored > file_len)
            return platform::failf("`.zemt` section {} runs outside the file", tag);
        const bool extension = e.is_extension();
        if (!extension && !e.in_identity())
            return platform::failf("`.zemt` core section {} is left out of the level's identity", tag);
        if (e.unpacked > (extension ? kMaxExtensionUnpacked : kMaxCoreUnpacked))
            return platform::failf("`.zemt` section {} claims {} bytes", tag, e.unpacked);
        for (std::size_t k = 0; k < j; ++k) {
            if (entries[k].tag == e.tag) return platform::failf("`.zemt` repeats section {}", tag);
        }
        for (std::size_t k = 0; k < j; ++k) {
            const SectionEntry& p = entries[k];
            if (p.offset < e.offset + e.stored && e.offset < sat_add(p.offset, p.stored))
                return platform::failf("`.zemt` section {} overlaps another section", tag);
        }
        used = sat_add(used, e.stored);
        unpacked_total = sat_add(unpacked_total, e.unpacked);
    }
    const std::uint64_t unpacked_cap =
        std::min(sat_add(sat_mul(16, used), kUnpackedAllowance), kMaxTotalUnpacked);
    if (unpacked_total > unpacked_cap)
        return platform::failf("`.zemt` claims {} B unpacked from a {} B file", unpacked_total, used);
    if (file_len > sat_add(used, std::max(used / 16, kMinStrandAllowance)))
        return platform::failf("`.zemt` carries {} B no section refers to", file_len - used);
    return {};
}

namespace {
// The header tests and the table read, over any source with read_exact_at
// (an open file or a mapping), so both paths share one set of tests.
template <class Source>
Result<LevelTable> read_table_from(const Source& file, const std::filesystem::path& path) {
    std::array<std::byte, 64> head{};
    if (auto r = file.read_exact_at(0, head); !r) return std::unexpected(read_failure(r.error(), path));
    auto format_fault = [&](Error e) { return std::unexpected(in_file(std::move(e), path)); };

    if (std::memcmp(head.data(), kLevelMagic.data(), 8) != 0)
        return format_fault(Error("not a .zemt: bad magic"));
    LevelTable out;
    LevelHeader& h = out.header;
    h.format_version = static_cast<std::uint32_t>(get_le(head.data() + 8, 4));
    h.identity = get_le(head.data() + 16, 8);
    h.table_digest = get_le(head.data() + 24, 8);
    h.section_count = static_cast<std::uint32_t>(get_le(head.data() + 32, 4));
    h.table_offset = get_le(head.data() + 40, 8);
    h.payload_floor = get_le(head.data() + 48, 8);
    const std::uint64_t count = h.section_count;

    if (h.format_version != kLevelFormatVersion)
        return format_fault(Error::format("`.zemt` version {}, this build reads {}: re-bake the map",
                                          h.format_version, kLevelFormatVersion));
    if (count > kMaxSectionsRead)
        return format_fault(
            Error::format("`.zemt` claims {} sections where the format carries {}", count, kMaxSectionsRead));
    if (h.payload_floor % 64 != 0 || h.payload_floor - 64 > kMaxReservedRegion)
        return format_fault(Error::format("`.zemt` payload floor {} is not a table boundary", h.payload_floor));
    if ((h.payload_floor - 64) / 64 < count)
        return format_fault(Error::format("`.zemt` section table of {} does not fit the reserved region", count));
    if (h.table_offset < 64 || h.table_offset % 64 != 0 ||
        sat_add(h.table_offset, 64 * count) > h.payload_floor)
        return format_fault(Error::format("`.zemt` section table at {} is outside the reserved region", h.table_offset));

    Bytes table(static_cast<std::size_t>(64 * count));
    if (auto r = file.read_exact_at(h.table_offset, table); !r)
        return std::unexpected(read_failure(r.error(), path));
    out.entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < count; ++j)
        out.entries.push_back(decode_section_entry(std::span<const std::byte, 64>(table.data() + 64 * j, 64)));

    return out;
}
}  // namespace

Result<LevelTable> detail::read_level_table(const platform::File& file, const std::filesystem::path& path) {
    return read_table_from(file, path);
}

Result<LevelTable> detail::read_level_table(const platform::MappedFile& map, const std::filesystem::path& path) {
    return read_table_from(map, path);
}

Result<LevelTable> open_level_mapping(const platform::MappedFile& map, const std::filesystem::path& path) {
    ZEMT_TRY(LevelTable out, detail::read_level_table(map, path));
    if (auto r = check_section_table(out.entries, out.header.payload_floor, map.size()); !r)
        return std::unexpected(in_file(std::move(r).error(), path));
    return out;
}

Result<LevelTable> open_level_file(const platform::File& file, const std::filesystem::path& path,
                                   std::uint64_t file_len) {
    ZEMT_TRY(LevelTable out, detail::read_level_table(file, path));
    if (auto r = check_section_table(out.entries, out.header.payload_floor, file_len); !r)
        return std::unexpected(in_file(std::move(r).error(), path));
    return out;
}

std::optional<std::uint64_t> detail::table_slot(const LevelHeader& h, std::uint64_t n) {
    const std::uint64_t size = 64 * n;
    const std::uint64_t live_end = h.table_offset + 64 * std::uint64_t{h.section_count};
    if (64 + size <= h.payload_floor && (live_end <= 64 || 64 + size <= h.table_offset)) return 64;
    if (sat_add(live_end, size) <= h.payload_floor) return live_end;
    return std::nullopt;
}

LevelFile::~LevelFile() = default;

Result<LevelFile> LevelFile::open(const std::filesystem::path& path) {
    ZEMT_TRY(platform::File file, platform::File::open_regular(path));
    ZEMT_TRY(std::uint64_t len, file.size());
    ZEMT_TRY(LevelTable table, open_level_file(file, path, len));
    LevelFile level;
    level.file_ = std::move(file);
    level.path_ = path;
    level.header_ = table.header;
    level.entries_ = std::move(table.entries);
    level.file_len_ = len;
    return level;
}

Result<LevelFile> LevelFile::open_mapped(const std::filesystem::path& path) {
    ZEMT_TRY(platform::File file, platform::File::open_regular(path));
    ZEMT_TRY(platform::MappedFile map, platform::MappedFile::map(file));
    ZEMT_TRY(LevelTable table, open_level_mapping(map, path));
    LevelFile level;
    level.file_ = std::move(file);
    level.path_ = path;
    level.header_ = table.header;
    level.entries_ = std::move(table.entries);
    level.file_len_ = map.size();
    level.map_ = std::move(map);
    level.mapped_ = true;
    return level;
}

const SectionEntry* LevelFile::find(std::string_view tag) const {
    auto want = make_section_tag(tag);
    if (!want) return nullptr;
    for (const SectionEntry& e : entries_)
        if (e.tag == *want) return &e;
    return nullptr;
}

Status LevelFile::read_exact_at(std::uint64_t offset, std::span<std::byte> out) const {
    if (mapped_) return map_.read_exact_at(offset, out);
    return file_.read_exact_at(offset, out);
}

namespace {

// Fills `out` with the bytes at `offset` as one read_exact_at would, the
// range read in pieces of 8 MiB on the pool (positional reads copy from the
// page cache on every thread at once). When any piece fails, the whole range
// is read again in one read, and that read's answer (its error, naming the
// whole range, or its bytes) is the answer.
Status read_exact_on_pool(const LevelFile& level, std::uint64_t offset, std::span<std::byte> out) {
    constexpr std::size_t kPiece = 8'388'608;
    const std::size_t pieces = out.size() / kPiece + (out.size() % kPiece != 0 ? 1 : 0);
    if (pieces < 2 || platform::pool::threads() < 2) return level.read_exact_at(offset, out);
    const Status st = platform::pool::try_for_each(pieces, [&](std::size_t i) {
        const std::size_t at = i * kPiece;
        return level.read_exact_at(offset + at, out.subspan(at, std::min(kPiece, out.size() - at)));
    });
    if (st) return {};
    return level.read_exact_at(offset, out);
}

// Hands a section's stored bytes to `decode`: borrowed from the mapping of a
// mapped file, else read by position into a buffer of their length (not
// zero-filled first: the read fills it whole or fails; large ones are read
// on the pool). Errors get the
// section's context.
template <typename Decode>
auto with_section_stored(const LevelFile& level, const SectionEntry& entry, Decode decode)
    -> decltype(decode(std::span<const std::byte>{})) {
    using Out = decltype(decode(std::span<const std::byte>{}));
    auto fetch = [&]() -> Out {
        if (level.is_mapped()) {
            // Borrowed in place: only the unpacked bytes are allocated.
            const std::span<const std::byte> map = level.mapping();
            if (entry.offset > map.size() || entry.stored > map.size() - entry.offset)
                return platform::fail("`.zemt` ends early");
            return decode(map.subspan(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.stored)));
        }
        // Opening bounded stored by the file's length and 8 GiB.
        if (entry.stored > level.file_len() || entry.offset > level.file_len() - entry.stored)
            return platform::failf("`.zemt` section {} runs outside the file", entry.tag_str());
        ByteBuffer stored(static_cast<std::size_t>(entry.stored));
        ZEMT_TRY_VOID(read_exact_on_pool(level, entry.offset, stored.span()));
        return decode(stored.span());
    };
    return with_context(fetch(), fmt::format("`.zemt` {} section", entry.tag_str()));
}

}  // namespace

Result<Bytes> fetch_section_payload(const LevelFile& level, const SectionEntry& entry) {
    return with_section_stored(level, entry,
                               [&](std::span<const std::byte> stored) { return decode_payload(stored, entry.unpacked); });
}

Result<Bytes> fetch_checked_section_payload(const LevelFile& level, const SectionEntry& entry) {
    return with_section_stored(level, entry, [&](std::span<const std::byte> stored) -> Result<Bytes> {
        if (section_digest(stored) != entry.digest) return platform::fail("the stored bytes do not match the section's digest");
        return decode_payload(stored, entry.unpacked);
    });
}

Result<ByteBuffer> fetch_section_buffer(const LevelFile& level, const SectionEntry& entry) {
    return with_section_stored(
        level, entry, [&](std::span<const std::byte> stored) { return decode_payload_buffer(stored, entry.unpacked); });
}

Result<std::vector<ExtensionSection>> read_extension_sections(const LevelFile& level) {
    std::vector<ExtensionSection> out;
    for (const SectionEntry& e : level.entries()) {
        if (!e.is_extension()) continue;
        std::string tag = e.tag_str();
        if (is_writer_owned_tag(tag)) continue;
        ZEMT_TRY(Bytes bytes, fetch_section_payload(level, e));
        out.push_back(ExtensionSection{std::move(tag), std::move(bytes), e.version, e.in_identity()});
    }
    return out;
}

}  // namespace zemt
