#include "zemt-bake/assemble/assemble_mend.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/limits.hpp"

namespace zemt::bake {

namespace {

bool finite(float v) { return std::isfinite(v); }
bool finite(const Vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const Vec3f& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }

// The labels of one kind of mend, gathered for its note.
struct Mended {
    std::size_t count = 0;
    std::vector<std::string> shown;

    void add(std::string label) {
        if (count++ < kMendNamesShown) shown.push_back(std::move(label));
    }
    // "{count} {what} ({first labels} and N more)"; nothing when none.
    void note(BakeStats& stats, std::string_view what) const {
        if (count == 0) return;
        std::string labels;
        for (const std::string& s : shown) labels += (labels.empty() ? "" : ", ") + s;
        if (count > shown.size()) labels += fmt::format(" and {} more", count - shown.size());
        stats.notes.push_back(fmt::format("{} {} ({})", count, what, labels));
    }
};

std::string position_label(std::size_t i) { return fmt::format("#{}", i); }

// Cuts a name past `cap` bytes at its last whole character within it.
void cut_name(std::string& name, std::size_t cap, Mended& cut) {
    if (name.size() <= cap) return;
    name.resize(platform::utf8_prefix_within(name, cap));
    cut.add(platform::debug_quoted(name));
}

// Keeps the elements `keep` says yes to, in order; the others' labels go to
// `left`. Answers, per old position, the new one (none for those left out),
// or an empty list when nothing was left out.
template <typename T, typename Keep, typename Label>
std::vector<std::optional<std::uint32_t>> keep_if(std::vector<T>& list, Keep keep, Label label, Mended& left) {
    std::vector<bool> kept(list.size());
    bool any_left = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        kept[i] = keep(list[i]);
        if (!kept[i]) {
            any_left = true;
            left.add(label(list[i], i));
        }
    }
    if (!any_left) return {};
    std::vector<std::optional<std::uint32_t>> renumber(list.size());
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!kept[i]) continue;
        renumber[i] = static_cast<std::uint32_t>(out);
        if (out != i) list[out] = std::move(list[i]);
        ++out;
    }
    list.resize(out);
    return renumber;
}

// Replaces the invalid UTF-8 sequences of the scene's texts: every text the
// level or its symbols store, so that none is refused when they are read.
class Lossy {
public:
    void operator()(std::string& text, std::string_view what) {
        if (platform::is_valid_utf8(text)) return;
        text = platform::utf8_lossy(text);
        mended_.add(fmt::format("{} {}", what, platform::debug_quoted(text)));
    }
    void operator()(std::optional<std::string>& text, std::string_view what) {
        if (text) (*this)(*text, what);
    }
    template <typename List>
    void teams(List& list, std::string_view what) {
        for (auto& item : list) (*this)(item.team, what);
    }
    void note(BakeStats& stats) const { mended_.note(stats, "texts not UTF-8: invalid sequences replaced"); }

private:
    Mended mended_;
};

// An entity whose keys change is rebuilt; a key that meets another once
// mended keeps the later value, the earlier goes with the repeated ones.
void mend_entity(IrEntity& e, Lossy& lossy) {
    for (auto& [key, value] : e.repeated) {
        lossy(key, "entity key");
        lossy(value, "entity value");
    }
    bool keys_valid = true;
    for (auto& [key, value] : e.keys) {
        keys_valid = keys_valid && platform::is_valid_utf8(key);
        lossy(value, "entity value");
    }
    if (keys_valid) return;
    auto keys = std::move(e.keys);
    e.keys.clear();
    for (auto& [key, value] : keys) {
        std::string k = key;
        lossy(k, "entity key");
        auto [at, added] = e.keys.try_emplace(std::move(k), std::move(value));
        if (!added) e.repeated.emplace_back(at->first, std::exchange(at->second, std::move(value)));
    }
}

