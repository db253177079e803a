// The "props" stage: Effect entities' meshes flattened into world faces and
// their lights placed. Effect and mesh files are read once per build, by
// lowercased name, and shared by every entity that names them.

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/effect.hpp"
#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/reflex/scene_build.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr std::string_view kPropFallbackMaterial = "common/materials/stone/stone";
constexpr std::size_t kPropProgressStep = 256;
constexpr std::size_t kNodeSlots = 8;

struct Instance {
    const PlacedReflexEntity* entity;
    const ReflexEffect* effect;
    const ReflexMesh* mesh;
    std::size_t mesh_entry;  // into the meshes in first-instance order
    std::size_t node;
    float scale;
};

struct MeshUse {
    const ReflexMesh* mesh;
    std::uint64_t instances = 0;
    std::size_t level = 0;
};

std::optional<float> number_of(const ReflexEntity& e, std::string_view key) { return property_number(e, key); }

bool switched_on(const ReflexEntity& e, std::string_view key) {
    const ReflexProperty* p = find_reflex_property(e, key);
    if (!p) return false;
    if (const auto* i = std::get_if<std::int64_t>(&p->value)) return *i != 0;
    if (const auto* v = std::get_if<bool>(&p->value)) return *v;
    return false;
}

Vec3f colour_of(const ReflexEntity& e, std::string_view key) {
    if (const ReflexProperty* p = find_reflex_property(e, key))
        if (const auto* c = std::get_if<ReflexColour>(&p->value)) return reflex_colour_linear(c->bits);
    return {1.0f, 1.0f, 1.0f};
}

// p + R (s v) in map coordinates.
Vec3f placed_point(const PlacedReflexEntity& e, float s, const Vec3f& v) {
    const ReflexMatrix& r = e.rotation;
    Vec3f w = e.position;
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t k = 0; k < 3; ++k) w[k] += r[a][k] * (s * v[a]);
    return w;
}

std::uint64_t level_triangles(const ReflexMesh& mesh, std::size_t level) {
    if (level >= mesh.lods.size()) return 0;
    std::uint64_t n = 0;
    for (const ReflexMeshBlock& block : mesh.lods[level]) n += block.indices.size() / 3;
    return n;
}

std::uint64_t mesh_triangles(const MeshUse& m, std::size_t level) {
    return platform::sat_mul(level_triangles(*m.mesh, level), m.instances);
}

void push_light(std::vector<PunctualLight>& lights, const Vec3f& placed, const Vec3f& colour, float intensity,
                float near, float far, const std::optional<ReflexSpot>& spot) {
    if (!(intensity > 0.0f) || !(far > 0.0f)) return;
    PunctualLight light;
    light.shape = PointLight{};
    if (spot) {
        const Vec3f& c2 = spot->rotation[2];
        Vec3f d{c2[0], c2[1], -c2[2]};
        const float r = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (std::isfinite(r) && r > 0.0f) {
            d = {d[0] * r, d[1] * r, d[2] * r};
        } else {
            d = {0, 0, 0};
        }
        const float outer = std::cos(spot->outer * kReflexDegrees * 0.5f);
        const float inner = std::fmax(std::cos(spot->inner * kReflexDegrees * 0.5f), outer);
        light.shape = SpotLight{Vec3{d[0], d[1], d[2]}, inner, outer};
    }
    light.falloff = SourceQuadratic{std::min(0.99f, std::max(0.0f, near / std::max(far, 0.001f))), 0, 0, 0, 0};
    light.pos = Vec3{placed[0], placed[1], -placed[2]};
    light.color = Vec3{colour[0], colour[1], colour[2]};
    light.intensity = intensity;
    light.radius = far;
    lights.push_back(light);
}

// The offset of the light's bone in the entity's bone mesh; zero without one.
Vec3f bone_offset(const ReflexMesh* mesh, std::string_view bone) {
    if (!mesh) return {};
    for (const ReflexBone& b : mesh->bones)
        if (b.name.size() == bone.size() && ascii_iequal(b.name, bone)) return b.position;
    return {};
}

class Props {
public:
    Props(ReflexBuild& b, const Pk3Vfs& paks) : b_(b), paks_(paks) {}

