#pragma once
// Call of Duty 4 map records for tests, fuzz seeds and benchmarks, on the
// record writers of cod4_zone_fixtures.hpp: the model (type 3), the world
// draw record (type 16) and the collision map (types 10 and 11). Each writer
// lays the record's fields at their offsets, sets a pointer inline when its
// spec holds data for it, and writes that data in the order the game stores
// it. `patch` edits the record last (counts that lie, runtime pointers).
// Then the fixture map zone mp_zemt_cod4 and the common_mp zone beside it.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace cod4test {

using Patch = std::function<void(Rec&)>;

inline std::uint32_t on(bool b) { return b ? INL : 0u; }
template <class T>
inline std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// -- models (type 3) --

struct RigidRunSpec {
    std::uint16_t bone_offset = 0, vertex_count = 0, triangle_offset = 0, triangle_count = 0;
    bool tree = false;  // a collision tree of 2 nodes and 3 leaves
};
struct ModelSurfaceSpec {
    std::uint16_t vertex_count = 0;
    std::vector<std::uint8_t> vertices;  // 32 bytes a vertex; zeros when shorter
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::array<std::int16_t, 4> blend{};
    std::vector<RigidRunSpec> runs;
};
struct CollisionSurfaceSpec {
    std::vector<std::array<float, 12>> triangles;
    std::array<float, 3> mins{}, maxs{};
    std::int32_t bone = 0;
    std::uint32_t contents = 1, surface_flags = 0;
};
struct XModelSpec {
    std::string name;
    std::uint8_t bone_count = 0, root_bone_count = 0;
    std::vector<std::uint16_t> bone_names;  // script string indices
    std::vector<ModelSurfaceSpec> surfaces;
    std::vector<std::uint32_t> material_pointers;  // one per surface; INL takes the next of `materials`
    std::vector<MaterialSpec> materials;
    std::vector<std::tuple<float, std::uint16_t, std::uint16_t>> lods;  // distance, surface count, first surface
    std::optional<std::uint16_t> lod_count;
    std::vector<CollisionSurfaceSpec> collision;
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::uint32_t contents = 0;
    std::uint8_t flags = 0;
    std::optional<std::string> phys_preset;
    bool phys_geometry = false;  // one geometry of one brush with two inline sides
    Patch patch;
};

inline Rec xmodel_record(const XModelSpec& m) {
    Rec r(220);
    const bool bones = m.bone_count > 0;
    r.u8(4, m.bone_count).u8(5, m.root_bone_count).u8(6, static_cast<std::uint8_t>(m.surfaces.size()));
    r.u32(8, on(!m.bone_names.empty()));
    for (std::size_t o : {12, 16, 20, 24, 28}) r.u32(o, on(bones));
    r.u32(32, on(!m.surfaces.empty())).u32(36, on(!m.material_pointers.empty()));
    for (std::size_t k = 0; k < m.lods.size() && k < 4; ++k)
        r.f32(40 + 28 * k, std::get<0>(m.lods[k])).u16(44 + 28 * k, std::get<1>(m.lods[k])).u16(46 + 28 * k, std::get<2>(m.lods[k]));
    r.u32(152, on(!m.collision.empty())).i32(156, static_cast<std::int32_t>(m.collision.size()));
    r.u32(160, m.contents).u32(164, on(bones)).f32(168, m.radius);
    for (int i = 0; i < 3; ++i) r.f32(172 + 4 * i, m.mins[i]).f32(184 + 4 * i, m.maxs[i]);
    r.u16(196, m.lod_count.value_or(static_cast<std::uint16_t>(m.lods.size()))).u8(208, m.flags);
    r.u32(212, on(m.phys_preset.has_value())).u32(216, on(m.phys_geometry));
    if (m.patch) m.patch(r);
    return r;
}