void mend_texts(IrScene& scene, BakeStats& stats) {
    Lossy lossy;
    lossy(scene.name, "level name");
    lossy(scene.title, "title");
    lossy(scene.description, "description");
    lossy(scene.sky, "sky");
    for (IrPropModel& m : scene.prop_models) lossy(m.name, "prop model");
    for (IrCollisionModel& m : scene.collision_models) lossy(m.name, "collision model");
    for (Material& m : scene.materials) lossy(m.name, "material");
    for (std::string& s : scene.collider_sources) lossy(s, "collider source");
    for (std::string& s : scene.light_styles) lossy(s, "light style");
    lossy.teams(scene.doors, "door team");
    lossy.teams(scene.movers, "mover team");
    lossy.teams(scene.rides, "ride team");
    lossy.teams(scene.uses, "use team");
    lossy.teams(scene.spawns, "spawn team");
    for (HurtVolume& h : scene.hurt_volumes) lossy(h.name, "hurt volume");
    for (IrSite& s : scene.sites) {
        lossy(s.name, "site");
        lossy(s.team, "site team");
    }
    for (BakedCamera& c : scene.cameras) lossy(c.name, "camera");
    for (IrEntity& e : scene.entities) mend_entity(e, lossy);
    bool symbols_changed = false;
    for (std::string& s : scene.symbols.strings) {
        if (platform::is_valid_utf8(s)) continue;
        lossy(s, "symbol text");
        symbols_changed = true;
    }
    if (symbols_changed) {
        // Two texts may now read alike: the first keeps the name.
        scene.symbols.string_index.clear();
        for (std::size_t i = 0; i < scene.symbols.strings.size(); ++i)
            scene.symbols.string_index.try_emplace(scene.symbols.strings[i], static_cast<std::uint32_t>(i));
    }
    lossy.note(stats);
}

void mend_sites(IrScene& scene, BakeStats& stats) {
    Mended cut, non_finite, crossed;
    for (IrSite& s : scene.sites) cut_name(s.name, kSiteNameCap, cut);
    auto label = [](const IrSite& s, std::size_t) { return platform::debug_quoted(s.name); };
    const std::vector<std::optional<std::uint32_t>> a = keep_if(
        scene.sites, [](const IrSite& s) { return finite(s.lo) && finite(s.hi); }, label, non_finite);
    const std::size_t after_a = scene.sites.size();
    const std::vector<std::optional<std::uint32_t>> b = keep_if(
        scene.sites,
        [](const IrSite& s) { return s.lo.x <= s.hi.x && s.lo.y <= s.hi.y && s.lo.z <= s.hi.z; }, label, crossed);
    // A position through one renumbering; one past the list stays past it
    // by as much (the level's checks name it).
    auto through = [](std::optional<std::uint32_t> at, const std::vector<std::optional<std::uint32_t>>& r,
                      std::size_t size) -> std::optional<std::uint32_t> {
        if (!at || r.empty()) return at;
        if (*at < r.size()) return r[*at];
        return static_cast<std::uint32_t>(size + (*at - r.size()));
    };
    if (!a.empty() || !b.empty())
        for (Breakable& br : scene.breakables) br.site = through(through(br.site, a, after_a), b, scene.sites.size());
    cut.note(stats, fmt::format("site names cut to {} bytes", kSiteNameCap));
    non_finite.note(stats, "sites left out: non-finite bound");
    crossed.note(stats, "sites left out: bounds crossed");
}

void mend_cameras(IrScene& scene, BakeStats& stats) {
    Mended cut, left;
    for (BakedCamera& c : scene.cameras) cut_name(c.name, kCameraNameCap, cut);
    keep_if(
        scene.cameras,
        [](const BakedCamera& c) {
            return finite(c.pos) && finite(c.yaw) && finite(c.pitch) && finite(c.roll) && finite(c.fov_x);
        },
        [](const BakedCamera& c, std::size_t) { return platform::debug_quoted(c.name); }, left);
    cut.note(stats, fmt::format("camera names cut to {} bytes", kCameraNameCap));
    left.note(stats, "cameras left out: non-finite value");
}

