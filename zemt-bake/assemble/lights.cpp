#include "zemt-bake/assemble/lights.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "zemt-trace/trace.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

namespace {

using trace::operator+;
using trace::operator-;
using trace::operator*;
using trace::operator/;

constexpr float kJoinDistance = 96.0f;
constexpr float kJoinDot = 0.7f;
constexpr float kCandidateStep = 8.0f;
constexpr int kCandidatesPerLine = 12;
constexpr float kProbeSkin = 0.03f;
constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};

// v made unit, or (0, 1, 0) when it does not normalise.
Vec3 unit_or_up(Vec3 v) { return trace::normalize(v) ? v : kUp; }

Vec3 patch_centre(const EmissivePatch& p) { return p.weighted_centre / p.area; }

}  // namespace

std::vector<EmissivePatch> emissive_patches(const Geometry& g) {
    std::vector<EmissivePatch> patches;
    for (const Batch& b : g.batches) {
        if (b.material >= g.materials.size()) continue;
        const Material& m = g.materials[b.material];
        if (!(m.pbr.surface_light > 0.0f) || m.kind.sky) continue;
        if (std::uint64_t{b.first_index} + b.index_count > g.indices.size()) continue;
        for (std::uint32_t k = 0; k + 3 <= b.index_count; k += 3) {
            const std::uint32_t ia = g.indices[b.first_index + k], ib = g.indices[b.first_index + k + 1],
                                ic = g.indices[b.first_index + k + 2];
            if (ia >= g.vertices.size() || ib >= g.vertices.size() || ic >= g.vertices.size()) continue;
            const Vertex& va = g.vertices[ia];
            const Vertex& vb = g.vertices[ib];
            const Vertex& vc = g.vertices[ic];
            const Vec3 cross = trace::cross(vb.pos - va.pos, vc.pos - va.pos);
            const float cross_len = trace::length(cross);
            const float area = cross_len / 2.0f;
            if (!(area > 0.0f)) continue;
            const Vec3 centroid = (va.pos + vb.pos + vc.pos) / 3.0f;
            Vec3 normal = va.normal + vb.normal + vc.normal;
            if (!trace::normalize(normal)) {
                normal = cross / cross_len;
                if (!trace::finite(normal) || (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f)) normal = kUp;
            }
            EmissivePatch* home = nullptr;
            for (EmissivePatch& p : patches) {
                if (p.material != b.material) continue;
                if (!(trace::length(patch_centre(p) - centroid) < kJoinDistance)) continue;
                if (!(trace::dot(unit_or_up(p.weighted_normal), normal) > kJoinDot)) continue;
                home = &p;
                break;
            }
            if (home == nullptr) {
                patches.push_back({b.material, {}, {}, 0.0f});
                home = &patches.back();
            }
            home->weighted_centre = home->weighted_centre + centroid * area;
            home->weighted_normal = home->weighted_normal + normal * area;
            home->area += area;
        }
    }
    return patches;
}

float surface_light_radius(float area, float intensity) {
    return std::clamp(0.35f * std::sqrt(area * intensity), 48.0f, 1024.0f);
}

Vec3 place_surface_light(const trace::SimWorld& world, Vec3 centre, Vec3 normal) {
    const Vec3 half = trace::splat(1.0f);
    auto fits = [&](Vec3 p) { return !trace::trace_box(world, half, p, p, kProbeSkin).start_solid; };
    const Vec3 lines[3] = {normal, Vec3{0.0f, -1.0f, 0.0f}, kUp};
    for (const Vec3& dir : lines) {
        for (int k = 1; k <= kCandidatesPerLine; ++k) {
            const Vec3 p = centre + dir * (kCandidateStep * static_cast<float>(k));
            if (fits(p)) return p;
        }
    }
    return centre + normal * kCandidateStep;
}

std::vector<Light> emissive_surface_lights(const Level& level, const trace::SimWorld& world) {
    const Geometry& g = level.geometry;
    std::vector<Light> lights;
    for (const EmissivePatch& p : emissive_patches(g)) {
        const Material& m = g.materials[p.material];
        const Vec3 centre = patch_centre(p);
        const Vec3 normal = unit_or_up(p.weighted_normal);
        Light l;
        l.pos = place_surface_light(world, centre, normal);
        l.normal = normal;
        l.color = m.pbr.light_color;
        l.intensity = m.pbr.surface_light;
        l.radius = surface_light_radius(p.area, l.intensity);
        l.area = p.area;
        l.material = p.material;
        lights.push_back(l);
    }
    if (lights.size() > kMaxSurfaceLights) {
        std::stable_sort(lights.begin(), lights.end(), [](const Light& a, const Light& b) {
            return std::strong_order(a.intensity * a.area, b.intensity * b.area) > 0;
        });
        lights.resize(kMaxSurfaceLights);
    }
    return lights;
}

}  // namespace zemt::bake
