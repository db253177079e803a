#pragma once
// Synthetic Source installs laid out like the real ones, written in
// milliseconds: Counter-Strike: Source (hl2/hl2_misc_dir.vpk with its
// _000 archive, cstrike/cstrike_pak_dir.vpk with its _000 archive, and the
// loose map cstrike/maps/de_fixture.bsp with its .nav and .txt, its pakfile
// overriding one of the archive's materials), Team Fortress 2
// (tf/tf2_misc_dir.vpk and tf/maps/de_fixture.bsp) and Counter-Strike:
// Global Offensive (csgo/pak01_dir.vpk and csgo/maps/de_fixture.bsp).
//
// The archives hold the materials the map uses with their VTF textures: a
// lightmapped floor, a wall (the pakfile's copy names another texture), a
// patch material over the floor, a tool material, one whose texture is
// missing, a decal and the six faces of a day sky and of a night sky. The
// map is a lit room of world brushes with a door, a ladder and a bomb site,
// a static prop, a detail model and sprite, a model door, a dynamic prop
// riding the door, two physics props, spawns of
// both teams, hostages (one with a 100-byte name, one at "nan 0
// 0"), a devshot camera with a 300-byte name, a sun, fog, an overlay and an
// infodecal.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"
#include "zemt-bake/tests/source_nav_writer.hpp"
#include "zemt-bake/tests/source_prop_fixtures.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"

