#include "zemt-app/ui/queue_panel.hpp"
#include "zemt-app/ui/commands.hpp"  // open_folder

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/process.hpp"
#include "zemt-app/frame.hpp"
#include "zemt-app/ui/job_detail.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

std::string_view job_glyph(JobState state) {
    switch (state) {
        case JobState::Waiting: return "\u00b7";
        case JobState::Running: return "\u25b6";
        case JobState::Done: return "\u2714";
        case JobState::Failed: return "\u2716";
        case JobState::Cancelled: return "\u2013";
        case JobState::Skipped: return "\u00bb";
    }
    return "?";
}

LogColour log_line_colour(std::string_view level) {
    if (level == "error") return LogColour::Error;
    if (level == "warn") return LogColour::Warning;
    return LogColour::Weak;
}

RunRowAction queue_run_row(const BakeRun& run, float progress) {
    RunRowAction action = RunRowAction::None;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 190.0f);
    percent_progress_bar(progress, ImVec2(width, 0));
    if (!run.worker) {
        ImGui::SameLine();
        if (button("Open folder")) action = RunRowAction::OpenFolder;
        ImGui::SameLine();
        if (button("Bake again")) action = RunRowAction::BakeAgain;
        hover_text("Every map of this run, set up as it was");
    } else {
        if (run.queue.size() > 1) {
            ImGui::SameLine();
            if (button("Skip")) action = RunRowAction::Skip;
            hover_text("Stop this map and go on with the rest");
        }
        ImGui::SameLine();
        if (button("Cancel")) action = RunRowAction::Cancel;
    }
    return action;
}

void paint_job_mark(ImDrawList* dl, const ImRect& box, JobState state, ImU32 colour) {
    const float h = box.GetHeight();
    const float t = std::max(1.5f, h * 0.13f);
    auto at = [&](float fx, float fy) { return ImVec2(box.Min.x + fx * h, box.Min.y + fy * h); };
    switch (state) {
        case JobState::Waiting: dl->AddCircleFilled(at(0.5f, 0.55f), std::max(1.5f, h * 0.12f), colour); break;
        case JobState::Running: dl->AddTriangleFilled(at(0.22f, 0.18f), at(0.22f, 0.86f), at(0.84f, 0.52f), colour); break;
        case JobState::Done: {
            const ImVec2 pts[3] = {at(0.14f, 0.52f), at(0.4f, 0.78f), at(0.88f, 0.22f)};
            dl->AddPolyline(pts, 3, colour, ImDrawFlags_None, t);
            break;
        }
        case JobState::Failed:
            dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.82f), colour, t);
            dl->AddLine(at(0.78f, 0.26f), at(0.22f, 0.82f), colour, t);
            break;
        case JobState::Cancelled: dl->AddLine(at(0.2f, 0.55f), at(0.8f, 0.55f), colour, t); break;
        case JobState::Skipped:
            for (const float x : {0.18f, 0.5f}) {
                const ImVec2 pts[3] = {at(x, 0.28f), at(x + 0.28f, 0.55f), at(x, 0.82f)};
                dl->AddPolyline(pts, 3, colour, ImDrawFlags_None, t);
            }
            break;
    }
}

void queue_jobs_list(const std::vector<QueuedJob>& jobs, std::size_t& selected) {
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(jobs.size(), INT32_MAX)), row_h);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const std::string label = std::string(job_glyph(jobs[k].state)) + " " + jobs[k].job.map;
            ImGui::PushID(i);
            if (ImGui::Selectable("##job", k == selected)) selected = k;
            const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            // The state's mark drawn to the line's height (the font's own
            // glyphs of these marks come out small and uneven), then the map.
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float h = ImGui::GetTextLineHeight();
            const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
            paint_job_mark(dl, ImRect(rect.Min, ImVec2(rect.Min.x + h, rect.Min.y + h)), jobs[k].state, colour);
            const std::string& map = jobs[k].job.map;
            dl->AddText(ImVec2(rect.Min.x + h + 4, rect.Min.y), colour, map.data(), map.data() + map.size());
            record("selectable", label, rect);
            ImGui::PopID();
        }
    }
}

