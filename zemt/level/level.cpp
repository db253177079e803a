#include "zemt/level/level.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zemt {

namespace {

constexpr std::uint16_t kV0[] = {0};
constexpr std::uint16_t kV01[] = {0, 1};
constexpr std::uint16_t kV012[] = {0, 1, 2};
constexpr std::uint16_t kV0123[] = {0, 1, 2, 3};
constexpr std::uint16_t kV0to8[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

constexpr std::array<SectionKindInfo, kSectionKindCount> kCatalogue = {{
    {"meta", 0, kV0},
    {"variants", 0, kV0},
    {"sim", 8, kV0to8},
    {"geometry", 3, kV0123},
    {"textures", 1, kV01},
    {"lightmaps", 0, kV0},
    {"skies", 1, kV01},
    {"minimap", 1, kV01},
    {"lighting", 2, kV012},
    {"entities", 0, kV0},
    {"cubemaps", 0, kV0},
    {"acoustics", 0, kV0},
    {"props", 3, kV0123},
    {"cameras", 0, kV0},
    {"sites", 2, kV012},
}};

}  // namespace

const SectionKindInfo& section_kind_info(SectionKind kind) {
    return kCatalogue[static_cast<std::size_t>(kind) % kSectionKindCount];
}

bool section_version_read(SectionKind kind, std::uint16_t version) {
    const auto& read = section_kind_info(kind).read;
    return std::find(read.begin(), read.end(), version) != read.end();
}

std::string section_versions_text(SectionKind kind) {
    std::string out;
    for (std::uint16_t v : section_kind_info(kind).read) {
        if (!out.empty()) out += " or v";
        out += fmt::format("{}", v);
    }
    return out;
}

bool level_has_section(const Level& l, SectionKind kind) {
    switch (kind) {
    case SectionKind::Meta:
    case SectionKind::Sim:
    case SectionKind::Geometry: return true;
    case SectionKind::Variants: return !l.variants.variants.empty();
    case SectionKind::Textures: return !l.textures.empty();
    case SectionKind::Lightmaps: return !l.lightmaps.empty();
    case SectionKind::Skies: return !l.skies.empty();
    case SectionKind::Minimap: return l.minimap.has_value();
    case SectionKind::Lighting: {
        const Lighting& g = l.lighting;
        return !g.profiles.empty() || !g.lights.empty() || !g.probes.empty() || !g.punctual_lights.empty() ||
               !g.fog_volumes.empty() || !g.light_styles.empty() || g.light_grid.has_value() ||
               g.sky_vis.has_value();
    }
    case SectionKind::Entities: return !l.entities.empty();
    case SectionKind::Cubemaps: return !l.cubemaps.empty();
    case SectionKind::Acoustics: return !l.acoustics.probes.empty();
    case SectionKind::Props: return !l.props.models.empty() || !l.props.props.empty();
    case SectionKind::Cameras: return !l.cameras.empty();
    case SectionKind::Sites: return !l.sites.empty();
    }
    return false;
}

std::optional<CoreSectionItem> next_core_section(CoreSectionCursor& c) {
    while (c.level && c.position < c.kinds.size()) {
        SectionKind kind = c.kinds[c.position++];
        if (!level_has_section(*c.level, kind)) continue;
        CoreSectionItem item;
        item.tag = *make_section_tag(section_kind_tag(kind));
        item.version = section_kind_info(kind).written;
        item.flags = kSectionInIdentity;
        item.kind = kind;
        return item;
    }
    return std::nullopt;
}

std::vector<CoreSectionItem> core_sections(const Level& level) {
    std::vector<CoreSectionItem> out;
    CoreSectionCursor cursor{&level, kAllSectionKinds, 0};
    while (auto item = next_core_section(cursor)) out.push_back(*item);
    return out;
}

bool level_is_thin(const LevelFile& file) {
    if (const SectionEntry* t = file.find("textures"); t && t->version == 1) return true;
    if (const SectionEntry* s = file.find("skies"); s && s->version == 1) return true;
    for (const SectionEntry& e : file.entries())
        if (e.is_extension() && e.tag_str() == "zemt.blobs") return true;
    return false;
}

bool has_extension_section(const LevelFile& file, std::string_view tag) {
    for (const SectionEntry& e : file.entries())
        if (e.is_extension() && e.tag_str() == tag) return true;
    return false;
}

}  // namespace zemt
