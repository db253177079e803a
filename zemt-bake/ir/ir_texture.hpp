#pragma once
// The scene's textures before and after encoding, what each texture serves
// as, and the material comparisons importers use to reuse a material instead
// of storing it twice.

#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zemt/level/image.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake {

// An image in memory: four bytes per texel (R, G, B, A, sRGB), row by row.
// An empty image is 0 x 0.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const RgbaImage&) const = default;
};

// What the game stored a texture as, kept so the encoder can pass it through.
struct StoredNone {
    bool operator==(const StoredNone&) const = default;
};
// A whole PNG or JPEG file; its size is that of the texture's pixels.
struct StoredFile {
    std::vector<std::byte> bytes;
    ImageEncoding encoding = ImageEncoding::Png;
    bool operator==(const StoredFile&) const = default;
};
// Block-compressed mips, largest first; width and height are mip 0's.
struct StoredBlocks {
    std::vector<std::vector<std::byte>> mips;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageEncoding encoding = ImageEncoding::Bc7;
    bool operator==(const StoredBlocks&) const = default;
};
using StoredTexture = std::variant<StoredNone, StoredFile, StoredBlocks>;

struct IrTexture {
    RgbaImage pixels;
    StoredTexture stored;
    bool operator==(const IrTexture&) const = default;
};

// A scene builder's textures with the name each was made under, both lists
// of one length. Importers that hand textures out by name keep one and add
// to it only through push_named_texture.
struct NamedTextures {
    std::vector<IrTexture> textures;
    std::vector<std::string> names;
};

// Appends the texture and a copy of its name at the same position and
// returns that position.
std::uint32_t push_named_texture(NamedTextures& list, IrTexture texture, std::string_view name);

// What a texture serves as; decides its size cap, encoding and colour space.
enum class TextureUse : std::uint8_t {
    Albedo = 0,
    Normal = 1,
    Orm = 2,
    Emissive = 3,
    Specular = 4,
    Detail = 5,
    Lightmap = 6,
    Direction = 7,
    Data = 8,
};
inline constexpr std::uint8_t kTextureUseCount = 9;
// The byte of a texture no material gives a use.
inline constexpr std::uint8_t kNoTextureUse = 255;

// "albedo", "normal", ... "data": the keys under which the report counts
// images. Codes past 8 read as "albedo", the use such textures are encoded as.
std::string_view texture_use_name(TextureUse use);

// One texture encoded for one use.
struct EncodedTexture {
    Image image;
    RgbaImage preview;  // empty when the minimap is off
    std::array<float, 3> mean_color{1.0f, 1.0f, 1.0f};
    bool kept_stored = false;
    bool edge_filled = false;
    bool has_mips = false;
    bool alpha = false;
    bool alpha_mask = false;
    TextureUse use = TextureUse::Albedo;
    bool operator==(const EncodedTexture&) const = default;
};

// One slot of the texture encoder's list, in texture-index order: an
// IrTexture still queued, or an EncodedTexture already encoded.
using PendingTexture = std::variant<IrTexture, EncodedTexture>;

inline bool is_queued(const PendingTexture& t) { return t.index() == 0; }

// One Queued slot per texture, in order.
std::vector<PendingTexture> pending_textures(std::vector<IrTexture> textures);
// The same for textures [first, last) of the list, which keeps the rest
// moved down to close the gap. The range is clamped to the list.
std::vector<PendingTexture> pending_textures_drain(std::vector<IrTexture>& textures,
                                                   std::size_t first, std::size_t last);

// Per texture: its use (or kNoTextureUse) and three flags (0 or 1).
struct TextureUses {
    std::vector<std::uint8_t> uses;
    std::vector<std::uint8_t> no_mips;
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint8_t> alpha_mask;
    bool operator==(const TextureUses&) const = default;
};

// The uses the materials give textures 0 .. texture_count - 1. Colour slots
// always win; for other slots the first naming material decides.
TextureUses texture_uses(std::span<const Material> materials, std::size_t texture_count);

// Field-by-field equality, floats compared as floats (0.0 equals -0.0, a
// NaN equals nothing).
bool shading_eq(const Shading& a, const Shading& b);
bool anim_eq(const Anim& a, const Anim& b);
bool deform_eq(const Deform& a, const Deform& b);
bool maps_eq(const MaterialMaps& a, const MaterialMaps& b);

// A material's nine texture slots in the order the importers fill them:
// normal, orm, emissive, albedo_b, specular, detail, paint, normal_b, orm_b.
using MaterialSlots = std::array<std::optional<std::uint32_t>, 9>;
MaterialMaps maps_from_slots(const MaterialSlots& slots);

}  // namespace zemt::bake
