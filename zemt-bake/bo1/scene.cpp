#include "zemt-bake/bo1/scene.hpp"

#include <memory>

#include <fmt/format.h>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/iw/asset_types.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/iw/zone.hpp"
#include "zemt-bake/iw/stages_late.hpp"

namespace zemt::bake::bo1 {

namespace {

namespace raw = zone::raw;

}  // namespace

std::string_view bo1_common_zone_name(std::string_view map) {
    if (map.starts_with("mp_")) return "common_mp";
    if (map.starts_with("zombie")) return "common_zombie";
    return "common";
}

platform::Result<zone::Bo1Zone> open_bo1_zones(const FastfileReader& read, const Options& options, BakeStats& report,
                                               const std::filesystem::path& zone_dir) {
    std::optional<zone::Bo1Zone> common;
    const std::string_view common_name = bo1_common_zone_name(options.map);
    if (!options.no_common)
        if (auto bytes = read(common_name)) {
            auto loaded = iw::load_zone<zone::Bo1Game>(
                std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), std::nullopt, true, {});
            if (!loaded) {
                report.notes.push_back(fmt::format("{}.ff not read, its assets stay placeholders: {}", common_name,
                                                   loaded.error().to_string()));
            } else {
                if (loaded->truncated)
                    report.notes.push_back(fmt::format("{}.ff walked to asset {}, stopping at the first {}", common_name,
                                                       loaded->stopped_at, iw::t5_asset_type_name(loaded->stopped_type)));
                common = std::move(*loaded);
            }
        }
    ZEMT_TRY(std::vector<std::uint8_t> bytes, read(options.map));
    // The zone's own refusals name its fastfile, as the reader's do.
    return platform::with_context(iw::load_zone<zone::Bo1Game>(
                                      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                      std::move(common), false, {}),
                                  iw::zone_file_name(zone_dir, options.map));
}

platform::Result<Bo1Records> find_bo1_records(const zone::Bo1Zone& zone, std::string_view map) {
    const raw::GfxWorld* world = iw::first_zone_record<raw::GfxWorld>(zone);
    if (!world) return platform::fail(iw::no_gfxworld_error(map));
    Bo1Records out{bo1_world_view(*world), std::nullopt};
    if (const raw::ClipMap* clip = iw::first_zone_record<raw::ClipMap>(zone)) out.clip = bo1_clip_view(*clip);
    return out;
}

void start_bo1_build(Bo1Build& b, const Bo1Records& records) {
    b.clip = records.clip ? &*records.clip : nullptr;
    const raw::MapEnts* ents = iw::first_zone_record<raw::MapEnts>(b.zone);
    b.entity_text = ents ? ents->entity_text : std::string_view();
    for (const auto& [type, name] : b.zone.pending_references)
        if (type == Bo1Game::kXModelType) iw::stages::add_unresolved_model(b.report, name);
    b.entities = parse_entity_lump(b.entity_text);
    b.overbright = b.options.overbright.value_or(0);
    b.report.notes.push_back(fmt::format(
        "T5 light: exposure {} applied to linear HDR pages; the map asks for exposure {} and sky scale {}",
        kT5LightScale, b.world.exposure, b.world.sky_scale));
}

void run_bo1_stages(Bo1Build& b) {
    iw::stages::world_stage(b);
    iw::stages::lightmaps_stage(b);
    iw::stages::models_stage(b);
    iw::stages::collision_stage(b);
    iw::stages::entities_stage(b);
}

IrScene hand_over_bo1_scene(Bo1Build& b) { return iw::stages::hand_over_scene(b); }

platform::Result<IrScene> build_bo1_scene_from_zone(zone::Bo1Zone& zone, iw::IwImageSource& images,
                                                    const Options& options, BakeStats& report, StageProgress& progress,
                                                    const TextureFit& fit) {
    ZEMT_TRY(const Bo1Records records, find_bo1_records(zone, options.map));
    iw::IwTextureContext textures(images, options.textures_max);
    Bo1Build b(options, report, progress, zone, records.world, textures);
    start_bo1_build(b, records);
    run_bo1_stages(b);
    ZEMT_TRY_VOID(iw::stages::textures_stage(b, fit));
    return hand_over_bo1_scene(b);
}

platform::Result<IrScene> build_bo1_scene_with(const FastfileReader& read, iw::IwImageSource& images,
                                               const Options& options, BakeStats& report, StageProgress& progress,
                                               const TextureFit& fit, const std::filesystem::path& zone_dir) {
    progress("read", 0.0f);
    ZEMT_TRY(zone::Bo1Zone zone, open_bo1_zones(read, options, report, zone_dir));
    return build_bo1_scene_from_zone(zone, images, options, report, progress, fit);
}

}  // namespace zemt::bake::bo1
