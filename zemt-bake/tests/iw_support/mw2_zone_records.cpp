// The bodies of the functions `mw2_zone_records.hpp` declares.

#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace mw2test {

std::uint64_t on(bool b) { return b ? INL : 0; }

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

std::uint64_t put_aligned(ZoneWriter& w, std::uint64_t alignment, const std::vector<std::uint8_t>& data) {
    w.align(alignment);
    return w.put(data);
}

void reserve_runtime(ZoneWriter& w, std::uint64_t pointer, std::uint64_t alignment, std::uint64_t bytes) {
    if (pointer == 0) return;
    w.push(2);
    w.align(alignment);
    w.reserve(bytes);
    w.pop();
}

std::uint64_t times(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t p = 1;
    for (std::uint64_t f : factors) p = platform::sat_mul(p, f);
    return p;
}

std::uint64_t write_asset(ZoneWriter& w, Rec rec, std::optional<std::string> name, const Then& then,
                          std::size_t name_offset, bool insert) {
    w.push(0);
    if (insert) w.reserve_slot();
    w.align(4);
    if (name) rec.u64(name_offset, INL);
    const std::uint64_t at = w.stream_position();
    w.put(rec.b);
    w.push(3);
    if (name) w.cstring(*name);
    if (then) then(w);
    w.pop();
    w.pop();
    return at;
}

Ref alias(std::uint64_t pointer) { return {pointer, {}}; }

void write_ref(ZoneWriter& w, const Ref& r) {
    if (r.write) r.write(w);
}

Rec image_record(const ImageSpec& i) {
    Rec r(40);
    r.u64(0, i.texture).u8(8, i.type_bytes[0]).u8(9, i.type_bytes[1]).u8(10, i.type_bytes[2]);
    r.u8(14, i.option_bytes[0]).u16(24, i.width).u16(26, i.height).u16(28, i.depth).u8(30, i.option_bytes[1]);
    return r;
}

std::uint64_t write_image(ZoneWriter& w, const ImageSpec& i, bool insert) {
    return write_asset(w, image_record(i), i.name, [&](ZoneWriter& z) {
        z.push(0);
        if (i.texture == INL || i.texture == INS) {
            if (i.texture == INS) {
                const std::uint64_t key = z.reserve_slot();
                if (i.texture_slot) *i.texture_slot = key;
            }
            Rec head(16);
            head.u8(0, i.level_count).u32(4, i.flags).u32(8, i.format);
            head.i32(12, i.size_override.value_or(static_cast<std::int32_t>(i.data.size())));
            put_aligned(z, 4, head.b);
            z.put(i.data);
        }
        z.pop();
    }, 32, insert);
}

Ref inline_image(ImageSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_image(w, spec); }};
}

Ref inserted_image(ImageSpec spec) {
    return {INS, [spec](ZoneWriter& w) { write_image(w, spec, true); }};
}

void write_light_def(ZoneWriter& w, const std::string& name, const Ref& image) {
    write_asset(w, Rec(32).u64(8, image.pointer), name, [&](ZoneWriter& z) { write_ref(z, image); });
}

std::vector<std::uint8_t> zlib_bytes(std::string_view text, int level) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level);
    out.resize(size);
    return out;
}

void write_raw_file(ZoneWriter& w, const RawFileSpec& f) {
    const std::int32_t length = f.length.value_or(static_cast<std::int32_t>(f.text.size()));
    std::vector<std::uint8_t> body;
    if (f.stored) {
        body = *f.stored;
    } else if (f.compress) {
        body = zlib_bytes(f.text);
    } else {
        body.assign(f.text.begin(), f.text.end());
        body.resize(length < 0 ? 1 : static_cast<std::size_t>(length) + 1, 0);
    }
    Rec r(24);
    r.i32(8, f.compress ? static_cast<std::int32_t>(body.size()) : 0).i32(12, length).u64(16, on(!f.null_buffer));
    write_asset(w, r, f.name, [&](ZoneWriter& z) {
        if (!f.null_buffer) z.put(body);
    });
}

void write_string_table(ZoneWriter& w, const std::string& name, std::int32_t columns, std::int32_t rows,
                        const std::vector<std::string>& cells, bool cell_pointer) {
    write_asset(w, Rec(24).i32(8, columns).i32(12, rows).u64(16, on(cell_pointer)), name, [&](ZoneWriter& z) {
        if (!cell_pointer) return;
        z.align(4);
        for (std::size_t k = 0; k < cells.size(); ++k) z.put(Rec(16).u64(0, INL).b);
        for (const std::string& c : cells) z.cstring(c);
    });
}

void write_snd_curve(ZoneWriter& w, const std::string& name) { write_asset(w, Rec(144), name); }

void write_loaded_sound(ZoneWriter& w, const std::string& name, const std::vector<std::uint8_t>& data) {
    write_asset(w, Rec(64).u32(32, static_cast<std::uint32_t>(data.size())).u64(56, INL), name, [&](ZoneWriter& z) {
        z.push(0);
        z.put(data);
        z.pop();
    });
}

void write_snd_alias_list(ZoneWriter& w, const std::string& name, const std::vector<AliasSpec>& aliases) {
    Rec r(24);
    r.u64(8, on(!aliases.empty())).i32(16, static_cast<std::int32_t>(aliases.size()));
    write_asset(w, r, name, [&](ZoneWriter& z) {
        if (aliases.empty()) return;
        z.align(4);
        for (const AliasSpec& a : aliases) {
            Rec e(136);
            for (std::size_t k = 0; k < 5; ++k) e.u64(8 * k, INL);
            e.u64(40, on(a.file.has_value())).u64(104, on(a.curve.has_value())).u64(128, on(a.speakers.has_value()));
            z.put(e.b);
        }
        for (const AliasSpec& a : aliases) {
            for (const std::string& s : a.strings) z.cstring(s);
            if (a.file) {
                const bool loaded = a.file->file_type == 1;
                put_aligned(z, 4, Rec(24).u8(0, a.file->file_type).u64(8, loaded ? on(a.file->loaded.has_value()) : INL)
                                      .u64(16, loaded ? 0 : INL).b);
                if (loaded && a.file->loaded) write_loaded_sound(z, *a.file->loaded, a.file->loaded_data);
                if (!loaded) {
                    z.cstring(a.file->first);
                    z.cstring(a.file->second);
                }
            }
            if (a.curve) write_snd_curve(z, *a.curve);
            if (a.speakers) {
                Rec m(80);
                m.u64(8, INL);
                for (std::size_t c = 0; c < 4; ++c)
                    m.i32(16 + 16 * c, a.speakers->speakers[c]).u64(24 + 16 * c, on(a.speakers->speakers[c] > 0));
                put_aligned(z, 4, m.b);
                z.cstring(a.speakers->name);
                for (std::int32_t n : a.speakers->speakers)
                    if (n > 0) put_aligned(z, 4, filled(8 * static_cast<std::size_t>(n), 7));
            }
        }
    });
}

void write_map_ents(ZoneWriter& w, const MapEntsSpec& m) {
    Rec r(88);
    r.u64(8, on(!m.text.empty())).i32(16, m.length.value_or(static_cast<std::int32_t>(m.text.size())));
    r.u32(24, static_cast<std::uint32_t>(m.trigger_models.size() / 8)).u64(32, on(!m.trigger_models.empty()));
    r.u32(40, static_cast<std::uint32_t>(m.trigger_hulls.size() / 32)).u64(48, on(!m.trigger_hulls.empty()));
    r.u32(56, static_cast<std::uint32_t>(m.trigger_slabs.size() / 20)).u64(64, on(!m.trigger_slabs.empty()));
    r.u64(72, on(!m.stages.empty())).u8(80, static_cast<std::uint8_t>(m.stages.size()));
    if (m.patch) m.patch(r);
    write_asset(w, r, m.name, [&](ZoneWriter& z) {
        if (!m.text.empty()) z.put(m.text);
        for (const auto* b : {&m.trigger_models, &m.trigger_hulls, &m.trigger_slabs})
            if (!b->empty()) put_aligned(z, 4, *b);
        if (!m.stages.empty()) {
            z.align(4);
            for (std::size_t k = 0; k < m.stages.size(); ++k) z.put(Rec(24).u64(0, INL).b);
            for (const std::string& s : m.stages) z.cstring(s);
        }
    });
}

void write_com_world(ZoneWriter& w, const std::string& name, const std::vector<PrimaryLightSpec>& lights) {
    Rec r(24);
    r.u32(12, static_cast<std::uint32_t>(lights.size())).u64(16, on(!lights.empty()));
    write_asset(w, r, name, [&](ZoneWriter& z) {
        if (lights.empty()) return;
        z.align(4);
        for (const PrimaryLightSpec& l : lights) {
            Rec e(72);
            e.u8(0, l.type).u8(1, l.extra[0]).u8(2, l.extra[1]);
            for (std::size_t i = 0; i < 3; ++i) e.f32(4 + 4 * i, l.color[i]).f32(16 + 4 * i, l.dir[i]).f32(28 + 4 * i, l.origin[i]);
            e.f32(40, l.radius).f32(44, l.outer).f32(48, l.inner).u64(64, on(l.def_name.has_value()));
            z.put(e.b);
        }
        for (const PrimaryLightSpec& l : lights)
            if (l.def_name) z.cstring(*l.def_name);
    });
}

void write_game_world_mp(ZoneWriter& w, const std::string& name, bool glass, std::uint32_t pieces,
                         const std::vector<GlassNameSpec>& names) {
    write_asset(w, Rec(16).u64(8, on(glass)), name, [&](ZoneWriter& z) {
        if (!glass) return;
        Rec g(144);
        g.u64(0, on(pieces > 0)).u32(8, pieces).u32(16, static_cast<std::uint32_t>(names.size())).u64(24, on(!names.empty()));
        put_aligned(z, 4, g.b);
        if (pieces > 0) put_aligned(z, 4, filled(12 * std::size_t{pieces}, 1));
        if (names.empty()) return;
        z.align(4);
        for (const GlassNameSpec& n : names) z.put(Rec(24).u64(0, INL).u16(10, n.pieces).u64(16, on(n.pieces > 0)).b);
        for (const GlassNameSpec& n : names) {
            z.cstring(n.name);
            if (n.pieces > 0) put_aligned(z, 2, filled(2 * std::size_t{n.pieces}, 2));
        }
    });
}

void write_fx_world(ZoneWriter& w, const FxWorldSpec& f) {
    Rec r(176);
    r.u32(16, static_cast<std::uint32_t>(f.defs.size())).u32(20, f.piece_limit).u32(24, f.piece_words);
    r.u32(28, f.init_pieces).u32(32, f.cell_count).u32(44, f.geo_data_limit).u32(52, f.init_geo);
    r.u64(56, on(!f.defs.empty()));
    for (std::size_t k = 0; k < 9; ++k) r.u64(64 + 8 * k, on(f.runtime));
    r.u64(136, on(f.init_pieces > 0)).u64(144, on(f.init_pieces > 0)).u64(152, on(f.init_geo > 0));
    if (f.patch) f.patch(r);
    const auto field = [&](std::size_t o) {
        std::uint64_t v = 0;
        std::memcpy(&v, r.b.data() + o, 8);
        return v;
    };
    const auto field32 = [&](std::size_t o) {
        std::uint32_t v = 0;
        std::memcpy(&v, r.b.data() + o, 4);
        return std::uint64_t{v};
    };
    write_asset(w, r, f.name, [&](ZoneWriter& z) {
        if (!f.defs.empty()) {
            z.align(4);
            for (const GlassDefSpec& d : f.defs) {
                Rec e(48);
                e.f32(0, d.half_thickness);
                for (std::size_t i = 0; i < 4; ++i) e.f32(4 + 4 * i, d.tex_vecs[i]);
                e.u64(24, d.material.pointer).u64(32, d.shattered.pointer).u64(40, d.physics.pointer);
                z.put(e.b);
            }
            for (const GlassDefSpec& d : f.defs) {
                write_ref(z, d.physics);
                write_ref(z, d.material);
                write_ref(z, d.shattered);
            }
        }
        const std::uint64_t pieces = field32(20);
        reserve_runtime(z, field(64), 4, 32 * pieces);
        reserve_runtime(z, field(72), 4, 32 * pieces);
        reserve_runtime(z, field(80), 4, 36 * pieces);
        reserve_runtime(z, field(88), 4, 4 * field32(44));
        reserve_runtime(z, field(96), 4, 4 * field32(24));
        reserve_runtime(z, field(104), 4, times({4, field32(32), field32(24)}));
        reserve_runtime(z, field(112), 16, (pieces + 15) / 16 * 16);
        reserve_runtime(z, field(120), 4, 12 * pieces);
        reserve_runtime(z, field(128), 16, 4 * ((pieces + 3) / 4 * 4));
        if (f.init_pieces > 0) {
            put_aligned(z, 2, filled(2 * std::size_t{f.init_pieces}, 3));
            put_aligned(z, 4, filled(52 * std::size_t{f.init_pieces}, 4));
        }
        if (f.init_geo > 0) put_aligned(z, 4, filled(4 * std::size_t{f.init_geo}, 5));
    });
}