void mend_spawns_and_lights(IrScene& scene, BakeStats& stats) {
    Mended spawns, lights;
    keep_if(
        scene.spawns, [](const Spawn& s) { return finite(s.pos) && finite(s.yaw); },
        [](const Spawn&, std::size_t i) { return position_label(i); }, spawns);
    keep_if(
        scene.punctual_lights, [](const PunctualLight& l) { return finite(l.pos); },
        [](const PunctualLight&, std::size_t i) { return position_label(i); }, lights);
    spawns.note(stats, "spawns left out: non-finite position");
    lights.note(stats, "punctual lights left out: non-finite position");
}

std::string_view target_kind_name(TargetKind kind) {
    switch (kind) {
    case TargetKind::Door: return "door";
    case TargetKind::Mover: return "mover";
    case TargetKind::Trigger: return "trigger";
    case TargetKind::Breakable: return "breakable";
    case TargetKind::Ride: return "ride";
    case TargetKind::Use: return "use";
    }
    return "target";
}

// References past the lists they index: an optional one is cleared, an entry
// of a list of them dropped, and a trigger that teleports to a destination
// the scene lacks left out (the uses' trigger targets renumbered).
void mend_references(IrScene& scene, BakeStats& stats) {
    Mended cleared, triggers, targets, mounts;
    auto clear = [&](std::optional<std::uint32_t>& ref, std::size_t size, std::string_view owner, std::size_t i,
                     std::string_view what) {
        if (!ref || *ref < size) return;
        cleared.add(fmt::format("{} {} {} {}", owner, i, what, *ref));
        ref.reset();
    };
    for (std::size_t i = 0; i < scene.breakables.size(); ++i) {
        Breakable& b = scene.breakables[i];
        clear(b.door, scene.doors.size(), "breakable", i, "door");
        clear(b.mover, scene.movers.size(), "breakable", i, "mover");
        clear(b.site, scene.sites.size(), "breakable", i, "site");
    }
    for (std::size_t i = 0; i < scene.instances.size(); ++i) {
        InstanceLinks& l = scene.instances[i].links;
        clear(l.breakable, scene.breakables.size(), "instance", i, "breakable");
        clear(l.door, scene.doors.size(), "instance", i, "door");
        clear(l.mover, scene.movers.size(), "instance", i, "mover");
    }
    const std::size_t dests = scene.teleport_dests.size();
    const std::vector<std::optional<std::uint32_t>> renumbered = keep_if(
        scene.triggers,
        [&](const Trigger& t) {
            const Teleport* tp = std::get_if<Teleport>(&t.kind);
            return !tp || tp->dest < dests;
        },
        [](const Trigger& t, std::size_t i) {
            return fmt::format("#{} to {}", i, std::get<Teleport>(t.kind).dest);
        },
        triggers);
    for (std::size_t i = 0; i < scene.uses.size(); ++i) {
        std::vector<UseTarget>& list = scene.uses[i].targets;
        std::erase_if(list, [&](UseTarget& t) {
            std::size_t size = 0;
            switch (t.kind) {
            case TargetKind::Door: size = scene.doors.size(); break;
            case TargetKind::Mover: size = scene.movers.size(); break;
            case TargetKind::Trigger:
                if (renumbered.empty()) {
                    size = scene.triggers.size();
                    break;
                }
                if (t.index < renumbered.size() && renumbered[t.index]) {
                    t.index = *renumbered[t.index];
                    return false;
                }
                size = 0;  // a trigger left out, or one past the list
                break;
            case TargetKind::Breakable: size = scene.breakables.size(); break;
            case TargetKind::Ride: size = scene.rides.size(); break;
            case TargetKind::Use: size = scene.uses.size(); break;
            }
            if (t.index < size) return false;
            targets.add(fmt::format("use {} {} {}", i, target_kind_name(t.kind), t.index));
            return true;
        });
    }
    for (std::size_t i = 0; i < scene.rides.size(); ++i) {
        Ride& r = scene.rides[i];
        std::erase_if(r.mounts, [&](std::uint32_t m) {
            if (m < r.path.size()) return false;
            mounts.add(fmt::format("ride {} mount {}", i, m));
            return true;
        });
    }
    cleared.note(stats, "references past their lists cleared");
    triggers.note(stats, "triggers left out: teleport destination missing");
    targets.note(stats, "use targets left out: past their lists");
    mounts.note(stats, "ride mounts left out: past the path");
}

