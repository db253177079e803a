#pragma once
// Reflex materials. Every brush face and mesh slot names a material by path
// ("structural/dev/dev_grey128"); its .material file in the paks holds a
// shader name, a flag word and named parameters (colours, numbers, texture
// names). `resolve_reflex_material` turns a name into a `MaterialDescriptor`
// once per bake: the editor's own materials become collider flags or editor
// volumes and draw nothing; every other name becomes one scene material with
// its textures (albedo, normal, an ORM map from the meta texture, or a white
// texture of its own), its class (opaque, alpha-tested, glass, water, slime,
// lava, emissive) from its parameters, shader words and path words, and its
// symbols record. Missing or broken files cost a line in the report and the
// material is built from its name alone; nothing here fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/reflex/textureset.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::reflex {

// ---- the .material file ----

inline constexpr std::size_t kMaterialHeaderBytes = 144;
inline constexpr std::size_t kMaterialParamBytes = 260;
inline constexpr std::uint16_t kMaterialTag = 0xD00E;

struct Float1 {
    float x = 0.0f;
    bool operator==(const Float1&) const = default;
};
using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;
struct MaterialParamOther {
    bool operator==(const MaterialParamOther&) const = default;
};
// By the record's kind: 0 Float1, 1 Float2, 2 Float3, 3 Float4, 4 Text, any
// other Other.
using MaterialParamValue = std::variant<Float1, Float2, Float3, Float4, std::string, MaterialParamOther>;

struct MaterialParam {
    std::string name;  // case kept
    MaterialParamValue value;
    bool operator==(const MaterialParam&) const = default;
};

struct ReflexMaterial {
    std::string name;  // the shader name
    std::vector<MaterialParam> params;  // in file order
    std::int32_t header_value = 0;  // the flag word, shown only in the symbols record
    bool operator==(const ReflexMaterial&) const = default;
};

// The whole file: "{} bytes is too short for a material", "magic {:#06x} is
// not a material", "{} params need {} bytes, file has {}".
platform::Result<ReflexMaterial> parse_reflex_material(std::span<const std::byte> file);

// ---- materials of a bake ----

// What a brush face or mesh slot learns of its material.
struct MaterialDescriptor {
    std::uint32_t has_material = 0;  // 1 when a scene material was made
    std::uint32_t material_index = 0;  // into `materials`, when has_material
    // Collider flag bits: 2 metal and 4 wood footsteps, 16 nodraw, 32
    // shootthrough, 64 water, 128 playerthrough, 256 projectilethrough.
    std::uint32_t collider_flags = 0;
    std::array<std::uint8_t, 4> colour{255, 255, 255, 255};  // vertex colour when the texture is not its own
    float texture_size = 128.0f;  // texel coordinates are divided by it
    std::uint8_t own_texture = 0;  // the albedo texture came from the material
    std::uint8_t editor_volume = 0;  // an editor material other than the four known ones
    std::uint8_t liquid = 255;  // 0 water, 1 slime, 2 lava, 255 not a liquid
    bool operator==(const MaterialDescriptor&) const = default;
};

inline constexpr std::uint8_t kNotLiquid = 255;
inline constexpr std::uint8_t kWater = 0;
inline constexpr std::uint8_t kSlime = 1;
inline constexpr std::uint8_t kLava = 2;

// A texture set file kept whole: its records are cut from the bytes.
struct LoadedTextureSet {
    Bytes bytes;
    TextureSet set;
};

// The material state of one bake: its lists only grow, so the indices it
// hands out stay valid. The scene builder moves the lists into the scene.
struct ReflexMaterialSet {
    NamedTextures textures;
    std::vector<Material> materials;
    std::vector<std::uint8_t> material_bytes;  // one per material, 0
    std::vector<symbols::SymbolMaterial> symbol_materials;  // one per material
    Pk3Vfs files;  // the install's paks; there may be none

    // By the ASCII-lowercased material name.
    std::unordered_map<std::string, MaterialDescriptor> descriptor_cache;
    std::unordered_map<std::string, std::optional<ReflexMaterial>> material_file_cache;
    // By "{directory}|{name in ASCII lower case}".
    std::unordered_map<std::string, ReflexTextureLookup> texture_cache;
    // By the ASCII-lowercased set name; none for a set that is missing or
    // does not parse.
    std::unordered_map<std::string, std::optional<LoadedTextureSet>> texture_set_cache;
    // Material files missing or unreadable, and textures not found.
    std::uint64_t unresolved_count = 0;
};

// Whether the shader name's part after its last "/", split at every "_",
// has a piece equal to the word with ASCII letters folded.
bool shader_has_word(std::string_view shader, std::string_view word);

// The parsed file "{name in lower case}.material", once per name: a file
// that is missing (noted "{}: no .material in base/" when there are paks)
// or does not parse (noted "{}: {:#}") gives null and counts as unresolved.
const ReflexMaterial* read_reflex_material_file(ReflexMaterialSet& set, std::string_view name, BakeStats& stats);

// The descriptor of a material name, resolved once per name in any letter case.
MaterialDescriptor resolve_reflex_material(ReflexMaterialSet& set, std::string_view name, BakeStats& stats);

}  // namespace zemt::bake::reflex
