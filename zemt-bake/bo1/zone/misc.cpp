// The Black Ops readers of the types that keep a record of their own outside
// the materials and the map records (images, world lights, entity text, raw
// files), and of the types walked only so the stream stays in step (model
// pieces, physics presets and constraints, destructibles, animations,
// sounds, game worlds, light definitions, fonts, localized strings, effects,
// impact tables, string tables, globals and glass).

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType PIECES_HEADER = header(12, "zemt_bake::bo1::zone::raw::XModelPieces");
constexpr iw::RecordType PHYSPRESET_HEADER = header(84, "zemt_bake::bo1::zone::raw::PhysPreset");
constexpr iw::RecordType CONSTRAINTS_BODY = header(2688, "zemt_bake::bo1::zone::raw::PhysConstraints");
constexpr iw::RecordType DESTRUCTIBLE_HEADER = header(24, "zemt_bake::bo1::zone::raw::DestructibleDef");
constexpr iw::RecordType XANIM_HEADER = header(104, "zemt_bake::bo1::zone::raw::XAnimParts");
constexpr iw::RecordType IMAGE_HEADER = header(52, "zemt_bake::bo1::zone::raw::GfxImage");
constexpr iw::RecordType LOAD_DEF_HEAD = header(12, "zemt_bake::bo1::zone::raw::GfxImageLoadDefHead");
constexpr iw::RecordType SND_BANK_HEADER = header(40, "zemt_bake::bo1::zone::raw::SndBank");
constexpr iw::RecordType SND_PATCH_HEADER = header(20, "zemt_bake::bo1::zone::raw::SndPatch");
constexpr iw::RecordType COMWORLD_HEADER = header(64, "zemt_bake::bo1::zone::raw::ComWorld");
constexpr iw::RecordType GAMEWORLD_SP_HEADER = header(44, "zemt_bake::bo1::zone::raw::GameWorldSp");
constexpr iw::RecordType GAMEWORLD_MP_HEADER = header(44, "zemt_bake::bo1::zone::raw::GameWorldMp");
constexpr iw::RecordType MAPENTS_HEADER = header(12, "zemt_bake::bo1::zone::raw::MapEnts");
constexpr iw::RecordType LIGHTDEF_HEADER = header(16, "zemt_bake::bo1::zone::raw::GfxLightDef");
constexpr iw::RecordType FONT_HEADER = header(24, "zemt_bake::bo1::zone::raw::Font");
constexpr iw::RecordType FX_HEADER = header(60, "zemt_bake::bo1::zone::raw::FxEffectDef");
constexpr iw::RecordType IMPACT_HEADER = header(8, "zemt_bake::bo1::zone::raw::FxImpactTable");
constexpr iw::RecordType RAWFILE_HEADER = header(12, "zemt_bake::bo1::zone::raw::RawFile");
constexpr iw::RecordType STRINGTABLE_HEADER = header(20, "zemt_bake::bo1::zone::raw::StringTable");
constexpr iw::RecordType XGLOBALS_HEADER = header(40, "zemt_bake::bo1::zone::raw::XGlobals");
constexpr iw::RecordType GLASSES_HEADER = header(56, "zemt_bake::bo1::zone::raw::Glasses");

// ---- model pieces, physics, destructibles ----

// The pieces of a model pieces record: count(+4) 16-byte pieces at +8,
// each naming a model at +0.
platform::Status walk_piece_models(Bo1Zone& zone, Bytes rec) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef pieces, own_array(s, u32(rec, 8), 4, 16, count(rec, 4)));
    const iw::RawRecords list = fresh_records(pieces, 16);
    for (std::uint64_t k = 0; k < list.size(); ++k)
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, XMODEL_TYPE, u32(list[k], 0), slot_of(s, pieces, 16 * k)));
    return {};
}

