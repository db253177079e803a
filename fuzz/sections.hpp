#pragma once
// What the fuzz targets share: decoding one section's contents with the codec
// its tag names, and the section roots the verifier is driven with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zemt/codecs/acoustics.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/entities.hpp"
#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/lighting.hpp"
#include "zemt/codecs/lightmaps.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/props.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/sites.hpp"
#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/codecs/variants.hpp"
#include "zemt/embed.hpp"
#include "zemt/schema/tables.hpp"
#include "zemt/schema/verify.hpp"

namespace zemt::fuzz {

// Decodes contents as the section `tag` at `version`; true when the tag has a codec.
// The result is dropped: any outcome but a crash is fine.
inline bool decode_section(std::string_view tag, std::uint16_t version, std::span<const std::byte> p) {
    using namespace zemt::codecs;
    if (tag == "meta") (void)decode_meta_section(p);
    else if (tag == "entities") (void)decode_entities_section(p);
    else if (tag == "variants") (void)decode_variants_section(p);
    else if (tag == "cameras") (void)decode_cameras_section(p);
    else if (tag == "sites") (void)decode_sites_section(p);
    else if (tag == "acoustics") (void)decode_acoustics_section(p);
    else if (tag == "textures") version == 0 ? (void)decode_image_list_section(p) : (void)decode_textures_section(p);
    else if (tag == "cubemaps") (void)decode_image_list_section(p);
    else if (tag == "skies") version == 0 ? (void)decode_skies_section_inline(p) : (void)decode_skies_section(p);
    else if (tag == "lightmaps") (void)decode_lightmaps_section(p);
    else if (tag == "minimap") (void)decode_minimap_section(p);
    else if (tag == "geometry") (void)decode_geometry_section(p);
    else if (tag == "lighting") (void)decode_lighting_section(p);
    else if (tag == "props") (void)decode_props_section(p);
    else if (tag == "sim") (void)decode_sim_section(p);
    else if (tag == "zemt.blobs") (void)decode_blob_index_section(p);
    else if (tag == "zemt.shots") (void)decode_shots_section(p);
    else return false;
    return true;
}

struct Root {
    std::string_view tag;  // a section whose codec reads this root
    std::uint16_t version;
    const schema::TableDesc* desc;
};

// Every section root, with a section tag that reads it.
inline constexpr Root kRoots[] = {
    {"textures", 1, &schema::kImageList}, {"cubemaps", 0, &schema::kImageList}, {"textures", 0, &schema::kImageList},
    {"skies", 1, &schema::kSkies},        {"skies", 0, &schema::kSkies},        {"lightmaps", 0, &schema::kLightmaps},
    {"minimap", 1, &schema::kMinimap},    {"geometry", 0, &schema::kGeometry},  {"lighting", 2, &schema::kLighting},
    {"meta", 0, &schema::kLevelMeta},     {"variants", 0, &schema::kVariants},  {"entities", 0, &schema::kEntities},
    {"sim", 8, &schema::kSim},            {"props", 3, &schema::kProps},        {"acoustics", 0, &schema::kAcoustics},
    {"cameras", 0, &schema::kCameras},    {"sites", 2, &schema::kSites},        {"zemt.shots", 0, &schema::kShots},
};

}  // namespace zemt::fuzz
