// The map scope: the summary lines, the materials table of the heaviest and
// the flagged materials, the lighting block, the element tables and the
// problems block.

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "zemt-diag/checks/common.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt/model.hpp"

namespace zemt::diag {

using namespace dump_detail;

namespace {

using Counts = std::map<std::string, std::uint64_t>;  // ordered by the key's bytes

// "{key}{between}{count}" of each entry, joined.
std::string join_counts(const Counts& c, std::string_view between, std::string_view sep) {
    std::string out;
    for (const auto& [k, n] : c) {
        if (!out.empty()) out += sep;
        fmt::format_to(std::back_inserter(out), "{}{}{}", k, between, n);
    }
    return out;
}

void write_spawns_line(DumpWriter& w) {
    Counts groups;
    for (const Spawn& s : w.level.spawns) {
        std::string key(spawn_kind_text(s.kind));
        if (s.team) key += " " + *s.team;
        key += " in ";
        key += s.gametypes ? game_type_names(*s.gametypes) : std::string("any");
        ++groups[key];
    }
    dump_line(w, fmt::format("spawns: {}  {}", w.level.spawns.size(), join_counts(groups, " ", "  ")));
}

void write_site_lines(DumpWriter& w) {
    for (const Site& s : w.level.sites)
        dump_line(w, fmt::format("site {} {}  aabb {}  team {}  gametypes {}", s.name, site_kind_name(s.kind),
                                 aabb_text(s.lo, s.hi), s.team ? *s.team : std::string("-"),
                                 s.gametypes ? fmt::format("0x{:08x}", *s.gametypes) : std::string("-")));
}

// The tallies of one pass over the colliders. Each collider adds one to a
// slot of two small tables: its flag bits that have words (9 bits), and its
// shape with its face and size buckets; the counts of the summary lines are
// sums over those slots. Two copies of each table take alternate colliders,
// so that runs of alike colliders do not wait on one counter.
struct ColliderTally {
    static constexpr std::uint32_t kFlagBits = 0x1ff;
    // shape (2 bits), faces bucket (2), size bucket (2)
    static constexpr std::size_t kShapeSlots = 64;
    std::array<std::array<std::uint32_t, kFlagBits + 1>, 2> flags{};
    std::array<std::array<std::uint32_t, kShapeSlots>, 2> shapes{};
    std::uint64_t mesh_tris = 0, breakable = 0, door = 0;

