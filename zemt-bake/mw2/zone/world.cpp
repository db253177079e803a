// The world draw record of a Modern Warfare 2 map zone, walked in the order
// the game wrote it: skies, the visibility planes and nodes, the cells'
// trees and portals, the draw arrays (probes, lightmaps, vertices and
// indices), the light grid, brush models, material memory, the sun, the
// runtime caches the game reserves, shadow and light region lists, the
// static visibility section with the surfaces and static models, the
// dynamic entity caches and the hero-only lights. Most arrays are stepped
// over; the big ones the scene reads stay views of the zone's bytes.

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType GFX_WORLD_RECORD{944, 4, "zemt_bake::mw2::zone::raw::GfxWorld"};
constexpr std::uint8_t WORLD_IMAGE = type_of(iw::Iw4AssetType::Image);
constexpr std::uint8_t WORLD_MATERIAL = type_of(iw::Iw4AssetType::Material);
constexpr std::uint8_t WORLD_XMODEL = type_of(iw::Iw4AssetType::XModel);

// The asset that the pointer at byte `offset` of element `k` (of `size`
// bytes) of an array read just now names.
platform::Result<AssetRef> element_asset(Mw2Zone& zone, std::uint8_t type, const iw::StreamRef& arr,
                                         const iw::RawRecords& elements, std::uint64_t k, std::uint64_t size,
                                         std::uint64_t offset) {
    return iw::read_asset_ref(zone, type, ptr(elements[k], offset), slot_of(zone.stream, arr, k * size + offset));
}

// The number of rows of the light grid: along its row axis from the lowest
// to the highest cell, none for an axis past z or an empty range.
std::uint64_t light_grid_rows(const iw::WorldLightGrid& grid) {
    if (grid.row_axis > 2) return 0;
    const std::uint16_t lo = grid.mins[grid.row_axis], hi = grid.maxs[grid.row_axis];
    return hi < lo ? 0 : std::uint64_t{hi} - lo + 1;
}

platform::Status read_world_skies(Mw2Zone& zone, Bytes rec, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    s.enter_str("skies");
    ZEMT_TRY(iw::StreamRef skies, follow(s, rec, 32, false, 4, 32, count(rec, 28)));
    const iw::RawRecords sky_records = fresh_elements(skies, 32);
    for (std::uint64_t k = 0; k < sky_records.size(); ++k) {
        const Bytes e = sky_records[k];
        raw::WorldSky sky;
        ZEMT_TRY(iw::StreamRef starts, follow(s, e, 8, false, 4, 4, count(e, 0)));
        const iw::RawRecords start_words = iw::raw_array_to_vec(starts.bytes, 4);
        sky.start_surfaces.reserve(start_words.size());
        for (std::uint64_t i = 0; i < start_words.size(); ++i) sky.start_surfaces.push_back(start_words.get<std::uint32_t>(i));
        ZEMT_TRY(sky.image, element_asset(zone, WORLD_IMAGE, skies, sky_records, k, 32, 16));
        w.skies.push_back(std::move(sky));
    }
    s.leave();
    return {};
}

