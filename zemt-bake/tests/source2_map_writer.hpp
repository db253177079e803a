#pragma once
// A synthetic Source 2 map and the shared files it draws with, as compiled
// resources ready to be written loose or packed: the world with one node
// (two placements of one model), an entity lump (worldspawn, the sun, the
// sky, spawns of both teams, a light probe volume), world physics (a floor
// mesh and a box hull), the irradiance lightmap (the older pair for
// Counter-Strike 2, the spherical-harmonic set for Deadlock) and a probe
// texture. The shared files are the model (a 7 x 7 grid drawn with a
// textured material, a missing material and a tool material), the material
// with its colour and normal textures, the tool material and the sky.
// Every part can be left out or broken, one at a time.

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/tests/source2_entity_writer.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2::test {

using Source2Files = std::vector<std::pair<std::string, std::vector<std::byte>>>;

// What of a map is written, and what is broken.
struct Source2MapIn {
    std::string name = "de_zemt";
    bool deadlock = false;  // SH lightmaps and Deadlock spawns
    bool vmap = true;       // maps/<name>.vmap_c beside the world
    bool broken_lightmap = false;
    bool broken_probes = false;
    bool broken_physics = false;
    bool no_physics = false;
    bool broken_sky = false;  // the sky's cube texture unreadable
    bool fog = true;          // an env_cubemap_fog coloured by the sky
    bool gameplay = false;    // the doors, pane, mover, triggers, water, cable and probe of s2ent_map
    std::vector<Kv3Tree> entities;  // more entities after the others
    Source2Files files;              // more files of the map
};

inline constexpr const char* kSource2FixtureModel = "models/zemt/floor.vmdl";
inline constexpr const char* kSource2FixtureMaterial = "materials/zemt/floor.vmat";
inline constexpr const char* kSource2FixtureMissing = "materials/zemt/missing.vmat";
inline constexpr const char* kSource2FixtureTool = "materials/tools/toolsnodraw.vmat";
inline constexpr const char* kSource2FixtureSky = "materials/skybox/sky_zemt.vmat";

inline std::vector<std::byte> s2map_floats(const std::vector<float>& f) {
    std::vector<std::byte> out(f.size() * 4);
    if (!f.empty()) std::memcpy(out.data(), f.data(), out.size());
    return out;
}
// An RGB32F texture of w x h x depth texels of one value.
inline std::vector<std::byte> s2map_hdr(std::uint16_t w, std::uint16_t h, std::uint16_t depth, std::array<float, 3> v,
                                        std::uint16_t flags = 0) {
    std::vector<float> f;
    const int faces = (flags & kVtexCube) != 0 ? 6 : 1;
    for (int i = 0; i < w * h * depth * faces; ++i) f.insert(f.end(), v.begin(), v.end());
    return write_vtex({.width = w, .height = h, .depth = depth, .format = 13, .flags = flags, .levels = {s2map_floats(f)}});
}
inline std::vector<std::byte> s2map_text(std::string_view s) {
    std::vector<std::byte> out(s.size());
    std::memcpy(out.data(), s.data(), s.size());
    return out;
}
inline Kv3Tree s2map_str(std::string s) { return Kv3Tree(std::move(s)); }
inline Kv3Tree s2map_data(std::initializer_list<std::pair<std::string, Kv3Tree>> members) {
    Kv3TreeObject o;
    for (const auto& [k, v] : members) o.push_back(Kv3TreeMember{k, v});
    return Kv3Tree(std::move(o));
}
inline std::vector<std::byte> s2map_resource(const Kv3Tree& root) { return write_resource({{"DATA", write_kv3(root)}}); }

// An entity of text keys.
inline Kv3Tree s2map_entity(std::initializer_list<std::pair<std::string, std::string>> keys) {
    Kv3TreeObject values;
    for (const auto& [k, v] : keys) values.push_back(Kv3TreeMember{k, Kv3Tree(v)});
    return s2map_data({{"keyValues3Data", s2map_data({{"values", Kv3Tree(std::move(values))}})}});
}

// The model: a 7 x 7 grid of vertices 64 units apart, its 72 triangles in
// three draw calls (48 with the floor material, 12 each with the missing and
// the tool material), buffers in KV3 descriptions.
inline std::vector<std::byte> source2_fixture_model() {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const std::uint32_t a = 7 * y + x;
            indices.insert(indices.end(), {a, a + 1, a + 8, a, a + 8, a + 7});
        }
    MeshIn mesh;
    mesh.vertex.push_back(grid_vertices(49, 64.0f));
    mesh.index.push_back({indices, 4});
    SceneObjectIn so;
    so.min = {0, 0, 0};
    so.max = {384, 384, 2};
    so.draws = {
        {.material = kSource2FixtureMaterial, .vertex_count = 49, .start = 0, .index_count = 144},
        {.material = kSource2FixtureMissing, .vertex_count = 49, .start = 144, .index_count = 36},
        {.material = kSource2FixtureTool, .vertex_count = 49, .start = 180, .index_count = 36},
    };
    mesh.objects.push_back(so);
    ModelIn m;
    m.meshes.push_back(std::move(mesh));
    return write_model(m);
}

