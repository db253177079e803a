#pragma once
// Star Wars Battlefront II installs for the tests: the `_lvl_pc` folder at
// the place the game keeps it (GameData/data/_lvl_pc below the install),
// the shared level files and one sub-folder per map. Map files are written
// as their small `ucfb` root followed by a hole up to 1 MiB, the least a map
// file may be: the files are sparse and cost the disk next to nothing. Also
// the synthetic install the bake tests, the shell and the benchmark bake.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace swbf2test {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMapFileSize = 1048576;

// Writes the bytes, then extends the file to `size` (a hole when larger).
inline void write_level_file(const fs::path& path, const Buf& bytes, std::uint64_t size = 0) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    if (size > bytes.size()) fs::resize_file(path, size);
}

// An empty but valid level file: a root with nothing in it.
inline Buf empty_level() { return ucfb_file(Buf{}); }

struct MapSpec {
    std::string folder;  // sub-folder of _lvl_pc
    std::string file;    // its file name, "abc.lvl"
    Buf bytes = empty_level();
    std::uint64_t size = kMapFileSize;
};

struct InstallSpec {
    std::string lvl_pc = "GameData/data/_lvl_pc";  // below the root; "" for the root itself
    std::string common = "common.lvl";              // its file name; "" for none
    std::string core = "core.lvl";
    std::string ingame = "ingame.lvl";
    Buf common_bytes = empty_level();
    Buf core_bytes = empty_level();
    Buf ingame_bytes = empty_level();
    std::vector<MapSpec> maps;
};

// Writes the install below `root` and returns its `_lvl_pc` folder.
inline fs::path write_install(const fs::path& root, const InstallSpec& spec) {
    const fs::path folder = spec.lvl_pc.empty() ? root : root / spec.lvl_pc;
    fs::create_directories(folder);
    if (!spec.core.empty()) write_level_file(folder / spec.core, spec.core_bytes);
    if (!spec.common.empty()) write_level_file(folder / spec.common, spec.common_bytes);
    if (!spec.ingame.empty()) write_level_file(folder / spec.ingame, spec.ingame_bytes);
    for (const MapSpec& m : spec.maps) write_level_file(folder / m.folder / m.file, m.bytes, m.size);
    return folder;
}

// ---- The synthetic install ----

// A closed box from `lo` to `hi` as one strip segment: each face a strip of
// four corners, faces joined by repeated indices that make no triangle.
inline SegmentSpec box_segment(std::array<float, 3> lo, std::array<float, 3> hi, std::string_view texture,
                               std::uint32_t material_flags) {
    SegmentSpec s{.flags = 2 | 32 | 128 | 512, .material = MaterialSpec{.flags = material_flags},
                  .textures = {{0, std::string(texture)}}};
    // Faces as (axis, side): the four corners of each in strip order.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const std::uint16_t first = std::uint16_t(s.vertices.size());
            for (int k = 0; k < 4; ++k) {
                std::array<float, 3> p{};
                p[std::size_t(axis)] = side ? hi[std::size_t(axis)] : lo[std::size_t(axis)];
                const bool a = side ? (k & 1) != 0 : (k & 2) != 0, b = side ? (k & 2) != 0 : (k & 1) != 0;
                p[std::size_t(u)] = a ? hi[std::size_t(u)] : lo[std::size_t(u)];
                p[std::size_t(v)] = b ? hi[std::size_t(v)] : lo[std::size_t(v)];
                std::array<float, 3> n{};
                n[std::size_t(axis)] = side ? 1.0f : -1.0f;
                s.vertices.push_back({p, n, {80, 120, 160, 255}, {a ? 1.0f : 0.0f, b ? 1.0f : 0.0f}});
            }
            if (!s.strip.empty()) s.strip.insert(s.strip.end(), {s.strip.back(), first});
            for (std::uint16_t k = 0; k < 4; ++k) s.strip.push_back(std::uint16_t(first + k));
        }
    }
    return s;
}

// The same box as a collision mesh of six four-cornered polygons.
inline Buf box_collision_chunk(std::string_view name, std::array<float, 3> lo, std::array<float, 3> hi,
                               std::uint8_t mask) {
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    const Buf tree = node("TREE", {leaf_chunk({0, 2, 3, 1}), leaf_chunk({4, 5, 7, 6}), leaf_chunk({0, 1, 5, 4}),
                                   node("NODE", {leaf_chunk({2, 6, 7, 3}), leaf_chunk({0, 4, 6, 2}), leaf_chunk({1, 3, 7, 5})})});
    return collision_chunk(name, 8, corners, tree, mask);
}

