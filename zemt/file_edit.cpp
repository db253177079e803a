// In-place edits of extension sections. New bytes go only where the live
// header and table do not look; the header is switched to the new table by one
// 24-byte write, and only after that is the file cut to its new end.

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/saturating.hpp"
#include "zemt/file.hpp"

namespace zemt {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {

using platform::sat_add;

std::atomic<detail::EditStopHook> g_stop_hook{nullptr};

void reached(detail::EditStep step) {
    if (auto hook = g_stop_hook.load(std::memory_order_acquire)) hook(step);
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xff));
}
void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xff));
}

// The tests of a tag given to an edit, run before the file is opened: a
// dotted tag the reader accepts, not one the level writer owns.
Status check_edit_tag(std::string_view tag) {
    if (!is_extension_tag(tag))
        return platform::failf("extension section \"{}\" needs a dotted name like game.name", tag);
    if (!make_section_tag(tag))
        return platform::failf(
            "extension section \"{}\" is not a section tag: 1 to 16 of a to z, 0 to 9, \".\", \"_\" and \"-\"", tag);
    if (is_writer_owned_tag(tag))
        return platform::failf("extension section \"{}\" belongs to the level writer: re-bake the map to change it",
                               tag);
    return {};
}

// True when the file is a sound level followed by bytes past its used end
// that its header and table do not cover: the state an edit leaves when it
// stops between its header switch and its cut.
bool is_interrupted_shrink(const platform::File& file, const std::filesystem::path& path, std::uint64_t len) {
    auto raw = detail::read_level_table(file, path);
    if (!raw) return false;
    const LevelHeader& h = raw->header;
    const std::uint64_t end = used_end(raw->entries, h.payload_floor);
    if (end >= len) return false;
    Bytes region(static_cast<std::size_t>(h.payload_floor - kLevelHeaderSize));
    if (!file.read_exact_at(kLevelHeaderSize, region)) return false;
    if (table_digest(region, h.section_count) != h.table_digest) return false;
    return static_cast<bool>(check_section_table(raw->entries, h.payload_floor, end));
}

}  // namespace

void detail::set_edit_stop_hook(EditStopHook hook) { g_stop_hook.store(hook, std::memory_order_release); }

LevelEdit::~LevelEdit() = default;  // closing the file releases the lock

Result<LevelEdit> open_level_for_edit(const std::filesystem::path& path) {
    ZEMT_TRY(platform::File file, platform::File::open(path, platform::Access::ReadWrite));
    ZEMT_TRY_VOID(file.lock_exclusive());
    ZEMT_TRY(std::uint64_t len, file.size());
    auto table = open_level_file(file, path, len);
    if (!table) {
        // A crash after an edit switched the header to a shorter file but
        // before it cut the old bytes away leaves more trailing bytes than a
        // reader carries. Only that leftover is cut: the header's table digest
        // must match the reserved region it covers (so the count and the table
        // are the ones an edit of ours switched to), and the file must pass
        // every open test once the bytes past its used end are gone. Anything
        // else is refused with the open error and not touched.
        Error first = std::move(table).error();
        if (!is_interrupted_shrink(file, path, len)) return std::unexpected(std::move(first));
        table = detail::read_level_table(file, path);
        if (!table) return std::unexpected(std::move(first));
    }
    const std::uint64_t end = used_end(table->entries, table->header.payload_floor);
    if (len > end) {
        ZEMT_TRY_VOID(file.set_len(end));
        ZEMT_TRY_VOID(file.sync());
    }
    LevelEdit edit;
    edit.file_ = std::move(file);
    edit.path_ = path;
    edit.header_ = table->header;
    edit.entries_ = std::move(table->entries);
    return edit;
}

Result<Bytes> read_reserved_region(const LevelEdit& edit) {
    Bytes region(static_cast<std::size_t>(edit.header().payload_floor - 64));
    ZEMT_TRY_VOID(edit.file().read_exact_at(64, region));
    return region;
}

Result<std::uint64_t> write_table_in_place(const LevelEdit& edit, std::span<const SectionEntry> entries) {
    const auto slot = detail::table_slot(edit.header(), entries.size());
    if (!slot)
        return platform::failf("`.zemt` reserves no room for a table of {} sections: re-bake the map", entries.size());
    const std::uint64_t at = *slot;
    Bytes table;
    table.reserve(entries.size() * 64);
    for (const SectionEntry& e : entries) encode_section_entry(e, table);
    ZEMT_TRY_VOID(edit.file().write_all_at(at, table));
    ZEMT_TRY_VOID(edit.file().sync());
    return at;
}

