#pragma once
// Level files for the container tests: valid ones written section by section
// the way writers lay them out, and raw ones built field by field.

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "zemt/file.hpp"
#include "zemt/payload.hpp"

namespace zemt::testlevel {

inline Bytes bytes_of(std::string_view s) {
    return Bytes(reinterpret_cast<const std::byte*>(s.data()), reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

inline SectionTag tag_of(std::string_view s) {
    SectionTag t{};
    std::memcpy(t.data(), s.data(), std::min<std::size_t>(s.size(), 16));
    return t;
}

struct Section {
    std::string tag;
    Bytes contents;
    std::uint16_t version = 0;
    bool in_identity = true;
};

// Writes a level the way a full write lays it out: payloads back to back from
// the floor, the table at 64. Returns the entries written.
inline std::vector<SectionEntry> write_level(const std::filesystem::path& path, const std::vector<Section>& sections) {
    const std::uint64_t floor = payload_floor_for(sections.size());
    Bytes file(static_cast<std::size_t>(floor), std::byte{0});
    std::vector<SectionEntry> entries;
    for (const Section& s : sections) {
        Bytes stored = encode_payload(s.contents);
        SectionEntry e;
        e.tag = tag_of(s.tag);
        e.version = s.version;
        e.flags = s.in_identity ? kSectionInIdentity : 0;
        e.offset = file.size();
        e.stored = stored.size();
        e.unpacked = s.contents.size();
        e.digest = section_digest(stored);
        file.insert(file.end(), stored.begin(), stored.end());
        entries.push_back(e);
    }
    Bytes table;
    for (const SectionEntry& e : entries) encode_section_entry(e, table);
    if (!table.empty()) std::memcpy(file.data() + 64, table.data(), table.size());
    LevelHeader h;
    h.identity = level_identity(entries);
    h.section_count = static_cast<std::uint32_t>(entries.size());
    h.table_offset = 64;
    h.payload_floor = floor;
    h.table_digest = table_digest(std::span(file).subspan(64, static_cast<std::size_t>(floor - 64)), h.section_count);
    Bytes head;
    encode_level_header(h, head);
    std::memcpy(file.data(), head.data(), 64);
    auto f = platform::File::open(path, platform::Access::Truncate);
    EXPECT_TRUE(f) << f.error().to_string();
    EXPECT_TRUE(f->write_all_at(0, file));
    return entries;
}

// A raw file: the header as given (magic overridable), the table at its
// offset, data runs at their offsets, then the length set (sparse).
struct RawLevel {
    std::array<std::uint8_t, 8> magic = kLevelMagic;
    LevelHeader header;
    std::vector<SectionEntry> entries;
    std::vector<std::pair<std::uint64_t, Bytes>> data;
    std::uint64_t file_len = 4096;

    void write(const std::filesystem::path& path) const {
        Bytes head;
        encode_level_header(header, head);
        std::memcpy(head.data(), magic.data(), 8);
        auto f = platform::File::open(path, platform::Access::Truncate);
        ASSERT_TRUE(f) << f.error().to_string();
        ASSERT_TRUE(f->set_len(file_len));
        ASSERT_TRUE(f->write_all_at(0, std::span(head).first(std::min<std::size_t>(64, file_len))));
        if (!entries.empty() && header.table_offset >= 64) {
            Bytes table;
            for (const SectionEntry& e : entries) encode_section_entry(e, table);
            ASSERT_TRUE(f->write_all_at(header.table_offset, table));
        }
        for (const auto& [at, bytes] : data) ASSERT_TRUE(f->write_all_at(at, bytes));
        ASSERT_TRUE(f->set_len(file_len));
    }
};

inline SectionEntry entry(std::string_view tag, std::uint64_t offset, std::uint64_t stored, std::uint64_t unpacked,
                          std::uint16_t flags = kSectionInIdentity) {
    SectionEntry e;
    e.tag = tag_of(tag);
    e.offset = offset;
    e.stored = stored;
    e.unpacked = unpacked;
    e.flags = flags;
    return e;
}

inline std::string open_error(const std::filesystem::path& path) {
    auto r = LevelFile::open(path);
    return r ? std::string("<ok>") : r.error().to_string();
}

// The unpacked payload of a level's section, empty when it has none.
inline Bytes section_of(const LevelFile& level, std::string_view tag) {
    const SectionEntry* e = level.find(tag);
    if (!e) return {};
    auto r = fetch_section_payload(level, *e);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : Bytes{};
}

}  // namespace zemt::testlevel