// The bytes of mips 0 to keep - 1 (every layer of each); none when the
// encoding has no fixed layout.
std::optional<std::uint64_t> mips_bytes(const Image& image, std::uint32_t keep) {
    if (image.encoding == ImageEncoding::Rgba8) {
        std::uint64_t total = 0;
        for (std::uint32_t m = 0; m < keep; ++m)
            total += std::uint64_t{bc::mip_extent(image.width, m)} * bc::mip_extent(image.height, m) * 4 * image.layers;
        return total;
    }
    return bc::mip_layer_offset(image, keep, 0);
}

void mend_images(IrScene& scene, BakeStats& stats) {
    Mended trimmed;
    for (std::size_t i = 0; i < scene.images.size(); ++i) {
        Image& image = scene.images[i];
        if (image.mips <= kImageMipsCap) continue;
        // The mips after the 32nd go; a PNG or JPEG holds its one picture whole.
        if (const auto end = mips_bytes(image, kImageMipsCap); end && *end < image.bytes.size())
            image.bytes.resize(static_cast<std::size_t>(*end));
        image.mips = static_cast<std::uint8_t>(kImageMipsCap);
        trimmed.add(fmt::format("texture {}", i));
    }
    trimmed.note(stats, fmt::format("textures kept their {} largest mips", kImageMipsCap));
}

// Triangles over a vertex list: the vertices whose position is not finite go
// with every triangle that uses them (and every triangle with an index past
// the list); the others keep their order. Answers the triangles left out.
template <typename V, typename Position, typename Indices>
std::uint64_t drop_non_finite(std::vector<V>& vertices, Indices indices, Position position) {
    bool all_finite = true;
    for (const V& v : vertices) all_finite = all_finite && finite(position(v));
    if (all_finite) return 0;
    constexpr std::uint32_t kGone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> renumber(vertices.size(), kGone);
    std::size_t out = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!finite(position(vertices[i]))) continue;
        renumber[i] = static_cast<std::uint32_t>(out);
        if (out != i) vertices[out] = std::move(vertices[i]);
        ++out;
    }
    vertices.resize(out);
    auto at = [&](std::uint32_t i) { return i < renumber.size() ? renumber[i] : kGone; };
    return indices(at, kGone);
}

std::uint64_t mend_face_like(std::vector<IrVertex>& vertices, std::vector<std::uint32_t>& indices) {
    return drop_non_finite(
        vertices,
        [&](auto at, std::uint32_t gone) {
            std::uint64_t dropped = 0;
            std::size_t out = 0;
            for (std::size_t t = 0; t + 3 <= indices.size(); t += 3) {
                const std::uint32_t a = at(indices[t]), b = at(indices[t + 1]), c = at(indices[t + 2]);
                if (a == gone || b == gone || c == gone) {
                    ++dropped;
                    continue;
                }
                indices[out++] = a;
                indices[out++] = b;
                indices[out++] = c;
            }
            indices.resize(out);
            return dropped;
        },
        [](const IrVertex& v) { return v.position; });
}

std::uint64_t mend_point_mesh(std::vector<Vec3f>& points, std::vector<std::array<std::uint32_t, 3>>& triangles) {
    return drop_non_finite(
        points,
        [&](auto at, std::uint32_t gone) {
            std::uint64_t dropped = 0;
            std::size_t out = 0;
            for (const auto& tri : triangles) {
                const std::array<std::uint32_t, 3> t{at(tri[0]), at(tri[1]), at(tri[2])};
                if (t[0] == gone || t[1] == gone || t[2] == gone) {
                    ++dropped;
                    continue;
                }
                triangles[out++] = t;
            }
            triangles.resize(out);
            return dropped;
        },
        [](const Vec3f& p) { return p; });
}

