#pragma once
// Materials of one bake: a model segment's material record and texture
// names, or a terrain layer's texture name, turned into a material of the
// scene. The colour texture is found among the map's "tex_" chunks and
// decoded once; each (texture, flags) pair makes one material, with its draw
// kind from the record's flag bits and its symbols record beside it. Names
// that no level holds are kept for the report.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/model.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::swbf2 {

// Material flag bits of a segment's record.
namespace material_flag {
inline constexpr std::uint32_t kCutOut = 2, kAlpha = 4, kLastFactor = 16, kAdditive = 64, kSpecular = 128,
                               kEnvMap = 256, kVertexLit = 512;
}  // namespace material_flag

// The record a texture name alone stands for (terrain layers).
inline constexpr std::uint32_t kDefaultMaterialFlags = 513;

struct Swbf2MaterialRef {
    std::uint32_t material = 0;
    std::uint8_t vertex_lit = 0;  // flag 512 of the record
    bool operator==(const Swbf2MaterialRef&) const = default;
};

struct Swbf2TextureRef {
    bool found = false;
    std::uint32_t texture = 0;  // meaningful when found
};

struct Swbf2MaterialKey {
    std::string texture;
    std::uint32_t flags = 0;
    bool operator==(const Swbf2MaterialKey&) const = default;
};
struct Swbf2MaterialKeyHash {
    std::size_t operator()(const Swbf2MaterialKey& k) const noexcept {
        return std::hash<std::string>{}(k.texture) ^ (std::size_t{k.flags} * 0x9E3779B97F4A7C15ull);
    }
};

struct Swbf2MaterialSet {
    const UcfbLevel* level = nullptr;
    std::optional<std::uint32_t> mode;  // the chosen mode layer

    std::vector<IrTexture> textures;
    std::vector<Material> materials;
    std::vector<std::uint8_t> material_bytes;  // one 0 per material
    std::vector<symbols::SymbolMaterial> symbol_materials;
    std::vector<std::string> missing_textures;  // each once
    std::unordered_map<Swbf2MaterialKey, Swbf2MaterialRef, Swbf2MaterialKeyHash> material_cache;
    std::unordered_map<std::string, Swbf2TextureRef> texture_cache;  // by lowercase name
    std::uint64_t extra_layers = 0;  // texture slots 1 to 3 that named a texture

    Swbf2MaterialSet(const UcfbLevel& lvl, std::optional<std::uint32_t> chosen) : level(&lvl), mode(chosen) {}
};

// The texture of a name, searched, decoded and reported at most once a
// bake: a texture that does not decode is one "texture {name}: {error}"
// line of `unresolved`, one no level holds joins missing_textures.
Swbf2TextureRef swbf2_texture(Swbf2MaterialSet& set, std::string_view name, BakeStats& report);

// The material of a segment's record and its four texture names (slot 0 the
// colour texture; slots 1 to 3 are counted, not drawn).
Swbf2MaterialRef swbf2_material(Swbf2MaterialSet& set, const SegmentMaterial& record,
                                const std::array<std::optional<std::string>, 4>& slots, BakeStats& report);

// The material of a texture name alone: flags 513, white diffuse, black
// specular of exponent 50.
Swbf2MaterialRef swbf2_default_material(Swbf2MaterialSet& set, std::string_view name, BakeStats& report);

}  // namespace zemt::bake::swbf2