// One 312-byte piece of a destructible: five stages of 48 bytes, then the
// piece's own references and strings.
platform::Status walk_destructible_piece(Bo1Zone& zone, Bytes piece) {
    iw::ZoneStream& s = zone.stream;
    for (std::size_t stage = 0; stage < 240; stage += 48) {
        ZEMT_TRY_VOID(walk_ref(zone, FX_TYPE, piece, stage + 16));
        for (std::size_t off : {20, 24, 28}) ZEMT_TRY_VOID(read_string(s, piece, stage + off));
        for (std::size_t off : {32, 36, 40}) ZEMT_TRY_VOID(walk_ref(zone, XMODEL_TYPE, piece, stage + off));
        ZEMT_TRY_VOID(walk_ref(zone, PHYSPRESET_TYPE, piece, stage + 44));
    }
    ZEMT_TRY_VOID(walk_ref(zone, PHYSCONSTRAINTS_TYPE, piece, 268));
    ZEMT_TRY_VOID(read_string(s, piece, 276));
    ZEMT_TRY_VOID(walk_ref(zone, FX_TYPE, piece, 280));
    return read_string(s, piece, 284);
}

// ---- images ----

const raw::GfxImage* image_record(const Bo1Zone& zone, std::uint32_t index) {
    if (index >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<Record>(&zone.assets[index]);
    return r ? std::get_if<raw::GfxImage>(r) : nullptr;
}

// The load definition at header +0, with the temp block current: a 12-byte
// head and its pixels read now, or an alias to pixels or to an image read
// before.
platform::Status read_load_definition(Bo1Zone& zone, std::uint32_t pointer, raw::GfxImage& img) {
    iw::ZoneStream& s = zone.stream;
    if (pointer == 0) return {};
    if (pointer == INLINE || pointer == INSERT) {
        const bool insert = pointer == INSERT;
        ++(insert ? s.insert_pointers : s.inline_pointers);
        const std::uint64_t key = insert ? s.reserve_alias_slot() : 0;
        ZEMT_TRY(Bytes head, s.read_struct(LOAD_DEF_HEAD));
        img.head_byte_0 = u8(head, 0);
        img.head_byte_1 = u8(head, 1);
        img.head_code = u32(head, 4);
        const std::uint64_t size = count(head, 8);
        if (size > s.zone.size() - std::min<std::uint64_t>(s.cursor, s.zone.size()))
            return platform::fail(s.stream_error(fmt::format("image data of {} bytes cannot fit the zone", size)));
        ZEMT_TRY(Bytes data, s.read_stream_bytes(size));
        img.data = data;
        if (insert) {
            iw::AliasData target{std::nullopt, size};
            if (!data.empty()) target.stream_position = position_of(s, data);
            s.register_alias(key, target);
        }
        return {};
    }
    ++s.offset_pointers;
    ZEMT_TRY(iw::AliasTarget target, s.resolve_alias(pointer));
    if (const auto* d = std::get_if<iw::AliasData>(&target)) {
        if (d->stream_position) {
            ZEMT_TRY(img.data, s.zone_slice(*d->stream_position, d->size));
        } else {
            img.data = Bytes{};
        }
    } else if (const raw::GfxImage* other = image_record(zone, std::get<iw::AliasAsset>(target).index)) {
        img.data = other->data;
        img.head_byte_0 = other->head_byte_0;
        img.head_byte_1 = other->head_byte_1;
        img.head_code = other->head_code;
    }
    return {};
}

// ---- game worlds ----

// The tree of a game world, depth first (a node's +8 subtree before its +12
// one) with a stack of its own: a hostile zone nests as deep as its bytes
// allow. Each task is a pointer to follow (count nodes, shared or not) or the
// nodes of an array read just now, walked from `next`.
platform::Status walk_game_world_tree(iw::ZoneStream& s, std::uint32_t pointer, std::uint64_t n) {
    struct Task {
        std::uint32_t pointer = 0;
        std::uint64_t count = 1;
        bool shared = true;
        iw::RawRecords nodes;
        std::uint64_t next = 0;
        bool is_nodes = false;
    };
    std::vector<Task> stack;
    stack.push_back({pointer, n, false, {}, 0, false});
    while (!stack.empty()) {
        if (!stack.back().is_nodes) {
            const Task t = stack.back();
            stack.pop_back();
            ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(t.pointer, t.shared, 4, 16, t.count, std::nullopt));
            const iw::RawRecords nodes = fresh_records(ref, 16);
            if (!nodes.empty()) stack.push_back({0, 0, true, nodes, 0, true});
            continue;
        }
        Task& t = stack.back();
        if (t.next == t.nodes.size()) {
            stack.pop_back();
            continue;
        }
        const Bytes node = t.nodes[t.next++];
        if (field<std::int32_t>(node, 0) < 0) {
            ZEMT_TRY_VOID(own_array(s, u32(node, 12), 2, 2, u32(node, 8)));
            continue;
        }
        // `t` is not used past here: the pushes may move the stack.
        const std::uint32_t second = u32(node, 12), first = u32(node, 8);
        stack.push_back({second, 1, true, {}, 0, false});
        stack.push_back({first, 1, true, {}, 0, false});
    }
    return {};
}