Rec world_record(const WorldSpec& s) {
    Rec r(944);
    r.u64(8, on(s.base_name.has_value()));
    r.i32(16, s.plane_count).i32(20, s.node_count).u32(24, static_cast<std::uint32_t>(s.surfaces.size()));
    r.i32(28, static_cast<std::int32_t>(s.skies.size())).u64(32, on(!s.skies.empty()));
    r.u32(40, s.last_sun_light).u32(44, s.primary_lights).i32(64, s.cell_count);
    r.u64(72, s.plane_pointer.value_or(on(s.plane_count > 0))).u64(80, s.node_pointer.value_or(on(s.node_count > 0)));
    r.u64(96, on(!s.tree_counts.empty())).u64(104, on(!s.cells.empty())).u64(112, on(!s.cells.empty()));
    r.u32(120, s.probe_count).u64(128, on(!s.probe_images.empty())).u64(136, on(!s.probe_origins.empty()));
    r.i32(152, static_cast<std::int32_t>(s.lightmaps.size())).u64(160, on(!s.lightmaps.empty()));
    r.u64(184, s.override_primary.pointer).u64(192, s.override_secondary.pointer);
    r.u32(200, static_cast<std::uint32_t>(s.vertices.size() / 44)).u64(208, on(!s.vertices.empty()));
    r.u32(224, static_cast<std::uint32_t>(s.layer_data.size())).u64(232, on(!s.layer_data.empty()));
    r.u32(248, static_cast<std::uint32_t>(s.indices.size())).u64(256, on(!s.indices.empty()));
    r.u8(264, s.has_light_regions ? 1 : 0).u32(268, s.grid_sun);
    for (std::size_t a = 0; a < 3; ++a) r.u16(272 + 2 * a, s.grid_mins[a]).u16(278 + 2 * a, s.grid_maxs[a]);
    r.u32(284, s.row_axis).u32(288, s.col_axis).u64(296, on(!s.row_starts.empty()));
    r.u32(304, static_cast<std::uint32_t>(s.row_data.size())).u64(312, on(!s.row_data.empty()));
    r.u32(320, static_cast<std::uint32_t>(s.entries.size() / 4)).u64(328, on(!s.entries.empty()));
    r.u32(336, static_cast<std::uint32_t>(s.colors.size() / 168)).u64(344, on(!s.colors.empty()));
    r.i32(352, static_cast<std::int32_t>(s.models.size())).u64(360, on(!s.models.empty()));
    for (std::size_t i = 0; i < 3; ++i) r.f32(368 + 4 * i, s.centre[i]).f32(380 + 4 * i, s.half[i]);
    r.i32(396, static_cast<std::int32_t>(s.material_memory.size())).u64(400, on(!s.material_memory.empty()));
    r.u64(416, s.sun_sprite.pointer).u64(424, s.sun_flare.pointer).u64(584, s.outdoor_image.pointer);
    r.u64(656, on(!s.shadows.empty())).u64(664, on(!s.regions.empty()));
    r.u32(672, static_cast<std::uint32_t>(s.static_models.size())).u32(676, s.static_surfaces);
    r.u32(680, s.static_surfaces_no_decal);
    for (std::size_t i = 0; i < 4; ++i) r.u32(684 + 4 * i, s.lit_ranges[i]);
    for (std::size_t i = 0; i < 2; ++i) r.u32(708 + 4 * i, s.emissive_range[i]);
    r.u32(720, s.surface_vis_count).u64(776, on(s.sorted_surfaces));
    r.u64(784, on(!s.static_models.empty())).u64(792, on(!s.surfaces.empty())).u64(800, on(!s.surfaces.empty()));
    r.u64(808, on(!s.static_models.empty()));
    for (std::size_t i = 0; i < 2; ++i) r.u32(840 + 4 * i, s.dyn_words[i]).u32(848 + 4 * i, s.dyn_counts[i]);
    r.u32(924, s.hero_lights).u64(928, on(s.hero_lights > 0));
    for (std::size_t o : WORLD_RUNTIME_POINTERS) r.u64(o, on(s.runtime));
    if (s.patch) s.patch(r);
    return r;
}

void write_world_data(ZoneWriter& z, const WorldSpec& s, const Rec& r) {
    const auto field64 = [&](std::size_t o) {
        std::uint64_t v = 0;
        std::memcpy(&v, r.b.data() + o, 8);
        return v;
    };
    const auto count32 = [&](std::size_t o) {
        std::int32_t v = 0;
        std::memcpy(&v, r.b.data() + o, 4);
        return v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(v);
    };
    const auto u32_at = [&](std::size_t o) {
        std::uint32_t v = 0;
        std::memcpy(&v, r.b.data() + o, 4);
        return std::uint64_t{v};
    };
    if (s.base_name) z.cstring(*s.base_name);
    // skies
    if (!s.skies.empty()) {
        z.align(4);
        for (const SkySpec& sky : s.skies)
            z.put(Rec(32).i32(0, static_cast<std::int32_t>(sky.start_surfaces.size()))
                      .u64(8, on(!sky.start_surfaces.empty())).u64(16, sky.image.pointer).b);
        for (const SkySpec& sky : s.skies) {
            if (!sky.start_surfaces.empty()) put_aligned(z, 4, bytes_of(sky.start_surfaces));
            write_ref(z, sky.image);
        }
    }
    // planes and nodes
    if (field64(72) == INL) put_aligned(z, 4, filled(20 * count32(16), 1));
    if (field64(80) == INL) put_aligned(z, 2, filled(2 * count32(20), 2));
    const std::uint64_t cells = count32(64);
    reserve_runtime(z, field64(88), 4, times({4, cells, 512}));
    // trees and cells
    if (!s.tree_counts.empty()) put_aligned(z, 4, bytes_of(s.tree_counts));
    if (!s.cells.empty()) {
        z.align(128);
        for (const CellSpec& c : s.cells) z.pointer(on(c.trees.has_value()));
        for (const CellSpec& c : s.cells) {
            if (!c.trees || c.trees->empty()) continue;
            z.align(4);
            for (const AabbTreeSpec& t : *c.trees)
                z.put(Rec(56).u16(34, static_cast<std::uint16_t>(t.smodels.size()))
                          .u64(40, t.smodel_pointer.value_or(on(!t.smodels.empty()))).b);
            for (const AabbTreeSpec& t : *c.trees)
                if (!t.smodel_pointer && !t.smodels.empty()) put_aligned(z, 2, bytes_of(t.smodels));
        }
        z.align(4);
        for (const CellSpec& c : s.cells)
            z.put(Rec(56).i32(24, static_cast<std::int32_t>(c.portal_vertices.size()))
                      .u64(32, on(!c.portal_vertices.empty())).u8(40, c.probes).u64(48, on(c.probes > 0)).b);
        for (const CellSpec& c : s.cells) {
            if (!c.portal_vertices.empty()) {
                z.align(4);
                for (std::uint8_t n : c.portal_vertices) z.put(Rec(80).u64(40, on(n > 0)).u8(50, n).b);
                for (std::uint8_t n : c.portal_vertices)
                    if (n > 0) put_aligned(z, 4, filled(12 * std::size_t{n}, 3));
            }
            if (c.probes > 0) z.put(filled(c.probes, 4));
        }
    }
    // draw
    if (!s.probe_images.empty()) {
        z.align(4);
        for (const Ref& i : s.probe_images) z.pointer(i.pointer);
        for (const Ref& i : s.probe_images) write_ref(z, i);
    }
    if (!s.probe_origins.empty()) put_aligned(z, 4, bytes_of(s.probe_origins));
    reserve_runtime(z, field64(144), 4, times({8, u32_at(120)}));
    if (!s.lightmaps.empty()) {
        z.align(4);
        for (const auto& [primary, secondary] : s.lightmaps) z.put(Rec(16).u64(0, primary.pointer).u64(8, secondary.pointer).b);
        for (const auto& [primary, secondary] : s.lightmaps) {
            write_ref(z, primary);
            write_ref(z, secondary);
        }
    }
    reserve_runtime(z, field64(168), 4, times({8, count32(152)}));
    reserve_runtime(z, field64(176), 4, times({8, count32(152)}));
    write_ref(z, s.override_primary);
    write_ref(z, s.override_secondary);
    if (!s.vertices.empty()) put_aligned(z, 4, s.vertices);
    if (!s.layer_data.empty()) z.put(s.layer_data);
    if (!s.indices.empty()) put_aligned(z, 2, bytes_of(s.indices));
    // light grid
    if (!s.row_starts.empty()) put_aligned(z, 2, bytes_of(s.row_starts));
    if (!s.row_data.empty()) z.put(s.row_data);
    if (!s.entries.empty()) put_aligned(z, 4, s.entries);
    if (!s.colors.empty()) put_aligned(z, 4, s.colors);
    // brush models, material memory, sun, outdoor image
    if (!s.models.empty()) {
        z.align(4);
        for (const BrushModelSpec& m : s.models) {
            Rec e(60);
            for (std::size_t i = 0; i < 3; ++i) e.f32(24 + 4 * i, m.centre[i]).f32(36 + 4 * i, m.half[i]);
            z.put(e.u16(52, m.surface_count).u16(54, m.start_surface).b);
        }
    }
    if (!s.material_memory.empty()) {
        z.align(4);
        for (const Ref& m : s.material_memory) z.put(Rec(16).u64(0, m.pointer).b);
        for (const Ref& m : s.material_memory) write_ref(z, m);
    }
    write_ref(z, s.sun_sprite);
    write_ref(z, s.sun_flare);
    write_ref(z, s.outdoor_image);
    // runtime caches
    const std::uint64_t cell_words = (cells + 31) / 32;
    const std::uint64_t lights = u32_at(44), sun = u32_at(40);
    const std::uint64_t non_sun = lights > sun + 1 ? lights - sun - 1 : 0;
    const std::uint64_t dyn0 = u32_at(848), dyn1 = u32_at(852);
    reserve_runtime(z, field64(592), 4, times({4, cell_words, cells}));
    reserve_runtime(z, field64(600), 4, times({4, cell_words}));
    reserve_runtime(z, field64(608), 4, times({6, dyn0}));
    reserve_runtime(z, field64(616), 4, times({4, dyn1}));
    reserve_runtime(z, field64(624), 4, times({4, non_sun, 8192}));
    reserve_runtime(z, field64(632), 4, times({4, non_sun, dyn0}));
    reserve_runtime(z, field64(640), 4, times({4, non_sun, dyn1}));
    reserve_runtime(z, field64(648), 1, dyn0);
    // shadow geometry and light regions
    if (!s.shadows.empty()) {
        z.align(4);
        for (const ShadowSpec& sh : s.shadows)
            z.put(Rec(24).u16(0, static_cast<std::uint16_t>(sh.surfaces.size())).u16(2, static_cast<std::uint16_t>(sh.smodels.size()))
                      .u64(8, on(!sh.surfaces.empty())).u64(16, on(!sh.smodels.empty())).b);
        for (const ShadowSpec& sh : s.shadows) {
            if (!sh.surfaces.empty()) put_aligned(z, 2, bytes_of(sh.surfaces));
            if (!sh.smodels.empty()) put_aligned(z, 2, bytes_of(sh.smodels));
        }
    }
    if (!s.regions.empty()) {
        z.align(4);
        for (const auto& hulls : s.regions)
            z.put(Rec(16).u32(0, static_cast<std::uint32_t>(hulls.size())).u64(8, on(!hulls.empty())).b);
        for (const auto& hulls : s.regions) {
            if (hulls.empty()) continue;
            z.align(4);
            for (std::uint32_t axes : hulls) z.put(Rec(88).u32(72, axes).u64(80, on(axes > 0)).b);
            for (std::uint32_t axes : hulls)
                if (axes > 0) put_aligned(z, 4, filled(20 * std::size_t{axes}, 5));
        }
    }
    // static visibility: the runtime bytes, the sorted surfaces, the surfaces and static models
    const std::uint64_t smodels = u32_at(672), statics = u32_at(676);
    for (std::size_t o : {728, 736, 744}) reserve_runtime(z, field64(o), 16, smodels);
    for (std::size_t o : {752, 760, 768}) reserve_runtime(z, field64(o), 16, statics);
    if (s.sorted_surfaces) put_aligned(z, 2, filled(2 * (statics + u32_at(680)), 6));
    if (!s.static_models.empty()) {
        z.align(4);
        for (const StaticModelSpec& m : s.static_models) z.put(std::vector<std::uint8_t>(m.inst.begin(), m.inst.end()));
    }
    if (!s.surfaces.empty()) {
        z.align(4);
        for (const WorldSurfaceSpec& f : s.surfaces) {
            Rec e(32);
            e.i32(0, f.vertex_layer_data).i32(4, f.first_vertex).u16(8, f.vertex_count).u16(10, f.tri_count);
            e.i32(12, f.base_index).u64(16, f.material.pointer);
            for (std::size_t i = 0; i < 4; ++i) e.u8(24 + i, f.bytes[i]);
            z.put(e.b);
        }
        for (const WorldSurfaceSpec& f : s.surfaces) write_ref(z, f.material);
        z.align(4);
        for (const WorldSurfaceSpec& f : s.surfaces) {
            Rec b(24);
            for (std::size_t i = 0; i < 6; ++i) b.f32(4 * i, f.bounds[i]);
            z.put(b.b);
        }
    }
    if (!s.static_models.empty()) {
        z.align(4);
        for (const StaticModelSpec& m : s.static_models) {
            Rec e(88);
            for (std::size_t i = 0; i < 13; ++i) e.f32(4 * i, m.placement[i]);
            e.u64(56, m.model.pointer).u8(68, m.probe).u8(69, m.light).u8(70, m.flags);
            for (std::size_t i = 0; i < 4; ++i) e.u8(72 + i, m.ground[i]);
            z.put(e.b);
        }
        for (const StaticModelSpec& m : s.static_models) write_ref(z, m.model);
    }
    reserve_runtime(z, field64(816), 4, times({8, u32_at(24)}));
    reserve_runtime(z, field64(824), 128, times({4, u32_at(720)}));
    // dynamic entity caches, hero-only lights
    const std::uint64_t words0 = u32_at(840), words1 = u32_at(844);
    reserve_runtime(z, field64(856), 4, times({4, words0, cells}));
    reserve_runtime(z, field64(864), 4, times({4, words1, cells}));
    for (std::size_t o : {872, 880, 888}) reserve_runtime(z, field64(o), 16, times({words0, 32}));
    for (std::size_t o : {896, 904, 912}) reserve_runtime(z, field64(o), 16, times({words1, 32}));
    if (field64(928) == INL) put_aligned(z, 4, filled(56 * std::size_t{u32_at(924)}, 8));
}

