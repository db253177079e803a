#pragma once
// Reflection probes from a Source map's cubemap samples: each sample's
// built face (a VTF environment map in the map's pakfile) resampled into the
// level's axes and face layout, shrunk to the probe size, with an influence
// box and a parallax sphere from the distance to its nearest neighbour.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

// The files tried for a sample, in order: ".hdr.vtf" first on a map with HDR
// lighting, then ".vtf".
std::vector<std::string> cubemap_candidates(std::string_view map_name, const std::array<std::int32_t, 3>& origin,
                                            bool hdr);

// A cube of Source faces (+x, -x, +y, -y, +z, -z) read into level axes,
// faces +X, -X, +Y, -Y, +Z, -Z as GPU cube maps lay them out.
CubeFaces cube_to_level_axes(const CubeFaces& source);

// Each probe's radius: half the distance to its nearest neighbour within
// 256..1024, or 1024 alone.
std::vector<float> probe_radii(std::span<const std::array<float, 3>> origins);

// Probes in the order of the map's samples, those without a built face left
// out; notes go to the report. `probe_size` 0 keeps every face size.
std::vector<IrProbe> read_source_cubemaps(const Vbsp& map, const SourceVfs& vfs, std::string_view map_name,
                                          std::uint32_t probe_size, BakeStats& report);

}  // namespace zemt::bake::source
