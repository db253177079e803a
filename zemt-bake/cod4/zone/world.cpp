// The world draw record of a Call of Duty 4 map zone, walked in the game's
// order: the record's arrays, the visibility cells, the lightmaps and light
// grid, the runtime caches the game reserves, the shadow and light region
// lists, then the static visibility section with the surfaces and static
// models.

#include <algorithm>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType GFXWORLD{732, 4, "zemt_bake::cod4::zone::raw::GfxWorld"};

// The asset pointer at byte `offset` of element `k` (of `size` bytes) of an
// array; its slot is known when the array was read just now.
platform::Result<AssetRef> follow_element_asset(Cod4Zone& zone, std::uint8_t type, const iw::StreamRef& arr,
                                                std::uint64_t k, std::uint64_t size, std::uint64_t offset) {
    return iw::read_asset_ref(zone, type, u32(arr.bytes, k * size + offset), slot_of(zone.stream, arr, k * size + offset));
}

platform::Status read_world_cells(iw::ZoneStream& s, Bytes rec) {
    ZEMT_TRY(iw::StreamRef cells, s.read_array_pointer(u32(rec, 260), false, 4, 56, count(rec, 240), std::nullopt));
    for (std::uint64_t i = 0; (i + 1) * 56 <= cells.bytes.size(); ++i) {
        const Bytes c = cells.bytes.subspan(i * 56, 56);
        s.enter(fmt::format("cell[{}]", i));
        ZEMT_TRY(iw::StreamRef trees, s.read_array_pointer(u32(c, 28), false, 4, 44, count(c, 24), std::nullopt));
        for (std::uint64_t k = 0; k + 44 <= trees.bytes.size(); k += 44) {
            const Bytes t = trees.bytes.subspan(k, 44);
            ZEMT_TRY_VOID(s.read_array_pointer(u32(t, 36), true, 2, 2, u16(t, 34), std::nullopt));
        }
        ZEMT_TRY(iw::StreamRef portals, s.read_array_pointer(u32(c, 36), false, 4, 68, count(c, 32), std::nullopt));
        for (std::uint64_t k = 0; k + 68 <= portals.bytes.size(); k += 68) {
            const Bytes p = portals.bytes.subspan(k, 68);
            ZEMT_TRY_VOID(s.read_array_pointer(u32(p, 32), true, 4, 56, 1, std::nullopt));
            ZEMT_TRY_VOID(s.read_array_pointer(u32(p, 36), false, 4, 12, u8(p, 40), std::nullopt));
        }
        ZEMT_TRY_VOID(s.read_array_pointer(u32(c, 44), false, 4, 4, count(c, 40), std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(c, 52), false, 1, 1, u8(c, 48), std::nullopt));
        s.leave();
    }
    return {};
}