std::uint64_t write_gfx_world(ZoneWriter& w, const WorldSpec& s) {
    const Rec r = world_record(s);
    return write_asset(w, r, s.name, [&](ZoneWriter& z) { write_world_data(z, s, r); });
}

std::vector<std::uint8_t> plane_bytes(const PlaneSpec& p) {
    Rec r(20);
    for (std::size_t i = 0; i < 3; ++i) r.f32(4 * i, p.normal[i]);
    return r.f32(12, p.dist).b;
}

Rec clip_map_record(const ClipMapSpec& c) {
    Rec r(512);
    const auto n32 = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
    r.i32(12, static_cast<std::int32_t>(c.planes.size())).u64(16, on(!c.planes.empty()));
    r.u32(24, n32(c.static_models.size())).u64(32, on(!c.static_models.empty()));
    r.u32(40, n32(c.materials.size())).u64(48, on(!c.materials.empty()));
    r.u32(56, n32(c.sides.size())).u64(64, on(!c.sides.empty()));
    r.u32(72, c.brush_edges).u64(80, on(c.brush_edges > 0));
    r.u32(88, n32(c.nodes.size())).u64(96, on(!c.nodes.empty()));
    r.u32(104, c.leafs).u64(112, on(c.leafs > 0));
    r.u32(120, n32(c.leaf_brush_nodes.size())).u64(128, on(!c.leaf_brush_nodes.empty()));
    r.u32(136, n32(c.leaf_brushes.size())).u64(144, on(!c.leaf_brushes.empty()));
    r.u32(152, c.leaf_surfaces).u64(160, on(c.leaf_surfaces > 0));
    r.u32(168, n32(c.verts.size())).u64(176, on(!c.verts.empty()));
    const std::size_t triangles = c.tri_indices.size() / 3;
    r.i32(184, static_cast<std::int32_t>(triangles)).u64(192, on(triangles > 0)).u64(200, on(triangles > 0));
    r.i32(208, c.borders).u64(216, on(c.borders > 0));
    r.i32(224, static_cast<std::int32_t>(c.partitions.size())).u64(232, on(!c.partitions.empty()));
    const auto boxes = c.aabb_bytes.empty() ? c.aabb_trees : static_cast<std::int32_t>(c.aabb_bytes.size() / 32);
    r.i32(240, boxes).u64(248, on(boxes > 0));
    r.u32(256, n32(c.cmodels.size())).u64(264, on(!c.cmodels.empty()));
    r.u16(272, static_cast<std::uint16_t>(c.brushes.size())).u64(280, on(!c.brushes.empty()));
    r.u64(288, on(!c.brushes.empty() && c.brush_bounds)).u64(296, on(!c.brushes.empty() && c.brush_contents));
    r.u64(304, c.map_ents.pointer).u16(312, c.smodel_nodes).u64(320, on(c.smodel_nodes > 0));
    for (std::size_t k = 0; k < 2; ++k) {
        r.u16(328 + 2 * k, static_cast<std::uint16_t>(c.dyn_ents[k].size())).u64(336 + 8 * k, on(!c.dyn_ents[k].empty()));
        for (std::size_t o : {352, 368, 384}) r.u64(o + 8 * k, on(c.runtime));
    }
    if (c.patch) c.patch(r);
    return r;
}

void write_clip_map_data(ZoneWriter& z, const ClipMapSpec& c, const Rec& r) {
    const auto field64 = [&](std::size_t o) {
        std::uint64_t v = 0;
        std::memcpy(&v, r.b.data() + o, 8);
        return v;
    };
    const auto count16 = [&](std::size_t o) {
        std::uint16_t v = 0;
        std::memcpy(&v, r.b.data() + o, 2);
        return std::uint64_t{v};
    };
    std::uint64_t planes_key = 0, leaf_brushes_key = 0, borders_key = 0;
    const auto plane_pointer = [&](const PlaneRef& p) -> std::uint64_t {
        if (p.plane) return INL;
        if (p.planes_index) return z.pointer_to_key(planes_key + 20 * *p.planes_index);
        return 0;
    };
    const auto write_plane = [&](const PlaneRef& p) {
        if (p.plane) put_aligned(z, 4, plane_bytes(*p.plane));
    };
    if (!c.planes.empty()) {
        z.align(4);
        planes_key = z.key_here();
        for (const PlaneSpec& p : c.planes) z.put(plane_bytes(p));
    }
    if (!c.static_models.empty()) {
        z.align(4);
        for (const ClipStaticModelSpec& m : c.static_models) {
            Rec e(80);
            e.u64(0, m.model.pointer);
            for (std::size_t i = 0; i < 3; ++i) e.f32(8 + 4 * i, m.origin[i]).f32(56 + 4 * i, m.centre[i]).f32(68 + 4 * i, m.half[i]);
            for (std::size_t i = 0; i < 9; ++i) e.f32(20 + 4 * i, m.axis[i]);
            z.put(e.b);
        }
        for (const ClipStaticModelSpec& m : c.static_models) write_ref(z, m.model);
    }
    if (!c.materials.empty()) {
        z.align(4);
        for (const ClipMaterialSpec& m : c.materials) z.put(Rec(16).u64(0, on(m.name.has_value())).u32(8, m.first).u32(12, m.second).b);
        for (const ClipMaterialSpec& m : c.materials)
            if (m.name) z.cstring(*m.name);
    }
    if (!c.sides.empty()) {
        z.align(4);
        for (const ClipSideSpec& side : c.sides) z.put(Rec(16).u64(0, plane_pointer(side.plane)).u16(8, side.material).b);
        for (const ClipSideSpec& side : c.sides) write_plane(side.plane);
    }
    if (c.brush_edges > 0) z.put(filled(c.brush_edges, 9));
    if (!c.nodes.empty()) {
        z.align(4);
        for (const PlaneRef& n : c.nodes) z.put(Rec(16).u64(0, plane_pointer(n)).b);
        for (const PlaneRef& n : c.nodes) write_plane(n);
    }
    if (c.leafs > 0) put_aligned(z, 4, filled(40 * std::size_t{c.leafs}, 7));
    if (!c.leaf_brushes.empty()) {
        z.align(2);
        leaf_brushes_key = z.key_here();
        z.put(bytes_of(c.leaf_brushes));
    }
    if (!c.leaf_brush_nodes.empty()) {
        z.align(4);
        for (const LeafBrushNodeSpec& n : c.leaf_brush_nodes) {
            Rec e(24);
            e.u8(0, n.lead).i16(2, n.brush_count).u32(4, n.flags);
            if (n.brush_count >= 1) {
                e.u64(8, n.leaf_brush_index ? z.pointer_to_key(leaf_brushes_key + 2 * *n.leaf_brush_index) : on(!n.brushes.empty()));
            } else {
                e.u16(16, n.children[0]).u16(18, n.children[1]);
            }
            z.put(e.b);
        }
        for (const LeafBrushNodeSpec& n : c.leaf_brush_nodes)
            if (n.brush_count >= 1 && !n.leaf_brush_index && !n.brushes.empty()) put_aligned(z, 2, bytes_of(n.brushes));
    }
    if (c.leaf_surfaces > 0) put_aligned(z, 4, filled(4 * std::size_t{c.leaf_surfaces}, 6));
    if (!c.verts.empty()) put_aligned(z, 4, bytes_of(c.verts));
    const std::size_t triangles = c.tri_indices.size() / 3;
    if (triangles > 0) {
        put_aligned(z, 2, bytes_of(c.tri_indices));
        // One bit per edge, whole 32-bit words of them.
        z.put(filled(4 * ((3 * triangles + 31) / 32), 0x55));
    }
    if (c.borders > 0) {
        z.align(4);
        borders_key = z.key_here();
        z.put(filled(28 * static_cast<std::size_t>(c.borders), 5));
    }
    if (!c.partitions.empty()) {
        z.align(4);
        for (const PartitionSpec& p : c.partitions) {
            const std::uint64_t pointer = p.border_index ? z.pointer_to_key(borders_key + 28 * *p.border_index) : on(p.borders > 0);
            z.put(Rec(16).u8(0, p.triangles).u8(1, p.borders).u8(2, p.segment).i32(4, p.first).u64(8, pointer).b);
        }
        for (const PartitionSpec& p : c.partitions)
            if (!p.border_index && p.borders > 0) put_aligned(z, 4, filled(28 * std::size_t{p.borders}, 4));
    }
    if (!c.aabb_bytes.empty()) put_aligned(z, 16, c.aabb_bytes);
    else if (c.aabb_trees > 0) put_aligned(z, 16, filled(32 * static_cast<std::size_t>(c.aabb_trees), 3));
    if (!c.cmodels.empty()) {
        z.align(4);
        for (const ClipModelSpec& m : c.cmodels) {
            Rec e(68);
            for (std::size_t i = 0; i < 3; ++i) e.f32(4 * i, m.centre[i]).f32(12 + 4 * i, m.half[i]);
            z.put(e.f32(24, m.extent).u32(28, m.index_pair).i32(64, m.root).b);
        }
    }
    if (!c.brushes.empty()) {
        z.align(128);
        for (const ClipBrushSpec& b : c.brushes) {
            Rec e(48);
            e.u16(0, b.sides);
            for (std::size_t i = 0; i < 6; ++i) e.i16(24 + 2 * i, b.axial[i]);
            z.put(e.b);
        }
        if (c.brush_bounds) {
            z.align(128);
            for (const ClipBrushSpec& b : c.brushes) {
                Rec e(24);
                for (std::size_t i = 0; i < 3; ++i) e.f32(4 * i, b.centre[i]).f32(12 + 4 * i, b.half[i]);
                z.put(e.b);
            }
        }
        if (c.brush_contents) {
            z.align(4);
            for (const ClipBrushSpec& b : c.brushes) z.u32(b.contents);
        }
    }
    if (c.smodel_nodes > 0) put_aligned(z, 4, filled(28 * std::size_t{c.smodel_nodes}, 2));
    write_ref(z, c.map_ents);
    for (const auto& list : c.dyn_ents) {
        if (list.empty()) continue;
        z.align(4);
        for (const DynEntSpec& d : list) {
            Rec e(112);
            for (std::size_t i = 0; i < 4; ++i) e.f32(4 + 4 * i, d.quat[i]);
            for (std::size_t i = 0; i < 3; ++i) e.f32(20 + 4 * i, d.origin[i]);
            e.u64(32, d.model.pointer).u64(48, d.fx.pointer).u64(56, d.physics.pointer).i32(64, d.strength).i32(104, d.flags);
            z.put(e.b);
        }
        for (const DynEntSpec& d : list) {
            write_ref(z, d.model);
            write_ref(z, d.fx);
            write_ref(z, d.physics);
        }
    }
    for (const auto& [o, size] : {std::pair<std::size_t, std::uint64_t>{352, 32}, {368, 12}, {384, 20}})
        for (std::size_t k = 0; k < 2; ++k) reserve_runtime(z, field64(o + 8 * k), 4, times({size, count16(328 + 2 * k)}));
}

