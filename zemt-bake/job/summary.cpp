#include "platform/saturating.hpp"
#include "zemt-bake/job/summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt::bake {

namespace {

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string_view collider_kind_name(ColliderKind k) {
    static constexpr std::array<std::string_view, 6> names = {"brush", "detail", "patch", "prop", "mesh", "volume"};
    const auto i = static_cast<std::uint8_t>(k);
    return i < names.size() ? names[i] : std::string_view("unknown");
}

struct KeyHash {
    std::size_t operator()(const BlobKey& k) const {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < 8; ++i) h = (h << 8) | k.bytes[i];
        return static_cast<std::size_t>(h);
    }
};

platform::Result<LevelImages> level_images(const LevelFile& level) {
    if (!level_is_thin(level)) {
        for (const SectionEntry& e : level.entries()) {
            const std::string tag = e.tag_str();
            if (tag == "textures" || tag == "skies") return LevelImages{InlineImages{}};
        }
        return LevelImages{NoImages{}};
    }
    KeyedImages k;
    ZEMT_TRY(std::vector<BlobRef> named, blobs_needed(level));
    k.named = named.size();
    for (const BlobRef& r : named) k.named_raw_bytes = sat_add(k.named_raw_bytes, r.size);
    ZEMT_TRY(std::vector<BlobRef> missing, blobs_not_at_hand(level, named));
    k.missing = missing.size();
    for (const BlobRef& r : missing) k.missing_raw_bytes = sat_add(k.missing_raw_bytes, r.size);
    ZEMT_TRY(std::vector<vusk::StoreEntry> inside, asset_entries(level));
    std::unordered_set<BlobKey, KeyHash> keys;
    keys.reserve(inside.size());
    for (const vusk::StoreEntry& e : inside) {
        k.inside_bytes = sat_add(k.inside_bytes, e.stored);
        keys.insert(e.key);
    }
    for (const BlobRef& r : named)
        if (keys.contains(r.key)) ++k.inside;
    k.at_hand = k.named >= k.missing + k.inside ? k.named - k.missing - k.inside : 0;
    if (level.fallback) k.blob_files = level.fallback->name();
    return LevelImages{std::move(k)};
}

// "[x, y, z]" with each coordinate as a 32-bit integer.
std::string corner_text(const Vec3& v) {
    return fmt::format("[{}, {}, {}]", saturating_i32(v.x), saturating_i32(v.y), saturating_i32(v.z));
}

constexpr std::string_view kEncodingNames[] = {"Png", "Jpeg", "Rgba8", "Bc1", "Bc3", "Bc4", "Bc5", "Bc6h", "Bc7"};

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::int32_t saturating_i32(float v) { return platform::saturating_cast<std::int32_t>(v); }

std::uint64_t digest_number(std::string_view digest) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = i * 2;
        std::uint64_t byte = 0;
        if (at + 2 <= digest.size()) {
            const int hi = hex_value(static_cast<unsigned char>(digest[at]));
            const int lo = hex_value(static_cast<unsigned char>(digest[at + 1]));
            if (hi >= 0 && lo >= 0) byte = static_cast<std::uint64_t>(hi * 16 + lo);
        }
        n |= byte << (8 * i);
    }
    return n;
}

std::string store_kind_label(std::uint16_t kind, std::uint8_t encoding, std::uint8_t layers) {
    switch (kind) {
        case 1: {
            std::string label = "image ";
            label += encoding < std::size(kEncodingNames) ? kEncodingNames[encoding] : std::string_view("unknown");
            if (layers == 6) label += " cube";
            return label;
        }
        case 2: return "mesh";
        case 3: return "audio";
        default: return "other";
    }
}