// ---- effects ----

// One visual of an element, by the element's kind: a model, a string or a material.
platform::Status walk_fx_visual(Bo1Zone& zone, std::uint8_t kind, std::uint32_t pointer,
                                std::optional<std::uint64_t> slot) {
    if (kind == 7) return ignore_value(iw::read_asset_ref(zone, XMODEL_TYPE, pointer, slot));
    if (kind == 10 || kind == 12) return ignore_value(zone.stream.read_string_pointer(pointer));
    if (kind <= 6) return ignore_value(iw::read_asset_ref(zone, MATERIAL_TYPE, pointer, slot));
    return {};
}

// One 292-byte element read just now.
platform::Status walk_fx_element(Bo1Zone& zone, Bytes e) {
    iw::ZoneStream& s = zone.stream;
    const std::uint64_t at = position_of(s, e);
    ZEMT_TRY_VOID(own_array(s, u32(e, 188), 4, 96, std::uint64_t{u8(e, 186)} + 1));
    ZEMT_TRY_VOID(own_array(s, u32(e, 192), 4, 48, std::uint64_t{u8(e, 187)} + 1));
    const std::uint8_t kind = u8(e, 184), visuals = u8(e, 185);
    if (kind == 11) {
        ZEMT_TRY(iw::StreamRef arr, own_array(s, u32(e, 196), 4, 8, visuals));
        const iw::RawRecords pairs = fresh_records(arr, 8);
        for (std::uint64_t k = 0; k < pairs.size(); ++k)
            for (std::size_t m : {0, 4})
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(pairs[k], m), slot_of(s, arr, 8 * k + m)));
    } else if (visuals < 2) {
        ZEMT_TRY_VOID(walk_fx_visual(zone, kind, u32(e, 196), at + 196));
    } else {
        ZEMT_TRY(iw::StreamRef arr, own_array(s, u32(e, 196), 4, 4, visuals));
        const iw::RawRecords list = fresh_records(arr, 4);
        for (std::uint64_t k = 0; k < list.size(); ++k)
            ZEMT_TRY_VOID(walk_fx_visual(zone, kind, u32(list[k], 0), slot_of(s, arr, 4 * k)));
    }
    for (std::size_t off : {224, 228, 232, 252}) ZEMT_TRY_VOID(read_string(s, e, off));
    ZEMT_TRY(iw::StreamRef trail, own_array(s, u32(e, 256), 4, 28, 1));
    if (trail.read_now && trail.bytes.size() == 28) {
        ZEMT_TRY_VOID(own_array(s, u32(trail.bytes, 16), 4, 20, count(trail.bytes, 12)));
        ZEMT_TRY_VOID(own_array(s, u32(trail.bytes, 24), 2, 2, count(trail.bytes, 20)));
    }
    return read_string(s, e, 280);
}

