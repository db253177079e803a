#pragma once
// Apex material assets ('matl', version 23) and the bake's materials: each
// texture data entry of the map names a surface, whose matl asset is found
// by the GUID of a path made from the name. Its textures are sorted into
// material slots (by usage byte, else by file-name suffix), an opacity mask
// becomes the colour texture's companion, and the draw state comes from the
// texture data flags, the material's 'msnp' asset, the colour texture's
// format and the name. The textures all materials need are gathered as one
// list of requests, each (texture, companion) pair asked for once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt/level/material.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint32_t kMatlType = asset_type_code("matl");
inline constexpr std::uint32_t kMsnpType = asset_type_code("msnp");
inline constexpr std::uint8_t kNoSlot = 255;
inline constexpr std::uint32_t kMaxMaterialTextures = 64;

struct MatlHeader {
    std::uint64_t guid = 0;  // the asset's own
    std::uint64_t msnp_guid = 0;
    std::string name;
    std::string second_text;
    std::string third_text;
    std::uint64_t word_58 = 0;
    PagePointer textures_start;
    PagePointer textures_end;
    std::uint16_t word_72 = 0;
    std::uint16_t word_74 = 0;
    std::uint32_t word_84 = 0;
    std::uint32_t word_88 = 0;  // bit 29: the material's flag29
    std::uint8_t byte_9e = 0;
    std::vector<std::uint64_t> textures;  // texture GUIDs in the matl's order
    bool operator==(const MatlHeader&) const = default;
};

struct MsnpState {
    std::uint16_t state = 0;
    bool translucent = false;
    bool operator==(const MsnpState&) const = default;
};

struct ApexMaterial {
    std::optional<std::uint64_t> opacity;  // the opacity mask of the colour texture
    Material material;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> textures;  // (slot, GUID), one per slot
    std::uint8_t flag29 = 0;
    std::uint8_t sky = 0;
    bool operator==(const ApexMaterial&) const = default;
};

struct TextureKey {
    std::uint64_t guid = 0;
    std::optional<std::uint64_t> companion;
    bool operator==(const TextureKey&) const = default;
};

struct TextureKeyHash {
    std::size_t operator()(const TextureKey& k) const {
        std::uint64_t h = k.guid * 0x9E3779B97F4A7C15ull;
        h ^= (k.companion ? *k.companion + 1 : 0) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        return std::size_t(h);
    }
};

// The bake's materials: parallel lists, one entry per material in the order
// added, and the texture requests they share.
struct ApexMaterialSet {
    std::vector<Material> materials;
    std::vector<std::uint8_t> sky;
    std::vector<std::uint8_t> flag29;
    std::vector<bool> blended;  // the material's blend is Alpha
    std::vector<TextureRequest> requests;
    std::unordered_map<TextureKey, std::uint32_t, TextureKeyHash> request_index;
};

platform::Result<MatlHeader> read_matl(const Rpak& pak, const RpakAsset& asset);
// The matl of that GUID, or none when it is missing, of another type or
// unreadable (the error goes to the debug log with `context`).
std::optional<MatlHeader> load_material_asset(const ApexVfs& vfs, std::uint64_t guid, std::string_view context);
std::optional<MsnpState> read_msnp(const ApexVfs& vfs, std::uint64_t guid);

// The material slot of a texture (0 colour, 1 normal, 2 orm, 3 emissive,
// 4 specular, 5 detail), or kNoSlot.
std::uint8_t texture_slot_of(const TxtrHeader& header);
bool is_opacity_texture(const TxtrHeader& header);

// The surface name of texture data entry i: empty when a lump is missing,
// the entry or its offset is out of range, or the bytes are not UTF-8.
std::string texdata_name(const RbspHeader& header, std::size_t i);

ApexMaterial build_apex_material(const ApexVfs& vfs, std::string_view name, const std::optional<MatlHeader>& matl,
                                 bool sky, bool blended);
ApexMaterial convert_apex_material(const ApexVfs& vfs, std::string_view name, std::uint32_t flags);
// Appends the material, sharing its texture requests; answers its index.
std::uint32_t add_apex_material(ApexMaterialSet& set, ApexMaterial m);
// Material i for texture data entry i. Never fails.
ApexMaterialSet convert_apex_materials(const ApexVfs& vfs, const RbspMap& map);

}  // namespace zemt::bake::apex