    void run(std::span<const PlacedReflexEntity* const> effects, StageProgress& progress) {
        progress("props", 0.0f);
        for (const PlacedReflexEntity* e : effects) collect(*e);
        choose_levels();
        flatten(progress);
        BakeStats& report = b_.report;
        std::size_t meshes_present = 0;
        for (const auto& [name, mesh] : mesh_cache_) meshes_present += mesh ? 1 : 0;
        report.props = instances_.size();
        report.prop_models = meshes_present;
        std::string tail = over_budget_ > 0 ? fmt::format(", {} left out over the budget", over_budget_) : "";
        report.notes.push_back(fmt::format(
            "{} prop instances of {} meshes flattened into {} triangles ({} instances at a lower LOD{}, budget {})",
            instances_.size(), meshes_present, triangles_, lower_, tail, b_.options.reflex_prop_tris));
        progress("props", 1.0f);
    }

private:
    const ReflexEffect* effect(const std::string& name) {
        std::string key = ascii_lower(name);
        if (const auto it = effect_cache_.find(key); it != effect_cache_.end()) return it->second.get();
        std::unique_ptr<ReflexEffect> out;
        if (auto bytes = pk3_vfs_read(paks_, key + ".effect")) {
            auto parsed = parse_reflex_effect(*bytes);
            if (parsed) {
                out = std::make_unique<ReflexEffect>(std::move(*parsed));
            } else {
                b_.report.unresolved.push_back(fmt::format("effect {}: {}", name, parsed.error().to_string()));
            }
        } else {
            b_.report.unresolved_models.push_back(fmt::format("effect {}: no .effect in base/", name));
        }
        return effect_cache_.emplace(std::move(key), std::move(out)).first->second.get();
    }

    const ReflexMesh* mesh(const std::string& name) {
        std::string key = ascii_lower(name);
        if (const auto it = mesh_cache_.find(key); it != mesh_cache_.end()) return it->second.get();
        std::unique_ptr<ReflexMesh> out;
        if (auto bytes = pk3_vfs_read(paks_, key + ".mesh")) {
            auto parsed = read_reflex_mesh(*bytes);
            if (!parsed) {
                b_.report.unresolved_models.push_back(fmt::format("mesh {}: {}", name, parsed.error().to_string()));
            } else if (!parsed->skinned && !parsed->lods.empty()) {
                out = std::make_unique<ReflexMesh>(std::move(*parsed));
            }
        } else {
            b_.report.unresolved_models.push_back(fmt::format("mesh {}: no .mesh in base/", name));
        }
        return mesh_cache_.emplace(std::move(key), std::move(out)).first->second.get();
    }

    void collect(const PlacedReflexEntity& e) {
        const ReflexEntity& props = e.entity;
        const ReflexProperty* name = find_reflex_property(props, "effectName");
        const std::string* text = name ? std::get_if<std::string>(&name->value) : nullptr;
        if (!text) {
            b_.report.dropped_entities["effect (unnamed)"] += 1;
            return;
        }
        float scale = number_of(props, "effectScale").value_or(1.0f);
        if (!(scale > 0.0f)) scale = 1.0f;
        const ReflexEffect* fx = effect(*text);
        if (!fx) {
            b_.report.dropped_entities["effect (missing)"] += 1;
            return;
        }
        const ReflexMesh* bone_mesh = nullptr;
        for (std::size_t i = 0; i < fx->mesh_nodes.size(); ++i) {
            const ReflexMesh* m = mesh(fx->mesh_nodes[i].mesh);
            if (!m) continue;
            if (!bone_mesh) bone_mesh = m;
            const std::string key = ascii_lower(fx->mesh_nodes[i].mesh);
            auto [it, fresh] = mesh_index_.try_emplace(key, uses_.size());
            if (fresh) uses_.push_back(MeshUse{m});
            uses_[it->second].instances += 1;
            instances_.push_back(Instance{&e, fx, m, it->second, i, scale});
        }
        // Lights: the overrides, else the effect's own at their bones.
        const auto effect_light = [&](const auto& light, const std::optional<ReflexSpot>& spot) {
            const Vec3f w = placed_point(e, scale, bone_offset(bone_mesh, light.mount));
            push_light(b_.lights, w, light.color, light.intensity, light.inner_radius, light.radius, spot);
        };
        if (switched_on(props, "pointLightOverridden")) {
            push_reflex_light(b_.lights, e.position, colour_of(props, "pointLightColor"),
                              number_of(props, "pointLightIntensity").value_or(1.0f),
                              number_of(props, "pointLightNear").value_or(8.0f),
                              number_of(props, "pointLightFar").value_or(128.0f), std::nullopt);
        } else {
            for (const EffectPointLight& l : fx->point_lights) effect_light(l, std::nullopt);
        }
        if (switched_on(props, "spotLightOverridden")) {
            push_reflex_light(b_.lights, e.position, colour_of(props, "spotLightColor"),
                              number_of(props, "spotLightIntensity").value_or(1.0f),
                              number_of(props, "spotLightNear").value_or(8.0f),
                              number_of(props, "spotLightFar").value_or(256.0f),
                              ReflexSpot{e.rotation, number_of(props, "spotLightInnerAnglesDegrees").value_or(30.0f),
                                         number_of(props, "spotLightOuterAnglesDegrees").value_or(45.0f)});
        } else {
            for (const EffectSpotLight& l : fx->spot_lights)
                effect_light(l, ReflexSpot{e.rotation, l.inner_angle, l.outer_angle});
        }
        if (fx->mesh_nodes.empty()) b_.report.dropped_entities["effect (no mesh)"] += 1;
    }

