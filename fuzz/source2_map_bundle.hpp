#pragma once
// The files of one synthetic Source 2 map packed into one fuzz input and
// back: records of a name byte (an index into kSource2BundleNames, taken
// modulo its length), a 32-bit little-endian size and that many bytes,
// until the input ends; a record cut short keeps the bytes there are. A
// later record of a name replaces an earlier one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zemt::fuzz {

// The map every bundle holds.
inline constexpr std::string_view kSource2BundleMap = "de_zemt";

// Every file the synthetic maps are made of (both lightmap layouts, the
// gameplay entities' models and materials), the surface properties the
// collision step reads and a reflection probe's cube.
inline constexpr std::array<std::string_view, 41> kSource2BundleNames = {
    "maps/de_zemt.vmap_c",
    "maps/de_zemt/world.vwrld_c",
    "maps/de_zemt/worldnodes/node000.vwnod_c",
    "maps/de_zemt/entities/default_ents.vents_c",
    "maps/de_zemt/world_physics.vmdl_c",
    "maps/de_zemt/probes/probes.vtex_c",
    "maps/de_zemt/lightmaps/irradiance.vtex_c",
    "maps/de_zemt/lightmaps/directional_irradiance.vtex_c",
    "maps/de_zemt/lightmaps/directional_irradiance_sh2_dc.vtex_c",
    "maps/de_zemt/lightmaps/directional_irradiance_sh2_r.vtex_c",
    "maps/de_zemt/lightmaps/directional_irradiance_sh2_g.vtex_c",
    "maps/de_zemt/lightmaps/directional_irradiance_sh2_b.vtex_c",
    "maps/de_zemt/lightmaps/direct_light_shadows.vtex_c",
    "models/zemt/floor.vmdl_c",
    "models/zemt/crate.vmdl_c",
    "models/zemt/barrel.vmdl_c",
    "models/zemt/door.vmdl_c",
    "materials/zemt/floor.vmat_c",
    "materials/zemt/floor_color.vtex_c",
    "materials/zemt/floor_normal.vtex_c",
    "materials/zemt/missing.vmat_c",
    "materials/tools/toolsnodraw.vmat_c",
    "materials/skybox/sky_zemt.vmat_c",
    "materials/skybox/sky_zemt_cube.vtex_c",
    "surfaceproperties/surfaceproperties.vsurf_c",
    "maps/de_zemt/cubemaps/cube.vtex_c",
    "materials/zemt/glass.vmat_c",
    "materials/zemt/water.vmat_c",
    "materials/zemt/floor_alt.vmat_c",
    "materials/models/ui/retakes/retake_sign.vmat_c",
    "materials/cable/csgo_placeholder_cable.vmat_c",
    "maps/de_zemt/entities/door.vmdl_c",
    "maps/de_zemt/entities/swing.vmdl_c",
    "maps/de_zemt/entities/pane.vmdl_c",
    "maps/de_zemt/entities/pane_overlay.vmdl_c",
    "maps/de_zemt/entities/lift.vmdl_c",
    "maps/de_zemt/entities/hurt.vmdl_c",
    "maps/de_zemt/entities/buyzone.vmdl_c",
    "maps/de_zemt/entities/water.vmdl_c",
    "maps/de_zemt/entities/water_surface.vmdl_c",
    "maps/de_zemt/cubemaps/probe0.vtex_c",
};

inline std::optional<std::size_t> source2_bundle_index(std::string_view name) {
    for (std::size_t i = 0; i < kSource2BundleNames.size(); ++i)
        if (kSource2BundleNames[i] == name) return i;
    return std::nullopt;
}

// The (name, bytes) records of an input.
inline std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> unpack_source2_bundle(
    std::span<const std::uint8_t> in) {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    std::size_t at = 0;
    while (at < in.size()) {
        const std::string_view name = kSource2BundleNames[in[at] % kSource2BundleNames.size()];
        ++at;
        std::uint32_t size = 0;
        for (int i = 0; i < 4 && at < in.size(); ++i, ++at) size |= std::uint32_t{in[at]} << (8 * i);
        const std::size_t n = std::min<std::size_t>(size, in.size() - at);
        out.emplace_back(name, in.subspan(at, n));
        at += n;
    }
    return out;
}

// One record; the caller checks the name is in the table.
inline void pack_source2_bundle_record(std::vector<std::byte>& out, std::size_t index, std::span<const std::byte> bytes) {
    out.push_back(std::byte(index));
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(std::byte(size >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace zemt::fuzz
