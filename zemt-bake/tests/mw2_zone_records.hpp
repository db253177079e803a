#pragma once
// Modern Warfare 2 zone records for tests, fuzz seeds and benchmarks, on the
// IW zone writer (`iwtest::ZoneWriter`, Game::Iw4: 8-byte pointers, the
// game's eight blocks): one writer per record type, each laying the
// record's fields at the offsets of its table and then the data its
// pointers lead to, in the order the game stores it. A record is written as
// read inline from an asset pointer: the temp block entered (an insert's
// alias slot reserved first), the record at alignment 4, block 3 for its
// name and what it points to. A pointer is set inline when its description
// holds data for it; `patch` edits the record last (counts that lie,
// runtime pointers, offset pointers). `write_zone` lays the header, the
// asset list, the script strings and the entries, then each asset, with a
// sentinel raw file after each when asked, so that a test sees where a
// reader went out of step.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/saturating.hpp"
#include "zemt-bake/tests/iw_zone_writer.hpp"

namespace mw2test {

using iwtest::ZoneWriter;

inline constexpr std::uint64_t INL = ~std::uint64_t{0};  // the data follows
inline constexpr std::uint64_t INS = INL - 1;            // an alias slot, then the data

// The asset type numbers the writers use.
namespace types {
inline constexpr std::uint32_t physpreset = 0, xmodel = 4, material = 5, image = 10, sound = 11, sndcurve = 12,
                               loaded_sound = 13, com_map = 16, game_map_mp = 18, map_ents = 19, fx_map = 20,
                               gfx_map = 21, lightdef = 22, rawfile = 36, stringtable = 37;
}

// The bytes of one fixed record, fields set at their offsets.
struct Rec {
    std::vector<std::uint8_t> b;
    explicit Rec(std::size_t n) : b(n, 0) {}
    Rec& u8(std::size_t o, std::uint8_t v) { return raw(o, &v, 1); }
    Rec& u16(std::size_t o, std::uint16_t v) { return raw(o, &v, 2); }
    Rec& u32(std::size_t o, std::uint32_t v) { return raw(o, &v, 4); }
    Rec& i32(std::size_t o, std::int32_t v) { return raw(o, &v, 4); }
    Rec& u64(std::size_t o, std::uint64_t v) { return raw(o, &v, 8); }
    Rec& f32(std::size_t o, float v) { return raw(o, &v, 4); }
    Rec& raw(std::size_t o, const void* p, std::size_t n) {
        if (o + n > b.size()) throw std::out_of_range("record field past the record");
        std::memcpy(b.data() + o, p, n);
        return *this;
    }
};

using Then = std::function<void(ZoneWriter&)>;
using Patch = std::function<void(Rec&)>;

inline std::uint64_t on(bool b) { return b ? INL : 0; }
inline std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v = 0) { return std::vector<std::uint8_t>(n, v); }
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}
// Data at an alignment of the current block; returns its slot key.
inline std::uint64_t put_aligned(ZoneWriter& w, std::uint64_t alignment, const std::vector<std::uint8_t>& data) {
    w.align(alignment);
    return w.put(data);
}
// Runtime space the game reserves for a non-null pointer: block 2 takes the
// room and no zone bytes.
inline void reserve_runtime(ZoneWriter& w, std::uint64_t pointer, std::uint64_t alignment, std::uint64_t bytes) {
    if (pointer == 0) return;
    w.push(2);
    w.align(alignment);
    w.reserve(bytes);
    w.pop();
}
// A product of sizes that stays at the largest value rather than wrapping.
inline std::uint64_t times(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t p = 1;
    for (std::uint64_t f : factors) p = platform::sat_mul(p, f);
    return p;
}

