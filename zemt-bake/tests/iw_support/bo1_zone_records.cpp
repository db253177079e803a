// The bodies of the functions `bo1_zone_records.hpp` declares.

#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace bo1test {

std::uint64_t write_header(T5Writer& w, Rec rec, std::optional<std::string> name, const Then& then,
                           std::size_t name_offset, bool insert, std::uint64_t alignment) {
    if (name) w.ptr(INL);
    // The asset frame aligns to 4; a wider alignment is taken in a temp
    // block entered around it, which hands the same position back.
    w.push(0);
    w.align(alignment);
    const std::uint64_t at = cod4test::write_asset(w, std::move(rec), name, [&](iwtest::ZoneWriter&) {
        if (then) then();
    }, name_offset, insert);
    w.pop();
    return at;
}

void put_string(T5Writer& w, Rec& rec, std::size_t offset, const std::optional<std::string>& text,
                std::vector<std::string>& out) {
    rec.u32(offset, w.ptr(text ? INL : 0));
    if (text) out.push_back(*text);
}

void put_strings(T5Writer& w, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) w.cstring(t);
}

WrittenImage write_image(T5Writer& w, const ImageSpec& i, bool insert) {
    Rec r(52);
    r.u32(0, w.ptr(i.load_pointer)).u8(4, i.byte_4).u8(5, i.byte_5).u8(6, i.byte_6).u8(7, i.flag_7);
    r.u8(10, i.flag_10).u16(20, i.width).u16(22, i.height).u16(24, i.depth);
    WrittenImage out;
    out.at = write_header(w, r, i.name, [&] {
        w.push(0);
        if (i.load_pointer == INL || i.load_pointer == INS) {
            if (i.load_pointer == INS) out.load_slot = w.reserve_slot();
            Rec head(12);
            head.u8(0, i.load.byte_0).u8(1, i.load.byte_1).u32(4, i.load.code);
            head.i32(8, i.load.size_override.value_or(static_cast<std::int32_t>(i.load.data.size())));
            put_aligned(w, 4, head.b);
            w.put(i.load.data);
        }
        w.pop();
    }, 44, insert);
    return out;
}

void write_rawfile(T5Writer& w, const std::string& name, std::string_view contents,
                   std::optional<std::int32_t> length, bool present) {
    const std::int32_t len = length.value_or(static_cast<std::int32_t>(contents.size()));
    write_header(w, Rec(12).i32(4, len).u32(8, w.ptr(present ? INL : 0)), name, [&] {
        if (!present) return;
        std::vector<std::uint8_t> b(contents.begin(), contents.end());
        b.resize(len < 1 ? 1 : static_cast<std::size_t>(len) + 1, 0);
        w.put(b);
    });
}

void write_mapents(T5Writer& w, const std::string& name, std::optional<std::string> bytes,
                   std::optional<std::int32_t> count) {
    const auto n = count.value_or(bytes ? static_cast<std::int32_t>(bytes->size()) : 0);
    write_header(w, Rec(12).u32(4, w.ptr(bytes ? INL : 0)).i32(8, n), name, [&] {
        if (bytes) w.put(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    });
}

void write_localize(T5Writer& w, const std::string& name, const std::string& value) {
    w.push(0);
    w.align(4);
    w.put(Rec(8).u32(0, w.ptr(INL)).u32(4, w.ptr(INL)).b);
    w.push(4);
    w.cstring(value);
    w.cstring(name);
    w.pop();
    w.pop();
}

void write_physpreset(T5Writer& w, const std::string& name, std::optional<std::string> text) {
    Rec r(84);
    std::vector<std::string> strings;
    put_string(w, r, 28, text, strings);
    write_header(w, r, name, [&] { put_strings(w, strings); });
}

void write_xglobals(T5Writer& w, const std::string& name) { write_header(w, Rec(40), name); }

void write_sound_patch(T5Writer& w, const std::string& name) { write_header(w, Rec(20), name); }

void write_lightdef(T5Writer& w, const std::string& name, std::optional<ImageSpec> image,
                    std::uint32_t image_pointer) {
    write_header(w, Rec(16).u32(4, image ? INL : image_pointer), name, [&] {
        if (image) write_image(w, *image);
    });
}

void write_xmodel_pieces(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& models) {
    write_header(w, Rec(12).i32(4, static_cast<std::int32_t>(models.size())).u32(8, w.ptr(models.empty() ? 0 : INL)),
                 name, [&] {
                     if (models.empty()) return;
                     w.align(4);
                     for (std::uint32_t m : models) w.put(Rec(16).u32(0, m).b);
                 });
}

Rec primary_light(T5Writer& w, const LightSpec& l) {
    Rec r(220);
    r.u8(0, l.type).u8(2, l.byte_2);
    for (int i = 0; i < 3; ++i) r.f32(8 + 4 * i, l.colour[i]).f32(20 + 4 * i, l.direction[i]).f32(32 + 4 * i, l.origin[i]);
    r.f32(44, l.radius).f32(48, l.spot[0]).f32(52, l.spot[1]).u32(216, w.ptr(l.def_name ? INL : 0));
    return r;
}

void write_comworld(T5Writer& w, const std::string& name, const std::vector<LightSpec>& lights,
                    std::uint32_t pairs, std::uint32_t triples) {
    Rec r(64);
    r.u32(8, static_cast<std::uint32_t>(lights.size())).u32(12, w.ptr(lights.empty() ? 0 : INL));
    r.u32(32, pairs).u32(36, w.ptr(pairs ? INL : 0)).u32(56, triples).u32(60, w.ptr(triples ? INL : 0));
    std::vector<Rec> records;
    for (const LightSpec& l : lights) records.push_back(primary_light(w, l));
    write_header(w, r, name, [&] {
        if (!lights.empty()) w.align(4);
        for (const Rec& l : records) w.put(l.b);
        for (const LightSpec& l : lights)
            if (l.def_name) w.cstring(*l.def_name);
        if (pairs) put_aligned(w, 4, filled(std::size_t{pairs} * 8, 1));
        if (triples) put_aligned(w, 4, filled(std::size_t{triples} * 12, 2));
    });
}

void write_shader(T5Writer& w, const ShaderSpec& sh) {
    w.align(4);
    w.shader_keys.push_back(w.key_here());
    put_aligned(w, 4, Rec(16).u32(0, w.ptr(INL)).u32(8, w.ptr(sh.program.empty() ? 0 : INL))
                          .u16(12, static_cast<std::uint16_t>(sh.program.size())).b);
    w.cstring(sh.name);
    if (!sh.program.empty()) {
        std::vector<std::uint8_t> words(sh.program.size() * 4);
        std::memcpy(words.data(), sh.program.data(), words.size());
        put_aligned(w, 4, words);
    }
}

void write_technique(T5Writer& w, const TechniqueSpec& t) {
    w.align(4);
    const std::uint32_t name = t.name ? INL : 0;
    w.put(Rec(8).u32(0, name).u16(6, static_cast<std::uint16_t>(t.passes.size())).b);
    for (const PassSpec& p : t.passes) {
        Rec r(20);
        r.u32(0, w.ptr(p.vertex_decl)).u32(4, w.ptr(p.vertex_shader)).u32(8, w.ptr(p.pixel_shader));
        if (p.args_pointer) {
            r.u8(12, p.arg_counts[0]).u8(13, p.arg_counts[1]).u8(14, p.arg_counts[2]).u32(16, w.ptr(p.args_pointer));
        } else {
            r.u8(12, static_cast<std::uint8_t>(p.args.size())).u32(16, w.ptr(p.args.empty() ? 0 : INL));
        }
        w.put(r.b);
    }
    for (const PassSpec& p : t.passes) {
        if (p.vertex_decl == INL) put_aligned(w, 4, filled(108, 0x44));
        if (p.vertex_shader == INL) write_shader(w, p.vs);
        if (p.pixel_shader == INL) write_shader(w, p.ps);
        if (!p.args.empty() && !p.args_pointer) {
            w.align(4);
            for (const ArgSpec& a : p.args) w.put(Rec(8).u16(0, a.kind).u32(4, a.value).b);
            for (const ArgSpec& a : p.args)
                if (a.kind == 1 || a.kind == 7) {
                    w.ptr(a.value);
                    if (a.value == INL) put_aligned(w, 4, filled(16, 0x3F));
                }
        }
    }
    w.ptr(name);
    if (t.name) w.cstring(*t.name);
}

std::uint64_t write_techset(T5Writer& w, const TechsetSpec& t, bool insert) {
    Rec r(528);
    r.u8(4, t.byte4);
    auto techniques = t.techniques;
    std::sort(techniques.begin(), techniques.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slots = t.slot_pointers;
    for (const auto& [slot, tech] : techniques) slots.emplace_back(slot, INL);
    std::sort(slots.begin(), slots.end());
    for (const auto& [slot, ptr] : slots) r.u32(8 + 4 * std::size_t{slot}, w.ptr(ptr));
    return write_header(w, r, t.name, [&] {
        for (const auto& [slot, tech] : techniques) write_technique(w, tech);
    }, 0, insert);
}

std::uint64_t write_material(T5Writer& w, const MaterialSpec& m, bool insert) {
    const std::uint32_t textures = m.textures_pointer ? m.textures_pointer : (m.textures.empty() ? 0 : INL);
    Rec r(192);
    r.u8(4, m.byte4).u8(9, m.byte9).u32(24, m.word24).u8(173, m.byte173).u8(174, m.byte174);
    for (const auto& [slot, entry] : m.state_entries) r.u8(40 + std::size_t{slot}, entry);
    r.u8(170, m.texture_count.value_or(static_cast<std::uint8_t>(m.textures.size())));
    r.u8(171, static_cast<std::uint8_t>(m.constants.size())).u8(172, static_cast<std::uint8_t>(m.state_bits.size()));
    r.u32(176, m.techset_pointer).u32(180, w.ptr(textures));
    r.u32(184, w.ptr(m.constants.empty() ? 0 : INL)).u32(188, w.ptr(m.state_bits.empty() ? 0 : INL));
    return write_header(w, r, m.name, [&] {
        if (m.techset_pointer == INL) write_techset(w, m.techset);
        if (textures == INL) {
            w.align(4);
            for (const TextureSpec& t : m.textures)
                w.put(Rec(16).u32(0, t.name_hash).raw(4, t.info.data(), 4).u32(12, t.pointer).b);
            for (const TextureSpec& t : m.textures) {
                if (t.info[3] != 11) {
                    if (t.pointer == INL) write_image(w, t.image);
                    continue;
                }
                w.ptr(t.pointer);
                if (t.pointer != INL) continue;
                const std::size_t cells = static_cast<std::size_t>(std::max(t.water_m, 0)) *
                                          static_cast<std::size_t>(std::max(t.water_n, 0));
                put_aligned(w, 4, Rec(68).u32(4, w.ptr(INL)).u32(8, w.ptr(INL)).i32(12, t.water_m)
                                      .i32(16, t.water_n).u32(64, t.water_image).b);
                put_aligned(w, 4, filled(cells * 8, 1));
                put_aligned(w, 4, filled(cells * 4, 2));
                if (t.water_image == INL) write_image(w, t.image);
            }
        }
        if (!m.constants.empty()) {
            w.align(16);
            for (const ConstantSpec& c : m.constants) {
                Rec cr(32);
                cr.text(4, c.name);
                for (int i = 0; i < 4; ++i) cr.f32(16 + 4 * i, c.literal[i]);
                w.put(cr.b);
            }
        }
        if (!m.state_bits.empty()) {
            w.align(4);
            for (const auto& [a, b] : m.state_bits) w.put(Rec(8).u32(0, a).u32(4, b).b);
        }
    }, 0, insert);
}

void write_fx(T5Writer& w, const std::string& name, std::int32_t a, std::int32_t b, std::int32_t c,
              const std::vector<FxElementSpec>& elements) {
    const bool any = !elements.empty();
    write_header(w, Rec(60).i32(16, a).i32(20, b).i32(24, c).u32(28, w.ptr(any ? INL : 0)), name, [&] {
        if (!any) return;
        w.align(4);
        for (const FxElementSpec& e : elements) {
            Rec r(292);
            r.u8(184, e.kind).u8(185, e.visual_count).u8(186, e.samples_1).u8(187, e.samples_2);
            // +196 is an array for kind 11 or two visuals or more, else one visual: a string for kinds 10 and 12.
            const bool counted = e.kind == 11 || e.visual_count >= 2 || e.kind == 10 || e.kind == 12;
            r.u32(188, w.ptr(INL)).u32(192, w.ptr(INL)).u32(196, counted ? w.ptr(e.visuals) : e.visuals);
            if (e.strings)
                for (std::size_t off : {224, 228, 232, 252, 280}) r.u32(off, w.ptr(INL));
            r.u32(256, w.ptr(e.trail ? INL : 0));
            w.put(r.b);
        }
        for (const FxElementSpec& e : elements) {
            put_aligned(w, 4, filled((std::size_t{e.samples_1} + 1) * 96));
            put_aligned(w, 4, filled((std::size_t{e.samples_2} + 1) * 48));
            if (e.write_visuals) e.write_visuals();
            if (e.strings)
                for (const char* s : {"a", "b", "c", "d"}) w.cstring(s);
            if (e.trail) {
                const auto [v, i] = *e.trail;
                put_aligned(w, 4, Rec(28).i32(12, v).u32(16, w.ptr(v > 0 ? INL : 0)).i32(20, i)
                                      .u32(24, w.ptr(i > 0 ? INL : 0)).b);
                if (v > 0) put_aligned(w, 4, filled(std::size_t(v) * 20));
                if (i > 0) put_aligned(w, 2, filled(std::size_t(i) * 2));
            }
            if (e.strings) w.cstring("e");
        }
    });
}

void write_impactfx(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers,
                    const Then& effects) {
    write_header(w, Rec(8).u32(4, w.ptr(INL)), name, [&] {
        Rec table(2940);
        for (std::size_t k = 0; k < pointers.size(); ++k) table.u32(4 * k, pointers[k]);
        put_aligned(w, 4, table.b);
        if (effects) effects();
    });
}

void write_font(T5Writer& w, const std::string& name, std::uint32_t material_1, std::uint32_t material_2,
                std::int32_t glyphs, const Then& materials) {
    Rec r(24);
    r.i32(8, glyphs).u32(12, material_1).u32(16, material_2).u32(20, w.ptr(glyphs > 0 ? INL : 0));
    write_header(w, r, name, [&] {
        if (materials) materials();
        if (glyphs > 0) put_aligned(w, 4, filled(std::size_t(glyphs) * 24, 7));
    });
}

void write_stringtable(T5Writer& w, const std::string& name, std::int32_t columns, std::int32_t rows,
                       const std::vector<std::optional<std::string>>& cells) {
    const std::size_t n = static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0));
    Rec r(20);
    r.i32(4, columns).i32(8, rows).u32(12, w.ptr(n ? INL : 0)).u32(16, w.ptr(n ? INL : 0));
    write_header(w, r, name, [&] {
        if (!n) return;
        w.align(4);
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& text = k < cells.size() ? cells[k] : std::nullopt;
            Rec cell(8);
            put_string(w, cell, 0, text, texts);
            w.put(cell.b);
        }
        put_strings(w, texts);
        put_aligned(w, 2, filled(n * 2, 3));
    });
}

