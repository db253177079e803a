#pragma once
// The `.zemt` level file as a container of tagged sections: a 64-byte header,
// a reserved region holding the live section table, and the payload region
// with each section's stored bytes (in the payload form of zemt/payload.hpp).
//
// Opening tests every structural rule before anything looks at a section;
// in-place edits replace or add one extension section without touching the
// identity; a rewrite produces a new file with sections replaced, added and
// dropped, copying (and verifying) the others byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"
#include "platform/mapped_file.hpp"
#include "platform/publish.hpp"
#include "zemt/digest.hpp"
#include "zemt/payload.hpp"

namespace zemt {

class BlobSource;  // zemt/embed.hpp
namespace vusk {
struct StoreIndex;  // zemt/vusk/format.hpp
}

// ---------------------------------------------------------------------------
// Layout, limits and digests

inline constexpr std::array<std::uint8_t, 8> kLevelMagic = {'Z', 'E', 'M', 'T', 0, 0, 0, 0};
inline constexpr std::uint32_t kLevelFormatVersion = 0;
inline constexpr std::uint64_t kLevelHeaderSize = 64;
inline constexpr std::uint64_t kSectionEntrySize = 64;
// Sections a reader accepts, and the most a writer produces (the floor for
// 1016 entries would pass the reader's limit).
inline constexpr std::uint32_t kMaxSectionsRead = 1024;
inline constexpr std::uint32_t kMaxSectionsWritten = 1015;
// Largest reserved region (floor - 64).
inline constexpr std::uint64_t kMaxReservedRegion = 131'072;
inline constexpr std::uint64_t kMaxSectionStored = 8'589'934'592;      // 8 GiB
inline constexpr std::uint64_t kMaxCoreUnpacked = 2'147'483'647;       // 2^31 - 1
inline constexpr std::uint64_t kMaxExtensionUnpacked = 8'589'934'592;  // 8 GiB
inline constexpr std::uint64_t kMaxTotalUnpacked = 17'179'869'184;     // 16 GiB
inline constexpr std::uint64_t kUnpackedAllowance = 268'435'456;       // 256 MiB
inline constexpr std::uint64_t kMinStrandAllowance = 1'048'576;        // 1 MiB

// Flags bit 0: the section is part of the level's identity.
inline constexpr std::uint16_t kSectionInIdentity = 1;

// 1 to 16 bytes of text, zero-filled to 16.
using SectionTag = std::array<std::uint8_t, 16>;

enum class TagFault { None, Empty, Malformed };
// Tests the tag rules: first byte not zero; a-z, 0-9, ".", "_", "-" up to the
// first zero; only zeros after it.
TagFault check_section_tag(const SectionTag& tag);
// The tag for a text of 1 to 16 valid bytes, or none.
std::optional<SectionTag> make_section_tag(std::string_view text);
// The tag's text: the bytes before the first zero; empty when they are not valid text.
std::string section_tag_str(const SectionTag& tag);
// A tag with a "." is an extension tag; without one a core tag.
bool is_extension_tag(const SectionTag& tag);
bool is_extension_tag(std::string_view text);
// The extension sections the level writer makes anew: "zemt.assets", "zemt.blobs", "zemt.packs".
bool is_writer_owned_tag(std::string_view text);

struct LevelHeader {
    std::uint64_t identity = 0;
    std::uint64_t table_digest = 0;
    std::uint32_t section_count = 0;
    std::uint64_t table_offset = 64;
    std::uint64_t payload_floor = 4096;
    std::uint32_t format_version = kLevelFormatVersion;
    bool operator==(const LevelHeader&) const = default;
};
// Appends the header's 64 bytes (magic, version, identity, table digest,
// count, table offset, floor; reserved words 0).
void encode_level_header(const LevelHeader& header, Bytes& out);

struct SectionEntry {
    SectionTag tag{};
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t stored = 0;
    std::uint64_t unpacked = 0;
    Digest16 digest{};

