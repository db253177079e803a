#include "fuzz/seeds_q3.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/q3_parts.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"
#include "zemt-bake/tests/q3_map_writer.hpp"

namespace zemt::fuzz {

namespace {

namespace q3 = zemt::bake::q3;

// Wall, sky, lava, fog, a clip brush's tool shader and a deformed flag.
constexpr std::string_view kQ3SeedScript = R"(// seed shaders
textures/s/wall
{
    q3map_surfacelight 100
    { map textures/s/wall.tga }
    { map $lightmap
      blendfunc filter }
}
textures/s/sky
{
    surfaceparm sky
    surfaceparm noimpact
    skyparms env/s 200 -
    q3map_sun 1 0.9 0.8 150 30 60
}
textures/s/lava
{
    surfaceparm lava
    surfaceparm trans
    cull none
    deformVertexes wave 100 sin 0 5 0 0.5
    { map textures/s/lava.tga
      tcMod scroll 0.1 0.1
      rgbGen wave sin 0.5 0.5 0 1 }
}
textures/s/fog
{
    surfaceparm fog
    surfaceparm trans
    fogparms ( 0.5 0.4 0.3 ) 512
}
textures/common/clip
{
    surfaceparm nodraw
    surfaceparm playerclip
}
textures/s/flag
{
    sort additive
    { animMap 2 textures/s/f1.tga textures/s/f2.tga
      blendFunc GL_ONE GL_ONE
      alphaFunc GE128 }
}
)";

constexpr std::string_view kQ3SeedEntities = R"({
"classname" "worldspawn"
"message" "seed"
"gridsize" "64 64 128"
"_ambient" "8"
}
{
"classname" "info_player_deathmatch"
"origin" "64 64 24"
"angle" "90"
}
{
"classname" "light"
"origin" "128 128 96"
"light" "300"
"_color" "1 0.8 0.6"
}
{
"classname" "trigger_hurt"
"model" "*1"
"dmg" "1000"
}
{
"classname" "func_door"
"model" "*2"
"angle" "-1"
"lip" "8"
"targetname" "door"
"gametype" "0, 4"
}
{
"classname" "func_train"
"model" "*4"
"target" "c1"
"speed" "150"
}
{
"classname" "path_corner"
"targetname" "c1"
"target" "c2"
"origin" "128 16 16"
}
{
"classname" "path_corner"
"targetname" "c2"
"target" "c1"
"origin" "128 200 16"
"wait" "2"
}
{
"classname" "func_plat"
"model" "*5"
"lip" "8"
}
{
"classname" "func_button"
"model" "*6"
"target" "door"
}
{
"classname" "func_bobbing"
"model" "*7"
"spawnflags" "4"
"height" "24"
"gamemode_open" "1 3"
}
{
"classname" "trigger_push"
"model" "*3"
"target" "pad"
}
{
"classname" "target_position"
"targetname" "pad"
"origin" "200 200 300"
}
{
"classname" "misc_teleporter_dest"
"targetname" "away"
"origin" "32 200 24"
}
{
"classname" "item_armor_body"
"origin" "100 40 16"
}
)";

