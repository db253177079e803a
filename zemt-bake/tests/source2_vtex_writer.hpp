#pragma once
// vtex texture resources for tests, fuzz seeds and benchmarks: the DATA
// block's fixed header with the stored level sizes in type-4 extra-data
// entries, and the levels after the blocks, smallest first, each stored as
// it is or as one raw LZ4 block.

#include <lz4.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "zemt-bake/tests/source2_resource_writer.hpp"

namespace zemt::bake::source2::test {

struct VtexIn {
    std::uint16_t width = 1, height = 1, depth = 1;
    std::uint8_t format = 4;
    std::uint16_t flags = 0;
    std::vector<std::vector<std::byte>> levels;  // level 0 first, every face and slice of each
    std::vector<bool> lz4;                        // per level; missing entries store it as it is
    // The stored sizes written as type-4 entries, split after these many
    // values (one entry when empty); no entry at all when sizes is false.
    bool sizes = true;
    std::vector<std::size_t> split;
    std::uint8_t mips = 0;  // 0: the number of levels
};

inline std::vector<std::byte> lz4_bytes(const std::vector<std::byte>& in) {
    std::vector<std::byte> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       static_cast<int>(in.size()), static_cast<int>(out.size()));
    if (n <= 0 && !in.empty()) throw std::runtime_error("vtex writer: lz4 failed");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::vector<std::byte> write_vtex(const VtexIn& t) {
    std::vector<std::vector<std::byte>> stored;
    for (std::size_t i = 0; i < t.levels.size(); ++i)
        stored.push_back(i < t.lz4.size() && t.lz4[i] ? lz4_bytes(t.levels[i]) : t.levels[i]);
    std::vector<std::byte> data(40);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        data[at] = std::byte(v & 0xFF);
        data[at + 1] = std::byte(v >> 8);
    };
    const auto put32 = [&](std::vector<std::byte>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::byte(v >> (8 * i));
    };
    put16(0, 1);
    put16(2, t.flags);
    put16(20, t.width);
    put16(22, t.height);
    put16(24, t.depth);
    data[26] = std::byte(t.format);
    data[27] = std::byte(t.mips != 0 ? t.mips : static_cast<std::uint8_t>(t.levels.size()));
    // The entries right after the header, their size lists after them.
    std::vector<std::vector<std::uint32_t>> lists;
    if (t.sizes) {
        std::vector<std::uint32_t> all;
        for (const auto& s : stored) all.push_back(static_cast<std::uint32_t>(s.size()));
        std::size_t from = 0;
        for (const std::size_t cut : t.split) {
            lists.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(cut));
            from = cut;
        }
        lists.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    put32(data, 32, 8);  // entries at 40 = 32 + 8
    put32(data, 36, static_cast<std::uint32_t>(lists.size()));
    const std::size_t entries = data.size();
    data.resize(entries + 12 * lists.size());
    for (std::size_t e = 0; e < lists.size(); ++e) {
        const std::size_t at = entries + 12 * e;
        put32(data, at, 4);
        put32(data, at + 4, static_cast<std::uint32_t>(data.size() - (at + 4)));
        put32(data, at + 8, static_cast<std::uint32_t>(12 + 4 * lists[e].size()));
        const std::size_t list = data.size();
        data.resize(list + 12 + 4 * lists[e].size());
        put32(data, list + 8, static_cast<std::uint32_t>(lists[e].size()));
        for (std::size_t k = 0; k < lists[e].size(); ++k) put32(data, list + 12 + 4 * k, lists[e][k]);
    }
    std::vector<std::byte> out = write_resource({{"DATA", data}});
    for (std::size_t i = stored.size(); i-- > 0;) out.insert(out.end(), stored[i].begin(), stored[i].end());
    return out;
}

// RGBA texels of w x h, each a pattern of its position.
inline std::vector<std::byte> rgba_level(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
    std::vector<std::byte> b(std::size_t{4} * w * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::byte(i * 7 + seed);
    return b;
}

}  // namespace zemt::bake::source2::test
