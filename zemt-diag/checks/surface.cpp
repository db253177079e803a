// The surfaces pass: per-batch checks, the floor check and the mesh checks.

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "zemt-diag/checks/common.hpp"
#include "zemt-diag/props.hpp"

namespace zemt::diag {

using namespace checks;

namespace {

bool is_foliage(const Material& m) { return m.kind.two_sided && m.kind.alpha_test.has_value(); }
bool is_decal(const Material& m) { return m.kind.polygon_offset || m.kind.sort == 4; }
bool is_translucent(const Material& m) { return m.kind.blend != BlendMode::Opaque && !m.kind.depth_write; }
// The class word of intended floating art, or none.
std::optional<std::string_view> intended_class(const Material& m) {
    if (is_foliage(m)) return "foliage";
    if (is_decal(m)) return "decal";
    if (is_translucent(m)) return "translucent";
    return std::nullopt;
}

std::string_view material_name(const DiagView& v, std::uint32_t m) {
    return m < v.materials.size() ? std::string_view(v.materials[m].name) : std::string_view("?");
}

struct FloorCell {
    std::array<std::int32_t, 2> key{};
    double area = 0.0;
    Vec3 sample;
    std::uint32_t batch = 0;
};

void batch_checks(const DiagView& view, const DiagMesh& mesh, Findings& out) {
    const std::uint64_t n = mesh.indices.size();
    const Aabb grown{grow(view.bounds.lo, -1.0f), grow(view.bounds.hi, 1.0f)};
    for (std::size_t j = 0; j < view.batches.size(); ++j) {
        const Batch& b = view.batches[j];
        const auto s = surface_ref(static_cast<std::uint32_t>(j));
        const std::string_view name = material_name(view, b.material);
        auto make = [&](std::string_view id, Severity sev, std::string msg) {
            return Finding(id, sev, std::move(msg)).with_element(s).with_box(b.bounds.lo, b.bounds.hi);
        };
        if (b.index_count < 3 || b.index_count % 3 != 0) {
            out.push(make("batch.empty", Severity::Error, fmt::format("batch of {} draws {} indices", name, b.index_count))
                         .with_element(material_ref(b.material)));
            continue;
        }
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{b.first_index} + b.index_count, n);
        if (b.first_index < n) {
            constexpr float big = std::numeric_limits<float>::infinity();
            Vec3 lo{big, big, big}, hi{-big, -big, -big};
            bool any = false;
            for (std::uint64_t k = b.first_index; k < end; ++k) {
                const std::uint32_t v = mesh.indices[k];
                if (v >= mesh.positions.size()) continue;
                const Vec3 p = mesh.positions[v];
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
                any = true;
            }
            if (any) {
                float off = 0.0f;
                for (float d : {std::fabs(lo.x - b.bounds.lo.x), std::fabs(lo.y - b.bounds.lo.y),
                                std::fabs(lo.z - b.bounds.lo.z), std::fabs(hi.x - b.bounds.hi.x),
                                std::fabs(hi.y - b.bounds.hi.y), std::fabs(hi.z - b.bounds.hi.z)})
                    if (d > off) off = d;
                if (off > 1.0f)
                    out.push(make("batch.bounds_mismatch", Severity::Warn,
                                  fmt::format("batch of {} stores bounds {:.0f}u off its vertices", name, off))
                                 .with_measure(off));
            }
        }
        const Vec3 lo = b.bounds.lo, hi = b.bounds.hi;
        if (lo.x < grown.lo.x || lo.y < grown.lo.y || lo.z < grown.lo.z || hi.x > grown.hi.x || hi.y > grown.hi.y ||
            hi.z > grown.hi.z)
            out.push(make("surface.outside_bounds", Severity::Warn,
                          fmt::format("batch of {} ({}) reaches outside the level bounds", name, size_text(lo, hi))));
        if (view.kill_y > hi.y)
            out.push(make("surface.below_kill", Severity::Info,
                          fmt::format("batch of {} is drawn entirely below the kill plane", name)));
        if (view.lightmap_count > 0 && b.material < view.materials.size()) {
            const Material& m = view.materials[b.material];
            const bool tested = !(m.pbr.parms & 0x2) && m.kind.blend == BlendMode::Opaque && m.kind.depth_write &&
                                !m.kind.polygon_offset;
            if (tested && !batch_lightmap_spread(mesh, b)) {
                const std::uint32_t tris = b.index_count / 3;
                const Severity sev = (is_foliage(m) || m.kind.sort == 4) ? Severity::Info : Severity::Warn;
                out.push(make("surface.no_lightmap", sev,
                              fmt::format("{} triangles of {} have no lightmap: the surface draws fullbright", tris, name))
                             .with_element(material_ref(b.material))
                             .with_measure(static_cast<float>(tris)));
            }
        }
    }
}

void floor_check(const DiagView& view, const DiagIndex& index, const CheckOptions& options, Findings& out) {
    const Aabb region = options.region ? *options.region : index.play_region;
    std::unordered_map<std::uint64_t, std::size_t> where[2];
    std::vector<FloorCell> cells[2];  // 0 other, 1 intended
    double total = 0.0;
    std::vector<std::uint32_t> column;
    for (const FloorTri& t : index.floor_tris) {
        const Vec3 c = t.centroid;
        if (!(region.lo.x <= c.x && c.x <= region.hi.x && region.lo.y <= c.y && c.y <= region.hi.y &&
              region.lo.z <= c.z && c.z <= region.hi.z))
            continue;
        colliders_in_column(index, c.x, c.z, column);
        bool inside = false;
        float top = -std::numeric_limits<float>::infinity();
        bool have_top = false;
        for (std::uint32_t ci : column) {
            if (ci >= view.colliders.size()) continue;
            const Collider& k = view.colliders[ci];
            if (k.flags & collider_flag::playerthrough) continue;
            if (!(k.lo.x - 1.0f <= c.x && c.x <= k.hi.x + 1.0f && k.lo.z - 1.0f <= c.z && c.z <= k.hi.z + 1.0f)) continue;
            if (k.lo.y < c.y - 12.0f && k.hi.y > c.y + 12.0f) {
                inside = true;
                break;
            }
            if (k.hi.y <= c.y + 12.0f && (!have_top || k.hi.y > top)) {
                top = k.hi.y;
                have_top = true;
            }
        }
        if (inside) continue;
        if (have_top && top >= c.y - 12.0f) continue;
        total += static_cast<double>(t.area);
        const bool intended = t.batch < view.batches.size() && view.batches[t.batch].material < view.materials.size() &&
                              intended_class(view.materials[view.batches[t.batch].material]).has_value();
        const int m = intended ? 1 : 0;
        const auto key = ground_cell(c);
        const std::uint64_t packed =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key[0])) << 32) | static_cast<std::uint32_t>(key[1]);
        auto [it, fresh] = where[m].try_emplace(packed, cells[m].size());
        if (fresh) cells[m].push_back(FloorCell{key, 0.0, c, t.batch});
        FloorCell& cell = cells[m][it->second];
        cell.area += static_cast<double>(t.area);
        if (cell.sample.y > c.y) {
            cell.sample = c;
            cell.batch = t.batch;
        }
    }
    std::uint64_t pushed = 0;
    for (int m = 0; m < 2; ++m) {
        auto& list = cells[m];
        std::sort(list.begin(), list.end(), [](const FloorCell& a, const FloorCell& b) {
            if (a.area != b.area) return a.area > b.area;
            if (a.key[0] != b.key[0]) return a.key[0] < b.key[0];
            return a.key[1] < b.key[1];
        });
        for (const FloorCell& cell : list) {
            const std::uint32_t mat = cell.batch < view.batches.size() ? view.batches[cell.batch].material : 0xFFFFFFFFu;
            const std::string_view name = material_name(view, mat);
            std::optional<std::string_view> cls;
            if (mat < view.materials.size()) cls = intended_class(view.materials[mat]);
            std::string msg =
                cls ? fmt::format("{:.0f} u^2 of walkable-height {} art ({}) with nothing to stand on, usually intended",
                                  cell.area, *cls, name)
                    : fmt::format("{:.0f} u^2 of walkable-height art ({}) with nothing to stand on: the player falls through",
                                  cell.area, name);
            out.push(Finding("surface.floor_no_collider", m == 0 ? Severity::Warn : Severity::Info, std::move(msg))
                         .at(cell.sample)
                         .with_element(surface_ref(cell.batch))
                         .with_element(material_ref(mat))
                         .with_measure(static_cast<float>(cell.area)));
            ++pushed;
        }
    }
    out.set_totals("surface.floor_no_collider", pushed, total);
}

