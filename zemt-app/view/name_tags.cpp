// Name tags beside the markers.

#include "zemt-app/view/name_tags.hpp"

#include <algorithm>
#include <compare>

#include <fmt/format.h>

#include "zemt-app/view/markers.hpp"

namespace zemt::app::view {

std::vector<NameTagCandidate> name_tag_candidates(const LevelIndex& index, const diag::Findings* checks,
                                                  MarkerKinds show, Vec3 eye) {
    std::vector<NameTagCandidate> out;
    const auto keep = [&](Vec3 p, std::string text) {
        const float d = point_distance(eye, p);
        if (d < kNameTagReach) out.push_back({d, p, std::move(text)});
    };
    if (show.has(MarkerKinds::Sites))
        for (const Site& s : index.diag.sites)
            out.push_back({0.0f,
                           {(s.lo.x + s.hi.x) * 0.5f, (s.lo.y + s.hi.y) * 0.5f, (s.lo.z + s.hi.z) * 0.5f},
                           fmt::format("{} {}", site_kind_name(s.kind), s.name)});
    if (show.has(MarkerKinds::Entities))
        for (std::size_t i = 0; i < index.entity_origins.size() && i < index.diag.entities.size(); ++i) {
            const EntityOrigin& o = index.entity_origins[i];
            if (!o.present) continue;
            const Entity& e = index.diag.entities[i];
            std::string name;
            for (const KeyValue& kv : e.keys)
                if (kv.key == "targetname") {
                    name = fmt::format(" \"{}\"", kv.value);
                    break;
                }
            keep(o.point, fmt::format("E{} {}{}", i, e.classname, name));
        }
    if (show.has(MarkerKinds::Lights))
        for (std::size_t i = 0; i < index.diag.lights.size(); ++i)
            keep(index.diag.lights[i].pos, fmt::format("L{} {:.0f}", i, index.diag.lights[i].intensity));
    if (show.has(MarkerKinds::Spawns))
        for (std::size_t i = 0; i < index.diag.spawns.size(); ++i) {
            const Spawn& s = index.diag.spawns[i];
            keep({s.pos.x, s.pos.y + 80, s.pos.z}, fmt::format("W{} {}", i, s.team.value_or("")));
        }
    if (show.has(MarkerKinds::Problems) && checks)
        for (const diag::Finding& f : checks->findings) keep(f.position, f.message);
    if (out.size() >= 2)
        std::stable_sort(out.begin(), out.end(), [](const NameTagCandidate& a, const NameTagCandidate& b) {
            return std::strong_order(a.distance, b.distance) == std::strong_ordering::less;
        });
    return out;
}

std::vector<NameTag> name_tags(const LevelIndex& index, const diag::Findings* checks, MarkerKinds show,
                               const ViewTransform& t) {
    const auto candidates = name_tag_candidates(index, checks, show, t.eye);
    std::vector<NameTag> out;
    const auto& m = t.view_proj;
    const float min_x = t.rect[0], min_y = t.rect[1], max_x = t.rect[2], max_y = t.rect[3];
    const float w = max_x - min_x, h = max_y - min_y;
    for (std::size_t i = 0; i < candidates.size() && i < kMaxNameTags; ++i) {
        const Vec3 p = candidates[i].position;
        const float X = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float Y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float W = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (!(W > 0.001f)) continue;
        const float x = min_x + (X / W + 1) * 0.5f * w, y = min_y + (1 - Y / W) * 0.5f * h;
        if (!(min_x <= x && x <= max_x && min_y <= y && y <= max_y)) continue;
        out.push_back({candidates[i].text, {x, y}});
    }
    return out;
}

}  // namespace zemt::app::view
