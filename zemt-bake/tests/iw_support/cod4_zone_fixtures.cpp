// The bodies of the functions `cod4_zone_fixtures.hpp` declares.

#include "zemt-bake/tests/cod4_zone_fixtures.hpp"

namespace cod4test {

std::vector<std::uint8_t> write_iw3_fastfile(const std::vector<std::uint8_t>& zone, int level,
                                             std::uint32_t version, std::string_view magic,
                                             const iwtest::FastfileForm& form) {
    return iwtest::write_fastfile(zone, version, magic, form, level);
}

std::vector<std::uint8_t> empty_iw3_zone() { return iwtest::empty_zone(iwtest::Game::Iw3); }

void write_cod4_install(const fs::path& dir, const InstallZones& zones) {
    iwtest::write_iw_install(dir,
                             {{"english", "common_mp.ff", write_iw3_fastfile(zones.common_mp)},
                              {"english", "mp_zemt_cod4.ff", write_iw3_fastfile(zones.map)},
                              {"english", "mp_zemt_cod4_load.ff", write_iw3_fastfile(empty_iw3_zone())},
                              {"english", "localized_common_mp.ff", write_iw3_fastfile(empty_iw3_zone())}},
                             iwtest::image_archives(zones.iwi_images));
}

std::uint64_t write_asset(ZoneWriter& w, Rec rec, std::optional<std::string> name, const Then& then,
                          std::size_t name_offset, bool insert) {
    w.push(0);
    if (insert) w.reserve_slot();
    w.align(4);
    if (name) rec.u32(name_offset, INL);
    const std::uint64_t at = w.stream_position();
    w.put(rec.b);
    w.push(4);
    if (name) w.cstring(*name);
    if (then) then(w);
    w.pop();
    w.pop();
    return at;
}

std::uint64_t put_aligned(ZoneWriter& w, std::uint64_t alignment, const std::vector<std::uint8_t>& data) {
    w.align(alignment);
    return w.put(data);
}

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

Rec image_record(const ImageSpec& i) {
    Rec r(36);
    r.u32(0, i.kind).u32(4, i.load_pointer).u8(10, i.flag_10).u8(11, i.byte_11);
    r.u16(24, i.width).u16(26, i.height).u16(28, i.depth).u8(30, i.byte_30).u8(31, i.flag_31);
    return r;
}

std::uint64_t write_image(ZoneWriter& w, const ImageSpec& i, bool insert) {
    return write_asset(w, image_record(i), i.name, [&](ZoneWriter& z) {
        z.push(0);
        if (i.load_pointer == INL || i.load_pointer == INS) {
            if (i.load_pointer == INS) z.reserve_slot();
            Rec head(16);
            head.u8(0, i.load.byte_0).u8(1, i.load.byte_1).u32(8, i.load.format);
            head.u32(12, i.load.size_override.value_or(static_cast<std::uint32_t>(i.load.data.size())));
            put_aligned(z, 4, head.b);
            z.put(i.load.data);
        }
        z.pop();
    }, 32, insert);
}

void write_rawfile(ZoneWriter& w, const std::string& name, std::string_view contents,
                   std::optional<std::int32_t> length) {
    const std::int32_t len = length.value_or(static_cast<std::int32_t>(contents.size()));
    write_asset(w, Rec(12).i32(4, len).u32(8, INL), name, [&](ZoneWriter& z) {
        std::vector<std::uint8_t> b(contents.begin(), contents.end());
        b.resize(len < 1 ? 1 : static_cast<std::size_t>(len) + 1, 0);
        z.put(b);
    });
}

void write_physpreset(ZoneWriter& w, const std::string& name, std::optional<std::string> text) {
    write_asset(w, Rec(44).u32(28, text ? INL : 0), name, [&](ZoneWriter& z) {
        if (text) z.cstring(*text);
    });
}

void write_xmodel_pieces(ZoneWriter& w, const std::string& name, std::int32_t count,
                         const std::vector<std::uint32_t>& model_pointers) {
    write_asset(w, Rec(12).i32(4, count).u32(8, count > 0 ? INL : 0), name, [&](ZoneWriter& z) {
        if (count <= 0) return;
        z.align(4);
        for (std::int32_t k = 0; k < count; ++k)
            z.put(Rec(16).u32(0, k < static_cast<std::int32_t>(model_pointers.size()) ? model_pointers[k] : 0).b);
    });
}

void write_comworld(ZoneWriter& w, const std::string& name, const std::vector<LightSpec>& lights) {
    write_asset(w, Rec(16).u32(8, static_cast<std::uint32_t>(lights.size())).u32(12, lights.empty() ? 0 : INL), name,
                [&](ZoneWriter& z) {
                    if (lights.empty()) return;
                    z.align(4);
                    for (const LightSpec& l : lights) {
                        Rec r(68);
                        r.u8(0, l.kind).u8(2, l.byte_2);
                        for (int i = 0; i < 3; ++i)
                            r.f32(4 + 4 * i, l.colour[i]).f32(16 + 4 * i, l.direction[i]).f32(28 + 4 * i, l.origin[i]);
                        r.f32(40, l.radius).f32(44, l.outer_cos).f32(48, l.inner_cos).u32(64, l.name ? INL : 0);
                        z.put(r.b);
                    }
                    for (const LightSpec& l : lights)
                        if (l.name) z.cstring(*l.name);
                });
}

void write_shader(ZoneWriter& z, const ShaderSpec& sh) {
    put_aligned(z, 4, Rec(16).u32(0, INL).u32(8, sh.program.empty() ? 0 : INL)
                          .u16(12, static_cast<std::uint16_t>(sh.program.size())).b);
    z.cstring(sh.name);
    if (!sh.program.empty()) {
        std::vector<std::uint8_t> words(sh.program.size() * 4);
        std::memcpy(words.data(), sh.program.data(), words.size());
        put_aligned(z, 4, words);
    }
}

void write_technique(ZoneWriter& z, const TechniqueSpec& t) {
    z.align(4);
    z.put(Rec(8).u32(0, t.name ? INL : 0).u16(6, static_cast<std::uint16_t>(t.passes.size())).b);
    for (const PassSpec& p : t.passes) {
        Rec r(20);
        r.u32(0, p.vertex_decl).u32(4, p.vertex_shader).u32(8, p.pixel_shader);
        r.u8(12, static_cast<std::uint8_t>(p.args.size())).u32(16, p.args.empty() ? 0 : INL);
        z.put(r.b);
    }
    for (const PassSpec& p : t.passes) {
        if (p.vertex_decl == INL) put_aligned(z, 4, filled(100));
        if (p.vertex_shader == INL) write_shader(z, p.vs);
        if (p.pixel_shader == INL) write_shader(z, p.ps);
        if (!p.args.empty()) {
            z.align(4);
            for (const ArgSpec& a : p.args) z.put(Rec(8).u16(0, a.kind).u16(2, a.destination).u32(4, a.value).b);
            for (const ArgSpec& a : p.args)
                if ((a.kind == 1 || a.kind == 7) && a.value == INL) put_aligned(z, 4, filled(16, 0x3F));
        }
    }
    if (t.name) z.cstring(*t.name);
}

Rec techset_record(const TechsetSpec& t) {
    Rec r(148);
    r.u8(4, t.header_byte_4);
    for (const auto& [slot, ptr] : t.slot_pointers) r.u32(12 + 4 * std::size_t{slot}, ptr);
    for (const auto& [slot, tech] : t.techniques) r.u32(12 + 4 * std::size_t{slot}, INL);
    return r;
}

void write_techset_data(ZoneWriter& z, const TechsetSpec& t) {
    z.cstring(t.name);
    auto techniques = t.techniques;
    std::sort(techniques.begin(), techniques.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [slot, tech] : techniques) write_technique(z, tech);
}

std::uint64_t write_techset(ZoneWriter& w, const TechsetSpec& t) {
    Rec r = techset_record(t);
    r.u32(0, INL);
    w.push(0);
    w.align(4);
    const std::uint64_t at = w.put(r.b);
    w.push(4);
    write_techset_data(w, t);
    w.pop();
    w.pop();
    return at;
}

Rec material_record(const MaterialSpec& m) {
    Rec r(80);
    r.u8(4, m.game_flags).u8(5, m.sort_key).u32(16, m.surface_type_bits).raw(24, m.state_entry, 34);
    r.u8(58, m.texture_count.value_or(static_cast<std::uint8_t>(m.textures.size())));
    r.u8(59, static_cast<std::uint8_t>(m.constants.size())).u8(60, static_cast<std::uint8_t>(m.state_bits.size()));
    r.u8(61, m.byte_61).u8(62, m.camera_region).u32(64, m.techset_pointer);
    r.u32(68, m.textures_pointer ? m.textures_pointer : (m.textures.empty() ? 0 : INL));
    r.u32(72, m.constants_pointer ? m.constants_pointer : (m.constants.empty() ? 0 : INL));
    r.u32(76, m.state_bits.empty() ? 0 : INL);
    return r;
}

std::uint64_t write_material(ZoneWriter& w, const MaterialSpec& m) {
    return write_asset(w, material_record(m), m.name, [&](ZoneWriter& z) {
        if (m.techset_pointer == INL) write_techset(z, m.techset);
        const bool textures_inline = !m.textures_pointer && !m.textures.empty();
        if (textures_inline || m.textures_pointer == INL) {
            z.align(4);
            for (const TextureSpec& t : m.textures)
                z.put(Rec(12).u32(0, t.word_0).u8(4, t.byte_4).u8(5, t.byte_5).u8(6, t.byte_6).u8(7, t.kind)
                          .u32(8, t.pointer).b);
            for (const TextureSpec& t : m.textures) {
                if (t.kind == 11 && t.pointer == INL) {
                    put_aligned(z, 4, Rec(68).u32(4, INL).u32(8, INL).i32(12, t.water_m).i32(16, t.water_n)
                                          .u32(64, t.water_image).b);
                    const std::size_t cells = static_cast<std::size_t>(std::max(t.water_m, 0)) *
                                              static_cast<std::size_t>(std::max(t.water_n, 0));
                    put_aligned(z, 4, filled(cells * 8, 1));
                    put_aligned(z, 4, filled(cells * 4, 2));
                    if (t.water_image == INL) write_image(z, t.image);
                } else if (t.kind != 11 && t.pointer == INL) {
                    write_image(z, t.image);
                }
            }
        }
        if (!m.constants.empty() && !m.constants_pointer) {
            z.align(16);
            for (const ConstantSpec& c : m.constants) {
                Rec r(32);
                r.text(4, c.name);
                for (int i = 0; i < 4; ++i) r.f32(16 + 4 * i, c.value[i]);
                z.put(r.b);
            }
        }
        if (!m.state_bits.empty()) {
            z.align(4);
            for (const auto& [a, b] : m.state_bits) z.put(Rec(8).u32(0, a).u32(4, b).b);
        }
    });
}

void write_fx(ZoneWriter& w, const std::string& name, std::int32_t count_1, std::int32_t count_2,
              std::int32_t count_3, const std::vector<FxElementSpec>& elements) {
    write_asset(w, Rec(32).i32(16, count_1).i32(20, count_2).i32(24, count_3).u32(28, elements.empty() ? 0 : INL), name,
                [&](ZoneWriter& z) {
                    if (elements.empty()) return;
                    z.align(4);
                    for (const FxElementSpec& e : elements) {
                        Rec r(252);
                        r.u8(176, e.kind).u8(177, e.visual_count).u8(178, e.interval_1).u8(179, e.interval_2);
                        r.u32(180, INL).u32(184, INL).u32(188, e.visuals);
                        if (e.strings) r.u32(216, INL).u32(220, INL).u32(224, INL);
                        r.u32(244, e.strip ? INL : 0);
                        z.put(r.b);
                    }
                    for (const FxElementSpec& e : elements) {
                        put_aligned(z, 4, filled((std::size_t{e.interval_1} + 1) * 96));
                        put_aligned(z, 4, filled((std::size_t{e.interval_2} + 1) * 48));
                        if (e.write_visuals) e.write_visuals(z);
                        if (e.strings) {
                            z.cstring("a");
                            z.cstring("b");
                            z.cstring("c");
                        }
                        if (e.strip) {
                            const auto [v, i] = *e.strip;
                            put_aligned(z, 4, Rec(28).i32(12, v).u32(16, v > 0 ? INL : 0).i32(20, i)
                                                  .u32(24, i > 0 ? INL : 0).b);
                            if (v > 0) put_aligned(z, 4, filled(std::size_t(v) * 20));
                            if (i > 0) put_aligned(z, 2, filled(std::size_t(i) * 2));
                        }
                    }
                });
}

void write_impact_table(ZoneWriter& w, const std::string& name, const std::vector<std::uint32_t>& pointers,
                        const Then& effects) {
    write_asset(w, Rec(8).u32(4, INL), name, [&](ZoneWriter& z) {
        Rec table(1584);
        for (std::size_t k = 0; k < pointers.size(); ++k) table.u32(4 * k, pointers[k]);
        put_aligned(z, 4, table.b);
        if (effects) effects(z);
    });
}

void write_xanim(ZoneWriter& w, const XAnimSpec& a) {
    Rec r(88);
    r.u16(4, a.bytes).u16(6, a.shorts).u16(8, a.ints).u16(10, a.bytes_2).u16(12, a.ints_2).u16(14, a.frame_count);
    r.u8(27, a.words).u8(28, a.entries).u32(32, a.shorts_2).u32(36, a.indices);
    auto on = [](std::uint64_t n) { return n ? INL : 0u; };
    r.u32(48, on(a.words)).u32(52, on(a.bytes)).u32(56, on(a.shorts)).u32(60, on(a.ints)).u32(64, on(a.shorts_2));
    r.u32(68, on(a.bytes_2)).u32(72, on(a.ints_2)).u32(76, on(a.indices)).u32(80, on(a.entries));
    const bool motion = a.first || a.second;
    r.u32(84, motion ? INL : 0);
    const std::size_t index_size = a.frame_count < 256 ? 1 : 2;
    write_asset(w, r, a.name, [&](ZoneWriter& z) {
        if (a.words) put_aligned(z, 2, filled(std::size_t{a.words} * 2));
        if (a.entries) put_aligned(z, 4, filled(std::size_t{a.entries} * 8));
        if (motion) {
            put_aligned(z, 4, Rec(8).u32(0, a.first ? a.first_pointer : 0).u32(4, a.second ? a.second_pointer : 0).b);
            if (a.first) {
                const ChannelSpec& c = *a.first;
                put_aligned(z, 4, Rec(4).u16(0, c.size).u8(2, c.byte_frames).b);
                if (c.size == 0) {
                    z.put(filled(12));
                } else {
                    z.put(Rec(28).u32(24, INL).b);
                    z.put(filled((std::size_t{c.size} + 1) * index_size));
                    put_aligned(z, c.byte_frames ? 1 : 4, filled((std::size_t{c.size} + 1) * (c.byte_frames ? 3 : 6)));
                }
            }
            if (a.second) {
                const ChannelSpec& c = *a.second;
                put_aligned(z, 4, Rec(4).u16(0, c.size).b);
                if (c.size == 0) {
                    z.put(filled(4));
                } else {
                    z.put(Rec(4).u32(0, INL).b);
                    z.put(filled((std::size_t{c.size} + 1) * index_size));
                    put_aligned(z, 4, filled((std::size_t{c.size} + 1) * 4));
                }
            }
        }
        if (a.bytes) put_aligned(z, 1, filled(a.bytes));
        if (a.shorts) put_aligned(z, 2, filled(std::size_t{a.shorts} * 2));
        if (a.ints) put_aligned(z, 4, filled(std::size_t{a.ints} * 4));
        if (a.shorts_2) put_aligned(z, 2, filled(std::size_t{a.shorts_2} * 2));
        if (a.bytes_2) put_aligned(z, 1, filled(a.bytes_2));
        if (a.ints_2) put_aligned(z, 4, filled(std::size_t{a.ints_2} * 4));
        if (a.indices) put_aligned(z, index_size, filled(std::size_t{a.indices} * index_size));
    });
}

void write_sound_curve(ZoneWriter& w, const std::string& name) { write_asset(w, Rec(72), name); }

void write_loaded_sound(ZoneWriter& w, const std::string& name, std::uint32_t data_size) {
    write_asset(w, Rec(44).u32(12, data_size).u32(40, INL), name, [&](ZoneWriter& z) {
        z.push(0);
        z.put(filled(data_size, 0x55));
        z.pop();
    });
}

void write_sound_alias_list(ZoneWriter& w, const std::string& name, const std::vector<AliasSpec>& aliases,
                            std::optional<std::int32_t> count, std::uint32_t pointer) {
    const std::int32_t n = count.value_or(static_cast<std::int32_t>(aliases.size()));
    const std::uint32_t p = pointer ? pointer : (aliases.empty() ? 0 : INL);
    write_asset(w, Rec(12).u32(4, p).i32(8, n), name, [&](ZoneWriter& z) {
        if (p != INL) return;
        z.align(4);
        for (const AliasSpec& a : aliases)
            z.put(Rec(92).u32(0, INL).u32(16, INL).u32(72, a.curve ? INL : 0).u32(88, a.extra ? INL : 0).b);
        for (const AliasSpec& a : aliases) {
            z.cstring("alias");
            put_aligned(z, 4, Rec(12).u8(0, a.source_kind).u32(4, INL).u32(8, a.source_kind == 1 ? 0 : INL).b);
            if (a.source_kind == 1) {
                write_loaded_sound(z, a.loaded_sound, 8);
            } else {
                z.cstring("sound/file.wav");
                z.cstring("second");
            }
            if (a.curve) write_sound_curve(z, *a.curve);
            if (a.extra) {
                put_aligned(z, 4, Rec(408).u32(4, INL).b);
                z.cstring("extra");
            }
        }
    });
}

void write_key_handlers(ZoneWriter& z, std::uint32_t nodes) {
    for (std::uint32_t k = 0; k < nodes; ++k) {
        put_aligned(z, 4, Rec(12).u32(4, INL).u32(8, k + 1 < nodes ? INL : 0).b);
        z.cstring("k");
    }
}

void write_menu_item(ZoneWriter& z, const ItemSpec& it) {
    Rec r(372);
    r.u32(0, it.text ? INL : 0).u32(180, it.kind).u32(276, it.key_handlers ? INL : 0);
    r.u32(300, it.write_kind_data ? INL : 0);
    put_aligned(z, 4, r.b);
    if (it.text) z.cstring(*it.text);
    write_key_handlers(z, it.key_handlers);
    if (it.write_kind_data) it.write_kind_data(z);
}

void write_menu(ZoneWriter& w, const MenuSpec& m) {
    Rec r(284);
    r.u32(52, m.text ? INL : 0).u32(164, static_cast<std::uint32_t>(m.items.size()));
    r.u32(208, m.key_handlers ? INL : 0);
    r.u32(212, static_cast<std::uint32_t>(m.entries.size())).u32(216, m.entries.empty() ? 0 : INL);
    r.u32(280, m.items.empty() ? 0 : INL);
    write_asset(w, r, m.name, [&](ZoneWriter& z) {
        if (m.text) z.cstring(*m.text);
        write_key_handlers(z, m.key_handlers);
        if (!m.entries.empty()) {
            z.align(4);
            for (std::size_t k = 0; k < m.entries.size(); ++k) z.u32(INL);
            for (const auto& [kind, value_kind] : m.entries) {
                const bool text = kind == 1 && value_kind == 2;
                put_aligned(z, 4, Rec(12).u32(0, kind).u32(4, value_kind).u32(8, text ? INL : 7).b);
                if (text) z.cstring("entry");
            }
        }
        if (!m.items.empty()) {
            z.align(4);
            for (std::size_t k = 0; k < m.items.size(); ++k) z.u32(INL);
            for (const ItemSpec& it : m.items) write_menu_item(z, it);
        }
    });
}

void write_menu_list(ZoneWriter& w, const std::string& name, const std::vector<std::uint32_t>& menu_pointers,
                     const std::vector<MenuSpec>& inline_menus) {
    write_asset(w, Rec(12).u32(4, static_cast<std::uint32_t>(menu_pointers.size())).u32(8, menu_pointers.empty() ? 0 : INL),
                name, [&](ZoneWriter& z) {
                    if (menu_pointers.empty()) return;
                    z.align(4);
                    for (std::uint32_t p : menu_pointers) z.u32(p);
                    for (const MenuSpec& m : inline_menus) write_menu(z, m);
                });
}

std::vector<std::uint8_t> iw3_zone(const std::vector<std::uint32_t>& types, const Then& body,
                                   const std::vector<std::string>& strings) {
    ZoneWriter w(iwtest::Game::Iw3);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> entries;
    for (std::uint32_t t : types) entries.emplace_back(t, INL);
    w.asset_list(strings, entries, !types.empty() || !strings.empty());
    body(w);
    return w.finish();
}

void write_mapents(ZoneWriter& w, const std::string& name, std::optional<std::string> text) {
    write_asset(w, Rec(12).u32(4, text ? INL : 0).u32(8, text ? static_cast<std::uint32_t>(text->size()) : 0), name,
                [&](ZoneWriter& z) {
                    if (text) z.put(std::vector<std::uint8_t>(text->begin(), text->end()));
                });
}

void write_lightdef(ZoneWriter& w, const std::string& name, std::optional<ImageSpec> image) {
    write_asset(w, Rec(16).u32(4, image ? INL : 0), name, [&](ZoneWriter& z) {
        if (image) write_image(z, *image);
    });
}

void write_gameworld_mp(ZoneWriter& w, const std::string& name) { write_asset(w, Rec(4), name); }

void write_weapon(ZoneWriter& w, const std::string& name, Rec fields, const Then& then) {
    if (fields.b.size() != 2168) throw std::logic_error("a weapon record is 2168 bytes");
    write_asset(w, std::move(fields), name, then);
}

std::vector<std::uint8_t> cod4_records_zone() {
    const std::vector<std::uint32_t> types = {0, 1, 2, 4, 5, 6, 7, 8, 9, 12, 20, 21, 25, 26, 31, 14, 15, 17, 23};
    return iw3_zone(types, [](ZoneWriter& w) {
        write_xmodel_pieces(w, "pieces", 0);
        write_physpreset(w, "default", "physic");
        write_xanim(w, {.name = "anim", .frame_count = 300, .words = 2, .bytes = 3, .indices = 2,
                        .first = ChannelSpec{2, true}, .second = ChannelSpec{1, false}});
        PassSpec pass{.vertex_decl = INL, .vertex_shader = INL, .pixel_shader = INL, .vs = {"vs", {1, 2}},
                      .ps = {"ps", {3}}, .args = {{1, 0, INL}, {2, 1, 5}}};
        write_material(w, {.name = "wall", .techset_pointer = INL,
                           .techset = {.name = "lit_ts", .techniques = {{7, {.name = "lit", .passes = {pass}}}}},
                           .textures = {{.kind = 2, .pointer = INL,
                                         .image = {.name = "wall_col", .load_pointer = INL,
                                                   .load = {.format = 0x31545844, .data = filled(8, 3)}, .width = 4, .height = 4}},
                                        {.kind = 11, .pointer = INL, .image = {.name = "water"}, .water_m = 1,
                                         .water_n = 2, .water_image = INL}},
                           .constants = {{.name = "colorTint", .value = {1, 1, 1, 1}}},
                           .state_bits = {{1, 2}}});
        write_techset(w, {.name = "unlit", .slot_pointers = {{3, static_cast<std::uint32_t>(w.offset_pointer(4, 8))}}});
        write_image(w, {.name = "lightmap", .load_pointer = INS, .load = {.format = 21, .data = filled(16, 9)}});
        write_sound_alias_list(w, "snd", {{.source_kind = 1, .loaded_sound = "a.wav", .curve = "curve", .extra = true},
                                          {.source_kind = 2}});
        write_sound_curve(w, "default_curve");
        write_loaded_sound(w, "b.wav", 64);
        write_comworld(w, "maps/mp/mp_zemt_cod4.d3dbsp", {{.kind = 1, .name = "sun"}});
        write_menu_list(w, "ui/menus.txt", {INL, 0}, {{.name = "inner"}});
        write_menu(w, {.name = "menu", .text = "t", .key_handlers = 2, .entries = {{1, 2}},
                       .items = {{.kind = 13, .text = "i", .write_kind_data = [](ZoneWriter& z) { z.cstring("s"); }}}});
        write_fx(w, "fx/a", 1, 0, 0, {{.kind = 0, .visual_count = 1, .visuals = 0, .strings = true, .strip = std::pair{1, 3}}});
        write_impact_table(w, "impacts");
        write_rawfile(w, "maps/mp/mp_zemt_cod4.gsc", "main() {}");
        write_gameworld_mp(w, "maps/mp/mp_zemt_cod4.d3dbsp");
        write_mapents(w, "maps/mp/mp_zemt_cod4.d3dbsp", std::string("{\n\"classname\" \"worldspawn\"\n}\n") + '\0');
        write_lightdef(w, "light_point", ImageSpec{.name = "falloff"});
        write_weapon(w, "mp/ak47_mp", Rec(2168).u32(4, INL).u32(340, INL).u32(1920, INL).i32(1928, 2), [](ZoneWriter& z) {
            z.cstring("AK-47");
            put_aligned(z, 4, Rec(4).u32(0, INL).b);
            z.cstring("indirect");
            put_aligned(z, 4, filled(16, 1));
        });
    }, {"script", "strings"});
}

}  // namespace cod4test
