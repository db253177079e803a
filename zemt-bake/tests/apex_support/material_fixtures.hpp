#pragma once
// Material assets written from the matl and msnp layouts for the apex tests,
// the fuzz seeds and the benchmark: a matl header of 192 bytes with its name
// and texture list, and the 40-byte msnp header.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex::fixture {

struct MatlSpec {
    std::string name = "mat/a";
    std::vector<std::uint64_t> textures;
    std::uint64_t msnp = 0;
    std::uint32_t word_88 = 0;
    std::uint8_t version = 23;
    // The list end placed this many GUIDs after the start (the real count
    // when unset), and optionally on the next page.
    std::optional<std::uint32_t> claimed;
    bool end_on_other_page = false;
};

// The 192-byte header: msnp GUID at 8, name pointer at 24, texture list
// start at 96 and end at 104, word_88 at 136; the other bytes 0x33.
inline Bytes matl_header(const MatlSpec& m, PagePointer name, PagePointer start, PagePointer end) {
    Bytes h(192, std::byte{0x33});
    put_u64(h, 8, m.msnp);
    put_u32(h, 24, name.page);
    put_u32(h, 28, name.offset);
    for (std::size_t at : {32u, 40u}) {  // the two other texts: null
        put_u32(h, at, 0xFFFFFFFF);
        put_u32(h, at + 4, 0xFFFFFFFF);
    }
    put_u32(h, 96, start.page);
    put_u32(h, 100, start.offset);
    put_u32(h, 104, end.page);
    put_u32(h, 108, end.offset);
    put_u32(h, 136, m.word_88);
    return h;
}

// Adds a matl asset of that GUID: name and header in `page`, the texture
// list in `page` too.
inline void add_matl(PakSpec& spec, std::uint32_t page, std::uint64_t guid, const MatlSpec& m) {
    Bytes name = text(m.name);
    name.push_back(std::byte{0});
    const PagePointer name_at = spec.append(page, name);
    Bytes list(8 * m.textures.size());
    for (std::size_t i = 0; i < m.textures.size(); ++i) put_u64(list, 8 * i, m.textures[i]);
    const PagePointer start = spec.append(page, list);
    PagePointer end{start.page, start.offset + 8 * m.claimed.value_or(std::uint32_t(m.textures.size()))};
    if (m.end_on_other_page) end.page += 1;
    AssetSpec a;
    a.guid = guid;
    a.type = kMatlType;
    a.version = m.version;
    a.header = spec.append(page, matl_header(m, name_at, start, end));
    spec.assets.push_back(a);
}

// Adds an msnp asset: byte 0, the u32 at 32 and the state u16 at 38.
inline void add_msnp(PakSpec& spec, std::uint32_t page, std::uint64_t guid, std::uint8_t byte0, std::uint32_t word_32,
                     std::uint16_t state) {
    Bytes h(40, std::byte{0});
    h[0] = std::byte{byte0};
    put_u32(h, 32, word_32);
    put_u16(h, 38, state);
    AssetSpec a;
    a.guid = guid;
    a.type = kMsnpType;
    a.version = 1;
    a.header = spec.append(page, h);
    spec.assets.push_back(a);
}

}  // namespace zemt::bake::apex::fixture
