// Reads arbitrary bytes as the files of a Source model: four little-endian
// u32 lengths (16 bytes) cut the rest into the mdl, vvd, vtx and phy bytes
// (the last taking what remains); the model is read at the level of detail
// the first byte names, and the phy on its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "zemt-bake/source/mdl.hpp"
#include "zemt-bake/source/props.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    if (size < 16) return 0;
    std::uint32_t lengths[4];
    std::memcpy(lengths, data, 16);
    std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(data) + 16, size - 16);
    std::span<const std::byte> files[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t n = i == 3 ? rest.size() : std::min<std::size_t>(lengths[i], rest.size());
        files[i] = rest.first(n);
        rest = rest.subspan(n);
    }
    (void)src::read_source_mdl(files[0], files[1], files[2], std::uint64_t{data[0]} % 10);
    (void)src::read_vphy(files[3]);
    return 0;
}
