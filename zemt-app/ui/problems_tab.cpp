#include "zemt-app/ui/problems_tab.hpp"

#include <string>

#include "zemt-app/ui/lower_case.hpp"

namespace zemt::app::ui {

std::optional<std::size_t> filtered_findings_next(FindingsFilter& s) {
    if (!s.shown[0] && !s.shown[1] && !s.shown[2]) {
        s.next = s.findings.size();
        return std::nullopt;
    }
    while (s.next < s.findings.size()) {
        const std::size_t at = s.next++;
        const diag::Finding& f = s.findings[at];
        const auto sev = static_cast<std::size_t>(f.severity);
        if (sev >= s.shown.size() || !s.shown[sev]) continue;
        if (!s.filter.empty() && f.id.find(s.filter) == std::string_view::npos &&
            lower_case(f.message).find(s.filter) == std::string::npos)
            continue;
        if (s.selected_only) {
            bool hit = false;
            for (const diag::ElementRef& e : f.elements) {
                for (const diag::ElementRef& sel : s.selected)
                    if (e == sel) {
                        hit = true;
                        break;
                    }
                if (hit) break;
            }
            if (!hit) continue;
        }
        return at;
    }
    return std::nullopt;
}

}  // namespace zemt::app::ui

// ---- the tab ----

#include <fmt/format.h>
#include <imgui_internal.h>

#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/ui/selection_tab.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

std::vector<std::size_t> shown_findings(const diag::Findings& findings, const InspectorTabs& tabs,
                                        const view::Selection& selection) {
    const std::string filter = lower_case(tabs.problems_filter);
    std::vector<diag::ElementRef> selected;
    for (const view::Target& t : selection)
        if (t.is_element()) selected.push_back(t.element());
    FindingsFilter state;
    state.findings = findings.findings;
    state.shown = tabs.problems_shown;
    state.filter = filter;
    state.selected_only = tabs.problems_selected_only;
    state.selected = selected;
    std::vector<std::size_t> out;
    while (auto at = filtered_findings_next(state)) out.push_back(*at);
    return out;
}

namespace {

// A selectable label drawn as a toggle; true when clicked.
bool toggle(const std::string& label, bool on) {
    const bool clicked = ImGui::Selectable(label.c_str(), on, 0, ImGui::CalcTextSize(label.c_str()));
    record_last("toggle", label);
    return clicked;
}

}  // namespace

void problems_tab(App& app, Toolkit& tk) {
    ViewState& v = app.view;
    InspectorTabs& tabs = app.tabs;
    const std::shared_ptr<const diag::Findings> findings = v.checks;
    if (!findings) {
        spinner();
        ImGui::SameLine();
        text("Running the checks…");
        return;
    }
    std::array<std::uint64_t, 3> counts{};
    for (const diag::Finding& f : findings->findings)
        if (static_cast<std::size_t>(f.severity) < 3) ++counts[static_cast<std::size_t>(f.severity)];
    static constexpr const char* kWords[3] = {" errors", " warnings", " notes"};
    for (std::size_t s = 0; s < 3; ++s) {
        ImGui::PushID(static_cast<int>(s));
        if (toggle(fmt::format("{}{}", counts[s], kWords[s]), tabs.problems_shown[s]))
            tabs.problems_shown[s] = !tabs.problems_shown[s];
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (button("Again") && v.index) {
        v.checks.reset();
        v.checks_rx = view::spawn_checks_job(v.index, tk.repaint_handle());
    }
    if (ImGui::IsItemHovered()) hover_text(fmt::format("Took {} ms", findings->check_ms));
    text_edit("##problems-filter", tabs.problems_filter, "Filter by check or words",
              std::max(1.0f, ImGui::GetContentRegionAvail().x - 110));
    ImGui::SameLine();
    ImGui::Checkbox("Selected", &tabs.problems_selected_only);
    record_last("checkbox", "Selected");
    // Wrapped at the panel's width: a reason is read whole.
    for (const diag::SkippedCheck& s : findings->skipped)
        weak_wrapped_text(fmt::format("{} did not run: {}", s.id, s.reason));
    for (const auto& [id, n] : findings->dropped) weak_wrapped_text(fmt::format("{} found {} more than it lists", id, n));
    const std::vector<std::size_t> shown = shown_findings(*findings, tabs, v.selection);
    weak_text(fmt::format("{} shown", shown.size()));
    std::optional<std::size_t> selected;
    for (const view::Target& t : v.selection)
        if (t.tag() == view::target_tag::kProblem) {
            selected = t.index();
            break;
        }
    std::optional<std::size_t> clicked;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("problems", 3, flags, ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y)))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("##dot", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 14);
        ImGui::TableSetupColumn("check", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn("what", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 18);
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        weak_text("check");
        ImGui::TableNextColumn();
        weak_text("what");
        // Below 60 points the check column is widened back.
        if (ImGuiTable* t = ImGui::GetCurrentTable(); t && t->Columns[1].WidthRequest > 0 && t->Columns[1].WidthRequest < 60)
            t->Columns[1].WidthRequest = 60;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(shown.size()), 20 + ImGui::GetStyle().CellPadding.y * 2);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const std::size_t at = shown[static_cast<std::size_t>(row)];
                const diag::Finding& f = findings->findings[at];
                ImGui::TableNextRow(0, 20);
                ImGui::TableNextColumn();
                ImGui::PushID(static_cast<int>(at));
                const ImVec2 p = ImGui::GetCursorScreenPos();
                if (ImGui::Selectable("##row", selected == at,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                      ImVec2(0, 20)))
                    clicked = at;
                record_last("problem-row", fmt::format("{} {}", f.id, f.message));
                if (ImGui::IsRectVisible(p, ImVec2(p.x + 10, p.y + 20)))
                    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5, p.y + 10), 4,
                                                                severity_colour(f.severity));
                ImGui::PopID();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ellipsis_text(f.id);
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ellipsis_text(f.message);
                // The whole message on hover, wrapped to a readable width.
                if (ImGui::IsItemHovered()) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36.0f);
                    ImGui::TextUnformatted(f.message.data(), f.message.data() + f.message.size());
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
        }
        ImGui::EndTable();
    }
    if (clicked) {
        const SelectionAction select{SelectionAction::Kind::Select,
                                     view::Target(view::target_tag::kProblem, static_cast<std::uint32_t>(*clicked))};
        apply_selection_action(app, select);
    }
}

}  // namespace zemt::app::ui
