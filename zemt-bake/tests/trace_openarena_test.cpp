// Rays and boxes through real OpenArena maps, the fast paths of the trace
// world (its ray tree, the mesh trees, the packets of four triangles)
// against the plain walks of the same world, answer for answer. The world is
// the test world of the map's brushes, plus its drawn surfaces (planar faces,
// triangle meshes and the control grids of patches) as one mesh per shader,
// and the largest of those meshes again as a collision model placed twice:
// as it stands (every hit on it ties with the mesh) and turned about y.
// oa_dm1 alone under the sanitizers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "zemt-bake/tests/common_oa_world.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"
#include "zemt-trace/tests/fixtures.hpp"

namespace zemt::bake {
namespace {

using trace::splat;
using trace::testing::TraceAnswer;
using trace::operator+;
using trace::operator-;

Vec3 y_up(const q3::Vec3f& v) { return {v[0], v[2], -v[1]}; }

// The map's drawn surfaces as triangles, one mesh per shader in shader order.
std::vector<Mesh> surface_meshes(const q3::Ibsp& bsp) {
    std::map<std::int32_t, Mesh> by_shader;
    const auto nv = static_cast<std::int64_t>(bsp.vertices.size());
    for (const q3::BspFace& f : bsp.faces) {
        Mesh& m = by_shader[f.shader];
        const std::int64_t first = f.first_vertex, count = f.num_vertices;
        if (first < 0 || count <= 0 || first + count > nv) continue;
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        for (std::int64_t k = first; k < first + count; ++k)
            m.vertices.push_back(y_up(bsp.vertices[static_cast<std::size_t>(k)].position));
        if (f.kind == 2) {  // a patch: its control grid, two triangles a quad
            const std::int32_t w = f.patch_size[0], h = f.patch_size[1];
            if (w < 2 || h < 2 || static_cast<std::int64_t>(w) * h > count) continue;
            for (std::int32_t j = 0; j + 1 < h; ++j)
                for (std::int32_t i = 0; i + 1 < w; ++i) {
                    const std::uint32_t a = base + static_cast<std::uint32_t>(j * w + i);
                    const std::uint32_t b = a + 1, c = a + static_cast<std::uint32_t>(w), d = c + 1;
                    m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
                }
            continue;
        }
        const std::int64_t mfirst = f.first_mesh_vertex, mcount = f.num_mesh_vertices;
        if (mfirst < 0 || mcount < 3 || mfirst + mcount > static_cast<std::int64_t>(bsp.mesh_vertices.size())) continue;
        for (std::int64_t k = mfirst; k + 2 < mfirst + mcount; k += 3)
            for (int e = 0; e < 3; ++e) {
                const std::int32_t off = bsp.mesh_vertices[static_cast<std::size_t>(k + e)];
                if (off < 0 || off >= count) {
                    m.indices.push_back(0xFFFFFFu);  // an index beyond the vertices: passed over
                    continue;
                }
                m.indices.push_back(base + static_cast<std::uint32_t>(off));
            }
    }
    std::vector<Mesh> out;
    for (auto& [shader, m] : by_shader)
        if (!m.indices.empty()) out.push_back(std::move(m));
    return out;
}

Collider mesh_collider(Mesh m) {
    Collider c;
    c.lo = c.hi = m.vertices[0];
    for (const Vec3& v : m.vertices) {
        c.lo = {std::fmin(c.lo.x, v.x), std::fmin(c.lo.y, v.y), std::fmin(c.lo.z, v.z)};
        c.hi = {std::fmax(c.hi.x, v.x), std::fmax(c.hi.y, v.y), std::fmax(c.hi.z, v.z)};
    }
    c.shape = std::move(m);
    c.kind = ColliderKind::Mesh;
    return c;
}

struct RealWorld {
    std::vector<Collider> colliders;
    std::vector<CollisionModel> models;
    std::vector<Vec3> starts;
    Aabb bounds;
};

std::optional<RealWorld> real_world(const std::string& map) {
    auto bsp = testworld::read_oa_bsp(map);
    if (!bsp) return std::nullopt;
    testworld::OaWorld oa = testworld::oa_world_from_ibsp(map, *bsp);
    RealWorld w;
    w.colliders = oa.sim.colliders;
    w.bounds = oa.bounds;
    std::vector<Mesh> meshes = surface_meshes(*bsp);
    std::size_t largest = 0;
    for (std::size_t k = 0; k < meshes.size(); ++k)
        if (meshes[k].indices.size() > meshes[largest].indices.size()) largest = k;
    if (!meshes.empty()) {
        CollisionModel model;
        model.mesh = meshes[largest];
        w.models.push_back(std::move(model));
        for (int turned = 0; turned < 2; ++turned) {
            Instance in;
            in.model = 0;
            in.rot = turned ? Quat{0, 0.38268343f, 0, 0.92387953f} : Quat{0, 0, 0, 1};
            Collider c;
            c.shape = in;
            c.lo = w.bounds.lo - splat(4096);
            c.hi = w.bounds.hi + splat(4096);
            c.kind = ColliderKind::Prop;
            // Placed between the brushes and the meshes.
            w.colliders.insert(w.colliders.begin() + static_cast<std::ptrdiff_t>(w.colliders.size() / (2 + turned)),
                               std::move(c));
        }
    }
    for (Mesh& m : meshes) w.colliders.push_back(mesh_collider(std::move(m)));
    for (const Spawn& s : oa.sim.spawns) w.starts.push_back(s.pos + Vec3{0, 40, 0});
    return w;
}

TEST(TraceOpenArena, FastPathsGiveThePlainWalksAnswerOnRealMaps) {
    ZEMT_REQUIRE_OPENARENA_MAPS(archived);
    std::vector<std::string> maps = {"oa_dm1"};
    if (!testworld::kSanitizedBuild) maps.insert(maps.end(), {"oa_ctf4ish", "oa_dm4", "oa_rpg3dm2", "am_galmevish", "hydronex", "islandctf"});
    const int casts = testworld::kSanitizedBuild ? 3000 : 12000;
    int worlds = 0;
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        const auto rw = real_world(map);
        if (!rw) continue;
        ++worlds;
        trace::SimWorld w = trace::build_sim_world(rw->colliders, rw->models, {}, {});
        const trace::SimWorld plain = trace::testing::plain_world(w);
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(0, 1);
        auto inside = [&] {
            const Vec3 e = rw->bounds.hi - rw->bounds.lo;
            return rw->bounds.lo + Vec3{u(rng) * e.x, u(rng) * e.y, u(rng) * e.z};
        };
        auto direction = [&] {
            const int axis = static_cast<int>(u(rng) * 8);
            if (axis < 6) {  // straight along an axis: ties with axial brush faces
                Vec3 d{};
                (axis / 2 == 0 ? d.x : axis / 2 == 1 ? d.y : d.z) = axis % 2 ? -1.0f : 1.0f;
                return d;
            }
            return Vec3{u(rng) * 2 - 1, u(rng) * 2 - 1, u(rng) * 2 - 1};
        };
        int mismatches = 0, hits = 0;
        for (int i = 0; i < casts; ++i) {
            const bool from_spawn = !rw->starts.empty() && i % 3 == 0;
            const Vec3 a = from_spawn ? rw->starts[static_cast<std::size_t>(i / 3) % rw->starts.size()] : inside();
            TraceAnswer fast, ref;
            const bool ray = i % 4 != 3;
            if (ray) {
                const Vec3 d = direction();
                const float length = i % 5 == 0 ? 16384.0f : 64.0f + u(rng) * 2048.0f;
                fast = trace::testing::ray_answer(w, a, d, length);
                ref = trace::testing::ray_answer(plain, a, d, length);
            } else {
                const Vec3 b = a + Vec3{u(rng) * 512 - 256, u(rng) * 256 - 192, u(rng) * 512 - 256};
                fast = trace::testing::box_answer(w, {15, 28, 15}, a, b, 0.03125f);
                ref = trace::testing::box_answer(plain, {15, 28, 15}, a, b, 0.03125f);
            }
            hits += ref.hit;
            if (!(fast == ref) && ++mismatches <= 8)
                ADD_FAILURE() << "cast " << i << (ray ? " (ray)" : " (box)") << ": plain " << ref << ", fast " << fast;
        }
        std::printf("%s: %zu colliders, %d casts, %d hits, %d differ\n", map.c_str(), rw->colliders.size(), casts,
                    hits, mismatches);
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(hits, casts / 3);
    }
    EXPECT_GT(worlds, 0);
}

}  // namespace
}  // namespace zemt::bake
