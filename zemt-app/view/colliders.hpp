#pragma once
// The collider display's upkeep, once per frame: the shown flags (made again
// only when the settings key changes), the cell cache of built cells within
// a vertex budget, one mesh build at a time for the nearest missing cells,
// and the cached buffers this frame draws.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "zemt-app/settings.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/view/collider_filter.hpp"
#include "zemt-app/view/collider_meshes.hpp"
#include "zemt-render/overlay.hpp"

namespace zemt::app::view {

inline constexpr std::uint64_t kColliderVertexBudget = 12000000;
inline constexpr std::size_t kCellsPerBuild = 24;
inline constexpr float kCellSize = 512.0f;

// A built cell as kept: its two buffers (either absent) and its vertex count.
struct CachedCell {
    std::shared_ptr<const render::OverlayBuffer> lines;
    std::shared_ptr<const render::OverlayBuffer> solids;
    std::uint64_t vertex_count = 0;
};

struct ColliderView {
    std::shared_ptr<const std::vector<std::uint8_t>> shown_flags;
    std::uint64_t shown_key = 0;
    std::uint64_t colliders_shown = 0;
    std::map<CellKey, CachedCell> cell_cache;
    std::uint64_t cached_vertices = 0;
    std::optional<TaskReceiver<std::vector<ColliderCellMesh>>> collider_build_rx;
    std::uint64_t build_key = 0;
    bool far_colliders_left_out = false;
};

// The reach radius of the collider display; none means everywhere.
std::optional<float> collider_reach(DrawRadius radius, std::uint64_t colliders);

// The x-z distance from the eye to the centre of the cell.
float cell_distance(CellKey cell, float eye_x, float eye_z);
// Within reach: no radius, or a centre at most radius + 384 away (NaN: out).
bool cell_in_reach(CellKey cell, std::optional<float> radius, float eye_x, float eye_z);

// The index's cells within reach that are not cached, in the index's order.
std::vector<CellKey> missing_collider_cells(const LevelIndex& index, const std::map<CellKey, CachedCell>& cache,
                                            std::optional<float> radius, float eye_x, float eye_z);

// For every cached cell within reach: its solids (not on top), then its
// lines (on top exactly with x-ray).
std::vector<render::OverlayDraw> cached_collider_draws(const std::map<CellKey, CachedCell>& cache,
                                                       std::optional<float> radius, float eye_x, float eye_z,
                                                       bool xray);

// What the upkeep needs beyond the view's state: the mesh job's starter (the
// mesh job by default; tests give their own) and the maker of a cell's GPU
// buffer from its vertex list (none without a GPU).
struct ColliderUpkeepServices {
    std::function<TaskReceiver<std::vector<ColliderCellMesh>>(ColliderMeshStart)> start_build;
    std::function<std::shared_ptr<const render::OverlayBuffer>(const std::vector<render::OverlayVertex>&, bool)>
        make_buffer;
    RepaintHandle repaint;  // asked by the default mesh job when it has sent
};

// One frame of the upkeep. `visibility` is the view's copy of the shown flags
// (one byte per collider), written whenever they are made again. Returns this
// frame's draw items.
std::vector<render::OverlayDraw> collider_upkeep(ColliderView& view, std::vector<std::uint8_t>& visibility,
                                                 const std::shared_ptr<const LevelIndex>& index,
                                                 const DebugView& options, const ColliderSet& selected, Vec3 eye,
                                                 const ColliderUpkeepServices& services);

}  // namespace zemt::app::view
