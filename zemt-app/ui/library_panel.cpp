#include "zemt-app/ui/library_panel.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/open_level.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/section_rows.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace fs = std::filesystem;

std::array<float, 4> card_uv(std::uint64_t width, std::uint64_t height) {
    constexpr double kBox = 16.0 / 9.0;
    const double a = static_cast<double>(width) / static_cast<double>(height == 0 ? 1 : height);
    if (a > kBox) {
        const double half = kBox / a / 2;
        return {static_cast<float>(0.5 - half), 0.0f, static_cast<float>(0.5 + half), 1.0f};
    }
    const double half = a / kBox / 2;
    return {0.0f, static_cast<float>(0.5 - half), 1.0f, static_cast<float>(0.5 + half)};
}

namespace {

// One line of the card's text column: cut with an ellipsis at `right`, not
// an item of its own, so a click on it is a click on the card.
float card_line(std::string_view s, ImVec2 at, float right, ImU32 colour, ImFont* font, std::string_view kind) {
    ImFont* f = font ? font : ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImRect bb(at, ImVec2(std::max(at.x + 1, right), at.y + size));
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), bb.Min, bb.Max, bb.Max.x, bb.Max.x, s.data(),
                              s.data() + s.size(), nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    record(kind, s, bb);
    return size + ImGui::GetStyle().ItemSpacing.y * 0.5f;
}

void toggle_chosen(std::set<fs::path>& chosen, const fs::path& p) {
    if (!chosen.erase(p)) chosen.insert(p);
}

void show_level_folder(const fs::path& path, const OpenFolder& open) {
    if (!path.has_parent_path()) return;
    if (open)
        open(path.parent_path());
    else
        open_folder(path.parent_path());
}

}  // namespace

void library_card_menu(Toolkit& toolkit, const LibraryEntry& entry, std::set<fs::path>& chosen,
                       CardRequests& requests, const OpenFolder& open) {
    const bool is_chosen = chosen.contains(entry.path);
    if (button("Open")) {
        requests.open = entry.path;
        ImGui::CloseCurrentPopup();
    }
    if (button(is_chosen ? "Unchoose" : "Choose for a bundle")) {
        toggle_chosen(chosen, entry.path);
        ImGui::CloseCurrentPopup();
    }
    if (button("Show in folder")) {
        show_level_folder(entry.path, open);
        ImGui::CloseCurrentPopup();
    }
    if (button("Copy path")) {
        toolkit.set_clipboard(entry.path.string());
        ImGui::CloseCurrentPopup();
    }
}

void library_card(App& app, Toolkit& toolkit, const LibraryEntry& entry, CardRequests& requests,
                  const OpenFolder& open, bool show_folder) {
    LibraryState& lib = app.library;
    const bool chosen = lib.chosen.contains(entry.path);
    const bool is_open = app.inspector.level_path && same_path(*app.inspector.level_path, entry.path);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + kCardHeight));
    const bool clicked = ImGui::InvisibleButton("card", bb.GetSize(), ImGuiButtonFlags_MouseButtonLeft);
    const bool hovered = ImGui::IsItemHovered();
    const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background: the open level's half-strength selection fill, else
    // the hover fill; a chosen card's stroke inside its edge.
    if (is_open) {
        dl->AddRectFilled(bb.Min, bb.Max, scaled_colour(ImGui::GetColorU32(ImGuiCol_Header), 0.5f), 3);
        record("open", entry.name, bb);
    } else if (hovered) {
        dl->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 3);
    }
    if (chosen) {
        const float t = 2;
        dl->AddRect(ImVec2(bb.Min.x + t / 2, bb.Min.y + t / 2), ImVec2(bb.Max.x - t / 2, bb.Max.y - t / 2),
                    ImGui::GetColorU32(ImGuiCol_NavHighlight), 3, 0, t);
        record("chosen", entry.name, bb);
    }
    // The thumbnail box.
    const ImRect box(ImVec2(pos.x + 4, pos.y + 4), ImVec2(pos.x + 4 + 96, pos.y + 4 + 54));
    Picture* picture = entry.thumbnail.get();
    if (picture && !picture->rgba.empty() && !picture->texture && app.view.gpu)
        make_picture_texture(app.view.gpu->gpu, *picture);
    if (picture && picture->texture) {
        const auto uv = card_uv(picture->width, picture->height);
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(picture->texture.name())), box.Min,
                     box.Max, ImVec2(uv[0], uv[1]), ImVec2(uv[2], uv[3]));
        record("thumbnail", entry.name, box);
    } else {
        dl->AddRectFilled(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), 2);
        record(picture ? "thumbnail" : "no-thumbnail", entry.name, box);
    }
    // The text column.
    const float right = bb.Max.x - 4;
    ImVec2 at(box.Max.x + 8, pos.y + 4);
    const std::string& heading = entry.title.empty() ? entry.name : entry.title;
    at.y += card_line(heading, at, right, ImGui::GetColorU32(ImGuiCol_Text), fonts().strong, "card-title");
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    if (entry.error) {
        card_line(*entry.error, at, right, error_colour(), nullptr, "card-error");
    } else {
        if (!entry.title.empty() && entry.title != entry.name)
            at.y += card_line(entry.name, at, right, weak, nullptr, "card-name");
        std::string detail = entry.engine + " \u00b7 " + mb_text(entry.bytes);
        if (show_folder) detail += " \u00b7 " + path_text(entry.path.parent_path());
        card_line(detail, at, right, weak, nullptr, "card-detail");
    }
    record("card", entry.name, bb);
    if (hovered) hover_text(entry.path.string());
    if (clicked) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyCtrl || io.KeyShift)
            toggle_chosen(lib.chosen, entry.path);
        else
            requests.open = entry.path;
    }
    if (secondary) ImGui::OpenPopup("card-menu");
    if (ImGui::BeginPopup("card-menu")) {
        record("menu", entry.name, bb);
        library_card_menu(toolkit, entry, lib.chosen, requests, open);
        ImGui::EndPopup();
    }
}