namespace sourceinstall {

namespace fs = std::filesystem;
using sourcetest::Bytes;

inline constexpr const char* kMap = "de_fixture";

// A side x side RGBA8888 texture of one colour.
inline Bytes solid_vtf(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint16_t side = 4) {
    Bytes data;
    data.reserve(std::size_t{side} * side * 4);
    for (std::size_t i = 0; i < std::size_t{side} * side; ++i)
        for (std::uint8_t c : {r, g, b, std::uint8_t{255}}) data.push_back(std::byte{c});
    return sourcetest::vtf_file(sourcetest::VtfSpec{.minor = 2, .width = side, .height = side}, {}, data);
}

// The materials every game's archive carries.
inline void add_materials(sourcetest::VpkSetWriter& vpk) {
    const auto vmt = [&](const std::string& name, const std::string& text) {
        vpk.add("materials/" + name + ".vmt", text, sourcetest::in_archive(0));
    };
    const auto vtf = [&](const std::string& name, const Bytes& bytes) {
        vpk.add("materials/" + name + ".vtf", std::span<const std::byte>(bytes), sourcetest::in_archive(0, 16));
    };
    vmt("fixture/floor", "LightmappedGeneric\n{\n\t\"$basetexture\" \"fixture/floor\"\n\t\"$surfaceprop\" \"metal\"\n}\n");
    vtf("fixture/floor", solid_vtf(120, 110, 100));
    vmt("fixture/wall", "LightmappedGeneric { \"$basetexture\" \"fixture/wall_archive\" }");
    vtf("fixture/wall_archive", solid_vtf(200, 40, 40));
    vtf("fixture/wall", solid_vtf(90, 90, 160));
    vmt("fixture/floor_patch", "patch { \"include\" \"materials/fixture/floor.vmt\" \"replace\" { \"$surfaceprop\" \"wood\" } }");
    vmt("fixture/missing", "LightmappedGeneric { \"$basetexture\" \"fixture/gone\" }");
    vmt("tools/toolsnodraw", "LightmappedGeneric { \"$basetexture\" \"tools/toolsnodraw\" \"%compilenodraw\" 1 }");
    vmt("tools/toolsskybox", "UnlitGeneric { \"$basetexture\" \"tools/toolsskybox\" \"%compilesky\" 1 }");
    vmt("decals/fixture_mark", "LightmappedGeneric { \"$basetexture\" \"decals/fixture_mark\" \"$decal\" 1 \"$decalscale\" \"0.5\" }");
    vtf("decals/fixture_mark", solid_vtf(20, 20, 20, 16));
    // The box model of the props and the model door, and its material.
    const mdltest::ModelFixture box = mdltest::box_model();
    for (const auto& [ext, bytes] : {std::pair<std::string, const Bytes*>{"mdl", &box.mdl_bytes},
                                     {"vvd", &box.vvd_bytes},
                                     {"dx90.vtx", &box.vtx_bytes}})
        vpk.add("models/props/fixture_box." + ext, std::span<const std::byte>(*bytes), sourcetest::in_archive(0));
    vmt("models/props/metal/box01", "VertexLitGeneric { \"$basetexture\" \"models/props/metal/box01\" }");
    vtf("models/props/metal/box01", solid_vtf(150, 150, 150));
    vmt("detail/detailsprites", "UnlitGeneric { \"$basetexture\" \"detail/detailsprites\" \"$translucent\" 1 }");
    vtf("detail/detailsprites", solid_vtf(60, 120, 40));
    for (const auto& [sky, level] : {std::pair<std::string, std::uint8_t>{"sky_fixture", 150}, {"sky_fixture_night", 20}})
        for (const char* suffix : {"ft", "bk", "up", "dn", "rt", "lf"}) {
            const std::string face = "skybox/" + sky + suffix;
            vmt(face, "UnlitGeneric { \"$basetexture\" \"" + face + "\" }");
            vtf(face, solid_vtf(level, level, static_cast<std::uint8_t>(level + 20)));
        }
}

// One 352-byte overlay record: texinfo, listed faces, the U and V ranges,
// four corners in the overlay's plane (z of corners 0 to 2 the basis U
// direction), origin and normal.
inline Bytes overlay_record(std::int16_t texinfo, const std::vector<std::int32_t>& faces, std::uint16_t count_word,
                            const std::array<std::array<float, 3>, 4>& corners, std::array<float, 3> origin,
                            std::array<float, 3> normal, std::array<float, 4> uv = {0, 1, 0, 1}) {
    Bytes o;
    vbsptest::put32(o, 0);
    vbsptest::put16(o, static_cast<std::uint16_t>(texinfo));
    vbsptest::put16(o, count_word);
    for (std::size_t i = 0; i < 64; ++i) vbsptest::put32(o, static_cast<std::uint32_t>(i < faces.size() ? faces[i] : 0));
    for (float f : uv) vbsptest::putf(o, f);
    for (const auto& c : corners)
        for (float f : c) vbsptest::putf(o, f);
    for (float f : origin) vbsptest::putf(o, f);
    for (float f : normal) vbsptest::putf(o, f);
    return o;
}

// The map: a lit floor and walls of world brushes, a door, a ladder and a
// bomb site as brush models, and the point entities.
inline scenetest::SceneMapSpec fixture_map(bool with_pakfile) {
    scenetest::SceneMapSpec s;
    s.texdata = {{"fixture/floor"},   {"fixture/wall"},      {"tools/toolsnodraw"},
                 {"fixture/missing"}, {"tools/toolsskybox"}, {"decals/fixture_mark"},
                 {"fixture/floor_patch"}};
    const std::array<std::array<float, 4>, 2> tex{{{0.0625f, 0, 0, 0}, {0, 0.0625f, 0, 0}}};
    const std::array<std::array<float, 4>, 2> lm{{{0.0625f, 0, 0, 0}, {0, 0.0625f, 0, 0}}};
    s.texinfo = {{tex, lm, 0, 0}, {tex, lm, 0, 1}, {tex, lm, 0x80, 2}, {tex, lm, 0, 3},
                 {tex, lm, 0x4, 4},  {tex, lm, 0, 5}, {tex, lm, 0, 6}};
    s.models.resize(4);
    scenetest::ModelSpec& world = s.models[0];
    world.mins = {-512, -512, -16};
    world.maxs = {512, 512, 256};
    scenetest::add_box(world, {-512, -512, -16}, {512, 512, 0}, 0);        // floor, faces 0-5
    scenetest::add_box(world, {-512, 480, 0}, {512, 512, 256}, 1);         // north wall, faces 6-11
    scenetest::add_box(world, {-512, -512, 0}, {-480, 480, 256}, 6);       // west wall, patch material
    scenetest::add_box(world, {480, -512, 0}, {512, 480, 256}, 3);         // east wall, missing texture
    scenetest::add_box(world, {-480, -512, 0}, {480, -480, 256}, 2);       // south wall, nodraw
    scenetest::add_box(world, {-512, -512, 256}, {512, 512, 272}, 4);      // the sky
    // The floor's top and the north wall's front face are lit: 9 x 9 luxels.
    for (std::size_t f : {4u, 9u}) {
        world.faces[f].light_offset = 0;
        world.faces[f].lightmap_size = {8, 8};
        world.faces[f].lightmap_mins = {0, 0};
    }
    for (int k = 0; k < 81; ++k) scenetest::put_rgbe(s.lighting, 140, 130, 110, 0);
    const auto brush_model = [&](std::size_t m, std::array<float, 3> lo, std::array<float, 3> hi, std::int32_t ti) {
        scenetest::add_box(s.models[m], lo, hi, ti);
        s.models[m].mins = lo;
        s.models[m].maxs = hi;
    };
    brush_model(1, {0, 0, 0}, {8, 96, 128}, 1);         // the door
    brush_model(2, {-300, 400, 0}, {-280, 416, 200}, 1);  // the ladder
    brush_model(3, {200, 200, 0}, {320, 320, 96}, 2);     // the bomb site
    const std::string long_name(100, 'h');
    const std::string camera(300, 'c');
    s.entities =
        "{\n\"classname\" \"worldspawn\"\n\"skyname\" \" Sky_Fixture \"\n\"message\" \"ignored\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"targetname\" \"door\"\n\"movedir\" \"0 90 0\"\n}\n"
        "{\n\"classname\" \"func_ladder\"\n\"model\" \"*2\"\n}\n"
        "{\n\"classname\" \"func_bomb_target\"\n\"model\" \"*3\"\n}\n"
        "{\n\"classname\" \"info_player_terrorist\"\n\"origin\" \"-200 -200 8\"\n\"angles\" \"0 90 0\"\n}\n"
        "{\n\"classname\" \"info_player_terrorist\"\n\"origin\" \"-150 -200 8\"\n}\n"
        "{\n\"classname\" \"info_player_counterterrorist\"\n\"origin\" \"200 -100 8\"\n}\n"
        "{\n\"classname\" \"hostage_entity\"\n\"origin\" \"0 -300 8\"\n\"targetname\" \"" + long_name + "\"\n}\n"
        "{\n\"classname\" \"hostage_entity\"\n\"origin\" \"nan 0 0\"\n}\n"
        "{\n\"classname\" \"point_devshot_camera\"\n\"origin\" \"0 0 128\"\n\"angles\" \"10 45 0\"\n\"cameraname\" \"" + camera + "\"\n}\n"
        "{\n\"classname\" \"light_environment\"\n\"_light\" \"255 240 220 300\"\n\"angles\" \"0 45 0\"\n\"pitch\" \"-60\"\n}\n"
        "{\n\"classname\" \"env_fog_controller\"\n\"fogenable\" \"1\"\n\"fogstart\" \"256\"\n\"fogend\" \"2048\"\n\"fogcolor\" \"128 128 140\"\n\"fogmaxdensity\" \"0.5\"\n}\n"
        "{\n\"classname\" \"prop_door_rotating\"\n\"model\" \"models/props/fixture_box.mdl\"\n\"origin\" \"100 -200 0\"\n}\n"
        "{\n\"classname\" \"prop_dynamic\"\n\"model\" \"models/props/fixture_box.mdl\"\n\"origin\" \"4 48 64\"\n\"parentname\" \"door\"\n}\n"
        "{\n\"classname\" \"prop_physics\"\n\"model\" \"models/props/fixture_box.mdl\"\n\"origin\" \"-300 100 0\"\n}\n"
        "{\n\"classname\" \"prop_physics_multiplayer\"\n\"model\" \"models/props/fixture_box.mdl\"\n\"origin\" \"-300 140 0\"\n\"angles\" \"0 30 0\"\n}\n"
        "{\n\"classname\" \"infodecal\"\n\"origin\" \"-100 -100 2\"\n\"texture\" \"DECALS/fixture_mark\"\n}\n";
    // One overlay over the floor's top face (face 4).
    s.extra_lumps[45] = overlay_record(5, {4}, 1,
                                       {{{-16, -16, 1}, {-16, 16, 0}, {16, 16, 0}, {16, -16, 0}}}, {64, 64, 0},
                                       {0, 0, 1});
    // One static prop of the box model; a detail model and a detail sprite.
    proptest::StaticPropSpec prop;
    prop.origin = {-200, 200, 0};
    prop.leaf_count = 1;
    prop.solid = 6;
    prop.lighting_origin = prop.origin;
    const auto sprp = proptest::sprp_lump({"models/props/fixture_box.mdl"}, {0}, {prop});
    proptest::DetailObjectSpec detail_model;
    detail_model.origin = {150, 150, 0};
    detail_model.lighting = {128, 128, 128, 0};
    proptest::DetailObjectSpec sprite = detail_model;
    sprite.origin = {170, 150, 0};
    sprite.type = 1;
    sprite.scale = 1;
    const auto dprp = proptest::dprp_lump({"models/props/fixture_box.mdl"},
                                          {proptest::DetailSpriteSpec{{-4, 8, 4, 0, 0, 0, 1, 1}}}, {detail_model, sprite});
    for (const auto* g : {&sprp, &dprp}) s.game_lumps.push_back({g->id, g->version, g->flags, g->bytes});
    if (with_pakfile)
        s.pakfile = q3test::make_zip(
            {q3test::stored("materials/fixture/wall.vmt", "LightmappedGeneric { \"$basetexture\" \"fixture/wall\" }")});
    return s;
}

inline Bytes fixture_nav() {
    navtest::NavSpec nav;
    nav.places = {"BombsiteA", "TSpawn", "Mid"};
    navtest::NavAreaSpec a;
    a.nw = {192, 192, 0};
    a.se = {320, 320, 0};
    a.place = 1;
    navtest::NavAreaSpec b = a;
    b.nw = {-256, -256, 0};
    b.se = {-128, -128, 0};
    b.place = 2;
    navtest::NavAreaSpec c = a;
    c.nw = {-64, -64, 0};
    c.se = {64, 64, 0};
    c.place = 3;
    nav.areas = {a, b, c};
    return navtest::write_nav(nav);
}

// <root>/<folder>/maps/de_fixture.bsp (with the .nav and .txt), the game's
// archive set named by `stem` beside it.
inline void write_game(const fs::path& root, const std::string& folder, const std::string& stem, bool with_pakfile) {
    const fs::path game = root / folder;
    sourcetest::VpkSetWriter vpk;
    add_materials(vpk);
    vpk.write(game, stem);
    sourcetest::write_file(game / "maps" / (std::string(kMap) + ".bsp"), scenetest::scene_map(fixture_map(with_pakfile)));
    sourcetest::write_file(game / "maps" / (std::string(kMap) + ".nav"), fixture_nav());
    sourcetest::write_file(game / "maps" / (std::string(kMap) + ".txt"),
                           sourcetest::bytes_of("Fixture - a test map\n\nTwo bomb sites.\nOne room.\n"));
}

// Counter-Strike: Source: <root>/hl2 and <root>/cstrike.
inline void write_css_install(const fs::path& root) {
    sourcetest::VpkSetWriter hl2;
    hl2.add("materials/fixture/hl2_only.vmt", "LightmappedGeneric { \"$basetexture\" \"fixture/floor\" }",
            sourcetest::in_archive(0));
    hl2.write(root / "hl2", "hl2_misc");
    write_game(root, "cstrike", "cstrike_pak", true);
}
// Team Fortress 2: <root>/tf.
inline void write_tf2_install(const fs::path& root) { write_game(root, "tf", "tf2_misc", true); }
// Counter-Strike: Global Offensive: <root>/csgo.
inline void write_csgo_install(const fs::path& root) { write_game(root, "csgo", "pak01", true); }

}  // namespace sourceinstall
