// The bodies of the functions `cod4_map_fixtures.hpp` declares.

#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace cod4test {

std::uint32_t on(bool b) { return b ? INL : 0u; }

Rec xmodel_record(const XModelSpec& m) {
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

void write_xmodel_data(ZoneWriter& z, const XModelSpec& m) {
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

std::uint64_t write_xmodel(ZoneWriter& w, const XModelSpec& m) {
    return write_asset(w, xmodel_record(m), m.name, [&](ZoneWriter& z) { write_xmodel_data(z, m); });
}

Rec world_record(const WorldSpec& w) {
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

void write_world_data(ZoneWriter& z, const WorldSpec& w) {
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

std::uint64_t write_gfxworld(ZoneWriter& w, const WorldSpec& spec) {
    return write_asset(w, world_record(spec), spec.name, [&](ZoneWriter& z) { write_world_data(z, spec); });
}

std::uint32_t clip_plane_pointer(const ClipWriteState& st, const ClipSideSpec& s) {
    return s.plane < 0 ? INL : static_cast<std::uint32_t>(st.planes_key + 20 * static_cast<std::uint64_t>(s.plane) + 1);
}

std::vector<std::uint8_t> clip_sides_bytes(const ClipWriteState& st,
                                           const std::vector<ClipSideSpec>& sides) {
    std::vector<std::uint8_t> b;
    for (const ClipSideSpec& s : sides) {
        const auto r = Rec(12).u32(0, clip_plane_pointer(st, s)).u32(4, s.material).b;
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

void write_inline_planes(ZoneWriter& z, const std::vector<ClipSideSpec>& sides) {
    for (const ClipSideSpec& s : sides)
        if (s.plane < 0) {
            Rec p(20);
            for (int i = 0; i < 4; ++i) p.f32(4 * i, s.inline_plane[i]);
            put_aligned(z, 4, p.b);
        }
}

Rec clip_brush_record(const ClipBrushSpec& b, const ClipWriteState& st) {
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

void write_clip_brush_data(ZoneWriter& z, const ClipBrushSpec& b, const ClipWriteState& st) {
    if (b.sides == ClipBrushSpec::Sides::Inline && !b.inline_sides.empty()) {
        put_aligned(z, 4, clip_sides_bytes(st, b.inline_sides));
        write_inline_planes(z, b.inline_sides);
    }
    if (b.edges) z.put(filled(1, 1));
}

Rec clipmap_record(const ClipMapSpec& c) {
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

void write_clipmap_data(ZoneWriter& z, const ClipMapSpec& c) {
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

std::uint64_t write_clipmap(ZoneWriter& w, const ClipMapSpec& spec) {
    return write_asset(w, clipmap_record(spec), spec.name, [&](ZoneWriter& z) { write_clipmap_data(z, spec); });
}

std::array<std::uint8_t, 4> packed_unit(float x, float y, float z) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(127.0f + 127.0f * v)); };
    return {b(x), b(y), b(z), 63};
}

void world_vertex(std::vector<std::uint8_t>& out, std::array<float, 3> p, std::array<float, 3> n,
                  std::array<float, 3> t, std::array<float, 2> uv, std::array<float, 2> lm,
                  std::array<std::uint8_t, 4> bgra) {
    Rec r(44);
    for (int i = 0; i < 3; ++i) r.f32(4 * i, p[i]);
    r.f32(12, 1.0f).raw(16, bgra.data(), 4).f32(20, uv[0]).f32(24, uv[1]).f32(28, lm[0]).f32(32, lm[1]);
    const auto pn = packed_unit(n[0], n[1], n[2]), pt = packed_unit(t[0], t[1], t[2]);
    r.raw(36, pn.data(), 4).raw(40, pt.data(), 4);
    out.insert(out.end(), r.b.begin(), r.b.end());
}

MaterialSpec map_material(const std::string& name, const std::string& techset, const std::string& image,
                          std::uint8_t sort) {
    PassSpec pass{.vertex_shader = INL, .pixel_shader = INL, .vs = {"vs_" + techset, {1}}, .ps = {"ps_" + techset, {2}}};
    return {.name = name, .sort_key = sort, .surface_type_bits = 0x00100000, .techset_pointer = INL,
            .techset = {.name = techset, .techniques = {{7, {.name = "lit", .passes = {pass}}}}},
            .textures = {{.kind = 2, .pointer = INL, .image = {.name = image}}}};
}

XModelSpec box_model(const std::string& name, float half, float height, std::uint32_t material,
                     MaterialSpec material_spec) {
    XModelSpec m{.name = name, .bone_count = 1, .root_bone_count = 1, .bone_names = {0}};
    ModelSurfaceSpec s{.vertex_count = 24};
    const std::array<std::array<float, 3>, 6> normals = {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    CollisionSurfaceSpec coll{.mins = {-half, -half, 0}, .maxs = {half, half, height}};
    for (std::size_t f = 0; f < 6; ++f) {
        const auto& n = normals[f];
        const std::size_t a = f / 2, u = (a + 1) % 3, v = (a + 2) % 3;
        for (int k = 0; k < 4; ++k) {
            std::array<float, 3> p{};
            p[a] = n[a] * half;
            p[u] = (k & 1 ? half : -half);
            p[v] = (k & 2 ? half : -half);
            p[2] = (p[2] + half) / (2 * half) * height;
            Rec r(32);
            for (int i = 0; i < 3; ++i) r.f32(4 * i, p[i]);
            const std::array<std::uint8_t, 4> bgra = {200, 200, 200, 255};
            const auto pn = packed_unit(n[0], n[1], n[2]);
            r.raw(16, bgra.data(), 4).u16(20, k & 1 ? 0x3C00 : 0).u16(22, k & 2 ? 0x3C00 : 0).raw(24, pn.data(), 4);
            s.vertices.insert(s.vertices.end(), r.b.begin(), r.b.end());
        }
        const auto b = static_cast<std::uint16_t>(4 * f);
        s.triangles.push_back({b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2)});
        s.triangles.push_back({static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 3)});
        // The two triangles in plane form: s runs from the first corner to
        // the second, t from the first to the third.
        const float lu = u == 2 ? 0 : -half, hu = u == 2 ? height : half, lv = v == 2 ? 0 : -half, hv = v == 2 ? height : half;
        for (int t = 0; t < 2; ++t) {
            const float su = t == 0 ? lu : hu, eu = t == 0 ? hu : lu, sv = t == 0 ? lv : hv, ev = t == 0 ? hv : lv;
            std::array<float, 12> tri{};
            tri[0] = n[0], tri[1] = n[1], tri[2] = n[2], tri[3] = f == 5 ? 0 : (f == 4 ? height : half);
            tri[4 + u] = 1 / (eu - su), tri[7] = su / (eu - su);
            tri[8 + v] = 1 / (ev - sv), tri[11] = sv / (ev - sv);
            coll.triangles.push_back(tri);
        }
    }
    s.runs = {{.bone_offset = 0, .vertex_count = 24, .triangle_offset = 0, .triangle_count = 12}};
    m.surfaces = {s};
    m.material_pointers = {material};
    if (material == INL) m.materials = {std::move(material_spec)};
    m.lods = {{1000.0f, 1, 0}};
    m.collision = {coll};
    m.mins = {-half, -half, 0};
    m.maxs = {half, half, height};
    m.radius = half + height;
    m.contents = 1;
    m.phys_preset = "default";
    return m;
}

WorldSpec cod4_map_world() {
    WorldSpec w{.name = "maps/mp/mp_zemt_cod4.d3dbsp", .second_name = "mp_zemt_cod4"};
    w.sky_image = ImageSpec{.name = "zemt_sky_ft"};
    w.sun_light = true;
    w.sun_light_color = {1.0f, 0.9f, 0.8f};
    w.sun_light_direction = {-0.5f, 0.5f, 0.7071f};
    w.sun_lightdef = "light_sun";
    w.sun_color = {1.2f, 1.08f, 0.96f};
    w.sun_light_index = 1;
    w.light_count = 3;
    w.mins = {0, 0, 0};
    w.maxs = {1536, 512, 256};
    auto material_of = [](std::size_t k) -> MaterialSpec {
        if (k == 0) return map_material("wc/zemt_floor", "wc_l_sm_r0c0", "zemt_floor");
        if (k == 1) return map_material("wc/zemt_wall", "wc_l_sm_r0c0n0", "zemt_wall");
        return map_material("wc/zemt_ceiling", "wc_l_sm_b0c0", "zemt_floor");
    };
    // The faces of one room: (axis, side, the two spanned axes' ranges split in pieces).
    struct Face {
        std::size_t axis;
        float at;
        std::array<float, 3> normal;
        int pieces_u, pieces_v;
        std::size_t material;
    };
    std::uint32_t first_vertex = 0, first_index = 0;
    for (int room = 0; room < 2; ++room) {
        const float x0 = room == 0 ? 0.0f : 1024.0f;
        const std::array<float, 3> lo = {x0, 0, 0}, hi = {x0 + 512, 512, 256};
        const Face faces[] = {{2, lo[2], {0, 0, 1}, 2, 2, 0}, {2, hi[2], {0, 0, -1}, 2, 2, 2},
                              {0, lo[0], {1, 0, 0}, 3, 1, 1}, {0, hi[0], {-1, 0, 0}, 3, 1, 1},
                              {1, lo[1], {0, 1, 0}, 3, 1, 1}, {1, hi[1], {0, -1, 0}, 3, 1, 1}};
        for (const Face& f : faces) {
            const std::size_t u = f.axis == 0 ? 1 : 0, v = f.axis == 2 ? 1 : 2;
            for (int pu = 0; pu < f.pieces_u; ++pu)
                for (int pv = 0; pv < f.pieces_v; ++pv) {
                    const float u0 = lo[u] + (hi[u] - lo[u]) * pu / f.pieces_u, u1 = lo[u] + (hi[u] - lo[u]) * (pu + 1) / f.pieces_u;
                    const float v0 = lo[v] + (hi[v] - lo[v]) * pv / f.pieces_v, v1 = lo[v] + (hi[v] - lo[v]) * (pv + 1) / f.pieces_v;
                    WorldSurfaceSpec s;
                    s.first_vertex = static_cast<std::int32_t>(first_vertex);
                    s.base_index = static_cast<std::int32_t>(first_index);
                    s.vertex_count = 49;
                    s.triangle_count = 72;
                    s.material = INL;
                    s.material_spec = material_of(f.material);
                    s.material_spec.name += "_" + std::to_string(w.surfaces.size() % 3);
                    s.lightmap = static_cast<std::uint8_t>(room);
                    s.bytes = {static_cast<std::uint8_t>(room), static_cast<std::uint8_t>(f.normal[2] > 0 ? 1 : 255), 0};
                    std::array<float, 3> bmin{}, bmax{};
                    bmin[f.axis] = bmax[f.axis] = f.at;
                    bmin[u] = u0, bmax[u] = u1, bmin[v] = v0, bmax[v] = v1;
                    s.bounds = {bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2]};
                    std::array<float, 3> tangent{};
                    tangent[u] = 1;
                    for (int j = 0; j < 7; ++j)
                        for (int i = 0; i < 7; ++i) {
                            std::array<float, 3> p{};
                            p[f.axis] = f.at;
                            p[u] = u0 + (u1 - u0) * i / 6.0f;
                            p[v] = v0 + (v1 - v0) * j / 6.0f;
                            const float lu = (p[u] - lo[u]) / 512.0f, lv = (p[v] - lo[v]) / 512.0f;
                            world_vertex(w.vertices, p, f.normal, tangent, {p[u] / 128.0f, p[v] / 128.0f},
                                         {(lu + static_cast<float>(w.surfaces.size() % 4)) / 4.0f, lv});
                        }
                    for (int j = 0; j < 6; ++j)
                        for (int i = 0; i < 6; ++i) {
                            const auto a = static_cast<std::uint16_t>(j * 7 + i), b = static_cast<std::uint16_t>(a + 1),
                                       c = static_cast<std::uint16_t>(a + 7), d = static_cast<std::uint16_t>(a + 8);
                            w.indices.insert(w.indices.end(), {a, c, b, b, c, d});
                        }
                    first_vertex += 49;
                    first_index += 216;
                    w.surfaces.push_back(std::move(s));
                }
        }
    }
    // The sky: the second room's ceiling pieces draw the sky.
    for (std::int32_t k = 24; k < 28; ++k) w.sky_surfaces.push_back(k);
    for (int k = 0; k < 2; ++k) {
        ImageLoad primary{.format = 50, .data = filled(32 * 32, static_cast<std::uint8_t>(k ? 128 : 255))};
        std::vector<std::uint8_t> colour;
        for (int t = 0; t < 32 * 64; ++t) colour.insert(colour.end(), {96, 128, 160, 255});
        w.lightmaps.push_back({ImageSpec{.name = "*lightmap" + std::to_string(k) + "_primary", .load_pointer = INL,
                                         .load = primary, .width = 32, .height = 32},
                               ImageSpec{.name = "*lightmap" + std::to_string(k) + "_secondary", .load_pointer = INL,
                                         .load = {.format = 21, .data = colour}, .width = 32, .height = 64}});
    }
    for (int k = 0; k < 2; ++k) {
        std::vector<std::uint8_t> faces;
        for (int t = 0; t < 6 * 4 * 4; ++t)
            faces.insert(faces.end(), {static_cast<std::uint8_t>(40 * t % 256), 100, static_cast<std::uint8_t>(k ? 200 : 50), 255});
        w.probes.push_back({{k ? 1280.0f : 256.0f, 256, 128},
                            ImageSpec{.name = "*reflection_probe" + std::to_string(k), .kind = 5, .load_pointer = INL,
                                      .load = {.format = 21, .data = faces}, .width = 4, .height = 4}});
    }
    // The light grid: rows along x (cells of 32 units from 4096), columns along
    // y, five cells of 64 units upwards from 2048; two colour sets.
    w.grid_mins = {4096, 4096, 2048};
    w.grid_maxs = {4096 + 48, 4096 + 16, 2048 + 4};
    w.row_axis = 0;
    w.col_axis = 1;
    std::uint32_t entry = 0;
    for (int r = 0; r <= 48; ++r) {
        std::vector<std::uint8_t> header = {0x00, 0x10, 17, 0, 0x00, 0x08, 0, 0};
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(entry >> (8 * i)));
        const auto start = static_cast<std::uint16_t>(w.row_data.size() / 4);
        w.row_starts.push_back(start);
        w.row_data.insert(w.row_data.end(), header.begin(), header.end());
        w.row_data.insert(w.row_data.end(), {17, 5, 0, 0});
        for (int c = 0; c < 17 * 5; ++c) w.entries.insert(w.entries.end(), {static_cast<std::uint8_t>((r + c) % 2), 0, 1, 0});
        entry += 17 * 5;
    }
    for (int set = 0; set < 2; ++set)
        for (int s = 0; s < 56; ++s)
            w.colors.insert(w.colors.end(), {static_cast<std::uint8_t>(set ? 90 : 160), 120, static_cast<std::uint8_t>(set ? 160 : 90)});
    w.models = {{{0, 0, 0, 1536, 512, 256}, 40, 0}, {{600, 0, 0, 700, 512, 256}, 0, 0}, {{900, 200, 0, 1000, 300, 128}, 0, 0}};
    // Static models: a crate of this zone, the shared barrel of common_mp, a lamp.
    auto placed = [](std::array<float, 3> origin, float scale, std::uint32_t model, XModelSpec spec, std::uint8_t light) {
        WorldStaticModelSpec s{.cull = 4000, .origin = origin, .scale = scale, .model = model, .model_spec = std::move(spec),
                               .light_index = light};
        Rec info(28);
        for (int i = 0; i < 3; ++i) info.f32(4 * i, origin[i] - 16).f32(12 + 4 * i, origin[i] + 16);
        info.u8(24, 90).u8(25, 110).u8(26, 130).u8(27, 255);
        std::copy(info.b.begin(), info.b.end(), s.info.begin());
        return s;
    };
    w.static_models.push_back(placed({200, 200, 0}, 1, INL,
                                     box_model("zemt_crate", 16, 32, INL, map_material("mc/zemt_crate", "mc_l_sm_r0c0", "zemt_wall")), 1));
    w.static_models.push_back(placed({1200, 100, 0}, 1.5f, INL, box_model(",zemt_barrel", 12, 40, 0), 1));
    w.static_models.push_back(placed({1400, 400, 0}, 1, INL, box_model("zemt_lamp", 6, 96, 0), 255));
    w.vis_surfaces = 40;
    w.surface_ranges = {0, 40, 0, 0, 0, 0};
    w.light_lists = true;
    w.runtime = true;
    w.dyn_models = 2;
    w.dyn_words = {1, 1};
    return w;
}

ClipMapSpec cod4_map_clipmap() {
    ClipMapSpec c{.name = "maps/mp/mp_zemt_cod4.d3dbsp"};
    c.planes = {{0.7071f, 0, 0.7071f, 400}, {-0.7071f, 0, 0.7071f, 100}, {0, 0, 1, 0}, {0, 0, -1, 8}};
    c.static_models = {{.model = INL, .model_spec = box_model("zemt_tree", 24, 160, 0), .origin = {700, 256, 0},
                        .mins = {676, 232, 0}, .maxs = {724, 280, 160}}};
    c.materials = {{.name = "caulk", .surface_flags = 0x80, .contents = 1},
                   {.name = "clip_player", .surface_flags = 0x80, .contents = 0x10000},
                   {.name = "wc/zemt_floor_0", .contents = 1},
                   {.name = "water", .surface_flags = 0x4, .contents = 0x20}};
    c.sides = {{.plane = 0, .material = 2}, {.plane = 1, .material = 2}, {.plane = -1, .inline_plane = {0, 1, 0, 512}, .material = 0}};
    c.loose_sides = {{.plane = 2, .material = 1}, {.plane = 3, .material = 1}};
    c.leafs = 3;
    c.leaf_brushes = {0, 1, 2, 3, 4, 5};
    c.leaf_brush_nodes = {{.axis = 0, .brush_count = 4, .contents = 1, .brushes = {0, 1, 2, 3}},
                          {.axis = 0, .brush_count = 1, .contents = 0x20, .brushes = {4}},
                          {.axis = 1, .brush_count = 1, .contents = 1, .brushes = {5}},
                          {.axis = 2, .brush_count = 0, .contents = 0, .children = {0, 1}}};
    c.verts = {{600, 0, 0}, {700, 0, 64}, {700, 512, 64}, {600, 512, 0}};
    c.triangles = {{0, 1, 2}, {0, 2, 3}};
    c.partitions = {{.triangle_count = 2, .border_count = 1, .first_triangle = 0}};
    c.borders = 1;
    c.trees = {{.material = 2, .child_count = 0, .partition = 0}};
    c.cmodels = {{.mins = {0, 0, 0}, .maxs = {1536, 512, 256}, .radius = 800, .leafbrush_node = 0},
                 {.mins = {600, 0, 0}, .maxs = {700, 512, 256}, .radius = 260, .leafbrush_node = 1},
                 {.mins = {900, 200, 0}, .maxs = {1000, 300, 128}, .radius = 80, .leafbrush_node = 2}};
    using S = ClipBrushSpec::Sides;
    c.brushes = {{.sides = S::SideArray, .first = 0, .side_count = 2, .mins = {0, 0, -16}, .maxs = {512, 512, 0},
                  .contents = 1, .axial = {2, 2, 2, 2, 2, 0}},
                 {.sides = S::SideArray, .first = 1, .side_count = 2, .mins = {1024, 0, -16}, .maxs = {1536, 512, 0},
                  .contents = 1, .axial = {2, 2, 2, 2, 2, 0}},
                 {.sides = S::Inline, .inline_sides = {{.plane = -1, .inline_plane = {1, 0, 0, 520}, .material = 0}},
                  .mins = {512, 0, 0}, .maxs = {520, 512, 256}, .contents = 1, .axial = {0, 0, 0, 0, 0, 0}},
                 {.sides = S::Loose, .first = 0, .side_count = 2, .mins = {0, 0, 0}, .maxs = {1536, 8, 256},
                  .contents = 0x10000, .axial = {1, 1, 1, 1, 1, 1}},
                 {.sides = S::None, .mins = {600, 0, 0}, .maxs = {700, 512, 256}, .contents = 0x20,
                  .axial = {3, 3, 3, 3, 3, 3}},
                 {.sides = S::None, .mins = {900, 200, 0}, .maxs = {1000, 300, 128}, .contents = 1,
                  .axial = {2, 2, 2, 2, 2, 2}}};
    c.map_ents = std::string(kCod4MapEntities);
    c.spare_brush = INL;
    c.spare = {.sides = S::None};
    c.dyn[0].push_back({.kind = 1, .origin = {300, 400, 0}, .model = INL,
                        .model_spec = box_model("zemt_crate_dyn", 12, 24, 0), .health = 100, .contents = 1});
    c.dyn[1].push_back({.kind = 2, .rotation = {0, 0, 0.7071f, 0.7071f}, .origin = {1300, 300, 0},
                        .model = INL, .model_spec = box_model(",zemt_barrel", 12, 40, 0), .pieces = true,
                        .health = 50, .contents = 1});
    c.runtime = true;
    return c;
}

void write_map_weapon(ZoneWriter& w) {
    write_weapon(w, "mp/zemt_rifle_mp", Rec(2168).u32(4, INL), [](ZoneWriter& z) { z.cstring("Zemt Rifle"); });
}

std::vector<std::uint8_t> cod4_map_zone(const WorldSpec& world,
                                        const ClipMapSpec& clip) {
    const std::vector<std::uint32_t> types = {31, 31, 12, 16, 11, 15, 14, 23, 4, 4, 3};
    return iw3_zone(types, [&](ZoneWriter& w) {
        write_rawfile(w, "maps/mp/mp_zemt_cod4.gsc",
                      "main()\n{\n\tmaps\\mp\\_load::main();\n\tsetExpFog(256, 1024, 0.5, 0.55, 0.6, 0);\n"
                      "\tVisionSetNaked(\"mp_zemt_cod4\", 0);\n}\n");
        write_rawfile(w, "vision/mp_zemt_cod4.vision",
                      "r_filmEnable \"1\"\nr_filmContrast \"1.2\"\nr_filmBrightness \"0.1\"\nr_glow \"1\"\n"
                      "r_glowBloomIntensity0 \"0.5\"\n");
        write_comworld(w, "maps/mp/mp_zemt_cod4.d3dbsp",
                       {{.kind = 1, .colour = {1, 0.9f, 0.8f}, .direction = {-0.5f, 0.5f, 0.7071f}, .name = "sun"},
                        {.kind = 2, .colour = {2, 1, 0}, .direction = {0, 0, -1}, .origin = {256, 256, 240},
                         .radius = 400, .outer_cos = 0.5f, .inner_cos = 0.8f, .name = "spot"},
                        {.kind = 3, .colour = {0.5f, 0.5f, 1}, .origin = {1280, 256, 200}, .radius = 300, .name = "omni"}});
        write_gfxworld(w, world);
        write_clipmap(w, clip);
        write_mapents(w, "maps/mp/mp_zemt_cod4.d3dbsp", std::string(kCod4MapEntities));
        write_gameworld_mp(w, "maps/mp/mp_zemt_cod4.d3dbsp");
        write_map_weapon(w);
        write_material(w, map_material(",wc/zemt_common", "wc_l_sm_r0c0", "zemt_wall"));
        write_material(w, map_material(",mc/zemt_missing", "mc_l_sm_r0c0", "zemt_wall"));
        write_xmodel(w, box_model("zemt_pillar", 8, 128, INL, map_material("mc/zemt_pillar", "mc_l_sm_r0c0", "zemt_wall")));
    });
}

std::vector<std::uint8_t> cod4_common_zone() {
    const std::vector<std::uint32_t> types = {4, 3, 1};
    return iw3_zone(types, [](ZoneWriter& w) {
        write_material(w, map_material("wc/zemt_common", "wc_l_sm_r0c0", "zemt_wall"));
        write_xmodel(w, box_model("zemt_barrel", 12, 40, INL, map_material("mc/zemt_barrel", "mc_l_sm_r0c0", "zemt_floor")));
        write_physpreset(w, "default", "wood");
    });
}

}  // namespace cod4test
