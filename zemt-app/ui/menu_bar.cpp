#include "zemt-app/ui/menu_bar.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/open_level.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/toolbar.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

const std::array<std::string_view, 12> kRenderModeNames = {
    "Lit",      "Albedo",       "Light",           "Normals",        "Lightmap UV",   "Material",
    "Surface kind", "Lightmap texels", "Sun visibility", "Light grid", "Vertex colour", "UV checker",
};

namespace {

ImRect last_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// A menu or submenu title, recorded as drawn.
bool begin_menu(const char* title, bool enabled = true) {
    const bool open = ImGui::BeginMenu(title, enabled);
    record("menu", title, last_rect(), enabled && !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled));
    return open;
}

// An entry whose label is data: drawn exactly (no "##" rule), identified by
// its position. True when clicked; the menu then closes.
bool data_entry(std::string_view text, int id) {
    ImGui::PushID(id);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    const bool clicked = ImGui::Selectable("##entry", false, ImGuiSelectableFlags_None, ImVec2(size.x, 0));
    const ImRect r = last_rect();
    ImGui::RenderText(r.Min, text.data(), text.data() + text.size(), false);
    record("menuitem", text, r);
    ImGui::PopID();
    return clicked;
}

}  // namespace

std::string level_name_text(const std::optional<std::filesystem::path>& path) {
    if (!path || !path->has_filename()) return {};
    return path_text(path->filename());
}

void recent_menu(App& app, Toolkit& tk) {
    // A click opens the path, which reorders the list: the path is taken
    // first and opened after the loop.
    std::optional<std::string> chosen;
    const auto& recent = app.settings.recent;
    for (std::size_t i = 0; i < recent.size(); ++i)
        if (data_entry(recent[i], static_cast<int>(i)) && !chosen) chosen = recent[i];
    if (!chosen) return;
    const std::filesystem::path p(*chosen);
    if (app.hooks.open_path)
        app.hooks.open_path(app, tk, p);
    else
        open_path(app, p, tk.repaint_handle());
}

void render_mode_menu(DebugView& options) {
    for (std::uint32_t m = 0; m < kRenderModeNames.size(); ++m) {
        const std::string name(kRenderModeNames[m]);
        const bool on = options.mode == m;
        if (ImGui::MenuItem(name.c_str(), nullptr, on)) options.mode = m;
        record(on ? "radio-on" : "radio", kRenderModeNames[m], last_rect());
    }
}

bool goto_menu(std::span<const view::GotoTarget> places, render::Camera& camera,
               std::optional<std::size_t>& current) {
    bool chosen = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::MenuItem(places[i].name.c_str());
        record("menuitem", places[i].name, last_rect());
        ImGui::PopID();
        if (clicked) {
            current = i;
            view::go_to(camera, places[i]);
            chosen = true;
        }
    }
    return chosen;
}

void menu_bar(App& app, Toolkit& tk) { menu_bar(app, tk, ViewMenuBodies{}); }

void menu_bar(App& app, Toolkit& tk, const ViewMenuBodies& bodies) {
    // The panel is a plain window; the bar lives in a child that has one.
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##menu-bar", ImVec2(0, 0), false,
                      ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor();
    if (!ImGui::BeginMenuBar()) {
        ImGui::EndChild();
        return;
    }
    auto item = [&](Command c) { menu_command_item(app, tk, c); };
    if (begin_menu("File")) {
        item(Command::Open);
        if (begin_menu("Open recent", !app.settings.recent.empty())) {
            recent_menu(app, tk);
            ImGui::EndMenu();
        }
        item(Command::ShowInFolder);
        item(Command::CloseLevel);
        ImGui::Separator();
        item(Command::Quit);
        ImGui::EndMenu();
    }
    if (begin_menu("Bake")) {
        item(Command::NewBake);
        item(Command::Queue);
        ImGui::Separator();
        item(Command::SkipMap);
        item(Command::CancelBake);
        item(Command::BakeAgain);
        ImGui::EndMenu();
    }
    if (begin_menu("View")) {
        item(Command::Library);
        item(Command::Properties);
        item(Command::Queue);
        item(Command::StatusBar);
        ImGui::Separator();
        ViewState& v = app.view;
        const bool scene = v.loaded != nullptr;
        ImGui::BeginDisabled(!scene);
        if (begin_menu("Render mode")) {
            render_mode_menu(v.options);
            ImGui::EndMenu();
        }
        if (begin_menu("Draw")) {
            if (bodies.draw) bodies.draw(v.options, scene && v.gpu && v.gpu->gpu.caps.lines);
            ImGui::EndMenu();
        }
        if (begin_menu("Collision")) {
            if (bodies.collision) bodies.collision(app);
            ImGui::EndMenu();
        }
        if (begin_menu("Markers")) {
            if (bodies.markers) bodies.markers(v.options);
            ImGui::EndMenu();
        }
        std::vector<view::GotoTarget> places;
        if (v.loaded) places = view::goto_targets(v.loaded->facts.camera_poses, v.loaded->facts.spawn_points);
        if (begin_menu("Go to", !places.empty())) {
            // The toolbar's place picker shows the place chosen here.
            if (goto_menu(places, v.fly, v.goto_place)) v.goto_index = *v.goto_place;
            ImGui::EndMenu();
        }
        ImGui::EndDisabled();
        item(Command::Collision);
        item(Command::XRay);
        item(Command::FrameTime);
        ImGui::Separator();
        item(Command::FrameSelection);
        item(Command::ClearSelection);
        item(Command::ResetCamera);
        ImGui::Separator();
        item(Command::FullScreen);
        ImGui::EndMenu();
    }
    if (begin_menu("Level")) {
        item(Command::Problems);
        item(Command::RunChecksAgain);
        item(Command::ProbeSpawns);
        ImGui::Separator();
        item(Command::EditMetadata);
        item(Command::RenderStillsHere);
        item(Command::AddCameraHere);
        item(Command::CopyPose);
        ImGui::EndMenu();
    }
    if (begin_menu("Tools")) {
        item(Command::Bundles);
        item(Command::BlobFiles);
        ImGui::Separator();
        item(Command::SettingsWindow);
        ImGui::EndMenu();
    }
    if (begin_menu("Help")) {
        item(Command::KeyboardShortcuts);
        item(Command::Diagnostics);
        item(Command::OpenLogFolder);
        ImGui::Separator();
        item(Command::About);
        ImGui::EndMenu();
    }
    // The open file's name, from the bar's right edge towards the menus.
    const std::string name = level_name_text(app.inspector.level_path);
    if (!name.empty()) {
        const float w = ImGui::CalcTextSize(name.data(), name.data() + name.size(), false).x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
        weak_text(name);
    }
    ImGui::EndMenuBar();
    ImGui::EndChild();
}

}  // namespace zemt::app::ui
