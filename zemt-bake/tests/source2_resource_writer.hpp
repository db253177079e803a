#pragma once
// A Source 2 resource writer for tests and fuzz seeds: the 16-byte header,
// the block table right after it and the blocks' bytes in table order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zemt::bake::source2::test {

struct ResourceBlockIn {
    std::string kind;  // four letters
    std::vector<std::byte> bytes;
};

inline std::vector<std::byte> write_resource(const std::vector<ResourceBlockIn>& blocks,
                                             std::uint16_t type_version = 1) {
    std::vector<std::byte> out;
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::byte(v >> (8 * i)));
    };
    const std::size_t table = 16, data = table + 12 * blocks.size();
    put32(0);  // the file size, patched below
    out.push_back(std::byte{12});
    out.push_back(std::byte{0});
    out.push_back(std::byte(type_version & 0xFF));
    out.push_back(std::byte(type_version >> 8));
    put32(static_cast<std::uint32_t>(table - 8));
    put32(static_cast<std::uint32_t>(blocks.size()));
    std::size_t at = data;
    for (const ResourceBlockIn& b : blocks) {
        for (int i = 0; i < 4; ++i) out.push_back(std::byte(i < static_cast<int>(b.kind.size()) ? b.kind[i] : ' '));
        put32(static_cast<std::uint32_t>(at - (out.size())));
        put32(static_cast<std::uint32_t>(b.bytes.size()));
        at += b.bytes.size();
    }
    for (const ResourceBlockIn& b : blocks) out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    const auto size = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[i] = std::byte(size >> (8 * i));
    return out;
}

// One buffer of a VBIB block: the element count, the size word (size and
// compression flags), the layout records (vertex buffers) and the stored bytes.
struct VbibBufferIn {
    std::uint32_t count = 0;
    std::uint32_t word = 0;
    struct Field {
        std::string name;
        std::int32_t index = 0;
        std::uint32_t format = 0, offset = 0;
    };
    std::vector<Field> layout;
    std::vector<std::byte> data;
};

// A VBIB block: the 16-byte header, the vertex table, the index table, then
// each buffer's layout records and bytes.
inline std::vector<std::byte> write_vbib_block(const std::vector<VbibBufferIn>& vertex,
                                               const std::vector<VbibBufferIn>& index) {
    std::vector<std::byte> out(16 + 24 * (vertex.size() + index.size()));
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = std::byte(v >> (8 * i));
    };
    put(0, 16);
    put(4, static_cast<std::uint32_t>(vertex.size()));
    put(8, static_cast<std::uint32_t>(16 + 24 * vertex.size() - 8));
    put(12, static_cast<std::uint32_t>(index.size()));
    std::size_t d = 16;
    for (const auto* list : {&vertex, &index})
        for (const VbibBufferIn& b : *list) {
            put(d, b.count);
            put(d + 4, b.word);
            put(d + 8, static_cast<std::uint32_t>(out.size() - (d + 8)));
            put(d + 12, static_cast<std::uint32_t>(b.layout.size()));
            for (const auto& f : b.layout) {
                std::vector<std::byte> rec(56);
                for (std::size_t i = 0; i < f.name.size() && i < 32; ++i) rec[i] = std::byte(f.name[i]);
                const std::uint32_t vals[3] = {static_cast<std::uint32_t>(f.index), f.format, f.offset};
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 4; ++i) rec[32 + 4 * k + i] = std::byte(vals[k] >> (8 * i));
                out.insert(out.end(), rec.begin(), rec.end());
            }
            put(d + 16, static_cast<std::uint32_t>(out.size() - (d + 16)));
            put(d + 20, static_cast<std::uint32_t>(b.data.size()));
            out.insert(out.end(), b.data.begin(), b.data.end());
            d += 24;
        }
    return out;
}

}  // namespace zemt::bake::source2::test
