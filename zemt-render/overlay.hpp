#pragma once
// The overlay pass: the 3D view's annotation geometry over a finished frame,
// in the same colour target and against the frame's depth. Kept buffers
// (`OverlayBuffer`, the collider display) are drawn by range; the per-frame
// lists of an `Overlay` go through one growing buffer of the renderer; the
// level's wireframe is drawn first when asked.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zemt-render/frame_options.hpp"
#include "zemt-render/lines.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::render {

enum class OverlayKind : uint8_t { Lines, Triangles };

struct OverlayBuffer {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // (start, end) vertex of each input list
    BufferRef buffer;
    uint64_t size = 0;  // bytes: vertex count x 28
    OverlayKind kind = OverlayKind::Lines;
};

struct OverlayDraw {
    std::shared_ptr<const OverlayBuffer> buffer;
    std::optional<std::vector<uint64_t>> ranges;  // only these ranges when present
    bool on_top = false;
};

// The lists back to back in one vertex buffer ("overlay tris" or "overlay
// lines"); none when they hold no vertex.
std::optional<OverlayBuffer> overlay_vertex_buffer(const Gpu& gpu, std::span<const std::vector<OverlayVertex>> lists,
                                                   bool triangles);

// The capacity, in vertices, of the per-frame buffer for n vertices: the
// smallest power of two at least n, at least 1024.
uint64_t overlay_capacity(uint64_t n);

// Records the "overlay" pass into `target` (the frame's colour target) after
// render_frame: the wireframe (when asked and the device draws lines), then
// depth-tested triangles, triangles on top, depth-tested lines, lines on top,
// each group's kept buffers before its per-frame list. Draws nothing before
// the renderer's first frame.
void draw_overlay(Renderer& renderer, const GpuScene* scene, const FrameOptions& options,
                  std::span<const OverlayDraw> draws, const Overlay& overlay, bool wireframe, GLuint target);

// The non-translucent draws of a list as lines with the wire pipeline already
// set (every draw when `translucent` is set), each with its Draw slot.
void draw_scene_lines(Renderer& renderer, std::span<const SceneDraw> draws, const GpuBuffer& vertices,
                      const GpuBuffer& indices, const BindGroup& draws_group, bool translucent);

}  // namespace zemt::render
