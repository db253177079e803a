// The dump's frame: the writer and its budget, the header, the sections
// table, the legend, the choice of scope body; and the problem groups.

#include "zemt-diag/dump.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <unordered_map>

#include "zemt-diag/dump_detail.hpp"

namespace zemt::diag {

using namespace dump_detail;

// ---------------------------------------------------------------------------
// Writer

namespace {

// Sorts by the key, keeping the given order among equal keys: a least
// significant digit first radix sort over 11-bit digits of a 48-bit key,
// skipping the digits every key shares.
void stable_sort_by_key(std::vector<std::pair<std::uint64_t, std::uint32_t>>& v) {
    // A short list sorts quicker than the digits' counts are cleared.
    if (v.size() < 256) {
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tmp(v.size());
    std::vector<std::size_t> count(kBuckets);
    for (unsigned shift = 0; shift < 48; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& x : v) ++count[(x.first >> shift) & (kBuckets - 1)];
        if (std::find(count.begin(), count.end(), v.size()) != count.end()) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) at += std::exchange(c, at);
        for (const auto& x : v) tmp[count[(x.first >> shift) & (kBuckets - 1)]++] = x;
        v.swap(tmp);
    }
}

}  // namespace

namespace {

using KeyedFinding = std::pair<std::uint64_t, std::uint32_t>;  // element key, finding position

// Keyed by kind then index, the order of ElementRef.
std::uint64_t element_key(ElementRef e) { return static_cast<std::uint64_t>(e.kind()) << 32 | e.index(); }

// The index of (element key, finding) pairs listed in the run's order: a
// stable sort by key leaves each element's findings in that order too.
FindingsByElement index_of_pairs(std::vector<KeyedFinding> pairs) {
    stable_sort_by_key(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    FindingsByElement by;
    by.elements.reserve(pairs.size());
    by.findings.reserve(pairs.size());
    for (const auto& [k, i] : pairs) {
        by.elements.emplace_back(static_cast<ElementKind>(k >> 32), static_cast<std::uint32_t>(k));
        by.findings.push_back(i);
    }
    return by;
}

}  // namespace

FindingsByElement index_findings_by_element(const Findings& findings) {
    std::vector<KeyedFinding> pairs;
    for (std::size_t i = 0; i < findings.findings.size(); ++i)
        for (const ElementRef& e : findings.findings[i].elements)
            pairs.emplace_back(element_key(e), static_cast<std::uint32_t>(i));
    return index_of_pairs(std::move(pairs));
}

std::span<const std::uint32_t> FindingsByElement::of(ElementRef ref) const {
    const auto lo = std::lower_bound(elements.begin(), elements.end(), ref);
    const auto hi = std::upper_bound(lo, elements.end(), ref);
    return std::span<const std::uint32_t>(findings).subspan(static_cast<std::size_t>(lo - elements.begin()),
                                                           static_cast<std::size_t>(hi - lo));
}

DumpWriter::DumpWriter(const DiagView& level_, const DiagMesh& mesh_, const symbols::Symbols* symbols_,
                       const DumpContext& ctx_, const DumpOptions& options_)
    : level(level_), mesh(mesh_), ctx(ctx_), options(options_), symbols(symbols_) {
    out.limit = options_.max_bytes;
}

std::span<const std::uint32_t> DumpWriter::findings_of(ElementRef ref) {
    const auto kind = static_cast<std::size_t>(ref.kind());
    if (kind >= kElementKindCount) {
        if (!by_element) by_element = index_findings_by_element(ctx.findings);
        return by_element->of(ref);
    }
    if (!by_kind[kind]) {
        // One pass files every (element, finding) pair under its kind; each
        // kind is sorted when first asked for, so a scope pays only for the
        // kinds it writes verdicts of.
        if (!pending_by_kind) {
            pending_by_kind.emplace();
            const auto& all = ctx.findings.findings;
            constexpr std::size_t kAhead = 8;  // the element lists live apart from the findings
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (i + kAhead < all.size()) __builtin_prefetch(all[i + kAhead].elements.data());
                for (const ElementRef& e : all[i].elements) {
                    const auto k = static_cast<std::size_t>(e.kind());
                    if (k < kElementKindCount)
                        (*pending_by_kind)[k].emplace_back(element_key(e), static_cast<std::uint32_t>(i));
                }
            }
        }
        by_kind[kind] = index_of_pairs(std::move((*pending_by_kind)[kind]));
    }
    return by_kind[kind]->of(ref);
}

