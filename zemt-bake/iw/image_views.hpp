#pragma once
// A zone's image records as the shared texture code sees them (views.hpp),
// made once per asset index; the addresses stay valid while the set lives.
// Each IW game names its zone, its image record, how one becomes the shared
// record (`kMake`) and the name of any asset (`kName`).

#include <cstdint>
#include <string_view>

#include "zemt-bake/iw/views.hpp"
#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::iw {

template <class Z, class Image, auto kMake, auto kName>
class ZoneImageViews {
public:
    // The record of the image at `asset`; null for any other asset.
    const IwImageRecord* record(const Z& zone, std::uint32_t asset) {
        return records_.template get<Image>(zone, asset, kMake);
    }
    // An image record of the zone as a record; any other asset by its name
    // (empty past the list).
    ImageRef ref(const Z& zone, std::uint32_t asset) {
        if (const IwImageRecord* r = record(zone, asset)) return r;
        return asset < zone.assets.size() ? kName(zone.assets[asset]) : std::string_view();
    }

private:
    ZoneRecordViews<IwImageRecord> records_;
};

}  // namespace zemt::bake::iw