void write_physconstraints(T5Writer& w, const std::string& name, bool strings,
                           std::uint32_t material, const Then& write_material_data) {
    Rec r(2696);
    std::vector<std::string> texts;
    if (strings) {
        put_string(w, r, 8 + 20, std::string("first"), texts);
        put_string(w, r, 8 + 36, std::string("second"), texts);
    }
    r.u32(8 + 140, material);
    write_header(w, r, name, [&] {
        put_strings(w, texts);
        if (write_material_data) write_material_data();
    });
}

void write_glasses(T5Writer& w, const std::string& name, const std::vector<GlassSpec>& glasses) {
    Rec r(56);
    r.u32(4, static_cast<std::uint32_t>(glasses.size())).u32(8, w.ptr(glasses.empty() ? 0 : INL));
    write_header(w, r, name, [&] {
        if (glasses.empty()) return;
        w.align(4);
        for (const GlassSpec& g : glasses)
            w.put(Rec(124).u32(0, w.ptr(g.def_pointer)).u8(61, g.pieces).u32(64, w.ptr(g.pieces ? INL : 0)).b);
        for (const GlassSpec& g : glasses) {
            if (g.def_pointer == INL) {
                Rec d(60);
                std::vector<std::string> texts;
                if (g.strings)
                    for (std::size_t off : {0, 40, 44, 48}) put_string(w, d, off, std::string("glass"), texts);
                put_aligned(w, 4, d.b);
                put_strings(w, texts);
            }
            if (g.pieces) put_aligned(w, 4, filled(std::size_t{g.pieces} * 8, 5));
        }
    });
}

void write_destructible(T5Writer& w, const std::string& name, const std::vector<DestructiblePieceSpec>& pieces) {
    Rec r(24);
    r.i32(12, static_cast<std::int32_t>(pieces.size())).u32(16, w.ptr(pieces.empty() ? 0 : INL));
    write_header(w, r, name, [&] {
        if (pieces.empty()) return;
        w.align(4);
        for (const DestructiblePieceSpec& p : pieces) {
            Rec piece(312);
            if (p.strings) {
                for (std::size_t stage = 0; stage < 240; stage += 48)
                    for (std::size_t off : {20, 24, 28}) piece.u32(stage + off, w.ptr(INL));
                piece.u32(276, w.ptr(INL)).u32(284, w.ptr(INL));
            }
            if (p.physpreset) piece.u32(44, INL);
            w.put(piece.b);
        }
        for (const DestructiblePieceSpec& p : pieces) {
            for (std::size_t stage = 0; stage < 240; stage += 48) {
                if (p.strings)
                    for (const char* s : {"x", "y", "z"}) w.cstring(s);
                if (stage == 0 && p.physpreset) write_physpreset(w, *p.physpreset);
            }
            if (p.strings) {
                w.cstring("p");
                w.cstring("q");
            }
        }
    });
}

void write_tree_nodes(T5Writer& w, const std::vector<TreeNode>& nodes) {
    w.align(4);
    for (const TreeNode& n : nodes) {
        Rec r(16);
        if (n.leaf) {
            r.i32(0, -2).u32(8, *n.leaf).u32(12, w.ptr(*n.leaf ? INL : 0));
        } else {
            r.u32(8, w.ptr(!n.children.empty() ? INL : 0)).u32(12, w.ptr(n.children.size() > 1 ? INL : 0));
        }
        w.put(r.b);
    }
    for (const TreeNode& n : nodes) {
        if (n.leaf) {
            if (*n.leaf) put_aligned(w, 2, filled(std::size_t{*n.leaf} * 2, 9));
            continue;
        }
        for (const TreeNode& c : n.children) write_tree_nodes(w, {c});
    }
}

void write_gameworld(T5Writer& w, const GameWorldSpec& g) {
    Rec r(44);
    r.u32(4, g.count).u32(8, w.ptr(INL)).u32(12, g.runtime);
    r.u32(20, w.ptr(g.count ? INL : 0)).u32(24, w.ptr(g.count ? INL : 0));
    r.i32(28, g.bytes).u32(32, w.ptr(g.bytes > 0 ? INL : 0));
    r.i32(36, static_cast<std::int32_t>(g.tree.size())).u32(40, w.ptr(g.tree.empty() ? 0 : INL));
    write_header(w, r, g.name, [&] {
        const std::size_t nodes = std::size_t{g.count} + 128;
        w.align(4);
        for (std::size_t k = 0; k < nodes; ++k) {
            Rec node(128);
            if (k == 0) node.u16(62, g.node_entries).u32(64, w.ptr(g.node_entries ? INL : 0));
            w.put(node.b);
        }
        if (g.node_entries) put_aligned(w, 4, filled(std::size_t{g.node_entries} * 12, 4));
        if (g.runtime != 0) {
            w.push(1);
            w.align(16);
            w.zeros(nodes * 16);
            w.pop();
        }
        if (g.count) {
            put_aligned(w, 2, filled(std::size_t{g.count} * 2, 1));
            put_aligned(w, 2, filled(std::size_t{g.count} * 2, 2));
        }
        if (g.bytes > 0) w.put(filled(static_cast<std::size_t>(g.bytes), 3));
        if (!g.tree.empty()) write_tree_nodes(w, g.tree);
    });
}

void write_xanim(T5Writer& w, const XAnimSpec& a) {
    Rec r(104);
    r.u16(4, a.bytes).u16(6, a.shorts).u16(8, a.words).u16(10, a.bytes_2).u16(12, a.words_2).u16(14, a.frame_count);
    r.u8(33, a.names).u8(34, a.notes).u32(40, a.shorts_2).u32(44, a.indices);
    auto on = [&](std::uint64_t n) { return w.ptr(n ? INL : 0); };
    r.u32(64, on(a.names)).u32(96, on(a.notes));
    const bool delta = a.translation || a.quaternion;
    r.u32(100, on(delta));
    r.u32(68, on(a.bytes)).u32(72, on(a.shorts)).u32(76, on(a.words)).u32(80, on(a.shorts_2));
    r.u32(84, on(a.bytes_2)).u32(88, on(a.words_2)).u32(92, on(a.indices));
    const std::size_t index_size = a.frame_count > 255 ? 2 : 1;
    write_header(w, r, a.name, [&] {
        if (a.names) put_aligned(w, 2, filled(std::size_t{a.names} * 2));
        if (a.notes) put_aligned(w, 4, filled(std::size_t{a.notes} * 8));
        if (delta) {
            const std::uint32_t t = a.translation ? w.ptr(a.translation->pointer) : 0;
            const std::uint32_t q = a.quaternion ? w.ptr(a.quaternion->pointer) : 0;
            put_aligned(w, 4, Rec(8).u32(0, t).u32(4, q).b);
            auto read_now = [](const std::optional<DeltaSpec>& d) { return d && (d->pointer == INL || d->pointer == INS); };
            if (read_now(a.translation)) {
                const DeltaSpec& d = *a.translation;
                put_aligned(w, 4, Rec(4).u16(0, d.size).u8(2, d.small).b);
                if (d.size == 0) {
                    w.put(filled(12));
                } else {
                    w.put(Rec(28).u32(24, w.ptr(INL)).b);
                    w.put(filled((std::size_t{d.size} + 1) * index_size));
                    put_aligned(w, d.small ? 1 : 4, filled((std::size_t{d.size} + 1) * (d.small ? 3 : 6)));
                }
            }
            if (read_now(a.quaternion)) {
                const DeltaSpec& d = *a.quaternion;
                put_aligned(w, 4, Rec(4).u16(0, d.size).b);
                if (d.size == 0) {
                    w.put(filled(4));
                } else {
                    w.put(Rec(4).u32(0, w.ptr(INL)).b);
                    w.put(filled((std::size_t{d.size} + 1) * index_size));
                    put_aligned(w, 4, filled((std::size_t{d.size} + 1) * 4));
                }
            }
        }
        if (a.bytes) w.put(filled(a.bytes));
        if (a.shorts) put_aligned(w, 2, filled(std::size_t{a.shorts} * 2));
        if (a.words) put_aligned(w, 4, filled(std::size_t{a.words} * 4));
        if (a.shorts_2) put_aligned(w, 2, filled(std::size_t{a.shorts_2} * 2));
        if (a.bytes_2) w.put(filled(a.bytes_2));
        if (a.words_2) put_aligned(w, 4, filled(std::size_t{a.words_2} * 4));
        if (a.indices) put_aligned(w, index_size, filled(std::size_t{a.indices} * index_size));
    });
}