Status switch_section_table(LevelEdit& edit, std::uint64_t digest, std::uint32_t count, std::uint64_t offset) {
    Bytes b;
    put_u64(b, digest);
    put_u32(b, count);
    put_u32(b, 0);
    put_u64(b, offset);
    ZEMT_TRY_VOID(edit.file_.write_all_at(24, b));
    ZEMT_TRY_VOID(edit.file_.sync());
    edit.header_.table_digest = digest;
    edit.header_.section_count = count;
    edit.header_.table_offset = offset;
    return {};
}

Status put_extension_section(const std::filesystem::path& path, std::string_view tag,
                             std::span<const std::byte> contents) {
    ZEMT_TRY_VOID(check_edit_tag(tag));
    if (contents.size() > kMaxExtensionUnpacked)
        return platform::failf("{} section of {} B is past what the format carries", tag, contents.size());
    const SectionTag want = *make_section_tag(tag);

    ZEMT_TRY(LevelEdit edit, open_level_for_edit(path));
    reached(detail::EditStep::Opened);
    const LevelHeader head = edit.header();
    const std::vector<SectionEntry>& old = edit.entries();

    std::optional<std::size_t> replacing;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].tag == want) {
            replacing = i;
            break;
        }
    }
    if (replacing && old[*replacing].in_identity())
        return platform::failf("{}: section {} is part of the level's identity: re-bake the map to change it",
                               path.string(), tag);

    const std::uint64_t end = used_end(old, head.payload_floor);
    std::uint64_t start = end;
    if (replacing && old[*replacing].end() == end) start = std::max(old[*replacing].offset, head.payload_floor);

    const Bytes stored = encode_payload(contents);
    if (stored.size() > kMaxSectionStored)
        return platform::failf("{} section stores {} B, past what the format carries", tag, stored.size());

    SectionEntry entry;
    entry.tag = want;
    entry.version = 0;
    entry.flags = 0;
    entry.offset = (start + 7) & ~std::uint64_t{7};
    entry.stored = stored.size();
    entry.unpacked = contents.size();
    entry.digest = section_digest(stored);

    std::vector<SectionEntry> entries = old;
    if (replacing) entries[*replacing] = entry;
    else entries.push_back(entry);
    const std::uint64_t new_end = entry.offset + entry.stored;

    std::uint64_t used = head.payload_floor;
    for (const SectionEntry& e : entries) used = sat_add(used, e.stored);
    const std::uint64_t allowance = std::max(used / 16, kMinStrandAllowance);
    if (new_end > sat_add(used, allowance))
        return platform::failf("{}: this edit would strand {} B, past what a reader carries: re-bake the map",
                               path.string(), new_end - used);
    // The new table must pass every test a reader applies to it.
    if (entries.size() > kMaxSectionsRead)
        return std::unexpected(
            Error::format("`.zemt` claims {} sections where the format carries {}", entries.size(), kMaxSectionsRead)
                .context(path.string()));
    if (auto ok = check_section_table(entries, head.payload_floor, new_end); !ok)
        return std::unexpected(std::move(ok).error().context(path.string()));
    const std::uint64_t live_end = head.table_offset + 64 * std::uint64_t{head.section_count};
    const bool append_entry = !replacing && live_end + 64 <= head.payload_floor;
    if (!append_entry && !detail::table_slot(head, entries.size()))
        return platform::failf("`.zemt` reserves no room for a table of {} sections: re-bake the map", entries.size());

    // Payload: zero fill up to the 8-byte boundary, then the stored bytes.
    if (entry.offset > start) {
        const Bytes zeros(static_cast<std::size_t>(entry.offset - start), std::byte{0});
        ZEMT_TRY_VOID(edit.file().write_all_at(start, zeros));
    }
    ZEMT_TRY_VOID(edit.file().write_all_at(entry.offset, stored));
    reached(detail::EditStep::PayloadWritten);
    ZEMT_TRY_VOID(edit.file().sync());
    reached(detail::EditStep::PayloadFlushed);

    std::uint64_t table_at;
    if (append_entry) {
        Bytes one;
        encode_section_entry(entry, one);
        ZEMT_TRY_VOID(edit.file().write_all_at(live_end, one));
        ZEMT_TRY_VOID(edit.file().sync());
        table_at = head.table_offset;
    } else {
        ZEMT_TRY(table_at, write_table_in_place(edit, entries));
    }
    reached(detail::EditStep::TableWritten);

    ZEMT_TRY(Bytes region, read_reserved_region(edit));
    const auto count = static_cast<std::uint32_t>(entries.size());
    ZEMT_TRY_VOID(switch_section_table(edit, table_digest(region, count), count, table_at));
    reached(detail::EditStep::Switched);

    // Only now, with the header on the new table, may the file shrink.
    ZEMT_TRY(std::uint64_t len, edit.file().size());
    if (len > new_end) {
        ZEMT_TRY_VOID(edit.file().set_len(new_end));
        ZEMT_TRY_VOID(edit.file().sync());
    }
    reached(detail::EditStep::Cut);
    return {};
}

}  // namespace zemt
