// The smaller per-map assets beside the world: the common world with the
// map's primary lights, the multiplayer game world (its glass pieces walked,
// only the name kept) and the effects world with the map's glass system.

#include "platform/saturating.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType COM_WORLD_RECORD{24, 4, "zemt_bake::mw2::zone::raw::ComWorld"};
constexpr iw::RecordType GAME_WORLD_MP_RECORD{16, 4, "zemt_bake::mw2::zone::raw::GameWorldMp"};
constexpr iw::RecordType FX_WORLD_RECORD{176, 4, "zemt_bake::mw2::zone::raw::FxWorld"};

// Rounds up to a multiple of a power of two, in 64 bits so that the largest
// u32 does not wrap to 0.
std::uint64_t round_up_to(std::uint64_t v, std::uint64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

}  // namespace

platform::Result<std::uint32_t> read_mw2_com_world(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, COM_WORLD_RECORD, "comworld", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::ComWorld out{std::string(name), {}};
        ZEMT_TRY(iw::StreamRef lights, follow(s, rec, 16, false, 4, 72, field<std::uint32_t>(rec, 12)));
        const iw::RawRecords records = fresh_elements(lights, 72);
        out.lights.reserve(records.size());
        for (std::uint64_t k = 0; k < records.size(); ++k) {
            const Bytes l = records[k];
            raw::PrimaryLight light;
            light.light_type = field<std::uint8_t>(l, 0);
            light.extra_bytes = {field<std::uint8_t>(l, 1), field<std::uint8_t>(l, 2)};
            light.color = floats_at<3>(l, 4);
            light.dir = floats_at<3>(l, 16);
            light.origin = floats_at<3>(l, 28);
            light.radius = field<float>(l, 40);
            light.cos_half_fov_outer = field<float>(l, 44);
            light.cos_half_fov_inner = field<float>(l, 48);
            ZEMT_TRY(std::optional<std::string_view> def, s.read_string_pointer(ptr(l, 64)));
            if (def) light.def_name = std::string(*def);
            out.lights.push_back(std::move(light));
        }
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_mw2_game_world_mp(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, GAME_WORLD_MP_RECORD, "gameworld_mp", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef glass, follow(s, rec, 8, false, 4, 144, 1));
        const iw::RawRecords glass_records = fresh_elements(glass, 144);
        if (!glass_records.empty()) {
            const Bytes g = glass_records[0];
            ZEMT_TRY_VOID(follow(s, g, 0, false, 4, 12, field<std::uint32_t>(g, 8)));
            ZEMT_TRY(iw::StreamRef names, follow(s, g, 24, false, 4, 24, field<std::uint32_t>(g, 16)));
            const iw::RawRecords name_records = fresh_elements(names, 24);
            for (std::uint64_t k = 0; k < name_records.size(); ++k) {
                const Bytes n = name_records[k];
                ZEMT_TRY_VOID(skip_string(s, n, 0));
                ZEMT_TRY_VOID(follow(s, n, 16, false, 2, 2, field<std::uint16_t>(n, 10)));
            }
        }
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_fx_world(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, FX_WORLD_RECORD, "fxworld", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::FxWorld out;
        out.name = std::string(name);
        out.init_piece_count = field<std::uint32_t>(rec, 28);
        ZEMT_TRY(iw::StreamRef defs, follow(s, rec, 56, false, 4, 48, field<std::uint32_t>(rec, 16)));
        const iw::RawRecords def_records = fresh_elements(defs, 48);
        out.glass_defs.reserve(def_records.size());
        for (std::uint64_t k = 0; k < def_records.size(); ++k) {
            const Bytes d = def_records[k];
            const std::uint64_t at = position_of(s, defs.bytes) + 48 * k;
            raw::FxGlassDef def;
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::PhysPreset), ptr(d, 40), at + 40));
            ZEMT_TRY(def.material, iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::Material), ptr(d, 24), at + 24));
            ZEMT_TRY(def.shattered_material,
                     iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::Material), ptr(d, 32), at + 32));
            def.half_thickness = field<float>(d, 0);
            def.tex_vecs = floats_at<4>(d, 4);
            out.glass_defs.push_back(def);
        }
        const std::uint64_t pieces = field<std::uint32_t>(rec, 20), piece_words = field<std::uint32_t>(rec, 24);
        s.reserve_runtime_array(ptr(rec, 64), 4, 32, pieces);
        s.reserve_runtime_array(ptr(rec, 72), 4, 32, pieces);
        s.reserve_runtime_array(ptr(rec, 80), 4, 36, pieces);
        s.reserve_runtime_array(ptr(rec, 88), 4, 4, field<std::uint32_t>(rec, 44));
        s.reserve_runtime_array(ptr(rec, 96), 4, 4, piece_words);
        s.reserve_runtime_array(ptr(rec, 104), 4, 4, platform::sat_mul(field<std::uint32_t>(rec, 32), piece_words));
        s.reserve_runtime_array(ptr(rec, 112), 16, 1, round_up_to(pieces, 16));
        s.reserve_runtime_array(ptr(rec, 120), 4, 12, pieces);
        s.reserve_runtime_array(ptr(rec, 128), 16, 4, round_up_to(pieces, 4));
        ZEMT_TRY_VOID(follow(s, rec, 136, false, 2, 2, out.init_piece_count));
        ZEMT_TRY(iw::StreamRef states, follow(s, rec, 144, false, 4, 52, out.init_piece_count));
        ZEMT_TRY(iw::StreamRef geo, follow(s, rec, 152, false, 4, 4, field<std::uint32_t>(rec, 52)));
        out.init_piece_states = states.bytes;
        out.init_geo_data = geo.bytes;
        return Asset(Record(std::move(out)));
    });
}

}  // namespace zemt::bake::mw2::zone