void write_sound_bank(T5Writer& w, const std::string& name,
                      const std::vector<std::vector<SoundAliasSpec>>& lists, std::uint32_t count2,
                      std::uint32_t count3) {
    const auto n = static_cast<std::uint32_t>(lists.size());
    Rec r(40);
    r.u32(4, n).u32(8, w.ptr(n ? INL : 0)).u32(12, w.ptr(n ? INL : 0));
    r.u32(24, count2).u32(28, w.ptr(count2 ? INL : 0)).u32(32, count3).u32(36, w.ptr(count3 ? INL : 0));
    write_header(w, r, name, [&] {
        if (n) w.align(4);
        for (const auto& aliases : lists)
            w.put(Rec(20).u32(0, w.ptr(INL)).u32(8, w.ptr(aliases.empty() ? 0 : INL))
                      .i32(12, static_cast<std::int32_t>(aliases.size())).b);
        for (const auto& aliases : lists) {
            w.cstring("list");
            if (aliases.empty()) continue;
            w.align(4);
            for (std::size_t k = 0; k < aliases.size(); ++k)
                w.put(Rec(84).u32(0, w.ptr(INL)).u32(8, w.ptr(INL)).u32(12, w.ptr(INL)).u32(16, w.ptr(INL)).b);
            for (const SoundAliasSpec& a : aliases) {
                for (const char* s : {"alias", "subtitle", "secondary"}) w.cstring(s);
                put_aligned(w, 4, Rec(8).u32(0, w.ptr(INL)).u8(4, a.kind).b);
                if (a.kind == 1) {
                    put_aligned(w, 4, Rec(60).u32(0, w.ptr(INL)).u32(44, 2).u32(48, w.ptr(INL)).u32(52, a.data_size)
                                          .u32(56, w.ptr(INL)).b);
                    w.cstring("loaded.wav");
                    put_aligned(w, 4, filled(8, 6));
                    w.push(6);
                    put_aligned(w, 2048, filled(a.data_size, 0x66));
                    w.pop();
                } else {
                    put_aligned(w, 4, Rec(8).u32(0, w.ptr(INL)).u32(4, w.ptr(INL)).b);
                    w.cstring("streamed");
                    put_aligned(w, 4, Rec(12).u32(0, w.ptr(INL)).u32(4, w.ptr(INL)).u32(8, a.data_size).b);
                    w.cstring("file.wav");
                    w.push(5);
                    put_aligned(w, 2048, filled(a.data_size, 0x55));
                    w.pop();
                }
            }
        }
        if (n) put_aligned(w, 4, filled(std::size_t{n} * 4));
        if (count2) put_aligned(w, 4, filled(std::size_t{count2} * 96));
        if (count3) put_aligned(w, 4, filled(std::size_t{count3} * 348));
    });
}

void set_expression(T5Writer& w, Rec& r, std::size_t offset, const ExpressionSpec& e) {
    r.u32(offset, w.ptr(e.text ? INL : 0)).i32(offset + 8, static_cast<std::int32_t>(e.entries.size()));
    r.u32(offset + 12, w.ptr(e.entries.empty() ? 0 : INL));
}

void write_expression(T5Writer& w, const ExpressionSpec& e) {
    if (e.text) w.cstring(*e.text);
    if (e.entries.empty()) return;
    w.align(4);
    std::vector<std::string> texts;
    for (const EntrySpec& n : e.entries) {
        Rec r(12);
        r.u32(0, n.kind).u32(4, n.operand_type).u32(8, n.value);
        if (n.kind == 0 && n.operand_type == 2) {
            r.u32(8, w.ptr(n.text ? INL : n.value));
            if (n.text) texts.push_back(*n.text);
        }
        w.put(r.b);
    }
    put_strings(w, texts);
}

void write_expression_record(T5Writer& w, const ExpressionSpec& e) {
    Rec r(16);
    set_expression(w, r, 0, e);
    put_aligned(w, 4, r.b);
    write_expression(w, e);
}

void write_event_scripts(T5Writer& w, std::uint32_t scripts, std::uint32_t conditions) {
    for (std::uint32_t k = 0; k < scripts; ++k) {
        Rec r(44);
        r.u32(0, w.ptr(conditions ? INL : 0)).u32(0x1C, w.ptr(INL)).u32(0x28, w.ptr(k + 1 < scripts ? INL : 0));
        put_aligned(w, 4, r.b);
        for (std::uint32_t c = 0; c < conditions; ++c)
            put_aligned(w, 4, Rec(16).u32(12, w.ptr(c + 1 < conditions ? INL : 0)).b);
        w.cstring("script");
    }
}

std::uint32_t chain_pointer(T5Writer& w, const HandlerChain& c) { return w.ptr(c.handlers ? INL : 0); }

void write_event_handlers(T5Writer& w, const HandlerChain& c) {
    for (std::uint32_t k = 0; k < c.handlers; ++k) {
        put_aligned(w, 4, Rec(12).u32(0, w.ptr(INL)).u32(4, w.ptr(c.scripts ? INL : 0))
                              .u32(8, w.ptr(k + 1 < c.handlers ? INL : 0)).b);
        w.cstring("on");
        write_event_scripts(w, c.scripts, c.conditions);
    }
}

void write_key_handlers(T5Writer& w, const HandlerChain& c) {
    for (std::uint32_t k = 0; k < c.handlers; ++k) {
        put_aligned(w, 4, Rec(12).u32(4, w.ptr(c.scripts ? INL : 0)).u32(8, w.ptr(k + 1 < c.handlers ? INL : 0)).b);
        write_event_scripts(w, c.scripts, c.conditions);
    }
}

void write_item_extra(T5Writer& w, const HandlerChain& keys, const Then& typed) {
    Rec r(24);
    for (std::size_t off : {0, 4, 8, 12}) r.u32(off, w.ptr(INL));
    r.u32(16, chain_pointer(w, keys)).u32(20, w.ptr(typed ? INL : 0));
    put_aligned(w, 4, r.b);
    for (const char* s : {"e0", "e1", "e2", "e3"}) w.cstring(s);
    write_key_handlers(w, keys);
    if (typed) typed();
}

void write_item_type_block(T5Writer& w, const ExpressionSpec& e, const Then& extra) {
    put_aligned(w, 4, Rec(68).u32(0x38, w.ptr(INL)).u32(0x3C, w.ptr(INL)).u32(0x40, w.ptr(extra ? INL : 0)).b);
    w.cstring("type");
    write_expression_record(w, e);
    if (extra) extra();
}

void write_list_box(T5Writer& w, std::int32_t columns, std::int32_t rows, std::int32_t text) {
    const bool cells = columns > 0;
    put_aligned(w, 4, Rec(668).i32(0x1C, columns).u32(0x290, w.ptr(rows > 0 ? INL : 0)).i32(0x294, rows).b);
    if (rows <= 0) return;
    w.align(4);
    for (std::int32_t k = 0; k < rows; ++k)
        w.put(Rec(24).u32(0, w.ptr(cells ? INL : 0)).u32(4, w.ptr(INL)).u32(8, w.ptr(INL)).b);
    for (std::int32_t k = 0; k < rows; ++k) {
        if (cells) {
            w.align(4);
            for (std::int32_t c = 0; c < columns; ++c) w.put(Rec(12).i32(4, text).u32(8, w.ptr(text > 0 ? INL : 0)).b);
            for (std::int32_t c = 0; c < columns; ++c)
                if (text > 0) w.put(filled(static_cast<std::size_t>(text), 'c'));
        }
        w.put(filled(32, 'a'));
        w.put(filled(32, 'b'));
    }
}

void write_menu_item(T5Writer& w, const ItemSpec& it) {
    Rec r(272);
    std::vector<std::string> texts;
    put_string(w, r, 0, it.text, texts);
    r.u32(0xA4, it.type).u32(0xC0, w.ptr(it.write_type_data ? INL : 0)).u32(0xC8, w.ptr(it.expressions ? INL : 0));
    set_expression(w, r, 0xCC, it.visible);
    r.u32(0x104, chain_pointer(w, it.events)).u32(0x108, w.ptr(it.states.empty() ? 0 : INL));
    put_aligned(w, 8, r.b);
    put_strings(w, texts);
    if (it.write_type_data) it.write_type_data();
    if (it.expressions) put_aligned(w, 4, filled(64));
    write_expression(w, it.visible);
    write_event_handlers(w, it.events);
    if (!it.states.empty()) {
        put_aligned(w, 4, Rec(236).i32(0, static_cast<std::int32_t>(it.states.size())).u32(4, w.ptr(INL)).b);
        w.align(4);
        for (std::size_t k = 0; k < it.states.size(); ++k) w.u32(w.ptr(INL));
        for (const HandlerChain& c : it.states) {
            put_aligned(w, 4, Rec(108).u32(0, w.ptr(INL)).u32(0x68, chain_pointer(w, c)).b);
            w.cstring("state");
            write_event_handlers(w, c);
        }
    }
}

std::uint64_t write_menu(T5Writer& w, const MenuSpec& m, bool insert) {
    Rec r(400);
    std::vector<std::string> texts;
    put_string(w, r, 0x34, m.title, texts);
    r.u32(0x10C, chain_pointer(w, m.events)).u32(0x110, chain_pointer(w, m.keys));
    set_expression(w, r, 0x114, m.visible);
    r.i32(0xB0, static_cast<std::int32_t>(m.items.size())).u32(0x188, w.ptr(m.items.empty() ? 0 : INL));
    return write_header(w, r, m.name, [&] {
        put_strings(w, texts);
        write_event_handlers(w, m.events);
        write_key_handlers(w, m.keys);
        write_expression(w, m.visible);
        if (m.items.empty()) return;
        w.align(4);
        for (std::size_t k = 0; k < m.items.size(); ++k) w.u32(w.ptr(INL));
        for (const ItemSpec& it : m.items) write_menu_item(w, it);
    }, 0, insert, 8);
}

void write_menu_list(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers,
                     const std::vector<MenuSpec>& menus, std::uint32_t array_pointer) {
    const std::uint32_t array = array_pointer ? array_pointer : (pointers.empty() ? 0 : INL);
    write_header(w, Rec(12).i32(4, static_cast<std::int32_t>(pointers.size())).u32(8, w.ptr(array)), name, [&] {
        if (array != INL) return;
        w.align(4);
        for (std::uint32_t p : pointers) w.u32(p);
        for (const MenuSpec& m : menus) write_menu(w, m);
    });
}

