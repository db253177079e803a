#include "zemt/checks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "zemt/embed.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt {

using platform::Result;
using platform::Status;

Status check_index(std::string_view context, std::uint32_t index, std::uint64_t length, std::string_view kind) {
    if (index < length) return {};
    return platform::failf("{} wants {} {} of {}", context, kind, index, length);
}

bool find_bad_hull(std::span<const Hull> hulls) {
    for (const Hull& h : hulls) {
        std::uint64_t sum = 0;
        for (std::uint16_t s : h.sizes) sum += s;  // at most 65535 per entry: no wrap for any real vector
        if (sum != h.loops.size()) return true;
        for (std::uint16_t l : h.loops)
            if (l >= h.points.size()) return true;
    }
    return false;
}

namespace {

Status check_opt(std::string_view context, const std::optional<std::uint32_t>& index, std::uint64_t length,
                 std::string_view kind) {
    if (!index) return {};
    return check_index(context, *index, length, kind);
}

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

Status check_scale(const std::string& context, const Vec3& s) {
    if (positive_finite(s.x) && positive_finite(s.y) && positive_finite(s.z)) return {};
    return platform::failf("{} is placed at a scale of [{}, {}, {}]", context, s.x, s.y, s.z);
}

Status check_draw(const std::string& context, std::uint32_t first, std::uint32_t count, std::uint64_t len) {
    const std::uint64_t end = std::uint64_t{first} + count;
    if (end <= len) return {};
    return platform::failf("{} draws indices {}..{} of {}", context, first, end, len);
}

template <typename List>
std::optional<std::uint32_t> largest(const List& indices) {
    if (indices.empty()) return std::nullopt;
    return *std::max_element(indices.begin(), indices.end());
}

bool mesh_adds_up(const Mesh& m) {
    if (m.indices.size() % 3 != 0) return false;
    for (std::uint32_t i : m.indices)
        if (i >= m.vertices.size()) return false;
    return true;
}

}  // namespace

