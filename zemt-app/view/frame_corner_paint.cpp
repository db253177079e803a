// The frame-time corner's painting.

#include "zemt-app/view/frame_corner_paint.hpp"

#include <imgui_internal.h>

#include "zemt-app/view/frame_corner.hpp"
#include "zemt-app/view/view_menus.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

void paint_frame_corner(ImDrawList* dl, ImVec2 right_bottom, const std::vector<std::string>& lines,
                        const std::deque<float>& samples) {
    ImFont* font = ui::fonts().mono ? ui::fonts().mono : ImGui::GetFont();
    constexpr float kSize = 11.0f;
    const ImU32 backing = IM_COL32(0, 0, 0, 140);
    const float right = right_bottom.x - 8.0f;
    float y = right_bottom.y - 8.0f;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, it->c_str(), it->c_str() + it->size());
        const ImVec2 min(right - size.x - 2.0f, y - size.y - 2.0f), max(right + 2.0f, y + 2.0f);
        dl->AddRectFilled(min, max, backing, 2.0f);
        dl->AddText(font, kSize, {right - size.x, y - size.y}, IM_COL32_WHITE, it->c_str(), it->c_str() + it->size());
        ui::record("corner", *it, ImRect(min, max));
        y -= size.y + 4.0f;
    }
    const GraphPlan plan = frame_graph_plan(samples);
    if (plan.bars.empty()) return;
    const float bottom = y - 2.0f;
    const ImVec2 gmin(right - kGraphWidth, y - 50.0f), gmax(right, bottom);
    dl->AddRectFilled({gmin.x - 2, gmin.y - 2}, {gmax.x + 2, gmax.y + 2}, backing, 2.0f);
    for (const GraphBar& b : plan.bars) {
        const float x = right - b.x_from_right;
        dl->AddRectFilled({x, bottom - b.height}, {x + 1.0f, bottom}, IM_COL32(b.r, b.g, b.b, 255));
    }
    const float line_y = bottom - plan.line_height;
    dl->AddLine({right - kGraphWidth, line_y}, {right, line_y}, IM_COL32(90, 90, 90, 90), 1.0f);
    ui::record("graph", std::to_string(plan.bars.size()), ImRect(gmin, gmax));
}

void frame_corner(const ViewState& v, ImDrawList* dl, ImVec2 right_bottom) {
    if (!v.options.hud || !v.loaded) return;
    CornerFacts f;
    const render::SceneFacts& s = v.loaded->facts;
    f.frame_time_avg = v.frame_time_avg;
    f.build_ms = v.build_ms;
    if (v.loaded->renderer) {
        f.draws = v.loaded->renderer->stats.draw_calls;
        f.triangles = v.loaded->renderer->stats.triangles;
    }
    f.textures = s.texture_count;
    f.missing_textures = s.textures_missing;
    f.texture_bytes = s.texture_bytes;
    f.overlay_vertices = v.overlay_vertices;
    f.collision_on = v.options.colliders != CollisionMode::Off;
    f.colliders_shown = view_colliders_shown(v);
    f.colliders = view_collider_count(v);
    f.building = v.collider_view.collider_build_rx.has_value();
    f.far_left_out = v.collider_view.far_colliders_left_out;
    paint_frame_corner(dl, right_bottom, frame_corner_lines(f), v.frame_times);
}

}  // namespace zemt::app::view