const std::vector<std::uint16_t>& weapon_definition_order() {
    static const std::vector<std::uint16_t> order = [] {
        std::vector<std::uint16_t> o = {0, 4, 8, 12, 16, 20, 60, 116, 120};
        for (std::uint16_t k = 124; k <= 368; k += 4) o.push_back(k);
        for (std::uint16_t k : {372, 376, 380, 384, 400, 404, 408, 412, 416, 420, 780, 784, 788, 792, 796, 800, 816,
                                844, 916, 920, 924, 928, 932, 936, 1164, 1400, 808, 1420, 1424, 1512, 1520, 1528,
                                1536, 1544, 1552, 1560, 1564, 1568, 1572, 1576, 1616, 1620, 1624, 1652, 1656, 1836,
                                1812, 1820, 1828, 1816, 1824, 1832, 1924, 1928, 1948, 1980, 1984, 1988, 1992, 2024,
                                2028, 2032, 2036, 2040, 2044})
            o.push_back(k);
        return o;
    }();
    return order;
}

std::optional<std::uint64_t> write_weapon(T5Writer& w, const WeaponSpec& s) {
    auto has = [](const std::vector<std::uint16_t>& v, std::uint16_t o) { return std::find(v.begin(), v.end(), o) != v.end(); };
    Rec def(2056);
    for (std::uint16_t o : s.strings) def.u32(o, INL);
    for (std::uint16_t o : s.materials) def.u32(o, INL);
    for (std::uint16_t o : s.effects) def.u32(o, INL);
    def.u32(1836, s.pairs_a).u32(1840, s.pairs_b);
    for (std::uint16_t o : {1820, 1828}) def.u32(o, s.pairs_a ? INL : 0);
    for (std::uint16_t o : {1824, 1832}) def.u32(o, s.pairs_b ? INL : 0);
    if (s.material_block) def.u32(2032, INL);
    Rec head(228);
    head.u32(8, w.ptr(s.definition));
    for (std::uint16_t o : s.header_strings) head.u32(o, INL);
    if (s.header_list) head.u32(16, INL);
    std::optional<std::uint64_t> key;
    write_header(w, head, s.name, [&] {
        if (s.definition == INL) {
            key = put_aligned(w, 4, def.b);
            for (std::uint16_t o : weapon_definition_order()) {
                if (has(s.strings, o)) {
                    w.ptr(INL);
                    w.cstring("s" + std::to_string(o));
                }
                if (has(s.materials, o)) write_material(w, {.name = "weapon_m" + std::to_string(o)});
                if (has(s.effects, o)) write_fx(w, "weapon_fx" + std::to_string(o), 0, 0, 0, {});
                const std::uint32_t pairs = o == 1820 || o == 1828 ? s.pairs_a : o == 1824 || o == 1832 ? s.pairs_b : 0;
                if (pairs) {
                    w.ptr(INL);
                    put_aligned(w, 4, filled(std::size_t{pairs} * 8));
                }
                if (o == 2032 && s.material_block) {
                    w.ptr(INL);
                    put_aligned(w, 4, Rec(476).u32(424, w.ptr(INL)).b);
                    w.cstring("block");
                }
            }
        }
        for (std::uint16_t o : {12, 20, 16, 64, 72}) {
            if (has(s.header_strings, o)) {
                w.ptr(INL);
                w.cstring("h" + std::to_string(o));
            }
            if (o == 16 && s.header_list) {
                w.ptr(INL);
                put_aligned(w, 4, filled(66 * 4));
            }
        }
    });
    return key;
}

AssetPtr inline_asset(Then write) { return {INL, std::move(write)}; }

AssetPtr alias_to(std::uint64_t key) { return {T5Writer::to_key(key), {}}; }

void write_inline(const AssetPtr& a) {
    if ((a.pointer == INL || a.pointer == INS) && a.write) a.write();
}

void put_runtime(T5Writer& w, std::uint32_t pointer, std::uint64_t alignment, std::uint64_t bytes) {
    if (!pointer) return;
    w.push(1);
    w.align(alignment);
    w.reserve(bytes);
    w.pop();
}

void put_records(T5Writer& w, std::uint64_t alignment, std::uint64_t n, std::size_t size, std::uint8_t v) {
    if (n) put_aligned(w, alignment, filled(static_cast<std::size_t>(n) * size, v));
}

std::uint32_t inline_if(T5Writer& w, std::uint64_t n) { return w.ptr(n ? INL : 0); }

std::uint64_t write_xmodel(T5Writer& w, const XModelSpec& m, bool insert) {
    const std::uint64_t bones = m.bones, children = m.roots <= m.bones ? m.bones - m.roots : 0;
    const std::uint64_t surfaces = m.surfaces.size();
    Rec r(252);
    r.u8(4, m.bones).u8(5, m.roots).u8(6, static_cast<std::uint8_t>(surfaces));
    r.u32(8, inline_if(w, bones)).u32(12, inline_if(w, children)).u32(16, inline_if(w, children));
    r.u32(20, inline_if(w, children)).u32(24, inline_if(w, bones)).u32(28, inline_if(w, bones));
    r.u32(32, inline_if(w, surfaces)).u32(36, inline_if(w, m.materials.empty() ? 0 : surfaces));
    for (std::size_t k = 0; k < m.lods.size() && k < 4; ++k)
        r.f32(40 + 32 * k, m.lods[k].distance).u16(44 + 32 * k, m.lods[k].surfaces).u16(46 + 32 * k, m.lods[k].first);
    const std::size_t colls = m.coll_surfaces.empty() ? m.coll_tris.size() : m.coll_surfaces.size();
    r.u32(172, inline_if(w, colls)).i32(176, static_cast<std::int32_t>(colls));
    r.u32(180, m.word180).u32(184, inline_if(w, m.bone_infos ? bones : 0)).f32(188, m.radius);
    for (int i = 0; i < 3; ++i) r.f32(192 + 4 * i, m.mins[i]).f32(204 + 4 * i, m.maxs[i]);
    r.u16(216, m.lod_count.value_or(static_cast<std::uint16_t>(m.lods.size())));
    r.u32(220, inline_if(w, m.surface_records ? surfaces : 0)).u8(228, m.byte228);
    r.u32(236, m.phys_preset.pointer).u8(240, static_cast<std::uint8_t>(m.collmaps.size()));
    r.u32(244, inline_if(w, m.collmaps.size())).u32(248, m.constraints.pointer);
    return write_header(w, r, m.name, [&] {
        if (bones) {
            w.align(2);
            for (std::uint64_t k = 0; k < bones; ++k) w.put(Rec(2).u16(0, k < m.bone_names.size() ? m.bone_names[k] : 0).b);
        }
        put_records(w, 1, children, 1, 1);
        put_records(w, 2, children, 8, 2);
        put_records(w, 4, 4 * children, 4, 3);
        put_records(w, 1, bones, 1, 4);
        put_records(w, 4, bones, 32, 5);
        if (surfaces) {
            w.align(4);
            for (const ModelSurfaceSpec& s : m.surfaces) {
                Rec e(68);
                std::uint64_t c[4];
                for (int k = 0; k < 4; ++k) c[k] = s.blend[k] < 0 ? 0 : static_cast<std::uint64_t>(s.blend[k]);
                e.u8(1, static_cast<std::uint8_t>(s.list_bones.size())).u16(4, s.verts).u16(6, s.tris);
                e.u32(12, inline_if(w, s.tris));
                for (int k = 0; k < 4; ++k) e.raw(16 + 2 * k, &s.blend[k], 2);
                e.u32(24, inline_if(w, c[0] + 3 * c[1] + 5 * c[2] + 7 * c[3]));
                e.u32(28, inline_if(w, c[0] + c[1] + c[2] + c[3]));
                e.u32(32, inline_if(w, s.verts)).u32(40, inline_if(w, s.list_bones.size()));
                w.put(e.b);
            }
            for (const ModelSurfaceSpec& s : m.surfaces) {
                std::uint64_t c[4];
                for (int k = 0; k < 4; ++k) c[k] = s.blend[k] < 0 ? 0 : static_cast<std::uint64_t>(s.blend[k]);
                put_records(w, 2, c[0] + 3 * c[1] + 5 * c[2] + 7 * c[3], 2, 6);
                put_records(w, 4, (c[0] + c[1] + c[2] + c[3]) * 12, 4, 7);
                if (s.vertex_bytes.empty()) put_records(w, 16, s.verts, 32, s.fill);
                else put_aligned(w, 16, s.vertex_bytes);
                if (!s.list_bones.empty()) {
                    w.align(4);
                    for (std::uint16_t bone : s.list_bones)
                        w.put(Rec(12).u16(0, bone).u16(2, s.verts).u16(6, s.tris).u32(8, w.ptr(s.trees ? INL : 0)).b);
                    if (s.trees)
                        for (std::size_t k = 0; k < s.list_bones.size(); ++k) {
                            put_aligned(w, 4, Rec(40).u32(24, 2).u32(28, w.ptr(INL)).u32(32, 3).u32(36, w.ptr(INL)).b);
                            put_records(w, 16, 2, 16, 8);
                            put_records(w, 2, 3, 2, 9);
                        }
                }
                if (s.triangle_bytes.empty()) put_records(w, 16, s.tris, 6, 1);
                else put_aligned(w, 16, s.triangle_bytes);
            }
        }
        if (surfaces && !m.materials.empty()) {
            w.align(4);
            for (std::uint64_t k = 0; k < surfaces; ++k) w.u32(k < m.materials.size() ? m.materials[k].pointer : 0);
            for (const AssetPtr& a : m.materials) write_inline(a);
        }
        if (!m.coll_surfaces.empty()) {
            w.align(4);
            for (const CollSurfaceSpec& c : m.coll_surfaces) {
                Rec e(44);
                e.u32(0, w.ptr(c.tris.empty() ? 0 : INL)).i32(4, static_cast<std::int32_t>(c.tris.size() / 48));
                for (int k = 0; k < 6; ++k) e.f32(8 + 4 * k, c.bounds[k]);
                for (int k = 0; k < 3; ++k) e.u32(32 + 4 * k, c.words[k]);
                w.put(e.b);
            }
            for (const CollSurfaceSpec& c : m.coll_surfaces)
                if (!c.tris.empty()) put_aligned(w, 4, c.tris);
        } else if (!m.coll_tris.empty()) {
            w.align(4);
            for (std::int32_t n : m.coll_tris) w.put(Rec(44).u32(0, w.ptr(n > 0 ? INL : 0)).i32(4, n).u32(32, 0xC0).b);
            for (std::int32_t n : m.coll_tris) put_records(w, 4, n > 0 ? std::uint64_t(n) : 0, 48, 10);
        }
        put_records(w, 4, m.bone_infos ? bones : 0, 44, 11);
        put_records(w, 4, m.surface_records ? surfaces : 0, 16, 12);
        write_inline(m.phys_preset);
        if (!m.collmaps.empty()) {
            w.align(4);
            for (std::size_t k = 0; k < m.collmaps.size(); ++k) w.u32(w.ptr(INL));
            for (const std::vector<std::uint32_t>& geometries : m.collmaps) {
                put_aligned(w, 4, Rec(12).u32(0, static_cast<std::uint32_t>(geometries.size()))
                                      .u32(4, inline_if(w, geometries.size())).b);
                if (geometries.empty()) continue;
                w.align(16);
                for (std::size_t k = 0; k < geometries.size(); ++k) w.put(Rec(68).u32(0, w.ptr(INL)).b);
                for (std::uint32_t sides : geometries) {
                    put_aligned(w, 16, Rec(96).u32(28, sides).u32(32, inline_if(w, sides)).u32(84, 2)
                                           .u32(88, w.ptr(INL)).u32(92, inline_if(w, sides)).b);
                    put_records(w, 4, sides, 12);  // plane pointers 0
                    put_records(w, 4, 2, 12, 13);
                    put_records(w, 16, sides, 20, 14);
                }
            }
        }
        write_inline(m.constraints);
    }, 0, insert);
}