std::uint64_t write_clip_map(ZoneWriter& w, const ClipMapSpec& c) {
    const Rec r = clip_map_record(c);
    return write_asset(w, r, c.name, [&](ZoneWriter& z) { write_clip_map_data(z, c, r); });
}

std::size_t blend_entry_count(const std::array<std::int16_t, 4>& c) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) n += c[k] > 0 ? (2 * k + 1) * static_cast<std::size_t>(c[k]) : 0;
    return n;
}

std::vector<std::uint8_t> surface_record(const ModelSurfaceSpec& f) {
    Rec e(88);
    e.u16(2, f.vertex_count).u16(4, f.tri_count).u64(16, on(f.tri_count > 0));
    for (std::size_t k = 0; k < 4; ++k) e.i16(24 + 2 * k, f.blend[k]);
    e.u64(32, on(blend_entry_count(f.blend) > 0)).u64(40, on(f.vertex_count > 0));
    e.u32(48, static_cast<std::uint32_t>(f.rigid.size())).u64(56, on(!f.rigid.empty()));
    return e.b;
}

void write_surface_data(ZoneWriter& z, const ModelSurfaceSpec& f) {
    if (const std::size_t blend = blend_entry_count(f.blend)) put_aligned(z, 2, filled(2 * blend, 1));
    if (f.vertex_count > 0) {
        z.push(6);
        put_aligned(z, 16, f.vertex_bytes.empty() ? filled(32 * std::size_t{f.vertex_count}, f.fill) : f.vertex_bytes);
        z.pop();
    }
    if (!f.rigid.empty()) {
        z.align(4);
        for (const RigidListSpec& l : f.rigid) {
            Rec e(16);
            for (std::size_t i = 0; i < 4; ++i) e.u16(2 * i, l.head[i]);
            z.put(e.u64(8, on(l.tree)).b);
        }
        for (const RigidListSpec& l : f.rigid) {
            if (!l.tree) continue;
            put_aligned(z, 4, Rec(56).u32(24, l.tree_nodes).u64(32, on(l.tree_nodes > 0))
                                  .u32(40, l.tree_leaves).u64(48, on(l.tree_leaves > 0)).b);
            if (l.tree_nodes > 0) put_aligned(z, 16, filled(16 * std::size_t{l.tree_nodes}, 2));
            if (l.tree_leaves > 0) put_aligned(z, 2, filled(2 * std::size_t{l.tree_leaves}, 3));
        }
    }
    if (f.tri_count > 0) {
        z.push(7);
        put_aligned(z, 16, f.triangle_bytes.empty() ? filled(6 * std::size_t{f.tri_count}, f.fill) : f.triangle_bytes);
        z.pop();
    }
}

std::uint64_t write_xmodel_surfs(ZoneWriter& w, const SurfsSpec& s, bool insert) {
    Rec r(48);
    r.u64(8, s.surfaces_pointer.value_or(on(!s.surfaces.empty()))).u16(16, static_cast<std::uint16_t>(s.surfaces.size()));
    return write_asset(w, r, s.name, [&](ZoneWriter& z) {
        if (s.surfaces_pointer || s.surfaces.empty()) return;
        z.align(4);
        if (s.surfaces_key) *s.surfaces_key = z.key_here();
        for (const ModelSurfaceSpec& f : s.surfaces) z.put(surface_record(f));
        for (const ModelSurfaceSpec& f : s.surfaces) write_surface_data(z, f);
    }, 0, insert);
}

Ref inline_surfs(SurfsSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_xmodel_surfs(w, spec); }};
}

std::uint64_t write_xmodel(ZoneWriter& w, const ModelSpec& m, bool insert) {
    const std::size_t bones = m.bone_names.size();
    const std::size_t children = bones > m.root_bones ? bones - m.root_bones : 0;
    Rec r(408);
    r.u8(8, static_cast<std::uint8_t>(bones)).u8(9, m.root_bones).u8(10, static_cast<std::uint8_t>(m.materials.size()));
    r.u64(40, on(bones > 0)).u64(48, on(children > 0)).u64(56, on(children > 0)).u64(64, on(children > 0));
    r.u64(72, on(bones > 0)).u64(80, on(bones > 0)).u64(88, on(!m.materials.empty()));
    for (std::size_t i = 0; i < m.lods.size() && i < 4; ++i) r.f32(96 + 56 * i, m.lods[i].dist).u64(104 + 56 * i, m.lods[i].surfs.pointer);
    r.u8(321, m.lod_count.value_or(static_cast<std::uint8_t>(m.lods.size()))).u8(323, m.extra_byte);
    r.u64(328, on(!m.coll_surfs.empty())).i32(336, static_cast<std::int32_t>(m.coll_surfs.size())).u32(340, m.flags);
    r.u64(344, on(bones > 0)).f32(352, m.extent);
    for (std::size_t i = 0; i < 3; ++i) r.f32(356 + 4 * i, m.centre[i]).f32(368 + 4 * i, m.half[i]);
    r.u64(392, m.physics.pointer).u64(400, m.phys_collmap.pointer);
    if (m.patch) m.patch(r);
    std::uint8_t lod_count = 0;
    std::memcpy(&lod_count, r.b.data() + 321, 1);
    return write_asset(w, r, m.name, [&](ZoneWriter& z) {
        if (bones > 0) put_aligned(z, 2, bytes_of(m.bone_names));
        if (children > 0) {
            z.put(filled(children, 1));
            put_aligned(z, 2, filled(8 * children, 2));
            put_aligned(z, 4, filled(12 * children, 3));
        }
        if (bones > 0) {
            z.put(filled(bones, 4));
            put_aligned(z, 4, filled(32 * bones, 5));
        }
        if (!m.materials.empty()) {
            z.align(4);
            for (const Ref& mat : m.materials) z.pointer(mat.pointer);
            for (const Ref& mat : m.materials) write_ref(z, mat);
        }
        for (std::size_t i = 0; i < m.lods.size() && i < std::min<std::size_t>(lod_count, 4); ++i) write_ref(z, m.lods[i].surfs);
        if (!m.coll_surfs.empty()) {
            z.align(4);
            for (const CollSurfSpec& c : m.coll_surfs) {
                Rec e(48);
                e.u64(0, on(c.tris > 0)).i32(8, c.tris);
                for (std::size_t i = 0; i < 3; ++i) e.f32(12 + 4 * i, c.centre[i]).f32(24 + 4 * i, c.half[i]);
                z.put(e.i32(36, c.extra[0]).i32(40, c.extra[1]).u32(44, c.flags).b);
            }
            for (const CollSurfSpec& c : m.coll_surfs)
                if (c.tris > 0)
                    put_aligned(z, 4, c.tri_bytes.empty() ? filled(48 * static_cast<std::size_t>(c.tris), 6) : c.tri_bytes);
        }
        if (bones > 0) put_aligned(z, 4, filled(28 * bones, 7));
        write_ref(z, m.physics);
        write_ref(z, m.phys_collmap);
    }, 0, insert);
}

Ref inline_model(ModelSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_xmodel(w, spec); }};
}