    std::uint64_t flag_sum(auto&& pick) const {
        std::uint64_t n = 0;
        for (std::uint32_t f = 0; f <= kFlagBits; ++f)
            if (pick(f)) n += std::uint64_t{flags[0][f]} + flags[1][f];
        return n;
    }
    std::uint64_t shape_sum(auto&& pick) const {
        std::uint64_t n = 0;
        for (std::uint32_t k = 0; k < kShapeSlots; ++k)
            if (pick(k >> 4, (k >> 2) & 3, k & 3)) n += std::uint64_t{shapes[0][k]} + shapes[1][k];
        return n;
    }
};

// Asks for every cache line of a record ahead of its use: a pass over
// large records reading a few fields of each waits on memory otherwise.
template <typename T>
inline void prefetch_record(const T* p) {
    const char* b = reinterpret_cast<const char*>(p);
    for (std::size_t off = 0; off < sizeof(T); off += 64) __builtin_prefetch(b + off);
    __builtin_prefetch(b + sizeof(T) - 1);
}

void write_collider_lines(DumpWriter& w) {
    constexpr std::size_t kAhead = 64;  // records
    // The flag words: the three footstep words, then one per flag bit.
    static constexpr std::array<std::string_view, 3> footsteps = {"concrete", "metal", "wood"};
    static constexpr std::pair<std::uint32_t, std::string_view> bits[] = {
        {collider_flag::ladder, "ladder"},
        {collider_flag::sky, "sky"},
        {collider_flag::nodraw, "nodraw"},
        {collider_flag::shootthrough, "shootthrough"},
        {collider_flag::water, "water"},
        {collider_flag::playerthrough, "playerthrough"},
        {collider_flag::projectilethrough, "projectilethrough"}};
    static constexpr std::array<std::string_view, 4> buckets = {"6", "7", "8..12", ">12"};
    // The owner index the element tables need, filled by this same pass.
    std::optional<OwnerIndex> owners;
    if (!w.owners) owners.emplace();
    const std::span<const Collider> colliders = w.level.colliders;
    ColliderTally t;
    auto rare = [&](const Collider& c, std::size_t k) {
        if (c.shape.index() == 2) t.mesh_tris += std::get_if<Mesh>(&c.shape)->indices.size() / 3;
        if (c.breakable || c.door) {
            t.breakable += c.breakable.has_value();
            t.door += c.door.has_value();
            if (owners) note_collider_owner(*owners, c, static_cast<std::uint32_t>(k));
        }
    };
    const std::span<const std::uint16_t> tallies = w.index().collider_tallies;
    if (tallies.size() == colliders.size()) {
        // The index's tally key of each collider, in a row: the collider
        // itself is read only when it has a mesh or an owner.
        for (std::size_t k = 0; k < tallies.size(); ++k) {
            const std::uint16_t key = tallies[k];
            const std::size_t copy = k & 1;
            ++t.flags[copy][key & ColliderTally::kFlagBits];
            ++t.shapes[copy][(key >> 9) & (ColliderTally::kShapeSlots - 1)];
            if (key & kColliderTallyRare) [[unlikely]]
                rare(colliders[k], k);
        }
    } else {
        for (std::size_t k = 0; k < colliders.size(); ++k) {
            const Collider& c = colliders[k];
            if (k + kAhead < colliders.size()) prefetch_record(&colliders[k + kAhead]);
            const std::size_t copy = k & 1;
            ++t.flags[copy][c.flags & ColliderTally::kFlagBits];
            ++t.shapes[copy][collider_shape_slot(c)];
            if (c.shape.index() == 2 || c.breakable || c.door) [[unlikely]]
                rare(c, k);
        }
    }
    if (owners) {
        note_batch_owners(*owners, w.level);
        w.owners = std::move(owners);
    }
    auto footstep = [](std::uint32_t f) { return (f & collider_flag::footstep_mask) >> collider_flag::footstep_shift; };
    const std::uint64_t metal = t.flag_sum([&](std::uint32_t f) { return footstep(f) == 1; });
    const std::uint64_t wood = t.flag_sum([&](std::uint32_t f) { return footstep(f) == 2; });
    const std::uint64_t total = colliders.size();
    const std::array<std::uint64_t, 3> footstep_count = {total - metal - wood, metal, wood};
    auto of_shape = [&](std::uint32_t kind) {
        return t.shape_sum([&](std::uint32_t s, std::uint32_t, std::uint32_t) { return s == kind; });
    };
    Counts flags, histogram;
    for (std::size_t k = 0; k < footsteps.size(); ++k)
        if (footstep_count[k]) flags[std::string(footsteps[k])] = footstep_count[k];
    for (const auto& [bit, word] : bits)
        if (const std::uint64_t n = t.flag_sum([&](std::uint32_t f) { return (f & bit) != 0; })) flags[std::string(word)] = n;
    for (std::uint32_t k = 0; k < buckets.size(); ++k)
        if (const std::uint64_t n = t.shape_sum([&](std::uint32_t, std::uint32_t f, std::uint32_t) { return f == k; }))
            histogram[std::string(buckets[k])] = n;
    std::array<std::uint64_t, 4> sizes{};
    for (std::uint32_t k = 0; k < sizes.size(); ++k)
        sizes[k] = t.shape_sum([&](std::uint32_t, std::uint32_t, std::uint32_t z) { return z == k; });
    dump_line(w, fmt::format("colliders: {}  planes {} hull {} mesh {} ({} tris) instance {}  flags: {}  owners: "
                             "breakable {} door {}",
                             w.level.colliders.size(), of_shape(0), of_shape(1), of_shape(2), t.mesh_tris, of_shape(3),
                             join_counts(flags, " ", " "), t.breakable, t.door));
    dump_line(w, fmt::format("  planes histogram: {}   size: <16u {}  16..128u {}  128..1024u {}  >1024u {}",
                             join_counts(histogram, ":", " "), sizes[0], sizes[1], sizes[2], sizes[3]));
}

void write_surfaces_line(DumpWriter& w) {
    Counts kinds;
    for (const Batch& b : w.level.batches) {
        const Material* m = at(w.level.materials, b.material);
        std::string word = "?";
        if (m) {
            if (m->kind.sky)
                word = "sky";
            else if (m->kind.sort == 4)
                word = "decal";
            else
                word = blend_word(m->kind.blend);
        }
        ++kinds[word];
    }
    dump_line(w, fmt::format("surfaces: {} batches, {} tris, {} verts   kinds: {}", w.level.batches.size(),
                             batch_triangles(w.level.batches), w.mesh.positions.size(), join_counts(kinds, " ", " ")));
}

void write_materials_line(DumpWriter& w) {
    Counts encodings;
    std::uint64_t small = 0;
    for (const TextureInfo& t : w.level.textures) {
        ++encodings[encoding_lower(t.encoding)];
        if (t.width <= 64 && t.height <= 64) ++small;
    }
    std::uint64_t extra = 0;
    for (const Material& m : w.level.materials)
        if (m.maps.normal || m.maps.orm || m.maps.emissive) ++extra;
    dump_line(w, fmt::format("materials: {} over {} textures ({}; <=64px {})   with extra maps: {}   skies {}  "
                             "lightmaps {}  probes {}",
                             w.level.materials.size(), w.level.textures.size(), join_counts(encodings, " ", ", "),
                             small, extra, w.level.sky_count, w.level.lightmap_count, w.level.probe_count));
}

void write_entities_line(DumpWriter& w) {
    TextCounter classes;
    // The names live apart from the records: each is asked for a few
    // entities ahead of its count.
    const std::span<const Entity> entities = w.level.entities;
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < entities.size(); ++k) {
        if (k + kAhead < entities.size()) __builtin_prefetch(entities[k + kAhead].classname.data());
        classes.add(entities[k].classname);
    }
    std::vector<std::pair<std::string_view, std::uint64_t>> order = classes.items();
    // By count, largest first; the name's bytes break ties.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::string list;
    const std::size_t shown = std::min<std::size_t>(order.size(), 24);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) list += "  ";
        fmt::format_to(std::back_inserter(list), "{} {}{}", order[i].first, order[i].second,
                       is_handled_class(order[i].first) ? "" : " (UNHANDLED)");
    }
    std::string tail;
    if (order.size() > shown) tail = fmt::format("  ... and {} more classes", order.size() - shown);
    dump_line(w, fmt::format("entities: {}   {}{}", w.level.entities.size(), list, tail));
}