std::string q3_text(const q3test::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

struct Q3SeedMap {
    q3::Ibsp map;

    Q3SeedMap() {
        map.shaders = {{"textures/s/wall", 0, 1},   {"textures/s/sky", 0x4, 1},      {"textures/s/lava", 0, 8},
                       {"textures/s/fog", 0, 0x40}, {"textures/common/clip", 0x80, 0x10000}, {"textures/s/flag", 0, 1}};
        map.lightmaps.push_back(q3test::Bytes(q3::kLightmapPageSize, std::byte{128}));
    }

    std::int32_t plane(q3::Vec3f n, float d) {
        map.planes.push_back({n, d});
        return static_cast<std::int32_t>(map.planes.size() - 1);
    }

    void brush(q3::Vec3f lo, q3::Vec3f hi, std::int32_t shader) {
        const auto side0 = static_cast<std::int32_t>(map.brush_sides.size());
        const std::array<std::pair<q3::Vec3f, float>, 6> sides = {{{{1, 0, 0}, hi[0]},
                                                                    {{-1, 0, 0}, -lo[0]},
                                                                    {{0, 1, 0}, hi[1]},
                                                                    {{0, -1, 0}, -lo[1]},
                                                                    {{0, 0, 1}, hi[2]},
                                                                    {{0, 0, -1}, -lo[2]}}};
        for (const auto& [n, d] : sides) map.brush_sides.push_back({plane(n, d), shader});
        map.brushes.push_back({side0, 6, shader});
    }

    void quad(q3::Vec3f lo, q3::Vec3f hi, std::int32_t shader, std::int32_t kind = 1, std::int32_t effect = -1) {
        const auto first = static_cast<std::int32_t>(map.vertices.size());
        for (int i = 0; i < 4; ++i)
            map.vertices.push_back(q3test::map_vertex(i % 2 ? hi[0] : lo[0], i / 2 ? hi[1] : lo[1], hi[2]));
        const auto mesh = static_cast<std::int32_t>(map.mesh_vertices.size());
        for (std::int32_t v : {0, 1, 2, 2, 1, 3}) map.mesh_vertices.push_back(v);
        q3::BspFace f;
        f.shader = shader;
        f.effect = effect;
        f.kind = kind;
        f.first_vertex = first;
        f.num_vertices = 4;
        f.first_mesh_vertex = mesh;
        f.num_mesh_vertices = 6;
        f.lightmap = 0;
        f.normal = {0, 0, 1};
        map.faces.push_back(f);
    }

    // A 3 x 5 control grid arched over x.
    void patch(float x0, float x1, float y0, float y1, float z, std::int32_t shader) {
        const auto first = static_cast<std::int32_t>(map.vertices.size());
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                map.vertices.push_back(
                    q3test::map_vertex(x0 + (x1 - x0) * c / 2, y0 + (y1 - y0) * r / 4, z + (c == 1 ? 48.0f : 0.0f)));
        q3::BspFace f;
        f.shader = shader;
        f.effect = -1;
        f.kind = 2;
        f.first_vertex = first;
        f.num_vertices = 15;
        f.lightmap = 0;
        f.patch_size = {3, 5};
        map.faces.push_back(f);
    }

    void flare(q3::Vec3f at, std::int32_t shader) {
        map.vertices.push_back(q3test::map_vertex(at[0], at[1], at[2]));
        q3::BspFace f;
        f.shader = shader;
        f.effect = -1;
        f.kind = 4;
        f.first_vertex = static_cast<std::int32_t>(map.vertices.size() - 1);
        f.num_vertices = 1;
        f.lightmap = -1;
        map.faces.push_back(f);
    }

    // Opens a model: what is added until the next model belongs to it.
    void model(q3::Vec3f lo, q3::Vec3f hi) {
        q3::BspModel m;
        m.mins = lo;
        m.maxs = hi;
        m.first_face = static_cast<std::int32_t>(map.faces.size());
        m.first_brush = static_cast<std::int32_t>(map.brushes.size());
        map.models.push_back(m);
    }
    void close() {
        q3::BspModel& m = map.models.back();
        m.num_faces = static_cast<std::int32_t>(map.faces.size()) - m.first_face;
        m.num_brushes = static_cast<std::int32_t>(map.brushes.size()) - m.first_brush;
    }
};

// The room: a floor and sky, lava, a patch, a soup, a flare and a fog
// volume in the world; then a hurt volume, a door, a push pad, a train on
// two corners, a plat, a button opening the door and a bobbing block. Light
// grid cells cover the world's box at 64 x 64 x 128.
q3test::Bytes q3_room(bool with_grid) {
    Q3SeedMap w;
    w.map.entities = std::string(kQ3SeedEntities);
    w.model({0, 0, 0}, {256, 256, 128});
    w.quad({0, 0, -16}, {256, 256, 0}, 0);
    w.brush({0, 0, -16}, {256, 256, 0}, 0);
    w.quad({0, 0, 128}, {256, 256, 144}, 1);
    w.brush({0, 0, 128}, {256, 256, 144}, 1);
    w.quad({160, 160, -8}, {224, 224, 2}, 2, 3);
    w.brush({160, 160, -8}, {224, 224, 2}, 2);
    w.patch(0, 96, 160, 240, 0, 0);
    w.quad({32, 160, 0}, {64, 192, 64}, 5, 1);
    w.flare({128, 128, 120}, 5);
    w.brush({0, 200, 0}, {64, 256, 96}, 3);
    w.map.effects.push_back({"textures/s/fog", static_cast<std::int32_t>(w.map.brushes.size() - 1), -1});
    w.quad({0, 200, 0}, {64, 256, 96}, 3, 1, 0);
    w.brush({240, 0, 0}, {256, 256, 128}, 4);
    w.close();
    w.model({96, 96, 0}, {128, 128, 32});
    w.brush({96, 96, 0}, {128, 128, 32}, 2);
    w.close();
    w.model({32, 32, 0}, {64, 96, 96});
    w.quad({32, 32, 0}, {64, 96, 96}, 0);
    w.brush({32, 32, 0}, {64, 96, 96}, 0);
    w.close();
    w.model({180, 20, 0}, {220, 60, 8});
    w.brush({180, 20, 0}, {220, 60, 8}, 0);
    w.close();
    // A train, a plat, a button and a bobbing block.
    for (const float x : {112.0f, 136.0f, 160.0f, 184.0f}) {
        w.model({x, 8, 0}, {x + 16, 24, 64});
        w.quad({x, 8, 0}, {x + 16, 24, 64}, 0);
        w.brush({x, 8, 0}, {x + 16, 24, 64}, 0);
        w.close();
    }
    if (with_grid) {
        q3test::Bytes grid;
        for (int i = 0; i < 5 * 5 * 2; ++i)
            for (int b : {40, 40, 40, 200, 180, 160, 64 + i, 32 + i}) grid.push_back(std::byte(b));
        w.map.light_grid = std::move(grid);
    }
    return q3test::ibsp_file(w.map);
}

// A lone patch of the largest control grid a small map holds: 9 x 9.
q3test::Bytes q3_patch_map() {
    Q3SeedMap w;
    w.map.shaders.resize(1);
    w.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    w.model({0, 0, 0}, {256, 256, 64});
    const auto first = static_cast<std::int32_t>(w.map.vertices.size());
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            w.map.vertices.push_back(q3test::map_vertex(32.0f * c, 32.0f * r, (r + c) % 2 ? 64.0f : 0.0f));
    q3::BspFace f;
    f.shader = 0;
    f.effect = -1;
    f.kind = 2;
    f.first_vertex = first;
    f.num_vertices = 81;
    f.lightmap = 0;
    f.patch_size = {9, 9};
    w.map.faces.push_back(f);
    w.close();
    return q3test::ibsp_file(w.map);
}

}  // namespace