std::uint64_t write_material(ZoneWriter& w, const MaterialSpec& m, bool insert) {
    Rec r(120);
    r.u8(8, m.game_flags).u8(9, m.sort_key).u32(24, m.surface_type_bits).raw(32, m.state_entry.data(), 48);
    r.u8(80, static_cast<std::uint8_t>(m.textures.size())).u8(81, static_cast<std::uint8_t>(m.constants.size()));
    r.u8(82, static_cast<std::uint8_t>(m.state_bits.size())).u8(83, m.state_flags).u8(84, m.camera_region);
    r.u64(88, m.techset.pointer).u64(96, m.texture_pointer.value_or(on(!m.textures.empty())));
    r.u64(104, on(!m.constants.empty())).u64(112, on(!m.state_bits.empty()));
    return write_asset(w, r, m.name, [&](ZoneWriter& z) {
        write_ref(z, m.techset);
        if (!m.texture_pointer && !m.textures.empty()) {
            z.align(4);
            if (m.texture_key) *m.texture_key = z.key_here();
            for (const TextureSpec& t : m.textures) {
                Rec e(16);
                e.u32(0, t.hash).u8(4, t.start).u8(5, t.end).u8(6, t.sampler).u8(7, t.semantic);
                e.u64(8, t.semantic == 11 ? t.water_pointer.value_or(on(t.water.has_value())) : t.image.pointer);
                z.put(e.b);
            }
            for (const TextureSpec& t : m.textures) {
                if (t.semantic != 11) {
                    write_ref(z, t.image);
                    continue;
                }
                if (t.water_pointer || !t.water) continue;
                const WaterSpec& water = *t.water;
                const std::size_t cells = static_cast<std::size_t>(std::max(water.m, 0)) * static_cast<std::size_t>(std::max(water.n, 0));
                put_aligned(z, 4, Rec(96).u64(8, on(cells > 0)).u64(16, on(cells > 0)).i32(32, water.m).i32(36, water.n)
                                      .u64(88, water.image.pointer).b);
                if (cells > 0) {
                    put_aligned(z, 4, filled(8 * cells, 1));
                    put_aligned(z, 4, filled(4 * cells, 2));
                }
                write_ref(z, water.image);
            }
        }
        if (!m.constants.empty()) {
            z.align(16);
            for (const ConstantSpec& c : m.constants) {
                Rec e(32);
                e.raw(0, c.name.data(), std::min<std::size_t>(c.name.size(), 12));
                for (std::size_t i = 0; i < 4; ++i) e.f32(16 + 4 * i, c.value[i]);
                z.put(e.b);
            }
        }
        if (!m.state_bits.empty()) put_aligned(z, 4, bytes_of(m.state_bits));
    }, 0, insert);
}

Ref inline_material(MaterialSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_material(w, spec); }};
}

void write_vertex_decl(ZoneWriter& w, const std::string& name) { write_asset(w, Rec(176), name); }

void write_shader(ZoneWriter& w, const std::string& name, std::uint16_t words) {
    write_asset(w, Rec(32).u64(16, on(words > 0)).u16(24, words), name, [&](ZoneWriter& z) {
        if (words > 0) put_aligned(z, 4, filled(4 * std::size_t{words}, 0xAB));
    });
}

std::vector<std::uint8_t> pass_record(const PassSpec& p) {
    Rec e(40);
    e.u64(0, p.decl.pointer).u64(8, p.vertex_shader.pointer).u64(16, p.pixel_shader.pointer);
    const bool split = p.split != std::array<std::uint8_t, 3>{};
    e.u8(24, split ? p.split[0] : static_cast<std::uint8_t>(p.args.size()));
    if (split) e.u8(25, p.split[1]).u8(26, p.split[2]);
    return e.u64(32, on(!p.args.empty())).b;
}

void write_pass_data(ZoneWriter& z, const PassSpec& p) {
    write_ref(z, p.decl);
    write_ref(z, p.vertex_shader);
    write_ref(z, p.pixel_shader);
    if (p.args.empty()) return;
    z.align(4);
    for (std::uint16_t kind : p.args) z.put(Rec(16).u16(0, kind).u64(8, kind == 1 || kind == 7 ? INL : 0x1234).b);
    for (std::uint16_t kind : p.args)
        if (kind == 1 || kind == 7) put_aligned(z, 4, filled(16, 8));
}

void write_technique(ZoneWriter& z, const TechniqueSpec& t) {
    Rec head(56);
    head.u64(0, INL).u16(10, t.pass_count.value_or(static_cast<std::uint16_t>(t.passes.size())));
    const std::vector<std::uint8_t> first = t.passes.empty() ? std::vector<std::uint8_t>(40, 0) : pass_record(t.passes[0]);
    head.raw(16, first.data(), 40);
    put_aligned(z, 4, head.b);
    for (std::size_t n = 1; n < t.passes.size(); ++n) z.put(pass_record(t.passes[n]));
    for (const PassSpec& p : t.passes) write_pass_data(z, p);
    z.cstring(t.name);
}

std::uint64_t write_techset(ZoneWriter& w, const TechsetSpec& t, bool insert) {
    Rec r(408);
    r.u8(8, t.header_byte);
    for (const TechniqueSlot& s : t.slots) r.u64(24 + 8 * s.slot, s.technique ? INL : s.pointer);
    return write_asset(w, r, t.name, [&](ZoneWriter& z) {
        for (const TechniqueSlot& s : t.slots) {
            if (!s.technique) continue;
            z.align(4);
            if (s.key) *s.key = z.key_here();
            write_technique(z, *s.technique);
        }
    }, 0, insert);
}

Ref inline_techset(TechsetSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_techset(w, spec); }};
}

TechsetSpec simple_techset(const std::string& name, std::size_t slot) {
    PassSpec pass{.decl = {INL, [](ZoneWriter& w) { write_vertex_decl(w, "decl_pos"); }},
                  .vertex_shader = {INL, [](ZoneWriter& w) { write_shader(w, "vs_world", 6); }},
                  .pixel_shader = {INL, [](ZoneWriter& w) { write_shader(w, "ps_world", 4); }},
                  .args = {2, 7, 1}};
    return {.name = name, .slots = {{.slot = slot, .technique = TechniqueSpec{.name = "lit", .passes = {pass}}}}};
}

std::uint8_t visual_count_of(const FxElemSpec& e) {
    if (e.visual_count) return *e.visual_count;
    if (e.type == 11) return static_cast<std::uint8_t>(e.decals.size());
    if (e.type == 10 || e.type == 12) return static_cast<std::uint8_t>(e.names.size());
    return static_cast<std::uint8_t>(e.visuals.size());
}

void write_fx_visuals(ZoneWriter& z, const FxElemSpec& e) {
    const std::uint8_t n = visual_count_of(e);
    const bool names = e.type == 10 || e.type == 12;
    if (e.type == 11) {
        if (e.decals.empty()) return;
        z.align(4);
        for (const auto& [a, b] : e.decals) z.put(Rec(16).u64(0, a.pointer).u64(8, b.pointer).b);
        for (const auto& [a, b] : e.decals) {
            write_ref(z, a);
            write_ref(z, b);
        }
        return;
    }
    if (n < 2) {
        if (names && !e.names.empty()) z.cstring(e.names[0]);
        if (!names && !e.visuals.empty()) write_ref(z, e.visuals[0]);
        return;
    }
    z.align(4);
    if (names) {
        for (std::size_t k = 0; k < e.names.size(); ++k) z.pointer(INL);
        for (const std::string& s : e.names) z.cstring(s);
    } else {
        for (const Ref& v : e.visuals) z.pointer(v.pointer);
        for (const Ref& v : e.visuals) write_ref(z, v);
    }
}

std::vector<std::uint8_t> fx_elem_record(const FxElemSpec& e) {
    Rec r(288);
    const std::uint8_t n = visual_count_of(e);
    const bool names = e.type == 10 || e.type == 12;
    r.u8(176, e.type).u8(177, n).u8(178, e.vel_intervals).u8(179, e.vis_intervals).u64(184, INL).u64(192, INL);
    std::uint64_t visuals = 0;
    if (e.type == 11) visuals = on(!e.decals.empty());
    else if (n >= 2) visuals = INL;
    else if (names) visuals = on(!e.names.empty());
    else if (!e.visuals.empty()) visuals = e.visuals[0].pointer;
    r.u64(200, visuals).u64(232, on(e.on_impact.has_value())).u64(240, on(e.on_death.has_value())).u64(248, on(e.emitted.has_value()));
    r.u64(272, on(e.trail.has_value() || e.spark));
    return r.b;
}

void write_fx(ZoneWriter& w, const FxSpec& f, bool insert) {
    Rec r(40);
    r.i32(20, f.counts_given ? f.looping : 0).i32(24, f.counts_given ? f.one_shot : static_cast<std::int32_t>(f.elems.size()));
    r.i32(28, f.counts_given ? f.emission : 0).u64(32, on(!f.elems.empty()));
    write_asset(w, r, f.name, [&](ZoneWriter& z) {
        if (f.elems.empty()) return;
        z.align(4);
        for (const FxElemSpec& e : f.elems) z.put(fx_elem_record(e));
        for (const FxElemSpec& e : f.elems) {
            put_aligned(z, 4, filled(96 * (std::size_t{e.vel_intervals} + 1), 1));
            put_aligned(z, 4, filled(48 * (std::size_t{e.vis_intervals} + 1), 2));
            write_fx_visuals(z, e);
            for (const auto* s : {&e.on_impact, &e.on_death, &e.emitted})
                if (*s) z.cstring(**s);
            if (e.spark) put_aligned(z, 4, filled(52, 3));
            if (e.trail) {
                const auto [verts, inds] = *e.trail;
                put_aligned(z, 4, Rec(48).i32(20, verts).u64(24, on(verts > 0)).i32(32, inds).u64(40, on(inds > 0)).b);
                if (verts > 0) put_aligned(z, 4, filled(20 * static_cast<std::size_t>(verts), 4));
                if (inds > 0) put_aligned(z, 2, filled(2 * static_cast<std::size_t>(inds), 5));
            }
        }
    }, 0, insert);
}

Ref inline_fx(FxSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_fx(w, spec); }};
}

void write_impact_table(ZoneWriter& w, const std::string& name, bool table,
                        const std::vector<std::pair<std::size_t, Ref>>& effects) {
    write_asset(w, Rec(16).u64(8, on(table)), name, [&](ZoneWriter& z) {
        if (!table) return;
        Rec t(15 * 280);
        for (const auto& [k, e] : effects) t.u64(8 * k, e.pointer);
        put_aligned(z, 4, t.b);
        for (const auto& [k, e] : effects) write_ref(z, e);
    });
}

std::uint64_t write_phys_preset(ZoneWriter& w, const std::string& name, std::optional<std::string> sound,
                                bool insert) {
    return write_asset(w, Rec(56).u64(32, on(sound.has_value())), name, [&](ZoneWriter& z) {
        if (sound) z.cstring(*sound);
    }, 0, insert);
}

Ref inline_phys_preset(std::string name) {
    return {INL, [name](ZoneWriter& w) { write_phys_preset(w, name, "physics_sound"); }};
}

void write_phys_collmap(ZoneWriter& w, const std::string& name, const std::vector<std::optional<PhysBrushSpec>>& geoms) {
    Rec r(88);
    r.u32(8, static_cast<std::uint32_t>(geoms.size())).u64(16, on(!geoms.empty()));
    write_asset(w, r, name, [&](ZoneWriter& z) {
        if (geoms.empty()) return;
        z.align(4);
        for (const auto& g : geoms) z.put(Rec(72).u64(0, on(g.has_value())).b);
        for (const auto& g : geoms) {
            if (!g) continue;
            const std::uint16_t sides = static_cast<std::uint16_t>(g->sides.size());
            put_aligned(z, 4, Rec(88).u16(24, sides).u64(32, on(sides > 0)).u64(40, on(g->edges > 0)).i32(72, g->edges)
                                  .u64(80, g->planes_pointer.value_or(on(sides > 0))).b);
            if (sides > 0) {
                z.align(4);
                for (const auto& p : g->sides) z.put(Rec(16).u64(0, p.value_or(INL)).b);
                for (const auto& p : g->sides)
                    if (!p) put_aligned(z, 4, plane_bytes({{0, 0, 1}, 8}));
            }
            if (g->edges > 0) z.put(filled(static_cast<std::size_t>(g->edges), 1));
            if (sides > 0 && !g->planes_pointer) {
                z.align(4);
                if (g->planes_key) *g->planes_key = z.key_here();
                z.put(filled(20 * std::size_t{sides}, 2));
            }
        }
    });
}