void write_gameplay_line(DumpWriter& w) {
    std::uint64_t glass = 0, slide = 0;
    for (const Breakable& b : w.level.breakables)
        if (b.kind == BreakableKind::Glass) ++glass;
    for (const Door& d : w.level.doors)
        if (std::holds_alternative<Slide>(d.kind)) ++slide;
    dump_line(w, fmt::format("breakables: {} (glass {})   doors: {} (slide {}, swing {})   triggers: {}   teleport "
                             "dests: {}   lights: {}",
                             w.level.breakables.size(), glass, w.level.doors.size(), slide,
                             w.level.doors.size() - slide, w.level.triggers.size(), w.level.teleport_dests.size(),
                             w.level.lights.size()));
}

// The 40 heaviest materials, then those a finding names.
void write_materials_block(DumpWriter& w) {
    const std::size_t n = w.level.materials.size();
    const MaterialCounts counts = count_materials(w.level);
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return counts.tris[a] > counts.tris[b]; });
    std::vector<std::uint32_t> chosen(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 40)));
    const std::size_t shown = chosen.size();
    std::vector<std::uint8_t> listed(n, 0), named(n, 0);
    for (std::uint32_t m : chosen) listed[m] = 1;
    for (const Finding& f : w.findings().findings)
        for (const ElementRef& e : f.elements)
            if (e.kind() == ElementKind::Material && e.index() < n) named[e.index()] = 1;
    for (std::size_t m = 0; m < n; ++m)
        if (named[m] && !listed[m]) chosen.push_back(static_cast<std::uint32_t>(m));
    write_materials_table(w, fmt::format("{}; showing {} by triangles + {} flagged", n, shown, chosen.size() - shown),
                          chosen);
    if (n > chosen.size()) dump_line(w, fmt::format("  ... and {} more {}", n - chosen.size(), "materials"));
}

