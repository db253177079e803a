#pragma once
// The in-memory level: one member (or group of members) per section, in the
// order of the sections that store them, and the catalogue of core sections
// (their order, tags, the version each is written with and the versions read).
//
// The level's name and metadata live in `sim.name` and `sim.meta`: the meta
// section stores them whole, the sim section the part of the metadata its own
// table holds. A reader that finds a meta section replaces the sim section's
// pair with the meta section's; without one the sim section's pair stays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level/acoustics.hpp"
#include "zemt/level/cameras.hpp"
#include "zemt/level/entities.hpp"
#include "zemt/level/geometry.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/lighting.hpp"
#include "zemt/level/lightmaps.hpp"
#include "zemt/level/meta.hpp"
#include "zemt/level/minimap.hpp"
#include "zemt/level/props.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/sites.hpp"
#include "zemt/level/skies.hpp"
#include "zemt/level/variants.hpp"

namespace zemt {

// One core section. The order of the values is the order in which a level's
// core sections are written.
enum class SectionKind : std::uint8_t {
    Meta = 0,
    Variants = 1,
    Sim = 2,
    Geometry = 3,
    Textures = 4,
    Lightmaps = 5,
    Skies = 6,
    Minimap = 7,
    Lighting = 8,
    Entities = 9,
    Cubemaps = 10,
    Acoustics = 11,
    Props = 12,
    Cameras = 13,
    Sites = 14,
};
inline constexpr std::size_t kSectionKindCount = 15;

// Every kind in value order.
inline constexpr std::array<SectionKind, kSectionKindCount> kAllSectionKinds = {
    SectionKind::Meta,     SectionKind::Variants, SectionKind::Sim,       SectionKind::Geometry,
    SectionKind::Textures, SectionKind::Lightmaps, SectionKind::Skies,    SectionKind::Minimap,
    SectionKind::Lighting, SectionKind::Entities, SectionKind::Cubemaps,  SectionKind::Acoustics,
    SectionKind::Props,    SectionKind::Cameras,  SectionKind::Sites,
};

struct SectionKindInfo {
    std::string_view tag;
    std::uint16_t written;                 // the version the writer gives the section
    std::span<const std::uint16_t> read;  // the versions a reader accepts, ascending
};

// The catalogue row of a kind.
const SectionKindInfo& section_kind_info(SectionKind kind);
inline std::string_view section_kind_tag(SectionKind kind) { return section_kind_info(kind).tag; }
// Whether a reader accepts the kind at `version`.
bool section_version_read(SectionKind kind, std::uint16_t version);
// The versions read as text: "0 or v1 or v2" (the leading "v" is the caller's).
std::string section_versions_text(SectionKind kind);

// The whole level. Lists keep their stored order: other sections refer to
// elements by position.
struct Level {
    Variants variants;
    // The simulation members, and the level's name and metadata (see above).
    Sim sim;
    Geometry geometry;
    std::vector<Image> textures;  // each carrying its bytes
    std::vector<Lightmap> lightmaps;
    std::vector<Sky> skies;  // each cube carrying its bytes
    std::optional<Minimap> minimap;
    // The lighting members. After reading, `profiles` holds at least one
    // profile (the default one when the file has none).
    Lighting lighting;
    std::vector<Entity> entities;
    std::vector<Image> cubemaps;  // each carrying its bytes
    Acoustics acoustics;
    Props props;
    std::vector<BakedCamera> cameras;
    std::vector<Site> sites;
    // Every dotted section but "zemt.assets", "zemt.blobs" and "zemt.packs",
    // carried unchanged ("zemt.shots" among them).
    std::vector<ExtensionSection> extensions;
    // The blobs the level names apart from its images ("zemt.blobs").
    std::vector<ListedBlob> blobs;

    std::string& name() { return sim.name; }
    const std::string& name() const { return sim.name; }
    LevelMeta& meta() { return sim.meta; }
    const LevelMeta& meta() const { return sim.meta; }
};

// One core section a level gets.
struct CoreSectionItem {
    SectionTag tag{};
    std::uint16_t version = 0;
    std::uint16_t flags = kSectionInIdentity;
    SectionKind kind = SectionKind::Meta;
};

// A cursor over a list of kinds for one level.
struct CoreSectionCursor {
    const Level* level = nullptr;
    std::span<const SectionKind> kinds;
    std::size_t position = 0;
};

// Whether the level has content for the kind (meta, sim and geometry always).
bool level_has_section(const Level& level, SectionKind kind);
// The next kind from the cursor's position on for which the level has
// content, or none when the list is used up.
std::optional<CoreSectionItem> next_core_section(CoreSectionCursor& cursor);
// Every core section the level's file gets, in kind order.
std::vector<CoreSectionItem> core_sections(const Level& level);

// Whether the level names blobs instead of carrying image bytes: its first
// "textures" or "skies" entry is of version 1, or it has a "zemt.blobs" section.
bool level_is_thin(const LevelFile& file);
// Whether the file has a dotted section of exactly this tag.
bool has_extension_section(const LevelFile& file, std::string_view tag);

}  // namespace zemt