void write_delta_piece(ZoneWriter& z, const DeltaPieceSpec& p, bool translation, std::size_t frame_size,
                       std::size_t index_width) {
    z.align(4);
    z.put(Rec(8).u16(0, p.size).u8(2, p.small ? 1 : 0).b);
    if (p.size == 0) {
        z.put(filled(translation ? 12 : frame_size, 1));
        return;
    }
    const std::size_t frames = std::size_t{p.size} + 1;
    z.put(translation ? Rec(32).u64(24, INL).b : Rec(8).u64(0, INL).b);
    z.put(filled(frames * index_width, 2));
    if (translation && p.small) {
        z.put(filled(3 * frames, 3));
    } else {
        put_aligned(z, 4, filled((translation ? 6 : frame_size) * frames, 4));
    }
}

void write_xanim(ZoneWriter& w, const XAnimSpec& a) {
    Rec r(136);
    r.u16(8, a.data_bytes).u16(10, a.data_shorts).u16(12, a.data_ints).u16(14, a.random_bytes).u16(16, a.random_ints);
    r.u16(18, a.frames).u8(30, a.bones).u8(31, a.notifies).u32(36, a.random_shorts).u32(40, a.indices);
    r.u64(56, on(a.bones > 0)).u64(64, on(a.data_bytes > 0)).u64(72, on(a.data_shorts > 0)).u64(80, on(a.data_ints > 0));
    r.u64(88, on(a.random_shorts > 0)).u64(96, on(a.random_bytes > 0)).u64(104, on(a.random_ints > 0));
    r.u64(112, on(a.indices > 0)).u64(120, on(a.notifies > 0)).u64(128, on(a.delta));
    const std::size_t width = a.frames < 256 ? 1 : 2;
    write_asset(w, r, a.name, [&](ZoneWriter& z) {
        if (a.bones > 0) put_aligned(z, 2, filled(2 * std::size_t{a.bones}, 1));
        if (a.notifies > 0) put_aligned(z, 4, filled(8 * std::size_t{a.notifies}, 2));
        if (a.delta) {
            const auto pointer = [](const std::optional<DeltaPieceSpec>& p) { return p ? p->pointer : std::uint64_t{0}; };
            put_aligned(z, 4, Rec(24).u64(0, pointer(a.translation)).u64(8, pointer(a.rotation2)).u64(16, pointer(a.rotation4)).b);
            if (a.translation) write_delta_piece(z, *a.translation, true, 0, width);
            if (a.rotation2) write_delta_piece(z, *a.rotation2, false, 4, width);
            if (a.rotation4) write_delta_piece(z, *a.rotation4, false, 8, width);
        }
        if (a.data_bytes > 0) z.put(filled(a.data_bytes, 3));
        if (a.data_shorts > 0) put_aligned(z, 2, filled(2 * std::size_t{a.data_shorts}, 4));
        if (a.data_ints > 0) put_aligned(z, 4, filled(4 * std::size_t{a.data_ints}, 5));
        if (a.random_shorts > 0) put_aligned(z, 2, filled(2 * std::size_t{a.random_shorts}, 6));
        if (a.random_bytes > 0) z.put(filled(a.random_bytes, 7));
        if (a.random_ints > 0) put_aligned(z, 4, filled(4 * std::size_t{a.random_ints}, 8));
        if (a.indices > 0) put_aligned(z, width, filled(width * a.indices, 9));
    });
}

void write_supporting_data(ZoneWriter& z, const SupportingDataSpec& d) {
    put_aligned(z, 4, Rec(48).u32(0, static_cast<std::uint32_t>(d.functions.size())).u64(8, on(!d.functions.empty()))
                          .u32(16, static_cast<std::uint32_t>(d.dvars.size())).u64(24, on(!d.dvars.empty()))
                          .u32(32, static_cast<std::uint32_t>(d.strings.size())).u64(40, on(!d.strings.empty())).b);
    if (!d.functions.empty()) {
        z.align(4);
        for (const auto& f : d.functions) z.pointer(on(f != nullptr));
        for (const auto& f : d.functions)
            if (f) write_statement(z, *f);
    }
    if (!d.dvars.empty()) {
        z.align(4);
        for (std::size_t k = 0; k < d.dvars.size(); ++k) z.pointer(INL);
        for (const std::string& name : d.dvars) {
            put_aligned(z, 4, Rec(16).u64(8, INL).b);
            z.cstring(name);
        }
    }
    if (!d.strings.empty()) {
        z.align(4);
        for (std::size_t k = 0; k < d.strings.size(); ++k) z.pointer(INL);
        for (const std::string& s : d.strings) z.cstring(s);
    }
}

void write_statement(ZoneWriter& z, const StatementSpec& s) {
    z.align(4);
    if (s.key) *s.key = z.key_here();
    z.put(Rec(48).u32(0, static_cast<std::uint32_t>(s.entries.size())).u64(8, on(!s.entries.empty()))
              .u64(16, on(s.data != nullptr)).b);
    if (!s.entries.empty()) {
        z.align(4);
        for (const EntrySpec& e : s.entries) {
            Rec r(24);
            r.i32(0, e.entry_type).i32(8, e.data_type);
            if (e.entry_type == 1 && e.data_type == 2) r.u64(16, INL);
            if (e.entry_type == 1 && e.data_type == 3) r.u64(16, on(e.statement != nullptr));
            z.put(r.b);
        }
        for (const EntrySpec& e : s.entries) {
            if (e.entry_type != 1) continue;
            if (e.data_type == 2) z.cstring(e.text);
            if (e.data_type == 3 && e.statement) write_statement(z, *e.statement);
        }
    }
    if (s.data) write_supporting_data(z, *s.data);
}

void write_handler_set(ZoneWriter& z, const HandlerSetSpec& h) {
    put_aligned(z, 4, Rec(16).u32(0, static_cast<std::uint32_t>(h.handlers.size())).u64(8, on(!h.handlers.empty())).b);
    if (h.handlers.empty()) return;
    z.align(4);
    for (std::size_t k = 0; k < h.handlers.size(); ++k) z.pointer(INL);
    for (const HandlerSpec& e : h.handlers) {
        const bool data = e.event == 0 || e.event > 6 || (e.event == 2 ? e.set != nullptr : true);
        put_aligned(z, 4, Rec(16).u64(0, on(data)).u8(8, e.event).b);
        switch (e.event) {
            case 0: z.cstring(e.text); break;
            case 1:
                put_aligned(z, 4, Rec(16).u64(0, on(e.set != nullptr)).u64(8, on(e.statement != nullptr)).b);
                if (e.statement) write_statement(z, *e.statement);
                if (e.set) write_handler_set(z, *e.set);
                break;
            case 2:
                if (e.set) write_handler_set(z, *e.set);
                break;
            case 3: case 4: case 5: case 6:
                put_aligned(z, 4, Rec(16).u64(0, INL).u64(8, on(e.statement != nullptr)).b);
                z.cstring(e.text);
                if (e.statement) write_statement(z, *e.statement);
                break;
            default: break;  // the reader refuses it before anything follows
        }
    }
}

void write_key_chain(ZoneWriter& z, const std::vector<HandlerSetSpec>& keys) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
        put_aligned(z, 4, Rec(24).u64(8, INL).u64(16, on(k + 1 < keys.size())).b);
        write_handler_set(z, keys[k]);
    }
}

bool item_type_follows(std::int32_t t) {
    return t == 6 || t == 12 || t == 13 || t == 20 || t == 21 || t == 0 || t == 4 || t == 9 || t == 10 || t == 11 ||
           t == 14 || t == 16 || t == 17 || t == 18 || t == 22 || t == 23;
}

void write_menu_item(ZoneWriter& z, const ItemSpec& it) {
    Rec r(488);
    r.u64(0, INL).u64(48, INL).u64(168, it.material.pointer).i32(196, it.item_type);
    for (const auto& [k, set] : it.handler_sets) r.u64(264 + 8 * k, INL);
    r.u64(344, on(!it.keys.empty())).u64(376, it.sound.pointer).u64(392, on(it.type_data));
    r.u32(400, static_cast<std::uint32_t>(it.float_expressions.size())).u64(408, on(!it.float_expressions.empty()));
    for (const auto& [k, st] : it.statements) r.u64(416 + 8 * k, INL);
    put_aligned(z, 4, r.b);
    z.cstring(it.strings[0]);
    z.cstring(it.strings[1]);
    write_ref(z, it.material);
    for (std::size_t k = 0; k < 8; ++k)
        for (const auto& [i, set] : it.handler_sets)
            if (i == k) write_handler_set(z, set);
    write_key_chain(z, it.keys);
    write_ref(z, it.sound);
    if (it.type_data) {
        switch (it.item_type) {
            case 6:
                put_aligned(z, 4, Rec(336).u64(288, on(it.list_box_set.has_value())).u64(328, it.list_box_material.pointer).b);
                if (it.list_box_set) write_handler_set(z, *it.list_box_set);
                write_ref(z, it.list_box_material);
                break;
            case 12: {
                Rec values(648);
                for (std::size_t k = 0; k < 64; ++k) values.u64(8 * k, INL);
                put_aligned(z, 4, values.b);
                for (std::size_t k = 0; k < 64; ++k) z.cstring("v" + std::to_string(k));
                break;
            }
            case 13: z.cstring(it.type_text); break;
            case 20: put_aligned(z, 4, filled(28, 1)); break;
            case 21: put_aligned(z, 4, filled(4, 1)); break;
            default:
                if (item_type_follows(it.item_type)) put_aligned(z, 4, filled(32, 1));
                break;
        }
    }
    if (!it.float_expressions.empty()) {
        z.align(4);
        for (std::size_t k = 0; k < it.float_expressions.size(); ++k) z.put(Rec(16).u64(8, INL).b);
        for (const StatementSpec& st : it.float_expressions) write_statement(z, st);
    }
    for (std::size_t k = 0; k < 4; ++k)
        for (const auto& [i, st] : it.statements)
            if (i == k) write_statement(z, st);
}

std::uint64_t write_menu(ZoneWriter& w, const MenuSpec& m, bool insert) {
    Rec r(488);
    r.u64(48, INL).u64(168, m.material.pointer).u64(176, INL).u32(188, static_cast<std::uint32_t>(m.items.size()));
    for (const auto& [k, set] : m.handler_sets) r.u64(224 + 8 * k, INL);
    r.u64(256, on(!m.keys.empty())).u64(264, on(m.statement.has_value())).u64(272, INL).u64(280, INL);
    for (const auto& [k, st] : m.statements) r.u64(312 + 8 * k, INL);
    r.u64(360, on(!m.items.empty())).u64(480, on(m.expression_data.has_value()));
    if (m.name) r.u64(0, INL);
    // The expression data comes before the name.
    w.push(0);
    if (insert) w.reserve_slot();
    w.align(4);
    const std::uint64_t at = w.stream_position();
    w.put(r.b);
    w.push(3);
    if (m.expression_data) write_supporting_data(w, *m.expression_data);
    if (m.name) w.cstring(*m.name);
    w.cstring("menu_rect");
    write_ref(w, m.material);
    w.cstring("menu_sound");
    for (std::size_t k = 0; k < 4; ++k)
        for (const auto& [i, set] : m.handler_sets)
            if (i == k) write_handler_set(w, set);
    write_key_chain(w, m.keys);
    if (m.statement) write_statement(w, *m.statement);
    w.cstring("allowed");
    w.cstring("sound_loop");
    for (std::size_t k = 0; k < 6; ++k)
        for (const auto& [i, st] : m.statements)
            if (i == k) write_statement(w, st);
    if (!m.items.empty()) {
        w.align(4);
        for (std::size_t k = 0; k < m.items.size(); ++k) w.pointer(INL);
        for (const ItemSpec& it : m.items) write_menu_item(w, it);
    }
    w.pop();
    w.pop();
    return at;
}

Ref inline_menu(MenuSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_menu(w, spec); }};
}

