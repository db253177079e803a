// Rewriting a level: a new file beside the target with some sections
// replaced, added and dropped, the others copied byte for byte and tested
// against their digests on the way; flushed, then renamed over the target.

#include <algorithm>
#include <cstring>

#include "platform/buffered_writer.hpp"
#include "platform/publish.hpp"
#include "zemt/file.hpp"

namespace zemt {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {

constexpr std::size_t kCopyPiece = 8 * 1024 * 1024;

struct PlanRow {
    const SectionEntry* keep = nullptr;              // a copy of a source entry
    const SectionReplacement* replace = nullptr;     // or a replacement
};

bool is_shots(const PlanRow& r) { return r.keep && r.keep->tag_str() == "zemt.shots"; }

std::vector<PlanRow> build_plan(const LevelFile& source, const RewriteEdits& edits) {
    std::vector<const SectionEntry*> by_offset;
    for (const SectionEntry& e : source.entries()) by_offset.push_back(&e);
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const SectionEntry* a, const SectionEntry* b) { return a->offset < b->offset; });
    auto dropped = [&](const std::string& tag) {
        return std::find(edits.drops.begin(), edits.drops.end(), tag) != edits.drops.end();
    };
    auto replacement_for = [&](const std::string& tag) -> const SectionReplacement* {
        for (const SectionReplacement& r : edits.replacements)
            if (r.tag == tag) return &r;
        return nullptr;
    };

    std::vector<PlanRow> plan;
    for (const SectionEntry* e : by_offset) {
        const std::string tag = e->tag_str();
        if (dropped(tag)) continue;
        if (const SectionReplacement* r = replacement_for(tag)) plan.push_back({nullptr, r});
        else plan.push_back({e, nullptr});
    }
    for (const SectionReplacement& r : edits.replacements) {
        const bool in_source = std::any_of(source.entries().begin(), source.entries().end(),
                                           [&](const SectionEntry& e) { return e.tag_str() == r.tag; });
        if (in_source) continue;
        auto shots = std::find_if(plan.begin(), plan.end(), is_shots);
        plan.insert(shots, PlanRow{nullptr, &r});
    }
    auto shots = std::find_if(plan.begin(), plan.end(), is_shots);
    if (shots != plan.end()) std::rotate(shots, shots + 1, plan.end());
    return plan;
}

Status check_edits(const RewriteEdits& edits, std::size_t planned) {
    for (const SectionReplacement& r : edits.replacements) {
        if (!make_section_tag(r.tag)) return platform::failf("section tag \"{}\" is malformed", r.tag);
        const bool extension = is_extension_tag(r.tag);
        if (!extension && !r.in_identity)
            return platform::failf("core section {} must stay in the level's identity", r.tag);
        if (r.contents.size() > (extension ? kMaxExtensionUnpacked : kMaxCoreUnpacked))
            return platform::failf("{} section of {} B is past what the format carries", r.tag, r.contents.size());
    }
    if (planned > kMaxSectionsRead)
        return platform::failf("{} sections where the format carries {}", planned, kMaxSectionsRead);
    if (planned > kMaxSectionsWritten)
        return platform::failf("{} sections need more table than the format reserves", planned);
    return {};
}