std::vector<Seed> q3_map_seeds(std::vector<std::string>& problems) {
    const q3test::Bytes wall = q3test::tga(4, 4, q3test::grey(90));
    const q3test::Bytes wall_rle = q3test::tga(8, 8, q3test::grey(120), 10, true);
    struct Q3Case {
        const char* name;
        q3test::Bytes map;
        std::string_view script;
        const q3test::Bytes* image;
    };
    const Q3Case cases[] = {{"room", q3_room(true), kQ3SeedScript, &wall},
                          {"room_no_grid", q3_room(false), kQ3SeedScript, &wall_rle},
                          {"patch", q3_patch_map(), kQ3SeedScript, nullptr},
                          {"script_only", q3test::Bytes{}, kQ3SeedScript, nullptr}};
    std::vector<Seed> out;
    for (const Q3Case& c : cases) {
        if (!c.map.empty()) {
            if (auto m = q3::read_ibsp(c.map); !m) problems.push_back(std::string("q3 map seed ") + c.name + ": " + m.error().to_string());
        }
        if (q3::parse_shader_script(c.script).size() != 6) problems.push_back(std::string("q3 script of seed ") + c.name + " does not parse");
        const std::string joined = q3_join(q3_text(c.map), c.script, c.image ? q3_text(*c.image) : std::string());
        const auto* p = reinterpret_cast<const std::byte*>(joined.data());
        out.push_back({c.name, std::vector<std::byte>(p, p + joined.size())});
    }
    return out;
}

}  // namespace zemt::fuzz