// The files every map of an install draws with.
inline Source2Files source2_shared_files() {
    Source2Files out;
    out.emplace_back(std::string(kSource2FixtureModel) + "_c", source2_fixture_model());
    out.emplace_back(std::string(kSource2FixtureMaterial) + "_c",
                     write_vmat({.material_name = kSource2FixtureMaterial,
                                 .shader = "csgo_complex.vfx",
                                 .textures = {{"g_tColor", "materials/zemt/floor_color.vtex"},
                                              {"g_tNormal", "materials/zemt/floor_normal.vtex"}}}));
    out.emplace_back("materials/zemt/floor_color.vtex_c", solid_vtex(8, 8, {200, 150, 100, 255}));
    out.emplace_back("materials/zemt/floor_normal.vtex_c", solid_vtex(8, 8, {128, 128, 255, 255}));
    out.emplace_back(std::string(kSource2FixtureTool) + "_c",
                     write_vmat({.material_name = kSource2FixtureTool, .shader = "tools_nodraw.vfx"}));
    out.emplace_back(std::string(kSource2FixtureSky) + "_c",
                     write_vmat({.material_name = kSource2FixtureSky,
                                 .shader = "sky.vfx",
                                 .textures = {{"g_tSkyTexture", "materials/skybox/sky_zemt_cube.vtex"}}}));
    out.emplace_back("materials/skybox/sky_zemt_cube.vtex_c", s2map_hdr(8, 8, 1, {0.4f, 0.6f, 1.0f}, kVtexCube));
    for (auto& f : s2ent_shared_materials()) out.push_back(std::move(f));
    for (auto& f : s2ent_shared_models()) out.push_back(std::move(f));
    return out;
}

