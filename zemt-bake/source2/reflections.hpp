#pragma once
// Source 2 reflection probes from cubemap entities (env_cubemap,
// env_cubemap_box, env_combined_light_probe_volume): each names a compiled
// cube texture and a slice of it; the cube is resampled to the bake's probe
// size and placed with its influence box, priority and fade. Nothing here
// fails: every problem becomes a note.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

struct Source2ReflectionProbes {
    std::vector<IrProbe> probes;     // in entity order
    std::vector<std::string> notes;  // in the order made
};

// probe_size 0 keeps each texture's own size.
Source2ReflectionProbes read_source2_reflection_probes(const Source2Vfs& vfs, std::span<const IrEntity> entities,
                                                      std::uint32_t probe_size);

// One cube of a texture (faces +X, -X, +Y, -Y, +Z, -Z of the map) in the
// level's face order, resampled to probe_size when that is not 0 and differs.
platform::Result<CubeFaces> cube_from_vtex_faces(const std::array<RgbF32Image, 6>& faces, std::uint32_t probe_size);

}  // namespace zemt::bake::source2
