#include "zemt-bake/halo2/gameplay.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/assemble/assemble_axes.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/halo2/collision.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/halo2/vec.hpp"
#include "zemt-bake/ir/sites.hpp"

namespace zemt::bake::halo2 {

using platform::Result;
using games::plain_single;

namespace {

constexpr std::uint64_t kNameBytes = 32;

// A kind of placed object: its class name, the placements block and element
// size, and the palette block (40-byte elements, a tag reference at 0).
struct ObjectKind {
    std::string_view name;
    std::uint64_t placements;
    std::uint64_t placement_size;
    std::uint64_t palette;
};
constexpr ObjectKind kObjectKinds[] = {
    {"scenery", 80, 92, 88},   {"vehicle", 112, 84, 120}, {"weapon", 144, 84, 152},  {"equipment", 128, 56, 136},
    {"crate", 808, 76, 816},   {"machine", 168, 72, 176}, {"control", 184, 68, 192},
};

constexpr std::string_view kFlagClasses[] = {
    "ctf_flag_return", "ctf_flag_spawn", "assault_bomb_return", "assault_bomb_spawn",
    "oddball_spawn",   "unused",         "race_track",          "race_vehicle",
    "vegas_bank",      "teleporter_source", "teleporter_destination", "hill_flag",
};

std::string position_text(const Vec3f& p, float scale) {
    return fmt::format("{} {} {}", plain_single(p[0] * scale), plain_single(p[1] * scale), plain_single(p[2] * scale));
}

std::string tag_name(const Halo2Caches& caches, std::optional<std::uint16_t> tag) {
    return tag ? std::string(halo2_tag_name(caches.map, *tag)) : std::string();
}

void add_spawns(const TagBlock& block, float scale, GameplayObjects& out, BakeStats& report) {
    for (std::uint64_t i = 0; i < block.count; ++i) {
        const auto start = read_player_starting_location(block.element(i));
        if (!start || static_cast<std::int16_t>(start->bsp) > 0) continue;
        Spawn s;
        const Vec3f& p = start->position;
        s.pos = {p[0] * scale, p[2] * scale + 2.0f, -p[1] * scale};
        s.yaw = start->facing * kDegreesPerRadian - 90.0f;
        s.kind = SpawnKind::Deathmatch;
        s.team = team_name(start->team);
        out.spawns.push_back(std::move(s));
    }
    if (out.spawns.size() <= 3)
        report.notes.push_back(
            fmt::format("{} player starting locations; a duel wants four or more", out.spawns.size()));
}

void add_flags(const TagBlock& block, float scale, GameplayObjects& out, BakeStats& report) {
    for (std::uint64_t i = 0; i < block.count; ++i) {
        const auto flag = read_netgame_flag(block.element(i));
        if (!flag) continue;
        const std::string_view class_name = netgame_flag_class(static_cast<std::int16_t>(flag->type));
        const Vec3f& p = flag->position;
        const bool ctf = class_name == "ctf_flag_spawn";
        if (ctf || class_name == "assault_bomb_spawn") {
            const Vec3f h = ctf ? Vec3f{16.0f, 16.0f, 16.0f} : Vec3f{32.0f, 32.0f, 28.0f};
            std::optional<std::string> team = team_name(flag->team);
            std::string name = ctf && team ? *team : std::string();
            out.sites.push_back(make_site(std::move(name), std::move(team), ctf ? SiteKind::Flag : SiteKind::Bombsite,
                                          {p[0] * scale, p[1] * scale, p[2] * scale + h[2]}, h));
        }
        out.entities.push_back(make_entity(class_name, {{"origin", position_text(p, scale)},
                                                        {"angle", plain_single(flag->facing * kDegreesPerRadian)},
                                                        {"team", fmt::format("{}", flag->team)}}));
    }
    name_sites(out.sites);
    report_sites(report, out.sites);
}

void add_equipment(const Halo2Caches& caches, const TagBlock& block, float scale, GameplayObjects& out) {
    for (std::uint64_t i = 0; i < block.count; ++i) {
        const auto e = read_netgame_equipment(block.element(i));
        if (!e) continue;
        out.entities.push_back(make_entity("netgame_equipment",
                                           {{"origin", position_text(e->position, scale)},
                                            {"angle", plain_single(e->yaw * kDegreesPerRadian)},
                                            {"item", tag_name(caches, e->item_collection)},
                                            {"team", fmt::format("{}", e->team)},
                                            {"spawn_time", fmt::format("{}", e->spawn_time)},
                                            {"classification", fmt::format("{}", e->classification)}}));
    }
}

}  // namespace

std::vector<Vec3f> halo2_points_to_level(std::span<const Vec3f> points) {
    std::vector<Vec3f> out;
    out.reserve(points.size());
    for (const Vec3f& p : points) {
        const zemt::Vec3 l = game_to_level(p);
        out.push_back({l.x, l.y, l.z});
    }
    return out;
}

std::vector<std::string> halo2_block_names(std::span<const std::uint8_t> bytes, std::uint64_t count,
                                           std::uint64_t element_size, std::uint64_t address, std::uint64_t first,
                                           std::uint64_t last) {
    std::vector<std::string> out;
    for (std::uint64_t e = first; e < last && e < count; ++e) {
        const std::uint64_t at = platform::sat_add(address, platform::sat_mul(e, element_size));
        if (at > bytes.size() || bytes.size() - at < kNameBytes) {
            out.emplace_back();
            continue;
        }
        const auto* begin = bytes.data() + at;
        const auto* end = std::find(begin, begin + kNameBytes, std::uint8_t{0});
        out.push_back(platform::utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin))));
    }
    return out;
}

