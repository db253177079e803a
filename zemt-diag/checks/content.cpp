// The content pass: material and texture checks, entity checks, then the
// level and section checks, in that order on one thread.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>
#include <vector>

#include "zemt-diag/checks/common.hpp"
#include "zemt-diag/entity_text.hpp"

namespace zemt::diag {

using namespace checks;

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void material_checks(const DiagView& view, const symbols::Symbols* sy, Findings& out) {
    const std::size_t nm = view.materials.size(), nt = view.textures.size();
    std::vector<std::uint64_t> tris(nm, 0);
    std::vector<std::vector<std::uint32_t>> drawing(nm);
    for (std::size_t j = 0; j < view.batches.size(); ++j) {
        const Batch& b = view.batches[j];
        if (b.material >= nm) continue;
        tris[b.material] += b.index_count / 3;
        drawing[b.material].push_back(static_cast<std::uint32_t>(j));
    }
    std::vector<std::string> unresolved;
    if (sy)
        for (const std::string& u : sy->report.unresolved) {
            const std::size_t cut = u.find(" (");
            unresolved.push_back(lower_ascii(cut == std::string::npos ? std::string_view(u) : std::string_view(u).substr(0, cut)));
        }
    std::vector<std::uint8_t> referenced(nt, 0);
    auto mark = [&](std::optional<std::uint32_t> t) {
        if (t && *t < nt) referenced[*t] = 1;
    };
    if (view.lighting)
        for (const LightingProfile& p : view.lighting->profiles)
            if (p.post) mark(p.post->lut);
    for (std::size_t m = 0; m < nm; ++m) {
        const Material& mat = view.materials[m];
        mark(mat.texture);
        const MaterialMaps& mp = mat.maps;
        for (auto t : {mp.normal, mp.orm, mp.emissive, mp.albedo_b, mp.specular, mp.detail, mp.paint, mp.normal_b, mp.orm_b})
            mark(t);
        mark(mat.pbr.glow);
        if (mat.shading) mark(mat.shading->lightwarp);
        const auto mref = material_ref(static_cast<std::uint32_t>(m));
        Vec3 blo{}, bhi{};
        if (!drawing[m].empty()) {
            blo = view.batches[drawing[m][0]].bounds.lo;
            bhi = view.batches[drawing[m][0]].bounds.hi;
        }
        auto with_batches = [&](Finding f) {
            f = std::move(f).with_element(mref);
            for (std::size_t k = 0; k < drawing[m].size() && k < 16; ++k) f = std::move(f).with_element(surface_ref(drawing[m][k]));
            return std::move(f).with_box(blo, bhi);
        };
        if (tris[m] == 0)
            out.push(Finding("material.unused", Severity::Info, fmt::format("{} is never drawn", mat.name)).with_element(mref));
        const std::string lname = lower_ascii(mat.name);
        bool unresolved_hit = false;
        for (const std::string& u : unresolved) {
            if (lname == u || std::string_view(lname).ends_with(u)) {
                out.push(with_batches(Finding("material.unresolved", Severity::Warn,
                                              fmt::format("{} could not find its texture at bake time and draws a "
                                                          "placeholder over {} triangles",
                                                          mat.name, tris[m])))
                             .with_measure(static_cast<float>(tris[m])));
                unresolved_hit = true;
                break;
            }
        }
        if (!unresolved_hit && mat.texture < nt) {
            const TextureInfo& t = view.textures[mat.texture];
            if (t.width <= 64 && t.height <= 64 && !mat.kind.sky && mat.kind.blend != BlendMode::Additive)
                out.push(with_batches(Finding("material.small_texture", Severity::Info,
                                              fmt::format("{} draws {} triangles with a small {}x{} texture", mat.name,
                                                          tris[m], t.width, t.height)))
                             .with_measure(static_cast<float>(tris[m])));
        }
        const std::uint16_t p = mat.pbr.parms & 0x78;
        if (p != 0 && tris[m] != 0)
            out.push(with_batches(Finding("material.parm_unsupported", Severity::Info,
                                          fmt::format("{} carries {} which the collider flag word cannot hold, so play "
                                                      "ignores it",
                                                      mat.name, material_parm_names(p)))));
        if (mat.kind.sky && view.sky_count == 0 && tris[m] != 0)
            out.push(Finding("material.sky_no_skybox", Severity::Warn,
                             fmt::format("{} is a sky material but the level has no skybox", mat.name))
                         .with_element(mref)
                         .with_box(blo, bhi));
    }
    std::vector<std::uint32_t> unused;
    for (std::size_t t = 0; t < nt; ++t)
        if (!referenced[t]) unused.push_back(static_cast<std::uint32_t>(t));
    if (!unused.empty()) {
        Finding f("texture.unused", Severity::Info, fmt::format("{} textures are referenced by no material", unused.size()));
        for (std::size_t k = 0; k < unused.size() && k < 64; ++k) f = std::move(f).with_element(texture_ref(unused[k]));
        out.push(std::move(f).with_measure(static_cast<float>(unused.size())));
    }
}

void entity_checks(const DiagView& view, const symbols::Symbols* sy, Findings& out) {
    std::unordered_set<std::string_view> names;
    std::map<std::string, std::vector<std::uint32_t>> unhandled;
    for (std::size_t e = 0; e < view.entities.size(); ++e) {
        const Entity& en = view.entities[e];
        for (const KeyValue& kv : en.keys)
            if (kv.key == "targetname") {
                names.insert(kv.value);
                break;
            }
        if (!is_handled_class(en.classname)) unhandled[en.classname].push_back(static_cast<std::uint32_t>(e));
    }
    for (const auto& [cls, list] : unhandled) {
        Finding f("entity.unhandled", Severity::Info,
                  fmt::format("{} {} entities are kept as text and do nothing in play", list.size(), cls));
        for (std::size_t k = 0; k < list.size() && k < 32; ++k) f = std::move(f).with_element(entity_ref(list[k]));
        for (std::uint32_t e : list)
            if (auto o = entity_origin(view.entities[e].keys)) {
                f = std::move(f).at(*o);
                break;
            }
        out.push(std::move(f).with_measure(static_cast<float>(list.size())));
    }
    for (std::size_t e = 0; e < view.entities.size(); ++e) {
        const Entity& en = view.entities[e];
        const KeyValue* target = nullptr;
        for (const KeyValue& kv : en.keys)
            if (kv.key == "target") {
                target = &kv;
                break;
            }
        if (!target || names.count(target->value)) continue;
        Finding f = Finding("entity.target_missing", Severity::Warn,
                            fmt::format("{} targets `{}` and nothing has that targetname", en.classname, target->value))
                        .with_element(entity_ref(static_cast<std::uint32_t>(e)));
        if (auto o = entity_origin(en.keys)) f = std::move(f).at(*o);
        out.push(std::move(f));
    }
    if (sy)
        for (const auto& [cls, n] : sy->report.dropped_entities)
            out.push(Finding("entity.dropped", Severity::Info, fmt::format("the bake dropped {} {} entities", n, cls))
                         .with_measure(static_cast<float>(n)));
}

void level_checks(const DiagView& view, const DiagMesh& mesh, const symbols::Symbols* sy, Findings& out) {
    auto invalid = [&](ElementRef e, std::string msg) {
        out.push(Finding("level.invalid", Severity::Error, std::move(msg)).with_element(e));
    };
    const std::uint64_t nidx = mesh.indices.size();
    for (std::size_t i = 0; i < view.batches.size(); ++i) {
        const Batch& b = view.batches[i];
        const auto e = surface_ref(static_cast<std::uint32_t>(i));
        if (b.material >= view.materials.size())
            invalid(e, fmt::format("batch {} wants material {} of {}", i, b.material, view.materials.size()));
        if (b.breakable && *b.breakable >= view.breakables.size())
            invalid(e, fmt::format("batch {} names a breakable that does not exist", i));
        if (b.door && *b.door >= view.doors.size()) invalid(e, fmt::format("batch {} names a door that does not exist", i));
        if (std::uint64_t{b.first_index} + b.index_count > nidx)
            invalid(e, fmt::format("batch {} draws indices past the end of the index buffer", i));
    }
    if (!view.textures.empty())
        for (std::size_t m = 0; m < view.materials.size(); ++m) {
            const Material& mat = view.materials[m];
            if (mat.texture >= view.textures.size())
                invalid(material_ref(static_cast<std::uint32_t>(m)),
                        fmt::format("material {} wants texture {} of {}", mat.name, mat.texture, view.textures.size()));
        }
    for (std::size_t c = 0; c < view.colliders.size(); ++c) {
        const Collider& k = view.colliders[c];
        const auto e = collider_ref(static_cast<std::uint32_t>(c));
        if (k.breakable && *k.breakable >= view.breakables.size())
            invalid(e, fmt::format("collider {} names a breakable that does not exist", c));
        if (k.door && *k.door >= view.doors.size()) invalid(e, fmt::format("collider {} names a door that does not exist", c));
        if (k.source && *k.source >= view.collider_sources.size())
            invalid(e, fmt::format("collider {} names a source string that does not exist", c));
    }
    for (std::size_t g = 0; g < view.triggers.size(); ++g)
        if (const Teleport* t = std::get_if<Teleport>(&view.triggers[g].kind))
            if (t->dest >= view.teleport_dests.size())
                invalid(trigger_ref(static_cast<std::uint32_t>(g)),
                        fmt::format("trigger {} teleports to destination {} of {}", g, t->dest, view.teleport_dests.size()));

    if (view.spawns.empty()) {
        out.push(Finding("level.no_spawns", Severity::Error, "the level has no spawn points"));
    } else {
        float lowest = std::numeric_limits<float>::max();
        for (const Spawn& s : view.spawns)
            if (s.pos.y < lowest) lowest = s.pos.y;
        if (view.kill_y > lowest - 64.0f)
            out.push(Finding("level.kill_y_high", Severity::Error,
                             fmt::format("the kill plane at y {:.0f} is within 64u of the lowest spawn at y {:.0f}",
                                         view.kill_y, lowest))
                         .with_measure(view.kill_y));
        for (const Spawn& s : view.spawns) {
            const Vec3 p = s.pos;
            const Vec3 blo{p.x - 16, p.y, p.z - 16}, bhi{p.x + 16, p.y + 72, p.z + 16};
            for (const HurtVolume& v : view.hurt_volumes) {
                if (!(bhi.x >= v.lo.x && v.hi.x >= blo.x && bhi.y >= v.lo.y && v.hi.y >= blo.y && bhi.z >= v.lo.z &&
                      v.hi.z >= blo.z))
                    continue;
                bool touches = true;
                for (const Plane& pl : v.planes) {
                    const Vec3 c{pl.normal.x > 0 ? blo.x : bhi.x, pl.normal.y > 0 ? blo.y : bhi.y,
                                 pl.normal.z > 0 ? blo.z : bhi.z};
                    if (!(pl.normal.x * c.x + pl.normal.y * c.y + pl.normal.z * c.z - pl.distance <= 0)) {
                        touches = false;
                        break;
                    }
                }
                if (!touches) continue;
                const bool kill = std::holds_alternative<Kill>(v.kind);
                out.push(Finding("level.spawn_in_hurt_volume", kill ? Severity::Error : Severity::Warn,
                                 fmt::format("the spawn at {:.0f},{:.0f},{:.0f} stands inside the {} volume `{}`", p.x, p.y,
                                             p.z, kill ? "kill" : "damage", v.name))
                             .with_box(v.lo, v.hi));
            }
        }
    }
    {
        constexpr float big = std::numeric_limits<float>::max();
        Vec3 lo{big, big, big}, hi{-big, -big, -big};
        auto fold = [&](Vec3 a, Vec3 b) {
            lo = {std::fmin(lo.x, a.x), std::fmin(lo.y, a.y), std::fmin(lo.z, a.z)};
            hi = {std::fmax(hi.x, b.x), std::fmax(hi.y, b.y), std::fmax(hi.z, b.z)};
        };
        for (const Collider& c : view.colliders) fold(c.lo, c.hi);
        for (const Batch& b : view.batches) fold(b.bounds.lo, b.bounds.hi);
        if (!(hi.x < lo.x) && !std::isnan(hi.x) && !std::isnan(lo.x)) {
            const Aabb& sb = view.bounds;
            float mis = 0.0f;
            const float d[3][2] = {{std::fabs(lo.x - sb.lo.x), std::fabs(hi.x - sb.hi.x)},
                                   {std::fabs(lo.y - sb.lo.y), std::fabs(hi.y - sb.hi.y)},
                                   {std::fabs(lo.z - sb.lo.z), std::fabs(hi.z - sb.hi.z)}};
            for (const auto& a : d) {
                const float v = std::fmax(a[0], a[1]);
                if (v > mis) mis = v;
            }
            if (mis > 64.0f)
                out.push(Finding("level.bounds_mismatch", Severity::Warn,
                                 fmt::format("the stored bounds are {:.0f}u off the union of colliders and batches", mis))
                             .with_measure(mis));
        }
    }
    if (view.collider_sources.empty() && !sy && !view.colliders.empty())
        out.push(Finding("level.no_sources", Severity::Info,
                         "collider_sources is empty and no symbols sidecar was found: `src` and `sym` read `-` for every "
                         "collider"));
    static constexpr std::string_view kWatched[] = {"lightmaps", "minimap", "entities", "lighting", "skies", "sites"};
    for (std::size_t r = 0; r < view.sections.size(); ++r) {
        const SectionSummary& row = view.sections[r];
        const auto e = section_ref(static_cast<std::uint16_t>(r));
        if (row.blobs && row.blobs->missing != 0)
            out.push(Finding("section.blobs_missing", Severity::Warn,
                             fmt::format("section {} names {} of its {} images by key and neither its zemt.assets nor any "
                                         "blob file at hand holds them",
                                         row.name, row.blobs->missing, row.blobs->keyed))
                         .with_element(e));
        if (row.state == SectionState::Stale)
            out.push(Finding("section.stale", Severity::Warn,
                             fmt::format("section {} is v{} where this build reads v{}", row.name, row.version.value_or(0),
                                         row.want.value_or(0)))
                         .with_element(e));
        else if (row.state == SectionState::Absent &&
                 std::find(std::begin(kWatched), std::end(kWatched), row.name) != std::end(kWatched))
            out.push(Finding("section.missing", Severity::Info, fmt::format("the level has no {} section", row.name))
                         .with_element(e));
    }
    if (!view.sections.empty())
        for (std::string_view name : kWatched) {
            const bool have = std::any_of(view.sections.begin(), view.sections.end(),
                                          [&](const SectionSummary& r) { return r.name == name; });
            if (!have) out.push(Finding("section.missing", Severity::Info, fmt::format("the level has no {} section", name)));
        }
}

}  // namespace

Findings check_content(const DiagIndex&, const DiagView& view, const DiagMesh& mesh, const symbols::Symbols* symbols,
                       const CheckOptions& options) {
    Findings out(options.max_per_id);
    material_checks(view, symbols, out);
    entity_checks(view, symbols, out);
    level_checks(view, mesh, symbols, out);
    return out;
}

}  // namespace zemt::diag
