#include "zemt-bake/source/skybox3d.hpp"

#include <algorithm>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/bsp_query.hpp"
#include "zemt-bake/source/entities.hpp"

namespace zemt::bake::source {

const std::vector<BspFace>& source_face_list(const Vbsp& map) {
    return !map.lighting_hdr.empty() && !map.faces_hdr.empty() ? map.faces_hdr : map.faces;
}

namespace {

// The leaf holding `p`, walking at most one step per node.
std::optional<std::size_t> leaf_at(const Vbsp& map, const Vec3f& p) {
    std::int64_t n = 0;
    for (std::size_t step = 0; step < map.nodes.size() && n >= 0; ++step) {
        if (static_cast<std::uint64_t>(n) >= map.nodes.size()) return std::nullopt;
        const BspNode& node = map.nodes[static_cast<std::size_t>(n)];
        const std::size_t plane = node.plane < 0 ? 0 : static_cast<std::size_t>(node.plane);
        if (plane >= map.planes.size()) return std::nullopt;
        const BspPlane& pl = map.planes[plane];
        const float side = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
        n = side < 0 ? node.children[1] : node.children[0];
    }
    if (n >= 0) return std::nullopt;
    const auto leaf = static_cast<std::uint64_t>(-1 - n);
    if (leaf >= map.leafs.size()) return std::nullopt;
    return static_cast<std::size_t>(leaf);
}

// Flags the entries of one leaf's run of `list` that index into `mask`.
void mark_run(std::vector<std::uint8_t>& mask, const std::vector<std::uint16_t>& list, std::size_t first,
              std::size_t count) {
    const std::size_t end = std::min(list.size(), first + count);
    for (std::size_t i = first; i < end; ++i)
        if (list[i] < mask.size()) mask[list[i]] = 1;
}

bool inside(const Vec3f& p, const Vec3f& lo, const Vec3f& hi) {
    for (std::size_t a = 0; a < 3; ++a)
        if (!(p[a] >= lo[a] && p[a] <= hi[a])) return false;
    return true;
}

}  // namespace

platform::Result<std::optional<SkyboxRoom>> find_skybox_room(const Vbsp& map, std::span<const IrEntity> entities) {
    const auto camera = std::find_if(entities.begin(), entities.end(),
                                     [](const IrEntity& e) { return entity_class(e) == "sky_camera"; });
    if (camera == entities.end()) return std::optional<SkyboxRoom>{};
    const auto origin = entity_vec3(*camera, "origin");
    if (!origin) return platform::fail("sky_camera has no origin");
    const auto leaf = leaf_at(map, *origin);
    if (!leaf)
        return platform::failf("sky_camera at {:.0f} {:.0f} {:.0f} is in no leaf", (*origin)[0], (*origin)[1],
                               (*origin)[2]);
    SkyboxRoom room;
    room.area = static_cast<std::int16_t>(map.leafs[*leaf].area);
    if (room.area < 1) return platform::failf("sky_camera sits in area {}, which is the map", room.area);

    const std::vector<BspFace>& faces = source_face_list(map);
    room.leaf_mask.assign(map.leafs.size(), 0);
    room.face_mask.assign(faces.size(), 0);
    room.brush_mask.assign(map.brushes.size(), 0);
    std::vector<std::uint8_t> outside(faces.size(), 0);
    bool found = false;
    for (std::size_t i = 0; i < map.leafs.size(); ++i) {
        const BspLeaf& l = map.leafs[i];
        if (static_cast<std::int16_t>(l.area) != room.area) {
            mark_run(outside, map.leaf_faces, l.first_leaf_face, l.leaf_face_count);
            continue;
        }
        room.leaf_mask[i] = 1;
        mark_run(room.face_mask, map.leaf_faces, l.first_leaf_face, l.leaf_face_count);
        mark_run(room.brush_mask, map.leaf_brushes, l.first_leaf_brush, l.leaf_brush_count);
        for (std::size_t a = 0; a < 3; ++a) {
            const float lo = l.mins[a], hi = l.maxs[a];
            room.mins[a] = found ? std::min(room.mins[a], lo) : lo;
            room.maxs[a] = found ? std::max(room.maxs[a], hi) : hi;
        }
        found = true;
    }
    if (!found) return platform::failf("area {} has no leaves", room.area);

    // Faces no leaf lists that lie wholly inside the room's box go with it.
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (room.face_mask[f] || outside[f]) continue;
        const std::vector<BspVec3> points = vbsp_face_points(map, faces[f]);
        if (!points.empty() && std::all_of(points.begin(), points.end(),
                                           [&](const BspVec3& p) { return inside(p, room.mins, room.maxs); }))
            room.face_mask[f] = 1;
    }

    for (const IrEntity& e : entities) {
        if (!source_spawn_from_entity(e)) continue;
        const auto at = entity_vec3(e, "origin");
        if (at && inside(*at, room.mins, room.maxs))
            return platform::failf("area {} holds a {} spawn, so it is not a skybox room", room.area, entity_class(e));
    }

    const auto culled = static_cast<double>(std::count(room.face_mask.begin(), room.face_mask.end(), 1));
    const double world = map.models.empty() ? 1.0 : std::max<double>(1.0, map.models[0].face_count);
    const double share = culled / world;
    if (share > 0.5)
        return platform::failf("area {} holds {:.0f}% of the world's faces, too much to be a skybox room", room.area,
                               100.0 * share);
    return std::optional<SkyboxRoom>(std::move(room));
}

}  // namespace zemt::bake::source
