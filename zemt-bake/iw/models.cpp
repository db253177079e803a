#include "zemt-bake/iw/models.hpp"

#include <algorithm>
#include <cstring>

namespace zemt::bake::iw {

std::vector<ModelLod> xmodel_lod_heads(Bytes records, std::size_t record_size, std::size_t count) {
    std::vector<ModelLod> out;
    if (record_size < 8) return out;
    const std::size_t n = std::min(count, records.size() / record_size);
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t* p = records.data() + k * record_size;
        ModelLod lod;
        std::memcpy(&lod.distance, p, 4);
        std::memcpy(&lod.surface_count, p + 4, 2);
        std::memcpy(&lod.first_surface, p + 6, 2);
        out.push_back(lod);
    }
    return out;
}

}  // namespace zemt::bake::iw
