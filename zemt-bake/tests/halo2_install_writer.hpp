#pragma once
// A synthetic Halo 2 install laid out as the Master Chief Collection's:
// <parent>/Halo The Master Chief Collection/halo2/h2_maps_win64_dx11 with
// the three shared caches, three maps and textures.dat. Each map holds its
// scenario, a structure BSP and a bitmap of its own, and refers to one
// bitmap that shared.map holds; the caches are written in zlib and stored
// chunks. Two maps hold nothing more; "fixture_a" holds a whole map
// (halo2_map_writer.hpp) whose pixels lie in textures.dat.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/tests/halo2_cache_writer.hpp"
#include "zemt-bake/tests/halo2_map_writer.hpp"

namespace halo2test {

namespace fs = std::filesystem;

// The maps of the install, in byte order.
inline const std::vector<std::string> kInstallMaps = {"ascension", "fixture_a", "lockout"};
// The bitmap every map shares through shared.map.
inline constexpr std::string_view kSharedBitmap = "shaders\\shared\\bitmaps\\metal_plate";

struct Halo2Install {
    fs::path root;  // the install folder
    fs::path maps;  // its h2_maps_win64_dx11
};

// The data of a structure BSP with world bounds and empty blocks.
inline Record structure_bsp_record(float half) {
    Record r(328);
    r.f32(52, -half).f32(56, half).f32(60, -half).f32(64, half).f32(68, -half / 4).f32(72, half / 4);
    return r;
}

// One map's cache (fixture_a's whole map aside): scenario (with its structure BSP referenced from its
// BSP block), the BSP, a bitmap of its own and the shared bitmap.
inline CacheFile halo2_map_cache(const std::string& map, std::optional<float> damaged_lightmap_u = std::nullopt) {
    if (map == kFixtureMap) return fixture_a_map(std::string(kSharedBitmap), 0.0f, damaged_lightmap_u).cache;
    CacheBuilder c;
    c.scenario_path = "scenarios\\multi\\" + map + "\\" + map;
    c.header_name = map;
    c.string_ids = {"", "default", map + "_kill_zone"};
    const auto scenario = static_cast<std::uint32_t>(c.tags().size());
    c.add_entry({"scnr", c.scenario_path, 0, 0, 0});
    const std::uint32_t bsp = c.add_tag("sbsp", c.scenario_path, structure_bsp_record(1024));
    c.add_tag("bitm", "scenarios\\multi\\" + map + "\\bitmaps\\" + map + "_lightmap", Record(120));
    c.add_shared_tag("bitm", std::string(kSharedBitmap));
    // The scenario's structure BSP block (at 528, 68-byte elements) names the
    // BSP in its element's reference at 16.
    Record reference(68);
    reference.ref(16, "sbsp", static_cast<std::int16_t>(bsp));
    Record scnr(1024);
    scnr.block(528, 1, c.place_block({reference}));
    Tag& s = c.tags()[scenario];
    s.address = c.place(scnr.bytes, 16);
    s.size = static_cast<std::uint32_t>(scnr.bytes.size());
    return chunked_cache(c.body(), {{ChunkKind::Zlib, 1024}, {ChunkKind::Stored, 512}, {ChunkKind::Zlib, 0}});
}

// A shared cache: the shared bitmap (in shared.map only) and a tag of its own.
inline CacheFile halo2_shared_cache(const std::string& name, bool holds_bitmap) {
    CacheBuilder c;
    c.header_name = name;
    c.add_tag("bitm", "ui\\" + name + "\\background", Record(120));
    if (holds_bitmap) c.add_tag("bitm", std::string(kSharedBitmap), Record(120).u16(0, 7));
    return zlib_cache(c.body(), 4096);
}

// `damaged_lightmap_u`: fixture_a's first lightmap coordinate, as fixture_a_map takes it.
inline Halo2Install write_halo2_install(const fs::path& parent, std::optional<float> damaged_lightmap_u = std::nullopt) {
    Halo2Install out;
    out.root = parent / "Halo The Master Chief Collection";
    out.maps = out.root / "halo2" / "h2_maps_win64_dx11";
    write_file(out.maps / "shared.map", halo2_shared_cache("shared", true).file);
    write_file(out.maps / "single_player_shared.map", halo2_shared_cache("single_player_shared", false).file);
    write_file(out.maps / "mainmenu.map", halo2_shared_cache("mainmenu", false).file);
    for (const std::string& map : kInstallMaps)
        write_file(out.maps / (map + ".map"), halo2_map_cache(map, damaged_lightmap_u).file);
    write_file(out.maps / "textures.dat", fixture_a_map(std::string(kSharedBitmap)).textures_dat);
    return out;
}

}  // namespace halo2test