void put_clip_side(T5Writer& w, const ClipSideSpec& s, const ClipKeys& k) {
    std::uint32_t plane = s.plane_pointer;
    if (s.plane_index) plane = w.ptr(T5Writer::to_key(k.planes + 20 * *s.plane_index));
    else if (s.inline_plane) plane = w.ptr(INL);
    else w.ptr(plane);
    w.put(Rec(12).u32(0, plane).u32(4, s.word4).u32(8, s.word8).b);
}

void put_clip_sides(T5Writer& w, const std::vector<ClipSideSpec>& sides, const ClipKeys& k) {
    w.align(4);
    for (const ClipSideSpec& s : sides) put_clip_side(w, s, k);
    for (const ClipSideSpec& s : sides)
        if (s.inline_plane && !s.plane_index) {
            const auto& p = *s.inline_plane;
            put_aligned(w, 4, Rec(20).f32(0, p[0]).f32(4, p[1]).f32(8, p[2]).f32(12, p[3]).b);
        }
}

Rec clip_brush_record(T5Writer& w, const ClipBrushSpec& b, const ClipKeys& k) {
    Rec r(96);
    for (int i = 0; i < 3; ++i) r.f32(4 * i, b.mins[i]).f32(16 + 4 * i, b.maxs[i]);
    std::uint32_t sides = b.sides_pointer;
    if (b.side_index) sides = w.ptr(T5Writer::to_key(k.sides + 12 * *b.side_index + b.byte_offset));
    else if (!b.sides.empty()) sides = w.ptr(INL);
    else w.ptr(sides);
    r.u32(12, b.contents).u32(28, b.side_count.value_or(static_cast<std::uint32_t>(b.sides.size()))).u32(32, sides);
    for (std::size_t i = 0; i < 12; ++i) r.u32(36 + 4 * i, b.axial[i]);
    r.u32(84, b.verts).u32(88, inline_if(w, b.verts));
    return r;
}

void put_clip_brush_data(T5Writer& w, const ClipBrushSpec& b, const ClipKeys& k) {
    if (!b.side_index && !b.sides.empty()) put_clip_sides(w, b.sides, k);
    put_records(w, 4, b.verts, 12, 15);
}

std::uint64_t write_clipmap(T5Writer& w, const ClipMapSpec& c, bool insert) {
    Rec r(332);
    r.i32(8, c.plane_count.value_or(static_cast<std::int32_t>(c.planes.size()))).u32(12, inline_if(w, c.planes.size()));
    r.u32(16, static_cast<std::uint32_t>(c.static_models.size())).u32(20, inline_if(w, c.static_models.size()));
    r.u32(24, static_cast<std::uint32_t>(c.materials.size())).u32(28, inline_if(w, c.materials.size()));
    r.u32(32, static_cast<std::uint32_t>(c.sides.size())).u32(36, inline_if(w, c.sides.size()));
    r.u32(40, static_cast<std::uint32_t>(c.node_planes.size())).u32(44, inline_if(w, c.node_planes.size()));
    r.u32(48, c.leafs).u32(52, inline_if(w, c.leafs));
    r.u32(56, static_cast<std::uint32_t>(c.leaf_nodes.size())).u32(60, inline_if(w, c.leaf_nodes.size()));
    r.u32(64, c.leaf_brushes).u32(68, inline_if(w, c.leaf_brushes));
    r.u32(72, c.leaf_surfaces).u32(76, inline_if(w, c.leaf_surfaces));
    r.u32(80, c.verts).u32(84, inline_if(w, c.verts)).u32(88, c.brush_verts).u32(92, inline_if(w, c.brush_verts));
    r.u32(96, c.indices).u32(100, inline_if(w, c.indices));
    const std::uint64_t tris = c.triangles > 0 ? std::uint64_t(c.triangles) : 0;
    const std::uint64_t walkable = ((3 * tris + 31) >> 3) & 0x7FFFFFFC;
    r.i32(104, c.triangles).u32(108, inline_if(w, 3 * tris)).u32(112, inline_if(w, walkable));
    const std::uint64_t borders = c.borders > 0 ? std::uint64_t(c.borders) : 0;
    r.i32(116, c.borders).u32(120, inline_if(w, borders));
    r.i32(124, static_cast<std::int32_t>(c.partitions.size())).u32(128, inline_if(w, c.partitions.size()));
    const std::uint64_t trees = c.aabb_trees > 0 ? std::uint64_t(c.aabb_trees) : 0;
    const std::uint32_t submodels =
        c.brush_models.empty() ? c.submodels : static_cast<std::uint32_t>(c.brush_models.size());
    r.i32(132, c.aabb_trees).u32(136, inline_if(w, trees)).u32(140, submodels).u32(144, inline_if(w, submodels));
    r.u16(148, static_cast<std::uint16_t>(c.brushes.size())).u32(152, inline_if(w, c.brushes.size()));
    const std::uint64_t vis = std::uint64_t(std::max(c.clusters, 0)) * std::uint64_t(std::max(c.cluster_bytes, 0));
    r.i32(156, c.clusters).i32(160, c.cluster_bytes).u32(164, inline_if(w, vis));
    r.u32(172, c.map_ents.pointer).u32(176, w.ptr(c.box ? INL : 0));
    std::array<std::uint16_t, 4> counts = c.dyn_counts_override;
    for (std::size_t l = 0; l < 2; ++l) {
        counts[l] = static_cast<std::uint16_t>(c.dyn[l].size());
        r.u32(264 + 4 * l, inline_if(w, c.dyn[l].size()));
    }
    for (std::size_t k = 0; k < 4; ++k) r.u16(254 + 2 * k, counts[k]);
    if (c.runtime)
        for (std::size_t off = 272; off < 312; off += 4) r.u32(off, INL);
    const std::uint64_t constraints = c.constraints > 0 ? std::uint64_t(c.constraints) : 0;
    r.i32(312, c.constraints).u32(316, inline_if(w, constraints)).i32(320, c.ropes).u32(324, c.runtime ? INL : 0);
    return write_header(w, r, c.name, [&] {
        ClipKeys k;
        if (!c.planes.empty()) {
            w.align(4);
            k.planes = w.key_here();
            for (const auto& p : c.planes) w.put(Rec(20).f32(0, p[0]).f32(4, p[1]).f32(8, p[2]).f32(12, p[3]).b);
        }
        if (!c.static_models.empty()) {
            w.align(4);
            for (const ClipStaticSpec& m : c.static_models) {
                Rec e(80);
                e.u32(4, m.model.pointer);
                for (int i = 0; i < 3; ++i) e.f32(8 + 4 * i, m.origin[i]);
                for (int i = 0; i < 9; ++i) e.f32(20 + 4 * i, m.axis[i]);
                for (int i = 0; i < 6; ++i) e.f32(56 + 4 * i, m.extra[i]);
                w.model_field_keys.push_back(w.put(e.b) + 4);
            }
            for (const ClipStaticSpec& m : c.static_models) write_inline(m.model);
        }
        if (!c.materials.empty()) {
            w.align(4);
            for (const ClipMaterialSpec& m : c.materials) {
                Rec e(72);
                if (!m.name.empty()) e.raw(0, m.name.data(), std::min<std::size_t>(m.name.size(), 64));
                w.put(e.u32(64, m.surface_flags).u32(68, m.content_flags).b);
            }
        }
        if (!c.sides.empty()) {
            w.align(4);
            k.sides = w.key_here();
            put_clip_sides(w, c.sides, k);
        }
        if (!c.node_planes.empty()) {
            w.align(4);
            for (std::uint32_t p : c.node_planes) w.put(Rec(8).u32(0, w.ptr(p)).b);
        }
        put_records(w, 4, c.leafs, 44, 16);
        put_records(w, 2, c.leaf_brushes, 2, 17);
        if (!c.leaf_nodes.empty()) {
            w.align(4);
            for (const LeafBrushNodeSpec& n : c.leaf_nodes) {
                Rec e(20);
                e.u8(0, n.axis).raw(2, &n.count, 2).u32(4, n.contents).u16(16, n.children[0]).u16(18, n.children[1]);
                if (n.count > 0) e.u32(8, w.ptr(n.brushes.empty() ? 0 : INL));
                w.put(e.b);
            }
            for (const LeafBrushNodeSpec& n : c.leaf_nodes)
                if (n.count > 0 && !n.brushes.empty()) {
                    w.align(2);
                    for (std::uint16_t b : n.brushes) w.put(Rec(2).u16(0, b).b);
                }
        }
        put_records(w, 4, c.leaf_surfaces, 4, 18);
        put_records(w, 4, c.verts, 12, 19);
        put_records(w, 4, c.brush_verts, 12, 20);
        put_records(w, 2, c.indices, 2, 21);
        put_records(w, 2, 3 * tris, 2, 22);
        put_records(w, 1, walkable, 1, 23);
        put_records(w, 4, borders, 28, 24);
        if (!c.partitions.empty()) {
            w.align(4);
            for (std::uint8_t n : c.partitions) w.put(Rec(20).u8(1, n).u32(16, inline_if(w, n)).b);
            for (std::uint8_t n : c.partitions) put_records(w, 4, n, 28, 25);
        }
        put_records(w, 16, trees, 32, 26);
        if (c.brush_models.empty()) put_records(w, 4, c.submodels, 72, 27);
        else {
            w.align(4);
            for (const BrushModelSpec& m : c.brush_models) {
                Rec e(72);
                for (int i = 0; i < 3; ++i) e.f32(4 * i, m.mins[i]).f32(12 + 4 * i, m.maxs[i]);
                w.put(e.i32(64, m.root).b);
            }
        }
        if (!c.brushes.empty()) {
            w.align(16);
            for (const ClipBrushSpec& b : c.brushes) w.put(clip_brush_record(w, b, k).b);
            for (const ClipBrushSpec& b : c.brushes) put_clip_brush_data(w, b, k);
        }
        put_records(w, 1, vis, 1, 28);
        write_inline(c.map_ents);
        if (c.box) {
            put_aligned(w, 16, clip_brush_record(w, *c.box, k).b);
            put_clip_brush_data(w, *c.box, k);
        }
        for (std::size_t l = 0; l < 2; ++l) {
            if (c.dyn[l].empty()) continue;
            w.align(4);
            for (const DynEntSpec& d : c.dyn[l]) {
                Rec e(84);
                e.u32(0, d.word0).u32(32, d.model.pointer).u32(36, d.second_model.pointer).u32(40, d.word40);
                e.u32(44, d.fx.pointer).u32(52, w.ptr(d.pieces ? INL : 0)).u32(56, d.physpreset.pointer);
                e.u32(68, d.word68).u32(76, d.word76);
                for (int i = 0; i < 4; ++i) e.f32(4 + 4 * i, d.rotation[i]);
                for (int i = 0; i < 3; ++i) e.f32(20 + 4 * i, d.position[i]);
                w.model_field_keys.push_back(w.put(e.b) + 32);
            }
            for (const DynEntSpec& d : c.dyn[l]) {
                write_inline(d.model);
                write_inline(d.second_model);
                write_inline(d.fx);
                if (d.pieces) {
                    put_aligned(w, 4, Rec(12).u32(0, w.ptr(INL)).i32(4, static_cast<std::int32_t>(d.pieces->size()))
                                          .u32(8, inline_if(w, d.pieces->size())).b);
                    w.cstring("pieces");
                    if (!d.pieces->empty()) {
                        w.align(4);
                        for (const AssetPtr& p : *d.pieces) w.put(Rec(16).u32(0, p.pointer).b);
                        for (const AssetPtr& p : *d.pieces) write_inline(p);
                    }
                }
                write_inline(d.physpreset);
            }
        }
        if (c.runtime) {
            for (std::size_t l = 0; l < 2; ++l) {
                put_runtime(w, INL, 4, 32 * std::uint64_t{counts[l]});
                put_runtime(w, INL, 4, 20 * std::uint64_t{counts[l]});
                put_runtime(w, INL, 4, 8 * std::uint64_t{counts[l + 2]});
            }
            for (std::size_t n = 0; n < 4; ++n) put_runtime(w, INL, 4, 32 * std::uint64_t{counts[n]});
        }
        if (constraints) {
            w.align(4);
            std::vector<std::string> texts;
            for (std::uint64_t n = 0; n < constraints; ++n) {
                Rec e(168);
                put_string(w, e, 20, std::string("a"), texts);
                put_string(w, e, 36, std::string("b"), texts);
                w.put(e.b);
            }
            put_strings(w, texts);
        }
        if (c.runtime) put_runtime(w, INL, 4, 3188 * std::uint64_t(std::max(c.ropes, 0)));
    }, 0, insert);
}

