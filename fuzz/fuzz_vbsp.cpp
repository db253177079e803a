// Reads arbitrary bytes as a VBSP map: the whole map (every lump, LZMA lumps
// decoded), then the static and detail prop game lumps; and, for maps the
// whole read refuses, every lump of the directory on its own.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt-bake/source/vbsp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    if (!src::read_vbsp_header(file)) return 0;
    if (auto map = src::read_vbsp(file)) {
        (void)src::read_vbsp_static_props(*map);
        (void)src::read_vbsp_detail_props(*map);
        return 0;
    }
    for (int i = 0; i < src::kVbspLumpCount; ++i) (void)src::read_vbsp_lump(file, i);
    return 0;
}
