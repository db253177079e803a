#pragma once
// The baked irradiance lightmaps a Source 2 world lists: the older pair
// ("irradiance" with "directional_irradiance") or the spherical-harmonic set
// ("directional_irradiance_sh2_dc" with one linear-band texture per colour
// channel), either with "direct_light_shadows", read into one lightmap page
// of linear texels with a band-1 plane of per-channel directions and a sun
// plane.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

inline constexpr std::string_view kSource2LightingLogTarget = "zemt_bake::source2::lighting";

// The first path whose last component is the name (ASCII case aside)
// followed by exactly ".vtex".
std::optional<std::string> find_vtex(std::span<const std::string> paths, std::string_view name);

struct BakedLightmap {
    IrLightmapPage page;
    float mean_luminance = 0.0f;
    bool has_band1 = false;
};

platform::Result<BakedLightmap> load_source2_lightmaps(const Source2Vfs& vfs, const Source2World& world,
                                                       std::uint32_t cap);

// A plane texture as width x height RGB byte triples (nearest texel when it
// is stored at another size, fill for texels it lacks); none, after a
// warning, when it cannot be loaded or decoded.
std::optional<std::vector<std::array<std::uint8_t, 3>>> load_lightmap_plane(const Source2Vfs& vfs, std::string_view path,
                                                                            std::uint32_t cap, std::uint32_t width,
                                                                            std::uint32_t height,
                                                                            std::array<std::uint8_t, 3> fill);

// The plane of one texture resource, as load_lightmap_plane makes it; the
// decoding error when it does not decode.
platform::Result<std::vector<std::array<std::uint8_t, 3>>> lightmap_plane_of(const Resource& resource, std::uint32_t cap,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            std::array<std::uint8_t, 3> fill);

}  // namespace zemt::bake::source2
