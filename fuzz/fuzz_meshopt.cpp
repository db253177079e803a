// Decodes arbitrary bytes as a Source 2 mesh buffer. Byte 0 picks the codec
// (meshopt indices, meshopt vertices, one zstd frame); bytes 1 to 4 the
// element count (with bit 7 of byte 0 clear, a number of triangles below
// 65,536 for indices; set, the raw 32-bit value), byte 5 the vertex size
// (4 to 256 in steps of 4). The rest is the encoded buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/source2/zstd.hpp"

using namespace zemt::bake::source2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    std::uint32_t count;
    std::memcpy(&count, data + 1, 4);
    const bool raw = (data[0] & 0x80) != 0;
    const std::uint64_t vertex_size = (data[5] % 64 + 1) * 4u;
    const std::span<const std::byte> buf(reinterpret_cast<const std::byte*>(data + 6), size - 6);
    switch (data[0] % 3) {
    case 0: (void)meshopt_decode_index_buffer(buf, raw ? count : (count % 65536) * 3); break;
    case 1: {
        // Every path this processor runs gives the scalar path's bytes or
        // its error.
        const std::uint64_t vertices = raw ? count : count % 65536;
        const auto paths = meshopt_vertex_paths();
        const auto want = meshopt_decode_vertex_buffer(buf, vertices, vertex_size, paths.front());
        for (const MeshoptVertexPath path : paths.subspan(1)) {
            const auto got = meshopt_decode_vertex_buffer(buf, vertices, vertex_size, path);
            if (got.has_value() != want.has_value()) __builtin_trap();
            if (got ? *got != *want : got.error().to_string() != want.error().to_string()) __builtin_trap();
        }
        break;
    }
    default: (void)zstd_decode_all(buf, 64u << 20); break;
    }
    return 0;
}
