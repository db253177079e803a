#include "zemt/write_checks.hpp"

#include <fmt/format.h>

#include "zemt/checks.hpp"
#include "zemt/codecs/acoustics.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/codecs/materials.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/sites.hpp"
#include "zemt/codecs/variants.hpp"

namespace zemt {

using platform::Status;

namespace {

template <typename List, typename Check>
Status each(const List& list, Check check) {
    for (const auto& item : list) ZEMT_TRY_VOID(check(item));
    return {};
}

Status check_images(std::span<const Image> images) { return each(images, codecs::check_image<Image>); }

Status check_lightmap(const Lightmap& page) {
    ZEMT_TRY_VOID(codecs::check_image(page.color));
    for (const LightmapStyle& s : page.styles) ZEMT_TRY_VOID(codecs::check_image(s.image));
    if (page.l1) ZEMT_TRY_VOID(check_images(*page.l1));
    if (page.sun_visibility) ZEMT_TRY_VOID(codecs::check_image(*page.sun_visibility));
    if (page.bump) ZEMT_TRY_VOID(check_images(*page.bump));
    return {};
}

Status check_lighting(const Lighting& l) {
    if (const auto& g = l.light_grid) {
        if (g->faces) ZEMT_TRY_VOID(check_images(*g->faces));
        for (const Image* image : {&g->ambient, &g->directional, &g->direction})
            ZEMT_TRY_VOID(codecs::check_image(*image));
        if (g->sun_visibility) ZEMT_TRY_VOID(codecs::check_image(*g->sun_visibility));
    }
    if (l.sky_vis) ZEMT_TRY_VOID(codecs::check_image(l.sky_vis->image));
    return {};
}

Status check_section(const Level& level, SectionKind kind) {
    switch (kind) {
    case SectionKind::Textures: return check_images(level.textures);
    case SectionKind::Skies: return each(level.skies, [](const Sky& s) { return codecs::check_image(s.cube); });
    case SectionKind::Geometry: return each(level.geometry.materials, codecs::check_material);
    case SectionKind::Lighting: return check_lighting(level.lighting);
    case SectionKind::Lightmaps: return each(level.lightmaps, check_lightmap);
    case SectionKind::Minimap: return codecs::check_minimap(*level.minimap);
    case SectionKind::Cameras: return each(level.cameras, codecs::check_camera);
    case SectionKind::Sites: return each(level.sites, codecs::check_site);
    case SectionKind::Variants: return codecs::check_variants_record(level.variants);
    case SectionKind::Cubemaps: return check_images(level.cubemaps);
    case SectionKind::Acoustics: return codecs::check_acoustics(level.acoustics);
    case SectionKind::Meta:
    case SectionKind::Sim:
    case SectionKind::Entities:
    case SectionKind::Props: return {};  // nothing a model can hold is refused there
    }
    return {};
}

// The order in which load_level reads the sections, and so meets their faults.
constexpr SectionKind kReadOrder[] = {
    SectionKind::Textures, SectionKind::Skies,     SectionKind::Sim,      SectionKind::Geometry,
    SectionKind::Lighting, SectionKind::Meta,      SectionKind::Lightmaps, SectionKind::Minimap,
    SectionKind::Cameras,  SectionKind::Sites,     SectionKind::Variants, SectionKind::Entities,
    SectionKind::Cubemaps, SectionKind::Acoustics, SectionKind::Props,
};
static_assert(std::size(kReadOrder) == kSectionKindCount);

}  // namespace

Status check_level_sections(const Level& level) {
    for (SectionKind kind : kReadOrder) {
        if (!level_has_section(level, kind)) continue;
        if (Status st = check_section(level, kind); !st)
            return std::unexpected(std::move(st).error().context(fmt::format("`.zemt` {} section", section_kind_tag(kind))));
    }
    return {};
}

Status check_level_for_writing(const Level& level) {
    ZEMT_TRY_VOID(check_level_sections(level));
    return check_level_references(level, level.textures.size());
}

}  // namespace zemt