platform::Status read_world_dpvs(Cod4Zone& zone, Bytes rec, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    const std::uint64_t smodels = u32(rec, 580), vis = u32(rec, 584), extra = u32(rec, 588);
    for (std::size_t j = 0; j < 3; ++j) s.reserve_runtime_array(u32(rec, 624 + 4 * j), 1, 1, smodels);
    for (std::size_t j = 0; j < 3; ++j) s.reserve_runtime_array(u32(rec, 636 + 4 * j), 1, 1, vis);
    s.reserve_runtime_array(u32(rec, 648), 128, 4, platform::sat_mul(2, u32(rec, 616)));
    ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 652), false, 2, 2, vis + extra, std::nullopt));
    ZEMT_TRY(iw::StreamRef info, s.read_array_pointer(u32(rec, 656), false, 4, 28, smodels, std::nullopt));
    w.static_model_info = info.bytes;

    ZEMT_TRY(iw::StreamRef surfaces, s.read_array_pointer(u32(rec, 660), false, 4, 48, count(rec, 24), std::nullopt));
    w.surfaces.reserve(surfaces.bytes.size() / 48);
    for (std::uint64_t i = 0; (i + 1) * 48 <= surfaces.bytes.size(); ++i) {
        const Bytes e = surfaces.bytes.subspan(i * 48, 48);
        s.enter(fmt::format("surface[{}]", i));
        raw::WorldSurface surf;
        ZEMT_TRY(surf.material, follow_element_asset(zone, MATERIAL_TYPE, surfaces, i, 48, 16));
        s.leave();
        surf.first_vertex = static_cast<std::int32_t>(count(e, 4));
        surf.base_index = static_cast<std::int32_t>(count(e, 12));
        surf.vertex_count = u16(e, 8);
        surf.tri_count = u16(e, 10);
        surf.lightmap_index = u8(e, 20);
        surf.reflection_probe_index = u8(e, 21);
        surf.primary_light_index = u8(e, 22);
        surf.flags = u8(e, 23);
        surf.bounds = floats_at<6>(e, 24);
        w.surfaces.push_back(surf);
    }
    ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 664), false, 4, 32, count(rec, 224), std::nullopt));

    ZEMT_TRY(iw::StreamRef placed, s.read_array_pointer(u32(rec, 668), false, 4, 76, smodels, std::nullopt));
    w.static_models.reserve(placed.bytes.size() / 76);
    for (std::uint64_t i = 0; (i + 1) * 76 <= placed.bytes.size(); ++i) {
        const Bytes e = placed.bytes.subspan(i * 76, 76);
        s.enter(fmt::format("smodel[{}]", i));
        raw::WorldStaticModel m;
        ZEMT_TRY(m.model, follow_element_asset(zone, XMODEL_TYPE, placed, i, 76, 56));
        s.leave();
        m.cull_distance = f32_at(e, 0);
        m.origin = floats_at<3>(e, 4);
        m.axis = floats_at<9>(e, 16);
        m.scale = f32_at(e, 52);
        m.model_byte = u8(e, 68);
        m.light_index = u8(e, 69);
        m.model_flags = u8(e, 72);
        w.static_models.push_back(m);
    }
    s.reserve_runtime_array(u32(rec, 672), 4, 8, vis);
    s.reserve_runtime_array(u32(rec, 676), 128, 4, u32(rec, 620));
    const std::uint64_t cells = count(rec, 240);
    for (std::size_t i = 0; i < 2; ++i)
        s.reserve_runtime_array(u32(rec, 700 + 4 * i), 4, 4, platform::sat_mul(u32(rec, 684 + 4 * i), cells));
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            s.reserve_runtime_array(u32(rec, 708 + 12 * i + 4 * j), 16, 32, u32(rec, 684 + 4 * i));
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_iw3_gfxworld(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, GFXWORLD, "gfxworld", [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::GfxWorld w;
        w.name = std::string(name);
        ZEMT_TRY(std::optional<std::string_view> second, s.read_string_pointer(u32(rec, 4)));
        if (second) w.second_name.assign(second->begin(), second->end());
        ZEMT_TRY(iw::StreamRef indices, s.read_array_pointer(u32(rec, 20), false, 2, 2, count(rec, 16), std::nullopt));
        w.indices = indices.bytes;
        ZEMT_TRY(iw::StreamRef sky, s.read_array_pointer(u32(rec, 36), false, 4, 4, count(rec, 32), std::nullopt));
        w.sky_surfaces.resize(sky.bytes.size() / 4);
        if (!w.sky_surfaces.empty()) std::memcpy(w.sky_surfaces.data(), sky.bytes.data(), w.sky_surfaces.size() * 4);

        s.enter("skyImage");
        ZEMT_TRY(w.sky_image, iw::read_asset_ref(zone, IMAGE_TYPE, u32(rec, 40), at + 40));
        s.leave();

        s.enter("sunLight");
        ZEMT_TRY(iw::StreamRef sun, s.read_array_pointer(u32(rec, 200), true, 4, 64, 1, std::nullopt));
        if (sun.bytes.size() >= 64) {
            raw::WorldSunLight light;
            light.color = floats_at<3>(sun.bytes, 4);
            light.direction = floats_at<3>(sun.bytes, 16);
            if (sun.read_now) {
                ZEMT_TRY(light.def, iw::read_asset_ref(zone, LIGHTDEF_TYPE, u32(sun.bytes, 60), position_of(s, sun.bytes) + 60));
            }
            w.sun_light = light;
        }
        s.leave();

        const std::uint64_t probe_count = u32(rec, 228);
        s.enter("reflectionProbes");
        ZEMT_TRY(iw::StreamRef probes, s.read_array_pointer(u32(rec, 232), false, 4, 16, probe_count, std::nullopt));
        for (std::uint64_t i = 0; (i + 1) * 16 <= probes.bytes.size(); ++i) {
            raw::WorldProbe probe;
            probe.origin = floats_at<3>(probes.bytes, i * 16);
            ZEMT_TRY(probe.image, follow_element_asset(zone, IMAGE_TYPE, probes, i, 16, 12));
            w.reflection_probes.push_back(probe);
        }
        s.leave();
        s.reserve_runtime_array(u32(rec, 236), 4, 4, probe_count);

        const std::uint64_t cells = count(rec, 240);
        s.enter("dpvsPlanes");
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 244), true, 4, 20, count(rec, 8), std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 248), false, 2, 2, count(rec, 12), std::nullopt));
        s.reserve_runtime_array(u32(rec, 252), 4, 4, platform::sat_mul(cells, 256));
        s.leave();
        ZEMT_TRY_VOID(read_world_cells(s, rec));

        const std::uint64_t lightmap_count = count(rec, 264);
        ZEMT_TRY(iw::StreamRef lightmaps, s.read_array_pointer(u32(rec, 268), false, 4, 8, lightmap_count, std::nullopt));
        for (std::uint64_t i = 0; (i + 1) * 8 <= lightmaps.bytes.size(); ++i) {
            s.enter(fmt::format("lightmap[{}]", i));
            raw::WorldLightmap pair;
            ZEMT_TRY(pair.primary, follow_element_asset(zone, IMAGE_TYPE, lightmaps, i, 8, 0));
            ZEMT_TRY(pair.secondary, follow_element_asset(zone, IMAGE_TYPE, lightmaps, i, 8, 4));
            w.lightmaps.push_back(pair);
            s.leave();
        }

        iw::WorldLightGrid& grid = w.light_grid;
        for (std::size_t a = 0; a < 3; ++a) {
            grid.mins[a] = u16(rec, 280 + 2 * a);
            grid.maxs[a] = u16(rec, 286 + 2 * a);
        }
        grid.row_axis = u32(rec, 292);
        grid.col_axis = u32(rec, 296);
        const std::size_t ra = std::min<std::uint32_t>(grid.row_axis, 2);
        const std::uint64_t rows = grid.maxs[ra] < grid.mins[ra] ? 1 : std::uint64_t{grid.maxs[ra]} - grid.mins[ra] + 1;
        s.enter("lightGrid");
        ZEMT_TRY(iw::StreamRef row_starts, s.read_array_pointer(u32(rec, 300), false, 2, 2, rows, std::nullopt));
        ZEMT_TRY(iw::StreamRef row_data, s.read_array_pointer(u32(rec, 308), false, 1, 1, u32(rec, 304), std::nullopt));
        ZEMT_TRY(iw::StreamRef entries, s.read_array_pointer(u32(rec, 316), false, 4, 4, u32(rec, 312), std::nullopt));
        ZEMT_TRY(iw::StreamRef colors, s.read_array_pointer(u32(rec, 324), false, 4, 168, u32(rec, 320), std::nullopt));
        s.leave();
        grid.row_starts = row_starts.bytes;
        grid.row_data = row_data.bytes;
        grid.entries = entries.bytes;
        grid.colors = colors.bytes;
        s.reserve_runtime_array(u32(rec, 328), 4, 4, lightmap_count);
        s.reserve_runtime_array(u32(rec, 332), 4, 4, lightmap_count);

        ZEMT_TRY(iw::StreamRef models, s.read_array_pointer(u32(rec, 340), false, 4, 56, count(rec, 336), std::nullopt));
        const iw::RawRecords projected = iw::project_raw_array_or_default(models, {});
        for (std::uint64_t i = 0; i < projected.size(); ++i) {
            const Bytes m = projected[i];
            w.models.push_back({floats_at<6>(m, 0), u16(m, 24), u16(m, 26)});
        }

        s.enter("materialMemory");
        ZEMT_TRY(iw::StreamRef memory, s.read_array_pointer(u32(rec, 376), false, 4, 8, count(rec, 372), std::nullopt));
        for (std::uint64_t i = 0; (i + 1) * 8 <= memory.bytes.size(); ++i)
            ZEMT_TRY_VOID(follow_element_asset(zone, MATERIAL_TYPE, memory, i, 8, 0));
        s.leave();
        s.enter("vertices");
        ZEMT_TRY(iw::StreamRef vertices, s.read_array_pointer(u32(rec, 52), false, 4, 44, u32(rec, 48), std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(rec, 64), false, 1, 1, u32(rec, 60), std::nullopt));
        s.leave();
        w.vertices = vertices.bytes;

        s.enter("sunflare");
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(rec, 384), at + 384));
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(rec, 388), at + 388));
        s.leave();
        s.enter("outdoorImage");
        ZEMT_TRY(w.outdoor_image, iw::read_asset_ref(zone, IMAGE_TYPE, u32(rec, 540), at + 540));
        s.leave();

        w.last_sun_primary_light_index = u32(rec, 216);
        w.light_count = u32(rec, 220);
        const std::uint64_t lights = w.light_count > w.last_sun_primary_light_index ? w.light_count - w.last_sun_primary_light_index - 1 : 0;
        const std::uint64_t dyn_models = u32(rec, 692), dyn_brushes = u32(rec, 696);
        s.reserve_runtime_array(u32(rec, 544), 4, 4, platform::sat_mul(cells, (cells + 31) / 32));
        s.reserve_runtime_array(u32(rec, 548), 4, 6, dyn_models);
        s.reserve_runtime_array(u32(rec, 552), 4, 4, dyn_brushes);
        s.reserve_runtime_array(u32(rec, 556), 4, 4, platform::sat_mul(lights, 4096));
        s.reserve_runtime_array(u32(rec, 560), 4, 4, platform::sat_mul(dyn_models, lights));
        s.reserve_runtime_array(u32(rec, 564), 4, 4, platform::sat_mul(dyn_brushes, lights));
        s.reserve_runtime_array(u32(rec, 568), 1, 1, dyn_models);

        s.enter("shadowGeom");
        ZEMT_TRY(iw::StreamRef shadows, s.read_array_pointer(u32(rec, 572), false, 4, 12, w.light_count, std::nullopt));
        for (std::uint64_t k = 0; k + 12 <= shadows.bytes.size(); k += 12) {
            const Bytes e = shadows.bytes.subspan(k, 12);
            ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 4), false, 2, 2, u16(e, 0), std::nullopt));
            ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 8), false, 2, 2, u16(e, 2), std::nullopt));
        }
        s.leave();
        s.enter("lightRegion");
        ZEMT_TRY(iw::StreamRef regions, s.read_array_pointer(u32(rec, 576), false, 4, 8, w.light_count, std::nullopt));
        for (std::uint64_t k = 0; k + 8 <= regions.bytes.size(); k += 8) {
            const Bytes r = regions.bytes.subspan(k, 8);
            ZEMT_TRY(iw::StreamRef hulls, s.read_array_pointer(u32(r, 4), false, 4, 80, u32(r, 0), std::nullopt));
            for (std::uint64_t h = 0; h + 80 <= hulls.bytes.size(); h += 80) {
                const Bytes hull = hulls.bytes.subspan(h, 80);
                ZEMT_TRY_VOID(s.read_array_pointer(u32(hull, 76), false, 4, 20, u32(hull, 72), std::nullopt));
            }
        }
        s.leave();

        s.enter("dpvs");
        ZEMT_TRY_VOID(read_world_dpvs(zone, rec, w));
        s.leave();

        std::memcpy(w.sun_settings.data(), rec.data() + 72, 128);
        for (std::size_t i = 0; i < 6; ++i) w.surface_ranges[i] = u32(rec, 592 + 4 * i);
        w.sun_color = floats_at<3>(rec, 204);
        w.mins = floats_at<3>(rec, 344);
        w.maxs = floats_at<3>(rec, 356);
        w.cell_count = field<std::int32_t>(rec, 240);
        grid.sun_light_index = w.last_sun_primary_light_index;
        return Asset(Record(std::move(w)));
    });
}

}  // namespace zemt::bake::cod4::zone