std::string opt_u32(const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : std::string("-"); }
std::string opt3(const std::optional<float>& v) { return v ? fmt::format("{:.3f}", *v) : std::string("-"); }

void write_profile(DumpWriter& w, std::size_t i, const LightingProfile& p) {
    dump_line(w, fmt::format("P{} {}  lightmap {}  sky {}  scale {}  ambient {}  light_scale {:.3f}", i, p.name,
                             opt_u32(p.lightmap), opt_u32(p.sky), rgb4_text(p.lightmap_scale), rgb4_text(p.ambient),
                             p.light_scale));
    if (p.sun)
        dump_line(w, fmt::format("   sun dir {:.3f},{:.3f},{:.3f}  colour {}  intensity {:.4f}  units {}  baked {}  "
                                 "shadow_channel {}",
                                 p.sun->dir.x, p.sun->dir.y, p.sun->dir.z, rgb4_text(p.sun->color), p.sun->intensity,
                                 sun_units_text(p.sun_units), p.sun_baked ? "true" : "false",
                                 p.sun_shadow_channel ? std::to_string(*p.sun_shadow_channel) : std::string("-")));
    else
        dump_text_line(w, "   sun none");
    dump_line(w, fmt::format("   fog {}  colour {}  density {:.6f}  start {}  end {}  max {}  height {}..{} falloff {}",
                             fog_mode_text(p.fog_mode), rgb4_text(p.fog_color), p.fog_density, opt3(p.fog_start),
                             opt3(p.fog_end), opt3(p.fog_max), opt3(p.fog_height_bottom), opt3(p.fog_height_top),
                             opt3(p.fog_height_falloff)));
    dump_line(w, fmt::format("   sky_ambient {}", p.sky_ambient ? "sh9" : "-"));
    if (!p.post) {
        dump_text_line(w, "   post none");
        return;
    }
    const PostProcess& q = *p.post;
    dump_line(w, fmt::format("   post tonemap {}  exposure {:.3f} in {}..{} rate {:.2f} comp {:+.2f}  gamma {:.3f}  "
                             "lut {}  vignette {:.3f}",
                             q.tonemap, q.exposure, opt3(q.exposure_min), opt3(q.exposure_max), q.exposure_rate,
                             q.exposure_compensation, q.gamma, q.lut ? fmt::format("T{}", *q.lut) : std::string("-"),
                             q.vignette));
    dump_line(w, fmt::format("   post bloom scale {:.3f} threshold {:.3f} exponent {:.3f}", q.bloom_scale,
                             q.bloom_threshold, q.bloom_exponent));
    dump_line(w, fmt::format("   post film contrast {:.3f} brightness {:+.3f} desaturation {:.3f}  light_tint {}  "
                             "dark_tint {}",
                             q.film_contrast, q.film_brightness, q.film_desaturation, rgb4_text(q.light_tint),
                             rgb4_text(q.dark_tint)));
    dump_line(w, fmt::format("   post curve slope {:.3f} toe {:.3f} shoulder {:.3f} black_clip {:.3f} white_clip {:.3f}",
                             q.film_slope, q.film_toe, q.film_shoulder, q.film_black_clip, q.film_white_clip));
    dump_line(w, fmt::format("   post zones mid_tint {}  mid {:.3f}..{:.3f}  feather {:.3f}/{:.3f}  contrast {}  "
                             "saturation {}  temp {}  bleach {}",
                             rgb4_text(q.mid_tint), q.mid_start, q.mid_end, q.dark_feather, q.light_feather,
                             rgb4_text(q.contrast), rgb4_text(q.saturation), rgb4_text(q.color_temp),
                             rgb4_text(q.bleach)));
    const bool on = q.curve_toe_denominator > 0.0f &&
                    (q.curve_shoulder > 0.0f || q.curve_linear > 0.0f || q.curve_toe > 0.0f);
    dump_line(w, fmt::format("   post hable shoulder {:.4f} linear {:.4f} angle {:.4f} toe {:.4f} num {:.4f} den "
                             "{:.4f}{}",
                             q.curve_shoulder, q.curve_linear, q.curve_linear_angle, q.curve_toe,
                             q.curve_toe_numerator, q.curve_toe_denominator, on ? "" : "  (off)"));
}