void queue_log(const std::vector<RunLogLine>& log) {
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    if (fonts().mono) ImGui::PushFont(fonts().mono);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(log.size(), INT32_MAX)),
                  ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const RunLogLine& line = log[static_cast<std::size_t>(i)];
            switch (log_line_colour(line.level)) {
                case LogColour::Error: coloured_text(line.text, error_colour()); break;
                case LogColour::Warning: coloured_text(line.text, warning_colour()); break;
                case LogColour::Weak: weak_text(line.text); break;
            }
        }
    }
    if (fonts().mono) ImGui::PopFont();
    if (at_end) ImGui::SetScrollHereY(1.0f);
}

void queue_run_rows(App& app, Toolkit& toolkit) {
    if (!app.run) return;
    const float progress = run_progress(app, *app.run, toolkit.now_ns());
    const RunRowAction action = queue_run_row(*app.run, progress);
    switch (action) {
        case RunRowAction::OpenFolder: open_folder(app.run->output_dir); break;
        case RunRowAction::Skip: skip_map(app, toolkit); break;
        case RunRowAction::Cancel: cancel_queued_run(app, toolkit); break;
        default: break;
    }
    if (app.run->failure) coloured_text(app.run->failure->message, error_colour());
    if (!app.run->status.empty()) weak_text(app.run->status);
    if (action == RunRowAction::BakeAgain) start_queued_runs(app, toolkit);
}

QueueColumns queue_columns(float avail, float gap, float jobs, float log) {
    QueueColumns c;
    const float log_default = 0.45f * avail;
    const float log_min = std::min(log_default, 96.0f);
    constexpr float kJobsMin = 96.0f;
    const float room = std::max(avail - 2 * gap, 0.0f);
    // The selected job's details keep a third of the room, up to 200 points,
    // before the other columns take theirs.
    const float kDetailMin = std::min(200.0f, room / 3);
    c.jobs = std::clamp(jobs == jobs ? jobs : 220.0f, kJobsMin, std::max(kJobsMin, room - log_min - kDetailMin));
    const float want_log = log > 0 ? log : std::max(96.0f, log_default);
    c.log = std::clamp(want_log, std::max(log_min, 0.0f), std::max(log_min, room - c.jobs - kDetailMin));
    c.detail = std::max(1.0f, room - c.jobs - c.log);
    return c;
}

namespace {

// A vertical edge `width` wide over the rest of the area's height; the
// pointer's movement while it is dragged, 0 otherwise.
float column_edge(const char* id, float width) {
    const float h = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
    const std::string name = std::string("##edge-") + id;
    ImGui::InvisibleButton(name.c_str(), ImVec2(width, h));
    record("edge", id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    return ImGui::IsItemActive() ? ImGui::GetIO().MouseDelta.x : 0.0f;
}

}  // namespace

void queue_job_areas(App& app, Toolkit& toolkit) {
    if (!app.run) return;
    BakeRun& run = *app.run;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float gap = std::max(style.ItemSpacing.x, 6.0f);
    const QueueColumns cols = queue_columns(avail, gap, app.panel_sizes.jobs, app.panel_sizes.log);

    ImGui::BeginChild("jobs", ImVec2(cols.jobs, 0), false);
    queue_jobs_list(run.queue, run.selected_job);
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    // The edges between the columns: a drag moves them, the jobs column
    // at least 96 wide, the log at least the smaller of 96 and its default.
    if (const float d = column_edge("jobs", gap); d != 0) app.panel_sizes.jobs = cols.jobs + d;
    ImGui::SameLine(0, 0);
    // The report's lines are kept whole: a long one scrolls sideways.
    ImGui::BeginChild("job", ImVec2(cols.detail, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (!run.queue.empty()) {
        const QueuedJob& job = run.queue[std::min(run.selected_job, run.queue.size() - 1)];
        job_detail(job, run.source, run.open_request, toolkit, toolkit.now_ns(), run.worker_program);
    }
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    if (const float d = column_edge("log", gap); d != 0) app.panel_sizes.log = cols.log - d;
    ImGui::SameLine(0, 0);
    const float log_w = cols.log;
    ImGui::BeginChild("log", ImVec2(log_w, 0), false);
    queue_log(run.log);
    ImGui::EndChild();
}

}  // namespace zemt::app::ui