platform::Result<LevelSummary> inspect_level(const std::filesystem::path& path) {
    ZEMT_TRY(LevelFile level, open_level_with_stores(path));
    LevelSummary s;
    s.path_text = path.string();
    if (auto meta = level.file().meta()) s.file_bytes = meta->size;

    // The level's name and metadata come from the meta section, else from the
    // sim section, which is read once for both.
    ZEMT_TRY(auto meta, read_meta_section(level));
    ZEMT_TRY(Sim sim, read_sim_section(level));
    if (meta) {
        s.name = std::move(meta->first);
        s.meta = std::move(meta->second);
    } else {
        s.name = sim.name;
        s.meta = sim.meta;
    }
    s.bounds_lo = sim.bounds.lo;
    s.bounds_hi = sim.bounds.hi;
    s.kill_y = sim.kill_y;
    s.colliders = sim.colliders.size();
    s.breakables = sim.breakables.size();
    s.doors = sim.doors.size();
    s.triggers = sim.triggers.size();
    s.hurt_volumes = sim.hurt_volumes.size();
    s.spawns = sim.spawns.size();
    std::map<std::string, std::uint64_t> kinds;
    for (const Collider& c : sim.colliders) ++kinds[std::string(collider_kind_name(c.kind))];
    s.collider_kinds.assign(kinds.begin(), kinds.end());
    sim = Sim{};

    if (auto shots = read_shots_section(level); !shots) {
        s.shots_error = shots.error().to_string();
    } else {
        for (const Shot& shot : *shots)
            s.shots.push_back(ShotSummary{std::string(shot_preset_name(shot.preset)), shot.image.bytes.size(),
                                          shot.image.width, shot.image.height, shot.pos, shot.yaw, shot.pitch,
                                          shot.fov_x, shot.camera});
    }

    const symbols::SymbolsSidecar sidecar = symbols::symbols_status(path);
    s.symbols_path_text = sidecar.path.string();
    s.symbols_status_text = symbols::fmt_symbols_status(sidecar.status);
    s.symbols_match = std::holds_alternative<symbols::Matches>(sidecar.status);
    if (sidecar.symbols) {
        s.symbols_sources = sidecar.symbols->sources.size();
        s.symbols_triangle_runs = sidecar.symbols->tri_runs.size();
        s.symbols_materials = sidecar.symbols->materials.size();
        s.symbols_baked_by = sidecar.symbols->bake.generator;
    }

    ZEMT_TRY(s.images, level_images(level));

    for (const SectionEntry& e : level.entries()) {
        if (e.tag_str() == "sim") {
            s.sim_version = e.version;
            break;
        }
    }
    ZEMT_TRY(s.sites, read_sites_section(level));
    ZEMT_TRY(s.cameras, read_cameras_section(level));
    for (const SectionEntry& e : level.entries()) s.sections.push_back(proto::section_row(e));
    s.identity = level.header().identity;
    s.table_digest = level.header().table_digest;
    s.container_version = level.header().format_version;
    return s;
}

platform::Result<StoreSummary> inspect_store_file(const std::filesystem::path& path) {
    ZEMT_TRY(vusk::StorePtr store, vusk::open_store_file(path));
    const vusk::StoreHeader& h = store->header();
    const std::vector<vusk::StoreEntry>& entries = store->entries();
    StoreSummary s;
    s.path_text = path.string();
    s.version = h.version;
    s.appendable = (h.flags & 1) != 0;
    s.content_id = h.content_id;
    s.blobs = entries.size();
    s.file_bytes = store->length();
    std::map<std::string, StoreKindRow> rows;
    for (const vusk::StoreEntry& e : entries) {
        s.packed_bytes = sat_add(s.packed_bytes, e.stored);
        s.raw_bytes = sat_add(s.raw_bytes, e.unpacked);
        std::string label = store_kind_label(e.kind, e.meta.encoding(), e.meta.layers());
        StoreKindRow& row = rows[label];
        row.label = std::move(label);
        ++row.blobs;
        row.packed_bytes = sat_add(row.packed_bytes, e.stored);
    }
    const bool index_past = h.version == 1 && h.index_offset >= h.payload_floor;
    if (s.appendable) {
        s.index_offset = h.index_offset;
        s.payload_floor = h.payload_floor;
        s.stamp = h.instance_id;
        s.index_place = index_past ? IndexPlace::PastPayloads : IndexPlace::InSlot;
        for (const vusk::StoreEntry& e : entries) {
            if (e.arrival == 0) continue;
            s.first_arrival = s.first_arrival == 0 ? e.arrival : std::min(s.first_arrival, e.arrival);
            s.last_arrival = std::max(s.last_arrival, e.arrival);
        }
    }
    const std::uint64_t index_size = index_past ? sat_add(sat_mul(s.blobs, 64), 1024) : 0;
    const std::uint64_t referenced = sat_add(sat_add(h.payload_floor, s.packed_bytes), index_size);
    s.unreferenced_bytes = s.file_bytes > referenced ? s.file_bytes - referenced : 0;
    for (auto& [label, row] : rows) s.kind_rows.push_back(std::move(row));

    std::vector<const vusk::StoreEntry*> order;
    order.reserve(entries.size());
    for (const vusk::StoreEntry& e : entries) order.push_back(&e);
    const std::size_t keep = std::min<std::size_t>(5, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                      [&](const vusk::StoreEntry* a, const vusk::StoreEntry* b) {
                          if (a->unpacked != b->unpacked) return a->unpacked > b->unpacked;
                          return a < b;  // index order among equal sizes
                      });
    for (std::size_t i = 0; i < keep; ++i) {
        const vusk::StoreEntry& e = *order[i];
        std::string hex;
        for (std::uint8_t b : e.key.bytes) hex += fmt::format("{:02x}", b);
        s.largest.push_back(LargestBlob{std::move(hex), e.unpacked, e.meta.width(), e.meta.height()});
    }
    return s;
}

