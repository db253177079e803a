#pragma once
// A synthetic Apex Legends install, laid out as the game's: <root>/paks/Win64
// with common.rpak (one texture), the map's pak (its rBSP header, lump files
// and two entity files), its _client_perm pak (textures and materials) and
// _client_temp pak (prop models), and the streaming files they name. The
// map: a bumpy lightmapped floor of 2,000 triangles in ten meshes with its
// collision tree, a glass pane, 30 static props of two models, a door, four
// spawns, an out-of-bounds trigger, fog, a sun and 27 light probes. Written
// in milliseconds; used by the apex and levels tests and the benchmarks.

#include <bit>
#include <filesystem>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/material_fixtures.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"
#include "zemt-bake/tests/apex_support/texture_fixtures.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace zemt::bake::apex::fixture {

inline constexpr const char* kInstallMap = "mp_rr_fixture";
inline constexpr std::uint32_t kInstallColumns = 40, kInstallRows = 25;  // quads of the floor
inline constexpr float kInstallCell = 100.0f;

inline void write_sorted_pak(const std::filesystem::path& path, PakSpec spec, BodyForm form = BodyForm::Raw) {
    std::sort(spec.assets.begin(), spec.assets.end(),
              [](const AssetSpec& a, const AssetSpec& b) { return a.guid < b.guid; });
    write_file(path, rpak_file(spec, {form}));
}

inline std::string install_material(std::size_t i) { return "world/fixture/floor_" + std::to_string(i); }
inline std::uint64_t install_texture_guid(std::size_t i) { return 0x7E0000 + i; }

// The entity text of a few entities: { "key" "value" ... } each.
inline Bytes entity_text(const std::vector<std::vector<std::pair<std::string, std::string>>>& entities) {
    std::string t;
    for (const auto& e : entities) {
        t += "{\n";
        for (const auto& [k, v] : e) t += "\"" + k + "\" \"" + v + "\"\n";
        t += "}\n";
    }
    return text(t);
}

