#include "zemt/level_read.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/pool.hpp"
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
#include "zemt/vusk/read.hpp"

namespace zemt {

using platform::Result;
using platform::Status;

namespace {

std::string section_line(std::string_view tag) { return fmt::format("`.zemt` {} section", tag); }

// The first entry of the kind's tag when its version passes `accept`.
const SectionEntry* entry_if(const LevelFile& file, std::string_view tag, auto accept) {
    const SectionEntry* e = file.find(tag);
    if (!e || !accept(e->version)) return nullptr;
    return e;
}

// Fetch and decode one section; decoder errors get the section's line.
template <typename Decode>
auto fetch_decode(const LevelFile& file, const SectionEntry& e, Decode decode)
    -> decltype(decode(std::span<const std::byte>{})) {
    ZEMT_TRY(ByteBuffer bytes, fetch_section_buffer(file, e));
    return with_context(decode(bytes.span()), section_line(e.tag_str()));
}

// The single-section rule: absent (the given empty value) unless the first
// entry is of a version read.
template <typename T, typename Decode>
Result<T> read_or(const LevelFile& file, SectionKind kind, T empty, Decode decode) {
    const SectionEntry* e =
        entry_if(file, section_kind_tag(kind), [&](std::uint16_t v) { return section_version_read(kind, v); });
    if (!e) return empty;
    ZEMT_TRY(T out, fetch_decode(file, *e, decode));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Section access

namespace {

// The entry find_core_section reads: null when absent or of another version,
// an error for sim and geometry then.
Result<const SectionEntry*> core_entry(const LevelFile& file, SectionKind kind) {
    const std::string_view tag = section_kind_tag(kind);
    const bool required = kind == SectionKind::Sim || kind == SectionKind::Geometry;
    const SectionEntry* e = file.find(tag);
    if (!e) {
        if (required) return platform::failf("`.zemt` has no {} section", tag);
        return nullptr;
    }
    if (!section_version_read(kind, e->version)) {
        if (required)
            return platform::failf("`.zemt` {} section is v{}, this build reads v{}: re-bake the map", tag,
                                   e->version, section_versions_text(kind));
        return nullptr;
    }
    return e;
}

}  // namespace

Result<std::optional<Bytes>> find_core_section(const LevelFile& file, SectionKind kind) {
    ZEMT_TRY(const SectionEntry* e, core_entry(file, kind));
    if (!e) return std::optional<Bytes>{};
    ZEMT_TRY(Bytes bytes, fetch_section_payload(file, *e));
    return std::optional<Bytes>(std::move(bytes));
}

Result<std::optional<Bytes>> read_extension_section(const LevelFile& file, std::string_view tag) {
    for (const SectionEntry& e : file.entries()) {
        if (!e.is_extension() || e.tag_str() != tag) continue;
        ZEMT_TRY(Bytes bytes, fetch_section_payload(file, e));
        return std::optional<Bytes>(std::move(bytes));
    }
    return std::optional<Bytes>{};
}

Result<std::vector<ExtensionSection>> collect_extension_sections(const LevelFile& file) {
    return read_extension_sections(file);
}

// ---------------------------------------------------------------------------
// Single sections

Result<std::optional<std::pair<std::string, LevelMeta>>> read_meta_section(const LevelFile& file) {
    using Out = std::optional<std::pair<std::string, LevelMeta>>;
    return read_or<Out>(file, SectionKind::Meta, Out{}, [](std::span<const std::byte> b) -> Result<Out> {
        ZEMT_TRY(codecs::MetaSection m, codecs::decode_meta_section(b));
        return Out(std::pair{std::move(m.name), std::move(m.meta)});
    });
}

Result<Variants> read_variants_section(const LevelFile& file) {
    return read_or<Variants>(file, SectionKind::Variants, Variants{}, codecs::decode_variants_section);
}

Result<Sim> read_sim_section(const LevelFile& file) {
    // The sim and geometry entries are never null: core_entry fails instead.
    ZEMT_TRY(const SectionEntry* entry, core_entry(file, SectionKind::Sim));
    ZEMT_TRY(ByteBuffer bytes, fetch_section_buffer(file, *entry));
    ZEMT_TRY(Sim sim, with_context(codecs::decode_sim_section(bytes), section_line("sim")));
    bytes = ByteBuffer();
    const SectionEntry* e = file.find("sim");
    if (e && e->version <= 6) {
        namespace f = collider_flag;
        for (Collider& c : sim.colliders) {
            if (c.flags & f::water)
                c.flags |= f::shootthrough | f::playerthrough | f::projectilethrough;
            else if (c.flags & f::ladder)
                c.flags |= f::shootthrough | f::projectilethrough;
        }
    }
    return sim;
}

Result<Geometry> read_geometry_section(const LevelFile& file) {
    ZEMT_TRY(const SectionEntry* entry, core_entry(file, SectionKind::Geometry));
    ZEMT_TRY(ByteBuffer bytes, fetch_section_buffer(file, *entry));
    return with_context(codecs::decode_geometry_section(bytes), section_line("geometry"));
}

Result<std::optional<std::vector<KeyedImage>>> read_textures_section(const LevelFile& file) {
    using Out = std::optional<std::vector<KeyedImage>>;
    const SectionEntry* e = entry_if(file, "textures", [](std::uint16_t v) { return v == 1; });
    if (!e) return Out{};
    ZEMT_TRY(std::vector<KeyedImage> images, fetch_decode(file, *e, codecs::decode_textures_section));
    return Out(std::move(images));
}

Result<std::optional<std::vector<Image>>> read_image_list_section(const LevelFile& file, SectionKind kind) {
    using Out = std::optional<std::vector<Image>>;
    if (kind != SectionKind::Textures && kind != SectionKind::Cubemaps) return Out{};
    ZEMT_TRY(const SectionEntry* entry, core_entry(file, kind));
    if (!entry) return Out{};
    ZEMT_TRY(ByteBuffer bytes, fetch_section_buffer(file, *entry));
    ZEMT_TRY(std::vector<Image> images,
             with_context(codecs::decode_image_list_section(bytes), section_line(section_kind_tag(kind))));
    return Out(std::move(images));
}

Result<std::vector<Image>> read_textures(const LevelFile& file, bool tolerate_missing) {
    ZEMT_TRY(std::optional<std::vector<KeyedImage>> keyed, read_textures_section(file));
    if (keyed) return resolve_image_blobs(file, "textures", *keyed, tolerate_missing);
    ZEMT_TRY(std::optional<std::vector<Image>> inline_images, read_image_list_section(file, SectionKind::Textures));
    if (inline_images) return std::move(*inline_images);
    return std::vector<Image>{};
}

Result<std::vector<Lightmap>> read_lightmaps_section(const LevelFile& file) {
    return read_or<std::vector<Lightmap>>(file, SectionKind::Lightmaps, {}, codecs::decode_lightmaps_section);
}

Result<std::optional<std::vector<KeyedSky>>> read_skies_section(const LevelFile& file) {
    using Out = std::optional<std::vector<KeyedSky>>;
    const SectionEntry* e = entry_if(file, "skies", [](std::uint16_t v) { return v == 1; });
    if (!e) return Out{};
    ZEMT_TRY(std::vector<KeyedSky> skies, fetch_decode(file, *e, codecs::decode_skies_section));
    return Out(std::move(skies));
}

Result<std::vector<Sky>> read_skies(const LevelFile& file, bool tolerate_missing) {
    ZEMT_TRY(std::optional<std::vector<KeyedSky>> keyed, read_skies_section(file));
    if (keyed) {
        std::vector<KeyedImage> cubes;
        cubes.reserve(keyed->size());
        for (const KeyedSky& s : *keyed) cubes.push_back(s.cube);
        ZEMT_TRY(std::vector<Image> images, resolve_image_blobs(file, "skies", cubes, tolerate_missing));
        std::vector<Sky> out;
        out.reserve(keyed->size());
        for (std::size_t i = 0; i < keyed->size(); ++i)
            out.push_back(Sky{std::move((*keyed)[i].name), std::move(images[i]), (*keyed)[i].cloud_height});
        return out;
    }
    const SectionEntry* e = entry_if(file, "skies", [](std::uint16_t v) { return v == 0; });
    if (!e) return std::vector<Sky>{};
    return fetch_decode(file, *e, codecs::decode_skies_section_inline);
}

Result<std::optional<Minimap>> read_minimap_section(const LevelFile& file) {
    using Out = std::optional<Minimap>;
    return read_or<Out>(file, SectionKind::Minimap, Out{}, [](std::span<const std::byte> b) -> Result<Out> {
        ZEMT_TRY(Minimap m, codecs::decode_minimap_section(b));
        return Out(std::move(m));
    });
}

Result<Lighting> read_lighting_section(const LevelFile& file) {
    return read_or<Lighting>(file, SectionKind::Lighting, Lighting{}, codecs::decode_lighting_section);
}

Result<Props> read_props_section(const LevelFile& file) {
    return read_or<Props>(file, SectionKind::Props, Props{}, codecs::decode_props_section);
}

Result<std::vector<Entity>> read_entities_section(const LevelFile& file) {
    return read_or<std::vector<Entity>>(file, SectionKind::Entities, {}, codecs::decode_entities_section);
}

Result<std::vector<Image>> read_cubemaps_section(const LevelFile& file) {
    return read_or<std::vector<Image>>(file, SectionKind::Cubemaps, {}, codecs::decode_image_list_section);
}

Result<Acoustics> read_acoustics_section(const LevelFile& file) {
    return read_or<Acoustics>(file, SectionKind::Acoustics, Acoustics{}, codecs::decode_acoustics_section);
}

Result<std::vector<BakedCamera>> read_cameras_section(const LevelFile& file) {
    return read_or<std::vector<BakedCamera>>(file, SectionKind::Cameras, {}, codecs::decode_cameras_section);
}

Result<std::vector<Site>> read_sites_section(const LevelFile& file) {
    return read_or<std::vector<Site>>(file, SectionKind::Sites, {}, codecs::decode_sites_section);
}

Result<std::vector<Shot>> read_shots_section(const LevelFile& file) {
    // The stills are stored in place after the bake: until the header
    // switches to their new entry, the old entry may name bytes already
    // rewritten, which only the digest tells apart.
    for (const SectionEntry& e : file.entries()) {
        if (!e.is_extension() || e.tag_str() != "zemt.shots") continue;
        ZEMT_TRY(Bytes bytes, fetch_checked_section_payload(file, e));
        return codecs::decode_shots_section(bytes);
    }
    return std::vector<Shot>{};
}

// ---------------------------------------------------------------------------
// Whole level

Result<Level> read_level_sections(const LevelFile& file, std::vector<Image> textures, std::vector<Sky> skies) {
    Level level;
    ZEMT_TRY(level.sim, read_sim_section(file));
    ZEMT_TRY(level.geometry, read_geometry_section(file));
    ZEMT_TRY(level.lighting, read_lighting_section(file));
    ZEMT_TRY(auto meta, read_meta_section(file));
    if (meta) {
        level.sim.name = std::move(meta->first);
        level.sim.meta = std::move(meta->second);
    }
    ZEMT_TRY(level.lightmaps, read_lightmaps_section(file));
    ZEMT_TRY(level.minimap, read_minimap_section(file));
    ZEMT_TRY(level.cameras, read_cameras_section(file));
    ZEMT_TRY(level.sites, read_sites_section(file));
    ZEMT_TRY(level.variants, read_variants_section(file));
    ZEMT_TRY(level.entities, read_entities_section(file));
    if (level.lighting.profiles.empty()) level.lighting.profiles.push_back(default_lighting_profile());
    ZEMT_TRY(level.cubemaps, read_cubemaps_section(file));
    ZEMT_TRY(level.acoustics, read_acoustics_section(file));
    ZEMT_TRY(level.props, read_props_section(file));
    ZEMT_TRY(level.extensions, collect_extension_sections(file));
    ZEMT_TRY(level.blobs, read_blob_index_section(file));
    level.textures = std::move(textures);
    level.skies = std::move(skies);
    return level;
}

Result<Level> load_level(const LevelFile& file) {
    // The texture and sky blobs are read and verified while the sections are
    // decoded: both are on the pool at once, so the one-thread steps of either
    // (a section's verification and copies, a blob's last chunk) leave no
    // thread idle. The first failure in the plain order (textures, skies, the
    // sections) is the one reported.
    struct Images {
        std::vector<Image> textures;
        std::vector<Sky> skies;
    };
    auto [images, level] = platform::pool::join(
        [&]() -> Result<Images> {
            ZEMT_TRY(std::vector<Image> textures, read_textures(file, true));
            ZEMT_TRY(std::vector<Sky> skies, read_skies(file, true));
            return Images{std::move(textures), std::move(skies)};
        },
        [&] { return read_level_sections(file, {}, {}); });
    if (!images) return std::unexpected(std::move(images).error());
    if (!level) return std::unexpected(std::move(level).error());
    level->textures = std::move(images->textures);
    level->skies = std::move(images->skies);
    return std::move(*level);
}

Result<Level> load_level_except_textures(const LevelFile& file, std::vector<Image> textures) {
    ZEMT_TRY(std::vector<Sky> skies, read_skies(file, false));
    return read_level_sections(file, std::move(textures), std::move(skies));
}

Result<std::pair<std::string, LevelMeta>> read_meta_and_sim(const LevelFile& file) {
    ZEMT_TRY(auto meta, read_meta_section(file));
    if (meta) return std::move(*meta);
    ZEMT_TRY(Sim sim, read_sim_section(file));
    return std::pair{std::move(sim.name), std::move(sim.meta)};
}

}  // namespace zemt
