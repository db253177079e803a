#include "zemt-app/ui/selection_tab.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

constexpr std::size_t kBlocks = 24;
constexpr std::size_t kProblemLines = 40;

// A collapsing header titled with data: the title is drawn as it is and its
// id comes from the whole title within the current id scope.
bool title_header(const std::string& title, bool open_by_default) {
    const ImGuiID id = ImGui::GetID(title.data(), title.data() + title.size());
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_CollapsingHeader;
    if (open_by_default) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    if (fonts().strong) ImGui::PushFont(fonts().strong);
    const bool open = ImGui::TreeNodeBehavior(id, flags, title.data(), title.data() + title.size());
    if (fonts().strong) ImGui::PopFont();
    record_last("block", title);
    return open;
}

bool element_matches(const view::Target& t, const diag::ElementRef& e) {
    return static_cast<std::uint16_t>(e.kind()) == t.tag() && e.index() == t.index();
}

void item_body(RowsContext& cx, const view::Target& t) {
    if (button("Frame")) cx.action = {SelectionAction::Kind::Frame, t};
    if (ImGui::BeginTable("rows", 2, ImGuiTableFlags_RowBg)) {
        element_rows(cx, t);
        ImGui::EndTable();
    }
    if (!t.is_element() || !cx.findings) return;
    std::vector<std::size_t> hits;
    const auto& list = cx.findings->findings;
    for (std::size_t k = 0; k < list.size(); ++k)
        for (const diag::ElementRef& e : list[k].elements)
            if (element_matches(t, e)) {
                hits.push_back(k);
                break;
            }
    if (hits.empty()) return;
    ImGui::Dummy(ImVec2(0, 4));
    strong_text(fmt::format("Problems · {}", hits.size()));
    for (std::size_t n = 0; n < hits.size() && n < kProblemLines; ++n) {
        const diag::Finding& f = list[hits[n]];
        const std::string line = fmt::format("{} {}", f.id, f.message);
        ImGui::PushStyleColor(ImGuiCol_Text, severity_colour(f.severity));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        record_last("problem", line);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
            cx.action = {SelectionAction::Kind::Select,
                         view::Target(view::target_tag::kProblem, static_cast<std::uint32_t>(hits[n]))};
    }
}

}  // namespace

TargetLabelFn& target_label_seam() {
    static TargetLabelFn f;
    return f;
}

SelectionAction selection_tab_body(Toolkit& tk, const view::LevelIndex& index, const diag::Findings* findings,
                                   const view::Selection& selection, const view::PickHit* picked) {
    SelectionAction action;
    if (selection.empty()) {
        weak_wrapped_text("Click something in the level to see what it is. Shift adds to the selection, Ctrl takes "
                          "away; F frames it.");
        ImGui::Dummy(ImVec2(0, 6));
        weak_wrapped_text(fmt::format("Symbols: {}. Indexed in {} ms.", index.symbols_line, index.index_ms));
        return action;
    }
    if (selection.size() >= 2) text(fmt::format("{} selected", selection.size()));
    RowsContext cx{tk, action, index, findings, picked};
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 1.5f));
    for (std::size_t pos = 0; pos < selection.size() && pos < kBlocks; ++pos) {
        const view::Target& t = selection[pos];
        ImGui::PushID(static_cast<int>(pos));
        const TargetLabelFn& label = target_label_seam();
        const std::string title = label ? label(index, t, findings) : view::target_short_name(t);
        if (title_header(title, pos < 3)) item_body(cx, t);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    if (selection.size() > kBlocks) weak_text(fmt::format("and {} more", selection.size() - kBlocks));
    return action;
}

void apply_selection_action(App& app, const SelectionAction& action) {
    if (action.kind == SelectionAction::Kind::Nothing) return;
    ViewState& v = app.view;
    if (action.kind == SelectionAction::Kind::Select) v.selection = {action.target};
    if (!v.index) return;
    if (auto box = view::target_bounds(*v.index, action.target, v.checks.get()))
        v.fly.frame_box({box->lo.x, box->lo.y, box->lo.z}, {box->hi.x, box->hi.y, box->hi.z});
}

void selection_tab(App& app, Toolkit& tk) {
    // The frame's own shares: a result arriving meanwhile cannot free them.
    const std::shared_ptr<const view::LevelIndex> index = app.view.index;
    const std::shared_ptr<const diag::Findings> findings = app.view.checks;
    if (!index) return;
    const view::PickHit* picked = app.view.last_click ? &*app.view.last_click : nullptr;
    const SelectionAction action = selection_tab_body(tk, *index, findings.get(), app.view.selection, picked);
    apply_selection_action(app, action);
}

}  // namespace zemt::app::ui