void write_menu_list(ZoneWriter& w, const std::string& name, const std::vector<Ref>& menus) {
    write_asset(w, Rec(24).u32(8, static_cast<std::uint32_t>(menus.size())).u64(16, on(!menus.empty())), name,
                [&](ZoneWriter& z) {
        if (menus.empty()) return;
        z.align(4);
        for (const Ref& m : menus) z.pointer(m.pointer);
        for (const Ref& m : menus) write_ref(z, m);
    });
}

std::vector<FieldOf> weapon_def_layout() {
    using S = FieldShape;
    std::vector<FieldOf> t;
    const auto add = [&](std::initializer_list<std::size_t> offsets, S shape) {
        for (std::size_t o : offsets) t.push_back({o, shape});
    };
    const auto every = [&](std::size_t from, std::size_t to, S shape) {
        for (std::size_t o = from; o <= to; o += 8) t.push_back({o, shape});
    };
    const auto elements = [&](std::initializer_list<std::size_t> offsets, std::size_t size, std::size_t count) {
        for (std::size_t o : offsets) t.push_back({o, S::Elements, size, count, size});
    };
    add({0}, S::String);
    add({8}, S::Models);
    add({16}, S::Asset);
    add({24, 32}, S::Strings);
    add({40}, S::String);
    elements({48, 56, 64, 72}, 2, 16);
    add({112, 120}, S::Asset);
    every(128, 496, S::NameRef);
    add({504}, S::NameRefs);
    add({512, 520, 528, 536, 544, 552}, S::Asset);
    add({736}, S::Models);
    add({744, 752, 760, 768, 776, 792, 808}, S::Asset);
    add({832, 848, 872}, S::String);
    add({1104, 1112, 1120, 1128, 1312, 1408, 1424, 1432}, S::Asset);
    add({1440, 1448}, S::NameRef);
    elements({1472, 1480}, 4, 31);
    add({1488, 1496, 1528}, S::Asset);
    add({1536}, S::NameRef);
    add({1696}, S::String);
    add({1712}, S::ElementsA);
    add({1704}, S::String);
    add({1720}, S::ElementsB);
    add({1808, 1816, 1856}, S::String);
    elements({1904}, 4, 20);
    add({1912, 1920}, S::String);
    add({1928}, S::Asset);
    add({1960}, S::NameRef);
    add({1968}, S::Asset);
    add({1976}, S::String);
    every(2000, 2080, S::NameRef);
    return t;
}

std::vector<FieldOf> vehicle_layout() {
    using S = FieldShape;
    std::vector<FieldOf> t = {{16, S::String}, {192, S::String}, {200, S::Asset}, {208, S::String}, {448, S::String},
                              {456, S::Asset}, {488, S::NameRef}, {496, S::NameRef}, {536, S::Asset}, {544, S::Asset}};
    for (std::size_t o : {560, 568, 576, 584, 600, 616, 624, 632, 640, 656, 672, 688, 704, 720}) t.push_back({o, S::NameRef});
    t.push_back({736, S::String});
    t.push_back({744, S::NameRef});
    return t;
}

Then fill_fields(Rec& r, const std::vector<FieldOf>& layout, const std::vector<std::pair<std::size_t, Ref>>& assets,
                 std::array<std::uint16_t, 2> counts) {
    std::vector<Then> steps;
    for (const FieldOf& f : layout) {
        const std::string text = "f" + std::to_string(f.offset);
        switch (f.shape) {
            case FieldShape::String:
                r.u64(f.offset, INL);
                steps.push_back([text](ZoneWriter& z) { z.cstring(text); });
                break;
            case FieldShape::Asset:
                for (const auto& [o, ref] : assets)
                    if (o == f.offset) {
                        r.u64(f.offset, ref.pointer);
                        steps.push_back([ref](ZoneWriter& z) { write_ref(z, ref); });
                    }
                break;
            case FieldShape::NameRef:
                r.u64(f.offset, INL);
                steps.push_back([text](ZoneWriter& z) {
                    put_aligned(z, 4, Rec(8).u64(0, INL).b);
                    z.cstring(text);
                });
                break;
            case FieldShape::NameRefs:
                r.u64(f.offset, INL);
                steps.push_back([text](ZoneWriter& z) {
                    z.align(4);
                    for (int k = 0; k < 31; ++k) z.pointer(INL);
                    for (int k = 0; k < 31; ++k) {
                        put_aligned(z, 4, Rec(8).u64(0, INL).b);
                        z.cstring(text + "_" + std::to_string(k));
                    }
                });
                break;
            case FieldShape::Models:
                r.u64(f.offset, INL);
                steps.push_back([](ZoneWriter& z) { put_aligned(z, 4, filled(16 * 8)); });
                break;
            case FieldShape::Strings:
                r.u64(f.offset, INL);
                steps.push_back([text](ZoneWriter& z) {
                    z.align(4);
                    for (int k = 0; k < 37; ++k) z.pointer(INL);
                    for (int k = 0; k < 37; ++k) z.cstring(text + "_" + std::to_string(k));
                });
                break;
            case FieldShape::Elements:
                r.u64(f.offset, INL);
                steps.push_back([f](ZoneWriter& z) { put_aligned(z, f.alignment, filled(f.size * f.count, 1)); });
                break;
            case FieldShape::ElementsA:
            case FieldShape::ElementsB: {
                const std::size_t n = counts[f.shape == FieldShape::ElementsA ? 0 : 1];
                r.u64(f.offset, INL);
                steps.push_back([n](ZoneWriter& z) { put_aligned(z, 4, filled(8 * n, 2)); });
                break;
            }
        }
    }
    return [steps](ZoneWriter& z) {
        for (const Then& step : steps) step(z);
    };
}

void write_weapon(ZoneWriter& w, const WeaponSpec& s, bool insert) {
    Rec r(160);
    r.u64(8, s.def_pointer.value_or(on(s.def))).u16(132, s.count_a).u16(134, s.count_b);
    // The record's own fields after the definition: a string, u16 x 32, 37
    // strings, a string, two materials, then the elements of counts A and B.
    const std::vector<FieldOf> own = {{16, FieldShape::String}, {24, FieldShape::Elements, 2, 32, 2},
                                      {32, FieldShape::Strings}, {80, FieldShape::String},
                                      {96, FieldShape::Asset}, {104, FieldShape::Asset},
                                      {136, FieldShape::ElementsA}, {144, FieldShape::ElementsB}};
    const Then own_data = fill_fields(r, own, {{96, s.material_96}, {104, s.material_104}}, {s.count_a, s.count_b});
    write_asset(w, r, s.name, [&](ZoneWriter& z) {
        if (s.def && !s.def_pointer) {
            Rec def(2192);
            const Then def_data = fill_fields(def, weapon_def_layout(), s.def_assets, {s.count_a, s.count_b});
            z.align(4);
            if (s.def_key) *s.def_key = z.key_here();
            z.put(def.b);
            def_data(z);
        }
        own_data(z);
    }, 0, insert);
}

Ref inline_weapon(WeaponSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_weapon(w, spec); }};
}

void write_vehicle(ZoneWriter& w, const std::string& name, const std::vector<std::pair<std::size_t, Ref>>& assets) {
    Rec r(1008);
    const Then data = fill_fields(r, vehicle_layout(), assets);
    write_asset(w, r, name, data);
}

void write_tracer(ZoneWriter& w, const std::string& name, const Ref& material, bool insert) {
    write_asset(w, Rec(120).u64(8, material.pointer), name, [&](ZoneWriter& z) { write_ref(z, material); }, 0, insert);
}

Ref inline_tracer(std::string name) {
    return {INL, [name](ZoneWriter& w) { write_tracer(w, name); }};
}

std::string sentinel_name(std::size_t k) { return "sentinel/" + std::to_string(k); }

std::string sentinel_text(std::size_t k) { return "after asset " + std::to_string(k); }

std::uint64_t entry_pointer(std::size_t k, const std::vector<std::string>& strings) {
    std::uint64_t start = 8 * strings.size();
    for (const std::string& s : strings) start += s.size() + 1;
    start = (start + 3) / 4 * 4;
    return ((std::uint64_t{3} << 28) | (start + 8 + 16 * k)) + 1;
}

WrittenZone write_zone(const std::vector<ZoneAsset>& assets, bool sentinels,
                       const std::vector<std::string>& strings) {
    ZoneWriter w(iwtest::Game::Iw4);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> entries;
    for (const ZoneAsset& a : assets) {
        entries.emplace_back(a.type, a.pointer);
        if (sentinels) entries.emplace_back(types::rawfile, INL);
    }
    WrittenZone out;
    out.slots = w.asset_list(strings, entries);
    for (std::size_t k = 0; k < assets.size(); ++k) {
        if (assets[k].write && (assets[k].pointer == INL || assets[k].pointer == INS)) assets[k].write(w);
        out.ends.push_back(w.stream_position());
        if (sentinels) {
            write_raw_file(w, {.name = sentinel_name(k), .text = sentinel_text(k)});
            out.ends.push_back(w.stream_position());
        }
    }
    for (std::uint8_t b = 0; b < 8; ++b) out.blocks[b] = w.position(b);
    out.bytes = w.finish();
    return out;
}

std::uint64_t every_reader_entry(std::size_t k) { return entry_pointer(2 * k, EVERY_READER_STRINGS); }

SurfsSpec every_reader_surfs() {
    return {.name = "crate_surfs",
            .surfaces = {{.vertex_count = 3, .tri_count = 1, .blend = {3, 0, 0, 0},
                          .rigid = {{.head = {0, 3, 0, 1}, .tree = true, .tree_nodes = 2, .tree_leaves = 3}, {}}},
                         {.vertex_count = 4, .tri_count = 2, .blend = {-1, 2, 0, 1}, .fill = 9}}};
}

ClipMapSpec every_reader_clip_map() {
    ClipMapSpec c;
    c.planes = {{{1, 0, 0}, 64}, {{0, 1, 0}, -32}, {{0, 0, 1}, 8}};
    c.static_models = {{.model = alias(every_reader_entry(17)), .origin = {10, 20, 30}, .axis = {1, 0, 0, 0, 1, 0, 0, 0, 1},
                        .half = {4, 4, 4}},
                       {.model = inline_model({.name = "barrel", .half = {2, 2, 2}})}};
    c.materials = {{"clip_metal", 2u << 20, 1}, {std::nullopt, 0, 0x10000}};
    c.sides = {{{PlaneSpec{{-1, 0, 0}, 0}}, 1}, {{std::nullopt, 1}, 0}, {{}, 1}};
    c.brush_edges = 6;
    c.nodes = {{std::nullopt, 0}, {PlaneSpec{{0, 0, -1}, 4}}};
    c.leafs = 2;
    c.leaf_brushes = {0, 1};
    c.leaf_brush_nodes = {{.lead = 1, .brush_count = 0, .flags = 1, .children = {1, 2}},
                          {.brush_count = 2, .brushes = {0, 1}},
                          {.brush_count = 1, .leaf_brush_index = 1}};
    c.leaf_surfaces = 3;
    c.verts = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
    c.tri_indices = {0, 1, 2, 2, 1, 0};
    c.borders = 2;
    c.partitions = {{.borders = 1}, {.borders = 2, .border_index = 0}};
    c.aabb_trees = 2;
    c.cmodels = {{.half = {512, 512, 512}, .extent = 1024, .root = 0}};
    c.brushes = {{.sides = 2, .axial = {1, 1, 1, 1, 1, 1}, .half = {8, 8, 8}, .contents = 1}, {.sides = 1}};
    c.smodel_nodes = 1;
    c.map_ents = alias(every_reader_entry(7));
    c.dyn_ents[0] = {{.quat = {0, 0, 0, 1}, .origin = {1, 2, 3}, .model = alias(every_reader_entry(17)),
                      .fx = inline_fx({.name = "fx_dyn"}), .physics = alias(every_reader_entry(13)), .strength = 100}};
    c.dyn_ents[1] = {{.model = inline_model({.name = "glass_pane"})}};
    return c;
}