// Steps over the cells' static model trees and the cells with their
// portals; nothing of them is kept.
platform::Status read_world_cells(iw::ZoneStream& s, Bytes rec, std::uint64_t cells) {
    ZEMT_TRY(iw::StreamRef tree_counts, follow(s, rec, 96, false, 4, 4, cells));
    const iw::RawRecords counts = iw::raw_array_to_vec(tree_counts.bytes, 4);

    s.enter_str("aabbTrees");
    ZEMT_TRY(iw::StreamRef trees, follow(s, rec, 104, false, 128, 8, cells));
    const iw::RawRecords tree_pointers = fresh_elements(trees, 8);
    for (std::uint64_t i = 0; i < tree_pointers.size(); ++i) {
        const std::int32_t stored = i < counts.size() ? counts.get<std::int32_t>(i) : 0;
        const std::uint64_t n = stored < 0 ? 0 : static_cast<std::uint64_t>(stored);
        ZEMT_TRY(iw::StreamRef tree_array, follow(s, tree_pointers[i], 0, false, 4, 56, n));
        const iw::RawRecords tree_records = fresh_elements(tree_array, 56);
        for (std::uint64_t t = 0; t < tree_records.size(); ++t) {
            const Bytes tree = tree_records[t];
            ZEMT_TRY_VOID(follow(s, tree, 40, true, 2, 2, field<std::uint16_t>(tree, 34)));
        }
    }
    s.leave();

    s.enter_str("cells");
    ZEMT_TRY(iw::StreamRef cell_array, follow(s, rec, 112, false, 4, 56, cells));
    const iw::RawRecords cell_records = fresh_elements(cell_array, 56);
    for (std::uint64_t c = 0; c < cell_records.size(); ++c) {
        const Bytes cell = cell_records[c];
        ZEMT_TRY(iw::StreamRef portals, follow(s, cell, 32, false, 4, 80, count(cell, 24)));
        const iw::RawRecords portal_records = fresh_elements(portals, 80);
        for (std::uint64_t p = 0; p < portal_records.size(); ++p) {
            const Bytes portal = portal_records[p];
            ZEMT_TRY_VOID(follow(s, portal, 40, false, 4, 12, field<std::uint8_t>(portal, 50)));
        }
        ZEMT_TRY_VOID(follow(s, cell, 48, false, 1, 1, field<std::uint8_t>(cell, 40)));
    }
    s.leave();
    return {};
}

platform::Status read_world_draw(Mw2Zone& zone, Bytes rec, std::uint64_t at, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    s.enter_str("draw");
    const std::uint64_t probe_count = field<std::uint32_t>(rec, 120);
    ZEMT_TRY(iw::StreamRef probe_images, follow(s, rec, 128, false, 4, 8, probe_count));
    const iw::RawRecords image_pointers = fresh_elements(probe_images, 8);
    std::vector<AssetRef> images;
    images.reserve(image_pointers.size());
    for (std::uint64_t k = 0; k < image_pointers.size(); ++k) {
        ZEMT_TRY(AssetRef image, element_asset(zone, WORLD_IMAGE, probe_images, image_pointers, k, 8, 0));
        images.push_back(image);
    }
    ZEMT_TRY(iw::StreamRef origin_bytes, follow(s, rec, 136, false, 4, 12, probe_count));
    const iw::RawRecords origin_records = iw::raw_array_to_vec(origin_bytes.bytes, 12);
    std::vector<std::array<float, 3>> origins;
    origins.reserve(origin_records.size());
    for (std::uint64_t k = 0; k < origin_records.size(); ++k) origins.push_back(floats_at<3>(origin_records[k], 0));
    for (const auto& [origin, image] :
         pair_with_side_values(std::span<const std::array<float, 3>>(origins), std::span<const AssetRef>(images), 0))
        w.reflection_probes.push_back({origin, image});
    s.reserve_runtime_array(ptr(rec, 144), 4, 8, probe_count);

    const std::uint64_t lightmap_count = count(rec, 152);
    ZEMT_TRY(iw::StreamRef lightmaps, follow(s, rec, 160, false, 4, 16, lightmap_count));
    const iw::RawRecords lightmap_records = fresh_elements(lightmaps, 16);
    for (std::uint64_t k = 0; k < lightmap_records.size(); ++k) {
        raw::WorldLightmap pair;
        ZEMT_TRY(pair.primary, element_asset(zone, WORLD_IMAGE, lightmaps, lightmap_records, k, 16, 0));
        ZEMT_TRY(pair.secondary, element_asset(zone, WORLD_IMAGE, lightmaps, lightmap_records, k, 16, 8));
        w.lightmaps.push_back(pair);
    }
    s.reserve_runtime_array(ptr(rec, 168), 4, 8, lightmap_count);
    s.reserve_runtime_array(ptr(rec, 176), 4, 8, lightmap_count);
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, WORLD_IMAGE, ptr(rec, 184), at + 184));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, WORLD_IMAGE, ptr(rec, 192), at + 192));

    ZEMT_TRY(iw::StreamRef vertices, follow(s, rec, 208, false, 4, 44, field<std::uint32_t>(rec, 200)));
    ZEMT_TRY_VOID(follow(s, rec, 232, false, 1, 1, field<std::uint32_t>(rec, 224)));
    ZEMT_TRY(iw::StreamRef indices, follow(s, rec, 256, false, 2, 2, field<std::uint32_t>(rec, 248)));
    w.vertices = vertices.bytes;
    w.indices = indices.bytes;
    s.leave();
    return {};
}