inline void write_xmodel_data(ZoneWriter& z, const XModelSpec& m) {
    const std::size_t n = m.bone_count > m.root_bone_count ? m.bone_count - m.root_bone_count : 0;
    if (!m.bone_names.empty()) put_aligned(z, 2, bytes_of(m.bone_names));
    if (m.bone_count > 0) {
        put_aligned(z, 1, filled(n, 1));
        put_aligned(z, 2, filled(n * 8, 2));
        put_aligned(z, 4, filled(n * 16, 3));
        put_aligned(z, 1, filled(m.bone_count, 4));
        put_aligned(z, 4, filled(m.bone_count * 32, 5));
    }
    if (!m.surfaces.empty()) {
        z.align(4);
        for (const ModelSurfaceSpec& s : m.surfaces) {
            Rec r(56);
            r.u16(2, s.vertex_count).u16(4, static_cast<std::uint16_t>(s.triangles.size())).u32(12, INL);
            for (int k = 0; k < 4; ++k) r.u16(16 + 2 * k, static_cast<std::uint16_t>(s.blend[k]));
            r.u32(24, INL).u32(28, INL).u32(32, static_cast<std::uint32_t>(s.runs.size())).u32(36, on(!s.runs.empty()));
            z.put(r.b);
        }
        for (const ModelSurfaceSpec& s : m.surfaces) {
            std::size_t blend = 0;
            for (int k = 0; k < 4; ++k) blend += static_cast<std::size_t>(std::max<int>(s.blend[k], 0)) * (2 * k + 1);
            put_aligned(z, 2, filled(blend * 2, 6));
            std::vector<std::uint8_t> verts = s.vertices;
            verts.resize(std::size_t{s.vertex_count} * 32, 0);
            z.push(7);
            put_aligned(z, 16, verts);
            z.pop();
            if (!s.runs.empty()) {
                z.align(4);
                for (const RigidRunSpec& run : s.runs)
                    z.put(Rec(12).u16(0, run.bone_offset).u16(2, run.vertex_count).u16(4, run.triangle_offset)
                              .u16(6, run.triangle_count).u32(8, on(run.tree)).b);
                for (const RigidRunSpec& run : s.runs) {
                    if (!run.tree) continue;
                    put_aligned(z, 4, Rec(40).u32(24, 2).u32(28, INL).u32(32, 3).u32(36, INL).b);
                    put_aligned(z, 16, filled(32, 7));
                    put_aligned(z, 2, filled(6, 8));
                }
            }
            z.push(8);
            put_aligned(z, 16, bytes_of(s.triangles));
            z.pop();
        }
    }
    if (!m.material_pointers.empty()) {
        put_aligned(z, 4, bytes_of(m.material_pointers));
        std::size_t next = 0;
        for (std::uint32_t p : m.material_pointers)
            if (p == INL) write_material(z, m.materials.at(next++));
    }
    if (!m.collision.empty()) {
        z.align(4);
        for (const CollisionSurfaceSpec& c : m.collision) {
            Rec r(44);
            r.u32(0, on(!c.triangles.empty())).i32(4, static_cast<std::int32_t>(c.triangles.size()));
            for (int i = 0; i < 3; ++i) r.f32(8 + 4 * i, c.mins[i]).f32(20 + 4 * i, c.maxs[i]);
            r.i32(32, c.bone).u32(36, c.contents).u32(40, c.surface_flags);
            z.put(r.b);
        }
        for (const CollisionSurfaceSpec& c : m.collision)
            if (!c.triangles.empty()) put_aligned(z, 4, bytes_of(c.triangles));
    }
    if (m.bone_count > 0) put_aligned(z, 4, filled(std::size_t{m.bone_count} * 40, 9));
    if (m.phys_preset) write_physpreset(z, *m.phys_preset);
    if (m.phys_geometry) {
        put_aligned(z, 4, Rec(44).u32(0, 1).u32(4, INL).b);
        put_aligned(z, 4, Rec(68).u32(0, INL).b);
        put_aligned(z, 4, Rec(80).u32(28, 2).u32(32, INL).u32(48, INL).i32(72, 3).u32(76, INL).b);
        put_aligned(z, 4, Rec(24).u32(0, INL).u32(12, INL).b);  // two sides, their planes inline
        put_aligned(z, 4, Rec(20).f32(0, 1).f32(12, 8).b);
        put_aligned(z, 4, Rec(20).f32(0, -1).f32(12, 8).b);
        put_aligned(z, 1, filled(3, 1));
        put_aligned(z, 4, filled(40, 2));
    }
}

inline std::uint64_t write_xmodel(ZoneWriter& w, const XModelSpec& m) {
    return write_asset(w, xmodel_record(m), m.name, [&](ZoneWriter& z) { write_xmodel_data(z, m); });
}

// -- the world draw record (type 16) --

