#include "zemt-app/ui/edit_metadata.hpp"

#include <limits>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

void field_label(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    text(label);
    ImGui::TableSetColumnIndex(1);
}

void record_field(std::string_view label) {
    record_last("field", label);
}

}  // namespace

bool edit_metadata_body(InspectorState& inspector, bool& close) {
    if (inspector.edit_status) text(*inspector.edit_status);
    if (!inspector.edit_form) {
        if (button("Close")) close = true;
        return false;
    }
    MetadataForm& f = *inspector.edit_form;
    const float line = ImGui::GetTextLineHeight();
    const float two_rows = line * 2 + ImGui::GetStyle().FramePadding.y * 2;
    if (ImGui::BeginTable("edit", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed);
        field_label("Title");
        ImGui::SetNextItemWidth(kEditFieldWidth);
        ImGui::InputText("##title", &f.title);
        record_field("Title");
        field_label("Author");
        ImGui::SetNextItemWidth(kEditFieldWidth);
        ImGui::InputText("##author", &f.author);
        record_field("Author");
        field_label("Description");
        ImGui::InputTextMultiline("##description", &f.description, ImVec2(kEditFieldWidth, two_rows));
        record_field("Description");
        field_label("Version");
        ImGui::SetNextItemWidth(kEditFieldWidth);
        const std::uint32_t lo = 0, hi = std::numeric_limits<std::uint32_t>::max();
        ImGui::DragScalar("##version", ImGuiDataType_U32, &f.version, 0.2f, &lo, &hi, "%u",
                          ImGuiSliderFlags_AlwaysClamp);
        record_field("Version");
        field_label("Tags");
        ImGui::InputTextMultiline("##tags", &f.tags, ImVec2(kEditFieldWidth, two_rows));
        record_field("Tags");
        // ImGui 1.86's multi-line fields have no hint: it is drawn over the
        // empty field while it is not being edited.
        if (f.tags.empty() && !ImGui::IsItemActive()) {
            const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                            ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
            ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), kTagsHint.data(),
                                                kTagsHint.data() + kTagsHint.size());
            record_last("hint", kTagsHint);
        }
        field_label("Write to");
        ImGui::SetNextItemWidth(kEditFieldWidth);
        ImGui::InputText("##out", &f.out);
        record_field("Write to");
        ImGui::EndTable();
    }
    ImGui::Checkbox(kOriginLabel.data(), &f.origin);
    record_last("checkbox", kOriginLabel);
    coloured_text(kEditWarning, warning_colour());
    ImGui::Dummy(ImVec2(0, 6));
    const bool running = inspector.runs[kEditRun].has_value();
    ImGui::BeginDisabled(running);
    const bool write = button("Write the copy") && !running;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (button("Cancel")) close = true;
    if (running) {
        ImGui::SameLine();
        spinner();
    }
    return write;
}

}  // namespace zemt::app::ui