// ---- sounds ----

// One 84-byte alias read just now: its strings, then its sound file.
platform::Status walk_sound_alias(iw::ZoneStream& s, Bytes alias) {
    for (std::size_t off : {0, 8, 12}) ZEMT_TRY_VOID(read_string(s, alias, off));
    ZEMT_TRY(iw::StreamRef file, s.read_array_pointer(u32(alias, 16), true, 4, 8, 1, std::nullopt));
    if (!file.read_now || file.bytes.size() < 8) return {};
    if (u8(file.bytes, 4) == 1) {
        ZEMT_TRY(iw::StreamRef loaded, s.read_array_pointer(u32(file.bytes, 0), true, 4, 60, 1, std::nullopt));
        if (!loaded.read_now || loaded.bytes.size() < 60) return {};
        const Bytes l = loaded.bytes;
        ZEMT_TRY_VOID(read_string(s, l, 0));
        ZEMT_TRY_VOID(own_array(s, u32(l, 48), 4, 4, u32(l, 44)));
        return ignore_value(s.read_array_pointer(u32(l, 56), false, 2048, 1, u32(l, 52), std::uint8_t{6}));
    }
    ZEMT_TRY(iw::StreamRef streamed, s.read_array_pointer(u32(file.bytes, 0), true, 4, 8, 1, std::nullopt));
    if (!streamed.read_now || streamed.bytes.size() < 8) return {};
    ZEMT_TRY_VOID(read_string(s, streamed.bytes, 0));
    ZEMT_TRY(iw::StreamRef data, s.read_array_pointer(u32(streamed.bytes, 4), true, 4, 12, 1, std::nullopt));
    if (!data.read_now || data.bytes.size() < 12) return {};
    ZEMT_TRY_VOID(read_string(s, data.bytes, 0));
    return ignore_value(s.read_array_pointer(u32(data.bytes, 4), false, 2048, 1, u32(data.bytes, 8), std::uint8_t{5}));
}

}  // namespace

std::string_view asset_name(const Asset& asset) {
    if (const auto* p = std::get_if<iw::ReferencePlaceholder>(&asset)) return p->name;
    if (const auto* n = std::get_if<iw::NamedAsset>(&asset)) return n->name;
    return std::visit([](const auto& r) -> std::string_view { return r.name; }, std::get<Record>(asset));
}

platform::Result<std::uint32_t> read_bo1_xmodel_pieces(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {PIECES_HEADER}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(walk_piece_models(zone, rec));
        return named(type, name);
    });
}

platform::Status read_bo1_model_pieces(Bo1Zone& zone, Bytes rec) {
    ZEMT_TRY_VOID(read_string(zone.stream, rec, 0));
    return walk_piece_models(zone, rec);
}

platform::Status detail::walk_constraint(Bo1Zone& zone, Bytes constraint, std::optional<std::uint64_t> slot) {
    ZEMT_TRY_VOID(read_string(zone.stream, constraint, 20));
    ZEMT_TRY_VOID(read_string(zone.stream, constraint, 36));
    return ignore_value(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(constraint, 140), slot));
}

platform::Result<std::uint32_t> read_bo1_phys_preset(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {PHYSPRESET_HEADER}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(read_string(zone.stream, rec, 28));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_phys_constraints(Bo1Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(std::uint32_t name_pointer, s.read_stream_u32());
    ZEMT_TRY_VOID(s.read_stream_u32());
    ZEMT_TRY(Bytes body, s.read_struct(CONSTRAINTS_BODY));
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, name_pointer));
    s.enter(labelled("physconstraints", name));
    for (std::size_t at = 0; at < 2688; at += 168) ZEMT_TRY_VOID(walk_constraint(zone, body.subspan(at, 168), std::nullopt));
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, name));
}