struct PortalSpec {
    std::uint32_t cell = 0;  // INL: 56 bytes written
    std::uint8_t vertex_count = 0;
};
struct CellSpec {
    std::vector<std::uint16_t> tree_smodels;  // one tree holding these
    std::vector<PortalSpec> portals;
    std::uint32_t cull_indices = 0;
    std::uint8_t probes = 0;
};
struct WorldSurfaceSpec {
    std::int32_t first_vertex = 0, base_index = 0;
    std::uint16_t vertex_count = 0, triangle_count = 0;
    std::uint32_t material = 0;  // INL: `material_spec` written
    MaterialSpec material_spec;
    std::uint8_t lightmap = 0xFF;
    std::array<std::uint8_t, 3> bytes{};
    std::array<float, 6> bounds{};
};
struct WorldStaticModelSpec {
    float cull = 0;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float scale = 1;
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::uint8_t model_byte = 0, light_index = 0xFF, model_flags = 0;
    std::array<std::uint8_t, 28> info{};
};
struct WorldBrushModelSpec {
    std::array<float, 6> bounds{};
    std::uint16_t surface_count = 0, first_surface = 0;
};
struct WorldSpec {
    std::string name;
    std::optional<std::string> second_name;
    std::vector<std::uint16_t> indices;
    std::vector<std::int32_t> sky_surfaces;
    std::optional<ImageSpec> sky_image, outdoor_image;
    bool sun_light = false;
    std::array<float, 3> sun_light_color{}, sun_light_direction{};
    std::optional<std::string> sun_lightdef;
    std::array<float, 3> sun_color{};
    std::uint32_t sun_light_index = 0, light_count = 0;
    bool light_lists = false;  // a shadow list and a light region of one hull per light
    std::vector<std::pair<std::array<float, 3>, std::optional<ImageSpec>>> probes;
    std::vector<CellSpec> cells;
    std::vector<std::pair<std::optional<ImageSpec>, std::optional<ImageSpec>>> lightmaps;
    std::array<std::uint16_t, 3> grid_mins{}, grid_maxs{};
    std::uint32_t row_axis = 0, col_axis = 1;
    std::vector<std::uint16_t> row_starts;
    std::vector<std::uint8_t> row_data, entries, colors;
    std::vector<WorldBrushModelSpec> models;
    std::vector<std::uint8_t> vertices;  // 44 bytes a vertex
    std::vector<WorldSurfaceSpec> surfaces;
    std::vector<WorldStaticModelSpec> static_models;
    std::uint32_t vis_surfaces = 0, extra_surfaces = 0;
    std::array<std::uint32_t, 6> surface_ranges{};
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t dyn_models = 0, dyn_brushes = 0;
    std::array<std::uint32_t, 2> dyn_words{};
    std::uint32_t lod_words = 0, shadow_words = 0;
    bool runtime = false;  // every runtime pointer set
    Patch patch;
};

inline Rec world_record(const WorldSpec& w) {
    Rec r(732);
    const bool rt = w.runtime;
    r.u32(4, on(w.second_name.has_value()));
    r.i32(16, static_cast<std::int32_t>(w.indices.size())).u32(20, on(!w.indices.empty()));
    r.i32(24, static_cast<std::int32_t>(w.surfaces.size()));
    r.i32(32, static_cast<std::int32_t>(w.sky_surfaces.size())).u32(36, on(!w.sky_surfaces.empty()));
    r.u32(40, on(w.sky_image.has_value()));
    r.u32(48, static_cast<std::uint32_t>(w.vertices.size() / 44)).u32(52, on(!w.vertices.empty()));
    r.u32(200, on(w.sun_light));
    for (int i = 0; i < 3; ++i) r.f32(204 + 4 * i, w.sun_color[i]).f32(344 + 4 * i, w.mins[i]).f32(356 + 4 * i, w.maxs[i]);
    r.u32(216, w.sun_light_index).u32(220, w.light_count);
    r.u32(228, static_cast<std::uint32_t>(w.probes.size())).u32(232, on(!w.probes.empty())).u32(236, on(rt));
    r.i32(240, static_cast<std::int32_t>(w.cells.size())).u32(252, on(rt)).u32(260, on(!w.cells.empty()));
    r.i32(264, static_cast<std::int32_t>(w.lightmaps.size())).u32(268, on(!w.lightmaps.empty()));
    for (int a = 0; a < 3; ++a) r.u16(280 + 2 * a, w.grid_mins[a]).u16(286 + 2 * a, w.grid_maxs[a]);
    r.u32(292, w.row_axis).u32(296, w.col_axis).u32(300, on(!w.row_starts.empty()));
    r.u32(304, static_cast<std::uint32_t>(w.row_data.size())).u32(308, on(!w.row_data.empty()));
    r.u32(312, static_cast<std::uint32_t>(w.entries.size() / 4)).u32(316, on(!w.entries.empty()));
    r.u32(320, static_cast<std::uint32_t>(w.colors.size() / 168)).u32(324, on(!w.colors.empty()));
    r.u32(328, on(rt)).u32(332, on(rt));
    r.i32(336, static_cast<std::int32_t>(w.models.size())).u32(340, on(!w.models.empty()));
    r.u32(540, on(w.outdoor_image.has_value()));
    for (std::size_t o = 544; o <= 568; o += 4) r.u32(o, on(rt));
    r.u32(572, on(w.light_lists && w.light_count > 0)).u32(576, on(w.light_lists && w.light_count > 0));
    r.u32(580, static_cast<std::uint32_t>(w.static_models.size())).u32(584, w.vis_surfaces).u32(588, w.extra_surfaces);
    for (int i = 0; i < 6; ++i) r.u32(592 + 4 * i, w.surface_ranges[i]);
    r.u32(616, w.lod_words).u32(620, w.shadow_words);
    for (std::size_t o = 624; o <= 648; o += 4) r.u32(o, on(rt));
    r.u32(652, on(w.vis_surfaces + w.extra_surfaces > 0)).u32(656, on(!w.static_models.empty()));
    r.u32(660, on(!w.surfaces.empty())).u32(668, on(!w.static_models.empty()));
    r.u32(672, on(rt)).u32(676, on(rt));
    r.u32(684, w.dyn_words[0]).u32(688, w.dyn_words[1]).u32(692, w.dyn_models).u32(696, w.dyn_brushes);
    for (std::size_t o = 700; o < 732; o += 4) r.u32(o, on(rt));
    if (w.patch) w.patch(r);
    return r;
}

