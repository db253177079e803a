#include "zemt-bake/cod4/zone/mod.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/cod4/zone/misc.hpp"
#include "zemt-bake/cod4/zone/sound.hpp"
#include "zemt-bake/cod4/zone/weapon.hpp"

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType FX{32, 4, "zemt_bake::cod4::zone::raw::FxEffectDef"};
constexpr iw::RecordType IMPACT{8, 4, "zemt_bake::cod4::zone::raw::FxImpactTable"};
constexpr iw::RecordType IMAGE{36, 4, "zemt_bake::cod4::zone::raw::GfxImage"};
constexpr iw::RecordType LOAD_DEF{16, 4, "zemt_bake::cod4::zone::raw::GfxImageLoadDefHead"};
constexpr iw::RecordType RAWFILE{12, 4, "zemt_bake::cod4::zone::raw::RawFile"};
constexpr iw::RecordType PHYSPRESET{44, 4, "zemt_bake::cod4::zone::raw::PhysPreset"};
constexpr iw::RecordType PIECES{12, 4, "zemt_bake::cod4::zone::raw::XModelPieces"};
constexpr iw::RecordType COMWORLD{16, 4, "zemt_bake::cod4::zone::raw::ComWorld"};
constexpr iw::RecordType MATERIAL{80, 4, "zemt_bake::cod4::zone::raw::Material"};
constexpr iw::RecordType TECHSET{148, 4, "zemt_bake::cod4::zone::raw::MaterialTechniqueSet"};
constexpr iw::RecordType TECHNIQUE_HEAD{8, 4, "zemt_bake::cod4::zone::raw::MaterialTechniqueHead"};
constexpr iw::RecordType MAPENTS{12, 4, "zemt_bake::cod4::zone::raw::MapEnts"};
constexpr iw::RecordType LIGHTDEF{16, 4, "zemt_bake::cod4::zone::raw::GfxLightDef"};


float f32(Bytes rec, std::size_t offset) { return field<float>(rec, offset); }
std::array<float, 3> vec3(Bytes rec, std::size_t offset) {
    return {f32(rec, offset), f32(rec, offset + 4), f32(rec, offset + 8)};
}

// ---- effects ----

// One visual that the element's pointer (or an entry of its visual array)
// stands for, by the element's kind.
platform::Status read_fx_visual(Cod4Zone& zone, std::uint8_t kind, std::uint32_t pointer,
                                std::optional<std::uint64_t> slot) {
    if (kind <= 4) return ignore_value(iw::read_asset_ref(zone, MATERIAL_TYPE, pointer, slot));
    if (kind == 5) return ignore_value(iw::read_asset_ref(zone, XMODEL_TYPE, pointer, slot));
    if (kind == 8 || kind == 10) return ignore_value(zone.stream.read_string_pointer(pointer));
    return {};
}

platform::Status read_fx_element(Cod4Zone& zone, Bytes e, std::optional<std::uint64_t> at) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 180), false, 4, 96, std::uint64_t{u8(e, 178)} + 1, std::nullopt));
    ZEMT_TRY_VOID(s.read_array_pointer(u32(e, 184), false, 4, 48, std::uint64_t{u8(e, 179)} + 1, std::nullopt));
    const std::uint8_t kind = u8(e, 176), visuals = u8(e, 177);
    if (kind == 9) {
        ZEMT_TRY(iw::StreamRef arr, s.read_array_pointer(u32(e, 188), false, 4, 8, visuals, std::nullopt));
        if (arr.read_now)
            for (std::uint64_t k = 0; k + 8 <= arr.bytes.size(); k += 8)
                for (std::uint64_t m : {0, 4})
                    ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(arr.bytes, k + m),
                                                     position_of(s, arr.bytes) + k + m));
    } else if (visuals < 2) {
        ZEMT_TRY_VOID(read_fx_visual(zone, kind, u32(e, 188), at ? std::optional(*at + 188) : std::nullopt));
    } else {
        ZEMT_TRY(iw::StreamRef arr, s.read_array_pointer(u32(e, 188), false, 4, 4, visuals, std::nullopt));
        for (std::uint64_t k = 0; k + 4 <= arr.bytes.size(); k += 4)
            ZEMT_TRY_VOID(read_fx_visual(zone, kind, u32(arr.bytes, k), slot_of(s, arr, k)));
    }
    for (std::size_t off : {216, 220, 224}) ZEMT_TRY_VOID(s.read_string_pointer(u32(e, off)));
    ZEMT_TRY(iw::StreamRef strip, s.read_array_pointer(u32(e, 244), false, 4, 28, 1, std::nullopt));
    if (strip.bytes.size() == 28) {
        ZEMT_TRY_VOID(s.read_array_pointer(u32(strip.bytes, 16), false, 4, 20, count(strip.bytes, 12), std::nullopt));
        ZEMT_TRY_VOID(s.read_array_pointer(u32(strip.bytes, 24), false, 2, 2, count(strip.bytes, 20), std::nullopt));
    }
    return {};
}

