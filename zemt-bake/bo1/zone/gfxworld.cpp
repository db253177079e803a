// The world draw record of a Black Ops map zone (gfxworld), walked in the
// order the game stores what its 1,084-byte header points to: the stream
// info, the sky, the sun and its light, the visibility planes and cells,
// the draw arrays (reflection probes, lightmaps, scorch images, vertices
// and indices), the light grid, brush models, material memory, the sun
// flares and the outdoor image, the runtime caches the game reserves, the
// shadow and light region lists, the static visibility section with the
// surfaces and static models, the dynamic entity caches, the levels of
// detail and the water. The big arrays the scene reads stay views of the
// zone; the rest is stepped over.

#include <algorithm>
#include <cstring>

#include "platform/saturating.hpp"
#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType GFXWORLD_HEADER = header(1084, "zemt_bake::bo1::zone::raw::GfxWorld");

using platform::sat_mul;

// One cell read now: its entries (each with its list), its blocks (each
// with its shared record and its list), then two lists of its own.
platform::Status walk_cell(iw::ZoneStream& s, Bytes cell) {
    ZEMT_TRY(iw::StreamRef entries, own_array(s, u32(cell, 0x1C), 4, 40, count(cell, 0x18)));
    const iw::RawRecords entry_records = fresh_records(entries, 40);
    for (std::uint64_t k = 0; k < entry_records.size(); ++k) {
        const Bytes e = entry_records[k];
        ZEMT_TRY_VOID(shared_array(s, u32(e, 0x20), 2, 2, u16(e, 0x1E)));
    }
    ZEMT_TRY(iw::StreamRef blocks, own_array(s, u32(cell, 0x24), 4, 68, count(cell, 0x20)));
    const iw::RawRecords block_records = fresh_records(blocks, 68);
    for (std::uint64_t k = 0; k < block_records.size(); ++k) {
        const Bytes b = block_records[k];
        ZEMT_TRY_VOID(shared_array(s, u32(b, 0x20), 4, 56, 1));
        ZEMT_TRY_VOID(own_array(s, u32(b, 0x24), 4, 12, u8(b, 0x28)));
    }
    ZEMT_TRY_VOID(own_array(s, u32(cell, 0x2C), 4, 4, count(cell, 0x28)));
    return ignore_value(own_array(s, u32(cell, 0x34), 1, 1, u8(cell, 0x30)));
}

// The draw arrays: probes, lightmaps, scorch images, vertices and indices.
platform::Status read_draw(Bo1Zone& zone, Bytes rec, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    s.enter_str("draw");
    const std::uint64_t probe_count = u32(rec, 0x158);
    ZEMT_TRY(iw::StreamRef probes, own_array(s, u32(rec, 0x15C), 4, 24, probe_count));
    const iw::RawRecords probe_records = iw::raw_array_to_vec(probes.bytes, 24);
    w.reflection_probes.reserve(probe_records.size());
    for (std::uint64_t k = 0; k < probe_records.size(); ++k) {
        const Bytes p = probe_records[k];
        raw::GfxReflectionProbe probe{floats_at<3>(p, 0), std::nullopt};
        ZEMT_TRY(probe.image, array_ref(zone, IMAGE_TYPE, probes, k, 24, 0x0C));
        if (probes.read_now) ZEMT_TRY_VOID(own_array(s, u32(p, 0x10), 4, 96, u32(p, 0x14)));
        w.reflection_probes.push_back(probe);
    }
    s.reserve_runtime_array(u32(rec, 0x160), 4, 4, probe_count);

    const std::uint64_t lightmap_count = count(rec, 0x164);
    ZEMT_TRY(iw::StreamRef lightmaps, own_array(s, u32(rec, 0x168), 4, 12, lightmap_count));
    const iw::RawRecords lightmap_records = iw::raw_array_to_vec(lightmaps.bytes, 12);
    w.lightmaps.reserve(lightmap_records.size());
    for (std::uint64_t k = 0; k < lightmap_records.size(); ++k) {
        s.enter(indexed("lightmap", k));
        raw::GfxLightmapImages images;
        for (std::size_t j = 0; j < 3; ++j) {
            ZEMT_TRY(images.images[j], array_ref(zone, IMAGE_TYPE, lightmaps, k, 12, 4 * j));
        }
        s.leave();
        w.lightmaps.push_back(images);
    }
    for (std::size_t off : {0x16C, 0x170, 0x174}) s.reserve_runtime_array(u32(rec, off), 4, 4, lightmap_count);

    s.enter_str("terrainScorchImages");
    for (std::size_t off = 0x178; off < 0x1F4; off += 4) ZEMT_TRY_VOID(read_ref(zone, IMAGE_TYPE, rec, off));
    s.leave();

    s.enter_str("vertices");
    ZEMT_TRY(iw::StreamRef vertices, own_array(s, u32(rec, 0x1F8), 4, 44, u32(rec, 0x1F4)));
    ZEMT_TRY_VOID(own_array(s, u32(rec, 0x204), 1, 1, u32(rec, 0x200)));
    s.leave();
    ZEMT_TRY(iw::StreamRef indices, own_array(s, u32(rec, 0x214), 2, 2, count(rec, 0x210)));
    s.leave();
    w.vertices = vertices.bytes;
    w.indices = indices.bytes;
    return {};
}