inline void write_world_data(ZoneWriter& z, const WorldSpec& w) {
    if (w.second_name) z.cstring(*w.second_name);
    if (!w.indices.empty()) put_aligned(z, 2, bytes_of(w.indices));
    if (!w.sky_surfaces.empty()) put_aligned(z, 4, bytes_of(w.sky_surfaces));
    if (w.sky_image) write_image(z, *w.sky_image);
    if (w.sun_light) {
        Rec l(64);
        for (int i = 0; i < 3; ++i) l.f32(4 + 4 * i, w.sun_light_color[i]).f32(16 + 4 * i, w.sun_light_direction[i]);
        l.u32(60, on(w.sun_lightdef.has_value()));
        put_aligned(z, 4, l.b);
        if (w.sun_lightdef) write_lightdef(z, *w.sun_lightdef);
    }
    if (!w.probes.empty()) {
        z.align(4);
        for (const auto& [origin, image] : w.probes)
            z.put(Rec(16).f32(0, origin[0]).f32(4, origin[1]).f32(8, origin[2]).u32(12, on(image.has_value())).b);
        for (const auto& [origin, image] : w.probes)
            if (image) write_image(z, *image);
    }
    if (!w.cells.empty()) {
        z.align(4);
        for (const CellSpec& c : w.cells)
            z.put(Rec(56).i32(24, 1).u32(28, INL).i32(32, static_cast<std::int32_t>(c.portals.size()))
                      .u32(36, on(!c.portals.empty())).i32(40, static_cast<std::int32_t>(c.cull_indices))
                      .u32(44, on(c.cull_indices > 0)).u8(48, c.probes).u32(52, on(c.probes > 0)).b);
        for (const CellSpec& c : w.cells) {
            put_aligned(z, 4, Rec(44).u16(34, static_cast<std::uint16_t>(c.tree_smodels.size()))
                                  .u32(36, on(!c.tree_smodels.empty())).b);
            if (!c.tree_smodels.empty()) put_aligned(z, 2, bytes_of(c.tree_smodels));
            if (!c.portals.empty()) {
                z.align(4);
                for (const PortalSpec& p : c.portals)
                    z.put(Rec(68).u32(32, p.cell).u32(36, on(p.vertex_count > 0)).u8(40, p.vertex_count).b);
                for (const PortalSpec& p : c.portals) {
                    if (p.cell == INL) put_aligned(z, 4, Rec(56).u32(28, INL).u32(36, INL).b);  // pointers not followed
                    if (p.vertex_count) put_aligned(z, 4, filled(std::size_t{p.vertex_count} * 12, 1));
                }
            }
            if (c.cull_indices) put_aligned(z, 4, filled(std::size_t{c.cull_indices} * 4, 2));
            if (c.probes) put_aligned(z, 1, filled(c.probes, 3));
        }
    }
    if (!w.lightmaps.empty()) {
        z.align(4);
        for (const auto& [primary, secondary] : w.lightmaps)
            z.put(Rec(8).u32(0, on(primary.has_value())).u32(4, on(secondary.has_value())).b);
        for (const auto& [primary, secondary] : w.lightmaps) {
            if (primary) write_image(z, *primary);
            if (secondary) write_image(z, *secondary);
        }
    }
    if (!w.row_starts.empty()) put_aligned(z, 2, bytes_of(w.row_starts));
    if (!w.row_data.empty()) put_aligned(z, 1, w.row_data);
    if (!w.entries.empty()) put_aligned(z, 4, w.entries);
    if (!w.colors.empty()) put_aligned(z, 4, w.colors);
    if (!w.models.empty()) {
        z.align(4);
        for (const WorldBrushModelSpec& m : w.models) {
            Rec r(56);
            for (int i = 0; i < 6; ++i) r.f32(24 + 4 * i, m.bounds[i]);
            z.put(r.u16(48, m.surface_count).u16(50, m.first_surface).b);
        }
    }
    if (!w.vertices.empty()) put_aligned(z, 4, w.vertices);
    if (w.outdoor_image) write_image(z, *w.outdoor_image);
    if (w.light_lists && w.light_count > 0) {
        z.align(4);
        for (std::uint32_t k = 0; k < w.light_count; ++k) z.put(Rec(12).u16(0, 1).u16(2, 1).u32(4, INL).u32(8, INL).b);
        for (std::uint32_t k = 0; k < w.light_count; ++k) {
            put_aligned(z, 2, filled(2, 1));
            put_aligned(z, 2, filled(2, 2));
        }
        z.align(4);
        for (std::uint32_t k = 0; k < w.light_count; ++k) z.put(Rec(8).u32(0, 1).u32(4, INL).b);
        for (std::uint32_t k = 0; k < w.light_count; ++k) {
            put_aligned(z, 4, Rec(80).u32(72, 1).u32(76, INL).b);
            put_aligned(z, 4, filled(20, 3));
        }
    }
    // the static visibility section
    if (w.vis_surfaces + w.extra_surfaces > 0) put_aligned(z, 2, filled(2 * std::size_t{w.vis_surfaces + w.extra_surfaces}, 4));
    if (!w.static_models.empty()) {
        z.align(4);
        for (const WorldStaticModelSpec& m : w.static_models) z.put(std::vector<std::uint8_t>(m.info.begin(), m.info.end()));
    }
    if (!w.surfaces.empty()) {
        z.align(4);
        for (const WorldSurfaceSpec& s : w.surfaces) {
            Rec r(48);
            r.i32(4, s.first_vertex).u16(8, s.vertex_count).u16(10, s.triangle_count).i32(12, s.base_index);
            r.u32(16, s.material).u8(20, s.lightmap).u8(21, s.bytes[0]).u8(22, s.bytes[1]).u8(23, s.bytes[2]);
            for (int i = 0; i < 6; ++i) r.f32(24 + 4 * i, s.bounds[i]);
            z.put(r.b);
        }
        for (const WorldSurfaceSpec& s : w.surfaces)
            if (s.material == INL) write_material(z, s.material_spec);
    }
    if (!w.static_models.empty()) {
        z.align(4);
        for (const WorldStaticModelSpec& m : w.static_models) {
            Rec r(76);
            r.f32(0, m.cull);
            for (int i = 0; i < 3; ++i) r.f32(4 + 4 * i, m.origin[i]);
            for (int i = 0; i < 9; ++i) r.f32(16 + 4 * i, m.axis[i]);
            r.f32(52, m.scale).u32(56, m.model).u8(68, m.model_byte).u8(69, m.light_index).u8(72, m.model_flags);
            z.put(r.b);
        }
        for (const WorldStaticModelSpec& m : w.static_models)
            if (m.model == INL) write_xmodel(z, m.model_spec);
    }
}