// ---- images ----

const raw::GfxImage* image_record(const Asset& a) {
    const auto* r = std::get_if<Record>(&a);
    return r ? std::get_if<raw::GfxImage>(r) : nullptr;
}

platform::Status read_load_definition(Cod4Zone& zone, std::uint32_t pointer, raw::GfxImage& img) {
    iw::ZoneStream& s = zone.stream;
    if (pointer == 0) return {};
    if (pointer == INLINE || pointer == INSERT) {
        const bool insert = pointer == INSERT;
        ++(insert ? s.insert_pointers : s.inline_pointers);
        const std::uint64_t key = insert ? s.reserve_alias_slot() : 0;
        ZEMT_TRY(Bytes head, s.read_struct(LOAD_DEF));
        img.load_byte_0 = u8(head, 0);
        img.load_byte_1 = u8(head, 1);
        img.format = u32(head, 8);
        const std::uint32_t size = u32(head, 12);
        if (size > s.zone.size() - std::min<std::uint64_t>(s.cursor, s.zone.size()))
            return platform::fail(s.stream_error(fmt::format("image data of {} bytes cannot fit the zone", size)));
        ZEMT_TRY(img.data, s.read_stream_bytes(size));
        if (insert) {
            iw::AliasData data{std::nullopt, size};
            if (!img.data.empty()) data.stream_position = position_of(s, img.data);
            s.register_alias(key, data);
        }
        return {};
    }
    ++s.offset_pointers;
    ZEMT_TRY(iw::AliasTarget target, s.resolve_alias(pointer));
    if (const auto* d = std::get_if<iw::AliasData>(&target)) {
        if (d->stream_position) {
            ZEMT_TRY(img.data, s.zone_slice(*d->stream_position, d->size));
        }
    } else if (const auto* a = std::get_if<iw::AliasAsset>(&target); a && a->index < zone.assets.size()) {
        if (const raw::GfxImage* other = image_record(zone.assets[a->index])) {
            img.data = other->data;
            img.load_byte_0 = other->load_byte_0;
            img.load_byte_1 = other->load_byte_1;
            img.format = other->format;
        }
    }
    return {};
}

// ---- materials and technique sets ----

platform::Result<raw::MaterialTexture> read_texture_entry(Cod4Zone& zone, Bytes e, std::uint64_t at) {
    iw::ZoneStream& s = zone.stream;
    raw::MaterialTexture t{std::nullopt, u32(e, 0), u8(e, 4), u8(e, 5), u8(e, 6), u8(e, 7)};
    if (t.kind != 11) {
        ZEMT_TRY(t.image, iw::read_asset_ref(zone, IMAGE_TYPE, u32(e, 8), at + 8));
        return t;
    }
    ZEMT_TRY(iw::StreamRef water, s.read_array_pointer(u32(e, 8), true, 4, 68, 1, std::nullopt));
    if (!water.read_now || water.bytes.size() < 68) return t;
    const Bytes w = water.bytes;
    const std::uint64_t cells = count(w, 12) * count(w, 16);  // each below 2^31: no overflow in 64 bits
    ZEMT_TRY_VOID(s.read_array_pointer(u32(w, 4), false, 4, 8, cells, std::nullopt));
    ZEMT_TRY_VOID(s.read_array_pointer(u32(w, 8), false, 4, 4, cells, std::nullopt));
    ZEMT_TRY(t.image, iw::read_asset_ref(zone, IMAGE_TYPE, u32(w, 64), position_of(s, w) + 64));
    return t;
}