    // Whole meshes move down a level, the largest saving first (the mesh
    // met first in instance order on a tie), while the total is over budget.
    void choose_levels() {
        const std::uint64_t budget = b_.options.reflex_prop_tris;
        std::uint64_t total = 0;
        for (const MeshUse& m : uses_) total = platform::sat_add(total, mesh_triangles(m, 0));
        while (total > budget) {
            std::optional<std::size_t> best;
            std::uint64_t best_saving = 0;
            for (std::size_t i = 0; i < uses_.size(); ++i) {
                const MeshUse& m = uses_[i];
                if (m.level + 1 >= m.mesh->lods.size()) continue;
                const std::uint64_t now = mesh_triangles(m, m.level), next = mesh_triangles(m, m.level + 1);
                if (!(next < now)) continue;
                if (!best || now - next > best_saving) {
                    best = i;
                    best_saving = now - next;
                }
            }
            if (!best) break;
            uses_[*best].level += 1;
            total -= best_saving;
        }
        over_budget_mode_ = total > budget;
    }

    const MaterialDescriptor& material(const std::string& name) {
        std::string key = ascii_lower(name);
        if (const auto it = materials_.find(key); it != materials_.end()) return it->second;
        const MaterialDescriptor d = resolve_reflex_material(b_.materials, name, b_.report);
        return materials_.emplace(std::move(key), d).first->second;
    }

    std::string slot_material(const Instance& in, std::size_t slot) const {
        const ReflexEntity& props = in.entity->entity;
        if (const ReflexProperty* p = find_reflex_property(props, fmt::format("material{}Name", slot)))
            if (const auto* t = std::get_if<std::string>(&p->value); t && !t->empty()) return *t;
        const EffectMeshNode& node = in.effect->mesh_nodes.at(in.node);
        if (slot < kNodeSlots && !node.materials.at(slot).empty()) return node.materials.at(slot);
        if (slot < in.mesh->slot_names.size() && !in.mesh->slot_names[slot].empty()) {
            const std::string& s = in.mesh->slot_names[slot];
            if (s.find('/') != std::string::npos) return s;
            if (ascii_lower(s).starts_with("material")) return std::string(kPropFallbackMaterial);
            const std::size_t cut = node.mesh.rfind('/');
            return (cut == std::string::npos ? std::string() : node.mesh.substr(0, cut)) + "/" + s;
        }
        return std::string(kPropFallbackMaterial);
    }

    std::array<std::uint8_t, 4> slot_colour(const Instance& in, std::size_t slot, const MaterialDescriptor& d) const {
        if (const ReflexProperty* p = find_reflex_property(in.entity->entity, fmt::format("material{}Albedo", slot)))
            if (const auto* c = std::get_if<ReflexColour>(&p->value); c && (c->bits >> 24) != 0)
                return {static_cast<std::uint8_t>(c->bits >> 16), static_cast<std::uint8_t>(c->bits >> 8),
                        static_cast<std::uint8_t>(c->bits), 255};
        std::array<std::uint8_t, 4> colour = d.own_texture ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : d.colour;
        if (slot < kNodeSlots) {
            const std::array<float, 4>& tint = in.effect->mesh_nodes.at(in.node).tints.at(slot);
            if (tint[3] > 0.0f && (tint[0] < 0.999f || tint[1] < 0.999f || tint[2] < 0.999f)) {
                for (std::size_t k = 0; k < 3; ++k) {
                    // A NaN channel (which clamping passes through) as 0.
                    const float t = std::isnan(tint[k]) ? 0.0f : std::clamp(tint[k], 0.0f, 1.0f);
                    const float v = static_cast<float>(colour[k]) * t;
                    colour[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
                }
                colour[3] = 255;
            }
        }
        return colour;
    }

    void flatten(StageProgress& progress) {
        const std::size_t n = instances_.size();
        const std::uint64_t budget = b_.options.reflex_prop_tris;
        for (std::size_t k = 0; k < n; ++k) {
            if (k % kPropProgressStep == 0)
                progress("props", static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(n, 1)));
            const Instance& in = instances_[k];
            const ReflexMesh& mesh = *in.mesh;
            const std::size_t level = std::min(uses_[in.mesh_entry].level, mesh.lods.size() - 1);
            if (over_budget_mode_) {
                const std::uint64_t tris = level_triangles(mesh, level);
                if (platform::sat_add(triangles_, tris) > budget) {
                    b_.report.dropped_entities["effect (over the triangle budget)"] += 1;
                    ++over_budget_;
                    continue;
                }
            }
            if (level != 0) ++lower_;
            const std::vector<ReflexMeshBlock>& blocks = mesh.lods[level];
            for (std::size_t slot = 0; slot < blocks.size(); ++slot)
                flatten_block(in, k, slot, blocks[slot]);
        }
    }