// The files of one map.
inline Source2Files source2_map_files(const Source2MapIn& in) {
    const std::string m = "maps/" + in.name;
    Source2Files out;
    std::vector<Kv3Tree> lightmaps;
    if (in.deadlock) {
        for (const char* n : {"directional_irradiance_sh2_dc", "directional_irradiance_sh2_r", "directional_irradiance_sh2_g",
                              "directional_irradiance_sh2_b"})
            lightmaps.push_back(s2map_str(m + "/lightmaps/" + n + ".vtex"));
        out.emplace_back(m + "/lightmaps/directional_irradiance_sh2_dc.vtex_c",
                         in.broken_lightmap ? s2map_text("broken") : s2map_hdr(4, 4, 1, {0.8f, 0.7f, 0.6f}));
        for (const char* n : {"r", "g", "b"})
            out.emplace_back(m + "/lightmaps/directional_irradiance_sh2_" + n + ".vtex_c", solid_vtex(4, 4, {128, 128, 160, 255}));
    } else {
        for (const char* n : {"irradiance", "directional_irradiance"})
            lightmaps.push_back(s2map_str(m + "/lightmaps/" + n + ".vtex"));
        out.emplace_back(m + "/lightmaps/irradiance.vtex_c",
                         in.broken_lightmap ? s2map_text("broken") : s2map_hdr(4, 4, 1, {0.8f, 0.7f, 0.6f}));
        out.emplace_back(m + "/lightmaps/directional_irradiance.vtex_c", solid_vtex(4, 4, {128, 128, 255, 255}));
    }
    out.emplace_back(m + "/world.vwrld_c",
                     s2map_resource(s2map_data({
                         {"m_worldNodes", Kv3Tree(Kv3TreeArray{s2map_data({{"m_worldNodePrefix", s2map_str(m + "/worldnodes/node000")}})})},
                         {"m_entityLumps", Kv3Tree(Kv3TreeArray{s2map_str(m + "/entities/default_ents.vents")})},
                         {"m_worldLightingInfo",
                          s2map_data({{"m_lightMaps", Kv3Tree(Kv3TreeArray(lightmaps.begin(), lightmaps.end()))},
                                      {"m_vLightmapUvScale", Kv3Tree(Kv3TreeArray{Kv3Tree(1.0), Kv3Tree(1.0)})},
                                      {"m_nLightmapGameVersionNumber", Kv3Tree(std::int64_t{1})},
                                      {"m_bSHLightmaps", Kv3Tree(in.deadlock)}})},
                     })));
    if (in.vmap) out.emplace_back(m + ".vmap_c", write_resource({{"DATA", write_kv3(s2map_data({}))}}));

    // Two placements of the model: as it is, and moved 512 along x.
    Kv3TreeArray moved;
    for (float f : {1.0f, 0.0f, 0.0f, 512.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) moved.push_back(Kv3Tree(double{f}));
    out.emplace_back(m + "/worldnodes/node000.vwnod_c",
                     s2map_resource(s2map_data({{"m_sceneObjects",
                                                 Kv3Tree(Kv3TreeArray{s2map_data({{"m_renderableModel", s2map_str(kSource2FixtureModel)}}),
                                                                   s2map_data({{"m_renderableModel", s2map_str(kSource2FixtureModel)},
                                                                               {"m_vTransform", Kv3Tree(std::move(moved))}})})}})));

    Kv3TreeArray ents{
        s2map_entity({{"classname", "worldspawn"}, {"skyname", "sky_zemt"}}),
        s2map_entity({{"classname", "light_environment"}, {"origin", "0 0 512"}, {"angles", "50 30 0"},
                      {"color", "255 240 220"}, {"brightness", "2"}, {"bakedshadowindex", "0"}}),
        s2map_entity({{"classname", "env_sky"}, {"targetname", "sky"}, {"skyname", kSource2FixtureSky},
                      {"tint_color", "255 255 255"}}),
        s2map_entity({{"classname", "env_combined_light_probe_volume"}, {"origin", "0 0 0"}, {"box_mins", "0 0 -64"},
                      {"voxel_size", "512"}, {"light_probe_size_x", "2"}, {"light_probe_size_y", "2"},
                      {"light_probe_size_z", "2"}, {"light_probe_atlas_x", "0"}, {"light_probe_atlas_y", "0"},
                      {"light_probe_atlas_z", "0"}, {"lightprobetexture", m + "/probes/probes.vtex"}}),
    };
    if (in.fog)
        ents.push_back(s2map_entity({{"classname", "env_cubemap_fog"}, {"cubemapfogstartdistance", "256"},
                                     {"cubemapfogenddistance", "4096"}, {"cubemapfogmaxopacity", "0.5"}}));
    const char* teams[2] = {in.deadlock ? "info_team_spawn" : "info_player_terrorist",
                            in.deadlock ? "info_team_spawn" : "info_player_counterterrorist"};
    const char* numbers[2] = {"1", "2"};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 2; ++k)
            ents.push_back(s2map_entity({{"classname", teams[t]},
                                         {"teamnumber", numbers[t]},
                                         {"origin", std::to_string(64 + 128 * k + 512 * t) + " 128 48"},
                                         {"angles", "0 90 0"}}));
    if (in.gameplay) {
        S2EntMap g = s2ent_map(in.name, s2map_hdr(4, 4, 1, {0.5f, 0.5f, 0.5f}, kVtexCube));
        for (auto& f : g.files) out.push_back(std::move(f));
        for (Kv3Tree& e : g.entities) ents.push_back(std::move(e));
    }
    for (const Kv3Tree& e : in.entities) ents.push_back(e);
    for (const auto& f : in.files) out.push_back(f);
    out.emplace_back(m + "/entities/default_ents.vents_c",
                     s2map_resource(s2map_data({{"m_entityKeyValues", Kv3Tree(std::move(ents))}, {"m_childLumps", Kv3Tree(Kv3TreeArray{})}})));

    out.emplace_back(m + "/probes/probes.vtex_c",
                     in.broken_probes ? s2map_text("broken") : s2map_hdr(2, 2, 12, {0.25f, 0.25f, 0.25f}));

    if (!in.no_physics) {
        // A floor of two triangles under both placements, and a box hull.
        const std::vector<float> floor = {-64, -64, 0, 1024, -64, 0, -64, 448, 0, 1024, 448, 0};
        const std::vector<std::int32_t> tris = {0, 2, 1, 1, 2, 3};
        std::vector<std::byte> tri_bytes(tris.size() * 4);
        std::memcpy(tri_bytes.data(), tris.data(), tri_bytes.size());
        const Kv3Tree mesh = s2map_data(
            {{"m_Mesh", s2map_data({{"m_Vertices", Kv3Tree(Kv3TreeBlob(s2map_floats(floor)))},
                                    {"m_Triangles", Kv3Tree(Kv3TreeBlob(tri_bytes))}})}});
        const Kv3Tree phys = s2map_data(
            {{"m_parts", Kv3Tree(Kv3TreeArray{s2map_data({{"m_rnShape", s2map_data({{"m_hulls", Kv3Tree(Kv3TreeArray{})},
                                                                                   {"m_meshes", Kv3Tree(Kv3TreeArray{mesh})}})}})})}});
        out.emplace_back(m + "/world_physics.vmdl_c",
                         in.broken_physics ? write_resource({{"PHYS", s2map_text("not kv3")}})
                                           : write_resource({{"PHYS", write_kv3(phys)}}));
    }
    // Written after the shared files, so it takes the sky cube's place.
    if (in.broken_sky) out.emplace_back("materials/skybox/sky_zemt_cube.vtex_c", s2map_text("broken"));
    return out;
}

}  // namespace zemt::bake::source2::test
