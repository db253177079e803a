#pragma once
// Models, materials and entities of a synthetic Source 2 map's gameplay:
// boxes drawn with one material and carrying a box hull in their PHYS block
// (props under models/, brush models under the map's entities folder),
// physics-only trigger models, a flat water surface, the glass, water,
// cable, retake and alternative-skin materials, and the entity list that
// puts a door of each kind, a glass pane with its overlay brush, a mover, a
// hurt trigger, a buy zone, a water body under a water surface, a cable, a
// breakable crate and a reflection probe into a map.

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"

namespace zemt::bake::source2::test {

using EntityFiles = std::vector<std::pair<std::string, std::vector<std::byte>>>;
using Corner = std::array<float, 3>;

inline constexpr const char* kS2EntGlass = "materials/zemt/glass.vmat";
inline constexpr const char* kS2EntWater = "materials/zemt/water.vmat";
inline constexpr const char* kS2EntAlt = "materials/zemt/floor_alt.vmat";
inline constexpr const char* kS2EntRetake = "materials/models/ui/retakes/retake_sign.vmat";
inline constexpr const char* kS2EntCable = "materials/cable/csgo_placeholder_cable.vmat";
inline constexpr const char* kS2EntFloor = "materials/zemt/floor.vmat";

inline std::vector<std::byte> s2ent_f32s(const std::vector<Corner>& points) {
    std::vector<std::byte> out(points.size() * 12);
    if (!points.empty()) std::memcpy(out.data(), points.data(), out.size());
    return out;
}

inline std::vector<Corner> s2ent_corners(Corner lo, Corner hi) {
    std::vector<Corner> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    return c;
}

// A PHYS block of one hull through the points (faces rebuilt from them).
inline Kv3Tree s2ent_hull_phys(const std::vector<Corner>& points) {
    Kv3TreeObject hull{{"m_Hull", Kv3Tree(Kv3TreeObject{{"m_VertexPositions", Kv3Tree(Kv3TreeBlob(s2ent_f32s(points)))}})}};
    Kv3TreeObject shape{{"m_hulls", Kv3Tree(Kv3TreeArray{Kv3Tree(std::move(hull))})}, {"m_meshes", Kv3Tree(Kv3TreeArray{})}};
    return Kv3Tree(Kv3TreeObject{
        {"m_parts", Kv3Tree(Kv3TreeArray{Kv3Tree(Kv3TreeObject{{"m_rnShape", Kv3Tree(std::move(shape))}})})}});
}

// Vertices in the grid's 32-byte layout at the given points.
inline VertexBufferIn s2ent_vertices(const std::vector<Corner>& points) {
    VertexBufferIn v = grid_vertices(static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) std::memcpy(v.bytes.data() + i * 32, points[i].data(), 12);
    return v;
}

struct S2EntModelIn {
    std::string material = kS2EntFloor;
    Corner lo{0, 0, 0}, hi{32, 32, 32};
    bool draw = true;        // a drawn box
    bool flat = false;       // only the box's top, two triangles
    bool hull = true;        // a box hull in the PHYS block
    std::vector<Corner> hull_points;  // instead of the box's corners
    std::string keyvalues;   // m_modelInfo.m_keyValueText
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // material groups
};

inline std::vector<std::byte> s2ent_model(const S2EntModelIn& in) {
    ModelIn m;
    if (in.draw) {
        MeshIn mesh;
        std::vector<std::uint32_t> indices;
        if (in.flat) {
            const float z = in.hi[2];
            mesh.vertex.push_back(s2ent_vertices({{in.lo[0], in.lo[1], z}, {in.hi[0], in.lo[1], z}, {in.lo[0], in.hi[1], z},
                                                  {in.hi[0], in.hi[1], z}}));
            indices = {0, 1, 3, 0, 3, 2};
        } else {
            mesh.vertex.push_back(s2ent_vertices(s2ent_corners(in.lo, in.hi)));
            indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                       2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        }
        mesh.index.push_back({indices, 4});
        SceneObjectIn so;
        so.min = in.lo;
        so.max = in.hi;
        so.draws = {{.material = in.material,
                     .vertex_count = static_cast<std::int64_t>(mesh.vertex[0].count),
                     .start = 0,
                     .index_count = static_cast<std::int64_t>(indices.size())}};
        mesh.objects.push_back(so);
        m.meshes.push_back(std::move(mesh));
    }
    Kv3TreeObject data;
    if (!in.keyvalues.empty())
        data.push_back({"m_modelInfo", Kv3Tree(Kv3TreeObject{{"m_keyValueText", Kv3Tree(in.keyvalues)}})});
    if (!in.groups.empty()) {
        Kv3TreeArray groups;
        for (const auto& [name, materials] : in.groups) {
            Kv3TreeArray list;
            for (const std::string& s : materials) list.push_back(Kv3Tree(s));
            groups.push_back(Kv3Tree(Kv3TreeObject{{"m_name", Kv3Tree(name)}, {"m_materials", Kv3Tree(std::move(list))}}));
        }
        data.push_back({"m_materialGroups", Kv3Tree(std::move(groups))});
    }
    m.data = Kv3Tree(std::move(data));
    if (in.hull) m.phys = s2ent_hull_phys(in.hull_points.empty() ? s2ent_corners(in.lo, in.hi) : in.hull_points);
    return write_model(m);
}

// The materials the entities draw with beside the floor material.
inline EntityFiles s2ent_shared_materials() {
    EntityFiles out;
    const std::pair<std::string, std::string> colour{"g_tColor", "materials/zemt/floor_color.vtex"};
    out.emplace_back(std::string(kS2EntGlass) + "_c",
                     write_vmat({.material_name = kS2EntGlass, .shader = "csgo_glass.vfx", .textures = {colour}}));
    out.emplace_back(std::string(kS2EntWater) + "_c",
                     write_vmat({.material_name = kS2EntWater, .shader = "csgo_water_fancy.vfx", .textures = {colour}}));
    out.emplace_back(std::string(kS2EntAlt) + "_c", write_vmat({.material_name = kS2EntAlt, .textures = {colour}}));
    out.emplace_back(std::string(kS2EntCable) + "_c", write_vmat({.material_name = kS2EntCable, .textures = {colour}}));
    out.emplace_back(std::string(kS2EntRetake) + "_c", write_vmat({.material_name = kS2EntRetake, .textures = {colour}}));
    return out;
}

// The prop models every map of an install may place.
inline EntityFiles s2ent_shared_models() {
    EntityFiles out;
    out.emplace_back("models/zemt/crate.vmdl_c",
                     s2ent_model({.keyvalues = "{\n\tprop_data =\n\t{\n\t\tbase = \"Wooden.Small\"\n\t\thealth = 50\n\t}\n}\n",
                                  .groups = {{"default", {kS2EntFloor}}, {"alt", {kS2EntAlt}}}}));
    out.emplace_back("models/zemt/barrel.vmdl_c", s2ent_model({.hi = {16, 16, 48}}));
    out.emplace_back("models/zemt/door.vmdl_c", s2ent_model({.hi = {4, 48, 96}}));
    return out;
}

inline Kv3Tree s2ent_entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    Kv3TreeObject values;
    for (const auto& [k, v] : keys) values.push_back(Kv3TreeMember{k, Kv3Tree(v)});
    return Kv3Tree(Kv3TreeObject{{"keyValues3Data", Kv3Tree(Kv3TreeObject{{"values", Kv3Tree(std::move(values))}})}});
}

