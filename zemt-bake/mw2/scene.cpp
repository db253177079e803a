#include "zemt-bake/mw2/scene.hpp"

#include <memory>

#include <fmt/format.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/iw/asset_types.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/mw2/stages.hpp"

namespace zemt::bake::mw2 {

namespace {

namespace raw = zone::raw;

}  // namespace

platform::Result<Mw2Zones> open_mw2_zones(const FastfileReader& read, const Options& options, BakeStats& report,
                                          const std::filesystem::path& zone_dir) {
    std::optional<zone::Mw2Zone> common;
    std::set<PendingReference> common_pending;
    if (!options.no_common)
        if (auto bytes = read("common_mp")) {
            auto loaded = iw::load_zone<zone::Iw4Game>(
                std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), std::nullopt, true, {});
            if (!loaded) {
                report.notes.push_back(
                    fmt::format("common_mp.ff not read, its assets stay placeholders: {}", loaded.error().to_string()));
            } else {
                if (loaded->truncated)
                    report.notes.push_back(fmt::format("common_mp.ff read up to asset #{} ({}), which this reader has no loader for",
                                                       loaded->stopped_at, iw::iw4_asset_type_name(loaded->stopped_type)));
                common_pending.insert(loaded->pending_references.begin(), loaded->pending_references.end());
                common = std::move(*loaded);
            }
        }
    ZEMT_TRY(std::vector<std::uint8_t> bytes, read(options.map));
    // The zone's own refusals name its fastfile, as the reader's do.
    ZEMT_TRY(zone::Mw2Zone map,
             platform::with_context(iw::load_zone<zone::Iw4Game>(
                                        std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                        std::move(common), false, {}),
                                    iw::zone_file_name(zone_dir, options.map)));
    return Mw2Zones{std::move(map), std::move(common_pending)};
}

platform::Result<const raw::GfxWorld*> find_mw2_world(const zone::Mw2Zone& zone, std::string_view map) {
    const raw::GfxWorld* world = iw::first_zone_record<raw::GfxWorld>(zone);
    if (!world) return platform::fail(iw::no_gfxworld_error(map));
    return world;
}

void start_mw2_build(Mw2Build& b, const std::set<PendingReference>& common_pending) {
    b.clip = iw::first_zone_record<raw::ClipMap>(b.zone);
    const raw::MapEnts* ents = iw::first_zone_record<raw::MapEnts>(b.zone);
    b.entity_text = ents ? ents->entity_string : std::string_view();
    // The common zone's own unresolved references are its business; a
    // reference the map zone resolved later is gone from the list, so the
    // entries are told apart by what they name, not by their count.
    for (const auto& [type, name] : b.zone.pending_references)
        if (type == Mw2Game::kXModelType && !common_pending.contains(PendingReference{type, name}))
            add_unresolved_model(b.report, name);
    b.entities = parse_entity_lump(b.entity_text);
    b.overbright = b.options.overbright.value_or(0);
}

void run_mw2_stages(Mw2Build& b) {
    world_stage(b);
    lightmaps_stage(b);
    models_stage(b);
    collision_stage(b);
    entities_stage(b);
}

IrScene hand_over_mw2_scene(Mw2Build& b) { return hand_over_scene(b); }

platform::Result<IrScene> build_mw2_scene_from_zone(zone::Mw2Zone& zone, const std::set<PendingReference>& common_pending,
                                                    iw::IwImageSource& images, const Options& options, BakeStats& report,
                                                    StageProgress& progress, const TextureFit& fit) {
    ZEMT_TRY(const raw::GfxWorld* world, find_mw2_world(zone, options.map));
    iw::IwTextureContext textures(images, options.textures_max);
    Mw2Build b(options, report, progress, zone, *world, textures);
    start_mw2_build(b, common_pending);
    run_mw2_stages(b);
    ZEMT_TRY_VOID(textures_stage(b, fit));
    return hand_over_mw2_scene(b);
}

platform::Result<IrScene> build_mw2_scene_with(const FastfileReader& read, iw::IwImageSource& images,
                                               const Options& options, BakeStats& report, StageProgress& progress,
                                               const TextureFit& fit, const std::filesystem::path& zone_dir) {
    progress("read", 0.0f);
    ZEMT_TRY(Mw2Zones zones, open_mw2_zones(read, options, report, zone_dir));
    return build_mw2_scene_from_zone(zones.zone, zones.common_pending, images, options, report, progress, fit);
}

}  // namespace zemt::bake::mw2
