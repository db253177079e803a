#include "zemt-bake/cod4/zone/sound.hpp"

#include <fmt/format.h>

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

constexpr iw::RecordType ALIAS_LIST{12, 4, "zemt_bake::cod4::zone::raw::SndAliasList"};
constexpr iw::RecordType CURVE{72, 4, "zemt_bake::cod4::zone::raw::SndCurve"};
constexpr iw::RecordType LOADED{44, 4, "zemt_bake::cod4::zone::raw::LoadedSound"};

platform::Status read_alias(Cod4Zone& zone, Bytes alias, std::uint64_t at) {
    iw::ZoneStream& s = zone.stream;
    for (std::size_t off : {0, 4, 8, 12}) ZEMT_TRY_VOID(read_string(s, alias, off));
    ZEMT_TRY(iw::StreamRef source, s.read_array_pointer(u32(alias, 16), true, 4, 12, 1, std::nullopt));
    if (source.read_now && source.bytes.size() == 12) {
        if (u8(source.bytes, 0) == 1) {
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, LOADED_SOUND_TYPE, u32(source.bytes, 4), position_of(s, source.bytes) + 4));
        } else {
            ZEMT_TRY_VOID(read_string(s, source.bytes, 4));
            ZEMT_TRY_VOID(read_string(s, source.bytes, 8));
        }
    }
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, CURVE_TYPE, u32(alias, 72), at + 72));
    ZEMT_TRY(iw::StreamRef extra, s.read_array_pointer(u32(alias, 88), true, 4, 408, 1, std::nullopt));
    if (extra.read_now && extra.bytes.size() == 408) ZEMT_TRY_VOID(read_string(s, extra.bytes, 4));
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_cod4_sound_alias_list(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, ALIAS_LIST, "sound", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef aliases, s.read_array_pointer(u32(rec, 4), true, 4, 92, count(rec, 8), std::nullopt));
        if (aliases.read_now)
            for (std::uint64_t k = 0; k + 92 <= aliases.bytes.size(); k += 92) {
                s.enter(fmt::format("alias[{}]", k / 92));
                ZEMT_TRY_VOID(read_alias(zone, aliases.bytes.subspan(k, 92), position_of(s, aliases.bytes) + k));
                s.leave();
            }
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_cod4_sound_curve(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, CURVE, "", [&](Bytes, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        return named(type, name);
    });
}

platform::Result<std::uint32_t> read_cod4_loaded_sound(Cod4Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, LOADED, "loaded_sound", [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        // The sound data goes to the temp block and takes no lasting room.
        ZEMT_TRY_VOID(zone.stream.read_array_pointer(u32(rec, 40), true, 1, 1, u32(rec, 12), std::uint8_t{0}));
        return named(type, name);
    });
}

}  // namespace zemt::bake::cod4::zone
