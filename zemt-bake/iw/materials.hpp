#pragma once
// Zone materials as the scene's materials. Materials with equal drawing
// parameters share one level material (the first one's name and factors
// stay); every zone material the classification meets still gets its own
// symbol record. Also the one sky material all sky surfaces share and the
// water parameters of a water material.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/iw/textures.hpp"
#include "zemt-bake/iw/views.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::iw {

// What a drawn surface learns of its material.
struct MaterialBinding {
    std::uint32_t material = 0;
    std::uint32_t collider_flags = 0;  // 8 sky, 2 metal footsteps, 4 wood footsteps
    std::uint32_t symbol = 0;
    std::uint8_t blend = 0;
    bool sky = false;
    bool lit = false;  // takes the lightmap and tangents
    bool blended_without_depth = false;
    bool vertex_colour = false;
    bool two_layer = false;  // a second colour map was loaded
    bool not_canopy = true;  // false only for Black Ops' tree canopies
    bool operator==(const MaterialBinding&) const = default;
};

// The parameters two materials must share to be one, floats quantised.
// Absent parts (water, shading, falloff) leave their numbers 0.
struct InternKey {
    std::array<std::int64_t, 35> values{};
    bool operator==(const InternKey&) const = default;
};

struct InternKeyHash {
    std::size_t operator()(const InternKey& k) const noexcept;
};

bool intern_key_eq(const InternKey& a, const InternKey& b);

InternKey material_intern_key(std::uint32_t texture, const MaterialKind& kind, const MaterialMaps& maps,
                              std::optional<float> roughness, const std::optional<Shading>& shading,
                              const std::optional<Water>& water, const std::optional<MaterialFalloff>& falloff);

// One per scene build; its lists go to the scene when the build ends.
struct IwMaterialTable {
    explicit IwMaterialTable(std::uint8_t game_family) : family(game_family) {}

    std::vector<Material> materials;
    std::vector<std::uint8_t> material_flags;  // 1 for multiply materials and the sky, else 0
    std::vector<symbols::SymbolMaterial> symbol_materials;
    // Per zone material (asset index): its binding, or none when not drawn.
    std::unordered_map<std::uint32_t, std::optional<MaterialBinding>> classified;
    std::unordered_map<InternKey, std::uint32_t, InternKeyHash> interned;
    std::uint64_t not_drawn = 0;
    std::optional<MaterialBinding> sky;
    std::uint8_t family = 0;
};

// The index of the material with these parameters, made (with factors from
// its name, the roughness override replacing theirs) when none is equal.
std::uint32_t intern_material(IwMaterialTable& table, std::string_view name, std::uint32_t texture,
                              const MaterialKind& kind, const MaterialMaps& maps, std::uint8_t flag,
                              std::optional<float> roughness, std::optional<Shading> shading, const Pbr& pbr,
                              std::optional<Water> water, std::optional<MaterialFalloff> falloff);

std::uint32_t push_symbol_material(IwMaterialTable& table, symbols::SymbolMaterial symbol);

// The scene's one sky material, made by the first call under its name over
// the "$white" texture; later calls get the same binding.
MaterialBinding sky_material(IwMaterialTable& table, IwTextureContext& ctx, std::string_view name);

// Water parameters: the colour of the first "fogcolor", "colortint" or
// "watercolor" constant (any case), else the mean colour of the colour
// texture's texels that are not fully transparent, else white.
Water water_tint(const IwMaterialView& material, const IwTextureContext& ctx, std::uint32_t texture);

}  // namespace zemt::bake::iw
