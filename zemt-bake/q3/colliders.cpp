#include "zemt-bake/q3/colliders.hpp"

#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/q3/draw_kind.hpp"
#include "zemt-bake/q3/patch.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::uint32_t kClipBits = 0x10000 | 0x20000 | 0x400000;
constexpr unsigned kColliderLevel = 3;

}  // namespace

std::uint8_t shader_footstep_kind(std::string_view name, const ShaderTable& shaders) {
    if (const Q3Shader* s = find_shader(shaders, name)) {
        if (s->surface_parms.contains("metalsteps") || s->surface_parms.contains("metalstep")) return kFootstepMetal;
    }
    return surface_kind_from_name(name);
}

std::uint32_t shader_collider_flags(const BspShader& entry, const ShaderTable& shaders) {
    const Q3Shader* s = find_shader(shaders, entry.name);
    const auto surface = static_cast<std::uint32_t>(entry.surface_flags);
    const auto contents = static_cast<std::uint32_t>(entry.contents);
    const bool ladder = (surface & 0x8) != 0 || (s != nullptr && s->surface_parms.contains("ladder"));
    std::uint32_t flags = ladder ? 0x1 : 0x0;
    if ((surface & 0x4) != 0)
        flags |= 0x8;
    else if (s != nullptr && shader_material_kind(*s).sky)
        flags |= 0x8;
    const bool solid = (contents & 0x1) != 0;
    if ((contents & kClipBits) != 0) {
        if (!solid || ladder) flags |= 0x20;
        if (!solid) flags |= 0x100;
    } else if (ladder) {
        flags |= 0x20;
    }
    return flags | shader_footstep_kind(entry.name, shaders);
}

std::vector<IrPatchQuad> build_patch_colliders(std::span<const BspVertex> control, std::int32_t width,
                                               std::int32_t height, std::uint32_t flags) {
    std::vector<IrPatchQuad> out;
    const std::vector<PatchBlock> blocks = tessellate_patch(control, width, height, kColliderLevel);
    if (blocks.empty()) return out;
    const std::vector<PatchQuad> quads = patch_grid_quads(kColliderLevel);
    out.reserve(blocks.size() * quads.size());
    for (const PatchBlock& block : blocks) {
        for (const PatchQuad& q : quads) {
            IrPatchQuad piece;
            bool whole = true;
            for (std::size_t k = 0; k < 4; ++k) {
                if (q[k] >= block.vertices.size()) {
                    whole = false;
                    break;
                }
                const BspVertex& v = block.vertices[static_cast<std::size_t>(q[k])];
                piece.corners[k] = v.position;
                piece.normals[k] = v.normal;
            }
            if (!whole) continue;
            piece.flags = flags;
            out.push_back(piece);
        }
    }
    return out;
}

}  // namespace zemt::bake::q3
