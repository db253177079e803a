// Images and light definitions. An image's pixels follow its record only
// for the images a zone carries whole (lightmaps, reflection probes); its
// load definition may also name the pixels or the image of an earlier
// record through a registered slot.

#include <algorithm>

#include <fmt/format.h>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType GFX_IMAGE_RECORD{40, 4, "zemt_bake::mw2::zone::raw::GfxImage"};
constexpr iw::RecordType IMAGE_LOAD_DEF_RECORD{16, 4, "zemt_bake::mw2::zone::raw::GfxImageLoadDef"};
constexpr iw::RecordType LIGHT_DEF_RECORD{32, 4, "zemt_bake::mw2::zone::raw::GfxLightDef"};

// What the texture pointer leads to, read with the temp block current.
platform::Status read_image_pixels(Mw2Zone& zone, std::uint64_t pointer, raw::GfxImage& img) {
    iw::ZoneStream& s = zone.stream;
    if (pointer == 0) return {};
    if (pointer == INLINE || pointer == INSERT) {
        const bool insert = pointer == INSERT;
        ++(insert ? s.insert_pointers : s.inline_pointers);
        const std::uint64_t key = insert ? s.reserve_alias_slot() : 0;
        ZEMT_TRY(Bytes head, s.read_struct(IMAGE_LOAD_DEF_RECORD));
        img.level_count = field<std::uint8_t>(head, 0);
        img.flags = field<std::uint32_t>(head, 4);
        img.format = field<std::uint32_t>(head, 8);
        const auto size = field<std::int32_t>(head, 12);
        const std::uint64_t left = s.zone.size() - std::min<std::uint64_t>(s.cursor, s.zone.size());
        if (size < 0 || static_cast<std::uint64_t>(size) > left)
            return platform::fail(s.stream_error(fmt::format("image data of {} bytes cannot fit the zone", size)));
        ZEMT_TRY(Bytes pixels, s.read_stream_bytes(static_cast<std::uint64_t>(size)));
        img.data = pixels;
        if (insert) {
            iw::AliasData slot{std::nullopt, pixels.size()};
            if (!pixels.empty()) slot.stream_position = position_of(s, pixels);
            s.register_alias(key, slot);
        }
        return {};
    }
    ++s.offset_pointers;
    ZEMT_TRY(iw::AliasTarget target, s.resolve_alias(pointer));
    if (const auto* d = std::get_if<iw::AliasData>(&target)) {
        // A slot whose data was empty names no zone bytes: the pixels are empty.
        img.data = Bytes{};
        if (d->stream_position) {
            ZEMT_TRY(img.data, s.zone_slice(*d->stream_position, d->size));
        }
        return {};
    }
    if (const raw::GfxImage* other = record_at<raw::GfxImage>(zone, std::get<iw::AliasAsset>(target).index)) {
        img.data = other->data;
        img.flags = other->flags;
        img.format = other->format;
        img.level_count = other->level_count;
    }
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_mw2_image(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, GFX_IMAGE_RECORD, "image", 32,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
                           raw::GfxImage img;
                           img.name = std::string(name);
                           img.type_bytes = {field<std::uint8_t>(rec, 8), field<std::uint8_t>(rec, 9),
                                             field<std::uint8_t>(rec, 10)};
                           img.option_flags = {field<std::uint8_t>(rec, 14) != 0, field<std::uint8_t>(rec, 30) != 0};
                           img.width = field<std::uint16_t>(rec, 24);
                           img.height = field<std::uint16_t>(rec, 26);
                           img.depth = field<std::uint16_t>(rec, 28);
                           zone.stream.push_block(0);
                           ZEMT_TRY_VOID(read_image_pixels(zone, ptr(rec, 0), img));
                           zone.stream.pop_block();
                           return Asset(Record(std::move(img)));
                       });
}

platform::Result<std::uint32_t> read_mw2_light_def(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, LIGHT_DEF_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
                           ZEMT_TRY_VOID(
                               iw::read_asset_ref(zone, type_of(iw::Iw4AssetType::Image), ptr(rec, 8), at + 8));
                           return named_asset(type, name);
                       });
}

}  // namespace zemt::bake::mw2::zone
