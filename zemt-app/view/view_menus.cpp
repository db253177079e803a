// The view's option menus.

#include "zemt-app/view/view_menus.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "zemt-app/widgets.hpp"
#include "zemt-render/frame_options.hpp"

namespace zemt::app::view {

namespace {

template <class T, std::size_t N>
std::array<ValueRow<T>, N> rows_of(const std::array<T, N>& values) {
    std::array<ValueRow<T>, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = {values[i], label_of(values[i])};
    return out;
}

// A labelled row: the caption, then the control on the same line.
void caption(std::string_view text) {
    ui::text(text);
    ImGui::SameLine();
}

}  // namespace

std::span<const ValueRow<std::uint32_t>> view_mode_rows() {
    static const auto rows = [] {
        std::array<ValueRow<std::uint32_t>, render::kViewModeCount> r{};
        for (std::uint32_t i = 0; i < render::kViewModeCount; ++i) r[i] = {i, render::kViewModeNames[i]};
        return r;
    }();
    return rows;
}

std::span<const ValueRow<CollisionMode>> collision_mode_rows() {
    static const auto rows = rows_of(std::array{CollisionMode::Off, CollisionMode::Edges, CollisionMode::Solids,
                                                CollisionMode::Both});
    return rows;
}

std::span<const ValueRow<ColorBy>> color_by_rows() {
    static const auto rows =
        rows_of(std::array{ColorBy::Flags, ColorBy::Owner, ColorBy::Kind, ColorBy::Source, ColorBy::Size});
    return rows;
}

std::span<const ValueRow<DrawRadius>> radius_rows() {
    static const auto rows = rows_of(
        std::array{DrawRadius::Auto, DrawRadius::All, DrawRadius::Near, DrawRadius::Mid, DrawRadius::Far});
    return rows;
}

std::span<const ValueRow<PickMode>> pick_rows() {
    static const auto rows = rows_of(
        std::array{PickMode::Auto, PickMode::Colliders, PickMode::Surfaces, PickMode::Props, PickMode::Markers});
    return rows;
}

void draw_menu(DebugView& o, bool gpu_lines) {
    check_box("Surfaces", o.surfaces);
    check_box("Props", o.props);
    check_box("Blended surfaces", o.translucent);
    check_box("Sky", o.sky);
    ImGui::BeginDisabled(!gpu_lines);
    bool wire = o.wire;
    if (check_box("Wireframe", wire) && gpu_lines) o.wire = wire;
    ImGui::EndDisabled();
    if (!gpu_lines) hover_tip(kNoLinesHover, ImGuiHoveredFlags_AllowWhenDisabled);
}

void markers_menu(DebugView& o) {
    for (std::string_view group : {std::string_view("Play"), std::string_view("Level"),
                                   std::string_view("Light and sound")}) {
        ui::weak_text(group);
        for (const MarkerKindRow& row : kMarkerKindRows) {
            if (row.group != group) continue;
            bool on = o.show.has(row.bit);
            const std::string label(row.label);
            if (check_box(label.c_str(), on)) o.show.flip(row.bit);
        }
    }
    separator();
    check_box("Names beside markers", o.labels);
    check_box("Frame time in the corner", o.hud);
    caption("A click picks");
    value_combo("##pick", 110.0f, pick_rows(), o.pick, pick_rows().back().label);
}

void collision_options(DebugView& o, bool collision_on, std::uint64_t shown, std::uint64_t total) {
    ImGui::BeginDisabled(!collision_on);
    caption("Colour by");
    value_combo("##color-by", 110.0f, color_by_rows(), o.color_by, color_by_rows().back().label);
    caption("Draw");
    value_combo("##radius", 110.0f, radius_rows(), o.radius, radius_rows().back().label);
    check_box("X-ray: see through the level", o.xray);
    hover_tip("X", ImGuiHoveredFlags_AllowWhenDisabled);
    check_box("Leave out sky", o.hide_sky);
    check_box("Only the selected", o.isolate);
    caption("Filter");
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputTextWithHint("##filter", kFilterHint.data(), &o.filter);
    ui::record_last("input", "filter");
    if (o.filter.empty()) ui::record_last("hint", kFilterHint);
    hover_tip(kFilterHover, ImGuiHoveredFlags_AllowWhenDisabled);
    if (total > 0) ui::text(fmt::format("{} of {} colliders", shown, total));
    ImGui::EndDisabled();
}

void collision_menu(DebugView& o, std::uint64_t shown, std::uint64_t total) {
    value_list(collision_mode_rows(), o.colliders, true, true);
    const bool on = o.colliders != CollisionMode::Off;
    collision_options(o, on, shown, total);
    if (!on) ui::weak_text(kCollisionNotDrawn);
}

bool view_draws_lines(const ViewState& v) { return v.loaded && v.gpu && v.gpu->gpu.caps.lines; }

std::uint64_t view_colliders_shown(const ViewState& v) {
    return static_cast<std::uint64_t>(std::count_if(v.collider_visibility.begin(), v.collider_visibility.end(),
                                                    [](std::uint8_t b) { return b != 0; }));
}

std::uint64_t view_collider_count(const ViewState& v) { return v.index ? v.index->diag.colliders.size() : 0; }

void draw_menu(ViewState& v) { draw_menu(v.options, view_draws_lines(v)); }
void markers_menu(ViewState& v) { markers_menu(v.options); }
void collision_menu(ViewState& v) { collision_menu(v.options, view_colliders_shown(v), view_collider_count(v)); }

}  // namespace zemt::app::view
