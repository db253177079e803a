#pragma once
// Loading Black Ops zones in tests: `load_bo1`, `load_written` (which holds
// the stream's end against the writer's), the error text of a load that
// fails, the records of a loaded zone by entry or index, and
// `describe_zone`, every kept value of a loaded zone and its stream as text
// (views as their zone offset and size), so two loads can be compared whole.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/utf8.hpp"
#include "zemt-bake/bo1/zone/mod.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"

namespace bo1test {

namespace iw = zemt::bake::iw;
namespace bz = zemt::bake::bo1::zone;

platform::Result<bz::Bo1Zone> load_bo1(iw::ZoneBuffer z, bool maps_only = false);
iw::ZoneBuffer buffer_of(std::vector<std::uint8_t> bytes);
std::string load_error(std::vector<std::uint8_t> bytes, bool maps_only = false);

// ---- zones laid out byte by byte: (offset, bytes) runs over zeros ----

using Laid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;
std::vector<std::uint8_t> lay(std::size_t length, const Laid& runs);
std::vector<std::uint8_t> le32(std::uint32_t v);
std::vector<std::uint8_t> le16(std::uint16_t v);
std::vector<std::uint8_t> f32le(float v);
std::vector<std::uint8_t> cstr(std::string_view s);
inline const std::vector<std::uint8_t> FF4 = {0xFF, 0xFF, 0xFF, 0xFF};
inline const std::vector<std::uint8_t> FE4 = {0xFE, 0xFF, 0xFF, 0xFF};

// Loads the writer's zone and checks that the stream ended where the
// writer's did: the cursor, every block's position and the pointer markers
// counted by kind.
inline platform::Result<bz::Bo1Zone> load_written(const T5Writer& w, std::string_view what = {}) {
    auto r = load_bo1(buffer_of(w.finish()));
    if (!r) return r;
    EXPECT_EQ(r->stream.cursor, w.stream_position()) << what;
    for (std::uint8_t b = 0; b < 7; ++b)
        EXPECT_EQ(r->stream.blocks[b].position, w.position(b)) << what << " block " << int(b);
    EXPECT_EQ((PointerCounts{r->stream.inline_pointers, r->stream.insert_pointers, r->stream.offset_pointers}), w.counts)
        << what;
    return r;
}

template <class T>
const T* record_at(const bz::Bo1Zone& zone, std::uint32_t index) {
    if (index >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<bz::Record>(&zone.assets[index]);
    return r ? std::get_if<T>(r) : nullptr;
}
// The record of the zone's entry `i`.
template <class T>
const T* entry_record(const bz::Bo1Zone& zone, std::size_t i) {
    return i < zone.entries.size() ? record_at<T>(zone, zone.entries[i].second) : nullptr;
}
// An asset kept by name and type; type 255 when it is anything else.
iw::NamedAsset named_at(const bz::Bo1Zone& zone, std::uint32_t index);
std::vector<std::string> asset_names(const bz::Bo1Zone& zone);

namespace describe_detail {

std::string view(const bz::Bo1Zone& z, iw::Bytes b);
std::string opt(const std::optional<std::uint32_t>& v);
std::string opt(const std::optional<std::string>& v);

std::string record(const bz::Bo1Zone& z, const bz::Record& r);

}  // namespace describe_detail

// Every kept value of a loaded zone and of its stream's state, one line each.
std::string describe_zone(const bz::Bo1Zone& z);

}  // namespace bo1test