// Writes the sections of the plan from the floor on; returns their entries.
Result<std::vector<SectionEntry>> write_sections(const LevelFile& source, const std::vector<PlanRow>& plan,
                                                 const platform::File& out, std::uint64_t floor) {
    platform::BufferedWriter writer(floor);
    std::vector<SectionEntry> entries;
    std::uint64_t at = floor;
    Bytes piece;
    for (const PlanRow& row : plan) {
        Hasher hash;
        SectionEntry e;
        if (row.keep) {
            e = *row.keep;
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, e.stored)));
            for (std::uint64_t done = 0; done < e.stored;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, e.stored - done));
                const std::span<std::byte> part(piece.data(), n);
                ZEMT_TRY_VOID(source.read_exact_at(e.offset + done, part));
                hash.update(part);
                ZEMT_TRY_VOID(writer.write(out, part));
                done += n;
            }
            if (hash.finalize16() != e.digest)
                return std::unexpected(Error::format("`.zemt` {} section does not match its digest", e.tag_str())
                                           .context(source.path().string()));
        } else {
            const SectionReplacement& r = *row.replace;
            e.tag = *make_section_tag(r.tag);
            e.version = r.version;
            e.flags = r.in_identity ? kSectionInIdentity : 0;
            e.unpacked = r.contents.size();
            if (r.store_raw) {
                std::vector<ChunkEntry> chunks;
                const std::span<const std::byte> all(r.contents);
                for (std::size_t done = 0; done < all.size();) {
                    const std::size_t n = std::min<std::size_t>(kChunkSize, all.size() - done);
                    hash.update(all.subspan(done, n));
                    ZEMT_TRY_VOID(writer.write(out, all.subspan(done, n)));
                    chunks.push_back({static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), 0});
                    done += n;
                }
                const Bytes table = encode_chunk_table(chunks);
                hash.update(table);
                ZEMT_TRY_VOID(writer.write(out, table));
                e.stored = r.contents.size() + table.size();
            } else {
                const Bytes stored = encode_payload(r.contents);
                hash.update(stored);
                ZEMT_TRY_VOID(writer.write(out, stored));
                e.stored = stored.size();
            }
            e.digest = hash.finalize16();
        }
        e.offset = at;
        at += e.stored;
        entries.push_back(e);
    }
    ZEMT_TRY_VOID(writer.flush(out));
    return entries;
}

}  // namespace

Result<std::uint64_t> rewrite_level(const LevelFile& source, const std::filesystem::path& target,
                                    const RewriteEdits& edits, const platform::FlushSideTask& while_flushing) {
    const std::vector<PlanRow> plan = build_plan(source, edits);
    ZEMT_TRY_VOID(check_edits(edits, plan.size()));

    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    ZEMT_TRY_VOID(platform::create_dirs(dir));
    const std::filesystem::path tmp =
        dir / fmt::format("{}.{}.tmp", target.filename().string(), platform::process_id());

    std::uint64_t identity = 0;
    auto write_all = [&](const std::filesystem::path& path) -> Status {
        auto opened = platform::File::open(path, platform::Access::Truncate);
        if (!opened)
            return std::unexpected(Error(opened.error().message()).context(fmt::format("create {}", path.string())));
        platform::File out = std::move(*opened);
        const std::uint64_t floor = payload_floor_for(plan.size());
        ZEMT_TRY_VOID(out.set_len(floor));  // header and reserved region, zero
        ZEMT_TRY(std::vector<SectionEntry> entries, write_sections(source, plan, out, floor));
        std::uint64_t end = floor;
        for (const SectionEntry& e : entries) end += e.stored;
        // The new file must open: test it as a reader would before publishing.
        if (auto ok = check_section_table(entries, floor, end); !ok)
            return std::unexpected(std::move(ok).error().context(target.string()));

        Bytes region;
        for (const SectionEntry& e : entries) encode_section_entry(e, region);
        const std::size_t table_len = region.size();
        region.resize(static_cast<std::size_t>(floor - 64), std::byte{0});
        LevelHeader h;
        h.identity = level_identity(entries);
        h.section_count = static_cast<std::uint32_t>(entries.size());
        h.table_digest = table_digest(region, h.section_count);
        h.table_offset = 64;
        h.payload_floor = floor;
        Bytes head;
        encode_level_header(h, head);
        ZEMT_TRY_VOID(out.write_all_at(64, std::span(region).first(table_len)));
        ZEMT_TRY_VOID(out.write_all_at(0, head));
        identity = h.identity;
        return {};
    };
    // Flushed to storage, renamed over the target; a failed rename leaves the
    // complete temporary file where it is.
    platform::PublishOptions publish;
    publish.temp = tmp;
    publish.keep_after_failed_rename = true;
    publish.rename_context = fmt::format("rename {}", tmp.string());
    publish.while_flushing = while_flushing;
    ZEMT_TRY_VOID(platform::publish_file(target, write_all, publish));
    return identity;
}

}  // namespace zemt