void note_collider_owner(OwnerIndex& ix, const Collider& c, std::uint32_t i) {
    if (c.breakable) ix.breakables[*c.breakable].colliders.push_back(i);
    if (c.door) ix.doors[*c.door].colliders.push_back(i);
}

void note_batch_owners(OwnerIndex& ix, const DiagView& l) {
    for (std::size_t k = 0; k < l.batches.size(); ++k) {
        const auto i = static_cast<std::uint32_t>(k);
        if (l.batches[k].breakable) ix.breakables[*l.batches[k].breakable].batches.push_back(i);
        if (l.batches[k].door) ix.doors[*l.batches[k].door].batches.push_back(i);
    }
}

OwnerIndex index_owners(const DiagView& l) {
    OwnerIndex ix;
    for (std::size_t k = 0; k < l.colliders.size(); ++k) note_collider_owner(ix, l.colliders[k], static_cast<std::uint32_t>(k));
    note_batch_owners(ix, l);
    return ix;
}

const OwnedPieces& DumpWriter::owned_by(ElementRef owner) {
    static const OwnedPieces none;
    const bool door = owner.kind() == ElementKind::Door;
    if (!door && owner.kind() != ElementKind::Breakable) return none;
    if (!owners) owners = index_owners(level);
    const auto& map = door ? owners->doors : owners->breakables;
    const auto it = map.find(owner.index());
    return it == map.end() ? none : it->second;
}

const DumpWriter::FloorFacts& DumpWriter::floor_of(std::uint32_t batch) {
    const auto [it, fresh] = floors.try_emplace(batch);
    if (!fresh) return it->second;
    const DiagIndex& ix = index();
    if (batch < ix.batch_floors.size() && ix.batch_floors[batch].count == floor_tris_of(ix, batch).size()) {
        // The index summed the batch's floor the same way when it was built.
        it->second.lowest = lowest_floor_tri(ix, batch);
        it->second.area = ix.batch_floors[batch].area;
        return it->second;
    }
    for (const FloorTri& t : floor_tris_of(ix, batch)) {
        if (!it->second.lowest || t.centroid.y < it->second.lowest->centroid.y) it->second.lowest = &t;
        it->second.area += static_cast<double>(t.area);
    }
    return it->second;
}

void dump_text_line(DumpWriter& w, std::string_view line) {
    std::string& t = w.out.text;
    if (static_cast<std::uint64_t>(t.size()) + line.size() + 1 > w.out.limit) {
        ++w.out.lines_dropped;
        return;
    }
    t.append(line);
    t.push_back('\n');
}

void dump_line(DumpWriter& w, std::string line) { dump_text_line(w, line); }
void dump_blank(DumpWriter& w) { dump_text_line(w, std::string_view()); }
void dump_lines(DumpWriter& w, std::string_view block) { write_capped_lines(w.out, block); }
void dump_block(DumpWriter& w, std::string_view block) { dump_lines(w, block); }

void truncation_note(std::uint64_t dropped, std::string& text) {
    if (dropped == 0) return;
    fmt::format_to(std::back_inserter(text), "[dump truncated: {} lines dropped; use the selection or near scope]\n",
                   dropped);
}

// ---------------------------------------------------------------------------
// Header