    void flatten_block(const Instance& in, std::size_t k, std::size_t slot, const ReflexMeshBlock& block) {
        if (block.indices.size() <= 2 || block.vertices.empty()) return;
        const MaterialDescriptor& d = material(slot_material(in, slot));
        if (d.has_material != 1) return;
        const std::array<std::uint8_t, 4> colour = slot_colour(in, slot, d);
        const ReflexMatrix& r = in.entity->rotation;
        IrFace face;
        face.vertices.reserve(block.vertices.size());
        for (const ReflexMeshVertex& v : block.vertices) {
            const Vec3f w = placed_point(*in.entity, in.scale, v.position);
            Vec3f nrm{};
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t c = 0; c < 3; ++c) nrm[c] += r[a][c] * v.normal[a];
            const float inv = 1.0f / std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
            if (std::isfinite(inv) && inv > 0.0f) {
                nrm = {nrm[0] * inv, nrm[1] * inv, nrm[2] * inv};
            } else {
                nrm = {0, 0, 0};
            }
            IrVertex out;
            out.position = {w[0], w[2], w[1]};
            out.normal = {nrm[0], nrm[2], nrm[1]};
            out.uv = v.uv;
            out.color = colour;
            face.vertices.push_back(out);
        }
        // Whole triangles only; one that names a vertex the block lacks is
        // left out of the face (its count still stands in the figures).
        const std::size_t triangles = block.indices.size() / 3;
        const std::size_t count = face.vertices.size();
        face.indices.reserve(triangles * 3);
        for (std::size_t t = 0; t < triangles; ++t) {
            const std::uint16_t a = block.indices[3 * t], bb = block.indices[3 * t + 1], c = block.indices[3 * t + 2];
            if (a >= count || bb >= count || c >= count) continue;
            face.indices.insert(face.indices.end(), {a, bb, c});
        }
        triangles_ += triangles;
        face.lightmap_mode = kLightmapFullbright;
        face.material = d.material_index;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        const std::int32_t source = b_.symbols.register_source(
            symbols::SourceKind::Prop, static_cast<std::uint32_t>(k), static_cast<std::int64_t>(slot), d.material_index,
            0, 0, [](std::uint32_t, std::uint32_t) { return std::string("prop"); });
        IrModel& g = b_.geometry;
        if (g.face_sources.size() < g.faces.size()) g.face_sources.resize(g.faces.size(), -1);
        g.faces.push_back(std::move(face));
        g.face_sources.push_back(source);
    }

    ReflexBuild& b_;
    const Pk3Vfs& paks_;
    std::unordered_map<std::string, std::unique_ptr<ReflexEffect>> effect_cache_;
    std::unordered_map<std::string, std::unique_ptr<ReflexMesh>> mesh_cache_;
    std::unordered_map<std::string, std::size_t> mesh_index_;  // lowercased mesh name -> uses_
    std::vector<MeshUse> uses_;                                // in first-instance order
    std::vector<Instance> instances_;
    std::unordered_map<std::string, MaterialDescriptor> materials_;
    bool over_budget_mode_ = false;
    std::uint64_t triangles_ = 0;
    std::uint64_t lower_ = 0;
    std::uint64_t over_budget_ = 0;
};

}  // namespace

void push_reflex_light(std::vector<PunctualLight>& lights, const Vec3f& p, const Vec3f& colour, float intensity,
                       float near, float far, const std::optional<ReflexSpot>& spot) {
    push_light(lights, p, colour, intensity, near, far, spot);
}

void place_reflex_effects(ReflexBuild& b, std::span<const PlacedReflexEntity* const> effects, const Pk3Vfs& paks,
                          StageProgress& progress) {
    Props(b, paks).run(effects, progress);
}

}  // namespace zemt::bake::reflex