// The brush models of a map, its extra files and its gameplay entities: a
// sliding func_door, a func_door_rotating and a prop_door_rotating, a glass
// pane (func_breakable) with an all-glass func_brush over it, a
// func_movelinear, a trigger_hurt, a func_buyzone, a func_water under a water
// surface (a func_brush drawn with the water material), a cable, a breakable
// crate and an env_cubemap with its cube.
struct S2EntMap {
    EntityFiles files;
    std::vector<Kv3Tree> entities;
};

inline S2EntMap s2ent_map(const std::string& map, const std::vector<std::byte>& cube) {
    const std::string dir = "maps/" + map + "/entities/";
    S2EntMap out;
    auto brush = [&](const std::string& name, const S2EntModelIn& in) {
        out.files.emplace_back(dir + name + ".vmdl_c", s2ent_model(in));
        return dir + name + ".vmdl";
    };
    const std::string door = brush("door", {.lo = {0, 0, 0}, .hi = {64, 8, 96}});
    const std::string swing = brush("swing", {.lo = {0, 0, 0}, .hi = {48, 4, 96}});
    const std::string pane = brush("pane", {.material = kS2EntGlass, .lo = {0, 0, 0}, .hi = {64, 2, 64}});
    const std::string overlay = brush("pane_overlay", {.material = kS2EntGlass, .lo = {0, -1, 0}, .hi = {64, 3, 64}, .hull = false});
    const std::string lift = brush("lift", {.lo = {0, 0, 0}, .hi = {64, 64, 8}});
    const std::string hurt = brush("hurt", {.lo = {0, 0, -64}, .hi = {128, 128, 0}, .draw = false});
    const std::string zone = brush("buyzone", {.lo = {0, 0, 0}, .hi = {256, 256, 64}, .draw = false});
    const std::string water = brush("water", {.lo = {0, 0, -96}, .hi = {128, 128, 0}, .draw = false});
    const std::string surface =
        brush("water_surface", {.material = kS2EntWater, .lo = {0, 0, 0}, .hi = {128, 128, 0}, .flat = true, .hull = false});
    out.files.emplace_back("maps/" + map + "/cubemaps/probe0.vtex_c", cube);

    out.entities = {
        s2ent_entity({{"classname", "func_door"}, {"model", door}, {"origin", "640 0 0"}, {"targetname", "gate"}}),
        s2ent_entity({{"classname", "func_door_rotating"}, {"model", swing}, {"origin", "768 0 0"}, {"spawnflags", "2"},
                      {"distance", "110"}}),
        s2ent_entity({{"classname", "prop_door_rotating"}, {"model", "models/zemt/door.vmdl"}, {"origin", "896 0 0"}}),
        s2ent_entity({{"classname", "func_breakable"}, {"model", pane}, {"origin", "640 256 0"}, {"targetname", "window"},
                      {"health", "5"}}),
        s2ent_entity({{"classname", "func_brush"}, {"model", overlay}, {"origin", "640 256 0"}}),
        s2ent_entity({{"classname", "func_movelinear"}, {"model", lift}, {"origin", "768 256 0"}, {"movedir", "-90 0 0"},
                      {"movedistance", "128"}, {"speed", "64"}}),
        s2ent_entity({{"classname", "trigger_hurt"}, {"model", hurt}, {"origin", "0 -256 0"}, {"damage", "20"},
                      {"targetname", "pit"}}),
        s2ent_entity({{"classname", "func_buyzone"}, {"model", zone}, {"origin", "0 0 0"}, {"teamnum", "2"}}),
        s2ent_entity({{"classname", "func_water"}, {"model", water}, {"origin", "256 -256 0"}}),
        s2ent_entity({{"classname", "func_brush"}, {"model", surface}, {"origin", "256 -256 0"}}),
        s2ent_entity({{"classname", "path_particle_rope_clientside"}, {"origin", "0 0 128"},
                      {"pathNodes", "0 0 0 0 0 0 0 0 0 256 0 0 0 0 0 0 0 0"}, {"slack", "2"}, {"radius", "1"}}),
        s2ent_entity({{"classname", "prop_physics"}, {"model", "models/zemt/crate.vmdl"}, {"origin", "128 320 0"},
                      {"skin", "alt"}}),
        s2ent_entity({{"classname", "env_cubemap"}, {"origin", "192 192 64"},
                      {"cubemaptexture", "maps/" + map + "/cubemaps/probe0.vtex"}, {"influenceradius", "512"}}),
    };
    return out;
}

}  // namespace zemt::bake::source2::test
