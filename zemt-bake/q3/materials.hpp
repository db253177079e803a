#pragma once
// The materials of a Quake III map: every entry of its shader lump becomes a
// row of the symbols file's material table and, when it is drawn, a scene
// material with its textures (the images its shader names, found in the
// layered file system, loaded once per file and fitted to the size cap).
// Sky shaders become sky materials and give the scene its sky box, cloud
// height and sun. The textures are then encoded and the materials merged.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/material.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake::q3 {

// The reasons an entry is not drawn, the keys of BakeStats::skipped_shaders.
inline constexpr std::string_view kToolReason = "not drawn (nodraw/clip/hint/trigger)";
inline constexpr std::string_view kAutospriteReason = "autosprite (camera-facing billboard)";

struct ShaderMaterials {
    // Per shader-lump entry: its material in `materials`, none when not drawn.
    std::vector<std::optional<std::uint32_t>> material_of_shader;
    // Per entry: its row in `rows` (its own index).
    std::vector<std::uint32_t> row_of_shader;
    std::vector<symbols::SymbolMaterial> rows;
    // As the texture encoder answers them.
    std::vector<Image> images;
    std::vector<RgbaImage> texture_previews;
    std::vector<Material> materials;
    std::vector<std::uint8_t> fullbright;  // one per material
    std::optional<std::string> sky_box;
    float cloud_height = 0.0f;
    // Red, green, blue, intensity, azimuth and elevation in degrees.
    std::optional<std::array<float, 6>> sun;
};

// A material's colour texture and its 9-byte draw kind.
using MaterialKey = std::pair<std::uint32_t, std::array<std::uint8_t, 9>>;
MaterialKey material_key(std::uint32_t texture, const MaterialKind& kind);
// The materials made under each key, in the order they were made.
using MaterialKeyMap = std::map<MaterialKey, std::vector<std::uint32_t>>;

// The first material under the key whose shading (shading_eq) and water part
// equal the given ones; name, glow, parameters and light values are not
// compared.
std::optional<std::uint32_t> find_equal_material(std::span<const Material> materials, const MaterialKeyMap& keys,
                                                 const MaterialKey& key, const Shading& shading,
                                                 const std::optional<Water>& water);

// The image files already loaded: key of the file found -> texture index.
using ImageCache = std::unordered_map<std::string, std::uint32_t>;

// The texture of an image name: the cached one when its file was loaded
// before, else the file fitted to the cap and appended. None when no file is
// found or it does not load (the error is dropped). The texture's share of
// the memory plan is taken into `held` when given; a refusal of the plan is
// kept in `refused`, when given and still empty.
std::optional<std::uint32_t> load_extra_texture(const Pk3Vfs& vfs, std::uint32_t cap, std::vector<IrTexture>& textures,
                                                ImageCache& cache, std::string_view name,
                                                platform::MemoryReservation* held = nullptr,
                                                std::optional<platform::Error>* refused = nullptr);

// The animation of a stage: its texture-coordinate modifiers, waves and
// frame rate (none of them without a stage), the frames and the deform.
Anim shader_animation(const Q3ShaderStage* stage, std::vector<std::uint32_t> frames, std::optional<zemt::Deform> deform);

// A shader deform in the level's form; a move deform's vector (x, y, z)
// becomes (x, z, -y).
zemt::Deform level_deform(const Deform& deform);

// The shader's property words: its surface parameters in byte order, then
// "sky", "deformed", "tcmod", "autosprite", "polygonoffset", "nocull" and
// "sort=N", each when it applies.
std::string shader_props(const Q3Shader& shader);

// The 64 x 64 stand-in of an image that is missing or does not decode: 8 x 8
// cells of magenta and (16, 16, 16), magenta at the top left.
RgbaImage missing_image();

// Every entry in lump order, then the texture encoding (`fit` as
// encode_textures takes it; empty for the real encoder). Reports the stage
// "textures". Fails only with the encoder's error.
platform::Result<ShaderMaterials> build_shader_materials(const Ibsp& map, const ShaderTable& shaders,
                                                         const Pk3Vfs& vfs, const Options& options, BakeStats& stats,
                                                         StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::q3