bool all_finite(const std::vector<Vec3f>& points) {
    for (const Vec3f& p : points)
        if (!finite(p)) return false;
    return true;
}

// Leaves out the elements that fail `keep` and their entries of the
// parallel source list (which may be shorter). Answers how many went.
template <typename T, typename Keep>
std::uint64_t drop_with_sources(std::vector<T>& list, std::vector<std::int32_t>* sources, Keep keep) {
    std::vector<bool> kept(list.size());
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        kept[i] = keep(list[i]);
        if (!kept[i]) ++dropped;
    }
    if (dropped == 0) return 0;
    std::vector<std::int32_t> kept_sources;
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!kept[i]) continue;
        if (sources) kept_sources.push_back(i < sources->size() ? (*sources)[i] : -1);
        if (out != i) list[out] = std::move(list[i]);
        ++out;
    }
    list.resize(out);
    if (sources) *sources = std::move(kept_sources);
    return dropped;
}

void mend_geometry(IrScene& scene, BakeStats& stats) {
    std::uint64_t triangles = 0, quads = 0, hulls = 0;
    for (IrModel& m : scene.models) {
        for (IrFace& f : m.faces) triangles += mend_face_like(f.vertices, f.indices);
        for (IrMeshCollider& c : m.mesh_colliders) triangles += mend_point_mesh(c.points, c.triangles);
        quads += drop_with_sources(m.patch_quads, &m.patch_sources, [](const IrPatchQuad& q) {
            for (const Vec3f& c : q.corners)
                if (!finite(c)) return false;
            return true;
        });
        hulls += drop_with_sources(m.mesh_hulls, &m.hull_sources,
                                   [](const IrMeshHull& h) { return all_finite(h.points); });
    }
    for (IrPropModel& m : scene.prop_models) {
        for (IrSurface& s : m.surfaces) triangles += mend_face_like(s.vertices, s.indices);
        hulls += drop_with_sources(m.hulls, static_cast<std::vector<std::int32_t>*>(nullptr),
                                   [](const IrHull& h) { return all_finite(h.points); });
    }
    for (IrCollisionModel& m : scene.collision_models) triangles += mend_point_mesh(m.points, m.triangles);
    if (triangles + quads + hulls == 0) return;
    std::string parts;
    auto part = [&](std::uint64_t n, std::string_view one, std::string_view many) {
        if (n == 0) return;
        parts += fmt::format("{}{} {}", parts.empty() ? "" : ", ", n, n == 1 ? one : many);
    };
    part(triangles, "triangle", "triangles");
    part(quads, "patch quad", "patch quads");
    part(hulls, "hull", "hulls");
    stats.notes.push_back(fmt::format("left out: {} with a non-finite corner", parts));
}

}  // namespace

void mend_scene(IrScene& scene, BakeStats& stats) {
    mend_texts(scene, stats);
    mend_sites(scene, stats);
    mend_cameras(scene, stats);
    mend_spawns_and_lights(scene, stats);
    mend_references(scene, stats);
    mend_images(scene, stats);
    mend_geometry(scene, stats);
}

void mend_stills(std::vector<Shot>& stills, BakeStats& stats) {
    Mended cut, left;
    Lossy lossy;
    for (Shot& s : stills) lossy(s.name, "still");
    lossy.note(stats);
    for (Shot& s : stills) cut_name(s.name, kShotNameCap, cut);
    keep_if(
        stills,
        [](const Shot& s) {
            return finite(s.pos) && finite(s.yaw) && finite(s.pitch) && finite(s.roll) && finite(s.fov_x);
        },
        [](const Shot& s, std::size_t) { return platform::debug_quoted(s.name); }, left);
    cut.note(stats, fmt::format("still names cut to {} bytes", kShotNameCap));
    left.note(stats, "stills left out: non-finite value");
}

}  // namespace zemt::bake
