#pragma once
// Black Ops zone records for tests, fuzz seeds and benchmarks: one writer
// per record type on the IW zone writer's T5 layout. Each lays its header's
// fields at the offsets of the record's table, then what its pointers lead
// to in the order the game stores it, written as read inline from an asset
// pointer (the temp block entered, block 4 for what the header points to).
// `T5Writer` also counts the pointer markers the loader follows as strings,
// arrays, load definitions, techniques and delta parts (inline, insert,
// offset), so a test can hold them against the stream's counters; asset
// references are not counted. Record bytes, the asset frame and aligned
// data are the Call of Duty 4 fixtures' (`Rec`, `write_asset`,
// `put_aligned`), which serve every IW layout.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/tests/cod4_zone_fixtures.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace bo1test {

using cod4test::filled;
using cod4test::put_aligned;
using cod4test::Rec;

inline constexpr std::uint32_t INL = 0xFFFFFFFFu;  // the data follows
inline constexpr std::uint32_t INS = 0xFFFFFFFEu;  // an alias slot, then the data

struct PointerCounts {
    std::uint64_t inline_pointers = 0, insert_pointers = 0, offset_pointers = 0;
    bool operator==(const PointerCounts&) const = default;
};

class T5Writer : public iwtest::ZoneWriter {
public:
    T5Writer() : iwtest::ZoneWriter(iwtest::Game::T5) {}
    PointerCounts counts;
    std::vector<std::uint64_t> entry_slots;  // the slot keys of the asset list's pointer fields
    std::vector<std::uint64_t> shader_keys;  // the block 4 keys of the shaders written, in order
    // A marker the loader follows as a string, an array or a load definition: counted by kind.
    std::uint32_t ptr(std::uint32_t v) {
        if (v == INL) ++counts.inline_pointers;
        else if (v == INS) ++counts.insert_pointers;
        else if (v != 0) ++counts.offset_pointers;
        return v;
    }
    // The pointer naming a slot key or block offset written earlier.
    static std::uint32_t to_key(std::uint64_t key) { return static_cast<std::uint32_t>(key + 1); }
    std::uint32_t to(std::uint8_t block, std::uint64_t offset) const {
        return static_cast<std::uint32_t>(offset_pointer(block, offset));
    }
};

using Then = std::function<void()>;

// An asset read inline: the temp block entered (an insert's slot reserved
// first), the header at `alignment`, then block 4 for its name (when given,
// its pointer inline at `name_offset`) and for what `then` writes. Returns
// the zone position of the header.
inline std::uint64_t write_header(T5Writer& w, Rec rec, std::optional<std::string> name, const Then& then = {},
                                  std::size_t name_offset = 0, bool insert = false, std::uint64_t alignment = 4) {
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

inline void put_string(T5Writer& w, Rec& rec, std::size_t offset, const std::optional<std::string>& text,
                       std::vector<std::string>& out) {
    rec.u32(offset, w.ptr(text ? INL : 0));
    if (text) out.push_back(*text);
}
inline void put_strings(T5Writer& w, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) w.cstring(t);
}

// ---- images (8): header 52, name at 44, load definition at 0 ----

