// Reads arbitrary bytes as a Source map's entity text and runs every entity
// pass over it: round logic, doors and movers (against one brush box),
// spawns and point sites, light styles, colours, suns and world lights, and
// the 3D skybox room, against one small map of two rooms split by a plane
// with world lights, faces and brushes in both; ropes between the first
// entities' origins.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/ropes.hpp"
#include "zemt-bake/source/round_logic.hpp"
#include "zemt-bake/source/skybox3d.hpp"

namespace {

namespace src = zemt::bake::source;

src::BspLeaf leaf(std::uint16_t area, std::int16_t x0, std::int16_t x1, std::uint16_t first, std::uint16_t count) {
    src::BspLeaf l;
    l.area = area;
    l.mins = {x0, -512, -512};
    l.maxs = {x1, 512, 512};
    l.first_leaf_face = first;
    l.leaf_face_count = count;
    l.first_leaf_brush = first;
    l.leaf_brush_count = count;
    return l;
}

src::Vbsp fixture() {
    src::Vbsp m;
    m.planes = {{{1, 0, 0}, 0, 0}};
    src::BspNode n;
    n.children = {-1, -2};
    m.nodes = {n};
    m.leafs = {leaf(1, 0, 512, 0, 2), leaf(2, -512, 0, 2, 2)};
    m.vertexes = {{-10, 0, 0}, {-20, 0, 0}, {-10, 10, 0}, {10, 0, 0}, {20, 0, 0}, {10, 10, 0}};
    m.edges = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}};
    m.surfedges = {0, 1, 2, 3, -4, 5, 7, -2147483647 - 1};
    for (std::int32_t first : {0, 3, 0, 3, 5, -1}) {
        src::BspFace f;
        f.first_edge = first;
        f.edge_count = 3;
        m.faces.push_back(f);
    }
    m.leaf_faces = {3, 4, 0, 2, 9};
    m.leaf_brushes = {0, 1, 2, 7};
    m.brushes.resize(3);
    src::BspModel world;
    world.face_count = 6;
    m.models = {world};
    for (std::int32_t type : {1, 2, 0}) {
        for (std::int32_t style : {0, 5, 40, 63}) {
            src::WorldLight w;
            w.type = type;
            w.style = style;
            w.origin = {static_cast<float>(8 * style), 0, 0};
            w.intensity = {255, 128, 0};
            w.normal = {0, 0, static_cast<float>(-type)};
            w.quadratic_attn = 1;
            m.world_lights.push_back(w);
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const src::Vbsp map = fixture();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entities = zemt::bake::parse_entity_lump(text);

    (void)src::resolve_round_logic(entities);
    (void)src::collect_entity_spawns(entities);
    (void)src::collect_point_sites(entities);
    const auto styles = src::source_light_styles(map, entities);
    (void)src::source_punctual_lights(map, styles);
    (void)src::find_skybox_room(map, entities);
    const zemt::bake::Vec3f mins{-32, -16, 0}, maxs{32, 16, 96};
    std::vector<zemt::bake::Vec3f> origins;
    for (const auto& e : entities) {
        (void)src::door_from_brush_entity(e, mins, maxs);
        (void)src::mover_from_brush_entity(e, mins, maxs, zemt::Vec3{1, 2, 3});
        (void)src::entity_team_num(e);
        (void)src::source_light_color(e, "_light", true);
        (void)src::sun_from_light_environment(e, false);
        (void)src::split_output_fields(entity_get(e, "OnTrigger").value_or(""));
        for (const auto& [key, value] : src::entity_pairs_with_prefix(e, "on"))
            (void)src::target_name_matches(value, key);
        if (const auto o = zemt::bake::entity_vec3(e, "origin"); o && origins.size() < 8) origins.push_back(*o);
    }
    if (origins.size() >= 2) {
        const auto points = src::rope_sag_points(origins[0], origins[1], 16, 8, {0, 0, -1});
        (void)src::rope_tube_mesh(points, 2, 6, 64);
    }
    (void)src::rope_tube_mesh(origins, 1, 4, 32);
    return 0;
}
