#pragma once
// Loading one decompressed IW zone: its header and asset list, each entry
// followed through `read_asset_ref`, which hands an inline asset to the
// game's reader for its type in the temp block. One generic loader serves
// the three games through a game type `G` that names its layout, pointer
// width, header forms, type names and folding, its maps-only stop set, the
// raw record variant its readers produce (`G::Record`) and its reader table
// (`G::reader(type)`, null for a type the game refuses).

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "zemt-bake/iw/asset_types.hpp"
#include "zemt-bake/iw/stream.hpp"

namespace zemt::bake::iw {

// An asset kept by name and type only.
struct NamedAsset {
    std::uint8_t type = 0;
    std::string name;
    bool operator==(const NamedAsset&) const = default;
};

// Stands for an asset of another zone that has not been read.
struct ReferencePlaceholder {
    std::uint8_t type = 0;
    std::string name;
    bool operator==(const ReferencePlaceholder&) const = default;
};

// (folded type, exact name bytes)
struct AssetKey {
    std::uint8_t type = 0;
    std::string name;
    bool operator==(const AssetKey&) const = default;
};
struct AssetKeyHash {
    std::size_t operator()(const AssetKey& k) const {
        return std::hash<std::string_view>{}(k.name) * 31 + k.type;
    }
};

// The decompressed bytes of one zone, shared by every zone that holds assets
// read from it (records borrow these bytes).
using ZoneBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

// Inline assets read inside one another deeper than this end the load.
inline constexpr int MAX_ASSET_NESTING = 64;

template <class G>
struct Zone {
    using Record = typename G::Record;
    using Asset = std::variant<ReferencePlaceholder, NamedAsset, Record>;

    explicit Zone(ZoneStream s) : stream(std::move(s)) {}