std::uint64_t write_gfxworld(T5Writer& w, const GfxWorldSpec& g, bool insert) {
    const std::uint32_t R = g.runtime ? INL : 0;
    const std::uint32_t two = g.walked ? 2 : 0;
    const std::uint64_t cells = g.cells.empty() ? 0 : g.cells.size();
    const std::int32_t cell_count = g.cells.empty() ? g.cell_count : static_cast<std::int32_t>(g.cells.size());
    const std::uint64_t walk_cells = cell_count > 0 ? std::uint64_t(cell_count) : 0;
    Rec r(1084);
    r.u32(0x004, w.ptr(g.base_name ? INL : 0)).i32(0x008, g.planes).i32(0x00C, g.nodes);
    r.i32(0x010, static_cast<std::int32_t>(g.surfaces.size()));
    r.i32(0x014, static_cast<std::int32_t>(two)).u32(0x018, inline_if(w, two));
    r.i32(0x01C, static_cast<std::int32_t>(two)).u32(0x020, inline_if(w, two));
    r.i32(0x024, static_cast<std::int32_t>(g.sky_surfaces.size())).u32(0x028, inline_if(w, g.sky_surfaces.size()));
    r.u32(0x02C, g.sky_image.pointer).u32(0x034, w.ptr(g.sky_string ? INL : 0));
    for (const auto& [off, v] : g.sun_params) r.f32(0x038 + off, v);
    r.u32(0x0EC, w.ptr(g.sun_light ? INL : g.sun_light_pointer));
    for (int i = 0; i < 3; ++i) r.u32(0x0F0 + 4 * i, g.sun_extra[i]);
    r.u32(0x0FC, g.sun_light_index).u32(0x100, g.primary_lights).i32(0x104, static_cast<std::int32_t>(two));
    for (std::size_t off = 0x108; off <= 0x128; off += 8) r.u32(off, two).u32(off + 4, inline_if(w, two));
    r.i32(0x140, cell_count).u32(0x144, inline_if(w, g.planes > 0 ? g.planes : 0));
    r.u32(0x148, inline_if(w, g.nodes > 0 ? g.nodes : 0)).u32(0x14C, R).u32(0x154, inline_if(w, cells));
    r.u32(0x158, static_cast<std::uint32_t>(g.probes.size())).u32(0x15C, inline_if(w, g.probes.size())).u32(0x160, R);
    r.i32(0x164, static_cast<std::int32_t>(g.lightmaps.size())).u32(0x168, inline_if(w, g.lightmaps.size()));
    for (std::size_t off : {0x16C, 0x170, 0x174}) r.u32(off, R);
    for (std::size_t k = 0; k < g.scorch.size() && k < 31; ++k) r.u32(0x178 + 4 * k, g.scorch[k].pointer);
    const std::uint32_t vertices = g.vertex_data.empty() ? g.vertices : static_cast<std::uint32_t>(g.vertex_data.size() / 44);
    const std::int32_t indices = g.index_data.empty() ? g.indices : static_cast<std::int32_t>(g.index_data.size() / 2);
    r.u32(0x1F4, vertices).u32(0x1F8, inline_if(w, vertices));
    r.u32(0x200, g.vertex_layer).u32(0x204, inline_if(w, g.vertex_layer));
    r.i32(0x210, indices).u32(0x214, inline_if(w, indices > 0 ? indices : 0));
    std::uint64_t rows = 0;
    if (g.light_grid) {
        const WorldLightGridSpec& lg = *g.light_grid;
        r.u8(0x218, lg.regions ? 1 : 0);
        for (std::size_t a = 0; a < 3; ++a) r.u16(0x220 + 2 * a, lg.mins[a]).u16(0x226 + 2 * a, lg.maxs[a]);
        r.u32(0x22C, lg.row_axis).u32(0x230, lg.col_axis);
        const std::size_t a = std::min<std::uint32_t>(lg.row_axis, 2);
        rows = (lg.maxs[a] > lg.mins[a] ? std::uint64_t(lg.maxs[a]) - lg.mins[a] : 0) + 1;
        r.u32(0x234, w.ptr(lg.row_starts ? INL : 0));
        r.u32(0x238, lg.raw_rows).u32(0x23C, inline_if(w, lg.raw_rows));
        r.u32(0x240, lg.entries).u32(0x244, inline_if(w, lg.entries));
        r.u32(0x248, lg.colours).u32(0x24C, inline_if(w, lg.colours));
    }
    r.i32(0x250, static_cast<std::int32_t>(g.brush_models.size())).u32(0x254, inline_if(w, g.brush_models.size()));
    for (int i = 0; i < 3; ++i) r.f32(0x258 + 4 * i, g.mins[i]).f32(0x264 + 4 * i, g.maxs[i]);
    r.i32(0x274, static_cast<std::int32_t>(g.material_memory.size())).u32(0x278, inline_if(w, g.material_memory.size()));
    r.u32(0x280, g.sunflare[0].pointer).u32(0x284, g.sunflare[1].pointer).u32(0x31C, g.outdoor_image.pointer);
    for (std::size_t off = 0x320; off <= 0x338; off += 4) r.u32(off, R);
    const std::uint32_t lights = g.light_lists ? g.primary_lights : 0;
    r.u32(0x33C, inline_if(w, lights)).u32(0x340, inline_if(w, lights));
    r.u32(0x344, static_cast<std::uint32_t>(g.static_models.size())).u32(0x34C, g.static_surfaces);
    for (int i = 0; i < 6; ++i) r.u32(0x350 + 4 * i, g.dpvs_words[i]);
    r.u32(0x368, g.dpvs_x).u32(0x36C, g.dpvs_y);
    for (std::size_t off = 0x370; off <= 0x390; off += 4) r.u32(off, R);
    r.u32(0x394, inline_if(w, g.static_surfaces)).u32(0x398, inline_if(w, g.static_models.size()));
    r.u32(0x39C, inline_if(w, g.surfaces.size())).u32(0x3A0, inline_if(w, two));
    r.u32(0x3A4, inline_if(w, g.static_models.size())).u32(0x3A8, R).u32(0x3AC, R);
    r.u32(0x3B4, g.dyn_c0).u32(0x3B8, g.dyn_c1).u32(0x3BC, g.dyn_a).u32(0x3C0, g.dyn_b);
    for (std::size_t off = 0x3C4; off <= 0x3E0; off += 4) r.u32(off, R);
    for (std::size_t off = 0x3E4; off <= 0x404; off += 8) r.u32(off, off >= 0x3FC ? 16 * two : two).u32(off + 4, inline_if(w, two));
    for (std::size_t k = 0; k < 3; ++k) r.u32(0x410 + 4 * k, g.water[k].pointer);
    for (std::size_t off = 0x41C; off <= 0x424; off += 8) r.u32(off, two).u32(off + 4, inline_if(w, two));
    r.u32(0x42C, two).u32(0x430, two).u32(0x434, inline_if(w, two)).u32(0x438, inline_if(w, two));

    return write_header(w, r, g.name, [&] {
        if (g.base_name) w.cstring(*g.base_name);
        put_records(w, 4, two, 32, 30);
        put_records(w, 4, two, 4, 31);
        if (!g.sky_surfaces.empty()) {
            w.align(4);
            for (std::uint32_t s : g.sky_surfaces) w.u32(s);
        }
        write_inline(g.sky_image);
        if (g.sky_string) w.cstring(*g.sky_string);
        if (g.sun_light) {
            Rec l(368);
            for (int i = 0; i < 3; ++i) l.f32(0x04 + 4 * i, g.sun_light->colour[i]).f32(0x10 + 4 * i, g.sun_light->direction[i]);
            l.u32(0x3C, g.sun_light->def.pointer);
            put_aligned(w, 16, l.b);
            write_inline(g.sun_light->def);
        }
        put_records(w, 4, two, 32, 32);
        for (std::size_t size : {16, 16, 24, 16}) put_records(w, 4, two, size, 33);
        put_records(w, 4, g.planes > 0 ? g.planes : 0, 20, 34);
        put_records(w, 2, g.nodes > 0 ? g.nodes : 0, 2, 35);
        put_runtime(w, R, 4, 4 * walk_cells * 512);
        if (cells) {
            w.align(4);
            for (const WorldCellSpec& c : g.cells) {
                Rec e(56);
                e.i32(0x18, static_cast<std::int32_t>(c.entries.size())).u32(0x1C, inline_if(w, c.entries.size()));
                e.i32(0x20, static_cast<std::int32_t>(c.blocks.size())).u32(0x24, inline_if(w, c.blocks.size()));
                e.i32(0x28, c.words).u32(0x2C, inline_if(w, c.words > 0 ? c.words : 0));
                e.u8(0x30, c.bytes).u32(0x34, inline_if(w, c.bytes));
                w.put(e.b);
            }
            for (const WorldCellSpec& c : g.cells) {
                if (!c.entries.empty()) {
                    w.align(4);
                    for (std::uint16_t n : c.entries) w.put(Rec(40).u16(0x1E, n).u32(0x20, inline_if(w, n)).b);
                    for (std::uint16_t n : c.entries) put_records(w, 2, n, 2, 36);
                }
                if (!c.blocks.empty()) {
                    w.align(4);
                    for (std::uint8_t n : c.blocks) w.put(Rec(68).u32(0x20, w.ptr(INL)).u32(0x24, inline_if(w, n)).u8(0x28, n).b);
                    for (std::uint8_t n : c.blocks) {
                        put_records(w, 4, 1, 56, 37);
                        put_records(w, 4, n, 12, 38);
                    }
                }
                put_records(w, 4, c.words > 0 ? c.words : 0, 4, 39);
                put_records(w, 1, c.bytes, 1, 40);
            }
        }
        if (!g.probes.empty()) {
            w.align(4);
            for (const WorldProbeSpec& p : g.probes) {
                Rec e(24);
                for (int i = 0; i < 3; ++i) e.f32(4 * i, p.origin[i]);
                e.u32(0x0C, p.image.pointer).u32(0x10, inline_if(w, p.samples)).u32(0x14, p.samples);
                w.put(e.b);
            }
            for (const WorldProbeSpec& p : g.probes) {
                write_inline(p.image);
                put_records(w, 4, p.samples, 96, 41);
            }
        }
        put_runtime(w, R, 4, 4 * g.probes.size());
        if (!g.lightmaps.empty()) {
            w.align(4);
            for (const auto& lm : g.lightmaps) w.put(Rec(12).u32(0, lm[0].pointer).u32(4, lm[1].pointer).u32(8, lm[2].pointer).b);
            for (const auto& lm : g.lightmaps)
                for (const AssetPtr& a : lm) write_inline(a);
        }
        for (int k = 0; k < 3; ++k) put_runtime(w, R, 4, 4 * g.lightmaps.size());
        for (const AssetPtr& a : g.scorch) write_inline(a);
        if (g.vertex_data.empty()) put_records(w, 4, vertices, 44, g.vertex_fill);
        else put_aligned(w, 4, g.vertex_data);
        put_records(w, 1, g.vertex_layer, 1, 42);
        if (g.index_data.empty()) put_records(w, 2, indices > 0 ? indices : 0, 2, 43);
        else put_aligned(w, 2, g.index_data);
        if (g.light_grid) {
            if (g.light_grid->row_starts) put_records(w, 2, rows, 2, 44);
            put_records(w, 4, g.light_grid->raw_rows, 1, 45);
            put_records(w, 4, g.light_grid->entries, 4, 46);
            put_records(w, 4, g.light_grid->colours, 168, 47);
        }
        if (!g.brush_models.empty()) {
            w.align(4);
            for (const auto& [bounds, range] : g.brush_models) {
                Rec e(60);
                for (int i = 0; i < 6; ++i) e.f32(0x18 + 4 * i, bounds[i]);
                w.put(e.u32(0x30, range).b);
            }
        }
        if (!g.material_memory.empty()) {
            w.align(4);
            for (const AssetPtr& a : g.material_memory) w.put(Rec(8).u32(0, a.pointer).b);
            for (const AssetPtr& a : g.material_memory) write_inline(a);
        }
        write_inline(g.sunflare[0]);
        write_inline(g.sunflare[1]);
        write_inline(g.outdoor_image);
        const std::uint64_t after_sun = g.primary_lights > g.sun_light_index ? g.primary_lights - g.sun_light_index : 0;
        const std::uint64_t shadowed = after_sun ? after_sun - 1 : 0;
        put_runtime(w, R, 4, 4 * walk_cells * ((walk_cells + 31) / 32));
        put_runtime(w, R, 4, 6 * std::uint64_t{g.dyn_a});
        put_runtime(w, R, 4, 4 * std::uint64_t{g.dyn_b});
        put_runtime(w, R, 4, 4 * shadowed * 8192);
        put_runtime(w, R, 4, 4 * shadowed * g.dyn_a);
        put_runtime(w, R, 4, 4 * shadowed * g.dyn_b);
        put_runtime(w, R, 4, g.dyn_a);
        if (lights) {
            w.align(4);
            for (std::uint32_t k = 0; k < lights; ++k) w.put(Rec(12).u16(0, 2).u16(2, 1).u32(4, w.ptr(INL)).u32(8, w.ptr(INL)).b);
            for (std::uint32_t k = 0; k < lights; ++k) {
                put_records(w, 2, 2, 2, 48);
                put_records(w, 2, 1, 2, 49);
            }
            w.align(4);
            for (std::uint32_t k = 0; k < lights; ++k) w.put(Rec(8).u32(0, 1).u32(4, w.ptr(INL)).b);
            for (std::uint32_t k = 0; k < lights; ++k) {
                put_aligned(w, 4, Rec(80).u32(0x48, 2).u32(0x4C, w.ptr(INL)).b);
                put_records(w, 4, 2, 20, 50);
            }
        }
        const std::uint64_t smodels = g.static_models.size();
        for (int k = 0; k < 3; ++k) put_runtime(w, R, 4, smodels);
        for (int k = 0; k < 3; ++k) put_runtime(w, R, 4, g.static_surfaces);
        put_runtime(w, R, 4, smodels);
        put_runtime(w, R, 4, g.static_surfaces);
        put_runtime(w, R, 128, 4 * 2 * std::uint64_t{g.dpvs_x});
        put_records(w, 2, g.static_surfaces, 2, 51);
        put_records(w, 4, smodels, 40, 52);
        if (!g.surfaces.empty()) {
            w.align(16);
            for (const WorldSurfaceSpec& s : g.surfaces) {
                Rec e(80);
                e.i32(0x1C, s.first_vertex).u16(0x20, s.verts).u16(0x22, s.tris).i32(0x24, s.base_index);
                e.u32(0x30, s.material.pointer).raw(0x34, s.info.data(), 4);
                for (int i = 0; i < 6; ++i) e.f32(0x38 + 4 * i, s.bounds[i]);
                w.put(e.b);
            }
            for (const WorldSurfaceSpec& s : g.surfaces) write_inline(s.material);
        }
        put_records(w, 4, two, 32, 53);
        if (smodels) {
            w.align(4);
            for (const WorldStaticModelSpec& m : g.static_models) {
                Rec e(76);
                for (int i = 0; i < 13; ++i) e.u32(4 * i, m.placement[i]);
                e.u32(0x34, m.flags).u32(0x38, m.model.pointer).u8(0x3C, m.byte_3c).u8(0x4A, m.byte_4a).u8(0x4B, m.byte_4b);
                w.model_field_keys.push_back(w.put(e.b) + 0x38);
            }
            for (const WorldStaticModelSpec& m : g.static_models) write_inline(m.model);
        }
        put_runtime(w, R, 4, 8 * std::uint64_t{g.static_surfaces});
        put_runtime(w, R, 128, 4 * std::uint64_t{g.dpvs_y});
        put_runtime(w, R, 4, 4 * std::uint64_t{g.dyn_c0} * walk_cells);
        put_runtime(w, R, 4, 4 * std::uint64_t{g.dyn_c1} * walk_cells);
        for (int k = 0; k < 6; ++k) put_runtime(w, R, 16, 32 * std::uint64_t{k < 3 ? g.dyn_c0 : g.dyn_c1});
        for (std::size_t size : {24, 12, 4, 16, 16}) put_records(w, 4, two, size, 54);
        for (const AssetPtr& a : g.water) write_inline(a);
        for (std::size_t size : {68, 24, 56, 24}) put_records(w, 4, two, size, 55);
    }, 0, insert);
}

