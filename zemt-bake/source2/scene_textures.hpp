#pragma once
// The texture store of one Source 2 scene: every texture a material needs is
// read from the mounted files once, decoded at the bake's size limit and
// appended to the scene's texture list, with a note of how to read it again
// for the texture encoder. Colour maps can be multiplied by their
// ambient-occlusion map; one shared checkerboard stands in for whatever
// cannot be had; a small most-recently-used cache of decoded images feeds the
// generated normal, ORM and emissive maps. The lists only grow, so an index
// stays valid for the whole scene. The store belongs to the scene builder's
// thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

// How a texture of the store can be read again.
struct TextureFromPath {
    std::string path;  // lower case
    bool operator==(const TextureFromPath&) const = default;
};
struct TextureColourTimesAo {
    std::string colour, occlusion;  // lower case
    bool operator==(const TextureColourTimesAo&) const = default;
};
// monostate: made in memory (placeholder, solid colours, generated maps).
using TextureSource = std::variant<std::monostate, TextureFromPath, TextureColourTimesAo>;

// The remembered outcome of a request; index 0 when not found.
struct Source2TextureLookup {
    bool found = false;
    std::uint32_t index = 0;
    bool operator==(const Source2TextureLookup&) const = default;
};

using SharedImage = std::shared_ptr<const RgbaImage>;

inline constexpr std::size_t kDecodedImageCacheSize = 6;

struct Source2Textures {
    const Source2Vfs* vfs = nullptr;
    std::uint32_t max_size = 1024;       // handed to the texture decoder; 0: level 0 as it is
    std::vector<PendingTexture> textures;  // the scene's texture list
    std::vector<TextureSource> sources;    // parallel to textures
    std::map<std::string, Source2TextureLookup, std::less<>> by_path;  // failures too
    std::optional<std::uint32_t> placeholder;
    std::vector<std::pair<std::string, SharedImage>> images;  // oldest first, at most kDecodedImageCacheSize
};

// A texture resource decoded at the size limit; none when it does not exist
// (silently) or cannot be read, parsed or decoded (a warning under
// zemt_bake::source2::scene naming the path and the error). Nothing is
// cached or appended.
std::optional<RgbaImage> read_source2_texture(const Source2Vfs& vfs, std::uint32_t max_size, std::string_view path);
// The colour image with its red, green and blue multiplied by the occlusion
// map's red (c x o / 255, rounded down), the occlusion map first resampled to
// the colour's size when it differs; none when either cannot be read.
std::optional<RgbaImage> read_colour_times_ao(const Source2Vfs& vfs, std::uint32_t max_size, std::string_view colour,
                                              std::string_view occlusion);

// The texture of a path (ASCII-lowered), read once; a failure is remembered.
Source2TextureLookup load_source2_texture(Source2Textures& store, std::string_view path);
// The colour map times its occlusion map, else the colour map alone, read
// once per pair.
Source2TextureLookup load_colour_times_ao(Source2Textures& store, std::string_view colour, std::string_view occlusion);
// Appends a queued sRGB texture of these pixels and gives its index.
std::uint32_t push_source2_texture(Source2Textures& store, RgbaImage image, TextureSource source);
// The 64 x 64 magenta and dark grey checkerboard: 8 x 8 squares, opaque
// magenta at the top left, opaque (16, 16, 16) beside it.
RgbaImage source2_checkerboard_image();
// The checkerboard as a texture of the store, made once per store.
std::uint32_t source2_placeholder_texture(Source2Textures& store);
// A decoded image through the store's six-image cache (a hit becomes the
// newest); null when it cannot be read, which is not remembered.
SharedImage decoded_source2_image(Source2Textures& store, std::string_view path);
// A copy of a texture's pixels, read again from its source once the encoder
// has released them; none for an index past the list.
std::optional<RgbaImage> source2_texture_image(const Source2Textures& store, std::uint32_t index);
// A texture's pixels read again from its source (nothing cached or
// appended); none for textures made in memory and for an index past the list.
std::optional<RgbaImage> reload_source2_texture(const Source2Textures& store, std::uint32_t index);
// reload_source2_texture as the texture encoder asks for it. The store must
// outlive the encoder's use of it.
TextureReload source2_texture_reload(const Source2Textures& store);

// The name of a model's material under a skin: the group named by the skin
// (trimmed, ASCII case ignored), else a skin that is a decimal group number
// (an optional "+", digits only), the material found in group 0 and replaced
// by the name at its position in that group; the material as given whenever
// one of those steps finds nothing.
std::string material_group_remap(const Source2Model& model, std::string_view skin, std::string_view material);

}  // namespace zemt::bake::source2