platform::Result<raw::Technique> read_technique(Cod4Zone& zone, std::uint8_t slot) {
    iw::ZoneStream& s = zone.stream;
    raw::Technique t;
    t.slot = slot;
    ZEMT_TRY(Bytes head, s.read_struct(TECHNIQUE_HEAD));
    ZEMT_TRY(Bytes passes, s.read_stream_bytes(std::uint64_t{u16(head, 6)} * 20));
    for (std::uint64_t p = 0; p * 20 + 20 <= passes.size(); ++p) {
        const Bytes pass = passes.subspan(p * 20, 20);
        s.enter(fmt::format("pass[{}]", p));
        raw::TechniquePass out;
        ZEMT_TRY_VOID(s.read_array_pointer(u32(pass, 0), true, 4, 100, 1, std::nullopt));
        ZEMT_TRY(out.vertex_shader, read_cod4_shader(s, u32(pass, 4)));
        ZEMT_TRY(out.pixel_shader, read_cod4_shader(s, u32(pass, 8)));
        const std::uint64_t args = std::uint64_t{u8(pass, 12)} + u8(pass, 13) + u8(pass, 14);
        ZEMT_TRY(iw::StreamRef arr, s.read_array_pointer(u32(pass, 16), false, 4, 8, args, std::nullopt));
        for (std::uint64_t k = 0; k + 8 <= arr.bytes.size(); k += 8) {
            const raw::PassArgument a{u16(arr.bytes, k), u16(arr.bytes, k + 2), u32(arr.bytes, k + 4)};
            if (arr.read_now && (a.kind == 1 || a.kind == 7))
                ZEMT_TRY_VOID(s.read_array_pointer(a.value, true, 4, 16, 1, std::nullopt));
            out.arguments.push_back(a);
        }
        t.passes.push_back(std::move(out));
        s.leave();
    }
    ZEMT_TRY(std::optional<std::string_view> name, s.read_string_pointer(u32(head, 0)));
    if (name) t.name = std::string(*name);
    return t;
}

}  // namespace

std::string_view asset_name(const Asset& asset) {
    if (const auto* p = std::get_if<iw::ReferencePlaceholder>(&asset)) return p->name;
    if (const auto* n = std::get_if<iw::NamedAsset>(&asset)) return n->name;
    return std::visit([](const auto& r) -> std::string_view { return r.name; }, std::get<Record>(asset));
}

platform::Result<std::uint32_t> read_cod4_fx(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, FX, "fx", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t n = count(rec, 16) + count(rec, 20) + count(rec, 24);
        ZEMT_TRY(iw::StreamRef elems, s.read_array_pointer(u32(rec, 28), false, 4, 252, n, std::nullopt));
        for (std::uint64_t i = 0; i * 252 + 252 <= elems.bytes.size(); ++i) {
            s.enter(fmt::format("elem[{}]", i));
            ZEMT_TRY_VOID(read_fx_element(zone, elems.bytes.subspan(i * 252, 252), slot_of(s, elems, i * 252)));
            s.leave();
        }
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_cod4_impact_table(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, IMPACT, "impactfx", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef table, s.read_array_pointer(u32(rec, 4), false, 4, 132, 12, std::nullopt));
        for (std::uint64_t k = 0; k + 4 <= table.bytes.size(); k += 4)
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_TYPE, u32(table.bytes, k), slot_of(s, table, k)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_cod4_image(Cod4Zone& zone, std::uint8_t type) {
    std::uint64_t field_at = 0;
    auto index = read_framed(zone, type, IMAGE, "image", [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        field_at = at + 4;
        raw::GfxImage img;
        img.name = std::string(name);
        img.kind_byte = u8(rec, 0);
        img.flag_10 = u8(rec, 10) != 0;
        img.byte_11 = u8(rec, 11);
        img.width = u16(rec, 24);
        img.height = u16(rec, 26);
        img.depth = u16(rec, 28);
        img.byte_30 = u8(rec, 30);
        img.flag_31 = u8(rec, 31) != 0;
        zone.stream.push_block(0);
        ZEMT_TRY_VOID(read_load_definition(zone, u32(rec, 4), img));
        zone.stream.pop_block();
        return Asset(Record(std::move(img)));
    }, 32);
    if (!index) return index;
    // A later image whose load definition points at this field shares this one's pixels.
    if (auto key = zone.stream.slot_key_at(field_at)) zone.stream.register_alias(*key, iw::AliasAsset{*index});
    return index;
}

platform::Result<std::uint32_t> read_cod4_rawfile(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, RAWFILE, "", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        const std::int32_t length = field<std::int32_t>(rec, 4);
        const std::uint64_t n = length < 1 ? 1 : std::uint64_t(length) + 1;
        ZEMT_TRY(iw::StreamRef contents, zone.stream.read_array_pointer(u32(rec, 8), false, 1, 1, n, std::nullopt));
        raw::RawFile out{std::string(name), contents.bytes.empty() ? Bytes{} : contents.bytes.first(contents.bytes.size() - 1)};
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_cod4_physpreset(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, PHYSPRESET, "", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(zone.stream.read_string_pointer(u32(rec, 28)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_cod4_xmodel_pieces(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, PIECES, "", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(read_pieces_array(zone, rec));
        return named(type, name);
    });
}

namespace detail {

platform::Status read_pieces_array(Cod4Zone& zone, Bytes rec) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef pieces, s.read_array_pointer(u32(rec, 8), false, 4, 16, count(rec, 4), std::nullopt));
    for (std::uint64_t k = 0; k + 16 <= pieces.bytes.size(); k += 16)
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, XMODEL_TYPE, u32(pieces.bytes, k), slot_of(s, pieces, k)));
    return {};
}

