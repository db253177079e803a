// The bodies of the functions `mw2_map_fixtures.hpp` declares.

#include "zemt-bake/tests/mw2_map_fixtures.hpp"

namespace mw2test {

std::array<std::uint8_t, 4> packed_unit(float x, float y, float z) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(127.0f + 127.0f * v)); };
    return {b(x), b(y), b(z), 63};
}

}  // namespace mw2test

namespace mw2test {
namespace fixture {

Ref entry(std::size_t k) { return alias(entry_pointer(k, STRINGS)); }

MaterialSpec material(std::string name, std::string techset, std::string colour_map, std::uint64_t state,
                      std::uint32_t surface_bits) {
    MaterialSpec m;
    m.name = std::move(name);
    m.techset = inline_techset({.name = techset});
    if (!colour_map.empty()) m.textures = {{.semantic = 2, .image = inline_image({.name = std::move(colour_map)})}};
    m.state_bits = {state};
    m.surface_type_bits = surface_bits;
    return m;
}

void world_vertex(std::vector<std::uint8_t>& out, Point p, Point n, std::array<std::uint8_t, 4> bgra,
                  std::array<float, 2> lightmap) {
    Rec r(44);
    r.f32(0, p[0]).f32(4, p[1]).f32(8, p[2]).f32(12, 1.0f).raw(16, bgra.data(), 4);
    r.f32(20, (p[0] + p[1]) / 128).f32(24, p[2] / 128).f32(28, lightmap[0]).f32(32, lightmap[1]);
    const auto pn = packed_unit(n[0], n[1], n[2]);
    const auto pt = packed_unit(n[1], n[2], n[0]);
    r.raw(36, pn.data(), 4).raw(40, pt.data(), 4);
    out.insert(out.end(), r.b.begin(), r.b.end());
}

std::vector<std::uint8_t> model_vertex(Point p, std::array<std::uint8_t, 4> bgra, Point n) {
    Rec r(32);
    r.f32(0, p[0]).f32(4, p[1]).f32(8, p[2]).raw(16, bgra.data(), 4).u32(20, 0x3C003800u);
    const auto pn = packed_unit(n[0], n[1], n[2]);
    r.raw(24, pn.data(), 4);
    return r.b;
}

ModelSurfaceSpec crate_top(float size) {
    ModelSurfaceSpec s;
    s.vertex_count = 4;
    s.tri_count = 2;
    s.rigid = {{.head = {0, 4, 0, 2}}};
    for (const Point& p : {Point{-size, -size, 40}, Point{size, -size, 40}, Point{size, size, 40}, Point{-size, size, 40}}) {
        const auto v = model_vertex(p, {60, 120, 180, 255}, {0, 0, 1});
        s.vertex_bytes.insert(s.vertex_bytes.end(), v.begin(), v.end());
    }
    s.triangle_bytes = bytes_of(std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2});
    return s;
}

}  // namespace fixture
}  // namespace mw2test

namespace mw2test {

std::vector<std::uint8_t> mw2_common_zone() {
    using namespace fixture;
    return write_zone({{types::material, [](ZoneWriter& w) {
                            write_material(w, material("mtl_common_concrete", "wc_l_sm_r0c0", "zemt_concrete", 0, 1u << 5));
                        }},
                       {types::material, [](ZoneWriter& w) {
                            write_material(w, material("mtl_common_metal", "wc_l_sm_r0c0", "zemt_metal", 0, 1u << 13));
                        }}})
        .bytes;
}

}  // namespace mw2test