std::vector<std::string> read_object_names(const TagBlock& names) {
    if (!names.cache || names.empty()) return {};
    return halo2_block_names(names.cache->bytes, names.count, names.element_size, names.offset, 0, names.count);
}

std::optional<std::string> team_name(std::int16_t team) {
    if (team == 0) return "red";
    if (team == 1) return "blue";
    return std::nullopt;
}

std::string_view netgame_flag_class(std::int16_t type) {
    const std::int16_t t = std::max<std::int16_t>(type, 0);
    return t < 12 ? kFlagClasses[t] : "netgame_flag";
}

IrEntity make_entity(std::string_view class_name, std::vector<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    e.set("classname", std::string(class_name));
    for (auto& [k, v] : keys) e.set(std::move(k), std::move(v));
    return e;
}

IrSite make_site(std::string name, std::optional<std::string> label, SiteKind kind, const Vec3f& centre,
                 const Vec3f& half_extents) {
    const auto span = [](float a, float b) { return std::pair{std::fmin(a, b), std::fmax(a, b)}; };
    const auto [x0, x1] = span(centre[0] - half_extents[0], centre[0] + half_extents[0]);
    const auto [y0, y1] = span(centre[2] - half_extents[2], centre[2] + half_extents[2]);
    const auto [z0, z1] = span(-(centre[1] + half_extents[1]), -(centre[1] - half_extents[1]));
    IrSite site;
    site.name = std::move(name);
    site.team = std::move(label);
    site.kind = kind;
    site.lo = {x0, y0, z0};
    site.hi = {x1, y1, z1};
    return site;
}

Result<GameplayObjects> build_gameplay_objects(const Halo2Caches& caches, TagView scenario, float scale,
                                               BakeStats& report) {
    GameplayObjects out;
    ZEMT_TRY(const TagBlock starts, read_block(scenario, 256, 52));
    add_spawns(starts, scale, out, report);
    ZEMT_TRY(const TagBlock flags, read_block(scenario, 280, 32));
    add_flags(flags, scale, out, report);
    ZEMT_TRY(const TagBlock equipment, read_block(scenario, 288, 144));
    add_equipment(caches, equipment, scale, out);

    const auto name_block = read_block(scenario, 72, 36);
    const std::vector<std::string> names = name_block ? read_object_names(*name_block) : std::vector<std::string>{};
    for (const ObjectKind& kind : kObjectKinds) {
        ZEMT_TRY(const TagBlock placements, read_block(scenario, kind.placements, kind.placement_size));
        ZEMT_TRY(const TagBlock palette, read_block(scenario, kind.palette, 40));
        for (std::uint64_t i = 0; i < placements.count; ++i) {
            const auto placement = read_object_placement(placements.element(i));
            if (!placement) continue;
            const std::uint64_t slot = placement->palette > 0 ? static_cast<std::uint64_t>(placement->palette) : 0;
            const std::string model =
                slot < palette.count ? tag_name(caches, read_index16(palette.element(slot), 0)) : std::string();
            const std::string target = placement->name >= 0 && static_cast<std::uint64_t>(placement->name) < names.size()
                                           ? names[static_cast<std::size_t>(placement->name)]
                                           : std::string();
            out.entities.push_back(make_entity(kind.name, {{"origin", position_text(placement->position, scale)},
                                                           {"angle", plain_single(placement->rotation[0] * kDegreesPerRadian)},
                                                           {"model", model},
                                                           {"scale", plain_single(placement->scale)},
                                                           {"targetname", target}}));
        }
    }
    return out;
}

std::vector<HurtVolume> build_kill_volumes(TagView scenario, const std::array<Vec3f, 2>& padded, float scale,
                                           BakeStats& report) {
    std::vector<HurtVolume> out;
    const auto kill_block = read_block(scenario, 560, 2);
    std::unordered_set<std::int16_t> kill_list;
    if (kill_block)
        for (const std::int16_t v : read_i16_list(*kill_block)) kill_list.insert(v);
    const auto volumes = read_block(scenario, 264, 68);
    if (!volumes) return out;
    std::uint64_t total = 0, outside = 0, disagree = 0;
    for (std::uint64_t v = 0; v < volumes->count; ++v) {
        const auto volume = read_trigger_volume(volumes->element(v));
        if (!volume) continue;
        ++total;
        const bool kills = volume->kill_volume >= 0;
        const bool listed = v <= 0x7FFF && kill_list.contains(static_cast<std::int16_t>(v));
        if (kills != listed) ++disagree;
        if (!kills) continue;
        const auto corners = trigger_box_corners(*volume, scale);
        if (!corners) continue;
        if (std::none_of(corners->begin(), corners->end(), [&](const Vec3f& c) { return inside_box(c, padded); })) {
            ++outside;
            continue;
        }
        const std::vector<Vec3f> level = halo2_points_to_level(*corners);
        const auto brush = convex_collider_from_points(volume->name, ColliderAttributes{}, level);
        if (!brush) continue;
        HurtVolume h;
        h.name = brush->label;
        h.kind = Kill{};
        h.lo = {brush->lo[0], brush->lo[1], brush->lo[2]};
        h.hi = {brush->hi[0], brush->hi[1], brush->hi[2]};
        for (const IrPlane& p : brush->planes) h.planes.push_back({{p.normal[0], p.normal[1], p.normal[2]}, p.d});
        out.push_back(std::move(h));
    }
    if (total != 0)
        report.notes.push_back(fmt::format("{} kill volumes from {} trigger volumes, {} outside this BSP, {} disagree "
                                           "with the kill list",
                                           out.size(), total, outside, disagree));
    return out;
}

}  // namespace zemt::bake::halo2