    std::string tag_str() const { return section_tag_str(tag); }
    bool in_identity() const { return (flags & kSectionInIdentity) != 0; }
    bool is_extension() const { return is_extension_tag(tag); }
    std::uint64_t end() const { return offset + stored; }  // checked on open
    bool operator==(const SectionEntry&) const = default;
};
// Appends the entry's 64 bytes, reserved word 0.
void encode_section_entry(const SectionEntry& entry, Bytes& out);
// Reads one 64-byte entry as it lies in the file, without tests.
SectionEntry decode_section_entry(std::span<const std::byte, 64> bytes);

// First 16 bytes of BLAKE3 of a section's stored bytes.
Digest16 section_digest(std::span<const std::byte> stored);
// Digest over the magic, a u32 0, the count and the reserved region (bytes
// 64 to floor - 1 as they are in the file).
std::uint64_t table_digest(std::span<const std::byte> reserved_region, std::uint32_t section_count);
// Identity over the entries with flags bit 0, sorted by their tag bytes.
std::uint64_t level_identity(std::span<const SectionEntry> entries);
// The identity as users see it: 16 lowercase hexadecimal digits.
std::string identity_hex(std::uint64_t identity);
// The floor a writer chooses for n entries: room for two tables and 16 spare
// entries below it, rounded up to a multiple of 4096.
std::uint64_t payload_floor_for(std::uint64_t section_count);

// ---------------------------------------------------------------------------
// Opening

struct LevelTable {
    LevelHeader header;
    std::vector<SectionEntry> entries;  // file order
};

// Reads the header and the table of an open file and tests every structural
// rule. Errors carry the path as their outermost context line.
platform::Result<LevelTable> open_level_file(const platform::File& file, const std::filesystem::path& path,
                                             std::uint64_t file_len);
// The same tests on a file mapped whole; the mapping's size is the file length.
platform::Result<LevelTable> open_level_mapping(const platform::MappedFile& map, const std::filesystem::path& path);

// Tests a parsed table against the rules of the reader (tags, limits,
// placement, identity flags, totals), given its floor and the file length.
// Messages have no path context.
platform::Status check_section_table(std::span<const SectionEntry> entries, std::uint64_t floor,
                                     std::uint64_t file_len);

namespace detail {
// The header tests and the table read of open_level_file, without the table's
// tests (check_section_table).
platform::Result<LevelTable> read_level_table(const platform::File& file, const std::filesystem::path& path);
platform::Result<LevelTable> read_level_table(const platform::MappedFile& map, const std::filesystem::path& path);
// Where a new table of n entries goes beside the live one: at 64 when it ends
// before the live table begins (or the live table is empty at 64), else right
// after the live table; none when neither fits below the floor.
std::optional<std::uint64_t> table_slot(const LevelHeader& header, std::uint64_t n);
}  // namespace detail

// The end of the used space: the largest offset + stored, or the floor when larger.
std::uint64_t used_end(std::span<const SectionEntry> entries, std::uint64_t floor);

class LevelFile {
public:
    LevelFile(const LevelFile&) = delete;
    LevelFile& operator=(const LevelFile&) = delete;
    LevelFile(LevelFile&&) noexcept = default;
    LevelFile& operator=(LevelFile&&) noexcept = default;
    ~LevelFile();

    // Opens the file for reading and tests its structure. The open never
    // waits: a FIFO or a device is refused with "<path> is not a regular file".
    static platform::Result<LevelFile> open(const std::filesystem::path& path);
    // Opens the file, maps it whole and tests its structure against the
    // mapping: sections are then fetched from memory without copying the
    // stored bytes, and read_exact_at copies from the mapping.
    static platform::Result<LevelFile> open_mapped(const std::filesystem::path& path);

    bool is_mapped() const { return mapped_; }
    // The whole file as mapped; empty when the file is read by position.
    std::span<const std::byte> mapping() const { return map_.bytes(); }

    const std::filesystem::path& path() const { return path_; }
    const platform::File& file() const { return file_; }
    const LevelHeader& header() const { return header_; }
    const std::vector<SectionEntry>& entries() const { return entries_; }
    std::uint64_t identity() const { return header_.identity; }
    std::uint64_t file_len() const { return file_len_; }

    // The first entry whose tag is `tag`, or null.
    const SectionEntry* find(std::string_view tag) const;

    // Fills `out` with exactly out.size() bytes read at `offset`; positional,
    // safe to call from several threads at once.
    platform::Status read_exact_at(std::uint64_t offset, std::span<std::byte> out) const;