void write_lighting_block(DumpWriter& w) {
    const LightingSummary& s = lighting_of(w.level);
    if (s.profiles.empty() && s.lightmaps.empty() && !s.grid) return;
    dump_line(w, fmt::format("## Lighting ({} profiles)", s.profiles.size()));
    for (std::size_t i = 0; i < s.profiles.size(); ++i) write_profile(w, i, s.profiles[i]);
    auto yes = [](bool b) { return b ? "yes" : "-"; };
    for (std::size_t i = 0; i < s.lightmaps.size(); ++i) {
        const LightmapSummary& m = s.lightmaps[i];
        dump_line(w, fmt::format("L{} {}x{}  {}  {}  gain {:.3f}  l1 {}  sun_vis {}  bump {}  styles {}", i, m.width,
                                 m.height, lightmap_encoding_text(m.encoding), image_encoding_text(m.image_encoding),
                                 m.gain, yes(m.has_l1), yes(m.has_sun_visibility), yes(m.has_bump), m.styles));
        if (m.l0) dump_line(w, fmt::format("   l0  {}", colour_stats_text(*m.l0)));
        if (m.l1) {
            static constexpr char letters[3] = {'r', 'g', 'b'};
            for (std::size_t k = 0; k < 3; ++k)
                dump_line(w, fmt::format("   l1{}  {}", letters[k], colour_stats_text((*m.l1)[k])));
        }
        if (m.sun) dump_line(w, fmt::format("   sun {}", colour_stats_text(*m.sun)));
    }
    if (s.grid) {
        const GridSummary& g = *s.grid;
        dump_line(w, fmt::format("grid {}x{}x{} at {} step {}  {}  {}  gain {:.3f}  faces {}  sun_vis {}", g.dims.x,
                                 g.dims.y, g.dims.z, point_text(g.origin), point_text(g.step),
                                 light_grid_kind_text(g.kind), lightmap_encoding_text(g.encoding), g.gain,
                                 yes(g.has_faces), yes(g.has_sun_visibility)));
        if (g.ambient) dump_line(w, fmt::format("   ambient     {}", colour_stats_text(*g.ambient)));
        if (g.directional) dump_line(w, fmt::format("   directional {}", colour_stats_text(*g.directional)));
    }
    dump_blank(w);
}

template <typename Line>
void write_element_table(DumpWriter& w, std::string_view heading, std::size_t rows, Line&& line) {
    if (rows == 0) return;
    dump_line(w, fmt::format("## {} ({})", heading, rows));
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(rows, w.options.table_cap));
    for (std::size_t i = 0; i < shown; ++i) dump_line(w, line(static_cast<std::uint32_t>(i)));
    if (rows > shown) dump_line(w, fmt::format("  ... and {} more {}", rows - shown, "entries"));
    dump_blank(w);
}

}  // namespace

std::string colour_stats_text(const ImageStats& s) {
    auto rgb = [](const std::array<float, 3>& c) { return fmt::format("{:.4f},{:.4f},{:.4f}", c[0], c[1], c[2]); };
    return fmt::format("min {} mean {} max {}", rgb(s.min), rgb(s.mean), rgb(s.max));
}

void write_map_scope(DumpWriter& w) {
    dump_text_line(w, "## Summary");
    write_spawns_line(w);
    write_site_lines(w);
    write_collider_lines(w);
    write_surfaces_line(w);
    write_materials_line(w);
    write_entities_line(w);
    write_gameplay_line(w);
    dump_blank(w);
    write_materials_block(w);
    dump_blank(w);
    write_lighting_block(w);
    write_element_table(w, "Breakables", w.level.breakables.size(), [&](std::uint32_t i) { return breakable_line(w, i); });
    write_element_table(w, "Doors", w.level.doors.size(), [&](std::uint32_t i) { return door_line(w, i); });
    write_element_table(w, "Triggers", w.level.triggers.size(), [&](std::uint32_t i) { return trigger_line(w, i); });
    write_element_table(w, "Teleport destinations", w.level.teleport_dests.size(),
                        [&](std::uint32_t i) { return teleport_dest_line(w, i); });
    const Props& props = props_of(w.level);
    write_element_table(w, "Props", props.props.size(), [&](std::uint32_t i) { return prop_line(props, i); });
    write_problems_scope(w);
}

}  // namespace zemt::diag