Status check_level_references(const Level& level, std::uint64_t textures) {
    const Geometry& g = level.geometry;
    const Sim& sim = level.sim;
    const Lighting& lighting = level.lighting;
    const Props& props = level.props;

    // 1. Materials name textures.
    for (std::size_t i = 0; i < g.materials.size(); ++i) {
        const Material& m = g.materials[i];
        const std::string ctx = fmt::format("material {}", i);
        ZEMT_TRY_VOID(check_index(ctx, m.texture, textures, "texture"));
        for (const auto* slot : {&m.maps.normal, &m.maps.orm, &m.maps.emissive, &m.maps.albedo_b, &m.maps.specular,
                                 &m.maps.detail, &m.maps.paint, &m.maps.normal_b, &m.maps.orm_b})
            ZEMT_TRY_VOID(check_opt(ctx, *slot, textures, "texture"));
        ZEMT_TRY_VOID(check_opt(ctx, m.pbr.glow, textures, "texture"));
        if (m.shading) ZEMT_TRY_VOID(check_opt(ctx, m.shading->lightwarp, textures, "texture"));
    }
    // 2. Batches.
    for (std::size_t i = 0; i < g.batches.size(); ++i) {
        const Batch& b = g.batches[i];
        const std::string ctx = fmt::format("batch {}", i);
        ZEMT_TRY_VOID(check_index(ctx, b.material, g.materials.size(), "material"));
        ZEMT_TRY_VOID(check_draw(ctx, b.first_index, b.index_count, g.indices.size()));
        ZEMT_TRY_VOID(check_opt(ctx, b.breakable, sim.breakables.size(), "breakable"));
        ZEMT_TRY_VOID(check_opt(ctx, b.door, sim.doors.size(), "door"));
        ZEMT_TRY_VOID(check_opt(ctx, b.fog, lighting.fog_volumes.size(), "fog volume"));
    }
    // 3. Geometry indices.
    if (auto top = largest(g.indices); top && *top >= g.vertices.size())
        return platform::failf("an index reaches vertex {} of {}", *top, g.vertices.size());
    // 4. Colliders.
    for (std::size_t i = 0; i < sim.colliders.size(); ++i) {
        const Collider& c = sim.colliders[i];
        const std::string ctx = fmt::format("collider {}", i);
        ZEMT_TRY_VOID(check_opt(ctx, c.breakable, sim.breakables.size(), "breakable"));
        ZEMT_TRY_VOID(check_opt(ctx, c.door, sim.doors.size(), "door"));
        ZEMT_TRY_VOID(check_opt(ctx, c.source, sim.collider_sources.size(), "collider source"));
        ZEMT_TRY_VOID(check_opt(ctx, c.mover, sim.movers.size(), "mover"));
        ZEMT_TRY_VOID(check_opt(ctx, c.ride, sim.rides.size(), "ride"));
        ZEMT_TRY_VOID(check_opt(ctx, c.climb, sim.climbs.size(), "climb"));
        if (const Hull* h = std::get_if<Hull>(&c.shape)) {
            if (find_bad_hull(std::span(h, 1))) return platform::failf("{} is a hull whose faces do not add up", ctx);
        } else if (const Mesh* m = std::get_if<Mesh>(&c.shape)) {
            if (!mesh_adds_up(*m)) return platform::failf("{} is a mesh whose indices do not add up", ctx);
        } else if (const Instance* in = std::get_if<Instance>(&c.shape)) {
            ZEMT_TRY_VOID(check_index(ctx, in->model, sim.collision_models.size(), "collision model"));
            ZEMT_TRY_VOID(check_scale(ctx, in->scale3));
        }
    }
    // 5. Collision models.
    for (std::size_t i = 0; i < sim.collision_models.size(); ++i)
        if (!mesh_adds_up(sim.collision_models[i].mesh))
            return platform::failf("collision model {} has indices that do not add up", i);
    // 6. Breakables.
    for (std::size_t i = 0; i < sim.breakables.size(); ++i) {
        const Breakable& b = sim.breakables[i];
        const std::string ctx = fmt::format("breakable {}", i);
        ZEMT_TRY_VOID(check_opt(ctx, b.door, sim.doors.size(), "door"));
        ZEMT_TRY_VOID(check_opt(ctx, b.mover, sim.movers.size(), "mover"));
        ZEMT_TRY_VOID(check_opt(ctx, b.site, level.sites.size(), "site"));
        for (const BreakableStage& s : b.stages) {
            for (std::uint32_t x : s.batches) ZEMT_TRY_VOID(check_index(ctx, x, g.batches.size(), "batch"));
            for (std::uint32_t x : s.colliders) ZEMT_TRY_VOID(check_index(ctx, x, sim.colliders.size(), "collider"));
        }
    }
    // 7. Minimap overlays.
    if (level.minimap)
        for (std::size_t i = 0; i < level.minimap->overlays.size(); ++i) {
            const std::string ctx = fmt::format("minimap overlay {}", i);
            for (std::uint32_t s : level.minimap->overlays[i].sites)
                ZEMT_TRY_VOID(check_index(ctx, s, level.sites.size(), "site"));
        }
    // 8. Movers.
    for (std::size_t i = 0; i < sim.movers.size(); ++i) {
        const std::string ctx = fmt::format("mover {}", i);
        for (std::uint32_t x : sim.movers[i].batches) ZEMT_TRY_VOID(check_index(ctx, x, g.batches.size(), "batch"));
        for (std::uint32_t x : sim.movers[i].props) ZEMT_TRY_VOID(check_index(ctx, x, props.props.size(), "prop"));
    }
    // 9. Rides.
    for (std::size_t i = 0; i < sim.rides.size(); ++i) {
        const std::string ctx = fmt::format("ride {}", i);
        for (std::uint32_t m : sim.rides[i].mounts)
            ZEMT_TRY_VOID(check_index(ctx, m, sim.rides[i].path.size(), "path point"));
    }
    // 10. Uses.
    for (std::size_t i = 0; i < sim.uses.size(); ++i) {
        const std::string ctx = fmt::format("use {}", i);
        for (const UseTarget& t : sim.uses[i].targets) {
            std::uint64_t len = 0;
            switch (t.kind) {
                case TargetKind::Door: len = sim.doors.size(); break;
                case TargetKind::Mover: len = sim.movers.size(); break;
                case TargetKind::Trigger: len = sim.triggers.size(); break;
                case TargetKind::Breakable: len = sim.breakables.size(); break;
                case TargetKind::Ride: len = sim.rides.size(); break;
                case TargetKind::Use: len = sim.uses.size(); break;
            }
            ZEMT_TRY_VOID(check_index(ctx, t.index, len, "target"));
        }
    }
    // 11. Teleporting triggers.
    for (std::size_t i = 0; i < sim.triggers.size(); ++i)
        if (const Teleport* t = std::get_if<Teleport>(&sim.triggers[i].kind))
            ZEMT_TRY_VOID(check_index(fmt::format("trigger {}", i), t->dest, sim.teleport_dests.size(), "teleport"));
    // 12. Lighting profiles.
    for (std::size_t i = 0; i < lighting.profiles.size(); ++i) {
        const LightingProfile& p = lighting.profiles[i];
        const std::string ctx = fmt::format("profile {}", i);
        ZEMT_TRY_VOID(check_opt(ctx, p.lightmap, level.lightmaps.size(), "lightmap"));
        ZEMT_TRY_VOID(check_opt(ctx, p.sky, level.skies.size(), "sky"));
        if (p.post) ZEMT_TRY_VOID(check_opt(ctx, p.post->lut, textures, "texture"));
    }
    // 13. Probes.
    for (std::size_t i = 0; i < lighting.probes.size(); ++i)
        ZEMT_TRY_VOID(
            check_index(fmt::format("probe {}", i), lighting.probes[i].cubemap, level.cubemaps.size(), "cubemap"));
    // 14. Prop indices.
    if (auto top = largest(props.indices); top && *top >= props.vertices.size())
        return platform::failf("a prop index reaches vertex {} of {}", *top, props.vertices.size());
    // 15. Prop models.
    for (std::size_t i = 0; i < props.models.size(); ++i) {
        const PropModel& m = props.models[i];
        const std::string ctx = fmt::format("prop model {}", i);
        for (const PropMesh& mesh : m.meshes) {
            ZEMT_TRY_VOID(check_index(ctx, mesh.material, g.materials.size(), "material"));
            ZEMT_TRY_VOID(check_draw(ctx, mesh.first_index, mesh.index_count, props.indices.size()));
        }
        if (find_bad_hull(m.hulls)) return platform::failf("{} has a hull whose faces do not add up", ctx);
        for (std::size_t j = 0; j < m.lods.size(); ++j) {
            const std::uint64_t end = std::uint64_t{m.lods[j].first_mesh} + m.lods[j].mesh_count;
            if (end > m.meshes.size())
                return platform::failf("{} lod {} draws meshes {}..{} of {}", ctx, j, m.lods[j].first_mesh, end,
                                       m.meshes.size());
        }
    }
    // 16. Placed props.
    for (std::size_t i = 0; i < props.props.size(); ++i) {
        const Prop& p = props.props[i];
        const std::string ctx = fmt::format("prop {}", i);
        ZEMT_TRY_VOID(check_index(ctx, p.model, props.models.size(), "prop model"));
        const float len = std::sqrt(p.rot.x * p.rot.x + p.rot.y * p.rot.y + p.rot.z * p.rot.z + p.rot.w * p.rot.w);
        if (!(len >= 0.99f && len <= 1.01f)) return platform::failf("{} has a rotation of length {}", ctx, len);
        ZEMT_TRY_VOID(check_scale(ctx, p.scale3));
    }
    return {};
}

Result<Level> load_and_verify_level(const LevelFile& file) {
    ZEMT_TRY(std::vector<Image> textures, read_textures(file, false));
    const std::uint64_t count = textures.size();
    ZEMT_TRY(Level level, load_level_except_textures(file, std::move(textures)));
    for (ListedBlob& b : level.blobs) {
        ZEMT_TRY(std::optional<StoredBlob> stored, read_stored_blob(file, b.key));
        if (!stored) continue;  // not at hand: the entry keeps no bytes
        ZEMT_TRY(Bytes bytes, vusk::decode_blob_owned(std::move(stored->bytes), stored->info.unpacked, b.key));
        b.bytes = std::move(bytes);
    }
    ZEMT_TRY_VOID(check_level_references(level, count));
    return level;
}

}  // namespace zemt