inline std::uint64_t write_gfxworld(ZoneWriter& w, const WorldSpec& spec) {
    return write_asset(w, world_record(spec), spec.name, [&](ZoneWriter& z) { write_world_data(z, spec); });
}

// -- the collision map (types 10 and 11) --

struct ClipSideSpec {
    std::int32_t plane = -1;  // an index into the plane array; -1: the plane inline
    std::array<float, 4> inline_plane{};
    std::uint32_t material = 0;
};
struct ClipBrushSpec {
    enum class Sides { None, Inline, SideArray, Loose };
    Sides sides = Sides::None;
    std::uint32_t first = 0;  // SideArray and Loose: the first side
    std::uint32_t side_count = 0;
    std::vector<ClipSideSpec> inline_sides;
    std::array<float, 3> mins{}, maxs{};
    std::uint32_t contents = 1;
    std::array<std::int16_t, 6> axial{};
    bool edges = false;
};
struct ClipStaticModelSpec {
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::array<float, 3> origin{};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> mins{}, maxs{};
};
struct ClipMaterialSpec {
    std::string name;  // 64 bytes at most
    std::uint32_t surface_flags = 0, contents = 0;
};
struct LeafBrushNodeSpec {
    std::uint8_t axis = 0;
    std::int16_t brush_count = 0;
    std::uint32_t contents = 0;
    std::vector<std::uint16_t> brushes;  // the list, when brush_count >= 1
    std::array<std::int16_t, 2> children{};
};
struct PartitionSpec {
    std::uint8_t triangle_count = 0, border_count = 0;
    std::uint32_t first_triangle = 0;
};
struct TreeNodeSpec {
    std::uint16_t material = 0, child_count = 0;
    std::int32_t partition = 0;
};
struct CmodelSpec {
    std::array<float, 3> mins{}, maxs{};
    float radius = 0;
    std::int32_t leafbrush_node = 0;
};
struct DynEntitySpec {
    std::uint32_t kind = 0;
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> origin{};
    std::uint32_t model = 0;  // INL: `model_spec` written
    XModelSpec model_spec;
    std::array<std::uint16_t, 2> brush_models{};
    bool pieces = false;  // a pieces record of one piece without a model
    std::int32_t health = 0;
    std::uint32_t contents = 0;
};
struct ClipMapSpec {
    std::string name;
    std::vector<std::array<float, 4>> planes;
    std::vector<ClipStaticModelSpec> static_models;
    std::vector<ClipMaterialSpec> materials;
    std::vector<ClipSideSpec> sides;        // the side array
    std::vector<ClipSideSpec> loose_sides;  // sides no record walks (laid as the leaf surfaces)
    std::vector<std::int32_t> node_planes;  // a plane index per node
    std::uint32_t leafs = 0;
    std::vector<std::uint16_t> leaf_brushes;
    std::vector<LeafBrushNodeSpec> leaf_brush_nodes;
    std::vector<std::array<float, 3>> verts;
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::uint32_t borders = 0;
    std::vector<PartitionSpec> partitions;
    std::vector<TreeNodeSpec> trees;
    std::vector<CmodelSpec> cmodels;
    std::vector<ClipBrushSpec> brushes;
    std::optional<std::string> map_ents;  // INL: map entities of this text written
    std::uint32_t spare_brush = 0;        // INL: `spare` written
    ClipBrushSpec spare;
    std::array<std::vector<DynEntitySpec>, 2> dyn;
    bool runtime = false;
    Patch patch;
};