    ZoneStream stream;  // with the script strings
    std::vector<Asset> assets;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> entries;  // (type, asset index) per yielding entry
    std::vector<std::pair<std::uint8_t, std::string>> pending_references;
    std::unordered_map<AssetKey, std::uint32_t, AssetKeyHash> asset_index;
    std::vector<std::uint32_t> block_sizes;
    std::uint32_t external_size = 0;
    std::uint64_t stopped_at = 0;
    std::uint8_t stopped_type = 255;  // 255: the read did not stop
    bool truncated = false;
    std::vector<ZoneBuffer> buffers;  // this zone's bytes and those of every zone it took assets from
    int nesting = 0;                  // inline assets being read inside one another
};

template <class G>
using AssetReader = platform::Result<std::uint32_t> (*)(Zone<G>&, std::uint8_t type);

// --- the three games' fixed facts; an importer derives its game type from one ---

struct Iw3ZoneGame {
    static constexpr const ZoneLayout& layout = IW3_ZONE_LAYOUT;
    using Pointer = std::uint32_t;
    static constexpr std::uint64_t header_size = 44;
    static constexpr std::uint64_t min_length = 60;
    static constexpr std::uint64_t list_header_size = 16;
    static constexpr std::uint64_t entry_size = 8;
    static constexpr std::uint64_t entry_pointer_offset = 4;
    static constexpr std::uint8_t max_type = IW3_MAX_ASSET_TYPE;
    static constexpr bool has_maps_only = false;
    static std::uint8_t fold(std::uint8_t t) { return iw3_fold_type(t); }
    static std::string_view type_name(std::uint8_t t) { return iw3_asset_type_name(t); }
    static bool refused(std::uint8_t t) { return iw3_asset_type_refused(t); }
    static bool stops(std::uint8_t) { return false; }
    static std::string refusal(std::string_view name) {
        return fmt::format("asset type {} is not supported by this reader (only multiplayer map zones are)", name);
    }
};

struct Iw4ZoneGame {
    static constexpr const ZoneLayout& layout = IW4_ZONE_LAYOUT;
    using Pointer = std::uint64_t;
    static constexpr std::uint64_t header_size = 40;
    static constexpr std::uint64_t min_length = 72;
    static constexpr std::uint64_t list_header_size = 32;
    static constexpr std::uint64_t entry_size = 16;
    static constexpr std::uint64_t entry_pointer_offset = 8;
    static constexpr std::uint8_t max_type = IW4_MAX_ASSET_TYPE;
    static constexpr bool has_maps_only = true;
    static std::uint8_t fold(std::uint8_t t) { return iw4_fold_type(t); }
    static std::string_view type_name(std::uint8_t t) { return iw4_asset_type_name(t); }
    static bool refused(std::uint8_t t) { return iw4_asset_type_refused(t); }
    static bool stops(std::uint8_t t) { return iw4_maps_only_stop(t); }
    static std::string refusal(std::string_view name) { return Iw3ZoneGame::refusal(name); }
};

struct T5ZoneGame {
    static constexpr const ZoneLayout& layout = T5_ZONE_LAYOUT;
    using Pointer = std::uint32_t;
    static constexpr std::uint64_t header_size = 36;
    static constexpr std::uint64_t min_length = 52;
    static constexpr std::uint64_t list_header_size = 16;
    static constexpr std::uint64_t entry_size = 8;
    static constexpr std::uint64_t entry_pointer_offset = 4;
    static constexpr std::uint8_t max_type = T5_MAX_ASSET_TYPE;
    static constexpr bool has_maps_only = true;
    static std::uint8_t fold(std::uint8_t t) { return t5_fold_type(t); }
    static std::string_view type_name(std::uint8_t t) { return t5_asset_type_name(t); }
    static bool refused(std::uint8_t t) { return t5_asset_type_refused(t); }
    static bool stops(std::uint8_t t) { return t5_maps_only_stop(t); }
    static std::string refusal(std::string_view name) {
        return fmt::format("asset type {} is not supported by this reader", name);
    }
};

platform::Error no_gfxworld_error(std::string_view map_name);

namespace zone_detail {

template <typename T>
T read_le(const std::uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class G>
constexpr typename G::Pointer inline_marker() {
    return static_cast<typename G::Pointer>(~typename G::Pointer{0});
}

}  // namespace zone_detail

template <class G>
std::optional<std::uint32_t> find_zone_asset(const Zone<G>& zone, std::uint8_t type, std::string_view name) {
    auto it = zone.asset_index.find(AssetKey{G::fold(type), std::string(name)});
    if (it == zone.asset_index.end()) return std::nullopt;
    return it->second;
}

// The record of type T at an index of the zone's list; null when the index
// is none, past the list or names another kind of asset.
template <class T, class G>
const T* zone_record(const Zone<G>& zone, std::optional<std::uint32_t> index) {
    if (!index || *index >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<typename G::Record>(&zone.assets[*index]);
    return r ? std::get_if<T>(r) : nullptr;
}

// Views of one kind of a zone's records, each made once per asset index
// from the record of type R the zone holds there (null for an index that
// holds none); the addresses stay valid while the set lives.
template <class View>
class ZoneRecordViews {
public:
    template <class R, class G, class Make>
    const View* get(const Zone<G>& zone, std::uint32_t asset, const Make& make) {
        if (auto it = by_asset_.find(asset); it != by_asset_.end()) return it->second;
        const View* out = nullptr;
        if (const R* r = zone_record<R>(zone, asset)) {
            views_.push_back(make(*r));
            out = &views_.back();
        }
        by_asset_.emplace(asset, out);
        return out;
    }

private:
    std::deque<View> views_;
    std::unordered_map<std::uint32_t, const View*> by_asset_;
};

// The first record of type T in the zone's list, null without one.
template <class T, class G>
const T* first_zone_record(const Zone<G>& zone) {
    for (const auto& a : zone.assets)
        if (const auto* r = std::get_if<typename G::Record>(&a))
            if (const auto* t = std::get_if<T>(r)) return t;
    return nullptr;
}

template <class G>
std::uint32_t add_zone_asset(Zone<G>& zone, std::uint8_t type, std::string_view name, typename Zone<G>::Asset asset) {
    const std::uint8_t t = G::fold(type);
    if (!name.empty() && name.front() == ',') {
        AssetKey key{t, std::string(name.substr(1))};
        if (auto it = zone.asset_index.find(key); it != zone.asset_index.end()) return it->second;
        const auto index = static_cast<std::uint32_t>(zone.assets.size());
        zone.assets.emplace_back(ReferencePlaceholder{t, key.name});
        zone.pending_references.emplace_back(t, key.name);
        zone.asset_index.emplace(std::move(key), index);
        return index;
    }
    AssetKey key{t, std::string(name)};
    if (auto it = zone.asset_index.find(key); it != zone.asset_index.end()) {
        const std::uint32_t i = it->second;
        if (std::holds_alternative<ReferencePlaceholder>(zone.assets[i])) {
            zone.assets[i] = std::move(asset);
            std::erase_if(zone.pending_references, [&](const auto& p) { return p.first == t && p.second == key.name; });
        }
        return i;
    }
    const auto index = static_cast<std::uint32_t>(zone.assets.size());
    zone.assets.push_back(std::move(asset));
    zone.asset_index.emplace(std::move(key), index);
    return index;
}

template <class G>
platform::Result<std::string_view> read_asset_name(Zone<G>& zone, std::uint8_t type, typename G::Pointer v) {
    ZEMT_TRY(std::optional<std::string_view> text, zone.stream.read_string_pointer(v));
    if (!text) return platform::fail(zone.stream.stream_error(fmt::format("{} name is missing", G::type_name(type))));
    return *text;
}

// `slot` is the stream position of the pointer field when its record was
// just read from the stream.
template <class G>
platform::Result<std::optional<std::uint32_t>> read_asset_ref(Zone<G>& zone, std::uint8_t type,
                                                              typename G::Pointer v,
                                                              std::optional<std::uint64_t> slot) {
    using P = typename G::Pointer;
    ZoneStream& s = zone.stream;
    if (v == 0) return std::optional<std::uint32_t>{};
    constexpr P all_ones = zone_detail::inline_marker<G>();
    if (v == all_ones || v == P(all_ones - 1)) {
        const bool insert = v != all_ones;
        if (zone.nesting >= MAX_ASSET_NESTING)
            return platform::fail(s.stream_error(fmt::format("assets nest deeper than {}", MAX_ASSET_NESTING)));
        s.push_block(0);
        const std::uint64_t key = insert ? s.reserve_alias_slot() : 0;
        AssetReader<G> reader = G::refused(type) ? nullptr : G::reader(type);
        if (!reader) return platform::fail(s.stream_error(G::refusal(G::type_name(type))));
        ++zone.nesting;
        ZEMT_TRY(std::uint32_t index, reader(zone, type));
        --zone.nesting;
        s.pop_block();
        if (insert) s.register_alias(key, AliasAsset{index});
        if (slot)
            if (auto k = s.slot_key_at(*slot)) s.register_alias(*k, AliasAsset{index});
        return std::optional<std::uint32_t>{index};
    }
    ZEMT_TRY(AliasTarget target, s.resolve_alias(v));
    if (const auto* a = std::get_if<AliasAsset>(&target)) return std::optional<std::uint32_t>{a->index};
    return platform::fail(s.stream_error(fmt::format("{} pointer aliases a data slot", G::type_name(type))));
}

template <class G>
using OnZoneAsset = std::function<void(std::uint64_t entry, const typename Zone<G>::Asset& asset)>;

// Loads a zone; assets of `previous_zone` carry over (their indices stay,
// and they win over later duplicates). `maps_only` is ignored by games
// without a maps-only mode.
template <class G>
platform::Result<Zone<G>> load_zone(ZoneBuffer bytes, std::optional<Zone<G>> previous_zone, bool maps_only,
                                    const OnZoneAsset<G>& on_asset) {
    using P = typename G::Pointer;
    using zone_detail::read_le;
    const std::vector<std::uint8_t>& z = *bytes;
    if (z.size() < G::min_length) return platform::failf("zone is {} bytes, too short for a header", z.size());
    Zone<G> zone(ZoneStream(Bytes(z), G::header_size, G::layout));
    zone.external_size = read_le<std::uint32_t>(z.data() + 4);
    for (std::size_t b = 0; b < G::layout.kinds.size(); ++b)
        zone.block_sizes.push_back(read_le<std::uint32_t>(z.data() + 8 + 4 * b));
    if (previous_zone) {
        zone.assets = std::move(previous_zone->assets);
        zone.pending_references = std::move(previous_zone->pending_references);
        zone.asset_index = std::move(previous_zone->asset_index);
        zone.buffers = std::move(previous_zone->buffers);
        previous_zone.reset();
    }
    zone.buffers.push_back(bytes);
    ZoneStream& s = zone.stream;
    s.push_block(G::layout.start_block);

    if (z.size() - s.cursor < G::list_header_size)
        return platform::fail(s.stream_error(fmt::format("raw read of {} bytes runs past the zone", G::list_header_size)));
    const std::uint8_t* h = z.data() + s.cursor;
    std::int32_t string_count = 0, asset_count = 0;
    std::uint64_t strings_ptr = 0, assets_ptr = 0;
    if constexpr (sizeof(P) == 4) {
        string_count = read_le<std::int32_t>(h);
        strings_ptr = read_le<std::uint32_t>(h + 4);
        asset_count = read_le<std::int32_t>(h + 8);
        assets_ptr = read_le<std::uint32_t>(h + 12);
    } else {
        string_count = read_le<std::int32_t>(h);
        strings_ptr = read_le<std::uint64_t>(h + 8);
        asset_count = read_le<std::int32_t>(h + 16);
        assets_ptr = read_le<std::uint64_t>(h + 24);
    }
    s.cursor += G::list_header_size;
    if (string_count < 0 || asset_count < 0) return platform::fail("zone header counts are negative");

    if (strings_ptr != 0) {
        s.align_block(4);
        ZEMT_TRY(Bytes raw, s.read_stream_bytes(std::uint64_t(string_count) * sizeof(P)));
        const RawRecords pointers = raw_array_to_vec(raw, sizeof(P));
        s.script_strings.reserve(pointers.size());
        for (std::uint64_t i = 0; i < pointers.size(); ++i) {
            ZEMT_TRY(std::optional<std::string_view> text, s.read_string_pointer(pointers.get<P>(i)));
            s.script_strings.emplace_back(text ? *text : std::string_view());
        }
    }

    if (assets_ptr != 0) {
        s.align_block(4);
        ZEMT_TRY(Bytes raw, s.read_stream_bytes(std::uint64_t(asset_count) * G::entry_size));
        const std::uint64_t array_at = static_cast<std::uint64_t>(raw.data() - z.data());
        const RawRecords list = raw_array_to_vec(raw, G::entry_size);
        for (std::uint64_t i = 0; i < list.size(); ++i) {
            const Bytes entry = list[i];
            const std::uint32_t raw_type = read_le<std::uint32_t>(entry.data());
            const P pointer = read_le<P>(entry.data() + G::entry_pointer_offset);
            if (raw_type > G::max_type) return platform::failf("asset {}: unknown asset type {}", i, raw_type);
            const auto type = static_cast<std::uint8_t>(raw_type);
            if (G::has_maps_only && maps_only && G::stops(type)) {
                zone.truncated = true;
                zone.stopped_at = i;
                zone.stopped_type = type;
                break;
            }
            s.enter(fmt::format("#{} {}", i, G::type_name(type)));
            ZEMT_TRY(std::optional<std::uint32_t> r,
                     read_asset_ref(zone, type, pointer, array_at + G::entry_pointer_offset + G::entry_size * i));
            s.leave();
            if (r) {
                zone.entries.emplace_back(type, *r);
                if (on_asset) on_asset(i, zone.assets[*r]);
            }
        }
    }
    s.pop_block();
    return zone;
}

}  // namespace zemt::bake::iw