// The rBSP lumps of the map.
inline RbspHeader install_lumps() {
    WorldSpec w;
    for (std::size_t i = 0; i < 10; ++i) w.texdata.push_back({install_material(i), 0});
    w.texdata.push_back({"world/fixture/glass", 0x10});
    // The floor's corners are the collision grid's vertices, row by row.
    const CollisionHeaderSpec grid = grid_collision(kInstallColumns, kInstallRows, kInstallCell);
    const std::uint32_t wide = kInstallColumns + 1;
    for (std::size_t v = 0; v < grid.vertices.size() / 12; ++v) {
        std::array<float, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint32_t u = 0;
            for (std::size_t b = 0; b < 4; ++b) u |= std::uint32_t(grid.vertices[12 * v + 4 * k + b]) << (8 * b);
            p[k] = std::bit_cast<float>(u);
        }
        w.positions.push_back(p);
    }
    w.normals.push_back({0, 0, 1});
    for (std::size_t v = 0; v < w.positions.size(); ++v) {
        WorldVertex x;
        x.position = std::uint32_t(v);
        x.normal = 0;
        const float u = float(v % wide) / float(kInstallColumns), t = float(v / wide) / float(kInstallRows);
        x.uv = {u * 8, t * 8};
        x.lightmap_uv = {u, t};
        w.vertices[1].push_back(x);
    }
    // Ten meshes of 2.5 rows each (200 triangles), on sorts 0 to 9 (page 0).
    for (std::int16_t s = 0; s < 10; ++s) w.sorts.push_back({s, 0, 0});
    std::vector<std::uint16_t> all;
    for (std::uint32_t r = 0; r < kInstallRows; ++r)
        for (std::uint32_t c = 0; c < kInstallColumns; ++c) {
            const std::uint16_t i = std::uint16_t(r * wide + c);
            all.insert(all.end(), {i, std::uint16_t(i + 1), std::uint16_t(i + wide)});
            all.insert(all.end(), {std::uint16_t(i + 1), std::uint16_t(i + wide + 1), std::uint16_t(i + wide)});
        }
    const std::uint32_t per_mesh = 200;
    for (std::uint32_t m = 0; m < 10; ++m)
        w.meshes.push_back({m * per_mesh * 3, std::uint16_t(per_mesh), std::uint16_t(m), 1u << 9});
    w.indices = all;
    // The glass pane: a box of 8 corners (12 triangles) on sort 10, no page.
    const std::uint32_t glass_first = std::uint32_t(w.positions.size());
    for (int c = 0; c < 8; ++c) {
        w.positions.push_back({(c & 1) ? 1210.0f : 1200.0f, (c & 2) ? 1300.0f : 1200.0f, (c & 4) ? 120.0f : 20.0f});
        WorldVertex x;
        x.position = glass_first + std::uint32_t(c);
        w.vertices[1].push_back(x);
    }
    w.sorts.push_back({10, -1, 0});
    const std::uint32_t box_first = std::uint32_t(w.indices.size());
    for (const auto& t : std::vector<std::array<std::uint16_t, 3>>{
             {0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
             {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}})
        for (std::uint16_t i : t) w.indices.push_back(std::uint16_t(glass_first + i));
    w.meshes.push_back({box_first, 12, 10, 1u << 9});
    w.models.push_back({{0, 0, -10}, {4000, 2500, 10}, 0, 10});
    w.models.push_back({{1200, 1200, 20}, {1210, 1300, 120}, 10, 1});
    RbspHeader h = w.header();
    // Model records: root node 0, first leaf word 0, first full vertex 0,
    // origin 0 and scale 1.
    for (std::size_t m = 0; m < 2; ++m)
        for (std::size_t at = 32; at < 64; at += 4)
            put_u32(h.lumps[14], 64 * m + at, at == 60 ? std::bit_cast<std::uint32_t>(1.0f) : 0u);
    // The world's collision: the floor's triangles in the tree of the grid.
    h.lumps[18] = grid.nodes;
    h.lumps[19] = grid.leaves;
    h.lumps[16] = words_bytes({0x1});
    // One lightmap page of 64 x 64: every texel in use, seeing the sun, the
    // vector straight up.
    Bytes head(8, std::byte{0});
    put_u16(head, 4, 64);
    put_u16(head, 6, 64);
    h.lumps[83] = head;
    Bytes texels(64 * 64 * 8);
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        const std::uint32_t r = 200 + std::uint32_t(i % 50), g = 180, b = 160;
        put_u32(texels, 4 * i, r | g << 9 | b << 18 | 16u << 27);
        const std::size_t at = 64 * 64 * 4 + 4 * i;
        texels[at] = std::byte{127};
        texels[at + 1] = std::byte{127};
        texels[at + 2] = std::byte{255};
        texels[at + 3] = std::byte{std::uint8_t(i % 7 == 0 ? 0 : 255)};
    }
    h.lumps[98] = texels;
    // 27 probes on a 3 x 3 x 3 lattice over the floor.
    Bytes records, refs;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const std::size_t n = records.size() / 44;
                Bytes rec(44, std::byte{0});
                const std::int16_t sh[12] = {std::int16_t(400 + 100 * i), 0, 200, 1500, 0, std::int16_t(100 * j), 100, 1400,
                                             0, 0, std::int16_t(300 * k), 1300};
                for (std::size_t c = 0; c < 12; ++c) put_u16(rec, 2 * c, std::uint16_t(sh[c]));
                put_u16(rec, 30, std::uint16_t(8192 - 2000 * k));
                records.insert(records.end(), rec.begin(), rec.end());
                Bytes ref(20, std::byte{0});
                put_u32(ref, 0, std::bit_cast<std::uint32_t>(200.0f + 1800.0f * float(i)));
                put_u32(ref, 4, std::bit_cast<std::uint32_t>(200.0f + 1000.0f * float(j)));
                put_u32(ref, 8, std::bit_cast<std::uint32_t>(64.0f + 128.0f * float(k)));
                put_u32(ref, 12, std::uint32_t(n));
                refs.insert(refs.end(), ref.begin(), ref.end());
            }
    h.lumps[101] = records;
    h.lumps[104] = refs;
    // The game lump: one "sprp" entry right after its directory; 30 props of
    // the crate and the barrel.
    Bytes sprp(4 + 128 * 2 + 12, std::byte{0});
    put_u32(sprp, 0, 2);
    for (std::size_t k = 0; k < 2; ++k) {
        const Bytes name = text(k == 0 ? "mdl/fixture/crate_a.rmdl" : "mdl/fixture/barrel_a.rmdl");
        std::copy(name.begin(), name.end(), sprp.begin() + std::ptrdiff_t(4 + 128 * k));
    }
    put_u32(sprp, 4 + 256, 30);
    for (std::uint32_t i = 0; i < 30; ++i) {
        Bytes rec(64, std::byte{0});
        const float origin[3] = {300.0f + 120.0f * float(i % 10), 300.0f + 400.0f * float(i / 10), 5.0f};
        for (std::size_t c = 0; c < 3; ++c) put_u32(rec, 4 * c, std::bit_cast<std::uint32_t>(origin[c]));
        put_u32(rec, 16, std::bit_cast<std::uint32_t>(float(i * 12)));  // yaw
        put_u32(rec, 24, std::bit_cast<std::uint32_t>(1.0f));
        put_u16(rec, 28, std::uint16_t(i % 2));
        rec[30] = std::byte{std::uint8_t(i % 3 == 0 ? 0 : 1)};
        sprp.insert(sprp.end(), rec.begin(), rec.end());
    }
    Bytes game(4 + 16, std::byte{0});
    put_u32(game, 0, 1);
    put_u32(game, 4, 0x73707270);  // "sprp"
    put_u16(game, 10, 13);
    put_u32(game, 12, 4096 + 20);
    put_u32(game, 16, std::uint32_t(sprp.size()));
    game.insert(game.end(), sprp.begin(), sprp.end());
    h.lumps[35] = game;
    return h;
}

