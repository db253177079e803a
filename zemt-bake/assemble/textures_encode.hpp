#pragma once
// The texture encoding of a scene, the last step of every scene builder:
// each texture gets its use from the final materials and is encoded for it
// (in parallel, on a thread of its own while the caller reports progress),
// textures an importer encoded early are re-encoded when a later material
// changed what they serve as, and duplicate materials are merged.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake {

// The texture of an index decoded again from the game's files, or none.
using TextureReload = std::function<std::optional<IrTexture>(std::uint32_t index)>;

// A reload that never has anything: for importers that hand in no encoded slots.
std::optional<IrTexture> no_texture_reload(std::uint32_t index);

struct EncodedTextures {
    std::vector<Image> images;                 // one per texture, in index order
    std::vector<RgbaImage> texture_previews;   // one per texture
    std::vector<Material> materials;           // the distinct materials, by first appearance
    std::vector<std::uint8_t> material_flags;  // the flag byte of each distinct material's first input
    std::vector<std::uint32_t> material_remap;  // per input material: its index in materials
};

// The materials with duplicates merged. Two merge when their maps, colour
// texture and draw kind (no_mips taken from the colour texture's entry)
// are equal and their shading, water and mask compare equal; the first of
// a group keeps its name, pbr, factors and falloff.
struct MergedMaterials {
    std::vector<Material> materials;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint32_t> remap;
};
// flags holds at least one byte per material (an internal fault otherwise);
// no_mips is the per-texture list of texture_uses.
MergedMaterials merge_materials(std::span<const Material> materials, std::span<const std::uint8_t> flags,
                                std::span<const std::uint8_t> no_mips);

// "sort 3   opaque   depthwrite ge128": the sort byte left-aligned in three
// characters, the blend name in eight, then each set flag of depthwrite, the
// alpha test (gt0, lt128, ge128), twosided, offset, envmap, nomips.
std::string material_kind_text(const MaterialKind& kind);

// What encodes one texture for its use: fit_texture_to_budget, or a
// stand-in of a test or benchmark.
using TextureFit = std::function<platform::Result<EncodedTexture>(IrTexture texture, TextureUse use, bool alpha,
                                                                  bool alpha_mask, bool no_mips, const Options& options)>;

// Encodes every texture slot for its use and merges the materials; counts
// textures and materials into stats and reports "textures" to progress. The
// slots and flags are consumed. The jobs run on the pool, hosted by a thread
// of their own; a fault there is the internal fault "texture encoder: ...".
platform::Result<EncodedTextures> encode_textures(std::vector<PendingTexture> textures,
                                                  std::span<const Material> materials,
                                                  std::vector<std::uint8_t> material_flags, const Options& options,
                                                  BakeStats& stats, StageProgress& progress,
                                                  const TextureReload& reload, const TextureFit& fit = {});

}  // namespace zemt::bake
