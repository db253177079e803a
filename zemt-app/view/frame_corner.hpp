#pragma once
// The frame-time corner of the viewport: the sampling of frame times while
// the camera moves (an exponential average and a ring of the last 180), the
// six lines of the block (fps, build time, draws and triangles, textures,
// overlay vertices, colliders) and the plan of its bar graph, all plain
// functions; `paint_frame_corner` (frame_corner_paint.hpp) draws them. The
// triangle text is the status bar's (`triangle_count_text`).

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zemt::app::view {

inline constexpr std::size_t kFrameTimeSamples = 180;

// One sample of `dt` seconds: the average takes it whole when it is 0, else
// 0.9 of the old and 0.1 of the new; the ring gets dt × 1000 and drops its
// oldest past 180.
void sample_frame_time(float& average, std::deque<float>& ring, float dt);

// What the block's lines say.
struct CornerFacts {
    float frame_time_avg = 0;  // seconds
    float build_ms = 0;
    std::uint64_t draws = 0, triangles = 0;
    std::uint64_t textures = 0, missing_textures = 0, texture_bytes = 0;
    std::uint64_t overlay_vertices = 0;
    bool collision_on = false;
    std::uint64_t colliders_shown = 0, colliders = 0;
    bool building = false;        // a collider mesh build runs
    bool far_left_out = false;    // far colliders were left out
};

// The block's lines, top to bottom: five, and the colliders' line while the
// collision mode is not Off.
std::vector<std::string> frame_corner_lines(const CornerFacts& facts);

// One bar of the graph, in points from the graph's right edge and bottom.
struct GraphBar {
    float x_from_right = 0;  // the bar spans [R - x, R - x + 1]
    float height = 0;        // from the bottom up, 48 at most
    std::uint8_t r = 0, g = 0, b = 0;
};
struct GraphPlan {
    float scale = 33.3f;   // the largest sample, at least 33.3
    float line_height = 0;  // of the 16.7 ms line above the bottom
    std::vector<GraphBar> bars;  // oldest first
};
inline constexpr float kGraphWidth = 180, kGraphHeight = 48;
// None (empty bars) with fewer than 2 samples; a NaN sample never becomes
// the scale.
GraphPlan frame_graph_plan(const std::deque<float>& samples);

}  // namespace zemt::app::view
