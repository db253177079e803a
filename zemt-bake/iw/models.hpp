#pragma once
// What the IW games' model records share: the head of each level of detail,
// and the view of a model the scene stages read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A model as the IW scene stages read it where a game's records name or
// pack its fields otherwise (Call of Duty 4, Black Ops), under the names
// of Modern Warfare 2's records: a level of detail's first surface and
// count; a surface's rigid lists packed as the bone (low 16 bits), the
// vertex count, the first triangle and the triangle count; a collision
// surface's bone and contents (`extra_pair`) and surface flags (`flags`,
// the surface type in bits 20 to 24); the model's contents (`flags`); and
// the asset index the view was made for.
struct XModelViewLod {
    std::uint32_t first_surf = 0;
    std::uint16_t surf_count = 0;
};

struct XModelViewSurface {
    std::vector<std::uint64_t> rigid_lists;
    Bytes vertices, triangles;
    std::uint16_t vertex_count = 0, tri_count = 0;
};

struct XModelViewCollSurf {
    Bytes tris;
    std::array<float, 3> mins{}, maxs{};
    std::array<std::int32_t, 2> extra_pair{};
    std::uint32_t flags = 0;
};

struct XModelView {
    std::string_view name;
    std::span<const std::string> bone_names;
    std::vector<XModelViewLod> lods;
    std::vector<XModelViewSurface> surfaces;
    std::span<const std::optional<std::uint32_t>> materials;
    std::vector<XModelViewCollSurf> coll_surfs;
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t flags = 0;
    std::uint32_t asset = 0;
};

// The fields the model records name alike: the name, bone names, levels
// of detail (`ModelLod`s), materials and box, for the asset at `asset`.
template <class XModel>
XModelView xmodel_view_common(const XModel& model, std::uint32_t asset) {
    XModelView out;
    out.name = model.name;
    out.bone_names = model.bone_names;
    out.lods.reserve(model.lods.size());
    for (const ModelLod& l : model.lods) out.lods.push_back({l.first_surface, l.surface_count});
    out.materials = model.materials;
    out.mins = model.mins;
    out.maxs = model.maxs;
    out.asset = asset;
    return out;
}

}  // namespace zemt::bake::iw