namespace {

std::string library_folders_text(const Settings& settings) {
    std::string out;
    for (const auto& f : library_folders(settings)) {
        if (!out.empty()) out += ", ";
        out += f.string();
    }
    return out;
}

}  // namespace

std::string level_count_text(std::size_t shown, std::size_t total, bool filtered) {
    const char* word = total == 1 ? "level" : "levels";
    if (filtered) return fmt::format("{} of {} {}", shown, total, word);
    return fmt::format("{} {}", total, word);
}

std::vector<bool> names_shared(std::span<const LibraryEntry> entries) {
    std::vector<bool> out(entries.size(), false);
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].name == entries[i - 1].name) out[i] = out[i - 1] = true;
    return out;
}

void library_panel_body(App& app, Toolkit& toolkit, const OpenFolder& open) {
    LibraryState& lib = app.library;
    // The filter row.
    bool look_again = false;
    text_edit("##library-filter", lib.filter, "Filter", std::max(1.0f, ImGui::GetContentRegionAvail().x - 34));
    ImGui::SameLine();
    if (!lib.scan_rx) {
        look_again = button("\u27f3");
        hover_text(fmt::format("Look again in {}", library_folders_text(app.settings)));
    } else {
        spinner();
    }
    // The choice bar: how many levels the filter shows of all.
    const std::vector<std::size_t> shown = library_filter_next(lib.levels, lower_case(lib.filter));
    weak_text(level_count_text(shown.size(), lib.levels.size(), !lib.filter.empty()));
    if (!lib.chosen.empty()) {
        ImGui::SameLine();
        weak_text(fmt::format("\u00b7 {} chosen", lib.chosen.size()));
        ImGui::SameLine();
        if (button("Bundle\u2026")) app.open_tool = ToolWindow::Bundles;
        ImGui::SameLine();
        if (button("Clear")) lib.chosen.clear();
    }
    if (look_again && app.hooks.spawn_library_scan) app.hooks.spawn_library_scan(app, toolkit);
    if (lib.levels.empty()) return;
    // The cards: only the rows in view are laid out.
    const std::vector<bool> shared = names_shared(lib.levels);
    CardRequests requests;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float height = std::max(kCardHeight, ImGui::GetContentRegionAvail().y - 2 * spacing - 1);
    if (ImGui::BeginChild("library-cards", ImVec2(0, height), false)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(shown.size()), kCardHeight + spacing);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                ImGui::PushID(row);
                const std::size_t at = shown[static_cast<std::size_t>(row)];
                library_card(app, toolkit, lib.levels[at], requests, open, shared[at]);
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
    if (requests.open) {
        if (app.hooks.open_path)
            app.hooks.open_path(app, toolkit, *requests.open);
        else
            open_path(app, *requests.open, toolkit.repaint_handle());
    }
}

}  // namespace zemt::app::ui