platform::Result<std::uint32_t> read_bo1_destructible_def(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {DESTRUCTIBLE_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY_VOID(walk_ref(zone, XMODEL_TYPE, rec, 4));
        ZEMT_TRY_VOID(walk_ref(zone, XMODEL_TYPE, rec, 8));
        ZEMT_TRY(iw::StreamRef pieces, own_array(s, u32(rec, 16), 4, 312, count(rec, 12)));
        const iw::RawRecords list = fresh_records(pieces, 312);
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            s.enter(indexed("piece", k));
            ZEMT_TRY_VOID(walk_destructible_piece(zone, list[k]));
            s.leave();
        }
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_xanim_parts(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {XANIM_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const bool byte_indices = u16(rec, 14) < 256;
        // Each array at the alignment of its elements, the 8-byte ones at 4.
        auto array = [&](std::size_t pointer_at, std::uint64_t size, std::uint64_t n) {
            return own_array(s, u32(rec, pointer_at), std::min<std::uint64_t>(size, 4), size, n);
        };
        ZEMT_TRY_VOID(array(64, 2, u8(rec, 33)));
        ZEMT_TRY_VOID(array(96, 8, u8(rec, 34)));
        ZEMT_TRY(iw::StreamRef delta, own_array(s, u32(rec, 100), 4, 8, 1));
        if (delta.read_now && delta.bytes.size() == 8) {
            ZEMT_TRY_VOID(read_xanim_translation_part(s, u32(delta.bytes, 0), byte_indices));
            ZEMT_TRY_VOID(read_xanim_quaternion_part(s, u32(delta.bytes, 4), byte_indices));
        }
        ZEMT_TRY_VOID(array(68, 1, u16(rec, 4)));
        ZEMT_TRY_VOID(array(72, 2, u16(rec, 6)));
        ZEMT_TRY_VOID(array(76, 4, u16(rec, 8)));
        ZEMT_TRY_VOID(array(80, 2, u32(rec, 40)));
        ZEMT_TRY_VOID(array(84, 1, u16(rec, 10)));
        ZEMT_TRY_VOID(array(88, 4, u16(rec, 12)));
        ZEMT_TRY_VOID(array(92, byte_indices ? 1 : 2, u32(rec, 44)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_image(Bo1Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    std::uint64_t header_at = 0;
    auto index = read_framed(zone, type, {IMAGE_HEADER, true, false, 44}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        header_at = position_of(s, rec);
        raw::GfxImage img;
        img.name = std::string(without_commas(name));
        img.header_byte_4 = u8(rec, 4);
        img.header_byte_5 = u8(rec, 5);
        img.header_byte_6 = u8(rec, 6);
        img.header_flag_7 = u8(rec, 7) != 0;
        img.header_flag_10 = u8(rec, 10) != 0;
        img.width = u16(rec, 20);
        img.height = u16(rec, 22);
        img.depth = u16(rec, 24);
        // The head lands in the temp block, which hands its room back.
        s.push_block(0);
        ZEMT_TRY_VOID(read_load_definition(zone, u32(rec, 0), img));
        s.pop_block();
        return Asset(Record(std::move(img)));
    });
    if (!index) return index;
    // A later alias to the header reaches this image.
    if (auto key = s.slot_key_at(header_at)) s.register_alias(*key, iw::AliasAsset{*index});
    return index;
}

platform::Result<std::uint32_t> read_bo1_snd_bank(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {SND_BANK_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t lists_count = u32(rec, 4);
        ZEMT_TRY(iw::StreamRef lists, own_array(s, u32(rec, 8), 4, 20, lists_count));
        const iw::RawRecords list = fresh_records(lists, 20);
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            s.enter(indexed("alias_list", k));
            ZEMT_TRY_VOID(read_string(s, list[k], 0));
            ZEMT_TRY(iw::StreamRef aliases, s.read_array_pointer(u32(list[k], 8), true, 4, 84, count(list[k], 12), std::nullopt));
            const iw::RawRecords each = fresh_records(aliases, 84);
            for (std::uint64_t a = 0; a < each.size(); ++a) ZEMT_TRY_VOID(walk_sound_alias(s, each[a]));
            s.leave();
        }
        ZEMT_TRY_VOID(own_array(s, u32(rec, 12), 4, 4, lists_count));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 28), 4, 96, u32(rec, 24)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 36), 4, 348, u32(rec, 32)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_snd_patch(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {SND_PATCH_HEADER}, [&](Bytes, std::string_view name) -> platform::Result<Asset> { return named(type, name); });
}

platform::Result<std::uint32_t> read_bo1_com_world(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {COMWORLD_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::ComWorld out{std::string(without_commas(name)), {}};
        ZEMT_TRY(iw::StreamRef lights, own_array(s, u32(rec, 12), 4, 220, u32(rec, 8)));
        const iw::RawRecords list = iw::raw_array_to_vec(lights.bytes, 220);
        out.primary_lights.reserve(list.size());
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            const Bytes l = list[k];
            raw::ZonePrimaryLight light;
            if (lights.read_now) {
                ZEMT_TRY(std::optional<std::string_view> def, s.read_string_pointer(u32(l, 216)));
                if (def) light.def_name = std::string(*def);
            }
            light.colour = floats_at<3>(l, 8);
            light.direction = floats_at<3>(l, 20);
            light.origin = floats_at<3>(l, 32);
            light.radius = f32_at(l, 44);
            light.spot_values = floats_at<2>(l, 48);
            light.light_type = u8(l, 0);
            light.byte_at_2 = u8(l, 2);
            out.primary_lights.push_back(std::move(light));
        }
        ZEMT_TRY_VOID(own_array(s, u32(rec, 36), 4, 8, u32(rec, 32)));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 60), 4, 12, u32(rec, 56)));
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_bo1_game_world(Bo1Zone& zone, std::uint8_t type) {
    const iw::RecordType& h = type == 14 ? GAMEWORLD_SP_HEADER : GAMEWORLD_MP_HEADER;
    return read_framed(zone, type, {h, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t n = u32(rec, 4);
        // The node array holds 128 more nodes than the count says.
        ZEMT_TRY(iw::StreamRef nodes, own_array(s, u32(rec, 8), 4, 128, n + 128));
        const iw::RawRecords list = fresh_records(nodes, 128);
        for (std::uint64_t k = 0; k < list.size(); ++k)
            ZEMT_TRY_VOID(s.read_array_pointer(u32(list[k], 64), true, 4, 12, u16(list[k], 62), std::nullopt));
        s.reserve_runtime_array(u32(rec, 12), 16, 16, n + 128);
        ZEMT_TRY_VOID(own_array(s, u32(rec, 20), 2, 2, n));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 24), 2, 2, n));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 32), 1, 1, count(rec, 28)));
        ZEMT_TRY_VOID(walk_game_world_tree(s, u32(rec, 40), count(rec, 36)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_map_ents(Bo1Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes rec, s.read_struct(MAPENTS_HEADER));
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 0)));
    ZEMT_TRY(iw::StreamRef text, own_array(s, u32(rec, 4), 1, 1, count(rec, 8)));
    s.pop_block();
    const auto nul = std::find(text.bytes.begin(), text.bytes.end(), std::uint8_t{0});
    const Bytes cut = text.bytes.first(static_cast<std::size_t>(nul - text.bytes.begin()));
    const std::string_view entities = iw::valid_utf8_prefix(cut);
    if (entities.size() != cut.size()) return platform::fail(s.stream_error_static("entity string is not UTF-8"));
    return iw::add_zone_asset(zone, type, name,
                              Asset(Record(raw::MapEnts{std::string(without_commas(name)), entities})));
}

