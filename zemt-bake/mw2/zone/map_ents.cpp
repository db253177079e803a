// The map entities: the entity text the scene builder parses and the
// trigger volumes of brush-less triggers, as views of the zone's bytes.

#include <algorithm>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType MAP_ENTS_RECORD{88, 4, "zemt_bake::mw2::zone::raw::MapEnts"};

}  // namespace

platform::Result<std::uint32_t> read_map_ents(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, MAP_ENTS_RECORD, "mapents", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::MapEnts out;
        out.name = std::string(name);
        ZEMT_TRY(iw::StreamRef text, follow(s, rec, 8, false, 1, 1, count(rec, 16)));
        const auto nul = std::find(text.bytes.begin(), text.bytes.end(), std::uint8_t{0});
        const Bytes cut = text.bytes.first(static_cast<std::size_t>(nul - text.bytes.begin()));
        const std::string_view valid = iw::valid_utf8_prefix(cut);
        // Text that is not valid UTF-8 is dropped whole: the entities cannot be parsed.
        if (valid.size() == cut.size()) out.entity_string = valid;
        ZEMT_TRY(iw::StreamRef models, follow(s, rec, 32, false, 4, 8, field<std::uint32_t>(rec, 24)));
        ZEMT_TRY(iw::StreamRef hulls, follow(s, rec, 48, false, 4, 32, field<std::uint32_t>(rec, 40)));
        ZEMT_TRY_VOID(follow(s, rec, 64, false, 4, 20, field<std::uint32_t>(rec, 56)));
        out.trigger_models = models.bytes;
        out.trigger_hulls = hulls.bytes;
        ZEMT_TRY(iw::StreamRef stages, follow(s, rec, 72, false, 4, 24, field<std::uint8_t>(rec, 80)));
        const iw::RawRecords stage_records = fresh_elements(stages, 24);
        for (std::uint64_t k = 0; k < stage_records.size(); ++k) ZEMT_TRY_VOID(skip_string(s, stage_records[k], 0));
        return Asset(Record(std::move(out)));
    });
}

}  // namespace zemt::bake::mw2::zone