namespace {

constexpr std::array<std::string_view, 23> kLegend = {
    "## Legend",
    "C# collider  S# surface (draw batch)  M# material  T# texture  B# breakable  D# door  G# trigger  P# teleport "
    "dest  W# spawn  E# entity  L# light  X# section  R# prop",
    "aabb x0..x1 y0..y1 z0..z1 (u)   size WxHxD   at = centre for boxes, position for points",
    "shape: planes<n> = convex given as n half-spaces (axial and bevel planes included); hull f<faces>/p<points> = "
    "vertex hull expanded on load",
    "prop: m<model> and its name; E# the entity that placed it, or static; placed = the posed model's level box, "
    "model = its own; tilt = degrees its +Y leans from the level's up (90 = on its side); up/forward = its +Y/+X in "
    "the level; collider = the instance collider its placement made, or -",
    "flags: ladder, concrete|metal|wood (footstep surface), sky, nodraw (never drawn), shootthrough (a bullet "
    "passes), playerthrough (the player passes), projectilethrough (a grenade passes), water (swimmable); raw hex in "
    "brackets",
    "owner: B#/D# the breakable or door the piece belongs to, or -",
    "modes: the match types the map reserved this piece for; absent means every match type",
    "team: the side a door is reserved for (Urban Terror's `only`), - when it is open to everyone; on a door line "
    "modes is - rather than absent",
    "src: level.collider_sources string, the class of collider it was made from, or -",
    "sym: <kind> <index>[/sub] [model m] [ent E#]  <label>  [<engine flags>]  part <n>, from the .qelt sidecar, or -",
    "art: draw batches with vertices inside the collider box (+16u) with their materials; FAT+n = the box reaches n "
    "u past that art on its worst axis",
    "maps: the material's extra textures -- n normal, o packed occlusion/roughness/metal, e emissive, b second "
    "albedo layer, B the second layer's normal or orm, m a vertex-and-height mask weighing the layers, s specular "
    "with its gloss in alpha, d detail, g a glow factor",
    "lightmap: yes when a batch's vertices spread over a lightmap allocation, NONE when they all sit on one texel and "
    "it draws fullbright, - with no lightmaps in the level",
    "under: for a surface, the highest collider top within 12u below its lowest walkable triangle, or NONE",
    "kind: opaque|alpha|additive|multiply sort<n> [nodepth] [test:gt0|lt128|ge128] [2side] [offset] [envmap] "
    "[nomips] [sky]",
    "parms: metalsteps nolightmap water slick lava slime flesh dust alphashadow, from the source shader; metalsteps "
    "and water reach play",
    "water: fog=r,g,b start..end reflect=amount refract=amount scroll=ax,ay/bx,by for a water material, or -",
    "falloff: begin..end colours and the scale and bias of an effect card's view-angle fade, or -",
    "run: the .qelt triangle run the batch starts in (source face and pre-merge material), or -",
    "verdicts: the ids of the problems found on that element, upper-cased, or ok",
    "severity: ERROR = play is wrong here, WARN = probably a bake or level bug, INFO = worth knowing",
    "\"... and N more\" ends any capped list; the selection scope never caps its own items",
};

std::string scope_word(const DumpScope& scope) {
    if (const auto* s = std::get_if<DumpSelection>(&scope)) return fmt::format("selection ({} items)", s->items.size());
    if (std::holds_alternative<DumpNear>(scope)) return "near";
    if (std::holds_alternative<DumpMap>(scope)) return "map";
    return "problems";
}

std::string_view section_state_word(SectionState s) {
    switch (s) {
        case SectionState::Ok: return "ok";
        case SectionState::Stale: return "stale";
        case SectionState::Absent: return "absent";
    }
    return "?";
}

std::string opt_number(const std::optional<std::uint16_t>& v) { return v ? std::to_string(*v) : std::string("-"); }
std::string kb_text(std::uint64_t bytes) { return bytes == 0 ? std::string("-") : std::to_string(bytes / 1024); }

void write_sections(DumpWriter& w) {
    if (w.level.sections.empty()) {
        dump_text_line(w, "sections: not available (level built in memory, no file table)");
        return;
    }
    static constexpr std::array<std::string_view, 6> headers = {"sections:", "ver", "want", "packed_kb", "raw_kb",
                                                                "state"};
    TextTable t = text_table_new(headers);
    for (const SectionSummary& s : w.level.sections) {
        std::string state(section_state_word(s.state));
        if (s.blobs) {
            if (s.blobs->missing > 0)
                state = fmt::format("{} keyed, {} of {} missing", state, s.blobs->missing, s.blobs->keyed);
            else
                state = fmt::format("{} keyed, {} images, {} inside", state, s.blobs->keyed, s.blobs->embedded);
        }
        t.rows.push_back({s.name, opt_number(s.version), opt_number(s.want), kb_text(s.packed), kb_text(s.raw),
                          std::move(state)});
    }
    dump_block(w, render_text_table(t, ""));
}

void write_header(DumpWriter& w, const DumpScope& scope) {
    const DiagView& l = w.level;
    const DumpFacts& facts = w.ctx.facts;
    const LevelMeta& meta = meta_of(l);
    dump_line(w, fmt::format("# zemt level dump: {}  scope={}", l.name, scope_word(scope)));
    dump_line(w, fmt::format("map: {}  id={}  origin={}  file={}", l.name, facts.id, facts.origin,
                             facts.file ? *facts.file : std::string("(in memory)")));
    dump_line(w, fmt::format("hash: {}  container v{}  kind={}  generator=\"{}\"  author=\"{}\"  created={}",
                             facts.identity ? fmt::format("{:016x}", *facts.identity) : std::string("-"),
                             facts.container_version, map_kind_name(meta.kind), meta.generator, meta.author,
                             meta.created_unix));
    std::uint64_t kill = 0, damage = 0;
    for (const HurtVolume& h : l.hurt_volumes) (std::holds_alternative<Kill>(h.kind) ? kill : damage) += 1;
    dump_line(w, fmt::format("bounds: {}  size {}  kill_y={}  hurt_volumes={} kill, {} damage",
                             aabb_text(l.bounds.lo, l.bounds.hi), size_text(l.bounds.lo, l.bounds.hi), f0(l.kill_y),
                             kill, damage));
    const Props& props = props_of(l);
    dump_line(w, fmt::format("counts: colliders {}  batches {}  tris {}  verts {}  materials {}  textures {}  "
                             "breakables {}  doors {}  triggers {}  teleport_dests {}  spawns {}  sites {}  entities "
                             "{}  lights {}  props {} ({} models)",
                             l.colliders.size(), l.batches.size(), batch_triangles(l.batches), w.mesh.positions.size(),
                             l.materials.size(), l.textures.size(), l.breakables.size(), l.doors.size(),
                             l.triggers.size(), l.teleport_dests.size(), l.spawns.size(), l.sites.size(),
                             l.entities.size(), l.lights.size(), props.props.size(), props.models.size()));
    write_sections(w);
    dump_line(w, fmt::format("symbols: {}", facts.symbols));
    std::string build = "build: ";
    for (std::size_t i = 0; i < facts.build.size(); ++i) {
        if (i) build += "  ";
        fmt::format_to(std::back_inserter(build), "{}={}", facts.build[i].name, facts.build[i].on ? "on" : "off");
    }
    dump_line(w, std::move(build));
    const Vec3 s = facts.stand_half, c = facts.crouch_half;
    dump_line(w, fmt::format("units: 1 u = 1/32 m, Y up, coordinates x,y,z  |  player box stand {}x{}x{} crouch "
                             "{}x{}x{} step {} skin {} eye {}",
                             f0(s.x * 2), f0(s.y * 2), f0(s.z * 2), f0(c.x * 2), f0(c.y * 2), f0(c.z * 2),
                             f0(facts.step), shortest_float_text(facts.skin), f0(facts.eye_height)));
    if (w.mesh.stats)
        dump_line(w, fmt::format("mesh stats: {} referenced vertices, {} duplicates, {} degenerate triangles",
                                 w.mesh.stats->referenced, w.mesh.stats->duplicates, w.mesh.stats->degenerate));
    else
        dump_text_line(w, "mesh stats: not computed (vertex attributes were not retained)");
    const Findings& f = w.findings();
    if (!f.skipped.empty()) {
        std::string line = "checks skipped: ";
        for (std::size_t i = 0; i < f.skipped.size(); ++i) {
            if (i) line += ", ";
            fmt::format_to(std::back_inserter(line), "{} ({})", f.skipped[i].id, f.skipped[i].reason);
        }
        dump_line(w, std::move(line));
    }
    dump_line(w, fmt::format("index built in {} ms, checks ran in {} ms", w.index().build_ms, f.check_ms));
    for (const std::string& n : facts.notes) dump_line(w, fmt::format("note: {}", n));
    dump_blank(w);
    for (std::string_view line : kLegend) dump_text_line(w, line);
    dump_blank(w);
}

}  // namespace