platform::Result<std::uint32_t> read_bo1_light_def(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {LIGHTDEF_HEADER}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(walk_ref(zone, IMAGE_TYPE, rec, 4));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_font(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {FONT_HEADER, true, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, rec, 12));
        ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, rec, 16));
        ZEMT_TRY_VOID(zone.stream.read_array_pointer(u32(rec, 20), true, 4, 24, count(rec, 8), std::nullopt));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_localize(Bo1Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    s.align_block(4);
    ZEMT_TRY(Bytes rec, s.read_stream_bytes(8));
    s.push_block(4);
    // The value is stored before the name.
    ZEMT_TRY_VOID(read_string(s, rec, 0));
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 4)));
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, name));
}

platform::Result<std::uint32_t> read_bo1_fx_effect_def(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {FX_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t n = count(rec, 16) + count(rec, 20) + count(rec, 24);
        ZEMT_TRY(iw::StreamRef elems, own_array(s, u32(rec, 28), 4, 292, n));
        const iw::RawRecords list = fresh_records(elems, 292);
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            s.enter(indexed("elem", k));
            ZEMT_TRY_VOID(walk_fx_element(zone, list[k]));
            s.leave();
        }
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_impact_fx(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {IMPACT_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        // Always 21 tables of 140 bytes: 735 effect references.
        ZEMT_TRY(iw::StreamRef table, own_array(s, u32(rec, 4), 4, 140, 21));
        const iw::RawRecords refs = fresh_records(table, 4);
        for (std::uint64_t k = 0; k < refs.size(); ++k)
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_TYPE, u32(refs[k], 0), slot_of(s, table, 4 * k)));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_raw_file(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {RAWFILE_HEADER}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        // The buffer holds the contents and one byte more.
        ZEMT_TRY(iw::StreamRef buffer, own_array(zone.stream, u32(rec, 8), 1, 1, count(rec, 4) + 1));
        const Bytes contents = buffer.bytes.empty() ? Bytes{} : buffer.bytes.first(buffer.bytes.size() - 1);
        return Asset(Record(raw::RawFile{std::string(without_commas(name)), contents}));
    });
}