namespace mw2test {
namespace fixture {

ClipMapSpec install_collision(ClipMapSpec c) {
    c.materials = {{.name = "concrete", .first = 5u << 20, .second = 1}, {.name = "caulk", .first = 0, .second = 1},
                   {.name = "clip_player", .first = 0, .second = 0x10000}, {.name = "mtl_water", .first = 20u << 20, .second = 0x20},
                   {.name = "metal_ladder", .first = (13u << 20) | 0x8, .second = 1}};
    const auto side = [](Point n, float d, std::uint16_t m) {
        return ClipSideSpec{.plane = {.plane = PlaneSpec{n, d}}, .material = m};
    };
    c.sides = {side({0, 0, 1}, 0, 0), side({1, 0, 0}, 512, 4)};
    c.brushes = {{.sides = 1, .axial = {0, 0, 0, 0, 1, 0}, .centre = {256, 256, -8}, .half = {256, 256, 8}, .contents = 1},
                 {.sides = 1, .axial = {4, 4, 4, 4, 4, 4}, .centre = {504, 256, 128}, .half = {8, 256, 128}, .contents = 0x10000},
                 {.axial = {3, 3, 3, 3, 3, 3}, .centre = {256, 256, 16}, .half = {192, 192, 16}, .contents = 0x20},
                 {.axial = {0, 0, 0, 0, 0, 0}, .centre = {0, 0, 32}, .half = {8, 32, 32}, .contents = 1},
                 {.axial = {1, 1, 1, 1, 1, 1}, .centre = {100, 100, 16}, .half = {32, 32, 16}, .contents = 0x4}};
    c.leaf_brush_nodes = {{.brush_count = 3, .brushes = {0, 1, 2}}, {.brush_count = 1, .brushes = {3}},
                          {.brush_count = 1, .brushes = {4}}};
    c.cmodels = {{.centre = {256, 256, 128}, .half = {256, 256, 128}, .root = 0},
                 {.centre = {0, 0, 32}, .half = {8, 32, 32}, .root = 1},
                 {.centre = {100, 100, 16}, .half = {32, 32, 16}, .root = 2}};
    // A ramp of two triangles in one partition, its leaf box of material 0
    // (32 bytes: material u16 at 12, child count u16 at 14, partition i32 at 28).
    c.verts = {{400, 0, 0}, {500, 0, 0}, {500, 100, 50}, {400, 100, 50}};
    c.tri_indices = {0, 1, 2, 0, 2, 3};
    c.partitions = {{.triangles = 2, .segment = 0, .first = 0}};
    c.aabb_bytes.assign(32, 0);
    return c;
}

ImageSpec probe_cube() {
    std::vector<std::uint8_t> texels(6 * 4 * 4 * 4);
    for (std::size_t t = 0; t < texels.size() / 4; ++t)
        texels[4 * t] = static_cast<std::uint8_t>(40 + t), texels[4 * t + 1] = 90, texels[4 * t + 2] = 140,
                   texels[4 * t + 3] = 255;
    return {.name = "*reflection_probe0", .texture = INL, .format = 21, .data = texels, .width = 4, .height = 4,
            .type_bytes = {5, 0, 0}};
}

}  // namespace fixture
}  // namespace mw2test

