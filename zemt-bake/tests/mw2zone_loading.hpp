#pragma once
// What the Modern Warfare 2 zone record tests share: zones loaded whole
// through the IW loader with this importer's readers, one asset read alone
// the way the loader reads an inline one (so the test sees the stream just
// after it), hand-laid zones of (offset, bytes) runs, and lookups of the
// records a load kept.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/mw2/zone/mod.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace mw2zonetest {

namespace iw = zemt::bake::iw;
namespace mz = zemt::bake::mw2::zone;
namespace raw = mz::raw;
using mw2test::INL;
using mw2test::INS;
using mw2test::ZoneWriter;

inline iw::ZoneBuffer buffer(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

inline platform::Result<mz::Mw2Zone> load(std::vector<std::uint8_t> bytes,
                                          std::optional<mz::Mw2Zone> previous = std::nullopt, bool maps_only = false) {
    return iw::load_zone<mz::Iw4Game>(buffer(std::move(bytes)), std::move(previous), maps_only, {});
}

inline std::string failure(const auto& r) { return r ? std::string("(no error)") : r.error().to_string(); }

// One asset read alone: the zone holds the header, an empty asset list and
// the asset as `write` lays it; the loader's start block is pushed and the
// asset read as an inline one of `type`, as an asset list entry is.
struct OneAsset {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint64_t start = 0, end = 0;  // the writer's zone positions around the asset
    std::array<std::uint64_t, 8> writer_blocks{};
    std::unique_ptr<mz::Mw2Zone> zone;
    platform::Result<std::optional<std::uint32_t>> result = std::optional<std::uint32_t>{};
};
inline OneAsset read_one(std::uint8_t type, const mw2test::Then& write, std::uint64_t pointer = INL) {
    ZoneWriter w(iwtest::Game::Iw4);
    w.asset_list({}, {}, false);
    OneAsset out;
    out.start = w.stream_position();
    write(w);
    out.end = w.stream_position();
    for (std::uint8_t b = 0; b < 8; ++b) out.writer_blocks[b] = w.position(b);
    out.bytes = buffer(w.finish());
    out.zone = std::make_unique<mz::Mw2Zone>(iw::ZoneStream(iw::Bytes(*out.bytes), out.start, iw::IW4_ZONE_LAYOUT));
    out.zone->buffers.push_back(out.bytes);
    out.zone->stream.push_block(3);
    out.result = iw::read_asset_ref(*out.zone, type, pointer, std::nullopt);
    return out;
}
inline std::array<std::uint64_t, 8> block_positions(const iw::ZoneStream& s) {
    std::array<std::uint64_t, 8> out{};
    for (std::size_t b = 0; b < 8; ++b) out[b] = s.blocks.at(b).position;
    return out;
}

// A zone of `length` bytes, zero but for the (offset, bytes) runs.
using Laid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;
inline std::vector<std::uint8_t> lay(std::size_t length, const Laid& runs) {
    std::vector<std::uint8_t> z(length, 0);
    for (const auto& [at, bytes] : runs) std::copy(bytes.begin(), bytes.end(), z.begin() + static_cast<long>(at));
    return z;
}
template <class T>
std::vector<std::uint8_t> le(T v) {
    std::vector<std::uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
inline std::vector<std::uint8_t> floats_le(std::initializer_list<float> fs) {
    std::vector<std::uint8_t> b;
    for (float f : fs) {
        const auto one = le(f);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}
inline std::vector<std::uint8_t> u16s_le(std::initializer_list<std::uint16_t> vs) {
    std::vector<std::uint8_t> b;
    for (std::uint16_t v : vs) {
        const auto one = le(v);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}
// The inline pointer marker as stored.
inline const std::vector<std::uint8_t> FF8(8, 0xFF);
inline std::vector<std::uint8_t> text0(std::string_view s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// The record the loader kept for entry k.
template <class T>
const T* entry_record(const mz::Mw2Zone& zone, std::size_t k) {
    if (k >= zone.entries.size()) return nullptr;
    return mz::record_at<T>(zone, zone.entries[k].second);
}
template <class T>
const T* record(const mz::Mw2Zone& zone, mz::AssetRef index) {
    return mz::record_at<T>(zone, index);
}
inline std::string name_at(const mz::Mw2Zone& zone, mz::AssetRef index) {
    if (!index) return "(none)";
    if (*index >= zone.assets.size()) return "(past the list)";
    return std::string(mz::asset_name(zone.assets[*index]));
}
inline std::string text_of(iw::Bytes b) { return std::string(b.begin(), b.end()); }

// Every sentinel raw file of a zone written with sentinels holds its text:
// no reader before it went out of step. Gives the first one that does not.
inline std::string sentinels_in_step(const mz::Mw2Zone& zone, std::size_t assets) {
    for (std::size_t k = 0; k < assets; ++k) {
        auto i = iw::find_zone_asset(zone, mw2test::types::rawfile, mw2test::sentinel_name(k));
        const raw::RawFile* f = record<raw::RawFile>(zone, i);
        if (!f) return "no " + mw2test::sentinel_name(k);
        std::string want = mw2test::sentinel_text(k);
        want.push_back('\0');
        if (text_of(f->contents()) != want) return mw2test::sentinel_name(k) + " holds " + text_of(f->contents());
    }
    return "";
}

}  // namespace mw2zonetest
