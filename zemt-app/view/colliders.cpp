// The collider display's upkeep.

#include "zemt-app/view/colliders.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace zemt::app::view {

std::optional<float> collider_reach(DrawRadius radius, std::uint64_t colliders) {
    switch (radius) {
        case DrawRadius::All: return std::nullopt;
        case DrawRadius::Near: return 1024.0f;
        case DrawRadius::Mid: return 2048.0f;
        case DrawRadius::Far: return 4096.0f;
        case DrawRadius::Auto: break;
    }
    if (colliders > 20000) return 2048.0f;
    return std::nullopt;
}

float cell_distance(CellKey cell, float eye_x, float eye_z) {
    const float cx = (float(cell.first) + 0.5f) * kCellSize, cz = (float(cell.second) + 0.5f) * kCellSize;
    const float dx = cx - eye_x, dz = cz - eye_z;
    return std::sqrt(dx * dx + dz * dz);
}

bool cell_in_reach(CellKey cell, std::optional<float> radius, float eye_x, float eye_z) {
    if (!radius) return true;
    return cell_distance(cell, eye_x, eye_z) <= *radius + 384.0f;  // false for NaN
}

std::vector<CellKey> missing_collider_cells(const LevelIndex& index, const std::map<CellKey, CachedCell>& cache,
                                            std::optional<float> radius, float eye_x, float eye_z) {
    std::vector<CellKey> out;
    for (const auto& [cell, rows] : index.collider_cells)
        if (cell_in_reach(cell, radius, eye_x, eye_z) && !cache.contains(cell)) out.push_back(cell);
    return out;
}

std::vector<render::OverlayDraw> cached_collider_draws(const std::map<CellKey, CachedCell>& cache,
                                                       std::optional<float> radius, float eye_x, float eye_z,
                                                       bool xray) {
    std::vector<render::OverlayDraw> out;
    for (const auto& [cell, c] : cache) {
        if (!cell_in_reach(cell, radius, eye_x, eye_z)) continue;
        if (c.solids) out.push_back({c.solids, std::nullopt, false});
        if (c.lines) out.push_back({c.lines, std::nullopt, xray});
    }
    return out;
}

std::vector<render::OverlayDraw> collider_upkeep(ColliderView& v, std::vector<std::uint8_t>& visibility,
                                                 const std::shared_ptr<const LevelIndex>& index,
                                                 const DebugView& options, const ColliderSet& selected, Vec3 eye,
                                                 const ColliderUpkeepServices& services) {
    if (!index) return {};
    const LevelIndex& ix = *index;
    // 1 and 2: the key and the shown flags.
    const std::uint64_t key = collider_settings_key(options, selected);
    if (key != v.shown_key || !v.shown_flags || v.shown_flags->size() != ix.diag.colliders.size()) {
        auto flags = std::make_shared<const std::vector<std::uint8_t>>(
            collider_shown_flags(options, selected, filter_words(options.filter), ix));
        v.colliders_shown = colliders_shown(*flags);
        visibility = *flags;
        v.shown_flags = std::move(flags);
        v.shown_key = key;
        v.cell_cache.clear();
        v.cached_vertices = 0;
        v.collider_build_rx.reset();
    }
    if (options.colliders == CollisionMode::Off) return {};

    // 4.1: a finished build.
    if (v.collider_build_rx) {
        if (auto m = v.collider_build_rx->try_recv()) {
            if (v.build_key == v.shown_key) {
                for (const ColliderCellMesh& cell : *m) {
                    CachedCell c;
                    if (services.make_buffer) {
                        if (!cell.lines.empty()) c.lines = services.make_buffer(cell.lines, false);
                        if (!cell.solids.empty()) c.solids = services.make_buffer(cell.solids, true);
                    }
                    c.vertex_count = cell.vertex_count();
                    auto [it, fresh] = v.cell_cache.insert_or_assign(cell.cell, std::move(c));
                    (void)it;
                    (void)fresh;
                }
                v.cached_vertices = 0;
                for (const auto& [k, c] : v.cell_cache) v.cached_vertices += c.vertex_count;
            }
            v.collider_build_rx.reset();
        } else if (v.collider_build_rx->finished()) {
            v.collider_build_rx.reset();  // a build that faulted ends without cells
        }
    }
    // 4.2: reach.
    const std::optional<float> radius = collider_reach(options.radius, ix.diag.colliders.size());
    // 5: the budget.
    if (v.cached_vertices > kColliderVertexBudget && radius) {
        std::vector<std::pair<float, CellKey>> out;
        for (const auto& [cell, c] : v.cell_cache)
            if (!cell_in_reach(cell, radius, eye.x, eye.z)) out.push_back({cell_distance(cell, eye.x, eye.z), cell});
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::strong_order(a.first, b.first) == std::strong_ordering::greater;
        });
        for (const auto& [d, cell] : out) {
            if (v.cached_vertices <= kColliderVertexBudget) break;
            auto it = v.cell_cache.find(cell);
            v.cached_vertices -= it->second.vertex_count;
            v.cell_cache.erase(it);
        }
    }
    v.far_colliders_left_out = false;
    // 6: asking for cells.
    if (!v.collider_build_rx) {
        auto missing = missing_collider_cells(ix, v.cell_cache, radius, eye.x, eye.z);
        if (!missing.empty()) {
            if (v.cached_vertices > kColliderVertexBudget) {
                v.far_colliders_left_out = true;
            } else {
                std::vector<std::pair<float, CellKey>> by_distance;
                by_distance.reserve(missing.size());
                for (const CellKey& c : missing) by_distance.push_back({cell_distance(c, eye.x, eye.z), c});
                std::stable_sort(by_distance.begin(), by_distance.end(), [](const auto& a, const auto& b) {
                    return std::strong_order(a.first, b.first) == std::strong_ordering::less;
                });
                ColliderMeshStart start;
                for (std::size_t i = 0; i < by_distance.size() && i < kCellsPerBuild; ++i)
                    start.cells.push_back(by_distance[i].second);
                start.options = options;
                start.index = index;
                start.shown = v.shown_flags;
                if (services.start_build) v.collider_build_rx.emplace(services.start_build(std::move(start)));
                else v.collider_build_rx.emplace(collider_mesh_job(std::move(start), services.repaint));
                v.build_key = v.shown_key;
            }
        }
    }
    // 7: draw items.
    return cached_collider_draws(v.cell_cache, radius, eye.x, eye.z, options.xray);
}

}  // namespace zemt::app::view
