#include "zemt-app/ui/blob_files.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "zemt-app/clients.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

bool blob_action_enabled(const BlobFilesState& s, BlobAction action) {
    if (s.run) return false;
    switch (action) {
        case BlobAction::Verify: return !s.check.empty();
        case BlobAction::Preview:
        case BlobAction::LetGo: return s.cache_file && !s.cache_folders.empty();
        case BlobAction::Compact: return s.cache_file.has_value();
        case BlobAction::None: return false;
    }
    return false;
}

platform::Result<proto::Request> blob_request(const BlobFilesState& s, BlobAction action) {
    proto::request::Vusk v;
    switch (action) {
        case BlobAction::Verify: {
            v.verb = "verify";
            ZEMT_TRY(v.paths, paths_to_strings(s.check));
            break;
        }
        case BlobAction::Preview:
        case BlobAction::LetGo: {
            v.verb = "gc";
            v.dry_run = action == BlobAction::Preview;
            if (!s.cache_file) return platform::fail("no cache is chosen");
            ZEMT_TRY(v.paths, paths_to_strings({*s.cache_file}));
            ZEMT_TRY(v.maps, paths_to_strings(s.cache_folders));
            break;
        }
        case BlobAction::Compact: {
            v.verb = "compact";
            if (!s.cache_file) return platform::fail("no cache is chosen");
            ZEMT_TRY(v.paths, paths_to_strings({*s.cache_file}));
            break;
        }
        case BlobAction::None: return platform::fail("no request");
    }
    return proto::Request(std::move(v));
}

namespace {

bool action_button(const char* label, const BlobFilesState& s, BlobAction action, BlobFilesAsk& ask,
                   const char* hover = nullptr) {
    const bool enabled = blob_action_enabled(s, action);
    ImGui::BeginDisabled(!enabled);
    const bool pressed = button(label);
    ImGui::EndDisabled();
    if (hover) {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(hover);
            ImGui::EndTooltip();
        }
    }
    if (pressed && enabled) ask.action = action;
    return pressed;
}

}  // namespace

void output_lines_view(const std::vector<std::string>& lines) {
    ImGui::BeginChild("blob-output", ImVec2(0, 0), true);
    ImGui::PushFont(fonts().mono ? fonts().mono : ImGui::GetFont());
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& line = lines[static_cast<std::size_t>(i)];
            ImGui::TextUnformatted(line.data(), line.data() + line.size());
            record_last("mono", line);
        }
    }
    ImGui::PopFont();
    // Keeps to its end: while the view is at its end, it is asked to go
    // past it, which the next frame clamps to the end of what it then holds,
    // so lines that arrive stay in view.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollY(ImGui::GetScrollMaxY() + 1e9f);
    ImGui::EndChild();
}

void blob_files_body(BlobFilesState& s, BlobFilesAsk& ask) {
    const bool busy = s.run.has_value();
    // The help texts wrap at the area's right edge.
    ImGui::PushTextWrapPos(0.0f);
    // Check blob files.
    ImGui::Dummy(ImVec2(0, 6));
    strong_text("Check blob files");
    text(kCheckHelp);
    for (const auto& p : s.check) mono_text(path_text(p));
    if (button("Choose files\u2026")) ask.chooser = BlobChooser::Files;
    ImGui::SameLine();
    action_button("Verify", s, BlobAction::Verify, ask);

    // Keep a cache small.
    ImGui::Dummy(ImVec2(0, 12));
    strong_text("Keep a cache small");
    text(fmt::format("A cache, such as {}, lets go of the images no level under the folders given names, then "
                     "gives the space back.",
                     kExampleCache));
    text("Cache");
    ImGui::SameLine();
    if (s.cache_file)
        mono_text(path_text(*s.cache_file));
    else
        weak_text("none chosen");
    ImGui::SameLine();
    if (button("Choose\u2026")) {
        if (ask.chooser == BlobChooser::None) ask.chooser = BlobChooser::Cache;
    }
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < s.cache_folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        text("Levels in");
        ImGui::SameLine();
        mono_text(path_text(s.cache_folders[i]));
        ImGui::SameLine();
        if (button("Remove")) remove = i;
        ImGui::PopID();
    }
    if (remove) s.cache_folders.erase(s.cache_folders.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (button("Add a folder of levels\u2026")) {
        if (ask.chooser == BlobChooser::None) ask.chooser = BlobChooser::Folder;
    }
    ImGui::SameLine();
    action_button("Preview", s, BlobAction::Preview, ask, "Say what would go, touching nothing");
    ImGui::SameLine();
    action_button("Let unused images go", s, BlobAction::LetGo, ask,
                  "Images that arrived in the last hour are kept whatever names them");
    ImGui::SameLine();
    action_button("Compact", s, BlobAction::Compact, ask, "Rewrite the cache without the space let-go images left");

    // Output.
    ImGui::Dummy(ImVec2(0, 12));
    strong_text("Output");
    if (busy) {
        ImGui::SameLine();
        spinner();
    }
    if (s.error) coloured_text(*s.error, error_colour());
    ImGui::PopTextWrapPos();
    output_lines_view(s.lines);
}

}  // namespace zemt::app::ui
