// Source textures from arbitrary bytes: the header, the largest image and
// the cube faces of the same input.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt-bake/source/vtf.hpp"

namespace src = zemt::bake::source;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    if (auto h = src::parse_vtf_header(bytes)) {
        const std::uint64_t start = src::vtf_data_start(*h);
        (void)src::vtf_face_count(*h, size, start);
    }
    (void)src::decode_vtf(bytes);
    (void)src::read_vtf_cube(bytes);
    return 0;
}