platform::Status read_model_pieces(Cod4Zone& zone, Bytes rec) {
    ZEMT_TRY_VOID(zone.stream.read_string_pointer(u32(rec, 0)));
    return read_pieces_array(zone, rec);
}

}  // namespace detail

platform::Result<std::uint32_t> read_cod4_comworld(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, COMWORLD, "comworld", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::ComWorld out{std::string(name), {}};
        ZEMT_TRY(iw::StreamRef lights, s.read_array_pointer(u32(rec, 12), false, 4, 68, u32(rec, 8), std::nullopt));
        out.lights.reserve(lights.bytes.size() / 68);
        for (std::uint64_t k = 0; k + 68 <= lights.bytes.size(); k += 68) {
            const Bytes l = lights.bytes.subspan(k, 68);
            raw::ComWorldLight light;
            light.kind = u8(l, 0);
            light.byte_2 = u8(l, 2);
            light.colour = vec3(l, 4);
            light.direction = vec3(l, 16);
            light.origin = vec3(l, 28);
            light.radius = f32(l, 40);
            light.outer_cos = f32(l, 44);
            light.inner_cos = f32(l, 48);
            ZEMT_TRY(std::optional<std::string_view> n, s.read_string_pointer(u32(l, 64)));
            if (n) light.name = std::string(*n);
            out.lights.push_back(std::move(light));
        }
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_cod4_material(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, MATERIAL, "material", [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::Material m;
        m.name = std::string(name);
        m.game_flags = u8(rec, 4);
        m.sort_key = u8(rec, 5);
        m.surface_type_bits = u32(rec, 16);
        std::memcpy(m.state_bits_entry.data(), rec.data() + 24, 34);
        m.byte_61 = u8(rec, 61);
        m.camera_region = u8(rec, 62);
        ZEMT_TRY(m.technique_set, iw::read_asset_ref(zone, TECHSET_TYPE, u32(rec, 64), at + 64));
        if (m.technique_set && *m.technique_set < zone.assets.size())
            m.technique_set_name = std::string(asset_name(zone.assets[*m.technique_set]));

        ZEMT_TRY(iw::StreamRef textures, s.read_array_pointer(u32(rec, 68), true, 4, 12, u8(rec, 58), std::nullopt));
        for (std::uint64_t k = 0; k + 12 <= textures.bytes.size(); k += 12) {
            const Bytes e = textures.bytes.subspan(k, 12);
            if (textures.read_now) {
                ZEMT_TRY(raw::MaterialTexture t, read_texture_entry(zone, e, position_of(s, e)));
                m.textures.push_back(t);
            } else {
                m.textures.push_back({std::nullopt, u32(e, 0), u8(e, 4), u8(e, 5), u8(e, 6), u8(e, 7)});
            }
        }
        ZEMT_TRY(iw::StreamRef constants, s.read_array_pointer(u32(rec, 72), true, 16, 32, u8(rec, 59), std::nullopt));
        for (std::uint64_t k = 0; k + 32 <= constants.bytes.size(); k += 32) {
            const Bytes c = constants.bytes.subspan(k, 32);
            const Bytes name_bytes = c.subspan(4, 12);
            const auto nul = std::find(name_bytes.begin(), name_bytes.end(), std::uint8_t{0});
            raw::MaterialConstant mc;
            mc.name = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(name_bytes.data()),
                                                            static_cast<std::size_t>(nul - name_bytes.begin())));
            for (int i = 0; i < 4; ++i) mc.value[i] = f32(c, 16 + 4 * i);
            m.constants.push_back(std::move(mc));
        }
        ZEMT_TRY(iw::StreamRef bits, s.read_array_pointer(u32(rec, 76), true, 4, 8, u8(rec, 60), std::nullopt));
        for (std::uint64_t k = 0; k + 8 <= bits.bytes.size(); k += 8)
            m.state_bits.emplace_back(u32(bits.bytes, k), u32(bits.bytes, k + 4));
        return Asset(Record(std::move(m)));
    });
}

