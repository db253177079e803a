#pragma once
// What the IW importers shared code reads of a zone's image and material
// records. Each game's importer fills these views from its own record
// layout (Call of Duty 4, Modern Warfare 2 and Black Ops differ); the
// texture, material and sky helpers see only the views.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zemt::bake::iw {

// Image kinds of a zone image record.
inline constexpr std::uint8_t kIwImageKind2d = 3;
inline constexpr std::uint8_t kIwImageKindCube = 5;

// A zone's image record: the image's name, its kind (3 a flat image, 5 a
// cube map), its size, its format (a Direct3D format number or a
// four-character code) and the pixel data the zone carries, largest level
// first; the data may be empty when the pixels live in an IWI file.
struct IwImageRecord {
    std::string name;
    std::uint8_t kind_byte = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const IwImageRecord&) const = default;
};

// How a material names an image: a bare name when its texture slot points
// at an asset that is no image record of this zone, else the record, which
// the view borrows from the zone.
using ImageRef = std::variant<std::string_view, const IwImageRecord*>;

inline std::string_view image_ref_name(const ImageRef& ref) {
    if (const auto* name = std::get_if<std::string_view>(&ref)) return *name;
    const IwImageRecord* rec = std::get<const IwImageRecord*>(ref);
    return rec ? std::string_view(rec->name) : std::string_view();
}

inline const IwImageRecord* image_ref_record(const ImageRef& ref) {
    const auto* rec = std::get_if<const IwImageRecord*>(&ref);
    return rec ? *rec : nullptr;
}

// One named constant of a material: the zone's 12-byte name up to its first
// NUL (at most 12 characters) and four floats.
struct IwMaterialConstant {
    std::string name;
    std::array<float, 4> value{};
    bool operator==(const IwMaterialConstant&) const = default;
};

// One render state of a material: the game's two state words.
struct IwStateBits {
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    bool operator==(const IwStateBits&) const = default;
};

// One texture slot of a material: the game's semantic kind and the image,
// none when the slot names nothing.
struct IwMaterialTexture {
    std::uint8_t kind = 0;
    std::optional<ImageRef> image;
};

// A zone material as the shared helpers read it. The technique set name is
// already lowered with every leading "sm2/" removed by the importer.
// state_bits_entry has one byte per technique slot (34 in Call of Duty 4,
// more in the later games): the index into state_bits that slot draws with,
// 255 for none. lit_technique is the slot a lit material draws with.
struct IwMaterialView {
    std::string_view name;
    std::string_view technique_set;
    std::span<const IwMaterialConstant> constants;
    std::span<const IwStateBits> state_bits;
    std::span<const std::uint8_t> state_bits_entry;
    std::uint32_t lit_technique = 0;
    std::uint32_t surface_type_bits = 0;
    std::span<const IwMaterialTexture> textures;
};

// The lists a game's material record is read into for the shared view, and
// the view over them: the technique set name lowered (`shader`), the
// technique (lowered, every leading "sm2/" removed), the constants, the
// state bit pairs and the textures.
struct IwMaterialViewStore {
    std::string shader;
    std::string technique;
    std::vector<IwMaterialConstant> constants;
    std::vector<IwStateBits> state_bits;
    std::vector<IwMaterialTexture> textures;
    IwMaterialView view;

    // The view over the lists with the record's name, its state bits entry
    // per technique slot, its lit technique slot and its surface type bits.
    void point_view(std::string_view name, std::span<const std::uint8_t> state_bits_entry,
                    std::uint32_t lit_technique, std::uint32_t surface_type_bits) {
        view.name = name;
        view.technique_set = technique;
        view.constants = constants;
        view.state_bits = state_bits;
        view.state_bits_entry = state_bits_entry;
        view.lit_technique = lit_technique;
        view.surface_type_bits = surface_type_bits;
        view.textures = textures;
    }
};

}  // namespace zemt::bake::iw