std::string write_dump(const DumpScope& scope, const DiagView& level, const DiagMesh& mesh,
                       const symbols::Symbols* symbols, const DumpContext& ctx, const DumpOptions& options) {
    DumpWriter w(level, mesh, symbols, ctx, options);
    write_header(w, scope);
    if (const auto* n = std::get_if<DumpNear>(&scope))
        write_near_scope(w, n->centre, n->radius, n->from_eye);
    else if (std::holds_alternative<DumpMap>(scope))
        write_map_scope(w);
    else if (std::holds_alternative<DumpProblems>(scope))
        write_problems_scope(w);
    else
        write_selection_scope(w, std::get<DumpSelection>(scope).items);
    std::string text = std::move(w.out.text);
    truncation_note(w.dropped(), text);
    return text;
}

// ---------------------------------------------------------------------------
// Problem groups

std::string finding_line(const Finding& f) {
    std::string measure;
    if (f.measure) {
        if (f.id == "collider.invisible" || f.id == "ladder.no_art")
            measure = fmt::format("{:.0f}k u^3  ", *f.measure / 1000.0f);
        else if (f.id == "surface.floor_no_collider")
            measure = fmt::format("{:.0f} u^2  ", *f.measure);
        else
            measure = fmt::format("{:.1f}  ", *f.measure);
    }
    std::string tags;
    const std::size_t shown = std::min<std::size_t>(f.elements.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) tags += ' ';
        tags += element_tag(f.elements[i]);
    }
    std::string more;
    if (f.elements.size() > shown) more = fmt::format(" +{}", f.elements.size() - shown);
    return fmt::format("  {}at {}  {}{}  {}", measure, point_text(f.position), tags, more, f.message);
}

