#pragma once
// What the IW games' model records share: the head of each level of detail.

#include <cstdint>
#include <vector>

#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::iw {

struct ModelLod {
    float distance = 0;
    std::uint16_t surface_count = 0, first_surface = 0;
    bool operator==(const ModelLod&) const = default;
};

// The first 8 bytes of each of the first `count` records of `record_size`
// bytes (28 in Call of Duty 4, 32 in Black Ops): distance, surface count and
// first surface. Records past the bytes given are not read.
std::vector<ModelLod> xmodel_lod_heads(Bytes records, std::size_t record_size, std::size_t count);

}  // namespace zemt::bake::iw