// The ".ent" files: the environment (worldspawn, sun, fog) and the script
// entities (spawns, the door, the pane, a crate, the trigger).
inline std::vector<std::pair<std::string, Bytes>> install_entity_files() {
    const std::string trigger = base64(boxes_model({{{-100, -100, -100}, {100, 100, 400}}}));
    return {
        {"maps/mp_rr_fixture_env.ent",
         entity_text({{{"classname", "worldspawn"}},
                      {{"classname", "light_environment"}, {"_light", "255 240 220 300"}, {"_ambient", "100 110 130 2"},
                       {"angles", "45 30 0"}},
                      {{"classname", "env_fog_controller"}, {"fogcolor", "120 140 160"}, {"fogdistoffset", "100"},
                       {"foghalfdisttop", "2000"}, {"foghalfdistbottom", "3000"}, {"fogdensity", "0.6"},
                       {"spawnflags", "1"}}})},
        {"maps/mp_rr_fixture_script.ent",
         entity_text({{{"classname", "info_spawnpoint_human_start"}, {"origin", "500 500 10"}, {"angles", "0 90 0"},
                       {"teamnum", "2"}},
                      {{"classname", "info_spawnpoint_human"}, {"origin", "1500 500 10"}},
                      {{"classname", "info_spawnpoint_human"}, {"origin", "2500 1500 10"}, {"teamnum", "3"}},
                      {{"classname", "info_spawnpoint_human"}, {"origin", "3500 2000 10"}, {"angles", "0 180 0"}},
                      {{"classname", "prop_door"}, {"model", "mdl/fixture/door_a.rmdl"}, {"origin", "2000 1200 5"},
                       {"angles", "0 90 0"}},
                      {{"classname", "prop_dynamic"}, {"model", "mdl/fixture/crate_a.rmdl"}, {"origin", "3000 300 5"}},
                      {{"classname", "breachable_glass"}, {"model", "*1"}, {"origin", "0 0 0"}, {"health", "50"}},
                      {{"classname", "trigger_out_of_bounds"}, {"targetname", "edge"}, {"origin", "3800 2400 0"},
                       {"*coll0", trigger}}})},
    };
}