T5Writer t5_zone_entries(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                 const std::function<void(T5Writer&)>& body, const std::vector<std::string>& strings) {
    T5Writer w;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> list(entries.begin(), entries.end());
    w.entry_slots = w.asset_list(strings, list, !entries.empty() || !strings.empty());
    w.counts.inline_pointers += strings.size();
    body(w);
    return w;
}

T5Writer t5_zone(const std::vector<std::uint32_t>& types, const std::function<void(T5Writer&)>& body,
                 const std::vector<std::string>& strings) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t t : types) entries.emplace_back(t, INL);
    return t5_zone_entries(entries, body, strings);
}

T5Writer bo1_every_type_zone() {
    const std::vector<std::uint32_t> types = {0,  1,  2,  3,  4,  6,  7,  8,  9,  10, 13, 14, 15, 16,
                                              18, 20, 21, 22, 23, 24, 28, 29, 36, 37, 39, 41, 6};
    return t5_zone(types, [](T5Writer& w) {
        write_xmodel_pieces(w, "pieces", {0, 0});
        write_physpreset(w, "default", "physic");
        write_physconstraints(w, "constraints", true, INL, [&] { write_material(w, {.name = "constraint_mat"}); });
        write_destructible(w, "barrel", {{.strings = true, .physpreset = "barrel_phys"}, {}});
        write_xanim(w, {.name = "anim", .frame_count = 300, .names = 2, .notes = 1, .bytes = 3, .indices = 2,
                        .translation = DeltaSpec{2, true}, .quaternion = DeltaSpec{1, false, INS}});
        PassSpec pass{.vertex_decl = INL, .vertex_shader = INL, .pixel_shader = INL, .vs = {"vs", {1, 2}},
                      .ps = {"ps", {3}}, .args = {{1, INL}, {2, 5}, {7, 0}}};
        write_material(w, {.name = "wall", .byte4 = 1, .byte9 = 2, .byte173 = 3, .byte174 = 4, .word24 = 0x12345678,
                           .state_entries = {{10, 1}, {4, 0}}, .techset_pointer = INL,
                           .techset = {.name = "lit_ts", .techniques = {{10, {.name = "lit", .passes = {pass}}}}},
                           .textures = {{.name_hash = 0xA1, .info = {1, 2, 3, 2}, .pointer = INL,
                                         .image = {.name = "wall_col", .load_pointer = INL,
                                                   .load = {.code = 0x31545844, .data = filled(8, 3)}, .width = 4, .height = 4}},
                                        {.info = {0, 0, 0, 11}, .pointer = INL, .image = {.name = "water"}, .water_m = 1,
                                         .water_n = 2, .water_image = INL}},
                           .constants = {{.name = "colorTint", .literal = {1, 0.5f, 0.25f, 1}}},
                           .state_bits = {{1, 2}, {3, 4}}});
        write_techset(w, {.name = "unlit", .slot_pointers = {{5, w.to(4, 0)}},
                          .techniques = {{3, {.name = "a"}}, {7, {.passes = {{}}}}}});
        write_image(w, {.name = "lightmap", .load_pointer = INS, .load = {.code = 21, .data = filled(16, 9)}});
        write_sound_bank(w, "snd", {{{.kind = 1, .data_size = 10}, {.kind = 2, .data_size = 5}}, {}}, 1, 1);
        write_sound_patch(w, "patch");
        write_comworld(w, "maps/mp/mp_zemt_bo1.d3dbsp", {{.type = 2, .direction = {0, 0, -1}, .spot = {0.5f, 0.25f},
                                                         .def_name = "sun"}, {.type = 1}}, 2, 1);
        write_gameworld(w, {.name = "maps/mp/mp_zemt_bo1.d3dbsp", .count = 2, .node_entries = 3, .runtime = INS,
                            .bytes = 5, .tree = {TreeNode{.children = {{.leaf = 2}, {.children = {{.leaf = 1}}}}},
                                                 TreeNode{.leaf = 0}}});
        write_gameworld(w, {.name = "maps/mp/mp_zemt_bo1.d3dbsp"});
        write_mapents(w, "maps/mp/mp_zemt_bo1.d3dbsp", std::string("{\n\"classname\" \"worldspawn\"\n}\n") + '\0');
        write_lightdef(w, "light_point", ImageSpec{.name = "falloff"});
        write_font(w, "fonts/small", INL, T5Writer::to_key(w.entry_slots[5]), 3,
                   [&] { write_material(w, {.name = "font_mat"}); });
        write_menu_list(w, "ui/menus.txt", {INL, 0}, {{.name = "inner", .title = "t"}});
        const ExpressionSpec expr{.text = "x", .entries = {{.kind = 0, .operand_type = 2, .text = "s"}, {.kind = 1, .operand_type = 2, .value = 7}}};
        write_menu(w, {.name = "menu", .title = "title", .events = {2, 1, 1}, .keys = {1}, .visible = expr,
                       .items = {{.type = 4, .text = "list", .write_type_data = [&] {
                                      write_item_type_block(w, {}, [&] {
                                          write_item_extra(w, {1}, [&] { write_list_box(w, 2, 2); });
                                      });
                                  }, .expressions = true, .visible = expr, .events = {1}, .states = {{1, 1, 2}, {}}},
                                 {.type = 10, .write_type_data = [&] {
                                      write_item_type_block(w, expr, [&] {
                                          write_item_extra(w, {}, [&] { put_aligned(w, 4, filled(396)); });
                                      });
                                  }},
                                 {.type = 2, .write_type_data = [&] { write_expression_record(w, expr); }},
                                 {.type = 21, .write_type_data = [&] { write_item_extra(w, {2}); }},
                                 {.type = 15, .write_type_data = [&] {
                                      write_item_type_block(w, {}, [&] { put_aligned(w, 4, filled(8)); });
                                  }},
                                 {.type = 17}}});
        write_localize(w, "MENU_START", "Start");
        write_weapon(w, {.name = "mp/ak47_mp", .strings = {0, 12, 124, 368, 1164, 2028},
                         .materials = {416, 1400, 808}, .effects = {116, 2044}, .pairs_a = 2, .pairs_b = 1,
                         .material_block = true, .header_strings = {12, 64}, .header_list = true});
        write_fx(w, "fx/a", 2, -4, 3, {
            {.kind = 0, .visual_count = 1, .visuals = INL, .write_visuals = [&] { write_material(w, {.name = "fx_mat"}); }},
            {.kind = 11, .visual_count = 2, .visuals = INL, .write_visuals = [&] {
                 put_aligned(w, 4, Rec(16).u32(0, INL).b);
                 write_material(w, {.name = "fx_pair"});
             }},
            {.kind = 10, .visual_count = 1, .visuals = INL, .write_visuals = [&] { w.cstring("fx_name"); }},
            {.kind = 7, .visual_count = 3, .visuals = INL, .write_visuals = [&] { put_aligned(w, 4, filled(12)); }},
            {.kind = 3, .samples_1 = 2, .strings = true, .trail = std::pair{2, 3}},
        });
        write_impactfx(w, "impacts", {0, INL}, [&] { write_fx(w, "fx/impact", 0, 0, 0, {}); });
        write_rawfile(w, "maps/mp/mp_zemt_bo1.gsc", "main() {}");
        write_stringtable(w, "mp/table.csv", 2, 2, {"a", std::nullopt, "c"});
        write_xglobals(w, "globals");
        write_glasses(w, "glass", {{.strings = true, .pieces = 2}, {.def_pointer = w.to(4, 0)}});
        write_material(w, {.name = ",common_mat", .techset_pointer = INL, .techset = {.name = ",common_ts"}});
    }, {"script", "strings"});
}