struct ImageLoad {
    std::uint8_t byte_0 = 0, byte_1 = 0;
    std::uint32_t code = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::int32_t> size_override;  // the head's data size when it lies
};
struct ImageSpec {
    std::string name;
    std::uint32_t load_pointer = 0;  // INL or INS write `load`; another value is an alias
    ImageLoad load;
    std::uint8_t byte_4 = 0, byte_5 = 0, byte_6 = 0, flag_7 = 0, flag_10 = 0;
    std::uint16_t width = 0, height = 0, depth = 1;
};
struct WrittenImage {
    std::uint64_t at = 0;                  // zone position of the header
    std::optional<std::uint64_t> load_slot;  // the insert slot of the load definition
};
inline WrittenImage write_image(T5Writer& w, const ImageSpec& i, bool insert = false) {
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

// ---- raw files (36), map entities (16), localized strings (23), small records ----

// `length` none: the contents' size; the buffer holds max(length, 0) + 1 bytes.
inline void write_rawfile(T5Writer& w, const std::string& name, std::string_view contents,
                          std::optional<std::int32_t> length = std::nullopt, bool present = true) {
    const std::int32_t len = length.value_or(static_cast<std::int32_t>(contents.size()));
    write_header(w, Rec(12).i32(4, len).u32(8, w.ptr(present ? INL : 0)), name, [&] {
        if (!present) return;
        std::vector<std::uint8_t> b(contents.begin(), contents.end());
        b.resize(len < 1 ? 1 : static_cast<std::size_t>(len) + 1, 0);
        w.put(b);
    });
}

// The entity bytes as stored (their count is `count`, the bytes' size when none).
inline void write_mapents(T5Writer& w, const std::string& name, std::optional<std::string> bytes,
                          std::optional<std::int32_t> count = std::nullopt) {
    const auto n = count.value_or(bytes ? static_cast<std::int32_t>(bytes->size()) : 0);
    write_header(w, Rec(12).u32(4, w.ptr(bytes ? INL : 0)).i32(8, n), name, [&] {
        if (bytes) w.put(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    });
}

// The value string is stored before the name.
inline void write_localize(T5Writer& w, const std::string& name, const std::string& value) {
    w.push(0);
    w.align(4);
    w.put(Rec(8).u32(0, w.ptr(INL)).u32(4, w.ptr(INL)).b);
    w.push(4);
    w.cstring(value);
    w.cstring(name);
    w.pop();
    w.pop();
}

inline void write_physpreset(T5Writer& w, const std::string& name, std::optional<std::string> text = {}) {
    Rec r(84);
    std::vector<std::string> strings;
    put_string(w, r, 28, text, strings);
    write_header(w, r, name, [&] { put_strings(w, strings); });
}
inline void write_xglobals(T5Writer& w, const std::string& name) { write_header(w, Rec(40), name); }
inline void write_sound_patch(T5Writer& w, const std::string& name) { write_header(w, Rec(20), name); }

// `image` written inline at +4 when given, else the pointer `image_pointer`.
inline void write_lightdef(T5Writer& w, const std::string& name, std::optional<ImageSpec> image = {},
                           std::uint32_t image_pointer = 0) {
    write_header(w, Rec(16).u32(4, image ? INL : image_pointer), name, [&] {
        if (image) write_image(w, *image);
    });
}

// Model pieces: `models` are the pieces' model pointers (aliases or 0).
inline void write_xmodel_pieces(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& models) {
    write_header(w, Rec(12).i32(4, static_cast<std::int32_t>(models.size())).u32(8, w.ptr(models.empty() ? 0 : INL)),
                 name, [&] {
                     if (models.empty()) return;
                     w.align(4);
                     for (std::uint32_t m : models) w.put(Rec(16).u32(0, m).b);
                 });
}

// ---- world lights (13) ----

struct LightSpec {
    std::uint8_t type = 0, byte_2 = 0;
    float colour[3] = {}, direction[3] = {}, origin[3] = {};
    float radius = 0, spot[2] = {};
    std::optional<std::string> def_name;
};
inline Rec primary_light(T5Writer& w, const LightSpec& l) {
    Rec r(220);
    r.u8(0, l.type).u8(2, l.byte_2);
    for (int i = 0; i < 3; ++i) r.f32(8 + 4 * i, l.colour[i]).f32(20 + 4 * i, l.direction[i]).f32(32 + 4 * i, l.origin[i]);
    r.f32(44, l.radius).f32(48, l.spot[0]).f32(52, l.spot[1]).u32(216, w.ptr(l.def_name ? INL : 0));
    return r;
}
inline void write_comworld(T5Writer& w, const std::string& name, const std::vector<LightSpec>& lights,
                           std::uint32_t pairs = 0, std::uint32_t triples = 0) {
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

// ---- technique sets (7) ----

struct ShaderSpec {
    std::string name;
    std::vector<std::uint32_t> program;
};
struct ArgSpec {
    std::uint16_t kind = 0;
    std::uint32_t value = 0;  // kinds 1 and 7 with INL write a 16-byte literal
};
struct PassSpec {
    std::uint32_t vertex_decl = 0;                      // INL writes 108 bytes
    std::uint32_t vertex_shader = 0, pixel_shader = 0;  // INL writes the shader
    ShaderSpec vs, ps;
    std::vector<ArgSpec> args;
    std::uint32_t args_pointer = 0;  // 0: INL when there are arguments
    std::uint8_t arg_counts[3] = {};  // with `args_pointer`: the three counts
};
struct TechniqueSpec {
    std::optional<std::string> name;
    std::vector<PassSpec> passes;
};
struct TechsetSpec {
    std::string name;
    std::uint8_t byte4 = 0;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slot_pointers;  // slot, pointer (offsets, inserts)
    std::vector<std::pair<std::uint8_t, TechniqueSpec>> techniques;     // inline slots
};

inline void write_shader(T5Writer& w, const ShaderSpec& sh) {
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

inline void write_technique(T5Writer& w, const TechniqueSpec& t) {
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

inline std::uint64_t write_techset(T5Writer& w, const TechsetSpec& t, bool insert = false) {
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

// ---- materials (6) ----

struct TextureSpec {
    std::uint32_t name_hash = 0;
    std::array<std::uint8_t, 4> info{0, 0, 0, 2};  // the last byte is the semantic
    std::uint32_t pointer = 0;  // the image (INL: `image` written), or for semantic 11 the water record
    ImageSpec image;
    std::int32_t water_m = 0, water_n = 0;
    std::uint32_t water_image = 0;  // INL: `image` written after the water arrays
};
struct ConstantSpec {
    std::string name;  // up to 12 bytes
    float literal[4] = {};
};
struct MaterialSpec {
    std::string name;
    std::uint8_t byte4 = 0, byte9 = 0, byte173 = 0, byte174 = 0;
    std::uint32_t word24 = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> state_entries;  // (technique slot, state bits entry)
    std::uint32_t techset_pointer = 0;                                 // INL: `techset` written
    TechsetSpec techset;
    std::vector<TextureSpec> textures;
    std::uint32_t textures_pointer = 0;         // 0: INL when there are textures; offsets as given
    std::optional<std::uint8_t> texture_count;  // for an offset table
    std::vector<ConstantSpec> constants;
    std::vector<std::array<std::uint32_t, 2>> state_bits;
};

inline std::uint64_t write_material(T5Writer& w, const MaterialSpec& m, bool insert = false) {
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

// ---- effects (28), impact tables (29) ----

struct FxElementSpec {
    std::uint8_t kind = 0, visual_count = 0, samples_1 = 0, samples_2 = 0;
    std::uint32_t visuals = 0;  // the pointer or visual at +196
    Then write_visuals;         // what it leads to
    bool strings = false;       // the strings at +224, +228, +232, +252 and +280
    std::optional<std::pair<std::int32_t, std::int32_t>> trail;  // the 28-byte record's two counts
};
inline void write_fx(T5Writer& w, const std::string& name, std::int32_t a, std::int32_t b, std::int32_t c,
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

// 21 tables of 35 effect pointers; `pointers` sets the first ones, `effects`
// writes what the inline ones lead to.
inline void write_impactfx(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers = {},
                           const Then& effects = {}) {
    write_header(w, Rec(8).u32(4, w.ptr(INL)), name, [&] {
        Rec table(2940);
        for (std::size_t k = 0; k < pointers.size(); ++k) table.u32(4 * k, pointers[k]);
        put_aligned(w, 4, table.b);
        if (effects) effects();
    });
}

// ---- fonts (20), string tables (37), physics constraints (2), glass (41) ----

// The two material pointers (`materials` writes the inline ones) and `glyphs` glyphs of 24 bytes.
inline void write_font(T5Writer& w, const std::string& name, std::uint32_t material_1, std::uint32_t material_2,
                       std::int32_t glyphs, const Then& materials = {}) {
    Rec r(24);
    r.i32(8, glyphs).u32(12, material_1).u32(16, material_2).u32(20, w.ptr(glyphs > 0 ? INL : 0));
    write_header(w, r, name, [&] {
        if (materials) materials();
        if (glyphs > 0) put_aligned(w, 4, filled(std::size_t(glyphs) * 24, 7));
    });
}

// Columns x rows cells of 8 bytes, each cell's string (when given) at +0, then as many u16.
inline void write_stringtable(T5Writer& w, const std::string& name, std::int32_t columns, std::int32_t rows,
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

// 16 constraints of 168 bytes after the name and a word; `strings` gives
// constraint 0 its two strings, `material` its material pointer (not registered).
inline void write_physconstraints(T5Writer& w, const std::string& name, bool strings = false,
                                  std::uint32_t material = 0, const Then& write_material_data = {}) {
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

struct GlassSpec {
    std::uint32_t def_pointer = INL;  // the 60-byte definition; INL writes it
    bool strings = false;             // its four strings
    std::uint8_t pieces = 0;          // 8-byte records at +64
};
inline void write_glasses(T5Writer& w, const std::string& name, const std::vector<GlassSpec>& glasses) {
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

// ---- destructibles (3) ----

struct DestructiblePieceSpec {
    bool strings = false;                   // the stages' and the piece's strings
    std::optional<std::string> physpreset;  // stage 0's physics preset, inline
};
inline void write_destructible(T5Writer& w, const std::string& name, const std::vector<DestructiblePieceSpec>& pieces) {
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

// ---- game worlds (14, 15) ----

// A tree node: a leaf with `leaf` 2-byte entries, or an inner node with its two subtrees.
struct TreeNode {
    std::optional<std::uint32_t> leaf;
    std::vector<TreeNode> children;  // 0 to 2: the +8 subtree, then the +12 one
};
inline void write_tree_nodes(T5Writer& w, const std::vector<TreeNode>& nodes) {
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
struct GameWorldSpec {
    std::string name;
    std::uint32_t count = 0;              // the node array holds count + 128 nodes
    std::uint16_t node_entries = 0;       // node 0's 12-byte entries
    std::uint32_t runtime = 0;            // +12: any value but 0 reserves runtime space
    std::int32_t bytes = 0;               // +28, +32
    std::vector<TreeNode> tree;           // +36, +40
};
inline void write_gameworld(T5Writer& w, const GameWorldSpec& g) {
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

// ---- animations (4) ----

struct DeltaSpec {
    std::uint16_t size = 0;
    bool small = false;            // translation frames of 3 bytes
    std::uint32_t pointer = INL;   // INL or INS (read alike)
};
struct XAnimSpec {
    std::string name;
    std::uint16_t frame_count = 0;
    std::uint8_t names = 0, notes = 0;  // u8 +33 (2 bytes each), u8 +34 (8 bytes each)
    std::uint16_t bytes = 0, shorts = 0, words = 0, bytes_2 = 0, words_2 = 0;
    std::uint32_t shorts_2 = 0, indices = 0;
    std::optional<DeltaSpec> translation, quaternion;
};
inline void write_xanim(T5Writer& w, const XAnimSpec& a) {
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

// ---- sound banks (9) ----

struct SoundAliasSpec {
    std::uint8_t kind = 2;        // 1: loaded in block 6; any other: streamed in block 5
    std::uint32_t data_size = 0;  // the sound's bytes
};
inline void write_sound_bank(T5Writer& w, const std::string& name,
                             const std::vector<std::vector<SoundAliasSpec>>& lists, std::uint32_t count2 = 0,
                             std::uint32_t count3 = 0) {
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

// ---- menus (21, 22) ----

struct EntrySpec {
    std::uint32_t kind = 0, operand_type = 0, value = 0;
    std::optional<std::string> text;  // kind 0, operand type 2: the value points at it (INL)
};
struct ExpressionSpec {
    std::optional<std::string> text;
    std::vector<EntrySpec> entries;
};
// An expression's 16 bytes at `offset` of its parent record.
inline void set_expression(T5Writer& w, Rec& r, std::size_t offset, const ExpressionSpec& e) {
    r.u32(offset, w.ptr(e.text ? INL : 0)).i32(offset + 8, static_cast<std::int32_t>(e.entries.size()));
    r.u32(offset + 12, w.ptr(e.entries.empty() ? 0 : INL));
}
// What the expression leads to: its string, its entries, their strings.
inline void write_expression(T5Writer& w, const ExpressionSpec& e) {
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
// A stand-alone 16-byte expression record.
inline void write_expression_record(T5Writer& w, const ExpressionSpec& e) {
    Rec r(16);
    set_expression(w, r, 0, e);
    put_aligned(w, 4, r.b);
    write_expression(w, e);
}

// An event script chain of `scripts` records, each with `conditions` script conditions.
inline void write_event_scripts(T5Writer& w, std::uint32_t scripts, std::uint32_t conditions) {
    for (std::uint32_t k = 0; k < scripts; ++k) {
        Rec r(44);
        r.u32(0, w.ptr(conditions ? INL : 0)).u32(0x1C, w.ptr(INL)).u32(0x28, w.ptr(k + 1 < scripts ? INL : 0));
        put_aligned(w, 4, r.b);
        for (std::uint32_t c = 0; c < conditions; ++c)
            put_aligned(w, 4, Rec(16).u32(12, w.ptr(c + 1 < conditions ? INL : 0)).b);
        w.cstring("script");
    }
}
struct HandlerChain {
    std::uint32_t handlers = 0;                  // records of the chain
    std::uint32_t scripts = 0, conditions = 0;   // of each handler
};
inline std::uint32_t chain_pointer(T5Writer& w, const HandlerChain& c) { return w.ptr(c.handlers ? INL : 0); }
inline void write_event_handlers(T5Writer& w, const HandlerChain& c) {
    for (std::uint32_t k = 0; k < c.handlers; ++k) {
        put_aligned(w, 4, Rec(12).u32(0, w.ptr(INL)).u32(4, w.ptr(c.scripts ? INL : 0))
                              .u32(8, w.ptr(k + 1 < c.handlers ? INL : 0)).b);
        w.cstring("on");
        write_event_scripts(w, c.scripts, c.conditions);
    }
}
inline void write_key_handlers(T5Writer& w, const HandlerChain& c) {
    for (std::uint32_t k = 0; k < c.handlers; ++k) {
        put_aligned(w, 4, Rec(12).u32(4, w.ptr(c.scripts ? INL : 0)).u32(8, w.ptr(k + 1 < c.handlers ? INL : 0)).b);
        write_event_scripts(w, c.scripts, c.conditions);
    }
}

// An item extra block: its four strings, key handlers, then `typed` writes
// the typed data its +0x14 points to (INL when given).
inline void write_item_extra(T5Writer& w, const HandlerChain& keys, const Then& typed = {}) {
    Rec r(24);
    for (std::size_t off : {0, 4, 8, 12}) r.u32(off, w.ptr(INL));
    r.u32(16, chain_pointer(w, keys)).u32(20, w.ptr(typed ? INL : 0));
    put_aligned(w, 4, r.b);
    for (const char* s : {"e0", "e1", "e2", "e3"}) w.cstring(s);
    write_key_handlers(w, keys);
    if (typed) typed();
}
// An item type block: its string, its expression record, then `extra` (at +0x40, INL when given).
inline void write_item_type_block(T5Writer& w, const ExpressionSpec& e, const Then& extra = {}) {
    put_aligned(w, 4, Rec(68).u32(0x38, w.ptr(INL)).u32(0x3C, w.ptr(INL)).u32(0x40, w.ptr(extra ? INL : 0)).b);
    w.cstring("type");
    write_expression_record(w, e);
    if (extra) extra();
}
// A list box of `rows` rows of `columns` cells, each cell with `text` bytes.
inline void write_list_box(T5Writer& w, std::int32_t columns, std::int32_t rows, std::int32_t text = 2) {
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

struct ItemSpec {
    std::uint32_t type = 0;
    std::optional<std::string> text;  // the string at 0x00
    Then write_type_data;             // with the pointer at 0xC0 set INL
    bool expressions = false;         // the 64-byte block at 0xC8 with four empty expressions
    ExpressionSpec visible;           // the expression at 0xCC
    HandlerChain events;              // at 0x104
    std::vector<HandlerChain> states;  // at 0x108: one state each, with its event handlers
};
inline void write_menu_item(T5Writer& w, const ItemSpec& it) {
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

struct MenuSpec {
    std::string name;
    std::optional<std::string> title;  // the string at 0x34
    HandlerChain events;               // 0x10C
    HandlerChain keys;                 // 0x110
    ExpressionSpec visible;            // 0x114
    std::vector<ItemSpec> items;
};
inline std::uint64_t write_menu(T5Writer& w, const MenuSpec& m, bool insert = false) {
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

// The menu pointers (INL writes the next of `menus`; others as given).
inline void write_menu_list(T5Writer& w, const std::string& name, const std::vector<std::uint32_t>& pointers,
                            const std::vector<MenuSpec>& menus = {}, std::uint32_t array_pointer = 0) {
    const std::uint32_t array = array_pointer ? array_pointer : (pointers.empty() ? 0 : INL);
    write_header(w, Rec(12).i32(4, static_cast<std::int32_t>(pointers.size())).u32(8, w.ptr(array)), name, [&] {
        if (array != INL) return;
        w.align(4);
        for (std::uint32_t p : pointers) w.u32(p);
        for (const MenuSpec& m : menus) write_menu(w, m);
    });
}

// ---- weapons (24) ----

// The weapon definition's fields in the order the zone stores what they point to.
inline const std::vector<std::uint16_t>& weapon_definition_order() {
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

// What a weapon's fields hold: `strings` are inline strings; `materials`
// and `effects` inline assets (an empty material or effect named after the
// field); the counts A and B give their pair arrays inline.
struct WeaponSpec {
    std::string name;
    std::uint32_t definition = INL;  // INL writes the definition; others as given
    std::vector<std::uint16_t> strings, materials, effects;
    std::uint32_t pairs_a = 0, pairs_b = 0;
    bool material_block = false;             // +2032: its string at +424
    std::vector<std::uint16_t> header_strings;  // of 12, 20, 64, 72
    bool header_list = false;                // +16: 66 string pointers, all none
};
// Returns the block 4 key of the definition when it is written.
inline std::optional<std::uint64_t> write_weapon(T5Writer& w, const WeaponSpec& s) {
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

// ---- whole zones ----

// A zone whose asset list holds `entries` (type, pointer); `body` writes the
// inline assets in order. The script strings are inline.
inline T5Writer t5_zone_entries(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                        const std::function<void(T5Writer&)>& body, const std::vector<std::string>& strings = {}) {
    T5Writer w;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> list(entries.begin(), entries.end());
    w.entry_slots = w.asset_list(strings, list, !entries.empty() || !strings.empty());
    w.counts.inline_pointers += strings.size();
    body(w);
    return w;
}
// A zone of inline entries of the given types.
inline T5Writer t5_zone(const std::vector<std::uint32_t>& types, const std::function<void(T5Writer&)>& body,
                        const std::vector<std::string>& strings = {}) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t t : types) entries.emplace_back(t, INL);
    return t5_zone_entries(entries, body, strings);
}

// A zone with an asset of every type the readers walk, each taking its main
// paths (inline, insert and offset pointers, aliases to earlier assets, a
// name of another zone): for the whole-zone tests and fuzz seeds.
inline T5Writer bo1_every_type_zone() {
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

}  // namespace bo1test
