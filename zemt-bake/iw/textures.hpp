#pragma once
// The images of zone materials as scene textures. A material's image is
// read from the install's IWI file first, else from the pixels the zone
// carries; each becomes one texture of the scene under its name, made once.
// Derived textures sit beside them: built-in "$" colours, flat colours for
// materials without a colour map, tangent-space normal maps rebuilt from the
// games' two-channel ones, darkening layers for multiplied maps, and the
// mean luminance and alpha of a map. Every answer is cached by lowered name
// and kind, misses too, so a missing image is reported once per kind.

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
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/image_source.hpp"
#include "zemt-bake/iw/views.hpp"

namespace zemt::bake::iw {

// A cached answer; the index means nothing when found is false.
struct IwTextureHit {
    bool found = false;
    std::uint32_t index = 0;
    bool operator==(const IwTextureHit&) const = default;
};

// Kind false: plain and built-in textures; true: converted normal maps.
struct IwTextureKey {
    std::string name;
    bool normal = false;
    bool operator==(const IwTextureKey&) const = default;
};

struct IwTextureKeyHash {
    std::size_t operator()(const IwTextureKey& k) const noexcept {
        return std::hash<std::string>{}(k.name) ^ (k.normal ? 0x9e3779b97f4a7c15ull : 0);
    }
};

// What fetching and decoding one image gave, made ahead (make_images_ahead):
// the ref's record (the zone's image, or none), whether anything was
// fetched, and the texture or RGBA8 image, or the decode's error.
struct IwImageAhead {
    const IwImageRecord* record = nullptr;
    bool fetched = false;
    std::variant<std::monostate, IrTexture, RgbaImage, platform::Error> made;
};

// Images made ahead by lowered name, each taken by the first call that would
// fetch and decode it (load_material_texture, load_material_image_rgba),
// which then reports and answers exactly what it would have.
struct IwImagesAhead {
    std::unordered_map<std::string, IwImageAhead> textures;
    std::unordered_map<std::string, IwImageAhead> rgba;
};

// One per scene build. Textures are only appended (push_named_texture), so
// indices stay valid.
struct IwTextureContext : NamedTextures {
    IwTextureContext(IwImageSource& source, std::uint32_t cap) : images(&source), size_cap(cap) {}

    std::optional<std::uint32_t> white;  // the "$white" texture the sky material makes
    IwImageSource* images = nullptr;
    std::unordered_map<IwTextureKey, IwTextureHit, IwTextureKeyHash> cache;
    std::uint64_t relief = 0;  // converted normal maps that have relief
    std::uint32_t size_cap = 0;
    IwImagesAhead ahead;
};

// Fetches and decodes the images on the pool, as textures the way
// load_material_texture makes them and as RGBA8 the way
// load_material_image_rgba makes them, each name once per list (the first
// ref of a name counts; "$" names are left out), and keeps them in
// ctx.ahead. The fetches run at once only when the image source allows it.
// Nothing is reported here: the calls that take an image report for it.
void make_images_ahead(IwTextureContext& ctx, std::span<const ImageRef> textures, std::span<const ImageRef> rgba);

// What a fetch found: nothing, the install's IWI bytes, or the zone's pixels.
using FetchedImage = std::variant<std::monostate, std::vector<std::byte>, RgbaImage>;

// The IWI file, else the zone's pixels; nothing appends "images/{}.iwi:
// missing" to the report's unresolved list.
FetchedImage fetch_material_image(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report);

// The image as RGBA8 (an IWI file's first face of its largest level); a
// failure is reported and gives nothing. Not cached.
std::optional<RgbaImage> load_material_image_rgba(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report);

// The image as a texture ("$" names are built-in colours), keeping the
// file's DXT1 and DXT5 blocks.
IwTextureHit load_material_texture(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report);

// "$white", "$black" and "$identitynormalmap" (white), any number of
// leading "$" and any letter case; a 4 x 4 texture under the name as given.
IwTextureHit builtin_texture(IwTextureContext& ctx, std::string_view name);

// A 4 x 4 opaque texture of the colour (red in the low byte) named
// "$flat/{material}"; not cached.
std::uint32_t flat_colour_texture(IwTextureContext& ctx, std::string_view material, std::uint32_t colour);

// Mean luminance (Rec. 709 weights) and mean alpha, both 0..1; none for
// "$" names and images that do not load.
std::optional<std::pair<float, float>> image_mean_luma_alpha(IwTextureContext& ctx, const ImageRef& ref,
                                                             BakeStats& report);

// The games keep a normal map's x in alpha and y in green; this rebuilds a
// three-channel tangent-space map. A map with a texel whose z is below 0.98
// has relief and raises the context's relief count.
IwTextureHit convert_normal_map(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report);

// A map meant to multiply what lies behind it as a black layer whose alpha
// is 255 minus the texel's brightest channel, named "{}&multiply".
IwTextureHit multiply_texture(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report);

// Texel converters of the zone's luminance formats.
void expand_l8(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint64_t texels);
void expand_a8l8(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint64_t texels);

// The largest level of a flat zone image (kind 3) as RGBA8: A8R8G8B8 (21),
// X8R8G8B8 (22), L8 (50), A8L8 (51) and the DXT1, DXT3 and DXT5 codes.
// Anything else, too little data or a block error gives none.
std::optional<RgbaImage> decode_zone_image_pixels(const IwImageRecord& image);

}  // namespace zemt::bake::iw