// Writes an asset as the loader reads an inline one; returns the zone
// position of its record.
inline std::uint64_t write_asset(ZoneWriter& w, Rec rec, std::optional<std::string> name, const Then& then = {},
                                 std::size_t name_offset = 0, bool insert = false) {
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

// A pointer to another asset: null, a pointer value that names a slot
// registered earlier (`alias`), or an asset written in place (`write` set,
// the pointer INL or INS).
struct Ref {
    std::uint64_t pointer = 0;
    Then write;
};
inline Ref alias(std::uint64_t pointer) { return {pointer, {}}; }
inline void write_ref(ZoneWriter& w, const Ref& r) {
    if (r.write) r.write(w);
}

// ---- images (type 10) and light definitions (type 22) ----

struct ImageSpec {
    std::string name;
    std::uint64_t texture = 0;  // INL or INS write the load definition and `data`
    std::uint8_t level_count = 0;
    std::uint32_t flags = 0, format = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::int32_t> size_override;  // the definition's data size when it lies
    std::uint16_t width = 0, height = 0, depth = 1;
    std::array<std::uint8_t, 3> type_bytes{3, 0, 0};
    std::array<std::uint8_t, 2> option_bytes{};  // record bytes 14 and 30
    std::uint64_t* texture_slot = nullptr;        // gets the key of the alias slot an INS texture reserves
};
inline Rec image_record(const ImageSpec& i) {
    Rec r(40);
    r.u64(0, i.texture).u8(8, i.type_bytes[0]).u8(9, i.type_bytes[1]).u8(10, i.type_bytes[2]);
    r.u8(14, i.option_bytes[0]).u16(24, i.width).u16(26, i.height).u16(28, i.depth).u8(30, i.option_bytes[1]);
    return r;
}
inline std::uint64_t write_image(ZoneWriter& w, const ImageSpec& i, bool insert = false) {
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
inline Ref inline_image(ImageSpec spec) {
    return {INL, [spec](ZoneWriter& w) { write_image(w, spec); }};
}
inline Ref inserted_image(ImageSpec spec) {
    return {INS, [spec](ZoneWriter& w) { write_image(w, spec, true); }};
}

inline void write_light_def(ZoneWriter& w, const std::string& name, const Ref& image) {
    write_asset(w, Rec(32).u64(8, image.pointer), name, [&](ZoneWriter& z) { write_ref(z, image); });
}

// ---- raw files (type 36) ----

// Stored as the text and its terminating byte, or as a zlib stream when
// `compress` is set; `stored` replaces the stored bytes (a broken stream).
struct RawFileSpec {
    std::string name;
    std::string text;
    bool compress = false;
    std::optional<std::int32_t> length;  // the stated length, else the text's
    std::optional<std::vector<std::uint8_t>> stored;
    bool null_buffer = false;
};
inline std::vector<std::uint8_t> zlib_bytes(std::string_view text, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level);
    out.resize(size);
    return out;
}
inline void write_raw_file(ZoneWriter& w, const RawFileSpec& f) {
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

// ---- string tables (type 37) ----

inline void write_string_table(ZoneWriter& w, const std::string& name, std::int32_t columns, std::int32_t rows,
                               const std::vector<std::string>& cells, bool cell_pointer = true) {
    write_asset(w, Rec(24).i32(8, columns).i32(12, rows).u64(16, on(cell_pointer)), name, [&](ZoneWriter& z) {
        if (!cell_pointer) return;
        z.align(4);
        for (std::size_t k = 0; k < cells.size(); ++k) z.put(Rec(16).u64(0, INL).b);
        for (const std::string& c : cells) z.cstring(c);
    });
}

// ---- sounds (types 11, 12, 13) ----

inline void write_snd_curve(ZoneWriter& w, const std::string& name) { write_asset(w, Rec(144), name); }
inline void write_loaded_sound(ZoneWriter& w, const std::string& name, const std::vector<std::uint8_t>& data) {
    write_asset(w, Rec(64).u32(32, static_cast<std::uint32_t>(data.size())).u64(56, INL), name, [&](ZoneWriter& z) {
        z.push(0);
        z.put(data);
        z.pop();
    });
}

struct SoundFileSpec {
    std::uint8_t file_type = 0;           // 1: a loaded sound
    std::optional<std::string> loaded;    // file type 1: the loaded sound written in place, with `loaded_data`
    std::vector<std::uint8_t> loaded_data;
    std::string first, second;            // other types: two strings
};
struct SpeakerMapSpec {
    std::string name;
    std::array<std::int32_t, 4> speakers{};  // per channel map
};
struct AliasSpec {
    std::array<std::string, 5> strings{"alias", "subtitle", "secondary", "chain", "mix"};
    std::optional<SoundFileSpec> file;
    std::optional<std::string> curve;  // a sound curve written in place
    std::optional<SpeakerMapSpec> speakers;
};
inline void write_snd_alias_list(ZoneWriter& w, const std::string& name, const std::vector<AliasSpec>& aliases) {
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

// ---- map entities (type 19) ----

struct MapEntsSpec {
    std::string name;
    std::vector<std::uint8_t> text;  // as stored, its zero included when wanted
    std::optional<std::int32_t> length;
    std::vector<std::uint8_t> trigger_models, trigger_hulls, trigger_slabs;  // 8, 32 and 20 bytes each
    std::vector<std::string> stages;
    Patch patch;
};
inline void write_map_ents(ZoneWriter& w, const MapEntsSpec& m) {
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

// ---- the common world (type 16), the game world (type 18), the effects world (type 20) ----

struct PrimaryLightSpec {
    std::uint8_t type = 1;
    std::array<std::uint8_t, 2> extra{};
    std::array<float, 3> color{}, dir{}, origin{};
    float radius = 0, outer = 0, inner = 0;
    std::optional<std::string> def_name;
};
inline void write_com_world(ZoneWriter& w, const std::string& name, const std::vector<PrimaryLightSpec>& lights) {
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

struct GlassNameSpec {
    std::string name;
    std::uint16_t pieces = 0;
};
inline void write_game_world_mp(ZoneWriter& w, const std::string& name, bool glass, std::uint32_t pieces = 0,
                                const std::vector<GlassNameSpec>& names = {}) {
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

struct GlassDefSpec {
    float half_thickness = 0;
    std::array<float, 4> tex_vecs{};
    Ref physics, material, shattered;
};
struct FxWorldSpec {
    std::string name;
    std::vector<GlassDefSpec> defs;
    std::uint32_t piece_limit = 0, piece_words = 0, cell_count = 0, geo_data_limit = 0;
    std::uint32_t init_pieces = 0;           // lighting handles and initial states written for each
    std::uint32_t init_geo = 0;              // initial geometry records
    bool runtime = false;                    // the nine runtime pointers set
    Patch patch;
};
inline void write_fx_world(ZoneWriter& w, const FxWorldSpec& f) {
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

// ---- the world (type 21) ----

struct SkySpec {
    std::vector<std::uint32_t> start_surfaces;
    Ref image;
};
struct AabbTreeSpec {
    std::vector<std::uint16_t> smodels;
    std::optional<std::uint64_t> smodel_pointer;  // an offset pointer in place of the indices
};
struct CellSpec {
    std::optional<std::vector<AabbTreeSpec>> trees;  // none: a null tree pointer
    std::vector<std::uint8_t> portal_vertices;  // one portal per entry, with that many vertices
    std::uint8_t probes = 0;
};
struct BrushModelSpec {
    std::array<float, 3> centre{}, half{};
    std::uint16_t surface_count = 0, start_surface = 0;
};
struct WorldSurfaceSpec {
    std::int32_t vertex_layer_data = 0, first_vertex = 0;
    std::uint16_t vertex_count = 0, tri_count = 0;
    std::int32_t base_index = 0;
    Ref material;
    std::array<std::uint8_t, 4> bytes{};  // lightmap, reflection probe, primary light, flags
    std::array<float, 6> bounds{};
};
struct StaticModelSpec {
    std::array<float, 13> placement{};
    Ref model;
    std::uint8_t probe = 0, light = 0, flags = 0;
    std::array<std::uint8_t, 4> ground{};
    std::array<std::uint8_t, 36> inst{};
};
struct ShadowSpec {
    std::vector<std::uint16_t> surfaces, smodels;
};

struct WorldSpec {
    std::optional<std::string> name = std::string("maps/mp/mp_x.d3dbsp");
    std::optional<std::string> base_name;
    std::int32_t plane_count = 0, node_count = 0;
    std::optional<std::uint64_t> plane_pointer, node_pointer;  // offset pointers in place of the arrays
    std::vector<SkySpec> skies;
    std::int32_t cell_count = 0;
    std::vector<std::int32_t> tree_counts;  // written when not empty
    std::vector<CellSpec> cells;            // tree pointers and cell records written when not empty
    std::uint32_t probe_count = 0;
    std::vector<Ref> probe_images;                  // written when not empty
    std::vector<std::array<float, 3>> probe_origins;  // written when not empty
    std::vector<std::pair<Ref, Ref>> lightmaps;
    Ref override_primary, override_secondary;
    std::vector<std::uint8_t> vertices;  // 44 bytes each
    std::vector<std::uint8_t> layer_data;
    std::vector<std::uint16_t> indices;
    bool has_light_regions = false;
    std::uint32_t grid_sun = 0;
    std::array<std::uint16_t, 3> grid_mins{}, grid_maxs{};
    std::uint32_t row_axis = 0, col_axis = 1;
    std::vector<std::uint16_t> row_starts;
    std::vector<std::uint8_t> row_data, entries, colors;  // 4 and 168 bytes per entry and colour
    std::vector<BrushModelSpec> models;
    std::vector<Ref> material_memory;
    Ref sun_sprite, sun_flare, outdoor_image;
    std::uint32_t last_sun_light = 0, primary_lights = 0;
    std::vector<ShadowSpec> shadows;                    // written when not empty (one per primary light)
    std::vector<std::vector<std::uint32_t>> regions;    // per region, the axis count of each hull
    std::uint32_t static_surfaces = 0, static_surfaces_no_decal = 0, surface_vis_count = 0;
    bool sorted_surfaces = false;
    std::vector<WorldSurfaceSpec> surfaces;
    std::vector<StaticModelSpec> static_models;
    std::array<std::uint32_t, 4> lit_ranges{};
    std::array<std::uint32_t, 2> emissive_range{};
    std::array<std::uint32_t, 2> dyn_words{}, dyn_counts{};
    std::uint32_t hero_lights = 0;
    std::array<float, 3> centre{}, half{};
    bool runtime = false;  // every runtime pointer set
    Patch patch;
};

// The runtime pointers of the world record, by offset.
inline constexpr std::array<std::size_t, 28> WORLD_RUNTIME_POINTERS{
    88, 144, 168, 176, 592, 600, 608, 616, 624, 632, 640, 648, 728, 736,
    744, 752, 760, 768, 816, 824, 856, 864, 872, 880, 888, 896, 904, 912};

inline Rec world_record(const WorldSpec& s) {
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

inline void write_world_data(ZoneWriter& z, const WorldSpec& s, const Rec& r) {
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

inline std::uint64_t write_gfx_world(ZoneWriter& w, const WorldSpec& s) {
    const Rec r = world_record(s);
    return write_asset(w, r, s.name, [&](ZoneWriter& z) { write_world_data(z, s, r); });
}

// ---- zones ----

// One entry of the asset list: its type and pointer, and what writes the
// asset when the pointer is INL or INS.
struct ZoneAsset {
    std::uint32_t type = 0;
    Then write;
    std::uint64_t pointer = INL;
};

struct WrittenZone {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> slots;  // the slot key of each entry's pointer
    std::vector<std::uint64_t> ends;   // the zone position after each entry's data
    std::array<std::uint64_t, 8> blocks{};  // each block's final position
};

inline std::string sentinel_name(std::size_t k) { return "sentinel/" + std::to_string(k); }
inline std::string sentinel_text(std::size_t k) { return "after asset " + std::to_string(k); }

// The pointer that names the slot of entry k of a zone written by
// `write_zone` with those script strings (with `sentinels`, entry k of the
// assets is entry 2k): the entries follow the strings' pointers and texts
// in block 3 at alignment 4, each pointer 8 bytes into its entry.
inline std::uint64_t entry_pointer(std::size_t k, const std::vector<std::string>& strings = {}) {
    std::uint64_t start = 8 * strings.size();
    for (const std::string& s : strings) start += s.size() + 1;
    start = (start + 3) / 4 * 4;
    return ((std::uint64_t{3} << 28) | (start + 8 + 16 * k)) + 1;
}

// The zone of the assets in order, each followed by a sentinel raw file when asked.
inline WrittenZone write_zone(const std::vector<ZoneAsset>& assets, bool sentinels = false,
                              const std::vector<std::string>& strings = {}) {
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

// ---- a zone of every type the readers take ----

inline const std::vector<std::string> EVERY_READER_STRINGS = {"tag_origin", "j_gun"};

// One asset of each type, with what each points to; the light definition
// and a sky name the image through its entry slot. Written with sentinels
// and EVERY_READER_STRINGS.
inline std::vector<ZoneAsset> every_reader_assets() {
    const std::uint64_t image = entry_pointer(0, EVERY_READER_STRINGS);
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
    };
}

}  // namespace mw2test
