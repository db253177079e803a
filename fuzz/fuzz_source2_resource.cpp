// Parses arbitrary bytes as a Source 2 resource; every block of one that
// parses is read as a KV3 document and as a VBIB block (its first 16 bytes
// give the vertex and index tables), both kinds of buffer from each table.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zemt-bake/source2/mesh.hpp"
#include "zemt-bake/source2/resource.hpp"

using namespace zemt::bake::source2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* p = reinterpret_cast<const std::byte*>(data);
    auto res = parse_resource(std::vector<std::byte>(p, p + size));
    if (!res) return 0;
    for (const ResourceBlock& b : res->blocks) {
        const auto bytes = res->block_bytes(b);
        (void)parse_kv3(bytes, {.max_bytes = 32u << 20});
        if (bytes.size() < 16) continue;
        std::uint32_t h[4];
        std::memcpy(h, bytes.data(), 16);
        for (const VbibKind kind : {VbibKind::Vertex, VbibKind::Index}) {
            (void)read_vbib_buffers(bytes, h[0], h[1], kind);
            (void)read_vbib_buffers(bytes, std::uint64_t{8} + h[2], h[3], kind);
        }
    }
    return 0;
}