platform::Status read_world_light_grid(iw::ZoneStream& s, Bytes rec, raw::GfxWorld& w) {
    iw::WorldLightGrid& grid = w.light_grid;
    w.has_light_regions = field<std::uint8_t>(rec, 264) != 0;
    grid.sun_light_index = field<std::uint32_t>(rec, 268);
    for (std::size_t a = 0; a < 3; ++a) {
        grid.mins[a] = field<std::uint16_t>(rec, 272 + 2 * a);
        grid.maxs[a] = field<std::uint16_t>(rec, 278 + 2 * a);
    }
    grid.row_axis = field<std::uint32_t>(rec, 284);
    grid.col_axis = field<std::uint32_t>(rec, 288);
    s.enter_str("lightGrid");
    ZEMT_TRY(iw::StreamRef row_starts, follow(s, rec, 296, false, 2, 2, light_grid_rows(grid)));
    ZEMT_TRY(iw::StreamRef row_data, follow(s, rec, 312, false, 1, 1, field<std::uint32_t>(rec, 304)));
    ZEMT_TRY(iw::StreamRef entries, follow(s, rec, 328, false, 4, 4, field<std::uint32_t>(rec, 320)));
    ZEMT_TRY(iw::StreamRef colors, follow(s, rec, 344, false, 4, 168, field<std::uint32_t>(rec, 336)));
    s.leave();
    grid.row_starts = row_starts.bytes;
    grid.row_data = row_data.bytes;
    grid.entries = entries.bytes;
    grid.colors = colors.bytes;
    return {};
}

// Steps over the shadow geometry and light region lists, one per primary light.
platform::Status read_world_light_lists(iw::ZoneStream& s, Bytes rec) {
    const std::uint64_t lights = field<std::uint32_t>(rec, 44);
    ZEMT_TRY(iw::StreamRef shadows, follow(s, rec, 656, false, 4, 24, lights));
    const iw::RawRecords shadow_records = fresh_elements(shadows, 24);
    for (std::uint64_t k = 0; k < shadow_records.size(); ++k) {
        const Bytes e = shadow_records[k];
        ZEMT_TRY_VOID(follow(s, e, 8, false, 2, 2, field<std::uint16_t>(e, 0)));
        ZEMT_TRY_VOID(follow(s, e, 16, false, 2, 2, field<std::uint16_t>(e, 2)));
    }
    ZEMT_TRY(iw::StreamRef regions, follow(s, rec, 664, false, 4, 16, lights));
    const iw::RawRecords region_records = fresh_elements(regions, 16);
    for (std::uint64_t k = 0; k < region_records.size(); ++k) {
        const Bytes region = region_records[k];
        ZEMT_TRY(iw::StreamRef hulls, follow(s, region, 8, false, 4, 88, field<std::uint32_t>(region, 0)));
        const iw::RawRecords hull_records = fresh_elements(hulls, 88);
        for (std::uint64_t h = 0; h < hull_records.size(); ++h) {
            const Bytes hull = hull_records[h];
            ZEMT_TRY_VOID(follow(s, hull, 80, false, 4, 20, field<std::uint32_t>(hull, 72)));
        }
    }
    return {};
}