namespace mw2test {

std::vector<std::uint8_t> mw2_map_zone(std::uint16_t lightmap, bool install) {
    using namespace fixture;
    std::vector<ZoneAsset> assets;
    const auto add = [&](std::uint32_t type, Then write) { assets.push_back({type, std::move(write)}); };
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_floor", "wc_l_sm_r0c0", "zemt_floor", 0, 1u << 21)); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_decal_ua", "effect_blend_ua", "zemt_decal", 0x165)); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_water", "wc_water", "zemt_water")); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_sky", "wc_sky_day", "")); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_prop", "wc_l_sm_r0c0", "zemt_prop_missing")); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material("mtl_glass", "wc_l_sm_b0c0", "zemt_glass_missing", 0x165)); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material(",mtl_common_concrete", "", "")); });
    add(types::material, [](ZoneWriter& w) { write_material(w, material(",mtl_common_metal", "", "")); });
    const std::size_t side = lightmap;
    add(types::image, [side](ZoneWriter& w) {
        std::vector<std::uint8_t> texels(side * 2 * side * 4);
        for (std::size_t t = 0; t < side * 2 * side; ++t)
            texels[4 * t] = 40, texels[4 * t + 1] = 80, texels[4 * t + 2] = 120, texels[4 * t + 3] = 255;
        write_image(w, {.name = "*lightmap0_primary", .texture = INL, .format = 21, .data = texels,
                        .width = static_cast<std::uint16_t>(side), .height = static_cast<std::uint16_t>(2 * side)});
    });
    add(types::image, [side](ZoneWriter& w) {
        write_image(w, {.name = "*lightmap0_secondary", .texture = INL, .format = 50,
                        .data = std::vector<std::uint8_t>(side * side, 200), .width = static_cast<std::uint16_t>(side),
                        .height = static_cast<std::uint16_t>(side)});
    });
    add(types::image, [](ZoneWriter& w) {
        write_image(w, {.name = "*lightmap1_primary", .texture = INL, .format = 21,
                        .data = std::vector<std::uint8_t>(4 * 4 * 513, 9), .width = 4, .height = 513});
    });
    add(types::xmodel, [](ZoneWriter& w) {
        const std::vector<std::uint8_t> box = plane_form(box_triangles({-20, -20, 0}, {20, 20, 40}));
        write_xmodel(w, {.name = "zemt_crate",
                         .bone_names = {0},
                         .root_bones = 1,
                         .materials = {entry(PROP), entry(PROP)},
                         .lods = {{.dist = 500, .surfs = inline_surfs({.name = "zemt_crate_lod0", .surfaces = {crate_top(20)}})},
                                  {.dist = 1500, .surfs = inline_surfs({.name = "zemt_crate_lod1", .surfaces = {crate_top(19)}})}},
                         .coll_surfs = {{.tris = 12, .centre = {0, 0, 20}, .half = {20, 20, 20}, .extra = {0, 1},
                                         .flags = 21u << 20, .tri_bytes = box}},
                         .centre = {0, 0, 20},
                         .half = {20, 20, 20}});
    });
    add(types::col_map_mp, [install](ZoneWriter& w) {
        ClipMapSpec c;
        c.name = "maps/mp/mp_zemt_mw2.d3dbsp";
        const std::array<float, 9> axis = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        c.static_models = {{.model = entry(CRATE), .origin = {128, 128, 0}, .axis = axis, .centre = {128, 128, 20}, .half = {20, 20, 20}},
                           {.model = entry(CRATE), .origin = {384, 128, 0}, .axis = axis, .centre = {384, 128, 20}, .half = {20, 20, 20}}};
        c.dyn_ents[0] = {{.quat = {0, 0, 0.70710678f, 0.70710678f}, .origin = {256, 384, 0}, .model = entry(CRATE), .strength = 5}};
        write_clip_map(w, install ? install_collision(c) : c);
    });
    add(types::map_ents, [install](ZoneWriter& w) {
        std::string text =
            "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"-45 90 0\"\n\"suncolor\" \"2 1 0\"\n\"sunlight\" \"1.5\"\n"
            "\"ambient\" \"0.5\"\n\"diffusefraction\" \"0.25\"\n}\n"
            "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"256 256 16\"\n\"angles\" \"0 90 0\"\n}\n";
        if (install) text += kInstallEntities;
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        write_map_ents(w, {.name = "maps/mp/mp_zemt_mw2.d3dbsp", .text = bytes});
    });
    add(types::gfx_map, [install](ZoneWriter& w) {
        // The room: floor, four walls, the sky ceiling; a water surface, a
        // decal on the floor and a pane of glass that is not drawn.
        const std::vector<Quad> quads = {
            {{0, 0, 0}, {512, 0, 0}, {512, 512, 0}, {0, 512, 0}, {0, 0, 1}, FLOOR, 0},
            {{0, 0, 0}, {0, 0, 256}, {512, 0, 256}, {512, 0, 0}, {0, 1, 0}, CONCRETE, 0},
            {{512, 0, 0}, {512, 0, 256}, {512, 512, 256}, {512, 512, 0}, {-1, 0, 0}, CONCRETE, 1},
            {{512, 512, 0}, {512, 512, 256}, {0, 512, 256}, {0, 512, 0}, {0, -1, 0}, METAL, 0},
            {{0, 512, 0}, {0, 512, 256}, {0, 0, 256}, {0, 0, 0}, {1, 0, 0}, METAL, 1},
            {{0, 0, 256}, {0, 512, 256}, {512, 512, 256}, {512, 0, 256}, {0, 0, -1}, SKY},
            {{64, 64, 32}, {448, 64, 32}, {448, 448, 32}, {64, 448, 32}, {0, 0, 1}, WATER},
            {{200, 200, 1}, {260, 200, 1}, {260, 260, 1}, {200, 260, 1}, {0, 0, 1}, DECAL, 255, {200, 100, 50, 64}},
            {{100, 500, 0}, {100, 500, 100}, {200, 500, 100}, {200, 500, 0}, {0, -1, 0}, GLASS, 0},
        };
        WorldSpec s;
        s.name = "maps/mp/mp_zemt_mw2.d3dbsp";
        s.lightmaps = {{entry(LIGHTMAP0), entry(PLANE0)}, {entry(LIGHTMAP1), entry(PLANE0)}};
        s.skies = {{{5}, {}}};
        s.last_sun_light = 1;
        s.primary_lights = 2;
        std::vector<std::uint16_t> indices;
        for (std::size_t q = 0; q < quads.size(); ++q) {
            const Quad& f = quads[q];
            const auto first = static_cast<std::int32_t>(s.vertices.size() / 44);
            const std::array<std::array<float, 2>, 4> lm = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
            const std::array<Point, 4> corners = {f.a, f.b, f.c, f.d};
            for (std::size_t k = 0; k < 4; ++k) world_vertex(s.vertices, corners[k], f.normal, f.bgra, lm[k]);
            const auto base = static_cast<std::int32_t>(indices.size());
            indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
            WorldSurfaceSpec surface{.first_vertex = first, .vertex_count = 4, .tri_count = 2, .base_index = base,
                                     .material = entry(f.material), .bytes = {f.lightmap, 0, 255, 0}};
            if (f.material == SKY) surface.material = {};
            s.surfaces.push_back(surface);
        }
        s.indices = indices;
        const std::array<std::array<float, 3>, 3> at = {{{128, 128, 0}, {384, 128, 0}, {256, 256, 0}}};
        for (std::size_t k = 0; k < 3; ++k) {
            StaticModelSpec m;
            m.placement = {at[k][0], at[k][1], at[k][2], 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
            m.model = entry(CRATE);
            m.light = k == 2 ? 0 : 255;
            m.ground = k == 1 ? std::array<std::uint8_t, 4>{64, 128, 255, 0} : std::array<std::uint8_t, 4>{};
            s.static_models.push_back(m);
        }
        s.centre = {256, 256, 128};
        s.half = {256, 256, 128};
        if (install) {
            s.probe_count = 1;
            s.probe_images = {inline_image(probe_cube())};
            s.probe_origins = {{256, 256, 64}};
        }
        write_gfx_world(w, s);
    });
    if (install) {
        add(types::rawfile, [](ZoneWriter& w) {
            write_raw_file(w, {.name = "maps/createart/mp_zemt_mw2_art.gsc",
                               .text = "main()\n{\n\tsetExpFog(256, 1024, 0.5, 0.55, 0.6, 0, 0.8);\n"
                                       "\tVisionSetNaked(\"mp_zemt_mw2_dusk\", 0);\n}\n",
                               .compress = true});
        });
        add(types::rawfile, [](ZoneWriter& w) {
            write_raw_file(w, {.name = "vision/mp_zemt_mw2_dusk.vision",
                               .text = "r_filmEnable \"1\"\nr_filmContrast \"1.2\"\nr_glow \"1\"\n"
                                       "r_glowBloomIntensity0 \"0.5\"\n"});
        });
        add(types::com_map, [](ZoneWriter& w) {
            write_com_world(w, "maps/mp/mp_zemt_mw2.d3dbsp",
                            {{}, {}, {.type = 2, .color = {2, 1, 0.5f}, .dir = {0, 0, -1}, .origin = {256, 256, 200},
                                      .radius = 400, .outer = 0.5f, .inner = 0.8f}});
        });
    }
    return write_zone(assets, false, fixture::STRINGS).bytes;
}

iwtest::MemoryImages mw2_fixture_images() {
    iwtest::MemoryImages images;
    images.add("zemt_floor", iwtest::iwi_solid_argb8(8, 8, 120, 100, 80, 255));
    images.add("zemt_decal", iwtest::iwi_solid_argb8(8, 8, 200, 40, 40, 128));
    images.add("zemt_water", iwtest::iwi_solid_argb8(8, 8, 20, 60, 90, 255));
    images.add("zemt_concrete", iwtest::iwi_solid_argb8(8, 8, 128, 128, 128, 255));
    images.add("zemt_metal", iwtest::iwi_solid_argb8(8, 8, 90, 90, 100, 255));
    return images;
}

}  // namespace mw2test