    // Blob-layer members, left empty by opening: the shared fallback source
    // attached by callers, and the embedded "zemt.assets" store, opened once.
    std::shared_ptr<BlobSource> fallback;
    struct EmbeddedStoreSlot {
        std::mutex mu;
        bool opened = false;                            // set by the first successful open
        std::shared_ptr<const vusk::StoreIndex> index;  // empty: the level has no "zemt.assets"
    };
    EmbeddedStoreSlot& embedded_store() const { return *embedded_; }

private:
    LevelFile() = default;
    platform::File file_;
    std::filesystem::path path_;
    LevelHeader header_;
    std::vector<SectionEntry> entries_;
    std::uint64_t file_len_ = 0;
    platform::MappedFile map_;
    bool mapped_ = false;
    std::unique_ptr<EmbeddedStoreSlot> embedded_ = std::make_unique<EmbeddedStoreSlot>();
};

// Reads a section's stored bytes (borrowed from the mapping of a mapped file,
// where a range past its end is "`.zemt` ends early"; else read by position)
// and decodes them to exactly its unpacked length; errors get the context
// "`.zemt` <tag> section". The digest is not tested.
platform::Result<Bytes> fetch_section_payload(const LevelFile& level, const SectionEntry& entry);
// fetch_section_payload with the stored bytes first tested against the
// entry's digest ("the stored bytes do not match the section's digest"), for
// a section edited in place, whose bytes can be rewritten under an entry
// that does not name them yet.
platform::Result<Bytes> fetch_checked_section_payload(const LevelFile& level, const SectionEntry& entry);
// The same into a buffer that is not zero-filled first, for readers that
// decode the section and drop its bytes (same checks and errors).
platform::Result<ByteBuffer> fetch_section_buffer(const LevelFile& level, const SectionEntry& entry);

// One caller-supplied extension section of a level.
struct ExtensionSection {
    std::string tag;
    Bytes bytes;
    std::uint16_t version = 0;
    bool in_identity = false;
    bool operator==(const ExtensionSection&) const = default;
};

// Every extension section of the file except the writer-owned ones, in table
// order, with its contents decoded.
platform::Result<std::vector<ExtensionSection>> read_extension_sections(const LevelFile& level);

// ---------------------------------------------------------------------------
// In-place edits

// An open file, locked exclusively for the life of the handle, with its table.
class LevelEdit {
public:
    LevelEdit(LevelEdit&&) noexcept = default;
    LevelEdit& operator=(LevelEdit&&) noexcept = default;
    ~LevelEdit();

    const std::filesystem::path& path() const { return path_; }
    const platform::File& file() const { return file_; }
    const LevelHeader& header() const { return header_; }
    const std::vector<SectionEntry>& entries() const { return entries_; }

private:
    friend platform::Result<LevelEdit> open_level_for_edit(const std::filesystem::path& path);
    friend platform::Status switch_section_table(LevelEdit& edit, std::uint64_t table_digest,
                                                 std::uint32_t section_count, std::uint64_t table_offset);
    LevelEdit() = default;
    platform::File file_;
    std::filesystem::path path_;
    LevelHeader header_;
    std::vector<SectionEntry> entries_;
};

// Opens an existing file for reading and writing, waits for an exclusive lock,
// tests its structure and cuts bytes past the used space left by an edit that
// was interrupted before its header switch.
platform::Result<LevelEdit> open_level_for_edit(const std::filesystem::path& path);
// The bytes 64 to floor - 1.
platform::Result<Bytes> read_reserved_region(const LevelEdit& edit);
// Writes a new table beside the live one (never over it), flushes, and
// returns its offset.
platform::Result<std::uint64_t> write_table_in_place(const LevelEdit& edit, std::span<const SectionEntry> entries);
// Points the header at a table: one 24-byte write of header bytes 24 to 47, flushed.
platform::Status switch_section_table(LevelEdit& edit, std::uint64_t table_digest, std::uint32_t section_count,
                                      std::uint64_t table_offset);
// Replaces or adds one extension section in place, keeping the identity.
platform::Status put_extension_section(const std::filesystem::path& path, std::string_view tag,
                                       std::span<const std::byte> contents);

namespace detail {
// Points of put_extension_section at which a test may stop the process.
enum class EditStep {
    Opened = 1,          // locked and tested, nothing written
    PayloadWritten = 2,  // new stored bytes written
    PayloadFlushed = 3,  // ... and flushed
    TableWritten = 4,    // new table (or appended entry) written and flushed
    Switched = 5,        // header switched to the new table
    Cut = 6,             // file cut to its new end
};
using EditStopHook = void (*)(EditStep step);
// Installs a hook called at every step (tests only); null removes it.
void set_edit_stop_hook(EditStopHook hook);
}  // namespace detail

// ---------------------------------------------------------------------------
// Rewrite

struct SectionReplacement {
    Bytes contents;
    std::string tag;
    std::uint16_t version = 0;
    bool in_identity = false;
    bool store_raw = false;  // chunks written raw, never compressed (an embedded store)
};

struct RewriteEdits {
    std::vector<SectionReplacement> replacements;  // distinct tags
    std::vector<std::string> drops;
};

// Writes a new level from `source` with the edits applied, beside `target`
// under a temporary name, flushed and then renamed over `target`. Copied
// sections are tested against their digests. Returns the new identity.
// `while_flushing`, when set, reads the complete new file while it is
// flushed (platform::publish_file).
platform::Result<std::uint64_t> rewrite_level(const LevelFile& source, const std::filesystem::path& target,
                                              const RewriteEdits& edits,
                                              const platform::FlushSideTask& while_flushing = {});

}  // namespace zemt
