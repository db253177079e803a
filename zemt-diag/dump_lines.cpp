// The one-line form of every element kind, the verdicts that end them and
// the materials table.

#include <cmath>

#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt-diag/props.hpp"
#include "zemt/model.hpp"

namespace zemt::diag {

using namespace dump_detail;

// ---------------------------------------------------------------------------
// Verdicts

namespace {

std::string finding_token(const Finding& f) {
    if (f.id == "collider.fat" && f.measure) return fmt::format("FAT+{:.0f}u", *f.measure);
    return verdict_token(f.id);
}

template <typename Each>
std::string verdict_of(Each&& each) {
    std::vector<std::string> tokens;
    // The token of an id is made once: every later finding of that id gives
    // the same token (but for a measured collider.fat, whose token carries
    // the measure).
    std::vector<std::string_view> ids;
    each([&](const Finding& f) {
        if (f.id != "collider.fat" || !f.measure) {
            if (std::find(ids.begin(), ids.end(), f.id) != ids.end()) return;
            ids.push_back(f.id);
        }
        std::string t = finding_token(f);
        if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(std::move(t));
    });
    if (tokens.empty()) return "ok";
    std::string out;
    for (const std::string& t : tokens) {
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

}  // namespace

std::string element_verdict(const Findings& findings, ElementRef ref) {
    return verdict_of([&](auto&& take) {
        for (const Finding& f : findings.findings)
            if (std::find(f.elements.begin(), f.elements.end(), ref) != f.elements.end()) take(f);
    });
}

std::string element_verdict(DumpWriter& w, ElementRef ref) {
    const auto list = w.findings_of(ref);
    const auto& all = w.findings().findings;
    return verdict_of([&](auto&& take) {
        for (std::uint32_t i : list) take(all[i]);
    });
}

std::vector<Finding> element_findings(const Findings& findings, ElementRef ref) {
    return findings_naming(ref, findings.findings);
}

// ---------------------------------------------------------------------------
// Collider line

namespace {

std::string scale_text(Vec3 s) {
    if (s.x == s.y && s.y == s.z) return fmt::format("{:.2f}", s.x);
    return vec2d_text(s);
}

std::string owner_text(const std::optional<std::uint32_t>& breakable, const std::optional<std::uint32_t>& door) {
    if (breakable) return fmt::format("B{}", *breakable);
    if (door) return fmt::format("D{}", *door);
    return "-";
}

std::string collider_shape_text(const DiagView& l, const Collider& c) {
    if (const auto* p = std::get_if<Planes>(&c.shape)) return fmt::format("planes{}", p->planes.size());
    if (const auto* h = std::get_if<Hull>(&c.shape)) return fmt::format("hull f{}/p{}", h->sizes.size(), h->points.size());
    if (const auto* m = std::get_if<Mesh>(&c.shape))
        return fmt::format("mesh t{}/v{}", m->indices.size() / 3, m->vertices.size());
    const Instance& in = std::get<Instance>(c.shape);
    const CollisionModel* model = at(l.collision_models, in.model);
    return fmt::format("inst {} {} x{}", in.model, model ? short_name(model->name) : std::string_view("?"),
                       scale_text(in.scale3));
}

std::string art_text(DumpWriter& w, const Collider& c) {
    const Vec3 lo = grown(c.lo, -16.0f), hi = grown(c.hi, 16.0f);
    const std::vector<std::uint32_t> batches = batches_with_vertices_in(w.index(), w.mesh, lo, hi);
    if (batches.empty()) return vertex_box_refused(lo, hi) ? "art ?" : "art 0";
    std::vector<std::string> texts;
    for (std::uint32_t b : batches) {
        const Batch* batch = at(w.level.batches, b);
        std::string t;
        if (!batch)
            t = "M? ?";
        else {
            const Material* m = at(w.level.materials, batch->material);
            t = fmt::format("M{} {}", batch->material, m ? short_name(m->name) : std::string_view("?"));
        }
        if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(std::move(t));
    }
    std::string list;
    for (std::size_t i = 0; i < texts.size() && i < 3; ++i) {
        if (i) list += ", ";
        list += texts[i];
    }
    std::string more;
    if (texts.size() > 3) more = fmt::format(" +{}", texts.size() - 3);
    return fmt::format("art {} ({}{})", batches.size(), list, more);
}

}  // namespace

namespace {

std::string make_collider_line(DumpWriter& w, std::uint32_t i) {
    const Collider* c = at(w.level.colliders, i);
    if (!c) return fmt::format("C{}  (no such collider)", i);
    std::string mat, modes;
    if (c->material) mat = fmt::format("  mat M{}", *c->material);
    if (c->gametypes) modes = fmt::format("  modes {}", game_type_names(*c->gametypes));
    std::string src = "-";
    if (c->source)
        if (const std::string* s = at(w.level.collider_sources, *c->source); s && !s->empty()) src = *s;
    const std::string sym = w.symbols ? symbols::describe_collider_part(*w.symbols, i) : std::string("-");
    const Vec3 centre{(c->lo.x + c->hi.x) / 2.0f, (c->lo.y + c->hi.y) / 2.0f, (c->lo.z + c->hi.z) / 2.0f};
    return fmt::format("C{}  {}  {} at {}  aabb {}  flags {} [{:#x}]  owner {}{}{}  src {}  sym {}  {}  {}", i,
                       collider_shape_text(w.level, *c), size_text(c->lo, c->hi), point_text(centre),
                       aabb_text(c->lo, c->hi), collider_flag_names(c->flags), c->flags,
                       owner_text(c->breakable, c->door), mat, modes, src, sym, art_text(w, *c),
                       element_verdict(w, collider_ref(i)));
}

}  // namespace

std::string write_collider_line(DumpWriter& w, std::uint32_t i) {
    const auto it = w.collider_lines.find(i);
    if (it != w.collider_lines.end()) return it->second;
    std::string line = make_collider_line(w, i);
    w.collider_lines.emplace(i, line);
    return line;
}

// ---------------------------------------------------------------------------
// Element lines

namespace {

// The under text of a batch whose lowest floor triangle is given.
std::string under_text(const DiagView& level, const DiagIndex& index, const FloorTri* lowest) {
    if (!lowest) return "-";
    const Vec3 c = lowest->centroid;
    std::vector<std::uint32_t> column;
    colliders_in_column(index, c.x, c.z, column);
    std::optional<std::uint32_t> best;
    float best_top = 0.0f;
    for (std::uint32_t i : column) {
        const Collider* k = at(level.colliders, i);
        if (!k || (k->flags & collider_flag::playerthrough)) continue;
        if (!(k->lo.x - 1.0f <= c.x && c.x <= k->hi.x + 1.0f && k->lo.z - 1.0f <= c.z && c.z <= k->hi.z + 1.0f))
            continue;
        const float top = k->hi.y;
        if (!(top <= c.y + 12.0f)) continue;
        if (!best || top > best_top) {
            best = i;
            best_top = top;
        }
    }
    if (!best) return "NONE";
    return fmt::format("C{} top {:.1f} (d {:.1f})", *best, best_top, c.y - best_top);
}

}  // namespace

std::string surface_under(const DiagView& level, const DiagIndex& index, std::uint32_t batch) {
    return under_text(level, index, lowest_floor_tri(index, batch));
}

std::string surface_line(DumpWriter& w, std::uint32_t i) {
    const Batch* b = at(w.level.batches, i);
    if (!b) return fmt::format("S{}  (no such batch)", i);
    if (const auto it = w.surface_lines.find(i); it != w.surface_lines.end()) return it->second;
    const Material* m = at(w.level.materials, b->material);
    std::string lightmap = "-";
    if (w.level.lightmap_count > 0) lightmap = batch_lightmap_spread(w.mesh, *b) ? "yes" : "NONE";
    const std::string run =
        w.symbols ? symbols::describe_triangle_source(*w.symbols, b->first_index / 3) : std::string("-");
    std::string line =
        fmt::format("S{}  M{} {}  {}  parms {}  tris {}  aabb {}  owner {}  lightmap {}  run {}  under {}  {}", i,
                    b->material, m ? std::string_view(m->name) : std::string_view("?"),
                    m ? material_kind_text(m->kind) : std::string(),
                    m ? material_parm_names(m->pbr.parms) : std::string(), b->index_count / 3,
                    aabb_text(b->bounds.lo, b->bounds.hi), owner_text(b->breakable, b->door), lightmap, run,
                    under_text(w.level, w.index(), w.floor_of(i).lowest), element_verdict(w, surface_ref(i)));
    w.surface_lines.emplace(i, line);
    return line;
}

namespace {

std::vector<std::string> tags_of(char letter, const std::vector<std::uint32_t>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (std::uint32_t i : list) out.push_back(fmt::format("{}{}", letter, i));
    return out;
}

std::string_view door_trigger_text(DoorTrigger t) {
    switch (t) {
        case DoorTrigger::Proximity: return "Proximity";
        case DoorTrigger::Use: return "Use";
        case DoorTrigger::Automation: return "Automation";
    }
    return "?";
}

std::string_view solidity_text(PropSolidity s) {
    switch (s) {
        case PropSolidity::Solid: return "Solid";
        case PropSolidity::PushAway: return "PushAway";
        case PropSolidity::Debris: return "Debris";
    }
    return "?";
}

}  // namespace

std::string breakable_line(DumpWriter& w, std::uint32_t i) {
    const Breakable* b = at(w.level.breakables, i);
    if (!b) return fmt::format("B{}  (no such breakable)", i);
    const OwnedPieces& owned = w.owned_by(breakable_ref(i));
    std::string rides;
    if (b->door) rides = fmt::format("  rides D{}", *b->door);
    return fmt::format("B{}  {} health {}  aabb {}{}  colliders {}  batches {}  {}", i, breakable_kind_text(b->kind),
                       b->health, aabb_text(b->lo, b->hi), rides, capped_list(tags_of('C', owned.colliders)),
                       capped_list(tags_of('S', owned.batches)), element_verdict(w, breakable_ref(i)));
}

std::string door_line(DumpWriter& w, std::uint32_t i) {
    const Door* d = at(w.level.doors, i);
    if (!d) return fmt::format("D{}  (no such door)", i);
    std::string motion;
    if (const auto* sw = std::get_if<Swing>(&d->kind))
        motion = fmt::format("Swing hinge {} deg {:.0f}", point_text(sw->hinge), sw->degrees);
    else {
        const Slide& sl = std::get<Slide>(d->kind);
        motion = fmt::format("Slide dir {} dist {:.0f}", vec2d_text(sl.dir), sl.distance);
    }
    const OwnedPieces& owned = w.owned_by(door_ref(i));
    return fmt::format("D{}  {}  speed {:.0f} wait {:.1f}  {}  aabb {}  trigger_box {}  team {}  modes {}  colliders {}  "
                       "batches {}  {}",
                       i, motion, d->speed, d->wait, door_trigger_text(d->trigger), aabb_text(d->lo, d->hi),
                       d->trigger_box ? aabb_text(d->trigger_box->lo, d->trigger_box->hi) : std::string("-"),
                       d->team ? *d->team : std::string("-"),
                       d->gametypes ? game_type_names(*d->gametypes) : std::string("-"), owned.colliders.size(),
                       owned.batches.size(), element_verdict(w, door_ref(i)));
}

std::string trigger_line(DumpWriter& w, std::uint32_t i) {
    const Trigger* t = at(w.level.triggers, i);
    if (!t) return fmt::format("G{}  (no such trigger)", i);
    std::string action;
    if (const auto* tp = std::get_if<Teleport>(&t->kind))
        action = fmt::format("Teleport to P{}", tp->dest);
    else
        action = fmt::format("Push velocity {}", point_text(std::get<Push>(t->kind).velocity));
    return fmt::format("G{}  {}  aabb {}  {}", i, action, aabb_text(t->lo, t->hi), element_verdict(w, trigger_ref(i)));
}

std::string teleport_dest_line(DumpWriter& w, std::uint32_t i) {
    const TeleportDest* d = at(w.level.teleport_dests, i);
    if (!d) return fmt::format("P{}  (no such teleport destination)", i);
    return fmt::format("P{}  at {} yaw {:.0f}  {}", i, point_text(d->pos), d->yaw, element_verdict(w, teleport_ref(i)));
}

std::string prop_line(const Props& props, std::uint32_t i) {
    const Prop* p = at(props.props, i);
    if (!p) return fmt::format("R{}  (no such prop)", i);
    const PropModel* m = at(props.models, p->model);
    std::uint64_t tris = 0;
    if (m)
        for (const PropMesh& part : m->meshes) tris += part.index_count / 3;
    return fmt::format("R{}  {}  {} at {}  {} {}  mass {:.1f}  hulls {}  tris {}", i,
                       m ? short_name(m->name) : std::string_view("?"), m ? size_text(m->lo, m->hi) : std::string(),
                       point_text(p->pos), prop_motion_text(p->motion), solidity_text(p->solidity),
                       m ? m->mass : 0.0f, m ? m->hulls.size() : 0, tris);
}

namespace {

std::string material_line(DumpWriter& w, std::uint32_t i) {
    if (i >= w.level.materials.size()) return fmt::format("M{}  (no such material)", i);
    std::uint64_t tris = 0, batches = 0;
    for (const Batch& b : w.level.batches)
        if (b.material == i) {
            tris += b.index_count / 3;
            ++batches;
        }
    const MaterialRow row = material_row(w, i, tris, batches);
    std::string out;
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (k) out += "  ";
        out += row[k];
    }
    return out;
}

std::string texture_line(DumpWriter& w, std::uint32_t i) {
    const TextureInfo* t = at(w.level.textures, i);
    if (!t) return fmt::format("T{}  (no such texture)", i);
    std::vector<std::string> users;
    for (std::size_t m = 0; m < w.level.materials.size(); ++m)
        if (w.level.materials[m].texture == i) users.push_back(fmt::format("M{}", m));
    return fmt::format("T{}  {}x{} {}  used by {}", i, t->width, t->height, image_encoding_text(t->encoding),
                       capped_list(users));
}

std::string spawn_line(DumpWriter& w, std::uint32_t i) {
    const Spawn* s = at(w.level.spawns, i);
    if (!s) return fmt::format("W{}  (no such spawn)", i);
    return fmt::format("W{}  {} team {} modes {}  at {} yaw {:.0f}  {}", i, spawn_kind_text(s->kind),
                       s->team ? *s->team : std::string("-"),
                       s->gametypes ? game_type_names(*s->gametypes) : std::string("any"), point_text(s->pos), s->yaw,
                       element_verdict(w, spawn_ref(i)));
}

std::string entity_line(DumpWriter& w, std::uint32_t i) {
    const Entity* e = at(w.level.entities, i);
    if (!e) return fmt::format("E{}  (no such entity)", i);
    return fmt::format("E{}  {}  {}", i, e->classname, entity_keys_text(e->keys));
}

std::string light_line(DumpWriter& w, std::uint32_t i) {
    const PunctualLight* l = at(w.level.lights, i);
    if (!l) return fmt::format("L{}  (no such light)", i);
    std::string shape = "point";
    if (const auto* s = std::get_if<SpotLight>(&l->shape)) shape = fmt::format("spot dir {}", vec2d_text(s->dir));
    return fmt::format("L{}  {}  at {}  rgb {}  intensity {:.2f}  radius {:.0f}  {}", i, shape, point_text(l->pos),
                       vec2d_text(l->color), l->intensity, l->radius, l->baked ? "baked" : "dynamic");
}

std::string section_line(DumpWriter& w, std::uint32_t i) {
    const SectionSummary* s = at(w.level.sections, i);
    if (!s) return fmt::format("X{}  (no such section)", i);
    auto opt = [](const std::optional<std::uint16_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    std::string_view state = s->state == SectionState::Ok      ? "ok"
                             : s->state == SectionState::Stale ? "stale"
                             : s->state == SectionState::Absent ? "absent"
                                                                : "?";
    return fmt::format("X{}  {}  v{}  want {}  packed {} B  raw {} B  {}", i, s->name, opt(s->version), opt(s->want),
                       s->packed, s->raw, state);
}

}  // namespace

std::string element_line(DumpWriter& w, ElementRef ref) {
    const std::uint32_t i = ref.index();
    switch (ref.kind()) {
        case ElementKind::Collider: return write_collider_line(w, i);
        case ElementKind::Surface: return surface_line(w, i);
        case ElementKind::Material: return material_line(w, i);
        case ElementKind::Texture: return texture_line(w, i);
        case ElementKind::Breakable: return breakable_line(w, i);
        case ElementKind::Door: return door_line(w, i);
        case ElementKind::Trigger: return trigger_line(w, i);
        case ElementKind::Teleport: return teleport_dest_line(w, i);
        case ElementKind::Spawn: return spawn_line(w, i);
        case ElementKind::Entity: return entity_line(w, i);
        case ElementKind::Light: return light_line(w, i);
        case ElementKind::Section: return section_line(w, i);
        case ElementKind::Prop: return prop_line(props_of(w.level), i);
    }
    return fmt::format("?{}  (no such element kind)", i);
}

// ---------------------------------------------------------------------------
// Materials table

namespace {

int channel(float c) {
    const float v = std::round(c * 255.0f);
    if (!(v > 0.0f)) return 0;
    return v > 255.0f ? 255 : static_cast<int>(v);
}

std::string colour_text(Vec3 c) { return fmt::format("{},{},{}", channel(c.x), channel(c.y), channel(c.z)); }

std::string maps_letters(const Material& m) {
    std::string s;
    if (m.maps.normal) s += 'n';
    if (m.maps.orm) s += 'o';
    if (m.maps.emissive) s += 'e';
    if (m.maps.albedo_b) s += 'b';
    if (m.maps.normal_b || m.maps.orm_b) s += 'B';
    if (m.mask) s += 'm';
    if (m.maps.specular) s += 's';
    if (m.maps.detail) s += 'd';
    if (m.pbr.glow) s += 'g';
    return s.empty() ? std::string("-") : s;
}

}  // namespace

MaterialRow material_row(DumpWriter& w, std::uint32_t i, std::uint64_t tris, std::uint64_t batches) {
    // Absent cells are given a made "-" rather than assigned the literal:
    // g++ 12 reads a literal assigned to an empty string of an array as a
    // copy of unbounded length (-Wstringop-overflow, a false alarm of its
    // inlined replace), where a move of a made string is plain.
    const auto absent = [] { return std::string("-"); };
    MaterialRow row;
    const Material* m = at(w.level.materials, i);
    row[0] = fmt::format("M{}", i);
    row[1] = std::to_string(tris);
    row[2] = std::to_string(batches);
    if (!m) {
        for (std::size_t k = 3; k < row.size(); ++k) row[k] = absent();
        return row;
    }
    const TextureInfo* t = at(w.level.textures, m->texture);
    row[3] = fmt::format("T{}", m->texture);
    row[4] = t ? fmt::format("{}x{}", t->width, t->height) : absent();
    row[5] = t ? encoding_lower(t->encoding) : absent();
    row[6] = material_kind_text(m->kind);
    row[7] = material_parm_names(m->pbr.parms);
    row[8] = maps_letters(*m);
    if (m->water) {
        const Water& wa = *m->water;
        row[9] = fmt::format("fog={} {:.0f}..{:.0f} reflect={:.2f} refract={:.2f} scroll={:.3f},{:.3f}/{:.3f},{:.3f}",
                             colour_text(wa.fog_color), wa.fog_start, wa.fog_end, wa.reflect_amount,
                             wa.refract_amount, wa.scroll_a.x, wa.scroll_a.y, wa.scroll_b.x, wa.scroll_b.y);
    } else {
        row[9] = absent();
    }
    if (m->falloff)
        row[10] = fmt::format("{}..{} x{:.3f}{:+.3f}", colour_text(m->falloff->begin), colour_text(m->falloff->end),
                              m->falloff->scale, m->falloff->bias);
    else
        row[10] = absent();
    row[11] = m->name;
    row[12] = element_verdict(w, material_ref(i));
    return row;
}

void write_materials_table(DumpWriter& w, std::string_view caption, std::span<const std::uint32_t> materials) {
    const MaterialCounts counts = count_materials(w.level);
    dump_line(w, fmt::format("## Materials ({})", caption));
    static constexpr std::array<std::string_view, kMaterialColumns> headers = {
        "M#", "tris", "batches", "tex", "WxH", "enc", "kind", "parms", "maps", "water", "falloff", "name", "verdict"};
    TextTable table = text_table_new(headers);
    for (std::uint32_t m : materials) {
        if (m >= w.level.materials.size()) continue;
        const MaterialRow row = material_row(w, m, counts.tris[m], counts.batches[m]);
        table.rows.emplace_back(row.begin(), row.end());
    }
    dump_block(w, render_text_table(table, ""));
}

}  // namespace zemt::diag
