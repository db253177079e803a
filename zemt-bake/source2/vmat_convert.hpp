#pragma once
// The material table of one Source 2 scene: every material name a draw call
// names is read once per decal use, classified (removed, not drawn, sky,
// water, glass, ordinary), given its colour texture and the normal, ORM and
// emissive maps made from its own, and interned so that identical materials
// share one index. Materials that are not drawn go into the bake report and
// give no material; every decision gets a symbols-file entry.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/vmt_query.hpp"
#include "zemt-bake/source2/material.hpp"
#include "zemt-bake/source2/scene_textures.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::source2 {

inline constexpr std::string_view kSource2RetakeReason = "removed (retake gamemode)";
inline constexpr std::string_view kSource2NotDrawnReason = "not drawn (tools/effects/nodraw)";

// What draw calls of one (material name, decal use) get.
struct Source2MaterialInfo {
    std::uint32_t material = 0;        // into Source2Materials::materials
    std::uint32_t collider_flags = 0;  // 0 for sky materials
    std::array<float, 3> tint{1, 1, 1};
    float tint_coverage = 1;           // the tint mask's mean strength, 0 to 1
    std::uint32_t symbol = 0;          // into Source2Materials::symbol_materials
    std::uint8_t glass = 0;
    std::uint8_t water = 0;            // 1 a water record, 2 not drawn
    bool operator==(const Source2MaterialInfo&) const = default;
};

// The nine texture slots in the level's order: normal, orm, emissive,
// albedo_b, specular, detail, paint, normal_b, orm_b.
using Source2TextureSlots = std::array<std::optional<std::uint32_t>, 9>;

struct Source2MaterialKey {
    Source2TextureSlots slots;
    std::uint32_t colour = 0;
    source::VmtDrawState state;
    bool water = false;
    auto operator<=>(const Source2MaterialKey&) const = default;
};

struct Source2Materials {
    std::vector<Material> materials;
    std::vector<std::uint8_t> unlit;  // parallel to materials
    std::vector<symbols::SymbolMaterial> symbol_materials;
    std::map<Source2MaterialKey, std::uint32_t> by_key;
    std::map<std::pair<std::string, bool>, Source2MaterialInfo> by_name;
};

// The material of a name for draw calls of this decal use, converted on
// first use; null when it is not drawn (its draw calls are dropped). The
// entry stays valid as long as the table.
const Source2MaterialInfo* convert_vmat_material(Source2Materials& table, const Source2Vfs& vfs, std::string_view name,
                                                 bool decal, Source2Textures& textures, BakeStats& report);

// An existing material of the same slots, colour texture, draw state and
// water presence (the first one's other fields stay), or a new one.
std::uint32_t intern_source2_material(Source2Materials& table, std::string_view name, std::uint32_t colour,
                                      const source::VmtDrawState& state, const Pbr& lighting, std::uint8_t unlit,
                                      const Source2TextureSlots& slots, const MaterialFactors& factors,
                                      const std::optional<Water>& water);

// Appends a symbols-file entry for one decision and gives its index.
std::uint32_t record_source2_symbol(Source2Materials& table, std::string_view name, const Vmat* vmat,
                                    std::optional<std::uint32_t> baked, std::string_view skipped);

}  // namespace zemt::bake::source2