std::uint64_t next_insert_slot(const T5Writer& w) {
    return (std::uint64_t{4} << 29) | ((w.position(4) + 3) / 4 * 4);
}

std::vector<std::uint8_t> world_vertex(std::array<float, 3> p, std::array<float, 2> uv, std::array<float, 2> lm) {
    Rec v(44);
    for (int i = 0; i < 3; ++i) v.f32(4 * i, p[i]);
    v.f32(12, 1.0f).u32(16, 0xFFFFFFFFu).f32(20, uv[0]).f32(24, uv[1]).f32(28, lm[0]).f32(32, lm[1]);
    v.u8(36, 127).u8(37, 127).u8(38, 255).u8(39, 0).u8(40, 255).u8(41, 127).u8(42, 127).u8(43, 0);
    return v.b;
}

std::vector<std::uint8_t> dxt1_pixels() { return {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0}; }

ImageSpec map_image(std::string name) {
    return {.name = std::move(name), .load_pointer = INL, .load = {.code = 0x31545844, .data = dxt1_pixels()},
            .width = 4, .height = 4};
}

XModelSpec map_model(std::string name, AssetPtr material) {
    return {.name = std::move(name), .bones = 1, .roots = 1, .bone_names = {0},
            .surfaces = {{.verts = 3, .tris = 1, .list_bones = {0}}}, .materials = {std::move(material)},
            .lods = {{.distance = 1000, .surfaces = 1}}, .mins = {-8, -8, 0}, .maxs = {8, 8, 32}, .radius = 24};
}

T5Writer bo1_map_zone() {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> entries = {
        {8, INS}, {8, INL}, {8, INL}, {6, INL}, {6, INL}, {5, INL}, {13, INL}, {16, INL}, {11, INL}, {17, INL}};
    return t5_zone_entries(entries, [](T5Writer& w) {
        auto slot = [&](std::size_t entry) { return alias_to(w.entry_slots.at(entry)); };
        // Reserved when the first entry is read, right after the entries.
        const AssetPtr shared_lightmap = alias_to(next_insert_slot(w));
        write_image(w, map_image("lightmap_shared"), true);
        write_image(w, map_image("floor_col"));
        write_image(w, map_image("wall_col"));
        write_material(w, {.name = "mc/floor", .state_entries = {{10, 0}, {4, 0}}, .techset_pointer = INL,
                           .techset = {.name = "lit_ts", .techniques = {{10, {.name = "lit", .passes = {{}}}}}},
                           .textures = {{.name_hash = 0xA0, .info = {0, 0, 0, 2}, .pointer = slot(1).pointer}},
                           .state_bits = {{0, 0}}});
        write_material(w, {.name = "mc/wall", .state_entries = {{10, 0}, {4, 0}},
                           .textures = {{.name_hash = 0xA0, .info = {0, 0, 0, 2}, .pointer = slot(2).pointer}},
                           .state_bits = {{0, 0}}});
        write_xmodel(w, map_model("prop_barrel", slot(3)));
        write_comworld(w, BO1_MAP_NAME, {{.type = 2, .colour = {1, 0.9f, 0.8f}, .direction = {0.5f, 0.5f, -0.70710677f},
                                          .spot = {0.5f, 0.25f}, .def_name = "sun"},
                                         {.type = 4, .colour = {1, 1, 1}, .origin = {0, 0, 64}, .radius = 256}});
        write_mapents(w, BO1_MAP_NAME, std::string(BO1_MAP_ENTITIES) + '\0');

        ClipMapSpec clip{.name = BO1_MAP_NAME};
        // The floor slab, a box of 1024 x 1024 x 16: six planes, one side on each.
        clip.planes = {{1, 0, 0, 512}, {-1, 0, 0, 512}, {0, 1, 0, 512}, {0, -1, 0, 512}, {0, 0, 1, 0}, {0, 0, -1, 16}};
        for (std::size_t k = 0; k < 6; ++k) clip.sides.push_back({.plane_index = k, .word4 = 1, .word8 = 0});
        clip.brushes = {{.mins = {-512, -512, -16}, .maxs = {512, 512, 0}, .contents = 1, .side_count = 6, .side_index = 0}};
        clip.materials = {{.name = {'m', 'c', '/', 'f', 'l', 'o', 'o', 'r'}, .surface_flags = 0, .content_flags = 1}};
        clip.static_models = {{.model = inline_asset([&w] { write_xmodel(w, map_model("prop_crate", {})); }),
                               .origin = {64, 64, 0}}};
        clip.dyn[0] = {{.model = inline_asset([&w] { write_xmodel(w, map_model("dyn_barrel", {})); }),
                        .word0 = 1, .position = {-64, -64, 0}}};
        clip.map_ents = slot(7);
        write_clipmap(w, clip);
        const std::uint64_t crate_field = w.model_field_keys.at(0), dyn_field = w.model_field_keys.at(1);

        GfxWorldSpec g{.name = BO1_MAP_NAME, .base_name = "mp_zemt_bo1"};
        g.sky_surfaces = {1};
        g.sky_image = inline_asset([&w] { write_image(w, map_image("sky_img")); });
        g.sun_light = WorldSunLightSpec{.colour = {1.2f, 1.1f, 1.0f}, .direction = {0.5f, 0.5f, -0.70710677f},
                                        .def = inline_asset([&w] { write_lightdef(w, "light_sun"); })};
        g.primary_lights = 2;
        g.probes = {{.origin = {0, 0, 64}, .image = inline_asset([&w] { write_image(w, map_image("probe_0")); })}};
        g.lightmaps = {{shared_lightmap, inline_asset([&w] { write_image(w, map_image("lightmap0_secondary")); }), {}},
                       {shared_lightmap, inline_asset([&w] { write_image(w, map_image("lightmap1_secondary")); }), {}}};
        auto quad = [](std::array<std::array<float, 3>, 4> corners) {
            std::vector<std::uint8_t> out;
            const std::array<std::array<float, 2>, 4> uv = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
            for (std::size_t k = 0; k < 4; ++k) {
                const auto v = world_vertex(corners[k], uv[k], uv[k]);
                out.insert(out.end(), v.begin(), v.end());
            }
            return out;
        };
        g.vertex_data = quad({{{-512, -512, 0}, {512, -512, 0}, {512, 512, 0}, {-512, 512, 0}}});
        const auto wall = quad({{{-512, 512, 0}, {512, 512, 0}, {512, 512, 256}, {-512, 512, 256}}});
        g.vertex_data.insert(g.vertex_data.end(), wall.begin(), wall.end());
        for (std::uint8_t i : {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}) g.index_data.insert(g.index_data.end(), {i, 0});
        g.light_grid = WorldLightGridSpec{.mins = {0, 0, 0}, .maxs = {1, 1, 0}, .row_axis = 0, .col_axis = 1,
                                          .raw_rows = 8, .entries = 2, .colours = 1};
        g.brush_models = {{{-512, -512, -16, 512, 512, 256}, 0x00020000}};
        g.mins = {-512, -512, -16};
        g.maxs = {512, 512, 256};
        g.outdoor_image = inline_asset([&w] { write_image(w, map_image("outdoor")); });
        g.surfaces = {{.first_vertex = 0, .base_index = 0, .verts = 4, .tris = 2, .material = slot(3),
                       .bounds = {-512, -512, 0, 512, 512, 0}},
                      {.first_vertex = 4, .base_index = 6, .verts = 4, .tris = 2, .material = slot(4),
                       .bounds = {-512, 512, 0, 512, 512, 256}}};
        g.static_models = {{.model = slot(5), .placement = {0, 0, 0, 0x3F800000}},
                           {.model = alias_to(crate_field)},
                           {.model = alias_to(dyn_field)}};
        write_gfxworld(w, g);
    });
}

}  // namespace bo1test