// The light grid: one u16 row start a row along the row axis (z past it).
platform::Status read_light_grid(iw::ZoneStream& s, Bytes rec, raw::GfxWorld& w) {
    raw::GfxLightGrid& g = w.light_grid;
    g.has_light_regions = u8(rec, 0x218) != 0;
    g.sun_light_index = w.sun_light_index;
    for (std::size_t a = 0; a < 3; ++a) {
        g.mins[a] = u16(rec, 0x220 + 2 * a);
        g.maxs[a] = u16(rec, 0x226 + 2 * a);
    }
    g.row_axis = u32(rec, 0x22C);
    g.col_axis = u32(rec, 0x230);
    const std::size_t a = std::min<std::uint32_t>(g.row_axis, 2);
    const std::uint64_t rows = (g.maxs[a] > g.mins[a] ? std::uint64_t{g.maxs[a]} - g.mins[a] : 0) + 1;
    s.enter_str("lightGrid");
    ZEMT_TRY(iw::StreamRef row_starts, own_array(s, u32(rec, 0x234), 2, 2, rows));
    ZEMT_TRY(iw::StreamRef raw_rows, own_array(s, u32(rec, 0x23C), 4, 1, u32(rec, 0x238)));
    ZEMT_TRY(iw::StreamRef entries, own_array(s, u32(rec, 0x244), 4, 4, u32(rec, 0x240)));
    ZEMT_TRY(iw::StreamRef colours, own_array(s, u32(rec, 0x24C), 4, 168, u32(rec, 0x248)));
    s.leave();
    g.row_starts = row_starts.bytes;
    g.raw_rows = raw_rows.bytes;
    g.entries = entries.bytes;
    g.colours = colours.bytes;
    return {};
}

// A shadow geometry entry and a light region entry a primary light.
platform::Status walk_light_lists(iw::ZoneStream& s, Bytes rec) {
    const std::uint64_t lights = u32(rec, 0x100);
    s.enter_str("shadowGeom");
    ZEMT_TRY(iw::StreamRef shadows, own_array(s, u32(rec, 0x33C), 4, 12, lights));
    const iw::RawRecords shadow_records = fresh_records(shadows, 12);
    for (std::uint64_t k = 0; k < shadow_records.size(); ++k) {
        const Bytes e = shadow_records[k];
        ZEMT_TRY_VOID(own_array(s, u32(e, 0x04), 2, 2, u16(e, 0x00)));
        ZEMT_TRY_VOID(own_array(s, u32(e, 0x08), 2, 2, u16(e, 0x02)));
    }
    s.leave();
    s.enter_str("lightRegion");
    ZEMT_TRY(iw::StreamRef regions, own_array(s, u32(rec, 0x340), 4, 8, lights));
    const iw::RawRecords region_records = fresh_records(regions, 8);
    for (std::uint64_t k = 0; k < region_records.size(); ++k) {
        const Bytes e = region_records[k];
        ZEMT_TRY(iw::StreamRef hulls, own_array(s, u32(e, 0x04), 4, 80, u32(e, 0x00)));
        const iw::RawRecords hull_records = fresh_records(hulls, 80);
        for (std::uint64_t h = 0; h < hull_records.size(); ++h)
            ZEMT_TRY_VOID(own_array(s, u32(hull_records[h], 0x4C), 4, 20, u32(hull_records[h], 0x48)));
    }
    s.leave();
    return {};
}

