// The frame-time corner's numbers and words.

#include "zemt-app/view/frame_corner.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-app/frame.hpp"

namespace zemt::app::view {

void sample_frame_time(float& average, std::deque<float>& ring, float dt) {
    average = average == 0.0f ? dt : average * 0.9f + dt * 0.1f;
    ring.push_back(dt * 1000.0f);
    while (ring.size() > kFrameTimeSamples) ring.pop_front();
}

std::vector<std::string> frame_corner_lines(const CornerFacts& f) {
    std::vector<std::string> lines;
    lines.reserve(6);
    if (f.frame_time_avg > 0.0f)
        lines.push_back(fmt::format("{:.0f} fps  {:.2f} ms", 1.0f / f.frame_time_avg, f.frame_time_avg * 1000.0f));
    else
        lines.emplace_back("idle");
    lines.push_back(fmt::format("{:.2f} ms to build and encode", f.build_ms));
    lines.push_back(fmt::format("{} draws  {}", f.draws, triangle_count_text(f.triangles)));
    lines.push_back(fmt::format("{} textures, {} missing, {:.0f} MB", f.textures, f.missing_textures,
                                static_cast<double>(f.texture_bytes) / 1048576.0));
    lines.push_back(fmt::format("{} overlay vertices", f.overlay_vertices));
    if (f.collision_on)
        lines.push_back(fmt::format("{}/{} colliders{}{}", f.colliders_shown, f.colliders,
                                    f.building ? ", building" : "", f.far_left_out ? ", far ones left out" : ""));
    return lines;
}

GraphPlan frame_graph_plan(const std::deque<float>& samples) {
    GraphPlan plan;
    if (samples.size() < 2) return plan;
    float scale = 33.3f;
    for (float v : samples)
        if (v > scale) scale = v;  // false for NaN
    plan.scale = scale;
    plan.line_height = 16.7f / scale * kGraphHeight;
    const std::size_t n = samples.size();
    plan.bars.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = samples[i];
        GraphBar b;
        b.x_from_right = static_cast<float>(n - i);
        const float share = std::min(v / scale, 1.0f);  // NaN for a NaN sample: no bar
        b.height = std::isnan(share) ? 0.0f : kGraphHeight * share;
        if (v > 33.4f) {
            b.r = 240, b.g = 90, b.b = 80;
        } else if (v > 16.8f) {
            b.r = 240, b.g = 190, b.b = 70;
        } else {
            b.r = 110, b.g = 200, b.b = 120;
        }
        plan.bars.push_back(b);
    }
    return plan;
}

}  // namespace zemt::app::view
