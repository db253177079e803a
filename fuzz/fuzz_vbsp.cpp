// Reads arbitrary bytes as a VBSP map: the header, every lump of the
// directory (LZMA lumps decoded) and one record list through the cursor.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt-bake/source/bsp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    if (!src::read_vbsp_header(file)) return 0;
    for (int i = 0; i < src::kVbspLumpCount; ++i) (void)src::read_vbsp_lump(file, i);
    (void)src::read_lump_records<std::array<float, 3>>(file, 3, 12, [](src::LumpCursor& c) { return c.vec3(); });
    (void)src::read_lump_records<std::string>(file, 2, 130, [](src::LumpCursor& c) -> platform::Result<std::string> {
        ZEMT_TRY(std::string name, c.fixed_name());
        ZEMT_TRY_VOID(c.skip(2));
        return name;
    });
    return 0;
}
