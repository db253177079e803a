#pragma once
// Reading a level section by section: the first entry of a tag wins, a
// missing section or one of a version this build does not read is absent
// (except sim and geometry, which a level cannot do without), and every
// failure names the section it came from ("`.zemt` <tag> section").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt/file.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/shots.hpp"
#include "zemt/resolve.hpp"  // resolve_image_blobs, used by the textures and skies readers

namespace zemt {

// ---- Whole level ----

// Every section; textures and skies with missing blobs tolerated (those
// images keep empty bytes).
platform::Result<Level> load_level(const LevelFile& file);
// Every section around a texture list the caller read itself; the skies
// with missing blobs refused.
platform::Result<Level> load_level_except_textures(const LevelFile& file, std::vector<Image> textures);
// Every section but the textures and skies, which are given.
platform::Result<Level> read_level_sections(const LevelFile& file, std::vector<Image> textures,
                                            std::vector<Sky> skies);
// The level's name and metadata: from the meta section, else from the sim section.
platform::Result<std::pair<std::string, LevelMeta>> read_meta_and_sim(const LevelFile& file);
// Every dotted section but the three the writer makes, in table order.
platform::Result<std::vector<ExtensionSection>> collect_extension_sections(const LevelFile& file);

// ---- Section access ----

// The unpacked bytes of the first entry of the kind's tag when its version
// is read; absent when missing or of another version, except for sim and
// geometry, which then fail.
platform::Result<std::optional<Bytes>> find_core_section(const LevelFile& file, SectionKind kind);
// The first dotted section with exactly this tag, any version.
platform::Result<std::optional<Bytes>> read_extension_section(const LevelFile& file, std::string_view tag);

// ---- Single sections ----

platform::Result<std::optional<std::pair<std::string, LevelMeta>>> read_meta_section(const LevelFile& file);
platform::Result<Variants> read_variants_section(const LevelFile& file);
platform::Result<Sim> read_sim_section(const LevelFile& file);
platform::Result<Geometry> read_geometry_section(const LevelFile& file);
// The version-1 textures in keyed form; absent for any other version.
platform::Result<std::optional<std::vector<KeyedImage>>> read_textures_section(const LevelFile& file);
// Textures (versions 0 and 1) or cubemaps (version 0) as images carrying their bytes.
platform::Result<std::optional<std::vector<Image>>> read_image_list_section(const LevelFile& file,
                                                                           SectionKind kind);
platform::Result<std::vector<Image>> read_textures(const LevelFile& file, bool tolerate_missing);
platform::Result<std::vector<Lightmap>> read_lightmaps_section(const LevelFile& file);
// The version-1 skies in keyed form; absent for any other version.
platform::Result<std::optional<std::vector<KeyedSky>>> read_skies_section(const LevelFile& file);
platform::Result<std::vector<Sky>> read_skies(const LevelFile& file, bool tolerate_missing);
platform::Result<std::optional<Minimap>> read_minimap_section(const LevelFile& file);
// Without a readable section: every list empty, no light grid, no sky
// visibility and no profile (the whole-level readers add the default profile).
platform::Result<Lighting> read_lighting_section(const LevelFile& file);
platform::Result<Props> read_props_section(const LevelFile& file);
platform::Result<std::vector<Entity>> read_entities_section(const LevelFile& file);
platform::Result<std::vector<Image>> read_cubemaps_section(const LevelFile& file);
platform::Result<Acoustics> read_acoustics_section(const LevelFile& file);
platform::Result<std::vector<BakedCamera>> read_cameras_section(const LevelFile& file);
platform::Result<std::vector<Site>> read_sites_section(const LevelFile& file);
// The stills of "zemt.shots"; an empty list without one. The decoder's
// errors come back as they are, without a section line.
platform::Result<std::vector<Shot>> read_shots_section(const LevelFile& file);

}  // namespace zemt