// Writes the install under `root`; answers its paks folder. Texture 10
// always has its header alone; `unreadable_textures` above 1 writes that
// many minus one of the other _client_perm textures (0, 1, 2, 4, ... 8 in
// order) as a header naming a mip of an unknown kind, so they cannot be
// read either (at most 9 in all).
inline std::filesystem::path write_apex_install(const std::filesystem::path& root, std::size_t unreadable_textures = 1) {
    const std::filesystem::path paks = root / "paks" / "Win64";
    // common.rpak: the texture of material 9, found nowhere else.
    {
        TexturePak common;
        common.spec.starpak_names.clear();
        common.spec.optional_starpak_names.clear();
        TxtrSpec t;
        t.name = "texture/world/fixture/common_col";
        t.format = 0;  // BC1
        t.width = t.height = 32;
        t.permanent = 6;
        t.usage = 4;
        common.add(install_texture_guid(9), t);
        write_sorted_pak(paks / "common.rpak", common.spec);
    }
    // _client_perm: textures 0 to 8 and 10 (10 has no mips anywhere), and
    // one material per texture data entry.
    {
        TexturePak perm;
        perm.spec.starpak_names = {"mp_rr_fixture.starpak"};
        perm.spec.optional_starpak_names = {"mp_rr_fixture.opt.starpak"};
        std::size_t header_only = unreadable_textures > 1 ? unreadable_textures - 1 : 0;
        for (std::size_t i = 0; i <= 10; ++i) {
            if (i == 9) continue;
            TxtrSpec t;
            t.name = "texture/world/fixture/floor_" + std::to_string(i) + "_col";
            t.format = i % 2 == 0 ? 12 : 0;  // BC7 or BC1
            t.width = t.height = 128;
            t.permanent = 5;
            t.streamed = i % 3 == 0 ? 2 : 0;
            t.usage = 4;
            if (i == 10 || (i != 3 && header_only > 0)) {
                if (i != 10) {
                    --header_only;
                    t.other = 1;
                }
                perm.add(install_texture_guid(i), t, {}, {}, true);
                continue;
            }
            perm.add(install_texture_guid(i), t, i % 4 == 0 ? std::vector<int>{0} : std::vector<int>{});
        }
        const std::uint32_t page = perm.spec.add_page({});
        for (std::size_t i = 0; i < 10; ++i) {
            MatlSpec m;
            m.name = install_material(i);
            m.textures = {install_texture_guid(i == 3 ? 10 : i)};
            add_matl(perm.spec, page, asset_guid("material/" + install_material(i) + "_wldc.rpak"), m);
        }
        MatlSpec glass;
        glass.name = "world/fixture/glass";
        glass.textures = {install_texture_guid(1)};
        add_matl(perm.spec, page, asset_guid("material/world/fixture/glass_wldc.rpak"), glass);
        write_sorted_pak(paks / "mp_rr_fixture_client_perm.rpak", perm.spec, BodyForm::Kraken);
        write_file(paks / "mp_rr_fixture.starpak", perm.starpak);
        write_file(paks / "mp_rr_fixture.opt.starpak", perm.optional);
    }
    // _client_temp: the three prop models, their vertex data streamed.
    {
        ModelPak temp;
        temp.spec.starpak_names = {"mp_rr_fixture_models.starpak"};
        const char* names[] = {"mdl/fixture/crate_a.rmdl", "mdl/fixture/barrel_a.rmdl", "mdl/fixture/door_a.rmdl"};
        for (std::uint32_t i = 0; i < 3; ++i) {
            ModelAssetSpec m = small_model(asset_guid(names[i]), i + 1);
            m.name = names[i];
            temp.add(m);
        }
        write_sorted_pak(paks / "mp_rr_fixture_client_temp.rpak", temp.spec);
        write_file(paks / "mp_rr_fixture_models.starpak", temp.starpak);
    }
    // The map's pak: the header file, the lump files and the entity files.
    {
        PakSpec spec;
        const std::uint32_t headers = spec.add_page({});
        const std::uint32_t data = spec.add_page({});
        auto add = [&](const std::string& name, Bytes content) {
            add_wrap(spec, headers, data, plain_wrap(name, std::move(content)), asset_guid(name));
        };
        // The game lump's entry in the lump table: at file offset 4096, so
        // its static props lie 20 bytes further (after its directory).
        Bytes header = rbsp_header_file(51, 1, 7);
        put_u32(header, 16 + 16 * 35, 4096);
        add("maps/mp_rr_fixture.bsp", header);
        const RbspHeader h = install_lumps();
        for (const auto& [index, bytes] : h.lumps) {
            if (bytes.empty()) continue;
            add(fmt::format("maps/mp_rr_fixture.bsp.{:04x}.bsp_lump", index), bytes);
        }
        for (auto& [name, bytes] : install_entity_files()) add(name, bytes);
        write_sorted_pak(paks / "mp_rr_fixture.rpak", spec, BodyForm::Kraken);
    }
    return paks;
}

}  // namespace zemt::bake::apex::fixture