std::vector<std::string> describe_level(const LevelSummary& s) {
    std::vector<std::string> out;
    const LevelMeta& m = s.meta;
    out.push_back(fmt::format("{}: {} ({}) v{}, container v{}, identity {:016x}, table {:016x}, {:.1f} MB",
                              s.path_text, s.name, map_kind_name(m.kind), m.version, s.container_version,
                              s.identity, s.table_digest, mib(s.file_bytes)));
    if (!m.title.empty() && m.title != s.name) out.push_back(fmt::format("  titled {}", m.title));
    if (!m.author.empty() || !m.generator.empty())
        out.push_back(fmt::format("  by {} with {}{}", m.author, m.generator,
                                  m.created_unix != 0 ? fmt::format(", unix {}", m.created_unix) : std::string()));
    if (!m.description.empty()) out.push_back(fmt::format("  {}", m.description));
    if (!m.tags.empty()) {
        std::string tags;
        for (const KeyValue& t : m.tags) {
            if (!tags.empty()) tags += ' ';
            tags += t.value.empty() ? t.key : fmt::format("{}={}", t.key, t.value);
        }
        out.push_back("  tags " + tags);
    }
    if (m.origin)
        out.push_back(fmt::format("  from {} ({}) hash {:016x}", m.origin->name, map_kind_name(m.origin->kind),
                                  m.origin->hash));
    out.push_back(fmt::format("  bounds {}..{}, kill below y {:.0f}", corner_text(s.bounds_lo),
                              corner_text(s.bounds_hi), s.kill_y));
    out.push_back(fmt::format("  {} colliders, {} breakables, {} doors, {} triggers, {} hurt volumes, {} spawns",
                              s.colliders, s.breakables, s.doors, s.triggers, s.hurt_volumes, s.spawns));
    std::string kinds;
    for (const auto& [name, count] : s.collider_kinds) {
        if (!kinds.empty()) kinds += ", ";
        kinds += fmt::format("{} {}", count, name);
    }
    out.push_back(fmt::format("  sim v{}, kinds {}", s.sim_version, kinds));
    for (const Site& site : s.sites)
        out.push_back(fmt::format("  site {} ({}) {:.0f},{:.0f},{:.0f} .. {:.0f},{:.0f},{:.0f} team {} gametypes {}",
                                  site.name, site_kind_name(site.kind), site.lo.x, site.lo.y, site.lo.z, site.hi.x,
                                  site.hi.y, site.hi.z, site.team ? *site.team : std::string("-"),
                                  site.gametypes ? fmt::format("{:#010x}", *site.gametypes) : std::string("-")));
    for (const ShotSummary& shot : s.shots)
        out.push_back(fmt::format("  shot {} {}x{} {} KiB from {:.0f},{:.0f},{:.0f} yaw {:.1f} pitch {:.1f} fov {:.0f}{}",
                                  shot.preset_text, shot.width, shot.height, shot.image_bytes / 1024, shot.pos.x,
                                  shot.pos.y, shot.pos.z, shot.yaw, shot.pitch, shot.fov_x,
                                  shot.camera != -1 ? fmt::format(" (camera {})", shot.camera) : std::string()));
    if (s.shots_error) out.push_back(fmt::format("  shots unreadable: {}", *s.shots_error));
    for (const BakedCamera& c : s.cameras)
        out.push_back(fmt::format("  camera {} ({}) at {:.0f},{:.0f},{:.0f} yaw {:.1f} pitch {:.1f} roll {:.1f} fov {:.0f}",
                                  c.name, camera_purpose_name(c.purpose), c.pos.x, c.pos.y, c.pos.z, c.yaw, c.pitch,
                                  c.roll, c.fov_x));
    if (s.symbols_match)
        out.push_back(fmt::format("  symbols {} matches: {} sources, {} triangle runs, {} materials, baked by {}",
                                  s.symbols_path_text, s.symbols_sources, s.symbols_triangle_runs,
                                  s.symbols_materials, s.symbols_baked_by));
    else
        out.push_back(fmt::format("  symbols {}: {}", s.symbols_path_text, s.symbols_status_text));
    if (const auto* k = std::get_if<KeyedImages>(&s.images)) {
        const std::string last = k->missing != 0
                                     ? fmt::format("{} ({:.1f} MB) missing", k->missing, mib(k->missing_raw_bytes))
                                     : std::string("none missing");
        out.push_back(fmt::format("  images: {} named by key, {:.1f} MB raw; {} inside, {:.1f} MB; {} from blob files "
                                  "at hand; {}",
                                  k->named, mib(k->named_raw_bytes), k->inside, mib(k->inside_bytes), k->at_hand, last));
        if (k->blob_files) out.push_back(fmt::format("  blob files: {}", *k->blob_files));
    } else if (std::holds_alternative<InlineImages>(s.images)) {
        out.emplace_back("  images: inline, as a level baked before keys; `zemt embed` keys it and renames it once");
    }
    for (const proto::SectionRow& r : s.sections)
        out.push_back(fmt::format("  {:<16} v{:<3} {:>8.2f} MB packed {:>8.2f} MB raw  {}{:016x}", r.name, r.version,
                                  mib(r.packed), mib(r.raw), r.in_identity ? "id " : "   ", digest_number(r.digest)));
    return out;
}

