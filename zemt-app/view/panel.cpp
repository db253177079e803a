// The 3D view panel.

#include "zemt-app/view/panel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/toolkit.hpp"
#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/frame_corner.hpp"
#include "zemt-app/view/frame_corner_paint.hpp"
#include "zemt-app/view/hover_text.hpp"
#include "zemt-app/view/selection_menu.hpp"
#include "zemt-app/view/small_widgets.hpp"
#include "zemt-app/view/toolbar.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/name_tags.hpp"
#include "zemt-app/view/viewport.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::view {

namespace {

void forget_level_state(ViewState& v) {
    v.index_rx.reset();
    v.checks_rx.reset();
    v.index.reset();
    v.checks.reset();
    v.index_error.reset();
    v.selection.clear();
    v.last_click.reset();
    v.hover.reset();
    v.hover_pointer.reset();
    v.last_transform.reset();
    v.collider_visibility.clear();
    // A new level starts the collider display afresh: its key does not name
    // the level, so flags and cells of the old one would be kept otherwise.
    v.collider_view = {};
}

void show_selection(App& app) {
    // The properties panel turns to its Selection tab unless it shows the
    // Problems or the Outliner tab.
    if (app.inspector.tab != 2 && app.inspector.tab != 3) app.inspector.tab = 1;
}

// The loading and failed states: a frame a third of the way down, centred.
void state_frame(const ImRect& area, const std::string* error) {
    ImGui::SetCursorScreenPos(area.Min);
    ImGui::BeginChild("view state", area.GetSize(), false, ImGuiWindowFlags_NoScrollbar);
    const float top = std::max(0.0f, std::round(area.GetHeight() * 0.32f * 32.0f) / 32.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + top);
    constexpr float kMargin = 16.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const float text_w =
        error ? ImGui::CalcTextSize(error->c_str()).x : ImGui::CalcTextSize(kPuttingOnGpu.data()).x + 24.0f;
    ImGui::SetCursorPosX(std::max(kMargin, (area.GetWidth() - text_w) * 0.5f));
    ImGui::BeginGroup();
    if (error) {
        ui::coloured_text(*error, ui::error_colour());
    } else {
        ui::spinner();
        ImGui::SameLine();
        ui::text(kPuttingOnGpu);
    }
    ImGui::EndGroup();
    const ImRect inner(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    dl->ChannelsSetCurrent(0);
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRectFilled({inner.Min.x - kMargin, inner.Min.y - kMargin}, {inner.Max.x + kMargin, inner.Max.y + kMargin},
                      ui::bar_colour(), style.FrameRounding);
    dl->ChannelsMerge();
    ImGui::EndChild();
}

Vec3 eye_of(const render::Camera& c) {
    return {static_cast<float>(c.pos[0]), static_cast<float>(c.pos[1]), static_cast<float>(c.pos[2])};
}

std::optional<PickHit> pick_at(const ViewState& v, const Ray& ray, bool hover) {
    return trace_pick(*v.index, v.options, v.collider_visibility, v.checks.get(), ray.origin, ray.dir, hover);
}

// The tags at 11 points in the monospace font, white at alpha 230, 6 points
// right of and 7 above their point, over black at alpha 150 grown by 2.
void paint_name_tags(const std::vector<NameTag>& tags, const ImRect& area) {
    if (tags.empty()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(area.Min, area.Max, true);
    ImFont* font = ui::fonts().mono;
    if (!font) font = ImGui::GetFont();
    for (const NameTag& tag : tags) {
        const ImVec2 at(tag.point[0] + 6, tag.point[1] - 7);
        const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, tag.text.c_str());
        dl->AddRectFilled({at.x - 2, at.y - 2}, {at.x + size.x + 2, at.y + size.y + 2}, IM_COL32(0, 0, 0, 150), 2.0f);
        dl->AddText(font, 11.0f, at, IM_COL32(255, 255, 255, 230), tag.text.c_str());
    }
    dl->PopClipRect();
}

}  // namespace

void start_view_load(App& app, const std::filesystem::path& path, const RepaintHandle& repaint) {
    ViewState& v = app.view;
    forget_level_state(v);
    render::GpuCaps caps;
    if (v.gpu) caps = v.gpu->gpu.caps;
    auto rx = start_level_load(path, caps, repaint);
    v.load_rx = std::move(rx.load_rx);
    v.index_rx = std::move(rx.index_rx);
}

void take_view_messages(App& app, Toolkit& tk) {
    ViewState& v = app.view;
    if (v.load_rx) {
        auto m = v.load_rx->try_recv();
        // A load thread that faulted ends without a message: its channel is
        // finished, and the view says so instead of waiting for ever.
        if (!m && v.load_rx->finished()) m.emplace(nullptr);
        if (m) {
            v.load_rx.reset();
            std::optional<std::string> failed;
            if (!*m || !(*m)->prepared) {
                failed = *m ? (*m)->error : std::string(kLoadBroke);
            } else {
                auto scene = commit_upload(v.gpu ? &v.gpu->gpu : nullptr, std::move(*(*m)->prepared));
                if (!scene) {
                    failed = scene.error().to_string();
                } else {
                    const render::SceneFacts& f = (*scene)->facts;
                    reset_camera(v.fly, f.camera_poses, f.spawn_points, f.bounds);
                    v.last_frame_ns.reset();
                    v.loaded = std::move(*scene);
                }
            }
            if (failed) {
                v.load_error = std::move(*failed);
                v.index_rx.reset();  // no index follows a failed load
            }
        }
    }
    if (v.index_rx) {
        auto m = v.index_rx->try_recv();
        if (!m && v.index_rx->finished()) {
            v.index_rx.reset();
            v.index_error = std::string(kIndexingBroke);
        }
        if (m) {
            v.index_rx.reset();
            if (m->index) {
                v.index = std::move(m->index);
                v.collider_visibility.assign(v.index->diag.colliders.size(), 1);
                v.checks.reset();
                v.checks_rx = spawn_checks_job(v.index, tk.repaint_handle());
            } else {
                v.index_error = std::move(m->error);
            }
        }
    }
    if (v.checks_rx) {
        auto m = v.checks_rx->try_recv();
        if (m) v.checks = std::move(*m);
        if (m || v.checks_rx->finished()) v.checks_rx.reset();  // a faulted run ends without findings
    }
}

void show_view(App& app, Toolkit& tk) {
    ViewState& v = app.view;
    take_view_messages(app, tk);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImRect area(origin, {origin.x + std::max(avail.x, 0.0f), origin.y + std::max(avail.y, 0.0f)});
    if (v.load_error) {
        if (!v.level_path) return;
        state_frame(area, &*v.load_error);
        return;
    }
    if (v.load_rx) {
        state_frame(area, nullptr);
        return;
    }
    if (!v.loaded) return;

    // The viewport: one region that senses clicks and drags of every button.
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos(area.Min);
    const ImVec2 size(std::max(area.GetWidth(), 1.0f), std::max(area.GetHeight(), 1.0f));
    ImGui::InvisibleButton("viewport", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const ImGuiID id = ImGui::GetItemID();
    v.viewport_id = id;
    ui::record("viewport", "viewport", area);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    bool dragging = false;
    for (int b = 0; b < 3; ++b) dragging |= active && ImGui::IsMouseDragging(b);
    // A press that starts a click or a drag takes the keyboard focus;
    // another widget going active takes it away.
    if (ImGui::IsItemActivated()) v.viewport_focus = true;
    if (ImGui::IsAnyItemActive() && !active) v.viewport_focus = false;

    // The camera step.
    const std::int64_t now = tk.now_ns();
    CameraInput in;
    if (v.last_frame_ns)
        in.dt = frame_dt(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*v.last_frame_ns)),
                         std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now)));
    v.last_frame_ns = now;
    in.dragging = dragging;
    if (dragging) {
        in.drag_dx = io.MouseDelta.x;
        in.drag_dy = io.MouseDelta.y;
    }
    in.pointer_over = hovered;
    in.wheel = tk.input().wheel_y;
    const bool other_focus = io.WantTextInput || (ImGui::IsAnyItemActive() && !active);
    in.keys_read = fly_keys_read(v.viewport_focus, tk.input().focused, other_focus, hovered);
    // A letter held with Ctrl, Alt or the system key is a shortcut (Ctrl+Q
    // quits, Ctrl+D ...), not a fly key: the camera glides to a stop.
    const bool chord = tk.key_held(Key::LeftControl) || tk.key_held(Key::RightControl) ||
                       tk.key_held(Key::LeftAlt) || tk.key_held(Key::RightAlt) || tk.key_held(Key::LeftSuper) ||
                       tk.key_held(Key::RightSuper);
    if (!chord) {
        in.w = tk.key_held(Key::W);
        in.s = tk.key_held(Key::S);
        in.a = tk.key_held(Key::A);
        in.d = tk.key_held(Key::D);
        in.e = tk.key_held(Key::E);
        in.q = tk.key_held(Key::Q);
    }
    in.shift = tk.key_held(Key::LeftShift) || tk.key_held(Key::RightShift);
    const bool moving = camera_step(v.fly, in);
    if (camera_wants_frames(v.fly, moving)) tk.request_repaint();
    // The frame-time corner samples only frames of continuous redraws; the
    // status bar shows the last such sample (0 until there is one).
    if (camera_wants_frames(v.fly, moving)) {
        sample_frame_time(v.frame_time_avg, v.frame_times, static_cast<float>(in.dt));
        v.frame_secs = static_cast<float>(in.dt);
    }

    // This frame's transform.
    ViewTransform t;
    const double aspect = double(area.GetWidth()) / std::max(double(area.GetHeight()), 1.0);
    t.view_proj = v.fly.view_proj(aspect);
    t.inverse = render::mat4_inverse(t.view_proj);
    t.rect = {area.Min.x, area.Min.y, area.Max.x, area.Max.y};
    t.eye = eye_of(v.fly);
    v.last_transform = t;

    // Picks, once the index is there.
    if (v.index) {
        std::optional<std::array<float, 2>> pointer;
        if (hovered) pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
        if (hover_due(pointer, v.hover_pointer, moving, dragging)) {
            v.hover_pointer = pointer;
            v.hover = pointer ? pick_at(v, pointer_ray(t, (*pointer)[0], (*pointer)[1]), true) : std::nullopt;
        }
        const ImVec2 click = io.MouseClickedPos[0];
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            const auto hit = pick_at(v, pointer_ray(t, click.x, click.y), false);
            if (apply_primary_click(v.selection, v.last_click, hit, click_mode(io.KeyCtrl, io.KeyShift)))
                show_selection(app);
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            const ImVec2 rc = io.MouseClickedPos[1];
            const auto hit = pick_at(v, pointer_ray(t, rc.x, rc.y), false);
            if (apply_secondary_click(v.selection, v.last_click, hit)) show_selection(app);
        }
    }

    // The viewport's context menu, on what the right click just picked.
    if (ImGui::BeginPopupContextItem("##view-context")) {
        selection_menu(v);
        close_on_escape();
        ImGui::EndPopup();
    }

    // The frame.
    if (v.gpu) {
        const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
        const auto w = viewport_pixels(area.GetWidth(), ppp), h = viewport_pixels(area.GetHeight(), ppp);
        const auto start = std::chrono::steady_clock::now();
        ViewFrameInput fin;
        if (v.loaded->renderer && v.loaded->scene) {
            fin.renderer = &*v.loaded->renderer;
            fin.scene = &*v.loaded->scene;
        }
        fin.camera = &v.fly;
        fin.options = {v.options.mode, v.options.exposure, v.options.surfaces, v.options.props,
                       v.options.translucent, v.options.sky};
        fin.wire = v.options.wire;
        FrameOverlayInput oin;
        oin.index = v.index;
        oin.checks = v.checks.get();
        oin.options = &v.options;
        oin.selection = &v.selection;
        oin.last_click = &v.last_click;
        oin.hover = &v.hover;
        oin.eye = t.eye;
        oin.gpu = true;
        const auto draws = fill_frame_overlay(v.overlay, v.collider_view, v.collider_visibility, v.marker_memo, oin,
                                              gpu_collider_services(v.gpu->gpu, tk.repaint_handle()));
        v.overlay_vertices = v.overlay.vertex_count();
        fin.overlay = &v.overlay;
        fin.draws = draws;
        const auto tex = render_view_frame(v.gpu->gpu, v.viewport_texture, w, h, fin);
        v.build_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (v.loaded->renderer) {
            v.draws = v.loaded->renderer->stats.draw_calls;
            v.triangles = v.loaded->renderer->stats.triangles;
        }
        if (tex)
            ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(*tex)),
                                                 area.Min, area.Max, {0, 0}, {1, 1}, IM_COL32_WHITE);
    }

    // The build still running asks for frames until its cells are in.
    if (v.collider_view.collider_build_rx) tk.request_repaint();

    // Name tags beside the markers.
    if (v.options.labels && v.index) paint_name_tags(name_tags(*v.index, v.checks.get(), v.options.show, t), area);

    if (v.viewport_focus)
        ImGui::GetWindowDrawList()->AddRect({area.Min.x + 1, area.Min.y + 1}, {area.Max.x - 1, area.Max.y - 1},
                                            ImGui::GetColorU32(ImGuiCol_Border), 0.0f, 0, 1.0f);

    // The frame-time corner, with the collider display's build and reach flags.
    frame_corner(v, ImGui::GetWindowDrawList(), area.Max);

    // The toolbar, with the jobs still running as its status.
    std::optional<std::string_view> status;
    if (v.index_rx) status = kIndexingLevel;
    else if (v.checks_rx) status = kRunningChecks;
    {
        const auto targets = goto_targets(v.loaded->facts.camera_poses, v.loaded->facts.spawn_points);
        ImGui::SetCursorScreenPos({area.Min.x + 8, area.Min.y + 8});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 3});
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::bar_colour());
        // As many rows as the items need in this width (one in a wide view).
        const float toolbar_w = std::max(area.GetWidth() - 16, 1.0f);
        const auto rows = flow_rows(viewport_toolbar_widths(!targets.empty(), status), toolbar_w - 12,
                                    ImGui::GetStyle().ItemSpacing.x)
                              .size();
        const float toolbar_h = std::max(40.0f, viewport_toolbar_height(rows, 3));
        ImGui::BeginChild("##toolbar", {toolbar_w, toolbar_h}, true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
        std::optional<ViewAction> action;
        viewport_toolbar(v, action, targets, status);
        if (action) v.action = action;
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }

    // The status bar's copy of the camera and of what is under the pointer.
    v.camera.x = v.fly.pos[0];
    v.camera.y = v.fly.pos[1];
    v.camera.z = v.fly.pos[2];
    v.camera.yaw = v.fly.yaw;
    v.camera.pitch = v.fly.pitch;
    v.wheel_factor = v.fly.speed;
    v.under_pointer.reset();
    if (v.hover) v.under_pointer = v.index ? target_label(*v.index, v.checks.get(), v.hover->target)
                                           : target_short_name(v.hover->target);
}

}  // namespace zemt::app::view