void mesh_checks(const DiagView& view, const DiagMesh& mesh, Findings& out) {
    if (!mesh.stats) {
        out.skip("mesh.duplicate_vertices", "vertex attributes were not retained");
        return;
    }
    const MeshStats& s = *mesh.stats;
    const double ratio = static_cast<double>(s.duplicates) / static_cast<double>(std::max<std::uint64_t>(s.referenced, 1));
    if (s.duplicates > 10000 || ratio > 0.05)
        out.push(Finding("mesh.duplicate_vertices", Severity::Info,
                         fmt::format("{} of {} referenced vertices are exact duplicates within their batch ({:.1f}%)",
                                     s.duplicates, s.referenced, ratio * 100.0))
                     .with_measure(static_cast<float>(ratio * 100.0)));
    if (s.degenerate > 0)
        out.push(Finding("mesh.degenerate_triangles", Severity::Info, fmt::format("{} triangles have no area", s.degenerate))
                     .with_measure(static_cast<float>(s.degenerate)));
    std::vector<std::uint32_t> worst;
    for (std::size_t j = 0; j < s.per_batch_duplicates.size() && j < view.batches.size(); ++j)
        if (s.per_batch_duplicates[j] >= 256) worst.push_back(static_cast<std::uint32_t>(j));
    std::stable_sort(worst.begin(), worst.end(), [&](std::uint32_t a, std::uint32_t b) {
        return s.per_batch_duplicates[a] > s.per_batch_duplicates[b];
    });
    if (worst.size() > 16) worst.resize(16);
    for (std::uint32_t j : worst) {
        const Batch& b = view.batches[j];
        out.push(Finding("mesh.duplicate_vertices", Severity::Info,
                         fmt::format("batch of {} repeats {} vertices", material_name(view, b.material),
                                     s.per_batch_duplicates[j]))
                     .with_element(surface_ref(j))
                     .with_box(b.bounds.lo, b.bounds.hi)
                     .with_measure(static_cast<float>(s.per_batch_duplicates[j])));
    }
}

}  // namespace

Findings check_surfaces(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh, const symbols::Symbols*,
                        const CheckOptions& options) {
    Findings out(options.max_per_id);
    batch_checks(view, mesh, out);
    floor_check(view, index, options, out);
    mesh_checks(view, mesh, out);
    return out;
}

}  // namespace zemt::diag
