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
#include "zemt/schema/verify.hpp"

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

// The stored texts of one section in the order the reader's verifier meets
// them: the first that is not UTF-8 is refused with the verifier's account
// of the fault, under the field and the record that hold it.
class Texts {
public:
    template <typename Where>
    Texts& operator()(std::string_view text, Where where) {
        if (first_ || text.empty()) return *this;
        const std::string fault =
            schema::utf8_fault({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (!fault.empty()) first_ = platform::Error(fmt::format("Utf8 error for string {}: {}", where(), fault));
        return *this;
    }
    template <typename Where>
    Texts& operator()(const std::string& text, Where where) {
        return (*this)(std::string_view(text), where);
    }
    template <typename Where>
    Texts& operator()(const std::optional<std::string>& text, Where where) {
        return text ? (*this)(*text, where) : *this;
    }
    Status status() && {
        if (first_) return std::unexpected(std::move(*first_));
        return {};
    }

private:
    std::optional<platform::Error> first_;
};

// "`name` of site 2", "`name`" for a field of the section's own table.
auto field(std::string_view name) {
    return [name] { return fmt::format("`{}`", name); };
}
auto field_of(std::string_view name, std::string_view record, std::size_t i) {
    return [name, record, i] { return fmt::format("`{}` of {} {}", name, record, i); };
}
// "`light_styles` entry 3": a text of a list of texts.
auto entry_of(std::string_view name, std::size_t i) {
    return [name, i] { return fmt::format("`{}` entry {}", name, i); };
}

void origin_texts(Texts& t, const LevelMeta& meta) {
    if (meta.origin) t(meta.origin->name, field("name` of `origin"));
}

// Keys named "tag 3" or, with an owner, "key 3 of entity 5".
void key_value_texts(Texts& t, std::span<const KeyValue> keys, std::string_view item, std::string_view owner) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
        t(keys[k].key, [&] { return fmt::format("`key` of {} {}{}", item, k, owner); });
        t(keys[k].value, [&] { return fmt::format("`value` of {} {}{}", item, k, owner); });
    }
}

template <typename List>
void team_texts(Texts& t, const List& list, std::string_view record) {
    for (std::size_t i = 0; i < list.size(); ++i) t(list[i].team, field_of("team", record, i));
}

Status sim_texts(const Level& level) {
    const Sim& s = level.sim;
    Texts t;
    t(s.name, field("name"));
    for (std::size_t i = 0; i < s.collider_sources.size(); ++i)
        t(s.collider_sources[i], entry_of("collider_sources", i));
    team_texts(t, s.doors, "door");
    team_texts(t, s.spawns, "spawn");
    t(s.meta.author, field("author` of `meta"));
    t(s.meta.description, field("description` of `meta"));
    t(s.meta.generator, field("generator` of `meta"));
    origin_texts(t, s.meta);
    for (std::size_t i = 0; i < s.hurt_volumes.size(); ++i) t(s.hurt_volumes[i].name, field_of("name", "hurt volume", i));
    team_texts(t, s.movers, "mover");
    team_texts(t, s.rides, "ride");
    team_texts(t, s.uses, "use");
    for (std::size_t i = 0; i < s.collision_models.size(); ++i)
        t(s.collision_models[i].name, field_of("name", "collision model", i));
    return std::move(t).status();
}

Status meta_texts(const Level& level) {
    const LevelMeta& m = level.meta();
    Texts t;
    t(level.name(), field("name"))(m.title, field("title"))(m.author, field("author"));
    t(m.description, field("description"))(m.generator, field("generator"));
    origin_texts(t, m);
    key_value_texts(t, m.tags, "tag", "");
    return std::move(t).status();
}

// The texts a section stores, tested before its records as its reader
// verifies the whole buffer before it converts a record.
Status section_texts(const Level& level, SectionKind kind) {
    Texts t;
    switch (kind) {
    case SectionKind::Sim: return sim_texts(level);
    case SectionKind::Meta: return meta_texts(level);
    case SectionKind::Geometry:
        for (std::size_t i = 0; i < level.geometry.materials.size(); ++i)
            t(level.geometry.materials[i].name, field_of("name", "material", i));
        break;
    case SectionKind::Lighting:
        for (std::size_t i = 0; i < level.lighting.profiles.size(); ++i)
            t(level.lighting.profiles[i].name, field_of("name", "profile", i));
        for (std::size_t i = 0; i < level.lighting.light_styles.size(); ++i)
            t(level.lighting.light_styles[i], entry_of("light_styles", i));
        break;
    case SectionKind::Skies:
        for (std::size_t i = 0; i < level.skies.size(); ++i) t(level.skies[i].name, field_of("name", "sky", i));
        break;
    case SectionKind::Cameras:
        for (std::size_t i = 0; i < level.cameras.size(); ++i) t(level.cameras[i].name, field_of("name", "camera", i));
        break;
    case SectionKind::Sites:
        for (std::size_t i = 0; i < level.sites.size(); ++i) {
            t(level.sites[i].name, field_of("name", "site", i));
            t(level.sites[i].team, field_of("team", "site", i));
        }
        break;
    case SectionKind::Variants:
        for (std::size_t i = 0; i < level.variants.variants.size(); ++i) {
            const Variant& v = level.variants.variants[i];
            t(v.name, field_of("name", "variant", i))(v.label, field_of("label", "variant", i));
            for (std::size_t m = 0; m < v.modes.size(); ++m)
                t(v.modes[m], [&] { return fmt::format("`modes` entry {} of variant {}", m, i); });
        }
        for (std::size_t i = 0; i < level.variants.groups.size(); ++i) {
            const VariantGroup& g = level.variants.groups[i];
            t(g.name, field_of("name", "variant group", i))(g.label, field_of("label", "variant group", i));
        }
        break;
    case SectionKind::Entities:
        for (std::size_t i = 0; i < level.entities.size(); ++i) {
            t(level.entities[i].classname, field_of("classname", "entity", i));
            key_value_texts(t, level.entities[i].keys, "key", fmt::format(" of entity {}", i));
        }
        break;
    case SectionKind::Props:
        for (std::size_t i = 0; i < level.props.models.size(); ++i)
            t(level.props.models[i].name, field_of("name", "prop model", i));
        break;
    case SectionKind::Textures:
    case SectionKind::Lightmaps:
    case SectionKind::Minimap:
    case SectionKind::Cubemaps:
    case SectionKind::Acoustics: break;  // they store no text
    }
    return std::move(t).status();
}

Status check_section(const Level& level, SectionKind kind) {
    ZEMT_TRY_VOID(section_texts(level, kind));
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
    case SectionKind::Props: return {};  // no record rules past their texts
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
