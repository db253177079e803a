#pragma once
// The collider display's geometry: a collider's shape as edge and solid
// vertices (planes through their faces, meshes through their triangles), the
// colour rules of `ColorBy`, and the per-cell build the mesh job runs on the
// pool. The job makes vertex lists only; the window thread, which owns the
// GL context, turns each received cell into its two buffers.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "zemt-app/settings.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-render/lines.hpp"
#include "zemt-trace/world.hpp"

namespace zemt::app::view {

// The most triangles of one mesh collider drawn or outlined.
inline constexpr std::uint32_t kMaxMeshTriangles = 50000;

// Where a collider's geometry goes: edge vertices (two per segment) and
// solid vertices (three per triangle), either list absent to leave it out.
struct ShapeSink {
    std::vector<render::OverlayVertex>* edges = nullptr;
    std::vector<render::OverlayVertex>* solids = nullptr;
    render::Rgba edge_colour{};
    render::Rgba solid_colour{};
};

// Collider i of the world as traces see it (its copy when the slot table
// names one); none for a row or copy slot outside the world's lists.
const trace::SimCollider* world_collider(const trace::SimWorld& world, std::uint32_t i);

// Adds the shape: planes give their face polygons (each edge once, faces
// fanned from their first corner); meshes and placed meshes their first
// 50,000 triangles (three segments and the triangle each; a triangle naming
// a corner past the list is skipped).
void add_collider_shape(const trace::SimCollider& c, const ShapeSink& sink);

// The point transforms of mesh outlines.
Vec3 same_point(Vec3 p);
// Scale per axis, then the unit quaternion's turn, then the position.
Vec3 place_instance_point(const trace::SimInstance& inst, Vec3 p);

// The first min(indices / 3, 50,000) triangles: segments a-b, b-c, c-a and
// the triangle (a, b, c), each corner through `place`.
void push_mesh_outline(std::vector<render::OverlayVertex>* segments, std::vector<render::OverlayVertex>* triangles,
                       std::span<const Vec3> corners, std::span<const std::uint32_t> indices,
                       const std::function<Vec3(Vec3)>& place, const render::Rgba& segment_colour,
                       const render::Rgba& triangle_colour);

// The r, g, b of collider row i under the colour rule (a row past the
// level's colliders: white).
std::array<float, 3> collider_colour(const LevelIndex& index, ColorBy by, std::uint32_t i);
// The hue of a source key (saturation 0.6, value 1).
std::array<float, 3> source_hue(std::uint64_t key);
// The colour key of a collider in source mode, none for grey.
std::optional<std::uint64_t> source_key(const LevelIndex& index, std::uint32_t i);

using CellKey = CellKey2;

// One built cell: its vertex lists and their total.
struct ColliderCellMesh {
    CellKey cell;
    std::vector<render::OverlayVertex> lines;   // two per segment, alpha 0.85
    std::vector<render::OverlayVertex> solids;  // three per triangle, alpha 0.2
    std::uint64_t vertex_count() const { return lines.size() + solids.size(); }
};

// One cell's geometry from the shown rows of the cell (flag 1 only).
ColliderCellMesh build_collider_cell(const LevelIndex& index, std::span<const std::uint8_t> shown,
                                     CollisionMode mode, ColorBy by, CellKey cell);

// Every cell on the pool, one task per cell, results in cell order.
std::vector<ColliderCellMesh> build_collider_meshes(const LevelIndex& index, std::span<const std::uint8_t> shown,
                                                    CollisionMode mode, ColorBy by, std::span<const CellKey> cells);

struct ColliderMeshStart {
    std::vector<CellKey> cells;
    DebugView options;
    std::shared_ptr<const LevelIndex> index;
    std::shared_ptr<const std::vector<std::uint8_t>> shown;
};

// The mesh job on its own thread: builds the cells and sends them in one
// message, then asks for a repaint.
TaskReceiver<std::vector<ColliderCellMesh>> collider_mesh_job(ColliderMeshStart start, RepaintHandle repaint);

}  // namespace zemt::app::view