struct ClipWriteState {
    std::uint64_t planes_key = 0, sides_key = 0, loose_key = 0;
};

inline std::uint32_t clip_plane_pointer(const ClipWriteState& st, const ClipSideSpec& s) {
    return s.plane < 0 ? INL : static_cast<std::uint32_t>(st.planes_key + 20 * static_cast<std::uint64_t>(s.plane) + 1);
}
inline std::vector<std::uint8_t> clip_sides_bytes(const ClipWriteState& st,
                                                  const std::vector<ClipSideSpec>& sides) {
    std::vector<std::uint8_t> b;
    for (const ClipSideSpec& s : sides) {
        const auto r = Rec(12).u32(0, clip_plane_pointer(st, s)).u32(4, s.material).b;
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}
inline void write_inline_planes(ZoneWriter& z, const std::vector<ClipSideSpec>& sides) {
    for (const ClipSideSpec& s : sides)
        if (s.plane < 0) {
            Rec p(20);
            for (int i = 0; i < 4; ++i) p.f32(4 * i, s.inline_plane[i]);
            put_aligned(z, 4, p.b);
        }
}
inline Rec clip_brush_record(const ClipBrushSpec& b, const ClipWriteState& st) {
    Rec r(80);
    for (int i = 0; i < 3; ++i) r.f32(4 * i, b.mins[i]).f32(16 + 4 * i, b.maxs[i]);
    r.u32(12, b.contents);
    using S = ClipBrushSpec::Sides;
    const std::uint32_t count = b.sides == S::Inline ? static_cast<std::uint32_t>(b.inline_sides.size()) : b.side_count;
    std::uint32_t p = 0;
    if (b.sides == S::Inline) p = INL;
    if (b.sides == S::SideArray) p = static_cast<std::uint32_t>(st.sides_key + 12 * std::uint64_t{b.first} + 1);
    if (b.sides == S::Loose) p = static_cast<std::uint32_t>(st.loose_key + 12 * std::uint64_t{b.first} + 1);
    r.u32(28, count).u32(32, p);
    for (int k = 0; k < 6; ++k) r.u16(36 + 2 * k, static_cast<std::uint16_t>(b.axial[k]));
    r.u32(48, on(b.edges));
    return r;
}
inline void write_clip_brush_data(ZoneWriter& z, const ClipBrushSpec& b, const ClipWriteState& st) {
    if (b.sides == ClipBrushSpec::Sides::Inline && !b.inline_sides.empty()) {
        put_aligned(z, 4, clip_sides_bytes(st, b.inline_sides));
        write_inline_planes(z, b.inline_sides);
    }
    if (b.edges) z.put(filled(1, 1));
}

inline Rec clipmap_record(const ClipMapSpec& c) {
    Rec r(284);
    auto n = [](const auto& v) { return static_cast<std::uint32_t>(v.size()); };
    r.i32(8, static_cast<std::int32_t>(c.planes.size())).u32(12, on(!c.planes.empty()));
    r.u32(16, n(c.static_models)).u32(20, on(!c.static_models.empty()));
    r.u32(24, n(c.materials)).u32(28, on(!c.materials.empty()));
    r.u32(32, n(c.sides)).u32(36, on(!c.sides.empty()));
    r.u32(48, n(c.node_planes)).u32(52, on(!c.node_planes.empty()));
    r.u32(56, c.leafs).u32(60, on(c.leafs > 0));
    r.u32(64, n(c.leaf_brush_nodes)).u32(68, on(!c.leaf_brush_nodes.empty()));
    r.u32(72, n(c.leaf_brushes)).u32(76, on(!c.leaf_brushes.empty()));
    r.u32(80, 3 * n(c.loose_sides)).u32(84, on(!c.loose_sides.empty()));
    r.u32(88, n(c.verts)).u32(92, on(!c.verts.empty()));
    r.i32(96, static_cast<std::int32_t>(c.triangles.size())).u32(100, on(!c.triangles.empty())).u32(104, on(!c.triangles.empty()));
    r.i32(108, static_cast<std::int32_t>(c.borders)).u32(112, on(c.borders > 0));
    r.i32(116, static_cast<std::int32_t>(c.partitions.size())).u32(120, on(!c.partitions.empty()));
    r.i32(124, static_cast<std::int32_t>(c.trees.size())).u32(128, on(!c.trees.empty()));
    r.u32(132, n(c.cmodels)).u32(136, on(!c.cmodels.empty()));
    r.u16(140, static_cast<std::uint16_t>(c.brushes.size())).u32(144, on(!c.brushes.empty()));
    r.u32(164, on(c.map_ents.has_value())).u32(168, c.spare_brush);
    for (int i = 0; i < 2; ++i) {
        r.u16(244 + 2 * i, static_cast<std::uint16_t>(c.dyn[i].size())).u32(248 + 4 * i, on(!c.dyn[i].empty()));
        for (std::size_t o : {256, 264, 272}) r.u32(o + 4 * i, on(c.runtime));
    }
    if (c.patch) c.patch(r);
    return r;
}

inline void write_clipmap_data(ZoneWriter& z, const ClipMapSpec& c) {
    ClipWriteState st;
    if (!c.planes.empty()) {
        z.align(4);
        st.planes_key = z.key_here();
        for (const auto& p : c.planes) {
            Rec r(20);
            for (int i = 0; i < 4; ++i) r.f32(4 * i, p[i]);
            z.put(r.b);
        }
    }
    if (!c.static_models.empty()) {
        z.align(4);
        for (const ClipStaticModelSpec& m : c.static_models) {
            Rec r(80);
            r.u32(4, m.model);
            for (int i = 0; i < 3; ++i) r.f32(8 + 4 * i, m.origin[i]).f32(56 + 4 * i, m.mins[i]).f32(68 + 4 * i, m.maxs[i]);
            for (int i = 0; i < 9; ++i) r.f32(20 + 4 * i, m.axis[i]);
            z.put(r.b);
        }
        for (const ClipStaticModelSpec& m : c.static_models)
            if (m.model == INL) write_xmodel(z, m.model_spec);
    }
    if (!c.materials.empty()) {
        z.align(4);
        for (const ClipMaterialSpec& m : c.materials)
            z.put(Rec(72).text(0, m.name).u32(64, m.surface_flags).u32(68, m.contents).b);
    }
    if (!c.sides.empty()) {
        z.align(4);
        st.sides_key = z.key_here();
        z.put(clip_sides_bytes(st, c.sides));
        write_inline_planes(z, c.sides);
    }
    if (!c.node_planes.empty()) {
        z.align(4);
        for (std::int32_t p : c.node_planes) z.put(Rec(8).u32(0, clip_plane_pointer(st, {.plane = p})).b);
        for (std::int32_t p : c.node_planes)
            if (p < 0) put_aligned(z, 4, filled(20, 0));
    }
    if (c.leafs) put_aligned(z, 4, filled(std::size_t{c.leafs} * 44, 0));
    if (!c.leaf_brushes.empty()) put_aligned(z, 2, bytes_of(c.leaf_brushes));
    if (!c.leaf_brush_nodes.empty()) {
        z.align(4);
        for (const LeafBrushNodeSpec& l : c.leaf_brush_nodes) {
            Rec r(20);
            r.u8(0, l.axis).u16(2, static_cast<std::uint16_t>(l.brush_count)).u32(4, l.contents);
            if (l.brush_count >= 1) r.u32(8, on(!l.brushes.empty()));
            else r.u16(16, static_cast<std::uint16_t>(l.children[0])).u16(18, static_cast<std::uint16_t>(l.children[1]));
            z.put(r.b);
        }
        for (const LeafBrushNodeSpec& l : c.leaf_brush_nodes)
            if (l.brush_count >= 1 && !l.brushes.empty()) put_aligned(z, 2, bytes_of(l.brushes));
    }
    if (!c.loose_sides.empty()) {
        z.align(4);
        st.loose_key = z.key_here();
        z.put(clip_sides_bytes(st, c.loose_sides));
    }
    if (!c.verts.empty()) put_aligned(z, 4, bytes_of(c.verts));
    if (!c.triangles.empty()) {
        put_aligned(z, 2, bytes_of(c.triangles));
        put_aligned(z, 1, filled(4 * ((3 * c.triangles.size() + 31) / 32), 0xFF));
    }
    if (c.borders) put_aligned(z, 4, filled(std::size_t{c.borders} * 28, 0));
    if (!c.partitions.empty()) {
        z.align(4);
        for (const PartitionSpec& p : c.partitions)
            z.put(Rec(12).u8(0, p.triangle_count).u8(1, p.border_count).u32(4, p.first_triangle).u32(8, on(p.border_count > 0)).b);
        for (const PartitionSpec& p : c.partitions)
            if (p.border_count) put_aligned(z, 4, filled(std::size_t{p.border_count} * 28, 0));
    }
    if (!c.trees.empty()) {
        z.align(4);
        for (const TreeNodeSpec& t : c.trees) z.put(Rec(32).u16(24, t.material).u16(26, t.child_count).i32(28, t.partition).b);
    }
    if (!c.cmodels.empty()) {
        z.align(4);
        for (const CmodelSpec& m : c.cmodels) {
            Rec r(72);
            for (int i = 0; i < 3; ++i) r.f32(4 * i, m.mins[i]).f32(12 + 4 * i, m.maxs[i]);
            z.put(r.f32(24, m.radius).i32(64, m.leafbrush_node).b);
        }
    }
    if (!c.brushes.empty()) {
        z.align(16);
        for (const ClipBrushSpec& b : c.brushes) z.put(clip_brush_record(b, st).b);
        for (const ClipBrushSpec& b : c.brushes) write_clip_brush_data(z, b, st);
    }
    if (c.map_ents) write_mapents(z, c.name, *c.map_ents);
    if (c.spare_brush == INL) {
        put_aligned(z, 16, clip_brush_record(c.spare, st).b);
        write_clip_brush_data(z, c.spare, st);
    }
    for (int i = 0; i < 2; ++i) {
        if (c.dyn[i].empty()) continue;
        z.align(4);
        for (const DynEntitySpec& d : c.dyn[i]) {
            Rec r(96);
            r.u32(0, d.kind);
            for (int k = 0; k < 4; ++k) r.f32(4 + 4 * k, d.rotation[k]);
            for (int k = 0; k < 3; ++k) r.f32(20 + 4 * k, d.origin[k]);
            r.u32(32, d.model).u16(36, d.brush_models[0]).u16(38, d.brush_models[1]).u32(44, on(d.pieces));
            z.put(r.i32(52, d.health).u32(92, d.contents).b);
        }
        for (const DynEntitySpec& d : c.dyn[i]) {
            if (d.model == INL) write_xmodel(z, d.model_spec);
            if (d.pieces) {
                put_aligned(z, 4, Rec(12).u32(0, INL).i32(4, 1).u32(8, INL).b);
                z.cstring("pieces");
                put_aligned(z, 4, filled(16, 0));
            }
        }
    }
}

// The map entities written inline take the collision map's name.
inline std::uint64_t write_clipmap(ZoneWriter& w, const ClipMapSpec& spec) {
    return write_asset(w, clipmap_record(spec), spec.name, [&](ZoneWriter& z) { write_clipmap_data(z, spec); });
}

}  // namespace cod4test
