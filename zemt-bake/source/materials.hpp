#pragma once
// The material table of one Source bake: every material name a surface
// names converted once into a scene material (its textures loaded, its
// draw state, lighting, shading and water records built from the VMT),
// identical materials interned into one, decal variants of their own, and
// one symbols-file entry per name.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/textures.hpp"
#include "zemt-bake/source/vmt_query.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::source {

// The reason a tool material is not drawn, under which the report lists it.
inline constexpr std::string_view kSourceNotDrawn = "not drawn (nodraw/clip/hint/trigger)";

// What surfaces of one material name get.
struct SourceMaterialInfo {
    std::uint32_t material = 0;        // into SourceMaterials::materials
    std::uint32_t collider_flags = 0;  // footstep and surface bits, 8 for sky
    bool ladder = false;               // "%compileladder"
    bool blend = false;                // a second base texture fills the blend slot
    std::uint8_t water = 0;            // 1 water record, 2 not drawn
    bool operator==(const SourceMaterialInfo&) const = default;
};

// The nine texture slots in the level's order: normal, orm, emissive,
// albedo_b, specular, detail, paint, normal_b, orm_b.
using SourceTextureSlots = std::array<std::optional<std::uint32_t>, 9>;

struct SourceMaterials {
    std::vector<Material> materials;
    std::vector<std::uint8_t> unlit;  // parallel to materials
    std::vector<symbols::SymbolMaterial> symbol_materials;
    // (slots, colour texture, draw state) -> the materials made under it.
    std::map<std::tuple<SourceTextureSlots, std::uint32_t, VmtDrawState>, std::vector<std::uint32_t>> by_key;
    std::map<std::string, SourceMaterialInfo, std::less<>> by_name;
    std::map<std::string, std::optional<std::uint32_t>, std::less<>> decal_by_name;
    std::map<std::string, std::uint32_t, std::less<>> symbol_by_name;
};

// The normal map: none with "$ssbump"; else "$bumpmap" then "$normalmap"
// ("$normalmap" first for water), the first not blank, normalised.
std::optional<std::string> vmt_normal_map(const Vmt& vmt);
// Any of the compile flags of brushes that are never drawn.
bool vmt_is_tool(const Vmt& vmt);
// Rim light boost and exponent when "$rimlight" is set.
std::optional<std::array<float, 2>> vmt_rim_light(const Vmt& vmt);

// What the shading record takes from outside the VMT.
struct SourceShadingInputs {
    bool env_map = false;
    std::uint8_t envmap_mask = 0;  // the mask mode the conversion arrived at
    std::optional<std::uint32_t> lightwarp;
    bool detail_loaded = false;
};
// The shading record; none when it equals the default record.
std::optional<Shading> source_shading(const Vmt& vmt, const SourceShadingInputs& in);
// The lighting record: material flags, surface light for self-illumination.
Pbr source_lighting(const Vmt& vmt, std::array<float, 3> light_color);
// The water record of water and refract shaders.
std::optional<Water> source_water(const Vmt& vmt);

// An existing identical material (same slots, colour texture and draw
// state, equal shading and water) or a new one.
std::uint32_t intern_source_material(SourceMaterials& m, std::string_view name, std::uint32_t colour,
                                     const VmtDrawState& state, const Pbr& lighting, std::uint8_t unlit, bool env_map,
                                     float env_strength, const SourceTextureSlots& slots,
                                     const std::optional<Shading>& shading, const std::optional<Water>& water);
// A sky material with a white texture of its own.
std::uint32_t sky_material(SourceMaterials& m, std::string_view name, SourceTextures& textures);

// The material of a name, converted on first use; none when it is not drawn.
const SourceMaterialInfo* convert_vmt_material(SourceMaterials& m, const SourceVfs& vfs, std::string_view name,
                                               SourceTextures& textures, BakeStats& report);
// The decal variant of a material: depth writes off, polygon offset, sort 4.
std::optional<std::uint32_t> source_decal_material(SourceMaterials& m, const SourceVfs& vfs, std::string_view name,
                                                   SourceTextures& textures, BakeStats& report);
// The symbols-file entry of a name, made on first use.
std::uint32_t register_source_shader(SourceMaterials& m, const SourceVfs& vfs, std::string_view name,
                                     std::optional<std::uint32_t> baked);

// Moves the table into the scene: materials, their unlit bytes as the
// material flags, the symbols entries; the textures become the encoder's
// pending list.
std::vector<PendingTexture> hand_over_source_materials(SourceMaterials&& m, SourceTextures&& textures, IrScene& scene);

}  // namespace zemt::bake::source
