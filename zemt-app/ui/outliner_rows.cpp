#include "zemt-app/ui/outliner_rows.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/value_forms.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-diag/unicode.hpp"

namespace zemt::app::ui {

namespace {

constexpr std::array<std::string_view, 11> kTagWords = {"ladder", "water", "sky",   "clip",    "breakable", "door",
                                                         "mesh",   "lit",   "unlit", "blended", "problem"};

template <std::size_t N, class E>
std::string_view enum_word(const std::array<std::string_view, N>& table, E v) {
    return words::of(table, v);
}
using words::kBreakableKinds;
using words::kColliderKinds;
using words::kDoorTriggers;
using words::kSiteKinds;
using words::kSpawnKinds;

// The elements every finding names, for the "problem" tag: the same answer
// as scanning each finding's element list per row.
struct NamedElements {
    std::unordered_set<std::uint64_t> refs;
    bool present = false;
    bool has(const view::Target& t) const {
        return present && refs.contains(diag::ElementRef(static_cast<diag::ElementKind>(t.tag()), t.index()).bits());
    }
};

NamedElements named_elements(const diag::Findings* findings) {
    NamedElements out;
    if (!findings) return out;
    out.present = true;
    for (const diag::Finding& f : findings->findings)
        for (const diag::ElementRef& e : f.elements)
            // The canonical bits: a section keeps its 16-bit index alone.
            out.refs.insert(diag::ElementRef(e.kind(), e.index()).bits());
    return out;
}

std::string real0(float v) { return real_fixed(v, 0); }

}  // namespace

std::string_view outliner_kind_label(std::uint8_t kind) {
    return kOutlinerKinds[kind < kOutlinerKindCount ? kind : kOutlinerKindCount - 1].label;
}

std::string_view outliner_filter_hover(std::uint8_t kind) {
    if (kind == static_cast<std::uint8_t>(OutlinerKind::Colliders))
        return "is:ladder is:water is:sky is:clip is:breakable is:door is:mesh is:problem";
    if (kind == static_cast<std::uint8_t>(OutlinerKind::Surfaces)) return "is:lit is:unlit is:blended is:problem";
    return "is:problem";
}

std::string_view outliner_tag_word(OutlinerTag tag) { return kTagWords[static_cast<std::size_t>(tag)]; }

std::vector<OutlinerRow> build_outliner_rows(const view::LevelIndex& index, const diag::Findings* findings,
                                             OutlinerKind kind) {
    using namespace view::target_tag;
    const diag::DiagLevel& d = index.diag;
    const NamedElements named = named_elements(findings);
    std::vector<OutlinerRow> rows;
    auto add = [&](std::uint16_t tag, std::size_t i, std::string name, std::string detail) -> OutlinerRow& {
        OutlinerRow& r = rows.emplace_back();
        r.name = std::move(name);
        r.detail = std::move(detail);
        r.target = view::Target(tag, static_cast<std::uint32_t>(i));
        return r;
    };
    auto problem = [&](OutlinerRow& r) {
        if (named.has(r.target)) r.tags.push_back(OutlinerTag::Problem);
    };
    switch (kind) {
        case OutlinerKind::Colliders: {
            rows.reserve(d.colliders.size());
            for (std::size_t i = 0; i < d.colliders.size(); ++i) {
                const Collider& c = d.colliders[i];
                std::string name(enum_word(kColliderKinds, c.kind));
                name += ' ';
                name += diag::collider_flag_names(c.flags);
                std::string detail;
                if (index.symbols) detail = symbols::describe_collider_part(*index.symbols, static_cast<std::uint32_t>(i));
                else if (c.source && *c.source < d.collider_sources.size()) detail = d.collider_sources[*c.source];
                OutlinerRow& r = add(kCollider, i, std::move(name), std::move(detail));
                if (c.flags & collider_flag::ladder) r.tags.push_back(OutlinerTag::Ladder);
                if (c.flags & collider_flag::water) r.tags.push_back(OutlinerTag::Water);
                if (c.flags & collider_flag::sky) r.tags.push_back(OutlinerTag::Sky);
                if (c.flags & collider_flag::nodraw) r.tags.push_back(OutlinerTag::Clip);
                if (c.breakable) r.tags.push_back(OutlinerTag::Breakable);
                if (c.door) r.tags.push_back(OutlinerTag::Door);
                if (std::holds_alternative<Mesh>(c.shape) || std::holds_alternative<Instance>(c.shape))
                    r.tags.push_back(OutlinerTag::Mesh);
                problem(r);
            }
            break;
        }
        case OutlinerKind::Surfaces: {
            rows.reserve(d.batches.size());
            const diag::DiagMesh mesh = index.mesh();
            for (std::size_t i = 0; i < d.batches.size(); ++i) {
                const Batch& b = d.batches[i];
                const Material* m = b.material < d.materials.size() ? &d.materials[b.material] : nullptr;
                OutlinerRow& r = add(kSurface, i, m ? m->name : std::string("?"),
                                     fmt::format("{} tris", b.index_count / 3));
                r.tags.push_back(diag::batch_lightmap_spread(mesh, b) ? OutlinerTag::Lit : OutlinerTag::Unlit);
                if (m && m->kind.blend != BlendMode::Opaque) r.tags.push_back(OutlinerTag::Blended);
                problem(r);
            }
            break;
        }
        case OutlinerKind::Materials: {
            // Batches per material, counted in one pass over the batches.
            std::vector<std::uint64_t> uses(d.materials.size(), 0);
            for (const Batch& b : d.batches)
                if (b.material < uses.size()) ++uses[b.material];
            for (std::size_t i = 0; i < d.materials.size(); ++i) {
                const Material& m = d.materials[i];
                OutlinerRow& r = add(kMaterial, i, m.name,
                                     fmt::format("{} surfaces · {}", uses[i], diag::material_kind_text(m.kind)));
                problem(r);
            }
            break;
        }
        case OutlinerKind::Spawns:
            for (std::size_t i = 0; i < d.spawns.size(); ++i) {
                const Spawn& s = d.spawns[i];
                std::string name(enum_word(kSpawnKinds, s.kind));
                name += ' ';
                if (s.team) name += *s.team;
                problem(add(kSpawn, i, std::move(name), point_text(s.pos)));
            }
            break;
        case OutlinerKind::Triggers:
            for (std::size_t i = 0; i < d.triggers.size(); ++i) {
                const Trigger& t = d.triggers[i];
                const auto* tp = std::get_if<Teleport>(&t.kind);
                problem(add(kTrigger, i, tp ? fmt::format("teleport to P{}", tp->dest) : std::string("push"),
                            size_text(t.lo, t.hi)));
            }
            break;
        case OutlinerKind::Doors:
            for (std::size_t i = 0; i < d.doors.size(); ++i) {
                const Door& door = d.doors[i];
                problem(add(kDoor, i, std::string(enum_word(kDoorTriggers, door.trigger)), size_text(door.lo, door.hi)));
            }
            break;
        case OutlinerKind::Breakables:
            for (std::size_t i = 0; i < d.breakables.size(); ++i) {
                const Breakable& b = d.breakables[i];
                problem(add(kBreakable, i, std::string(enum_word(kBreakableKinds, b.kind)),
                            fmt::format("health {}", b.health)));
            }
            break;
        case OutlinerKind::Entities:
            for (std::size_t i = 0; i < d.entities.size(); ++i) {
                const Entity& e = d.entities[i];
                std::string detail;
                for (const KeyValue& kv : e.keys)
                    if (kv.key == "targetname") {
                        detail = kv.value;
                        break;
                    }
                problem(add(kEntity, i, e.classname, std::move(detail)));
            }
            break;
        case OutlinerKind::Lights:
            for (std::size_t i = 0; i < d.lights.size(); ++i) {
                const PunctualLight& l = d.lights[i];
                problem(add(kLight, i, real0(l.intensity) + " radius " + real0(l.radius), point_text(l.pos)));
            }
            break;
        case OutlinerKind::Props: {
            const Props& p = d.props;
            for (std::size_t i = 0; i < p.props.size(); ++i) {
                const Prop& prop = p.props[i];
                problem(add(kProp, i, prop.model < p.models.size() ? p.models[prop.model].name : std::string(),
                            point_text(prop.pos)));
            }
            break;
        }
        default:
            // Sites, and any value past the table: no tags at all.
            for (std::size_t i = 0; i < d.sites.size(); ++i) {
                const Site& s = d.sites[i];
                std::string name(enum_word(kSiteKinds, s.kind));
                name += ' ';
                name += s.name;
                add(kSite, i, std::move(name), s.team ? *s.team : std::string());
            }
            break;
    }
    return rows;
}

std::vector<std::string> outliner_filter_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0, start = std::string_view::npos;
    auto flush = [&](std::size_t end) {
        if (start != std::string_view::npos) words.push_back(lower_case(text.substr(start, end - start)));
        start = std::string_view::npos;
    };
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t n = diag::utf8_at(text, i, cp);
        if (n != 0 && diag::is_white_space(cp)) {
            flush(i);
            i += n;
            continue;
        }
        if (start == std::string_view::npos) start = i;
        i += n == 0 ? 1 : n;
    }
    flush(text.size());
    return words;
}

bool outliner_row_matches(const OutlinerRow& row, const std::vector<std::string>& words) {
    // The lowered texts are made once per row, when the first text word needs them.
    std::optional<std::string> name, detail, short_name;
    for (const std::string& word : words) {
        std::string_view w = word;
        const bool negated = w.starts_with('-');
        if (negated) w.remove_prefix(1);
        bool found = false;
        if (w.starts_with("is:")) {
            w.remove_prefix(3);
            for (const OutlinerTag t : row.tags)
                if (outliner_tag_word(t) == w) {
                    found = true;
                    break;
                }
        } else {
            if (!name) name = lower_case(row.name);
            found = name->find(w) != std::string::npos;
            if (!found) {
                if (!detail) detail = lower_case(row.detail);
                found = detail->find(w) != std::string::npos;
            }
            if (!found) {
                if (!short_name) short_name = lower_case(view::target_short_name(row.target));
                found = *short_name == w;
            }
        }
        if (found == negated) return false;
    }
    return true;
}

}  // namespace zemt::app::ui
