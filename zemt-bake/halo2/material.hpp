#pragma once
// Halo 2 shaders as scene materials. A shader tag names its template (a tag
// named like "tex_bump_env_illum") and binds a list of bitmaps; neither says
// in plain fields which bitmap is the colour map or how the surface blends.
// The bitmaps are told apart by their tag names, the draw state comes from
// the template's name (a table of known template words, else words found
// anywhere in its path), and the chosen bitmaps load through the texture
// context. One material per shader tag for the whole bake, the failures
// too; a shader's problems never fail the bake: a missing colour map falls
// back to "$white" or "$placeholder" and is listed under "no base map".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::halo2 {

// A shader tag as it binds its bitmaps: the choices made from their names.
struct ShaderInfo {
    std::string name;      // the tag's name, backslashes kept
    std::string template_name;  // the template's tag name; empty without one
    std::vector<std::uint32_t> bitmaps;  // tag indices, in block order
    std::vector<std::array<float, 4>> constants;
    std::optional<std::uint32_t> base;
    std::optional<std::uint32_t> bump;
    std::optional<std::uint32_t> illum;
    std::optional<std::uint32_t> detail;
    std::array<float, 4> first_constant{1.0f, 1.0f, 0.0f, 0.0f};
    bool operator==(const ShaderInfo&) const = default;
};

// What a template's name says, word by word.
struct TemplateFlags {
    bool sky = false;
    bool transparent = false;
    bool additive = false;
    bool alpha_test = false;
    bool two_sided = false;
    bool decal = false;
    bool illum = false;
    bool env = false;
    bool operator==(const TemplateFlags&) const = default;
};

// A known template word and the draw parameters it stands for.
struct TemplateRow {
    std::string_view word;
    std::uint8_t blend = 0;  // 0 opaque, 1 alpha blend, 2 additive
    std::uint8_t scale_selector = 0;
    bool detail = false;
    bool env = false;
    bool illum = false;
    bool alpha_test = false;
    bool lightmapped = false;
    bool operator==(const TemplateRow&) const = default;
};

// A shader's material: its index, whether it goes without a lightmap (the
// sky), and its presence: 2 for a shader that could not be read (no
// material), else 1 for opaque materials, the alpha-test flag for blended
// ones and 0 for the sky.
struct ShaderMaterial {
    std::uint32_t material = 0;
    std::uint8_t no_lightmap = 0;
    std::uint8_t presence = 0;
    bool operator==(const ShaderMaterial&) const = default;
};
inline constexpr std::uint8_t kNoMaterial = 2;

// The materials of one map with their symbol records and material bytes,
// the sky material once made, every shader's outcome and the count of
// shaders that could not be read.
struct Halo2MaterialSet {
    std::vector<Material> materials;
    std::vector<std::uint8_t> material_bytes;  // one per material, all 0
    std::vector<symbols::SymbolMaterial> symbols;
    std::optional<std::uint32_t> sky;
    std::unordered_map<std::uint32_t, ShaderMaterial> memo;  // by shader tag index
    std::uint64_t unreadable = 0;
};

// The shader tag read, its bitmaps classified; none when the tag does not
// resolve or its reference or definition block cannot be read.
std::optional<ShaderInfo> read_shader(const Halo2Caches& caches, std::uint32_t shader);

// Tests on a bitmap's tag name, ASCII letters folded.
bool is_bump_bitmap(std::string_view name);
bool is_detail_bitmap(std::string_view name);
bool is_utility_bitmap(std::string_view name);

// The name holds the folder "\word\" or begins with the word.
bool has_folder_word(std::string_view name, std::string_view word);
TemplateFlags template_flags(std::string_view template_name);
// The first of the 21 rows whose word the last component of the name holds.
std::optional<TemplateRow> template_row(std::string_view template_name);
// The detail map's scale from the constants, the preferred one by selector
// (0: constant 0, 1: constant 2, 2 or more: none); 1.0 when none qualifies.
float pick_detail_scale(std::span<const std::array<float, 4>> constants, std::uint8_t selector);

// The bitmap tags material_for_shader reads for the shader, in the order it
// reads them (a repeat kept).
std::vector<std::uint32_t> shader_bitmaps(const Halo2Caches& caches, std::uint32_t shader);
// The shader's material, made the first time the shader is asked for.
ShaderMaterial material_for_shader(Halo2MaterialSet& set, const Halo2Caches& caches, TextureContext& textures,
                                   std::uint32_t shader, BakeStats& report);
// The one "sky" material of the set.
ShaderMaterial sky_material(Halo2MaterialSet& set, TextureContext& textures);
// Appends the material, a 0 byte and its symbol record; its index.
std::uint32_t push_halo2_material(Halo2MaterialSet& set, Material material, symbols::SymbolMaterial symbol);

}  // namespace zemt::bake::halo2
