// Sound alias lists, sound curves and loaded sounds (walked so the stream
// stays in step, each keeping its name), raw files (the text files the
// scene reads, inflated when stored compressed) and string tables.

#include <algorithm>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType SND_ALIAS_LIST_RECORD{24, 4, "zemt_bake::mw2::zone::raw::SndAliasList"};
constexpr iw::RecordType SND_CURVE_RECORD{144, 4, "zemt_bake::mw2::zone::raw::SndCurve"};
constexpr iw::RecordType LOADED_SOUND_RECORD{64, 4, "zemt_bake::mw2::zone::raw::LoadedSound"};
constexpr iw::RecordType RAW_FILE_RECORD{24, 4, "zemt_bake::mw2::zone::raw::RawFile"};
constexpr iw::RecordType STRING_TABLE_RECORD{24, 4, "zemt_bake::mw2::zone::raw::StringTable"};

// No deflate stream inflates to more than this many times its own size: the
// room a raw file's inflation starts with never passes what its bytes can give.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;

platform::Status read_sound_alias(Mw2Zone& zone, Bytes alias, std::uint64_t at) {
    iw::ZoneStream& s = zone.stream;
    for (std::size_t off : {0, 8, 16, 24, 32}) ZEMT_TRY_VOID(skip_string(s, alias, off));
    ZEMT_TRY(iw::StreamRef file, follow(s, alias, 40, true, 4, 24, 1));
    const iw::RawRecords file_records = fresh_elements(file, 24);
    if (!file_records.empty()) {
        const Bytes f = file_records[0];
        if (field<std::uint8_t>(f, 0) == 1) {
            ZEMT_TRY_VOID(iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::LoadedSound), ptr(f, 8),
                                             position_of(s, f) + 8));
        } else {
            ZEMT_TRY_VOID(skip_string(s, f, 8));
            ZEMT_TRY_VOID(skip_string(s, f, 16));
        }
    }
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::SndCurve), ptr(alias, 104), at + 104));
    ZEMT_TRY(iw::StreamRef speakers, follow(s, alias, 128, true, 4, 80, 1));
    const iw::RawRecords speaker_records = fresh_elements(speakers, 80);
    if (!speaker_records.empty()) {
        const Bytes m = speaker_records[0];
        ZEMT_TRY_VOID(skip_string(s, m, 8));
        for (std::size_t channel : {16, 32, 48, 64})
            ZEMT_TRY_VOID(follow(s, m, channel + 8, false, 4, 8, count(m, channel)));
    }
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_mw2_snd_alias_list(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, SND_ALIAS_LIST_RECORD, "sound", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        ZEMT_TRY(iw::StreamRef aliases, follow(s, rec, 8, true, 4, 136, count(rec, 16)));
        const iw::RawRecords alias_records = fresh_elements(aliases, 136);
        for (std::uint64_t k = 0; k < alias_records.size(); ++k) {
            s.enter(fmt::format("alias[{}]", k));
            ZEMT_TRY_VOID(read_sound_alias(zone, alias_records[k], position_of(s, aliases.bytes) + 136 * k));
            s.leave();
        }
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_snd_curve(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, SND_CURVE_RECORD, "", 0,
                       [&](Bytes, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
                           return named_asset(type, name);
                       });
}

platform::Result<std::uint32_t> read_mw2_loaded_sound(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, LOADED_SOUND_RECORD, "loaded_sound", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        // The sound data lands in the temp block and takes no lasting room.
        ZEMT_TRY_VOID(zone.stream.read_array_pointer(ptr(rec, 56), true, 1, 1, field<std::uint32_t>(rec, 32),
                                                     std::uint8_t{0}));
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_mw2_raw_file(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, RAW_FILE_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        const std::int32_t compressed_length = field<std::int32_t>(rec, 8);
        const std::uint64_t length = count(rec, 12);
        // Stored uncompressed: the text and its terminating byte.
        const std::uint64_t stored = compressed_length < 1 ? length + 1 : static_cast<std::uint64_t>(compressed_length);
        ZEMT_TRY(iw::StreamRef buffer, follow(zone.stream, rec, 16, false, 1, 1, stored));
        raw::RawFile out;
        out.name = std::string(name);
        out.compressed = compressed_length >= 1;
        if (!out.compressed) {
            out.stored = buffer.bytes;
        } else if (!buffer.null) {
            // The text inflates to at most its stated length; a stream that
            // does not inflate within it leaves the file empty and the stream
            // goes on after its stored bytes.
            const std::uint64_t room = std::min(length, platform::sat_mul(buffer.bytes.size(), DEFLATE_MAX_RATIO));
            auto inflated = zemt::bake::inflate_zlib(buffer.bytes, length, room);
            if (inflated) out.inflated = std::move(*inflated);
            else out.inflate_error = inflated.error().to_string();
        }
        return Asset(Record(std::move(out)));
    });
}

platform::Result<std::uint32_t> read_mw2_string_table(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, STRING_TABLE_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        // Each count sign-extended and multiplied unsigned: a negative count
        // beside another not 0 asks for more cells than any zone holds.
        const auto columns = static_cast<std::uint64_t>(static_cast<std::int64_t>(field<std::int32_t>(rec, 8)));
        const auto rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(field<std::int32_t>(rec, 12)));
        ZEMT_TRY(iw::StreamRef cells, follow(s, rec, 16, false, 4, 16, platform::sat_mul(columns, rows)));
        const iw::RawRecords cell_records = fresh_elements(cells, 16);
        for (std::uint64_t k = 0; k < cell_records.size(); ++k) ZEMT_TRY_VOID(skip_string(s, cell_records[k], 0));
        return named_asset(type, name);
    });
}

}  // namespace zemt::bake::mw2::zone
