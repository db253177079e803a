#include "zemt-diag/sections.hpp"

#include <algorithm>

#include "zemt/embed.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level_read.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::diag {

bool core_section_versions(std::string_view name, CoreVersions& out) {
    for (SectionKind k : kAllSectionKinds) {
        const SectionKindInfo& info = section_kind_info(k);
        if (info.tag == name) {
            out.want = info.written;
            out.read = info.read;
            return true;
        }
    }
    return false;
}

namespace {

std::optional<SectionBlobs> count_blobs(const LevelFile& level, bool skies) {
    std::vector<BlobRef> refs;
    if (skies) {
        auto r = read_skies_section(level);
        if (!r || !*r) return std::nullopt;
        for (const KeyedSky& s : **r)
            if (s.cube.blob) refs.push_back(*s.cube.blob);
    } else {
        auto r = read_textures_section(level);
        if (!r || !*r) return std::nullopt;
        for (const KeyedImage& t : **r)
            if (t.blob) refs.push_back(*t.blob);
    }
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    SectionBlobs b;
    b.keyed = refs.size();
    for (const BlobRef& r : refs) b.bytes += r.size;
    if (auto store = assets_store(level); store && *store) {
        const vusk::StoreIndex& index = **store;
        for (const BlobRef& r : refs) {
            const auto pos = index.find(r.key);
            if (pos && *pos < index.entries.size() && index.entries[*pos].unpacked == r.size) ++b.embedded;
        }
    }
    for (const BlobRef& r : refs) {
        auto info = level_blob_info(level, r.key);
        if (!info || !*info || (*info)->unpacked != r.size) ++b.missing;
    }
    return b;
}

}  // namespace

std::vector<SectionSummary> summarize_sections(const LevelFile& level,
                                               std::span<const std::pair<std::string, std::uint16_t>> expected) {
    std::vector<SectionSummary> rows;
    rows.reserve(level.entries().size() + expected.size());
    for (const SectionEntry& e : level.entries()) {
        SectionSummary row;
        row.name = section_tag_str(e.tag);
        row.version = e.version;
        row.packed = e.stored;
        row.raw = e.unpacked;
        CoreVersions core;
        if (core_section_versions(row.name, core)) {
            row.want = core.want;
            const bool readable = std::find(core.read.begin(), core.read.end(), e.version) != core.read.end();
            row.state = readable ? SectionState::Ok : SectionState::Stale;
            if (row.name == "textures") row.blobs = count_blobs(level, false);
            if (row.name == "skies") row.blobs = count_blobs(level, true);
        } else {
            const auto it = std::find_if(expected.begin(), expected.end(),
                                         [&](const auto& p) { return p.first == row.name; });
            if (it != expected.end()) {
                row.want = it->second;
                row.state = e.version != it->second ? SectionState::Stale : SectionState::Ok;
            }
        }
        rows.push_back(std::move(row));
    }
    for (const auto& [tag, version] : expected) {
        const bool have = std::any_of(rows.begin(), rows.end(), [&](const SectionSummary& r) { return r.name == tag; });
        if (have) continue;
        SectionSummary row;
        row.name = tag;
        row.want = version;
        row.state = SectionState::Absent;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace zemt::diag