std::vector<std::string> describe_store_file(const StoreSummary& s) {
    std::vector<std::string> out;
    out.push_back(fmt::format(
        "{}: vusk v{} {}, content {:016x}, {} blobs, {:.1f} MB packed of {:.1f} MB raw, {:.1f} MB on disk, {:.1f} MB "
        "unreferenced",
        s.path_text, s.version, s.appendable ? "appendable" : "sealed", s.content_id, s.blobs, mib(s.packed_bytes),
        mib(s.raw_bytes), mib(s.file_bytes), mib(s.unreferenced_bytes)));
    if (s.index_place != IndexPlace::NotCache)
        out.push_back(fmt::format("  index at {} {}, payloads from {}, stamp {:016x}, arrivals {}..{} s after 2020",
                                  s.index_offset,
                                  s.index_place == IndexPlace::InSlot ? "in its slot" : "past the payloads",
                                  s.payload_floor, s.stamp, s.first_arrival, s.last_arrival));
    for (const StoreKindRow& r : s.kind_rows)
        out.push_back(fmt::format("  {:<16} {:>7} blobs {:>9.1f} MB packed", r.label, r.blobs, mib(r.packed_bytes)));
    for (const LargestBlob& b : s.largest)
        out.push_back(fmt::format("  largest {} {}x{} {:.1f} MB ", b.key_hex, b.width, b.height, mib(b.raw_bytes)));
    return out;
}

}  // namespace zemt::bake