MenuSpec every_reader_menu() {
    auto expression = std::make_shared<StatementSpec>(StatementSpec{.entries = {{.data_type = 2, .text = "dvar"}}});
    HandlerSetSpec inner{.handlers = {{.event = 0, .text = "close self"}}};
    HandlerSetSpec set{.handlers = {{.event = 0, .text = "open hud"},
                                    {.event = 1, .statement = expression, .set = std::make_shared<HandlerSetSpec>(inner)},
                                    {.event = 2, .set = std::make_shared<HandlerSetSpec>(inner)},
                                    {.event = 4, .text = "ui_x", .statement = expression}}};
    ItemSpec list_box{.item_type = 6, .material = inline_material({.name = "mtl_item"}),
                      .handler_sets = {{0, set}, {7, inner}}, .keys = {inner, set},
                      .list_box_set = inner, .list_box_material = alias(every_reader_entry(18)),
                      .float_expressions = {{.entries = {{.entry_type = 0}}}},
                      .statements = {{1, StatementSpec{.data = std::make_shared<SupportingDataSpec>(SupportingDataSpec{.strings = {"s"}})}}}};
    return {.name = "main_menu",
            .expression_data = SupportingDataSpec{.functions = {expression, nullptr}, .dvars = {"ui_a"}, .strings = {"x", "y"}},
            .material = alias(every_reader_entry(18)), .handler_sets = {{0, set}, {3, inner}}, .keys = {inner},
            .statement = StatementSpec{.entries = {{.data_type = 3, .statement = expression}, {.data_type = 1}}},
            .statements = {{0, StatementSpec{}}, {5, StatementSpec{}}},
            .items = {list_box, {.item_type = 12}, {.item_type = 13, .type_text = "txt"}, {.item_type = 20}, {.item_type = 21},
                      {.item_type = 5}, {.item_type = 30}, {.item_type = 23, .sound = alias(every_reader_entry(2))}}};
}

FxSpec every_reader_fx() {
    return {.name = "fx_muzzle", .looping = -1, .one_shot = 2, .emission = 5, .counts_given = true,
            .elems = {{.type = 0, .visuals = {alias(every_reader_entry(18))}, .on_impact = "fx_hit"},
                      {.type = 5, .vel_intervals = 2, .vis_intervals = 1,
                       .visuals = {alias(every_reader_entry(18)), inline_material({.name = "mtl_fx"})}},
                      {.type = 7, .visuals = {alias(every_reader_entry(17))}, .on_death = "fx_die", .emitted = "fx_emit"},
                      {.type = 8, .visuals = {{INL, [](ZoneWriter& w) { write_light_def(w, "fx_light", {}); }}}},
                      {.type = 10, .names = {"fx_a", "fx_b", "fx_c"}},
                      {.type = 11, .decals = {{alias(every_reader_entry(18)), {}}}},
                      {.type = 3, .trail = std::pair<std::int32_t, std::int32_t>{3, 6}}}};
}

std::vector<ZoneAsset> every_reader_assets() {
    const std::uint64_t image = entry_pointer(0, EVERY_READER_STRINGS);
    const auto technique = std::make_shared<std::uint64_t>(0);  // the slot key of a technique written in place
    return {
        {types::image, [](ZoneWriter& w) { write_image(w, {.name = "img", .texture = INS, .data = {1, 2, 3}}); }},
        {types::lightdef, [image](ZoneWriter& w) { write_light_def(w, "light", alias(image)); }},
        {types::sound, [](ZoneWriter& w) {
             write_snd_alias_list(w, "snd", {{.file = SoundFileSpec{.file_type = 1, .loaded = "ld", .loaded_data = {7}},
                                              .curve = "curve", .speakers = SpeakerMapSpec{"spk", {1, 0, 2, 0}}},
                                             {.file = SoundFileSpec{.first = "a.wav", .second = "b"}}});
         }},
        {types::sndcurve, [](ZoneWriter& w) { write_snd_curve(w, "curve2"); }},
        {types::loaded_sound, [](ZoneWriter& w) { write_loaded_sound(w, "ld2", {1, 2}); }},
        {types::com_map, [](ZoneWriter& w) { write_com_world(w, "maps/mp/mp_x.d3dbsp", {{.def_name = "d"}, {}}); }},
        {types::game_map_mp, [](ZoneWriter& w) { write_game_world_mp(w, "maps/mp/mp_x.d3dbsp", true, 2, {{"g", 1}}); }},
        {types::map_ents, [](ZoneWriter& w) {
             std::vector<std::uint8_t> text{'{', '}', 0};
             write_map_ents(w, {.name = "maps/mp/mp_x.d3dbsp", .text = text, .trigger_models = filled(8),
                                .trigger_hulls = filled(32), .stages = {"s"}});
         }},
        {types::fx_map, [](ZoneWriter& w) {
             write_fx_world(w, {.name = "maps/mp/mp_x.d3dbsp", .defs = {{}}, .piece_limit = 5, .init_pieces = 1,
                                .runtime = true});
         }},
        {types::gfx_map, [image](ZoneWriter& w) {
             write_gfx_world(w, {.base_name = "mp_x", .plane_count = 2, .node_count = 2,
                                 .skies = {{{1, 2}, alias(image)}}, .cell_count = 1, .tree_counts = {1},
                                 .cells = {{.trees = std::vector<AabbTreeSpec>{{.smodels = {0}}}, .portal_vertices = {3},
                                            .probes = 1}},
                                 .probe_count = 1, .probe_images = {inline_image({.name = "probe", .texture = INL,
                                                                                  .data = {1, 2, 3, 4}})},
                                 .probe_origins = {{1, 1, 1}},
                                 .lightmaps = {{inline_image({.name = "lm"}), {}}},
                                 .vertices = filled(44), .indices = {0, 0, 0}, .row_starts = {0},
                                 .entries = filled(4), .colors = filled(168),
                                 .models = {{{0, 0, 0}, {1, 1, 1}, 1, 0}},
                                 .primary_lights = 2, .shadows = {{{0}, {}}, {}}, .regions = {{1}, {}},
                                 .surfaces = {{.vertex_count = 1}}, .static_models = {{}},
                                 .centre = {0, 0, 0}, .half = {64, 64, 64}, .runtime = true});
         }},
        {types::rawfile, [](ZoneWriter& w) { write_raw_file(w, {.name = "a.gsc", .text = "main() {}", .compress = true}); }},
        {types::rawfile, [](ZoneWriter& w) { write_raw_file(w, {.name = "b.vision", .text = "r_glow \"1\""}); }},
        {types::stringtable, [](ZoneWriter& w) { write_string_table(w, "t.csv", 1, 2, {"a", "b"}); }},
        // 13 on: the collision map, models, materials, effects, physics,
        // animations, menus, weapons and the rest.
        {types::physpreset, [](ZoneWriter& w) { write_phys_preset(w, "phys_default", "snd_phys"); }},
        {types::phys_collmap, [](ZoneWriter& w) {
             write_phys_collmap(w, "pc_crate", {PhysBrushSpec{.sides = {std::nullopt, std::nullopt}, .edges = 3}, std::nullopt});
         }},
        {types::xanim, [](ZoneWriter& w) {
             write_xanim(w, {.name = "anim_idle", .frames = 10, .bones = 2, .notifies = 1, .delta = true,
                             .translation = DeltaPieceSpec{.size = 2, .small = true}, .rotation2 = DeltaPieceSpec{},
                             .rotation4 = DeltaPieceSpec{.size = 1}, .data_bytes = 3, .data_shorts = 2, .data_ints = 1,
                             .random_bytes = 1, .random_ints = 2, .random_shorts = 3, .indices = 4});
         }},
        {types::xmodelsurfs, [](ZoneWriter& w) { write_xmodel_surfs(w, every_reader_surfs()); }},
        {types::xmodel, [](ZoneWriter& w) {
             write_xmodel(w, {.name = "crate", .bone_names = {0, 1, 7}, .root_bones = 1,
                              .materials = {inline_material({.name = "mtl_crate", .techset = inline_techset(simple_techset("ts_crate")),
                                                             .textures = {{.semantic = 2, .image = alias(every_reader_entry(0))}}}),
                                            {}},
                              .lods = {{100, alias(every_reader_entry(16))}, {400, alias(every_reader_entry(16))}},
                              .coll_surfs = {{.tris = 2, .half = {8, 8, 8}, .flags = 3u << 20}},
                              .physics = alias(every_reader_entry(13)), .phys_collmap = alias(every_reader_entry(14)),
                              .half = {16, 16, 16}});
         }},
        {types::material, [technique](ZoneWriter& w) {
             TechsetSpec water = simple_techset("ts_water", 9);
             water.slots[0].key = technique.get();
             write_material(w, {.name = "mtl_water", .sort_key = 7, .surface_type_bits = 1u << 20,
                                .techset = inline_techset(water),
                                .textures = {{.hash = 0xA0EC, .semantic = 2, .image = inline_image({.name = "water_col"})},
                                             {.hash = 0x1234, .semantic = 11,
                                              .water = WaterSpec{.m = 2, .n = 3, .image = inline_image({.name = "water_map"})}}},
                                .constants = {{"colorTint", {1, 0.5f, 0.25f, 1}}, {"falloffBeginColor", {1, 1, 1, 1}}},
                                .state_bits = {0x1122334455667788ull, 1}});
         }},
        {types::pixelshader, [](ZoneWriter& w) { write_shader(w, "ps_alone", 3); }},
        {types::vertexshader, [](ZoneWriter& w) { write_shader(w, "vs_alone", 0); }},
        {types::vertexdecl, [](ZoneWriter& w) { write_vertex_decl(w, "decl_alone"); }},
        // Its slot 5 names the water material's technique again.
        {types::techset, [technique](ZoneWriter& w) {
             TechsetSpec t = simple_techset("ts_shared", 0);
             t.slots.push_back({.slot = 5, .pointer = w.pointer_to_key(*technique)});
             write_techset(w, t);
         }},
        {types::col_map_sp, [](ZoneWriter& w) { write_clip_map(w, {.name = "maps/mp/mp_x_sp.d3dbsp"}); }},
        {types::col_map_mp, [](ZoneWriter& w) { write_clip_map(w, every_reader_clip_map()); }},
        {types::menufile, [](ZoneWriter& w) {
             write_menu_list(w, "ui_mp/hud.txt", {inline_menu({.name = "hud_a"}), inline_menu(every_reader_menu())});
         }},
        {types::menu, [](ZoneWriter& w) { write_menu(w, {.name = "scoreboard", .statement = StatementSpec{}}); }},
        {types::weapon, [](ZoneWriter& w) {
             write_weapon(w, {.name = "ak47_mp", .def = true,
                              .def_assets = {{16, alias(every_reader_entry(17))}, {112, inline_fx({.name = "fx_flash"})},
                                             {544, alias(every_reader_entry(18))}, {1928, inline_tracer("tracer_ak")}},
                              .count_a = 2, .count_b = 3, .material_96 = alias(every_reader_entry(18))});
         }},
        {types::fx, [](ZoneWriter& w) { write_fx(w, every_reader_fx()); }},
        {types::impactfx, [](ZoneWriter& w) {
             write_impact_table(w, "default_impacts", true, {{0, alias(every_reader_entry(28))}, {524, inline_fx({.name = "fx_last"})}});
         }},
        {types::tracer, [](ZoneWriter& w) { write_tracer(w, "tracer_default", alias(every_reader_entry(18))); }},
        {types::vehicle, [](ZoneWriter& w) {
             write_vehicle(w, "littlebird", {{200, alias(every_reader_entry(13))}, {456, alias(every_reader_entry(27))},
                                             {536, alias(every_reader_entry(18))}});
         }},
    };
}

}  // namespace mw2test