// A 16 x 16 DXT1 texture with its levels: two colours in checks of 4 x 4.
inline Buf dxt1_texture(std::string_view name) {
    std::vector<Buf> levels;
    for (std::uint32_t side = 16; side >= 1; side /= 2) {
        const std::uint32_t blocks = std::max<std::uint32_t>(side / 4, 1);
        Buf level;
        for (std::uint32_t b = 0; b < blocks * blocks; ++b) {
            put_u16(level, b % 2 ? 0x07E0 : 0x001F);  // green or blue
            put_u16(level, 0x0000);
            put_u32(level, 0);
        }
        levels.push_back(level);
    }
    return texture_chunk(name, {{four("DXT1"), 16, 16, 1, {levels}}});
}

// An A8R8G8B8 texture (bytes B, G, R, A) of one colour with a brighter top half.
inline Buf argb_texture(std::string_view name, std::uint16_t width, std::uint16_t height, std::array<std::uint8_t, 3> rgb) {
    Buf level;
    for (std::uint16_t y = 0; y < height; ++y)
        for (std::uint16_t x = 0; x < width; ++x) {
            const std::uint8_t lift = y < height / 2 ? 60 : 0;
            for (int c = 2; c >= 0; --c) put_u8(level, std::uint8_t(std::min(255, rgb[std::size_t(c)] + lift)));
            put_u8(level, 255);
        }
    return texture_chunk(name, {{21, width, height, 1, {{level}}}});
}

// A 4 x 4-patch terrain (grid 32, unit 8) of two layers, rolling heights.
inline Buf synthetic_terrain(std::string_view name) {
    TerrainSpec t{.name = std::string(name), .unit = 8, .grid_size = 32, .layers = {"syn_ground", "syn_bark"}};
    for (int k = 0; k < 16; ++k) {
        PatchSpec p{.layers = {std::uint8_t(k % 3 == 0 ? 1 : 0)}};
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j)
                p.vertices.push_back({{float(j) * 8, float((i + j + k) % 4) * 0.5f, float(i) * 8}, {0, 1, 0}, {60, 140, 90}});
        t.patches.push_back(std::move(p));
    }
    return terrain_chunk(t);
}

inline ObjectSpec synthetic_object(std::string class_name, std::string name, std::array<float, 3> p,
                                   std::vector<std::pair<std::uint32_t, std::string>> properties = {}) {
    return {.class_name = std::move(class_name), .name = std::move(name),
            .xfrm = {0, 0, -1, 0, 1, 0, 1, 0, 0, p[0], p[1], p[2]}, .properties = std::move(properties)};
}

// The rotation of a path node turned by `degrees` about the vertical, stored (w, x, y, z).
inline std::array<float, 4> node_turn(float degrees) {
    const float h = degrees * 0.5f * 0.017453292f;
    return {std::cos(h), 0, std::sin(h), 0};
}