void write_problem_groups(DumpWriter& w, std::string_view title, std::span<const Finding* const> findings,
                          std::optional<std::uint64_t> cap) {
    std::array<std::uint64_t, 3> by_severity{};
    for (const Finding* f : findings) {
        const auto s = static_cast<std::size_t>(f->severity);
        if (s < by_severity.size()) ++by_severity[s];
    }
    std::string heading = fmt::format("## {}: {} findings ({} ERROR, {} WARN, {} INFO)", title, findings.size(),
                                      by_severity[0], by_severity[1], by_severity[2]);
    const Findings& run = w.findings();
    if (!run.dropped.empty()) {
        heading += "; capped: ";
        bool first = true;
        for (const auto& [id, n] : run.dropped) {
            if (!first) heading += ", ";
            first = false;
            fmt::format_to(std::back_inserter(heading), "{} +{}", id, n);
        }
    }
    dump_line(w, std::move(heading));

    // Groups by id and severity in the order their first finding stands.
    struct Group {
        std::string_view id;
        Severity severity;
        std::vector<const Finding*> members;
    };
    std::vector<Group> groups;
    // id -> group per severity byte; a check's findings mostly stand in a
    // run, so the last id's entry is kept at hand.
    std::unordered_map<std::string_view, std::array<std::int64_t, 256>, TextHash> slot;
    std::string_view last_id;
    std::array<std::int64_t, 256>* last = nullptr;
    for (const Finding* f : findings) {
        if (!last || f->id != last_id) {
            auto [it, fresh] = slot.try_emplace(f->id);
            if (fresh) it->second.fill(-1);
            last_id = f->id;
            last = &it->second;
        }
        std::int64_t& g = (*last)[static_cast<std::uint8_t>(f->severity)];
        if (g < 0) {
            g = static_cast<std::int64_t>(groups.size());
            groups.push_back(Group{f->id, f->severity, {}});
        }
        groups[static_cast<std::size_t>(g)].members.push_back(f);
    }
    for (const Group& g : groups) {
        std::string line = fmt::format("### {}  {}  {}", g.id, severity_name(g.severity), g.members.size());
        if (const auto t = run.totals.find(std::string(g.id)); t != run.totals.end()) {
            if (g.id == "collider.invisible")
                fmt::format_to(std::back_inserter(line), "  {:.0f}k u^3 in all", t->second.sum / 1000.0);
            else if (g.id == "surface.floor_no_collider")
                fmt::format_to(std::back_inserter(line), "  {:.0f}k u^2 of walkable art in all", t->second.sum / 1000.0);
        }
        dump_line(w, std::move(line));
        const std::size_t shown =
            cap ? static_cast<std::size_t>(std::min<std::uint64_t>(*cap, g.members.size())) : g.members.size();
        for (std::size_t i = 0; i < shown; ++i) dump_lazy(w, kShortestFindingLine, [&] { return finding_line(*g.members[i]); });
        if (cap && g.members.size() > shown)
            dump_line(w, fmt::format("  ... and {} more {}", g.members.size() - shown, "findings"));
    }
    dump_blank(w);
}

void write_problems_scope(DumpWriter& w) {
    std::vector<const Finding*> all;
    all.reserve(w.findings().findings.size());
    for (const Finding& f : w.findings().findings) all.push_back(&f);
    write_problem_groups(w, "Problems", all, w.options.list_cap);
}

}  // namespace zemt::diag
