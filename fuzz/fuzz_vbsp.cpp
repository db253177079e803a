// Reads arbitrary bytes as a VBSP map: the whole map (every lump, LZMA lumps
// decoded), then the static and detail prop game lumps; and, for maps the
// whole read refuses, every lump of the directory on its own. A map that
// reads is asked for every face's points, every model's brushes and the
// ambient light at a few points.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/vbsp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    if (!src::read_vbsp_header(file)) return 0;
    if (auto map = src::read_vbsp(file)) {
        (void)src::read_vbsp_static_props(*map);
        (void)src::read_vbsp_detail_props(*map);
        for (const auto& face : map->faces) (void)src::vbsp_face_points(*map, face);
        for (const auto& face : map->faces_hdr) (void)src::vbsp_face_points(*map, face);
        for (const auto& model : map->models) {
            (void)src::model_brush_indices(*map, model);
            (void)src::sample_leaf_ambient(*map, model.origin);
            (void)src::sample_leaf_ambient(*map, model.mins);
            (void)src::sample_leaf_ambient(*map, model.maxs);
        }
        for (const src::BspVec3& p : {src::BspVec3{0, 0, 0}, src::BspVec3{-100, 50, 25}, src::BspVec3{1e30f, -1e30f, 0}})
            (void)src::sample_leaf_ambient(*map, p);
        return 0;
    }
    for (int i = 0; i < src::kVbspLumpCount; ++i) (void)src::read_vbsp_lump(file, i);
    return 0;
}