platform::Status read_world_dpvs(Mw2Zone& zone, Bytes rec, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    s.enter_str("dpvs");
    const std::uint64_t smodels = field<std::uint32_t>(rec, 672), static_surfaces = field<std::uint32_t>(rec, 676);
    const std::uint64_t surface_count = field<std::uint32_t>(rec, 24);
    for (std::size_t j = 0; j < 3; ++j) s.reserve_runtime_array(ptr(rec, 728 + 8 * j), 16, 1, smodels);
    for (std::size_t j = 0; j < 3; ++j) s.reserve_runtime_array(ptr(rec, 752 + 8 * j), 16, 1, static_surfaces);
    ZEMT_TRY_VOID(follow(s, rec, 776, false, 2, 2, static_surfaces + field<std::uint32_t>(rec, 680)));
    ZEMT_TRY(iw::StreamRef insts, follow(s, rec, 784, false, 4, 36, smodels));
    w.static_model_insts = insts.bytes;

    ZEMT_TRY(iw::StreamRef surfaces, follow(s, rec, 792, false, 4, 32, surface_count));
    const iw::RawRecords surface_records = fresh_elements(surfaces, 32);
    w.surfaces.reserve(surface_records.size());
    for (std::uint64_t k = 0; k < surface_records.size(); ++k) {
        const Bytes e = surface_records[k];
        raw::WorldSurface surf;
        ZEMT_TRY(surf.material, element_asset(zone, WORLD_MATERIAL, surfaces, surface_records, k, 32, 16));
        surf.vertex_layer_data = field<std::int32_t>(e, 0);
        surf.first_vertex = field<std::int32_t>(e, 4);
        surf.vertex_count = field<std::uint16_t>(e, 8);
        surf.tri_count = field<std::uint16_t>(e, 10);
        surf.base_index = field<std::int32_t>(e, 12);
        surf.lightmap_index = field<std::uint8_t>(e, 24);
        surf.reflection_probe_index = field<std::uint8_t>(e, 25);
        surf.primary_light_index = field<std::uint8_t>(e, 26);
        surf.flags = field<std::uint8_t>(e, 27);
        w.surfaces.push_back(surf);
    }
    ZEMT_TRY_VOID(follow(s, rec, 800, false, 4, 24, surface_count));

    ZEMT_TRY(iw::StreamRef draws, follow(s, rec, 808, false, 4, 88, smodels));
    const iw::RawRecords draw_records = fresh_elements(draws, 88);
    w.static_models.reserve(draw_records.size());
    for (std::uint64_t k = 0; k < draw_records.size(); ++k) {
        const Bytes e = draw_records[k];
        raw::WorldStaticModel m;
        ZEMT_TRY(m.model, element_asset(zone, WORLD_XMODEL, draws, draw_records, k, 88, 56));
        m.placement = floats_at<13>(e, 0);
        m.reflection_probe_index = field<std::uint8_t>(e, 68);
        m.primary_light_index = field<std::uint8_t>(e, 69);
        m.flags = field<std::uint8_t>(e, 70);
        for (std::size_t i = 0; i < 4; ++i) m.ground_lighting[i] = field<std::uint8_t>(e, 72 + i);
        w.static_models.push_back(m);
    }
    s.reserve_runtime_array(ptr(rec, 816), 4, 8, surface_count);
    s.reserve_runtime_array(ptr(rec, 824), 128, 4, field<std::uint32_t>(rec, 720));
    s.leave();
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_mw2_gfx_world(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, GFX_WORLD_RECORD, "gfxworld", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::GfxWorld w;
        w.name = std::string(name);
        ZEMT_TRY(std::optional<std::string_view> base, s.read_string_pointer(ptr(rec, 8)));
        if (base) w.base_name = std::string(*base);
        ZEMT_TRY_VOID(read_world_skies(zone, rec, w));

        // Every per-cell count below takes the clamped count; the record keeps it as stored.
        const std::uint64_t cells = count(rec, 64);
        s.enter_str("dpvsPlanes");
        ZEMT_TRY_VOID(follow(s, rec, 72, true, 4, 20, count(rec, 16)));
        ZEMT_TRY_VOID(follow(s, rec, 80, false, 2, 2, count(rec, 20)));
        s.reserve_runtime_array(ptr(rec, 88), 4, 4, platform::sat_mul(cells, 512));
        s.leave();
        ZEMT_TRY_VOID(read_world_cells(s, rec, cells));
        ZEMT_TRY_VOID(read_world_draw(zone, rec, at, w));
        ZEMT_TRY_VOID(read_world_light_grid(s, rec, w));

        ZEMT_TRY(iw::StreamRef models, follow(s, rec, 360, false, 4, 60, count(rec, 352)));
        const iw::RawRecords model_records = fresh_elements(models, 60);
        w.models.reserve(model_records.size());
        for (std::uint64_t k = 0; k < model_records.size(); ++k) {
            const Bytes m = model_records[k];
            raw::WorldBrushModel model;
            bounds_to_box(m, 24, model.mins, model.maxs);
            model.surface_count = field<std::uint16_t>(m, 52);
            model.start_surface = field<std::uint16_t>(m, 54);
            w.models.push_back(model);
        }
        ZEMT_TRY(iw::StreamRef memory, follow(s, rec, 400, false, 4, 16, count(rec, 396)));
        const iw::RawRecords memory_records = fresh_elements(memory, 16);
        for (std::uint64_t k = 0; k < memory_records.size(); ++k)
            ZEMT_TRY_VOID(element_asset(zone, WORLD_MATERIAL, memory, memory_records, k, 16, 0));

        s.enter_str("sun");
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, WORLD_MATERIAL, ptr(rec, 416), at + 416));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, WORLD_MATERIAL, ptr(rec, 424), at + 424));
        s.leave();
        ZEMT_TRY(w.outdoor_image, iw::read_asset_ref(zone, WORLD_IMAGE, ptr(rec, 584), at + 584));

        // The runtime caches, each product saturating rather than wrapping.
        w.last_sun_primary_light_index = field<std::uint32_t>(rec, 40);
        w.primary_light_count = field<std::uint32_t>(rec, 44);
        const std::uint64_t sun = w.last_sun_primary_light_index, lights = w.primary_light_count;
        const std::uint64_t non_sun_lights = lights > sun + 1 ? lights - sun - 1 : 0;
        const std::uint64_t cell_words = (cells + 31) / 32;
        const std::array<std::uint64_t, 2> dyn_counts{field<std::uint32_t>(rec, 848), field<std::uint32_t>(rec, 852)};
        const std::array<std::uint64_t, 2> dyn_words{field<std::uint32_t>(rec, 840), field<std::uint32_t>(rec, 844)};
        s.reserve_runtime_array(ptr(rec, 592), 4, 4, platform::sat_mul(cell_words, cells));
        s.reserve_runtime_array(ptr(rec, 600), 4, 4, cell_words);
        s.reserve_runtime_array(ptr(rec, 608), 4, 6, dyn_counts[0]);
        s.reserve_runtime_array(ptr(rec, 616), 4, 4, dyn_counts[1]);
        s.reserve_runtime_array(ptr(rec, 624), 4, 4, platform::sat_mul(non_sun_lights, 8192));
        for (std::size_t i = 0; i < 2; ++i)
            s.reserve_runtime_array(ptr(rec, 632 + 8 * i), 4, 4, platform::sat_mul(non_sun_lights, dyn_counts[i]));
        s.reserve_runtime_array(ptr(rec, 648), 1, 1, dyn_counts[0]);

        ZEMT_TRY_VOID(read_world_light_lists(s, rec));
        ZEMT_TRY_VOID(read_world_dpvs(zone, rec, w));

        for (std::size_t i = 0; i < 2; ++i)
            s.reserve_runtime_array(ptr(rec, 856 + 8 * i), 4, 4, platform::sat_mul(dyn_words[i], cells));
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                s.reserve_runtime_array(ptr(rec, 872 + 24 * i + 8 * j), 16, 1, platform::sat_mul(dyn_words[i], 32));
        ZEMT_TRY_VOID(follow(s, rec, 928, false, 4, 56, field<std::uint32_t>(rec, 924)));

        for (std::size_t i = 0; i < 4; ++i) w.lit_surface_ranges[i] = field<std::uint32_t>(rec, 684 + 4 * i);
        for (std::size_t i = 0; i < 2; ++i) w.emissive_surface_range[i] = field<std::uint32_t>(rec, 708 + 4 * i);
        bounds_to_box(rec, 368, w.mins, w.maxs);
        w.cell_count = field<std::int32_t>(rec, 64);
        return Asset(Record(std::move(w)));
    });
}

}  // namespace zemt::bake::mw2::zone