// The static visibility section.
platform::Status read_dpvs(Bo1Zone& zone, Bytes rec, raw::GfxWorld& w) {
    iw::ZoneStream& s = zone.stream;
    const std::uint64_t smodels = u32(rec, 0x344), ssurfaces = u32(rec, 0x34C);
    s.enter_str("dpvs");
    for (std::size_t off : {0x370, 0x374, 0x378}) s.reserve_runtime_array(u32(rec, off), 4, 1, smodels);
    for (std::size_t off : {0x37C, 0x380, 0x384}) s.reserve_runtime_array(u32(rec, off), 4, 1, ssurfaces);
    s.reserve_runtime_array(u32(rec, 0x388), 4, 1, smodels);
    s.reserve_runtime_array(u32(rec, 0x38C), 4, 1, ssurfaces);
    s.reserve_runtime_array(u32(rec, 0x390), 128, 4, sat_mul(2, u32(rec, 0x368)));
    ZEMT_TRY_VOID(own_array(s, u32(rec, 0x394), 2, 2, ssurfaces));
    ZEMT_TRY(iw::StreamRef smodel_records, own_array(s, u32(rec, 0x398), 4, 40, smodels));
    w.static_model_records = smodel_records.bytes;

    ZEMT_TRY(iw::StreamRef surfaces, own_array(s, u32(rec, 0x39C), 16, 80, count(rec, 0x010)));
    const iw::RawRecords surface_records = iw::raw_array_to_vec(surfaces.bytes, 80);
    w.surfaces.reserve(surface_records.size());
    for (std::uint64_t i = 0; i < surface_records.size(); ++i) {
        const Bytes e = surface_records[i];
        raw::GfxWorldSurface surf;
        s.enter(indexed("surface", i));
        ZEMT_TRY(surf.material, array_ref(zone, MATERIAL_TYPE, surfaces, i, 80, 0x30));
        s.leave();
        surf.first_vertex = static_cast<std::int32_t>(count(e, 0x1C));
        surf.counts = u32(e, 0x20);
        surf.base_index = static_cast<std::int32_t>(count(e, 0x24));
        surf.info = {u8(e, 0x34), u8(e, 0x35), u8(e, 0x36), u8(e, 0x37)};
        surf.bounds = floats_at<6>(e, 0x38);
        w.surfaces.push_back(surf);
    }
    ZEMT_TRY_VOID(own_array(s, u32(rec, 0x3A0), 4, 32, count(rec, 0x104)));

    ZEMT_TRY(iw::StreamRef models, own_array(s, u32(rec, 0x3A4), 4, 76, smodels));
    const iw::RawRecords model_records = iw::raw_array_to_vec(models.bytes, 76);
    w.static_models.reserve(model_records.size());
    for (std::uint64_t i = 0; i < model_records.size(); ++i) {
        const Bytes e = model_records[i];
        raw::GfxStaticModel m;
        s.enter(indexed("smodel", i));
        ZEMT_TRY(m.model, array_ref(zone, XMODEL_TYPE, models, i, 76, 0x38));
        s.leave();
        m.placement = words_at<13>(e, 0);
        m.flags = u32(e, 0x34);
        m.byte_3c = u8(e, 0x3C);
        m.byte_4a = u8(e, 0x4A);
        m.byte_4b = u8(e, 0x4B);
        w.static_models.push_back(m);
    }
    s.reserve_runtime_array(u32(rec, 0x3A8), 4, 8, ssurfaces);
    s.reserve_runtime_array(u32(rec, 0x3AC), 128, 4, u32(rec, 0x36C));
    s.leave();
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_bo1_gfxworld(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {GFXWORLD_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::GfxWorld w;
        w.name = std::string(without_commas(name));
        ZEMT_TRY(std::optional<std::string_view> base, s.read_string_pointer(u32(rec, 0x004)));
        if (base) w.base_name = std::string(*base);

        s.enter_str("streamInfo");
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x018), 4, 32, count(rec, 0x014)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x020), 4, 4, count(rec, 0x01C)));
        s.leave();

        ZEMT_TRY(iw::StreamRef sky, own_array(s, u32(rec, 0x028), 4, 4, count(rec, 0x024)));
        const iw::RawRecords sky_words = iw::raw_array_to_vec(sky.bytes, 4);
        w.sky_surfaces.reserve(sky_words.size());
        for (std::uint64_t k = 0; k < sky_words.size(); ++k) w.sky_surfaces.push_back(sky_words.get<std::uint32_t>(k));
        s.enter_str("skyImage");
        ZEMT_TRY(w.sky_image, read_ref(zone, IMAGE_TYPE, rec, 0x02C));
        s.leave();
        ZEMT_TRY_VOID(read_string(s, rec, 0x034));
        std::copy_n(rec.begin() + 0x038, w.sun_params.size(), w.sun_params.begin());

        s.enter_str("sunLight");
        ZEMT_TRY(iw::StreamRef sun, shared_array(s, u32(rec, 0x0EC), 16, 368, 1));
        if (!sun.null) {
            raw::GfxSunLight light{std::nullopt, floats_at<3>(sun.bytes, 0x04), floats_at<3>(sun.bytes, 0x10)};
            if (sun.read_now) {
                ZEMT_TRY(light.def, array_ref(zone, LIGHTDEF_TYPE, sun, 0, 368, 0x3C));
            }
            w.sun_light = light;
        }
        s.leave();
        w.sun_extra = words_at<3>(rec, 0x0F0);
        w.sun_light_index = u32(rec, 0x0FC);
        w.primary_light_count = u32(rec, 0x100);
        w.cell_count = u32(rec, 0x140);

        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x10C), 4, 32, u32(rec, 0x108)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x114), 4, 16, u32(rec, 0x110)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x11C), 4, 16, u32(rec, 0x118)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x124), 4, 24, u32(rec, 0x120)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x12C), 4, 16, u32(rec, 0x128)));

        const std::uint64_t cells = count(rec, 0x140);
        s.enter_str("dpvsPlanes");
        ZEMT_TRY_VOID(shared_array(s, u32(rec, 0x144), 4, 20, count(rec, 0x008)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x148), 2, 2, count(rec, 0x00C)));
        s.reserve_runtime_array(u32(rec, 0x14C), 4, 4, sat_mul(cells, 512));
        s.leave();

        ZEMT_TRY(iw::StreamRef cell_array, own_array(s, u32(rec, 0x154), 4, 56, cells));
        const iw::RawRecords cell_records = fresh_records(cell_array, 56);
        for (std::uint64_t i = 0; i < cell_records.size(); ++i) {
            s.enter(indexed("cell", i));
            ZEMT_TRY_VOID(walk_cell(s, cell_records[i]));
            s.leave();
        }

        ZEMT_TRY_VOID(read_draw(zone, rec, w));
        ZEMT_TRY_VOID(read_light_grid(s, rec, w));

        ZEMT_TRY(iw::StreamRef brush_models, own_array(s, u32(rec, 0x254), 4, 60, count(rec, 0x250)));
        const iw::RawRecords brush_records = iw::raw_array_to_vec(brush_models.bytes, 60);
        w.brush_models.reserve(brush_records.size());
        for (std::uint64_t k = 0; k < brush_records.size(); ++k)
            w.brush_models.push_back({floats_at<6>(brush_records[k], 0x18), u32(brush_records[k], 0x30)});
        w.mins = floats_at<3>(rec, 0x258);
        w.maxs = floats_at<3>(rec, 0x264);

        s.enter_str("materialMemory");
        ZEMT_TRY(iw::StreamRef memory, own_array(s, u32(rec, 0x278), 4, 8, count(rec, 0x274)));
        const iw::RawRecords memory_records = iw::raw_array_to_vec(memory.bytes, 8);
        for (std::uint64_t k = 0; k < memory_records.size(); ++k)
            ZEMT_TRY_VOID(array_ref(zone, MATERIAL_TYPE, memory, k, 8, 0));
        s.leave();
        s.enter_str("sunflare");
        ZEMT_TRY_VOID(read_ref(zone, MATERIAL_TYPE, rec, 0x280));
        ZEMT_TRY_VOID(read_ref(zone, MATERIAL_TYPE, rec, 0x284));
        s.leave();
        s.enter_str("outdoorImage");
        ZEMT_TRY(w.outdoor_image, read_ref(zone, IMAGE_TYPE, rec, 0x31C));
        s.leave();

        // The runtime caches; the shadowed light count S is the primary
        // lights after the sun's, none when there are no more.
        const std::uint64_t dyn_a = u32(rec, 0x3BC), dyn_b = u32(rec, 0x3C0);
        const std::uint64_t after_sun = w.primary_light_count > w.sun_light_index
                                            ? std::uint64_t{w.primary_light_count} - w.sun_light_index
                                            : 0;
        const std::uint64_t shadowed = after_sun > 0 ? after_sun - 1 : 0;
        s.reserve_runtime_array(u32(rec, 0x320), 4, 4, sat_mul(cells, (cells + 31) / 32));
        s.reserve_runtime_array(u32(rec, 0x324), 4, 6, dyn_a);
        s.reserve_runtime_array(u32(rec, 0x328), 4, 4, dyn_b);
        s.reserve_runtime_array(u32(rec, 0x32C), 4, 4, sat_mul(shadowed, 8192));
        s.reserve_runtime_array(u32(rec, 0x330), 4, 4, sat_mul(shadowed, dyn_a));
        s.reserve_runtime_array(u32(rec, 0x334), 4, 4, sat_mul(shadowed, dyn_b));
        s.reserve_runtime_array(u32(rec, 0x338), 4, 1, dyn_a);

        ZEMT_TRY_VOID(walk_light_lists(s, rec));
        w.dpvs_words = words_at<6>(rec, 0x350);
        ZEMT_TRY_VOID(read_dpvs(zone, rec, w));

        const std::uint64_t dyn_c0 = u32(rec, 0x3B4), dyn_c1 = u32(rec, 0x3B8);
        s.reserve_runtime_array(u32(rec, 0x3C4), 4, 4, sat_mul(dyn_c0, cells));
        s.reserve_runtime_array(u32(rec, 0x3C8), 4, 4, sat_mul(dyn_c1, cells));
        for (std::size_t j = 0; j < 6; ++j)
            s.reserve_runtime_array(u32(rec, 0x3CC + 4 * j), 16, 1, sat_mul(j < 3 ? dyn_c0 : dyn_c1, 32));

        s.enter_str("worldLod");
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x3E8), 4, 24, u32(rec, 0x3E4)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x3F0), 4, 12, u32(rec, 0x3EC)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x3F8), 4, 4, u32(rec, 0x3F4)));
        s.leave();
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x400), 4, 16, u32(rec, 0x3FC) / 16));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x408), 4, 16, u32(rec, 0x404) / 16));

        s.enter_str("waterMaterial");
        for (std::size_t off : {0x410, 0x414, 0x418}) ZEMT_TRY_VOID(read_ref(zone, MATERIAL_TYPE, rec, off));
        s.leave();
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x420), 4, 68, u32(rec, 0x41C)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x428), 4, 24, u32(rec, 0x424)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x434), 4, 56, u32(rec, 0x42C)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 0x438), 4, 24, u32(rec, 0x430)));
        return Asset(Record(std::move(w)));
    });
}

}  // namespace zemt::bake::bo1::zone
