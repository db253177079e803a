#pragma once
// IWI, the image file of the IW-engine games: one file per image under
// images/ in an install's archives or folders. Three header versions (6 Call
// of Duty 4, 8 Modern Warfare 2, 13 Black Ops) lead the texel data, which
// holds every mip level from the smallest to the largest, so the largest
// ends at the end of the file; the reader finds the levels from there. A
// cube image holds six faces per level, one after the other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake::iw {

// Texel formats of an IWI file.
inline constexpr std::uint8_t kIwiArgb8 = 1;  // blue, green, red, alpha
inline constexpr std::uint8_t kIwiRgb8 = 2;   // blue, green, red
inline constexpr std::uint8_t kIwiGa8 = 3;    // luminance, alpha
inline constexpr std::uint8_t kIwiA8 = 4;     // alpha
inline constexpr std::uint8_t kIwiDxt1 = 11;
inline constexpr std::uint8_t kIwiDxt3 = 12;
inline constexpr std::uint8_t kIwiDxt5 = 13;

struct IwiHeader {
    std::uint64_t header_length = 0;  // 28, 32 or 48
    std::uint32_t flags_word = 0;     // version 8's flags; 0 otherwise
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;
    std::uint8_t version = 0;
    std::uint8_t format = 0;      // checked only when the levels are laid out
    std::uint8_t flags_byte = 0;  // versions 6 and 13's flags; 0 for version 8
    bool cube = false;
    bool operator==(const IwiHeader&) const = default;
};

// One mip level as it lies in the file, all faces; the bytes are the file's.
struct IwiMip {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::byte> bytes;
    std::uint64_t size = 0;
};

// Bytes of one face of a w x h level in the format; none for a format the
// reader does not know.
std::optional<std::uint64_t> iwi_face_bytes(std::uint8_t format, std::uint64_t w, std::uint64_t h);

platform::Result<IwiHeader> parse_iwi_header(std::span<const std::byte> file);

// The levels found from the end of the file, largest first. The walk starts
// with the header's size and stops at the first level that no longer fits,
// after 1 x 1, or when the bytes are used up; bytes before the smallest
// level found are ignored.
platform::Result<std::vector<IwiMip>> iwi_mip_layout(const IwiHeader& header, std::span<const std::byte> file);

// One face of one level as width x height RGBA8 texels; bytes past the
// face are ignored.
platform::Result<RgbaImage> decode_iwi_pixels(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                                              std::span<const std::byte> bytes);

// The first face of the largest level.
platform::Result<RgbaImage> read_iwi_rgba(std::span<const std::byte> file);

// The file as a material's texture: the largest level decoded, and for DXT1
// and DXT5 every level's blocks kept as they are (BC1, BC3) for the encoder
// to pass through. A cube image is refused ("{name}: cube maps are skies,
// not materials").
platform::Result<IrTexture> iwi_material_texture(std::string_view name, std::span<const std::byte> file);

}  // namespace zemt::bake::iw
