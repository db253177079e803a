#pragma once
// Collision pieces of a Quake III map in the map's own axes: the collider
// flag word a shader-lump entry gives every collider made with it (ladder,
// sky, clip, footstep sound), and the flat four-cornered pieces that stand in
// for a solid curved patch.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"

namespace zemt::bake::q3 {

// The footstep kind of a shader: metal (2) when the shader of that name has
// "metalsteps" or "metalstep" among its surface parameters, otherwise what
// the words of the name say (4 wood, 2 metal, 0 none).
std::uint8_t shader_footstep_kind(std::string_view name, const ShaderTable& shaders);

// Bits: 0x1 ladder (surface flag 0x8 or the "ladder" parameter), 0x8 sky
// (surface flag 0x4 or a sky draw kind), 0x20 clip without solid or a
// ladder, 0x100 clip without solid, then the footstep kind (0x2 metal, 0x4
// wood). A name no script defines contributes nothing from the table.
std::uint32_t shader_collider_flags(const BspShader& entry, const ShaderTable& shaders);

// The control grid tessellated at level 3, each block's nine grid quads in
// order as one piece each: corners and normals of the quad's four vertices,
// and the given flags. An unusable grid gives nothing.
std::vector<IrPatchQuad> build_patch_colliders(std::span<const BspVertex> control, std::int32_t width,
                                               std::int32_t height, std::uint32_t flags);

}  // namespace zemt::bake::q3
