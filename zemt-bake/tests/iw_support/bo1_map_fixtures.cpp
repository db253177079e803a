// The bodies of the functions `bo1_map_fixtures.hpp` declares.

#include "zemt-bake/tests/bo1_map_fixtures.hpp"

namespace bo1test {
namespace scene {

MaterialSpec material(std::string name, std::string techset, std::vector<std::string> colour_maps) {
    MaterialSpec m{.name = std::move(name), .state_entries = {{10, 0}, {4, 0}}, .state_bits = {{0, 0}}};
    if (!techset.empty()) {
        m.techset_pointer = INL;
        m.techset = {.name = std::move(techset)};
    }
    for (std::string& c : colour_maps)
        m.textures.push_back({.info = {0, 0, 0, 2}, .pointer = INL, .image = {.name = std::move(c)}});
    return m;
}

XModelSpec tree_model(AssetPtr material) {
    ModelSurfaceSpec top{.verts = 4, .tris = 2, .list_bones = {0}};
    for (const Point& p : {Point{-20, -20, 80}, Point{20, -20, 80}, Point{20, 20, 80}, Point{-20, 20, 80}}) {
        const auto v = mw2test::fixture::model_vertex(p, {60, 120, 180, 255}, {0, 0, 1});
        top.vertex_bytes.insert(top.vertex_bytes.end(), v.begin(), v.end());
    }
    top.triangle_bytes = mw2test::bytes_of(std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2});
    return {.name = "zemt_tree", .bones = 1, .roots = 1, .bone_names = {0}, .surfaces = {top},
            .materials = {std::move(material)},
            .coll_surfaces = {{.tris = iwtest::plane_form(iwtest::box_triangles({-8, -8, 0}, {8, 8, 80})),
                               .bounds = {-8, -8, 0, 8, 8, 80}, .words = {0, 1, 9u << 20}}},
            .lods = {{.distance = 1000, .surfaces = 1}}, .mins = {-20, -20, 0}, .maxs = {20, 20, 80}, .radius = 60, .word180 = 1};
}

std::vector<std::uint8_t> intensity_texels() {
    std::vector<std::uint8_t> out;
    for (int t = 0; t < 64; ++t) {
        const auto a = le16(40000), b = le16(20000);
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<std::uint8_t> chroma_texels() {
    std::vector<std::uint8_t> out;
    for (int t = 0; t < 128; ++t) {
        const auto c = le16(0x4408);  // r 8/31, g 32/63, b 8/31
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

}  // namespace scene
}  // namespace bo1test

namespace bo1test {

ImageSpec probe_cube_image(std::string name) {
    std::vector<std::uint8_t> texels(6 * 2 * 2 * 4, 128);  // six faces of four B, G, R, A texels
    for (std::size_t t = 3; t < texels.size(); t += 4) texels[t] = 255;
    texels[0] = 10;
    return {.name = std::move(name), .load_pointer = INL, .load = {.code = 21, .data = std::move(texels)}, .byte_4 = 5,
            .width = 2, .height = 2};
}

SceneExtras bo1_lit_extras() {
    return {.raw_files = {{"maps/mp/mp_fixture_fx.gsc", "setExpFog(100, 400, 0.25, 0.5, 0.75, 0.5, 1, 0.8);"},
                          {"vision/mp_fixture.vision", "r_filmEnable \"1\"\nr_filmContrast \"1.5\"\n"}},
            .lights = {{.type = 2, .colour = {2, 1, 0.5f}, .direction = {0, 0, -2}, .origin = {1, 2, 3}, .radius = 300,
                        .spot = {0.5f, 0.75f}}},
            .probes = {{100, 200, 64}}};
}

T5Writer bo1_common_zone(std::string material_name) {
    return t5_zone({6}, [material_name](T5Writer& w) {
        write_material(w, scene::material(material_name, "wc_l_sm_r0c0", {"zemt_rock"}));
    });
}

}  // namespace bo1test

namespace bo1test {
namespace scene {

void install_collision(ClipMapSpec& clip) {
    // Solid, so that only its being held back with brush model 1 keeps it
    // out of the world's colliders.
    ClipBrushSpec hurt{.mins = {384, 64, 0}, .maxs = {448, 128, 32}, .contents = 1};
    for (std::size_t k = 0; k < 6; ++k) hurt.axial[k] = 1, hurt.axial[6 + k] = 0x500000;
    clip.brushes.push_back(hurt);
    clip.leaf_nodes = {{.count = 2, .brushes = {0, 1}}, {.count = 1, .brushes = {2}}, {}};
    clip.brush_models = {{.mins = {0, 0, -16}, .maxs = {512, 512, 8}, .root = 0},
                         {.mins = {384, 64, 0}, .maxs = {448, 128, 32}, .root = 1},
                         {.mins = {-32, -32, 0}, .maxs = {32, 32, 64}, .root = 2}};
}

}  // namespace scene
}  // namespace bo1test

namespace bo1test {

T5Writer bo1_scene_zone(std::string world, SceneExtras extras, bool install) {
    using namespace scene;
    std::vector<std::uint32_t> types = {6, 6, 6, 6, 6, 5, 13, 16, 11, 17};
    types.insert(types.end(), extras.raw_files.size(), 36);
    return t5_zone(types, [world, extras, install](T5Writer& w) {
        auto slot = [&](std::size_t entry) { return alias_to(w.entry_slots.at(entry)); };
        write_material(w, material("mc/floor", "wc_l_sm_r0c0", {"zemt_floor"}));
        write_material(w, material("mc/wall_ua", "wc_l_sm_b1c1_ua", {"zemt_wall", "zemt_wall_b"}));
        write_material(w, material("mc/sky", "wc_sky_day", {}));
        write_material(w, material("mc/canopy", "wc_l_treecanopy", {"zemt_leaf"}));
        write_material(w, {.name = ",mc/common_rock"});
        write_xmodel(w, tree_model(slot(CANOPY)));
        std::vector<LightSpec> lights = {{.type = 1}, {.type = 2, .colour = {1, 1, 1}, .direction = {0, 0, -1}}};
        lights.insert(lights.end(), extras.lights.begin(), extras.lights.end());
        write_comworld(w, world, lights);
        std::string ents =
            "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 90 0\"\n\"suncolor\" \"2 1 0\"\n\"sunlight\" \"1.5\"\n"
            "\"ambient\" \"0.5\"\n\"diffusefraction\" \"0.25\"\n}\n"
            "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"256 256 16\"\n\"angles\" \"0 90 0\"\n}\n";
        if (install) ents += kInstallEntities;
        write_mapents(w, world, ents + '\0');

        ClipMapSpec clip{.name = world};
        // A solid slab under the floor of the floor's surface flags (its
        // axial words, contents then surface flags, and one side), and a
        // water brush whose clip map's water material is the wall's.
        clip.materials = {{.name = {'m', 'c', '/', 'f', 'l', 'o', 'o', 'r'}, .surface_flags = 0x500000, .content_flags = 1},
                          {.name = {'m', 'c', '/', 'w', 'a', 'l', 'l', '_', 'u', 'a'}, .surface_flags = 0x1400000,
                           .content_flags = 0x20}};
        ClipBrushSpec slab{.mins = {0, 0, -16}, .maxs = {512, 512, 0}, .contents = 1,
                           .sides = {{.inline_plane = std::array<float, 4>{0, 0, 1, 0}, .word4 = 1, .word8 = 0x500000}}};
        ClipBrushSpec pool{.mins = {0, 0, 0}, .maxs = {64, 64, 8}, .contents = 0x20};
        for (std::size_t k = 0; k < 6; ++k) {
            slab.axial[k] = 1, slab.axial[6 + k] = 0x500000;
            pool.axial[k] = 0x20, pool.axial[6 + k] = 0x1400000;
        }
        clip.brushes = {slab, pool};
        if (install) install_collision(clip);
        clip.static_models = {{.model = slot(TREE), .origin = {384, 384, 0}, .extra = {376, 376, 0, 392, 392, 80}}};
        clip.dyn[0] = {{.model = slot(TREE), .word40 = 3, .rotation = {0, 0, 0.70710678f, 0.70710678f},
                        .position = {128, 384, 0}}};
        write_clipmap(w, clip);

        GfxWorldSpec g{.name = world, .base_name = "mp_fixture"};
        g.sun_extra = {std::bit_cast<std::uint32_t>(2.5f), std::bit_cast<std::uint32_t>(1.25f), 0};
        g.sun_light_index = 1;
        g.primary_lights = 2;
        g.lightmaps = {{inline_asset([&w] {
                            write_image(w, {.name = "*lightmap0_intensity", .load_pointer = INL,
                                            .load = {.code = 34, .data = intensity_texels()}, .width = 8, .height = 8});
                        }),
                        inline_asset([&w] {
                            write_image(w, {.name = "*lightmap0_chroma", .load_pointer = INL,
                                            .load = {.code = 23, .data = chroma_texels()}, .width = 8, .height = 16});
                        }),
                        inline_asset([&w] {
                            write_image(w, {.name = "*lightmap0_sun", .load_pointer = INL,
                                            .load = {.code = 0x31545844, .data = {0xE0, 0x07, 0, 0, 0, 0, 0x55, 0x55}},
                                            .width = 4, .height = 4});
                        })}};
        struct Quad {
            Point a, b, c, d, normal;
            std::size_t material;
            std::array<std::uint8_t, 4> bgra{255, 255, 255, 255};
        };
        const std::vector<Quad> quads = {
            {{0, 0, 0}, {512, 0, 0}, {512, 512, 0}, {0, 512, 0}, {0, 0, 1}, FLOOR, {10, 20, 30, 40}},
            {{0, 0, 0}, {0, 0, 256}, {512, 0, 256}, {512, 0, 0}, {0, 1, 0}, WALL, {10, 20, 30, 40}},
            {{512, 512, 0}, {512, 512, 256}, {0, 512, 256}, {0, 512, 0}, {0, -1, 0}, COMMON_ROCK},
            {{0, 0, 256}, {0, 512, 256}, {512, 512, 256}, {512, 0, 256}, {0, 0, -1}, SKY},
        };
        for (std::size_t q = 0; q < quads.size(); ++q) {
            const Quad& f = quads[q];
            const auto first = static_cast<std::int32_t>(g.vertex_data.size() / 44);
            const std::array<std::array<float, 2>, 4> lm = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
            const std::array<Point, 4> corners = {f.a, f.b, f.c, f.d};
            for (std::size_t k = 0; k < 4; ++k) world_vertex(g.vertex_data, corners[k], f.normal, f.bgra, lm[k]);
            const auto base = static_cast<std::int32_t>(g.index_data.size() / 2);
            for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) {
                const auto b = le16(i);
                g.index_data.insert(g.index_data.end(), b.begin(), b.end());
            }
            g.surfaces.push_back({.first_vertex = first, .base_index = base, .verts = 4, .tris = 2,
                                  .material = f.material == SKY ? AssetPtr{} : slot(f.material),
                                  .info = {0, 0, static_cast<std::uint8_t>(q == 1 ? 0 : 1), 0}});
        }
        g.sky_surfaces = {3, 0xFFFFFFFFu};
        const auto placement = [](Point at) {
            std::array<std::uint32_t, 13> p{};
            const float v[13] = {at[0], at[1], at[2], 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
            for (std::size_t k = 0; k < 13; ++k) p[k] = std::bit_cast<std::uint32_t>(v[k]);
            return p;
        };
        g.static_models = {{.model = slot(TREE), .placement = placement({128, 128, 0}), .byte_4b = 1},
                           {.model = slot(TREE), .placement = placement({384, 128, 0}), .byte_4b = 0}};
        for (std::size_t k = 0; k < extras.probes.size(); ++k)
            g.probes.push_back({.origin = extras.probes[k], .image = inline_asset([&w, k] {
                                    write_image(w, probe_cube_image("*reflection_probe" + std::to_string(k)));
                                })});
        g.mins = {-64, -64, -64};
        g.maxs = {576, 576, 320};
        write_gfxworld(w, g);
        for (const auto& [name, text] : extras.raw_files) write_rawfile(w, name, text);
    });
}

iwtest::MemoryImages bo1_fixture_images() {
    iwtest::MemoryImages images;
    images.add("zemt_floor", iwtest::iwi_solid_argb8(8, 8, 120, 100, 80, 255));
    images.add("zemt_wall", iwtest::iwi_solid_argb8(8, 8, 128, 128, 128, 255));
    images.add("zemt_wall_b", iwtest::iwi_solid_argb8(8, 8, 90, 90, 100, 255));
    images.add("zemt_leaf", iwtest::iwi_solid_argb8(8, 8, 40, 120, 40, 255));
    images.add("zemt_rock", iwtest::iwi_solid_argb8(8, 8, 100, 100, 100, 255));
    return images;
}

}  // namespace bo1test
