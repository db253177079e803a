#include "zemt-app/ui/outliner_tab.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

bool refresh_outliner_entries(InspectorTabs& tabs, const view::LevelIndex* index, const diag::Findings* findings) {
    if (!index) return false;
    OutlinerKey key{tabs.outliner_filter, index->serial, tabs.outliner_kind, findings != nullptr};
    if (tabs.outliner_key && *tabs.outliner_key == key) return false;
    const auto kind = static_cast<OutlinerKind>(tabs.outliner_kind < kOutlinerKindCount ? tabs.outliner_kind
                                                                                       : kOutlinerKindCount - 1);
    std::vector<OutlinerRow> rows = build_outliner_rows(*index, findings, kind);
    const std::vector<std::string> words = outliner_filter_words(tabs.outliner_filter);
    std::vector<OutlinerEntry> entries;
    for (OutlinerRow& r : rows)
        if (outliner_row_matches(r, words)) entries.push_back({std::move(r.name), std::move(r.detail), r.target});
    tabs.outliner_entries = std::move(entries);
    tabs.outliner_key = std::move(key);
    return true;
}

namespace {

struct ClickedRow {
    view::Target target;
    bool double_click = false;
};

void outliner_toolbar(std::uint8_t& kind, std::string& filter) {
    const std::string_view label = outliner_kind_label(kind);
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Breakables").x + ImGui::GetFrameHeight() + 16);
    const bool open = ImGui::BeginCombo("##outliner-kind", std::string(label).c_str());
    record_last("combo", label);
    if (open) {
        for (const OutlinerKindRow& row : kOutlinerKinds) {
            const auto value = static_cast<std::uint8_t>(row.kind);
            const std::string entry(row.label);
            if (ImGui::Selectable(entry.c_str(), value == kind)) kind = value;
            record_last("entry", row.label);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    text_edit("##outliner-filter", filter, "Words, is:…, -word", 0);
    if (ImGui::IsItemHovered()) hover_text(outliner_filter_hover(kind));
}

std::optional<ClickedRow> outliner_table_rows(const std::vector<OutlinerEntry>& entries,
                                              const view::Selection& selection) {
    std::optional<ClickedRow> clicked;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("outliner", 3, flags, ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y))))
        return clicked;
    ImGui::TableSetupColumn("##short", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn("##detail", ImGuiTableColumnFlags_WidthStretch);
    // The narrowest the first two columns become when dragged: 40 and 60.
    if (ImGuiTable* t = ImGui::GetCurrentTable()) {
        if (t->Columns[0].WidthRequest > 0 && t->Columns[0].WidthRequest < 40) t->Columns[0].WidthRequest = 40;
        if (t->Columns[1].WidthRequest > 0 && t->Columns[1].WidthRequest < 60) t->Columns[1].WidthRequest = 60;
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()), 20 + ImGui::GetStyle().CellPadding.y * 2);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const OutlinerEntry& e = entries[static_cast<std::size_t>(row)];
            bool selected = false;
            for (const view::Target& t : selection)
                if (view::target_eq(t, e.target)) {
                    selected = true;
                    break;
                }
            ImGui::TableNextRow(0, 20);
            ImGui::TableNextColumn();
            // Each cell's text in the middle of the row's 20 points.
            const float row_y = ImGui::GetCursorScreenPos().y;
            auto centre = [row_y] {
                ImGui::SetCursorScreenPos(
                    ImVec2(ImGui::GetCursorScreenPos().x, row_y + (20.0f - ImGui::GetTextLineHeight()) * 0.5f));
            };
            ImGui::PushID(row);
            const std::string short_name = view::target_short_name(e.target);
            if (ImGui::Selectable("##row", selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 20))) {
                clicked = ClickedRow{e.target, ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)};
            }
            record_last(selected ? "row-selected" : "row", short_name);
            ImGui::SameLine(0, 0);
            const std::optional<ImU32> sel_text =
                selected ? std::optional<ImU32>(ImGui::GetColorU32(ImGuiCol_Text)) : std::nullopt;
            if (fonts().mono) ImGui::PushFont(fonts().mono);
            centre();
            ellipsis_text(short_name, sel_text);
            if (fonts().mono) ImGui::PopFont();
            ImGui::TableNextColumn();
            centre();
            ellipsis_text(e.name, sel_text);
            ImGui::TableNextColumn();
            centre();
            ellipsis_text(e.detail, selected ? sel_text : std::optional<ImU32>(ImGui::GetColorU32(ImGuiCol_TextDisabled)));
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    return clicked;
}

}  // namespace

void outliner_tab(App& app, Toolkit& tk) {
    ViewState& v = app.view;
    InspectorTabs& tabs = app.tabs;
    const std::shared_ptr<const view::LevelIndex> index = v.index;
    const std::shared_ptr<const diag::Findings> findings = v.checks;
    if (!index) return;
    outliner_toolbar(tabs.outliner_kind, tabs.outliner_filter);
    refresh_outliner_entries(tabs, index.get(), findings.get());
    weak_text(fmt::format("{} rows", tabs.outliner_entries.size()));
    const std::optional<ClickedRow> clicked = outliner_table_rows(tabs.outliner_entries, v.selection);
    if (!clicked) return;
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl || tk.key_held(Key::LeftControl) || tk.key_held(Key::RightControl);
    const bool shift = io.KeyShift || tk.key_held(Key::LeftShift) || tk.key_held(Key::RightShift);
    const view::ClickMode mode = ctrl ? view::ClickMode::Toggle : shift ? view::ClickMode::Add : view::ClickMode::Replace;
    view::pick_into_selection(v.selection, clicked->target, mode);
    if (clicked->double_click)
        if (auto box = view::target_bounds(*index, clicked->target, findings.get()))
            v.fly.frame_box({box->lo.x, box->lo.y, box->lo.z}, {box->hi.x, box->hi.y, box->hi.z});
}

}  // namespace zemt::app::ui