platform::Result<std::uint32_t> read_cod4_techset(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, TECHSET, "techset", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::MaterialTechniqueSet set;
        set.name = std::string(name);
        set.header_byte_4 = u8(rec, 4);
        for (std::uint8_t i = 0; i < 34; ++i) {
            ZEMT_TRY(bool read_now, iw::fields::technique_inline(s, u32(rec, 12 + 4 * std::size_t{i})));
            if (!read_now) continue;
            s.enter(fmt::format("technique[{}]", i));
            ZEMT_TRY(raw::Technique t, read_technique(zone, i));
            set.techniques.push_back(std::move(t));
            s.leave();
        }
        return Asset(Record(std::move(set)));
    });
}

platform::Result<std::optional<raw::ShaderProgram>> read_cod4_shader(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 16, 1, std::nullopt));
    if (ref.null || !ref.read_now || ref.bytes.size() < 16) return std::optional<raw::ShaderProgram>{};
    raw::ShaderProgram out;
    ZEMT_TRY(std::optional<std::string_view> name, s.read_string_pointer(u32(ref.bytes, 0)));
    if (name) out.name = std::string(*name);
    ZEMT_TRY(iw::StreamRef words, s.read_array_pointer(u32(ref.bytes, 8), false, 4, 4, u16(ref.bytes, 12), std::nullopt));
    out.program.resize(words.bytes.size() / 4);
    if (!out.program.empty()) std::memcpy(out.program.data(), words.bytes.data(), out.program.size() * 4);
    return std::optional<raw::ShaderProgram>(std::move(out));
}

platform::Result<std::uint32_t> read_iw3_mapents(Cod4Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, s.read_struct(MAPENTS));
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 0)));
    ZEMT_TRY(iw::StreamRef text, s.read_array_pointer(u32(rec, 4), false, 1, 1, u32(rec, 8), std::nullopt));
    s.pop_block();
    const auto nul = std::find(text.bytes.begin(), text.bytes.end(), std::uint8_t{0});
    const Bytes cut = text.bytes.first(static_cast<std::size_t>(nul - text.bytes.begin()));
    const std::string_view entities = iw::valid_utf8_prefix(cut);
    if (entities.size() != cut.size()) return platform::fail(s.stream_error_static("entity string is not UTF-8"));
    return iw::add_zone_asset(zone, type, name, Asset(Record(raw::MapEnts{std::string(without_commas(name)), entities})));
}

platform::Result<std::uint32_t> read_iw3_lightdef(Cod4Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, s.read_struct(LIGHTDEF));
    const std::uint64_t at = position_of(s, rec);
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 0)));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, IMAGE_TYPE, u32(rec, 4), at + 4));
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, without_commas(name)));
}

platform::Result<std::uint32_t> read_iw3_gameworld_mp(Cod4Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::uint32_t pointer, s.read_stream_u32());
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, pointer));
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, without_commas(name)));
}

iw::AssetReader<Iw3Game> Iw3Game::reader(std::uint8_t type) {
    switch (type) {
        case 0: return &read_cod4_xmodel_pieces;
        case 1: return &read_cod4_physpreset;
        case 2: return &read_cod4_xanim;
        case 3: return &read_iw3_xmodel;
        case 4: return &read_cod4_material;
        case 5: return &read_cod4_techset;
        case 6: return &read_cod4_image;
        case 7: return &read_cod4_sound_alias_list;
        case 8: return &read_cod4_sound_curve;
        case 9: return &read_cod4_loaded_sound;
        case 10:
        case 11: return &read_iw3_clipmap;
        case 12: return &read_cod4_comworld;
        case 14: return &read_iw3_gameworld_mp;
        case 15: return &read_iw3_mapents;
        case 16: return &read_iw3_gfxworld;
        case 17: return &read_iw3_lightdef;
        case 20: return &read_cod4_menu_list;
        case 21: return &read_cod4_menu;
        case 23: return &read_iw3_weapon;
        case 25: return &read_cod4_fx;
        case 26: return &read_cod4_impact_table;
        case 31: return &read_cod4_rawfile;
        default: return nullptr;
    }
}

}  // namespace zemt::bake::cod4::zone
