#pragma once
// Reflex textures. A material names a texture by path without extension;
// the install's paks hold it as a DDS file of its own (the name with ".dds")
// or as one record of a texture set, a ".textureset" file named after the
// texture up to its last "_" that holds many textures with their mip
// chains. `load_reflex_texture` finds a texture by name relative to the
// material's folder, decodes it, appends it to the material set's texture
// list and remembers the answer (failures too) for the rest of the bake.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::reflex {

inline constexpr std::size_t kTextureSetHeaderBytes = 140;
inline constexpr std::size_t kTextureSetRecordBytes = 156;
inline constexpr std::uint16_t kTextureSetFormat = 32;
inline constexpr std::uint16_t kTextureSetTag = 0xD00F;
inline constexpr std::size_t kSetImageDescBytes = 44;
inline constexpr std::uint32_t kSetImageMaxMips = 16;

struct TextureSetRecord {
    std::string name;
    // Image positions in the set file, read at record offsets 128, 132 and
    // 136; a negative one means no image of that rank.
    std::array<std::int32_t, 3> offsets{};
    std::array<std::uint32_t, 4> values{};  // record offsets 140 to 155, not used
    bool operator==(const TextureSetRecord&) const = default;
};

struct TextureSet {
    std::string name;
    std::vector<TextureSetRecord> records;  // in file order
    bool operator==(const TextureSet&) const = default;
};

// The 44-byte description in front of a set image's mips.
struct SetImageDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_count = 0;
    std::uint32_t layer_count = 0;
    std::uint32_t dxgi_format = 0;
    std::uint32_t flags = 0;  // bit value 4: a cube map
    bool operator==(const SetImageDesc&) const = default;
};

// The set file's header and records: "textureset of {} bytes is shorter
// than its {} byte header", "textureset header {}/{:#x} is not {}/{:#x}", or
// a truncation under "textureset record {} at {}".
platform::Result<TextureSet> parse_texture_set(std::span<const std::byte> file);

// Record j's image, the first of its offsets read at 136, 132 and 128 that
// is not negative: "{} has no record {}", "{}/{} has no texture data", the
// image's errors under "{}/{}" (set name, record name), and the decoding
// errors of ir_texture_from_dds.
platform::Result<IrTexture> texture_from_set(std::span<const std::byte> file, const TextureSet& set, std::size_t j);

// The description at offset o, truncation under "texture desc at {}".
platform::Result<SetImageDesc> read_set_image_desc(std::span<const std::byte> file, std::uint64_t o);

// The image at offset o: one 2D layer ("texture at {} is a cubemap or array
// of {} layers"), a DXGI format texture_from_dxgi reads ("DXGI format {} is
// not decoded"), 1 to 16 mips ("texture at {} claims {} mips"), sides of 1
// to 32768 ("texture of {}x{}"), every mip inside the file (truncation under
// "mip {} of the texture at {}").
platform::Result<DdsImage> read_set_image(std::span<const std::byte> file, std::uint64_t o);

// The name up to its last "_"; the whole name when it has none or that "_"
// is its first character.
std::string_view texture_set_name(std::string_view texture);

struct ReflexMaterialSet;

struct ReflexTextureLookup {
    bool found = false;
    std::uint32_t index = 0;  // into the set's textures when found
    bool operator==(const ReflexTextureLookup&) const = default;
};

// The texture `name` of a material in folder `directory` (backslashes read
// as slashes): first the folder's file of that name when the name has no
// folder of its own, then the name itself; for each, its ".dds" file, else
// its record in the texture set of its name. A texture no candidate yields
// costs one line in `unresolved` ("texture {}: " and every candidate's
// reason, joined by "; ") and one in the set's unresolved count.
ReflexTextureLookup load_reflex_texture(ReflexMaterialSet& set, std::string_view name, std::string_view directory,
                                        BakeStats& stats);

}  // namespace zemt::bake::reflex