// One synthetic map: textures, terrain, three classes (a hut with a model,
// a collision mesh and a box primitive; a tree with a model and a cylinder
// primitive; a rock with a model and a collision mesh), a base world, a
// conquest and a ctf sublevel with command posts, flags and their spawn
// paths, a sky with a dome texture and fog, and lights. `odd_sites` adds a
// command post at a position that is not a number and one whose label is
// 100 bytes long.
inline Buf synthetic_map(std::string_view map, bool odd_sites) {
    const std::string m(map);
    std::vector<Buf> base{argb_texture("syn_bark", 8, 8, {120, 80, 40}), argb_texture("syn_dome", 16, 8, {70, 110, 200}),
                          synthetic_terrain(m),
                          model_chunk("syn_bldg_hut", {box_segment({-2, 0, -2}, {2, 3, 2}, "syn_ground", 1)}),
                          box_collision_chunk("syn_bldg_hut", {-2, 0, -2}, {2, 3, 2}, 0x01),
                          primitives_chunk("syn_bldg_hut", {{.name = "roof", .shape = 4, .dims = {2, 0.5f, 2},
                                                             .xfrm = std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3.5f, 0}}}),
                          model_chunk("syn_prop_tree", {box_segment({-0.5f, 0, -0.5f}, {0.5f, 4, 0.5f}, "syn_bark", 2 | 512)}),
                          primitives_chunk("syn_prop_tree", {{.name = "trunk", .shape = 2, .dims = {0.5f, 2, 0}, .mask = 0x10}}),
                          model_chunk("syn_prop_rock", {box_segment({-1, 0, -1}, {1, 1, 1}, "syn_rock", 0)}),
                          box_collision_chunk("syn_prop_rock", {-1, 0, -1}, {1, 1, 1}, 0x10)};
    base.push_back(world_chunk(
        {.name = m, .terrain = m, .sky = m + "_sky",
         .objects = {synthetic_object("syn_bldg_hut", "hut1", {20, 0, 20}), synthetic_object("Syn_Bldg_Hut", "hut2", {-40, 0, 30}),
                     synthetic_object("syn_prop_tree", "tree1", {10, 0, -30}), synthetic_object("syn_prop_rock", "rock1", {-20, 0, -20}),
                     synthetic_object("com_item_healthrecharge", "health1", {0, 0, 0}),
                     synthetic_object("syn_prop_missing", "ghost1", {5, 0, 5}),
                     {.kind = "regn", .class_name = "soundspace", .name = "region1", .size = std::array<float, 3>{8, 8, 8}}}}));
    base.push_back(world_chunk({.name = m + "_sound", .objects = {synthetic_object("com_snd_amb_wind", "wind1", {0, 10, 0})}}));
    base.push_back(path_chunk(
        "paths", {{"cp1_spawn", {{{30, 0.5f, 30}, node_turn(90)}, {{34, 0.5f, 30}, node_turn(180)}}},
                  {"cp2_spawn", {{{-30, 0.5f, -30}, node_turn(0)}, {{-34, 0.5f, -30}, node_turn(-90)}}},
                  {"flag1_spawn", {{{40, 0.5f, -40}, node_turn(45)}}}}));
    base.push_back(sky_chunk({.name = m + "_sky", .dome_texture = "syn_dome", .dome_angle = 45,
                              .fog_colour = {150, 160, 180}, .fog_range = {40, 400}}));
    base.push_back(lights_chunk({.name = m,
                                 .lights = {{.name = "sun", .type = 1, .rotation = {0.8535534f, 0.3535534f, 0.3535534f, 0.1464466f},
                                             .colour = {1, 0.95f, 0.85f}},
                                            {.name = "lamp1", .position = {20, 4, 20}, .colour = {255, 220, 180}, .range = 12, .is_static = true},
                                            {.name = "spot1", .type = 3, .position = {-40, 5, 30}, .rotation = {0.7071068f, 0.7071068f, 0, 0},
                                             .range = 10, .cone = {0.3f, 0.6f}}},
                                 .sun = "Sun", .ambient1 = {0.25f, 0.25f, 0.3f}, .ambient2 = {0.35f, 0.3f, 0.25f}}));

    std::vector<ObjectSpec> conquest{
        synthetic_object("com_bldg_controlzone", "cp1", {30, 0, 30},
                         {{name_hash("Label"), "North post"}, {name_hash("Team"), "1"}, {name_hash("SpawnPath"), "cp1_spawn"}}),
        synthetic_object("com_bldg_controlzone", "cp2", {-30, 0, -30},
                         {{name_hash("Team"), "2"}, {name_hash("SpawnPath"), "CP2_Spawn"}}),
        synthetic_object("syn_prop_tree", "tree2", {0, 0, 40})};
    if (odd_sites) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        conquest.push_back(synthetic_object("com_bldg_controlzone", "cp_nowhere", {nan, 0, 0}, {{name_hash("Team"), "1"}}));
        conquest.push_back(synthetic_object("com_bldg_controlzone", "cp_long", {0, 0, -45},
                                            {{name_hash("Label"), std::string(100, 'L')}, {name_hash("Team"), "2"}}));
    }
    const Buf conquest_layer = world_chunk({.name = m + "_conquest", .objects = conquest});
    const Buf ctf_layer = world_chunk(
        {.name = m + "_ctf",
         .objects = {synthetic_object("com_item_flag", "flag1", {40, 0, -40}, {{name_hash("Team"), "1"}, {name_hash("SpawnPath"), "flag1_spawn"}}),
                     synthetic_object("com_item_flag_carried", "flag2", {-40, 0, 40}, {{name_hash("Team"), "2"}})}});
    Buf root;
    for (const Buf& c : base) put(root, c);
    put(root, sublevel(name_hash(m + "_conquest"), conquest_layer));
    put(root, sublevel(name_hash(m + "_ctf"), ctf_layer));
    return ucfb_file(root);
}

// The names of the synthetic install's maps, in byte order.
inline const std::vector<std::string>& synthetic_maps() {
    static const std::vector<std::string> names{"syn1", "syn2"};
    return names;
}

// The synthetic install below `root`: common.lvl holding the shared DXT1
// ground texture, empty core.lvl and ingame.lvl, the maps SYN1/syn1.lvl and
// syn2/Syn2.LVL (the second with the odd sites); gives its `_lvl_pc` folder.
inline fs::path write_synthetic_install(const fs::path& root) {
    return write_install(root, InstallSpec{.common_bytes = ucfb_file({dxt1_texture("syn_ground")}),
                                           .maps = {{"SYN1", "syn1.lvl", synthetic_map("syn1", false)},
                                                    {"syn2", "Syn2.LVL", synthetic_map("syn2", true)}}});
}

}  // namespace swbf2test