platform::Result<std::uint32_t> read_bo1_string_table(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {STRINGTABLE_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::uint64_t cells = count(rec, 4) * count(rec, 8);  // each below 2^31
        ZEMT_TRY(iw::StreamRef table, own_array(s, u32(rec, 12), 4, 8, cells));
        const iw::RawRecords list = fresh_records(table, 8);
        for (std::uint64_t k = 0; k < list.size(); ++k) ZEMT_TRY_VOID(read_string(s, list[k], 0));
        ZEMT_TRY_VOID(own_array(s, u32(rec, 16), 2, 2, cells));
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_bo1_xglobals(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {XGLOBALS_HEADER}, [&](Bytes, std::string_view name) -> platform::Result<Asset> { return named(type, name); });
}

platform::Result<std::uint32_t> read_bo1_glasses(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {GLASSES_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef glasses, own_array(s, u32(rec, 8), 4, 124, u32(rec, 4)));
        const iw::RawRecords list = fresh_records(glasses, 124);
        for (std::uint64_t k = 0; k < list.size(); ++k) {
            const Bytes glass = list[k];
            ZEMT_TRY(iw::StreamRef def, s.read_array_pointer(u32(glass, 0), true, 4, 60, 1, std::nullopt));
            if (def.read_now && def.bytes.size() == 60) {
                const Bytes d = def.bytes;
                ZEMT_TRY_VOID(read_string(s, d, 0));
                for (std::size_t off : {28, 32, 36}) ZEMT_TRY_VOID(walk_ref(zone, MATERIAL_TYPE, d, off));
                for (std::size_t off : {40, 44, 48}) ZEMT_TRY_VOID(read_string(s, d, off));
                for (std::size_t off : {52, 56})
                    ZEMT_TRY_VOID(iw::read_asset_ref(zone, FX_TYPE, u32(d, off), std::nullopt));
            }
            ZEMT_TRY_VOID(own_array(s, u32(glass, 64), 4, 8, u8(glass, 61)));
        }
        return named(type, name);
    });
}

}  // namespace zemt::bake::bo1::zone
